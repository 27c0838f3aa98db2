/*
 * Turns a map camera's position, heading and tilt into matrices, culling planes and a ground
 * rectangle, and answers projection, picking and culling queries from them. Setters and movements
 * change only the context; the derived state follows when UpdateCamera runs, which goes from
 * transformation to view-projection, inverse and frustum, and last to the ground rectangle.
 * Queries subtract the current position but use the matrices of the last update, so run an update
 * between a movement and a query. Picking goes from Unproject through GetScreenRay to
 * ScreenToGround, which ScreenToWorld and GetVisibleArea build on.
 */
#include "libqeld/graphics/scene/camera_scene_node.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace graphics {
namespace scene {

using math::Matrix4D;
using math::Quaternion;
using math::Vector3D;
using math::Vector4D;

namespace {

const Vector3D<float> kUp(0, 0, 1);
const Vector3D<float> kRight(1, 0, 0);

double Clamp(double value, double low, double high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

float ClampFloat(float value, float low, float high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// 1 - d / span, not below 0; a zero span (equal altitudes) is a step at d = 0.
float FadeFraction(float d, float span) {
  // The negated comparison also catches a span that is not a number, so the division below never
  // sees a zero or NaN span. Otherwise d = 150 over a span of 600 gives 0.75, and d = 600 or more
  // gives 0.
  if (!(std::fabs(span) > OsalFloatEpsilon())) return d > 0 ? 0.0f : 1.0f;
  const float t = 1 - d / span;
  return t > 0 ? t : 0;
}

// Ray against the plane n . p + d = 0 within `limit` (negative: none).
bool IntersectPlane(const math::Ray& ray, const Vector3D<float>& normal, float d, float limit,
                    Vector3D<float>* out) {
  const float s = normal.Dot(ray.direction);
  // Only a ray running against the normal counts, so a plane is hit from its front side alone;
  // parallel rays would divide by nearly zero.
  if (!(std::fabs(s) > OsalFloatEpsilon()) || s > 0) return false;
  // Origin (0, 0, 100) and direction (0, 0.6, -0.8) against the ground give s = -0.8 and t = 125,
  // so the hit is at y = 75. With a unit direction t is a distance, which makes it comparable to
  // `limit`.
  const float t = -(d + normal.Dot(ray.origin)) / s;
  if (!(t >= 0)) return false;
  if (limit >= 0 && t > limit) return false;
  *out = ray.origin + ray.direction * t;
  return true;
}

}  // namespace

bool CameraSceneNode::Context::operator==(const Context& other) const {
  return x == other.x && y == other.y && z == other.z && rotation == other.rotation && tilt == other.tilt;
}

CameraSceneNode::CameraSceneNode(uint8_t flags) : SceneNode(kSceneNodeTypeCamera) { context_.flags = flags; }

CameraSceneNode::~CameraSceneNode() { delete stack_; }

ErrorType CameraSceneNode::Construct() {
  ErrorType error_ck = SceneNode::Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A second call keeps the stack and its saved contexts.
  if (stack_ == nullptr) {
    stack_ = new (std::nothrow) libcollection::DynArray<Context>(0, 4);
    if (stack_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  return kErrNone;
}

// Starts from a fresh Context and carries over the listed fields, so a field added to Context is
// reset unless it is copied here too.
void CameraSceneNode::ResetContext() {
  Context defaults;
  defaults.frustum = context_.frustum;
  defaults.viewCenterX = context_.viewCenterX;
  defaults.viewCenterY = context_.viewCenterY;
  defaults.projection = context_.projection;
  defaults.viewport = context_.viewport;
  defaults.flags = context_.flags;
  context_ = defaults;
}

// The frustum travels inside the context, so the copy can project, pick and cull without an
// UpdateCamera of its own. This camera's saved contexts stay as they are.
void CameraSceneNode::CopyViewFrom(const CameraSceneNode& other) {
  const uint8_t flags = context_.flags;
  context_ = other.context_;
  context_.flags = flags;
  SetTransformation(other.GetTransformation());
  view_projection_ = other.view_projection_;
  inverse_view_projection_ = other.inverse_view_projection_;
  ground_ = other.ground_;
}

// depth_ never exceeds the array's count, because popping lowers only depth_. After two pushes and
// a pop the count is 2 and the depth 1, and the next push overwrites slot 1.
ErrorType CameraSceneNode::PushContext() {
  // Slots above the depth are reused before the array grows.
  if (stack_ != nullptr && depth_ < stack_->Count()) {
    (*stack_)[depth_++] = context_;
    return kErrNone;
  }
  if (stack_ == nullptr || stack_->Add(context_) < 0) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ++depth_;
  return kErrNone;
}

// Restores the context with its frustum, but the transformation, both matrices and the ground
// rectangle stay as they were until the next UpdateCamera.
ErrorType CameraSceneNode::PopContext() {
  if (depth_ == 0) {
    QELD_ERROR_LINE(kErrEmpty);
    return kErrEmpty;
  }
  context_ = (*stack_)[--depth_];
  return kErrNone;
}

// The scene:: qualifier is needed: inside the class the member's name hides the free function.
void CameraSceneNode::Clamp() {
  context_.x = scene::Clamp(context_.x, context_.minPosition[0], context_.maxPosition[0]);
  context_.y = scene::Clamp(context_.y, context_.minPosition[1], context_.maxPosition[1]);
  context_.z = scene::Clamp(context_.z, context_.minPosition[2], context_.maxPosition[2]);
}

void CameraSceneNode::SetPosition(double x, double y, double z) {
  context_.x = x;
  context_.y = y;
  context_.z = z;
  Clamp();
}

// The current position is not moved into the new bounds here; they take effect at the next
// SetPosition or MoveBy.
void CameraSceneNode::SetPositionBounds(const double minimum[3], const double maximum[3]) {
  for (int i = 0; i < 3; ++i) {
    context_.minPosition[i] = minimum[i];
    context_.maxPosition[i] = maximum[i];
  }
}

void CameraSceneNode::MoveBy(double dx, double dy, double dz) {
  context_.x += dx;
  context_.y += dy;
  context_.z += dz;
  Clamp();
}

// Builds on the faded heading that is shown, not the stored one. Where the fade has reached 0, the
// stored heading is replaced by `delta` alone.
void CameraSceneNode::Rotate(float delta) { context_.rotation = GetAutoRotation() + delta; }

void CameraSceneNode::SetTilt(float degrees) { context_.tilt = ClampFloat(degrees, context_.minTilt, context_.maxTilt); }

// Starts from the automatic tilt, so the step shows at once in capped mode: with 80 stored, 50
// automatic and a delta of -5, the stored tilt becomes 45, not 75.
void CameraSceneNode::Tilt(float delta) {
  const float base = context_.autoTiltMode != kAutoTiltOff ? GetAutoTilt() : 0.0f;
  SetTilt(base + delta);
}

// In scaled mode UpdateCamera divides the x and y scales by the altitude; multiplying by z here
// cancels that. The axis is as recent as the last update.
Vector3D<float> CameraSceneNode::ScaledRightAxis() const {
  const Matrix4D& m = GetTransformation();
  const float z = static_cast<float>(context_.z);
  return Vector3D<float>(m[0], m[4], m[8]) * z;
}

void CameraSceneNode::MoveRight(float d) {
  const Matrix4D& m = GetTransformation();
  const double z = context_.z;
  MoveBy(d * z * m[0], d * z * m[4], 0);
}

// Up (0, 0, 1) cross right (1, 0, 0) is (0, 1, 0). A cross product with kUp has no z part, so the
// altitude stays; normalizing makes `d` a distance in map units.
void CameraSceneNode::MoveForward(float d) {
  Vector3D<float> forward = kUp.Cross(ScaledRightAxis());
  forward.Normalize();
  MoveBy(d * forward.x, d * forward.y, d * forward.z);
}

// Crossing forward (0, 1, 0) with right (1, 0, 0) gives (0, 0, -1), so a positive `d` lowers the
// altitude, down to the minimum MoveBy enforces.
void CameraSceneNode::Zoom(float d) {
  const Vector3D<float> right = ScaledRightAxis();
  Vector3D<float> down = kUp.Cross(right).Cross(right);
  down.Normalize();
  MoveBy(d * down.x, d * down.y, d * down.z);
}

void CameraSceneNode::SetAutoTilt(float low_altitude, float high_altitude, float high_altitude_tilt,
                                  float low_altitude_tilt, Easing easing) {
  context_.autoTiltLowAltitude = low_altitude;
  context_.autoTiltHighAltitude = high_altitude;
  context_.highAltitudeTilt = high_altitude_tilt;
  context_.lowAltitudeTilt = low_altitude_tilt;
  context_.autoTiltEasing = easing;
}

void CameraSceneNode::SetAutoRotation(bool on, float low_altitude, float high_altitude, Easing easing) {
  context_.autoRotation = on;
  context_.autoRotationLowAltitude = low_altitude;
  context_.autoRotationHighAltitude = high_altitude;
  context_.autoRotationEasing = easing;
}

// With the default limits, z = 151 gives d = 150 and t = 0.75; an easing linear in t then yields
// 66.75 degrees. In capped mode the result is an upper limit on the stored tilt.
float CameraSceneNode::GetAutoTilt() const {
  const Context& c = context_;
  const float e = c.autoTiltLowAltitude > 1 ? c.autoTiltLowAltitude : 1.0f;
  float d = static_cast<float>(c.z) - e;
  if (!(d > 0)) d = 0;
  const float t = FadeFraction(d, c.autoTiltHighAltitude - c.autoTiltLowAltitude);
  float a = c.autoTiltEasing(t, c.highAltitudeTilt, c.lowAltitudeTilt - c.highAltitudeTilt);
  a = ClampFloat(a, c.minTilt, c.maxTilt);
  if (c.autoTiltMode == kAutoTiltOnly) return a;
  return c.tilt < a ? c.tilt : a;
}

float CameraSceneNode::GetAutoRotation() const {
  const Context& c = context_;
  if (!c.autoRotation) return c.rotation;
  // fmod keeps the sign, so -450 becomes -90 and the heading fades to 0 from its own side.
  const float r = std::fmod(c.rotation, 360.0f);
  const float z = static_cast<float>(c.z);
  float span;
  float d;
  if (c.autoRotationLowAltitude > 1) {
    span = c.autoRotationHighAltitude - c.autoRotationLowAltitude;
    d = z - c.autoRotationLowAltitude;
  } else {
    span = c.autoRotationHighAltitude - 1;
    d = z - 1;
  }
  if (!(d > 0)) d = 0;
  // With the default altitudes, z = 2250 gives d = 750 over a span of 1500, so a linear easing
  // halves a heading of 90 to 45. The comparisons below stop an overshooting easing from turning
  // past r.
  const float g = c.autoRotationEasing(FadeFraction(d, span), 0, r);
  if (r < 0) return g > r ? g : r;
  return g < r ? g : r;
}

Quaternion CameraSceneNode::GetRotationQuaternion() const { return Quaternion::FromAxisAngle(GetAutoRotation(), kUp); }

// Without a field of view the stored tilt is used as it is and the automatic tilt plays no part.
Quaternion CameraSceneNode::GetTiltQuaternion() const {
  float angle = context_.tilt;
  if (context_.fieldOfView != 0) angle = context_.autoTiltMode != kAutoTiltOff ? GetAutoTilt() : 0.0f;
  return Quaternion::FromAxisAngle(angle, kRight);
}

// The tilt about the x axis applies first and the heading about the vertical second, so turning
// the map keeps the horizon level. UpdateCamera relies on the unit length when it inverts the
// rotation by transposing.
Quaternion CameraSceneNode::GetOrientation() const {
  Quaternion q = GetRotationQuaternion() * GetTiltQuaternion();
  q.Normalize();
  return q;
}

Quaternion CameraSceneNode::MakeOrientation(float tilt, float rotation) {
  Quaternion q = Quaternion::FromAxisAngle(rotation, kUp) * Quaternion::FromAxisAngle(tilt, kRight);
  q.Normalize();
  return q;
}

// The override has no result, so an underflow is only logged on this path; callers that need the
// code call UpdateCamera.
void CameraSceneNode::UpdateTransformation(CameraSceneNode* /*camera*/, SceneNode* parent) { UpdateCamera(parent); }

ErrorType CameraSceneNode::UpdateCamera(SceneNode* parent) {
  const Context& c = context_;
  const float z = static_cast<float>(c.z);
  // Tested before anything is changed, because the scaling below divides by z.
  if (c.perspective && c.scaled && !(std::fabs(z) > OsalFloatEpsilon())) {
    // Reported as the scene's transformation update, whichever path came here.
    QELD_ERROR_LINE_AT_IN(kErrUnderflow, __LINE__, "UpdateTransformation");
    return kErrUnderflow;
  }
  SceneNode::UpdateTransformation(this, parent);
  const Matrix4D rotation = GetOrientation().ToMatrix();
  const float k = c.scale[1];
  Matrix4D m;
  Matrix4D translation;
  if (c.perspective) {
    Matrix4D inverse_rotation;
    inverse_rotation.Transposed(rotation);
    if (c.scaled) {
      Matrix4D scaling;
      // Altitude acts as map scale: with all scales 1 and z = 1000, x and y shrink to 0.001, while
      // the eye distance set below depends on the viewport height and not on z.
      scaling.Scaling(Vector3D<float>(c.scale[0] * c.scale[2] / z, c.scale[0] * c.scale[3] / z,
                                      kUnitsPerMeter * c.scale[4] / z));
      translation.Translation(Vector3D<float>(0, 0, -static_cast<float>(c.viewport.height) / k));
      m.Multiply(translation, inverse_rotation * scaling);
    } else {
      translation.Translation(Vector3D<float>(0, 0, -z / k));
      m.Multiply(translation, inverse_rotation);
    }
  } else {
    // Here the position goes into the matrix itself; the perspective branches leave it out and the
    // queries subtract it instead.
    translation.Translation(
        Vector3D<float>(-static_cast<float>(c.x), -static_cast<float>(c.y), -z / k));
    m.Multiply(translation, rotation);
  }
  if ((c.flags & kFlagReplaceTransformation) != 0) {
    SetTransformation(m);
  } else {
    SetTransformation(GetTransformation() * m);
  }
  // The order matters: the inverse and the frustum come from the new view-projection, and
  // GetVisibleArea below needs both. Without perspective all three keep their earlier values.
  if (c.perspective) {
    view_projection_.Multiply(c.projection, GetTransformation());
    inverse_view_projection_.Inverse(view_projection_);
    context_.frustum.Extract(view_projection_);
  }
  if (c.fieldOfView != 0) {
    // A view that sees no ground keeps the last rectangle (logged).
    GetVisibleArea();
  }
  return kErrNone;
}

bool CameraSceneNode::Project(double x, double y, double z, float* screen_x, float* screen_y) const {
  // Subtracting as doubles before narrowing keeps detail: near 2,000,000,000 neighbouring floats
  // are 128 apart, so a 3-unit offset would be lost.
  const Vector4D v(static_cast<float>(x - context_.x), static_cast<float>(y - context_.y),
                   static_cast<float>(z - context_.z), 1);
  const Vector4D c = view_projection_ * v;
  if (!(std::fabs(c.w) > OsalFloatEpsilon())) {
    QELD_ASSERT(false, "Division by zero on perspective correction");
    return false;
  }
  *screen_x = (0.5f + 0.5f * c.x / c.w) * static_cast<float>(context_.viewport.width);
  *screen_y = (0.5f + 0.5f * c.y / c.w) * static_cast<float>(context_.viewport.height);
  return true;
}

bool CameraSceneNode::ProjectToPixel(double x, double y, double z, int32_t* screen_x, int32_t* screen_y) const {
  float sx = 0;
  float sy = 0;
  if (!Project(x, y, z, &sx, &sy)) return false;
  *screen_x = static_cast<int32_t>(sx + 0.5f);
  *screen_y = static_cast<int32_t>(sy + 0.5f);
  return true;
}

bool CameraSceneNode::Unproject(int32_t screen_x, int32_t screen_y, float depth, Vector3D<float>* out) const {
  const Rectangle& v = context_.viewport;
  const float width = static_cast<float>(v.width);
  const float height = static_cast<float>(v.height);
  // Undoes the mapping of Project: x = 600 in a viewport 800 wide at origin 0 gives 0.5. The y
  // axis is flipped, and depth 0..1 becomes -1..1. The viewport's width and height must not be 0.
  const Vector4D n((static_cast<float>(screen_x) - static_cast<float>(v.x)) / width * 2 - 1,
                   ((height - static_cast<float>(screen_y)) - static_cast<float>(v.y)) / height * 2 - 1,
                   depth * 2 - 1, 1);
  const Vector4D p = inverse_view_projection_ * n;
  if (!(std::fabs(p.w) > OsalFloatEpsilon())) {
    QELD_ASSERT(false, "Unproject division by zero");
    return false;
  }
  *out = Vector3D<float>(p.x / p.w, p.y / p.w, p.z / p.w);
  return true;
}

math::Ray CameraSceneNode::GetScreenRay(int32_t screen_x, int32_t screen_y) const {
  Vector3D<float> near_point;
  Vector3D<float> far_point;
  Unproject(screen_x, screen_y, 0, &near_point);
  Unproject(screen_x, screen_y, 1, &far_point);
  Vector3D<float> direction = far_point - near_point;
  direction.Normalize();
  return math::Ray(near_point, direction);
}

math::Ray CameraSceneNode::GetWorldScreenRay(int32_t screen_x, int32_t screen_y) const {
  math::Ray ray = GetScreenRay(screen_x, screen_y);
  ray.origin = ray.origin + Vector3D<float>(static_cast<float>(context_.x), static_cast<float>(context_.y),
                                            static_cast<float>(context_.z));
  return ray;
}

ErrorType CameraSceneNode::ScreenToGround(int32_t screen_x, int32_t screen_y, float max_distance,
                                          Vector3D<float>* out) const {
  const math::Ray ray = GetScreenRay(screen_x, screen_y);
  if (IntersectPlane(ray, kUp, 0, max_distance, out)) return kErrNone;
  // Reached by rays at or above the horizon, or whose ground hit lies beyond the limit. The point
  // found is then on the far plane and generally not at height 0.
  const math::Plane& far_plane = context_.frustum.Far();
  if (IntersectPlane(ray, far_plane.Normal(), far_plane.d, -1, out)) return kErrNone;
  // The miss is printed, not logged; the code still tells the callers that
  // `out` holds no ground point, so a pick never lands on a stale value.
  std::fputs("Error ", stdout);
  return kErrNotFound;
}

ErrorType CameraSceneNode::ScreenToWorld(int32_t screen_x, int32_t screen_y, double out[3]) const {
  Vector3D<float> ground;
  ErrorType error_ck = ScreenToGround(screen_x, screen_y, -1, &ground);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  out[0] = ground.x + context_.x;
  out[1] = ground.y + context_.y;
  out[2] = ground.z + context_.z;
  return kErrNone;
}

ErrorType CameraSceneNode::GetVisibleArea() {
  const Context& c = context_;
  // The reach grows with altitude: a far distance of 10 at z = 1000 and scale 1 allows 10000 map
  // units.
  const float limit = c.farDistance * (static_cast<float>(c.z) / c.scale[0]);
  const Rectangle& v = c.viewport;
  // The far edges saturate: a viewport set at the end of the int range
  // must not overflow.
  const auto far_edge = [](int32_t from, int32_t extent) {
    const int64_t edge = static_cast<int64_t>(from) + extent;
    return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, edge)));
  };
  const int32_t right = far_edge(v.x, v.width);
  const int32_t bottom = far_edge(v.y, v.height);
  const int32_t corners[4][2] = {{v.x, v.y}, {right, v.y}, {v.x, bottom}, {right, bottom}};
  math::Aabb2D<float> area;
  for (int i = 0; i < 4; ++i) {
    Vector3D<float> ground;
    ErrorType error_ck = ScreenToGround(corners[i][0], corners[i][1], limit, &ground);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    const float x = static_cast<float>(ground.x + c.x);
    const float y = static_cast<float>(ground.y + c.y);
    // The first corner sets the box, so the empty default box adds no point of its own.
    if (i == 0) {
      area = math::Aabb2D<float>(x, y, x, y);
    } else {
      area.AddPoint(x, y);
    }
  }
  // Stored only after all four corners succeeded, so a failure leaves the earlier rectangle whole.
  // It is axis-aligned and can hold more ground than a turned view shows.
  ground_ = area;
  return kErrNone;
}

bool CameraSceneNode::PointVisible(double x, double y) const {
  const float px = static_cast<float>(x - context_.x);
  const float py = static_cast<float>(y - context_.y);
  for (int i = 0; i < math::Frustum::kPlaneCount; ++i) {
    const math::Plane& plane = context_.frustum.GetPlane(i);
    // The plane's z term is left out because the point is at height 0. The negated test makes a
    // NaN coordinate invisible.
    if (!(plane.a * px + plane.b * py + plane.d >= 0)) return false;
  }
  return true;
}

bool CameraSceneNode::BoxVisible(double min_x, double min_y, double max_x, double max_y) const {
  const float x0 = static_cast<float>(min_x - context_.x);
  const float y0 = static_cast<float>(min_y - context_.y);
  const float x1 = static_cast<float>(max_x - context_.x);
  const float y1 = static_cast<float>(max_y - context_.y);
  for (int i = 0; i < math::Frustum::kPlaneCount; ++i) {
    const math::Plane& plane = context_.frustum.GetPlane(i);
    // Picks the corner farthest along the plane's normal; if even that one is outside, the whole
    // box is. With a = 1, b = 0, d = 5, a box ending at x = -6 gives -1 and is culled, one ending
    // at -4 stays. A box outside the view but not wholly behind one plane still counts as visible.
    const float x = plane.a >= 0 ? x1 : x0;
    const float y = plane.b >= 0 ? y1 : y0;
    if (plane.a * x + plane.b * y + plane.d < 0) return false;
  }
  return true;
}

bool CameraSceneNode::IsVisible(const math::Aabb2D<int32_t>& box) const {
  return BoxVisible(box.minX, box.minY, box.maxX, box.maxY);
}
bool CameraSceneNode::IsVisible(const math::Point2D<int32_t>& point) const { return PointVisible(point.x, point.y); }
bool CameraSceneNode::IsVisible(const math::Aabb2D<float>& box) const {
  return BoxVisible(box.minX, box.minY, box.maxX, box.maxY);
}
bool CameraSceneNode::IsVisible(const math::Point2D<float>& point) const { return PointVisible(point.x, point.y); }

void CameraSceneNode::GetBoundingBox(math::Aabb2D<float>* out) const { *out = ground_; }

namespace {
// Truncation toward zero, held to the int32 range (NaN gives 0).
int32_t Truncate(float value) {
  if (!(value == value)) return 0;
  // As a float this constant is 2147483648, so the test catches every value too large for the cast
  // below.
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}
}  // namespace

// For positive coordinates 10.2 becomes 9 at the near edge and 20.7 becomes 21 at the far edge.
void CameraSceneNode::GetBoundingBox(math::Aabb2D<int32_t>* out) const {
  *out = math::Aabb2D<int32_t>(Truncate(ground_.minX - 0.5f), Truncate(ground_.minY - 0.5f),
                               Truncate(ground_.maxX + 0.5f), Truncate(ground_.maxY + 0.5f));
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

// CameraSceneNode: the viewer of a map view and the root of its scene graph.
// It keeps the viewer's state in a Context (position in map units as
// doubles, heading and tilt in degrees, limits, projection, viewport, the
// automatic altitude-dependent tilt and heading), a stack of saved contexts,
// and what each update derives from the context: the view transformation,
// the view-projection matrix and its inverse, six frustum planes and the
// rectangle of ground in view. It converts between world and screen points
// and offers the pan, zoom, rotate and tilt movements of the map view.
//
// In the perspective modes the camera sits at the horizontal origin: points
// given to the projection and culling functions are world points, made
// camera-relative here; what the nodes below draw is placed relative to the
// camera by the relative-to-centre nodes.
//
// Owned by its map view; used on the GL thread (and by the map view's
// operations, which the view serialises). No lock.
#ifndef LIBQELD_GRAPHICS_SCENE_CAMERA_SCENE_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_CAMERA_SCENE_NODE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/rectangle.h"
#include "libqeld/graphics/scene/animator.h"
#include "libqeld/graphics/scene/scene_node.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/math/frustum.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/math/obb2d.h"
#include "libqeld/math/quaternion.h"
#include "libqeld/math/triangle3d.h"
#include "support/libcollection/dyn_array.h"

namespace libqeld {
namespace graphics {
namespace scene {

class CameraSceneNode : public SceneNode,
                        public math::CullingInterface2D<int32_t>,
                        public math::CullingInterface2D<float> {
 public:
  // Flags byte.
  static constexpr uint8_t kFlagViewportValid = 1;
  static constexpr uint8_t kFlagReplaceTransformation = 8;
  // Auto-tilt modes.
  static constexpr int32_t kAutoTiltOff = 0;
  static constexpr int32_t kAutoTiltCapped = 1;
  static constexpr int32_t kAutoTiltOnly = 2;
  // Map units per metre (the reciprocal of 1.1943328 metres per unit).
  static constexpr float kUnitsPerMeter = 0.8372875f;

  struct Context {
    // True when position, heading and tilt are equal.
    bool operator==(const Context& other) const;
    bool operator!=(const Context& other) const { return !(*this == other); }

    double x = 0;
    double y = 0;
    double z = 0;
    float rotation = 0;
    float tilt = 0;
    math::Frustum frustum;
    float maxTilt = 89.0f;
    float minTilt = 0.0f;
    double maxPosition[3] = {2147483647.0, 2147483647.0, 2147483647.0};
    double minPosition[3] = {-2147483647.0, -2147483647.0, -2147483647.0};
    float fieldOfView = 0;
    float farDistance = 0;
    float nearDistance = 0;
    int32_t viewCenterX = 0;
    int32_t viewCenterY = 0;
    math::Matrix4D projection;
    Rectangle viewport;
    uint8_t flags = 0;
    bool perspective = false;
    bool scaled = false;
    // General scale, altitude divisor, x, y and z scale.
    float scale[5] = {1, 1, 1, 1, 1};
    Easing autoTiltEasing = easing::Linear;
    float autoTiltLowAltitude = 0.0f;
    float autoTiltHighAltitude = 600.0f;
    float highAltitudeTilt = 0.0f;
    float lowAltitudeTilt = 89.0f;
    int32_t autoTiltMode = kAutoTiltOnly;
    Easing autoRotationEasing = easing::Linear;
    float autoRotationLowAltitude = 1500.0f;
    float autoRotationHighAltitude = 3000.0f;
    bool autoRotation = true;
  };

  explicit CameraSceneNode(uint8_t flags);
  ~CameraSceneNode() override;

  // SceneNode's, then the context stack (kErrNoMemory).
  ErrorType Construct();

  const Context& GetContext() const { return context_; }
  Context& GetMutableContext() { return context_; }
  // The defaults, except frustum, view centre, projection, viewport, flags.
  void ResetContext();
  // The view of `other` without its saved contexts or flags: its context,
  // transformation, the view-projection matrix and its inverse, and the
  // ground in view. A layer's background pass reads such a copy while the
  // live camera moves on.
  void CopyViewFrom(const CameraSceneNode& other);
  ErrorType PushContext();
  // kErrEmpty on an empty stack (context unchanged).
  ErrorType PopContext();
  uint32_t GetContextDepth() const { return depth_; }

  void SetPosition(double x, double y, double z);
  void SetPositionBounds(const double minimum[3], const double maximum[3]);
  void MoveBy(double dx, double dy, double dz);
  void SetRotation(float degrees) { context_.rotation = degrees; }
  // rotation := GetAutoRotation + delta.
  void Rotate(float delta);
  void SetTilt(float degrees);
  void Tilt(float delta);
  void SetTiltLimits(float minimum, float maximum) {
    context_.minTilt = minimum;
    context_.maxTilt = maximum;
  }
  void MoveRight(float d);
  void MoveLeft(float d) { MoveRight(-d); }
  void MoveForward(float d);
  void MoveBackward(float d) { MoveForward(-d); }
  void Zoom(float d);

  void SetAutoTilt(float low_altitude, float high_altitude, float high_altitude_tilt, float low_altitude_tilt,
                   Easing easing);
  void SetAutoTiltMode(int32_t mode) { context_.autoTiltMode = mode; }
  void SetAutoRotation(bool on, float low_altitude, float high_altitude, Easing easing);
  void SetPerspective(bool on) { context_.perspective = on; }
  void SetScaled(bool on) { context_.scaled = on; }
  void SetScale(int index, float value) { context_.scale[index] = value; }
  void SetFieldOfView(float degrees) { context_.fieldOfView = degrees; }
  void SetDistances(float near_distance, float far_distance) {
    context_.nearDistance = near_distance;
    context_.farDistance = far_distance;
  }
  void SetProjection(const math::Matrix4D& projection) { context_.projection = projection; }
  void SetViewport(const Rectangle& viewport) { context_.viewport = viewport; }

  // The automatic tilt and heading at the current altitude.
  float GetAutoTilt() const;
  float GetAutoRotation() const;
  math::Quaternion GetRotationQuaternion() const;
  math::Quaternion GetTiltQuaternion() const;
  math::Quaternion GetOrientation() const;
  static math::Quaternion MakeOrientation(float tilt, float rotation);

  // Rebuilds the transformation and, in the perspective modes, the culling
  // data; kErrUnderflow (transformation unchanged) for the scaled mode at an
  // altitude within the float epsilon of 0.
  ErrorType UpdateCamera(SceneNode* parent);
  void UpdateTransformation(CameraSceneNode* camera, SceneNode* parent) override;

  // World point to screen (x from the left, y from the bottom edge of the
  // viewport, its origin not added). False (outputs untouched) when the
  // point lies on the eye's plane.
  bool Project(double x, double y, double z, float* screen_x, float* screen_y) const;
  bool ProjectToPixel(double x, double y, double z, int32_t* screen_x, int32_t* screen_y) const;
  // Screen point (y from the top) at depth 0..1 to a camera-relative point.
  bool Unproject(int32_t screen_x, int32_t screen_y, float depth, math::Vector3D<float>* out) const;
  // Camera-relative ray through a screen point; the world form adds the
  // camera position.
  math::Ray GetScreenRay(int32_t screen_x, int32_t screen_y) const;
  math::Ray GetWorldScreenRay(int32_t screen_x, int32_t screen_y) const;
  // The ground under a screen point, camera-relative, within `max_distance`
  // (negative: none), else on the far plane; when the ray meets neither,
  // "Error " on standard output, out untouched and kErrNotFound.
  ErrorType ScreenToGround(int32_t screen_x, int32_t screen_y, float max_distance, math::Vector3D<float>* out) const;
  // The ground point as world coordinates.
  ErrorType ScreenToWorld(int32_t screen_x, int32_t screen_y, double out[3]) const;
  // Recomputes the visible ground rectangle from the four viewport corners.
  ErrorType GetVisibleArea();

  const math::Matrix4D& GetViewProjection() const { return view_projection_; }
  const math::Matrix4D& GetInverseViewProjection() const { return inverse_view_projection_; }
  const math::Aabb2D<float>& GetVisibleGround() const { return ground_; }

  // Culling: a point or box of the ground (z = 0) against the frustum.
  bool IsVisible(const math::Aabb2D<int32_t>& box) const;
  bool IsVisible(const math::Point2D<int32_t>& point) const;
  void GetBoundingBox(math::Aabb2D<int32_t>* out) const;
  bool IsVisible(const math::Aabb2D<float>& box) const;
  bool IsVisible(const math::Point2D<float>& point) const;
  void GetBoundingBox(math::Aabb2D<float>* out) const;

  bool Intersects(const math::Aabb2D<int32_t>& box) const override { return IsVisible(box); }
  bool Contains(int32_t x, int32_t y) const override { return IsVisible(math::Point2D<int32_t>{x, y}); }
  void GetBounds(math::Aabb2D<int32_t>* out) const override { GetBoundingBox(out); }
  bool Intersects(const math::Aabb2D<float>& box) const override { return IsVisible(box); }
  bool Contains(float x, float y) const override { return IsVisible(math::Point2D<float>{x, y}); }
  void GetBounds(math::Aabb2D<float>* out) const override { GetBoundingBox(out); }

 private:
  bool PointVisible(double x, double y) const;
  bool BoxVisible(double min_x, double min_y, double max_x, double max_y) const;
  void Clamp();
  // The right axis (m0, m4, m8) of the transformation, times the altitude.
  math::Vector3D<float> ScaledRightAxis() const;

  Context context_;
  // Saved contexts, the most recent at depth_ - 1.
  libcollection::DynArray<Context>* stack_ = nullptr;
  uint32_t depth_ = 0;
  math::Matrix4D view_projection_;
  math::Matrix4D inverse_view_projection_;
  math::Aabb2D<float> ground_;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_CAMERA_SCENE_NODE_H_

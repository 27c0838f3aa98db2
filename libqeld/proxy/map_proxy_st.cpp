/*
 * Drives the map view: it holds the camera at the root of the scene graph, three animators for it,
 * the colour and display schemes, the shared geometry buffers and the thread for the layers'
 * passes. Gestures and moves either set the camera at once or attach an animator; each Update then
 * advances the camera, publishes its position, recomputes the visible box and picks the colour
 * scheme, and Render draws from the camera down. Viewport, dpi and view centre all settle in
 * ApplyViewSettings, which rebuilds the projection. SetDpi and the colour setters stop the layers'
 * passes before they write, because passes read that data. Construct has to succeed before the
 * camera is used.
 */
#include "libqeld/proxy/map_proxy_st.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/geometry/catmull_rom_spline.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/lines/line.h"
#include "libqeld/map/polygons/polygon.h"
#include "libqeld/map/units.h"
#include "libqeld/map/world/polygon.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace libqeld {
namespace proxy {

using graphics::scene::CameraSceneNode;
using graphics::scene::Easing;
using graphics::scene::GetEasing;

namespace {

// kTypeNone applies a move at once, kTypeFlight takes the spline path in SetupPositionAnimation,
// and other types are looked up with GetEasing. Rotation only tells kTypeNone from the rest, and
// the zoom asks GetEasing for kTypeFlight too.
constexpr uint32_t kTypeNone = 0;
constexpr uint32_t kTypeFlight = 2;
// Where a reset camera looks (longitude, latitude in degrees).
constexpr float kHomeLongitude = -8.629f;
constexpr float kHomeLatitude = 41.1579f;

// A straight move from the origin to `d`, eased by one curve of the table.
class EasedLine : public geometry::InterpolationInterface<float> {
 public:
  EasedLine(const math::Vector3D<float>& d, Easing easing) : d_(d), easing_(easing) {}
  // The curve runs from 0 to 1 and scales the three components alike, so the path stays straight
  // whatever the curve does: at f = 0.5 an offset of (100, 40, 0) gives (50, 20, 0).
  ErrorType GetInterpolatedPoint(float lk, math::Vector3D<float>* out) override {
    const float f = easing_(lk, 0.0f, 1.0f);
    *out = math::Vector3D<float>(d_.x * f, d_.y * f, d_.z * f);
    return kErrNone;
  }

 private:
  math::Vector3D<float> d_;
  Easing easing_;
};

// The proxy keeps one reference to each animator for its whole life, so a count above 1 means that
// the camera holds one as well. Keeping another reference anywhere else would make an idle
// animator look busy.
bool IsRunning(const base::RcBase<true>* animator) { return animator != nullptr && animator->GetReferenceCount() > 1; }

}  // namespace

MapProxyST::~MapProxyST() {
  // Passes read the camera and the registry: they end, and the thread is
  // joined, before either goes.
  StopAllLayersBackgroundTasks();
  delete task_thread_;
  // The camera lets go of the animators before the proxy gives up its own references. The null
  // checks cover a Construct that stopped part way.
  if (camera_ != nullptr) camera_->RemoveAllAnimators();
  if (rotation_animator_ != nullptr) rotation_animator_->Release();
  if (position_animator_ != nullptr) position_animator_->Release();
  if (zoom_animator_ != nullptr) zoom_animator_->Release();
  ReleaseGlobalBuffers();
  delete display_settings_;
  delete visibility_scheme_;
  delete day_scheme_;
  delete night_scheme_;
  // The camera, the graph's root, goes with it, and the fog, its child,
  // with the camera; a camera the graph never took goes alone.
  const bool graph_holds_camera = scene_graph_ != nullptr && scene_graph_->GetRoot() == camera_;
  delete scene_graph_;
  if (!graph_holds_camera) delete camera_;
  delete map_manager_;
}

// Rounds dpi / 18 to the nearest whole number by adding half the divisor first: 160 dpi gives 676
// / 72 = 9, and 72 dpi gives 324 / 72 = 4. Below 9 dpi the quotient is 0 and becomes 1, so the
// result can be divided by. The product is formed in 64 bits so that a huge dpi cannot wrap.
uint32_t MapProxyST::ScreenScale(uint32_t dpi) {
  const uint64_t s = (static_cast<uint64_t>(dpi) * 4 + 36) / 72;
  if (s < 1) return 1;
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

// Works in stages, and a failure returns its code with whatever was made left in the members,
// where the destructor finds it. A proxy whose Construct failed is therefore destroyed like any
// other.
ErrorType MapProxyST::Construct(api::AbstractManagedObject* owner) {
  ErrorType error_ck = AbstractProxy::Construct(owner);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The scene graph, rooted at the camera.
  scene_graph_ = new graphics::scene::SceneGraph();
  camera_ = new CameraSceneNode(11);
  position_animator_ = new graphics::scene::PositionAnimator();
  rotation_animator_ = new graphics::scene::RotationAnimator();
  zoom_animator_ = new graphics::scene::ZoomAnimator();
  if (scene_graph_ == nullptr || camera_ == nullptr || position_animator_ == nullptr ||
      rotation_animator_ == nullptr || zoom_animator_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = camera_->Construct();
  if (error_ck == kErrNone) error_ck = scene_graph_->Construct(camera_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  fog_ = new graphics::scene::FogSceneNode(graphics::scene::FogSceneNode::kModeLinear);
  if (fog_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Both distances stay 0 until ApplyViewSettings derives them from the viewport's height.
  fog_->SetStart(0);
  fog_->SetEnd(0);
  error_ck = camera_->AddChild(fog_);
  if (error_ck != kErrNone) {
    // The destructor counts on the camera to free the fog; a fog the camera refused has no owner,
    // so it goes here.
    delete fog_;
    fog_ = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  map_manager_ = new ContentManager();
  day_scheme_ = new map::ColorScheme();
  night_scheme_ = new map::ColorScheme();
  // Points at one of the two schemes and owns nothing, which is why the destructor deletes the day
  // and night schemes but not this one.
  color_scheme_ = day_scheme_;
  display_settings_ = new map::DisplayScheme();
  visibility_scheme_ = new map::VisibilityScheme();
  if (map_manager_ == nullptr || day_scheme_ == nullptr || night_scheme_ == nullptr ||
      display_settings_ == nullptr || visibility_scheme_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The thread of the layers' passes, there before the first layer.
  task_thread_ = new threading::PriorityTaskThread();
  if (task_thread_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = task_thread_->Construct();
  if (error_ck == kErrNone) error_ck = map_manager_->Construct();
  if (error_ck == kErrNone) error_ck = day_scheme_->Construct();
  if (error_ck == kErrNone) error_ck = night_scheme_->Construct();
  if (error_ck == kErrNone) error_ck = display_settings_->Construct();
  if (error_ck == kErrNone) error_ck = visibility_scheme_->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  display_settings_->SetResolution(dpi_);
  camera_->SetPerspective(true);
  camera_->SetScaled(true);
  // Altitudes 0 and 60 come first, then tilts 0 and 89, the same order in which
  // SetPerspectiveSettings passes its pairs.
  camera_->SetAutoTilt(0, 60, 0, 89, graphics::scene::easing::QuadraticIn);
  camera_->SetAutoTiltMode(CameraSceneNode::kAutoTiltCapped);
  // Slot 1 of the camera's scale holds the screen scale; slot 0 holds the latitude factor, which
  // UpdateScaleFactor sets. GetUnitsPerPixel divides by both.
  camera_->SetScale(1, static_cast<float>(ScreenScale(dpi_)));
  // Gives GetPublishedWorldPosition a position to return before the first Update.
  PublishCamera();
  return kErrNone;
}

ErrorType MapProxyST::InitGraphics() {
  ErrorType error_ck = AllocateGlobalBuffers();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return ApplyViewSettings();
}

ErrorType MapProxyST::ReleaseGraphics() {
  ReleaseGlobalBuffers();
  return kErrNone;
}

// The file itself is not looked at: the buffers come from map_manager_ and are sized by it, so
// they are rebuilt whole when a product arrives, and in Unload when one goes.
ErrorType MapProxyST::Load(products::File* /*file*/) {
  ErrorType error_ck = AllocateGlobalBuffers();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType MapProxyST::Unload(products::File* /*file*/) {
  ErrorType error_ck = AllocateGlobalBuffers();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Each pointer is cleared as its buffer goes, so a second call, such as the destructor's after
// ReleaseGraphics, frees nothing twice. The shared vertices are reference counted, so here just
// the proxy's reference is given up.
void MapProxyST::ReleaseGlobalBuffers() {
  delete global_edge_;
  global_edge_ = nullptr;
  delete global_polygon_;
  global_polygon_ = nullptr;
  delete global_line_;
  global_line_ = nullptr;
  delete global_building_;
  global_building_ = nullptr;
  delete global_landmark_;
  global_landmark_ = nullptr;
  delete global_country_polygon_;
  global_country_polygon_ = nullptr;
  delete global_world_line_;
  global_world_line_ = nullptr;
  if (shared_vertices_ != nullptr) shared_vertices_->Release();
  shared_vertices_ = nullptr;
}

// The old set goes before the new one is made, so pointers taken from it earlier are dead after
// this call, whether it succeeds or not. After a failure the buffers that were not reached are
// null.
ErrorType MapProxyST::AllocateGlobalBuffers() {
  ReleaseGlobalBuffers();
  if (map_manager_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  ErrorType error_ck = map_manager_->AllocateGlobalEdge(&global_edge_);
  if (error_ck == kErrNone) error_ck = map_manager_->AllocateGlobalLine(&global_line_);
  if (error_ck == kErrNone) error_ck = map_manager_->AllocateGlobalPolygon(&global_polygon_);
  if (error_ck == kErrNone) error_ck = map_manager_->AllocateGlobalBuilding(&global_building_);
  if (error_ck == kErrNone) error_ck = map_manager_->AllocateGlobalLandmark(&global_landmark_);
  if (error_ck == kErrNone) error_ck = map_manager_->AllocateGlobalCountryPolygon(&global_country_polygon_);
  // A second line buffer from the same allocator, kept apart from global_line_.
  if (error_ck == kErrNone) error_ck = map_manager_->AllocateGlobalLine(&global_world_line_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  shared_vertices_ = new SharedVertices();
  // Counted in 64 bits so that the limit check sees the true value: a capacity of 500000000 needs
  // 5000000000, which is refused, where 32 bits would have wrapped to a small number.
  const uint64_t room = uint64_t{10} * map_manager_->GetCombinedPointCapacity();
  if (shared_vertices_ == nullptr || room > 0xFFFFFFFFu || !shared_vertices_->Reserve(static_cast<uint32_t>(room))) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// The order carries the result: the latitude factor is set before the camera updates with it, and
// the visible box is taken from the updated camera. Errors are logged and the frame goes on, so
// the return value is kErrNone in any case.
ErrorType MapProxyST::Update() {
  UpdateScaleFactor();
  ErrorType error_ck = camera_->Update(camera_, nullptr);
  PublishCamera();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  UdpateWorldLimits();
  UpdateMapColorScheme();
  return kErrNone;
}

bool MapProxyST::UdpateWorldLimits() {
  math::Aabb2D<int32_t> box;
  camera_->GetBoundingBox(&box);
  QELD_TRACE("map_proxy_st", "Visible Box [%d,%d] [%d,%d] [%d,%d,%f]\n", box.minX, box.minY, box.maxX, box.maxY,
             box.maxX - box.minX, box.maxY - box.minY, camera_->GetContext().z);
  // True when at least one edge differs from the box of the last call.
  const bool changed = !(box.minX == visible_box_.minX && box.minY == visible_box_.minY &&
                         box.maxX == visible_box_.maxX && box.maxY == visible_box_.maxY);
  visible_box_ = box;
  return changed;
}

// Bits 0 to 8 stand for the road altitude limits and are set while the camera is below the limit;
// bits 9 to 11 stand for the line ranges, both ends included. At altitude 50 a road limit of 100
// sets its bit and a limit of exactly 50 does not, while a line range from 10 to 50 does.
uint16_t MapProxyST::GetVisibleClassMask() const {
  const double a = camera_->GetContext().z;
  uint16_t mask = 0;
  for (int32_t i = 0; i < 9; ++i) {
    if (a < display_settings_->GetFirst(map::DisplayScheme::kRoadAltitudeLimits, i)) {
      mask = static_cast<uint16_t>(mask | (1u << i));
    }
  }
  for (int32_t j = 0; j < 3; ++j) {
    if (a >= display_settings_->GetSecond(map::DisplayScheme::kLineRanges, j) &&
        a <= display_settings_->GetFirst(map::DisplayScheme::kLineRanges, j)) {
      mask = static_cast<uint16_t>(mask | (1u << (9 + j)));
    }
  }
  return mask;
}

// A fixed day or night style decides alone; any other style asks the clock and the times held in
// sun_times_. When the clock cannot be read the result is false and the output is left untouched.
bool MapProxyST::ChooseScheme(map::ColorScheme** scheme) const {
  if (style_ == kStyleDay) {
    *scheme = day_scheme_;
    return true;
  }
  if (style_ == kStyleNight) {
    *scheme = night_scheme_;
    return true;
  }
  const OsalTime now = OsalTimeGet();
  OsalClock clock;
  if (now == 0 || OsalTimeToClock(&now, &clock) != 0) return false;
  *scheme = sun_times_.IsNight(clock) ? night_scheme_ : day_scheme_;
  return true;
}

// Chooses the scheme, stops the passes, and only then swaps it and tells the layers. If the stop
// fails, color_scheme_ still differs from the choice, so the next Update tries the swap again.
ErrorType MapProxyST::UpdateMapColorScheme() {
  map::ColorScheme* scheme = nullptr;
  ErrorType result = kErrNone;
  if (!ChooseScheme(&scheme)) {
    // The scheme in use stays.
    result = kErrNotSupported;
    QELD_ERROR_LINE(result);
  } else if (scheme != color_scheme_) {
    // Running passes read the scheme in use: it stays until they are stopped.
    result = StopAllLayersBackgroundTasks();
    if (result != kErrNone) QELD_ERROR_LINE(result);
  }
  if (result == kErrNone && scheme != color_scheme_) {
    color_scheme_ = scheme;
    for (BaseLayerProxy* layer : graphics_layers_) {
      result = layer->OnColorsChanged();
      if (result != kErrNone) {
        QELD_ERROR_LINE(result);
        break;
      }
    }
  }
  // The far distance fades into the sky.
  if (fog_ != nullptr && color_scheme_ != nullptr) {
    // Done on each call and not just after a swap, so a sky colour changed inside the current
    // scheme reaches the fog with the next Update.
    fog_->SetColor(color_scheme_->GetSecondary(map::ColorScheme::kSky, 0));
  }
  return result;
}

ErrorType MapProxyST::Render() {
  graphics::renderer::RenderingEngineInterface* engine = graphics::renderer::RenderingEngineInterface::GetInstance();
  // Without an engine there is nothing to draw into, which does not count as an error.
  if (engine == nullptr) return kErrNone;
  graphics::renderer::RenderState state;
  state.fog = 1;
  engine->SetRenderState(state);
  ErrorType error_ck = camera_->Render();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return kErrNone;
}

// Copies x and y for readers that must not touch the live camera. Code that moves the camera calls
// this afterwards; moves made by an animator are published by Update.
void MapProxyST::PublishCamera() {
  const CameraSceneNode::Context& c = camera_->GetContext();
  std::lock_guard<std::mutex> hold(published_mutex_);
  published_[0] = c.x;
  published_[1] = c.y;
}

// All four edges count as inside: a viewport at 0, 0 of 800 x 480 accepts x = 800 and y = 480. The
// sums are made in 64 bits so that a far-off corner cannot overflow.
bool MapProxyST::InsideViewport(int32_t x, int32_t y) const {
  const int64_t left = viewport_[0];
  const int64_t top = viewport_[1];
  return x >= left && y >= top && x <= left + viewport_[2] && y <= top + viewport_[3];
}

// Detaches the animator where it stands: the camera keeps the position reached so far, and the
// animator object stays for the next move.
void MapProxyST::StopPositionAnimation() {
  if (IsRunning(position_animator_)) camera_->RemoveAnimator(position_animator_);
}

void MapProxyST::StopRotationAnimation() {
  if (IsRunning(rotation_animator_)) camera_->RemoveAnimator(rotation_animator_);
}

// Blends between the latitude's own factor k near the ground and 1 from altitude 10000 up. With k
// = 0.75, altitude 0 gives 0.75, 5000 gives 0.875 and 10000 gives 1, so there is no jump where the
// blend ends.
void MapProxyST::UpdateScaleFactor() {
  const CameraSceneNode::Context& c = camera_->GetContext();
  float first = 1.0f;
  if (!(c.z > 10000.0)) {
    // Clamped first, because casting a double outside the int32_t range is undefined.
    const double y = std::min(std::max(c.y, -2147483648.0), 2147483647.0);
    const float k = static_cast<float>(map::units::GetLatitudeScaleFactor(static_cast<int32_t>(y))) / 1024.0f;
    first = k + (1 - k) * static_cast<float>(c.z) / 10000.0f;
  }
  camera_->SetScale(0, first);
}

// Altitude over the product of both scales: altitude 18 with scales 1 and 9 gives 2 map units a
// pixel. A product that is not positive leaves the altitude itself, so nothing is divided by zero.
double MapProxyST::GetUnitsPerPixel() const {
  const CameraSceneNode::Context& c = camera_->GetContext();
  const double f = static_cast<double>(c.scale[0]) * static_cast<double>(c.scale[1]);
  return f > 0 ? c.z / f : c.z;
}

float MapProxyST::GetScale() const { return static_cast<float>(camera_->GetContext().z); }

// Reads the viewport and view centre from the camera's own context, so both must be set there
// before the call.
void MapProxyST::SetPerspective(CameraSceneNode* camera, float near_plane, float far_plane) {
  camera->SetFieldOfView(kFieldOfView);
  camera->SetDistances(near_plane, far_plane);
  const CameraSceneNode::Context& c = camera->GetContext();
  const float w = static_cast<float>(std::max<int32_t>(c.viewport.width, 1));
  const float h = static_cast<float>(std::max<int32_t>(c.viewport.height, 1));
  const float cx = static_cast<float>(c.viewCenterX);
  const float cy = static_cast<float>(c.viewCenterY);
  math::Matrix4D projection;
  // All bounds are divided by the height, so the frustum is 1 high at any size and the view centre
  // only shifts it. For 800 x 480 centred on 400, 240 it runs from -0.833 to 0.833 and from -0.5
  // to 0.5; moving the centre to y = 360 makes the vertical range -0.25 to 0.75.
  projection.PerspectiveFrustum(-cx / h, (w - cx) / h, cy / h - 1, cy / h, near_plane, far_plane);
  camera->SetProjection(projection);
}

ErrorType MapProxyST::CopyShortenedView(CameraSceneNode* target) const {
  target->CopyViewFrom(*camera_);
  // The far plane lies halfway through fog_depth_: with a depth unit of 100 the fog depth is 300,
  // so this view ends at 250 where the map's own camera sees to 400.
  SetPerspective(target, 1.0f, depth_unit_ + fog_depth_ / 2);
  ErrorType error_ck = target->UpdateCamera(nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Derives everything that hangs on viewport, dpi and view centre, so each setter of those ends
// here. The viewport goes into the camera before SetPerspective reads it back, and UpdateCamera
// follows once projection and scales are in place.
ErrorType MapProxyST::ApplyViewSettings() {
  const uint32_t s = ScreenScale(dpi_);
  camera_->SetScale(1, static_cast<float>(s));
  const int32_t width = std::max<int32_t>(viewport_[2], 1);
  const int32_t height = std::max<int32_t>(viewport_[3], 1);
  // The unit for all depths: a height of 900 at scale 9 gives 100. The fog then starts at 340 and
  // ends at 400, exactly on the far plane of 4 units, so the map has faded out where it is cut
  // off.
  depth_unit_ = static_cast<float>(height) / static_cast<float>(s);
  fog_depth_ = 3 * depth_unit_;
  graphics::Rectangle rectangle;
  rectangle.x = viewport_[0];
  rectangle.y = viewport_[1];
  rectangle.width = width;
  rectangle.height = height;
  camera_->SetViewport(rectangle);
  SetPerspective(camera_, 1.0f, 4 * depth_unit_);
  if (fog_ != nullptr) {
    fog_->SetStart(depth_unit_ + 0.8f * fog_depth_);
    fog_->SetEnd(depth_unit_ + fog_depth_);
  }
  UpdateScaleFactor();
  ErrorType error_ck = camera_->UpdateCamera(nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  PublishCamera();
  return kErrNone;
}

void MapProxyST::ResetCamera() {
  // Sideways the camera may go wherever a 32-bit map unit reaches, which keeps later casts of x
  // and y in range; the altitude is held between kMinAltitude and kMaxAltitude.
  const double minimum[3] = {-2147483648.0, -2147483648.0, kMinAltitude};
  const double maximum[3] = {2147483647.0, 2147483647.0, kMaxAltitude};
  camera_->SetPositionBounds(minimum, maximum);
  map::units::Point2D home = {0, 0};
  map::units::Convert(map::WgsPoint2D{kHomeLongitude, kHomeLatitude}, &home);
  camera_->SetPosition(home.x, home.y, kDefaultAltitude);
  camera_->SetTilt(0);
}

// Checks the far edges in 64 bits: x = 2147483000 with a width of 800 ends at 2147483800, past the
// largest int32_t, and does not fit. Zero or negative sizes pass here and are raised to 1 in
// ApplyViewSettings.
bool MapProxyST::ViewportFits(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int64_t right = int64_t{x} + width;
  const int64_t bottom = int64_t{y} + height;
  return right >= INT32_MIN && right <= INT32_MAX && bottom >= INT32_MIN && bottom <= INT32_MAX;
}

// A viewport that does not fit is refused before anything changes. Otherwise a running move is
// stopped, as its target was worked out for the old viewport.
ErrorType MapProxyST::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool reset_camera) {
  if (!ViewportFits(x, y, width, height)) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = width;
  viewport_[3] = height;
  StopPositionAnimation();
  if (reset_camera) {
    ResetCamera();
    CameraSceneNode::Context& c = camera_->GetMutableContext();
    // The view centre counts from the viewport's own corner, so x and y do not enter. Without
    // reset_camera the earlier centre stays.
    c.viewCenterX = width / 2;
    c.viewCenterY = height / 2;
  }
  // The projection follows the viewport at once.
  return ApplyViewSettings();
}

ErrorType MapProxyST::SetDpi(uint32_t dpi) {
  // Running passes read the dpi and the display settings.
  ErrorType error_ck = StopAllLayersBackgroundTasks();
  // After a failed stop the old dpi stays in force everywhere.
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  dpi_ = dpi;
  if (display_settings_ != nullptr) display_settings_->SetResolution(dpi);
  return ApplyViewSettings();
}

// Shifts the frustum through SetPerspective and leaves the camera's position alone, so the point
// looked at shows up at another pixel.
ErrorType MapProxyST::SetViewCenter(int32_t x, int32_t y) {
  CameraSceneNode::Context& c = camera_->GetMutableContext();
  c.viewCenterX = x;
  c.viewCenterY = y;
  return ApplyViewSettings();
}

ErrorType MapProxyST::PushContext() {
  ErrorType error_ck = camera_->PushContext();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Pushed only after the camera's push succeeded, so contexts_ holds no entry without a saved
  // camera context to match.
  contexts_.push_back(dpi_);
  return kErrNone;
}

ErrorType MapProxyST::PopContext() {
  // An empty contexts_ means that PushContext has nothing outstanding, so the camera's own stack
  // is not touched.
  if (contexts_.empty()) {
    QELD_ERROR_LINE(kErrEmpty);
    return kErrEmpty;
  }
  dpi_ = contexts_.back();
  contexts_.pop_back();
  ErrorType error_ck = camera_->PopContext();
  PublishCamera();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Remembers where the drag begins for PanChanged, which works on differences. A point outside the
// viewport is refused and leaves a running move alone.
ErrorType MapProxyST::StartPan(int32_t x, int32_t y) {
  if (!InsideViewport(x, y)) return kErrArgument;
  pan_[0] = x;
  pan_[1] = y;
  StopPositionAnimation();
  return kErrNone;
}

ErrorType MapProxyST::PanChanged(int32_t x, int32_t y) {
  if (!InsideViewport(x, y)) return kErrArgument;
  // Two int32_t coordinates can differ by more than an int32_t holds, hence 64 bits.
  const int64_t dx = static_cast<int64_t>(x) - pan_[0];
  const int64_t dy = static_cast<int64_t>(y) - pan_[1];
  const double u = GetUnitsPerPixel();
  // MoveRight/MoveForward scale by the altitude themselves; they want pixels
  // as a fraction of it.
  camera_->UpdateCamera(nullptr);
  const math::Matrix4D& m = camera_->GetTransformation();
  const double right = camera_->GetContext().z * std::hypot(static_cast<double>(m[0]), static_cast<double>(m[4]));
  // The fallback to 1 avoids a division by zero when the altitude or the sideways part of the
  // matrix is 0.
  const float side = static_cast<float>(std::fabs(static_cast<double>(dx)) * u / (right > 0 ? right : 1));
  const float along = static_cast<float>(std::fabs(static_cast<double>(dy)) * u);
  // The camera goes against the finger so that the map goes with it: a drag to the left, dx below
  // 0, moves the camera right, and a drag up the screen, dy below 0, moves it backward. A
  // difference of 0 gives a step of 0, so its branch does not matter.
  if (dx < 0) {
    camera_->MoveRight(side);
  } else {
    camera_->MoveLeft(side);
  }
  if (dy < 1) {
    camera_->MoveBackward(along);
  } else {
    camera_->MoveForward(along);
  }
  // This point starts the next step, so each call moves by what was dragged since the one before
  // and not since StartPan.
  pan_[0] = x;
  pan_[1] = y;
  camera_->UpdateCamera(nullptr);
  PublishCamera();
  return kErrNone;
}

ErrorType MapProxyST::Tilt(float angle, uint32_t type) {
  // Only the immediate type is supported here, as in Zoom and Rotate; any other is refused before
  // the running move is stopped.
  if (type != kTypeNone) return kErrNotSupported;
  StopPositionAnimation();
  camera_->Tilt(angle);
  return kErrNone;
}

ErrorType MapProxyST::Zoom(float factor, uint32_t type) {
  if (type != kTypeNone) return kErrNotSupported;
  StopPositionAnimation();
  const CameraSceneNode::Context& c = camera_->GetContext();
  // Straight down the altitude: d becomes d x factor.
  camera_->SetPosition(c.x, c.y, c.z * factor);
  PublishCamera();
  return kErrNone;
}

ErrorType MapProxyST::Rotate(float angle, uint32_t type) {
  if (type != kTypeNone) return kErrNotSupported;
  StopPositionAnimation();
  camera_->Rotate(angle);
  return kErrNone;
}

// The velocity gives the direction only; the distance is speed times duration, turned into map
// units. Speed 200 over 0.5 at 2 units a pixel travels 200 units. A velocity of zero leaves the
// target at the current position, and SetupPositionAnimation decides what that means.
ErrorType MapProxyST::Swipe(int32_t vx, int32_t vy, float speed, uint32_t type, float duration) {
  const double length = std::hypot(static_cast<double>(vx), static_cast<double>(vy));
  const CameraSceneNode::Context& c = camera_->GetContext();
  double target[3] = {c.x, c.y, c.z};
  if (length > 0) {
    const double heading = static_cast<double>(camera_->GetAutoRotation()) * M_PI / 180.0;
    const double ux = vx / length;
    const double uy = vy / length;
    // Turns the screen direction by the camera's rotation: at 90 degrees the direction (1, 0)
    // becomes (0, 1).
    const double dx = ux * std::cos(heading) - uy * std::sin(heading);
    const double dy = ux * std::sin(heading) + uy * std::cos(heading);
    const double travel = static_cast<double>(speed) * duration * GetUnitsPerPixel();
    target[0] += travel * dx;
    target[1] += travel * dy;
  }
  return SetupPositionAnimation(type, target, duration);
}

// Where all position moves end: it stops the move under way, checks the target, then either jumps
// there or hands the animator a path of offsets from the current position. The earlier move stays
// stopped even when the new one is refused. An animated move is not published here; Update does
// that frame by frame.
ErrorType MapProxyST::SetupPositionAnimation(uint32_t type, const double target[3], float duration) {
  StopPositionAnimation();
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(target[i])) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
  }
  // An animated move too short to animate is refused even when it would go
  // nowhere (a swipe of no travel).
  if (type != kTypeNone && !(std::fabs(duration) > OsalFloatEpsilon())) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  const CameraSceneNode::Context& c = camera_->GetContext();
  if (target[0] == c.x && target[1] == c.y && target[2] == c.z) return kErrNone;
  position_animator_->Reset();
  if (type == kTypeNone) {
    camera_->SetPosition(target[0], target[1], target[2]);
    PublishCamera();
    return kErrNone;
  }
  // Subtracted in double and narrowed afterwards: near 2000000000 a float moves in steps of 128,
  // while the difference of two close positions keeps its detail.
  const math::Vector3D<float> d(static_cast<float>(target[0] - c.x), static_cast<float>(target[1] - c.y),
                                static_cast<float>(target[2] - c.z));
  geometry::InterpolationInterface<float>* path = nullptr;
  if (type == kTypeFlight) {
    const float width = static_cast<float>(std::max<int32_t>(viewport_[2], 1));
    const float height = static_cast<float>(std::max<int32_t>(viewport_[3], 1));
    // The altitude at which the whole shift would fit into the viewport. A shift of 80000 units
    // across 800 pixels at scale 9 gives 900, so the middle of the flight rises by half of that,
    // 450. The rise is at least 0.5 and at least the climb to the target itself.
    const float r = std::max(std::fabs(d.x) / width, std::fabs(d.y) / height) * camera_->GetContext().scale[1];
    const float h = std::max(0.5f * std::max(r, 1.0f), d.z);
    geometry::CatmullRomSpline* spline = new geometry::CatmullRomSpline();
    if (spline == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    const math::Vector3D<float> zero(0, 0, 0);
    const math::Vector3D<float> middle(d.x / 2, d.y / 2, h);
    // A Catmull-Rom segment needs a neighbour on either side, so both end points are added twice;
    // that makes the curve start at the origin and end at d.
    if (!spline->AddPoint(zero) || !spline->AddPoint(zero) || !spline->AddPoint(middle) || !spline->AddPoint(d) ||
        !spline->AddPoint(d)) {
      delete spline;
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    path = spline;
  } else {
    // GetEasing returns null for a type it has no curve for.
    Easing easing = GetEasing(type);
    if (easing == nullptr) {
      QELD_ERROR_LINE(kErrNotSupported);
      return kErrNotSupported;
    }
    // The offset is tested again after narrowing to float; a path of no length is not animated.
    if (d.x == 0 && d.y == 0 && d.z == 0) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    path = new EasedLine(d, easing);
    if (path == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  // The paths start at zero, so the animator gets the starting position on its own, still in
  // double.
  const double origin[3] = {c.x, c.y, c.z};
  ErrorType error_ck = position_animator_->Set(path, origin, duration);
  if (error_ck != kErrNone) {
    // The path belongs to this method until Set succeeds; after that the animator has it and it
    // must not be deleted here.
    delete path;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = camera_->AddAnimator(position_animator_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The type only decides between turning at once and animating; its curve plays no part. Rotation
// has an animator of its own, so it can run beside a position move.
ErrorType MapProxyST::SetupRotationAnimation(uint32_t type, float heading, float tilt, float duration) {
  StopRotationAnimation();
  if (type == kTypeNone) {
    camera_->SetRotation(heading);
    camera_->SetTilt(tilt);
    return kErrNone;
  }
  rotation_animator_->Reset();
  const CameraSceneNode::Context& c = camera_->GetContext();
  // MakeOrientation takes the tilt first, whereas this method takes the heading first.
  ErrorType error_ck = rotation_animator_->Set(CameraSceneNode::MakeOrientation(c.tilt, c.rotation),
                                               CameraSceneNode::MakeOrientation(tilt, heading), duration);
  if (error_ck == kErrNone) error_ck = camera_->AddAnimator(rotation_animator_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType MapProxyST::SetupZoomAnimation(uint32_t type, float altitude, float duration) {
  const CameraSceneNode::Context& c = camera_->GetContext();
  if (type == kTypeNone) {
    camera_->GetMutableContext().z = altitude;
    PublishCamera();
    return kErrNone;
  }
  Easing easing = GetEasing(type);
  if (easing == nullptr) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  if (IsRunning(zoom_animator_)) {
    // A zoom under way is given a new goal from the altitude it has reached. The duration and
    // easing of this call are not used then, so frequent calls do not restart the curve.
    zoom_animator_->SetValues(static_cast<float>(c.z), altitude);
    return kErrNone;
  }
  zoom_animator_->Reset();
  ErrorType error_ck = zoom_animator_->Set(static_cast<float>(c.z), altitude, duration, easing, false);
  if (error_ck == kErrNone) error_ck = camera_->AddAnimator(zoom_animator_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Finds the map point under a screen point and moves the camera over it. The camera is updated
// first, so that the point is read from the present view and not from the state before the last
// change.
ErrorType MapProxyST::MoveTo(int32_t x, int32_t y, uint32_t type, float duration, bool keep_altitude) {
  double target[3];
  camera_->UpdateCamera(nullptr);
  ErrorType error_ck = camera_->ScreenToWorld(x, y, target);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const double z = camera_->GetContext().z;
  // Without keep_altitude the camera comes down to kDefaultAltitude if it is higher and stays
  // where it is if it is lower; this call does not raise it.
  target[2] = keep_altitude ? z : std::min(z, kDefaultAltitude);
  return SetupPositionAnimation(type, target, duration);
}

ErrorType MapProxyST::SetWorldPosition(float longitude, float latitude, uint32_t type, float duration) {
  // Infinity or NaN has no map unit, so it is refused before the conversion.
  if (!std::isfinite(longitude) || !std::isfinite(latitude)) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  map::units::Point2D point = {0, 0};
  ErrorType error_ck = map::units::Convert(map::WgsPoint2D{longitude, latitude}, &point);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const double target[3] = {static_cast<double>(point.x), static_cast<double>(point.y), kDefaultAltitude};
  return SetupPositionAnimation(type, target, duration);
}

namespace {

ErrorType CentreToWgs(double x, double y, float* longitude, float* latitude) {
  // Truncated to whole map units, then Web Mercator metres, then degrees,
  // all in double precision: float metres would lose half a metre here.
  const double kMetersPerUnit = 40075016.0 / 33554432.0;
  const double kRadius = 6378137.0;
  const double kDegrees = 180.0 / M_PI;
  // The equator is 33554432 units long, about 1.194 metres each. An x of 8388608, a quarter of
  // that, gives about 10018754 metres, which over the radius is a quarter turn: 90 degrees.
  const double tx = std::trunc(std::min(std::max(x, -2147483648.0), 2147483647.0)) * kMetersPerUnit;
  const double ty = std::trunc(std::min(std::max(y, -2147483648.0), 2147483647.0)) * kMetersPerUnit;
  *longitude = static_cast<float>(tx / kRadius * kDegrees);
  *latitude = static_cast<float>((2.0 * std::atan(std::exp(ty / kRadius)) - M_PI / 2) * kDegrees);
  return kErrNone;
}

}  // namespace

ErrorType MapProxyST::UnitsToWgs(double x, double y, float* longitude, float* latitude) {
  return CentreToWgs(x, y, longitude, latitude);
}

ErrorType MapProxyST::GetWorldPosition(float* longitude, float* latitude) const {
  const CameraSceneNode::Context& c = camera_->GetContext();
  return CentreToWgs(c.x, c.y, longitude, latitude);
}

// Leaves camera_ alone, so it can be asked while the camera moves on its own thread. x and y are
// copied under one lock, so they come from the same PublishCamera, and the slower conversion runs
// after the lock is gone.
ErrorType MapProxyST::GetPublishedWorldPosition(float* longitude, float* latitude) {
  double x;
  double y;
  {
    std::lock_guard<std::mutex> hold(published_mutex_);
    x = published_[0];
    y = published_[1];
  }
  return CentreToWgs(x, y, longitude, latitude);
}

ErrorType MapProxyST::ZoomToWorldOverview(uint32_t type, float duration) {
  ErrorType error_ck = SetupRotationAnimation(type, 0.0f, 0.0f, duration);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const CameraSceneNode::Context& c = camera_->GetContext();
  const int32_t side = std::max<int32_t>(std::min(viewport_[2], viewport_[3]), 1);
  // GetUnitsPerPixel turned round for the width of the world, with the latitude factor taken as 1:
  // a shorter side of 480 pixels at scale 9 needs altitude 33554432 / 480 * 9 = 629145.6, and from
  // 10000 up that factor is 1 indeed.
  const double target[3] = {c.x, c.y, 33554432.0 / side * c.scale[1]};
  return SetupPositionAnimation(type, target, duration);
}

ErrorType MapProxyST::SetPerspectiveSettings(const float tilts[2], const float altitudes[2], uint32_t type) {
  Easing easing = GetEasing(type);
  if (easing == nullptr) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  camera_->SetAutoTilt(altitudes[0], altitudes[1], tilts[0], tilts[1], easing);
  return kErrNone;
}

ErrorType MapProxyST::StopAnimations() {
  camera_->RemoveAllAnimators();
  return kErrNone;
}

// Looks at the position animator alone; a running rotation or zoom does not count.
bool MapProxyST::AreAnimationsRunning() const { return IsRunning(position_animator_); }

ErrorType MapProxyST::SetPerspective3d(bool on) {
  camera_->SetAutoTiltMode(on ? CameraSceneNode::kAutoTiltCapped : CameraSceneNode::kAutoTiltOff);
  return kErrNone;
}

ErrorType MapProxyST::SetStyle(int32_t style) {
  // The next Update applies it: the layers' passes stop before the scheme in
  // use changes, and every graphics layer is told.
  style_ = style;
  return kErrNone;
}

namespace {

// With no second colour the scheme's present one is read and written back, so just the first
// changes. That needs the key's offset, so an unknown key ends here with kErrNotFound.
ErrorType SetSchemeColors(map::ColorScheme* scheme, const libutils::VornString<>& key, const graphics::Color& first,
                          const graphics::Color* second) {
  graphics::Color kept;
  if (second == nullptr) {
    int32_t offset = 0;
    if (map::ColorScheme::FindFeatureType(key, &offset) != kErrNone) return kErrNotFound;
    kept = scheme->GetSecondary(offset, 0);
    second = &kept;
  }
  return scheme->SetFeatureTypeColors(key, first, *second);
}

}  // namespace

// The colours are written while no pass reads them. The stop also asks each graphics layer for a
// new pass, which is how the change gets to what is drawn.
ErrorType MapProxyST::SetDayStyle(const libutils::VornString<>& key, const graphics::Color& first,
                                  const graphics::Color* second) {
  ErrorType error_ck = StopAllLayersBackgroundTasks();
  if (error_ck == kErrNone) return SetSchemeColors(day_scheme_, key, first, second);
  QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType MapProxyST::SetNightStyle(const libutils::VornString<>& key, const graphics::Color& first,
                                    const graphics::Color* second) {
  ErrorType error_ck = StopAllLayersBackgroundTasks();
  if (error_ck == kErrNone) return SetSchemeColors(night_scheme_, key, first, second);
  QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType MapProxyST::SetStoreColors(const libutils::VornString<>& name, const graphics::Color& color) {
  // A new key may grow the table that running passes read.
  ErrorType error_ck = StopAllLayersBackgroundTasks();
  if (error_ck == kErrNone) error_ck = day_scheme_->LoadDynamic(name, color);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// ChooseScheme compares the clock with the times computed here, so they hold for the date and
// place of the latest call. If the date cannot be read the earlier times stay.
ErrorType MapProxyST::UpdateDayNightSettings(float longitude, float latitude) {
  const OsalTime now = OsalTimeGet();
  OsalDate date;
  if (now == 0 || OsalTimeToDate(&now, &date) != 0) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  sun_times_.Compute(date, longitude, latitude);
  return kErrNone;
}

ErrorType MapProxyST::AddTextureResource(const libutils::VornString<>& name, const libutils::VornString<>& image,
                                         const uint16_t values[6]) {
  graphics::scene::TextureManager::TextureResourceDef def;
  def.file = image;
  // The array is not in the order of the fields: width and height sit at 2 and 3, between the
  // first pair of values and the last.
  def.width = values[2];
  def.height = values[3];
  def.value1 = values[0];
  def.value2 = values[1];
  def.value5 = values[4];
  def.value6 = values[5];
  graphics::scene::TextureManager* textures = graphics::scene::TextureManager::GetInstance();
  if (textures == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = textures->AddTextureResource(name, def);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType MapProxyST::SpeedChanged(float speed) {
  const float a = (speed - 13.888889f) / 69.44444f;
  const float altitude = a > 0 ? 1.5f + 8.5f * a : 1.5f;
  // A position move also carries the altitude, so the zoom keeps out of its way. Nothing is
  // started when the altitude is already right.
  if (IsRunning(position_animator_) || static_cast<float>(camera_->GetContext().z) == altitude) return kErrNone;
  return SetupZoomAnimation(4, altitude, 1.5f);
}

ErrorType MapProxyST::OnModeChanged() {
  ErrorType error_ck = StopAnimations();
  if (error_ck == kErrNone) error_ck = StopAllLayersBackgroundTasks();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The rectangle is left, top, right, bottom in pixels. Its sides must be more than 1; the negated
// tests refuse NaN as well.
ErrorType MapProxyST::ZoomTo(const math::Aabb2D<int32_t>& box, const float rectangle[4], uint32_t type,
                             float duration, float heading, float tilt, float min_altitude) {
  const double width = static_cast<double>(rectangle[2]) - rectangle[0];
  const double height = static_cast<double>(rectangle[3]) - rectangle[1];
  if (!(width > 1) || !(height > 1)) {
    QELD_ERROR_LINE(kErrUnderflow);
    return kErrUnderflow;
  }
  const double box_width = static_cast<double>(box.maxX) - box.minX;
  const double box_height = static_cast<double>(box.maxY) - box.minY;
  // The larger ratio wins, so that the box fits both ways: 8000 x 2400 units in 400 x 300 pixels
  // gives 20 and 8, and at scale 9 altitude 180. min_altitude keeps a tiny or empty box from
  // pulling the camera to the ground.
  double altitude = std::max(box_width / width, box_height / height) * camera_->GetContext().scale[1];
  altitude = std::max(altitude, static_cast<double>(min_altitude));
  const double point[2] = {std::round((static_cast<double>(box.minX) + box.maxX) * 0.5),
                           std::round((static_cast<double>(box.minY) + box.maxY) * 0.5)};
  const int32_t screen[2] = {static_cast<int32_t>((static_cast<double>(rectangle[0]) + rectangle[2]) / 2),
                             static_cast<int32_t>((static_cast<double>(rectangle[1]) + rectangle[3]) / 2)};
  return ZoomToAux(point, screen, type, duration, heading, tilt, altitude);
}

ErrorType MapProxyST::ZoomToPoint(const double point[2], const int32_t screen[2], uint32_t type, float duration,
                                  float heading, float tilt, float altitude) {
  return ZoomToAux(point, screen, type, duration, heading, tilt, altitude);
}

// Heading and tilt serve the measurement only; what is animated is the position. A caller that
// wants the camera turned as well starts that itself, as StartRouteOverview does.
ErrorType MapProxyST::ZoomToAux(const double point[2], const int32_t screen[2], uint32_t type, float duration,
                                float heading, float tilt, double altitude) {
  // Where the screen point falls with the camera at its goal, found on the
  // live camera with its context saved around it.
  ErrorType error_ck = camera_->PushContext();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  camera_->SetPosition(point[0], point[1], altitude);
  camera_->SetRotation(heading);
  camera_->SetTilt(tilt);
  // Pixels span other distances at the goal's altitude and latitude.
  UpdateScaleFactor();
  // Read back from the camera and not taken from the arguments, so it is what SetPosition made of
  // them.
  double goal[3] = {camera_->GetContext().x, camera_->GetContext().y, camera_->GetContext().z};
  double under[3] = {0, 0, 0};
  error_ck = camera_->UpdateCamera(nullptr);
  if (error_ck == kErrNone) error_ck = camera_->ScreenToWorld(screen[0], screen[1], under);
  // Runs whether the measurement worked or not, so the live camera returns to its saved state
  // before an error leaves the method.
  camera_->PopContext();
  camera_->UpdateCamera(nullptr);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Shifts the goal by the miss: if the pixel shows x = 940 where 1000 is wanted, the camera goes
  // 60 further and the pixel then shows 1000.
  goal[0] += point[0] - under[0];
  goal[1] += point[1] - under[1];
  return SetupPositionAnimation(type, goal, duration);
}

ErrorType MapProxyST::StartRouteOverview(const math::Aabb2D<int32_t>& box, const float rectangle[4], uint32_t type,
                                         float duration) {
  ErrorType error_ck = StopAllLayersBackgroundTasks();
  // The box is fitted for heading 0 and tilt 0, and the rotation started next goes to the same
  // values over the same duration, so both arrive together with the box inside the rectangle.
  if (error_ck == kErrNone) error_ck = ZoomTo(box, rectangle, type, duration, 0.0f, 0.0f, 1.0f);
  if (error_ck == kErrNone) error_ck = SetupRotationAnimation(type, 0.0f, 0.0f, duration);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The list does not own its layers, and removal just forgets the pointer. A layer has to be
// removed before it is destroyed, as several methods here walk the list.
ErrorType MapProxyST::AddGraphicsLayer(BaseLayerProxy* layer) {
  graphics_layers_.push_back(layer);
  return kErrNone;
}

ErrorType MapProxyST::RemoveGraphicsLayer(BaseLayerProxy* layer) {
  auto found = std::find(graphics_layers_.begin(), graphics_layers_.end(), layer);
  if (found == graphics_layers_.end()) return kErrNotFound;
  graphics_layers_.erase(found);
  return kErrNone;
}

ErrorType MapProxyST::StopAllLayersBackgroundTasks() {
  // Only a layer holding graphics can have a pass: ReleaseGraphics stops it
  // before the layer leaves the list. Every pass winds down at once.
  for (BaseLayerProxy* layer : graphics_layers_) layer->RequestStop();
  for (BaseLayerProxy* layer : graphics_layers_) {
    ErrorType error_ck = layer->StopBackgroundTasksAndProcessQueue();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // Work that the stop cut short is asked for anew. Callers such as SetDpi change shared data
  // right after this returns, so they rely on RequestPass noting the wish and not starting a pass
  // on the spot.
  for (BaseLayerProxy* layer : graphics_layers_) layer->RequestPass();
  return kErrNone;
}

// A layer takes part when its type shares a bit with the mask. The target is cleared once, before
// the loop, so that the labels of all matching layers gather in it; after an error it may hold
// part of them.
ErrorType MapProxyST::CopyOverlaps(geometry::LabelGrid* target, uint16_t mask) const {
  target->Clear();
  for (const BaseLayerProxy* layer : graphics_layers_) {
    if ((static_cast<uint32_t>(layer->GetLayerType()) & mask) == 0) continue;
    ErrorType error_ck = layer->GetPlacedLabelGrid()->CopyTo(target);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Asks the layers' own grids without copying them and stops at the first hit. A mask of 0 matches
// no layer and gives false.
bool MapProxyST::IsOverlapping(const math::Obb2D<float>& box, float margin, uint16_t mask) const {
  for (const BaseLayerProxy* layer : graphics_layers_) {
    if ((static_cast<uint32_t>(layer->GetLayerType()) & mask) == 0) continue;
    if (layer->GetPlacedLabelGrid()->Overlaps(box, margin)) return true;
  }
  return false;
}

ErrorType MapProxyST::PostBackgroundPass(const threading::PriorityTaskThread::Work& work, uint32_t priority) {
  if (task_thread_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  // The completion is empty, so the thread reports nothing back when the work is done; a pass has
  // to hand over its result itself.
  ErrorType error_ck = task_thread_->PostTask(work, threading::PriorityTaskThread::Completion(), priority);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace proxy
}  // namespace libqeld

/*
 * Draws the user's position marker on the map and, in compass mode, a wedge at the same point
 * whose opening shows how accurate the compass is. The setters store their values, pass what
 * concerns the marker to the locator object and rebuild the wedge when its shape depends on the
 * change. Update then places both for the current camera and Render draws them, so Update has to
 * run before a new position or heading shows. The marker's shapes come from a locator product, on
 * which the layer holds a reference that outlasts a release of graphics.
 */
#include "libqeld/proxy/navigation_layer_proxy.h"

#include <cmath>
#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/geometry/path.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/geometry_manager.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/tessellator.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/models/file.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

using graphics::Color;
using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::scene::GeometryInstance;
using graphics::scene::VisualSceneNode;

namespace {

// The camera flags of the wedge's frame.
constexpr uint8_t kCompassCameraFlags = 16;

// The caller owns the one reference returned, until a node takes the geometry over. A failed
// Construct also gives null, so callers see it as lack of memory.
GeometryInstance<float>* MakeStripGeometry(uint32_t vertex_type, uint32_t capacity) {
  auto* geometry = new GeometryInstance<float>();
  if (geometry == nullptr) return nullptr;
  if (geometry->Construct(graphics::scene::kGeometryTypeTriangleStrip, vertex_type, capacity) != kErrNone) {
    geometry->Release();
    return nullptr;
  }
  geometry->SetColor(Color{255, 255, 255, 255});
  return geometry;
}

}  // namespace

// The marker's graphics go before the reference to the file they were loaded from.
NavigationLayerProxy::~NavigationLayerProxy() {
  UnloadCompassAccuracyShape();
  delete compass_camera_;
  locator_.ReleaseGraphics();
  if (locator_file_ != nullptr) locator_file_->Release();
}

ErrorType NavigationLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // Everything it does happens on the GL thread.
  SetBackgroundUpdatesEnabled(false);
  // A base failure skips the locator and is reported by the shared check below.
  if (error_ck == kErrNone) error_ck = locator_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  compass_state_.color_write = 1;
  compass_state_.texturing = 1;
  compass_state_.blending = 1;
  compass_camera_ = new CameraSceneNode(kCompassCameraFlags);
  if (compass_camera_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // On failure the camera stays in its member, and the destructor deletes it.
  error_ck = compass_camera_->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType NavigationLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A layer made after the locator product was registered finds it in the
  // view's registry: it was never told of it.
  if (locator_file_ == nullptr && GetMap() != nullptr && GetMap()->GetMapManager() != nullptr) {
    // The cast gives null for a registry without such a file. The layer then stays without a
    // marker product until Load brings one.
    auto* models = dynamic_cast<map::models::File*>(GetMap()->GetMapManager()->GetModels());
    if (models != nullptr) {
      // This reference belongs to the layer; Unload, a replacing Load or the destructor gives it
      // back.
      models->AddRef();
      locator_file_ = models;
    }
  }
  if (locator_file_ != nullptr) {
    // Without its shapes the marker is simply not drawn.
    error_ck = locator_.LoadGraphics(locator_file_);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  }
  // Accuracy and compass mode set while graphics were down built nothing, so the wedge is made
  // here from the stored values. It has to follow the base call, since the rebuild checks that
  // graphics are initialised.
  ReloadCompassAccuracyShape();
  return kErrNone;
}

// The product reference and the compass settings are kept, so the next InitGraphics can restore
// marker and wedge without being told again. A base error is returned only after the layer's own
// graphics are gone.
ErrorType NavigationLayerProxy::ReleaseGraphics() {
  ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  locator_.ReleaseGraphics();
  UnloadCompassAccuracyShape();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The scheme's colours are written into the wedge's vertices, so new colours need a new shape.
ErrorType NavigationLayerProxy::OnColorsChanged() {
  ReloadCompassAccuracyShape();
  return kErrNone;
}

ErrorType NavigationLayerProxy::Load(products::File* file) {
  if (file == nullptr || file->GetProductType() != products::kProductTypeLocator) return kErrNone;
  auto* models = dynamic_cast<map::models::File*>(file);
  if (models == nullptr) return kErrNone;
  if (locator_file_ != nullptr) locator_file_->Release();
  models->AddRef();
  locator_file_ = models;
  // Without graphics the file is only remembered, and InitGraphics loads its shapes later.
  if (!IsGraphicsInitialised()) return kErrNone;
  ErrorType error_ck = locator_.LoadGraphics(models);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Files other than the one held are ignored. The marker drops its graphics while the file is still
// referenced, and the cleared pointer lets InitGraphics search the registry again.
ErrorType NavigationLayerProxy::Unload(products::File* file) {
  if (file == nullptr || file != locator_file_) return kErrNone;
  locator_.ReleaseGraphics();
  locator_file_->Release();
  locator_file_ = nullptr;
  return kErrNone;
}

// In compass mode the camera's rotation is the heading. The heading set by SetLocatorHeading is
// left untouched meanwhile and applies again once the mode is off, or while there is no camera.
float NavigationLayerProxy::GetMarkerHeading() const {
  const MapProxyST* map = GetMap();
  if (compass_ && map != nullptr && map->GetCamera() != nullptr) return map->GetCamera()->GetContext().rotation;
  return heading_;
}

ErrorType NavigationLayerProxy::Update() {
  ErrorType error_ck = BaseLayerProxy::Update();
  // A base error is logged but does not stop the marker from being placed.
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || !IsGraphicsInitialised()) return kErrNone;
  CameraSceneNode* camera = map->GetCamera();
  const float heading = GetMarkerHeading();
  error_ck = locator_.Update(camera, heading);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (compass_shape_ == nullptr) return kErrNone;
  const CameraSceneNode::Context& view = camera->GetContext();
  // The wedge keeps its size on screen, as the marker does.
  const float s = static_cast<float>(view.z) / (view.scale[0] != 0 ? view.scale[0] : 1.0f);
  // The offset is view minus marker: view.x 1000 and marker x 990 give 10. The height is passed as
  // 0, so the marker's z plays no part here.
  compass_camera_->SetPosition(view.x - position_[0], view.y - position_[1], 0);
  compass_camera_->SetRotation(heading);
  error_ck = compass_camera_->Update(camera, camera);
  math::Matrix4D scaling;
  scaling.Scaling(math::Vector3D<float>(s, s, s));
  // The scale is multiplied in after the camera's own Update and before the shape's, which takes
  // its placement from this camera.
  compass_camera_->SetTransformation(compass_camera_->GetTransformation() * scaling);
  if (error_ck == kErrNone) error_ck = compass_shape_->Update(camera, compass_camera_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType NavigationLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  MapProxyST* map = GetMap();
  if (engine == nullptr || map == nullptr || map->GetCamera() == nullptr || !IsGraphicsInitialised()) {
    return kErrNone;
  }
  ErrorType error_ck = kErrNone;
  // The wedge is drawn before the marker, under its own render state. If it fails, the marker is
  // not drawn in this frame either.
  if (compass_shape_ != nullptr) {
    engine->SetRenderState(compass_state_);
    error_ck = engine->Render(map->GetCamera());
    if (error_ck == kErrNone) error_ck = compass_shape_->Render();
  }
  if (error_ck == kErrNone) error_ck = locator_.Render(map->GetCamera());
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// ---------------------------------------------------------------------------
// Data.

ErrorType NavigationLayerProxy::UpdateLocation(double x, double y, double z) {
  // The layer keeps its own copy because the wedge is placed from it in Update, apart from the
  // marker.
  position_[0] = x;
  position_[1] = y;
  position_[2] = z;
  locator_.SetPosition(x, y, z);
  return kErrNone;
}

ErrorType NavigationLayerProxy::UpdateHorizontalAccuracy(float metres) {
  locator_.SetHorizontalAccuracy(metres);
  return kErrNone;
}

// Only stored: Update passes it to the marker, and compass mode overrides it there.
ErrorType NavigationLayerProxy::SetLocatorHeading(float degrees) {
  heading_ = degrees;
  return kErrNone;
}

// The full opening angle, not the half. A negative value removes the wedge.
ErrorType NavigationLayerProxy::SetCompassAccuracy(float degrees) {
  compass_accuracy_ = degrees;
  ReloadCompassAccuracyShape();
  return kErrNone;
}

ErrorType NavigationLayerProxy::SetCompass(bool on) {
  compass_ = on;
  ReloadCompassAccuracyShape();
  return kErrNone;
}

ErrorType NavigationLayerProxy::SetFollowingRoute(bool following) {
  following_route_ = following;
  UpdateLocatorType();
  return kErrNone;
}

ErrorType NavigationLayerProxy::SetGpsSignalLost(bool lost) {
  gps_signal_lost_ = lost;
  UpdateLocatorType();
  return kErrNone;
}

ErrorType NavigationLayerProxy::SetGpsLocation(int32_t x, int32_t y, int32_t z) {
  gps_location_[0] = x;
  gps_location_[1] = y;
  gps_location_[2] = z;
  return kErrNone;
}

// A type set directly lasts until the next SetFollowingRoute or SetGpsSignalLost, which derive it
// anew.
ErrorType NavigationLayerProxy::SetLocatorType(uint32_t type) {
  ErrorType error_ck = locator_.SetType(type);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Route following gives 0, or 1 with the signal lost; otherwise it is 2, or 3 with the signal
// lost. So losing the signal while following turns 0 into 1, and ending the route then gives 3.
void NavigationLayerProxy::UpdateLocatorType() {
  uint32_t type = 2;
  if (following_route_) {
    type = gps_signal_lost_ ? 1 : 0;
  } else if (gps_signal_lost_) {
    type = 3;
  }
  SetLocatorType(type);
}

// ---------------------------------------------------------------------------
// The compass wedge.

void NavigationLayerProxy::UnloadCompassAccuracyShape() {
  // Harmless without a wedge, so callers need not check. The pointer must be cleared because
  // Update and Render take a non-null one as a wedge to draw.
  if (compass_shape_ == nullptr) return;
  compass_shape_->Unload();
  delete compass_shape_;
  compass_shape_ = nullptr;
}

void NavigationLayerProxy::ReloadCompassAccuracyShape() {
  // The old wedge goes first, so switching the compass off or a failed build leaves none rather
  // than an outdated one.
  UnloadCompassAccuracyShape();
  if (compass_accuracy_ < 0 || !compass_ || !IsGraphicsInitialised()) return;
  // The full angle is held between 30 and 120 degrees: 90 gives a half of 45, 10 gives 15 and 200
  // gives 60. This also keeps the tangent taken from it well away from 90 degrees, where it grows
  // without bound.
  float half = compass_accuracy_ / 2;
  if (compass_accuracy_ > 120.0f) half = 60.0f;
  if (compass_accuracy_ < 30.0f) half = 15.0f;
  const ErrorType error_ck = BuildCompassAccuracyShape(half);
  // Without its wedge the layer goes on; the step that failed is logged.
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
}

// Takes half the opening in degrees. The members are set only once every step has succeeded; until
// then the function owns what it makes.
ErrorType NavigationLayerProxy::BuildCompassAccuracyShape(float half_angle) {
  const map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  // Used when there is no colour scheme. The first pair colours the apex and the second the far
  // end; within each fallback pair only the fourth component differs, 255 against 0.
  Color fill1{255, 255, 0, 255};
  Color outline1{255, 0, 0, 255};
  Color fill2{255, 255, 0, 0};
  Color outline2{255, 0, 0, 0};
  if (scheme != nullptr) {
    fill1 = scheme->GetPrimary(map::ColorScheme::kCompass, 0);
    outline1 = scheme->GetSecondary(map::ColorScheme::kCompass, 0);
    fill2 = scheme->GetPrimary(map::ColorScheme::kCompass, 1);
    outline2 = scheme->GetSecondary(map::ColorScheme::kCompass, 1);
  }
  // Half the width of the far edge: at 45 degrees it equals kWedgeLength, at 60 about 1.73 times
  // that.
  const float w = kWedgeLength * static_cast<float>(std::tan(half_angle * M_PI / 180.0));
  graphics::scene::GeometryManager* manager = graphics::scene::GeometryManager::GetInstance();
  if (manager == nullptr) return kErrNotInitialized;
  graphics::Tessellator<float>& tessellator = manager->GetFirstFloatTessellator();

  auto* shape = new VisualSceneNode<float>();
  auto* outline = new VisualSceneNode<float>();
  GeometryInstance<float>* triangle = MakeStripGeometry(graphics::kVertexTypeP2FC4B, 4);
  GeometryInstance<float>* lines = MakeStripGeometry(graphics::kVertexTypeP2FC4B, 64);
  // All four allocations are checked together, so that one cleanup block at the end serves every
  // failure.
  ErrorType error_ck = shape != nullptr && outline != nullptr && triangle != nullptr && lines != nullptr
                           ? kErrNone
                           : kErrNoMemory;
  if (error_ck == kErrNone) {
    shape->SetGeometryInstance(triangle);
    // The node now has the geometry; clearing the local pointer keeps the cleanup from releasing
    // it a second time. The same goes for the lines.
    triangle = nullptr;
    outline->SetGeometryInstance(lines);
    lines = nullptr;
    // The apex is the origin, which Update puts at the marker's position. Three strip vertices
    // make one triangle.
    const float points[3][2] = {{0, 0}, {w, kWedgeLength}, {-w, kWedgeLength}};
    for (uint32_t i = 0; i < 3 && error_ck == kErrNone; ++i) {
      graphics::Vertex vertex;
      vertex.x = points[i][0];
      vertex.y = points[i][1];
      const Color& c = i == 0 ? fill1 : fill2;
      vertex.color = c;
      error_ck = shape->GetGeometryInstance()->GetVertexBuffer()->AddVertex(vertex);
    }
  }
  graphics::Tessellator<float>::Style style;
  style.width = kOutlineWidth;
  style.color = outline1;
  style.endColor = outline2;
  // Only the two sides running out from the apex get a line, each fading from outline1 to
  // outline2; the far edge stays open.
  for (const float side : {1.0f, -1.0f}) {
    if (error_ck != kErrNone) break;
    geometry::Path<float> edge;
    error_ck = edge.Construct(2);
    if (error_ck == kErrNone) error_ck = edge.AddPoint(geometry::Point3D<float>{0, 0, 0});
    if (error_ck == kErrNone) error_ck = edge.AddPoint(geometry::Point3D<float>{side * w, kWedgeLength, 0});
    if (error_ck == kErrNone) error_ck = tessellator.TessellateGradientPath(&edge, outline->GetGeometryInstance(), style);
  }
  // The outline must be complete before it is handed over. Once this succeeds it goes with the
  // shape, so the local pointer is cleared.
  if (error_ck == kErrNone) error_ck = shape->Load(outline);
  if (error_ck == kErrNone) {
    outline = nullptr;
    RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
    if (engine != nullptr && !engine->LoadNode(shape)) error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    // A pointer still set here was not handed over and must be freed. The shape is unloaded before
    // it is deleted, as in UnloadCompassAccuracyShape.
    if (triangle != nullptr) triangle->Release();
    if (lines != nullptr) lines->Release();
    delete outline;
    if (shape != nullptr) shape->Unload();
    delete shape;
    return error_ck;
  }
  compass_shape_ = shape;
  wedge_half_angle_ = half_angle;
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld

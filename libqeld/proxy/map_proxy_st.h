// MapProxyST: the engine side of one map view. It owns the scene graph,
// rooted at the camera (a CameraSceneNode in map units, altitude as its
// third coordinate), the camera's three animators (position, rotation,
// zoom), the visibility scheme, the viewport and the screen
// density, the saved view contexts, the colour style and the list of layer
// proxies that currently hold graphics. The map view API object (api::Map)
// creates it, owns it and calls it: the frame on the GL thread, the view
// operations on the GL thread while graphics are live and on the message
// thread otherwise (never both at once, the map view sees to that).
//
// One pixel spans altitude / (first screen-scale factor x second screen-scale
// factor) map units; the second factor is floor(dpi x 4 / 72 + 0.5), at least
// 1. Animation types index the 24-entry easing table (graphics::scene::
// GetEasing); type 0 applies a change at once, type 2 flies a raised arc.
//
// The far distance fades into the sky colour: a linear fog node under the
// camera, from depthUnit + 0.8 x fogDepth to depthUnit + fogDepth (the far
// plane), with depthUnit = viewport height / second screen-scale factor and
// fogDepth = 3 x depthUnit; Render switches fog on before the layers draw.
//
// The view also holds the scratch geometry its layers decode into (an edge,
// a polygon, a line, a building, a landmark, a country polygon, a world
// line) and a shared vertex array, sized by the registry's capacities. They
// are made at InitGraphics and again whenever a product file comes or goes
// (Load, Unload: the layers' background passes are stopped then), and
// released by ReleaseGraphics. Only one background pass of the view runs at
// a time, so no two decoders share them at once.
//
// GetPublishedWorldPosition is the one call of any thread: it reads a copy
// of the camera centre that every camera change publishes under a mutex.
#ifndef LIBQELD_PROXY_MAP_PROXY_ST_H_
#define LIBQELD_PROXY_MAP_PROXY_ST_H_

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "libqeld/display_link_interface.h"
#include "libqeld/geometry/label_grid.h"
#include "libqeld/graphics/scene/animator.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/light_scene_node.h"
#include "libqeld/graphics/scene/scene_graph.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/display_scheme.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/math/obb2d.h"
#include "libqeld/proxy/abstract_proxy.h"
#include "libqeld/threading/locking.h"
#include "libqeld/threading/priority_task_thread.h"
#include "osal/osal_sun_times.h"

namespace libqeld {
namespace proxy {

class BaseLayerProxy;

class MapProxyST : public AbstractProxy, public NativeGraphicsInterface {
 public:
  static constexpr double kDefaultAltitude = 6.0;
  static constexpr double kMinAltitude = 1.0;
  static constexpr double kMaxAltitude = 3495248.0;
  // Vertical field of view of the view's camera, in degrees.
  static constexpr float kFieldOfView = 52.0f;
  // Styles (the "style" attribute).
  static constexpr int32_t kStyleDay = 0;
  static constexpr int32_t kStyleNight = 1;
  static constexpr int32_t kStyleAutomatic = 2;

  MapProxyST() = default;
  ~MapProxyST() override;

  // Camera (perspective, scaled), the automatic tilt (altitudes 0 to 60,
  // tilts 0 to 89 along the quadratic ease-in), the animators.
  ErrorType Construct(api::AbstractManagedObject* owner) override;

  // Graphics life cycle (GL thread).
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  // Scale factor, animations, camera matrices; publishes the camera.
  ErrorType Update() override;
  // A render state with fog on, then the camera (view, projection, fog).
  ErrorType Render() override;
  // A product file was filed in or taken out of the registry: the scratch
  // geometry is made again at the new capacities.
  ErrorType Load(products::File* file);
  ErrorType Unload(products::File* file);
  // Releases the scratch geometry and makes it again from the registry's
  // capacities; the vertex array reserves 10 x the global point capacity.
  ErrorType AllocateGlobalBuffers();

  // The scratch geometry (null outside graphics, or when it could not be
  // made). Background passes of this view's layers only.
  map::geometry::edges::Edge* GetGlobalEdge() const { return global_edge_; }
  map::polygons::Polygon* GetGlobalPolygon() const { return global_polygon_; }
  map::geometry::lines::Line* GetGlobalLine() const { return global_line_; }
  map::buildings::Building* GetGlobalBuilding() const { return global_building_; }
  map::landmarks::Landmark* GetGlobalLandmark() const { return global_landmark_; }
  map::world::Polygon* GetGlobalCountryPolygon() const { return global_country_polygon_; }
  // A second line: the world and store maps' boundary lines decode into
  // it (sized, like the first, for the longest line any product holds).
  map::geometry::lines::Line* GetGlobalWorldLine() const { return global_world_line_; }
  using SharedVertices = graphics::scene::CustomDataArray<graphics::VertexP2FT2F>;
  SharedVertices* GetSharedVertices() const { return shared_vertices_; }
  const graphics::scene::FogSceneNode* GetFog() const { return fog_; }
  float GetDepthUnit() const { return depth_unit_; }
  float GetFogDepth() const { return fog_depth_; }
  // The perspective of the view's cameras: the field of view, the near and
  // far planes, and a frustum one unit high at the near plane that keeps
  // the camera's view centre on the optical axis.
  static void SetPerspective(graphics::scene::CameraSceneNode* camera, float near_plane, float far_plane);
  // `target` (a camera that replaces its transformation) takes the live
  // camera's view with the far plane drawn in to the middle of the fog band
  // (depthUnit + fogDepth / 2), updated: labels, icons and 3D content
  // chosen through it stay out of the fog.
  ErrorType CopyShortenedView(graphics::scene::CameraSceneNode* target) const;

  // View. Sides below 1 count as 1 in every division. A viewport whose far
  // edges (x + width, y + height) are no int is refused with kErrOverflow
  // and the view stays as it was: the camera works out its corners in ints.
  static bool ViewportFits(int32_t x, int32_t y, int32_t width, int32_t height);
  ErrorType SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool reset_camera);
  ErrorType SetDpi(uint32_t dpi);
  ErrorType SetViewCenter(int32_t x, int32_t y);
  ErrorType PushContext();
  ErrorType PopContext();

  // Gestures (state 0 only; other states kErrNotSupported).
  ErrorType StartPan(int32_t x, int32_t y);
  ErrorType PanChanged(int32_t x, int32_t y);
  ErrorType EndPan() { return kErrNone; }
  // Only type 0 ("None") is served; kErrNotSupported otherwise.
  ErrorType Tilt(float angle, uint32_t type);
  ErrorType Zoom(float factor, uint32_t type);
  ErrorType Rotate(float angle, uint32_t type);
  ErrorType Swipe(int32_t vx, int32_t vy, float speed, uint32_t type, float duration);

  // Moving the camera.
  ErrorType SetupPositionAnimation(uint32_t type, const double target[3], float duration);
  ErrorType SetupRotationAnimation(uint32_t type, float heading, float tilt, float duration);
  ErrorType SetupZoomAnimation(uint32_t type, float altitude, float duration);
  ErrorType MoveTo(int32_t x, int32_t y, uint32_t type, float duration, bool keep_altitude);
  ErrorType SetWorldPosition(float longitude, float latitude, uint32_t type, float duration);
  // From the live camera (the map view's own thread).
  ErrorType GetWorldPosition(float* longitude, float* latitude) const;
  // From the published copy (any thread).
  ErrorType GetPublishedWorldPosition(float* longitude, float* latitude);
  // A map position truncated to whole units, in degrees (double precision
  // on the way); never fails.
  static ErrorType UnitsToWgs(double x, double y, float* longitude, float* latitude);
  ErrorType ZoomToWorldOverview(uint32_t type, float duration);
  ErrorType SetPerspectiveSettings(const float tilts[2], const float altitudes[2], uint32_t type);
  // Fits the box (map units) into the screen rectangle (left, top, right,
  // bottom): the distance is the larger of box side / rectangle side times
  // the second screen-scale factor, at least `min_altitude`; the box centre
  // lands on the rectangle centre. kErrUnderflow unless the rectangle is
  // wider and higher than 1 pixel.
  ErrorType ZoomTo(const math::Aabb2D<int32_t>& box, const float rectangle[4], uint32_t type, float duration,
                   float heading, float tilt, float min_altitude);
  // Moves the camera so that the map point shows at the screen point at
  // that distance, heading and tilt (found on a saved copy of the camera).
  ErrorType ZoomToPoint(const double point[2], const int32_t screen[2], uint32_t type, float duration,
                        float heading, float tilt, float altitude);
  // Stops the layers' background work, fits the box, turns north up and
  // flat.
  ErrorType StartRouteOverview(const math::Aabb2D<int32_t>& box, const float rectangle[4], uint32_t type,
                               float duration);
  ErrorType StopRouteOverview() { return StopAllLayersBackgroundTasks(); }
  // The speed-dependent zoom of a followed vehicle (metres per second):
  // altitude 1.5 up to 50 km/h, rising by 8.5 for every 250 km/h more,
  // reached over 1.5 s; nothing while a position animation runs or when the
  // altitude is there already.
  ErrorType SpeedChanged(float speed);
  // A change of the map mode: animations and background work stop.
  ErrorType OnModeChanged();
  ErrorType StopAnimations();
  bool AreAnimationsRunning() const;

  // Settings of the map view's attributes.
  ErrorType SetPerspective3d(bool on);
  ErrorType SetBuildings3d(bool) { return kErrNone; }
  ErrorType SetAutozoom(bool) { return kErrNone; }
  // Stores the style; the next Update switches to its scheme (passes
  // stopped first) and tells every graphics layer.
  ErrorType SetStyle(int32_t style);
  int32_t GetStyle() const { return style_; }

  // Colours. A key is a feature-type name without its "kFeatureType"
  // prefix (kErrNotFound otherwise); a null second colour keeps the slot's.
  ErrorType SetDayStyle(const libutils::VornString<>& key, const graphics::Color& first,
                        const graphics::Color* second);
  ErrorType SetNightStyle(const libutils::VornString<>& key, const graphics::Color& first,
                          const graphics::Color* second);
  // A named colour of the day scheme (the store map's states).
  ErrorType SetStoreColors(const libutils::VornString<>& name, const graphics::Color& color);
  // Today's sunrise and sunset at this place (degrees) for the automatic
  // style; kErrNotSupported when the clock cannot be read.
  ErrorType UpdateDayNightSettings(float longitude, float latitude);
  const SunTimes& GetSunTimes() const { return sun_times_; }
  // The sunrise and sunset of the automatic style as UpdateDayNightSettings
  // leaves them (tests give a day without sunrise or sunset).
  void SetSunTimes(const SunTimes& times) { sun_times_ = times; }
  bool IsNightSchemeShown() const { return color_scheme_ == night_scheme_; }
  map::ColorScheme* GetDayColorScheme() const { return day_scheme_; }
  map::ColorScheme* GetNightColorScheme() const { return night_scheme_; }
  // A texture resource of the process-wide texture manager: the six values
  // go to width, height, value1, value2, value5, value6 as the third,
  // fourth, first, second, fifth and sixth. A known name is redefined.
  static ErrorType AddTextureResource(const libutils::VornString<>& name, const libutils::VornString<>& image,
                                      const uint16_t values[6]);

  // Layers holding graphics (BaseLayerProxy's InitGraphics/ReleaseGraphics).
  ErrorType AddGraphicsLayer(BaseLayerProxy* layer);
  ErrorType RemoveGraphicsLayer(BaseLayerProxy* layer);
  // The layers holding graphics, in the order they joined.
  const std::list<BaseLayerProxy*>& GetGraphicsLayers() const { return graphics_layers_; }
  // Asks every graphics layer's pass to stop, then stops each in turn (the
  // handshake and its GL-thread tasks; the first error ends it), then asks
  // every layer for a new pass.
  ErrorType StopAllLayersBackgroundTasks();
  // Clears `target`, then copies into it, in list order, the placed labels
  // of every graphics layer whose label class (layer type) shares a bit with
  // `mask`; the first error is returned.
  ErrorType CopyOverlaps(geometry::LabelGrid* target, uint16_t mask) const;
  // Whether `box` overlaps (with `margin`) a placed label of a graphics layer
  // whose label class shares a bit with `mask`.
  bool IsOverlapping(const math::Obb2D<float>& box, float margin, uint16_t mask) const;
  // Posts one layer's background pass to the view's PriorityTaskThread
  // (started at the first pass; smaller priorities run first). GL thread.
  ErrorType PostBackgroundPass(const threading::PriorityTaskThread::Work& work, uint32_t priority);

  // The content the layers draw: the map products filed for this view (the
  // map view files each product before its layers see it and takes it out
  // after them), the colours of the current style and the display
  // thresholds. Made by Construct, kept for the proxy's life.
  // The locked manager, not one without a lock: products are filed and
  // taken out from the thread the product registry tells the map on, while
  // the layers and the item lookups read the manager, and the proxy relies
  // on the manager's mutex for that (lookup references, which are not
  // atomic, go back under it too).
  using ContentManager = map::MapManager<threading::MutexLock>;
  ContentManager* GetMapManager() const { return map_manager_; }
  // The scheme in use: the day or the night one.
  map::ColorScheme* GetColorScheme() const { return color_scheme_; }
  map::DisplayScheme* GetDisplaySettings() const { return display_settings_; }
  // Per display class scale limits read by the layers (the built-in table).
  map::VisibilityScheme* GetVisibilityScheme() const { return visibility_scheme_; }

  graphics::scene::CameraSceneNode* GetCamera() const { return camera_; }
  // The view's scene graph: the camera is its root, the fog its child.
  graphics::scene::SceneGraph* GetSceneGraph() const { return scene_graph_; }
  // The map area the camera showed in the last frame (map units).
  const math::Aabb2D<int32_t>& GetVisibleBox() const { return visible_box_; }
  // Bit i (0-8) when the altitude lies below road class i's limit, bit 9 + j
  // when it lies within line kind j's range (railways, rivers, road lines),
  // limits included.
  uint16_t GetVisibleClassMask() const;
  // The camera distance as the layers' visibility scale.
  float GetScale() const;
  // Map units per screen pixel at the current altitude.
  double GetUnitsPerPixel() const;
  uint32_t GetDpi() const { return dpi_; }
  // floor(dpi x 4 / 72 + 0.5), at least 1, in 64-bit arithmetic.
  static uint32_t ScreenScale(uint32_t dpi);
  int32_t GetViewportX() const { return viewport_[0]; }
  int32_t GetViewportY() const { return viewport_[1]; }
  int32_t GetViewportWidth() const { return viewport_[2]; }
  int32_t GetViewportHeight() const { return viewport_[3]; }

 private:
  bool InsideViewport(int32_t x, int32_t y) const;
  void StopPositionAnimation();
  void StopRotationAnimation();
  ErrorType ApplyViewSettings();
  void ResetCamera();
  void UpdateScaleFactor();
  void PublishCamera();
  // Every frame: the camera's visible box into visible_box_ (traced on
  // "map_proxy_st"); whether it changed.
  bool UdpateWorldLimits();
  // The scheme the style asks for now; false when the clock cannot be read.
  bool ChooseScheme(map::ColorScheme** scheme) const;
  // Every frame: switches the scheme when the style's choice changed and
  // tells every graphics layer once.
  ErrorType UpdateMapColorScheme();
  // Frees the scratch geometry and the vertex array.
  void ReleaseGlobalBuffers();
  ErrorType ZoomToAux(const double point[2], const int32_t screen[2], uint32_t type, float duration, float heading,
                      float tilt, double altitude);

  uint32_t dpi_ = 72;
  std::vector<uint32_t> contexts_;
  int32_t pan_[2] = {0, 0};
  // Owns camera_ (its root) once constructed.
  graphics::scene::SceneGraph* scene_graph_ = nullptr;
  graphics::scene::CameraSceneNode* camera_ = nullptr;
  int32_t viewport_[4] = {0, 0, 0, 0};
  math::Aabb2D<int32_t> visible_box_;
  float depth_unit_ = 0;
  float fog_depth_ = 0;
  // Child of camera_ (which deletes it).
  graphics::scene::FogSceneNode* fog_ = nullptr;
  map::geometry::edges::Edge* global_edge_ = nullptr;
  map::polygons::Polygon* global_polygon_ = nullptr;
  map::geometry::lines::Line* global_line_ = nullptr;
  map::buildings::Building* global_building_ = nullptr;
  map::landmarks::Landmark* global_landmark_ = nullptr;
  map::world::Polygon* global_country_polygon_ = nullptr;
  map::geometry::lines::Line* global_world_line_ = nullptr;
  // One reference held here.
  SharedVertices* shared_vertices_ = nullptr;
  graphics::scene::PositionAnimator* position_animator_ = nullptr;
  graphics::scene::RotationAnimator* rotation_animator_ = nullptr;
  graphics::scene::ZoomAnimator* zoom_animator_ = nullptr;
  std::list<BaseLayerProxy*> graphics_layers_;
  // The layers' background passes, one at a time.
  threading::PriorityTaskThread* task_thread_ = nullptr;
  int32_t style_ = kStyleAutomatic;

  ContentManager* map_manager_ = nullptr;
  map::ColorScheme* color_scheme_ = nullptr;
  map::ColorScheme* day_scheme_ = nullptr;
  map::ColorScheme* night_scheme_ = nullptr;
  SunTimes sun_times_;
  map::DisplayScheme* display_settings_ = nullptr;
  map::VisibilityScheme* visibility_scheme_ = nullptr;

  std::mutex published_mutex_;
  double published_[2] = {0, 0};
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_MAP_PROXY_ST_H_

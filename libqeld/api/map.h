// Map: the scriptable map view. The root's "CreateMap" makes one under an
// instance name with a screen rectangle; clients then drive it with its 44
// operations and six attributes ("bounds", "autozoom", "perspective3d",
// "buildings3d", "compass", "style"). The map owns its engine side
// (proxy::MapProxyST: camera, animations, viewport), sixteen default layers
// kept in a stack in drawing order (bottom first), the route layer group,
// and the layers clients create.
//
// Threads: operations arrive on the message thread. All but three
// ("SetBounds", "GetWorldPosition", "SetViewCenter") are wrapped: while
// graphics are live they run on the GL thread between frames, otherwise at
// once. The three direct ones never touch the camera from the message
// thread while frames run: "SetBounds" and "SetViewCenter" hand their change
// to the GL thread, "GetWorldPosition" reads the proxy's published copy. The
// frame (Update, Render, InitGraphics, ReleaseGraphics) and the queued
// product-file tasks run on the GL thread; the map takes no lock of its own.
#ifndef LIBQELD_API_MAP_H_
#define LIBQELD_API_MAP_H_

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "libqeld/api/abstract_layer.h"
#include "libqeld/api/layer_sources.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/display_link_interface.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace api {

class BuildingsLayer;
class GeoLayer;
class HighlightFlagsLayer;
class LandmarksLayer;
class NamesLayer;
class PoisLayer;
class PolygonsLayer;
class RealNavigationLayer;
class RouteLayerGroup;
class SearchLayer;
class SettlementsLayer;
class SmokeLayer;
class SpeedCameraLayer;
class StoreLayer;
class WorldLayer;
class WorldNamesLayer;

// The 24 animation curves by name; the number is the position.
constexpr int kAnimationCurveCount = 24;
extern const char* const kAnimationCurveNames[kAnimationCurveCount];

class Map : public ProxyManagedObject<proxy::MapProxyST, Map>,
            public NativeGraphicsInterface,
            public products::ListenerInterface,
            public MonitorSource::Listener {
 public:
  using LayerStack = std::list<AbstractLayer*>;

  Map();
  ~Map() override;

  // Everything of a new map view, stopping at the first error.
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name, const float (&bounds)[4]);
  using ProxyManagedObject::Construct;
  void Destruct() override;
  bool NeedsProxy() override { return false; }
  RedirectFunction GetRedirect() override { return &Map::RedirectIfGraphicsActive; }
  ErrorType OnAttributeChanged(AbstractManagedAttribute* attribute) override;

  // Graphics life cycle (GL thread).
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  ErrorType Update() override;
  ErrorType InitGraphics() override;
  // Product files: at once while graphics are not live, else as a task of
  // the next frame.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The layer stack.
  ErrorType AddLayerBefore(AbstractLayer* layer, LayerStack::iterator position);
  ErrorType AddLayerAfter(AbstractLayer* layer, LayerStack::iterator position);
  ErrorType RemoveLayer(AbstractLayer* layer);
  ErrorType MoveRouteLayersUp();
  ErrorType MoveRouteLayersDown();
  LayerStack::iterator FindLayer(AbstractLayer* layer);
  const LayerStack& GetLayers() const { return layers_; }

  ErrorType NotifyColorsChanged();
  ErrorType NotifyDpiChanged();
  static ErrorType FindAnimationCurve(const libutils::VornString<>& name, int* number);
  // "day" 0, "night" 1, "automatic" 2, compared exactly; kErrNotSupported.
  static ErrorType FindMapStyle(const libutils::VornString<>& name, int32_t* style);

  // The followed navigation monitor's notifications (its thread: the GL
  // thread while graphics are live).
  ErrorType ReceiveNotification(const MonitorSource::Notification& notification) override;
  // Following the vehicle: the camera centre onto the position (map units),
  // then the day and night times at that place.
  ErrorType UpdateLocation(const double position[3], uint32_t curve, float duration);
  // A linear turn over 1 s (course) or 0.3 s (compass) to the heading with
  // tilt 60, unless the heading is the camera's already.
  ErrorType RotateViewToCourse(float heading);
  ErrorType RotateViewToCompass(float heading);
  AbstractManagedObject* GetFollowedMonitor() const { return followed_monitor_; }
  bool IsRouteOverviewActive() const { return overview_active_; }
  const std::string& GetMode() const { return mode_; }

  // The default layers (the map keeps them for its whole life).
  PoisLayer* GetPoisLayer() const { return pois_layer_; }
  SmokeLayer* GetSmokeLayer() const { return smoke_layer_; }
  RouteLayerGroup* GetRouteLayerGroup() const { return route_layer_group_; }
  bool IsDefaultLayer(const AbstractLayer* layer) const;

 private:
  using Handler = ErrorType (Map::*)(InputMessage*);

  ErrorType ExportMapOperations();
  ErrorType CreateDefaultLayers();
  ErrorType ApplyStyle();
  // Reads "<number>,<curve>,<duration>" (curve looked up last).
  ErrorType ReadAmountCurveDuration(InputMessage* request, float* amount, int* curve, float* duration);
  ErrorType ReadCurveDuration(InputMessage* request, int* curve, float* duration);
  ErrorType ReadPoint(InputMessage* request, int32_t* x, int32_t* y);
  ErrorType Reply(ErrorType status, InputMessage* request);
  // Runs `work` on the file at once, or as a task of the next frame while
  // graphics are live; holds the file until then.
  ErrorType ProductFileTask(products::File* file, ErrorType (Map::*work)(products::File*));
  ErrorType NotifyInitialisedLayers(ErrorType (AbstractLayer::*change)());
  ErrorType LoadProductFile(products::File* file);
  ErrorType UnloadProductFile(products::File* file);
  // Looks "<map>.<name>" up; kErrNotFound when absent.
  ErrorType FindChildLayer(InputMessage* request, AbstractManagedObject** object);

  // Operations.
  ErrorType SetBounds(InputMessage* request);
  ErrorType TiltOperation(InputMessage* request);
  ErrorType ZoomOperation(InputMessage* request);
  ErrorType RotateOperation(InputMessage* request);
  ErrorType RotateToNorthUp(InputMessage* request);
  ErrorType StartPan(InputMessage* request);
  ErrorType PanChanged(InputMessage* request);
  ErrorType MoveTo(InputMessage* request);
  ErrorType SetWorldPosition(InputMessage* request);
  ErrorType GetWorldPosition(InputMessage* request);
  ErrorType EndPan(InputMessage* request);
  ErrorType StopAnimations(InputMessage* request);
  ErrorType Swipe(InputMessage* request);
  ErrorType CreateLayer(InputMessage* request);
  ErrorType DestroyLayer(InputMessage* request);
  ErrorType CreateNavigationLayer(InputMessage* request);
  ErrorType DestroyNavigationLayer(InputMessage* request);
  ErrorType CreateRouteLayer(InputMessage* request);
  ErrorType DestroyRouteLayer(InputMessage* request);
  ErrorType ZoomToWorldOverview(InputMessage* request);
  ErrorType PushContext(InputMessage* request);
  ErrorType PopContext(InputMessage* request);
  ErrorType SetDpi(InputMessage* request);
  ErrorType SetViewCenter(InputMessage* request);
  ErrorType SetLocatorWidth(InputMessage* request);
  ErrorType SetPerspectiveSettings(InputMessage* request);
  ErrorType AreAnimationsRunning(InputMessage* request);
  ErrorType ResetHighlight(InputMessage* request);
  // Styles, modes, country states and texture resources (map_styles.cpp).
  ErrorType SetDayStyle(InputMessage* request);
  ErrorType SetNightStyle(InputMessage* request);
  ErrorType SetStyleColors(InputMessage* request, bool night);
  ErrorType SetStoreColors(InputMessage* request);
  ErrorType EnableMode(InputMessage* request);
  ErrorType SetCountryCodeState(InputMessage* request);
  ErrorType ResetCountryCodeStates(InputMessage* request);
  ErrorType SetTextureResources(InputMessage* request);
  void SetModeVisibility(bool store);
  // Following and route overview (map_guidance.cpp).
  ErrorType StartFollowingNavigationMonitor(InputMessage* request);
  ErrorType StopFollowingNavigationMonitor(InputMessage* request);
  ErrorType StartRouteOverview(InputMessage* request);
  ErrorType UpdateRouteOverview(InputMessage* request);
  ErrorType StopRouteOverview(InputMessage* request);
  ErrorType StartOrUpdateRouteOverview(InputMessage* request, bool update);
  ErrorType RotateView(float heading, float duration);
  void DetachNavigationMonitor();
  // "[" left "," top "," right "," bottom "]" in pixels; an edge outside
  // the int32 range is kErrOverflow.
  ErrorType ReadScreenRectangle(InputMessage* request, float rectangle[4]);
  ErrorType ZoomTo(InputMessage* request);
  ErrorType ZoomToPoint(InputMessage* request);
  // Item operations (map_items.cpp).
  ErrorType Pick(InputMessage* request);
  ErrorType Highlight(InputMessage* request);
  // "[" identifiers separated by "," "]": at least one must read (a token
  // that fails ends the list, and "]" must then follow at once).
  ErrorType ParseItemIdentifiers(InputMessage* request, std::vector<ItemIdentifier*>* items);

  RectangleAttribute bounds_;
  StoreLayer* store_layer_ = nullptr;
  WorldNamesLayer* world_names_layer_ = nullptr;
  WorldLayer* world_layer_ = nullptr;
  SearchLayer* search_layer_ = nullptr;
  PoisLayer* pois_layer_ = nullptr;
  SpeedCameraLayer* speed_camera_layer_ = nullptr;
  RealNavigationLayer* real_navigation_layer_ = nullptr;
  GeoLayer* geo_layer_ = nullptr;
  NamesLayer* names_layer_ = nullptr;
  SettlementsLayer* settlements_layer_ = nullptr;
  BuildingsLayer* buildings_layer_ = nullptr;
  LandmarksLayer* landmarks_layer_ = nullptr;
  PolygonsLayer* polygons_layer_ = nullptr;
  SmokeLayer* smoke_layer_ = nullptr;
  RouteLayerGroup* route_layer_group_ = nullptr;
  HighlightFlagsLayer* highlight_flags_layer_ = nullptr;
  LayerStack layers_;
  BooleanAttribute autozoom_;
  BooleanAttribute perspective3d_;
  BooleanAttribute buildings3d_;
  BooleanAttribute compass_;
  IdentifierAttribute style_;
  bool product_listener_registered_ = false;
  std::string mode_ = "default";
  // The followed monitor (one reference held) and its source side.
  AbstractManagedObject* followed_monitor_ = nullptr;
  MonitorSource* followed_source_ = nullptr;
  bool overview_active_ = false;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MAP_H_

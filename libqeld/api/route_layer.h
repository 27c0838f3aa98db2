// RouteLayer: draws one calculated route on a map view and follows the
// guidance along it. "CreateRouteLayer <name>,<route path>,<monitor path>"
// makes it as a member of the map view's route layer group; it follows the
// route and the monitor (a counted reference and a listener on each, from
// construction until Destruct): route notifications set (1) and clear (5)
// the route path drawn, the monitor's "route instruction changed" moves the
// current-instruction marker.
//
// Operations: "SetInstructionsVisibility", "SetFlagsVisibility" and
// "SetActive" with yes or no ("SetActive" also moves the layer to the front
// or the back of the route group), and "FlyTo <I-identifier>,[x,y,w,h],
// <curve>,<duration>", which always runs on the GL thread's queue; the
// attribute "instruction_preview".
//
// A path that names nothing, or an object of another kind, gives
// kErrNotFound and leaves nothing referenced or registered.
//
// Threads: operations as every layer; notifications on the route's and the
// monitor's threads under their listener locks. No lock of its own.
#ifndef LIBQELD_API_ROUTE_LAYER_H_
#define LIBQELD_API_ROUTE_LAYER_H_

#include <string>

#include "libqeld/api/base_layer.h"
#include "libqeld/api/item_identifier.h"
#include "libqeld/api/layer_sources.h"
#include "libqeld/proxy/route_layer_proxy.h"

namespace libqeld {
namespace api {

class RouteLayer : public BaseLayer<proxy::RouteLayerProxy, RouteLayer>,
                   public RouteSource::Listener,
                   public MonitorSource::Listener {
 public:
  RouteLayer() : BaseLayer(AbstractLayer::kTypeRoute, 0) {}
  ~RouteLayer() override;

  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override;
  using BaseLayer::Construct;
  // After Construct: "," the route's path, "," the monitor's; follows both.
  ErrorType ReadRouteAndMonitor(InputMessage* request);
  void Destruct() override;
  ErrorType OnAttributeChanged(AbstractManagedAttribute* attribute) override;
  ErrorType Update() override;
  // Route layers box no client item; only the unreadable kind "?" is taken.
  bool AcceptsItemType(uint32_t type) override { return type == ItemIdentifier::kUnsupported14; }
  ErrorType GetItemBBox(ItemIdentifier*, math::Aabb2D<int32_t>*) override { return kErrNotSupported; }
  ErrorType ReceiveNotification(const RouteSource::Notification& notification) override;
  ErrorType ReceiveNotification(const MonitorSource::Notification& notification) override;

  // The route group and the map view.
  ErrorType SetOverviewMode(const bool* overview) { return proxy()->SetOverviewMode(*overview); }
  AbstractManagedObject* GetRoute() const { return route_.GetObject(); }
  AbstractManagedObject* GetFollowedMonitor() const { return monitor_.GetObject(); }
  // Kind "R" and the path of this layer's route: the drawn route's box.
  ErrorType GetMapItemBBox(const char* kind, const std::string& path, math::Aabb2D<int32_t>* box);

  // Operations.
  ErrorType SetInstructionsVisibility(InputMessage* request);
  ErrorType SetFlagsVisibility(InputMessage* request);
  ErrorType SetActive(InputMessage* request);
  ErrorType FlyTo(InputMessage* request);

 private:
  ErrorType ReadFlyTo(InputMessage* request, uint32_t* distance, int* curve, float* duration);
  void Leave();

  FollowedObject<RouteSource> route_{&RouteSource::RegisterRouteListener, &RouteSource::UnregisterRouteListener};
  FollowedObject<MonitorSource> monitor_{&MonitorSource::RegisterMonitorListener,
                                         &MonitorSource::UnregisterMonitorListener};
  BooleanAttribute instruction_preview_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ROUTE_LAYER_H_

// NavigationLayer: shows on one map view where a navigation monitor says the
// vehicle is. "CreateNavigationLayer <name>,<monitor path>" makes it; it
// follows that monitor (a counted reference and a listener from
// construction until Destruct) and turns the monitor's notifications into
// calls on its proxy: following a route, position, accuracies, GPS signal
// and the heading, taken from the compass ("compass" yes: 360 - compass
// heading, unless the heading is -1) or from the course (course - 90).
// "SetLocatorType <0-3>" sets the marker's look directly.
//
// A path that names nothing, or an object that is no navigation monitor,
// gives kErrNotFound and leaves nothing referenced or registered.
//
// Threads: operations as every layer (the GL thread while graphics are
// live); notifications on the monitor's threads under its listener lock.
// The layer takes no lock of its own.
#ifndef LIBQELD_API_NAVIGATION_LAYER_H_
#define LIBQELD_API_NAVIGATION_LAYER_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/api/layer_sources.h"
#include "libqeld/proxy/navigation_layer_proxy.h"

namespace libqeld {
namespace api {

class NavigationLayer : public BaseLayer<proxy::NavigationLayerProxy, NavigationLayer>,
                        public MonitorSource::Listener {
 public:
  NavigationLayer() : BaseLayer(0, 0) {}
  ~NavigationLayer() override;

  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override;
  using BaseLayer::Construct;
  // After Construct: "," and the monitor's path; follows the monitor.
  ErrorType ReadMonitor(InputMessage* request);
  void Destruct() override;
  ErrorType OnAttributeChanged(AbstractManagedAttribute* attribute) override;
  ErrorType ReceiveNotification(const MonitorSource::Notification& notification) override;

  // "SetLocatorType <digits>".
  ErrorType SetLocatorType(InputMessage* request);

  AbstractManagedObject* GetFollowedMonitor() const { return monitor_.GetObject(); }

 private:
  FollowedObject<MonitorSource> monitor_{&MonitorSource::RegisterMonitorListener,
                                         &MonitorSource::UnregisterMonitorListener};
  BooleanAttribute compass_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_NAVIGATION_LAYER_H_

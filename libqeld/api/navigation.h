// Navigation: the service object "Navigation", which creates navigation
// monitors; NavigationMonitor: the guidance object below it. This first
// form follows a route object ("FollowRoute", "StopFollowingRoute"),
// listens to its calculations, and answers what re-routing and the layers
// ask of it (the location supplier, the followed route, the current route
// segment). Position input, the guidance step, observers and alerts are
// not built yet: the location supplier knows no fix, so it answers
// kErrNotFound for positions and directions and speed 0.
//
// Owner: "Navigation" holds the first reference of each monitor; a monitor
// holds one reference on the route it follows. Threads: "FollowRoute" on
// the message thread; route notifications and the stop task on the GL
// thread; the state mutex keeps the followed route and its path whole
// between them and the supplier queries (calculation thread).
#ifndef LIBQELD_API_NAVIGATION_H_
#define LIBQELD_API_NAVIGATION_H_

#include <mutex>

#include "libqeld/api/layer_sources.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/api/route.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace api {

class Navigation : public ProxyManagedObject<proxy::NavigationProxy, Navigation> {
 public:
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;

  ErrorType CreateNavigationMonitor(InputMessage* request);
};

class NavigationMonitor : public ProxyManagedObject<proxy::NavigationMonitorProxy, NavigationMonitor>,
                          public nav::LocationDataSupplierInterface,
                          public RouteListener,
                          public RouteMonitorInterface,
                          public MonitorSource {
 public:
  NavigationMonitor() = default;
  ~NavigationMonitor() override;

  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;
  // Children first, then the route is left.
  void Destruct() override;

  ErrorType FollowRoute(InputMessage* request);
  ErrorType StopFollowingRoute(InputMessage* request);

  // The route object followed (no reference added), or null.
  Route* GetFollowedRoute();
  // RouteMonitorInterface.
  nav::LocationDataSupplierInterface* GetLocationSupplier() override { return this; }
  ErrorType GetCurrentRouteSegment(nav::routing::RouteSegmentIterator* out) override;

  // MonitorSource (the map layers): "following started" (after an accepted
  // "FollowRoute", and replayed to a new listener while a route is
  // followed) and "following stopped", on the GL thread.
  ErrorType RegisterMonitorListener(MonitorSource::Listener* listener) override;
  ErrorType UnregisterMonitorListener(MonitorSource::Listener* listener) override;

  // RouteListener (GL thread).
  ErrorType ReceiveNotification(const RouteNotification& notification) override;

  // nav::LocationDataSupplierInterface: no fix is held yet.
  ErrorType GetDirectionVector(float out[3]) override;
  ErrorType GetHeading(float* out) override;
  ErrorType GetSpeed(float* out) override;
  ErrorType GetPosition(int32_t out[3]) override;
  ErrorType GetActiveSnappedRoad(map::SnapCandidate* out, bool* forward) override;
  bool IsSnappedToRoute() override { return false; }
  bool IsSnappedToRoad() override { return false; }

 private:
  class MonitorListeners : public container::ListenerList<MonitorSource::Notification> {
   public:
    void NotifyIfListed(MonitorSource::Listener* listener, const MonitorSource::Notification& notification) {
      Guard hold(*this);
      if (list_.Find(listener) != nullptr) listener->ReceiveNotification(notification);
    }
  };

  // Leaves the followed route (unregisters, releases); kErrNone also when
  // none is followed.
  void LeaveRoute();

  std::mutex state_mutex_;
  Route* followed_ = nullptr;               // one reference
  nav::routing::RoutePath* route_path_ = nullptr;  // the followed route's calculated path
  MonitorListeners listeners_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_NAVIGATION_H_

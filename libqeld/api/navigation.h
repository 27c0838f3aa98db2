// Navigation: the service object "Navigation", which creates navigation
// monitors; NavigationMonitor: the guidance object below it. A monitor
// follows a route object ("FollowRoute", "StopFollowingRoute"), takes
// position fixes ("UpdateToLocation"), demonstrates or simulates a drive
// along the route, keeps a GPS probe log, and once a frame (Update, as a
// display-link listener of the root) runs its proxy's guidance step and
// passes what changed to its listeners (MonitorSource): the observers it
// creates ("CreateObserver", "CreateAlertObserver") and the map layers. It
// answers what re-routing asks of it (the location supplier, the current
// route segment).
//
// Owner: "Navigation" holds the first reference of each monitor; a monitor
// holds one reference on the route it follows. Threads: the direct
// operations on the message thread; Update, the route notifications and
// the queued tasks on the GL thread; the supplier queries on a route
// calculation's thread. The guidance mutex serialises every use of the
// proxy (and its snap engine) between them; listeners are called under the
// listener list's mutex, taken after the guidance mutex. The state mutex
// keeps the followed route.
#ifndef LIBQELD_API_NAVIGATION_H_
#define LIBQELD_API_NAVIGATION_H_

#include <cstdint>
#include <mutex>

#include "libqeld/api/layer_sources.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/api/route.h"
#include "libqeld/display_link_interface.h"
#include "libqeld/nav/monitor/navigation_logger.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/proxy/abstract_proxy.h"
#include "libqeld/proxy/navigation_monitor_proxy.h"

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
                          public MonitorSource,
                          public DisplayLinkInterface,
                          public products::ListenerInterface {
 public:
  // Microseconds of a monotonic clock; tests may set their own.
  using Clock = uint64_t (*)();
  static void SetClockForTesting(Clock clock);
  // The monitors' clock now (also the alert observers' timer).
  static uint64_t Now();

  NavigationMonitor() = default;
  ~NavigationMonitor() override;

  // The proxy is made here, with the road maps its snap engine reads.
  bool NeedsProxy() override { return false; }
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;
  // Children first, then the frame, the products and the route are left.
  void Destruct() override;

  ErrorType FollowRoute(InputMessage* request);
  ErrorType StopFollowingRoute(InputMessage* request);
  ErrorType UpdateToLocation(InputMessage* request);
  ErrorType DemonstrateRoute(InputMessage* request);
  ErrorType StopRouteDemonstration(InputMessage* request);
  ErrorType PauseRouteDemonstration(InputMessage* request);
  ErrorType ResumeRouteDemonstration(InputMessage* request);
  ErrorType ForwardRouteDemonstration(InputMessage* request);
  ErrorType RewindRouteDemonstration(InputMessage* request);
  ErrorType CreateObserver(InputMessage* request);
  ErrorType CreateAlertObserver(InputMessage* request);
  ErrorType StartNavigationLogger(InputMessage* request);
  ErrorType StopNavigationLogger(InputMessage* request);
  ErrorType SimulateLocationUpdate(InputMessage* request);
  ErrorType StartRouteLocationUpdatesSimulation(InputMessage* request);
  ErrorType StopRouteLocationUpdatesSimulation(InputMessage* request);
  ErrorType SimulateRouteDetour(InputMessage* request);
  ErrorType UpdateRouteLocationUpdatesSimulationSpeedMultiplier(InputMessage* request);
  ErrorType EnterAutopilotMode(InputMessage* request);
  ErrorType ExitAutopilotMode(InputMessage* request);

  // The route object followed (no reference added), or null.
  Route* GetFollowedRoute();
  // RouteMonitorInterface.
  nav::LocationDataSupplierInterface* GetLocationSupplier() override { return this; }
  ErrorType GetCurrentRouteSegment(nav::routing::RouteSegmentIterator* out) override;

  // MonitorSource (observers and map layers). A new listener alone hears
  // the state (route, demonstration, position, statistics, advice) from a
  // GL-thread task.
  ErrorType RegisterMonitorListener(MonitorSource::Listener* listener) override;
  ErrorType UnregisterMonitorListener(MonitorSource::Listener* listener) override;

  // RouteListener (GL thread).
  ErrorType ReceiveNotification(const RouteNotification& notification) override;

  // DisplayLinkInterface: the guidance step, once a frame.
  ErrorType Update() override;

  // products::ListenerInterface: road maps coming and going.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // nav::LocationDataSupplierInterface, from the proxy's current values.
  ErrorType GetDirectionVector(float out[3]) override;
  ErrorType GetHeading(float* out) override;
  ErrorType GetSpeed(float* out) override;
  ErrorType GetPosition(int32_t out[3]) override;
  ErrorType GetActiveSnappedRoad(map::SnapCandidate* out, bool* forward) override;
  bool IsSnappedToRoute() override;
  bool IsSnappedToRoad() override;

  // The instruction visibility count of the statistics (all observers').
  void SetInstructionVisibilityCount(uint32_t count);
  // Runs `work` with the proxy under the guidance mutex (tests, alerts).
  template <class Work>
  void WithProxy(Work work) {
    std::lock_guard<std::mutex> hold(guidance_mutex_);
    work(GetProxy());
  }

 private:
  class MonitorListeners : public container::ListenerList<MonitorSource::Notification> {
   public:
    void NotifyIfListed(MonitorSource::Listener* listener, const MonitorSource::Notification& notification) {
      Guard hold(*this);
      if (list_.Find(listener) != nullptr) listener->ReceiveNotification(notification);
    }
  };

  void Notify(int32_t type, const void* data) {
    listeners_.NotifyListeners(MonitorSource::Notification{static_cast<MonitorSource*>(this), type, const_cast<void*>(data)});
  }
  // Leaves the followed route (unregisters, releases); nothing when none.
  void LeaveRoute();
  // The state replay to one new listener (GL thread).
  void ReplayState(MonitorSource::Listener* listener);
  // A demonstration operation's reply: on success the notification goes to
  // the GL thread first.
  ErrorType AnswerWithNotification(ErrorType status, int32_t type, InputMessage* request);
  // "ForwardRouteDemonstration" and "RewindRouteDemonstration".
  ErrorType MoveDemonstration(InputMessage* request, bool forward);
  // Posts a map event for the proxy; kErrNone for files other than maps.
  ErrorType PostMapEvent(products::File* file, bool loaded);
  // Answers `request` with the status of one proxy call made under the
  // guidance mutex.
  template <class Call>
  ErrorType AnswerProxyCall(InputMessage* request, Call call) {
    return SendStatusMessage(CallUnderGuidance(call), request);
  }
  // One proxy call made under the guidance mutex; its status.
  template <class Call>
  ErrorType CallUnderGuidance(Call call) {
    std::lock_guard<std::mutex> hold(guidance_mutex_);
    return call(GetProxy());
  }

  std::mutex state_mutex_;
  Route* followed_ = nullptr;  // one reference
  // Every use of the proxy and its snap engine.
  std::mutex guidance_mutex_;
  MonitorListeners listeners_;
  nav::monitor::NavigationLogger logger_;
  bool frame_registered_ = false;
  bool products_registered_ = false;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_NAVIGATION_H_

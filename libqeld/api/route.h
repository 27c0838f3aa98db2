// Route: the API route object, created by an itinerary ("CreateRoute"). It
// calculates a route between two waypoints of its itinerary (or from the
// position a navigation monitor supplies) under a route profile through its
// proxy, reports progress and the result under the request's number, adopts
// an alternative of another route, re-routes, creates roadbooks, and tells
// engine-side listeners (roadbooks, the guidance, the route layers) when a
// route is calculated, fails, or is about to go or has gone.
//
// It is the calculation's ItinerarySupplierInterface: origin and destination
// from the held waypoints, mode and avoidances from the held profile.
//
// Owner: its itinerary (first reference). It holds one reference on each of
// the waypoints, the profile and the monitor that its last accepted request
// named. Objects named by a client path are checked for their kind before
// they are used: another kind answers the lookup's error and nothing is kept.
//
// Threads: "Calculate", "Clear", "Destroy", "GetTotalDistanceAndTime",
// "InitFromRouteAlternative" and "ReRoute" are redirected to the root's
// GL-thread queue, where the proxy's notifications arrive too; the state
// mutex keeps the pending numbers and held objects whole against a
// destruction from the message thread (an itinerary's "Destroy"). The
// listener list has its own mutex, held while listeners are called (GL
// thread). "CreateRoadbook" runs on the message thread. The supplier
// answers are read on the calculation thread; the held objects change only
// while no calculation is pending.
#ifndef LIBQELD_API_ROUTE_H_
#define LIBQELD_API_ROUTE_H_

#include <cstdint>
#include <mutex>

#include "libqeld/api/layer_sources.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/container/listener_list.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/route_segment.h"
#include "libqeld/proxy/route_proxy.h"

namespace libqeld {
namespace nav {
namespace routing {
class RoutePath;
}  // namespace routing
}  // namespace nav

namespace api {

class Itinerary;
class Waypoint;
class RouteProfile;
class Route;

enum RouteNotificationType : int32_t {
  kRouteNotificationTypeCalculationStarted = 0,
  // data: the calculated RoutePath.
  kRouteNotificationTypeCalculationEnded = 1,
  kRouteNotificationTypeCalculationFailed = 4,
  kRouteNotificationTypeWillClearRoute = 5,
  kRouteNotificationTypeRouteCleared = 6,
};

using RouteNotification = container::BaseNotification<Route, RouteNotificationType>;
using RouteListener = container::AbstractListener<RouteNotification>;
using RouteListenerList = container::ListenerList<RouteNotification>;

// What a route needs of the object a client names as "monitor": the
// position source of a calculation from the vehicle, and where on the
// followed route the vehicle is. The navigation monitor implements it.
class RouteMonitorInterface {
 public:
  virtual ~RouteMonitorInterface() = default;
  virtual nav::LocationDataSupplierInterface* GetLocationSupplier() = 0;
  // The route segment the vehicle is on; kErrNotFound when none.
  virtual ErrorType GetCurrentRouteSegment(nav::routing::RouteSegmentIterator* out) = 0;
};

class Route : public ProxyManagedObject<proxy::RouteProxy, Route>,
              public RouteListenerList,
              public nav::ItinerarySupplierInterface,
              public RouteSource {
 public:
  static constexpr int64_t kNone = -1;

  Route() = default;
  ~Route() override;

  // The client's (common operations) and the engine's listener operations
  // share their names.
  using ProxyManagedObject::RegisterListener;
  using ProxyManagedObject::UnregisterListener;
  using RouteListenerList::RegisterListener;
  using RouteListenerList::UnregisterListener;
  using ProxyManagedObject::Construct;
  using RouteListenerList::Construct;

  // The common construction under `itinerary`, the operations, the GL-thread
  // queue and the proxy, which keeps `text` (may be null).
  ErrorType Construct(Itinerary* itinerary, const libutils::VornString<>& name, const libutils::VornString<>* text);
  // Stops the calculation (waiting for its thread), answers what is still
  // pending, releases the held objects.
  void Destruct() override;

  // Operations.
  ErrorType Calculate(InputMessage* request);
  ErrorType Clear(InputMessage* request);
  ErrorType DestroyHandler(InputMessage* request);
  ErrorType GetTotalDistanceAndTime(InputMessage* request);
  ErrorType CreateRoadbook(InputMessage* request);
  ErrorType InitFromRouteAlternative(InputMessage* request);
  ErrorType ReRoute(InputMessage* request);

  // From the proxy, on the GL thread.
  ErrorType OnRouteCalculationStarted();
  ErrorType OnRouteCalculationProgress(const libutils::VornString<>& label, uint32_t percent);
  ErrorType OnRouteCalculationFinished(ErrorType status);

  // The calculated route, or null (also while a calculation runs). For
  // listeners and the layers, on the GL thread.
  nav::routing::RoutePath* GetRoutePath();

  // RouteSource (the map layers): "calculation ended" and "will clear" as
  // the engine-side listeners get them, and the late "calculation ended"
  // for a listener that registers while a route exists.
  ErrorType RegisterRouteListener(RouteSource::Listener* listener) override;
  ErrorType UnregisterRouteListener(RouteSource::Listener* listener) override;
  // How many map layers follow this route.
  uint32_t RouteSourceListenerCount() const { return source_listeners_.ListenerCount(); }

  // nav::ItinerarySupplierInterface (calculation thread).
  ErrorType GetOrigin(nav::SupplierPosition* out) override;
  ErrorType GetDestination(nav::SupplierPosition* out) override;
  ErrorType GetProfile(int32_t* out) override;
  ErrorType GetAvoidFlags(uint8_t* out) override;
  bool IsSynchronous() override { return synchronous_; }

  // Held objects, for tests and the monitor.
  Waypoint* GetOriginWaypoint() const { return origin_; }
  Waypoint* GetDestinationWaypoint() const { return destination_; }
  RouteProfile* GetRouteProfile() const { return profile_; }
  AbstractManagedObject* GetMonitor() const { return monitor_; }

 protected:
  // Queues the late "calculation ended" for a listener that registers while
  // a route exists.
  ErrorType OnListenerRegistered(RouteListener* listener) override;

 private:
  // The layers' listeners; a listener is looked up again before a queued
  // replay reaches it.
  class SourceListeners : public container::ListenerList<RouteSource::Notification> {
   public:
    void NotifyIfListed(RouteSource::Listener* listener, const RouteSource::Notification& notification) {
      Guard hold(*this);
      if (list_.Find(listener) != nullptr) listener->ReceiveNotification(notification);
    }
  };

  struct Held {
    Waypoint* origin = nullptr;
    Waypoint* destination = nullptr;
    RouteProfile* profile = nullptr;
    AbstractManagedObject* monitor = nullptr;
  };

  // Reads the dictionary of "Calculate" into `out` (references taken);
  // nothing is kept on failure.
  ErrorType LoadCalculationParameters(InputMessage* request, Held* out, uint32_t* alternatives, bool* synchronous);
  // Drops the calculated route with its two notifications.
  ErrorType ClearRoute();
  ErrorType SendRouteCalculatedStatusMessage(uint32_t number);
  // Replaces the held objects by `held` (whose references move in).
  void ReplaceHeld(const Held& held);
  static void ReleaseHeld(Held* held);
  void Notify(RouteNotificationType type, void* data);
  // Calls `listener` alone when it is still registered.
  void NotifyIfRegistered(RouteListener* listener, RouteNotificationType type, void* data);
  RouteMonitorInterface* MonitorOf(AbstractManagedObject* object) const;
  bool IsPending() const { return pending_calculation_ != kNone; }
  // Answers the pending calculation and forgets it.
  void AnswerPending(ErrorType status);

  Itinerary* itinerary_ = nullptr;  // the parent, not counted
  std::mutex state_mutex_;
  Waypoint* origin_ = nullptr;
  Waypoint* destination_ = nullptr;
  RouteProfile* profile_ = nullptr;
  AbstractManagedObject* monitor_ = nullptr;
  uint32_t alternatives_ = 0;
  bool synchronous_ = false;
  int64_t pending_calculation_ = kNone;
  int64_t pending_clear_ = kNone;
  uint32_t last_progress_ = 0;
  // Set by Destruct: the operations still queued answer kErrNotConstructed.
  bool destructed_ = false;
  SourceListeners source_listeners_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ROUTE_H_

// RouteProxy: the engine side of one API route object. It owns the route
// calculation manager (with its instructions factory and the patch
// calculator's rebuilder), starts full calculations, re-routes and the
// preparation of an adopted alternative on it, answers the route's questions
// about the finished calculation, and, as the manager's delegate, turns the
// worker notifications into calls on the route.
//
// Owner: the route object (created and deleted with it). Threads: every
// call from the GL thread, where the route's operations run; the manager's
// notifications are queued on the root's GL-thread queue and delivered
// there. The solution is read only after the worker state has been seen as
// finished (6). Queued notifications that outlive the manager do nothing
// (the worker cuts their link when it is destroyed).
#ifndef LIBQELD_PROXY_ROUTE_PROXY_H_
#define LIBQELD_PROXY_ROUTE_PROXY_H_

#include <cstdint>

#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/route_calculation_manager.h"
#include "libqeld/nav/routing/route_job.h"
#include "libqeld/nav/worker.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace api {
class Route;
}  // namespace api

namespace proxy {

class RouteProxy : public AbstractProxy, public nav::WorkerDelegate {
 public:
  RouteProxy();
  // Clears and waits for the calculation, then the manager goes.
  ~RouteProxy() override;

  // Stores the owner, constructs the manager and becomes its delegate.
  ErrorType Construct(api::AbstractManagedObject* owner) override;

  // The calculated route when the job has finished with a solution; null
  // otherwise.
  nav::routing::RoutePath* GetRoutePath();
  // Entries of the finished solution list (the route counts as one); 0 while
  // none.
  uint32_t GetRouteAlternativesCount();
  // Takes alternative `index` (1 .. count-1) out of the finished solution:
  // the caller owns it and its place is left empty. Null otherwise.
  nav::routing::RoutePath* GetRouteAlternative(uint32_t index);

  // A full calculation: on this thread when the itinerary asks for a
  // synchronous run, else on the manager's thread. `alternatives` must stay
  // valid until the job has ended.
  ErrorType Calculate(nav::ItinerarySupplierInterface* itinerary, nav::LocationDataSupplierInterface* location,
                      const uint32_t* alternatives);
  // Makes `route` the manager's only solution (the manager owns it from then
  // on) and prepares it for navigation on the manager's thread.
  ErrorType CalculateAlternative(nav::routing::RoutePath* route);
  ErrorType ReRoute(nav::ItinerarySupplierInterface* itinerary, nav::LocationDataSupplierInterface* location,
                    const nav::routing::RouteSegmentIterator* position);
  ErrorType Clear();
  ErrorType ClearAndWait();
  // Replaces the text handed to the manager's workers (null: none).
  ErrorType SetText(const char* text);
  // The text the manager keeps, or null.
  const libutils::VornString<>* GetText() { return manager_.GetAttachedText(&manager_); }

  // nav::WorkerDelegate.
  container::TaskQueue* GetNotificationQueue(nav::Worker* worker) override;
  ErrorType OnWorkerNotification(nav::Worker* worker, nav::WorkerNotificationType type) override;
  bool IsCancelRequested(nav::Worker* worker) override;
  const libutils::VornString<>* GetAttachedText(nav::Worker* worker) override;

  nav::routing::RouteCalculationManager* GetManager() { return &manager_; }

 private:
  bool IsFinished() const { return manager_.GetState() == nav::Worker::kStateFinished; }

  // The manager with its instructions step and rebuilder.
  nav::routing::RouteJob job_;
  nav::routing::RouteCalculationManager& manager_ = job_.manager();
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_ROUTE_PROXY_H_

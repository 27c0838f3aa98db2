/*
 * Drives the calculation manager on behalf of one API route object. A request first prepares the
 * manager and then starts it. How the calculation ended is not told by the return value but by
 * worker notifications, which OnWorkerNotification turns into calls on the owning route. The
 * getters look at the solution only once the worker state is finished, and answer null or 0 before
 * that.
 */
#include "libqeld/proxy/route_proxy.h"

#include "libqeld/api/qeld.h"
#include "libqeld/api/route.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/nav/routing/route_path.h"

namespace libqeld {
namespace proxy {

using nav::routing::RoutePath;

RouteProxy::RouteProxy() = default;

// The calculation is ended first and the delegate link cut second, both while job_, and with it
// the manager, still exists: members are destroyed only after this body.
RouteProxy::~RouteProxy() {
  ClearAndWait();
  manager_.SetDelegate(nullptr);
}

ErrorType RouteProxy::Construct(api::AbstractManagedObject* owner) {
  ErrorType error_ck = AbstractProxy::Construct(owner);
  if (error_ck == kErrNone) error_ck = job_.Construct(this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

RoutePath* RouteProxy::GetRoutePath() {
  if (!IsFinished()) return nullptr;
  nav::routing::Solution* solution = manager_.GetSolution();
  // Entry 0 is the route itself; an empty list gives null.
  return solution != nullptr && solution->GetCount() > 0 ? solution->GetRoutePath(0) : nullptr;
}

uint32_t RouteProxy::GetRouteAlternativesCount() {
  if (!IsFinished()) return 0;
  nav::routing::Solution* solution = manager_.GetSolution();
  return solution != nullptr ? solution->GetCount() : 0;
}

RoutePath* RouteProxy::GetRouteAlternative(uint32_t index) {
  // Index 0 is refused because GetRoutePath hands out that entry without giving up ownership. With
  // a count of 3, only 1 and 2 can be taken.
  if (!IsFinished() || index == 0) return nullptr;
  nav::routing::Solution* solution = manager_.GetSolution();
  if (solution == nullptr || index >= solution->GetCount()) return nullptr;
  return solution->TakeRoutePath(index);
}

ErrorType RouteProxy::Calculate(nav::ItinerarySupplierInterface* itinerary,
                                nav::LocationDataSupplierInterface* location, const uint32_t* alternatives) {
  ErrorType error_ck = manager_.PrepareRouteCalculation(itinerary, location, alternatives);
  if (error_ck == kErrNone) {
    // Run works on the calling thread, Start on the manager's. A failed preparation skips both and
    // is returned even for a synchronous itinerary.
    error_ck = itinerary->IsSynchronous() ? manager_.Run() : manager_.Start();
    // A synchronous job's own failure is answered by its "finished"
    // notification, like a threaded one's.
    if (itinerary->IsSynchronous()) error_ck = kErrNone;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The caller gives up `route` whatever is returned: a failed preparation deletes it here, and
// after a successful one the manager owns it, so a failed Start must not delete it again.
ErrorType RouteProxy::CalculateAlternative(RoutePath* route) {
  ErrorType error_ck = manager_.PrepareRouteCalculation(route);
  if (error_ck != kErrNone) {
    // Not taken: it is still ours.
    delete route;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = manager_.Start();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType RouteProxy::ReRoute(nav::ItinerarySupplierInterface* itinerary, nav::LocationDataSupplierInterface* location,
                              const nav::routing::RouteSegmentIterator* position) {
  ErrorType error_ck = manager_.PrepareReRouteCalculation(itinerary, location, position);
  if (error_ck == kErrNone) error_ck = manager_.Start();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType RouteProxy::Clear() {
  ErrorType error_ck = manager_.Clear();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType RouteProxy::ClearAndWait() {
  ErrorType error_ck = manager_.ClearAndWait();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType RouteProxy::SetText(const char* text) {
  manager_.SetAttachedText(text);
  return kErrNone;
}

container::TaskQueue* RouteProxy::GetNotificationQueue(nav::Worker*) {
  api::Qeld* qeld = api::Qeld::GetInstance();
  return qeld != nullptr ? qeld->GetTaskQueue() : nullptr;
}

ErrorType RouteProxy::OnWorkerNotification(nav::Worker* worker, nav::WorkerNotificationType type) {
  api::AbstractManagedObject* owner = GetOwner();
  // A notification queued before the route was destroyed may come while the
  // route is being taken apart: the route answered what was pending when it
  // was destructed, so what comes after is dropped.
  if (owner == nullptr || worker == nullptr || owner->IsDestructed()) return kErrNone;
  // The cast holds only if Construct was given an api::Route as owner.
  api::Route* route = static_cast<api::Route*>(owner);
  ErrorType error_ck = kErrNone;
  switch (type) {
    case nav::kWorkerNotificationStarted:
      error_ck = route->OnRouteCalculationStarted();
      break;
    case nav::kWorkerNotificationProgress: {
      // Fetched once, so that the name and the percentage come from the same report.
      const nav::WorkerProgress progress = worker->GetProgress();
      error_ck = route->OnRouteCalculationProgress(progress.name, progress.GetPercent());
      break;
    }
    case nav::kWorkerNotificationFinished:
      // Failures arrive here too: the worker's result carries them to the route.
      error_ck = route->OnRouteCalculationFinished(worker->GetResult());
      break;
    default:
      break;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// No cancel is requested through the delegate; Clear and ClearAndWait act on the manager directly.
bool RouteProxy::IsCancelRequested(nav::Worker*) { return false; }

const libutils::VornString<>* RouteProxy::GetAttachedText(nav::Worker*) { return manager_.GetAttachedText(&manager_); }

}  // namespace proxy
}  // namespace libqeld

/*
 * Runs routing jobs in two steps: a preparation call checks and stores its input and points mode_
 * at one of the member functions, and Perform later calls through that pointer. A full calculation
 * hands the route from search_ to instructions_; re-routing loops, choosing on each pass between
 * patching keptRoute_ and a full calculation. Sub-workers call back into the manager for progress,
 * cancellation and attached text. Ownership of the route moves between solution_ and keptRoute_,
 * so the order in which one is taken, dropped or cleared matters throughout.
 */
#include "libqeld/nav/routing/route_calculation_manager.h"

#include <cstring>
#include <new>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/nav/location_data.h"
#include "osal/osal_time.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {
// Phase names for BeginPhase. A full calculation uses the first two, re-routing may add the third,
// and a patch made instead of a full calculation uses the fourth alone.
constexpr const char* kFinderProgress = "route_finder_progress";
constexpr const char* kInstructionsProgress = "route_instructions_progress";
constexpr const char* kDirectionFixProgress = "route_direction_fix_progress";
constexpr const char* kPatcherProgress = "route_patcher_progress";
}  // namespace

RouteCalculationManager::RouteCalculationManager() { SelectImmediateProgress(); }

RouteCalculationManager::~RouteCalculationManager() {
  // The job must have ended before anything is freed, because it may be waiting on retryEvent_ or
  // using the routes.
  CancelAndWait();
  StopAndJoin();
  // The timer goes before the event, since its callback signals that event.
  if (retryTimer_ != nullptr) OsalTimerDestroy(retryTimer_);
  retryTimer_ = nullptr;
  if (retryEvent_ != nullptr) OsalEventDestroy(retryEvent_);
  retryEvent_ = nullptr;
  delete attachedText_;
  attachedText_ = nullptr;
  delete keptRoute_;
  keptRoute_ = nullptr;
  DestroySolution();
}

ErrorType RouteCalculationManager::Construct() {
  ErrorType error_ck = Worker::Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  Worker* members[] = {&search_, instructions_, &patch_};
  for (Worker* member : members) {
    // A sub-worker that is already constructed is left as it is, but it still gets the manager as
    // its delegate below.
    error_ck = member->GetState() == kStateNotReady ? member->Construct() : kErrNone;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    member->SetDelegate(this);
  }
  retryEvent_ = OsalEventCreate();
  // Without the event there is no timer either, as OnRetryTimer would have nothing to signal. If
  // only the timer fails, the destructor releases the event.
  retryTimer_ = retryEvent_ != nullptr ? OsalTimerCreate(&RouteCalculationManager::OnRetryTimer, this) : nullptr;
  if (retryEvent_ == nullptr || retryTimer_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Wakes the job out of the wait at the end of a PerformReRouting pass. The timer hands back the
// manager pointer it was created with.
void RouteCalculationManager::OnRetryTimer(void* user_data) {
  OsalEventSignal(static_cast<RouteCalculationManager*>(user_data)->retryEvent_);
}

// Resetting the pointer lets several cleanup paths call this in turn, for example
// PerformFullRouteCalculation on an error and then OnWorkerFinished.
void RouteCalculationManager::DestroySolution() {
  delete solution_;
  solution_ = nullptr;
}

ErrorType RouteCalculationManager::PrepareRouteCalculation(ItinerarySupplierInterface* itinerary,
                                                           LocationDataSupplierInterface* location,
                                                           const uint32_t* alternatives) {
  if (!IsIdle()) return kErrRoutingNotReady;
  if (itinerary == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  itinerary_ = itinerary;
  location_ = location;
  // The previous result is gone from here on, even if the search then refuses the request.
  DestroySolution();
  // No count asked for: the best route alone (the search reads the count).
  const uint32_t none = 0;
  const ErrorType error_ck = search_.Prepare(itinerary, location, alternatives != nullptr ? alternatives : &none);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  mode_ = &RouteCalculationManager::PerformFullRouteCalculation;
  return kErrNone;
}

ErrorType RouteCalculationManager::PrepareRouteCalculation(RoutePath* route) {
  if (!IsIdle()) return kErrRoutingNotReady;
  if (route == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  DestroySolution();
  solution_ = new Solution();
  if (solution_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Room for one route is enough: the caller has already chosen its alternative.
  const uint32_t capacity = 1;
  ErrorType error_ck = solution_->Construct(&capacity);
  if (error_ck == kErrNone) error_ck = solution_->AddRoutePath(route);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  mode_ = &RouteCalculationManager::PerformRoutePrepareForNavigation;
  return kErrNone;
}

ErrorType RouteCalculationManager::PrepareReRouteCalculation(ItinerarySupplierInterface* itinerary,
                                                             LocationDataSupplierInterface* location,
                                                             const RouteSegmentIterator* position) {
  if (!IsIdle()) return kErrRoutingNotReady;
  // Unlike the full calculation, this checks location too, because PerformReRouting reads it on
  // every pass.
  if (itinerary == nullptr || location == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Re-routing starts from route 0 of the manager's own solution. If that solution was handed out
  // with TakeSolution, there is nothing to start from and the call is refused.
  if (solution_ == nullptr || solution_->GetCount() == 0 || solution_->GetRoutePath(0) == nullptr) {
    QELD_ERROR_LINE(kErrReRoutingCallCalculate);
    return kErrReRoutingCallCalculate;
  }
  itinerary_ = itinerary;
  location_ = location;
  delete keptRoute_;
  // The route has to be taken out before DestroySolution below, or it would be lost with its
  // solution.
  keptRoute_ = solution_->TakeRoutePath(0);
  routePosition_ = position != nullptr ? *position : nullptr;
  DestroySolution();
  mode_ = &RouteCalculationManager::PerformReRouting;
  return kErrNone;
}

ErrorType RouteCalculationManager::Clear() {
  const ErrorType error_ck = Cancel(nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType RouteCalculationManager::ClearAndWait() {
  const ErrorType error_ck = CancelAndWait();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType RouteCalculationManager::Cancel(State* previous) {
  State state = kStateNotReady;
  Worker::Cancel(&state);
  if (previous != nullptr) *previous = state;
  // While a job is under way it may still be using the solution, so OnWorkerFinished drops it when
  // the job ends. In the other states no job will do so, and it is dropped here.
  if (state == kStateStarting || state == kStateRunning || state == kStateCancelling) return kErrNone;
  DestroySolution();
  return kErrNone;
}

ErrorType RouteCalculationManager::CancelAndWait() {
  // A job cancelled before (Clear) is waited for too: until it has ended it
  // still owns the solution.
  ErrorType error_ck = Worker::CancelAndWait();
  if (error_ck == kErrNavWorkerAlreadyCancelling) error_ck = WaitForCancellation();
  // Another caller waits for the job, which drops the solution itself.
  if (error_ck == kErrNavWorkerAlreadyCancelling) return kErrNone;
  DestroySolution();
  return kErrNone;
}

ErrorType RouteCalculationManager::Perform() {
  // mode_ stays null until a preparation has succeeded once.
  if (mode_ == nullptr) return kErrRoutingNotReady;
  return (this->*mode_)();
}

void RouteCalculationManager::OnWorkerFinished() {
  // Both checks are needed: a job may return kErrNone and still end up cancelled, and its solution
  // must then be dropped as well.
  if (GetResult() == kErrNone && GetState() != kStateCancelled) {
    QELD_TRACE("RouteCalculationManager", "[-----Route calculation ended normally-----]");
    return;
  }
  DestroySolution();
  if (GetState() == kStateCancelled) {
    QELD_TRACE("RouteCalculationManager", "[-----Route calculation cancelled-----]");
  } else {
    QELD_TRACE("RouteCalculationManager", "[-----Route calculation ended with error-----]");
  }
}

container::TaskQueue* RouteCalculationManager::GetNotificationQueue(Worker*) { return nullptr; }

ErrorType RouteCalculationManager::OnWorkerNotification(Worker* worker, WorkerNotificationType type) {
  if (type != kWorkerNotificationProgress) return kErrNone;
  const WorkerProgress progress = worker->GetProgress();
  // Folds the sub-worker's own phases into one value for the manager's current phase. Phases count
  // from 1: with a weight of 0.25, phase 3 and a value of 0.5, the result is 0.25 * (2 + 0.5) =
  // 0.625.
  const float value = progress.phaseWeight *
                      (static_cast<float>(static_cast<uint32_t>(progress.phase - 1)) + progress.value);
  SetProgressImmediately(value);
  return kErrNone;
}

// Answers with the manager's own flag, so cancelling the manager also stops whichever sub-worker
// asks.
bool RouteCalculationManager::IsCancelRequested(Worker*) { return Worker::IsCancelRequested(); }

const libutils::VornString<>* RouteCalculationManager::GetAttachedText(Worker*) { return attachedText_; }

void RouteCalculationManager::SetAttachedText(const char* text) {
  // The old text is freed first, so the argument must not point into it. If the new text cannot be
  // stored, no text is attached.
  delete attachedText_;
  attachedText_ = nullptr;
  if (text == nullptr) return;
  attachedText_ = new libutils::VornString<>();
  if (attachedText_ != nullptr && !attachedText_->Assign(text, static_cast<uint32_t>(std::strlen(text)))) {
    delete attachedText_;
    attachedText_ = nullptr;
  }
}

// Each job sets phaseCount_ and phaseWeight_ before its first call, because both are passed on
// here.
void RouteCalculationManager::BeginPhase(int32_t phase, const char* name) {
  StartProgressPhase(phase, phaseCount_, phaseWeight_, name);
}

ErrorType RouteCalculationManager::PerformFullRouteCalculation() {
  QELD_TRACE("RouteCalculationManager", "[-----Full route calculation started (reroutng: %d)-----]",
             rerouting_ ? 1 : 0);
  ErrorType error_ck = kErrNone;
  if (rerouting_) {
    phaseCount_ = 3;
    phaseWeight_ = 1.0f / 3.0f;
    const uint32_t alternatives = 0;
    // The re-routing preparation leaves the search alone, so it is prepared here, and again on
    // each retry, for the best route only.
    error_ck = search_.Prepare(itinerary_, location_, &alternatives);
    // With the kept route gone, a failure later in this pass makes the next pass calculate in full
    // again. Clearing the window and count lets a later re-route patch once more.
    delete keptRoute_;
    keptRoute_ = nullptr;
    patchWindowStart_ = kNoWindow;
    patchCount_ = 0;
  } else {
    phaseCount_ = 2;
    phaseWeight_ = 0.5f;
  }
  if (error_ck == kErrNone) {
    BeginPhase(1, kFinderProgress);
    error_ck = search_.Run();
  }
  if (error_ck == kErrNone) {
    // The search can return without an error and still not have finished; that counts as no route
    // found, which re-routing answers with another try.
    if (search_.GetState() != kStateFinished) {
      DestroySolution();
      return kErrRoutingNoRouteFound;
    }
    DestroySolution();
    solution_ = search_.TakeSolution();
    if (solution_ == nullptr) return kErrRoutingNoRouteFound;
    BeginPhase(2, kInstructionsProgress);
    // Only route 0 gets instructions here. Another alternative gets them once it is chosen and
    // passes through PerformRoutePrepareForNavigation.
    error_ck = instructions_->Prepare(solution_->GetCount() > 0 ? solution_->GetRoutePath(0) : nullptr);
    if (error_ck == kErrNone) error_ck = instructions_->Run();
  }
  if (error_ck == kErrNone && rerouting_) {
    BeginPhase(3, kDirectionFixProgress);
    if (!IsRouteDirectionFixNeeded(solution_->GetRoutePath(0))) {
      // The third phase was announced but has no work to do, so its progress is completed by hand.
      SetProgressImmediately(1.0f);
      return kErrNone;
    }
    // PerformRoutePatch works on keptRoute_ and builds a new solution around it, so the route is
    // moved there before the old solution is destroyed.
    keptRoute_ = solution_->TakeRoutePath(0);
    DestroySolution();
    error_ck = PerformRoutePatch(true);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    DestroySolution();
  }
  return error_ck;
}

ErrorType RouteCalculationManager::PerformRoutePrepareForNavigation() {
  QELD_TRACE("RouteCalculationManager", "[-----Route prepare for navigation-----]");
  phaseCount_ = 1;
  phaseWeight_ = 1.0f;
  BeginPhase(1, kInstructionsProgress);
  ErrorType error_ck = instructions_->Prepare(solution_ != nullptr ? solution_->GetRoutePath(0) : nullptr);
  if (error_ck == kErrNone) error_ck = instructions_->Run();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    DestroySolution();
  }
  return error_ck;
}

ErrorType RouteCalculationManager::PerformRoutePatch(bool direction_fix) {
  if (keptRoute_ == nullptr) return kErrReRoutingCallCalculate;
  if (!direction_fix) {
    const OsalTime now = OsalTimeGetMicroseconds();
    // The window runs from its first patch and does not slide. With patches at 0 s and 100 s the
    // count is 2; one at 301 s opens a new window and the count becomes 1.
    if (patchWindowStart_ == kNoWindow || now - patchWindowStart_ > kPatchWindow) {
      patchWindowStart_ = now;
      patchCount_ = 0;
    }
    // Counted before the patch runs, so a failed patch uses up an attempt too. Direction fixes are
    // not counted.
    if (patchCount_ < patchLimit_) ++patchCount_;
    phaseCount_ = 1;
    phaseWeight_ = 1.0f;
    BeginPhase(1, kPatcherProgress);
  }
  QELD_TRACE("RouteCalculationManager",
             "[-----Patch route calculation started (direction_fix: %d, patch tracker: %u/%u)-----]",
             direction_fix ? 1 : 0, patchCount_, patchLimit_);
  // A direction fix works on a newly calculated route, to which routePosition_ does not belong, so
  // it starts at the first segment.
  RouteSegmentIterator start = direction_fix ? keptRoute_->Zero() : routePosition_;
  ErrorType error_ck = patch_.PrepareForReRouting(keptRoute_, &start, location_);
  if (error_ck == kErrNone) error_ck = patch_.Run();
  if (error_ck == kErrNone) {
    Solution* solution = new Solution();
    const uint32_t capacity = 1;
    error_ck = solution == nullptr ? kErrNoMemory : solution->Construct(&capacity);
    if (error_ck == kErrNone) error_ck = solution->AddRoutePath(keptRoute_);
    if (error_ck == kErrNone) {
      // The new solution owns the route now. Clearing the pointer keeps later cleanup from
      // deleting it a second time.
      keptRoute_ = nullptr;
      DestroySolution();
      solution_ = solution;
      return kErrNone;
    }
    delete solution;
  }
  QELD_ERROR_LINE(error_ck);
  // The patch changes the route in place, so after a failure it is not kept. Within re-routing,
  // the missing route sends the next pass to a full calculation.
  delete keptRoute_;
  keptRoute_ = nullptr;
  return error_ck;
}

ErrorType RouteCalculationManager::PerformReRouting() {
  QELD_TRACE("RouteCalculationManager", "[-----Rerouting-----]");
  // Tells PerformFullRouteCalculation to prepare the search itself and to add the direction fix
  // phase.
  rerouting_ = true;
  ErrorType result = kErrNone;
  for (;;) {
    if (Worker::IsCancelRequested()) {
      result = kErrRoutingCancelled;
      break;
    }
    // Without a snapped position nothing is calculated; the pass just waits and looks again.
    if (location_->IsSnappedToRoute() || location_->IsSnappedToRoad()) {
      lastPassPatched_ = false;
      // At the limit a full calculation is made, which also sets the count back to 0.
      if (patchCount_ != patchLimit_ && keptRoute_ != nullptr) {
        int32_t position[3] = {0, 0, 0};
        SupplierPosition destination;
        result = location_->GetPosition(position);
        if (result == kErrNone) result = itinerary_->GetDestination(&destination);
        if (result != kErrNone) {
          QELD_ERROR_LINE(result);
          break;
        }
        const float metres =
            CalculateGreatCircleDistance(position[0], position[1], destination.x, destination.y) * 1000.0f;
        // The distance is a great circle, not the length of the route. At 150 km the result is
        // 150000, above 100000, so the route is patched; at 80 km, or exactly 100 km, it is
        // calculated in full.
        lastPassPatched_ = metres > kPatchDistanceMetres;
        result = lastPassPatched_ ? PerformRoutePatch(false) : PerformFullRouteCalculation();
      } else {
        result = PerformFullRouteCalculation();
      }
      // Errors from a patch or a full calculation do not end the loop; only success, a
      // cancellation or an unreadable position or destination does.
      if (result == kErrNone) break;
    }
    OsalTimerStart(retryTimer_, kRetryMilliseconds, 0);
    OsalEventWait(retryEvent_);
    QELD_TRACE("RouteCalculationManager", "[-----Retrying Rerouting-----]");
  }
  // A cancellation or a failed read can leave the loop with the route still kept. The flag is
  // reset so that the next plain calculation runs with two phases.
  delete keptRoute_;
  keptRoute_ = nullptr;
  rerouting_ = false;
  return result;
}

// Decides whether a newly calculated route must be patched from its start. Any failed read answers
// no, so the route is then used as calculated.
bool RouteCalculationManager::IsRouteDirectionFixNeeded(const RoutePath* route) {
  if (location_ == nullptr || route == nullptr || !location_->IsSnappedToRoute() ||
      route->profile == RoutePath::kProfilePedestrian) {
    return false;
  }
  float speed = 0.0f;
  ErrorType error_ck = location_->GetSpeed(&speed);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return false;
  }
  if (speed <= 0.0f) return false;
  map::SnapCandidate snapped;
  bool forward = true;
  error_ck = location_->GetActiveSnappedRoad(&snapped, &forward);
  // A successful call may still bring no edge, and the edge is dereferenced below.
  if (error_ck == kErrNone && snapped.edge.Get() == nullptr) error_ck = kErrNotFound;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return false;
  }
  const map::geometry::edges::Edge& road = *snapped.edge;
  // The lookup takes only the low eight bits of the road id, so 0x1234 is passed as 0x34. The fix
  // is needed when the segment found is the first one of the route.
  return route->FindRouteSegment(road.source, road.target, static_cast<uint8_t>(road.id & 0xFFu),
                                 forward ? 'F' : 'T') == route->Zero();
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

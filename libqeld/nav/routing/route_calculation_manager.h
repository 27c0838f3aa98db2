// RouteCalculationManager: the one job the route proxy runs for everything
// routing does for the API: a full route calculation, the preparation of a
// chosen alternative for navigation, and re-routing after the driver left
// the route. It is a Worker and the WorkerDelegate of the three workers it
// owns (route search, instructions step, patch calculator): it runs them
// one after another with Run on its own thread, combines their progress
// into its own, passes its cancellation down to them, and keeps the result
// (a Solution) for the proxy to read once the job has finished.
//
// A preparation call (refused with kErrRoutingNotReady unless idle) chooses
// the mode; Start or Run then performs it. Re-routing patches the kept
// route while the destination is more than 100 km away and fewer than three
// patches were made in the last 300 s; otherwise, or after a failed patch,
// it calculates a full route, retrying every 2 s until it has one, it is
// cancelled, or the location or destination cannot be read.
//
// Threads: preparations, Clear and ClearAndWait from the API thread; the
// job on the manager's thread. The kept route changes in place on the
// manager's thread and nothing else may read it meanwhile: the API route
// unloads it from guidance before it re-routes. The solution is replaced
// only by the job, or by the API thread while the manager is idle; readers
// check the finished state first. The cancel request is the worker's atomic
// flag. A 2 s retry wait is not cut short by a cancellation.
//
// Trace channel "RouteCalculationManager".
#ifndef LIBQELD_NAV_ROUTING_ROUTE_CALCULATION_MANAGER_H_
#define LIBQELD_NAV_ROUTING_ROUTE_CALCULATION_MANAGER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/hnr.h"
#include "libqeld/nav/routing/patch_calc.h"
#include "libqeld/nav/routing/route_instructions_stage.h"
#include "libqeld/nav/routing/solution.h"
#include "libqeld/nav/worker.h"
#include "osal/osal_thread.h"
#include "osal/osal_timer.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace nav {
namespace routing {

class RouteCalculationManager : public Worker, public WorkerDelegate {
 public:
  static constexpr uint32_t kPatchLimit = 3;
  static constexpr OsalTime kPatchWindow = 300000000;  // 300 s
  static constexpr OsalTime kNoWindow = ~OsalTime{0};
  static constexpr int32_t kRetryMilliseconds = 2000;
  static constexpr float kPatchDistanceMetres = 100000.0f;

  RouteCalculationManager();
  ~RouteCalculationManager() override;

  // The worker's, the three sub-workers' (each with the manager as its
  // delegate), then the retry event and timer (kErrNoMemory without them).
  ErrorType Construct() override;

  ErrorType PrepareRouteCalculation(ItinerarySupplierInterface* itinerary, LocationDataSupplierInterface* location,
                                    const uint32_t* alternatives);
  // A chosen alternative, owned by the manager from now on.
  ErrorType PrepareRouteCalculation(RoutePath* route);
  // `position`: the kept route's segment at which the vehicle is.
  ErrorType PrepareReRouteCalculation(ItinerarySupplierInterface* itinerary, LocationDataSupplierInterface* location,
                                      const RouteSegmentIterator* position);
  ErrorType Clear();
  ErrorType ClearAndWait();

  // Never refuses: an idle manager's solution is dropped.
  ErrorType Cancel(State* previous) override;
  ErrorType CancelAndWait() override;

  const char* Name() const override { return "RouteCalculationManager"; }
  ErrorType Perform() override;
  void OnWorkerFinished() override;

  // WorkerDelegate face, for the three sub-workers (manager's thread).
  container::TaskQueue* GetNotificationQueue(Worker* worker) override;
  ErrorType OnWorkerNotification(Worker* worker, WorkerNotificationType type) override;
  bool IsCancelRequested(Worker* worker) override;
  const libutils::VornString<>* GetAttachedText(Worker* worker) override;
  using Worker::IsCancelRequested;

  void SetAttachedText(const char* text);

  // The result; read only once the job has finished.
  Solution* GetSolution() const { return solution_; }
  Solution* TakeSolution() {
    Solution* solution = solution_;
    solution_ = nullptr;
    return solution;
  }
  uint32_t GetPatchCount() const { return patchCount_; }
  OsalTime GetPatchWindowStart() const { return patchWindowStart_; }
  // Whether the last re-routing pass patched (else it calculated in full).
  bool LastPassPatched() const { return lastPassPatched_; }
  HNR* GetRouteSearch() { return &search_; }
  PatchCalc* GetPatchCalc() { return &patch_; }
  // The instructions step (null: the stand-in). Not owned; set while idle
  // and before Construct, which makes the manager its delegate.
  void SetInstructionsStage(RouteInstructionsStage* stage) { instructions_ = stage != nullptr ? stage : &standIn_; }

 private:
  using Mode = ErrorType (RouteCalculationManager::*)();

  ErrorType PerformFullRouteCalculation();
  ErrorType PerformRoutePrepareForNavigation();
  ErrorType PerformReRouting();
  ErrorType PerformRoutePatch(bool direction_fix);
  bool IsRouteDirectionFixNeeded(const RoutePath* route);
  void DestroySolution();
  void BeginPhase(int32_t phase, const char* name);
  static void OnRetryTimer(void* user_data);

  ItinerarySupplierInterface* itinerary_ = nullptr;
  LocationDataSupplierInterface* location_ = nullptr;
  HNR search_;
  RouteInstructionsStandIn standIn_;
  RouteInstructionsStage* instructions_ = &standIn_;
  PatchCalc patch_;
  Solution* solution_ = nullptr;
  Mode mode_ = nullptr;
  OsalTimer* retryTimer_ = nullptr;
  OsalEvent* retryEvent_ = nullptr;
  RoutePath* keptRoute_ = nullptr;
  RouteSegmentIterator routePosition_ = nullptr;
  OsalTime patchWindowStart_ = kNoWindow;
  uint32_t patchLimit_ = kPatchLimit;
  uint32_t patchCount_ = 0;
  libutils::VornString<>* attachedText_ = nullptr;
  bool rerouting_ = false;
  bool lastPassPatched_ = false;
  int32_t phaseCount_ = 1;
  float phaseWeight_ = 1.0f;
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_CALCULATION_MANAGER_H_

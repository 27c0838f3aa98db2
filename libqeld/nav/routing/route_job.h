// RouteJob: the route calculation manager wired as the engine runs it for a
// route object: the instructions factory as its instructions step and as
// the patch calculator's rebuilder (declared first: they outlive the
// manager's thread). The route proxy holds one; a host program holds one
// with a delegate of its own.
//
// Threads: as the manager's (route_calculation_manager.h).
#ifndef LIBQELD_NAV_ROUTING_ROUTE_JOB_H_
#define LIBQELD_NAV_ROUTING_ROUTE_JOB_H_

#include "libqeld/base/error_type.h"
#include "libqeld/nav/routing/route_calculation_manager.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "libqeld/nav/worker.h"

namespace libqeld {
namespace nav {
namespace routing {

class RouteJob {
 public:
  RouteJob() : rebuilder_(&instructions_) {}
  RouteJob(const RouteJob&) = delete;
  RouteJob& operator=(const RouteJob&) = delete;

  // Wires the steps, constructs the manager and, once it is constructed,
  // makes `delegate` its delegate.
  ErrorType Construct(WorkerDelegate* delegate) {
    manager_.SetInstructionsStage(&instructions_);
    manager_.GetPatchCalc()->SetInstructionRebuilder(&rebuilder_);
    const ErrorType error = manager_.Construct();
    if (error == kErrNone) manager_.SetDelegate(delegate);
    return error;
  }

  RouteCalculationManager& manager() { return manager_; }
  const RouteCalculationManager& manager() const { return manager_; }

 private:
  RouteInstructionsFactory instructions_;
  FactoryPatchRebuilder rebuilder_;
  RouteCalculationManager manager_;
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_JOB_H_

// RouteInstructionsStage: the instructions step of a route calculation, as
// the route calculation manager runs it: Prepare with the route path, then
// Run on the manager's thread, its progress reported to its delegate like
// any worker's. The route instructions factory plugs in here.
//
// RouteInstructionsStandIn answers until then: it reports the start and the
// end of the step and gives the route the units the instructions would (its
// cumulative search weights, 1/100 s or cm, become seconds or metres, its
// duration or length the search weight in those units), without geometry or
// instructions. The manager hands it fresh routes only (a search's best
// route, or a chosen alternative that never had instructions).
#ifndef LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTIONS_STAGE_H_
#define LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTIONS_STAGE_H_

#include "libqeld/base/error_type.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/worker.h"

namespace libqeld {
namespace nav {
namespace routing {

class RouteInstructionsStage : public Worker {
 public:
  // `route` may be null (an empty solution).
  virtual ErrorType Prepare(RoutePath* route) = 0;
};

class RouteInstructionsStandIn : public RouteInstructionsStage {
 public:
  ~RouteInstructionsStandIn() override { StopAndJoin(); }
  const char* Name() const override { return "RouteInstructionsFactory"; }
  ErrorType Prepare(RoutePath* route) override {
    route_ = route;
    return kErrNone;
  }
  ErrorType Perform() override {
    ReportProgress(0.0f);
    if (IsCancelRequested()) return kErrRoutingCancelled;
    if (route_ == nullptr) return kErrArgument;
    for (RouteSegment& segment : *route_) {
      segment.time /= 100.0f;
      segment.distance /= 100.0f;
    }
    if (route_->profile == RoutePath::kProfileFastest) {
      route_->duration = static_cast<float>(route_->weight) / 100.0f;
    } else {
      route_->length = static_cast<float>(route_->weight) / 100.0f;
    }
    ReportProgress(1.0f);
    return kErrNone;
  }

 private:
  RoutePath* route_ = nullptr;
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTIONS_STAGE_H_

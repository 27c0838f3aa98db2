// PatchCalc: repairs an existing route in place instead of calculating a
// new one. A Worker its users run synchronously (Run), for two callers:
//
// - Re-routing: the vehicle has left the route. The search starts on the
//   road the vehicle is snapped to, in both directions of it, and looks for
//   the cheapest way back onto the route among the 41 route segments from
//   the vehicle's last route position on and the 41 before it. The route
//   behind the rejoin point is cut off, the patch is put in front and the
//   instructions are rebuilt (PatchInstructionRebuilder).
// - Route fix: the route search produced a route through a turn
//   restriction. The search starts a few segments before the violation and
//   looks for the cheapest restriction-free way to a route segment after
//   it; the segments in between are replaced by the patch.
//
// The search is a Dijkstra search over the base graph whose states are a
// node with the last three road elements driven (patch_calc_bookkeeping.h);
// a state more than 40 road elements from its origin is not expanded. It
// runs until no state is left, then picks the best rejoin point: by the
// patch's weight plus what the route still costs behind the rejoin point
// (re-routing: the route's seconds or metres x 100; route fix: its search
// weights).
//
// Weights: 64-bit with avoidance penalties in the upper half when the route
// was calculated with avoidance options, 32-bit otherwise.
//
// Trace channel "PatchCalc". Runs on its caller's thread (Run). It changes
// the route path without a lock: nothing else may read the route while it
// runs. After a failure with IsRouteModified the route is incomplete and
// must not be used.
#ifndef LIBQELD_NAV_ROUTING_PATCH_CALC_H_
#define LIBQELD_NAV_ROUTING_PATCH_CALC_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/worker.h"

namespace libqeld {
namespace nav {
namespace routing {

// How a re-routed route gets its instructions again: called once the patch
// is in front of the route, with the segment at which the old route resumes.
// The instructions factory plugs in here; the default keeps the
// instructions the cut left (none on the patch).
class PatchInstructionRebuilder {
 public:
  virtual ~PatchInstructionRebuilder() = default;
  virtual ErrorType Rebuild(RoutePath* route, RouteSegmentIterator join) {
    (void)route;
    (void)join;
    return kErrNone;
  }
};

template <class W>
class PatchSearch;

class PatchCalc : public Worker {
 public:
  static constexpr uint32_t kMaxHopCount = 40;
  // Fastest routes: a patch against the driver's direction must be this
  // much cheaper (1/100 s) to be taken.
  static constexpr uint64_t kDirectionThreshold = 18000;

  // What the last calculation found (for reports); costs all ones: none.
  struct Outcome {
    uint64_t forwardCost = ~uint64_t{0};
    uint64_t backwardCost = ~uint64_t{0};
    char side = 'N';  // 'F' forward, 'B' backward patch taken
    uint32_t patchSegments = 0;
    uint32_t visitedStates = 0;
  };

  PatchCalc();
  ~PatchCalc() override;

  // The side taken between the best forward and backward patch: 'F', 'B',
  // or 'N' when there is neither. Re-routing with a preferred direction
  // keeps the driver's side unless the other is cheaper by more than the
  // threshold (fastest) or at all (other profiles); otherwise the backward
  // patch only when strictly cheaper.
  static char ChooseSide(bool rerouting, char preferred, bool fastest, bool has_forward, uint64_t forward,
                         bool has_backward, uint64_t backward);

  const char* Name() const override { return "PatchCalc"; }
  ErrorType Perform() override;

  ErrorType PrepareForReRouting(RoutePath* route, const RouteSegmentIterator* start,
                                LocationDataSupplierInterface* location);
  // `restriction_length`: how many segments before `start` the search
  // starts. The route must have no instructions yet.
  ErrorType PrepareForTurningRestrictionCorrection(RoutePath* route, const RouteSegmentIterator* start,
                                                   const uint8_t* restriction_length);
  ErrorType Prepare(RoutePath* route, const RouteSegmentIterator* start, LocationDataSupplierInterface* location,
                    const uint32_t* max_hop_count, const bool* rerouting);

  // Not owned; null: the default (instructions left as the cut left them).
  void SetInstructionRebuilder(PatchInstructionRebuilder* rebuilder) { rebuilder_ = rebuilder; }
  // With `plain`, every state expanded prepares the edge iterator and every
  // state is looked up in the ordered map: the search without its copies of
  // node edges and its lookup index, whose results the faster default must
  // equal (differential tests compare the two).
  void SetPlainSearch(bool plain) { plainSearch_ = plain; }

  RouteSegmentIterator GetJoinSegment() const { return join_; }
  bool IsRouteModified() const { return routeModified_; }
  char GetPreferredDirection() const { return preferredDirection_; }
  const map::SnapCandidate* GetSnapCandidate() const { return snap_; }
  const Outcome& GetOutcome() const { return outcome_; }

 private:
  template <class W>
  friend class PatchSearch;

  template <class W>
  ErrorType Calculate();

  RoutePath* route_ = nullptr;
  RouteSegmentIterator start_ = nullptr;
  RouteSegmentIterator join_ = nullptr;
  uint8_t restrictionLength_ = 0;
  uint32_t maxHopCount_ = kMaxHopCount;
  map::SnapCandidate* snap_ = nullptr;  // owned
  LocationDataSupplierInterface* location_ = nullptr;
  char preferredDirection_ = 'N';
  bool rerouting_ = false;
  bool prepared_ = false;
  bool routeModified_ = false;
  bool plainSearch_ = false;
  PatchInstructionRebuilder defaultRebuilder_;
  PatchInstructionRebuilder* rebuilder_ = nullptr;
  Outcome outcome_;
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_PATCH_CALC_H_

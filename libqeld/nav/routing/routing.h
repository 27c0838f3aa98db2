// Routing: the base of the route search job. It is a Worker that holds one
// prepared route request (the two waypoints snapped to road edges, their
// offsets along those edges, the profile, a straight-line estimate of the
// route weight, the alternatives wanted and the avoidance flags) and the
// result of the last run, a Solution. HNR (hnr.h) is the search itself.
//
// Snapping (Prepare): the nearest road edge of any level by the snap
// searches' latitude-scaled distance (the first of equals) within 50 m, else
// within 1000 m. Offsets are metres along the edge (RoadInterpolation); a
// point within kAtNodeDistance of an end node of its edge lies at that node.
//
// The solution-candidate list keeps the lightest meetings of the search's two
// fronts, at most alternatives + 1 of pairwise different weights.
//
// Threads: Prepare runs while the worker is idle (the idle test is the only
// guard); Perform on the worker's thread afterwards. No lock of its own.
#ifndef LIBQELD_NAV_ROUTING_ROUTING_H_
#define LIBQELD_NAV_ROUTING_ROUTING_H_

#include <cmath>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/node_id.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/solution.h"
#include "libqeld/nav/worker.h"

namespace libqeld {
namespace nav {
namespace routing {

// Converts a non-negative float to an unsigned integer of type U by
// truncation, saturating at U's largest value (and 0 for NaN or negatives).
template <class U>
U SaturatingTruncate(double value) {
  if (!(value > 0.0)) return 0;
  const double limit = static_cast<double>(static_cast<U>(~U{0}));
  if (value >= limit) return static_cast<U>(~U{0});
  return static_cast<U>(value);
}

// The weight a seed gets for the part `fraction` of an edge of weight
// `weight`: (fraction x weight + 0.5) in float, truncated. The route search
// and its reference share it, so that both seed bit for bit alike.
template <class U>
U SeedWeight(float fraction, uint32_t weight) {
  const float value = fraction * static_cast<float>(weight) + 0.5f;
  return SaturatingTruncate<U>(value);
}

class Routing : public Worker {
 public:
  enum AvoidFlags : uint8_t { kAvoidTolls = 1, kAvoidMotorways = 2, kAvoidFerries = 4 };
  // Snap radii in metres, tried in this order.
  static constexpr uint32_t kSnapRadiusNear = 50;
  static constexpr uint32_t kSnapRadiusFar = 1000;
  // The level mask of the waypoint snap.
  static constexpr uint16_t kSnapLevelMask = 0x0FFF;
  // A snap point this close (metres along its edge) to an end node lies at it.
  static constexpr float kAtNodeDistance = 10.0f;
  // Whether a waypoint `from_source` metres along its edge and `to_target`
  // metres before its end lies at an end node: at the source, or at the
  // target when the target is a node.
  static bool AtNode(float from_source, float to_target, bool target_is_node) {
    return (from_source <= kAtNodeDistance && from_source <= to_target) ||
           (to_target <= kAtNodeDistance && to_target < from_source && target_is_node);
  }
  // Routes this long (km) and longer get no alternatives.
  static constexpr float kAlternativesLimitKm = 600.0f;
  // Routes shorter (km) report progress on every change.
  static constexpr float kImmediateProgressKm = 100.0f;

  template <class W>
  struct SolutionCandidate {
    uint32_t settledNodes = 0;
    uint32_t visitedNodes = 0;
    W weight = 0;
    map::NodeId node;
  };
  template <class W>
  class SolutionCandidateList : public container::List<SolutionCandidate<W>> {
   public:
    ~SolutionCandidateList() override = default;
  };

  Routing();
  ~Routing() override;

  ErrorType Construct() override;
  virtual ErrorType Prepare(ItinerarySupplierInterface* itinerary, LocationDataSupplierInterface* location,
                            const uint32_t* alternatives);
  virtual ErrorType PrepareTest(ItinerarySupplierInterface* itinerary, const map::NodeId* start,
                                const map::NodeId* end);

  // Inserts `candidate` in weight order (an equal weight drops it), keeps at
  // most alternatives + 1 and gives the lightest weight in `best`.
  template <class W>
  ErrorType AddSolutionCandidate(const SolutionCandidate<W>& candidate, SolutionCandidateList<W>* list, W* best);

  // The one-segment route of two waypoints on the same edge.
  ErrorType CalculateSameStreetRoute();
  // Prepares the route of two points on one road edge, which Prepare
  // refuses (kErrRoutingEndpointsTooClose) and an application then asks
  // for itself: both points snapped as Prepare snaps them, a solution of
  // one; Run then gives the one-segment route along the edge (or
  // kErrRoutingNoRouteFound against a one-way).
  ErrorType PrepareSameEdge(ItinerarySupplierInterface* itinerary);

  // Snaps `point` as a waypoint is snapped, for a route profile (0: to any
  // road); kErrNotFound when no road is within the two radii.
  static ErrorType SnapPoint(const SupplierPosition& point, int32_t profile, map::SnapCandidate* out) {
    return SnapWaypoint(point, profile, kErrNotFound, out);
  }

  Solution* GetSolution() const { return solution_; }
  // Hands the solution over to the caller (the search then holds none).
  Solution* TakeSolution() {
    Solution* solution = solution_;
    solution_ = nullptr;
    return solution;
  }
  int32_t GetProfile() const { return profile_; }
  float GetEstimate() const { return estimate_; }
  uint32_t GetAlternatives() const { return alternatives_; }
  uint8_t GetAvoidFlags() const { return avoidFlags_; }
  bool IsPrepared() const { return prepared_ != 0; }
  bool IsTestMode() const { return testMode_ != 0; }
  const map::SnapCandidate& GetStart() const { return start_; }
  const map::SnapCandidate& GetEnd() const { return end_; }
  // Metres along the start (end) edge from its source to the point and from
  // the point to its target.
  void GetStartOffsets(float* from_source, float* to_target) const {
    *from_source = startOffsets_[0];
    *to_target = startOffsets_[1];
  }
  void GetEndOffsets(float* from_source, float* to_target) const {
    *from_source = endOffsets_[0];
    *to_target = endOffsets_[1];
  }

 protected:
  // Snaps `point` within the two radii into `out`, to the nearest road the
  // profile may travel (any road for a profile it does not know, which is
  // refused later); `not_found` when neither radius finds one. Snapping to
  // the nearest road of any kind would let a car route begin on a footway
  // or a road closed to it and drive it to the first open road.
  static ErrorType SnapWaypoint(const SupplierPosition& point, int32_t profile, ErrorType not_found,
                                map::SnapCandidate* out);
  // The two offsets of the snap point along its edge.
  static ErrorType EdgeOffsets(const map::SnapCandidate& waypoint, float out[2]);
  // Steps shared by Prepare and PrepareTest: maps connected, estimate,
  // profile. `same_edge_test`: the 20 m test of two points on one edge.
  ErrorType CheckRequest(bool same_edge_test, float* kilometres);
  ErrorType NewSolution(uint32_t capacity, const char* function);
  static bool SameEdge(const map::SnapCandidate& a, const map::SnapCandidate& b);

  int32_t profile_;
  float estimate_;
  map::SnapCandidate start_;
  map::SnapCandidate end_;
  Solution* solution_;
  uint8_t prepared_;
  uint32_t alternatives_;
  float startOffsets_[2];
  float endOffsets_[2];
  uint8_t avoidFlags_;
  uint8_t testMode_;
};

template <class W>
ErrorType Routing::AddSolutionCandidate(const SolutionCandidate<W>& candidate, SolutionCandidateList<W>* list,
                                        W* best) {
  using Node = typename SolutionCandidateList<W>::Node;
  Node* at = list->First();
  while (at != list->Zero() && at->element.weight < candidate.weight) at = at->next;
  if (at == list->Zero() || at->element.weight != candidate.weight) {
    const ErrorType error_ck = list->Insert(candidate, at);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (list->Count() > alternatives_ + 1) list->Unlink(list->Last());
  }
  *best = list->First()->element.weight;
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTING_H_

// HNR: the route search job. A Routing whose Perform runs a bidirectional
// search over the road graph of the loaded maps: a forward front from the
// start waypoint and a backward front from the end waypoint, alternating
// node by node. At a node with hierarchy edges only the edges of the node's
// own level and above are followed; stall-on-demand prunes nodes reached
// more cheaply from above; a border node links to the same junction in the
// neighbouring maps at no cost. Each meeting of the fronts is a solution
// candidate; the lightest become route paths (assembly, with the shortcuts
// unpacked into base edges).
//
// Two instances of the search: 32-bit weights when no avoidance flag is
// set, 64-bit weights otherwise, where every avoided toll, motorway or ferry
// road adds its weight to the upper 32 bits, so that the search minimises
// the avoided weight first and the ordinary weight second.
//
// Trace channels: "HNRStats", "HNRSettledNodes", "HNRCountryCrossing",
// "RouteDecompression".
//
// Runs on the worker's thread (or the caller's with Run); reads the graph
// through the leaf graph manager, whose cache is shared under its mutex.
#ifndef LIBQELD_NAV_ROUTING_HNR_H_
#define LIBQELD_NAV_ROUTING_HNR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/routing/routing.h"
#include "libqeld/nav/routing/turning_restriction_fix.h"

namespace libqeld {
namespace nav {
namespace routing {

template <class W>
class HnrSearch;

class HNR : public Routing {
 public:
  HNR() = default;
  ~HNR() override;

  const char* Name() const override { return "HNR"; }
  ErrorType Perform() override;

  // The repair of restricted turns (null: the default, TurningRestrictionFix).
  // Not owned; set while idle.
  void SetTurnRestrictionCorrection(TurnRestrictionCorrection* correction) { correction_ = correction; }
  TurnRestrictionCorrection* GetTurnRestrictionCorrection() {
    return correction_ != nullptr ? correction_ : &defaultCorrection_;
  }

  // Process-wide: every search takes its steps the plain way (each walk of
  // a node's edges to its end; each stall walk asks whether the node's leaf
  // graph is cached, then prepares its iterator through the manager)
  // instead of the shortened ones. Both give the same routes, settled and
  // visited nodes and graph lookups; the plain way stays for the
  // differential test.
  static void SetPlainSteps(bool plain);

  // Process-wide: a stall walks the edges of every node it reaches, loading
  // the node's leaf graph when the cache lacks it (the plain way), instead
  // of passing over nodes whose leaf graph is not cached. A stall only
  // prunes, so both give the same routes; passing over loads no graph for a
  // stall but may leave more nodes to settle. The plain way stays for the
  // differential test.
  static void SetStallsLoadGraphs(bool load);

  // The nodes the last Perform's search settled in all, both fronts up to
  // where it stopped (0 before the first; a route along one edge counts its
  // two ends, as its path does). A route path's settledNodes is the count
  // when its meeting was found.
  uint32_t GetTotalSettledNodes() const { return totalSettled_; }

  // A debug tally for benchmarks: the step of a search that the graph
  // lookups which follow belong to, with the level it works at (the level
  // of the edge that reached the settled node, or of the shortcut being
  // unpacked). Told on the searching thread; nothing else changes.
  enum class LoadStep : uint8_t {
    kSeed,           // the start and end nodes, border crossings
    kForward,        // settling a node of the forward search
    kBackward,       // settling a node of the backward search
    kForwardStall,   // stalling from a node of the forward search
    kBackwardStall,  // stalling from a node of the backward search
    kUnpack,         // route assembly: one level of a shortcut's hops
    kAssemble,       // route assembly: the base edges of the route
  };
  static constexpr uint32_t kLoadStepCount = 7;
  using LoadStepObserver = void (*)(LoadStep step, uint32_t level);
  // Process-wide; null (the default) tells no one.
  static void SetLoadStepObserver(LoadStepObserver observer);

 private:
  template <class W>
  friend class HnrSearch;

  template <class W>
  ErrorType Calculate();

  TurningRestrictionFix defaultCorrection_;
  TurnRestrictionCorrection* correction_ = nullptr;
  uint32_t totalSettled_ = 0;
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_HNR_H_

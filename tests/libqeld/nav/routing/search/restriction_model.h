// The turn restrictions of a generator model, read straight from the model
// (never from a product): a route's road elements as model edges, the
// restricted sequences it drives, and a restriction-aware Dijkstra over
// (node, last three road elements) with the engine's rules (no U-turn along
// the road element just driven; directions and weights of the reference
// router). The oracle of the route repair and the patch calculation tests;
// compiled optimised and without the sanitizers in a sanitizer build (its
// searches over every (node, history) state are most of those tests' time,
// and it is their reference, not the engine under test).
#ifndef TESTS_LIBQELD_NAV_ROUTING_SEARCH_RESTRICTION_MODEL_H_
#define TESTS_LIBQELD_NAV_ROUTING_SEARCH_RESTRICTION_MODEL_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <random>
#include <tuple>
#include <vector>

#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/reference_route.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {

// A road element driven: the model edge and the node it arrives at.
struct Driven {
  uint32_t edge = 0;
  uint32_t to = 0;
  bool operator==(const Driven& other) const { return edge == other.edge && to == other.to; }
  bool operator<(const Driven& other) const { return std::tie(edge, to) < std::tie(other.edge, other.to); }
};

// Adds about `share` x nodes random restrictions over a via node and as many
// over one via edge, each made of edges that meet at their via nodes.
void AddRandomRestrictions(roadmapgen::Network* network, double share, uint32_t seed);

class RestrictionModel {
 public:
  RestrictionModel(const roadmapgen::Network& network, const roadmapgen::ReferenceRouter& reference);

  // Whether leaving the last arrival's node along `next` is forbidden after
  // the arrivals `history` (oldest first).
  bool Forbidden(const std::vector<Driven>& history, uint32_t next) const { return Matching(history, next) > 0; }
  // The number of restrictions that forbid it.
  uint32_t Matching(const std::vector<Driven>& history, uint32_t next, uint32_t* via = nullptr) const;

  // The number of restricted sequences along `route`.
  uint32_t Violations(const std::vector<Driven>& route) const;

  struct State {
    uint32_t node;
    std::vector<Driven> history;  // at most three, oldest first
    bool operator<(const State& other) const {
      return std::tie(node, history) < std::tie(other.node, other.history);
    }
  };

  // Restriction-aware costs of every state reachable from `origin` (cost 0).
  std::map<State, uint64_t> Costs(const State& origin) const { return Costs({{origin, 0}}); }
  // From several seeds with their costs.
  std::map<State, uint64_t> Costs(const std::vector<std::pair<State, uint64_t>>& seeds) const;

  // The cheapest restriction-free cost to each node from the states'
  // costs; ~0 for none.
  std::vector<uint64_t> NodeCosts(const std::map<State, uint64_t>& costs) const;

 private:
  const roadmapgen::Network& network_;
  const roadmapgen::ReferenceRouter& reference_;
  std::vector<std::vector<Driven>> adjacent_;
  std::vector<std::vector<uint32_t>> byLast_;
};

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_ROUTING_SEARCH_RESTRICTION_MODEL_H_

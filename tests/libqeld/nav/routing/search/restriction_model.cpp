/*
 * Holds turn restrictions as edge sequences with the nodes between them, and searches for cheapest
 * routes that drive none of them. Restrictions have to be in the network before the model is
 * built, because the constructor indexes them once. Matching is the single test of a turn:
 * Violations applies it along a finished route, Costs before each expansion. NodeCosts then
 * reduces the per-state costs to one value per node.
 */
#include "tests/libqeld/nav/routing/search/restriction_model.h"

#include <algorithm>
#include <queue>
#include <random>

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {

// Skipped attempts are not retried, so fewer restrictions than planned may result, and duplicates
// can occur.
void AddRandomRestrictions(roadmapgen::Network* network, double share, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::vector<uint32_t>> at(network->nodes.size());
  for (uint32_t e = 0; e < network->edges.size(); ++e) {
    const roadmapgen::Edge& edge = network->edges[e];
    // A loop would be listed twice at its node.
    if (edge.from == edge.to) continue;
    at[edge.from].push_back(e);
    at[edge.to].push_back(e);
  }
  auto other = [&](uint32_t e, uint32_t node) {
    const roadmapgen::Edge& edge = network->edges[e];
    return edge.from == node ? edge.to : edge.from;
  };
  // Attempts of both kinds together: share 0.5 on 400 nodes gives 200, half with one via node and
  // half with two.
  const uint32_t count = static_cast<uint32_t>(share * network->nodes.size());
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = std::uniform_int_distribution<uint32_t>(0, network->nodes.size() - 1)(random);
    if (at[v].size() < 2) continue;
    auto pick = [&](const std::vector<uint32_t>& list) {
      return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(random)];
    };
    const uint32_t in = pick(at[v]);
    uint32_t out = pick(at[v]);
    if (out == in) continue;
    roadmapgen::TurnRestriction r;
    if (i % 2 == 0) {
      r.edges = {in, out};
      r.via = {v};
    } else {
      // The middle edge runs from v to w, so the third edge is picked among those meeting at w.
      const uint32_t w = other(out, v);
      if (at[w].size() < 2) continue;
      const uint32_t last = pick(at[w]);
      if (last == out) continue;
      r.edges = {in, out, last};
      r.via = {v, w};
    }
    network->restrictions.push_back(r);
  }
}

RestrictionModel::RestrictionModel(const roadmapgen::Network& network, const roadmapgen::ReferenceRouter& reference)
    : network_(network), reference_(reference), adjacent_(network.nodes.size()), byLast_(network.edges.size()) {
  // Indexed by final edge, so a turn onto an edge checks just the restrictions ending there.
  for (uint32_t i = 0; i < network.restrictions.size(); ++i) byLast_[network.restrictions[i].edges.back()].push_back(i);
  for (uint32_t e = 0; e < network.edges.size(); ++e) {
    const roadmapgen::Edge& edge = network.edges[e];
    // An edge open both ways is entered at both ends, each entry naming the node it arrives at.
    if (reference.Open(0, e, true)) adjacent_[edge.from].push_back({e, edge.to});
    if (reference.Open(0, e, false)) adjacent_[edge.to].push_back({e, edge.from});
  }
}

uint32_t RestrictionModel::Matching(const std::vector<Driven>& history, uint32_t next, uint32_t* via) const {
  uint32_t count = 0;
  for (uint32_t index : byLast_[next]) {
    const roadmapgen::TurnRestriction& r = network_.restrictions[index];
    const size_t k = r.via.size();
    if (history.size() < k) continue;
    bool match = true;
    for (size_t j = 0; j < k && match; ++j) {
      // Compares the newest k arrivals: with three in the history and k = 2, entries 1 and 2.
      // Checking the node too keeps an edge driven the other way from matching.
      const Driven& d = history[history.size() - k + j];
      match = d.edge == r.edges[j] && d.to == r.via[j];
    }
    if (match) {
      ++count;
      // Left untouched without a match; with several, the last one found wins.
      if (via != nullptr) *via = static_cast<uint32_t>(k);
    }
  }
  return count;
}

uint32_t RestrictionModel::Violations(const std::vector<Driven>& route) const {
  uint32_t count = 0;
  std::vector<Driven> history;
  for (const Driven& d : route) {
    if (Forbidden(history, d.edge)) ++count;
    history.push_back(d);
  }
  return count;
}

std::map<RestrictionModel::State, uint64_t> RestrictionModel::Costs(
    const std::vector<std::pair<State, uint64_t>>& seeds) const {
  std::map<State, uint64_t> best;
  using Item = std::pair<uint64_t, State>;
  // Reversed comparison, as priority_queue otherwise yields the largest cost first.
  auto later = [](const Item& a, const Item& b) { return a.first > b.first; };
  std::priority_queue<Item, std::vector<Item>, decltype(later)> open(later);
  for (const auto& seed : seeds) {
    auto found = best.find(seed.first);
    if (found != best.end() && found->second <= seed.second) continue;
    best[seed.first] = seed.second;
    open.push({seed.second, seed.first});
  }
  while (!open.empty()) {
    const Item item = open.top();
    open.pop();
    // A cheaper path reached this state after the entry was queued, so the entry is stale.
    if (best[item.second] < item.first) continue;
    const State& s = item.second;
    for (const Driven& d : adjacent_[s.node]) {
      if (!s.history.empty() && s.history.back().edge == d.edge) continue;  // no U-turn
      if (Forbidden(s.history, d.edge)) continue;
      State t{d.to, s.history};
      t.history.push_back(d);
      // Dropping the oldest arrival keeps the set of states finite, yet leaves enough for
      // restrictions with up to three via nodes.
      if (t.history.size() > 3) t.history.erase(t.history.begin());
      const uint64_t cost = item.first + reference_.EdgeWeight(0, d.edge);
      auto found = best.find(t);
      if (found == best.end() || cost < found->second) {
        best[t] = cost;
        open.push({cost, t});
      }
    }
  }
  return best;
}

// A node has one state per distinct history, since the cheapest arrival may be barred from a turn
// that a dearer one may take; the minimum over them counts.
std::vector<uint64_t> RestrictionModel::NodeCosts(const std::map<State, uint64_t>& costs) const {
  std::vector<uint64_t> out(network_.nodes.size(), ~uint64_t{0});
  for (const auto& entry : costs) out[entry.first.node] = std::min(out[entry.first.node], entry.second);
  return out;
}

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

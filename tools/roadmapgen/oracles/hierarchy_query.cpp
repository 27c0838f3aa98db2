/*
 * Joins the graphs of several maps into one set of link lists with global node numbers, then finds
 * shortest distances in it by searching from both ends. The constructor fills the lists, which
 * stay fixed afterwards; the two public queries differ only in whether Search filters links by the
 * node's level. Search keeps its labels in member arrays sized once for all nodes and resets the
 * entries it changed before returning, so each query starts with nothing reached and two queries
 * must not overlap.
 */
#include "tools/roadmapgen/oracles/hierarchy_query.h"

#include <algorithm>
#include <map>
#include <queue>
#include <utility>

namespace roadmapgen {

HierarchyQuery::HierarchyQuery(const std::vector<Map>& maps) {
  uint32_t total = 0;
  for (const Map& map : maps) {
    // Running sums: maps of 5 and 3 nodes get offsets 0 and 5, so node 2 of the second map becomes
    // 7.
    offsets_.push_back(total);
    total += static_cast<uint32_t>(map.network->nodes.size());
  }
  level_.assign(total, 0);
  links_[0].assign(total, {});
  links_[1].assign(total, {});
  auto add = [&](uint32_t from, uint32_t to, uint8_t level, const Cost& cost) {
    links_[0][from].push_back(Link{to, level, cost});
    links_[1][to].push_back(Link{from, level, cost});
  };
  std::map<std::pair<int32_t, int32_t>, std::vector<uint32_t>> borders;
  for (size_t m = 0; m < maps.size(); ++m) {
    const Hierarchy& hierarchy = *maps[m].hierarchy;
    for (const BaseArc& arc : hierarchy.base) {
      add(Global(m, arc.from), Global(m, arc.to), 0, arc.cost);
      base_.push_back(Arc{Global(m, arc.from), Global(m, arc.to), arc.cost});
    }
    for (uint32_t n = 0; n < maps[m].network->nodes.size(); ++n) {
      const uint32_t node = Global(m, n);
      level_[node] = hierarchy.node_max_level[n];
      for (const HierarchyCopy& copy : hierarchy.CopiesAt(n)) {
        // Each copy once, from the node it is stored at, in the directions it allows.
        const Cost& cost = hierarchy.CostOf(copy);
        if (copy.direction & 1) links_[0][node].push_back(Link{Global(m, copy.target), copy.level, cost});
        // Bit 2 is travel from the target to this node, which the backward front follows in
        // reverse; direction 3 fills both lists.
        if (copy.direction & 2) links_[1][node].push_back(Link{Global(m, copy.target), copy.level, cost});
      }
      const Node& at = maps[m].network->nodes[n];
      if (at.border) borders[{at.at.x, at.at.y}].push_back(node);
    }
  }
  for (const auto& entry : borders) {
    for (uint32_t a : entry.second) {
      for (uint32_t b : entry.second) {
        if (a == b) continue;
        // The loops visit (a, b) and (b, a), so filling the lists of a alone still links both
        // ways. 0xFF gets the link past the level filter in Search.
        links_[0][a].push_back(Link{b, 0xFF, Cost()});
        links_[1][a].push_back(Link{b, 0xFF, Cost()});
        base_.push_back(Arc{a, b, Cost()});
      }
    }
  }
  for (int d = 0; d < 2; ++d) {
    distance_[d].assign(total, kUnreachable);
    settled_[d].assign(total, 0);
  }
}

uint64_t HierarchyQuery::Distance(uint32_t source, uint32_t target, uint8_t avoid, uint32_t* settled) {
  return Search(source, target, avoid, true, settled);
}

uint64_t HierarchyQuery::PlainDistance(uint32_t source, uint32_t target, uint8_t avoid, uint32_t* settled) {
  return Search(source, target, avoid, false, settled);
}

uint64_t HierarchyQuery::Search(uint32_t source, uint32_t target, uint8_t avoid, bool upward, uint32_t* settled) {
  using Entry = std::pair<uint64_t, uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queues[2];
  uint64_t best = kUnreachable;
  uint32_t count = 0;
  const uint32_t starts[2] = {source, target};
  for (int d = 0; d < 2; ++d) {
    distance_[d][starts[d]] = 0;
    touched_.push_back(starts[d]);
    queues[d].push({0, starts[d]});
  }
  // Both fronts then stop at once, as their first key 0 is not below 0, and nothing is settled.
  if (source == target) best = 0;
  bool done[2] = {false, false};
  int d = 1;
  while (!(done[0] && done[1])) {
    // Alternates the fronts, forward first, until one is done; the other then runs on alone.
    if (!done[1 - d]) d = 1 - d;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>>& queue = queues[d];
    // Improved labels leave their old entries queued. They must go first, or the stop test below
    // would read an outdated key.
    while (!queue.empty() && (settled_[d][queue.top().second] || queue.top().first != distance_[d][queue.top().second])) {
      queue.pop();
    }
    // A front is done once its smallest key cannot improve the best meeting.
    if (queue.empty() || queue.top().first >= best) {
      done[d] = true;
      continue;
    }
    const uint32_t node = queue.top().second;
    const uint64_t weight = queue.top().first;
    queue.pop();
    settled_[d][node] = 1;
    ++count;
    if (distance_[1 - d][node] != kUnreachable) best = std::min(best, weight + distance_[1 - d][node]);
    const uint8_t level = upward ? level_[node] : 0;
    for (const Link& link : links_[d][node]) {
      // Border links always; base arcs at level 0; else the node's own level.
      if (link.level != 0xFF && link.level != level) continue;
      const uint64_t next = weight + link.cost.Under(avoid);
      uint64_t& known = distance_[d][link.to];
      if (next >= known) continue;
      // Recorded once, when the first front reaches the node, and before the label changes; a node
      // missed here would carry its distance into the next query.
      if (known == kUnreachable && distance_[1 - d][link.to] == kUnreachable) touched_.push_back(link.to);
      known = next;
      queue.push({next, link.to});
      if (distance_[1 - d][link.to] != kUnreachable) best = std::min(best, next + distance_[1 - d][link.to]);
    }
  }
  for (uint32_t node : touched_) {
    for (int f = 0; f < 2; ++f) {
      distance_[f][node] = kUnreachable;
      settled_[f][node] = 0;
    }
  }
  touched_.clear();
  // A node settled by both fronts counts twice.
  if (settled != nullptr) *settled = count;
  return best;
}

}  // namespace roadmapgen

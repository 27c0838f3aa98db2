// Reference searches over one or more maps' hierarchies (hierarchy.h), for
// the generator's tests and benchmarks: the upward bidirectional query the
// route search runs (a node of level L relaxes only its edges of level L,
// a node without hierarchy edges its base arcs; border nodes at one
// position in two maps are joined at no cost), and a plain bidirectional
// Dijkstra over the base arcs to compare with.
//
// Nodes are numbered across the maps: the nodes of map 0, then of map 1.
// Weights are the search's 64-bit weights for an avoidance setting
// (Cost::Under). One thread at a time; the maps must outlive the query.
#ifndef TOOLS_ROADMAPGEN_ORACLES_HIERARCHY_QUERY_H_
#define TOOLS_ROADMAPGEN_ORACLES_HIERARCHY_QUERY_H_

#include <cstdint>
#include <vector>

#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/network.h"

namespace roadmapgen {

class HierarchyQuery {
 public:
  static constexpr uint64_t kUnreachable = ~uint64_t{0};

  struct Map {
    const Network* network;
    const Hierarchy* hierarchy;
  };
  struct Arc {
    uint32_t from;
    uint32_t to;
    Cost cost;
  };

  explicit HierarchyQuery(const std::vector<Map>& maps);

  uint32_t NodeCount() const { return static_cast<uint32_t>(level_.size()); }
  uint32_t Global(size_t map, uint32_t node) const { return offsets_[map] + node; }
  // The base graph of all maps, border links (cost 0, both ways) included.
  const std::vector<Arc>& BaseGraph() const { return base_; }

  // The upward bidirectional query; kUnreachable when the fronts never meet.
  uint64_t Distance(uint32_t source, uint32_t target, uint8_t avoid, uint32_t* settled = nullptr);
  // Bidirectional Dijkstra over the base graph.
  uint64_t PlainDistance(uint32_t source, uint32_t target, uint8_t avoid, uint32_t* settled = nullptr);

 private:
  struct Link {
    uint32_t to;
    uint8_t level;  // 0: a base arc or a border link
    Cost cost;
  };
  uint64_t Search(uint32_t source, uint32_t target, uint8_t avoid, bool upward, uint32_t* settled);

  std::vector<uint32_t> offsets_;
  std::vector<uint8_t> level_;               // per node: the greatest level of its hierarchy edges
  std::vector<std::vector<Link>> links_[2];  // per direction (0 forward, 1 backward), per node
  std::vector<Arc> base_;
  std::vector<uint64_t> distance_[2];
  std::vector<char> settled_[2];
  std::vector<uint32_t> touched_;
};

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_ORACLES_HIERARCHY_QUERY_H_

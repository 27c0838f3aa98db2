// Placement: where a road network model's nodes and edges go in the
// leaves of a road-map product, and the base-edge order the engine gives
// them there; the stages after it (hierarchy.h, assembly.h) read both.
//
// Leaves: the complex layer's one index cell (the smallest power of two
// that holds every node with a margin) is split in quarters until no leaf
// holds more than `max_leaf_nodes` nodes; leaves are numbered depth first
// from `first_leaf_id` in quarter order (lower left, lower right, upper
// left, upper right). Within a leaf nodes are ordered by their level (the
// lowest level of the edges stored at them, else of any edge they touch),
// then by model index. An edge is stored at its `from` node; a `to` node in
// another leaf makes it an external edge, the target leaf naming the source
// leaf as a neighbour and the target node naming it in its overlaps. Every
// leaf whose box an edge's shape (or its straight simplex line) reaches
// names the edge's leaf as a neighbour as well, and its index tag's overlap
// level is the lowest level of those edges, so that a box search over it
// reads them too. A quarter that the split leaves without nodes but that an
// edge runs across becomes an empty leaf (no nodes, no edges) with those
// neighbours and that overlap level; empty leaves are numbered after the
// others, in quarter order. The simplex layer has the same leaves and nodes
// with edge shapes left out.
//
// Single-threaded unless a function takes `threads`; equal input and
// options give equal placements.
#ifndef TOOLS_ROADMAPGEN_PLACEMENT_H_
#define TOOLS_ROADMAPGEN_PLACEMENT_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/roadmapgen/network.h"

namespace roadmapgen {

struct PlacementOptions {
  uint32_t max_leaf_nodes = 512;
  uint32_t first_leaf_id = 1;
  // Threads the placement (and the assembly after it) works on (0: the
  // cores this process may run on, at most eight); the result is the same
  // for every count.
  uint32_t threads = 0;
};

// Where the model's nodes and edges went.
struct Placement {
  struct Leaf {
    uint32_t id;
    std::string path;
    std::vector<uint32_t> nodes;  // model node indices in stored order
    std::vector<uint32_t> edges;  // model edge indices in stored order
  };
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  uint32_t cell_log2 = 0;
  std::vector<Leaf> leaves;          // by id order
  std::vector<uint32_t> node_leaf;   // per model node: its leaf id
  std::vector<uint32_t> node_index;  // per model node: its index in the leaf
  std::vector<uint8_t> node_level;   // per model node: its level
};

// One position in the engine's base-edge order at a node: a model edge,
// forward (stored at this node) or reversed (its copy at its `to` node).
struct EdgeSlot {
  uint32_t edge;
  bool reversed;
  bool operator==(const EdgeSlot& other) const { return edge == other.edge && reversed == other.reversed; }
};

// The edge-order model: per model node, its base edges in the order the
// engine's edge iterator gives them at level 0. First the node's group in
// its own leaf graph: forward copies in stored order, then reversed copies
// of edges from the same leaf by source node index (equal sources in stored
// order); then, per overlap leaf in the node's overlap list (ascending leaf
// id here), the reversed copies of that leaf's edges ending at the node in
// that leaf's stored order. Hop values and restriction entries are taken
// from this model, never from the engine. Made on `threads` threads (0:
// the cores this process may run on, at most 8), the same for every count.
std::vector<std::vector<EdgeSlot>> EdgeOrder(const Network& network, const Placement& placement,
                                             uint32_t threads = 0);

// Places the nodes (no encoding).
libqeld::ErrorType Place(const Network& network, const PlacementOptions& options, Placement* out);

// Networks of up to this many nodes get leaves that the route search's leaf
// graph cache holds all at once (CacheFittingLeafNodes): the graphs of the
// whole map then stay within the engine's 256 MB budget (a synthetic
// network asked for 100,000 nodes has a few hundred more).
constexpr uint32_t kCacheFittingNodes = 125000;

// The leaf size the map generator gives a network when none is asked for.
// The route search keeps the leaf graphs of the engine's cache size
// (LeafGraphManager::kDefaultCapacity); a map with no more leaves with nodes
// than that is searched warm without building a graph. For a network of up
// to kCacheFittingNodes nodes: `options.max_leaf_nodes` doubled until its
// leaves with nodes are that few. Larger networks, and those whose leaves
// never get that few (or that Place refuses), keep `options.max_leaf_nodes`.
uint32_t CacheFittingLeafNodes(const Network& network, const PlacementOptions& options);

// A leaf's quarter of the index cell: its offsets from the cell's corner,
// the log2 of its side, and whether a segment's bounding box meets it
// (edges on the border count for both sides).
struct LeafSquare {
  uint32_t offset_x = 0;
  uint32_t offset_y = 0;
  uint32_t log2 = 0;
  int64_t min_x = 0;
  int64_t min_y = 0;
  bool Meets(const Point& a, const Point& b) const {
    const int64_t side = int64_t{1} << log2;
    return std::max<int64_t>(a.x, b.x) >= min_x && std::min<int64_t>(a.x, b.x) <= min_x + side &&
           std::max<int64_t>(a.y, b.y) >= min_y && std::min<int64_t>(a.y, b.y) <= min_y + side;
  }
};

// The square of the leaf with quadtree path `path`.
LeafSquare LeafBox(const Placement& place, const std::string& path);

// The leaves that edges of other leaves run into, along their shapes or
// along the straight line from end to end that the simplex layer draws (a
// segment meets a leaf when its bounding box meets the leaf's square,
// borders included): per such leaf id, the ids of the edges' own leaves and
// the lowest level among those edges.
struct LeafOverlaps {
  std::map<uint32_t, std::set<uint32_t>> sources;
  std::map<uint32_t, uint8_t> levels;
};
// Found on `threads` threads (0: the cores this process may run on, at
// most 8), the same for every count.
LeafOverlaps EdgesRunningInto(const Network& network, const Placement& placement, uint32_t threads = 0);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_PLACEMENT_H_

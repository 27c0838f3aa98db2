// Assembly: a road network model (network.h) written as a road-map product
// with the test kit's format writers.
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
// Every per-edge file follows the stored edge order: weights (base = time
// in 1/100 s, factor = speed in cm/s), maneuvers (neighbour paths from the
// turn restrictions, see RestrictionPaths), navigation (a record for an
// edge with a junction kind, lanes or lane connections: content symbol of
// lane count and kinds, one lane symbol per lane in stored order, list A
// the connections onto the forward copy, list B onto the reversed copy,
// each one direction code and the lane numbers arriving lane, leaving
// lane; see LaneConnectionPaths), strands (an edge's street names: its
// plain name and its names in further languages) and the edge's area. The
// hierarchy entries of
// all three profiles hold the highway hierarchy when the options ask for
// it (hierarchy.h), else no hierarchy edges; a border node's count word
// carries the border bit either way. Street names become words of
// the word dictionary and street-name records (plain names in language 0,
// then the names in further languages in theirs). Areas (AreaNumbers) go
// into the area tree (boxes cut to the index cell, a whole-map area the
// cell) and the countries data (the map's own country first, country codes
// by that position, each country's point the middle of its box, no
// states); settlements into one settlement leaf with ids after the areas',
// each listing its area; the names of areas and settlements in every
// language into the area and settlement names under those ids. The word
// references list, per word, the streets by the areas their edges lie in,
// the settlements by their areas, and the areas whose names use it. The
// language list holds language 0 as the map's default and every further
// language its names use.
//
// Limits checked before anything is written (kErrOverflow): 255 edges at a
// node, 1024 symbols in a codebook, leaf ids below 2^22, 256 distinct
// speeds. Refused (kErrArgument): an edge of zero length (all its points at
// one place: the engine's point decoder passes over it), name indices
// beyond the model's names.
//
// Single-threaded; equal input and options give equal bytes.
#ifndef TOOLS_ROADMAPGEN_ASSEMBLY_H_
#define TOOLS_ROADMAPGEN_ASSEMBLY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/roadmapgen/network.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/legacy_namespace.h"

namespace roadmapgen {

struct Hierarchy;
struct HierarchyOptions;

// A house-number range of an edge's plain street name: numbers `first` to
// `last` on side 1 or 2 (0 both sides), of one parity unless
// `both_parities`, running against the edge when `reversed`.
struct HouseNumberRange {
  uint32_t first = 0;
  uint32_t last = 0;
  uint8_t side = 1;
  bool both_parities = false;
  bool reversed = false;
};

struct AssemblyOptions {
  std::string name = "roads";  // archive name
  uint32_t max_leaf_nodes = 512;
  uint32_t first_leaf_id = 1;
  // With options: the hierarchy entries of every profile hold the highway
  // hierarchy built with them (hierarchy.h); without: no hierarchy edges.
  const HierarchyOptions* hierarchy = nullptr;
  // Per model edge, its ranges (ascending first numbers) in the geocoding
  // sections; without: no house-number ranges.
  const std::vector<std::vector<HouseNumberRange>>* ranges = nullptr;
  // Threads the product's layers are encoded on (0: the cores this process
  // may run on, at most eight); the product is the same for every count.
  uint32_t threads = 0;
  // Told how far the assembly is: ("hierarchy", percent of the profiles
  // done) when it builds them, then ("assembly", percent of the leaves
  // whose edges are in). Null: not told.
  std::function<void(const char* phase, uint32_t percent)> progress;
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

// The neighbour paths (turn restrictions) of every model edge: the paths on
// its forward copy (travel from `from` to `to`) and on its reversed copy.
// A path holds the numbers of the edges travelled before the forbidden one,
// each its position in EdgeOrder at the via node it arrives at, oldest
// first, so that the engine's history of arrival numbers matches it.
// kErrArgument when a restriction's edges do not meet at its via nodes;
// kErrOverflow for more than two via edges or a number above 14.
struct EdgePaths {
  std::vector<std::vector<uint8_t>> forward;
  std::vector<std::vector<uint8_t>> backward;
};
libqeld::ErrorType RestrictionPaths(const Network& network, const std::vector<std::vector<EdgeSlot>>& order,
                                    std::vector<EdgePaths>* out);

// The lane connections of every model edge as its navigation record holds
// them, on the copy travelled away from the via node (forward when the
// edge leaves it at its `from`): the arriving edge's number at the via
// node (its position in EdgeOrder there, as for restrictions) and the two
// lane indices. kErrArgument when the edges do not meet at the via node
// or a lane index is beyond its edge's lanes; kErrOverflow for a number
// above 14.
struct LanePath {
  uint8_t number;
  uint8_t from_lane;
  uint8_t to_lane;
  bool operator==(const LanePath& other) const {
    return number == other.number && from_lane == other.from_lane && to_lane == other.to_lane;
  }
};
struct EdgeLanePaths {
  std::vector<LanePath> forward;
  std::vector<LanePath> backward;
};
libqeld::ErrorType LaneConnectionPaths(const Network& network, const std::vector<std::vector<EdgeSlot>>& order,
                                       std::vector<EdgeLanePaths>* out);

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

// The product's area ids. Model areas are numbered in post-order from 1,
// countries (areas without a parent) in model order, children in model
// order; a model without areas gets one country, id 1, named by its
// dataset code and covering the map. The map's own country is the country
// whose areas hold the most edges (the first of equals). Settlement ids
// follow the areas: settlement i is `first_settlement` + i. An edge's or
// settlement's area -1 is the map's own country.
struct AreaNumbers {
  std::vector<Area> areas;        // the product's areas in model order
  std::vector<uint32_t> ids;      // per area: its id; 0 when its parents loop
  std::vector<uint32_t> min_ids;  // per area: the first id of its subtree
  std::vector<uint32_t> countries;  // country ids, the map's own first, then ascending
  uint32_t own_country = 0;         // index in `areas`
  uint32_t first_settlement = 0;

  // The id of the area with model index `area` (-1: the own country).
  uint32_t Id(int32_t area) const { return ids[area < 0 ? own_country : static_cast<size_t>(area)]; }
};
AreaNumbers NumberAreas(const Network& network);

// Gives the memory the allocator holds free back to the system, so that
// what one stage freed does not count again in the peak of the next (many
// small blocks freed amid the heap stay resident otherwise).
void ReleaseFreeMemory();

// Places the nodes (no encoding).
libqeld::ErrorType Place(const Network& network, const AssemblyOptions& options, Placement* out);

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
uint32_t CacheFittingLeafNodes(const Network& network, const AssemblyOptions& options);

// The whole product; `placement` may be null; `hierarchies`, when given,
// receives the hierarchy of each profile (shortest, fastest, pedestrian)
// when the options ask for them (without, each one's memory goes once it
// is written); `hierarchy_report`, when given, their HierarchyReport lines
// in the same order.
libqeld::ErrorType Assemble(const Network& network, const AssemblyOptions& options, testkit::RoadMapBuilder* out,
                            Placement* placement, std::vector<Hierarchy>* hierarchies = nullptr,
                            std::string* hierarchy_report = nullptr);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_ASSEMBLY_H_

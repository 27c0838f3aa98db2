// Road networks, written as scenarios: a test names the maps, their
// leaves, nodes and base edges (with their weights, neighbour paths, taint
// flags, navigation records and strands) and the hierarchy edges and
// shortcut hops of each routing variant, and the builder turns them into the
// inputs of the format writers:
//
//   geometry    LeafModel / GeometryHeaderWriter (road_geometry_writer.h);
//   weights     WeightsHeaderWriter + WeightsLeaf (base value and factor
//               tables built from the values the edges use);
//   maneuvers   ManeuversHeaderWriter + ManeuversLeaf, items in the order
//               the leaf graph reads them (below);
//   navigation  NavigationHeaderWriter + NavigationLeaf (records absent
//               unless given);
//   hierarchy   ErhWriter with one HnrLeaf record per leaf, HscWriter with
//               the hop lists, for every variant (0 shortest, 1 fastest,
//               2 pedestrian);
//   strands     StrandsWriter (street_data_writer.h) when edges name one.
//
//   RoadNetworkBuilder net("A");
//   RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12);
//   uint32_t p = leaf.Node(100, 100), q = leaf.Node(400, 100);
//   leaf.Edge(EdgeModel::InLeaf(p, q)).Weights(250, 120);
//   leaf.Hnr(kFastest, p).edges.push_back(HnrEdge::InLeaf(q, 1).Weight(500));
//   RoadMapBuilder map = net.Build();          // then map.Product()
//
// Maneuvers order (per leaf): before the counts of an edge, the taint flags
// of every node up to the edge's source that were not written yet (eight
// flags to a taint byte symbol, most significant bit first, the leaf's
// first flag starting a byte); none after the last edge's source. Then the
// edge's count pair (forward, backward), its forward paths and, unless the
// edge ends in no node (terminal end), its backward paths.
//
// Edges of a leaf are written grouped by source node in node order (the
// order the geometry requires); within a source node they keep the order
// the test gave. Every per-edge file follows that order.
//
// HNR leaf record (".erh", per node in node order; MB group k is the
// unsigned multi-bit value over bit-width group k of the entry):
//   count word (group 0): edge count, bit 15 the border flag;
//   per edge: level byte (level << 4 | shortcut level, level codebook),
//   flags byte (flags codebook: bits 0-1 direction; direction 3: bits 2-3
//   the toll direction; direction 1 or 2: bit 2 the toll bit; then one
//   presence bit each for extra weight 1, motorway, extra weight 2, ferry),
//   weight (scale bit 1: group 4 holding weight / 100; 0: group 5), the
//   optional weights present (toll when the toll direction is not 0, then
//   extra 1, motorway, extra 2, ferry: scale bit, coarse group 6-10 or fine
//   group 11-15), the target bit (1 another leaf: signed group 1 leaf
//   delta, group 2 node index; 0 this leaf: signed group 3 node delta).
// A weight is written coarse when it is a non-zero multiple of 100.
//
// Classes: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_ROAD_NETWORK_BUILDER_H_
#define TOOLS_FORMATS_ROAD_NETWORK_BUILDER_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/formats/road_geometry_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/street_data_writer.h"

namespace formats {

// Routing variants of the hierarchy entries and of the map's slots.
enum HnrVariant : uint32_t { kShortest = 0, kFastest = 1, kPedestrian = 2 };

// One hierarchy edge as stored at its source node.
struct HnrEdge {
  uint8_t level = 1;
  uint8_t shortcut_level = 0;
  uint8_t direction = 3;
  uint8_t toll_direction = 0;  // direction 3: 0-3; 1 or 2: 0 or the direction itself
  uint32_t weight = 0;
  std::optional<uint32_t> toll_weight;  // written when toll_direction is not 0 (0 when unset)
  std::optional<uint32_t> extra_weight1;
  std::optional<uint32_t> motorway_weight;
  std::optional<uint32_t> extra_weight2;
  std::optional<uint32_t> ferry_weight;
  bool other_leaf = false;
  int32_t leaf_delta = 0;  // other leaf: target leaf id - this leaf id
  uint32_t node = 0;       // the target's node index (this leaf: stored as a delta)

  static HnrEdge InLeaf(uint32_t node, uint8_t level) {
    HnrEdge edge;
    edge.node = node;
    edge.level = level;
    return edge;
  }
  static HnrEdge ToLeaf(int32_t leaf_delta, uint32_t node, uint8_t level) {
    HnrEdge edge = InLeaf(node, level);
    edge.other_leaf = true;
    edge.leaf_delta = leaf_delta;
    return edge;
  }
  HnrEdge& Weight(uint32_t value) { weight = value; return *this; }
  HnrEdge& Direction(uint8_t value) { direction = value; return *this; }
  HnrEdge& Shortcut(uint8_t value) { shortcut_level = value; return *this; }
  HnrEdge& Toll(uint8_t direction_value, uint32_t value) {
    toll_direction = direction_value;
    toll_weight = value;
    return *this;
  }
  HnrEdge& Motorway(uint32_t value) { motorway_weight = value; return *this; }
  HnrEdge& Ferry(uint32_t value) { ferry_weight = value; return *this; }
  HnrEdge& Extra1(uint32_t value) { extra_weight1 = value; return *this; }
  HnrEdge& Extra2(uint32_t value) { extra_weight2 = value; return *this; }

  uint8_t LevelByte() const { return static_cast<uint8_t>(level << 4 | (shortcut_level & 0x0F)); }
  uint8_t FlagsByte() const;
};

struct HnrNode {
  bool border = false;
  std::vector<HnrEdge> edges;
  // Raw override of the stored edge count (hostile records).
  std::optional<uint32_t> raw_count;
};

// The bit-width groups the network builder gives every ".erh" entry: wide
// enough for its count words, weights and deltas.
std::vector<MultiBitLayout> DefaultHnrGroups();
// Adds to the entry's level and flags codebooks every byte the nodes use.
void AddHnrSymbols(const std::vector<HnrNode>& nodes, ErhWriter* erh);
// The HNR record of one leaf (`nodes` in node order); kErrArgument when the
// entry's codebooks lack a symbol, kErrOverflow when a value does not fit
// its group.
libqeld::ErrorType HnrLeaf(const ErhWriter& erh, const std::vector<HnrNode>& nodes, std::vector<uint8_t>* out);

// A base edge of a scenario: its geometry and what the other files say of it.
struct RoadEdge {
  EdgeModel geometry;
  uint32_t base_value = 100;
  uint32_t factor = 100;
  std::vector<std::vector<uint8_t>> forward_paths;   // neighbour paths, numbers 0-14
  std::vector<std::vector<uint8_t>> backward_paths;  // not written for a terminal end
  NavigationRecordModel navigation;
  std::optional<uint32_t> strand;  // the strand index of the edge block
  // The street name ids of a strand of its own, for an edge that carries
  // several names (its names in several languages); takes the place of
  // `strand`.
  std::vector<uint32_t> streets;
  // The area of the strand of its own (with `streets`); a strand by index
  // lies in area 1.
  uint32_t area = 1;
  // A strand of no street in `area`: an unnamed road that still lies in
  // its areas.
  bool area_only = false;

  RoadEdge& Weights(uint32_t base, uint32_t factor_value) {
    base_value = base;
    factor = factor_value;
    return *this;
  }
  RoadEdge& ForwardPath(const std::vector<uint8_t>& path) { forward_paths.push_back(path); return *this; }
  RoadEdge& BackwardPath(const std::vector<uint8_t>& path) { backward_paths.push_back(path); return *this; }
  RoadEdge& Strand(uint32_t index) { strand = index; return *this; }
  RoadEdge& Streets(const std::vector<uint32_t>& ids) { streets = ids; return *this; }
  RoadEdge& Area(uint32_t id) { area = id; return *this; }
  RoadEdge& Unnamed(uint32_t area_id) {
    area = area_id;
    area_only = true;
    return *this;
  }
  RoadEdge& Navigation(const NavigationRecordModel& record) { navigation = record; return *this; }
};

class RoadLeafBuilder {
 public:
  explicit RoadLeafBuilder(uint32_t leaf_id) : geometry_(leaf_id) {}

  RoadLeafBuilder& Box(uint32_t x_offset, uint32_t y_offset, uint32_t log2_width, uint32_t log2_height) {
    geometry_.Box(x_offset, y_offset, log2_width, log2_height);
    return *this;
  }
  // The layer origin the box offsets start from (see LeafModel::Origin).
  RoadLeafBuilder& Origin(int32_t x, int32_t y) {
    geometry_.Origin(x, y);
    return *this;
  }
  // The leaf's quarter path in the index cell (default: by placing order).
  RoadLeafBuilder& Path(const std::string& path) {
    path_ = path;
    return *this;
  }
  RoadLeafBuilder& Neighbour(uint32_t leaf_id, uint16_t level_mask = 511) {
    geometry_.Neighbour(leaf_id, level_mask);
    return *this;
  }
  // The overlap level of the leaf's index tag (RoadMapBuilder::LeafTag;
  // default 9, no overlap loading).
  RoadLeafBuilder& OverlapLevel(uint8_t level) {
    overlap_level_ = level;
    return *this;
  }
  // Adds a node; its index.
  uint32_t Node(int32_t x, int32_t y) { return Node(NodeModel::At(x, y)); }
  uint32_t Node(const NodeModel& node);
  RoadLeafBuilder& Taint(uint32_t node) {
    tainted_.resize(std::max<size_t>(tainted_.size(), node + 1));
    tainted_[node] = true;
    return *this;
  }
  // Adds a base edge; the reference stays valid until the next Edge.
  RoadEdge& Edge(const EdgeModel& edge);
  // Adds a base edge made whole beforehand (its model, weights and records).
  RoadEdge& Edge(RoadEdge&& made) {
    edges_.push_back(std::move(made));
    return edges_.back();
  }
  // The node's hierarchy record of a variant (nodes without one: no edges).
  HnrNode& Hnr(HnrVariant variant, uint32_t node);
  // The hop lists of the variant's ".hsc" leaf, in the order the leaf graph
  // reads them (hop values).
  RoadLeafBuilder& Hops(HnrVariant variant, const std::vector<std::vector<uint16_t>>& lists) {
    hops_[variant] = lists;
    return *this;
  }
  // Raw override: the hopTotal of the variant's ".hsc" leaf.
  RoadLeafBuilder& RawHopTotal(HnrVariant variant, uint32_t total) {
    raw_hop_totals_[variant] = total;
    return *this;
  }
  // Raw override: the whole HNR record of a variant.
  RoadLeafBuilder& RawHnrRecord(HnrVariant variant, const std::vector<uint8_t>& bytes) {
    raw_hnr_[variant] = bytes;
    return *this;
  }

  uint32_t leaf_id() const { return geometry_.leaf_id(); }
  uint32_t node_count() const { return node_count_; }
  // The edges in stored order (grouped by source node).
  std::vector<RoadEdge> StoredEdges() const;
  // The geometry leaf with the edges in stored order.
  LeafModel Geometry() const;
  // The leaf's maneuver items (see the header comment).
  std::vector<ManeuverItem> ManeuverItems(const ManeuversHeaderWriter& header) const;

 private:
  friend class RoadNetworkBuilder;

  LeafModel geometry_;
  std::optional<std::string> path_;
  uint8_t overlap_level_ = RoadMapBuilder::kNoOverlapLevel >> 12;
  uint32_t node_count_ = 0;
  std::vector<RoadEdge> edges_;
  std::vector<bool> tainted_;
  std::map<uint32_t, std::map<uint32_t, HnrNode>> hnr_;  // variant -> node -> record
  std::map<uint32_t, std::vector<std::vector<uint16_t>>> hops_;
  std::map<uint32_t, std::vector<uint8_t>> raw_hnr_;
  std::map<uint32_t, uint32_t> raw_hop_totals_;
};

class RoadNetworkBuilder {
 public:
  explicit RoadNetworkBuilder(const std::string& name) : name_(name) {}

  // The leaf of that id (created on first use).
  RoadLeafBuilder& Leaf(uint32_t leaf_id);
  RoadNetworkBuilder& DatasetCodes(const std::string& identifiers, const std::string& neighbours) {
    identifiers_ = identifiers;
    neighbours_ = neighbours;
    return *this;
  }
  // Leave a variant's hierarchy entries out (the fastest pair is required
  // by the map file).
  RoadNetworkBuilder& WithoutVariant(HnrVariant variant) {
    without_[variant] = true;
    return *this;
  }
  RoadNetworkBuilder& WithoutManeuvers() { without_maneuvers_ = true; return *this; }
  // The complex layer's index: one cell of 2^cell_log2 at the origin
  // (default: the RoadMapBuilder's).
  RoadNetworkBuilder& Cell(uint32_t cell_log2, int32_t origin_x, int32_t origin_y) {
    cell_ = Grid{cell_log2, origin_x, origin_y};
    return *this;
  }
  // Navigation content symbols (NavigationContentSymbol) the records use
  // besides the header's default one: a record's `content` 0 is the
  // default, 1 .. n these in order.
  RoadNetworkBuilder& NavigationContents(const std::vector<std::vector<uint8_t>>& symbols) {
    navigation_contents_ = symbols;
    return *this;
  }
  // Base lane symbols (BaseLaneSymbol) and lane connection shape values
  // the records use besides the header's defaults (a record's lane 0 is
  // the default lane, 1 .. n these in order; shapes are found by value),
  // and the bit layouts of the connection counts and lane numbers.
  RoadNetworkBuilder& NavigationLanes(const std::vector<std::vector<uint8_t>>& lanes,
                                      const std::vector<uint32_t>& shapes, const MultiBitLayout& count_group,
                                      const MultiBitLayout& lane_number_group) {
    navigation_lanes_ = lanes;
    navigation_shapes_ = shapes;
    navigation_count_group_ = count_group;
    navigation_lane_number_group_ = lane_number_group;
    return *this;
  }
  // The geometry header the leaves are written with (default: the test
  // kit's codebooks); the extra types the edges use are added to its book.
  RoadNetworkBuilder& Geometry(const GeometryHeaderWriter& header) {
    geometry_header_ = header;
    return *this;
  }

  // The road map: every entry above written, leaves in the complex layer
  // (one grid cell, each leaf at its own quarter path).
  libqeld::ErrorType Build(RoadMapBuilder* out) const;
  // Build makes the leaves' parts on `threads` threads at once (default
  // one); the map is the same for every count.
  RoadNetworkBuilder& Threads(uint32_t threads) {
    threads_ = threads;
    return *this;
  }
  RoadMapBuilder Build() const;

  // The per-entry pieces, for tests that take one of them apart.
  GeometryHeaderWriter GeometryHeader() const;
  WeightsHeaderWriter WeightsHeader() const;
  ManeuversHeaderWriter ManeuversHeader() const;
  NavigationHeaderWriter NavigationHeader() const;
  libqeld::ErrorType Erh(HnrVariant variant, ErhWriter* out) const;
  HscWriter Hsc(HnrVariant variant) const;
  // A variant's hierarchy records of one leaf, as Hnr holds them, one per
  // node index (node_count entries).
  using LeafRecords = std::function<libqeld::ErrorType(const RoadLeafBuilder& leaf, std::vector<HnrNode>* nodes)>;
  // Its hop lists of one leaf, as Hops holds them; false: the leaf has none
  // given (as a leaf never given Hops).
  using LeafHops = std::function<bool(const RoadLeafBuilder& leaf, std::vector<std::vector<uint16_t>>* lists)>;
  // Encodes the variant's ".erh" and ".hsc" entries now and drops its node
  // records and hop lists: on a large map those take many times the room
  // of the bytes. Build writes the bytes kept (the same it would have made
  // then, as long as the leaves' nodes do not change). The first form
  // encodes the leaves' own records; the second the records and hop lists
  // `records` and `hops` make, each called twice per leaf (for the
  // codebooks, then for the bytes), so that only one leaf's are held at a
  // time. With `threads` above one, leaves are taken on that many threads
  // at once (`records` and `hops` are called from all of them) and the
  // bytes are the same as on one. The error of Erh, or of `records` (of
  // the first leaf in id order that has one).
  libqeld::ErrorType EncodeVariant(HnrVariant variant);
  libqeld::ErrorType EncodeVariant(HnrVariant variant, const LeafRecords& records, const LeafHops& hops,
                                   uint32_t threads = 1);
  // The weights and maneuvers records of one leaf.
  std::vector<WeightsRecord> WeightsRecords(const RoadLeafBuilder& leaf) const;
  // The same with the header made once (Build: every leaf of a large map).
  std::vector<WeightsRecord> WeightsRecords(const WeightsHeaderWriter& header, const RoadLeafBuilder& leaf) const;

  const std::map<uint32_t, RoadLeafBuilder>& leaves() const { return leaves_; }
  uint32_t FirstLeafId() const { return leaves_.empty() ? 0 : leaves_.begin()->first; }

 private:
  std::string name_;
  std::string identifiers_;
  std::string neighbours_;
  std::map<uint32_t, RoadLeafBuilder> leaves_;
  std::map<uint32_t, bool> without_;
  bool without_maneuvers_ = false;
  struct Grid {
    uint32_t cell_log2;
    int32_t origin_x;
    int32_t origin_y;
  };
  std::optional<Grid> cell_;
  std::optional<GeometryHeaderWriter> geometry_header_;
  std::vector<std::vector<uint8_t>> navigation_contents_;
  std::vector<std::vector<uint8_t>> navigation_lanes_;
  std::vector<uint32_t> navigation_shapes_;
  std::optional<MultiBitLayout> navigation_count_group_;
  std::optional<MultiBitLayout> navigation_lane_number_group_;
  struct EncodedVariant {
    std::vector<uint8_t> erh;
    std::vector<uint8_t> hsc;
  };
  std::map<uint32_t, EncodedVariant> encoded_;  // variant -> its entries (EncodeVariant)
  uint32_t threads_ = 1;

  // The leaves' own records and hop lists of a variant.
  LeafRecords OwnRecords(HnrVariant variant) const;
  LeafHops OwnHops(HnrVariant variant) const;
  // The leaves in id order.
  std::vector<std::pair<uint32_t, const RoadLeafBuilder*>> LeavesInOrder() const;
  libqeld::ErrorType ErhFrom(HnrVariant variant, const LeafRecords& records, uint32_t threads, ErhWriter* out) const;
  // With `leaf_bytes`, each leaf's lists are encoded as soon as they are
  // made (HscWriter::raw_leaves) instead of kept.
  void HscFrom(HnrVariant variant, const LeafHops& hops, bool leaf_bytes, uint32_t threads, HscWriter* out) const;
};

// A small two-leaf road map for graph tests, fuzzing and benchmarks (leaves
// 10 and 11, geometry level 0 everywhere; every variant's hierarchy alike):
//
//   leaf 10:  p(0) -e0- q(1) -e1- r(2) -e2 (one-way)-> s(3)
//             p -e3-> dead end;  q -e4 (toll F)-> w(5);  r -e5 (motorway)-> v(6)
//             u(4) -e6 (attribute mask 2)-> w;  w -e7 (ferry)-> v
//             s: border node, overlaps leaf 11
//   leaf 11:  t(0) -f0-> s (leaf 10, external);  t -f1-> x(1)
//
// Base weights: e0 base 250 factor 120, the rest base 100 factor 100.
// Maneuvers: e0 forward path {1, 2}, backward path {0}; f0 backward path
// {3}; q and s tainted.
// Hierarchy:
//   p: level 1 two-way shortcut p-r (hops p->q, q->r) and level 2 one-way
//      shortcut p-t over p-r and r-t;
//   r: level 1 one-way cross-leaf shortcut r-t (hops r->s, s->t); t keeps
//      its record with direction 2;
//   w: level 1 one-way shortcut w-v (hop w->v);
//   x: two level-1 edges x->t equal in every key;
//   s: border, a level 1 shortcut s->t of direction 2 (no hop list: not
//      the carrying copy).
// Hop lists in reading order: leaf 10: p-r {0, 0}, p-t {0, 1}, r-t {0, 1},
// w-v {0}; leaf 11: the two equal x->t edges, no hops.
struct TwoLeafNodes {
  static constexpr uint32_t kP = 0, kQ = 1, kR = 2, kS = 3, kU = 4, kW = 5, kV = 6;  // leaf 10
  static constexpr uint32_t kT = 0, kX = 1;                                          // leaf 11
};
RoadNetworkBuilder TwoLeafNetwork(const std::string& name);

}  // namespace formats

#endif  // TOOLS_FORMATS_ROAD_NETWORK_BUILDER_H_

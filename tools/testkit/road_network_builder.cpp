/*
 * Assembles a road network map from leaves of nodes, edges and hierarchy records. Callers fill
 * RoadLeafBuilder objects; the header functions then scan the leaves to gather codebook symbols,
 * and the leaf writers look those symbols up, so a header must be made after the last change to
 * the leaves it serves. Per-edge records are taken from StoredEdges(), which keeps geometry,
 * weights, maneuvers, navigation and strands in one order. Build() joins the parts, and
 * EncodeVariant() can turn one variant's hierarchy data into bytes early and drop its records.
 */
#include "tools/testkit/road_network_builder.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "tools/testkit/bit_ostream.h"

namespace testkit {

namespace {

// This file's own names: its target may compile it together with other
// sources of the target in one unit (unity build).
namespace road_network_builder {
// Least significant byte first: 258 becomes 02 01 00 00. Path lengths are added to their book with
// AddU32 but looked up through these bytes, so the two layouts have to agree.
std::vector<uint8_t> U32Bytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}
}  // namespace road_network_builder

// One optional weight: scale bit, then the coarse or the fine group.
void WriteHnrWeight(CodeWriter* writer, const MultiBitLayout& coarse, const MultiBitLayout& fine, uint32_t value) {
  // Nonzero multiples of 100 are sent divided by 100: 900 gives bit 1 and 9 in the coarse group,
  // 250 gives bit 0 and 250 in the fine group. Zero takes the fine form although it divides
  // evenly.
  if (value != 0 && value % 100 == 0) {
    writer->Bits(1, 1).MultiBit(coarse, value / 100);
  } else {
    writer->Bits(0, 1).MultiBit(fine, value);
  }
}

void AddByteSymbol(HuffmanCodebookWriter* book, uint8_t symbol) {
  // IndexOf() returns Count() for an absent symbol, so a repeated byte adds nothing. The second
  // argument cycles 1, 2, 3 with the book's size before the insert; the fourth distinct byte gets
  // 1 again.
  if (book->IndexOf({symbol}) == book->Count()) book->AddU8(symbol, 1 + static_cast<uint32_t>(book->Count() % 3));
}

}  // namespace

// Bits 0 and 1 hold the direction; the place of the rest depends on it. The toll takes two bits
// for direction 3, one bit for 1 or 2 and none for 0, then four presence bits follow. Direction 1
// without toll and with only motorway_weight gives 1 | 1 << 4 = 17. The widest case, direction 3,
// ends at bit 7 and fills the byte.
uint8_t HnrEdge::FlagsByte() const {
  uint32_t byte = direction & 3u;
  uint32_t bit = 2;
  if (direction == 3) {
    byte |= (toll_direction & 3u) << bit;
    bit += 2;
  } else if (direction != 0) {
    if (toll_direction != 0) byte |= 1u << bit;
    bit += 1;
  }
  // The order of this list is also the order in which HnrLeaf() writes the weights, so a change
  // here needs the same change there.
  for (bool present : {extra_weight1.has_value(), motorway_weight.has_value(), extra_weight2.has_value(),
                       ferry_weight.has_value()}) {
    if (present) byte |= 1u << bit;
    ++bit;
  }
  return static_cast<uint8_t>(byte);
}

std::vector<MultiBitLayout> DefaultHnrGroups() {
  // HnrLeaf() picks groups by fixed index and refuses any count but 16. It uses 0 for count words,
  // 1 to 3 for edge targets, 4 and 5 for the edge weight, 6 to 10 for the coarse form of the other
  // weights and 11 to 15 for their fine form, each five above its coarse partner.
  std::vector<MultiBitLayout> groups(16, MultiBitLayout{6, 12, 20});
  groups[0] = MultiBitLayout{4, 16};        // count words: border in bit 15
  groups[1] = MultiBitLayout{3, 8, 23};     // leaf deltas (signed)
  groups[3] = MultiBitLayout{4, 10, 24};    // node deltas (signed)
  return groups;
}

// Has to see a node list before HnrLeaf() encodes it: a level or flags byte missing from the books
// makes that leaf fail with kErrArgument.
void AddHnrSymbols(const std::vector<HnrNode>& nodes, ErhWriter* erh) {
  for (const HnrNode& node : nodes) {
    for (const HnrEdge& edge : node.edges) {
      AddByteSymbol(&erh->level_book, edge.LevelByte());
      AddByteSymbol(&erh->flags_book, edge.FlagsByte());
    }
  }
}

libqeld::ErrorType HnrLeaf(const ErhWriter& erh, const std::vector<HnrNode>& nodes, std::vector<uint8_t>* out) {
  BitOStream bits;
  CodeWriter writer(&bits);
  const std::vector<MultiBitLayout>& g = erh.groups;
  if (g.size() != 16) return libqeld::kErrArgument;
  for (size_t n = 0; n < nodes.size(); ++n) {
    const HnrNode& node = nodes[n];
    // raw_count replaces only the number in the count word. The loop below still writes each edge
    // of the node, so the two can differ.
    const uint32_t count = node.raw_count ? *node.raw_count : static_cast<uint32_t>(node.edges.size());
    // The mask keeps a large count from touching bit 15, which marks a border node: a border node
    // with one edge is written as 0x8001.
    writer.MultiBit(g[0], (count & 0x7FFFu) | (node.border ? 0x8000u : 0u));
    for (const HnrEdge& edge : node.edges) {
      const size_t level = erh.level_book.IndexOf({edge.LevelByte()});
      const size_t flags = erh.flags_book.IndexOf({edge.FlagsByte()});
      // Count() stands for "not found" and is no valid symbol index, so the leaf is refused before
      // either code is written.
      if (level == erh.level_book.Count() || flags == erh.flags_book.Count()) return libqeld::kErrArgument;
      erh.level_book.WriteCode(&bits, level);
      erh.flags_book.WriteCode(&bits, flags);
      if (edge.weight != 0 && edge.weight % 100 == 0) {
        writer.Bits(1, 1).MultiBit(g[4], edge.weight / 100);
      } else {
        writer.Bits(0, 1).MultiBit(g[5], edge.weight);
      }
      // The toll weight depends on toll_direction, not on whether a weight was set: a toll edge
      // without toll_weight still writes a 0.
      if (edge.toll_direction != 0) WriteHnrWeight(&writer, g[6], g[11], edge.toll_weight.value_or(0));
      if (edge.extra_weight1) WriteHnrWeight(&writer, g[9], g[14], *edge.extra_weight1);
      if (edge.motorway_weight) WriteHnrWeight(&writer, g[7], g[12], *edge.motorway_weight);
      if (edge.extra_weight2) WriteHnrWeight(&writer, g[10], g[15], *edge.extra_weight2);
      if (edge.ferry_weight) WriteHnrWeight(&writer, g[8], g[13], *edge.ferry_weight);
      // A target in another leaf is a signed leaf step plus a plain node index; a target in this
      // leaf is the signed distance from the current node. An edge from node 5 to node 2 writes
      // -3.
      if (edge.other_leaf) {
        writer.Bits(1, 1).MultiBitSigned(g[1], edge.leaf_delta).MultiBit(g[2], edge.node);
      } else {
        writer.Bits(0, 1).MultiBitSigned(g[3], static_cast<int32_t>(edge.node) - static_cast<int32_t>(n));
      }
    }
  }
  writer.Align();
  // The status of the chained writes is read once, after the last of them. *out is assigned only
  // when there was no error, so a failed leaf leaves the caller's bytes as they were.
  if (writer.Status() != libqeld::kErrNone) return writer.Status();
  *out = bits.Bytes();
  return libqeld::kErrNone;
}

// The result is the node's index, counted from 0 in call order. Edges, Hnr() and Taint() refer to
// nodes by this number, so inserting a node earlier shifts the later ones.
uint32_t RoadLeafBuilder::Node(const NodeModel& node) {
  geometry_.Node(node);
  return node_count_++;
}

// The reference points into a vector, and the next Edge() call may move its elements. Finish
// setting up one edge before adding another.
RoadEdge& RoadLeafBuilder::Edge(const EdgeModel& edge) {
  RoadEdge road;
  road.geometry = edge;
  edges_.push_back(road);
  return edges_.back();
}

// Creates the record on first use. The index is not checked against the added nodes; OwnRecords()
// grows the leaf's list to fit a higher one.
HnrNode& RoadLeafBuilder::Hnr(HnrVariant variant, uint32_t node) { return hnr_[variant][node]; }

// Edges of one source keep the order they were added in, hence the stable sort: sources 2, 0, 2
// become 0, 2, 2 with the earlier 2 still ahead. Sorting a copy leaves edges_ and the references
// given out by Edge() untouched.
std::vector<RoadEdge> RoadLeafBuilder::StoredEdges() const {
  auto by_source = [](const RoadEdge& a, const RoadEdge& b) { return a.geometry.source < b.geometry.source; };
  std::vector<RoadEdge> edges = edges_;
  // Builders that add the edges node by node (the map generator's) need no
  // sort, which would move every edge with its paths and shape again.
  if (!std::is_sorted(edges.begin(), edges.end(), by_source)) std::stable_sort(edges.begin(), edges.end(), by_source);
  return edges;
}

LeafModel RoadLeafBuilder::Geometry() const {
  // Edges are appended to a copy, so repeated calls do not pile them up in geometry_.
  LeafModel leaf = geometry_;
  for (const RoadEdge& edge : StoredEdges()) leaf.Edge(edge.geometry);
  return leaf;
}

// Gives the items in stream order: the taint bytes that are due, the edge's counts, then its
// paths. The header must come from ManeuversHeader() of a network that holds this leaf, otherwise
// a lookup may yield Count() instead of a symbol.
std::vector<ManeuverItem> RoadLeafBuilder::ManeuverItems(const ManeuversHeaderWriter& header) const {
  std::vector<ManeuverItem> items;
  uint32_t flags_written = 0;
  uint8_t byte = 0;
  // Taint bytes are written whole: the flags of a byte are known once the
  // byte's first flag is due.
  auto taint = [&](uint32_t node) {
    // Only nodes 0, 8, 16 and so on add an item, which covers eight nodes with the lowest in the
    // top bit: taints on nodes 1 and 3 give 0x40 | 0x10 = 0x50. Nodes past the end of tainted_
    // count as not tainted.
    if (node % 8 == 0) {
      byte = 0;
      for (uint32_t k = 0; k < 8; ++k) {
        if (node + k < tainted_.size() && tainted_[node + k]) byte = static_cast<uint8_t>(byte | (0x80u >> k));
      }
      items.push_back({ManeuverItem::kTaint, header.taints.IndexOf({byte}), {}});
    }
  };
  auto paths = [&](const std::vector<std::vector<uint8_t>>& list) {
    for (const std::vector<uint8_t>& path : list) {
      items.push_back({ManeuverItem::kPath, header.path_lengths.IndexOf(road_network_builder::U32Bytes(static_cast<uint32_t>(path.size()))),
                       path});
    }
  };
  // Flags are due up to and including the edge's source, which relies on ascending sources. If the
  // first edge starts at node 9, the bytes of nodes 0 and 8 come before it. Nodes beyond the last
  // source get no byte of their own unless they share one already written.
  for (const RoadEdge& edge : StoredEdges()) {
    while (flags_written <= edge.geometry.source) taint(flags_written++);
    // Both counts form one 8-byte symbol, forward first, and ManeuversHeader() has to build it the
    // same way. Two forward paths and one backward path give 02 00 00 00 01 00 00 00.
    std::vector<uint8_t> pair = road_network_builder::U32Bytes(static_cast<uint32_t>(edge.forward_paths.size()));
    const std::vector<uint8_t> second = road_network_builder::U32Bytes(static_cast<uint32_t>(edge.backward_paths.size()));
    pair.insert(pair.end(), second.begin(), second.end());
    items.push_back({ManeuverItem::kCounts, header.counts.IndexOf(pair), {}});
    paths(edge.forward_paths);
    if (edge.geometry.end != EdgeModel::kTerminal) paths(edge.backward_paths);
  }
  return items;
}

RoadLeafBuilder& RoadNetworkBuilder::Leaf(uint32_t leaf_id) {
  // Asking again for a known id returns the existing leaf. TwoLeafNetwork() goes on using its
  // reference to leaf 10 after adding leaf 11, so leaves_ must keep its elements in place; it must
  // also be ordered by id, since rbegin() is taken as the highest one.
  auto it = leaves_.find(leaf_id);
  if (it == leaves_.end()) it = leaves_.emplace(leaf_id, RoadLeafBuilder(leaf_id)).first;
  return it->second;
}

GeometryHeaderWriter RoadNetworkBuilder::GeometryHeader() const {
  GeometryHeaderWriter header = geometry_header_.value_or(GeometryHeaderWriter());
  header.FirstLeafId(FirstLeafId());
  // The default extra types lack toll directions: add every one the edges use.
  std::set<uint32_t> extra;
  bool missing = false;
  for (const auto& entry : leaves_) {
    for (const RoadEdge& edge : entry.second.edges_) {
      // The kind of edge is folded into a copy of its extra type before the lookup, so the book
      // needs a separate symbol for, say, an external edge and an in-leaf edge that are otherwise
      // alike.
      ExtraTypeModel model = edge.geometry.extra;
      if (edge.geometry.end == EdgeModel::kExternal) model.flags |= 0x01;
      if (edge.geometry.end == EdgeModel::kTerminal) model.flags |= 0x02;
      model.has_attribute_mask = edge.geometry.attribute_mask.has_value();
      if (edge.geometry.s_bit.has_value()) model.flags |= 0x40;
      // The set is filled even while nothing is missing, because a later edge may still force the
      // rebuild, which then needs the types of the earlier ones too.
      if (header.extra_book().IndexOf(model.Stored()) == header.extra_book().Count()) missing = true;
      extra.insert(model.Packed());
    }
  }
  // If one type is missing the whole book is replaced by the union of the edges' types, the
  // defaults and the current symbols, in ascending order. Symbol indexes may change, so none taken
  // from the old book can be kept.
  if (missing) {
    for (uint32_t packed : DefaultExtraTypes()) extra.insert(packed);
    for (size_t k = 0; k < header.extra_book().Count(); ++k) {
      uint32_t packed = 0;
      const std::vector<uint8_t>& stored = header.extra_book().Symbol(k);
      // Reads the stored bytes from the last to the first as one number: 05 02 gives 0x0205.
      for (size_t b = stored.size(); b-- > 0;) packed = packed << 8 | stored[b];
      extra.insert(packed);
    }
    HuffmanCodebookWriter book;
    size_t k = 0;
    for (uint32_t packed : extra) book.AddU32(packed, 1 + static_cast<uint32_t>(k++ % 4));
    header.ExtraTypeBook(book);
  }
  return header;
}

WeightsHeaderWriter RoadNetworkBuilder::WeightsHeader() const {
  // The sets drop duplicates and sort, so base values 250, 100, 250 become the table {100, 250},
  // where 250 has position 1.
  std::set<uint32_t> bases;
  std::set<uint32_t> factors;
  for (const auto& entry : leaves_) {
    for (const RoadEdge& edge : entry.second.edges_) {
      bases.insert(edge.base_value);
      factors.insert(edge.factor);
    }
  }
  WeightsHeaderWriter header;
  header.first_leaf_id = FirstLeafId();
  header.base_values.assign(bases.begin(), bases.end());
  header.factors.assign(factors.begin(), factors.end());
  // A network without edges still gets one base value and one factor, so neither the tables nor
  // their books are empty.
  if (header.base_values.empty()) header.base_values.push_back(100);
  if (header.factors.empty()) header.factors.push_back(100);
  header.base_values_book = HuffmanCodebookWriter();
  header.factors_book = HuffmanCodebookWriter();
  for (size_t i = 0; i < header.base_values.size(); ++i) {
    // The symbol is the value's position in the table, held in one byte, which has room for 256
    // distinct values. WeightsRecords() hands out the same positions.
    header.base_values_book.AddU8(static_cast<uint8_t>(i), 1 + static_cast<uint32_t>(i % 3));
  }
  for (size_t i = 0; i < header.factors.size(); ++i) {
    header.factors_book.AddU8(static_cast<uint8_t>(i), 1 + static_cast<uint32_t>(i % 2));
  }
  return header;
}

std::vector<WeightsRecord> RoadNetworkBuilder::WeightsRecords(const RoadLeafBuilder& leaf) const {
  // Scans the edges of the whole network to make the header on each call. Code that goes through
  // many leaves should make one header and use the overload below, as Build() does.
  return WeightsRecords(WeightsHeader(), leaf);
}

std::vector<WeightsRecord> RoadNetworkBuilder::WeightsRecords(const WeightsHeaderWriter& header,
                                                              const RoadLeafBuilder& leaf) const {
  std::vector<WeightsRecord> records;
  for (const RoadEdge& edge : leaf.StoredEdges()) {
    // A value the header does not list gives the table's size as its position, so the header has
    // to be made after the last change to the edges.
    const size_t base = static_cast<size_t>(
        std::find(header.base_values.begin(), header.base_values.end(), edge.base_value) - header.base_values.begin());
    const size_t factor = static_cast<size_t>(
        std::find(header.factors.begin(), header.factors.end(), edge.factor) - header.factors.begin());
    records.push_back({base, factor});
  }
  return records;
}

ManeuversHeaderWriter RoadNetworkBuilder::ManeuversHeader() const {
  std::set<std::vector<uint8_t>> pairs;
  // The zeros give both books a symbol even without paths or taints. The zero taint byte is also
  // what ManeuverItems() looks up for nodes past the end of tainted_, which the scan below does
  // not reach.
  std::set<uint32_t> lengths{0};
  std::set<uint8_t> taints{0};
  for (const auto& entry : leaves_) {
    const RoadLeafBuilder& leaf = entry.second;
    for (const RoadEdge& edge : leaf.edges_) {
      std::vector<uint8_t> pair = road_network_builder::U32Bytes(static_cast<uint32_t>(edge.forward_paths.size()));
      const std::vector<uint8_t> second = road_network_builder::U32Bytes(static_cast<uint32_t>(edge.backward_paths.size()));
      pair.insert(pair.end(), second.begin(), second.end());
      pairs.insert(pair);
      for (const auto& path : edge.forward_paths) lengths.insert(static_cast<uint32_t>(path.size()));
      for (const auto& path : edge.backward_paths) lengths.insert(static_cast<uint32_t>(path.size()));
    }
    // Must group and order the bits as ManeuverItems() does, or the bytes it makes would not be
    // found in the book.
    for (uint32_t node = 0; node < leaf.tainted_.size(); node += 8) {
      uint8_t byte = 0;
      for (uint32_t k = 0; k < 8; ++k) {
        if (node + k < leaf.tainted_.size() && leaf.tainted_[node + k]) byte = static_cast<uint8_t>(byte | (0x80u >> k));
      }
      taints.insert(byte);
    }
  }
  ManeuversHeaderWriter header;
  header.first_leaf_id = FirstLeafId();
  header.counts = HuffmanCodebookWriter();
  header.path_lengths = HuffmanCodebookWriter();
  header.taints = HuffmanCodebookWriter();
  // Eight zero bytes are the pair for no forward and no backward paths, so counts has a symbol
  // even in a network without edges.
  if (pairs.empty()) pairs.insert(std::vector<uint8_t>(8, 0));
  uint32_t k = 0;
  // k runs on through the three books instead of restarting: after four pairs the first path
  // length gets 1 + 4 % 3 = 2.
  for (const auto& pair : pairs) header.counts.Add(pair, 1 + k++ % 3);
  for (uint32_t length : lengths) header.path_lengths.AddU32(length, 1 + k++ % 3);
  for (uint8_t taint : taints) header.taints.AddU8(taint, 1 + k++ % 3);
  return header;
}

NavigationHeaderWriter RoadNetworkBuilder::NavigationHeader() const {
  NavigationHeaderWriter header;
  header.first_leaf_id = FirstLeafId();
  for (const std::vector<uint8_t>& symbol : navigation_contents_) header.content.Add(symbol, 1);
  for (const std::vector<uint8_t>& symbol : navigation_lanes_) header.base_lanes.Add(symbol, 1);
  for (uint32_t shape : navigation_shapes_) {
    if (shape != 0) header.lane_connections.AddU32(shape, 1);
  }
  if (navigation_count_group_) header.connection_count_group = *navigation_count_group_;
  if (navigation_lane_number_group_) header.lane_number_group = *navigation_lane_number_group_;
  // Every presence byte the leaves make.
  for (const auto& entry : leaves_) {
    const std::vector<RoadEdge> edges = entry.second.StoredEdges();
    // One byte covers eight edges in stored order, the first in the top bit, and a shorter last
    // group leaves its low bits 0. Ten edges with navigation only on the first and the last make
    // 0x80 and 0x40.
    for (size_t i = 0; i < edges.size(); i += 8) {
      uint8_t byte = 0;
      for (size_t k = 0; k < 8 && i + k < edges.size(); ++k) {
        if (edges[i + k].navigation.present) byte = static_cast<uint8_t>(byte | (0x80u >> k));
      }
      AddByteSymbol(&header.flags, byte);
    }
  }
  return header;
}

RoadNetworkBuilder::LeafRecords RoadNetworkBuilder::OwnRecords(HnrVariant variant) const {
  // A leaf's records by node index, made again where needed rather than
  // all held at once: on a large map they are a copy of every edge.
  return [variant](const RoadLeafBuilder& leaf, std::vector<HnrNode>* nodes) {
    // Clears what the previous leaf left in the caller's vector and gives each added node an empty
    // record, so nodes without hierarchy edges are still written with a count of 0.
    nodes->assign(leaf.node_count_, HnrNode());
    auto found = leaf.hnr_.find(variant);
    if (found != leaf.hnr_.end()) {
      for (const auto& node : found->second) {
        if (node.first >= nodes->size()) nodes->resize(node.first + 1);
        (*nodes)[node.first] = node.second;
      }
    }
    return libqeld::kErrNone;
  };
}

// False means that the leaf has no hop lists for the variant, and HscFrom() skips it. *lists then
// still holds the previous leaf's data and must not be read.
RoadNetworkBuilder::LeafHops RoadNetworkBuilder::OwnHops(HnrVariant variant) const {
  return [variant](const RoadLeafBuilder& leaf, std::vector<std::vector<uint16_t>>* lists) {
    auto found = leaf.hops_.find(variant);
    if (found == leaf.hops_.end()) return false;
    *lists = found->second;
    return true;
  };
}

libqeld::ErrorType RoadNetworkBuilder::Erh(HnrVariant variant, ErhWriter* out) const {
  return ErhFrom(variant, OwnRecords(variant), out);
}

// Works in two passes because a leaf can be encoded only with complete books: the first gathers
// level and flags bytes from each leaf, the second writes. A records function may thus be called
// twice for one leaf and must give the same nodes both times.
libqeld::ErrorType RoadNetworkBuilder::ErhFrom(HnrVariant variant, const LeafRecords& records, ErhWriter* out) const {
  ErhWriter erh;
  erh.base.profile = variant;
  erh.base.first_leaf_id = FirstLeafId();
  erh.groups = DefaultHnrGroups();
  std::vector<HnrNode> nodes;
  for (const auto& entry : leaves_) {
    const libqeld::ErrorType error = records(entry.second, &nodes);
    if (error != libqeld::kErrNone) return error;
    AddHnrSymbols(nodes, &erh);
  }
  // Slots are counted from the first leaf id, and ids not in use keep an empty one: with a first
  // id of 10, leaves 10 and 13 need 13 - 10 + 1 = 4 slots.
  if (!leaves_.empty()) erh.leaves.resize(leaves_.rbegin()->first - FirstLeafId() + 1);
  for (const auto& entry : leaves_) {
    std::vector<uint8_t>& bytes = erh.leaves[entry.first - FirstLeafId()];
    // Raw bytes stand in for the encoded leaf, but its records have already added their symbols to
    // the books.
    auto raw = entry.second.raw_hnr_.find(variant);
    if (raw != entry.second.raw_hnr_.end()) {
      bytes = raw->second;
      continue;
    }
    libqeld::ErrorType error = records(entry.second, &nodes);
    if (error == libqeld::kErrNone) error = HnrLeaf(erh, nodes, &bytes);
    if (error != libqeld::kErrNone) return error;
  }
  *out = std::move(erh);
  return libqeld::kErrNone;
}

libqeld::ErrorType RoadNetworkBuilder::EncodeVariant(HnrVariant variant) {
  return EncodeVariant(variant, OwnRecords(variant), OwnHops(variant));
}

// Build() takes the stored bytes from here on, so the variant's records must be complete before
// this call; later Hnr() or Hops() changes reach the map only through another call.
libqeld::ErrorType RoadNetworkBuilder::EncodeVariant(HnrVariant variant, const LeafRecords& records,
                                                     const LeafHops& hops) {
  EncodedVariant encoded;
  {
    // The inner scopes end each writer's life once its bytes are taken, so the two are not held in
    // memory together.
    ErhWriter erh;
    const libqeld::ErrorType error = ErhFrom(variant, records, &erh);
    if (error != libqeld::kErrNone) return error;
    encoded.erh = erh.Bytes();
  }
  {
    HscWriter hsc;
    HscFrom(variant, hops, true, &hsc);
    encoded.hsc = hsc.Bytes();
  }
  // Reached only when the encoding succeeded; after an error the leaves keep their records.
  for (auto& entry : leaves_) {
    entry.second.hnr_.erase(variant);
    entry.second.hops_.erase(variant);
  }
  encoded_[variant] = std::move(encoded);
  return libqeld::kErrNone;
}

HscWriter RoadNetworkBuilder::Hsc(HnrVariant variant) const {
  HscWriter hsc;
  HscFrom(variant, OwnHops(variant), false, &hsc);
  return hsc;
}

void RoadNetworkBuilder::HscFrom(HnrVariant variant, const LeafHops& hops, bool leaf_bytes, HscWriter* out) const {
  HscWriter hsc;
  hsc.base.profile = variant;
  hsc.base.first_leaf_id = FirstLeafId();
  // The zeros keep both books from being empty when no leaf has hops.
  std::set<uint16_t> hop_values{0};
  std::set<uint32_t> counts{0};
  std::vector<std::vector<uint16_t>> lists;
  for (const auto& entry : leaves_) {
    if (!hops(entry.second, &lists)) continue;
    for (const auto& list : lists) {
      counts.insert(static_cast<uint32_t>(list.size()));
      hop_values.insert(list.begin(), list.end());
    }
  }
  hsc.hops = HuffmanCodebookWriter();
  hsc.hop_counts = HuffmanCodebookWriter();
  // Position in this sorted list is the hop's symbol index: hops 7 and 3 give {0, 3, 7}, so a leaf
  // list stores 2 for hop 7.
  std::vector<uint16_t> values(hop_values.begin(), hop_values.end());
  for (size_t i = 0; i < values.size(); ++i) hsc.hops.AddU16(values[i], 1 + static_cast<uint32_t>(i % 3));
  uint32_t k = 0;
  for (uint32_t count : counts) hsc.hop_counts.AddU32(count, 1 + k++ % 2);
  if (!leaves_.empty()) hsc.leaves.resize(leaves_.rbegin()->first - FirstLeafId() + 1);
  for (const auto& entry : leaves_) {
    if (!hops(entry.second, &lists)) continue;
    const size_t index = entry.first - FirstLeafId();
    auto raw = entry.second.raw_hop_totals_.find(variant);
    if (raw != entry.second.raw_hop_totals_.end()) hsc.raw_hop_totals[index] = raw->second;
    std::vector<std::vector<size_t>>& symbol_lists = hsc.leaves[index];
    for (const auto& list : lists) {
      std::vector<size_t> symbols;
      for (uint16_t hop : list) {
        symbols.push_back(static_cast<size_t>(std::find(values.begin(), values.end(), hop) - values.begin()));
      }
      symbol_lists.push_back(symbols);
    }
    // Turns the leaf into bytes at once and replaces its symbol lists with an empty vector, so
    // their memory is given back before the next leaf is converted. This works here because the
    // books are already complete.
    if (leaf_bytes) {
      hsc.raw_leaves[index] = hsc.LeafBytes(index);
      symbol_lists = std::vector<std::vector<size_t>>();
    }
  }
  *out = std::move(hsc);
}

// *out is assigned at the very end, so an error return leaves the caller's map as it was.
libqeld::ErrorType RoadNetworkBuilder::Build(RoadMapBuilder* out) const {
  RoadMapBuilder map(name_);
  const GeometryHeaderWriter geometry = GeometryHeader();
  map.LayerHeader(RoadMapBuilder::kComplex, geometry);
  if (cell_) {
    const int32_t size = int32_t{1} << cell_->cell_log2;
    map.Grid(RoadMapBuilder::kComplex, size, size, cell_->origin_x, cell_->origin_y, 1, 1);
  }
  int32_t placed = 0;
  for (const auto& entry : leaves_) {
    // A leaf without a path gets two base-4 digits from its place in id order: placed = 5 gives
    // "11". The digits repeat after 16 leaves, so a seventeenth needs a path of its own to avoid
    // sharing "00".
    const std::string path = entry.second.path_.value_or(
        std::string{static_cast<char>('0' + placed / 4 % 4), static_cast<char>('0' + placed % 4)});
    const LeafModel geometry = entry.second.Geometry();
    map.Leaf(RoadMapBuilder::kComplex, 0, 0, path, geometry,
             RoadMapBuilder::LeafTag(geometry, entry.second.overlap_level_));
    ++placed;
  }
  map.InnerTagsFromLeaves(RoadMapBuilder::kComplex);
  // Weights.
  const WeightsHeaderWriter weights = WeightsHeader();
  std::map<uint32_t, std::vector<uint8_t>> weight_leaves;
  for (const auto& entry : leaves_) weight_leaves[entry.first] = WeightsLeaf(weights, WeightsRecords(weights, entry.second));
  // These buffers are filled again for maneuvers and navigation, so each section has to pass them
  // to SetEntry before the next WriteLeafTable call.
  std::vector<uint8_t> loi, data;
  WriteLeafTable(FirstLeafId(), weight_leaves, &loi, &data);
  map.SetEntry("weights/header", weights.Bytes()).SetEntry("weights/loi", loi).SetEntry("weights/data", data);
  // Maneuvers.
  if (!without_maneuvers_) {
    const ManeuversHeaderWriter maneuvers = ManeuversHeader();
    std::map<uint32_t, std::vector<uint8_t>> maneuver_leaves;
    for (const auto& entry : leaves_) {
      maneuver_leaves[entry.first] = ManeuversLeaf(maneuvers, entry.second.ManeuverItems(maneuvers));
    }
    WriteLeafTable(FirstLeafId(), maneuver_leaves, &loi, &data);
    map.SetEntry("maneuvers/header", maneuvers.Bytes()).SetEntry("maneuvers/loi", loi).SetEntry("maneuvers/data", data);
  }
  // Navigation.
  const NavigationHeaderWriter navigation = NavigationHeader();
  std::map<uint32_t, std::vector<uint8_t>> navigation_leaves;
  for (const auto& entry : leaves_) {
    std::vector<NavigationRecordModel> records;
    // Edges without navigation data get a record too, which keeps the groups of eight in step with
    // the presence bytes NavigationHeader() collected.
    for (const RoadEdge& edge : entry.second.StoredEdges()) records.push_back(edge.navigation);
    navigation_leaves[entry.first] = NavigationLeaf(navigation, records);
  }
  WriteLeafTable(FirstLeafId(), navigation_leaves, &loi, &data);
  map.SetEntry("navigation/header", navigation.Bytes()).SetEntry("navigation/loi", loi).SetEntry("navigation/data", data);
  // Hierarchy entries of each variant.
  const char* const kNames[] = {"hnr/shortest", "hnr/fastest", "hnr/pedestrian"};
  // A variant marked for removal wins over bytes stored by EncodeVariant(), and those win over
  // encoding the records now. The index is cast to HnrVariant, so kNames has to follow the order
  // of the enum's values.
  for (uint32_t variant = 0; variant < 3; ++variant) {
    const std::string name = kNames[variant];
    if (without_.count(variant) != 0) {
      map.RemoveEntry(name + ".erh").RemoveEntry(name + ".hsc");
      continue;
    }
    auto encoded = encoded_.find(variant);
    if (encoded != encoded_.end()) {
      map.SetEntry(name + ".erh", encoded->second.erh).SetEntry(name + ".hsc", encoded->second.hsc);
      continue;
    }
    ErhWriter erh;
    const libqeld::ErrorType error = Erh(static_cast<HnrVariant>(variant), &erh);
    if (error != libqeld::kErrNone) return error;
    map.SetEntry(name + ".erh", erh.Bytes()).SetEntry(name + ".hsc", Hsc(static_cast<HnrVariant>(variant)).Bytes());
  }
  // Strands: every leaf gets a block (the street readers look each leaf up).
  // Strand s of a leaf names street s + 1 (RoadEdge::Strand) in area 1;
  // after those, one strand per distinct street list and area of the
  // leaf's edges (RoadEdge::Streets, RoadEdge::Area; no street for
  // RoadEdge::Unnamed); edges without a strand get a symbol past the strand
  // count. One area list per area, in ascending area order.
  StrandsWriter strands;
  // Makes street lists comparable: {7, 3, 7} and {3, 7} both become {3, 7} and share a strand if
  // their areas match. The ascending order also keeps the unsigned street deltas below from
  // wrapping.
  auto sorted = [](std::vector<uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  };
  for (const auto& entry : leaves_) {
    StrandLeafModel leaf;
    uint32_t count = 0;
    // Both maps are filled with 0 first; the real indexes are set once the keys are known, so that
    // they follow key order.
    std::map<std::pair<std::vector<uint32_t>, uint32_t>, uint32_t> lists;
    std::map<uint32_t, uint32_t> area_lists;
    for (const RoadEdge& edge : entry.second.StoredEdges()) {
      if (!edge.streets.empty() || edge.area_only) {
        lists.emplace(std::make_pair(sorted(edge.streets), edge.area), 0);
        area_lists.emplace(edge.area, 0);
      } else if (edge.strand) {
        // The highest strand number decides how many are made: a single edge with strand 4 brings
        // strands 0 to 4.
        count = std::max(count, *edge.strand + 1);
      }
    }
    // Plain strands look up area 1 below with at(), so it must be present when there are any. It
    // is also added if no edge names an area, which leaves no leaf without an area list.
    if (count != 0 || area_lists.empty()) area_lists.emplace(1, 0);
    int32_t running = 0;
    for (auto& area : area_lists) {
      area.second = static_cast<uint32_t>(leaf.area_lists.size());
      // Each list holds the step from the area before it: areas 1, 4 and 9 are stored as 1, 3 and
      // 5.
      leaf.area_lists.push_back({{static_cast<int32_t>(area.first) - running, 3}});
      running = static_cast<int32_t>(area.first);
    }
    for (uint32_t s = 0; s < count; ++s) leaf.strands.push_back({{s + 1}, area_lists.at(1)});
    for (auto& list : lists) {
      list.second = static_cast<uint32_t>(leaf.strands.size());
      StrandModel strand;
      uint32_t previous = 0;
      for (uint32_t id : list.first.first) {
        // Deltas start from 0: streets 3, 7 and 12 give 3, 4 and 5. An empty street list makes a
        // strand without deltas.
        strand.street_deltas.push_back(id - previous);
        previous = id;
      }
      strand.area_list = area_lists.at(list.first.second);
      leaf.strands.push_back(strand);
    }
    const uint32_t total = static_cast<uint32_t>(leaf.strands.size());
    if (total != 0) {
      for (const RoadEdge& edge : entry.second.StoredEdges()) {
        if (!edge.streets.empty() || edge.area_only) {
          leaf.edges.push_back(lists.at(std::make_pair(sorted(edge.streets), edge.area)));
        } else {
          // total is one past the last strand index, the symbol for an edge without a strand.
          leaf.edges.push_back(edge.strand.value_or(total));
        }
      }
    }
    strands.leaves[entry.first] = leaf;
    // One size serves all leaves, so the leaf with the most strands sets it: five strands need 6
    // symbols, counting the one for "no strand".
    strands.book_size = std::max(strands.book_size, total + 1);
  }
  // The engine refuses a codebook of more symbols than its coders hold.
  if (strands.book_size > kMaxCodebookSymbols) return libqeld::kErrOverflow;
  strands.Apply(&map);
  if (!identifiers_.empty()) map.SetProperty("dataset_identifiers", identifiers_);
  if (!neighbours_.empty()) map.SetProperty("dataset_neighbours", neighbours_);
  *out = std::move(map);
  return libqeld::kErrNone;
}

RoadNetworkBuilder TwoLeafNetwork(const std::string& name) {
  // These constants must match the order of the Node() calls below, since a node's number is only
  // its place in that order within its leaf.
  constexpr uint32_t kP = TwoLeafNodes::kP, kQ = TwoLeafNodes::kQ, kR = TwoLeafNodes::kR, kS = TwoLeafNodes::kS;
  constexpr uint32_t kU = TwoLeafNodes::kU, kW = TwoLeafNodes::kW, kV = TwoLeafNodes::kV;
  constexpr uint32_t kT = TwoLeafNodes::kT, kX = TwoLeafNodes::kX;
  RoadNetworkBuilder net(name);
  net.DatasetCodes("AAA", "BBB");
  RoadLeafBuilder& l10 = net.Leaf(10).Box(0, 0, 12, 12).Neighbour(11);
  l10.Node(100, 100);                                                // p
  l10.Node(400, 100);                                                // q
  l10.Node(700, 100);                                                // r
  l10.Node(NodeModel::At(1000, 100).Border().Overlaps({0}));         // s
  l10.Node(100, 400);                                                // u
  l10.Node(400, 400);                                                // w
  l10.Node(700, 400);                                                // v
  l10.Edge(EdgeModel::InLeaf(kP, kQ)).Weights(250, 120).ForwardPath({1, 2}).BackwardPath({0});
  l10.Edge(EdgeModel::InLeaf(kQ, kR));
  l10.Edge(EdgeModel::InLeaf(kR, kS).Direction('F'));
  l10.Edge(EdgeModel::Terminal(kP, 50, 50));
  EdgeModel toll = EdgeModel::InLeaf(kQ, kW);
  toll.extra.direction2 = 'F';
  l10.Edge(toll);
  l10.Edge(EdgeModel::InLeaf(kR, kV).Code1(1));
  l10.Edge(EdgeModel::InLeaf(kU, kW).AttributeMask(2));
  l10.Edge(EdgeModel::InLeaf(kW, kV).Ferry());
  l10.Taint(kQ).Taint(kS);

  RoadLeafBuilder& l11 = net.Leaf(11).Box(4096, 0, 12, 12).Neighbour(10);
  l11.Node(5000, 100);  // t
  l11.Node(5000, 400);  // x
  l11.Edge(EdgeModel::External(kT, -1, kS)).BackwardPath({3});
  l11.Edge(EdgeModel::InLeaf(kT, kX));

  for (HnrVariant variant : {kShortest, kFastest, kPedestrian}) {
    // ToLeaf takes a step between leaf ids, not an id: 1 leads from leaf 10 to leaf 11, and the -1
    // further down leads back.
    l10.Hnr(variant, kP).edges = {HnrEdge::InLeaf(kR, 1).Shortcut(1).Weight(350),
                                      HnrEdge::ToLeaf(1, kT, 2).Shortcut(2).Direction(1).Weight(900)};
    l10.Hnr(variant, kR).edges = {HnrEdge::ToLeaf(1, kT, 1).Shortcut(1).Direction(1).Weight(550)};
    l10.Hnr(variant, kW).edges = {HnrEdge::InLeaf(kV, 1).Shortcut(1).Direction(1).Weight(120)};
    l10.Hnr(variant, kS).border = true;
    l10.Hnr(variant, kS).edges = {HnrEdge::ToLeaf(1, kT, 1).Shortcut(1).Direction(2).Weight(80)};
    // Together with the empty lists of leaf 11, these give HscFrom() the hop values 0 and 1 and
    // the list sizes 0, 1 and 2.
    l10.Hops(variant, {{0, 0}, {0, 1}, {0, 1}, {0}});
    l11.Hnr(variant, kT).edges = {HnrEdge::ToLeaf(-1, kR, 1).Shortcut(1).Direction(2).Weight(550)};
    const HnrEdge twin = HnrEdge::InLeaf(kT, 1).Direction(1).Weight(300);
    l11.Hnr(variant, kX).edges = {twin, twin};
    l11.Hops(variant, {{}, {}});
  }
  return net;
}

RoadMapBuilder RoadNetworkBuilder::Build() const {
  RoadMapBuilder map(name_);
  // The error code is not passed on: if the other overload fails, the returned map is the one made
  // from the name alone. Call that overload where the error matters.
  Build(&map);
  return map;
}

}  // namespace testkit

/*
 * Turns leaves of nodes and edges, set up through RoadLeafBuilder, into the entries of one road
 * map. RoadNetworkBuilder first derives every codebook from the whole network, then encodes each
 * leaf against those books, so a header and its leaves have to come from the same builder state.
 * StoredEdges fixes the edge order shared by geometry, weights, maneuvers, navigation and strands.
 * The hierarchy entries are encoded by EncodeVariant ahead of time or by Build on demand, and both
 * ways go through ErhFrom and HscFrom. Work on leaves runs on threads, but results are merged in
 * ascending leaf id, so the thread count does not change the order of what is written.
 */
#include "tools/formats/road_network_builder.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/parallel.h"

namespace formats {

namespace {

// One optional weight: scale bit, then the coarse or the fine group.
void WriteHnrWeight(CodeWriter* writer, const MultiBitLayout& coarse, const MultiBitLayout& fine, uint32_t value) {
  // Zero takes the fine group although it divides by 100. A value of 900 is stored as bit 1 and
  // coarse 9, while 350 is stored as bit 0 and fine 350.
  if (value != 0 && value % 100 == 0) {
    writer->Bits(1, 1).MultiBit(coarse, value / 100);
  } else {
    writer->Bits(0, 1).MultiBit(fine, value);
  }
}

// Adds the symbol unless the book already holds it; IndexOf gives Count() for a missing symbol.
// The second argument of AddU8 cycles through 1, 2 and 3 with the position, so the finished book
// depends on the order in which symbols are first added.
void AddByteSymbol(HuffmanCodebookWriter* book, uint8_t symbol) {
  if (book->IndexOf({symbol}) == book->Count()) book->AddU8(symbol, 1 + static_cast<uint32_t>(book->Count() % 3));
}

// The level and flag bytes of the nodes' edges, each where it first comes:
// added to the codebooks in that order they give them what AddHnrSymbols
// does.
void FirstSymbols(const std::vector<HnrNode>& nodes, std::vector<uint8_t>* levels, std::vector<uint8_t>* flags) {
  // One mark per byte value, so a repeated symbol is found without searching the output lists,
  // which keep first-come order. Both lists are appended to, so the caller passes them empty.
  bool level_seen[256] = {}, flag_seen[256] = {};
  for (const HnrNode& node : nodes) {
    for (const HnrEdge& edge : node.edges) {
      const uint8_t level = edge.LevelByte(), flag = edge.FlagsByte();
      if (!level_seen[level]) levels->push_back(level);
      if (!flag_seen[flag]) flags->push_back(flag);
      level_seen[level] = true;
      flag_seen[flag] = true;
    }
  }
}

}  // namespace

// Packs the direction into bits 0-1, then a toll field whose width depends on the direction: two
// bits for 3, one bit for 1 or 2, none for 0. Four presence bits follow directly after it. The
// widest case is 2 + 2 + 4 = 8 bits, which just fills the byte. Direction 3 with toll direction 2
// and a ferry weight gives 3 + 8 + 128 = 139.
uint8_t HnrEdge::FlagsByte() const {
  uint32_t byte = direction & 3u;
  uint32_t bit = 2;
  if (direction == 3) {
    byte |= (toll_direction & 3u) << bit;
    bit += 2;
  } else if (direction != 0) {
    // With a single direction the toll can only lie on that direction, so one bit tells whether
    // there is one.
    if (toll_direction != 0) byte |= 1u << bit;
    bit += 1;
  }
  // The order of this list sets the bit positions and has to match the order in which HnrLeaf
  // writes the optional weights. For direction 1 without a toll, a motorway weight sets bit 4,
  // since the toll bit is 2 and the first extra weight is 3.
  for (bool present : {extra_weight1.has_value(), motorway_weight.has_value(), extra_weight2.has_value(),
                       ferry_weight.has_value()}) {
    if (present) byte |= 1u << bit;
    ++bit;
  }
  return static_cast<uint8_t>(byte);
}

// HnrLeaf uses group 2 for the node index in another leaf, 4 and 5 for the coarse and fine main
// weight, and 6-10 and 11-15 for the coarse and fine optional weights. Groups without a line of
// their own below keep the general layout.
std::vector<MultiBitLayout> DefaultHnrGroups() {
  std::vector<MultiBitLayout> groups(16, MultiBitLayout{6, 12, 20});
  groups[0] = MultiBitLayout{4, 16};        // count words: border in bit 15
  groups[1] = MultiBitLayout{3, 8, 23};     // leaf deltas (signed)
  groups[3] = MultiBitLayout{4, 10, 24};    // node deltas (signed)
  return groups;
}

// Collects the symbols HnrLeaf will look up. It has to run over the nodes before they are encoded,
// because HnrLeaf refuses an edge whose level or flags byte is not in the books.
void AddHnrSymbols(const std::vector<HnrNode>& nodes, ErhWriter* erh) {
  for (const HnrNode& node : nodes) {
    for (const HnrEdge& edge : node.edges) {
      AddByteSymbol(&erh->level_book, edge.LevelByte());
      AddByteSymbol(&erh->flags_book, edge.FlagsByte());
    }
  }
}

// Encodes the nodes in index order; a node's index is not stored, so a node without edges still
// needs its count word. Returns kErrArgument when there are not 16 groups or a symbol is missing
// from the books. `out` is assigned only at the end, so it keeps its old contents on failure.
libqeld::ErrorType HnrLeaf(const ErhWriter& erh, const std::vector<HnrNode>& nodes, std::vector<uint8_t>* out) {
  BitOStream bits;
  CodeWriter writer(&bits);
  const std::vector<MultiBitLayout>& g = erh.groups;
  if (g.size() != 16) return libqeld::kErrArgument;
  for (size_t n = 0; n < nodes.size(); ++n) {
    const HnrNode& node = nodes[n];
    // A raw count replaces the number of edges in the count word, but the loop below still writes
    // the edges that are really there.
    const uint32_t count = node.raw_count ? *node.raw_count : static_cast<uint32_t>(node.edges.size());
    // The count takes the low 15 bits and the border mark bit 15: a border node with one edge is
    // written as 0x8001.
    writer.MultiBit(g[0], (count & 0x7FFFu) | (node.border ? 0x8000u : 0u));
    for (const HnrEdge& edge : node.edges) {
      const size_t level = erh.level_book.IndexOf({edge.LevelByte()});
      const size_t flags = erh.flags_book.IndexOf({edge.FlagsByte()});
      if (level == erh.level_book.Count() || flags == erh.flags_book.Count()) return libqeld::kErrArgument;
      erh.level_book.WriteCode(&bits, level);
      erh.flags_book.WriteCode(&bits, flags);
      if (edge.weight != 0 && edge.weight % 100 == 0) {
        writer.Bits(1, 1).MultiBit(g[4], edge.weight / 100);
      } else {
        writer.Bits(0, 1).MultiBit(g[5], edge.weight);
      }
      // The toll weight comes before the four weights that have presence bits, and is written as 0
      // when a toll direction is set without a weight. In these calls the fine group is the coarse
      // group plus 5.
      if (edge.toll_direction != 0) WriteHnrWeight(&writer, g[6], g[11], edge.toll_weight.value_or(0));
      if (edge.extra_weight1) WriteHnrWeight(&writer, g[9], g[14], *edge.extra_weight1);
      if (edge.motorway_weight) WriteHnrWeight(&writer, g[7], g[12], *edge.motorway_weight);
      if (edge.extra_weight2) WriteHnrWeight(&writer, g[10], g[15], *edge.extra_weight2);
      if (edge.ferry_weight) WriteHnrWeight(&writer, g[8], g[13], *edge.ferry_weight);
      if (edge.other_leaf) {
        // An edge into another leaf stores the leaf as a signed difference and the node as its
        // plain index. An edge inside the leaf stores the node relative to the current one, so
        // going from node 5 to node 2 writes -3.
        writer.Bits(1, 1).MultiBitSigned(g[1], edge.leaf_delta).MultiBit(g[2], edge.node);
      } else {
        writer.Bits(0, 1).MultiBitSigned(g[3], static_cast<int32_t>(edge.node) - static_cast<int32_t>(n));
      }
    }
  }
  writer.Align();
  // The writer's status is looked at once here, after the whole leaf, instead of after each write.
  if (writer.Status() != libqeld::kErrNone) return writer.Status();
  *out = bits.Bytes();
  return libqeld::kErrNone;
}

// Returns the index of the new node, which edges, taints and hierarchy records use to name it.
// Indices follow the order of the calls.
uint32_t RoadLeafBuilder::Node(const NodeModel& node) {
  geometry_.Node(node);
  return node_count_++;
}

// The reference points into a vector, so it is good only until the next Edge call, which may move
// the elements. Set the edge's weights, paths and other data in the same statement, as
// TwoLeafNetwork does.
RoadEdge& RoadLeafBuilder::Edge(const EdgeModel& edge) {
  RoadEdge road;
  road.geometry = edge;
  edges_.push_back(road);
  return edges_.back();
}

// Makes an empty record on first use. The node index is not checked against the nodes added;
// OwnRecords widens its list when an index lies past them.
HnrNode& RoadLeafBuilder::Hnr(HnrVariant variant, uint32_t node) { return hnr_[variant][node]; }

// Gives a copy of the edges grouped by source node, in ascending order. The sort is stable, so the
// edges of one node keep the order in which they were added. Whatever holds one item per edge has
// to walk this list and not edges_, or its items would belong to other edges than the geometry's.
std::vector<RoadEdge> RoadLeafBuilder::StoredEdges() const {
  auto by_source = [](const RoadEdge& a, const RoadEdge& b) { return a.geometry.source < b.geometry.source; };
  std::vector<RoadEdge> edges = edges_;
  // Builders that add the edges node by node (the map generator's) need no
  // sort, which would move every edge with its paths and shape again.
  if (!std::is_sorted(edges.begin(), edges.end(), by_source)) std::stable_sort(edges.begin(), edges.end(), by_source);
  return edges;
}

// Adds the edges to a copy of the leaf model, so the builder stays as it is and can be asked
// again.
LeafModel RoadLeafBuilder::Geometry() const {
  LeafModel leaf = geometry_;
  for (const RoadEdge& edge : StoredEdges()) leaf.Edge(edge.geometry);
  return leaf;
}

// Interleaves the taint bytes with the edges: before an edge's counts and paths come the taint
// bytes for nodes up to its source. With sources 0, 1 and 9, the byte for nodes 0-7 precedes the
// first edge and the byte for nodes 8-15 precedes the edge of node 9. `header` has to be the one
// from ManeuversHeader, since the items hold indices into its codebooks.
std::vector<ManeuverItem> RoadLeafBuilder::ManeuverItems(const ManeuversHeaderWriter& header) const {
  std::vector<ManeuverItem> items;
  uint32_t flags_written = 0;
  uint8_t byte = 0;
  // Taint bytes are written whole: the flags of a byte are known once the
  // byte's first flag is due.
  auto taint = [&](uint32_t node) {
    // Called once per node, but only a multiple of 8 writes something. The lowest node takes the
    // top bit, so taints on nodes 1 and 3 give 0x40 + 0x10 = 0x50. Nodes past the end of tainted_
    // count as untainted.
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
      items.push_back({ManeuverItem::kPath, header.path_lengths.IndexOf(U32Bytes(static_cast<uint32_t>(path.size()))),
                       path});
    }
  };
  // flags_written carries on from edge to edge, so several edges of one source do not repeat a
  // taint byte, and source nodes that are skipped still get their flags.
  for (const RoadEdge& edge : StoredEdges()) {
    while (flags_written <= edge.geometry.source) taint(flags_written++);
    // The symbol of the count pair is the two counts as stored integers one after the other, 8
    // bytes in all. ManeuversHeader builds its keys in the same way; the two have to stay alike
    // for IndexOf to find the pair.
    std::vector<uint8_t> pair = U32Bytes(static_cast<uint32_t>(edge.forward_paths.size()));
    const std::vector<uint8_t> second = U32Bytes(static_cast<uint32_t>(edge.backward_paths.size()));
    pair.insert(pair.end(), second.begin(), second.end());
    items.push_back({ManeuverItem::kCounts, header.counts.IndexOf(pair), {}});
    paths(edge.forward_paths);
    if (edge.geometry.end != EdgeModel::kTerminal) paths(edge.backward_paths);
  }
  return items;
}

// Gives the leaf with this id, making it on first use, so later calls with the same id add to the
// same leaf. Callers may hold the reference while they add further leaves, as TwoLeafNetwork does
// with leaf 10, so leaves_ has to be a container that does not move its elements.
RoadLeafBuilder& RoadNetworkBuilder::Leaf(uint32_t leaf_id) {
  auto it = leaves_.find(leaf_id);
  if (it == leaves_.end()) it = leaves_.emplace(leaf_id, RoadLeafBuilder(leaf_id)).first;
  return it->second;
}

// Starts from the header set by the caller, or a default one, and replaces its extra type book
// only when an edge needs a type that the book lacks. Otherwise the book keeps its symbols and
// their order.
GeometryHeaderWriter RoadNetworkBuilder::GeometryHeader() const {
  GeometryHeaderWriter header = geometry_header_.value_or(GeometryHeaderWriter());
  header.FirstLeafId(FirstLeafId());
  // The default extra types lack toll directions: add every one the edges use.
  std::set<uint32_t> extra;
  bool missing = false;
  for (const auto& entry : leaves_) {
    for (const RoadEdge& edge : entry.second.edges_) {
      // The type looked up is not just the one the caller set: the kind of edge end, the attribute
      // mask and the s_bit add their own marks first. The work is done on a copy, so the edge
      // itself is unchanged.
      ExtraTypeModel model = edge.geometry.extra;
      if (edge.geometry.end == EdgeModel::kExternal) model.flags |= 0x01;
      if (edge.geometry.end == EdgeModel::kTerminal) model.flags |= 0x02;
      model.has_attribute_mask = edge.geometry.attribute_mask.has_value();
      if (edge.geometry.s_bit.has_value()) model.flags |= 0x40;
      if (header.extra_book().IndexOf(model.Stored()) == header.extra_book().Count()) missing = true;
      extra.insert(model.Packed());
    }
  }
  // The new book is the union of the types in use, the default types and those already in the
  // header. Symbols the header had stay available, though their positions may change, because the
  // set yields them in ascending packed order.
  if (missing) {
    for (uint32_t packed : DefaultExtraTypes()) extra.insert(packed);
    for (size_t k = 0; k < header.extra_book().Count(); ++k) {
      uint32_t packed = 0;
      const std::vector<uint8_t>& stored = header.extra_book().Symbol(k);
      // Puts the stored bytes together with the lowest byte first: the bytes 0x40, 0x02 become
      // 0x0240.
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

// Collects the distinct base values and factors of the network into sorted tables; a codebook
// symbol is the index of a table entry. Edges with base values 250, 100 and 250 give the table
// {100, 250} with symbols 0 and 1. Because of the sorting, adding an edge with a new value can
// shift the indices of the others, so records made with an earlier header no longer fit.
WeightsHeaderWriter RoadNetworkBuilder::WeightsHeader() const {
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
  // A network without edges still gets one entry in each table, and with it one symbol in each
  // codebook.
  if (header.base_values.empty()) header.base_values.push_back(100);
  if (header.factors.empty()) header.factors.push_back(100);
  // Drops the symbols the constructor may have put in, so that symbol i sits at position i and
  // names table entry i. WeightsRecords relies on this when it uses a table position as a codebook
  // index.
  header.base_values_book = HuffmanCodebookWriter();
  header.factors_book = HuffmanCodebookWriter();
  for (size_t i = 0; i < header.base_values.size(); ++i) {
    header.base_values_book.AddU8(static_cast<uint8_t>(i), 1 + static_cast<uint32_t>(i % 3));
  }
  for (size_t i = 0; i < header.factors.size(); ++i) {
    header.factors_book.AddU8(static_cast<uint8_t>(i), 1 + static_cast<uint32_t>(i % 2));
  }
  return header;
}

// Builds the header anew on each call, which goes over the whole network. Build makes the header
// once and uses the other overload for its leaves.
std::vector<WeightsRecord> RoadNetworkBuilder::WeightsRecords(const RoadLeafBuilder& leaf) const {
  return WeightsRecords(WeightsHeader(), leaf);
}

// One record per edge in stored order. The header has to cover the leaf's values: a value not in a
// table yields the table's size, which is no valid symbol.
std::vector<WeightsRecord> RoadNetworkBuilder::WeightsRecords(const WeightsHeaderWriter& header,
                                                              const RoadLeafBuilder& leaf) const {
  std::vector<WeightsRecord> records;
  for (const RoadEdge& edge : leaf.StoredEdges()) {
    const size_t base = static_cast<size_t>(
        std::find(header.base_values.begin(), header.base_values.end(), edge.base_value) - header.base_values.begin());
    const size_t factor = static_cast<size_t>(
        std::find(header.factors.begin(), header.factors.end(), edge.factor) - header.factors.begin());
    records.push_back({base, factor});
  }
  return records;
}

// Gathers the symbols that ManeuverItems will ask for. Sets drop duplicates and sort, so the books
// do not depend on the order in which edges were added, and going over edges_ unsorted is enough
// here.
ManeuversHeaderWriter RoadNetworkBuilder::ManeuversHeader() const {
  std::set<std::vector<uint8_t>> pairs;
  std::set<uint32_t> lengths{0};
  // The zero taint byte has to be present even when no leaf yields it in the loop below, because
  // ManeuverItems writes it for nodes past the end of tainted_.
  std::set<uint8_t> taints{0};
  for (const auto& entry : leaves_) {
    const RoadLeafBuilder& leaf = entry.second;
    for (const RoadEdge& edge : leaf.edges_) {
      std::vector<uint8_t> pair = U32Bytes(static_cast<uint32_t>(edge.forward_paths.size()));
      const std::vector<uint8_t> second = U32Bytes(static_cast<uint32_t>(edge.backward_paths.size()));
      pair.insert(pair.end(), second.begin(), second.end());
      pairs.insert(pair);
      for (const auto& path : edge.forward_paths) lengths.insert(static_cast<uint32_t>(path.size()));
      for (const auto& path : edge.backward_paths) lengths.insert(static_cast<uint32_t>(path.size()));
    }
    // Cuts the nodes into the same groups of eight, top bit first, as ManeuverItems. Bytes for
    // nodes past the last source are collected too; they add symbols that may go unused.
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
  if (pairs.empty()) pairs.insert(std::vector<uint8_t>(8, 0));
  uint32_t k = 0;
  // k runs on through the three books, so where the 1, 2, 3 cycle starts in the later two depends
  // on the sizes of the earlier ones.
  for (const auto& pair : pairs) header.counts.Add(pair, 1 + k++ % 3);
  for (uint32_t length : lengths) header.path_lengths.AddU32(length, 1 + k++ % 3);
  for (uint8_t taint : taints) header.taints.AddU8(taint, 1 + k++ % 3);
  return header;
}

// Adds the builder's own content, lane and shape symbols after those of a default header, so the
// indices of the default symbols stay valid. The two group layouts are replaced only when set.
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
    // The presence bits are grouped by eight edges in stored order, so the sorted list is needed
    // here, unlike in the other headers where only the set of values counts. Nine edges with the
    // first and last present give 0x80 and 0x80, the unused bits of the last byte being zero.
    const std::vector<RoadEdge> edges = entry.second.StoredEdges();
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

// Returns the function that ErhFrom uses to fetch a leaf's records. ErhFrom calls it up to twice
// for a leaf, once for the symbols and once for the encoding, so a replacement has to give the
// same records both times.
RoadNetworkBuilder::LeafRecords RoadNetworkBuilder::OwnRecords(HnrVariant variant) const {
  // A leaf's records by node index, made again where needed rather than
  // all held at once: on a large map they are a copy of every edge.
  return [variant](const RoadLeafBuilder& leaf, std::vector<HnrNode>* nodes) {
    // Clears what the previous leaf left in the worker's buffer and gives each node of the leaf an
    // empty record, so that list positions equal node indices.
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

// The function returns false and leaves `lists` alone when the leaf has no hop lists for the
// variant. The buffer may then still hold another leaf's lists, so callers test the result first.
RoadNetworkBuilder::LeafHops RoadNetworkBuilder::OwnHops(HnrVariant variant) const {
  return [variant](const RoadLeafBuilder& leaf, std::vector<std::vector<uint16_t>>* lists) {
    auto found = leaf.hops_.find(variant);
    if (found == leaf.hops_.end()) return false;
    *lists = found->second;
    return true;
  };
}

libqeld::ErrorType RoadNetworkBuilder::Erh(HnrVariant variant, ErhWriter* out) const {
  return ErhFrom(variant, OwnRecords(variant), 1, out);
}

// A plain vector lets the threads reach leaves by position. The pointers refer into leaves_, so no
// leaf may be removed while the list is in use.
std::vector<std::pair<uint32_t, const RoadLeafBuilder*>> RoadNetworkBuilder::LeavesInOrder() const {
  std::vector<std::pair<uint32_t, const RoadLeafBuilder*>> leaves;
  leaves.reserve(leaves_.size());
  for (const auto& entry : leaves_) leaves.emplace_back(entry.first, &entry.second);
  return leaves;
}

// Works in two passes: the first collects the symbols of the whole network, the second encodes
// each leaf with the finished books. Errors are kept per leaf and looked at in leaf order, so the
// error returned does not depend on which thread ended first. `out` is written only on success.
libqeld::ErrorType RoadNetworkBuilder::ErhFrom(HnrVariant variant, const LeafRecords& records, uint32_t threads,
                                               ErhWriter* out) const {
  ErhWriter erh;
  erh.base.profile = variant;
  erh.base.first_leaf_id = FirstLeafId();
  erh.groups = DefaultHnrGroups();
  const std::vector<std::pair<uint32_t, const RoadLeafBuilder*>> leaves = LeavesInOrder();
  // One buffer per worker, reused from leaf to leaf, so that no more decoded leaves are held than
  // there are threads.
  std::vector<std::vector<HnrNode>> nodes(std::max<uint32_t>(threads, 1));
  // The codebooks take each symbol where it first comes, leaf after leaf:
  // each leaf's own symbols in the order they first come in it, added in
  // leaf order, make the same books.
  {
    std::vector<libqeld::ErrorType> errors(leaves.size(), libqeld::kErrNone);
    std::vector<std::vector<uint8_t>> levels(leaves.size()), flags(leaves.size());
    ParallelFor(leaves.size(), threads, 1, [&](size_t worker, size_t l) {
      errors[l] = records(*leaves[l].second, &nodes[worker]);
      if (errors[l] == libqeld::kErrNone) FirstSymbols(nodes[worker], &levels[l], &flags[l]);
    });
    for (size_t l = 0; l < leaves.size(); ++l) {
      if (errors[l] != libqeld::kErrNone) return errors[l];
      for (uint8_t symbol : levels[l]) AddByteSymbol(&erh.level_book, symbol);
      for (uint8_t symbol : flags[l]) AddByteSymbol(&erh.flags_book, symbol);
    }
  }
  // There is a slot for each id from the first leaf to the last, and ids without a leaf stay
  // empty: leaves 10 and 13 make four slots, two of them empty. The resize has to come before the
  // second pass, whose workers hold references to slots.
  if (!leaves_.empty()) erh.leaves.resize(leaves_.rbegin()->first - FirstLeafId() + 1);
  // The codes are prepared after the last symbol went in and before the threads share the books.
  erh.level_book.PrepareCodes();
  erh.flags_book.PrepareCodes();
  std::vector<libqeld::ErrorType> errors(leaves.size(), libqeld::kErrNone);
  ParallelFor(leaves.size(), threads, 1, [&](size_t worker, size_t l) {
    const RoadLeafBuilder& leaf = *leaves[l].second;
    std::vector<uint8_t>& bytes = erh.leaves[leaves[l].first - FirstLeafId()];
    auto raw = leaf.raw_hnr_.find(variant);
    // Raw bytes replace the encoded leaf as they are. The first pass has still read that leaf's
    // records, so its symbols are in the books.
    if (raw != leaf.raw_hnr_.end()) {
      bytes = raw->second;
      return;
    }
    errors[l] = records(leaf, &nodes[worker]);
    if (errors[l] == libqeld::kErrNone) errors[l] = HnrLeaf(erh, nodes[worker], &bytes);
  });
  for (libqeld::ErrorType error : errors) {
    if (error != libqeld::kErrNone) return error;
  }
  *out = std::move(erh);
  return libqeld::kErrNone;
}

libqeld::ErrorType RoadNetworkBuilder::EncodeVariant(HnrVariant variant) {
  return EncodeVariant(variant, OwnRecords(variant), OwnHops(variant));
}

// Encodes both entries of a variant now and then drops its records and hop lists from the leaves
// to free their memory. Build takes the stored bytes from then on, so records added afterwards
// have no effect unless the variant is encoded again. If an error occurs, the records stay and
// nothing is stored.
libqeld::ErrorType RoadNetworkBuilder::EncodeVariant(HnrVariant variant, const LeafRecords& records,
                                                     const LeafHops& hops, uint32_t threads) {
  EncodedVariant encoded;
  {
    // The scope ends before the hops are handled, so the writer with its per-leaf bytes is gone
    // before the next one grows.
    ErhWriter erh;
    const libqeld::ErrorType error = ErhFrom(variant, records, threads, &erh);
    if (error != libqeld::kErrNone) return error;
    encoded.erh = erh.Bytes();
  }
  {
    HscWriter hsc;
    HscFrom(variant, hops, true, threads, &hsc);
    encoded.hsc = hsc.Bytes();
  }
  for (auto& entry : leaves_) {
    entry.second.hnr_.erase(variant);
    entry.second.hops_.erase(variant);
  }
  encoded_[variant] = std::move(encoded);
  return libqeld::kErrNone;
}

// Keeps the hop lists as symbol indices in the writer instead of finished leaf bytes, so a caller
// can still inspect or change them before Bytes().
HscWriter RoadNetworkBuilder::Hsc(HnrVariant variant) const {
  HscWriter hsc;
  HscFrom(variant, OwnHops(variant), false, 1, &hsc);
  return hsc;
}

// As in ErhFrom, a first pass gathers the symbols and a second one encodes, so `hops` has to
// return the same lists both times. With `leaf_bytes` the finished bytes go to raw_leaves and the
// symbol lists are dropped leaf by leaf; without it the lists stay in `leaves`. Leaves for which
// `hops` returns false are passed over.
void RoadNetworkBuilder::HscFrom(HnrVariant variant, const LeafHops& hops, bool leaf_bytes, uint32_t threads,
                                 HscWriter* out) const {
  HscWriter hsc;
  hsc.base.profile = variant;
  hsc.base.first_leaf_id = FirstLeafId();
  const std::vector<std::pair<uint32_t, const RoadLeafBuilder*>> leaves = LeavesInOrder();
  const size_t workers = std::max<uint32_t>(threads, 1);
  std::vector<std::vector<std::vector<uint16_t>>> lists(workers);
  // The values and counts each thread meets, then all of them.
  std::vector<std::set<uint16_t>> hop_values(workers, std::set<uint16_t>{0});
  // Each worker fills its own set, so no lock is needed. The zero put in at the start keeps both
  // books from being empty when there are no lists.
  std::vector<std::set<uint32_t>> counts(workers, std::set<uint32_t>{0});
  ParallelFor(leaves.size(), threads, 1, [&](size_t worker, size_t l) {
    if (!hops(*leaves[l].second, &lists[worker])) return;
    for (const auto& list : lists[worker]) {
      counts[worker].insert(static_cast<uint32_t>(list.size()));
      hop_values[worker].insert(list.begin(), list.end());
    }
  });
  for (size_t w = 1; w < workers; ++w) {
    hop_values[0].insert(hop_values[w].begin(), hop_values[w].end());
    counts[0].insert(counts[w].begin(), counts[w].end());
  }
  hsc.hops = HuffmanCodebookWriter();
  hsc.hop_counts = HuffmanCodebookWriter();
  // The merged set is sorted, so a hop value's rank is also its symbol index. The lists {0, 0},
  // {0, 1} and {} give the hop values 0, 1 and the counts 0, 2.
  const std::vector<uint16_t> values(hop_values[0].begin(), hop_values[0].end());
  for (size_t i = 0; i < values.size(); ++i) hsc.hops.AddU16(values[i], 1 + static_cast<uint32_t>(i % 3));
  uint32_t k = 0;
  for (uint32_t count : counts[0]) hsc.hop_counts.AddU32(count, 1 + k++ % 2);
  hop_values = std::vector<std::set<uint16_t>>();
  counts = std::vector<std::set<uint32_t>>();
  if (!leaves_.empty()) hsc.leaves.resize(leaves_.rbegin()->first - FirstLeafId() + 1);
  hsc.hops.PrepareCodes();
  hsc.hop_counts.PrepareCodes();
  // Per leaf: whether it has lists, and with `leaf_bytes` its bytes; the
  // maps of the writer take them after, in leaf order.
  std::vector<char> listed(leaves.size(), 0);
  std::vector<std::vector<uint8_t>> bytes(leaf_bytes ? leaves.size() : 0);
  ParallelFor(leaves.size(), threads, 1, [&](size_t worker, size_t l) {
    const RoadLeafBuilder& leaf = *leaves[l].second;
    if (!hops(leaf, &lists[worker])) return;
    listed[l] = 1;
    const size_t index = leaves[l].first - FirstLeafId();
    std::vector<std::vector<size_t>> local;
    // `local` is freed at the end of each leaf; the slot in hsc.leaves lives on with the writer.
    std::vector<std::vector<size_t>>& symbol_lists = leaf_bytes ? local : hsc.leaves[index];
    for (const auto& list : lists[worker]) {
      std::vector<size_t> symbols;
      symbols.reserve(list.size());
      for (uint16_t hop : list) {
        // `values` is sorted and holds every hop value once.
        const auto at = std::lower_bound(values.begin(), values.end(), hop);
        // A value missing from the table gives an index one past the last symbol. That can happen
        // only if `hops` returned something else in the first pass.
        symbols.push_back(at != values.end() && *at == hop ? static_cast<size_t>(at - values.begin())
                                                           : values.size());
      }
      symbol_lists.push_back(std::move(symbols));
    }
    if (leaf_bytes) {
      auto raw = leaf.raw_hop_totals_.find(variant);
      // The total set for this variant, if there is one, goes straight into the bytes in place of
      // the sum of the hops.
      bytes[l] = hsc.ShortcutBytes(symbol_lists, raw != leaf.raw_hop_totals_.end() ? &raw->second : nullptr);
    }
  });
  // Filling the writer's maps is left to this thread, since inserting into a std::map from several
  // threads at once is not allowed.
  for (size_t l = 0; l < leaves.size(); ++l) {
    if (!listed[l]) continue;
    const size_t index = leaves[l].first - FirstLeafId();
    auto raw = leaves[l].second->raw_hop_totals_.find(variant);
    if (raw != leaves[l].second->raw_hop_totals_.end()) hsc.raw_hop_totals[index] = raw->second;
    if (leaf_bytes) hsc.raw_leaves[index] = std::move(bytes[l]);
  }
  *out = std::move(hsc);
}

// Puts the whole map together in a local builder and hands it to `out` at the very end, so `out`
// is unchanged when an error is returned. Each section follows one pattern: make the header,
// prepare its codes, encode the leaves on the threads, then write the leaf table.
libqeld::ErrorType RoadNetworkBuilder::Build(RoadMapBuilder* out) const {
  RoadMapBuilder map(name_);
  const GeometryHeaderWriter geometry = GeometryHeader();
  map.LayerHeader(RoadMapBuilder::kComplex, geometry);
  // With a cell set, the grid is that single square cell with a side of 2 to the power cell_log2.
  // Otherwise the map builder's default grid stays.
  if (cell_) {
    const int32_t size = int32_t{1} << cell_->cell_log2;
    map.Grid(RoadMapBuilder::kComplex, size, size, cell_->origin_x, cell_->origin_y, 1, 1);
  }
  // Every leaf's geometry, weights, maneuvers and navigation records are
  // made from it alone: on the threads, taken in leaf order.
  const std::vector<std::pair<uint32_t, const RoadLeafBuilder*>> leaves = LeavesInOrder();
  ParallelInOrder<LeafModel>(
      leaves.size(), threads_, [&](size_t, size_t l) { return leaves[l].second->Geometry(); },
      [&](size_t l, const LeafModel& geometry) {
        // The default path is the leaf's position in base 4 with two digits: position 6 gives
        // "12". The paths differ only among the first sixteen leaves, so a larger network has to
        // set paths of its own.
        const std::string path = leaves[l].second->path_.value_or(
            std::string{static_cast<char>('0' + l / 4 % 4), static_cast<char>('0' + l % 4)});
        map.Leaf(RoadMapBuilder::kComplex, 0, 0, path, geometry,
                 RoadMapBuilder::LeafTag(geometry, leaves[l].second->overlap_level_));
        return true;
      });
  // Works from the leaves placed so far, so it has to follow the loop that places them.
  map.InnerTagsFromLeaves(RoadMapBuilder::kComplex);
  // The leaves' bytes of one entry, by leaf id.
  auto leaf_bytes = [&](auto make) {
    // Only the function that takes the results touches this map, in leaf order; `make` runs on the
    // threads and should read nothing but shared constant data.
    std::map<uint32_t, std::vector<uint8_t>> bytes;
    ParallelInOrder<std::vector<uint8_t>>(
        leaves.size(), threads_, [&](size_t, size_t l) { return make(*leaves[l].second); },
        [&](size_t l, std::vector<uint8_t> leaf) {
          bytes[leaves[l].first] = std::move(leaf);
          return true;
        });
    return bytes;
  };
  // Weights.
  const WeightsHeaderWriter weights = WeightsHeader();
  for (const HuffmanCodebookWriter* book : {&weights.base_values_book, &weights.factors_book}) book->PrepareCodes();
  std::map<uint32_t, std::vector<uint8_t>> weight_leaves =
      leaf_bytes([&](const RoadLeafBuilder& leaf) { return WeightsLeaf(weights, WeightsRecords(weights, leaf)); });
  std::vector<uint8_t> loi, data;
  // `loi` and `data` are used again for maneuvers and navigation, which relies on WriteLeafTable
  // replacing their old contents.
  WriteLeafTable(FirstLeafId(), weight_leaves, &loi, &data);
  // These bytes are already copied into `data`; freeing them here keeps the peak memory down
  // during the sections that follow.
  weight_leaves.clear();
  map.SetEntry("weights/header", weights.Bytes()).SetEntry("weights/loi", loi).SetEntry("weights/data", data);
  // Maneuvers.
  if (!without_maneuvers_) {
    const ManeuversHeaderWriter maneuvers = ManeuversHeader();
    for (const HuffmanCodebookWriter* book : {&maneuvers.counts, &maneuvers.path_lengths, &maneuvers.taints}) {
      book->PrepareCodes();
    }
    const std::map<uint32_t, std::vector<uint8_t>> maneuver_leaves = leaf_bytes(
        [&](const RoadLeafBuilder& leaf) { return ManeuversLeaf(maneuvers, leaf.ManeuverItems(maneuvers)); });
    WriteLeafTable(FirstLeafId(), maneuver_leaves, &loi, &data);
    map.SetEntry("maneuvers/header", maneuvers.Bytes()).SetEntry("maneuvers/loi", loi).SetEntry("maneuvers/data", data);
  }
  // Navigation.
  const NavigationHeaderWriter navigation = NavigationHeader();
  for (const HuffmanCodebookWriter* book :
       {&navigation.flags, &navigation.content, &navigation.base_lanes, &navigation.lane_connections}) {
    book->PrepareCodes();
  }
  const std::map<uint32_t, std::vector<uint8_t>> navigation_leaves = leaf_bytes([&](const RoadLeafBuilder& leaf) {
    std::vector<NavigationRecordModel> records;
    // Absent records are passed on as well, because each edge needs its own presence bit.
    for (const RoadEdge& edge : leaf.StoredEdges()) records.push_back(edge.navigation);
    return NavigationLeaf(navigation, records);
  });
  WriteLeafTable(FirstLeafId(), navigation_leaves, &loi, &data);
  map.SetEntry("navigation/header", navigation.Bytes()).SetEntry("navigation/loi", loi).SetEntry("navigation/data", data);
  // Hierarchy entries of each variant.
  const char* const kNames[] = {"hnr/shortest", "hnr/fastest", "hnr/pedestrian"};
  // The variant number is the index into kNames, so the order of the names has to follow the
  // values of HnrVariant. Removal wins over bytes stored by EncodeVariant, and those win over
  // encoding from the leaves' records.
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
  // Makes the street list a usable key: {7, 3, 7} and {3, 7} both become {3, 7} and share one
  // strand. The ascending order also keeps the differences taken below from going negative.
  auto sorted = [](std::vector<uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  };
  // Numbers the strands of one leaf, then gives each edge its strand's number. The first loop
  // collects the distinct keys with 0 as a placeholder, and the loops after it put in the real
  // numbers. An edge with streets or area_only takes its strand from them, and its `strand` value
  // is ignored.
  auto strands_of = [&](const RoadLeafBuilder& built) {
    StrandLeafModel leaf;
    uint32_t count = 0;
    std::map<std::pair<std::vector<uint32_t>, uint32_t>, uint32_t> lists;
    std::map<uint32_t, uint32_t> area_lists;
    for (const RoadEdge& edge : built.StoredEdges()) {
      if (!edge.streets.empty() || edge.area_only) {
        lists.emplace(std::make_pair(sorted(edge.streets), edge.area), 0);
        area_lists.emplace(edge.area, 0);
      } else if (edge.strand) {
        count = std::max(count, *edge.strand + 1);
      }
    }
    // Area 1 is needed by the strands named through RoadEdge::Strand. It also serves as the one
    // area list of a leaf that has no strands at all.
    if (count != 0 || area_lists.empty()) area_lists.emplace(1, 0);
    int32_t running = 0;
    for (auto& area : area_lists) {
      area.second = static_cast<uint32_t>(leaf.area_lists.size());
      // Areas are stored as the difference from the area before: 1, 4 and 9 become 1, 3 and 5.
      leaf.area_lists.push_back({{static_cast<int32_t>(area.first) - running, 3}});
      running = static_cast<int32_t>(area.first);
    }
    for (uint32_t s = 0; s < count; ++s) leaf.strands.push_back({{s + 1}, area_lists.at(1)});
    for (auto& list : lists) {
      list.second = static_cast<uint32_t>(leaf.strands.size());
      StrandModel strand;
      uint32_t previous = 0;
      for (uint32_t id : list.first.first) {
        // Street ids are stored as differences within the strand, starting from 0 for each strand:
        // {3, 7, 12} becomes 3, 4, 5.
        strand.street_deltas.push_back(id - previous);
        previous = id;
      }
      strand.area_list = area_lists.at(list.first.second);
      leaf.strands.push_back(strand);
    }
    const uint32_t total = static_cast<uint32_t>(leaf.strands.size());
    // A leaf without strands gets no edge symbols at all, rather than one "no strand" symbol per
    // edge.
    if (total != 0) {
      for (const RoadEdge& edge : built.StoredEdges()) {
        if (!edge.streets.empty() || edge.area_only) {
          leaf.edges.push_back(lists.at(std::make_pair(sorted(edge.streets), edge.area)));
        } else {
          // The numbers 0 to total - 1 are strands, so `total` itself marks an edge without one.
          leaf.edges.push_back(edge.strand.value_or(total));
        }
      }
    }
    return leaf;
  };
  ParallelInOrder<StrandLeafModel>(
      leaves.size(), threads_, [&](size_t, size_t l) { return strands_of(*leaves[l].second); },
      [&](size_t l, StrandLeafModel leaf) {
        const uint32_t total = static_cast<uint32_t>(leaf.strands.size());
        strands.leaves[leaves[l].first] = std::move(leaf);
        // One book serves all leaves, so the largest leaf sets its size. The 1 on top is for the
        // "no strand" symbol: leaves with 2 and 5 strands need a book of 6.
        strands.book_size = std::max(strands.book_size, total + 1);
        return true;
      });
  // The engine refuses a codebook of more symbols than its coders hold.
  if (strands.book_size > kMaxCodebookSymbols) return libqeld::kErrOverflow;
  strands.Apply(&map);
  if (!identifiers_.empty()) map.SetProperty("dataset_identifiers", identifiers_);
  if (!neighbours_.empty()) map.SetProperty("dataset_neighbours", neighbours_);
  *out = std::move(map);
  return libqeld::kErrNone;
}

// A small fixed network of two neighbouring leaves, 10 and 11, joined by an external edge from t
// to s. The nodes have to be added in the order of the TwoLeafNodes values, because the edges,
// taints and hierarchy records name them by those constants.
RoadNetworkBuilder TwoLeafNetwork(const std::string& name) {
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
  // Added after edges of later nodes, so StoredEdges moves it up behind the first edge of p. Code
  // that walks the edges in adding order would show a mismatch here.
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
    // The weights cover both stored forms: 350 goes to the fine group, 900 to the coarse group as
    // 9.
    l10.Hnr(variant, kP).edges = {HnrEdge::InLeaf(kR, 1).Shortcut(1).Weight(350),
                                      HnrEdge::ToLeaf(1, kT, 2).Shortcut(2).Direction(1).Weight(900)};
    l10.Hnr(variant, kR).edges = {HnrEdge::ToLeaf(1, kT, 1).Shortcut(1).Direction(1).Weight(550)};
    l10.Hnr(variant, kW).edges = {HnrEdge::InLeaf(kV, 1).Shortcut(1).Direction(1).Weight(120)};
    l10.Hnr(variant, kS).border = true;
    l10.Hnr(variant, kS).edges = {HnrEdge::ToLeaf(1, kT, 1).Shortcut(1).Direction(2).Weight(80)};
    l10.Hops(variant, {{0, 0}, {0, 1}, {0, 1}, {0}});
    l11.Hnr(variant, kT).edges = {HnrEdge::ToLeaf(-1, kR, 1).Shortcut(1).Direction(2).Weight(550)};
    // Two identical edges at one node: the encoder writes both, since edges are not merged.
    const HnrEdge twin = HnrEdge::InLeaf(kT, 1).Direction(1).Weight(300);
    l11.Hnr(variant, kX).edges = {twin, twin};
    l11.Hops(variant, {{}, {}});
  }
  return net;
}

// Drops the error code: after a failed build the result is the map as its constructor made it from
// the name, without the network's entries. Callers that need to know use the other overload.
RoadMapBuilder RoadNetworkBuilder::Build() const {
  RoadMapBuilder map(name_);
  Build(&map);
  return map;
}

}  // namespace formats

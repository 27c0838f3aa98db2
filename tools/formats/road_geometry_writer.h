// Road geometry writers: the "header", "data" and "loi" entries of one road
// layer, written from their layouts with this library's own coders (never
// through the engine's readers), from a model a test reads as its scenario:
//
//   GeometryHeaderWriter header;            // small default codebooks
//   header.FirstLeafId(10).IndexTable({30, 50, 80});
//   LeafModel leaf(10);
//   leaf.Box(0, 0, 10, 10)                  // x, y offsets, log2 sizes
//       .Node(100, 100).Node(300, 100)
//       .Edge(EdgeModel::InLeaf(0, 1).Level(0).Shape({{200, 150}}));
//   RoadLayerWriter layer(header);
//   layer.AddLeaf(leaf);
//   layer.Data(); layer.Loi(); header.Bytes();
//
// Header entry: mb firstLeafId, maxNodeEdgeCount, maxEdgePointCount,
// maxLinePointCount, reservedLimit, leafBufferUnit, registryLimitB; five
// codebooks (value uint32, type 4 bytes, extra type packed in a uint32, byte,
// uint16); four group descriptors (shape point, node delta, leaf node, line
// point); mb table count and mb entries.
//
// Leaf: see the engine's geometry::Iterator for the header fields; nodes
// (x, y deltas signed multi-bit with the leaf node group, edge count as a
// byte-codebook symbol, attribute bits, overlap member bits); edges grouped
// by source node (type code, shape count code, signed shape deltas, extra
// type code, attribute mask code, direction value indices, other end); line
// sections (class byte, MB group count, MB point count, unsigned start
// offsets, signed deltas). linesEnd and the line offsets are bit offsets
// from the leaf's first bit, written once the sections are placed.
//
// Derived values: a node's level is the lowest level of its outgoing edges
// (its own level when it has none) and nodes must come in level order; the
// tag mask holds the node levels and the sections present; levelCounts2-4
// are the per-level point counts of all, ferry (extra type bit 4 or 5) and
// flagged edges (the tunnels that are no ferries, bit 3). Raw overrides
// write hostile values in place of derived ones.
//
// Symbols the codebooks lack, and a node order that breaks the levels, are
// kept as kErrArgument and reported by Write. Classes: plain heap,
// one thread at a time.
#ifndef TOOLS_FORMATS_ROAD_GEOMETRY_WRITER_H_
#define TOOLS_FORMATS_ROAD_GEOMETRY_WRITER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/huffman_codebook_writer.h"

namespace formats {

// An edge type record: level, form of way, code, direction.
struct EdgeTypeModel {
  uint8_t level = 0;
  uint8_t code1 = 0;
  uint8_t code2 = 0;
  uint8_t direction = 'B';
  std::vector<uint8_t> Stored() const { return {level, code1, code2, direction}; }
};

// An extra type record by its meanings.
struct ExtraTypeModel {
  uint8_t flags = 0;  // bit 0 external, 1 terminal, 3 tunnel, 4-5 ferry, 6 direction values, 2 and 7 carried
  bool has_attribute_mask = false;
  uint8_t direction2 = 0;
  // The stored word: flags bits 0-1, bit 2 = flags bit 3, bit 3 = flags bit
  // 2, bits 4-7; bit 8 the attribute mask flag; bits 9-16 direction2.
  uint32_t Packed() const;
  std::vector<uint8_t> Stored() const;
};

// The packed extra types of the default codebook: every combination of the
// flag bits 0, 1, 4, 6 and 7, with and without attribute mask, direction2 0.
std::vector<uint32_t> DefaultExtraTypes();

class GeometryHeaderWriter {
 public:
  // Codebooks that hold what the default models use: shape counts 0-15,
  // the types of levels 0-8 with each direction and code1 0-1, the extra
  // types of every flag combination of bits 0, 1, 6 and 7 (with and without
  // attribute mask, direction2 0), edge counts 0-15, attribute masks 0-3 and
  // 1023 and 7. Groups: shape (4, 8, 12), node delta (3, 6), leaf node
  // (6, 10, 15), line point (5, 10, 16).
  GeometryHeaderWriter();

  GeometryHeaderWriter& FirstLeafId(uint32_t value) { return Set(&first_leaf_id_, value); }
  GeometryHeaderWriter& MaxNodeEdgeCount(uint32_t value) { return Set(&max_node_edge_count_, value); }
  GeometryHeaderWriter& MaxEdgePointCount(uint32_t value) { return Set(&max_edge_point_count_, value); }
  GeometryHeaderWriter& MaxLinePointCount(uint32_t value) { return Set(&max_line_point_count_, value); }
  GeometryHeaderWriter& ReservedLimit(uint32_t value) { return Set(&reserved_limit_, value); }
  GeometryHeaderWriter& LeafBufferUnit(uint32_t value) { return Set(&leaf_buffer_unit_, value); }
  GeometryHeaderWriter& RegistryLimitB(uint32_t value) { return Set(&registry_limit_b_, value); }
  GeometryHeaderWriter& IndexTable(const std::vector<uint32_t>& table) {
    index_table_ = table;
    return *this;
  }
  GeometryHeaderWriter& ShapePointGroup(const MultiBitLayout& layout) { return SetGroup(&shape_group_, layout); }
  GeometryHeaderWriter& NodeDeltaGroup(const MultiBitLayout& layout) { return SetGroup(&node_delta_group_, layout); }
  GeometryHeaderWriter& LeafNodeGroup(const MultiBitLayout& layout) { return SetGroup(&leaf_node_group_, layout); }
  GeometryHeaderWriter& LinePointGroup(const MultiBitLayout& layout) { return SetGroup(&line_group_, layout); }

  // Replace a codebook (entries in the order given; give them in ascending
  // symbol order for a header the engine writes back unchanged).
  GeometryHeaderWriter& ValueBook(const HuffmanCodebookWriter& book) { return SetBook(&value_book_, book); }
  GeometryHeaderWriter& TypeBook(const HuffmanCodebookWriter& book) { return SetBook(&type_book_, book); }
  GeometryHeaderWriter& ExtraTypeBook(const HuffmanCodebookWriter& book) { return SetBook(&extra_book_, book); }
  GeometryHeaderWriter& ByteBook(const HuffmanCodebookWriter& book) { return SetBook(&byte_book_, book); }
  GeometryHeaderWriter& ShortBook(const HuffmanCodebookWriter& book) { return SetBook(&short_book_, book); }

  // The entry bytes.
  std::vector<uint8_t> Bytes() const;

  uint32_t first_leaf_id() const { return first_leaf_id_; }
  const std::vector<uint32_t>& index_table() const { return index_table_; }
  const MultiBitLayout& shape_group() const { return shape_group_; }
  const MultiBitLayout& node_delta_group() const { return node_delta_group_; }
  const MultiBitLayout& leaf_node_group() const { return leaf_node_group_; }
  const MultiBitLayout& line_group() const { return line_group_; }
  const HuffmanCodebookWriter& value_book() const { return value_book_; }
  const HuffmanCodebookWriter& type_book() const { return type_book_; }
  const HuffmanCodebookWriter& extra_book() const { return extra_book_; }
  const HuffmanCodebookWriter& byte_book() const { return byte_book_; }
  const HuffmanCodebookWriter& short_book() const { return short_book_; }
  // Makes the codes of every book now (HuffmanCodebookWriter::PrepareCodes):
  // leaves are then written on several threads at once.
  void PrepareCodes() const {
    for (const HuffmanCodebookWriter* book : {&value_book_, &type_book_, &extra_book_, &byte_book_, &short_book_}) {
      book->PrepareCodes();
    }
  }

 private:
  GeometryHeaderWriter& Set(uint32_t* field, uint32_t value) {
    *field = value;
    return *this;
  }
  GeometryHeaderWriter& SetGroup(MultiBitLayout* group, const MultiBitLayout& layout) {
    *group = layout;
    return *this;
  }
  GeometryHeaderWriter& SetBook(HuffmanCodebookWriter* book, const HuffmanCodebookWriter& value) {
    *book = value;
    return *this;
  }

  uint32_t first_leaf_id_ = 0;
  uint32_t max_node_edge_count_ = 16;
  uint32_t max_edge_point_count_ = 64;
  uint32_t max_line_point_count_ = 64;
  uint32_t reserved_limit_ = 0;
  uint32_t leaf_buffer_unit_ = 0;
  uint32_t registry_limit_b_ = 0;
  HuffmanCodebookWriter value_book_;
  HuffmanCodebookWriter type_book_;
  HuffmanCodebookWriter extra_book_;
  HuffmanCodebookWriter byte_book_;
  HuffmanCodebookWriter short_book_;
  MultiBitLayout shape_group_;
  MultiBitLayout node_delta_group_;
  MultiBitLayout leaf_node_group_;
  MultiBitLayout line_group_;
  std::vector<uint32_t> index_table_;
};

struct PointModel {
  int32_t x;
  int32_t y;
};

// One node of a leaf's node table (or the terminal record of an edge).
struct NodeModel {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t level = 0;  // used when the node has no outgoing edge
  bool has_attributes = false;
  std::optional<int8_t> value;  // -15..15
  bool border = false;
  bool has_overlaps = false;
  std::vector<uint32_t> overlap_members;  // neighbour list positions

  static NodeModel At(int32_t x, int32_t y) {
    NodeModel node;
    node.x = x;
    node.y = y;
    return node;
  }
  NodeModel& Level(uint8_t l) { level = l; return *this; }
  NodeModel& Value(int8_t v) { has_attributes = true; value = v; return *this; }
  NodeModel& Border() { has_attributes = true; border = true; return *this; }
  NodeModel& Overlaps(const std::vector<uint32_t>& members) {
    has_attributes = true;
    has_overlaps = true;
    overlap_members = members;
    return *this;
  }
};

struct EdgeModel {
  enum EndKind { kInLeaf, kExternal, kTerminal };

  uint32_t source = 0;
  EndKind end = kInLeaf;
  uint32_t target = 0;               // node index (in this or the other leaf)
  int32_t target_leaf_delta = 0;     // external ends
  NodeModel terminal;                // terminal ends: the end's record
  EdgeTypeModel type;
  ExtraTypeModel extra;
  std::vector<PointModel> shape;     // absolute shape points
  std::optional<uint16_t> attribute_mask;
  // Direction values (extra flag 6): the S bit and the table indices.
  std::optional<bool> s_bit;
  uint32_t forward_index = 0;
  uint32_t backward_index = 0;
  // Hostile: the shape count symbol written in place of the shape's size.
  std::optional<uint32_t> raw_shape_count;

  static EdgeModel InLeaf(uint32_t from, uint32_t to);
  static EdgeModel External(uint32_t from, int32_t leaf_delta, uint32_t node);
  static EdgeModel Terminal(uint32_t from, int32_t x, int32_t y);

  EdgeModel& Level(uint8_t level) { type.level = level; return *this; }
  EdgeModel& Direction(uint8_t direction) { type.direction = direction; return *this; }
  EdgeModel& Code1(uint8_t code) { type.code1 = code; return *this; }
  EdgeModel& Shape(const std::vector<PointModel>& points) { shape = points; return *this; }
  EdgeModel& AttributeMask(uint16_t mask) { attribute_mask = mask; return *this; }
  EdgeModel& DirectionValues(bool s, uint32_t forward, uint32_t backward) {
    s_bit = s;
    forward_index = forward;
    backward_index = backward;
    return *this;
  }
  EdgeModel& Tunnel() { extra.flags |= libqeld::map::geometry::edges::Edge::ExtraType::kTunnelFlag; return *this; }
  EdgeModel& Ferry() { extra.flags |= 0x10; return *this; }
  EdgeModel& RawShapeCount(uint32_t count) { raw_shape_count = count; return *this; }
};

// One line of a line section group.
struct LineModel {
  std::vector<PointModel> points;  // absolute
};

struct LineGroupModel {
  uint8_t line_class = 0;
  std::vector<LineModel> lines;
};

class LeafModel {
 public:
  explicit LeafModel(uint32_t leaf_id) : leaf_id_(leaf_id) {}

  // The layer origin the box offsets start from (0, 0 unless set); node,
  // shape and line points are absolute map units.
  LeafModel& Origin(int32_t x, int32_t y) {
    origin_ = PointModel{x, y};
    return *this;
  }
  PointModel BoxMin() const {
    return PointModel{origin_.x + static_cast<int32_t>(x_offset_), origin_.y + static_cast<int32_t>(y_offset_)};
  }
  // Box: offsets from the layer origin and the stored log2 sizes.
  LeafModel& Box(uint32_t x_offset, uint32_t y_offset, uint32_t log2_width, uint32_t log2_height);
  LeafModel& Node(int32_t x, int32_t y) { return Node(NodeModel::At(x, y)); }
  LeafModel& Node(const NodeModel& node) {
    nodes_.push_back(node);
    return *this;
  }
  LeafModel& Edge(const EdgeModel& edge) {
    edges_.push_back(edge);
    return *this;
  }
  LeafModel& Neighbour(uint32_t leaf_id, uint16_t level_mask) {
    neighbours_.push_back({leaf_id, level_mask});
    return *this;
  }
  LeafModel& LineGroup(uint32_t section, const LineGroupModel& group) {
    sections_[section].push_back(group);
    return *this;
  }
  // Extra tag mask bits (levels without nodes).
  LeafModel& TagBits(uint16_t bits) {
    extra_tag_bits_ |= bits;
    return *this;
  }

  // Raw overrides for hostile leaves.
  LeafModel& RawNodeCount(uint32_t count) { raw_node_count_ = count; return *this; }
  LeafModel& RawNeighbourCount(uint32_t count) { raw_neighbour_count_ = count; return *this; }
  LeafModel& RawLinesEnd(uint32_t value) { raw_lines_end_ = value; return *this; }
  LeafModel& RawLineOffset(uint32_t section, uint32_t value) { raw_line_offsets_[section] = value; return *this; }
  // Bytes appended after the leaf.
  LeafModel& Trailer(const std::vector<uint8_t>& bytes) { trailer_ = bytes; return *this; }

  uint32_t leaf_id() const { return leaf_id_; }
  // The tag mask: node levels, TagBits, bits 9-11 for present sections.
  uint16_t TagMask() const;
  // Each node's level (lowest outgoing edge level, else its own).
  std::vector<uint8_t> NodeLevels() const;

  // The leaf's bytes (starting at a byte boundary); kErrArgument for a
  // symbol missing from the header's codebooks or nodes out of level order.
  libqeld::ErrorType Write(const GeometryHeaderWriter& header, std::vector<uint8_t>* out) const;

  // Bit offsets (from the leaf's first bit) of what Write placed, for tests
  // that cut a leaf at a field: "linesEnd", "nodeCount", "lineOffsets",
  // "neighbours", "nodes", "edges", "lines".
  std::map<std::string, uint64_t> FieldOffsets(const GeometryHeaderWriter& header) const;

 private:
  struct NeighbourEntry {
    uint32_t leaf_id;
    uint16_t level_mask;
  };
  libqeld::ErrorType WritePass(const GeometryHeaderWriter& header, const int64_t line_offsets[4], BitOStream* out,
                               int64_t placed[4], std::map<std::string, uint64_t>* fields) const;

  uint32_t leaf_id_;
  PointModel origin_{0, 0};
  uint32_t x_offset_ = 0;
  uint32_t y_offset_ = 0;
  uint32_t log2_width_ = 10;
  uint32_t log2_height_ = 10;
  std::vector<NodeModel> nodes_;
  std::vector<EdgeModel> edges_;
  std::vector<NeighbourEntry> neighbours_;
  std::map<uint32_t, std::vector<LineGroupModel>> sections_;
  uint16_t extra_tag_bits_ = 0;
  std::optional<uint32_t> raw_node_count_;
  std::optional<uint32_t> raw_neighbour_count_;
  std::optional<uint32_t> raw_lines_end_;
  std::map<uint32_t, uint32_t> raw_line_offsets_;
  std::vector<uint8_t> trailer_;
};

// The "data" and "loi" entries of a layer: leaves placed one after the
// other (each from a byte boundary, after `lead` bytes), one 6-byte record
// per leaf id from the header's first leaf id to the largest leaf id given
// (ids without a leaf get offset 0 and tag mask 0).
class RoadLayerWriter {
 public:
  explicit RoadLayerWriter(const GeometryHeaderWriter& header) : header_(header) {}

  RoadLayerWriter& AddLeaf(const LeafModel& leaf) {
    leaves_.push_back(leaf);
    return *this;
  }
  // Bytes before the first leaf (leaf offsets grow by it).
  RoadLayerWriter& Lead(uint32_t bytes) {
    lead_ = bytes;
    return *this;
  }
  // A record written in place of the derived one.
  RoadLayerWriter& RawLoiRecord(uint32_t leaf_id, uint32_t offset, uint16_t tag_mask) {
    raw_records_[leaf_id] = {offset, tag_mask};
    return *this;
  }

  // Leaves encoded on `threads` threads at once; the bytes are the same
  // for every count.
  RoadLayerWriter& Threads(uint32_t threads) {
    threads_ = threads;
    return *this;
  }

  libqeld::ErrorType Write(std::vector<uint8_t>* data, std::vector<uint8_t>* loi) const;
  // The byte offset of a leaf in "data" (after Write), or 0xFFFFFFFF.
  uint32_t LeafOffset(uint32_t leaf_id) const;

  const GeometryHeaderWriter& header() const { return header_; }

 private:
  GeometryHeaderWriter header_;
  std::vector<LeafModel> leaves_;
  uint32_t lead_ = 0;
  std::map<uint32_t, std::pair<uint32_t, uint16_t>> raw_records_;
  mutable std::map<uint32_t, uint32_t> offsets_;
  uint32_t threads_ = 1;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_ROAD_GEOMETRY_WRITER_H_

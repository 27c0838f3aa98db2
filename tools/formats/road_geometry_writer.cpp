/*
 * Encodes road geometry: a header with codebooks and bit groups, leaves of nodes, edges and line
 * sections, and an index from leaf id to data offset. GeometryHeaderWriter owns the books, and a
 * leaf can only be written with symbols they contain. LeafModel::Write runs WritePass twice,
 * because the offsets of the line sections stand before the sections themselves.
 * RoadLayerWriter::Write encodes the leaves on several threads, appends them in their order and
 * then writes the index. Errors travel up as ErrorType values and end the write at the first
 * failure.
 */
#include "tools/formats/road_geometry_writer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tools/formats/parallel.h"

namespace formats {

using libqeld::ErrorType;
using libqeld::kErrArgument;
using libqeld::kErrNone;

namespace {

// Makes the byte string used as a codebook symbol. `size` must match the symbols of the book it is
// looked up in: 1 for the byte book, 2 for the short book, 4 for the value and extra books.
std::vector<uint8_t> LittleEndian(uint32_t value, uint32_t size) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return bytes;
}

// Writes the code of `symbol`; kErrArgument when the book lacks it.
ErrorType WriteSymbol(const HuffmanCodebookWriter& book, const std::vector<uint8_t>& symbol, BitOStream* out) {
  const size_t index = book.IndexOf(symbol);
  if (index >= book.Count()) return kErrArgument;
  return book.WriteCode(out, index);
}

// Smallest number of bits that can tell `count` values apart: 0 for a count of 0 or 1, 2 for 4, 3
// for 5.
uint32_t IndexWidth(size_t count) {
  uint32_t width = 0;
  while (count > 1 && (uint64_t{1} << width) < count) ++width;
  return width;
}

// Writes a node relative to `reference`, which the caller must choose as a reader can rebuild it:
// the box minimum for the first node, the previous node for later ones, the last point of the edge
// for a terminal. A terminal carries no edge count, as it is the end of an edge and not a source
// of edges.
ErrorType WriteNodeRecord(const GeometryHeaderWriter& header, const NodeModel& node, PointModel reference,
                          bool terminal, uint32_t edge_count, size_t neighbour_count, BitOStream* out) {
  CodeWriter writer(out);
  writer.MultiBitSigned(header.leaf_node_group(), node.x - reference.x)
      .MultiBitSigned(header.leaf_node_group(), node.y - reference.y);
  if (writer.Status() != kErrNone) return writer.Status();
  if (!terminal) {
    ErrorType error = WriteSymbol(header.byte_book(), LittleEndian(edge_count, 1), out);
    if (error != kErrNone) return error;
  }
  writer.Bits(node.has_attributes ? 1 : 0, 1);
  // A node without attributes ends after this single 0 bit.
  if (!node.has_attributes) return writer.Status();
  writer.Bits(node.value.has_value() ? 1 : 0, 1);
  if (node.value.has_value()) writer.SignMagnitude(*node.value, 5);
  writer.Bits(node.border ? 1 : 0, 1).Bits(node.has_overlaps ? 1 : 0, 1);
  if (node.has_overlaps) {
    // One bit per neighbour of the leaf, in neighbour order: members 0 and 2 of three neighbours
    // are written as 1, 0, 1. Members outside the neighbour list have no bit.
    for (size_t i = 0; i < neighbour_count; ++i) {
      const bool member =
          std::find(node.overlap_members.begin(), node.overlap_members.end(), i) != node.overlap_members.end();
      writer.Bits(member ? 1 : 0, 1);
    }
  }
  return writer.Status();
}

}  // namespace

// The stored word swaps flag bits 2 and 3, keeps bits 0, 1 and 4 to 7, puts the attribute-mask
// flag in bit 8 and direction2 from bit 9 up. Flags 0x44 with a mask and direction2 of 0 become
// 0x148.
uint32_t ExtraTypeModel::Packed() const {
  return (flags & 0x3u) | ((flags >> 3) & 1u) << 2 | ((flags >> 2) & 1u) << 3 | (flags & 0xF0u) |
         (has_attribute_mask ? 1u : 0u) << 8 | uint32_t{direction2} << 9;
}

std::vector<uint8_t> ExtraTypeModel::Stored() const { return LittleEndian(Packed(), 4); }

// Runs through the 64 combinations of five flag bits and the attribute-mask flag: bits = 33 adds
// flag 0x01 and the mask flag. The set covers the flags this code adds itself, 0x01 for external
// ends, 0x02 for terminals and 0x40 for the s bit.
std::vector<uint32_t> DefaultExtraTypes() {
  std::vector<uint32_t> extra;
  for (uint32_t bits = 0; bits < 64; ++bits) {
    ExtraTypeModel model;
    const uint8_t flag_bits[] = {0x01, 0x02, 0x10, 0x40, 0x80};
    for (uint32_t b = 0; b < 5; ++b) {
      if ((bits >> b) & 1u) model.flags |= flag_bits[b];
    }
    model.has_attribute_mask = ((bits >> 5) & 1u) != 0;
    extra.push_back(model.Packed());
  }
  std::sort(extra.begin(), extra.end());
  return extra;
}

// Fills the books with the symbols a leaf may use; a symbol that is not in its book makes the leaf
// fail with kErrArgument. These defaults allow shape counts up to 63, levels 0 to 8, up to 15
// edges per node, and only the six attribute masks listed.
GeometryHeaderWriter::GeometryHeaderWriter()
    : shape_group_{4, 8, 12}, node_delta_group_{3, 6}, leaf_node_group_{6, 10, 15}, line_group_{5, 10, 16} {
  for (uint32_t count = 0; count < 64; ++count) value_book_.AddU32(count, 1 + (count * 7) % 5);
  const uint8_t directions[] = {'B', 'F', 'N', 'T'};
  uint32_t i = 0;
  for (uint8_t level = 0; level < 9; ++level) {
    for (uint8_t code1 = 0; code1 < 2; ++code1) {
      for (uint8_t direction : directions) {
        type_book_.Add({level, code1, 0, direction}, 1 + (i++ % 3));
      }
    }
  }
  const std::vector<uint32_t> extra = DefaultExtraTypes();
  for (size_t k = 0; k < extra.size(); ++k) extra_book_.Add(LittleEndian(extra[k], 4), 1 + k % 4);
  for (uint32_t count = 0; count < 16; ++count) byte_book_.AddU8(static_cast<uint8_t>(count), 1 + count % 3);
  for (uint16_t mask : {0, 1, 2, 3, 7, 1023}) short_book_.AddU16(mask, 2);
}

std::vector<uint8_t> GeometryHeaderWriter::Bytes() const {
  BitOStream out;
  CodeWriter writer(&out);
  writer.MbUnsigned(first_leaf_id_)
      .MbUnsigned(max_node_edge_count_)
      .MbUnsigned(max_edge_point_count_)
      .MbUnsigned(max_line_point_count_)
      .MbUnsigned(reserved_limit_)
      .MbUnsigned(leaf_buffer_unit_)
      .MbUnsigned(registry_limit_b_);
  // The books carry no name in the output, so their order here is part of the format.
  for (const HuffmanCodebookWriter* book : {&value_book_, &type_book_, &extra_book_, &byte_book_, &short_book_}) {
    book->WriteCodebook(&out);
  }
  writer.GroupDescriptor(shape_group_)
      .GroupDescriptor(node_delta_group_)
      .GroupDescriptor(leaf_node_group_)
      .GroupDescriptor(line_group_)
      .MbUnsigned(static_cast<uint32_t>(index_table_.size()));
  for (uint32_t entry : index_table_) writer.MbUnsigned(entry);
  return out.Bytes();
}

EdgeModel EdgeModel::InLeaf(uint32_t from, uint32_t to) {
  EdgeModel edge;
  edge.source = from;
  edge.target = to;
  return edge;
}

EdgeModel EdgeModel::External(uint32_t from, int32_t leaf_delta, uint32_t node) {
  EdgeModel edge;
  edge.source = from;
  edge.end = kExternal;
  edge.target_leaf_delta = leaf_delta;
  edge.target = node;
  // The flag must agree with `end`: WritePass chooses the form of the edge's end from `end` alone
  // and does not set this bit itself.
  edge.extra.flags |= 0x01;
  return edge;
}

EdgeModel EdgeModel::Terminal(uint32_t from, int32_t x, int32_t y) {
  EdgeModel edge;
  edge.source = from;
  edge.end = kTerminal;
  edge.terminal.x = x;
  edge.terminal.y = y;
  edge.extra.flags |= 0x02;
  return edge;
}

LeafModel& LeafModel::Box(uint32_t x_offset, uint32_t y_offset, uint32_t log2_width, uint32_t log2_height) {
  x_offset_ = x_offset;
  y_offset_ = y_offset;
  log2_width_ = log2_width;
  log2_height_ = log2_height;
  return *this;
}

// A node's level is the lowest level among the edges that start at it; its own level counts only
// when it has none. A node of level 2 with edges of levels 5 and 4 gets 4.
std::vector<uint8_t> LeafModel::NodeLevels() const {
  std::vector<uint8_t> levels;
  for (const NodeModel& node : nodes_) levels.push_back(node.level);
  std::vector<bool> has_edge(nodes_.size(), false);
  for (const EdgeModel& edge : edges_) {
    if (edge.source >= nodes_.size()) continue;
    if (!has_edge[edge.source] || edge.type.level < levels[edge.source]) levels[edge.source] = edge.type.level;
    has_edge[edge.source] = true;
  }
  return levels;
}

// Bits 0 to 8 mark the levels that have nodes and bits 9 to 11 the line sections. Nodes on levels
// 0 and 3 with section 1 give 0x409, before any extra tag bits.
uint16_t LeafModel::TagMask() const {
  uint16_t mask = extra_tag_bits_;
  for (uint8_t level : NodeLevels()) mask |= static_cast<uint16_t>(1u << level);
  for (const auto& section : sections_) mask |= static_cast<uint16_t>(1u << (9 + section.first));
  return mask;
}

// The offsets are 32-bit fields whatever their value, so both passes have the same length and the
// positions found by the first hold in the second. `out` is assigned only after both have
// succeeded, and the trailer goes behind the encoded bits, unseen by the offsets.
ErrorType LeafModel::Write(const GeometryHeaderWriter& header, std::vector<uint8_t>* out) const {
  // First pass places the sections; the second writes their offsets.
  BitOStream first;
  // A section that is not written keeps -1. If its tag bit is set through extra_tag_bits_ alone,
  // its offset is therefore stored as 0xFFFFFFFF, unless a raw offset is given.
  int64_t placed[4] = {-1, -1, -1, 0};
  const int64_t unknown[4] = {-1, -1, -1, 0};
  ErrorType error = WritePass(header, unknown, &first, placed, nullptr);
  if (error != kErrNone) return error;
  BitOStream second;
  int64_t again[4];
  error = WritePass(header, placed, &second, again, nullptr);
  if (error != kErrNone) return error;
  *out = second.Bytes();
  out->insert(out->end(), trailer_.begin(), trailer_.end());
  return kErrNone;
}

// One pass is enough, because field positions do not depend on the offset values. Positions are in
// bits, and if the pass fails the map holds just the marks reached before that.
std::map<std::string, uint64_t> LeafModel::FieldOffsets(const GeometryHeaderWriter& header) const {
  BitOStream out;
  int64_t placed[4];
  const int64_t unknown[4] = {-1, -1, -1, 0};
  std::map<std::string, uint64_t> fields;
  WritePass(header, unknown, &out, placed, &fields);
  return fields;
}

ErrorType LeafModel::WritePass(const GeometryHeaderWriter& header, const int64_t line_offsets[4], BitOStream* out,
                               int64_t placed[4], std::map<std::string, uint64_t>* fields) const {
  auto mark = [&](const char* name) {
    if (fields != nullptr) (*fields)[name] = out->TellBits();
  };
  const std::vector<uint8_t> levels = NodeLevels();
  // Node records do not store a level; the header gives only node counts per level, in rising
  // order. The nodes must therefore be sorted by level already: levels 0, 2, 1 are refused.
  for (size_t i = 1; i < levels.size(); ++i) {
    if (levels[i] < levels[i - 1]) return kErrArgument;
  }
  const uint16_t tag_mask = TagMask();
  CodeWriter writer(out);
  mark("linesEnd");
  writer.U32(raw_lines_end_.value_or(static_cast<uint32_t>(line_offsets[3])))
      .MbUnsigned(x_offset_)
      .MbUnsigned(y_offset_)
      .MbUnsigned(log2_width_)
      .MbUnsigned(log2_height_);
  mark("nodeCount");
  writer.U32(raw_node_count_.value_or(static_cast<uint32_t>(nodes_.size())));
  // Mask A and the node counts per level.
  uint32_t counts[9] = {0};
  for (uint8_t level : levels) ++counts[level];
  uint32_t mask_a = 0;
  for (uint32_t level = 0; level < 9; ++level) {
    if (counts[level] != 0) mask_a |= 1u << level;
  }
  writer.Bits(mask_a, 9);
  for (uint32_t level = 0; level < 9; ++level) {
    if (counts[level] != 0) writer.MbUnsigned(counts[level]);
  }
  // Per-level point counts of all, ferry and flagged (tunnel) edges: the
  // map view sizes its drawing of each kind by them.
  using ExtraType = libqeld::map::geometry::edges::Edge::ExtraType;
  uint32_t points[3][9] = {{0}};
  for (const EdgeModel& edge : edges_) {
    const uint32_t level = edge.type.level < 9 ? edge.type.level : 0;
    const uint32_t count = static_cast<uint32_t>(edge.shape.size()) + 2;
    // The shape holds only the points between the ends, so both ends are added: 3 shape points
    // count as 5.
    points[0][level] += count;
    // An edge with both ferry and tunnel flags is counted as a ferry only, besides the count of
    // all edges.
    if ((edge.extra.flags & ExtraType::kFerryFlags) != 0) {
      points[1][level] += count;
    } else if ((edge.extra.flags & ExtraType::kTunnelFlag) != 0) {
      points[2][level] += count;
    }
  }
  for (int set = 0; set < 3; ++set) {
    uint32_t mask = 0;
    for (uint32_t level = 0; level < 9; ++level) {
      if (points[set][level] != 0) mask |= 1u << level;
    }
    // The set of all edges always has its mask. The other two start with a presence bit, and an
    // empty one is just that 0 bit.
    if (set > 0) {
      writer.Bits(mask != 0 ? 1 : 0, 1);
      if (mask == 0) continue;
    }
    writer.Bits(mask, 9);
    for (uint32_t level = 0; level < 9; ++level) {
      if (points[set][level] != 0) writer.MbUnsigned(points[set][level]);
    }
  }
  mark("lineOffsets");
  for (uint32_t k = 0; k < 3; ++k) {
    if ((tag_mask >> (9 + k)) & 1u) {
      auto raw = raw_line_offsets_.find(k);
      writer.U32(raw != raw_line_offsets_.end() ? raw->second : static_cast<uint32_t>(line_offsets[k]));
    }
  }
  mark("neighbours");
  // Neighbour ids are stored as differences: for leaf 10 with neighbours 7, 12 and 13 they are -3,
  // 5 and 1. Only the first is signed, so the list must be in rising id order.
  writer.MbUnsigned(raw_neighbour_count_.value_or(static_cast<uint32_t>(neighbours_.size())));
  for (size_t i = 0; i < neighbours_.size(); ++i) {
    if (i == 0) {
      writer.MbSigned(static_cast<int32_t>(neighbours_[0].leaf_id - leaf_id_));
    } else {
      writer.MbUnsigned(neighbours_[i].leaf_id - neighbours_[i - 1].leaf_id);
    }
    writer.Bits(neighbours_[i].level_mask, 9);
  }
  if (writer.Status() != kErrNone) return writer.Status();

  // The node table.
  mark("nodes");
  const PointModel box_min = BoxMin();
  PointModel reference = box_min;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    uint32_t edge_count = 0;
    for (const EdgeModel& edge : edges_) edge_count += edge.source == i ? 1 : 0;
    ErrorType error = WriteNodeRecord(header, nodes_[i], reference, false, edge_count,
                                      neighbours_.size(), out);
    if (error != kErrNone) return error;
    // Later nodes are relative to the one before them, so changing the node order changes the
    // coded coordinates too.
    reference = PointModel{nodes_[i].x, nodes_[i].y};
  }

  // The edges, grouped by source node in node order.
  mark("edges");
  const uint32_t width = IndexWidth(header.index_table().size());
  for (size_t n = 0; n < nodes_.size(); ++n) {
    // Edges may stand in edges_ in any order. Those of one source are written together in their
    // list order, and the edge count in the node record tells where the group ends.
    for (const EdgeModel& edge : edges_) {
      if (edge.source != n) continue;
      ErrorType error = WriteSymbol(header.type_book(), edge.type.Stored(), out);
      // A raw count replaces only the number; the points written are still those in `shape`.
      const uint32_t count = edge.raw_shape_count.value_or(static_cast<uint32_t>(edge.shape.size()));
      if (error == kErrNone) error = WriteSymbol(header.value_book(), LittleEndian(count, 4), out);
      if (error != kErrNone) return error;
      PointModel last{nodes_[n].x, nodes_[n].y};
      for (const PointModel& point : edge.shape) {
        writer.MultiBitSigned(header.shape_group(), point.x - last.x)
            .MultiBitSigned(header.shape_group(), point.y - last.y);
        last = point;
      }
      // Works on a copy so that the flags match the optional parts that follow: the mask flag
      // announces the attribute mask and 0x40 the s bit with its indices.
      ExtraTypeModel extra = edge.extra;
      extra.has_attribute_mask = edge.attribute_mask.has_value();
      if (edge.s_bit.has_value()) extra.flags |= 0x40;
      error = WriteSymbol(header.extra_book(), extra.Stored(), out);
      if (error == kErrNone && edge.attribute_mask.has_value()) {
        error = WriteSymbol(header.short_book(), LittleEndian(*edge.attribute_mask, 2), out);
      }
      if (error != kErrNone) return error;
      if (edge.s_bit.has_value()) {
        writer.Bits(*edge.s_bit ? 1 : 0, 1);
        const uint8_t direction = edge.type.direction;
        // Direction F or B brings the forward index, direction T or a set s bit the backward one.
        // F with the s bit set writes both; N with it clear writes neither.
        if (direction == 'F' || direction == 'B') writer.Bits(edge.forward_index, width);
        if (direction == 'T' || *edge.s_bit) writer.Bits(edge.backward_index, width);
      }
      switch (edge.end) {
        case EdgeModel::kExternal:
          writer.MbSigned(edge.target_leaf_delta).MbUnsigned(edge.target);
          break;
        case EdgeModel::kInLeaf:
          // The unsigned difference wraps and the cast makes it signed again: from node 5 to node
          // 3 is -2.
          writer.MultiBitSigned(header.node_delta_group(), static_cast<int32_t>(edge.target - edge.source));
          break;
        case EdgeModel::kTerminal:
          // `last` is the final shape point here, or the source node when the edge has no shape.
          error = WriteNodeRecord(header, edge.terminal, last, true, 0, neighbours_.size(), out);
          if (error != kErrNone) return error;
          break;
      }
      if (writer.Status() != kErrNone) return writer.Status();
    }
  }

  // The line sections.
  mark("lines");
  for (uint32_t k = 0; k < 3; ++k) {
    auto section = sections_.find(k);
    if (section == sections_.end()) continue;
    // Sections start at the current bit, with no padding added, so the position is kept in bits.
    placed[k] = static_cast<int64_t>(out->TellBits());
    for (const LineGroupModel& group : section->second) {
      PointModel previous_start{0, 0};
      for (size_t i = 0; i < group.lines.size(); ++i) {
        const std::vector<PointModel>& line = group.lines[i].points;
        if (line.empty()) return kErrArgument;
        // The first line carries the group's class and line count. Its start is an unsigned
        // distance from the box minimum, so it must not lie left of or below the box; later starts
        // are signed.
        if (i == 0) {
          writer.Bits(group.line_class, 8)
              .MbUnsigned(static_cast<uint32_t>(group.lines.size()))
              .MbUnsigned(static_cast<uint32_t>(line.size()))
              .MultiBit(header.line_group(), static_cast<uint32_t>(line[0].x - box_min.x))
              .MultiBit(header.line_group(), static_cast<uint32_t>(line[0].y - box_min.y));
        } else {
          writer.MbUnsigned(static_cast<uint32_t>(line.size()))
              .MultiBitSigned(header.line_group(), line[0].x - previous_start.x)
              .MultiBitSigned(header.line_group(), line[0].y - previous_start.y);
        }
        for (size_t p = 1; p < line.size(); ++p) {
          writer.MultiBitSigned(header.line_group(), line[p].x - line[p - 1].x)
              .MultiBitSigned(header.line_group(), line[p].y - line[p - 1].y);
        }
        // The next line is relative to this line's start, not to its last point.
        previous_start = line[0];
      }
    }
  }
  placed[3] = static_cast<int64_t>(out->TellBits());
  return writer.Status();
}

// Fills `data` with the leaves and `loi` with their index. When a leaf fails, `data` may already
// hold the leaves before it, while `loi` has not been touched.
ErrorType RoadLayerWriter::Write(std::vector<uint8_t>* data, std::vector<uint8_t>* loi) const {
  data->assign(lead_, 0);
  // Offsets describe the latest call only; LeafOffset reads them afterwards. They include the
  // lead_ zero bytes at the front of the data.
  offsets_.clear();
  std::map<uint32_t, uint16_t> tags;
  uint32_t last_id = header_.first_leaf_id();
  // Leaves a batch at a time on the threads, added in their order: only a
  // batch's bytes are held beside the data.
  header_.PrepareCodes();
  ErrorType failed = kErrNone;
  ParallelInOrder<std::pair<ErrorType, std::vector<uint8_t>>>(
      leaves_.size(), threads_,
      [&](size_t, size_t l) {
        std::pair<ErrorType, std::vector<uint8_t>> leaf;
        leaf.first = leaves_[l].Write(header_, &leaf.second);
        return leaf;
      },
      [&](size_t l, std::pair<ErrorType, std::vector<uint8_t>> written) {
        failed = written.first;
        if (failed != kErrNone) return false;
        const LeafModel& leaf = leaves_[l];
        offsets_[leaf.leaf_id()] = static_cast<uint32_t>(data->size());
        tags[leaf.leaf_id()] = leaf.TagMask();
        data->insert(data->end(), written.second.begin(), written.second.end());
        last_id = std::max(last_id, leaf.leaf_id());
        return true;
      });
  if (failed != kErrNone) return failed;
  for (const auto& raw : raw_records_) last_id = std::max(last_id, raw.first);
  loi->clear();
  BitOStream out;
  CodeWriter writer(&out);
  // The index has a record for each id from the first to the last, so a reader can find one by its
  // distance from the first id. With first id 1 and leaves 1 and 3, id 2 gets a zero record. A raw
  // record takes precedence over a leaf with the same id.
  for (uint32_t id = header_.first_leaf_id(); id <= last_id; ++id) {
    auto raw = raw_records_.find(id);
    if (raw != raw_records_.end()) {
      writer.U32(raw->second.first).U16(raw->second.second);
    } else if (offsets_.count(id) != 0) {
      writer.U32(offsets_[id]).U16(tags[id]);
    } else {
      writer.U32(0).U16(0);
    }
  }
  *loi = out.Bytes();
  // A data section is never empty: streams refuse empty buffers.
  if (data->empty()) data->push_back(0);
  return writer.Status();
}

// An unknown leaf gives 0xFFFFFFFF and not 0, because 0 is the real offset of the first leaf when
// there is no lead.
uint32_t RoadLayerWriter::LeafOffset(uint32_t leaf_id) const {
  auto found = offsets_.find(leaf_id);
  return found == offsets_.end() ? 0xFFFFFFFFu : found->second;
}

}  // namespace formats

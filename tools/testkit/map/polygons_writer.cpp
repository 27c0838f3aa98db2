/*
 * Turns polygon models into the three entries of a layer's polygon data. Leaf and Inner only
 * collect; Apply does the encoding, appending each leaf's bits to one data block and noting its
 * offset and class mask in the quadtree, whose index is written once all nodes are in. The header
 * carries the same group layouts and ring-count book that Apply codes with, so set the public
 * layouts and counts before Apply. The builder gets its entries after the last check, so a false
 * result leaves it untouched.
 */
#include "tools/testkit/map/polygons_writer.h"

#include <algorithm>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/quadtree_writer.h"
#include "tools/formats/street_data_writer.h"

namespace testkit {

namespace {

// The result has eight bytes, low byte first, whatever the mask: bit 20 alone gives 0x10 in byte 2
// and zeros elsewhere.
std::vector<uint8_t> MaskBytes(uint64_t mask) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(mask >> (8 * i)));
  return bytes;
}

// Class numbers must stay below 64, the width of the shift. Classes 1 and 3 with cover bit 20 give
// 0x10000A.
uint64_t LeafMask(const PolygonLeafModel& leaf) {
  uint64_t mask = leaf.cover_bits;
  for (const auto& item : leaf.classes) mask |= uint64_t{1} << item.first;
  return mask;
}

}  // namespace

PolygonsWriter::PolygonsWriter(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y,
                               int32_t columns, int32_t rows)
    : cell_width_(cell_width), cell_height_(cell_height), origin_x_(origin_x), origin_y_(origin_y),
      columns_(columns), rows_(rows) {}

PolygonsWriter& PolygonsWriter::Leaf(const PolygonLeafModel& leaf) {
  leaves_.push_back(leaf);
  return *this;
}

PolygonsWriter& PolygonsWriter::Inner(int32_t column, int32_t row, const std::string& path, uint64_t mask) {
  inners_.push_back({column, row, path, mask});
  return *this;
}

// The counts are maxima over single polygons, not sums over a leaf: an exterior of 4 points with a
// hole of 3 gives 2 rings, 4 ring points and 7 polygon points. A nonzero public count replaces the
// computed one.
std::vector<uint8_t> PolygonsWriter::HeaderBytes() const {
  uint32_t rings = 0;
  uint32_t ring_points = 0;
  uint32_t polygon_points = 0;
  for (const PolygonLeafModel& leaf : leaves_) {
    for (const auto& item : leaf.classes) {
      for (const PolygonModel& polygon : item.second) {
        rings = std::max<uint32_t>(rings, static_cast<uint32_t>(polygon.size()));
        uint32_t total = 0;
        for (const auto& ring : polygon) {
          ring_points = std::max<uint32_t>(ring_points, static_cast<uint32_t>(ring.size()));
          total += static_cast<uint32_t>(ring.size());
        }
        polygon_points = std::max(polygon_points, total);
      }
    }
  }
  formats::BitOStream out;
  formats::CodeWriter(&out)
      .MbUnsigned(max_rings != 0 ? max_rings : rings)
      .MbUnsigned(max_ring_points != 0 ? max_ring_points : ring_points)
      .MbUnsigned(max_polygon_points != 0 ? max_polygon_points : polygon_points)
      .MbUnsigned(0)
      .GroupDescriptor(point_groups)
      .GroupDescriptor(delta_groups)
      .GroupDescriptor(count_groups);
  std::vector<uint8_t> bytes = out.Bytes();
  // This must be the same book that Apply writes ring counts with, or the stored symbols would not
  // match the header.
  const std::vector<uint8_t> book = formats::SymbolBook(16).Bytes();
  bytes.insert(bytes.end(), book.begin(), book.end());
  return bytes;
}

bool PolygonsWriter::Apply(formats::RoadMapBuilder* builder, const std::string& prefix) const {
  const formats::SymbolBook rings(16);
  formats::QuadtreeWriter tree(cell_width_, cell_height_, origin_x_, origin_y_, columns_, rows_);
  std::vector<uint8_t> data;
  for (const PolygonLeafModel& leaf : leaves_) {
    const formats::QuadtreeBox box = tree.Box(leaf.column, leaf.row, leaf.path);
    const uint32_t offset = static_cast<uint32_t>(data.size());
    // One 4-byte slot per class and one for the end position: two classes take 12 bytes, so the
    // first class starts at bit 96 of the leaf.
    const uint32_t table = static_cast<uint32_t>(4 * (leaf.classes.size() + 1));
    formats::BitOStream out;
    // Zeros hold the table's place, as the positions are known only once the polygons behind it
    // are coded.
    for (uint32_t i = 0; i < table; ++i) formats::CodeWriter(&out).U8(0);
    std::vector<uint32_t> positions;
    for (const auto& item : leaf.classes) {
      positions.push_back(static_cast<uint32_t>(out.TellBits()));
      // The anchor is the start of the latest exterior ring and begins anew for each class, so a
      // class can be decoded without the ones before it.
      PolygonPoint anchor{box.min_x, box.min_y};
      bool first = true;
      for (const PolygonModel& polygon : item.second) {
        if (rings.Write(&out, static_cast<uint32_t>(polygon.size())) != libqeld::kErrNone) return false;
        PolygonPoint last{0, 0};
        for (size_t r = 0; r < polygon.size(); ++r) {
          const auto& ring = polygon[r];
          formats::CodeWriter writer(&out);
          writer.MultiBit(count_groups, static_cast<uint32_t>(ring.size()));
          // The first exterior of a class is stored unsigned from the box's minimum corner, so its
          // start must not lie below that corner. With the corner at (1000, 2000), a start at
          // (1010, 2005) is written as 10, 5.
          if (r == 0 && first) {
            writer.MultiBit(point_groups, static_cast<uint32_t>(ring[0].first - box.min_x))
                .MultiBit(point_groups, static_cast<uint32_t>(ring[0].second - box.min_y));
          } else {
            // A later exterior starts from the previous exterior's first point, a hole from the
            // last point of the ring before it. After an exterior at (1010, 2005), one at (1030,
            // 2000) is written as 20, -5.
            const PolygonPoint from = r == 0 ? anchor : last;
            writer.MultiBitSigned(delta_groups, ring[0].first - from.first)
                .MultiBitSigned(delta_groups, ring[0].second - from.second);
          }
          if (r == 0) anchor = ring[0];
          // Each point is a step from its predecessor. No step back to the start is added, and a
          // ring needs at least one point.
          for (size_t i = 1; i < ring.size(); ++i) {
            writer.MultiBitSigned(delta_groups, ring[i].first - ring[i - 1].first)
                .MultiBitSigned(delta_groups, ring[i].second - ring[i - 1].second);
          }
          // The writer lives for one ring, so its status is checked before it is gone.
          if (writer.Status() != libqeld::kErrNone) return false;
          last = ring.back();
        }
        first = false;
      }
    }
    // The end is taken before the alignment, so the padding bits do not count as polygon data.
    positions.push_back(static_cast<uint32_t>(out.TellBits()));
    formats::CodeWriter(&out).Align();
    std::vector<uint8_t> bytes = out.Bytes();
    if (leaf.zero_first_position && !positions.empty()) positions[0] = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
      // Positions go in low byte first: 96 becomes 60 00 00 00 in hex.
      for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(positions[i] >> (8 * k));
    }
    data.insert(data.end(), bytes.begin(), bytes.end());
    tree.Leaf(leaf.column, leaf.row, leaf.path, leaf.id, offset, MaskBytes(LeafMask(leaf)));
  }
  for (const Inner_& inner : inners_) tree.InnerFields(inner.column, inner.row, inner.path, MaskBytes(inner.mask));
  tree.FillerFields(MaskBytes(0));
  formats::BitOStream idx;
  if (tree.Write(&idx) != libqeld::kErrNone) return false;
  // With no leaves the data entry still gets a single zero byte, so it is not empty.
  builder->SetEntry(prefix + "polygons/header", HeaderBytes())
      .SetEntry(prefix + "polygons/idx", idx.Bytes())
      .SetEntry(prefix + "polygons/data", data.empty() ? std::vector<uint8_t>{0} : data);
  return true;
}

}  // namespace testkit

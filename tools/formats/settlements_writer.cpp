/*
 * Collects leaves and encodes them in Apply as settlement data, a quadtree index and a header of
 * group descriptors. Each leaf gets its own bit stream, padded to whole bytes and appended to the
 * data; its byte offset and class mask go into the tree. The builder is touched only after all
 * encoding has succeeded, so a false result leaves it unchanged.
 */
#include "tools/formats/settlements_writer.h"

#include "tools/formats/bit_ostream.h"
#include "tools/formats/quadtree_writer.h"

namespace formats {

SettlementsWriter::SettlementsWriter(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y,
                                     int32_t columns, int32_t rows)
    : cell_width_(cell_width), cell_height_(cell_height), origin_x_(origin_x), origin_y_(origin_y),
      columns_(columns), rows_(rows) {}

SettlementsWriter& SettlementsWriter::Leaf(const SettlementLeafModel& leaf) {
  leaves_.push_back(leaf);
  return *this;
}

bool SettlementsWriter::Apply(RoadMapBuilder* builder) const {
  QuadtreeWriter tree(cell_width_, cell_height_, origin_x_, origin_y_, columns_, rows_);
  std::vector<uint8_t> data;
  for (const SettlementLeafModel& leaf : leaves_) {
    const QuadtreeBox box = tree.Box(leaf.column, leaf.row, leaf.path);
    // Indexed by display_class, which must therefore be 0 to 13.
    uint32_t counts[14] = {};
    uint16_t mask = leaf.extra_mask;
    for (const SettlementModel& settlement : leaf.settlements) {
      ++counts[settlement.display_class];
      mask = static_cast<uint16_t>(mask | (1u << settlement.display_class));
    }
    BitOStream out;
    CodeWriter writer(&out);
    // Only classes in the mask get a count. Two settlements of class 1, one of class 4 and an
    // extra_mask of 8 give mask 0x1A and counts 2, 0, 1. The records carry no class, hence the
    // required sorting.
    for (uint32_t k = 0; k < 14; ++k) {
      if (((mask >> k) & 1u) != 0) writer.MultiBit(class_count_groups, counts[k]);
    }
    writer.MultiBit(base_id_groups, leaf.base_id);
    // Deltas start at the box corner: with min_x 1000, x values 1030 and 1010 are written as 30
    // and -20.
    int32_t x = box.min_x;
    int32_t y = box.min_y;
    for (const SettlementModel& settlement : leaf.settlements) {
      writer.MultiBitSigned(position_groups, settlement.x - x).MultiBitSigned(position_groups, settlement.y - y);
      x = settlement.x;
      y = settlement.y;
      writer.MultiBit(id_selector_groups, settlement.selector)
          .MultiBit(area_count_groups, static_cast<uint32_t>(settlement.areas.size()));
      for (const SettlementAreaModel& area : settlement.areas) {
        writer.Bits(area.flag ? 1 : 0, 1).MultiBitSigned(area_id_groups, area.delta);
      }
    }
    // The next leaf is addressed by a byte offset, so this one must end on a whole byte.
    writer.Align();
    if (writer.Status() != libqeld::kErrNone) return false;
    const uint32_t offset = static_cast<uint32_t>(data.size());
    data.insert(data.end(), out.Bytes().begin(), out.Bytes().end());
    tree.Leaf(leaf.column, leaf.row, leaf.path, leaf.id, offset,
              {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8)});
  }
  tree.FillerFields({0, 0});
  BitOStream idx;
  if (tree.Write(&idx) != libqeld::kErrNone) return false;
  BitOStream header;
  CodeWriter(&header)
      .U32(0)
      .GroupDescriptor(class_count_groups)
      .GroupDescriptor(position_groups)
      .GroupDescriptor(base_id_groups)
      .GroupDescriptor(id_selector_groups)
      .GroupDescriptor(area_count_groups)
      .GroupDescriptor(area_id_groups);
  // Without leaves, the data entry still holds one zero byte.
  builder->SetEntry("settlements/header", header.Bytes())
      .SetEntry("settlements/idx", idx.Bytes())
      .SetEntry("settlements/data", data.empty() ? std::vector<uint8_t>{0} : data);
  return true;
}

}  // namespace formats

// SettlementsWriter: the settlements of a road map, written from
// the stored layouts: "settlements/header" (a 4-byte value and six group
// descriptors), "settlements/idx" (the quadtree index with a uint16 class
// mask per node) and "settlements/data" (per leaf the class counts, the base
// id and the settlements, sorted by display class by the caller; positions
// given absolute, written as deltas).
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_SETTLEMENTS_WRITER_H_
#define TOOLS_FORMATS_SETTLEMENTS_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/road_map_builder.h"

namespace formats {

struct SettlementAreaModel {
  bool flag = false;
  int32_t delta = 0;  // to the running area id of the leaf
};

struct SettlementModel {
  uint32_t display_class = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t selector = 0;
  std::vector<SettlementAreaModel> areas;
};

struct SettlementLeafModel {
  int32_t column = 0;
  int32_t row = 0;
  std::string path;
  uint32_t id = 0;
  uint32_t base_id = 0;
  uint16_t extra_mask = 0;  // class bits without settlements (count 0)
  std::vector<SettlementModel> settlements;
};

class SettlementsWriter {
 public:
  SettlementsWriter(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y, int32_t columns,
                    int32_t rows);
  SettlementsWriter& Leaf(const SettlementLeafModel& leaf);
  // Writes the three entries; false when a writer failed.
  bool Apply(RoadMapBuilder* builder) const;

  MultiBitLayout class_count_groups{4, 12};
  MultiBitLayout position_groups{8, 12, 12};
  MultiBitLayout base_id_groups{8, 24};
  MultiBitLayout id_selector_groups{2, 6};
  MultiBitLayout area_count_groups{2, 6};
  MultiBitLayout area_id_groups{6, 10, 16};

 private:
  int32_t cell_width_;
  int32_t cell_height_;
  int32_t origin_x_;
  int32_t origin_y_;
  int32_t columns_;
  int32_t rows_;
  std::vector<SettlementLeafModel> leaves_;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_SETTLEMENTS_WRITER_H_

// The area hierarchy of a road map, written from the stored
// layouts:
//
//   AreaTreeWriter       "search/areatree": two multi-byte counts, seven
//                        width bytes, then one bit-packed record per area
//                        (x, y offsets from the layer origin, width,
//                        height, descendant count, parent offset, four
//                        flags, class). Areas are added as a tree; the
//                        writer numbers them in post-order from 1.
//   CountriesDataWriter  "search/countriesdata": two multi-byte values, the
//                        language list position, the countries (code, area
//                        id, point, states with summed id deltas), then the
//                        language list at its position.
//
//   AreaTreeWriter tree;
//   size_t country = tree.Add(AreaTreeWriter::kRoot, {0, 0, 1000, 1000});
//   size_t city = tree.Add(country, {10, 10, 50, 50});
//   tree.Id(city);  // 1; the country is 2
//
// Classes: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_AREA_TREE_WRITER_H_
#define TOOLS_FORMATS_AREA_TREE_WRITER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/formats/language_list_writer.h"
#include "tools/formats/road_map_builder.h"

namespace formats {

struct AreaModel {
  // The box in map units (absolute; the writer subtracts the origin).
  int32_t min_x = 0;
  int32_t min_y = 0;
  int32_t max_x = 0;
  int32_t max_y = 0;
  uint32_t flag1 = 0;
  bool flag2 = false;
  bool flag3 = false;
  bool flag4 = false;
  uint32_t area_class = 0;
  // Stored in place of the true values (damaged records).
  std::optional<uint32_t> raw_parent_offset;
  std::optional<uint32_t> raw_descendants;
};

class AreaTreeWriter {
 public:
  static constexpr size_t kRoot = static_cast<size_t>(-1);

  // Adds an area under `parent` (a handle from Add, or kRoot for a
  // country); returns its handle. Children keep their adding order.
  size_t Add(size_t parent, const AreaModel& area);
  // The post-order id of a handle (1 upwards).
  uint32_t Id(size_t handle) const;
  // The handle's parent id (0 for a country) and first subtree id.
  uint32_t ParentId(size_t handle) const;
  uint32_t MinId(size_t handle) const;
  size_t Count() const { return areas_.size(); }
  const AreaModel& Area(size_t handle) const { return areas_[handle].model; }

  std::vector<uint8_t> Bytes() const;
  void Apply(RoadMapBuilder* builder) const;

  uint32_t count_a = 0;
  uint32_t count_b = 0;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  // Field widths in record order; unset: the fewest bits that hold every
  // value.
  std::optional<std::array<uint8_t, 7>> widths;

 private:
  struct Node {
    AreaModel model;
    size_t parent;
    std::vector<size_t> children;
  };
  // Handles in post-order.
  std::vector<size_t> PostOrder() const;

  std::vector<Node> areas_;
};

struct StateModel {
  uint32_t id;
  int32_t x;
  int32_t y;
};

struct CountryModel {
  uint32_t code;
  uint32_t area_id;
  int32_t x = 0;
  int32_t y = 0;
  std::vector<StateModel> states;  // deltas written from 0, in this order
};

class CountriesDataWriter {
 public:
  std::vector<uint8_t> Bytes() const;
  void Apply(RoadMapBuilder* builder) const;

  uint32_t value_a = 0;
  uint32_t value_b = 0;
  std::vector<CountryModel> countries;
  std::optional<uint32_t> stored_count;  // in place of the country count
  LanguageListWriter languages = LanguageListWriter().Add(27, LanguageListWriter::kFlagNames);
};

}  // namespace formats

#endif  // TOOLS_FORMATS_AREA_TREE_WRITER_H_

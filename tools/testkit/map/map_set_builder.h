// MapSetBuilder: three bordering road maps for the tests and benchmarks
// that span maps (the map registry's searches, snapping near a border, the
// connectivity graph), each a RoadMapBuilder:
//
//   P  "PRT"       neighbours "ESP"                  product id 1
//   E  "ESP,GIB"   neighbours "PRT,FRA,AND"          product id 2
//   F  "FRA"       neighbours "ESP,AND,DEU,BEL,CHE"  product id 3
//
// The maps lie side by side along x, each one index cell of CellSize()
// from its origin (Origin), the next one starting Overlap() before the end
// of the previous, so neighbouring index boxes overlap. Each holds one leaf
// (the whole cell): a street grid of `columns` x `rows` nodes `spacing`
// apart from (origin + margin, y offset of the map), its horizontal roads
// level 0 with one shape point each (street j + 1, named "<prefix> <name>"
// with the map's prefix word "Rua", "Calle" or "Rue" and the j-th of a list
// of name words), its vertical roads level 2 without streets. The nodes of
// the columns that face a neighbour are border nodes. Three settlements sit
// in each map.
//
//   MapSetBuilder set;
//   set.Map(MapSetBuilder::kP).Product().WriteFile(path);
//
// Test-kit class: plain heap, one thread at a time.
#ifndef TOOLS_TESTKIT_MAP_MAP_SET_BUILDER_H_
#define TOOLS_TESTKIT_MAP_MAP_SET_BUILDER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/formats/road_geometry_writer.h"
#include "tools/formats/road_map_builder.h"

namespace testkit {

class MapSetBuilder {
 public:
  enum MapIndex { kP = 0, kE = 1, kF = 2 };
  static constexpr int kMapCount = 3;

  // `columns` x `rows` nodes per map (at least 2 x 1).
  explicit MapSetBuilder(uint32_t columns = 8, uint32_t rows = 6, int32_t spacing = 2048);

  formats::RoadMapBuilder Map(int which) const;

  static std::string Name(int which);
  static uint16_t ProductId(int which) { return static_cast<uint16_t>(which + 1); }
  static const char* Identifiers(int which);
  static const char* Neighbours(int which);

  int32_t CellSize() const { return cell_size_; }
  // How far neighbouring index cells overlap: a quarter cell.
  int32_t Overlap() const { return cell_size_ / 4; }
  // The lower left corner of the map's index cell.
  int32_t Origin(int which) const { return which * (cell_size_ - Overlap()); }
  // The position of grid node (column, row) of the map.
  formats::PointModel NodeAt(int which, uint32_t column, uint32_t row) const;
  // The street name text of street `street` (1 .. rows) of the map.
  std::string StreetName(int which, uint32_t street) const;
  // The settlements of the map (absolute positions).
  std::vector<formats::PointModel> Settlements(int which) const;
  // The border nodes of the map.
  std::vector<formats::PointModel> BorderNodes(int which) const;

  // Street `street` (1 .. rows) of every map becomes a route number on
  // shield `shield_type` of a shield library; its name is its number.
  void SetRouteNumber(uint32_t street, uint32_t shield_type) { route_numbers_[street] = shield_type; }
  // Every map gets one country area (id 1, its index cell's box) holding
  // all its streets, in the area tree, the countries data and the word
  // references, so the street searches can place a map's streets and
  // edges. Off by default: without it a map has no areas.
  void SetSearchAreas(bool on) { search_areas_ = on; }

  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  int32_t spacing() const { return spacing_; }

 private:
  bool IsBorderColumn(int which, uint32_t column) const;

  uint32_t columns_;
  uint32_t rows_;
  int32_t spacing_;
  int32_t cell_size_;
  uint32_t cell_log2_;
  std::map<uint32_t, uint32_t> route_numbers_;  // street -> shield type
  bool search_areas_ = false;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_MAP_SET_BUILDER_H_

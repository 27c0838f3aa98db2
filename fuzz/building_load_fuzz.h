// The buildings product of building_load_fuzz and its seed writer: two
// leaves, one with a square house and a tower, one with a house.
#ifndef FUZZ_BUILDING_LOAD_FUZZ_H_
#define FUZZ_BUILDING_LOAD_FUZZ_H_

#include <cstdint>
#include <vector>

#include "tools/formats/content_products.h"

namespace fuzz {

// The entries the first input byte picks from.
constexpr const char* kBuildingEntries[] = {"header", "idx", "data"};

inline formats::ProductBuilder BuildingLoadProduct() {
  formats::BuildingsProductBuilder builder(1024, 1024, 0, 0, 2, 1);
  formats::BuildingsHeaderValues header;
  header.max_outline_points = 4;
  header.max_triangles = 6;
  builder.Header(header);
  formats::BuildingRecord house;
  house.height = 40;
  house.outline_deltas = {{412, 412}, {200, 0}, {0, 200}, {-200, 0}};
  house.indices = {0, 1, 2, 0, 2, 3, 4, 5, 1, 4, 1, 0, 5, 6, 2, 5, 2, 1};
  formats::BuildingRecord tower = house;
  tower.height = 120;
  tower.outline_deltas = {{100, 100}, {50, 0}, {0, 50}, {-50, 0}};
  builder.Leaf(0, 0, "", 1, {house, tower});
  builder.Leaf(1, 0, "", 2, {house});
  return builder.Product("houses");
}

}  // namespace fuzz

#endif  // FUZZ_BUILDING_LOAD_FUZZ_H_

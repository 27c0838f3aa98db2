// The test kit's town (town_scenario.h) with house numbers: ranges on Rua
// Augusta (2 to 20 on a-b, 1 to 21 of both parities on b-c, second side)
// and an address-point product of both parts beside it (standard points
// 12, 12A, 14, 4-6, 4 bis and s/n on a-b; one generic street of numbered
// and text points). For the house-number fuzz target and kj8host's
// reverse geocoding test.
//
// Test-kit functions: plain heap, one thread at a time.
#ifndef TOOLS_TESTKIT_MAP_HOUSE_NUMBER_TOWN_H_
#define TOOLS_TESTKIT_MAP_HOUSE_NUMBER_TOWN_H_

#include <string>

#include "tools/formats/apt_product_builder.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/testkit/map/town_scenario.h"

namespace testkit {

inline formats::AptPointModel TownPoint(uint32_t type, uint32_t first, const std::string& text, int32_t x) {
  formats::AptPointModel point;
  point.type = type;
  point.integer1 = first;
  point.integer2 = first + 2;
  point.text = text;
  point.x = x;
  point.y = 4;
  point.flags = 0x02;
  point.extra = {{x, -1}};
  return point;
}

inline formats::RoadMapBuilder HouseNumberTown(testkit::TownScenario* town) {
  formats::RoadMapBuilder builder = town->Build();
  formats::GeocodingWriter geocoding;
  formats::GeocodingLeafModel leaf;
  formats::GeocodingBlockModel even;
  even.ranges = {{0, 0, 2, 18}};
  formats::GeocodingBlockModel odd;
  odd.ranges = {{0x08, 1, 1, 20}};
  const formats::GeocodingBlockModel none;
  leaf.edges = {{even}, {none, none}, {none}, {none}, {odd}, {none}, {none}, {none}, {none}, {none}};
  geocoding.leaves[testkit::TownScenario::kLeaf] = leaf;
  geocoding.Apply(&builder);
  return builder;
}

inline formats::AptProductBuilder HouseNumberPoints(const testkit::TownScenario& town) {
  formats::AptProductBuilder apt;
  apt.standard = true;
  apt.generic = true;
  formats::AptEntryModel augusta;
  augusta.points = {TownPoint(1, 12, "", 30), TownPoint(3, 12, "A", 40), TownPoint(1, 14, "", 60),
                    TownPoint(13, 4, "", 70), TownPoint(5, 4, "bis", 80), TownPoint(2, 0, "s/n", 90)};
  const formats::AptEntryModel none;
  apt.leaves[testkit::TownScenario::kLeaf].edges = {{true, {augusta}}, {true, {none, none}}};
  apt.streets_with_points = {town.augusta};
  apt.leaf_count = testkit::TownScenario::kLeaf + 1;
  apt.formats = {{{3, ""}}};
  formats::AptFeatureModel street;
  street.level = 3;
  street.x = 500;
  street.y = 500;
  street.points = {TownPoint(1, 93, "", 510), TownPoint(3, 5, "b", 520), TownPoint(13, 4, "", 530),
                   TownPoint(8, 7, "2", 540)};
  apt.features = {street};
  return apt;
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_HOUSE_NUMBER_TOWN_H_

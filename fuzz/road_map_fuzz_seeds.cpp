// Writes the seed corpus of road_map_fuzz: road maps of the test kit's
// builder: the minimal product, one with leaves listing overlaps in both
// layers, one with weights, maneuvers, navigation and all three routing
// variants, one with polygons on both layers and settlements, and the three
// bordering maps of the map set builder (strands, named streets, border
// nodes).
#include <map>
#include <string>
#include <vector>

#include "fuzz/road_leaf_parts.h"
#include "fuzz/seed_corpus.h"
#include "tools/testkit/map/map_set_builder.h"
#include "tools/testkit/map/polygons_writer.h"
#include "tools/formats/road_geometry_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/settlements_writer.h"

namespace {

using formats::RoadMapBuilder;

// Saves the builder's product as dir/name.epa and passes the outcome, with the path, through
// SeedWritten, whose result callers fold into their own.
bool Write(const std::string& dir, const std::string& name, const RoadMapBuilder& builder) {
  const std::string path = dir + "/" + name + ".epa";
  return fuzz::SeedWritten(builder.Product().WriteFile(path), path);
}

// Makes the smallest leaf with a road in it: two nodes joined by one edge that bends at a single
// shape point. All positions are offsets from the leaf's own corner, so Leaf(3, 1 << 20, 0, 3)
// puts its nodes at (1048586, 10) and (1048876, 20). The level goes to the second node and the
// edge, while the first node keeps its default. The corner is cast to int32_t before the offsets
// are added, so it must fit a signed 32-bit value.
formats::LeafModel Leaf(uint32_t id, uint32_t x, uint32_t y, uint8_t level) {
  formats::LeafModel leaf(id);
  leaf.Box(x, y, 10, 10)
      .Node(formats::NodeModel::At(static_cast<int32_t>(x) + 10, static_cast<int32_t>(y) + 10))
      .Node(formats::NodeModel::At(static_cast<int32_t>(x) + 300, static_cast<int32_t>(y) + 20).Level(level))
      .Edge(formats::EdgeModel::InLeaf(0, 1).Level(level).Shape({{static_cast<int32_t>(x) + 100,
                                                                   static_cast<int32_t>(y) + 40}}));
  return leaf;
}

// Gives both layers the same three leaves on a grid two cells wide. Cell 0 is split: leaf 1 starts
// at x 0 and leaf 2 at half the cell, 524288. Leaf 3 opens cell 1 at x 1048576. The ids start at 1
// to agree with FirstLeafId(1), and the tables added in WriteSeeds refer to leaf 1, so renumbering
// here means changing them too.
RoadMapBuilder WithLeaves(const std::string& name) {
  constexpr int32_t kCell = 1 << 20;
  RoadMapBuilder builder(name);
  for (int kind = 0; kind < 2; ++kind) {
    formats::GeometryHeaderWriter header;
    header.FirstLeafId(1);
    builder.LayerHeader(kind, header).Grid(kind, kCell, kCell, 0, 0, 2, 1);
    formats::LeafModel first = Leaf(1, 0, 0, 0);
    first.Neighbour(3, 0x008).Neighbour(2, 0x001);
    builder.Leaf(kind, 0, 0, "0", first, 0x0001)
        .Leaf(kind, 0, 0, "1", Leaf(2, kCell / 2, 0, 0), 0x0001)
        .Leaf(kind, 1, 0, "0", Leaf(3, kCell, 0, 3))
        .InnerTag(kind, 0, 0, "", 0x0001);
  }
  return builder;
}

// Each write or Apply stands to the left of "&& ok", so a failure does not stop the later seeds
// from being written, yet it still makes the final result false.
bool WriteSeeds(const std::string& dir) {
  bool ok = Write(dir, "minimal", RoadMapBuilder("minimal"));
  ok = Write(dir, "leaves", WithLeaves("leaves")) && ok;

  RoadMapBuilder content = WithLeaves("content");
  const formats::WeightsHeaderWriter weights = fuzz::LeafWeightsHeader();
  // These two vectors serve the weights, maneuvers and navigation tables in turn, so each pair has
  // to be stored with SetEntry before the next WriteLeafTable call reuses them.
  std::vector<uint8_t> loi, data;
  // The same header object encodes the leaf and is stored as the section's header, which keeps the
  // two in step; maneuvers and navigation follow the same pattern.
  formats::WriteLeafTable(0, {{1, formats::WeightsLeaf(weights, {{0, 0}, {1, 1}})}}, &loi, &data);
  content.SetEntry("weights/header", weights.Bytes()).SetEntry("weights/loi", loi).SetEntry("weights/data", data);
  const formats::ManeuversHeaderWriter maneuvers = fuzz::LeafManeuversHeader();
  formats::WriteLeafTable(0, {{1, formats::ManeuversLeaf(maneuvers, {{formats::ManeuverItem::kTaint, 1, {}},
                                                                      {formats::ManeuverItem::kCounts, 1, {}},
                                                                      {formats::ManeuverItem::kPath, 1, {1, 2, 3}}})}},
                          &loi, &data);
  content.SetEntry("maneuvers/header", maneuvers.Bytes()).SetEntry("maneuvers/loi", loi).SetEntry("maneuvers/data", data);
  const formats::NavigationHeaderWriter navigation = fuzz::LeafNavigationHeader();
  formats::NavigationRecordModel record;
  record.present = true;
  record.content = 1;
  record.count_a = 1;
  record.lanes = {1, 1, 1};
  record.connections = {{4, {3, 7}, {2, 5}}};
  formats::WriteLeafTable(0, {{1, formats::NavigationLeaf(navigation, {record})}}, &loi, &data);
  content.SetEntry("navigation/header", navigation.Bytes()).SetEntry("navigation/loi", loi).SetEntry("navigation/data", data);
  formats::ErhWriter erh;
  formats::HscWriter hsc = fuzz::LeafShortcuts();
  hsc.leaves = {{}, {{0, 1}, {1}}};
  for (const char* variant : {"shortest", "pedestrian"}) {
    content.SetEntry(std::string("hnr/") + variant + ".erh", erh.Bytes())
        .SetEntry(std::string("hnr/") + variant + ".hsc", hsc.Bytes());
  }
  // Only the .hsc entry is set here for this variant, while the two in the loop above also receive
  // an .erh.
  content.SetEntry("hnr/fastest.hsc", hsc.Bytes());
  ok = Write(dir, "content", content) && ok;

  // Both optional groups: polygons on both layers and settlements.
  RoadMapBuilder areas = WithLeaves("areas");
  // Writer and leaf are built anew for each prefix, so both layers hold identical polygons.
  for (const char* prefix : {"complex/", "simplex/"}) {
    testkit::PolygonsWriter polygons(1 << 20, 1 << 20, 0, 0, 2, 1);
    testkit::PolygonLeafModel leaf;
    // Both coordinates of the class 4 points exceed 524288, half the cell side, which places them
    // in the quarter of cell 0 that is upper in x and in y.
    leaf.path = "3";
    leaf.id = 1;
    leaf.cover_bits = uint64_t{1} << 23;
    // The first shape has two point lists, the second triangle lying within the first; the other
    // shape is a list of just two points, too few to enclose an area.
    leaf.classes[4] = {{{{600000, 600000}, {600010, 600000}, {600010, 600010}},
                        {{600002, 600002}, {600004, 600002}, {600004, 600004}}},
                       {{{600100, 600100}, {600200, 600100}}}};
    // These points sit at x 1048576, exactly on the line between cell 0 and cell 1.
    leaf.classes[19] = {{{{1 << 20, 700000}, {1 << 20, 700010}}}};
    polygons.Leaf(leaf).Inner(0, 0, "", (uint64_t{1} << 22) | (uint64_t{1} << 4));
    ok = polygons.Apply(&areas, prefix) && ok;
  }
  formats::SettlementsWriter settlements(1 << 20, 1 << 20, 0, 0, 1, 1);
  formats::SettlementLeafModel town;
  town.path = "0";
  town.id = 2;
  town.base_id = 10;
  town.extra_mask = 1u << 1;
  // The last settlement has an empty list and the second a negative value, so the seed covers both
  // cases.
  town.settlements = {{0, 1000, 1000, 0, {{true, 5}, {false, 2}}}, {2, 1200, 900, 2, {{false, -3}, {true, 4}}},
                      {13, 3000, 3000, 0, {}}};
  settlements.Leaf(town);
  ok = settlements.Apply(&areas) && ok;
  ok = Write(dir, "areas", areas) && ok;
  // One set supplies all its maps, so that they border each other.
  const testkit::MapSetBuilder set(4, 3, 512);
  for (int which = 0; which < testkit::MapSetBuilder::kMapCount; ++which) {
    ok = Write(dir, "set " + std::to_string(which), set.Map(which)) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(road_map_fuzz, WriteSeeds)

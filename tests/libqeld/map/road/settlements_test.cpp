// Settlements of a road map against settlement sections the test kit
// writes: ids by selector, running area ids, class filters, both iterator
// forms, and the nearest-settlement search with its shared slots.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "libqeld/map/settlements/iterator.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/settlements_writer.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace map {
namespace {

using settlements::QuadtreeNode;
using settlements::Settlement;
using formats::RoadMapBuilder;
using formats::SettlementLeafModel;
using formats::SettlementsWriter;

// Checks how settlement records are decoded from a leaf and how the nearest search fills the
// caller's slots. A test describes a leaf, the writer puts it into a builder, and the opened map
// is asked for leaves or candidates. To read records, the leaf from the map's query goes through
// an iterator in the order Construct, Prepare, Begin, Next. The map sits in a holder declared
// before the iterators, so it is released after they are gone. The grid is one cell of 1048576
// units a side at the origin, which contains each settlement used here.
constexpr int32_t kCell = 1 << 20;
// Bit n of a mask selects display class n, so all 16 bits set filters nothing out. Being a named
// constant, it can also be passed where a query takes the mask by address.
constexpr uint16_t kEveryClass = 0xFFFF;

struct HeldMap {
  explicit HeldMap(MapFile* opened) : map(opened) {}
  ~HeldMap() {
    // Runs on the early return of a failed assertion too, including the one that finds the map
    // null.
    if (map != nullptr) map->Release();
  }
  MapFile* map;
};

// Classes 0, 0, 2, 2, 13 (class 1 marked with no settlements); base id 100.
SettlementLeafModel MixedLeaf() {
  SettlementLeafModel leaf;
  leaf.path = "0";
  leaf.id = 7;
  leaf.base_id = 100;
  leaf.extra_mask = 1u << 1;
  // The columns are class, x, y, id selector and areas. Area values are differences summed over
  // the whole leaf: 5, 5 + 2 = 7, 7 + 1 = 8, 8 - 3 = 5, 5 + 10 = 15, 15 + 1 = 16. Selector 0 takes
  // the next id from the base, and selector n takes the n-th area of the settlement. Only selector
  // 0 uses up a base id, which is why the last row gets 102 and not 104.
  leaf.settlements = {
      {0, 1000, 2000, 0, {{true, 5}, {false, 2}}},  // id 100, areas 5, 7
      {0, 1500, 1800, 0, {{false, 1}}},              // id 101, area 8 (runs on)
      {2, 3000, 3000, 2, {{false, -3}, {true, 10}}}, // areas 5, 15: id 15
      {2, 3100, 3300, 5, {{false, 1}}},              // selector past its areas: id 0
      {13, 4000, 4000, 0, {}},                       // id 102
  };
  return leaf;
}

class SettlementsTest : public testing::RoadMapFixture {
 protected:
  MapFile* Open(const SettlementsWriter& settlements, RoadMapBuilder* builder) {
    // An EXPECT and not an ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_TRUE(settlements.Apply(builder));
    return OpenMap(*builder);
  }
  static bool FirstLeaf(MapFile* map, uint16_t mask, QuadtreeNode* leaf) {
    MapFile::SettlementLeafList leaves;
    if (leaves.Construct() != kErrNone) return false;
    if (map->GetSettlementSet(math::Aabb2D<int>(0, 0, kCell, kCell), &leaves, &mask) != kErrNone) return false;
    // The list may be empty even after a successful query, so this has to come before First. The
    // element is then copied out, as the list ends with this function.
    if (leaves.IsEmpty()) return false;
    *leaf = leaves.First()->element;
    return true;
  }
};

TEST_F(SettlementsTest, IteratorDecodesIdsAreasAndClasses) {
  SettlementsWriter writer(kCell, kCell, 0, 0, 1, 1);
  writer.Leaf(MixedLeaf());
  RoadMapBuilder builder("settlements");
  HeldMap held(Open(writer, &builder));
  MapFile* map = held.map;
  ASSERT_NE(nullptr, map);
  ASSERT_NE(nullptr, map->GetSettlementsFile());
  QuadtreeNode leaf;
  ASSERT_TRUE(FirstLeaf(map, kEveryClass, &leaf));

  settlements::Iterator<true> searcher;
  ASSERT_EQ(kErrNone, searcher.Construct(map->GetSettlementsFile()));
  ASSERT_EQ(kErrNone, searcher.Prepare(leaf));
  struct Expected {
    uint32_t id;
    uint32_t display_class;
    int32_t x;
    int32_t y;
    std::vector<std::pair<uint32_t, bool>> areas;
  };
  const Expected all[] = {
      {100, 0, 1000, 2000, {{5, true}, {7, false}}}, {101, 0, 1500, 1800, {{8, false}}},
      {15, 2, 3000, 3000, {{5, false}, {15, true}}}, {0, 2, 3100, 3300, {{16, false}}},
      {102, 13, 4000, 4000, {}},
  };
  Settlement settlement;
  ASSERT_EQ(kErrNone, searcher.Begin(settlements::kAllClasses));
  for (const Expected& e : all) {
    SCOPED_TRACE(e.id);
    ASSERT_EQ(kErrNone, searcher.Next(&settlement));
    EXPECT_EQ(e.id, settlement.id);
    EXPECT_EQ(e.display_class, settlement.displayClass);
    EXPECT_EQ(e.x, settlement.x);
    EXPECT_EQ(e.y, settlement.y);
    EXPECT_EQ(1u, settlement.mapId);
    std::vector<std::pair<uint32_t, bool>> areas;
    for (const Settlement::Area& area : settlement.areas) areas.push_back({area.areaId, area.flag});
    EXPECT_EQ(e.areas, areas);
  }
  EXPECT_EQ(kErrIteratorEnd, searcher.Next(&settlement));

  struct ClassCase {
    uint32_t display_class;
    std::vector<uint32_t> ids;
  };
  // Class 1 is marked but empty and class 5 is not marked; both begin normally and end at once.
  // Class 2 still gives 15, so Begin has to carry the area sum over the skipped class 0: 8 - 3 +
  // 10 = 15.
  const ClassCase classes[] = {{0, {100, 101}}, {1, {}}, {2, {15, 0}}, {5, {}}};
  for (const ClassCase& c : classes) {
    SCOPED_TRACE(c.display_class);
    ASSERT_EQ(kErrNone, searcher.Begin(c.display_class));
    std::vector<uint32_t> ids;
    while (searcher.Next(&settlement) == kErrNone) ids.push_back(settlement.id);
    EXPECT_EQ(c.ids, ids);
  }
  // An impossible class is refused as an argument, not answered like an empty one.
  EXPECT_EQ(kErrArgument, searcher.Begin(14));

  // The map view's form leaves no areas, also in a record that held some.
  settlements::Iterator<false> view;
  ASSERT_EQ(kErrNone, view.Construct(map->GetSettlementsFile()));
  ASSERT_EQ(kErrNone, view.Prepare(leaf));
  // The first record of class 2 takes its id from its second area, so this form must still read
  // the areas to arrive at 15.
  ASSERT_EQ(kErrNone, view.Begin(2));
  ASSERT_EQ(kErrNone, view.Next(&settlement));
  EXPECT_EQ(15u, settlement.id);
  EXPECT_EQ(0u, settlement.areas.Count());

  // Class masks: no class of the leaf, no leaf.
  MapFile::SettlementLeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  // No settlement has class 9. The query succeeds with an empty list, whereas a map without
  // settlement sections answers kErrNotFound.
  const uint16_t none = 1u << 9;
  ASSERT_EQ(kErrNone, map->GetSettlementSet(math::Aabb2D<int>(0, 0, kCell, kCell), &leaves, &none));
  EXPECT_EQ(0u, leaves.Count());
}

class SettlementCandidatesTest : public SettlementsTest {
 protected:
  // Six settlements around (1000, 1000), ids 1 .. 6, at squared distances
  // 50, 10, 40, 100 (the radius), 10 and 5.
  MapFile* OpenCandidates(RoadMapBuilder* builder) {
    SettlementLeafModel leaf;
    leaf.path = "0";
    leaf.id = 3;
    leaf.base_id = 1;
    const std::pair<int32_t, int32_t> offsets[] = {{7, 1}, {3, 1}, {6, 2}, {10, 0}, {1, 3}, {2, 1}};
    // With selector 0 and no areas, ids follow the order of the offsets, starting from the base id
    // 1.
    for (const auto& offset : offsets) leaf.settlements.push_back({4, 1000 + offset.first, 1000 + offset.second, 0, {}});
    SettlementsWriter writer(kCell, kCell, 0, 0, 1, 1);
    writer.Leaf(leaf);
    return Open(writer, builder);
  }
};

TEST_F(SettlementCandidatesTest, NearestReplaceTheFarthestAndTheCircleIsOpen) {
  RoadMapBuilder builder("candidates");
  HeldMap held(OpenCandidates(&builder));
  MapFile* map = held.map;
  ASSERT_NE(nullptr, map);
  Settlement found[3];
  uint64_t distances[4] = {};
  uint32_t count = 0;
  const uint32_t radius = 10;
  const uint32_t capacity = 3;
  const units::Point2D point{1000, 1000};
  // Settlements 1, 2 and 3 fill the slots with 50, 10 and 40. The fourth, at 100, is not below 10
  // * 10 and stays out. The fifth, at 10, replaces the 50 in slot 0, and the sixth, at 5, replaces
  // the 40 in slot 2. The slots are therefore not sorted by distance.
  ASSERT_EQ(kErrNone,
            map->FindSettlementCandidates(point, &radius, kEveryClass, found, &capacity, &count, nullptr, distances));
  ASSERT_EQ(3u, count);
  EXPECT_EQ((std::vector<uint64_t>{10, 10, 5}), std::vector<uint64_t>(distances, distances + 3));
  EXPECT_EQ((std::vector<uint32_t>{5, 2, 6}), (std::vector<uint32_t>{found[0].id, found[1].id, found[2].id}));

  // Each of the three refused calls below has one bad argument, with the rest as in the call that
  // worked.
  const uint32_t zero = 0;
  EXPECT_EQ(kErrArgument,
            map->FindSettlementCandidates(point, &zero, kEveryClass, found, &capacity, &count, nullptr, distances));
  EXPECT_EQ(kErrArgument,
            map->FindSettlementCandidates(point, &radius, kEveryClass, found, &zero, &count, nullptr, distances));
  EXPECT_EQ(kErrArgument,
            map->FindSettlementCandidates(point, &radius, kEveryClass, nullptr, &capacity, &count, nullptr, distances));
}

TEST_F(SettlementCandidatesTest, NamedSearchKeepsOnlyEqualFoldedNames) {
  RoadMapBuilder builder("named");
  formats::WordDictionaryWriter words;
  words.words = {"-", "Jean", "Saint"};
  words.Apply(&builder);
  formats::AreaSettlementNamesWriter names;
  names.settlement_count = 6;
  // The name is a list of word indexes: 2, 0, 1 reads Saint, hyphen, Jean. Settlement 5 shares
  // only the first word and is just as far away, so a match on part of the name would show up as a
  // second result.
  names.names[2] = {{0, 27, {2, 0, 1}}};  // Saint-Jean
  names.names[5] = {{0, 27, {2}}};        // Saint
  names.Apply(&builder);
  // The words and names must already be in the builder, since this call builds and opens the map.
  HeldMap held(OpenCandidates(&builder));
  MapFile* map = held.map;
  ASSERT_NE(nullptr, map);
  Settlement found[3];
  uint64_t distances[4] = {};
  uint32_t count = 0;
  const uint32_t radius = 10;
  const uint32_t capacity = 3;
  const libutils::VornString<> name("SAINT-jean");
  ASSERT_EQ(kErrNone, map->FindSettlementCandidates(units::Point2D{1000, 1000}, &radius, kEveryClass, found,
                                                    &capacity, &count, &name, distances));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(2u, found[0].id);
}

TEST_F(SettlementsTest, MapWithoutSettlements) {
  RoadMapBuilder builder("none");
  HeldMap held(OpenMap(builder));
  ASSERT_NE(nullptr, held.map);
  MapFile::SettlementLeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  EXPECT_EQ(kErrNotFound, held.map->GetSettlementSet(math::Aabb2D<int>(0, 0, 10, 10), &leaves, &kEveryClass));
}

}  // namespace
}  // namespace map
}  // namespace libqeld

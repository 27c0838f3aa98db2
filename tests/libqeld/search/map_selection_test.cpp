// Which map files a search takes first: two road maps the test kit builds,
// side by side, each a town with one road leaf and a country point of its
// own. The map whose roads lie under the search position is searched first
// even when the other map's country point is nearer, so its results are the
// ones a type's limit keeps; the searcher's distance operations that the
// choice rests on, position by position; and, with a third map over the
// first and a map of two countries, one entry a map, the request's map
// limit and the order of maps that both lie under the position; and the
// order in which the full search takes the two maps from positions on,
// near and far from a map's road.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/searcher.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/formats/area_tree_writer.h"
#include "tools/formats/road_network_builder.h"

namespace libqeld {
namespace search {
namespace {

constexpr uint32_t kLeaf = 10;
// Area ids run in post-order: the town 1, its country 2.
constexpr uint32_t kTownAreaId = 1;
// Each map's leaf covers 4096 x 4096 map units from its origin.
constexpr int32_t kWestOrigin = 0;
constexpr int32_t kEastOrigin = 1 << 20;
constexpr uint32_t kWestCode = 620;
constexpr uint32_t kEastCode = 724;
// The west map carries the higher product id, so that neither the map ids
// nor the selection order alone put it first.
constexpr uint16_t kWestId = 7;
constexpr uint16_t kEastId = 4;

struct Town {
  std::string name;
  int32_t origin;
  uint32_t code;
  map::units::Point2D countryPoint;
  std::string street;
  // Further countries the map holds, their point the country's.
  std::vector<uint32_t> moreCodes;
};

// A map of one country with a town and one street whose single road lies in
// the leaf at `origin`; the strand of the road names the street in the town.
formats::RoadMapBuilder BuildTown(const Town& town) {
  formats::SearchContentBuilder content;
  const size_t country = content.Area(formats::SearchContentBuilder::kRoot, town.name + " land", false, town.code);
  const size_t place = content.Area(country, town.name, true);
  const uint32_t street = content.Street(place, town.street);

  formats::RoadNetworkBuilder net(town.name);
  net.Cell(20, town.origin, 0);
  // In the index the leaf takes the cell's lowest 4096 x 4096 corner alone.
  formats::RoadLeafBuilder& leaf = net.Leaf(kLeaf).Origin(town.origin, 0).Box(0, 0, 12, 12).Path("00000000");
  leaf.Node(town.origin + 100, 100);
  leaf.Node(town.origin + 900, 100);
  leaf.Edge(formats::EdgeModel::InLeaf(0, 1));
  formats::RoadMapBuilder builder = net.Build();
  content.Apply(&builder);
  // The same two areas with boxes of the map's own place: the country over
  // the leaf, the town over the road's first 1000 x 500 units.
  formats::AreaTreeWriter tree;
  formats::AreaModel box;
  box.min_x = town.origin;
  box.max_x = town.origin + 4095;
  box.max_y = 4095;
  const size_t tree_country = tree.Add(formats::AreaTreeWriter::kRoot, box);
  box.max_x = town.origin + 1000;
  box.max_y = 500;
  tree.Add(tree_country, box);
  tree.Apply(&builder);
  // The country's point where the test wants it.
  formats::CountriesDataWriter countries;
  std::vector<uint32_t> codes = {town.code};
  codes.insert(codes.end(), town.moreCodes.begin(), town.moreCodes.end());
  for (uint32_t code : codes) {
    countries.countries.push_back({code, content.AreaId(country), town.countryPoint.x, town.countryPoint.y, {}});
  }
  countries.Apply(&builder);

  formats::StrandsWriter strands;
  formats::StrandLeafModel model;
  model.area_lists = {{{static_cast<int32_t>(content.AreaId(place)), 3}}};
  model.strands = {{{street}, 0}};
  model.edges = {0};
  strands.leaves[kLeaf] = model;
  strands.Apply(&builder);
  formats::GeocodingWriter().Apply(&builder);
  formats::PostalStrandsWriter().Apply(&builder);
  formats::PostalDictionaryWriter().Apply(&builder);
  return builder;
}

// On the west map's road; the east map's country point is far nearer to it
// than the west map's own.
constexpr map::units::Point2D kOnWestRoad = {kWestOrigin + 500, 100};

// Off both maps' roads, nearer the east map's country point.
constexpr map::units::Point2D kOffBoth = {kWestOrigin + 500, 50000};

class MapSelectionTest : public testing::SearchEngineFixture {
 protected:
  void SetUp() override {
    SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    ASSERT_NO_FATAL_FAILURE(LoadBuilder(BuildTown(west_), kWestId));
    ASSERT_NO_FATAL_FAILURE(LoadBuilder(BuildTown(east_), kEastId));
  }

  map::search::Searcher* SearcherOf(uint32_t code) {
    CountryMapStruct found;
    EXPECT_EQ(kErrNone, engine_->GetCountryMapStructForCountryCode(static_cast<int32_t>(code), &found));
    return found.searcher;
  }

  // The streets a search for "harbour" sends with room for `window`
  // results, searched from `position`, naming the countries `codes` (a
  // search of the map files) and limited to map `map_id`.
  std::vector<std::string> Harbour(const map::units::Point2D& position, uint32_t window,
                                   const std::vector<uint32_t>& codes = {kWestCode, kEastCode},
                                   uint16_t map_id = api::MapItemIdentifier::kNoMap) {
    engine_->UpdatePosition(position);
    SearchParameters& request = Stage("harbour", KindBit(1), window);
    for (uint32_t code : codes) {
      api::CountryItemIdentifier country;
      country.SetCountryId(code);
      EXPECT_EQ(kErrNone, request.countries.PushBack(country));
    }
    request.countryMapId.SetMapId(map_id);
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(request));
    EXPECT_EQ(kSearchModeMapFile, engine_->template_request()->searchMode);
    EXPECT_EQ(kErrNone, engine_->StartSearch());
    EXPECT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
    std::vector<std::string> names = replies_.Names();
    replies_.ClearSent();
    return names;
  }

  // The selection such a search made: (map product id, country code) in
  // search order.
  std::vector<std::pair<uint16_t, int32_t>> Selection(const map::units::Point2D& position,
                                                       const std::vector<uint32_t>& codes = {kWestCode, kEastCode},
                                                       uint16_t map_id = api::MapItemIdentifier::kNoMap) {
    Harbour(position, 5, codes, map_id);
    std::vector<std::pair<uint16_t, int32_t>> order;
    Engine::SearchMapTable::DepthFirstIterator walk;
    EXPECT_EQ(kErrNone, engine_->search_maps().CreateDepthFirstIterator(&walk));
    while (auto* entry = walk.Next()) order.push_back({entry->value.mapFile->GetProductId(), entry->value.countryCode});
    return order;
  }

  const Town west_{"west", kWestOrigin, kWestCode, {kWestOrigin + 500, 300000}, "Harbour Street", {}};
  const Town east_{"east", kEastOrigin, kEastCode, {kWestOrigin + 500, 400}, "Harbour Road", {}};
};

// Three maps: the west one, the east one holding a second country, and a
// quay map whose road leaf lies over the west map's, with its country point
// twice as far from the west road as the west map's.
constexpr uint32_t kEastSecondCode = 250;
constexpr uint32_t kQuayCode = 380;
constexpr uint16_t kQuayId = 5;

class MapOrderTest : public MapSelectionTest {
 protected:
  void SetUp() override {
    testing::SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    ASSERT_NO_FATAL_FAILURE(LoadBuilder(BuildTown(west_), kWestId));
    ASSERT_NO_FATAL_FAILURE(
        LoadBuilder(BuildTown({"east", kEastOrigin, kEastCode, {kWestOrigin + 500, 400}, "Harbour Road",
                               {kEastSecondCode}}),
                    kEastId));
    ASSERT_NO_FATAL_FAILURE(LoadBuilder(
        BuildTown({"quay", kWestOrigin, kQuayCode, {kWestOrigin + 500, 600000}, "Harbour Quay", {}}), kQuayId));
  }
};

TEST_F(MapOrderTest, CountriesMapLimitAndMapsUnderThePosition) {
  const uint16_t any = api::MapItemIdentifier::kNoMap;
  const std::vector<uint32_t> all = {kWestCode, kEastCode, kQuayCode};
  const struct {
    const char* label;
    std::vector<uint32_t> codes;
    uint16_t map_id;
    map::units::Point2D position;
    std::vector<std::pair<uint16_t, int32_t>> order;
  } cases[] = {
      {"two countries of one map: one entry, the first named", {kEastSecondCode, kEastCode}, any, kOffBoth,
       {{kEastId, kEastSecondCode}}},
      {"the same in the other order", {kEastCode, kEastSecondCode}, any, kOffBoth, {{kEastId, kEastCode}}},
      {"a country no map holds is passed over", {1, kEastCode}, any, kOffBoth, {{kEastId, kEastCode}}},
      {"limited to the east map", all, kEastId, kOnWestRoad, {{kEastId, kEastCode}}},
      {"limited to the west map", all, kWestId, kOnWestRoad, {{kWestId, kWestCode}}},
      {"limited to a map not loaded", all, 9, kOnWestRoad, {}},
      {"limited to a map without the countries", {kWestCode}, kEastId, kOnWestRoad, {}},
      // Both the quay and the west map lie under the position: they come
      // first, the one with the larger distance before the other; the east
      // map follows.
      {"two maps under the position", all, any, kOnWestRoad,
       {{kQuayId, kQuayCode}, {kWestId, kWestCode}, {kEastId, kEastCode}}},
      // Under the east road only the east map lies; the others follow by
      // increasing distance.
      {"one map under the position", all, any, {kEastOrigin + 500, 100},
       {{kEastId, kEastCode}, {kWestId, kWestCode}, {kQuayId, kQuayCode}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.order, Selection(c.position, c.codes, c.map_id));
  }
}

TEST_F(MapSelectionTest, TheMapUnderThePositionIsSearchedFirstAndKeepsTheOnlyPlace) {
  // One street fits: the map under the position gives it, although the
  // other map's country point is nearer.
  EXPECT_EQ(std::vector<std::string>{"harbour street"}, Harbour(kOnWestRoad, 1));
  // Away from both maps' roads the nearer country point decides.
  EXPECT_EQ(std::vector<std::string>{"harbour road"}, Harbour(kOffBoth, 1));
}

TEST_F(MapSelectionTest, TheSelectionPutsTheMapUnderThePositionFirst) {
  const struct {
    const char* label;
    map::units::Point2D position;
    std::vector<uint16_t> order;
  } cases[] = {
      {"on the west road", kOnWestRoad, {kWestId, kEastId}},
      {"on the east road", {kEastOrigin + 500, 100}, {kEastId, kWestId}},
      {"off both, the east point nearer", kOffBoth, {kEastId, kWestId}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint16_t> order;
    for (const auto& entry : Selection(c.position)) order.push_back(entry.first);
    EXPECT_EQ(c.order, order);
  }
}

// The full search's passes take the map files whose roads lie under the
// position first; off every map's roads, the map of the nearest road within
// 10,000 units; beyond that, the maps in the order of their word matches
// (equal here: the higher map id first).
TEST_F(MapSelectionTest, TheFullSearchTakesTheMapOfTheNearestRoadFirst) {
  debug::DebugTrace::GetInstance()->RegisterTokens("GlobalSearch");
  platform::android::LogCapture capture;
  const struct {
    const char* label;
    map::units::Point2D position;
    std::vector<uint16_t> order;
  } cases[] = {
      {"on the east road", {kEastOrigin + 500, 100}, {kEastId, kWestId}},
      {"off the east map's roads, 4,900 units from its road", {kEastOrigin + 500, 5000}, {kEastId, kWestId}},
      {"beyond reach of the east road", {kEastOrigin + 500, 50000}, {kWestId, kEastId}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    engine_->UpdatePosition(c.position);
    // With a comma no near-by search runs first.
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(Stage("harbour,", KindBit(1), 1)));
    capture.Clear();
    EXPECT_EQ(kErrNone, engine_->StartFullSearch());
    EXPECT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
    // The maps of the first pass (every pass takes them in one order).
    std::vector<uint16_t> order;
    for (const auto& record : capture.Records()) {
      const size_t at = record.text.find("Processing map_file_id=");
      if (at != std::string::npos) order.push_back(static_cast<uint16_t>(std::stoi(record.text.substr(at + 23))));
    }
    if (order.size() > c.order.size()) order.resize(c.order.size());
    EXPECT_EQ(c.order, order);
  }
  debug::DebugTrace::GetInstance()->UnregisterTokens("GlobalSearch");
}

// The distances and flags of the searcher's three operations, against the
// area hierarchy's own answers for the areas the roads there carry.
TEST_F(MapSelectionTest, TheSearcherTellsWhetherItsRoadsLieAtThePosition) {
  const struct {
    const char* label;
    uint32_t code;
    map::units::Point2D position;
    bool inside;
  } cases[] = {
      {"west map, on its road", kWestCode, kOnWestRoad, true},
      {"west map, in its leaf off the road", kWestCode, {kWestOrigin + 3000, 3000}, true},
      {"west map, beyond its leaf", kWestCode, kOffBoth, false},
      {"east map, on the west road", kEastCode, kOnWestRoad, false},
      {"east map, on its road", kEastCode, {kEastOrigin + 500, 100}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    map::search::Searcher* searcher = SearcherOf(c.code);
    ASSERT_NE(nullptr, searcher);
    map::AreaHierarchyReader* hierarchy = searcher->hierarchy();

    uint32_t distance = 0, expected = 0;
    bool inside = !c.inside;
    ASSERT_EQ(kErrNone, searcher->GetMapFileDistance(c.position, &distance, &inside));
    ASSERT_EQ(kErrNone, hierarchy->GetMapFileDistance(c.position, &expected));
    EXPECT_EQ(c.inside, inside);
    EXPECT_EQ(expected, distance);

    // The country form only ever sets its flag.
    for (bool before : {false, true}) {
      bool flag = before;
      ASSERT_EQ(kErrNone, searcher->GetCountryDistance(c.code, c.position, &distance, &flag));
      ASSERT_EQ(kErrNone, hierarchy->GetCountryDistance(c.code, c.position, &expected));
      EXPECT_EQ(before || c.inside, flag);
      EXPECT_EQ(expected, distance);
    }
    // A country the map does not hold: no distance, the flag as above.
    bool flag = false;
    ASSERT_EQ(kErrNone, searcher->GetCountryDistance(1, c.position, &distance, &flag));
    EXPECT_EQ(0xFFFFFFFFu, distance);
    EXPECT_EQ(c.inside, flag);

    // The areas of the roads there (the town alone) feed the hierarchy's
    // minimum distance; none where the map has no road.
    map::AreaHierarchyReader::IdSet areas;
    ASSERT_EQ(kErrNone, areas.Construct());
    if (c.inside) {
      ASSERT_EQ(kErrNone, areas.Insert(kTownAreaId));
    }
    bool expected_inside = false, min_inside = true;
    ASSERT_EQ(kErrNone, hierarchy->GetMapFileMinDistance(c.position, areas, &expected, &expected_inside));
    ASSERT_EQ(kErrNone, searcher->GetMapFileMinDistance(c.position, &distance, &min_inside));
    EXPECT_EQ(expected, distance);
    EXPECT_EQ(expected_inside, min_inside);
  }
}

}  // namespace
}  // namespace search
}  // namespace libqeld

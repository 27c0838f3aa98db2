// The engine's world-map look-ups on a world map written by the test kit
// beside the test kit's town: names by name id, the position of a
// country's named point around the client's position, the country under a
// coordinate far from every road, and a country no loaded map serves
// looked up as an item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/api/coordinate_item_identifier.h"
#include "libqeld/api/country_item_identifier.h"
#include "libqeld/map/search_result.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/search/query_analysis.h"
#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/testkit/map/town_scenario.h"
#include "tools/formats/world_map_builder.h"

namespace libqeld {
namespace search {
namespace {

using formats::MapPoint;
using formats::WorldMapBuilder;

constexpr uint16_t kEnglish = 27;
// Grid of both layers: 16 x 16 cells of 2^22 units from -2^25.
constexpr int32_t kCell = 1 << 22;
constexpr int32_t kOrigin = -(1 << 25);
constexpr int32_t kCells = 16;

// Names of the world map.
constexpr uint32_t kLand = 7;      // a country with a polygon and a point
constexpr uint32_t kIsland = 9;    // a country with a polygon only
constexpr uint32_t kFarLand = 11;  // a country whose point lies far away
constexpr uint32_t kNoName = 12;   // a point whose name id has no name

int32_t ColumnOf(int32_t x) { return (x - kOrigin) / kCell; }

// Records a result's type, name, location and area names.
class LocatedReplies : public testing::NamedReplies {
 public:
  struct Located {
    map::units::Point2D location;
    std::vector<std::string> areaNames;
    uint32_t countryId;
  };
  ErrorType SendResult(uint32_t invoke_id, map::search::SearchResult* result, uint32_t field_set) override {
    Located one = {result->location, {}, 0};
    for (const auto& name : result->areaNames) one.areaNames.push_back(name.text.GetText());
    if (auto* country = dynamic_cast<api::CountryItemIdentifier*>(result->GetItemIdentifier())) {
      one.countryId = country->GetCountryId();
    }
    located.push_back(one);
    return NamedReplies::SendResult(invoke_id, result, field_set);
  }
  std::vector<Located> located;
};

class WorldMapLookupTest : public testing::SearchEngineFixture {
 protected:
  void SetUp() override {
    SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    ASSERT_NO_FATAL_FAILURE(LoadBuilder(testkit::TownScenario().Build(), 3));
  }
  void TearDown() override {
    // The engine goes before the world maps it reads, and both before the
    // memory manager.
    if (engine_ != nullptr) {
      Engine::OnThreadStop(engine_);
      delete engine_;
      engine_ = nullptr;
    }
    for (map::WorldMapFile* world : worlds_) world->Release();
    worlds_.clear();
    SearchEngineFixture::TearDown();
  }

  // A square country of side 2 x `half` around `centre`, as a fan.
  static formats::MapPoints Square(const MapPoint& centre, int32_t half) {
    return {{centre.x - half, centre.y - half},
            {centre.x + half, centre.y - half},
            {centre.x + half, centre.y + half},
            {centre.x - half, centre.y + half}};
  }

  // Land: square around (400000, 400000), its named point at the centre
  // (level 2, after a settlement of level 0 in the same cell). Island:
  // square around (2400000, 400000), no named point. FarLand: its named
  // point at (25000000, 25000000), beyond the search box of a client at
  // the origin. A point of a name id without a name in Land's cell.
  static WorldMapBuilder Builder(const std::string& name, const std::string& land_name) {
    WorldMapBuilder builder(name);
    for (int32_t layer = 0; layer < 2; ++layer) builder.LayerAt(layer).Grid(kCell, kCell, kOrigin, kOrigin, kCells, kCells);
    const MapPoint land = {400000, 400000};
    const MapPoint island = {2400000, 400000};
    const MapPoint far = {25000000, 25000000};
    WorldMapBuilder::Layer& detail = builder.LayerAt(0);
    const int32_t c = ColumnOf(land.x);
    detail.AddPolygon(c, c, 1, kLand, formats::kPolygonFan, Square(land, 100000))
        .AddPolygon(c, c, 1, kIsland, formats::kPolygonFan, Square(island, 100000))
        .AddPoint(c, c, 0, 3, kNoName, {land.x + 5000, land.y})
        .AddPoint(c, c, 2, 1, kLand, land)
        .AddPoint(ColumnOf(far.x), ColumnOf(far.y), 2, 1, kFarLand, far);
    builder.AddName(kLand, {{kEnglish, land_name}})
        .AddName(kIsland, {{kEnglish, "Island"}})
        .AddName(kFarLand, {{kEnglish, "Farland"}});
    return builder;
  }

  map::WorldMapFile* OpenWorld(const WorldMapBuilder& builder) {
    products::File* file = CreateOk(Write(builder.Product()), 900);
    auto* world = dynamic_cast<map::WorldMapFile*>(file);
    EXPECT_NE(nullptr, world);
    if (world == nullptr && file != nullptr) file->Release();
    if (world != nullptr) worlds_.push_back(world);
    return world;
  }

  void LoadWorld() {
    map::WorldMapFile* world = OpenWorld(Builder("world", "Land"));
    ASSERT_NE(nullptr, world);
    ASSERT_EQ(kErrNone, engine_->Load(world));
  }

  std::string Name(int32_t id, ErrorType* result) {
    Engine::String text;
    *result = engine_->GetWorldMapName(id, &text);
    return text.GetText();
  }

  // Looks the identifiers up; the replies and Get's answer.
  ErrorType LookUp(const std::vector<api::ItemIdentifier*>& items, LocatedReplies* replies) {
    container::List<api::ItemIdentifier*> ids;
    EXPECT_EQ(kErrNone, ids.Construct());
    for (api::ItemIdentifier* item : items) EXPECT_EQ(kErrNone, ids.PushBack(item));
    return engine_->Get(replies, 4, ids, 0xFFFF);
  }

  std::vector<map::WorldMapFile*> worlds_;
};

TEST_F(WorldMapLookupTest, NamesAreFoundByNameIdOnlyWithAWorldMap) {
  ErrorType result = kErrNone;
  // Without a world map nothing is named.
  EXPECT_EQ("", Name(kLand, &result));
  EXPECT_EQ(kErrNotFound, result);
  ASSERT_NO_FATAL_FAILURE(LoadWorld());
  const struct {
    int32_t id;
    ErrorType result;
    std::string text;
  } cases[] = {
      {static_cast<int32_t>(kLand), kErrNone, "Land"},
      {static_cast<int32_t>(kIsland), kErrNone, "Island"},
      {-1, kErrNotFound, ""},
      {static_cast<int32_t>(kNoName), kErrNotFound, ""},  // no record
      {1000, kErrNotFound, ""},                           // past the highest id
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.text, Name(c.id, &result));
    EXPECT_EQ(c.result, result);
  }
}

// The named point of a country is found in the leaves around the client's
// position only; a country with no named point, or no world map, is not
// found.
TEST_F(WorldMapLookupTest, ACountrysNamedPointIsFoundAroundTheClientsPosition) {
  map::units::Point2D at = {-1, -1};
  EXPECT_EQ(kErrNotFound, engine_->GetCountryPositionFromWorldMap(kLand, &at));
  ASSERT_NO_FATAL_FAILURE(LoadWorld());
  const struct {
    const char* what;
    map::units::Point2D position;
    uint32_t code;
    ErrorType result;
    map::units::Point2D at;
  } cases[] = {
      {"country point of a higher level", {0, 0}, kLand, kErrNone, {400000, 400000}},
      {"country without a named point", {0, 0}, kIsland, kErrNotFound, {-1, -1}},
      {"point beyond the box", {0, 0}, kFarLand, kErrNotFound, {-1, -1}},
      {"point within the box of a moved client", {20000000, 20000000}, kFarLand, kErrNone, {25000000, 25000000}},
      {"no point of the code", {0, 0}, 4242, kErrNotFound, {-1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine_->UpdatePosition(c.position);
    at = {-1, -1};
    EXPECT_EQ(c.result, engine_->GetCountryPositionFromWorldMap(static_cast<int32_t>(c.code), &at));
    EXPECT_EQ(c.at.x, at.x);
    EXPECT_EQ(c.at.y, at.y);
  }
}

// One world map at a time: a second is refused and the first still
// answers; after its unload nothing does.
TEST_F(WorldMapLookupTest, ASecondWorldMapIsRefusedAndAnUnloadEndsTheLookups) {
  ASSERT_NO_FATAL_FAILURE(LoadWorld());
  map::WorldMapFile* second = OpenWorld(Builder("world2", "Other"));
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(kErrAlreadyExists, engine_->Load(second));
  ErrorType result = kErrNone;
  EXPECT_EQ("Land", Name(kLand, &result));
  EXPECT_EQ(kErrNone, engine_->Unload(second));  // not the engine's: nothing changes
  EXPECT_EQ("Land", Name(kLand, &result));
  EXPECT_EQ(kErrNone, engine_->Unload(worlds_[0]));
  EXPECT_EQ("", Name(kLand, &result));
  EXPECT_EQ(kErrNotFound, result);
  map::units::Point2D at = {0, 0};
  EXPECT_EQ(kErrNotFound, engine_->GetCountryPositionFromWorldMap(kLand, &at));
  // The second can now take its place.
  EXPECT_EQ(kErrNone, engine_->Load(second));
  EXPECT_EQ("Other", Name(kLand, &result));
}

// A country that no loaded map serves is described by the world map: its
// name and its named point; one the world map cannot place either is not
// found and nothing is sent.
TEST_F(WorldMapLookupTest, ACountryNoMapServesIsDescribedByTheWorldMap) {
  ASSERT_NO_FATAL_FAILURE(LoadWorld());
  const struct {
    const char* what;
    uint32_t code;
    ErrorType result;
    std::vector<std::string> names;
    map::units::Point2D at;
  } cases[] = {
      {"named and placed", kLand, kErrNone, {"Land"}, {400000, 400000}},
      {"named, no point", kIsland, kErrNotFound, {}, {0, 0}},
      {"unknown everywhere", 4242, kErrNotFound, {}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api::CountryItemIdentifier country;
    country.SetCountryId(c.code);
    LocatedReplies replies;
    EXPECT_EQ(c.result, LookUp({&country}, &replies));
    EXPECT_EQ(c.names, replies.Names());
    if (c.result != kErrNone) {
      EXPECT_TRUE(replies.Lines().empty());
      continue;
    }
    ASSERT_EQ(1u, replies.located.size());
    EXPECT_EQ(c.at.x, replies.located[0].location.x);
    EXPECT_EQ(c.at.y, replies.located[0].location.y);
    EXPECT_EQ(c.code, replies.located[0].countryId);
    ASSERT_EQ(1u, replies.SentResults().size());
    EXPECT_EQ(static_cast<uint32_t>(api::ItemIdentifier::kCountry), replies.SentResults()[0].type);
    EXPECT_EQ(0u, replies.SentResults()[0].level);
  }
}

// A coordinate far from every road is named by the world map's country
// under it; outside every country by its text alone; beside a road by the
// road's places, not by the world map.
TEST_F(WorldMapLookupTest, ACoordinateFarFromRoadsIsNamedByTheCountryUnderIt) {
  ASSERT_NO_FATAL_FAILURE(LoadWorld());
  const struct {
    map::units::Point2D point;
    std::vector<std::string> places;
  } cases[] = {
      {{430000, 370000}, {"Land"}},
      {{2400000, 420000}, {"Island"}},
      {{1400000, 400000}, {}},
      {{160, 120}, {"lisboa", "portugal"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point.x);
    map::WgsPoint2D wgs = {0, 0};
    ASSERT_EQ(kErrNone, map::units::Convert(c.point, &wgs));
    api::CoordinateItemIdentifier id;
    id.SetCoordinate(wgs.lon, wgs.lat);
    LocatedReplies replies;
    ASSERT_EQ(kErrNone, LookUp({&id}, &replies));
    Engine::String text;
    FormatCoordinate(wgs, &text);
    EXPECT_EQ(std::vector<std::string>{text.GetText()}, replies.Names());
    ASSERT_EQ(1u, replies.located.size());
    EXPECT_EQ(c.places, replies.located[0].areaNames);
  }
}

}  // namespace
}  // namespace search
}  // namespace libqeld

// Reverse geocoding through the engine's loaded maps on the test kit's
// town: a point beside a road is answered with one array message of the
// kinds asked for; a point beyond every radius is not possible and sends
// nothing.
#include "libqeld/search/reverse_geocoding.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "libqeld/api/coordinate_item_identifier.h"
#include "libqeld/map/search_result.h"
#include "libqeld/search/query_analysis.h"
#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace search {
namespace {

class ReverseGeocodingTest : public testing::SearchEngineFixture {
 protected:
  void SetUp() override {
    SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    ASSERT_NO_FATAL_FAILURE(LoadBuilder(testkit::TownScenario().Build(), 3));
  }
};

TEST_F(ReverseGeocodingTest, APointBesideARoadIsAnsweredInOneArray) {
  // Beside a-b, Rua Augusta in Lisboa: the street, its area and country.
  const uint32_t kinds = KindBit(1) | KindBit(3) | KindBit(4);
  ASSERT_EQ(kErrNone, ReverseGeocoding(engine_, &replies_, 9, {160, 120}, kinds, true, false, true));
  const std::vector<std::string> lines = replies_.Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(0u, lines[0].rfind("array 9 ", 0)) << lines[0];
  EXPECT_TRUE(replies_.SentResults().empty());  // one array, not one by one
  // "array <id> <rank>... <field set>": the street, one area, the country.
  std::istringstream words(lines[0]);
  std::vector<std::string> tokens;
  for (std::string token; words >> token;) tokens.push_back(token);
  EXPECT_EQ(3u + 3u, tokens.size()) << lines[0];
  EXPECT_EQ("1", tokens.back());
}

TEST_F(ReverseGeocodingTest, FarFromEveryRoadIsNotPossibleAndSendsNothing) {
  EXPECT_EQ(kErrReverseGeocodingNotPossible,
            ReverseGeocoding(engine_, &replies_, 9, {400000, 400000}, KindBit(1), true, false, true));
  EXPECT_TRUE(replies_.Lines().empty());
}

// A pick of settlements names the settlement nearest the point, sent one by
// one; asked for other kinds only, no settlement.
TEST_F(ReverseGeocodingTest, APickOfSettlementsNamesTheNearestOne) {
  const struct {
    uint32_t kinds;
    std::vector<std::string> names;
  } cases[] = {
      {0x02, {"bairro alto"}},
      {0x80, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kinds);
    replies_.ClearSent();
    engine_->PickIdAround(&replies_, 4, {700, 690}, c.kinds, false, true, -1, nullptr);
    EXPECT_EQ(c.names, replies_.Names());
  }
}

// Also keeps the area names of every result sent one by one.
class AreaNameReplies : public testing::NamedReplies {
 public:
  ErrorType SendResult(uint32_t invoke_id, map::search::SearchResult* result, uint32_t field_set) override {
    std::vector<std::string> names;
    for (const auto& name : result->areaNames) names.push_back(name.text.GetText());
    areaNames.push_back(names);
    return NamedReplies::SendResult(invoke_id, result, field_set);
  }
  std::vector<std::vector<std::string>> areaNames;
};

// A coordinate looked up as an item is named by its text and by the places
// of the nearest road (Lisboa in Portugal beside Rua Augusta); far from
// every road by its text alone.
TEST_F(ReverseGeocodingTest, ACoordinateItemIsNamedByThePlaceOfItsNearestRoad) {
  const struct {
    map::units::Point2D point;
    std::vector<std::string> places;
  } cases[] = {
      {{160, 120}, {"lisboa", "portugal"}},
      {{400000, 400000}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point.x);
    map::WgsPoint2D wgs = {0, 0};
    ASSERT_EQ(kErrNone, map::units::Convert(c.point, &wgs));
    api::CoordinateItemIdentifier id;
    id.SetCoordinate(wgs.lon, wgs.lat);
    container::List<api::ItemIdentifier*> ids;
    ASSERT_EQ(kErrNone, ids.Construct());
    ASSERT_EQ(kErrNone, ids.PushBack(&id));
    AreaNameReplies replies;
    ASSERT_EQ(kErrNone, engine_->Get(&replies, 2, ids, 0xFFFF));
    Engine::String text;
    FormatCoordinate(wgs, &text);
    EXPECT_EQ(std::vector<std::string>{text.GetText()}, replies.Names());
    ASSERT_EQ(1u, replies.areaNames.size());
    EXPECT_EQ(c.places, replies.areaNames[0]);
  }
}

}  // namespace
}  // namespace search
}  // namespace libqeld

// Reverse geocoding through the engine's loaded maps on the test kit's
// town: a point beside a road is answered with one array message of the
// kinds asked for; a point beyond every radius is not possible and sends
// nothing.
#include "libqeld/search/reverse_geocoding.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/testkit/town_scenario.h"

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

}  // namespace
}  // namespace search
}  // namespace libqeld

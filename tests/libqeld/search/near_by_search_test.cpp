// The near-by search through the engine on the test kit's town: the areas
// of the first box around the position, no widening once the limits are
// reached, the countries of the map files when the rings find nothing, and
// postal codes only in the first box. Which steps ran is read from the
// search's trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace search {
namespace {

constexpr uint16_t kMapId = 3;

class NearBySearchTest : public testing::SearchEngineFixture {
 protected:
  void SetUp() override {
    SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    ASSERT_NO_FATAL_FAILURE(LoadBuilder(testkit::TownScenario().Build(), kMapId));
    debug::DebugTrace::GetInstance()->RegisterTokens("GlobalSearch");
  }
  void TearDown() override {
    debug::DebugTrace::GetInstance()->UnregisterTokens("GlobalSearch");
    SearchEngineFixture::TearDown();
  }

  // A near-by search of `text` for `mask` (one window of `window`) from
  // `position`, run to its final reply.
  void Search(const map::units::Point2D& position, const char* text, uint32_t mask, uint32_t window) {
    engine_->UpdatePosition(position);
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(Stage(text, mask, window)));
    EXPECT_EQ(kSearchModeNearBy, engine_->template_request()->searchMode);
    capture_.Clear();
    replies_.Clear();
    EXPECT_EQ(kErrNone, engine_->StartSearch());
    EXPECT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
  }

  // The replies of the last request without their invoke id.
  std::vector<std::string> Replies() {
    std::vector<std::string> replies;
    for (const std::string& line : replies_.Lines()) {
      const size_t id = line.find(' ');
      const size_t rest = line.find(' ', id + 1);
      replies.push_back(line.substr(0, id) + (rest == std::string::npos ? "" : line.substr(rest)));
    }
    return replies;
  }

  // A request of `text` of the given kind (full search or a search of the
  // town's country) run to its final reply.
  void Run(const char* text, bool full) {
    SearchParameters& request = Stage(text, KindBit(1), 3);
    if (!full) {
      api::CountryItemIdentifier country;
      country.SetCountryId(620);
      EXPECT_EQ(kErrNone, request.countries.PushBack(country));
    }
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(request));
    replies_.Clear();
    EXPECT_EQ(kErrNone, full ? engine_->StartFullSearch() : engine_->StartSearch());
    EXPECT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
  }

  // Results sent less results withdrawn.
  size_t InWindow() {
    size_t count = 0;
    for (const std::string& line : replies_.Lines()) {
      if (line.rfind("result ", 0) == 0) ++count;
      if (line.rfind("remove ", 0) == 0) count -= std::count(line.begin(), line.end(), ' ') - 1;
    }
    return count;
  }

  // The "Searching" trace lines: one per map file and step searched.
  size_t SearchSteps() {
    size_t steps = 0;
    for (const auto& record : capture_.Records()) {
      if (record.text.find("Searching area_id.count()=") != std::string::npos) ++steps;
    }
    return steps;
  }

  static constexpr map::units::Point2D kInTown = {400, 100};
  // Far beyond the town's leaf even after the last ring.
  static constexpr map::units::Point2D kFarAway = {400000, 400000};

  platform::android::LogCapture capture_;
};

constexpr map::units::Point2D NearBySearchTest::kInTown;
constexpr map::units::Point2D NearBySearchTest::kFarAway;

TEST_F(NearBySearchTest, TheFirstBoxAloneWhenItFillsTheWindow) {
  Search(kInTown, "rua", KindBit(1), 2);
  EXPECT_EQ(2u, InWindow());
  EXPECT_EQ(1u, SearchSteps());
}

TEST_F(NearBySearchTest, RingsThenTheCountriesWhileResultsAreShort) {
  // In town, a window larger than the town's streets: every ring and both
  // country stages run, then the second sweep again.
  Search(kInTown, "rua", KindBit(1), 50);
  const size_t near = InWindow();
  EXPECT_GT(near, 2u);
  const size_t near_steps = SearchSteps();
  // Far away: no ring reaches the town; its map's country is searched.
  Search(kFarAway, "rua", KindBit(1), 50);
  EXPECT_EQ(near, InWindow());
  // Per sweep: in town the first box and the touched map's country (the
  // later rings add no new areas); far away only the other maps' countries.
  EXPECT_EQ(4u, near_steps);
  EXPECT_EQ(2u, SearchSteps());
}

TEST_F(NearBySearchTest, RingsAroundTheOriginAreSearchedLikeAnyOther) {
  // The town's leaf starts at the origin; a window it cannot fill makes
  // every ring run, and those boxes mirror through the origin.
  Search(kInTown, "rua", KindBit(1), 50);
  const size_t in_town = InWindow();
  Search({0, 0}, "rua", KindBit(1), 50);
  EXPECT_EQ(in_town, InWindow());
}

TEST_F(NearBySearchTest, AFreeTextSearchRanksItsNearByHitsByDistanceWhateverRanBefore) {
  // The near-by request's replies: its results ranked by distance.
  Search(kInTown, "rua", KindBit(1), 3);
  const std::vector<std::string> near = Replies();
  ASSERT_GT(near.size(), 1u);
  // A free-text search without a comma starts with the same near-by
  // search, which fills the window: the same replies, whichever kind of
  // search ran before it.
  const struct {
    const char* label;
    const char* text;
    bool full;
  } before[] = {
      {"a search of the country's map file", "rua", false},
      {"a full search with a comma", "zzz,", true},
      {"the same free-text search", "rua", true},
  };
  for (const auto& c : before) {
    SCOPED_TRACE(c.label);
    Run(c.text, c.full);
    Run("rua", true);
    EXPECT_EQ(near, Replies());
  }
}

TEST_F(NearBySearchTest, PostalCodesOnlyInTheFirstBox) {
  Search(kInTown, "1100", KindBit(7), 5);
  EXPECT_EQ(1u, InWindow());
  Search(kFarAway, "1100", KindBit(7), 5);
  EXPECT_EQ(0u, InWindow());
}

TEST_F(NearBySearchTest, NothingToFindEndsDoneWithoutResults) {
  Search(kInTown, "zzzz", KindBit(1) | KindBit(3), 5);
  EXPECT_EQ(0u, InWindow());
}

}  // namespace
}  // namespace search
}  // namespace libqeld

// The near-by search through the engine on the test kit's town: the areas
// of the first box around the position, no widening once the limits are
// reached, the countries of the map files when the rings find nothing, and
// postal codes only in the first box. Which steps ran is read from the
// search's trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/map_file.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/searches.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/testkit/search_replies.h"
#include "tools/testkit/town_scenario.h"

namespace libqeld {
namespace search {
namespace {

constexpr uint16_t kMapId = 3;

class NearBySearchTest : public map::testing::RoadMapFixture {
 protected:
  void SetUp() override {
    RoadMapFixture::SetUp();
    engine_ = new Engine();
    ASSERT_NE(nullptr, engine_);
    searches_.reset(new Searches());
    engine_->SetSearches(searches_.get());
    ASSERT_EQ(kErrNone, engine_->Construct(nullptr));
    testkit::TownScenario town;
    map_ = OpenMap(town.Build(), kMapId);
    ASSERT_NE(nullptr, map_);
    ASSERT_EQ(kErrNone, engine_->Load(map_));
    request_.reset(new SearchParameters());
    ASSERT_EQ(kErrNone, request_->Construct());
    debug::DebugTrace::GetInstance()->RegisterTokens("GlobalSearch");
  }
  void TearDown() override {
    debug::DebugTrace::GetInstance()->UnregisterTokens("GlobalSearch");
    if (engine_ != nullptr) {
      Engine::OnThreadStop(engine_);
      delete engine_;
    }
    if (map_ != nullptr) map_->Release();
    request_.reset();
    // Its set of searched areas is held in the memory manager.
    searches_.reset();
    RoadMapFixture::TearDown();
  }

  // A near-by search of `text` for `mask` (one window of `window`) from
  // `position`, run to its final reply; the result lines.
  std::vector<std::string> Search(const map::units::Point2D& position, const char* text, uint32_t mask,
                                  uint32_t window) {
    engine_->UpdatePosition(position);
    request_->Reset();
    request_->receiver = &replies_;
    request_->invokeId = ++invoke_;
    request_->resultTypeMask = mask;
    request_->text.Assign(text);
    EXPECT_EQ(kErrNone, request_->AddWindowSize(mask, window));
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(*request_));
    EXPECT_EQ(kSearchModeNearBy, engine_->template_request()->searchMode);
    capture_.Clear();
    replies_.Clear();
    EXPECT_EQ(kErrNone, engine_->StartSearch());
    EXPECT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
    std::vector<std::string> results;
    for (const std::string& line : replies_.Lines()) {
      if (line.rfind("result ", 0) == 0) results.push_back(line);
    }
    return results;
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

  std::unique_ptr<Searches> searches_;
  Engine* engine_ = nullptr;
  map::MapFile* map_ = nullptr;
  std::unique_ptr<SearchParameters> request_;
  testkit::RecordingSearchReplies replies_;
  platform::android::LogCapture capture_;
  uint32_t invoke_ = 0;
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

TEST_F(NearBySearchTest, PostalCodesOnlyInTheFirstBox) {
  EXPECT_EQ(1u, Search(kInTown, "1100", KindBit(7), 5).size());
  EXPECT_TRUE(Search(kFarAway, "1100", KindBit(7), 5).empty());
}

TEST_F(NearBySearchTest, NothingToFindEndsDoneWithoutResults) {
  EXPECT_TRUE(Search(kInTown, "zzzz", KindBit(1) | KindBit(3), 5).empty());
}

}  // namespace
}  // namespace search
}  // namespace libqeld

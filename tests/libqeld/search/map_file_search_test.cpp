// The map-file search through the engine, on maps the test kit builds: the
// request's area first, widened to the parent area while a requested type
// lacks results (and not once the limits are reached), the country filter
// without an area, and the place kinds asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/libqeld/search/search_engine_fixture.h"

namespace libqeld {
namespace search {
namespace {

using testing::NamedReplies;

constexpr uint32_t kCountryCode = 40;
constexpr uint16_t kMapId = 3;

class MapFileSearchTest : public testing::SearchEngineFixture {
 protected:
  void SetUp() override {
    SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    formats::SearchContentBuilder content;
    const size_t country = content.Area(formats::SearchContentBuilder::kRoot, "Northland", false, kCountryCode);
    const size_t oakville = content.Area(country, "Oakville", true);
    const size_t pinewood = content.Area(country, "Pinewood", true);
    content.Street(oakville, "Oak Street");
    content.Street(oakville, "Elm Street");
    content.Street(pinewood, "Oak Road");
    ASSERT_NO_FATAL_FAILURE(LoadContent(content, kMapId, "north"));
    oakville_ = content.AreaId(oakville);
  }

  // A search of `text` in the country (and the area when `in_area`) for
  // `mask`, one window of `window`, run to its final reply.
  std::vector<NamedReplies::Sent> Search(const char* text, uint32_t mask, uint32_t window, bool in_area) {
    SearchParameters& request = Stage(text, mask, window);
    api::CountryItemIdentifier country;
    country.SetCountryId(kCountryCode);
    EXPECT_EQ(kErrNone, request.countries.PushBack(country));
    if (in_area) {
      request.areaId.SetElementId(oakville_);
      request.areaId.SetMapId(kMapId);
    }
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(request));
    EXPECT_EQ(kSearchModeMapFile, engine_->template_request()->searchMode);
    EXPECT_EQ(kErrNone, engine_->StartSearch());
    EXPECT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
    return replies_.SentResults();
  }

  static std::vector<std::string> Names(const std::vector<NamedReplies::Sent>& sent) {
    std::vector<std::string> names;
    for (const auto& one : sent) names.push_back(one.name);
    return names;
  }

  uint32_t oakville_ = 0;
};

TEST_F(MapFileSearchTest, TheAreaFirstThenItsParentWhileResultsAreShort) {
  const auto sent = Search("oak", 1, 5, true);
  ASSERT_EQ((std::vector<std::string>{"oak street", "oak road"}), Names(sent));
  for (const auto& one : sent) EXPECT_EQ(1u, one.type);
  // Found after the widening: a higher area level.
  EXPECT_LT(sent[0].level, sent[1].level);
}

TEST_F(MapFileSearchTest, NoWideningOnceTheLimitIsReached) {
  const auto sent = Search("oak", 1, 1, true);
  EXPECT_EQ(std::vector<std::string>{"oak street"}, Names(sent));
}

TEST_F(MapFileSearchTest, TheCountryWithoutAnAreaFindsBothAtOneLevel) {
  const auto sent = Search("oak", 1, 5, false);
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(sent[0].level, sent[1].level);
}

TEST_F(MapFileSearchTest, OnlyTheKindsAskedForAreSearched) {
  // Both towns are areas and settlements: asking for areas gives areas only.
  for (const auto& one : Search("pinewood", KindBit(3), 5, false)) {
    EXPECT_EQ(3u, one.type) << one.name;
    EXPECT_EQ("pinewood", one.name);
  }
  EXPECT_FALSE(replies_.SentResults().empty());
}

}  // namespace
}  // namespace search
}  // namespace libqeld

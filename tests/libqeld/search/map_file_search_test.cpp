// The map-file search through the engine, on maps the test kit builds: the
// request's area first, widened to the parent area while a requested type
// lacks results (and not once the limits are reached), the country filter
// without an area, and the place kinds asked for.
#include "libqeld/search/searches.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/map/map_file.h"
#include "libqeld/search/engine.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/testkit/geocoding_writer.h"
#include "tools/testkit/postal_dictionary_writer.h"
#include "tools/testkit/postal_strands_writer.h"
#include "tools/testkit/search_content_builder.h"
#include "tools/testkit/search_replies.h"
#include "tools/testkit/street_data_writer.h"

namespace libqeld {
namespace search {
namespace {

// Keeps the type, name and area level of every result sent.
class NamedReplies : public testkit::RecordingSearchReplies {
 public:
  struct Sent {
    uint32_t type;
    std::string name;
    uint8_t level;
  };
  ErrorType SendResult(uint32_t invoke_id, map::search::SearchResult* result, uint32_t field_set) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      map::AbstractName* name = result->GetPrimaryName();
      sent_.push_back({*result->GetIdentifierType(), name != nullptr ? name->text.GetText() : "",
                       result->expansionLevel});
    }
    return RecordingSearchReplies::SendResult(invoke_id, result, field_set);
  }
  std::vector<Sent> SentResults() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::vector<Sent> sent_;
};

constexpr uint32_t kCountryCode = 40;
constexpr uint16_t kMapId = 3;

class MapFileSearchTest : public map::testing::RoadMapFixture {
 protected:
  void SetUp() override {
    RoadMapFixture::SetUp();
    engine_ = new Engine();
    ASSERT_NE(nullptr, engine_);
    engine_->SetSearches(&searches_);
    ASSERT_EQ(kErrNone, engine_->Construct(nullptr));
    testkit::SearchContentBuilder content;
    const size_t country = content.Area(testkit::SearchContentBuilder::kRoot, "Northland", false, kCountryCode);
    const size_t oakville = content.Area(country, "Oakville", true);
    const size_t pinewood = content.Area(country, "Pinewood", true);
    content.Street(oakville, "Oak Street");
    content.Street(oakville, "Elm Street");
    content.Street(pinewood, "Oak Road");
    testkit::RoadMapBuilder builder("north");
    content.Apply(&builder);
    testkit::StrandsWriter().Apply(&builder);
    testkit::GeocodingWriter().Apply(&builder);
    testkit::PostalStrandsWriter().Apply(&builder);
    testkit::PostalDictionaryWriter().Apply(&builder);
    map_ = OpenMap(builder, kMapId);
    ASSERT_NE(nullptr, map_);
    ASSERT_EQ(kErrNone, engine_->Load(map_));
    oakville_ = content.AreaId(oakville);
    request_.reset(new SearchParameters());
    ASSERT_EQ(kErrNone, request_->Construct());
  }
  void TearDown() override {
    if (engine_ != nullptr) {
      Engine::OnThreadStop(engine_);
      delete engine_;
    }
    if (map_ != nullptr) map_->Release();
    request_.reset();
    RoadMapFixture::TearDown();
  }

  // A search of `text` in the country (and the area when `in_area`) for
  // `mask`, one window of `window`, run to its final reply.
  std::vector<NamedReplies::Sent> Search(const char* text, uint32_t mask, uint32_t window, bool in_area) {
    request_->Reset();
    request_->receiver = &replies_;
    request_->invokeId = 1;
    request_->resultTypeMask = mask;
    request_->text.Assign(text);
    EXPECT_EQ(kErrNone, request_->AddWindowSize(mask, window));
    api::CountryItemIdentifier country;
    country.SetCountryId(kCountryCode);
    EXPECT_EQ(kErrNone, request_->countries.PushBack(country));
    if (in_area) {
      request_->areaId.SetElementId(oakville_);
      request_->areaId.SetMapId(kMapId);
    }
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(*request_));
    EXPECT_EQ(kSearchModeMapFile, engine_->template_request()->searchMode);
    EXPECT_EQ(kErrNone, engine_->StartSearch());
    EXPECT_TRUE(replies_.WaitFor("done 1 0"));
    return replies_.SentResults();
  }

  static std::vector<std::string> Names(const std::vector<NamedReplies::Sent>& sent) {
    std::vector<std::string> names;
    for (const auto& one : sent) names.push_back(one.name);
    return names;
  }

  Searches searches_;
  Engine* engine_ = nullptr;
  map::MapFile* map_ = nullptr;
  uint32_t oakville_ = 0;
  std::unique_ptr<SearchParameters> request_;
  NamedReplies replies_;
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

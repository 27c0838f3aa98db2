// The full search through the engine on a map the test kit builds: the
// passes it runs (read from its trace lines) with and without a separator,
// no pass once the near-by search filled every kind, and a street named
// with its town found inside the town first.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/map_file.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/searches.h"
#include "platform/android/log_capture.h"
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

using Texts = std::vector<std::string>;

// Keeps the names of the results sent, in order.
class NamedReplies : public testkit::RecordingSearchReplies {
 public:
  ErrorType SendResult(uint32_t invoke_id, map::search::SearchResult* result, uint32_t field_set) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      map::AbstractName* name = result->GetPrimaryName();
      names_.push_back(name != nullptr ? name->text.GetText() : "");
    }
    return RecordingSearchReplies::SendResult(invoke_id, result, field_set);
  }
  Texts Names() {
    std::lock_guard<std::mutex> hold(mutex_);
    return names_;
  }
  void ClearNames() {
    std::lock_guard<std::mutex> hold(mutex_);
    names_.clear();
  }

 private:
  std::mutex mutex_;
  Texts names_;
};

class FullSearchTest : public map::testing::RoadMapFixture {
 protected:
  void SetUp() override {
    RoadMapFixture::SetUp();
    searches_.reset(new Searches());
    engine_ = new Engine();
    ASSERT_NE(nullptr, engine_);
    engine_->SetSearches(searches_.get());
    ASSERT_EQ(kErrNone, engine_->Construct(nullptr));
    testkit::SearchContentBuilder content;
    const size_t country = content.Area(testkit::SearchContentBuilder::kRoot, "Northland", false, 40);
    const size_t oakville = content.Area(country, "Oakville", true);
    const size_t pinewood = content.Area(country, "Pinewood", true);
    content.Street(oakville, "Oak Street");
    content.Street(oakville, "Elm Street");
    content.Street(pinewood, "Oak Road");
    content.Settlement(oakville, "Birchfield");
    testkit::RoadMapBuilder builder("north");
    content.Apply(&builder);
    testkit::StrandsWriter().Apply(&builder);
    testkit::GeocodingWriter().Apply(&builder);
    testkit::PostalStrandsWriter().Apply(&builder);
    testkit::PostalDictionaryWriter().Apply(&builder);
    map_ = OpenMap(builder, 3);
    ASSERT_NE(nullptr, map_);
    ASSERT_EQ(kErrNone, engine_->Load(map_));
    request_.reset(new SearchParameters());
    ASSERT_EQ(kErrNone, request_->Construct());
    debug::DebugTrace::GetInstance()->RegisterTokens("FullSearch");
  }
  void TearDown() override {
    debug::DebugTrace::GetInstance()->UnregisterTokens("FullSearch");
    if (engine_ != nullptr) {
      Engine::OnThreadStop(engine_);
      delete engine_;
    }
    if (map_ != nullptr) map_->Release();
    request_.reset();
    searches_.reset();
    RoadMapFixture::TearDown();
  }

  // A full search of `text` for streets (one window of `window`), run to
  // its final reply; the result names.
  Texts Search(const char* text, uint32_t window) {
    request_->Reset();
    request_->receiver = &replies_;
    request_->invokeId = ++invoke_;
    request_->resultTypeMask = KindBit(1);
    request_->text.Assign(text);
    EXPECT_EQ(kErrNone, request_->AddWindowSize(KindBit(1), window));
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(*request_));
    capture_.Clear();
    replies_.ClearNames();
    EXPECT_EQ(kErrNone, engine_->StartFullSearch());
    EXPECT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
    return replies_.Names();
  }

  // The passes run, as "1 True", "1 False", ...
  Texts Passes() {
    Texts passes;
    for (const auto& record : capture_.Records()) {
      const size_t at = record.text.find("::");
      const size_t flag = record.text.find("a_word_full_match=");
      if (at == std::string::npos || flag == std::string::npos) continue;
      const std::string value = record.text.substr(flag + 18, record.text.find_first_of("]\n", flag) - flag - 18);
      passes.push_back(record.text.substr(at + 2, 1) + " " + value);
    }
    return passes;
  }

  std::unique_ptr<Searches> searches_;
  Engine* engine_ = nullptr;
  map::MapFile* map_ = nullptr;
  std::unique_ptr<SearchParameters> request_;
  NamedReplies replies_;
  platform::android::LogCapture capture_;
  uint32_t invoke_ = 0;
};

TEST_F(FullSearchTest, PassesWithoutAndWithASeparator) {
  struct Case {
    const char* text;
    Texts passes;
  };
  const Case cases[] = {
      {"zzz yyy", {"1 True", "1 False", "3 True", "3 False", "4 True", "4 False"}},
      {"zzz, yyy", {"1 True", "1 False", "2 True", "2 False", "3 True", "3 False", "4 True", "4 False"}},
      {"zzz\xEF\xBC\x8Cyyy", {"1 True", "1 False", "2 True", "2 False", "3 True", "3 False", "4 True", "4 False"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Search(c.text, 5).empty()) << c.text;
    EXPECT_EQ(c.passes, Passes()) << c.text;
  }
}

TEST_F(FullSearchTest, NoPassOnceTheNearBySearchFilledEveryKind) {
  EXPECT_EQ(1u, Search("elm", 1).size());
  EXPECT_TRUE(Passes().empty());
}

TEST_F(FullSearchTest, AStreetWithItsTownIsFoundInTheTownFirst) {
  const Texts names = Search("oak, oakville", 5);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ("oak street", names[0]);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "oak road"));
  // The first pass found it: a later pass does not run once the window
  // is full.
  Search("oak, oakville", 1);
  EXPECT_EQ((Texts{"1 True"}), Passes());
}

TEST_F(FullSearchTest, AStreetWordAloneIsFoundBlockByBlock) {
  // With a separator the near-by search does not run; "elm" names no
  // place, so only the whole-file passes find it.
  const Texts names = Search("elm,", 5);
  EXPECT_EQ(Texts{"elm street"}, names);
  // After the third phase one result closes the kind.
  EXPECT_EQ((Texts{"1 True", "1 False", "2 True", "2 False", "3 True"}), Passes());
}

TEST_F(FullSearchTest, APlaceFoundOnlyAsASettlementIsACandidateLikeAnArea) {
  // Birchfield is a settlement and no area: its id lies past the area
  // names, has no subtree and filters nothing: the search neither fails
  // (Search expects done without an error) nor stops before the street.
  const Texts names = Search("oak, birchfield", 5);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "oak street"));
}

}  // namespace
}  // namespace search
}  // namespace libqeld

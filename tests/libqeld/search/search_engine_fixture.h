// SearchEngineFixture: an engine running its own searches (searches.h) over
// road maps the test kit builds, for the tests of the searches. It starts
// the engine, loads maps (a search-content description with the strands,
// geocoding and postal data written beside it, or a whole builder), holds
// a request record to stage searches in, and stops and frees everything
// while the memory manager still runs.
//
// NamedReplies: a recording reply receiver that also keeps the type, name
// and area level of every result sent.
//
// Test-kit fixture: the test's thread; the replies from any thread.
#ifndef TESTS_LIBQELD_SEARCH_SEARCH_ENGINE_FIXTURE_H_
#define TESTS_LIBQELD_SEARCH_SEARCH_ENGINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/map/map_file.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/searches.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/search_content_builder.h"
#include "tools/harness/search_replies.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace search {
namespace testing {

class NamedReplies : public harness::RecordingSearchReplies {
 public:
  struct Sent {
    uint32_t type;
    std::string name;
    uint8_t level;
    std::string area;  // the first of its areas' names
  };
  ErrorType SendResult(uint32_t invoke_id, map::search::SearchResult* result, uint32_t field_set) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      map::AbstractName* name = result->GetPrimaryName();
      const std::string area = result->areaNames.IsEmpty() ? "" : result->areaNames.First()->element.text.GetText();
      sent_.push_back({*result->GetIdentifierType(), name != nullptr ? name->text.GetText() : "",
                       result->expansionLevel, area});
    }
    return RecordingSearchReplies::SendResult(invoke_id, result, field_set);
  }
  std::vector<Sent> SentResults() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sent_;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const Sent& one : SentResults()) names.push_back(one.name);
    return names;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> hold(mutex_);
    sent_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Sent> sent_;
};

class SearchEngineFixture : public map::testing::RoadMapFixture {
 protected:
  void TearDown() override {
    if (engine_ != nullptr) {
      Engine::OnThreadStop(engine_);
      delete engine_;
      engine_ = nullptr;
    }
    for (map::MapFile* map : maps_) map->Release();
    maps_.clear();
    request_.reset();
    RoadMapFixture::TearDown();
  }

  // The engine, running its own searches, and a request record.
  void StartEngine() {
    engine_ = new Engine();
    ASSERT_NE(nullptr, engine_);
    ASSERT_EQ(kErrNone, engine_->Construct(nullptr));
    request_.reset(new SearchParameters());
    ASSERT_NE(nullptr, request_);
    ASSERT_EQ(kErrNone, request_->Construct());
  }

  // A map of the builder's data under product id `id`, loaded.
  void LoadBuilder(const formats::RoadMapBuilder& builder, uint16_t id) {
    map::MapFile* map = OpenMap(builder, id);
    ASSERT_NE(nullptr, map);
    maps_.push_back(map);
    ASSERT_EQ(kErrNone, engine_->Load(map));
  }

  // A map of the described places and streets with their strands,
  // geocoding and postal data, loaded.
  void LoadContent(const formats::SearchContentBuilder& content, uint16_t id, const std::string& name) {
    formats::RoadMapBuilder builder(name);
    content.Apply(&builder);
    formats::StrandsWriter().Apply(&builder);
    formats::GeocodingWriter().Apply(&builder);
    formats::PostalStrandsWriter().Apply(&builder);
    formats::PostalDictionaryWriter().Apply(&builder);
    LoadBuilder(builder, id);
  }

  // The request record staged afresh: receiver, a new invoke id, the kinds
  // with one window, the text.
  SearchParameters& Stage(const char* text, uint32_t mask, uint32_t window) {
    request_->Reset();
    request_->receiver = &replies_;
    request_->invokeId = ++invoke_;
    request_->resultTypeMask = mask;
    request_->text.Assign(text);
    EXPECT_EQ(kErrNone, request_->AddWindowSize(mask, window));
    return *request_;
  }

  Engine* engine_ = nullptr;
  std::vector<map::MapFile*> maps_;
  std::unique_ptr<SearchParameters> request_;
  NamedReplies replies_;
  uint32_t invoke_ = 0;
};

}  // namespace testing
}  // namespace search
}  // namespace libqeld

#endif  // TESTS_LIBQELD_SEARCH_SEARCH_ENGINE_FIXTURE_H_

// The search engine's thread and queue, driven by scripted searches: the
// replies of stops, updates and errors as the client sees them, the checks
// of SetSearchParameters, the map table and the lookups by country on maps
// the test kit builds, and the thread's stop.
#include "libqeld/search/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/map/language_code.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/resources/address_formater.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/address_formats_writer.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/poi_search_writer.h"
#include "tools/formats/poi_resources_builder.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/pvr_writer.h"
#include "tools/formats/search_content_builder.h"
#include "tools/harness/search_replies.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace search {
namespace {

using Lines = std::vector<std::string>;
using formats::SearchContentBuilder;

// Each test gets engines whose searches are scripted, one receiver that records the replies as
// text lines, and maps built on the fly. Make starts an engine, Request or Start stages a search
// on it, and the test then waits on replies_ or scripted_, because the engine answers from its own
// thread. The receiver and the script are members of the fixture, so they are still alive when
// TearDown stops the threads that use them.
class EngineTest : public map::testing::RoadMapFixture {
 protected:
  // Order matters here: every engine's thread is stopped before its engine is deleted, and the
  // maps are released only after that, since an engine may still have them loaded. params_ is
  // reset by hand because the fixture's members would otherwise be destroyed after the base
  // TearDown. Tests that stop an engine themselves get a second OnThreadStop here, so that call
  // has to stand being repeated.
  void TearDown() override {
    for (Engine* engine : engines_) {
      Engine::OnThreadStop(engine);
      delete engine;
    }
    engines_.clear();
    for (map::MapFile* map : maps_) map->Release();
    maps_.clear();
    params_.reset();
    RoadMapFixture::TearDown();
  }

  // Passing null leaves the engine its own searches; anything else replaces them before Construct.
  // The engine is listed in engines_ before it is constructed, so TearDown also disposes of one
  // whose Construct failed. EXPECT is used throughout because gtest's ASSERT macros cannot return
  // from a function that has a result.
  Engine* Make(SearchBackendInterface* searches) {
    auto* engine = new Engine();
    EXPECT_NE(nullptr, engine);
    if (engine == nullptr) return nullptr;
    engines_.push_back(engine);
    if (searches != nullptr) engine->SetSearches(searches);
    EXPECT_EQ(kErrNone, engine->Construct(nullptr));
    return engine;
  }
  Engine* Make() { return Make(&scripted_); }

  // The staging record of the proxy: reset, then receiver, invoke id, mask,
  // text and one window of the mask.
  SearchParameters& Request(uint32_t invoke_id, const char* text, uint32_t mask = 1) {
    // One record is built at first use and then reused, so each reference this method returns
    // names the same object. A later Request call overwrites what an earlier reference shows.
    if (!params_) {
      params_.reset(new SearchParameters());
      EXPECT_EQ(kErrNone, params_->Construct());
    }
    params_->Reset();
    params_->receiver = &replies_;
    params_->invokeId = invoke_id;
    params_->resultTypeMask = mask;
    params_->text.Assign(text);
    // The window of 5 is the starting limit that the MoreResults test counts on: raised by 10 it
    // must read 15.
    EXPECT_EQ(kErrNone, params_->AddWindowSize(mask, 5));
    return *params_;
  }
  // SetSearchParameters + StartSearch.
  void Start(Engine* engine, uint32_t invoke_id, const char* text, uint32_t mask = 1) {
    // A failing ASSERT returns from this helper only, not from the test that called it; the test
    // then goes on and usually fails at its next wait.
    ASSERT_EQ(kErrNone, engine->SetSearchParameters(Request(invoke_id, text, mask)));
    ASSERT_EQ(kErrNone, engine->StartSearch());
  }

  // A map of one country (and, with `second`, another) under product id
  // `id`, loaded into `engine`.
  map::MapFile* LoadMap(Engine* engine, uint16_t id, const std::string& name, uint32_t code, uint32_t second = 0) {
    // The content is a country at the root with the given code, a town below it and a street in
    // the town; `second` adds a bare country beside the first. The result is null only when the
    // map cannot be opened. A failed Load is recorded as a test failure, but the map is still
    // returned.
    SearchContentBuilder content;
    const size_t country = content.Area(SearchContentBuilder::kRoot, name + " land", false, code);
    const size_t town = content.Area(country, name + " town", true);
    content.Street(town, name + " street");
    if (second != 0) content.Area(SearchContentBuilder::kRoot, name + " other", false, second);
    formats::RoadMapBuilder builder(name);
    content.Apply(&builder);
    formats::StrandsWriter().Apply(&builder);
    formats::GeocodingWriter().Apply(&builder);
    formats::PostalStrandsWriter().Apply(&builder);
    formats::PostalDictionaryWriter().Apply(&builder);
    // The entries are read at each call, so a test has to fill extra_entries_ before it calls
    // LoadMap.
    for (const auto& entry : extra_entries_) builder.SetEntry(entry.first, entry.second);
    map::MapFile* map = OpenMap(builder, id);
    if (map == nullptr) return nullptr;
    // Listed before Load, so TearDown releases the map whether or not the engine accepts it.
    maps_.push_back(map);
    areas_[id] = content.AreaId(town);
    EXPECT_EQ(kErrNone, engine->Load(map));
    return map;
  }

  std::unique_ptr<SearchParameters> params_;
  harness::RecordingSearchReplies replies_;
  harness::ScriptedSearch scripted_;
  std::vector<Engine*> engines_;
  std::vector<map::MapFile*> maps_;
  // The town's area id by product id, filled by LoadMap. Reading an id that was never loaded would
  // insert a 0 instead of failing.
  std::map<uint16_t, uint32_t> areas_;
  // Entries added to the maps LoadMap writes.
  std::map<std::string, std::vector<uint8_t>> extra_entries_;
};

TEST_F(EngineTest, StopCancelsTheQueueAtOnceAndTheRunningSearchWhenItPolls) {
  scripted_.hold = true;
  Engine* engine = Make();
  Start(engine, 1, "rua");
  // Without this wait request 1 might still sit in the queue, and the count below would be 4
  // instead of 3.
  ASSERT_TRUE(scripted_.WaitStarted(1));
  for (uint32_t id : {2u, 3u, 4u}) Start(engine, id, "rua");
  EXPECT_EQ(3u, engine->GetQueuedCount());

  ASSERT_EQ(kErrNone, engine->StopSearch(9));
  // The queued three are answered before StopSearch returns. The running
  // search may already have seen the cancel and answered after them.
  const Lines after_stop = replies_.Lines();
  // An ASSERT, because the next check copies the first three lines and would run past the end of a
  // shorter list.
  ASSERT_GE(after_stop.size(), 3u);
  EXPECT_EQ((Lines{"cancelled 2 0 Cancelled", "cancelled 3 0 Cancelled", "cancelled 4 0 Cancelled"}),
            Lines(after_stop.begin(), after_stop.begin() + 3));
  // The status line comes after the running search's own cancel, so once it is there the list is
  // complete and can be compared as a whole.
  ASSERT_TRUE(replies_.WaitFor("status 9 0"));
  EXPECT_EQ((Lines{"cancelled 2 0 Cancelled", "cancelled 3 0 Cancelled", "cancelled 4 0 Cancelled",
                   "cancelled 1 0 Cancelled", "status 9 0"}),
            replies_.Lines());
  // The stop freed the previous request: nothing to update.
  EXPECT_EQ(kErrSearchNotStarted, engine->UpdateSearch(10, Engine::String("rua")));
  // Requests 2 to 4 were answered straight from the queue and never reached the search.
  EXPECT_EQ((Lines{"near 1 1 0"}), scripted_.Started());
}

TEST_F(EngineTest, StopWhileIdleQueuesNothing) {
  Engine* engine = Make();
  ASSERT_TRUE(replies_.WaitForCount(0));
  while (!engine->IsIdle()) std::this_thread::yield();
  // With nothing running and nothing queued, the stop is refused by its return value alone: no
  // status line follows for id 5, and no previous request exists for an update to build on.
  EXPECT_EQ(kErrSearchNotRunning, engine->StopSearch(5));
  EXPECT_EQ(0u, engine->GetQueuedCount());
  EXPECT_TRUE(replies_.Lines().empty());
  EXPECT_EQ(kErrSearchNotStarted, engine->UpdateSearch(6, Engine::String("x")));
}

TEST_F(EngineTest, UpdatesAreJudgedAgainstThePreviousText) {
  struct Case {
    const char* first;
    uint32_t mask;
    const char* update;
    int32_t type;
    int32_t mode;
  };
  // The update is compared with the first text after folding. Equal texts ask for more results.
  // "rua da" begins with "rua", so it extends it, and "rua 1" is the start of "rua 12", so it
  // shortens it, unless bit 32 is in the mask, which turns that same pair into a restart. "ru x"
  // shares two letters with "rua", but neither text is the start of the other, so it restarts as
  // well.
  const Case cases[] = {
      {"rua", 1, "rua", kRequestMoreResults, kUpdateSameText},
      {"Rua", 1, "RUA", kRequestMoreResults, kUpdateSameText},  // folded texts compared
      {"rua", 1, "rua da", kRequestUpdate, kUpdateExtended},
      {"rua 12", 1, "rua 1", kRequestUpdate, kUpdateShortened},
      {"rua 12", 32 | 1, "rua 1", kRequestUpdate, kUpdateRestart},  // after house numbers
      {"rua", 1, "avenida", kRequestUpdate, kUpdateRestart},
      {"rua", 1, "rub", kRequestUpdate, kUpdateRestart},
      {"rua", 1, "ru x", kRequestUpdate, kUpdateRestart},
  };
  Engine* engine = Make();
  // Two fresh ids per case, 101 and 102 for the first, 103 and 104 for the next. All cases share
  // one engine and one list of replies, so a reused id would let WaitFor match an older line.
  uint32_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " -> " + c.update);
    const uint32_t first = ++id;
    Start(engine, first, c.first, c.mask);
    // The first request has to be finished before the update goes out, so that the update is the
    // last search started when back() is read below.
    ASSERT_TRUE(replies_.WaitFor("done " + std::to_string(first) + " 0"));
    const uint32_t update = ++id;
    ASSERT_EQ(kErrNone, engine->UpdateSearch(update, Engine::String(c.update)));
    ASSERT_TRUE(replies_.WaitFor("done " + std::to_string(update) + " 0"));
    // The scripted search notes each start as its kind, invoke id, request type and update mode,
    // in that order.
    EXPECT_EQ("near " + std::to_string(update) + " " + std::to_string(c.type) + " " + std::to_string(c.mode),
              scripted_.Started().back());
  }
}

TEST_F(EngineTest, AnUpdateWhosePreviousRequestWasFreedIsCancelledUnknown) {
  scripted_.hold = true;
  // With the cancel ignored, request 1 is still running when StopSearch returns. That leaves time
  // to queue an update against a request that is already doomed.
  scripted_.ignore_cancel = true;
  Engine* engine = Make();
  Start(engine, 1, "rua");
  ASSERT_TRUE(scripted_.WaitStarted(1));
  ASSERT_EQ(kErrNone, engine->StopSearch(2));
  // Still busy with request 1: the update is judged against it.
  ASSERT_EQ(kErrNone, engine->UpdateSearch(3, Engine::String("rua da")));
  // Request 1 now ends as cancelled and is freed. When the update's turn comes, the request it was
  // judged against is gone, hence the reason Unknown instead of Cancelled.
  scripted_.Release();
  ASSERT_TRUE(replies_.WaitFor("cancelled 3 0 Unknown"));
  EXPECT_EQ((Lines{"cancelled 1 0 Cancelled", "status 2 0", "cancelled 3 0 Unknown"}), replies_.Lines());
  // The cancelled update became the previous request.
  while (!engine->IsIdle()) std::this_thread::yield();
  // Request 4 has to run to its end, so the script no longer holds searches back.
  scripted_.hold = false;
  ASSERT_EQ(kErrNone, engine->UpdateSearch(4, Engine::String("rua da")));
  ASSERT_TRUE(replies_.WaitFor("done 4 0"));
}

TEST_F(EngineTest, MoreResultsRaisesTheWindowAndAsksForTheSameText) {
  Engine* engine = Make();
  Start(engine, 1, "rua", 2);
  ASSERT_TRUE(replies_.WaitFor("done 1 0"));
  // Request 1 has a window for 2 and none for 3, so the call is refused and queues nothing. Id 2
  // therefore gets no reply, and the next accepted request is 3.
  EXPECT_EQ(kErrNotFound, engine->MoreResults(2, 10, 3));
  ASSERT_EQ(kErrNone, engine->MoreResults(3, 10, 2));
  ASSERT_TRUE(replies_.WaitFor("done 3 0"));
  EXPECT_EQ("near 3 4 3", scripted_.Started().back());
  // The 5 set by Request plus the 10 asked for. The limit is raised in the engine's template, not
  // in the record the test staged.
  EXPECT_EQ(15, engine->template_request()->resultLimits[2]);
}

TEST_F(EngineTest, RequestsRunInTurnAndEndWithTheirSearchError) {
  Engine* engine = Make();
  // Each scripted search now ends with this error, which shows as the 4 in the done lines. An
  // error ends its own request and does not keep the next one from running.
  scripted_.answer = kErrNotSupported;
  Start(engine, 1, "a");
  Start(engine, 2, "b");
  // The full search is started from the template as it stands, without new parameters, so it
  // carries id 2 again and "done 2 4" appears twice.
  ASSERT_EQ(kErrNone, engine->StartFullSearch());
  ASSERT_TRUE(replies_.WaitForCount(3));
  EXPECT_EQ((Lines{"done 1 4", "done 2 4", "done 2 4"}), replies_.Lines());
  EXPECT_EQ((Lines{"near 1 1 0", "near 2 1 0", "full 2 7 0"}), scripted_.Started());
}

TEST_F(EngineTest, TheEnginesOwnSearchesRunWithoutMaps) {
  Engine* engine = Make(nullptr);
  Start(engine, 1, "rua");
  ASSERT_TRUE(replies_.WaitFor("done 1 0"));
  ASSERT_EQ(kErrNone, engine->StartFullSearch());
  // Both requests have id 1 and give the same line, so waiting for the text would be satisfied by
  // the first reply. The count tells them apart.
  ASSERT_TRUE(replies_.WaitForCount(2));
  EXPECT_EQ((Lines{"done 1 0", "done 1 0"}), replies_.Lines());
}

TEST_F(EngineTest, AFailedFinalReplyKeepsTheRequestFromBecomingPrevious) {
  Engine* engine = Make();
  // The receiver reports failure from its first reply on, yet still records the line, which is why
  // the wait below can succeed.
  replies_.fail_from = 0;
  Start(engine, 1, "rua");
  ASSERT_TRUE(replies_.WaitFor("done 1 0"));
  while (!engine->IsIdle()) std::this_thread::yield();
  // The line is recorded while the engine is still inside the reply, so the test first waits for
  // idle; only then has the engine decided what to do with the request. An update finds no
  // previous request.
  EXPECT_EQ(kErrSearchNotStarted, engine->UpdateSearch(2, Engine::String("rua")));
}

TEST_F(EngineTest, SetSearchParametersChecksTheRequest) {
  Engine* engine = Make();
  SearchParameters& request = Request(1, "rua");
  // `request` and *params_ are the same object; the next Request call sets the receiver again.
  request.receiver = nullptr;
  EXPECT_EQ(kErrArgument, engine->SetSearchParameters(request));

  // Neither country nor identifier: a near-by search.
  Request(1, "Rua");
  ASSERT_EQ(kErrNone, engine->SetSearchParameters(*params_));
  // The mode is derived from what the request holds, and the text is folded on the way into the
  // template: "Rua" is stored as "rua".
  EXPECT_EQ(kSearchModeNearBy, engine->template_request()->searchMode);
  EXPECT_STREQ("rua", engine->template_request()->foldedText.GetText());

  // A country and an area: map-file search, no derivation.
  api::CountryItemIdentifier portugal;
  portugal.SetCountryId(620);
  // Map 3 is not loaded, and the request is still accepted: since the country is given, the area
  // is not looked up. The checks below confirm that countryMapId did not take over the area's map
  // id.
  ASSERT_EQ(kErrNone, Request(2, "rua").countries.PushBack(portugal));
  params_->areaId.SetElementId(12);
  params_->areaId.SetMapId(3);
  ASSERT_EQ(kErrNone, engine->SetSearchParameters(*params_));
  EXPECT_EQ(kSearchModeMapFile, engine->template_request()->searchMode);
  EXPECT_EQ(1u, engine->template_request()->countries.Count());
  EXPECT_EQ(1023u, engine->template_request()->countryMapId.GetMapId());

  // Two countries and an area: which one?
  api::CountryItemIdentifier spain;
  spain.SetCountryId(724);
  ASSERT_EQ(kErrNone, params_->countries.PushBack(spain));
  EXPECT_EQ(kErrArgument, engine->SetSearchParameters(*params_));
  // The template keeps what was copied.
  EXPECT_EQ(2u, engine->template_request()->countries.Count());

  // An area of no loaded map.
  Request(3, "rua").areaId.SetElementId(12);
  // Request has reset the record, so no country is left to go by. The area has to supply it, and
  // no map is loaded in which to find it.
  EXPECT_EQ(kErrArgument, engine->SetSearchParameters(*params_));
}

TEST_F(EngineTest, AnAreaAloneGivesItsCountryAndMap) {
  Engine* engine = Make();
  ASSERT_NE(nullptr, LoadMap(engine, 3, "alpha", 620));
  ASSERT_NE(nullptr, LoadMap(engine, 5, "beta", 724));
  SearchParameters& request = Request(1, "rua");
  // The id belongs to beta's town, and beta has country 724 and product id 5. Both must turn up in
  // the template although the request names neither.
  request.areaId.SetElementId(areas_[5]);
  request.areaId.SetMapId(5);
  ASSERT_EQ(kErrNone, engine->SetSearchParameters(request));
  SearchParameters* staged = engine->template_request();
  EXPECT_EQ(kSearchModeMapFile, staged->searchMode);
  ASSERT_EQ(1u, staged->countries.Count());
  EXPECT_EQ(724u, staged->countries.begin().node()->element.GetCountryId());
  EXPECT_EQ(5u, staged->countryMapId.GetMapId());

  // The street id of another map beside the area: two maps.
  Request(2, "rua").areaId.SetElementId(areas_[5]);
  params_->areaId.SetMapId(5);
  params_->streetId.SetElementId(1);
  params_->streetId.SetMapId(3);
  // Both maps are loaded and each id is usable alone; it is their disagreement, 5 against 3, that
  // is refused.
  EXPECT_EQ(kErrArgument, engine->SetSearchParameters(*params_));
}

TEST_F(EngineTest, TheLookupsByCountryPreferTheLowerMapId) {
  Engine* engine = Make();
  // The higher id is loaded first, so an engine that simply returned the first map loaded would
  // give 7 and fail. Both maps hold country 620, while 724 is only in map 4.
  ASSERT_NE(nullptr, LoadMap(engine, 7, "gamma", 620));
  ASSERT_NE(nullptr, LoadMap(engine, 4, "delta", 620, 724));
  CountryMapStruct found;
  ASSERT_EQ(kErrNone, engine->GetCountryMapStructForCountryCode(620, &found));
  EXPECT_EQ(4u, found.mapFile->GetProductId());
  EXPECT_EQ(620, found.countryCode);
  ASSERT_EQ(kErrNone, engine->GetCountryMapStructForCountryCode(724, &found));
  EXPECT_EQ(4u, found.mapFile->GetProductId());
  // A miss also clears the result: `found` still held map 4 from the call before and must not keep
  // it.
  EXPECT_EQ(kErrNotFound, engine->GetCountryMapStructForCountryCode(40, &found));
  EXPECT_EQ(nullptr, found.mapFile);
  EXPECT_EQ(-1, found.countryCode);

  container::List<CountryMapStruct> list;
  ASSERT_EQ(kErrNone, list.Construct());
  ASSERT_EQ(kErrNone, engine->GetCountryMapStructListForCountryCode(620, &list));
  std::vector<uint16_t> ids;
  for (const CountryMapStruct& entry : list) ids.push_back(entry.mapFile->GetProductId());
  // The list has every map of the country in ascending product id, not in load order.
  EXPECT_EQ((std::vector<uint16_t>{4, 7}), ids);
  list.Clear();
  EXPECT_EQ(kErrNotFound, engine->GetCountryMapStructListForCountryCode(40, &list));
}

TEST_F(EngineTest, ProductsOfOtherTypesChangeNothing) {
  Engine* engine = Make();
  products::File* textures = CreateOk(Write(formats::TexturesProduct("textures", "", {})), 3);
  ASSERT_NE(nullptr, textures);
  ASSERT_EQ(products::kProductTypeTextureResources, textures->GetProductType());
  EXPECT_EQ(kErrNone, engine->Load(textures));
  EXPECT_EQ(kErrNone, engine->Unload(textures));
  EXPECT_EQ(0u, engine->GetMapCount());
  // The product was created by the test and is not in maps_, so TearDown would not release it.
  textures->Release();
}

// A formatter on the engine's formats keeps formatting while resources
// products are loaded in turn: the formats are swapped under the mutex the
// formatter holds, so every text comes whole from one of the two formats
// (a format freed under the formatter would be reported by the sanitizer).
TEST_F(EngineTest, FormattingWhileResourcesProductsAreSwappedIn) {
  Engine* engine = Make();
  std::vector<products::File*> products;
  // The two formats put the same two parts in opposite order, so a text shows which one made it:
  // "Rua 1" or "1 Rua". Any other text would be a mixture.
  for (const char* format : {"{ST}$[ ]${HN}$", "{HN}$[ ]${ST}$"}) {
    formats::AddressFormatsWriter formats;
    formats.Format(620, "por", format);
    formats::PoiResourcesBuilder resources;
    resources.Category(0, 1, 0, "food.png");
    resources.Formats(formats);
    products::File* product =
        CreateOk(Write(resources.Product("resources" + std::to_string(products.size()))),
                 static_cast<uint16_t>(8 + products.size()));
    ASSERT_NE(nullptr, product);
    products.push_back(product);
  }
  ASSERT_EQ(kErrNone, engine->Load(products[0]));
  const uint16_t portuguese = map::LanguageCode::GetLanguageIdFromISO639_2(Engine::String("por"), nullptr);
  // This map is not loaded into the engine; it only gives the formatter its default language, the
  // one both formats are written for.
  auto* map_file = new map::MapFile(1);
  map_file->SetDefaultLanguageCodes(portuguese, portuguese);
  resources::AddressFormater formater(engine->country_formats());
  ASSERT_EQ(kErrNone, formater.Construct(map_file));
  auto* number = new map::search::HouseNumberSearchResult();
  ASSERT_EQ(kErrNone, number->Construct());
  number->streetName.Assign("Rua");
  number->houseNumber.text.Assign("1");
  number->houseNumber.language = portuguese;

  std::atomic<bool> done{false};
  std::thread loader([&] {
    // Rounds alternate between the two products without unloading in between, so each of the 40
    // loads swaps formats that are in use.
    for (int round = 0; round < 40; ++round) EXPECT_EQ(kErrNone, engine->Load(products[round % 2]));
    done = true;
  });
  std::set<std::string> texts;
  int formatted = 0;
  // The second condition forces at least one text even when the loader finishes before this loop
  // begins.
  while (!done || formatted == 0) {
    Engine::String text;
    if (formater.GetFormattedAddress(number, 620, false, &text) != kErrNone) {
      ADD_FAILURE() << "formatting failed";
      // Leaving the loop instead of using ASSERT matters: returning from the test with the loader
      // thread unjoined would end the whole process.
      break;
    }
    texts.insert(text.GetText());
    ++formatted;
  }
  loader.join();
  // How often each format is seen depends on scheduling, so the test does not demand that both
  // appear.
  for (const std::string& text : texts) EXPECT_TRUE(text == "Rua 1" || text == "1 Rua") << text;
  delete number;
  map_file->Release();
  for (products::File* product : products) {
    EXPECT_EQ(kErrNone, engine->Unload(product));
    product->Release();
  }
}

TEST_F(EngineTest, APoiResourcesProductReplacesTheAddressFormats) {
  Engine* engine = Make();
  formats::AddressFormatsWriter first;
  // Two countries here and one other in the second product. The later count of 1 shows that a load
  // replaces the formats; merging would give 3.
  first.Format(620, "por", "{ST}$").Format(724, "spa", "{ST}$");
  formats::PoiResourcesBuilder resources;
  resources.Category(0, 1, 0, "food.png");
  formats::ProductBuilder product = resources.Formats(first).Product("resources");
  products::File* one = CreateOk(Write(product), 8);
  ASSERT_NE(nullptr, one);
  ASSERT_EQ(kErrNone, engine->Load(one));
  EXPECT_EQ(one, engine->poi_resources_file());
  EXPECT_EQ(2u, engine->country_formats()->Count());

  formats::AddressFormatsWriter second;
  second.Format(276, "deu", "{ST}$");
  formats::ProductBuilder other = resources.Formats(second).Product("resources2");
  products::File* two = CreateOk(Write(other), 9);
  ASSERT_NE(nullptr, two);
  ASSERT_EQ(kErrNone, engine->Load(two));
  EXPECT_EQ(1u, engine->country_formats()->Count());
  EXPECT_NE(nullptr, engine->country_formats()->Find(276));
  // Unloading the earlier one changes nothing; the last one keeps its
  // formats after its own unload.
  EXPECT_EQ(kErrNone, engine->Unload(one));
  EXPECT_EQ(two, engine->poi_resources_file());
  EXPECT_EQ(kErrNone, engine->Unload(two));
  EXPECT_EQ(nullptr, engine->poi_resources_file());
  EXPECT_EQ(1u, engine->country_formats()->Count());
  one->Release();
  two->Release();
}

// A map POI product of `map` (its name as dependency) holding POIs of the
// categories whose flag is set, with an optional search timestamp.
formats::ProductBuilder PoiProductOf(map::MapFile* map, const std::string& name,
                                     const std::vector<std::pair<uint8_t, uint8_t>>& categories,
                                     const char* timestamp = nullptr) {
  // Position in `categories` decides the category: the first pair is category 1, the second
  // category 2. The map's name is written as the dependency in every case, so a product made with
  // a timestamp differs from a matching one only in that property.
  formats::PoiSearchModel model;
  model.categories = categories;
  formats::ProductBuilder product = model.OneLeafProduct(name);
  product.SetDependency(map->GetName().GetText());
  if (timestamp != nullptr) product.SetProperty("search_timestamp", timestamp);
  return product;
}

TEST_F(EngineTest, PoiCategoryResourcesComeFromTheLoadedProducts) {
  Engine* engine = Make();
  // With no resources product loaded the request fails by its return value.
  EXPECT_EQ(kErrNotFound, engine->GetPoiCategoryResources(&replies_, 5, resources::kPoiAllResources,
                                                          resources::kPoiVisibilityAll, 0, 0, 32));
  map::MapFile* map = LoadMap(engine, 4, "delta", 620);
  ASSERT_NE(nullptr, map);
  // Food (1) with Cafe (2), and Fuel (3).
  formats::PoiResourcesBuilder resources;
  resources.Category(0, 1, 0, "food.png");
  resources.Category(1, 1, 0, "cafe.png");
  resources.Category(0, 1, 0, "fuel.png");
  resources.Name("en", 1, "Food").Name("en", 2, "Cafe").Name("en", 3, "Fuel");
  for (const char* icon : {"food.png", "cafe.png", "fuel.png", "food.png_disabled", "fuel.png_disabled"}) {
    resources.Icon("ui", 32, icon, {1, 2, 3});
  }
  formats::AddressFormatsWriter formats;
  formats.Format(620, "por", "{ST}$");
  products::File* product = CreateOk(Write(resources.Formats(formats).Product("resources")), 8);
  ASSERT_NE(nullptr, product);
  ASSERT_EQ(kErrNone, engine->Load(product));
  // The map's own POIs (Cafe), and a product of another search timestamp
  // (Fuel) that belongs to no loaded map.
  products::File* own = CreateOk(Write(PoiProductOf(map, "pois_own", {{0, 0}, {0, 1}, {0, 0}})), 11);
  products::File* stale = CreateOk(Write(PoiProductOf(map, "pois_stale", {{0, 0}, {0, 0}, {0, 1}}, "5")), 12);
  ASSERT_NE(nullptr, own);
  ASSERT_NE(nullptr, stale);
  ASSERT_EQ(kErrNone, engine->Load(own));
  ASSERT_EQ(kErrNone, engine->Load(stale));

  // A line gives the invoke id, the number of categories and their ids. Over all maps Fuel counts
  // too, although its product belongs to no loaded map. For country 620 only the map's own product
  // counts: Cafe, together with its parent Food, gives [1 2]. A country without a map is answered
  // with an empty list, whereas asking for the children of category 0 is an error and sends
  // nothing.
  const struct {
    int32_t filter;
    int32_t country;
    uint32_t category;
    ErrorType error;
    const char* line;
  } cases[] = {
      {resources::kPoiAllInMaps, 0, 0, kErrNone, "categories 7 3 [1 2 3]"},
      {resources::kPoiSpecificMap, 620, 0, kErrNone, "categories 7 2 [1 2]"},
      {resources::kPoiSpecificMap, 40, 0, kErrNone, "categories 7 0 []"},
      {resources::kPoiChildren, 0, 1, kErrNone, "categories 7 1 [2]"},
      {resources::kPoiChildren, 0, 0, kErrArgument, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.filter) + " " + std::to_string(c.country));
    replies_.Clear();
    EXPECT_EQ(c.error, engine->GetPoiCategoryResources(&replies_, 7, c.filter, resources::kPoiVisibilityAll,
                                                       c.country, c.category, 32));
    EXPECT_EQ(c.line == nullptr ? Lines{} : Lines{c.line}, replies_.Lines());
  }

  map::MapFile* found = nullptr;
  EXPECT_EQ(kErrNone, engine->GetMapFileForPoiFile(dynamic_cast<map::pois::File*>(own), &found));
  EXPECT_EQ(map, found);
  EXPECT_EQ(kErrNotFound, engine->GetMapFileForPoiFile(dynamic_cast<map::pois::File*>(stale), &found));
  // The failed lookup sets the result to null instead of leaving the map from the call before.
  EXPECT_EQ(nullptr, found);

  EXPECT_EQ(kErrNone, engine->Unload(own));
  EXPECT_EQ(kErrNone, engine->Unload(stale));
  EXPECT_EQ(kErrNone, engine->Unload(product));
  own->Release();
  stale->Release();
  product->Release();
}

TEST_F(EngineTest, ACountrysFlagIsFoundInItsMapFile) {
  Engine* engine = Make();
  const std::vector<uint8_t> image = {0x89, 'P', 'N', 'G', 7, 7};
  // The name carries the country code, then the two sizes in the order GetCountryFlag takes them.
  // Swapping them to 11 and 16 below therefore finds nothing.
  extra_entries_["flags/620/flag_16_11.png"] = image;
  map::MapFile* map = LoadMap(engine, 4, "delta", 620);
  ASSERT_NE(nullptr, map);
  Engine::String path;
  uint32_t offset = 0;
  uint32_t length = 0;
  ASSERT_EQ(kErrNone, engine->GetCountryFlag(620, 16, 11, &path, &offset, &length));
  EXPECT_STREQ(map->GetFilePath().GetText(), path.GetText());
  // The engine returns a place, not the image: a path, an offset and a length. Reading the map
  // file at that place has to give back the same bytes.
  std::ifstream in(path.GetText(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Widened before the sum so that two 32-bit values cannot wrap around, and an ASSERT because the
  // next line builds iterators from them.
  ASSERT_LE(static_cast<size_t>(offset) + length, bytes.size());
  EXPECT_EQ(image, std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length));
  EXPECT_EQ(kErrNotFound, engine->GetCountryFlag(620, 11, 16, &path, &offset, &length));
  EXPECT_EQ(kErrNotFound, engine->GetCountryFlag(40, 16, 11, &path, &offset, &length));
}

TEST_F(EngineTest, UnloadingAMapAnswersTheQueueMapRemovedAndDropsItsSearcher) {
  scripted_.hold = true;
  Engine* engine = Make();
  map::MapFile* map = LoadMap(engine, 3, "alpha", 620);
  ASSERT_NE(nullptr, map);
  api::CountryItemIdentifier portugal;
  portugal.SetCountryId(620);
  // Naming a country makes this a map-file search, which is what gives the engine a searcher for
  // the map, counted below.
  ASSERT_EQ(kErrNone, Request(1, "rua").countries.PushBack(portugal));
  ASSERT_EQ(kErrNone, engine->SetSearchParameters(*params_));
  ASSERT_EQ(kErrNone, engine->StartSearch());
  ASSERT_TRUE(scripted_.WaitStarted(1));
  EXPECT_EQ(1u, engine->search_maps().Count());
  // Started again from the same template, so the queued request has id 1 like the running one, and
  // both answers read alike.
  ASSERT_EQ(kErrNone, engine->StartSearch());
  ASSERT_EQ(kErrNone, engine->Unload(map));
  // There is no wait before this check: both requests, the running one included, must be answered
  // by the time Unload returns.
  EXPECT_EQ((Lines{"cancelled 1 0 MapRemoved", "cancelled 1 0 MapRemoved"}), replies_.Lines());
  EXPECT_EQ(0u, engine->GetMapCount());
  EXPECT_EQ(0u, engine->search_maps().Count());
  // A stop now reaches no deleted searcher.
  EXPECT_EQ(kErrSearchNotRunning, engine->StopSearch(3));
  // Idle unload: no reply at all.
  scripted_.hold = false;
  map::MapFile* other = LoadMap(engine, 4, "beta", 724);
  ASSERT_NE(nullptr, other);
  ASSERT_EQ(kErrNone, engine->Unload(other));
  // Still the two lines from the first unload.
  EXPECT_EQ(2u, replies_.Lines().size());
}

TEST_F(EngineTest, AStoppedEngineRefusesWorkAndALaterEngineStillServes) {
  Engine* first = Make();
  while (!first->IsIdle()) std::this_thread::yield();
  Engine::OnThreadStop(first);
  EXPECT_EQ(kEngineStopped, first->GetState());
  // A stopped engine never counts as idle, so a loop that waits for IsIdle must not be entered
  // after the stop.
  EXPECT_FALSE(first->IsIdle());
  // Staging still works after the stop because it only fills the template; the refusal comes when
  // a request would have to be queued.
  ASSERT_EQ(kErrNone, first->SetSearchParameters(Request(1, "rua")));
  EXPECT_EQ(kErrNotInitialized, first->StartSearch());
  EXPECT_EQ(kErrNotInitialized, first->UpdateSearch(2, Engine::String("rua")));

  // The new engine shares the script and the receiver with the stopped one.
  Engine* second = Make();
  Start(second, 3, "rua");
  ASSERT_TRUE(replies_.WaitFor("done 3 0"));
}

// Four request threads and a fifth that loads and unloads a map, bounded;
// built for the tsan preset, where a race or a lock-order inversion fails it.
TEST_F(EngineTest, ConcurrentRequestsStopsAndMapUnloadsAnswerEachRequestOnce) {
  Engine* engine = Make();
  map::MapFile* map = LoadMap(engine, 3, "alpha", 620);
  ASSERT_NE(nullptr, map);
  std::atomic<uint32_t> next_id{1000};
  // The API hands the engine one request at a time: a staged record and its
  // start, an update or a stop never interleave (they share the engine's
  // request template). The threads race each other for that turn, and the
  // engine's own thread and the map loader race them all.
  std::mutex staging;
  std::mutex issued_mutex;
  std::set<uint32_t> searches;  // ids whose request was queued
  std::set<uint32_t> stops;     // ids of acknowledged stop requests
  auto issue = [&](int thread) {
    std::unique_ptr<SearchParameters> request(new SearchParameters());
    ASSERT_EQ(kErrNone, request->Construct());
    api::CountryItemIdentifier portugal;
    portugal.SetCountryId(620);
    for (int round = 0; round < 40; ++round) {
      // Ids are unique across the threads but are drawn before the lock, so they need not reach
      // the engine in ascending order.
      const uint32_t id = next_id++;
      ErrorType error_ck = kErrNone;
      bool search = true;
      std::lock_guard<std::mutex> hold(staging);
      // The four actions rotate, shifted by the thread's number: thread 0 begins with a start,
      // thread 1 with an update, thread 2 with more results, thread 3 with a stop. In 40 rounds
      // each thread does each action ten times.
      switch ((round + thread) % 4) {
        case 0: {
          request->Reset();
          request->receiver = &replies_;
          request->invokeId = id;
          request->resultTypeMask = 8 | 1;
          request->text.Assign(round % 2 == 0 ? "alpha" : "al");
          ASSERT_EQ(kErrNone, request->AddWindowSize(8, 3));
          ASSERT_EQ(kErrNone, request->AddWindowSize(1, 3));
          ASSERT_EQ(kErrNone, request->countries.PushBack(portugal));
          ASSERT_EQ(kErrNone, engine->SetSearchParameters(*request));
          error_ck = engine->StartSearch();
          break;
        }
        case 1:
          error_ck = engine->UpdateSearch(id, Engine::String(round % 3 == 0 ? "alph" : "alpha l"));
          break;
        case 2:
          error_ck = engine->MoreResults(id, 2, 8);
          break;
        default:
          search = false;
          error_ck = engine->StopSearch(id);
          break;
      }
      // Refusals are expected, such as a stop with nothing running. They are left out of both
      // sets, and the check on finals below makes sure that no refused id was answered.
      if (error_ck == kErrNone) {
        std::lock_guard<std::mutex> hold(issued_mutex);
        (search ? searches : stops).insert(id);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) threads.emplace_back(issue, thread);
  // The map is loaded at the start, so each round unloads first and loads after, and leaves it
  // loaded at the end. This thread does not take the staging lock, so an unload can fall into the
  // middle of a request.
  threads.emplace_back([&] {
    for (int round = 0; round < 20; ++round) {
      EXPECT_EQ(kErrNone, engine->Unload(map));
      EXPECT_EQ(kErrNone, engine->Load(map));
    }
  });
  for (std::thread& thread : threads) thread.join();
  // Stopped before counting, so that requests still queued or running get their answer and nothing
  // is added while the lines are read.
  Engine::OnThreadStop(engine);

  auto counts = replies_.CountReplies();
  std::map<uint32_t, int>& finals = counts.finals;
  std::map<uint32_t, int>& statuses = counts.statuses;
  for (const std::string& line : replies_.Lines()) {
    std::istringstream words(line);
    std::string kind, id, error, reason;
    words >> kind >> id >> error >> reason;
    if (kind == "cancelled") {
      EXPECT_TRUE(reason == "Cancelled" || reason == "MapRemoved" || reason == "Unknown") << line;
    }
  }
  // Indexing inserts a 0 for an id without a reply, so a missing answer fails as 0 against 1, and
  // a double one as 2.
  for (uint32_t id : searches) EXPECT_EQ(1, finals[id]) << id;
  for (uint32_t id : stops) EXPECT_EQ(1, statuses[id]) << id;
  for (const auto& entry : finals) EXPECT_EQ(1u, searches.count(entry.first)) << entry.first;
  EXPECT_LE(statuses.size(), stops.size() + 1);  // the thread's own stop (id 0) at most
  const size_t sent = replies_.Lines().size();
  // A short pause to catch a reply sent after the stop has returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sent, replies_.Lines().size());
}

// Keys are spread around 2^63, and the lower key goes first. The first argument times 512 is
// added, or subtracted when the flag is set, and the id is added to break ties: 10 and id 1 give
// 2^63 + 5121 without the flag and 2^63 - 5119 with it. Because the product is cut to 32 bits, 512
// times 2^23 is 2^32 and becomes 0, leaving exactly 2^63.
TEST_F(EngineTest, SelectionKeysPutTheMapsAroundThePositionFirst) {
  EXPECT_EQ((1ull << 63) + 3, Engine::SelectionKey(0, false, 3));
  EXPECT_EQ((1ull << 63) + 512 * 10 + 1, Engine::SelectionKey(10, false, 1));
  EXPECT_EQ((1ull << 63) - 512 * 10 + 1, Engine::SelectionKey(10, true, 1));
  // The product is 32 bits wide.
  EXPECT_EQ((1ull << 63) + ((512ull << 23) & 0xFFFFFFFFull), Engine::SelectionKey(1u << 23, false, 0));
  // The flag reverses the order: with it the larger value comes first, 2^63 - 10240 before 2^63 -
  // 5120, and without it the smaller one does.
  EXPECT_LT(Engine::SelectionKey(20, true, 0), Engine::SelectionKey(10, true, 0));
  EXPECT_LT(Engine::SelectionKey(10, false, 0), Engine::SelectionKey(20, false, 0));
}

}  // namespace
}  // namespace search
}  // namespace libqeld

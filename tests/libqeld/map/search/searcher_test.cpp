// The address searcher's object: binding to a map the test kit builds, the
// area, country and postal-code filters with their expansion levels, the
// per-search reset, and the stop mechanism across threads.
#include "libqeld/map/searcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/graph/edge_iterator.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/search/abstract_search_engine.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/harness/recording_receiver.h"
#include "tools/formats/road_network_builder.h"
#include "tools/formats/search_content_builder.h"
#include "tools/formats/street_data_writer.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace map {
namespace search {
namespace {

using harness::RecordingReceiver;
using formats::SearchContentBuilder;

// Portugal (620) down six levels to a parish, beside Spain (724).
struct Chain {
  SearchContentBuilder content;
  size_t levels[6];
  size_t spain, madrid;
  uint32_t rua;
  Chain() {
    levels[0] = content.Area(SearchContentBuilder::kRoot, "Portugal", false, 620);
    const char* names[] = {"Centro", "Lisboa Distrito", "Lisboa", "Alvalade", "Campo Grande"};
    for (int i = 1; i < 6; ++i) levels[i] = content.Area(levels[i - 1], names[i - 1], i >= 3);
    spain = content.Area(SearchContentBuilder::kRoot, "España", false, 724);
    madrid = content.Area(spain, "Madrid", true);
    rua = content.Street(levels[5], "Rua do Campo Grande");
    content.Street(madrid, "Calle Mayor");
  }
  uint32_t Id(size_t area) const { return content.AreaId(area); }
};

class SearcherTest : public testing::RoadMapFixture {
 protected:
  void Open(const SearchContentBuilder& content, formats::PostalDictionaryWriter postal = {}) {
    formats::RoadMapBuilder builder("search");
    content.Apply(&builder);
    // The road data the searcher binds beside the search content: no
    // strands, no house-number ranges, no postal codes of edges.
    formats::StrandsWriter().Apply(&builder);
    formats::GeocodingWriter().Apply(&builder);
    formats::PostalStrandsWriter().Apply(&builder);
    postal.Apply(&builder);
    map_ = OpenMap(builder);
    ASSERT_NE(nullptr, map_);
    searcher_ = new Searcher(&formats_);
    ASSERT_EQ(kErrNone, searcher_->Construct(map_));
  }
  void TearDown() override {
    if (searcher_ != nullptr) delete searcher_;
    if (map_ != nullptr) map_->Release();
    testing::RoadMapFixture::TearDown();
  }
  size_t Streets(const std::string& text) {
    RecordingReceiver receiver;
    WordRangeList ranges;
    EXPECT_EQ(kErrNone, ranges.Construct());
    EXPECT_EQ(kErrNone, searcher_->text_searcher()->GetStreetsForText(Searcher::String(text.c_str()), &ranges,
                                                                         &receiver));
    return receiver.records.size();
  }

  resources::CountryFormatsMap formats_;
  MapFile* map_ = nullptr;
  Searcher* searcher_ = nullptr;
};

TEST_F(SearcherTest, ConstructBindsTheMapAndStartsEmpty) {
  {
    Searcher unbound(&formats_);
    EXPECT_EQ(kErrArgument, unbound.Construct(nullptr));
  }
  Chain chain;
  Open(chain.content);
  EXPECT_EQ(map_, searcher_->address_formater()->map_file());
  EXPECT_EQ(&formats_, searcher_->address_formater()->formats());
  EXPECT_EQ(Searcher::kModeNone, searcher_->search_mode());
  EXPECT_EQ(255, searcher_->hierarchy_depth());
  EXPECT_EQ(Searcher::kNone, searcher_->area_filter_id());
  EXPECT_EQ(Searcher::kNone, searcher_->country_code_filter());
  EXPECT_EQ(Searcher::kNone, searcher_->postal_code_filter());
  EXPECT_EQ(0u, searcher_->street_id());
  EXPECT_EQ(0, searcher_->defaultNames);
  EXPECT_EQ(0, searcher_->mapLanguage);
  EXPECT_EQ(kErrArgument, searcher_->SetSearchReceiverInterface(nullptr));
  uint32_t apt = 7;
  EXPECT_EQ(kErrNone, searcher_->GetAptStatistic(Searcher::String("rua"), false, &apt));
  EXPECT_EQ(0u, apt);
  EXPECT_TRUE(searcher_->IsMapCountryAreaId(searcher_->hierarchy()->GetMapCountryAreaId()));
}

TEST_F(SearcherTest, ExpansionWalksUpToTheCountryAndCountsLevels) {
  Chain chain;
  Open(chain.content);
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(chain.Id(chain.levels[5])));
  EXPECT_EQ(1u, Streets("rua campo"));
  EXPECT_EQ(0u, Streets("calle mayor"));
  bool expanded = false;
  for (int step = 1; step <= 5; ++step) {
    ASSERT_EQ(kErrNone, searcher_->ExpandSearchArea(&expanded));
    EXPECT_TRUE(expanded) << step;
    EXPECT_EQ(step, searcher_->expansion_level());
    EXPECT_EQ(chain.Id(chain.levels[5 - step]), searcher_->area_filter_id());
  }
  // The country has no parent: nothing widens.
  ASSERT_EQ(kErrNone, searcher_->ExpandSearchArea(&expanded));
  EXPECT_FALSE(expanded);
  EXPECT_EQ(5, searcher_->expansion_level());
  EXPECT_EQ(chain.Id(chain.levels[0]), searcher_->area_filter_id());
  EXPECT_EQ(0u, Streets("calle"));

  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(chain.Id(chain.levels[3])));
  EXPECT_EQ(0, searcher_->expansion_level());
  // A stopped searcher widens nothing.
  searcher_->StopSearch();
  ASSERT_EQ(kErrNone, searcher_->ExpandSearchArea(&expanded));
  EXPECT_FALSE(expanded);
  EXPECT_EQ(chain.Id(chain.levels[3]), searcher_->area_filter_id());
}

TEST_F(SearcherTest, FilterListsOfSeveralAreasHaveLevel239) {
  Chain chain;
  Open(chain.content);
  const struct {
    std::vector<size_t> areas;
    uint8_t level;
    size_t rua, calle;
  } cases[] = {
      {{}, 0, 1, 1},
      {{chain.levels[5]}, 0, 1, 0},
      {{chain.madrid}, 0, 0, 1},
      {{chain.levels[5], chain.madrid}, 239, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.areas.size());
    Searcher::IdList list;
    Searcher::IdSet set;
    ASSERT_EQ(kErrNone, list.Construct());
    ASSERT_EQ(kErrNone, set.Construct());
    for (size_t area : c.areas) {
      ASSERT_EQ(kErrNone, list.PushBack(chain.Id(area)));
      ASSERT_EQ(kErrNone, set.Insert(chain.Id(area)));
    }
    for (int form = 0; form < 2; ++form) {
      ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(chain.Id(chain.levels[4])));
      ASSERT_EQ(kErrNone, form == 0 ? searcher_->SetAreaFilters(list) : searcher_->SetAreaFilters(set));
      EXPECT_EQ(c.level, searcher_->expansion_level());
      EXPECT_EQ(Searcher::kNone, searcher_->area_filter_id());
      if (!c.areas.empty()) {
        EXPECT_EQ(c.rua, Streets("rua"));
        EXPECT_EQ(c.calle, Streets("calle"));
      }
    }
  }
  // An unknown area is refused and leaves the filter as it was.
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(chain.Id(chain.levels[5])));
  EXPECT_NE(kErrNone, searcher_->SetAreaFilters(0u));
  EXPECT_EQ(chain.Id(chain.levels[5]), searcher_->area_filter_id());
}

TEST_F(SearcherTest, FilterSetTracesTheRangeOfEachArea) {
  Chain chain;
  Open(chain.content);
  Searcher::IdSet set;
  ASSERT_EQ(kErrNone, set.Construct());
  ASSERT_EQ(kErrNone, set.Insert(chain.Id(chain.levels[3])));
  ASSERT_EQ(kErrNone, set.Insert(chain.Id(chain.madrid)));
  std::string out;
  ErrorType error = kErrGeneral;
  {
    platform::android::LogCapture log;
    debug::DebugTrace::GetInstance()->RegisterTokens("SetAreaFilters");
    error = searcher_->SetAreaFilters(set);
    debug::DebugTrace::GetInstance()->UnregisterTokens("SetAreaFilters");
    out = log.Texts();
  }
  ASSERT_EQ(kErrNone, error);
  for (size_t area : {chain.levels[3], chain.madrid}) {
    const std::string line = "area_id=" + std::to_string(chain.Id(area)) +
                             "  (min_area_id=" + std::to_string(chain.content.MinAreaId(area)) + ")\n";
    EXPECT_NE(std::string::npos, out.find(line)) << out;
  }
}

TEST_F(SearcherTest, CountryCodeFilters) {
  Chain chain;
  Open(chain.content);
  const struct {
    uint32_t code;
    uint32_t filter_code;
    uint32_t area;
    size_t rua, calle;
  } cases[] = {
      // None leaves the existing (Madrid) filter in place.
      {Searcher::kNone, Searcher::kNone, chain.Id(chain.madrid), 0, 1},
      {620, 620, chain.Id(chain.levels[0]), 1, 0},
      {724, 724, chain.Id(chain.spain), 0, 1},
      // A code the map does not list clears the filter.
      {250, 250, Searcher::kNone, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(chain.Id(chain.madrid)));
    ASSERT_EQ(kErrNone, searcher_->SetCountryCode(c.code));
    EXPECT_EQ(c.filter_code, searcher_->country_code_filter());
    EXPECT_EQ(c.area, searcher_->area_filter_id());
    EXPECT_EQ(c.rua, Streets("rua"));
    EXPECT_EQ(c.calle, Streets("calle"));
  }
}

TEST_F(SearcherTest, PostalCodeFilterCollectsBothAreaListsAndTheirBox) {
  Chain chain;
  formats::PostalDictionaryWriter postal;
  postal.codes = {{"1700", {chain.Id(chain.levels[5])}, {chain.Id(chain.madrid)}, {}}, {"28013", {}, {}, {}}};
  Open(chain.content, postal);
  const uint32_t lisbon = postal.Id("1700");
  ASSERT_EQ(kErrNone, searcher_->SetPostalCodeFilter(lisbon));
  EXPECT_EQ(lisbon, searcher_->postal_code_filter());
  std::vector<uint32_t> areas;
  for (uint32_t id : searcher_->postal_code_areas()) areas.push_back(id);
  EXPECT_EQ((std::vector<uint32_t>{chain.Id(chain.levels[5]), chain.Id(chain.madrid)}), areas);
  Searcher::Box both, one;
  ASSERT_EQ(kErrNone, searcher_->GetAreaBoundingBox(chain.Id(chain.madrid), &one));
  both = searcher_->postal_code_box();
  EXPECT_TRUE(both.Contains(one.minX, one.minY));
  EXPECT_TRUE(both.Contains(one.maxX, one.maxY));

  // No areas, then none at all: empty list and box.
  for (uint32_t id : {postal.Id("28013"), Searcher::kNone}) {
    ASSERT_EQ(kErrNone, searcher_->SetPostalCodeFilter(id));
    EXPECT_EQ(id, searcher_->postal_code_filter());
    EXPECT_TRUE(searcher_->postal_code_areas().IsEmpty());
    const Searcher::Box& box = searcher_->postal_code_box();
    EXPECT_TRUE(box.IsPoint() || box.IsEmptyMarker());
  }
}

TEST_F(SearcherTest, StreetSearchToAnInterfaceHonoursThePostalCodeAreas) {
  Chain chain;
  const uint32_t mayor = chain.content.Street(chain.madrid, "Calle Mayor Segunda");
  const uint32_t rua_alvalade = chain.content.Street(chain.levels[4], "Rua Alvalade");
  formats::PostalDictionaryWriter postal;
  postal.codes = {{"1700", {chain.Id(chain.levels[5])}, {chain.Id(chain.madrid)}, {}}};
  Open(chain.content, postal);
  const struct {
    uint32_t postal;
    uint32_t area;  // area filter, 0xFFFFFFFF none
    const char* text;
    std::vector<uint32_t> streets;
  } cases[] = {
      {Searcher::kNone, Searcher::kNone, "rua", {chain.rua, rua_alvalade}},
      {postal.Id("1700"), Searcher::kNone, "rua", {chain.rua}},
      {postal.Id("1700"), Searcher::kNone, "mayor segunda", {mayor}},
      // A postal area is skipped only when its id lies below the filter
      // area's lowest id; otherwise it is searched over its own range.
      // (The parish's id lies below Madrid's lowest id.)
      {postal.Id("1700"), chain.Id(chain.madrid), "rua", {}},
      {postal.Id("1700"), chain.Id(chain.madrid), "mayor segunda", {mayor}},
      {postal.Id("1700"), chain.Id(chain.levels[0]), "rua", {chain.rua}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    searcher_->ResetSearch();
    ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(c.area));
    ASSERT_EQ(kErrNone, searcher_->SetPostalCodeFilter(c.postal));
    RecordingReceiver receiver;
    ASSERT_EQ(kErrNone, searcher_->StartStreetSearch(Searcher::String(c.text), &receiver));
    EXPECT_EQ(Searcher::kModeStreet, searcher_->search_mode());
    std::vector<uint32_t> found;
    for (const auto& record : receiver.records) found.push_back(record.id);
    std::sort(found.begin(), found.end());
    std::vector<uint32_t> expected = c.streets;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, found);
  }
  // Stopped: the postal walk runs out without searching.
  searcher_->StopSearch();
  RecordingReceiver receiver;
  EXPECT_EQ(kErrNone, searcher_->StartStreetSearch(Searcher::String("rua"), &receiver));
  EXPECT_TRUE(receiver.records.empty());
}

TEST_F(SearcherTest, AreaAndSettlementSearchesSetTheirModes) {
  Chain chain;
  const size_t village = chain.content.Settlement(chain.levels[2], "Lisboa Velha");
  Open(chain.content);
  RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->StartAreaAndSettlementSearch(Searcher::String("lisboa"), &receiver));
  EXPECT_EQ(Searcher::kModeAreaOrSettlement, searcher_->search_mode());
  std::vector<std::pair<int32_t, uint32_t>> hits;
  for (const auto& record : receiver.records) hits.emplace_back(record.type, record.id);
  std::sort(hits.begin(), hits.end());
  EXPECT_NE(hits.end(), std::find(hits.begin(), hits.end(),
                                  std::make_pair(int32_t{2}, chain.content.SettlementId(village))));
  EXPECT_NE(hits.end(), std::find(hits.begin(), hits.end(), std::make_pair(int32_t{3}, chain.Id(chain.levels[2]))));

  // Neither kind runs nothing; a text that finds nothing keeps the mode.
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("nowhere"));
  const struct {
    bool areas, settlements;
    int32_t mode;
  } cases[] = {{false, false, Searcher::kModeAreaOrSettlement},
               {true, false, Searcher::kModeArea},
               {false, true, Searcher::kModeSettlement},
               {true, true, Searcher::kModeAreaOrSettlement}};
  for (const auto& c : cases) {
    EXPECT_EQ(kErrNone, searcher_->StartAreaOrSettlementSearch(c.areas, c.settlements));
    EXPECT_EQ(c.mode, searcher_->search_mode()) << c.areas << c.settlements;
  }
}

TEST_F(SearcherTest, ResetKeepsTextAndFiltersButClearsTheRest) {
  Chain chain;
  Open(chain.content);
  RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("rua campo"));
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->SetStreetId(3));
  ASSERT_EQ(kErrNone, searcher_->SetAptGenericStreetId(4));
  ASSERT_EQ(kErrNone, searcher_->SetWholeWordMatch(1));
  ASSERT_EQ(kErrNone, searcher_->SetCountryCode(620));
  ASSERT_EQ(kErrNone, searcher_->SetPostalCodeFilter(Searcher::kNone));
  EXPECT_EQ(0u, Streets("rua camp"));  // whole words only
  searcher_->ResetSearch();
  EXPECT_EQ(nullptr, searcher_->receiver());
  EXPECT_EQ(0u, searcher_->street_id());
  EXPECT_EQ(0u, searcher_->apt_street_id());
  EXPECT_EQ(0, searcher_->whole_word_match());
  EXPECT_EQ(Searcher::kNone, searcher_->country_code_filter());
  EXPECT_EQ(Searcher::kNone, searcher_->country_area_id());
  EXPECT_EQ(Searcher::kNone, searcher_->area_filter_id());
  EXPECT_EQ(std::string("rua campo"), searcher_->search_text().GetText());
  // The text searcher keeps its filter: Spain's streets stay out.
  EXPECT_EQ(0u, Streets("calle"));
  ASSERT_EQ(kErrNone, searcher_->ClearAreaFilters());
  EXPECT_EQ(1u, Streets("calle"));
  EXPECT_EQ(1u, Streets("rua camp"));
}

TEST_F(SearcherTest, StopFromAnotherThreadAndResetDeliversAgain) {
  Chain chain;
  Open(chain.content);
  std::thread stopper([this] { searcher_->StopSearch(); });
  stopper.join();
  EXPECT_TRUE(searcher_->IsStopped());
  EXPECT_TRUE(searcher_->text_searcher()->IsStopped());
  EXPECT_EQ(0u, Streets("rua"));
  // A stopped searcher builds no result and ends with success.
  BaseSearchResult hit;
  EXPECT_EQ(kErrNone, searcher_->ProcessResult(&hit));
  // The engine resets a request with ResetSearch alone: the next search
  // must deliver again.
  searcher_->ResetSearch();
  EXPECT_FALSE(searcher_->IsStopped());
  EXPECT_FALSE(searcher_->text_searcher()->IsStopped());
  EXPECT_EQ(1u, Streets("rua"));
}

// Stops every registered search from another thread when the first result
// arrives, as the engine's stop request does.
class StoppingReceiver : public RecordingReceiver {
 public:
  explicit StoppingReceiver(libqeld::search::AbstractSearchEngine* engine) : engine_(engine) {}
  ErrorType ProcessResult(SearchResult* result) override {
    if (results.empty()) {
      std::thread stopper([this] { engine_->StopAllSearches(); });
      stopper.join();
    }
    return RecordingReceiver::ProcessResult(result);
  }
  using RecordingReceiver::ProcessResult;

 private:
  libqeld::search::AbstractSearchEngine* engine_;
};

TEST_F(SearcherTest, AStopFromTheEngineEndsARunningStreetSearchQuietly) {
  Chain chain;
  for (int i = 0; i < 20; ++i) chain.content.Street(chain.levels[4], "Rua Nova " + std::to_string(i));
  Open(chain.content);
  libqeld::search::AbstractSearchEngine engine;
  ASSERT_EQ(kErrNone, engine.Construct());
  ASSERT_EQ(kErrNone, searcher_->RegisterStopSearch(&engine));
  for (int round = 0; round < 2; ++round) {
    StoppingReceiver receiver(&engine);
    searcher_->ResetSearch();
    ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
    ASSERT_EQ(kErrNone, searcher_->SetSearchText("rua nova"));
    // Ends with success, and no result is built once the flag is set.
    EXPECT_EQ(kErrNone, searcher_->StartStreetSearch());
    EXPECT_EQ(1u, receiver.results.size());
    EXPECT_TRUE(searcher_->IsStopped());
  }
  // The next request resets with ResetSearch alone and delivers again.
  RecordingReceiver receiver;
  searcher_->ResetSearch();
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  EXPECT_EQ(kErrNone, searcher_->StartStreetSearch());
  EXPECT_EQ(20u, receiver.results.size());
  // The searcher leaves the registry as it goes, before the registry goes.
  delete searcher_;
  searcher_ = nullptr;
  EXPECT_EQ(0u, engine.GetRegisteredCount());
}

// The names of a result's area list, in order.
std::vector<std::string> AreaNames(const SearchResult* result) {
  std::vector<std::string> names;
  for (const AreaSettlementName& name : result->areaNames) names.push_back(name.text.GetText());
  return names;
}

std::string PrimaryName(SearchResult* result) {
  AbstractName* name = result->GetPrimaryName();
  return name == nullptr ? std::string() : std::string(name->text.GetText());
}

TEST_F(SearcherTest, TextHitsBecomeResultsWithNamesAreasAndPlaces) {
  Chain chain;
  const size_t village = chain.content.Settlement(chain.levels[2], "Lisboa Velha");
  Open(chain.content);
  RecordingReceiver receiver;
  const auto names_from = [&chain](int from) {
    std::vector<std::string> names;
    for (int k = from; k >= 0; --k) names.push_back(SearchContentBuilder::Fold(chain.content.AreaName(chain.levels[k])));
    return names;
  };
  const struct {
    const char* text;
    int kind;  // 1 streets, 2 settlements, 3 areas
    uint32_t type;
    uint32_t element;
    std::string name;
    std::vector<std::string> areas;
  } cases[] = {
      {"rua campo", 1, 1, chain.rua, "Rua do Campo Grande", names_from(5)},
      // An area's own name is not among its area names.
      {"alvalade", 3, 3, chain.Id(chain.levels[4]), "Alvalade", names_from(3)},
      // A settlement inside an area lists that area first.
      {"velha", 2, 2, chain.content.SettlementId(village), "Lisboa Velha", names_from(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    searcher_->ResetSearch();
    ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
    ASSERT_EQ(kErrNone, searcher_->SetSearchText(c.text));
    receiver.results.clear();
    if (c.kind == 1) {
      ASSERT_EQ(kErrNone, searcher_->StartStreetSearch());
    } else {
      ASSERT_EQ(kErrNone, searcher_->StartAreaOrSettlementSearch(c.kind == 3, c.kind == 2));
    }
    ASSERT_EQ(1u, receiver.results.size());
    SearchResult* result = receiver.results[0];
    EXPECT_EQ(c.type, *result->GetIdentifierType());
    EXPECT_EQ(map_->GetProductId(), *result->GetIdentifierMapId());
    EXPECT_EQ(c.element, static_cast<api::GenericMapItemIdentifier*>(result->GetItemIdentifier())->GetElementId());
    EXPECT_EQ(SearchContentBuilder::Fold(c.name), PrimaryName(result));
    EXPECT_EQ(c.areas, AreaNames(result));
    EXPECT_EQ(searcher_, result->searcher);
    EXPECT_EQ(15, result->displayClass);
    delete result;
  }
  receiver.results.clear();
  // A country is no area: an area search for it reports nothing.
  searcher_->ResetSearch();
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("portugal"));
  ASSERT_EQ(kErrNone, searcher_->StartAreaOrSettlementSearch(true, false));
  EXPECT_TRUE(receiver.results.empty());
  // A stopped searcher builds nothing.
  searcher_->StopSearch();
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("rua"));
  BaseSearchResult hit;
  hit.type = kSearchResultStreet;
  hit.id = chain.rua;
  EXPECT_EQ(kErrNone, searcher_->ProcessResult(&hit));
  EXPECT_TRUE(receiver.results.empty());
}

TEST_F(SearcherTest, CountriesAndPostalCodesAsResults) {
  Chain chain;
  formats::PostalDictionaryWriter postal;
  postal.codes = {{"1700-001", {chain.Id(chain.levels[5])}, {}, {}}, {"1700-002", {}, {}, {}}};
  Open(chain.content, postal);
  RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->GetAllCountries());
  std::vector<std::pair<uint32_t, std::string>> countries;
  for (SearchResult* result : receiver.results) {
    EXPECT_EQ(uint32_t{kSearchResultCountry}, *result->GetIdentifierType());
    auto* country = static_cast<CountrySearchResult*>(result);
    countries.emplace_back(country->GetCountryId(), PrimaryName(result));
    EXPECT_TRUE(result->areaNames.IsEmpty());
    EXPECT_EQ(1, country->havePostalcodes);
    EXPECT_EQ(15, result->displayClass);
  }
  std::sort(countries.begin(), countries.end());
  EXPECT_EQ((std::vector<std::pair<uint32_t, std::string>>{{620, "portugal"}, {724, "espana"}}), countries);

  // Postal codes: the dictionary's text, the best area with its names.
  for (SearchResult* result : receiver.results) delete result;
  receiver.results.clear();
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("1700"));
  ASSERT_EQ(kErrNone, searcher_->StartPostalcodeSearch());
  EXPECT_EQ(Searcher::kModePostalcode, searcher_->search_mode());
  ASSERT_EQ(2u, receiver.results.size());
  std::map<std::string, PostalcodeSearchResult*> codes;
  for (SearchResult* result : receiver.results) codes[PrimaryName(result)] = static_cast<PostalcodeSearchResult*>(result);
  ASSERT_EQ(1u, codes.count("1700-001"));
  EXPECT_EQ(static_cast<int32_t>(chain.Id(chain.levels[5])), codes["1700-001"]->postalAreaId);
  EXPECT_EQ(SearchContentBuilder::Fold(chain.content.AreaName(chain.levels[5])), codes["1700-001"]->areaNames.First()->element.text.GetText());
  EXPECT_EQ(6u, codes["1700-001"]->areaNames.Count());
  // Without a postal area the hit keeps its area and no area names.
  EXPECT_EQ(-1, codes["1700-002"]->postalAreaId);
  EXPECT_EQ(-1, codes["1700-002"]->areaId);
  EXPECT_TRUE(codes["1700-002"]->areaNames.IsEmpty());

  // Inside the area filter only; without one the area read fails.
  for (SearchResult* result : receiver.results) delete result;
  receiver.results.clear();
  RecordingReceiver raw;
  searcher_->ResetSearch();
  EXPECT_EQ(kErrNotFound, searcher_->StartPostalcodeSearchUsingAreaId(Searcher::String("1700"), &raw));
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(chain.Id(chain.levels[4])));
  ASSERT_EQ(kErrNone, searcher_->StartPostalcodeSearchUsingAreaId(Searcher::String("1700"), &raw));
  EXPECT_EQ((std::set<uint32_t>{postal.Id("1700-001")}), raw.Ids(kSearchResultPostalcode));
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(chain.Id(chain.madrid)));
  raw.records.clear();
  ASSERT_EQ(kErrNone, searcher_->StartPostalcodeSearchUsingAreaId(Searcher::String("1700"), &raw));
  EXPECT_TRUE(raw.records.empty());

  // Without formats of the country the default one writes the address: the
  // street (no house number, no area names), and an empty area text.
  StreetSearchResult street;
  ASSERT_EQ(kErrNone, street.Construct());
  street.areaId = -1;
  ASSERT_TRUE(street.streetName.text.Assign("Rua Augusta"));
  Searcher::String text("stale");
  EXPECT_EQ(kErrNone, searcher_->GetFormattedAddress(&street, &text));
  EXPECT_STREQ("Rua Augusta", text.GetText());
  EXPECT_EQ(kErrNone, searcher_->GetFormattedAreaAddress(&street, &text));
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(SearcherTest, PostalCodesWithoutDictionaryEntriesFindNothing) {
  Chain chain;
  Open(chain.content);
  RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("1700"));
  EXPECT_EQ(kErrNone, searcher_->StartPostalcodeSearch());
  EXPECT_EQ(Searcher::kModePostalcode, searcher_->search_mode());
  EXPECT_TRUE(receiver.results.empty());
}

// Portugal: Centro > Lisboa Distrito > Lisboa > {Alvalade > Campo Grande,
// Belém}; Norte and Sul beside Centro; Spain with Madrid.
TEST_F(SearcherTest, BestPostalAreaReducesThenVotesInsideTheMapsCountry) {
  Chain chain;
  const size_t belem = chain.content.Area(chain.levels[3], "Belém", true);
  const size_t norte = chain.content.Area(chain.levels[0], "Norte");
  const size_t sul = chain.content.Area(chain.levels[0], "Sul");
  const size_t porto = chain.content.Area(norte, "Porto");
  const uint32_t x = chain.Id(chain.levels[5]), p = chain.Id(chain.levels[4]), g = chain.Id(chain.levels[3]);
  const uint32_t y = chain.Id(belem), pt = chain.Id(chain.levels[0]), madrid = chain.Id(chain.madrid);
  const uint32_t centro = chain.Id(chain.levels[1]), n = chain.Id(norte), s = chain.Id(sul);
  const uint32_t o = chain.Id(porto);
  ASSERT_LT(centro, n);
  ASSERT_LT(n, s);
  const struct {
    const char* code;
    std::vector<uint32_t> first, second;
    int32_t best;
  } cases[] = {
      {"A1", {x}, {}, static_cast<int32_t>(x)},
      {"A2", {}, {y}, static_cast<int32_t>(y)},
      {"A3", {}, {}, -1},
      {"A4", {x, p, g}, {}, static_cast<int32_t>(g)},
      {"A5", {p, y}, {}, static_cast<int32_t>(g)},
      {"A6", {x, p, y}, {}, static_cast<int32_t>(p)},
      // Ties: 2, 2, 5 in ascending id order pick the first.
      {"A7", {x, x, o, o, s, s, s, s, s}, {}, static_cast<int32_t>(centro)},
      {"A8", {o, s, s}, {}, static_cast<int32_t>(s)},
      // Two countries have no common area: none, not a failure.
      {"A9", {x, madrid}, {}, -1},
      // An area of another country takes no part in the vote.
      {"B1", {o, pt, madrid}, {}, static_cast<int32_t>(n)},
  };
  formats::PostalDictionaryWriter postal;
  for (const auto& c : cases) postal.codes.push_back({c.code, c.first, c.second, {}});
  Open(chain.content, postal);
  ASSERT_TRUE(searcher_->IsMapCountryAreaId(pt));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    int32_t best = 12345;
    ASSERT_EQ(kErrNone, searcher_->GetBestPostalArea(postal.Id(c.code), &best));
    EXPECT_EQ(c.best, best);
    int32_t same = 0;
    ASSERT_EQ(kErrNone, searcher_->GetAreaIdPostalId(postal.Id(c.code), &same));
    EXPECT_EQ(best, same);
  }
}

TEST_F(SearcherTest, WordIntersectionSetsAreKeptPerTextAndTestedAgainstTheFilter) {
  Chain chain;
  Open(chain.content);
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdsReferencesForWordIntersection(Searcher::String("rua campo")));
  EXPECT_TRUE(searcher_->intersection_street_areas().Contains(chain.Id(chain.levels[5])));
  const uint32_t streets = searcher_->intersection_street_areas().Count();
  // The same text again answers from the sets as they are.
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdsReferencesForWordIntersection(Searcher::String("rua campo")));
  EXPECT_EQ(streets, searcher_->intersection_street_areas().Count());
  searcher_->ClearWordIntersectionCache();
  EXPECT_EQ(0u, searcher_->intersection_street_areas().Count());
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdsReferencesForWordIntersection(Searcher::String("calle")));
  EXPECT_TRUE(searcher_->intersection_street_areas().Contains(chain.Id(chain.madrid)));

  // Against the filter list: Madrid's street is in the list of two areas,
  // not in the list of one other area; without a list, false.
  bool has = true;
  ASSERT_EQ(kErrNone, searcher_->HaveThirdSetReferencesInAreaFilter(&has));
  EXPECT_FALSE(has);
  const struct {
    std::vector<size_t> areas;
    bool has;
  } cases[] = {{{chain.levels[5], chain.madrid}, true}, {{chain.levels[4], chain.levels[1]}, false}};
  for (const auto& c : cases) {
    Searcher::IdList list;
    ASSERT_EQ(kErrNone, list.Construct());
    for (size_t area : c.areas) ASSERT_EQ(kErrNone, list.PushBack(chain.Id(area)));
    ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(list));
    ASSERT_EQ(kErrNone, searcher_->HaveThirdSetReferencesInAreaFilter(&has));
    EXPECT_EQ(c.has, has);
    ASSERT_EQ(kErrNone, searcher_->HaveFirstSetReferencesInAreaFilter(&has));
    EXPECT_FALSE(has);  // no area is named "calle"
  }
}

TEST_F(SearcherTest, NameChecksFoldAndCompareWholeNames) {
  Chain chain;
  const size_t centro = chain.content.Area(chain.levels[3], "Lisboa Centro");
  const uint32_t augusta = chain.content.Street(chain.levels[3], "Rua Augusta");
  Open(chain.content);
  const uint32_t lisboa = chain.Id(chain.levels[3]);
  const struct {
    const char* text;
    uint32_t area;
    bool has;
  } areas[] = {
      {"lisboa", lisboa, true},   {"LISBOA", lisboa, true},           {"lisboa ", lisboa, false},
      {"lisb", lisboa, false},    {"centro lisboa", chain.Id(centro), false},
      {"lisboa centro", chain.Id(centro), true},
  };
  for (const auto& c : areas) {
    bool has = !c.has;
    ASSERT_EQ(kErrNone, searcher_->HaveAreaThisName(Searcher::String(c.text), c.area, &has)) << c.text;
    EXPECT_EQ(c.has, has) << c.text;
    bool full = !c.has;
    ASSERT_EQ(kErrNone, searcher_->ValidateAreaSettlementNameFullMatch(c.area, Searcher::String(c.text), &full));
    if (std::string(c.text) != "lisboa ") {
      EXPECT_EQ(c.has, full) << c.text;
    }
  }
  const struct {
    const char* text;
    bool prefix, full;
  } streets[] = {
      {"", true, false},
      {"AUG", true, false},
      {"rua augusta", true, true},
      {"rua aug", true, false},
      {"rua augusta lisboa", false, false},
  };
  for (const auto& c : streets) {
    bool valid = !c.prefix;
    ASSERT_EQ(kErrNone, searcher_->ValidateStreetName(augusta, Searcher::String(c.text), &valid));
    EXPECT_EQ(c.prefix, valid) << c.text;
    valid = !c.full;
    ASSERT_EQ(kErrNone, searcher_->ValidateStreetNameFullMatch(augusta, Searcher::String(c.text), &valid));
    EXPECT_EQ(c.full, valid) << c.text;
  }
  bool valid = false;
  ASSERT_EQ(kErrNone, searcher_->ValidateCountryNameFullMatch(chain.Id(chain.spain), Searcher::String("españa"),
                                                             &valid));
  EXPECT_TRUE(valid);
}

// A town on one road leaf: Lisboa inside Portugal, with Baixa and Chiado
// inside Lisboa. Leaf 10 holds nodes a (100, 100), b (400, 100),
// c (700, 100), d (100, 400), e (400, 400) and the edges, in stored order:
//   a-b, b-c  "Rua Augusta" (strand 0, Lisboa)
//   a-d       "Rua Lateral" (strand 3, Baixa on side 1, Chiado on side 2)
//   b-e       "Avenida Liberdade" and "Estrada Nacional" (strand 2)
//   d-e       "Rua Aurea" (strand 1)
struct Town {
  SearchContentBuilder content;
  size_t portugal, lisboa, baixa, chiado;
  uint32_t augusta, aurea, avenida, estrada, lateral;
  static constexpr uint32_t kLeaf = 10;
  Town() {
    portugal = content.Area(SearchContentBuilder::kRoot, "Portugal", false, 620);
    lisboa = content.Area(portugal, "Lisboa", true);
    baixa = content.Area(lisboa, "Baixa");
    chiado = content.Area(lisboa, "Chiado");
    augusta = content.Street(lisboa, "Rua Augusta");
    aurea = content.Street(lisboa, "Rua Aurea");
    avenida = content.Street(lisboa, "Avenida Liberdade");
    estrada = content.Street(lisboa, "Estrada Nacional");
    lateral = content.Street(baixa, "Rua Lateral");
  }
  formats::RoadMapBuilder Build() const {
    formats::RoadNetworkBuilder net("town");
    formats::RoadLeafBuilder& leaf = net.Leaf(kLeaf).Box(0, 0, 12, 12);
    const uint32_t a = leaf.Node(100, 100), b = leaf.Node(400, 100), c = leaf.Node(700, 100);
    const uint32_t d = leaf.Node(100, 400), e = leaf.Node(400, 400);
    leaf.Edge(formats::EdgeModel::InLeaf(a, b));
    leaf.Edge(formats::EdgeModel::InLeaf(a, d));
    leaf.Edge(formats::EdgeModel::InLeaf(b, c));
    leaf.Edge(formats::EdgeModel::InLeaf(b, e));
    leaf.Edge(formats::EdgeModel::InLeaf(d, e));
    formats::RoadMapBuilder builder = net.Build();
    content.Apply(&builder);
    formats::StrandsWriter strands;
    formats::StrandLeafModel model;
    const int32_t l = static_cast<int32_t>(content.AreaId(lisboa));
    const int32_t x = static_cast<int32_t>(content.AreaId(baixa));
    const int32_t y = static_cast<int32_t>(content.AreaId(chiado));
    // Area ids run on across the leaf's lists.
    model.area_lists = {{{l, 3}}, {{x - l, 1}, {y - x, 2}}};
    model.strands = {{{augusta}, 0}, {{aurea}, 0}, {{avenida, estrada - avenida}, 0}, {{lateral}, 1}};
    model.edges = {0, 3, 0, 2, 1};
    strands.leaves[kLeaf] = model;
    strands.Apply(&builder);
    formats::GeocodingWriter().Apply(&builder);
    formats::PostalStrandsWriter().Apply(&builder);
    formats::PostalDictionaryWriter postal;
    postal.Apply(&builder);
    return builder;
  }
  uint32_t Id(size_t area) const { return content.AreaId(area); }
  // Edges by source node and rank.
  static uint64_t Edge(uint32_t node, uint32_t rank) { return MakeEdgeId(kLeaf, node, rank); }
};

class TownTest : public SearcherTest {
 protected:
  void OpenTown() {
    map_ = OpenMap(town_.Build());
    ASSERT_NE(nullptr, map_);
    searcher_ = new Searcher(&formats_);
    ASSERT_EQ(kErrNone, searcher_->Construct(map_));
  }
  Town town_;
};

TEST_F(TownTest, BoxSearchesReportEachStreetOnceAtItsFirstEdge) {
  ASSERT_NO_FATAL_FAILURE(OpenTown());
  RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->StartStreetSearchInBox(Searcher::Box(0, 0, 4000, 4000)));
  EXPECT_EQ(Searcher::kModeStreet, searcher_->search_mode());
  std::map<uint32_t, units::Point2D> found;
  for (SearchResult* result : receiver.results) {
    const uint32_t id = static_cast<uint32_t>(static_cast<StreetSearchResult*>(result)->GetElementId());
    EXPECT_EQ(0u, found.count(id)) << id;
    found[id] = result->location;
  }
  ASSERT_EQ(5u, found.size());
  // Placed at the middle of the street's first edge in its area.
  EXPECT_EQ(250, found[town_.augusta].x);
  EXPECT_EQ(100, found[town_.augusta].y);
  EXPECT_EQ(250, found[town_.aurea].x);
  EXPECT_EQ(400, found[town_.aurea].y);
  EXPECT_EQ(400, found[town_.estrada].x);
  EXPECT_EQ(250, found[town_.estrada].y);

  // Inside an area filter: only the strands of that subtree.
  for (SearchResult* result : receiver.results) delete result;
  receiver.results.clear();
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(town_.Id(town_.chiado)));
  ASSERT_EQ(kErrNone, searcher_->StartStreetSearchInBox(Searcher::Box(0, 0, 4000, 4000)));
  ASSERT_EQ(1u, receiver.results.size());
  EXPECT_EQ(town_.lateral, static_cast<StreetSearchResult*>(receiver.results[0])->GetElementId());
  EXPECT_EQ(static_cast<int32_t>(town_.Id(town_.chiado)), receiver.results[0]->areaId);

  // Areas of the box's strands, once per strand entry that passes.
  RecordingReceiver areas;
  searcher_->ResetSearch();
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(Searcher::kNone));
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&areas));
  ASSERT_EQ(kErrNone, searcher_->StartAreaOrSettlementSearchInBox(Searcher::Box(0, 0, 4000, 4000), true, false));
  EXPECT_EQ(Searcher::kModeArea, searcher_->search_mode());
  std::vector<std::string> names;
  for (SearchResult* result : areas.results) names.push_back(PrimaryName(result));
  std::sort(names.begin(), names.end());
  // Strands 0-2 name Lisboa, strand 3 Baixa and Chiado.
  EXPECT_EQ((std::vector<std::string>{"baixa", "chiado", "lisboa", "lisboa", "lisboa"}), names);
  // A box away from every leaf finds nothing.
  for (SearchResult* result : areas.results) delete result;
  areas.results.clear();
  EXPECT_EQ(kErrNone, searcher_->StartStreetSearchInBox(Searcher::Box(1 << 22, 1 << 22, (1 << 22) + 10, (1 << 22) + 10)));
  EXPECT_TRUE(areas.results.empty());
}

TEST_F(TownTest, EdgeLookUpsFollowTheSideOfTheRoad) {
  ASSERT_NO_FATAL_FAILURE(OpenTown());
  const uint32_t a = 0, b = 1;
  const struct {
    uint64_t edge;
    uint32_t side;
    int32_t area;
  } cases[] = {
      {Town::Edge(a, 0), 1, static_cast<int32_t>(town_.Id(town_.lisboa))},
      {Town::Edge(a, 0), 2, static_cast<int32_t>(town_.Id(town_.lisboa))},  // one entry: whatever the side
      {Town::Edge(a, 1), 1, static_cast<int32_t>(town_.Id(town_.baixa))},
      {Town::Edge(a, 1), 2, static_cast<int32_t>(town_.Id(town_.chiado))},
      {Town::Edge(a, 1), 3, static_cast<int32_t>(town_.Id(town_.baixa))},
  };
  for (const auto& c : cases) {
    int32_t area = 0;
    ASSERT_EQ(kErrNone, searcher_->GetAreaIdForEdgeId(c.edge, &area, c.side));
    EXPECT_EQ(c.area, area) << c.side;
  }
  // An edge its leaf lacks: not found, never a left-over answer.
  int32_t area = 7;
  EXPECT_EQ(kErrNotFound, searcher_->GetAreaIdForEdgeId(Town::Edge(a, 9), &area, 3));
  EXPECT_EQ(-1, area);
  Searcher::IdList names;
  ASSERT_EQ(kErrNone, names.Construct());
  EXPECT_EQ(kErrNotFound, searcher_->GetStreetNamesForEdgeId(Town::Edge(a, 9), &names));
  ASSERT_EQ(kErrNone, searcher_->GetStreetNamesForEdgeId(Town::Edge(b, 1), &names));
  std::vector<uint32_t> ids;
  for (uint32_t id : names) ids.push_back(id);
  // The primary name of the two in the map's language.
  EXPECT_EQ((std::vector<uint32_t>{town_.avenida}), ids);

  units::Point2D point = {0, 0};
  ASSERT_EQ(kErrNone, searcher_->GetNodeLocation(NodeId(uint64_t{Town::kLeaf} << 32 | 4), &point));
  EXPECT_EQ(400, point.x);
  EXPECT_EQ(400, point.y);
  int32_t side_area = 0, postal = 0;
  ASSERT_EQ(kErrNone, searcher_->GetStreetHouseNumberLocation(Town::Edge(a, 1), 0.5f, 2, &point, &side_area, &postal));
  EXPECT_EQ(100, point.x);
  EXPECT_EQ(250, point.y);
  EXPECT_EQ(static_cast<int32_t>(town_.Id(town_.chiado)), side_area);
  EXPECT_EQ(-1, postal);
  // The street's areas by the word index; a street in several edges is
  // placed anywhere in the map when its area holds none of them.
  int32_t street_area = 0;
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdForStreet(town_.lateral, &street_area));
  EXPECT_EQ(static_cast<int32_t>(town_.Id(town_.baixa)), street_area);
  point = {0, 0};
  ASSERT_EQ(kErrNone, searcher_->GetStreetAnywhereLocation(town_.augusta, town_.Id(town_.chiado), &point, &postal));
  EXPECT_EQ(250, point.x);
  EXPECT_EQ(100, point.y);
}

// Crossings of "Rua Augusta" in the test kit's town (town_scenario.h).
using CrossingTown = testkit::TownScenario;

class CrossingTest : public SearcherTest {
 protected:
  static constexpr uint16_t kMapId = 3;
  void OpenTown() {
    map_ = OpenMap(town_.Build(), kMapId);
    ASSERT_NE(nullptr, map_);
    registry_.Add(map_);
    LeafGraphManager::DestroyInstance();
    LeafGraphManager::InstallProductRegistry(&registry_);
    ASSERT_EQ(kErrNone, LeafGraphManager::GetInstance()->Construct(LeafGraphManager::kDefaultCapacity));
    searcher_ = new Searcher(&formats_);
    ASSERT_EQ(kErrNone, searcher_->Construct(map_));
  }
  void TearDown() override {
    LeafGraphManager::DestroyInstance();
    LeafGraphManager::InstallProductRegistry(nullptr);
    SearcherTest::TearDown();
  }
  static uint64_t Node(uint32_t index) {
    NodeId id;
    id.Set(index, CrossingTown::kLeaf, kMapId);
    return id.GetValue();
  }
  // The crossings found for `text` along Rua Augusta: street id, junction,
  // postal code text, area id of the result, position.
  struct Found {
    uint32_t street;
    uint64_t node;
    std::string postalcode;
    int32_t area;
    int32_t x, y;
    bool operator==(const Found& o) const {
      return street == o.street && node == o.node && postalcode == o.postalcode && area == o.area && x == o.x &&
             y == o.y;
    }
  };
  std::vector<Found> Crossings(const char* text, uint32_t postal_filter = Searcher::kNone) {
    RecordingReceiver receiver;
    searcher_->ResetSearch();
    EXPECT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
    EXPECT_EQ(kErrNone, searcher_->SetSearchText(text));
    EXPECT_EQ(kErrNone, searcher_->SetStreetId(town_.augusta));
    EXPECT_EQ(kErrNone, searcher_->SetPostalCodeFilter(postal_filter));
    EXPECT_EQ(kErrNone, searcher_->StartCrossingSearch());
    std::vector<Found> found;
    for (SearchResult* result : receiver.results) {
      auto* crossing = static_cast<CrossingSearchResult*>(result);
      EXPECT_EQ(uint32_t{kSearchResultCrossing}, *result->GetIdentifierType());
      EXPECT_EQ(town_.augusta, crossing->secondRoad.GetElementId());
      found.push_back({static_cast<uint32_t>(crossing->firstRoad.GetElementId()), crossing->GetElementId(),
                       crossing->postalcode.GetText(), result->areaId, result->location.x, result->location.y});
    }
    return found;
  }
  CrossingTown town_;
  graph::testing::ProductRegistryDouble registry_;
};

TEST_F(CrossingTest, OneCrossingPerStreetAtTheFirstJunctionMet) {
  ASSERT_NO_FATAL_FAILURE(OpenTown());
  using N = CrossingTown::Node;
  const int32_t baixa = static_cast<int32_t>(town_.content.AreaId(town_.baixa));
  const int32_t lisboa = static_cast<int32_t>(town_.content.AreaId(town_.lisboa));
  const std::vector<Found> all = {
      // At a start node: the postal code on the side of the strand's first
      // area, and none on the other side (never the one before).
      {town_.sul, Node(N::a), "1100", baixa, 100, 100},
      {town_.norte, Node(N::a), "", baixa, 100, 100},
      // Three junctions with Rua Aurea, one crossing, at the first; the
      // road carrying Rua Augusta under a second name gives none.
      {town_.aurea, Node(N::b), "", lisboa, 400, 100},
      // Stored at its far node: still found, at the junction.
      {town_.travessa, Node(N::d), "", baixa, 1000, 100},
  };
  EXPECT_EQ(all, Crossings(""));
  EXPECT_EQ(std::vector<Found>{all[3]}, Crossings("trav"));
  EXPECT_EQ(std::vector<Found>{all[2]}, Crossings("AUREA"));
  EXPECT_TRUE(Crossings("avenida").empty());
  // A postal code filter lets through the crossing streets that carry it,
  // placed where they do.
  const std::vector<Found> sul = Crossings("", town_.postal.Id("1100"));
  ASSERT_EQ(1u, sul.size());
  EXPECT_EQ(town_.sul, sul[0].street);
  EXPECT_EQ(100, sul[0].x);
  EXPECT_EQ(400, sul[0].y);  // the middle of a-m

  // Postal codes: their place on the first edge that carries them, and the
  // box search reports each strand's codes.
  units::Point2D point = {0, 0};
  ASSERT_EQ(kErrNone, searcher_->GetPostalcodeLocation(town_.postal.Id("1200"), Searcher::kNone, &point));
  EXPECT_EQ(100, point.x);
  EXPECT_EQ(550, point.y);
  RecordingReceiver receiver;
  searcher_->ResetSearch();
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->StartPostalcodeSearchInBox(Searcher::Box(0, 0, 2000, 2000)));
  std::vector<std::string> codes;
  for (SearchResult* result : receiver.results) codes.push_back(PrimaryName(result));
  EXPECT_EQ((std::vector<std::string>{"1100", "1200"}), codes);
  Searcher::Box box;
  ASSERT_EQ(kErrNone, searcher_->GetPostalcodeBoundingBox(town_.postal.Id("1100"), &box));
  Searcher::Box baixa_box;
  ASSERT_EQ(kErrNone, searcher_->GetAreaBoundingBox(town_.content.AreaId(town_.baixa), &baixa_box));
  EXPECT_EQ(baixa_box.minX, box.minX);
  EXPECT_EQ(baixa_box.maxY, box.maxY);
}

// The area of a street at a node: the geometry edge of the first graph
// edge there that carries the street, also when it is stored at its far
// node.
TEST_F(CrossingTest, AreaOfAStreetAtANode) {
  ASSERT_NO_FATAL_FAILURE(OpenTown());
  using N = CrossingTown::Node;
  int32_t area = 0;
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdForNodeId(NodeId(Node(N::b)), town_.aurea, &area));
  EXPECT_EQ(static_cast<int32_t>(town_.content.AreaId(town_.lisboa)), area);
  // Travessa Nova does not touch b.
  EXPECT_EQ(kErrNotFound, searcher_->GetAreaIdForNodeId(NodeId(Node(N::b)), town_.travessa, &area));
  // At d it is the far node's edge, whose geometry edge names its areas.
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdForNodeId(NodeId(Node(N::d)), town_.travessa, &area));
  EXPECT_EQ(static_cast<int32_t>(town_.content.AreaId(town_.baixa)), area);
}

// A graph cache that holds the town's leaf with its hierarchy edges (as a
// route search leaves it): the walk around a junction ends at the first
// shortcut (bits 14-17) and passes over the other hierarchy edges, which
// name no street (asking them for names fails the whole search with
// kErrNoNamesForEdge); crossings and street areas are those of the plain
// graph.
TEST_F(CrossingTest, HierarchyEdgesInTheCachedGraphChangeNothing) {
  using N = CrossingTown::Node;
  town_.hierarchy = true;
  ASSERT_NO_FATAL_FAILURE(OpenTown());
  // Before a route search: the searcher's graphs hold no hierarchy edges.
  const std::vector<Found> plain = Crossings("");
  ASSERT_EQ(4u, plain.size());
  int32_t plain_area = 0;
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdForNodeId(NodeId(Node(N::c)), town_.aurea, &plain_area));
  graph::LeafGraph* held = nullptr;
  ASSERT_EQ(kErrNone, LeafGraphManager::GetInstance()->GetGraph(
                          CrossingTown::kLeaf, kMapId, graph::Profile::kFastest,
                          graph::LeafGraph::kBaseGraph | graph::LeafGraph::kHnrEdges, &held));
  // The junctions' edges as the searcher reads them: base edges, then the
  // hierarchy edges in the order the scenario gives.
  const struct {
    uint32_t node;
    std::vector<uint32_t> hierarchy_shortcut_levels;
  } junctions[] = {{N::b, {1, 0, 0}}, {N::c, {0, 1}}};  // b also holds c-b's reversed copy
  for (const auto& junction : junctions) {
    graph::EdgeIterator edges;
    ASSERT_EQ(kErrNone, edges.Prepare(NodeId(Node(junction.node)), graph::Profile::kFastest, 9));
    ASSERT_EQ(kErrNone, edges.Begin(0));
    std::vector<uint32_t> levels;
    while (edges.HasNext()) {
      const graph::Edge* edge = nullptr;
      edges.Next(&edge);
      if (edge->GetLevel() != 0) levels.push_back(edge->GetShortcutLevel());
    }
    EXPECT_EQ(junction.hierarchy_shortcut_levels, levels) << "node " << junction.node;
  }
  EXPECT_EQ(plain, Crossings(""));
  int32_t area = 0;
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdForNodeId(NodeId(Node(N::c)), town_.aurea, &area));
  EXPECT_EQ(plain_area, area);
  held->Release();
}

TEST_F(CrossingTest, PlacesComeFromTheSettlements) {
  ASSERT_NO_FATAL_FAILURE(OpenTown());
  ASSERT_TRUE(searcher_->HasSettlements());
  const struct {
    const char* text;
    bool areas, settlements;
    std::string name;
    uint8_t display_class;
    int32_t x, y;
  } cases[] = {
      // A settlement at its own position and class.
      {"bairro", false, true, "bairro alto", 5, 700, 700},
      {"lisboa", true, true, "lisboa", 2, 400, 250},
      // An area at its best settlement; without one, the middle of its box
      // with class 15.
      {"chiado", true, false, "chiado", 5, 700, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingReceiver receiver;
    searcher_->ResetSearch();
    ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
    ASSERT_EQ(kErrNone, searcher_->SetSearchText(c.text));
    ASSERT_EQ(kErrNone, searcher_->StartAreaOrSettlementSearch(c.areas, c.settlements));
    ASSERT_EQ(1u, receiver.results.size());
    EXPECT_EQ(c.name, PrimaryName(receiver.results[0]));
    EXPECT_EQ(c.display_class, receiver.results[0]->displayClass);
    EXPECT_EQ(c.x, receiver.results[0]->location.x);
    EXPECT_EQ(c.y, receiver.results[0]->location.y);
  }
  uint8_t display_class = 0;
  units::Point2D point = {0, 0};
  Searcher::Box baixa_box;
  const uint32_t baixa = town_.content.AreaId(town_.baixa);
  ASSERT_EQ(kErrNone, searcher_->GetAreaBoundingBox(baixa, &baixa_box));
  ASSERT_EQ(kErrNone, searcher_->GetAreaDisplayClassAndLocation(baixa, &display_class, &point));
  EXPECT_EQ(15, display_class);
  EXPECT_EQ((baixa_box.minX + baixa_box.maxX) / 2, point.x);
  EXPECT_EQ(kErrNotFound, searcher_->GetSettlementDisplayClassAndLocation(99, baixa, &display_class, &point));

  // In a box: the settlements, each at the first of its areas that passes
  // the filter; areas are not looked for when settlements are.
  RecordingReceiver receiver;
  searcher_->ResetSearch();
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->StartAreaOrSettlementSearchInBox(Searcher::Box(0, 0, 2000, 2000), true, true));
  std::vector<std::string> names;
  for (SearchResult* result : receiver.results) {
    EXPECT_EQ(uint32_t{kSearchResultSettlement}, *result->GetIdentifierType());
    names.push_back(PrimaryName(result));
  }
  EXPECT_EQ((std::vector<std::string>{"lisboa", "bairro alto"}), names);
  // The settlements' areas, for the engine's global search.
  Searcher::SettlementLeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  const uint16_t mask = 0x1FFF;
  ASSERT_EQ(kErrNone, map_->GetSettlementSet(Searcher::Box(0, 0, 2000, 2000), &leaves, &mask));
  ASSERT_FALSE(leaves.IsEmpty());
  Searcher::IdSet areas;
  ASSERT_EQ(kErrNone, areas.Construct());
  ASSERT_EQ(kErrNone, searcher_->GetAllSettlementAreaIds(leaves.First()->element, &areas));
  EXPECT_EQ(2u, areas.Count());
  EXPECT_TRUE(areas.Contains(town_.content.AreaId(town_.chiado)));
}

TEST_F(CrossingTest, EdgeResultsCarryTheSideAndEveryStreet) {
  ASSERT_NO_FATAL_FAILURE(OpenTown());
  using N = CrossingTown::Node;
  RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  EdgeBaseSearchResult hit;
  hit.type = kSearchResultEdge;
  hit.edgeId = MakeEdgeId(CrossingTown::kLeaf, N::a, 3);  // a-n, Rua Norte
  hit.fraction = 0.5f;
  hit.sideMask = 2;
  hit.areaId = static_cast<int32_t>(town_.content.AreaId(town_.baixa));
  ASSERT_EQ(kErrNone, hit.streetNameIds.Construct());
  ASSERT_EQ(kErrNone, hit.streetNameIds.PushBack(new StreetNameIdEntry(town_.norte)));
  ASSERT_EQ(kErrNone, searcher_->ProcessResult(&hit));
  ASSERT_EQ(1u, receiver.results.size());
  auto* edge = static_cast<EdgeSearchResult*>(receiver.results[0]);
  EXPECT_EQ(100, edge->location.x);
  EXPECT_EQ(550, edge->location.y);
  // The area of the wanted side replaces the hit's.
  EXPECT_EQ(static_cast<int32_t>(town_.content.AreaId(town_.chiado)), edge->areaId);
  ASSERT_EQ(1u, edge->streets.Count());
  StreetSearchResult* street = edge->streets.First()->element;
  EXPECT_EQ(town_.norte, street->GetElementId());
  EXPECT_EQ("1200", std::string(street->postalcode.GetText()));
  EXPECT_EQ(hit.areaId, street->areaId);
  EXPECT_EQ((std::vector<std::string>{"baixa", "lisboa", "portugal"}), AreaNames(street));
}

}  // namespace
}  // namespace search
}  // namespace map
}  // namespace libqeld

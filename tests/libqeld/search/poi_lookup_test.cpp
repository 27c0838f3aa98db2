// The engine's synchronous look-ups over a road map, its POI product and a
// POI resources product: the details of a POI with its categories (each
// before its parents) and address, the POI searchers of a map, the order
// of category matches, picks around a point and the item lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/api/coordinate_item_identifier.h"
#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/api/poi_category_identifier.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/poi_searcher.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/resources/poi_resource_searcher.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/geocoding.h"
#include "libqeld/search/poi_details.h"
#include "libqeld/search/reverse_geocoding.h"
#include "libqeld/search/query_analysis.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/search/poi_fixture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/formats/address_formats_writer.h"
#include "tools/formats/poi_resources_builder.h"
#include "tools/harness/recording_receiver.h"

namespace libqeld {
namespace search {
namespace {

using Lines = std::vector<std::string>;
using map::MakePoiId;

enum Word : uint32_t { kBar, kCafe };

// Also keeps what a details reply carried besides the categories.
class DetailsReplies : public testing::NamedReplies {
 public:
  ErrorType SendPoiDetails(uint32_t invoke_id, const PoiDetails& details) override {
    firstText = details.record.lists[0].IsEmpty() ? "" : details.record.lists[0].First()->element.GetText();
    languageText = details.record.selectedLanguageText != nullptr
                       ? details.record.selectedLanguageText->text.GetText()
                       : "";
    return NamedReplies::SendPoiDetails(invoke_id, details);
  }
  std::string firstText;
  std::string languageText;
};

// Categories of the resources product: C (1, main) with child B (2) with
// child A (3); D (4, main).
constexpr uint32_t kC = 1, kB = 2, kA = 3, kD = 4;
// The map's POIs in leaf 1: a cafe (A and D) at (100, 200), an unnamed POI
// of a category past the table at (110, 200), a bar (B) at (120, 200).
const uint64_t kCafePoi = MakePoiId(7, 1, 0);
const uint64_t kStrayPoi = MakePoiId(7, 1, 1);
const uint64_t kBarPoi = MakePoiId(7, 1, 2);

class PoiLookupTest : public map::testing::PoiFixture {
 protected:
  void SetUp() override {
    PoiFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
    engine_ = new Engine();
    ASSERT_EQ(kErrNone, engine_->Construct(nullptr));
    ASSERT_EQ(kErrNone, engine_->Load(map_));

    formats::PoiResourcesBuilder resources;
    EXPECT_EQ(kC, resources.Category(0, 1, 0, "c.png"));
    EXPECT_EQ(kB, resources.Category(kC, 1, 0, "b.png"));
    EXPECT_EQ(kA, resources.Category(kB, 1, 0, "a.png"));
    EXPECT_EQ(kD, resources.Category(0, 1, 0, "d.png"));
    resources.Name("en", kC, "Cafes").Name("en", kB, "Bars").Name("en", kA, "Pubs").Name("en", kD, "Shops");
    for (const char* icon : {"a.png", "b.png", "c.png", "d.png", "c.png_disabled", "d.png_disabled"}) {
      resources.Icon("ui", 32, icon, {1, 2, 3});
    }
    formats::AddressFormatsWriter formats;
    formats.Format(20, "cat", "{ST}$[ ]${HN}$");
    resources_ = CreateOk(Write(resources.Formats(formats).Product("resources")), 8);
    ASSERT_NE(nullptr, resources_);
    ASSERT_EQ(kErrNone, engine_->Load(resources_));

    const uint32_t canillo = content_.AreaId(canillo_);
    formats::PoiSearchModel model;
    model.name_words = {"bar", "cafe"};
    model.word_leaves = {{kBar, {1}}, {kCafe, {1}}};
    model.address_words = {"7"};
    model.categories = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};
    formats::PoiInfoLeafModel& leaf = model.info[1];
    leaf.area_lists = {{canillo}};
    leaf.has_table[1] = true;
    leaf.tables[1] = {street_};
    formats::PoiInfoModel cafe;
    cafe.flags = 0x1 | 0x4;
    cafe.categories = {kA, kD};
    cafe.names = {{0, 1, {kCafe}}};
    cafe.address_flags = 0x1 | 0x4 | 0x100;
    cafe.streets = {{0, 0}};
    cafe.house_words = {0};
    leaf.records.push_back(cafe);
    formats::PoiInfoModel stray;
    stray.flags = 0x4;
    stray.categories = {12};
    leaf.records.push_back(stray);
    formats::PoiInfoModel bar;
    bar.flags = 0x1 | 0x4;
    bar.categories = {kB};
    bar.names = {{0, 1, {kBar}}};
    leaf.records.push_back(bar);
    formats::PoiDetailsModel cafe_details;
    cafe_details.lists[0] = {"+376 851 000"};
    cafe_details.language_texts = {{2, "second"}, {1, "first"}};
    formats::PoiDetailsModel plain;
    plain.lists[0] = {"-"};
    model.details[1] = {cafe_details, plain, plain};
    pois_file_ = OpenPois(model, {{1, {{1, 12, 100, 200}, {1, 12, 110, 200}, {1, 3, 120, 200}}}});
    ASSERT_NE(nullptr, pois_file_);
    ASSERT_EQ(kErrNone, engine_->Load(pois_file_));
  }
  void TearDown() override {
    if (engine_ != nullptr) {
      Engine::OnThreadStop(engine_);
      delete engine_;
    }
    if (resources_ != nullptr) resources_->Release();
    PoiFixture::TearDown();
  }

  enum class Run { kCountry, kNearBy, kFull };
  // A POI request of `text` (a window of 5) with the category filter, run
  // as a search of country 20, a near-by search or a full search to its
  // final reply; the names sent.
  Lines SearchPois(Run run, const char* text, const std::vector<uint32_t>& categories = {}) {
    replies_.Clear();
    replies_.ClearSent();
    SearchParameters request;
    EXPECT_EQ(kErrNone, request.Construct());
    request.receiver = &replies_;
    request.invokeId = ++invoke_;
    request.resultTypeMask = KindBit(map::search::kSearchResultPoi);
    request.text.Assign(text);
    EXPECT_EQ(kErrNone, request.AddWindowSize(request.resultTypeMask, 5));
    if (run == Run::kCountry) {
      api::CountryItemIdentifier country;
      country.SetCountryId(20);
      EXPECT_EQ(kErrNone, request.countries.PushBack(country));
    }
    for (uint32_t id : categories) {
      api::PoiCategoryIdentifier category;
      category.SetCategoryId(id);
      EXPECT_EQ(kErrNone, request.poiCategories.PushBack(category));
    }
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(request));
    const ErrorType started = run == Run::kFull     ? engine_->StartFullSearch()
                              : run == Run::kNearBy ? engine_->StartNearBySearch()
                                                    : engine_->StartSearch();
    EXPECT_EQ(kErrNone, started);
    if (started != kErrNone || !replies_.WaitFor("done " + std::to_string(invoke_) + " 0")) {
      ADD_FAILURE() << "no final reply";
      return {};
    }
    return replies_.Names();
  }

  Engine* engine_ = nullptr;
  products::File* resources_ = nullptr;
  map::pois::File* pois_file_ = nullptr;
  DetailsReplies replies_;
  uint32_t invoke_ = 0;
};

TEST_F(PoiLookupTest, DetailsListEachCategoryBeforeItsParents) {
  const struct {
    uint64_t poi;
    ErrorType error;
    const char* categories;  // the line up to the address; null: nothing sent
  } cases[] = {
      {kCafePoi, kErrNone, "details 5 [3 2 1 4]"},
      {kBarPoi, kErrNone, "details 5 [2 1]"},
      // A category past the table, and a POI product not loaded.
      {kStrayPoi, kErrNotFound, nullptr},
      {MakePoiId(9, 1, 0), kErrNotFound, nullptr},
  };
  static_assert(kA == 3 && kB == 2 && kC == 1 && kD == 4, "the lines name the categories by id");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.poi);
    replies_.Clear();
    EXPECT_EQ(c.error, engine_->GetPoiDetails(&replies_, 5, c.poi, 32, 0xFFFF));
    const Lines lines = replies_.Lines();
    if (c.categories == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].rfind(std::string(c.categories) + " ", 0)) << lines[0];
  }
}

TEST_F(PoiLookupTest, DetailsCarryTheRecordTheLanguageAndTheAddress) {
  // The language asked for picks its own text, whatever the order stored.
  ASSERT_EQ(kErrNone, engine_->GetPoiDetails(&replies_, 5, kCafePoi, 32, 1));
  EXPECT_EQ("+376 851 000", replies_.firstText);
  EXPECT_EQ("first", replies_.languageText);
  ASSERT_EQ(kErrNone, engine_->GetPoiDetails(&replies_, 6, kCafePoi, 32, 2));
  EXPECT_EQ("second", replies_.languageText);
  // The address of the cafe in the default format (no format is stored
  // for the map's language): house number, street, city, country.
  const Lines lines = replies_.Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("details 5 [3 2 1 4] 7, carrer major, canillo, andorra", lines[0]);
}

TEST_F(PoiLookupTest, PoiSearchersOfAMapAreItsMatchingFiles) {
  // A product of the same map under another search timestamp is not the
  // map's.
  formats::PoiSearchModel model;
  model.categories = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};
  formats::ProductBuilder stale = model.OneLeafProduct("stale");
  stale.SetDependency("search").SetProperty("search_timestamp", "5");
  products::File* other = CreateOk(Write(stale), 12);
  ASSERT_NE(nullptr, other);
  ASSERT_EQ(kErrNone, engine_->Load(other));

  map::AutoReleasePointerList<map::search::PoiSearcher> searchers;
  ASSERT_EQ(kErrNone, engine_->CreatePoiSearchersForMapFile(searcher_, &searchers));
  ASSERT_EQ(1u, searchers.Count());
  // The searcher reads the map's own product.
  harness::RecordingReceiver receiver;
  map::search::PoiSearcher* poi = searchers.First()->element;
  ASSERT_EQ(kErrNone, poi->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, poi->SetSearchText(map::search::PoiSearcher::String("cafe")));
  ASSERT_EQ(kErrNone, poi->StartPoiSearh());
  ASSERT_EQ(1u, receiver.results.size());
  EXPECT_EQ(kCafePoi, static_cast<map::search::PoiSearchResult*>(receiver.results[0])->GetElementId());
  // A stop through the engine's registry reaches it.
  engine_->StopAllSearches();
  EXPECT_TRUE(poi->IsStopped());
  searchers.Clear();
  EXPECT_EQ(kErrNone, engine_->Unload(other));
  other->Release();
}

TEST_F(PoiLookupTest, PicksFindTheNearestPoiWithinTheRadius) {
  const struct {
    map::units::Point2D point;
    int32_t metres;
    ErrorType error;
    const char* name;
  } cases[] = {
      {{100, 200}, 1, kErrNone, "cafe"},      // on it: inside one unit
      {{104, 200}, 1, kErrNotFound, nullptr},  // one try of one unit only
      {{104, 200}, -1, kErrNone, "cafe"},      // automatic: 10 units
      {{119, 200}, 0, kErrNone, "bar"},        // radius 0 grows from one unit
      {{400000, 400000}, -1, kErrNotFound, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x) + " " + std::to_string(c.metres));
    replies_.Clear();
    replies_.ClearSent();
    EXPECT_EQ(c.error, engine_->PickIdAround(&replies_, 4, c.point, 0x80, false, true, c.metres, nullptr));
    if (c.name == nullptr) {
      EXPECT_TRUE(replies_.Lines().empty());
      continue;
    }
    EXPECT_EQ(Lines{c.name}, replies_.Names());
    ASSERT_EQ(2u, replies_.Lines().size());
    EXPECT_EQ("done 4 0", replies_.Lines()[1]);
  }
  // The mask's other kinds find nothing here: the POI bit alone is read
  // for POIs.
  EXPECT_EQ(kErrNotFound, engine_->PickIdAround(&replies_, 4, {100, 200}, 0x7C, true, false, 1, nullptr));
}

TEST_F(PoiLookupTest, ItemLookupResolvesIdentifiersOfLoadedMaps) {
  const uint16_t map_id = map_->GetProductId();
  auto generic = [](uint32_t type, uint16_t map, uint64_t element) {
    auto* id = new api::GenericMapItemIdentifier(type);
    id->SetMapId(map);
    id->SetElementId(element);
    return id;
  };
  auto country = [](uint32_t code) {
    auto* id = new api::CountryItemIdentifier();
    id->SetCountryId(code);
    return id;
  };
  const struct {
    const char* label;
    std::vector<api::ItemIdentifier*> ids;
    ErrorType error;
    std::vector<uint32_t> types;  // of the results sent, before the done status
    Lines names;
  } cases[] = {
      {"empty", {}, kErrNone, {}, {}},
      {"area, street, POI, country",
       {generic(api::ItemIdentifier::kArea, map_id, content_.AreaId(canillo_)),
        generic(api::ItemIdentifier::kStreet, map_id, street_), generic(api::ItemIdentifier::kPoi, 7, kBarPoi),
        country(20)},
       kErrNone,
       {3, 1, 8, 4},
       {"canillo", "carrer major", "bar", "andorra"}},
      {"map not loaded", {generic(api::ItemIdentifier::kStreet, 40, street_)}, kErrNotFound, {}, {}},
      {"POI product not loaded", {generic(api::ItemIdentifier::kPoi, 9, kBarPoi)}, kErrNotFound, {}, {}},
      {"country without a map", {country(40)}, kErrNotFound, {}, {}},
      {"category", {new api::PoiCategoryIdentifier()}, kErrNotSupported, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    replies_.Clear();
    replies_.ClearSent();
    container::List<api::ItemIdentifier*> ids;
    ASSERT_EQ(kErrNone, ids.Construct());
    for (api::ItemIdentifier* id : c.ids) ASSERT_EQ(kErrNone, ids.PushBack(id));
    EXPECT_EQ(c.error, engine_->Get(&replies_, 3, ids, 0xFFFF));
    for (api::ItemIdentifier* id : c.ids) delete id;
    if (c.error != kErrNone) {
      EXPECT_TRUE(replies_.Lines().empty());
      continue;
    }
    std::vector<uint32_t> types;
    for (const auto& sent : replies_.SentResults()) types.push_back(sent.type);
    EXPECT_EQ(c.types, types);
    EXPECT_EQ(c.names, replies_.Names());
    ASSERT_FALSE(replies_.Lines().empty());
    EXPECT_EQ("done 3 0", replies_.Lines().back());
    for (size_t i = 0; i + 1 < replies_.Lines().size(); ++i) {
      EXPECT_EQ(" 2", replies_.Lines()[i].substr(replies_.Lines()[i].size() - 2)) << "field set";
    }
  }
}

TEST_F(PoiLookupTest, ACoordinateFarFromRoadsIsSentWithItsText) {
  container::List<api::ItemIdentifier*> ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  std::unique_ptr<api::CoordinateItemIdentifier> far(new api::CoordinateItemIdentifier());
  far->SetCoordinate(-9.14f, 38.72f);
  ASSERT_EQ(kErrNone, ids.PushBack(far.get()));
  platform::android::LogCapture capture;
  ASSERT_EQ(kErrNone, engine_->Get(&replies_, 3, ids, 0xFFFF));
  // Without a world map no country names the point: reported, yet the
  // coordinate is still sent.
  EXPECT_NE(std::string::npos, capture.Texts().find(" in SearchCoordinate")) << capture.Texts();
  Engine::String text;
  FormatCoordinate({-9.14f, 38.72f}, &text);
  EXPECT_EQ(Lines{text.GetText()}, replies_.Names());
  ASSERT_EQ(1u, replies_.SentResults().size());
  EXPECT_EQ(16u, replies_.SentResults()[0].type);
  EXPECT_EQ("done 3 0", replies_.Lines().back());
}

// The map-file search of a country asks the map's POI searchers too, with
// the request's categories widened by their direct children.
TEST_F(PoiLookupTest, MapFileSearchFindsPoisOfTheCategoryFilter) {
  const struct {
    const char* text;
    std::vector<uint32_t> categories;
    Lines names;
  } cases[] = {
      {"cafe", {}, {"cafe"}},
      {"bar", {}, {"bar"}},
      {"bar", {kC}, {"bar"}},  // B is a child of C
      {"bar", {kD}, {}},
      {"bar", {kA}, {}},  // a child's filter does not hold its parent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.categories.size()));
    EXPECT_EQ(c.names, SearchPois(Run::kCountry, c.text, c.categories));
  }
}

// The near-by search around the POIs: names, and categories named by the
// text (their POIs in the ring), unless the request's filter leaves them
// out.
TEST_F(PoiLookupTest, NearBySearchFindsPoisByNameAndByCategoryName) {
  engine_->UpdatePosition({100, 200});
  const struct {
    const char* text;
    std::vector<uint32_t> filter;
    Lines names;
  } cases[] = {
      // The second sweep matches category names by prefix: "cafe" names
      // C, whose child B holds the bar.
      {"cafe", {}, {"cafe", "bar"}},
      {"shops", {}, {"cafe"}},        // D
      {"bars", {}, {"cafe", "bar"}},  // B, and its child A
      {"bars", {kD}, {}},             // B and A are outside the filter
      {"shops", {kD}, {"cafe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.filter.size()));
    EXPECT_EQ(c.names, SearchPois(Run::kNearBy, c.text, c.filter));
  }
}

// The full search with a place named after the comma: POIs named by the
// other block inside the place, also within a category the block names.
TEST_F(PoiLookupTest, FullSearchFindsPoisInsideTheNamedPlace) {
  const struct {
    const char* text;
    Lines names;
  } cases[] = {
      // A POI name, and in the prefix pass a category name too: "cafe"
      // names C, whose child B holds the bar; "bar" names B, whose child A
      // holds the cafe.
      {"cafe, canillo", {"cafe", "bar"}},
      {"bar, canillo", {"bar", "cafe"}},
      {"shops cafe, canillo", {"cafe", "bar"}},
      // The category step for "bars" leaves no category filter behind:
      // the name search of the block still finds the cafe.
      {"bars cafe, canillo", {"cafe", "bar"}},
      // A category alone beside a place is searched only in a one-block
      // query; without a comma the near-by search finds it first.
      {"bars, canillo", {}},
      {"shops", {"cafe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.names, SearchPois(Run::kFull, c.text));
  }
}

// A category's name finds the POIs filed under its child categories: C
// (Cafes) holds no POI itself, its child B holds the bar; the cafe, in C's
// grandchild A, is one level too far. The full search's category step runs
// in its whole-file passes for a one-block query with a separator.
TEST_F(PoiLookupTest, ACategoryNameFindsThePoisOfItsChildCategories) {
  engine_->UpdatePosition({100, 200});
  const struct {
    bool full;
    const char* text;
    Lines names;
  } cases[] = {
      {false, "cafes", {"bar"}},
      {true, "cafes,", {"bar"}},
      {false, "bars", {"bar", "cafe"}},
      {true, "bars,", {"bar", "cafe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.full ? "full search " : "near-by search ") + c.text);
    Lines names = SearchPois(c.full ? Run::kFull : Run::kNearBy, c.text);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(c.names, names);
  }
}

// With POIs asked for, the analysis counts each word among the map's POI
// names (key 128) and the resources' category names (key 512).
TEST_F(PoiLookupTest, QueryAnalysisCountsPoiNamesAndCategoryNames) {
  Engine::MapTable maps;
  ASSERT_EQ(kErrNone, maps.Construct());
  ASSERT_EQ(kErrNone, engine_->CopyMapFiles(&maps));
  SearchParameters request;
  ASSERT_EQ(kErrNone, request.Construct());
  request.resultTypeMask = KindBit(map::search::kSearchResultPoi);
  request.text.Assign("cafe, shops, canillo");
  const struct {
    Engine* engine;
    std::vector<bool> poi_names;       // per block: key 128 above 0
    std::vector<bool> category_names;  // per block: key 512 above 0
  } cases[] = {
      {engine_, {true, false, false}, {false, true, false}},
      {nullptr, {false, false, false}, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine != nullptr ? "with the engine" : "without");
    QueryAnalysis analysis;
    ASSERT_EQ(kErrNone, AnalyseQueryString(&request, maps, false, true, &analysis, c.engine));
    auto* node = analysis.blocks.Find(map_->GetProductId());
    ASSERT_NE(nullptr, node);
    std::vector<bool> poi_names;
    std::vector<bool> category_names;
    for (SearchBlock* block : *node->value) {
      auto* poi = block->probabilities.Find(kKindBitPoi);
      auto* category = block->probabilities.Find(kKindBitPoiCategory);
      poi_names.push_back(poi != nullptr && poi->value > 0.0f);
      category_names.push_back(category != nullptr && category->value > 0.0f);
    }
    EXPECT_EQ(c.poi_names, poi_names);
    EXPECT_EQ(c.category_names, category_names);
  }
}

// Three clients send searches of each kind, updates, more and stops; a
// fourth thread geocodes, picks, looks up and asks for details; a fifth
// unloads and reloads the map and its POIs. Every search request ends with
// exactly one done or cancelled reply, every stop is acknowledged once,
// and nothing is sent afterwards (the sanitizers report races and lock
// order faults).
TEST_F(PoiLookupTest, ConcurrentSearchesLookupsAndUnloadsAnswerEachRequestOnce) {
  std::atomic<uint32_t> next_id{1000};
  std::mutex staging;  // the API hands the engine one request at a time
  std::mutex issued_mutex;
  std::set<uint32_t> searches;
  std::set<uint32_t> stops;
  auto client = [&](int thread) {
    std::unique_ptr<SearchParameters> request(new SearchParameters());
    ASSERT_EQ(kErrNone, request->Construct());
    api::CountryItemIdentifier andorra;
    andorra.SetCountryId(20);
    for (int round = 0; round < 24; ++round) {
      const uint32_t id = next_id++;
      ErrorType error_ck = kErrNone;
      bool search = true;
      std::lock_guard<std::mutex> hold(staging);
      const int step = (round + thread) % 6;
      if (step < 3) {
        request->Reset();
        request->receiver = &replies_;
        request->invokeId = id;
        request->resultTypeMask = KindBit(1) | KindBit(3) | KindBit(8);
        request->text.Assign(round % 2 == 0 ? "cafe" : "carrer, canillo");
        ASSERT_EQ(kErrNone, request->AddWindowSize(request->resultTypeMask, 3));
        if (step == 0) {
          ASSERT_EQ(kErrNone, request->countries.PushBack(andorra));
        }
        ASSERT_EQ(kErrNone, engine_->SetSearchParameters(*request));
        error_ck = step == 0 ? engine_->StartSearch()
                             : step == 1 ? engine_->StartNearBySearch() : engine_->StartFullSearch();
      } else if (step == 3) {
        error_ck = engine_->UpdateSearch(id, Engine::String("caf"));
      } else if (step == 4) {
        error_ck = engine_->MoreResults(id, 2, KindBit(8));
      } else {
        search = false;
        error_ck = engine_->StopSearch(id);
      }
      if (error_ck == kErrNone) {
        std::lock_guard<std::mutex> hold(issued_mutex);
        (search ? searches : stops).insert(id);
      }
    }
  };
  // The look-ups answer to their own receiver: they are synchronous.
  DetailsReplies lookups;
  auto looker = [&] {
    GeocodingAddress address;
    address.street.Assign("carrer major");
    address.city.Assign("canillo");
    std::unique_ptr<api::GenericMapItemIdentifier> bar(new api::GenericMapItemIdentifier(api::ItemIdentifier::kPoi));
    bar->SetMapId(7);
    bar->SetElementId(kBarPoi);
    container::List<api::ItemIdentifier*> ids;
    ASSERT_EQ(kErrNone, ids.Construct());
    ASSERT_EQ(kErrNone, ids.PushBack(bar.get()));
    for (int round = 0; round < 30; ++round) {
      // A map that is away meanwhile is no failure here.
      Geocode(engine_, &lookups, 1, address);
      engine_->PickIdAround(&lookups, 2, {100, 200}, 0x83, true, false, -1, nullptr);
      engine_->Get(&lookups, 3, ids, 0xFFFF);
      engine_->GetPoiDetails(&lookups, 4, kCafePoi, 32, 0xFFFF);
      ReverseGeocoding(engine_, &lookups, 5, {100, 200}, KindBit(1), true, false, true);
    }
  };
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 3; ++thread) threads.emplace_back(client, thread);
  threads.emplace_back(looker);
  threads.emplace_back([&] {
    for (int round = 0; round < 10; ++round) {
      EXPECT_EQ(kErrNone, engine_->Unload(pois_file_));
      EXPECT_EQ(kErrNone, engine_->Unload(map_));
      EXPECT_EQ(kErrNone, engine_->Load(map_));
      EXPECT_EQ(kErrNone, engine_->Load(pois_file_));
    }
  });
  for (std::thread& thread : threads) thread.join();
  Engine::OnThreadStop(engine_);

  auto counts = replies_.CountReplies();
  std::map<uint32_t, int>& finals = counts.finals;
  std::map<uint32_t, int>& statuses = counts.statuses;
  for (uint32_t id : searches) EXPECT_EQ(1, finals[id]) << id;
  for (uint32_t id : stops) EXPECT_EQ(1, statuses[id]) << id;
  for (const auto& entry : finals) EXPECT_EQ(1u, searches.count(entry.first)) << entry.first;
  const size_t sent = replies_.Lines().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sent, replies_.Lines().size());
}

// Category matches are ordered by their number of query words, most first,
// and among equal counts the later match first.
class PoiCategoryRankingTest : public memory::testing::MemoryManagerFixture {};

TEST_F(PoiCategoryRankingTest, MoreWordsFirstThenLaterFirst) {
  const std::vector<uint32_t> word_counts = {1, 2, 1, 3, 2};
  map::AutoReleasePointerList<resources::PoiResourceResult> owned;
  ASSERT_EQ(kErrNone, owned.Construct());
  container::List<resources::PoiResourceResult*> list;
  ASSERT_EQ(kErrNone, list.Construct());
  for (uint32_t words : word_counts) {
    auto* result = new resources::PoiResourceResult();
    ASSERT_EQ(kErrNone, result->Construct());
    ASSERT_EQ(kErrNone, owned.PushBack(result));
    for (uint32_t i = 0; i < words; ++i) ASSERT_EQ(kErrNone, result->words.PushBack(Engine::String("w")));
    ASSERT_EQ(kErrNone, list.PushBack(result));
  }
  Engine::PoiCategoryRanking ranked;
  ASSERT_EQ(kErrNone, Engine::RankPoiCategorySearchResults(list, &ranked));
  std::vector<resources::PoiResourceResult*> order;
  Engine::PoiCategoryRanking::DepthFirstIterator walk;
  ASSERT_EQ(kErrNone, ranked.CreateDepthFirstIterator(&walk));
  while (auto* node = walk.Next()) order.push_back(node->value);
  std::vector<resources::PoiResourceResult*> by_index;
  for (resources::PoiResourceResult* result : list) by_index.push_back(result);
  EXPECT_EQ((std::vector<resources::PoiResourceResult*>{by_index[3], by_index[4], by_index[1], by_index[2],
                                                         by_index[0]}),
            order);
}

}  // namespace
}  // namespace search
}  // namespace libqeld

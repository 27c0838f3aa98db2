// The search engine over the generator's Andorra and Monaco products with
// their POI products: the country list holds each product's countries,
// under the names the generator gives them (a level-2 boundary's name, the
// dataset code for what no boundary encloses); full searches of
// street names find those streets, and every street sent comes back from
// the item lookup with the same type and name; reverse geocoding of a
// point on a named way names a street.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/reverse_geocoding.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/testkit/search_content_builder.h"
#include "tools/testkit/search_replies.h"

namespace roadmapgen {
namespace testing {
namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
namespace search = libqeld::search;

// The extract's named highway ways with one inner point each (lon, lat of
// the way's middle node).
struct ExtractScan : osmium::handler::Handler {
  std::map<std::string, std::pair<double, double>> ways;
  void way(const osmium::Way& way) {
    const char* name = way.tags()["name"];
    if (way.tags()["highway"] == nullptr || name == nullptr || way.nodes().size() < 2) return;
    const osmium::NodeRef& middle = way.nodes()[way.nodes().size() / 2];
    if (middle.location().valid()) ways.emplace(name, std::make_pair(middle.location().lon(), middle.location().lat()));
  }
};

// Keeps the type and name of every result sent, and the identifier of the
// street results.
class Replies : public testkit::RecordingSearchReplies {
 public:
  struct Sent {
    uint32_t type;
    std::string name;
    uint16_t map;
    uint64_t element;
  };
  ErrorType SendResult(uint32_t invoke_id, libqeld::map::search::SearchResult* result, uint32_t field_set) override {
    Record(result);
    return RecordingSearchReplies::SendResult(invoke_id, result, field_set);
  }
  ErrorType SendResultsAsArrray(uint32_t invoke_id, const ResultList& results, uint32_t field_set) override {
    for (libqeld::map::search::SearchResult* result : results) Record(result);
    return RecordingSearchReplies::SendResultsAsArrray(invoke_id, results, field_set);
  }
  std::vector<Sent> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Sent> out;
    out.swap(sent_);
    return out;
  }

 private:
  void Record(libqeld::map::search::SearchResult* result) {
    libqeld::map::AbstractName* name = result->GetPrimaryName();
    Sent one{*result->GetIdentifierType(), name != nullptr ? name->text.GetText() : "", 0, 0};
    if (one.type == 1) {
      auto* street = dynamic_cast<libqeld::api::GenericMapItemIdentifier*>(result);
      if (street != nullptr) {
        one.map = street->GetMapId();
        one.element = street->GetElementId();
      }
    }
    std::lock_guard<std::mutex> hold(mutex_);
    sent_.push_back(one);
  }
  std::mutex mutex_;
  std::vector<Sent> sent_;
};

// An extract, the stem of the products built of it and the country code
// they are built with.
struct Extract {
  const char* file;
  const char* stem;
  const char* country;
};
const Extract kExtracts[] = {{"andorra.osm.pbf", "andorra", "AND"}, {"monaco.osm.gz", "monaco", "MCO"}};

class SearchEngineExtractTest : public ProductCheck, public ::testing::WithParamInterface<const Extract*> {
 protected:
  void SetUp() override {
    ProductCheck::SetUp();
    static std::map<std::string, ExtractScan> scans;
    auto found = scans.find(GetParam()->file);
    if (found == scans.end()) {
      using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
      Index index;
      osmium::handler::NodeLocationsForWays<Index> locations(index);
      osmium::io::Reader reader(std::string(ROADMAPGEN_OSM_DIR) + "/" + GetParam()->file);
      ExtractScan scan;
      osmium::apply(reader, locations, scan);
      reader.close();
      found = scans.emplace(GetParam()->file, std::move(scan)).first;
    }
    scan_ = &found->second;
    const std::string dir = std::string(ROADMAPGEN_FIXTURE_DIR) + "/poi_" + GetParam()->stem + "/";
    map_ = CreateOk(dir + GetParam()->stem + ".map", kMapId);
    ASSERT_NE(nullptr, map_);
    pois_ = CreateOk(dir + GetParam()->stem + ".poi", 2);
    ASSERT_NE(nullptr, pois_);
    engine_ = new search::Engine();
    ASSERT_EQ(kErrNone, engine_->Construct(nullptr));
    ASSERT_EQ(kErrNone, engine_->Load(map_));
    ASSERT_EQ(kErrNone, engine_->Load(pois_));
  }
  void TearDown() override {
    if (engine_ != nullptr) {
      search::Engine::OnThreadStop(engine_);
      delete engine_;
    }
    if (pois_ != nullptr) pois_->Release();
    if (map_ != nullptr) map_->Release();
    ProductCheck::TearDown();
  }

  // Runs a request of `mask` (one window of `window`) to its final reply.
  std::vector<Replies::Sent> Run(const char* text, uint32_t mask, uint32_t window, bool list_countries) {
    search::SearchParameters request;
    EXPECT_EQ(kErrNone, request.Construct());
    request.receiver = &replies_;
    request.invokeId = ++invoke_;
    request.resultTypeMask = mask;
    request.text.Assign(text);
    EXPECT_EQ(kErrNone, request.AddWindowSize(mask, window));
    if (list_countries) {
      EXPECT_EQ(kErrNone, engine_->ListCountries(request));
    } else {
      EXPECT_EQ(kErrNone, engine_->SetSearchParameters(request));
      EXPECT_EQ(kErrNone, engine_->StartFullSearch());
    }
    EXPECT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0", 60));
    return replies_.Take();
  }

  const ExtractScan* scan_ = nullptr;
  libqeld::products::File* map_ = nullptr;
  libqeld::products::File* pois_ = nullptr;
  search::Engine* engine_ = nullptr;
  Replies replies_;
  uint32_t invoke_ = 0;
};

TEST_P(SearchEngineExtractTest, TheCountryListHoldsTheProductsCountries) {
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(std::string(ROADMAPGEN_OSM_DIR) + "/" + GetParam()->file, GetParam()->country, &network,
                        &report, &message))
      << message;
  const AreaNumbers numbers = NumberAreas(network);
  std::vector<std::string> expected, got;
  for (size_t a = 0; a < numbers.areas.size(); ++a) {
    if (numbers.areas[a].parent < 0) expected.push_back(testkit::SearchContentBuilder::Fold(numbers.areas[a].name));
  }
  // The dataset's country is among them in both extracts: neither holds a
  // closed boundary of every road's country.
  EXPECT_NE(expected.end(), std::find(expected.begin(), expected.end(),
                                      testkit::SearchContentBuilder::Fold(GetParam()->country)));
  const auto sent = Run("", search::KindBit(4), 10, true);
  for (const auto& one : sent) {
    EXPECT_EQ(4u, one.type) << one.name;
    got.push_back(testkit::SearchContentBuilder::Fold(one.name));
  }
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(expected, got);
}

TEST_P(SearchEngineExtractTest, StreetNamesFindTheirStreetsWhichComeBackFromTheLookup) {
  ASSERT_GT(scan_->ways.size(), 20u);
  size_t index = 0, found_self = 0, tried = 0;
  for (const auto& way : scan_->ways) {
    if (index++ % 25 != 0) continue;
    const std::string folded = testkit::SearchContentBuilder::Fold(way.first);
    const auto sent = Run(folded.c_str(), search::KindBit(1), 10, false);
    if (sent.empty()) continue;  // a class the generator does not import
    ++tried;
    bool self = false;
    libqeld::container::List<libqeld::api::ItemIdentifier*> ids;
    ASSERT_EQ(kErrNone, ids.Construct());
    std::vector<std::unique_ptr<libqeld::api::GenericMapItemIdentifier>> owned;
    for (const auto& one : sent) {
      ASSERT_EQ(1u, one.type) << one.name;
      self = self || testkit::SearchContentBuilder::Fold(one.name) == folded;
      owned.emplace_back(new libqeld::api::GenericMapItemIdentifier(libqeld::api::ItemIdentifier::kStreet));
      owned.back()->SetMapId(one.map);
      owned.back()->SetElementId(one.element);
      ASSERT_EQ(kErrNone, ids.PushBack(owned.back().get()));
    }
    found_self += self ? 1 : 0;
    // The lookup gives every street back, in order, with its name.
    ASSERT_EQ(kErrNone, engine_->Get(&replies_, 900, ids, 0xFFFF));
    const auto back = replies_.Take();
    ASSERT_EQ(sent.size(), back.size()) << way.first;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].type, back[i].type);
      EXPECT_EQ(sent[i].name, back[i].name);
    }
  }
  ASSERT_GT(tried, 3u);
  EXPECT_EQ(tried, found_self);
}

TEST_P(SearchEngineExtractTest, APointOnANamedWayIsNamedByAStreet) {
  size_t index = 0, named = 0, tried = 0;
  for (const auto& way : scan_->ways) {
    if (index++ % 25 != 0) continue;
    libqeld::map::units::Point2D point = {0, 0};
    const libqeld::map::WgsPoint2D wgs = {static_cast<float>(way.second.first), static_cast<float>(way.second.second)};
    ASSERT_EQ(kErrNone, libqeld::map::units::Convert(wgs, &point));
    ++tried;
    if (search::ReverseGeocoding(engine_, &replies_, 7, point, search::KindBit(1), true, false, true) != kErrNone) {
      replies_.Take();
      continue;
    }
    const auto sent = replies_.Take();
    for (const auto& one : sent) named += one.type == 1 && !one.name.empty() ? 1 : 0;
  }
  ASSERT_GT(tried, 3u);
  // Ways of classes the generator leaves out may lie beside unnamed roads:
  // most points are named.
  EXPECT_GT(named * 2, tried);
}

INSTANTIATE_TEST_SUITE_P(Extracts, SearchEngineExtractTest, ::testing::ValuesIn([] {
                           std::vector<const Extract*> all;
                           for (const Extract& extract : kExtracts) all.push_back(&extract);
                           return all;
                         }()),
                         [](const ::testing::TestParamInfo<const Extract*>& info) {
                           return std::string(info.param->stem);
                         });

}  // namespace
}  // namespace testing
}  // namespace roadmapgen

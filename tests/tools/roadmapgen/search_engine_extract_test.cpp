// The search engine over the generator's Andorra and Monaco products with
// their POI products: the country list holds each product's countries,
// under the names the generator gives them (a level-2 boundary's name, the
// dataset code for what no boundary encloses); full searches of
// street names find those streets, and every street sent comes back from
// the item lookup with the same type and name; reverse geocoding of a
// point on a named way names a street. Queries made from the extract's own
// names (streets of one area with the area's name in one block, seeded
// word orders and edits; place names alone) head their windows and come back from the
// lookup unchanged; geocoded streets land within 30 m of their ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/geocoding.h"
#include "libqeld/search/reverse_geocoding.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/country.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/formats/search_content_builder.h"
#include "tools/harness/search_replies.h"

namespace roadmapgen {
namespace testing {
namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
namespace search = libqeld::search;

using Polyline = std::vector<std::pair<double, double>>;  // lon, lat

// The place kinds the generator turns into settlements.
bool IsSettlementPlace(const char* kind) {
  static const char* const kKinds[] = {"city",   "town",         "village",          "hamlet",
                                       "suburb", "neighbourhood", "isolated_dwelling"};
  for (const char* one : kKinds) {
    if (std::strcmp(one, kind) == 0) return true;
  }
  return false;
}

// The extract's named highway ways with one inner point each (lon, lat of
// the way's middle node) and their lines by name; its named place nodes of
// the settlement kinds, and the box of every highway node.
struct ExtractScan : osmium::handler::Handler {
  struct Place {
    std::string name;
    double lon, lat;
  };
  std::map<std::string, std::pair<double, double>> ways;
  std::map<std::string, std::vector<Polyline>> lines;
  // Every highway way with its name ("" without one).
  std::vector<std::pair<std::string, Polyline>> every_way;
  std::vector<Place> places;
  double min_lon = 1e9, min_lat = 1e9, max_lon = -1e9, max_lat = -1e9;

  void node(const osmium::Node& node) {
    const char* name = node.tags()["name"];
    const char* kind = node.tags()["place"];
    if (name == nullptr || kind == nullptr || !IsSettlementPlace(kind) || !node.location().valid()) return;
    places.push_back({name, node.location().lon(), node.location().lat()});
  }
  void way(const osmium::Way& way) {
    if (way.tags()["highway"] == nullptr) return;
    Polyline line;
    for (const osmium::NodeRef& node : way.nodes()) {
      if (!node.location().valid()) continue;
      line.emplace_back(node.location().lon(), node.location().lat());
      min_lon = std::min(min_lon, node.location().lon());
      max_lon = std::max(max_lon, node.location().lon());
      min_lat = std::min(min_lat, node.location().lat());
      max_lat = std::max(max_lat, node.location().lat());
    }
    const char* name = way.tags()["name"];
    if (line.size() >= 2) every_way.emplace_back(name != nullptr ? name : "", line);
    if (name == nullptr || way.nodes().size() < 2) return;
    const osmium::NodeRef& middle = way.nodes()[way.nodes().size() / 2];
    if (middle.location().valid()) ways.emplace(name, std::make_pair(middle.location().lon(), middle.location().lat()));
    if (line.size() >= 2) lines[name].push_back(line);
  }
  // The settlements the generator keeps: places within the highway box.
  void KeepPlacesInBox() {
    std::vector<Place> inside;
    for (const Place& place : places) {
      if (place.lon >= min_lon && place.lon <= max_lon && place.lat >= min_lat && place.lat <= max_lat) {
        inside.push_back(place);
      }
    }
    places.swap(inside);
  }
};

// Keeps the type and name of every result sent, and the identifier of the
// street results.
class Replies : public harness::RecordingSearchReplies {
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

constexpr double kEarth = 6371008.8;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

double Haversine(double lon1, double lat1, double lon2, double lat2) {
  const double a = std::sin((lat2 - lat1) * kDegree / 2), b = std::sin((lon2 - lon1) * kDegree / 2);
  const double h = a * a + std::cos(lat1 * kDegree) * std::cos(lat2 * kDegree) * b * b;
  return 2 * kEarth * std::asin(std::min(1.0, std::sqrt(h)));
}

// Metres from a point to a line: every segment cut into pieces of at most
// half a metre, the nearest piece end by the haversine distance.
double MetresToLine(double lon, double lat, const Polyline& line) {
  double best = 1e30;
  for (size_t i = 1; i < line.size(); ++i) {
    const auto& a = line[i - 1];
    const auto& b = line[i];
    const int pieces = 1 + static_cast<int>(Haversine(a.first, a.second, b.first, b.second) / 0.5);
    for (int k = 0; k <= pieces; ++k) {
      const double t = static_cast<double>(k) / pieces;
      best = std::min(best, Haversine(lon, lat, a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)));
    }
  }
  return best;
}

std::vector<std::string> FoldedWords(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& word : formats::SearchContentBuilder::Words(text)) {
    const std::string folded = formats::SearchContentBuilder::Fold(word);
    if (!folded.empty()) out.push_back(folded);
  }
  return out;
}

template <class Entries>
std::string Describe(const Entries& window) {
  std::string out;
  for (const auto& one : window) out += "\n  " + one.name + " (type " + std::to_string(one.type) + ", rank " + std::to_string(one.rank) + ")";
  return out;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// How many query words begin a word of `name`.
size_t PrefixMatches(const std::vector<std::string>& query, const std::vector<std::string>& name) {
  size_t count = 0;
  for (const std::string& q : query) {
    for (const std::string& word : name) {
      if (word.compare(0, q.size(), q) == 0) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// True when `target` matches more query words by word prefix than every
// other name, no other name is a single query word, and no other name
// holds every word of one of the query's comma parts whole (the whole-word
// pass would give that name for the part).
bool StandsOut(const std::vector<std::vector<std::string>>& parts, const std::string& target,
               const std::map<std::string, std::vector<std::string>>& names) {
  std::vector<std::string> query;
  for (const auto& part : parts) query.insert(query.end(), part.begin(), part.end());
  const size_t best = PrefixMatches(query, names.at(target));
  if (best == 0) return false;
  for (const auto& other : names) {
    if (other.first == target) continue;
    if (PrefixMatches(query, other.second) >= best) return false;
    if (other.second.size() == 1 &&
        std::find(query.begin(), query.end(), other.second[0]) != query.end()) {
      return false;
    }
    for (const auto& part : parts) {
      const bool all = std::all_of(part.begin(), part.end(), [&other](const std::string& word) {
        return std::find(other.second.begin(), other.second.end(), word) != other.second.end();
      });
      if (all) return false;
    }
  }
  return true;
}

// True when, in query order, the first word that is a whole word of some
// street's name is a word of the target's name alone. Without a comma the
// full search ends with one-word blocks searched first to last while the
// street window still has room, each street found by its first matching
// block: a query whose changed word leaves the target no block of all its
// words is answered by the first block that names any street.
bool FirstWholeWordIsTargets(const std::vector<std::string>& words, const std::string& target,
                             const std::map<std::string, std::vector<std::string>>& names) {
  for (const std::string& word : words) {
    bool any = false, others = false;
    for (const auto& name : names) {
      if (std::find(name.second.begin(), name.second.end(), word) == name.second.end()) continue;
      any = true;
      others = others || name.first != target;
    }
    if (any) return !others;
  }
  return false;
}

// True when, after an edit, another street holds every street word of the
// query that is still a whole word of the target's name: the whole-word
// block of those words finds both streets at one rank, and the word-prefix
// pass that recovers the edited word does not raise the target above it.
bool AnotherHoldsTheWholeWords(const std::vector<std::string>& street_words, const std::string& target,
                               const std::map<std::string, std::vector<std::string>>& names) {
  const std::vector<std::string>& mine = names.at(target);
  std::vector<std::string> whole;
  for (const std::string& word : street_words) {
    if (std::find(mine.begin(), mine.end(), word) != mine.end()) whole.push_back(word);
  }
  if (whole.empty()) return false;
  for (const auto& other : names) {
    if (other.first == target) continue;
    if (std::all_of(whole.begin(), whole.end(), [&other](const std::string& word) {
          return std::find(other.second.begin(), other.second.end(), word) != other.second.end();
        })) {
      return true;
    }
  }
  return false;
}

// True when no highway way of another name (or of none) passes within
// `metres` of the point.
bool AloneNear(const ExtractScan& scan, double lon, double lat, const std::string& name, double metres) {
  const double margin = metres / 50000.0;  // degrees, generously
  for (const auto& way : scan.every_way) {
    if (way.first == name) continue;
    double min_lon = 1e9, min_lat = 1e9, max_lon = -1e9, max_lat = -1e9;
    for (const auto& point : way.second) {
      min_lon = std::min(min_lon, point.first);
      max_lon = std::max(max_lon, point.first);
      min_lat = std::min(min_lat, point.second);
      max_lat = std::max(max_lat, point.second);
    }
    if (lon < min_lon - margin || lon > max_lon + margin || lat < min_lat - margin || lat > max_lat + margin) continue;
    if (MetresToLine(lon, lat, way.second) < metres) return false;
  }
  return true;
}

// True when a word begins a word of a settlement's name. Settlements are
// points, not areas that hold streets: a street word that names one turns
// the search to the settlement's area, where the street is not filed.
bool NamesASettlement(const std::vector<std::string>& words, const std::vector<std::string>& settlement_words) {
  return PrefixMatches(words, settlement_words) != 0;
}

// The generator's model of the extract, read once per extract.
const Network& ImportedNetwork(const Extract& extract) {
  static std::map<std::string, Network> networks;
  auto found = networks.find(extract.file);
  if (found == networks.end()) {
    Network network;
    ImportReport report;
    std::string message;
    EXPECT_TRUE(ImportOsm(std::string(ROADMAPGEN_OSM_DIR) + "/" + extract.file, extract.country, &network, &report,
                          &message))
        << message;
    found = networks.emplace(extract.file, std::move(network)).first;
  }
  return found->second;
}

// The streets whose every edge lies in one boundary's area, whose name no
// other area shares after folding. Street name -> area name.
std::map<std::string, std::set<int32_t>> StreetAreas(const Network& network) {
  std::map<std::string, std::set<int32_t>> areas;
  for (const Edge& edge : network.edges) {
    if (edge.name >= 0) areas[network.names[static_cast<size_t>(edge.name)]].insert(edge.area);
  }
  return areas;
}

std::map<std::string, std::string> StreetsInOneArea(const Network& network) {
  std::map<std::string, int> place_names;
  for (const Area& area : network.areas) ++place_names[Join(FoldedWords(area.name))];
  std::map<std::string, std::string> out;
  for (const auto& street : StreetAreas(network)) {
    if (street.second.size() != 1) continue;
    const int32_t area = *street.second.begin();
    if (area < 0 || network.areas[static_cast<size_t>(area)].whole_map) continue;
    const std::string& name = network.areas[static_cast<size_t>(area)].name;
    if (place_names[Join(FoldedWords(name))] == 1) out[street.first] = name;
  }
  return out;
}

// A query of the street's and the place's words in one block, with one
// seeded change.
enum QueryEdit { kWhole, kLastLetterDropped, kLetterChanged };

struct Query {
  std::vector<std::string> street;
  std::vector<std::string> place;
  bool placeFirst = false;
  std::vector<std::string> Words() const {
    std::vector<std::string> words = placeFirst ? place : street;
    const std::vector<std::string>& rest = placeFirst ? street : place;
    words.insert(words.end(), rest.begin(), rest.end());
    return words;
  }
  std::string Text() const { return Join(Words()); }
};

// The street's words in a seeded order, the place's before or after them,
// no comma between; the edit on a seeded word (a dropped last letter on any
// word of four letters or more, a changed letter on a street word of three
// letters or more, the street of two words or more). False when no word
// suits the edit.
bool MakeQuery(const std::string& street, const std::string& place, QueryEdit edit, std::mt19937* random,
               Query* out) {
  Query query;
  query.street = FoldedWords(street);
  query.place = FoldedWords(place);
  if (query.street.empty() || query.place.empty()) return false;
  std::shuffle(query.street.begin(), query.street.end(), *random);
  query.placeFirst = ((*random)() & 1) != 0;
  auto letters = [](const std::string& word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  std::vector<std::string*> suitable;
  for (std::string& word : query.street) {
    if (edit == kLastLetterDropped && word.size() >= 4 && letters(word)) suitable.push_back(&word);
    if (edit == kLetterChanged && query.street.size() >= 2 && word.size() >= 3 && letters(word)) {
      suitable.push_back(&word);
    }
  }
  for (std::string& word : query.place) {
    if (edit == kLastLetterDropped && word.size() >= 4 && letters(word)) suitable.push_back(&word);
  }
  if (edit != kWhole) {
    if (suitable.empty()) return false;
    std::string& word = *suitable[(*random)() % suitable.size()];
    if (edit == kLastLetterDropped) {
      word.pop_back();
    } else {
      const size_t at = (*random)() % word.size();
      word[at] = static_cast<char>('a' + (word[at] - 'a' + 1 + (*random)() % 25) % 26);
    }
  }
  *out = query;
  return true;
}

// Follows the windows of one request: every result sent with its rank,
// later ranks and withdrawals, and what identifies it for the lookup.
class WindowReplies : public harness::RecordingSearchReplies {
 public:
  struct Entry {
    uint32_t type = 0;
    std::string name;
    uint64_t rank = 0;
    bool removed = false;
    uint16_t map = 0;
    uint64_t element = 0;
    uint32_t country = 0;
    libqeld::map::units::Point2D location = {0, 0};
  };
  ErrorType SendResult(uint32_t invoke_id, libqeld::map::search::SearchResult* result, uint32_t field_set) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Entry entry;
      entry.type = *result->GetIdentifierType();
      libqeld::map::AbstractName* name = result->GetPrimaryName();
      entry.name = name != nullptr ? name->text.GetText() : "";
      entry.rank = result->rank;
      entry.location = result->location;
      if (auto* generic = dynamic_cast<libqeld::api::GenericMapItemIdentifier*>(result->GetItemIdentifier())) {
        entry.map = generic->GetMapId();
        entry.element = generic->GetElementId();
      }
      if (auto* country = dynamic_cast<libqeld::api::CountryItemIdentifier*>(result->GetItemIdentifier())) {
        entry.country = country->GetCountryId();
      }
      live_[result] = entry;
      order_.push_back(entry);
    }
    return RecordingSearchReplies::SendResult(invoke_id, result, field_set);
  }
  ErrorType SendUpadteRank(uint32_t invoke_id, const ResultList& results) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (libqeld::map::search::SearchResult* result : results) {
        auto found = live_.find(result);
        if (found != live_.end()) found->second.rank = result->rank;
      }
    }
    return RecordingSearchReplies::SendUpadteRank(invoke_id, results);
  }
  ErrorType SendRemoveResult(uint32_t invoke_id, const ResultList& results) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (libqeld::map::search::SearchResult* result : results) {
        auto found = live_.find(result);
        if (found != live_.end()) found->second.removed = true;
      }
    }
    return RecordingSearchReplies::SendRemoveResult(invoke_id, results);
  }
  // The results of the given types still in their windows, best first.
  std::vector<Entry> Window(std::set<uint32_t> types) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Entry> out;
    for (const auto& one : live_) {
      if (!one.second.removed && types.count(one.second.type) != 0) out.push_back(one.second);
    }
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
    return out;
  }
  // Every result sent one by one, in order.
  std::vector<Entry> Sent() {
    std::lock_guard<std::mutex> hold(mutex_);
    return order_;
  }
  void Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    live_.clear();
    order_.clear();
    Clear();
  }

 private:
  std::mutex mutex_;
  std::map<libqeld::map::search::SearchResult*, Entry> live_;
  std::vector<Entry> order_;
};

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
      scan.KeepPlacesInBox();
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

  // A full search of `text` with a window of 10 for streets and one of 10
  // for settlements and areas, followed to its final reply.
  void RunWindows(const std::string& text, WindowReplies* replies) {
    replies->Reset();
    search::SearchParameters request;
    ASSERT_EQ(kErrNone, request.Construct());
    request.receiver = replies;
    request.invokeId = ++invoke_;
    request.resultTypeMask = search::KindBit(1) | search::KindBit(2) | search::KindBit(3);
    request.text.Assign(text.c_str());
    ASSERT_EQ(kErrNone, request.AddWindowSize(search::KindBit(1), 10));
    ASSERT_EQ(kErrNone, request.AddWindowSize(search::KindBit(2) | search::KindBit(3), 10));
    ASSERT_EQ(kErrNone, engine_->SetSearchParameters(request));
    ASSERT_EQ(kErrNone, engine_->StartFullSearch());
    ASSERT_TRUE(replies->WaitFor("done " + std::to_string(invoke_) + " 0", 60)) << text;
  }

  // Looks every result up again: each comes back with its type, name and
  // location, in order.
  void ExpectLookupGivesBack(const std::vector<WindowReplies::Entry>& sent, const std::string& what) {
    libqeld::container::List<libqeld::api::ItemIdentifier*> ids;
    ASSERT_EQ(kErrNone, ids.Construct());
    std::vector<std::unique_ptr<libqeld::api::MapItemIdentifier>> owned;
    std::vector<WindowReplies::Entry> asked;
    for (const WindowReplies::Entry& one : sent) {
      if (one.type == 4) {
        auto* country = new libqeld::api::CountryItemIdentifier();
        country->SetCountryId(one.country);
        owned.emplace_back(country);
      } else {
        auto* generic = new libqeld::api::GenericMapItemIdentifier(one.type);
        generic->SetMapId(one.map);
        generic->SetElementId(one.element);
        owned.emplace_back(generic);
      }
      ASSERT_EQ(kErrNone, ids.PushBack(owned.back().get()));
      asked.push_back(one);
    }
    WindowReplies back;
    ASSERT_EQ(kErrNone, engine_->Get(&back, 900, ids, 0xFFFF)) << what;
    const std::vector<WindowReplies::Entry> got = back.Sent();
    ASSERT_EQ(asked.size(), got.size()) << what;
    const std::map<std::string, std::set<int32_t>> areas = StreetAreas(ImportedNetwork(*GetParam()));
    for (size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(asked[i].type, got[i].type) << what;
      EXPECT_EQ(asked[i].name, got[i].name) << what;
      // A street identifier names the street, not the area it was found
      // in: the lookup answers a street of several areas by its first one.
      const auto street = areas.find(asked[i].name);
      if (asked[i].type == 1 && street != areas.end() && street->second.size() > 1) continue;
      EXPECT_EQ(asked[i].location.x, got[i].location.x) << what << ": " << asked[i].name;
      EXPECT_EQ(asked[i].location.y, got[i].location.y) << what << ": " << asked[i].name;
    }
  }

  // True when a full search of the whole folded name sends a street of
  // that name (the generator leaves some highway classes out).
  bool InProduct(const std::string& street) {
    const std::string folded = Join(FoldedWords(street));
    for (const auto& one : Run(folded.c_str(), search::KindBit(1), 10, false)) {
      if (Join(FoldedWords(one.name)) == folded) return true;
    }
    return false;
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
    // The nameless area of the roads outside every country (Monaco's
    // neighbours) names no country.
    if (numbers.areas[a].parent < 0 && !numbers.areas[a].name.empty()) {
      expected.push_back(formats::SearchContentBuilder::Fold(numbers.areas[a].name));
    }
  }
  // The dataset's country is among them in both extracts, by its name:
  // from its level-2 boundary, or from ISO 3166 where none closes.
  roadmapgen::Country iso;
  ASSERT_TRUE(roadmapgen::FindCountry(GetParam()->country, roadmapgen::kIso3166Table, &iso, &message)) << message;
  EXPECT_NE(expected.end(),
            std::find(expected.begin(), expected.end(), formats::SearchContentBuilder::Fold(iso.name)));
  const auto sent = Run("", search::KindBit(4), 10, true);
  for (const auto& one : sent) {
    EXPECT_EQ(4u, one.type) << one.name;
    got.push_back(formats::SearchContentBuilder::Fold(one.name));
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
    const std::string folded = formats::SearchContentBuilder::Fold(way.first);
    const auto sent = Run(folded.c_str(), search::KindBit(1), 10, false);
    if (sent.empty()) continue;  // a class the generator does not import
    ++tried;
    bool self = false;
    libqeld::container::List<libqeld::api::ItemIdentifier*> ids;
    ASSERT_EQ(kErrNone, ids.Construct());
    std::vector<std::unique_ptr<libqeld::api::GenericMapItemIdentifier>> owned;
    for (const auto& one : sent) {
      ASSERT_EQ(1u, one.type) << one.name;
      self = self || formats::SearchContentBuilder::Fold(one.name) == folded;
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

// Streets that lie in one area, asked for by their words and the area's
// name in one block, in seeded orders, whole, with a word's last letter dropped or with
// one letter of a street word changed: when no other street of the extract
// matches as many of the query's words by word prefix (nor is named as one
// of them), the street heads the street window at the final reply; every
// result sent comes back from the lookup unchanged.
TEST_P(SearchEngineExtractTest, StreetAndPlaceQueriesWithSeededEditsHeadTheStreetWindow) {
  const std::map<std::string, std::string> streets = StreetsInOneArea(ImportedNetwork(*GetParam()));
  std::map<std::string, std::vector<std::string>> all_streets;
  for (const auto& line : scan_->lines) all_streets[line.first] = FoldedWords(line.first);
  std::vector<std::string> settlement_words;
  for (const auto& place : scan_->places) {
    for (const std::string& word : FoldedWords(place.name)) settlement_words.push_back(word);
  }
  std::vector<std::pair<std::string, std::string>> pool(streets.begin(), streets.end());
  std::mt19937 random(20261213u + static_cast<uint32_t>(std::strlen(GetParam()->stem)));
  std::shuffle(pool.begin(), pool.end(), random);
  std::map<QueryEdit, size_t> asked;
  size_t street_count = 0;
  WindowReplies replies;
  for (const auto& street : pool) {
    if (street_count == 16) break;
    if (!InProduct(street.first)) continue;
    bool used = false;
    for (QueryEdit edit : {kWhole, kLastLetterDropped, kLetterChanged}) {
      Query query;
      if (!MakeQuery(street.first, street.second, edit, &random, &query)) continue;
      if (!StandsOut({query.Words()}, street.first, all_streets)) continue;
      if (NamesASettlement(query.street, settlement_words)) continue;
      if (edit == kLetterChanged && !FirstWholeWordIsTargets(query.Words(), street.first, all_streets)) continue;
      if (edit != kWhole && AnotherHoldsTheWholeWords(query.street, street.first, all_streets)) continue;
      const std::string text = query.Text();
      SCOPED_TRACE("\"" + text + "\" for " + street.first + " in " + street.second);
      ASSERT_NO_FATAL_FAILURE(RunWindows(text, &replies));
      const auto window = replies.Window({1});
      ASSERT_FALSE(window.empty());
      EXPECT_EQ(Join(FoldedWords(street.first)), Join(FoldedWords(window[0].name))) << Describe(window);
      if (window.size() > 1) {
        EXPECT_LT(window[0].rank, window[1].rank) << window[1].name;
      }
      ASSERT_NO_FATAL_FAILURE(ExpectLookupGivesBack(replies.Sent(), text));
      ++asked[edit];
      used = true;
    }
    street_count += used ? 1 : 0;
  }
  // Each kind of query was asked several times.
  for (QueryEdit edit : {kWhole, kLastLetterDropped, kLetterChanged}) EXPECT_GE(asked[edit], 3u) << edit;
}

// A settlement's name alone, whole or without its last letter, heads the
// settlement and area window when no other settlement matches as many of
// its words by prefix.
TEST_P(SearchEngineExtractTest, APlaceNameAloneHeadsTheSettlementWindow) {
  std::map<std::string, std::vector<std::string>> all_places;
  for (const auto& place : scan_->places) all_places[place.name] = FoldedWords(place.name);
  all_places[GetParam()->country] = FoldedWords(GetParam()->country);
  size_t asked = 0;
  WindowReplies replies;
  for (const auto& place : all_places) {
    if (place.first == GetParam()->country || place.second.empty()) continue;
    for (bool drop : {false, true}) {
      std::vector<std::string> words = place.second;
      if (drop) {
        if (words.back().size() < 4) continue;
        words.back().pop_back();
      }
      if (!StandsOut({words}, place.first, all_places)) continue;
      const std::string text = Join(words);
      SCOPED_TRACE("\"" + text + "\" for " + place.first);
      ASSERT_NO_FATAL_FAILURE(RunWindows(text, &replies));
      const auto window = replies.Window({2, 3});
      ASSERT_FALSE(window.empty());
      EXPECT_EQ(Join(place.second), Join(FoldedWords(window[0].name))) << Describe(window);
      if (window.size() > 1) {
        EXPECT_LT(window[0].rank, window[1].rank) << window[1].name;
      }
      ASSERT_NO_FATAL_FAILURE(ExpectLookupGivesBack(replies.Sent(), text));
      ++asked;
    }
  }
  EXPECT_GE(asked, 4u);
}

// Geocoding a street with the area it lies in as its place gives a point
// within 30 m of a way of that name (the test's own haversine distance to
// the extract's ways); a point on one of its ways is reverse geocoded to
// it.
TEST_P(SearchEngineExtractTest, GeocodingAStreetAndItsAreaLandsOnItsWays) {
  const std::map<std::string, std::string> streets = StreetsInOneArea(ImportedNetwork(*GetParam()));
  std::map<std::string, int> folded_names;
  for (const auto& line : scan_->lines) ++folded_names[Join(FoldedWords(line.first))];
  size_t geocoded = 0, reversed = 0;
  for (const auto& street : streets) {
    // A name that folds like another's is two streets to the geocoder.
    if (folded_names[Join(FoldedWords(street.first))] != 1) continue;
    const Polyline* longest = nullptr;
    for (const Polyline& line : scan_->lines.at(street.first)) {
      if (longest == nullptr || line.size() > longest->size()) longest = &line;
    }
    search::GeocodingAddress address;
    address.street.Assign(Join(FoldedWords(street.first)).c_str());
    address.city.Assign(Join(FoldedWords(street.second)).c_str());
    harness::RecordingSearchReplies points;
    const ErrorType result = search::Geocode(engine_, &points, 31, address);
    if (result == libqeld::kErrGeocodingNotFound && !InProduct(street.first)) continue;
    SCOPED_TRACE(street.first + " in " + street.second);
    ASSERT_EQ(kErrNone, result);
    const auto lines = points.Lines();
    ASSERT_EQ(1u, lines.size());
    libqeld::map::units::Point2D at = {0, 0};
    ASSERT_EQ(2, std::sscanf(lines[0].c_str(), "point 31 %d %d", &at.x, &at.y)) << lines[0];
    libqeld::map::WgsPoint2D wgs = {0, 0};
    ASSERT_EQ(kErrNone, libqeld::map::units::Convert(at, &wgs));
    double nearest = 1e30;
    for (const Polyline& line : scan_->lines.at(street.first)) nearest = std::min(nearest, MetresToLine(wgs.lon, wgs.lat, line));
    EXPECT_LE(nearest, 30.0);
    ++geocoded;

    // The middle of the longest segment of its longest way.
    size_t segment = 1;
    for (size_t i = 2; i < longest->size(); ++i) {
      const auto& a = (*longest)[i - 1];
      const auto& b = (*longest)[i];
      const auto& c = (*longest)[segment - 1];
      const auto& d = (*longest)[segment];
      if (Haversine(a.first, a.second, b.first, b.second) > Haversine(c.first, c.second, d.first, d.second)) segment = i;
    }
    const auto& a = (*longest)[segment - 1];
    const auto& b = (*longest)[segment];
    const libqeld::map::WgsPoint2D on = {static_cast<float>((a.first + b.first) / 2),
                                         static_cast<float>((a.second + b.second) / 2)};
    // A way of another name drawn over or beside it may be the nearer road.
    if (!AloneNear(*scan_, on.lon, on.lat, street.first, 10.0)) continue;
    libqeld::map::units::Point2D point = {0, 0};
    ASSERT_EQ(kErrNone, libqeld::map::units::Convert(on, &point));
    ASSERT_EQ(kErrNone, search::ReverseGeocoding(engine_, &replies_, 32, point, search::KindBit(1), true, false, true));
    bool named = false;
    std::string names;
    for (const auto& one : replies_.Take()) {
      named = named || (one.type == 1 && Join(FoldedWords(one.name)) == Join(FoldedWords(street.first)));
      names += " '" + one.name + "'";
    }
    EXPECT_TRUE(named) << names;
    ++reversed;
  }
  EXPECT_GE(geocoded, 10u);
  EXPECT_GE(reversed, 5u);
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

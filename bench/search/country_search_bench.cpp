// The search queries of a whole road map with its POI and address-point
// products, one seeded query set per kind, each query timed on its own:
// queries, errors, misses, p50 / p99 / max CPU microseconds of the
// searching thread (and wall p50 / p99), hits per query. The kinds:
//   - street text, raw ids (StartStreetSearch with a receiver of hits) and
//     full results (StartStreetSearch, names, areas and location), 1 to 3
//     word prefixes of a street name drawn from the map's own names: the
//     street must be among the hits, and the ids must be those of a linear
//     scan of the decoded names (the peer);
//   - areas and settlements, countries and states: prefixes of the map's
//     area and settlement names (of its countries' names); each query must
//     find one;
//   - reverse geocoding at random points of the map: the nearest road
//     within 2 km (FindSnapCandidates), then ReverseGeocodingEdge for
//     streets, areas, countries, states, house numbers and postal codes;
//   - the nearest settlements within 20 km of random points;
//   - house numbers on random streets with numbers, raw
//     (GetHouseNumberEdgeAndPositionPercentage) and full results
//     (StartHouseNumberSearch); every street's number 1 must be found;
//   - the 10 nearest POIs within 1 km of random points (FindPoiCandidates):
//     their distances must be those of a brute-force scan of every POI
//     decoded once into memory (the peer).
// Each kind runs once per benchmark run; the table and the ratios against
// the peers (mean CPU time per query) are printed at the end. A query's CPU
// figure includes the two reads of the thread's CPU clock around it (a
// microsecond or two), which shows on the fastest kinds.
//
// The products: COUNTRY_SEARCH_MAP, COUNTRY_SEARCH_POI, COUNTRY_SEARCH_APT
// (paths, all three), else the generator makes synthetic:COUNTRY_SEARCH_NODES
// (default 10,000) with its POIs and addresses at start-up.
// COUNTRY_SEARCH_QUERIES: queries per kind (default 400), seed fixed.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/content/poi_distance.h"
#include "bench/map/street_corpus.h"
#include "bench/map/street_name_scan.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/settlements/file.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/units.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/country_formats_map.h"
#include "libqeld/threading/locking.h"
#include "tools/harness/recording_receiver.h"

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
namespace map = libqeld::map;
namespace search = libqeld::map::search;
using String = libutils::VornString<>;
using Manager = map::MapManager<libqeld::threading::NoLock>;

constexpr uint16_t kMapId = 1;
constexpr uint16_t kPoiId = 2;
constexpr uint16_t kAptId = 3;
constexpr uint32_t kSeed = 69;
constexpr uint16_t kAllLevels = 0x1FF;
constexpr uint16_t kEveryClass = 0xFFFF;
// Streets, areas, countries, states, house numbers and postal codes.
constexpr uint32_t kReverseKinds = 0x01 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40;
constexpr uint32_t kPoisWanted = 10;
constexpr uint32_t kSettlementsWanted = 10;

// One query's figures.
struct Sample {
  double cpu_us = 0;
  double wall_us = 0;
};

// One kind's run: its samples and what they found.
struct KindRun {
  std::vector<Sample> samples;
  uint64_t hits = 0;
  uint64_t errors = 0;
  uint64_t misses = 0;  // a known item not found, or a peer that disagrees
  std::string first_problem;
};

// Times `run` alone (thread CPU time and wall time).
template <typename Run>
Sample Timed(const Run& run) {
  timespec cpu_start{}, cpu_end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start);
  const auto wall_start = std::chrono::steady_clock::now();
  run();
  const auto wall_end = std::chrono::steady_clock::now();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_end);
  Sample sample;
  sample.cpu_us = (cpu_end.tv_sec - cpu_start.tv_sec) * 1e6 + (cpu_end.tv_nsec - cpu_start.tv_nsec) / 1e3;
  sample.wall_us = std::chrono::duration<double, std::micro>(wall_end - wall_start).count();
  return sample;
}

struct Poi {
  int32_t x, y;
};

struct Data {
  std::string generated_dir;
  libqeld::io::DataCache* cache = nullptr;
  map::MapFile* road = nullptr;
  map::pois::File* pois = nullptr;
  map::apt::File* points = nullptr;
  Manager* manager = nullptr;
  libqeld::resources::CountryFormatsMap formats;
  search::Searcher* searcher = nullptr;
  uint32_t queries = 400;

  // Street names by id - 1, folded words (empty: no name).
  std::vector<std::vector<std::string>> street_words;
  std::vector<uint32_t> named_streets;
  std::vector<uint32_t> numbered_streets;
  // Area and settlement names: (form, id, name).
  struct Named {
    map::AreaSettlementNameReader::Form form;
    uint32_t id;
    std::string name;
  };
  std::vector<Named> areas;
  std::vector<Named> countries;
  std::vector<Poi> all_pois;
  int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;

  // The query sets.
  struct TextQuery {
    std::string text;
    uint32_t id;  // the item it was drawn from
  };
  std::vector<TextQuery> street_queries;
  std::vector<TextQuery> area_queries;
  std::vector<TextQuery> country_queries;
  std::vector<map::units::Point2D> points_queries;
  struct NumberQuery {
    uint32_t street;
    std::string number;
    bool known;  // number 1: every street with numbers has it
  };
  std::vector<NumberQuery> number_queries;

  std::map<std::string, KindRun> runs;
};

Data& TheData() {
  static Data data;
  return data;
}

template <typename T>
T* OpenProduct(const std::string& path, uint16_t id) {
  libqeld::products::File* file = nullptr;
  if (libqeld::products::File::Create(String(path.c_str()), id, &file) != kErrNone) {
    std::fprintf(stderr, "%s does not open\n", path.c_str());
    return nullptr;
  }
  T* typed = dynamic_cast<T*>(file);
  if (typed == nullptr) {
    std::fprintf(stderr, "%s is not of the kind expected\n", path.c_str());
    file->Release();
  }
  return typed;
}

// The paths of the three products, generated when not given.
bool FindProducts(std::string* road, std::string* pois, std::string* points) {
  const char* given_road = std::getenv("COUNTRY_SEARCH_MAP");
  const char* given_pois = std::getenv("COUNTRY_SEARCH_POI");
  const char* given_points = std::getenv("COUNTRY_SEARCH_APT");
  if (given_road != nullptr || given_pois != nullptr || given_points != nullptr) {
    if (given_road == nullptr || given_pois == nullptr || given_points == nullptr) {
      std::fprintf(stderr, "COUNTRY_SEARCH_MAP, COUNTRY_SEARCH_POI and COUNTRY_SEARCH_APT go together\n");
      return false;
    }
    *road = given_road;
    *pois = given_pois;
    *points = given_points;
    return true;
  }
  const char* nodes_text = std::getenv("COUNTRY_SEARCH_NODES");
  const uint32_t nodes = nodes_text != nullptr ? static_cast<uint32_t>(std::strtoul(nodes_text, nullptr, 10)) : 10000;
  std::string pattern = "/tmp/country_search_bench_XXXXXX";
  if (nodes == 0 || mkdtemp(&pattern[0]) == nullptr) return false;
  Data& data = TheData();
  data.generated_dir = pattern;
  *road = pattern + "/roads.map";
  *pois = pattern + "/pois.map";
  *points = pattern + "/apt.map";
  if (!bench::RunTool(ROADMAPGEN_TOOL,
                      {"synthetic:" + std::to_string(nodes), *road, "--poi", *pois, "--apt", *points})) {
    std::fprintf(stderr, "roadmapgen failed on synthetic:%u\n", nodes);
    return false;
  }
  std::printf("generated synthetic:%u with POIs and addresses\n", nodes);
  return true;
}

// Every POI of the product into memory, and the box of them all.
bool ReadPois(Data* data) {
  map::pois::File::LeafList leaves;
  const libqeld::math::Aabb2D<int> everything(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2);
  if (leaves.Construct() != kErrNone || data->pois->GetLeafSet(everything, &leaves, 0xFFFF) != kErrNone) return false;
  map::pois::Iterator iterator;
  if (iterator.Construct(data->pois) != kErrNone) return false;
  for (const map::pois::QuadtreeNode& leaf : leaves) {
    ErrorType error = iterator.Prepare(leaf);
    if (error == kErrNone) error = iterator.Begin(map::pois::Iterator::kLastGroup);
    map::pois::PoiRecord record;
    while (error == kErrNone && (error = iterator.Next(&record)) == kErrNone) {
      data->all_pois.push_back({record.x, record.y});
    }
    if (error != libqeld::kErrIteratorEnd) return false;
  }
  if (data->all_pois.empty()) return false;
  data->min_x = data->max_x = data->all_pois[0].x;
  data->min_y = data->max_y = data->all_pois[0].y;
  for (const Poi& poi : data->all_pois) {
    data->min_x = std::min(data->min_x, poi.x);
    data->max_x = std::max(data->max_x, poi.x);
    data->min_y = std::min(data->min_y, poi.y);
    data->max_y = std::max(data->max_y, poi.y);
  }
  return true;
}

// The map's street, area and settlement names, and the streets with house
// numbers.
bool ReadNames(Data* data) {
  search::Searcher& searcher = *data->searcher;
  const uint32_t streets = searcher.names()->streetNames.GetNameCount();
  for (uint32_t id = 1; id <= streets; ++id) {
    map::StreetName name;
    if (searcher.names()->streetNames.GetStreetName(id, &name) != kErrNone) return false;
    data->street_words.push_back(name.text.IsEmpty() ? std::vector<std::string>()
                                                     : bench::FoldedWords(name.text.GetText()));
    if (name.text.IsEmpty()) continue;
    data->named_streets.push_back(id);
    bool has = false;
    if (searcher.HaveStreetHouseNumbers(id, &has) == kErrNone && has) data->numbered_streets.push_back(id);
  }
  // Countries are found by the country search, not the area search (the
  // settlement names list the country's name too).
  search::Searcher::IdList country_ids;
  if (country_ids.Construct() != kErrNone || searcher.GetCountriesIds(&country_ids) != kErrNone) return false;
  std::set<uint32_t> countries;
  for (uint32_t id : country_ids) countries.insert(id);
  map::AreaSettlementNameReader& names = searcher.names()->areaSettlementNames;
  std::set<std::string> country_names;
  for (auto form : {map::AreaSettlementNameReader::kArea, map::AreaSettlementNameReader::kSettlement}) {
    const bool areas = form == map::AreaSettlementNameReader::kArea;
    const uint32_t count = areas ? names.GetAreaCount() : names.GetSettlementCount();
    for (uint32_t id = 1; id <= count; ++id) {
      map::AreaSettlementName name;
      if (names.GetPrimaryName(form, id, &name) != kErrNone || name.text.IsEmpty()) continue;
      const std::string text = name.text.GetText();
      if (areas && countries.count(id) != 0) {
        data->countries.push_back({form, id, text});
        country_names.insert(text);
      } else if (country_names.count(text) == 0) {
        data->areas.push_back({form, id, text});
      }
    }
  }
  std::printf(
      "streets: %u (%zu named, %zu with house numbers), countries: %zu, areas and settlements: %zu, POIs: %zu\n",
      streets, data->named_streets.size(), data->numbered_streets.size(), data->countries.size(), data->areas.size(),
      data->all_pois.size());
  return !data->named_streets.empty() && !data->areas.empty() && !data->countries.empty();
}

// 1 to 3 words of `name`, each cut to 3 to 5 characters (what someone
// typing the start of a name asks).
std::string PrefixQuery(const std::vector<std::string>& words, uint32_t count, std::mt19937* random) {
  std::string query;
  for (uint32_t k = 0; k < count && k < words.size(); ++k) {
    query += (k ? " " : "") + bench::StreetCorpus::Prefix(words[k], 3 + (*random)() % 3);
  }
  return query;
}

void MakeQueries(Data* data) {
  std::mt19937 random(kSeed);
  for (uint32_t q = 0; q < data->queries; ++q) {
    const uint32_t id = data->named_streets[random() % data->named_streets.size()];
    data->street_queries.push_back({PrefixQuery(data->street_words[id - 1], 1 + q % 3, &random), id});
  }
  for (auto named : {std::make_pair(&data->areas, &data->area_queries),
                     std::make_pair(&data->countries, &data->country_queries)}) {
    for (uint32_t q = 0; q < data->queries; ++q) {
      const Data::Named& area = (*named.first)[random() % named.first->size()];
      named.second->push_back({PrefixQuery(bench::FoldedWords(area.name), 1 + q % 2, &random), area.id});
    }
  }
  for (uint32_t q = 0; q < data->queries; ++q) {
    const int32_t x = data->min_x + static_cast<int32_t>(random() % static_cast<uint32_t>(data->max_x - data->min_x + 1));
    const int32_t y = data->min_y + static_cast<int32_t>(random() % static_cast<uint32_t>(data->max_y - data->min_y + 1));
    data->points_queries.push_back({x, y});
  }
  // House numbers up to about the largest a street of the map holds: a
  // street of the synthetic grid runs along one side of it, about three
  // numbers a side per edge.
  const uint32_t side = static_cast<uint32_t>(std::sqrt(static_cast<double>(data->all_pois.size()))) + 1;
  for (uint32_t q = 0; !data->numbered_streets.empty() && q < data->queries; ++q) {
    const uint32_t street = data->numbered_streets[random() % data->numbered_streets.size()];
    const bool known = q % 10 == 0;
    data->number_queries.push_back({street, std::to_string(known ? 1 : 1 + random() % (6 * side)), known});
  }
}

bool MakeData() {
  Data& data = TheData();
  if (const char* queries = std::getenv("COUNTRY_SEARCH_QUERIES")) {
    data.queries = static_cast<uint32_t>(std::strtoul(queries, nullptr, 10));
  }
  std::string road_path, pois_path, points_path;
  data.cache = new libqeld::io::DataCache();
  if (data.queries == 0 || data.cache->Construct() != kErrNone ||
      !FindProducts(&road_path, &pois_path, &points_path)) {
    return false;
  }
  data.road = OpenProduct<map::MapFile>(road_path, kMapId);
  data.pois = OpenProduct<map::pois::File>(pois_path, kPoiId);
  data.points = OpenProduct<map::apt::File>(points_path, kAptId);
  if (data.road == nullptr || data.pois == nullptr || data.points == nullptr) return false;
  data.manager = new Manager();
  map::apt::File* paired = nullptr;
  if (data.manager->Construct() != kErrNone || data.manager->Load(data.road) != kErrNone ||
      data.manager->Load(data.pois) != kErrNone || data.manager->Load(data.points) != kErrNone ||
      data.manager->FindAPTForMapFile(data.road, &paired) != kErrNone || paired != data.points) {
    std::fprintf(stderr, "the products do not load as one map with its POIs and address points\n");
    return false;
  }
  data.searcher = new search::Searcher(&data.formats);
  if (data.searcher->Construct(data.road) != kErrNone || data.searcher->SetAPTFile(data.points) != kErrNone) {
    std::fprintf(stderr, "the address searcher does not start\n");
    return false;
  }
  if (!ReadPois(&data) || !ReadNames(&data)) {
    std::fprintf(stderr, "the POIs or names do not read\n");
    return false;
  }
  MakeQueries(&data);
  return true;
}

void FreeData() {
  Data& data = TheData();
  if (data.searcher != nullptr) data.searcher->SetAPTFile(nullptr);
  delete data.searcher;
  data.searcher = nullptr;
  if (data.manager != nullptr) {
    if (data.points != nullptr) data.manager->Unload(data.points);
    if (data.pois != nullptr) data.manager->Unload(data.pois);
    if (data.road != nullptr) data.manager->Unload(data.road);
  }
  delete data.manager;
  data.manager = nullptr;
  for (libqeld::products::File* file : {static_cast<libqeld::products::File*>(data.points),
                                        static_cast<libqeld::products::File*>(data.pois),
                                        static_cast<libqeld::products::File*>(data.road)}) {
    if (file != nullptr) file->Release();
  }
  data.road = nullptr;
  data.pois = nullptr;
  data.points = nullptr;
  delete data.cache;
  data.cache = nullptr;
  if (!data.generated_dir.empty()) std::system(("rm -rf " + data.generated_dir).c_str());
}

void Problem(KindRun* run, const std::string& what) {
  if (run->first_problem.empty()) run->first_problem = what;
}

// Notes an engine error of query `what`.
void CountError(KindRun* run, ErrorType error, const std::string& what) {
  ++run->errors;
  Problem(run, what + ": " + libqeld::ErrorTypeName(error));
}

// --- The kinds. Each runs its whole query set into `run`.

// The linear scan's ids of `text`.
std::set<uint32_t> ScanStreets(const Data& data, const std::string& text) {
  const std::vector<std::string> words = bench::FoldedWords(text);
  std::set<uint32_t> ids;
  for (size_t i = 0; i < data.street_words.size(); ++i) {
    if (!data.street_words[i].empty() && bench::MatchesPrefixes(data.street_words[i], words)) {
      ids.insert(static_cast<uint32_t>(i + 1));
    }
  }
  return ids;
}

void StreetIds(Data* data, KindRun* run) {
  for (const Data::TextQuery& query : data->street_queries) {
    harness::RecordingReceiver hits;
    ErrorType error = kErrNone;
    run->samples.push_back(Timed([&] {
      data->searcher->ResetSearch();
      error = data->searcher->StartStreetSearch(String(query.text.c_str()), &hits);
    }));
    const std::set<uint32_t> ids = hits.Ids(search::kSearchResultStreet);
    run->hits += ids.size();
    if (error != kErrNone) {
      CountError(run, error, "\"" + query.text + "\"");
    } else if (ids.count(query.id) == 0 || ids != ScanStreets(*data, query.text)) {
      ++run->misses;
      Problem(run, "\"" + query.text + "\": " + std::to_string(ids.size()) + " streets, street " +
                       std::to_string(query.id) + (ids.count(query.id) ? " found" : " not found") + ", scan " +
                       std::to_string(ScanStreets(*data, query.text).size()));
    }
  }
}

void StreetScan(Data* data, KindRun* run) {
  for (const Data::TextQuery& query : data->street_queries) {
    size_t found = 0;
    run->samples.push_back(Timed([&] { found = ScanStreets(*data, query.text).size(); }));
    run->hits += found;
  }
}

// The full-results searches of `queries` by `start` (after the text and
// receiver are set), each timed; a query that finds nothing is a miss
// (`nothing` says what was not found).
template <typename Start>
void FullResults(Data* data, const std::vector<Data::TextQuery>& queries, const char* nothing, const Start& start,
                 KindRun* run) {
  for (const Data::TextQuery& query : queries) {
    harness::RecordingReceiver results;
    ErrorType error = kErrNone;
    run->samples.push_back(Timed([&] {
      data->searcher->ResetSearch();
      data->searcher->SetSearchText(query.text.c_str());
      data->searcher->SetSearchReceiverInterface(&results);
      data->searcher->SetWholeWordMatch(0);
      error = start();
    }));
    run->hits += results.results.size();
    if (error != kErrNone) {
      CountError(run, error, "\"" + query.text + "\"");
    } else if (results.results.empty()) {
      ++run->misses;
      Problem(run, "\"" + query.text + "\": no " + nothing);
    }
  }
}

void StreetResults(Data* data, KindRun* run) {
  FullResults(data, data->street_queries, "street", [&] { return data->searcher->StartStreetSearch(); }, run);
}

void AreasAndSettlements(Data* data, KindRun* run) {
  FullResults(data, data->area_queries, "area or settlement",
              [&] { return data->searcher->StartAreaOrSettlementSearch(true, true); }, run);
}

void CountriesAndStates(Data* data, KindRun* run) {
  FullResults(data, data->country_queries, "country or state", [&] {
    const ErrorType country = data->searcher->StartCountrySearch();
    const ErrorType state = data->searcher->StartStateSearch();
    return country != kErrNone ? country : state;
  }, run);
}

void Reverse(Data* data, KindRun* run) {
  const uint32_t radius = static_cast<uint32_t>(map::units::MetersToUnits(2000.0f));
  const uint32_t capacity = 1;
  for (const map::units::Point2D& point : data->points_queries) {
    harness::RecordingReceiver results;
    ErrorType error = kErrNone;
    const char* step = "FindSnapCandidates";
    map::SnapCandidate found[1];
    uint32_t count = 0;
    run->samples.push_back(Timed([&] {
      error = data->manager->FindSnapCandidates(point, &radius, &kAllLevels, found, &capacity, &count);
      if (error != kErrNone || count == 0 || found[0].edge.Get() == nullptr) return;
      step = "ReverseGeocodingEdge";
      data->searcher->ResetSearch();
      data->searcher->SetSearchReceiverInterface(&results);
      error = data->searcher->ReverseGeocodingEdge(found[0].edge->id, kReverseKinds,
                                                   static_cast<uint32_t>(found[0].segmentIndex), found[0].snapPoint,
                                                   point, 1);
    }));
    run->hits += results.results.size();
    const std::string where = std::to_string(point.x) + " " + std::to_string(point.y);
    if (error != kErrNone) {
      CountError(run, error, std::string(step) + " at " + where);
    } else if (count == 0 || results.results.empty()) {
      // A point of the map's box always has a road of the grid near it.
      ++run->misses;
      Problem(run, (count == 0 ? "no road within 2 km of " : "no result at ") + where);
    }
  }
}

void NearestSettlements(Data* data, KindRun* run) {
  const uint32_t radius = static_cast<uint32_t>(map::units::MetersToUnits(20000.0f));
  const uint32_t capacity = kSettlementsWanted;
  for (const map::units::Point2D& point : data->points_queries) {
    map::settlements::Settlement found[kSettlementsWanted];
    uint64_t distances[kSettlementsWanted + 1] = {};
    uint32_t count = 0;
    ErrorType error = kErrNone;
    run->samples.push_back(Timed([&] {
      error = data->road->FindSettlementCandidates(point, &radius, kEveryClass, found, &capacity, &count, nullptr,
                                                   distances);
    }));
    run->hits += count;
    if (error != kErrNone) CountError(run, error, "at " + std::to_string(point.x) + " " + std::to_string(point.y));
  }
}

void HouseNumbersRaw(Data* data, KindRun* run) {
  for (const Data::NumberQuery& query : data->number_queries) {
    harness::RecordingReceiver hits;
    ErrorType error = kErrNone;
    run->samples.push_back(Timed([&] {
      error = data->searcher->GetHouseNumberEdgeAndPositionPercentage(query.street, query.number.c_str(), &hits);
    }));
    run->hits += hits.records.size();
    const std::string what = "number " + query.number + " of street " + std::to_string(query.street);
    if (error != kErrNone && error != libqeld::kErrSearchHouseNumbersNotAvaiable) {
      CountError(run, error, what);
    } else if (query.known && hits.records.empty()) {
      ++run->misses;
      Problem(run, what + ": not found");
    }
  }
}

void HouseNumberResults(Data* data, KindRun* run) {
  for (const Data::NumberQuery& query : data->number_queries) {
    harness::RecordingReceiver results;
    ErrorType error = kErrNone;
    run->samples.push_back(Timed([&] {
      data->searcher->ResetSearch();
      data->searcher->SetSearchReceiverInterface(&results);
      data->searcher->SetSearchText(query.number.c_str());
      data->searcher->SetStreetId(query.street);
      error = data->searcher->StartHouseNumberSearch();
    }));
    uint32_t exact = 0;
    for (search::SearchResult* result : results.results) {
      auto* number = dynamic_cast<search::HouseNumberSearchResult*>(result);
      if (number != nullptr && number->matchType != 2) ++exact;
    }
    run->hits += results.results.size();
    const std::string what = "number " + query.number + " of street " + std::to_string(query.street);
    if (error != kErrNone && error != libqeld::kErrSearchHouseNumbersNotAvaiable) {
      CountError(run, error, what);
    } else if (query.known && exact == 0) {
      ++run->misses;
      Problem(run, what + ": not found");
    }
  }
}

// The brute-force peer of FindPoiCandidates: the squared corrected
// distances of the nearest `kPoisWanted` POIs strictly within `radius`,
// ascending.
std::vector<uint64_t> NearestByScan(const Data& data, const map::units::Point2D& center, uint32_t radius) {
  std::vector<uint64_t> kept;
  const uint64_t limit = static_cast<uint64_t>(radius) * radius;
  for (const Poi& poi : data.all_pois) {
    const uint64_t d = bench::CorrectedSquaredDistance(center, poi.x, poi.y);
    if (d >= limit) continue;
    if (kept.size() < kPoisWanted) {
      kept.push_back(d);
      continue;
    }
    auto far = std::max_element(kept.begin(), kept.end());
    if (d < *far) *far = d;
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

uint32_t PoiRadius() { return static_cast<uint32_t>(map::units::MetersToUnits(1000.0f)); }

void PoisNear(Data* data, KindRun* run) {
  const uint32_t radius = PoiRadius();
  std::vector<map::pois::PoiRecord> records(kPoisWanted);
  std::vector<uint64_t> distances(kPoisWanted + 1);
  for (const map::units::Point2D& point : data->points_queries) {
    uint32_t count = 0;
    ErrorType error = kErrNone;
    run->samples.push_back(Timed([&] {
      error = data->pois->FindPoiCandidates(data->road, point, radius, 0xFFFF, records.data(), kPoisWanted, &count,
                                            nullptr, 0, distances.data());
    }));
    run->hits += count;
    const std::string where = std::to_string(point.x) + " " + std::to_string(point.y);
    if (error != kErrNone) {
      CountError(run, error, "at " + where);
      continue;
    }
    std::vector<uint64_t> found(distances.begin(), distances.begin() + count);
    std::sort(found.begin(), found.end());
    if (found != NearestByScan(*data, point, radius)) {
      ++run->misses;
      Problem(run, "at " + where + ": " + std::to_string(count) + " POIs, the scan " +
                       std::to_string(NearestByScan(*data, point, radius).size()));
    }
  }
}

void PoiScan(Data* data, KindRun* run) {
  const uint32_t radius = PoiRadius();
  for (const map::units::Point2D& point : data->points_queries) {
    size_t found = 0;
    run->samples.push_back(Timed([&] { found = NearestByScan(*data, point, radius).size(); }));
    run->hits += found;
  }
}

struct Kind {
  const char* name;
  void (*run)(Data* data, KindRun* run);
};

const Kind kKinds[] = {
    {"street text, ids", StreetIds},
    {"street text, ids: linear scan of decoded names", StreetScan},
    {"street text, full results", StreetResults},
    {"areas and settlements", AreasAndSettlements},
    {"countries and states", CountriesAndStates},
    {"reverse geocoding", Reverse},
    {"nearest settlements, 20 km", NearestSettlements},
    {"house number, raw", HouseNumbersRaw},
    {"house number, full results", HouseNumberResults},
    {"POIs near, 1 km", PoisNear},
    {"POIs near, 1 km: brute-force scan", PoiScan},
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

void BM_Kind(benchmark::State& state, const Kind* kind) {
  Data& data = TheData();
  KindRun run;
  for (auto _ : state) {
    run = KindRun();
    kind->run(&data, &run);
  }
  std::vector<double> cpu;
  for (const Sample& sample : run.samples) cpu.push_back(sample.cpu_us);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * run.samples.size()));
  state.counters["p50_us"] = Percentile(cpu, 0.5);
  state.counters["p99_us"] = Percentile(cpu, 0.99);
  state.counters["hits"] = run.samples.empty() ? 0 : static_cast<double>(run.hits) / run.samples.size();
  data.runs[kind->name] = run;
  if (run.errors + run.misses > 0) {
    state.SkipWithError((std::to_string(run.errors) + " errors, " + std::to_string(run.misses) +
                         " misses; first: " + run.first_problem).c_str());
  }
}

double MeanCpu(const KindRun& run) {
  double total = 0;
  for (const Sample& sample : run.samples) total += sample.cpu_us;
  return run.samples.empty() ? 0 : total / static_cast<double>(run.samples.size());
}

void PrintRatios(const bench::RateReporter&) {
  Data& data = TheData();
  std::printf("\n%-48s %7s %6s %6s %10s %10s %10s %10s %10s %9s\n", "kind", "queries", "errors", "misses",
              "p50 us", "p99 us", "max us", "wall p50", "wall p99", "hits/q");
  for (const Kind& kind : kKinds) {
    auto it = data.runs.find(kind.name);
    if (it == data.runs.end()) continue;
    const KindRun& run = it->second;
    std::vector<double> cpu, wall;
    for (const Sample& sample : run.samples) {
      cpu.push_back(sample.cpu_us);
      wall.push_back(sample.wall_us);
    }
    std::printf("%-48s %7zu %6llu %6llu %10.1f %10.1f %10.1f %10.1f %10.1f %9.2f\n", kind.name, run.samples.size(),
                static_cast<unsigned long long>(run.errors), static_cast<unsigned long long>(run.misses),
                Percentile(cpu, 0.5), Percentile(cpu, 0.99), cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end()),
                Percentile(wall, 0.5), Percentile(wall, 0.99),
                run.samples.empty() ? 0 : static_cast<double>(run.hits) / run.samples.size());
    if (!run.first_problem.empty()) std::printf("  first problem: %s\n", run.first_problem.c_str());
  }
  const struct {
    const char* ours;
    const char* peer;
    const char* label;
  } ratios[] = {
      {"street text, ids", "street text, ids: linear scan of decoded names",
       "street text search (ids) / linear scan of decoded names, mean CPU time per query"},
      {"POIs near, 1 km", "POIs near, 1 km: brute-force scan",
       "POIs near (10 within 1 km) / brute-force scan, mean CPU time per query"},
  };
  for (const auto& ratio : ratios) {
    auto ours = data.runs.find(ratio.ours);
    auto peer = data.runs.find(ratio.peer);
    if (ours == data.runs.end() || peer == data.runs.end() || MeanCpu(peer->second) <= 0) continue;
    std::printf("%s: %.2f\n", ratio.label, MeanCpu(ours->second) / MeanCpu(peer->second));
  }
}

bool MakeDataAndRegister() {
  if (!MakeData()) return false;
  for (const Kind& kind : kKinds) {
    benchmark::RegisterBenchmark(("BM_Kind/" + std::string(kind.name)).c_str(), BM_Kind, &kind)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 256;
  steps.counter = "items_per_second";
  steps.make_data = MakeDataAndRegister;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

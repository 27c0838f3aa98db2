// Points of interest, each against the plain way to the same answer:
//   - FindPoiCandidates (1 and 10 records, 1 km) on a generated
//     500,000-POI product (64 x 64 leaves), against a brute-force scan of
//     all POIs decoded once into memory (same corrected squared distance,
//     same keep-the-nearest rule);
//   - the POI base searcher's text search with one- and two-word prefixes on
//     a generated 50,000-POI product, against a linear scan of the decoded,
//     folded names (every query word a prefix of one of the name's words):
//     repeated, as a user refining a word searches (the file keeps the
//     leaves a search decoded and later searches scan them), as the first
//     search of a freshly opened file (nothing kept: every leaf the query
//     reaches is decoded, and kept for later searches), the same first
//     search once the file's bytes are in the data cache (the scan's names
//     are in memory before it starts: the fair comparison), and with every
//     leaf decoded the plain way on each query (nothing kept). The scan
//     is handed the names decoded, so a search that decodes its records is
//     also set against a scan from the same starting state: the file's
//     bytes in the data cache, every record read with the info reader,
//     its names' word ids looked up in the words in memory.
// The time ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/product_file.h"
#include "bench/content/poi_distance.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/poi_base_searcher.h"
#include "libqeld/map/poi_info_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/products/file.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/harness/scratch_dir.h"

namespace {

namespace map = libqeld::map;

constexpr int32_t kCell = 1 << 12;  // about 4.9 km at the equator
constexpr int32_t kGrid = 64;
constexpr int kPoisPerLeaf = 122;  // 64 x 64 x 122 = 499,712
constexpr int32_t kNamedGrid = 16;
constexpr int kNamedPerLeaf = 195;  // 16 x 16 x 195 = 49,920
constexpr uint32_t kWords = 2000;
const map::units::Point2D kCenter{kGrid * kCell / 2 + 333, kGrid * kCell / 2 + 777};
constexpr uint32_t kRadius = 837;  // 1 km in units at the equator's scale

struct Poi {
  int32_t x, y;
  uint64_t id;
};

struct NamedPoi {
  std::vector<std::string> words;  // folded
  uint64_t id;
};

struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  map::MapFile* road = nullptr;
  map::pois::File* pois = nullptr;
  map::pois::File* named = nullptr;
  map::PoiSearchArrayLoiFiles* arrays = nullptr;
  map::PoiBaseSearcher* searcher = nullptr;
  std::vector<Poi> all;
  std::vector<NamedPoi> names;
  std::vector<std::string> words;  // the dictionary's, by word id
  std::string named_path;
};

Data& TheData() {
  static Data data;
  return data;
}

// A product of a grid of leaves with their "loi" records.
formats::PoiProductBuilder Grid(int32_t grid, const std::vector<std::vector<formats::PoiPointModel>>& leaves) {
  formats::PoiProductBuilder builder(kCell, kCell, 0, 0, grid, grid);
  formats::BitOStream loi;
  formats::CodeWriter writer(&loi);
  uint32_t at = 0;
  for (int32_t i = 0; i < grid * grid; ++i) {
    uint16_t mask = 0;
    const std::vector<uint8_t> data = formats::PoiLeafData(leaves[i], &mask);
    builder.Leaf(i / grid, i % grid, "", static_cast<uint32_t>(i + 1), mask, data);
    writer.U32(at).U16(mask);
    at += static_cast<uint32_t>(data.size());
  }
  builder.Header(1, 0).Entry("loi", loi.Bytes());
  return builder;
}

// The searcher of the named product, with its arrays, on the open file.
bool OpenSearcher(Data* data) {
  data->arrays = new map::PoiSearchArrayLoiFiles();
  data->searcher = new map::PoiBaseSearcher();
  return data->arrays->Construct(data->named) == libqeld::kErrNone &&
         data->searcher->Construct(data->named, data->arrays) == libqeld::kErrNone;
}

void CloseSearcher(Data* data) {
  delete data->searcher;
  delete data->arrays;
  data->searcher = nullptr;
  data->arrays = nullptr;
}

// The named product opened again, with nothing kept from earlier searches.
bool ReopenNamed(Data* data) {
  CloseSearcher(data);
  data->named->Release();
  data->named = dynamic_cast<map::pois::File*>(bench::OpenProductFile(data->named_path, 3));
  return data->named != nullptr && OpenSearcher(data);
}

// Every section of the named product read once through the data cache, so
// that a search finds the file's pages in memory as the scan finds its names.
bool LoadNamedPages(Data* data) {
  std::vector<uint8_t> bytes;
  for (int32_t section : map::pois::File::kSections) {
    const uint32_t size = data->named->GetSectionSize(section);
    if (size == 0) continue;
    libqeld::io::IStreamInterface* stream = nullptr;
    if (data->named->StreamFactory(&stream, section) != libqeld::kErrNone) return false;
    bytes.resize(size);
    const bool read = stream->ReadBytes(bytes.data(), size, nullptr) == libqeld::kErrNone;
    delete stream;
    if (!read) return false;
  }
  return true;
}

bool MakeData() {
  Data& data = TheData();
  data.cache = new libqeld::io::DataCache();
  if (data.cache->Construct() != libqeld::kErrNone) return false;
  data.dir = std::make_unique<harness::ScratchDir>("qeld_poi_bench_");
  std::mt19937 rng(11);
  std::vector<std::vector<formats::PoiPointModel>> leaves(kGrid * kGrid);
  for (int32_t i = 0; i < kGrid * kGrid; ++i) {
    for (int k = 0; k < kPoisPerLeaf; ++k) {
      const int32_t x = (i / kGrid) * kCell + static_cast<int32_t>(rng() % kCell);
      const int32_t y = (i % kGrid) * kCell + static_cast<int32_t>(rng() % kCell);
      leaves[i].push_back({1, static_cast<uint32_t>(rng() % 40), x, y});
      data.all.push_back({x, y, map::MakePoiId(2, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(k))});
    }
  }
  const std::string pois_path = data.dir->File("pois.epa");
  formats::PoiProductBuilder plain = Grid(kGrid, leaves);
  formats::PoiSearchModel().Apply(&plain);  // empty search sections with their headers
  if (!plain.Product("bench pois").SetDependency("bench").WriteFile(pois_path)) return false;

  // Named POIs: two words each from a vocabulary of kWords.
  formats::PoiSearchModel model;
  for (uint32_t w = 0; w < kWords; ++w) {
    std::string word;
    for (uint32_t v = w + 17 * kWords; v != 0; v /= 26) word.push_back(static_cast<char>('a' + v % 26));
    model.name_words.push_back(word);
  }
  std::sort(model.name_words.begin(), model.name_words.end());
  data.words = model.name_words;
  std::vector<std::vector<formats::PoiPointModel>> named(kNamedGrid * kNamedGrid);
  for (int32_t i = 0; i < kNamedGrid * kNamedGrid; ++i) {
    formats::PoiInfoLeafModel& info = model.info[static_cast<uint32_t>(i + 1)];
    info.area_lists = {{1}};
    for (int k = 0; k < kNamedPerLeaf; ++k) {
      named[i].push_back({1, 0, (i / kNamedGrid) * kCell + k, (i % kNamedGrid) * kCell});
      const uint32_t a = rng() % kWords;
      const uint32_t b = rng() % kWords;
      formats::PoiInfoModel record;
      record.flags = 0x1;
      record.names = {{0, 1, {a, b}}};
      info.records.push_back(record);
      for (uint32_t word : {a, b}) {
        std::vector<uint32_t>& list = model.word_leaves[word];
        if (list.empty() || list.back() != static_cast<uint32_t>(i + 1)) list.push_back(static_cast<uint32_t>(i + 1));
      }
      data.names.push_back({{model.name_words[a], model.name_words[b]},
                            map::MakePoiId(3, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(k))});
    }
  }
  formats::PoiProductBuilder builder = Grid(kNamedGrid, named);
  model.Apply(&builder);
  const std::string named_path = data.dir->File("named.epa");
  if (!builder.Product("bench named").SetDependency("bench").WriteFile(named_path)) return false;
  const std::string road_path = data.dir->File("road.epa");
  if (!formats::RoadMapBuilder("bench").Product().WriteFile(road_path)) return false;

  data.road = dynamic_cast<map::MapFile*>(bench::OpenProductFile(road_path, 1));
  data.pois = dynamic_cast<map::pois::File*>(bench::OpenProductFile(pois_path, 2));
  data.named = dynamic_cast<map::pois::File*>(bench::OpenProductFile(named_path, 3));
  if (data.road == nullptr || data.pois == nullptr || data.named == nullptr) {
    std::fprintf(stderr, "the generated products do not open\n");
    return false;
  }
  data.named_path = named_path;
  return OpenSearcher(&data);
}

void FreeData() {
  Data& data = TheData();
  CloseSearcher(&data);
  for (libqeld::products::File* file : {static_cast<libqeld::products::File*>(data.road),
                                        static_cast<libqeld::products::File*>(data.pois),
                                        static_cast<libqeld::products::File*>(data.named)}) {
    if (file != nullptr) file->Release();
  }
  data.dir.reset();
  delete data.cache;
  data.cache = nullptr;
}

void BM_FindPoiCandidates(benchmark::State& state) {
  Data& data = TheData();
  const uint32_t capacity = static_cast<uint32_t>(state.range(0));
  std::vector<map::pois::PoiRecord> records(capacity);
  std::vector<uint64_t> distances(capacity + 1);
  uint32_t count = 0;
  for (auto _ : state) {
    count = 0;
    if (data.pois->FindPoiCandidates(data.road, kCenter, kRadius, 0xFFFF, records.data(), capacity, &count, nullptr,
                                     0, distances.data()) != libqeld::kErrNone) {
      state.SkipWithError("search");
      break;
    }
    benchmark::DoNotOptimize(records.data());
  }
  state.counters["found"] = count;
}
BENCHMARK(BM_FindPoiCandidates)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_BruteForceNearest(benchmark::State& state) {
  const Data& data = TheData();
  const uint32_t capacity = static_cast<uint32_t>(state.range(0));
  std::vector<uint64_t> kept(capacity);
  std::vector<uint64_t> distances(capacity);
  uint32_t count = 0;
  const uint64_t limit = static_cast<uint64_t>(kRadius) * kRadius;
  for (auto _ : state) {
    count = 0;
    for (const Poi& poi : data.all) {
      const uint64_t d = bench::CorrectedSquaredDistance(kCenter, poi.x, poi.y);
      if (d >= limit) continue;
      if (count < capacity) {
        distances[count] = d;
        kept[count++] = poi.id;
        continue;
      }
      const uint32_t far = static_cast<uint32_t>(std::max_element(distances.begin(), distances.end()) - distances.begin());
      if (d < distances[far]) {
        distances[far] = d;
        kept[far] = poi.id;
      }
    }
    benchmark::DoNotOptimize(kept.data());
  }
  state.counters["found"] = count;
}
BENCHMARK(BM_BruteForceNearest)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

class Counting : public map::search::AbstractSearchInterface {
 public:
  libqeld::ErrorType ProcessResult(const map::search::BaseSearchResult*) override {
    ++hits;
    return libqeld::kErrNone;
  }
  uint32_t hits = 0;
};

const char* const kQueries[] = {"bz", "bz ca"};

// Arguments: the query; the way: 0 repeated (later searches scan the kept
// leaves), 1 the first search of a freshly opened file (its pages read
// from the system into the data cache inside the timed search), 2 every
// leaf decoded the plain way, 3 the first search of a freshly opened file
// whose bytes were read into the data cache before the timed search.
void BM_PoiTextSearch(benchmark::State& state) {
  Data& data = TheData();
  const char* query = kQueries[state.range(0)];
  const int64_t way = state.range(1);
  map::PoiBaseSearcher::SetPlainDecoding(way == 2);
  map::search::WordRangeList ranges;
  ranges.Construct();
  uint32_t hits = 0;
  for (auto _ : state) {
    if (way == 1 || way == 3) {
      state.PauseTiming();
      const bool opened = ReopenNamed(&data) && (way == 1 || LoadNamedPages(&data));
      state.ResumeTiming();
      if (!opened) {
        state.SkipWithError("reopen");
        break;
      }
    }
    Counting counting;
    ranges.Clear();
    data.searcher->ClearSearchedLeaves();
    if (data.searcher->GetPoisForTextInName(libutils::VornString<>(query), &ranges, &counting) != libqeld::kErrNone) {
      state.SkipWithError("search");
      break;
    }
    hits = counting.hits;
  }
  map::PoiBaseSearcher::SetPlainDecoding(false);
  state.counters["hits"] = hits;
}
BENCHMARK(BM_PoiTextSearch)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({0, 3})
    ->Args({1, 3})
    ->Unit(benchmark::kMicrosecond);

// The words of query `q`.
std::vector<std::string> QueryWords(int64_t q) {
  std::vector<std::string> prefixes;
  std::string text = kQueries[q];
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(' ', at), text.size());
    prefixes.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return prefixes;
}

void BM_LinearNameScan(benchmark::State& state) {
  const Data& data = TheData();
  const std::vector<std::string> prefixes = QueryWords(state.range(0));
  uint32_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const NamedPoi& poi : data.names) {
      bool all = true;
      for (const std::string& prefix : prefixes) {
        bool any = false;
        for (const std::string& word : poi.words) any = any || word.compare(0, prefix.size(), prefix) == 0;
        all = all && any;
      }
      hits += all ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
}
BENCHMARK(BM_LinearNameScan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Whether a name of words `words` (`count` word ids) holds every prefix.
bool NameHoldsPrefixes(const Data& data, const std::vector<std::string>& prefixes, const uint32_t* words,
                       size_t count) {
  for (const std::string& prefix : prefixes) {
    bool any = false;
    for (size_t i = 0; i < count && !any; ++i) any = data.words[words[i]].compare(0, prefix.size(), prefix) == 0;
    if (!any) return false;
  }
  return true;
}

// The scan from the file: every record of every leaf read with the info
// reader, a name matching when each query word is a prefix of one of its
// words. Arguments: the query; the reads: 0 Next (the reader's own), 1
// whole-record reads one record at a time (ReadWhole, Next where it
// declines). The text search's first decoding reads the same records whole,
// but in runs from one window (ReadWholeRun), so beside reads 1 the search's
// index, its keeping and its runs differ.
void BM_LinearNameScanOfFile(benchmark::State& state) {
  Data& data = TheData();
  const std::vector<std::string> prefixes = QueryWords(state.range(0));
  const bool whole_reads = state.range(1) == 1;
  if (!LoadNamedPages(&data)) {
    state.SkipWithError("pages");
    return;
  }
  map::PoiInfoReader reader;
  if (reader.Construct(data.named, data.arrays) != libqeld::kErrNone) {
    state.SkipWithError("reader");
    return;
  }
  map::PoiInfoReader::WindowRecord whole;
  std::vector<uint32_t> words;
  uint32_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    bool failed = false;
    for (uint32_t leaf = 1; leaf <= kNamedGrid * kNamedGrid && !failed; ++leaf) {
      failed = reader.Prepare(leaf) != libqeld::kErrNone || reader.Begin() != libqeld::kErrNone;
      uint32_t area_list = 0;
      bool behind = false;
      for (uint32_t k = 0; k < kNamedPerLeaf && !failed; ++k) {
        bool any_name = false;
        if (whole_reads && reader.ReadWhole(area_list, &whole)) {
          behind = true;
          area_list = whole.areaListIndex;
          for (uint32_t n = 0; n < whole.nameCount && !any_name; ++n) {
            any_name = NameHoldsPrefixes(data, prefixes, whole.words + whole.wordStart[n],
                                         whole.wordStart[n + 1] - whole.wordStart[n]);
          }
        } else {
          // The bench's records have no categories to carry.
          failed = (behind && reader.SetCarried(k, area_list, nullptr, 0) != libqeld::kErrNone) ||
                   reader.Next() != libqeld::kErrNone;
          behind = false;
          area_list = reader.GetAreaListIndex();
          for (const map::search::TokenList* name : reader.GetNames()) {
            if (any_name || failed) break;
            words.clear();
            for (uint32_t word : *name) words.push_back(word);
            any_name = NameHoldsPrefixes(data, prefixes, words.data(), words.size());
          }
        }
        hits += any_name ? 1 : 0;
      }
    }
    if (failed) {
      state.SkipWithError("read");
      break;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
}
BENCHMARK(BM_LinearNameScanOfFile)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_FindPoiCandidates/1", "BM_BruteForceNearest/1",
                        "FindPoiCandidates (1) time / brute force time");
  bench::PrintTimeRatio(reporter, "BM_FindPoiCandidates/10", "BM_BruteForceNearest/10",
                        "FindPoiCandidates (10) time / brute force time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/0/0", "BM_LinearNameScan/0", "one-word search time / name scan time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/1/0", "BM_LinearNameScan/1", "two-word search time / name scan time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/0/3", "BM_LinearNameScan/0",
                        "one-word first search, file bytes in memory as the scan's names, time / name scan time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/1/3", "BM_LinearNameScan/1",
                        "two-word first search, file bytes in memory as the scan's names, time / name scan time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/0/1", "BM_LinearNameScan/0",
                        "one-word first search of a fresh file (pages read while timed) time / name scan time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/1/1", "BM_LinearNameScan/1",
                        "two-word first search of a fresh file (pages read while timed) time / name scan time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/0/2", "BM_LinearNameScan/0",
                        "one-word search, every leaf decoded the plain way, time / name scan time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/1/2", "BM_LinearNameScan/1",
                        "two-word search, every leaf decoded the plain way, time / name scan time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/0/3", "BM_LinearNameScanOfFile/0/0",
                        "one-word first search time / name scan reading the file time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/1/3", "BM_LinearNameScanOfFile/1/0",
                        "two-word first search time / name scan reading the file time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/0/3", "BM_LinearNameScanOfFile/0/1",
                        "one-word first search time / name scan reading the file with the search's record reads time");
  bench::PrintTimeRatio(reporter, "BM_PoiTextSearch/1/3", "BM_LinearNameScanOfFile/1/1",
                        "two-word first search time / name scan reading the file with the search's record reads time");
  bench::PrintCpuTimeRatio(reporter, "BM_PoiTextSearch/0/0", "BM_LinearNameScan/0", "one-word search / name scan");
  bench::PrintCpuTimeRatio(reporter, "BM_PoiTextSearch/0/3", "BM_LinearNameScan/0",
                           "one-word first search, file bytes in memory as the scan's names / name scan");
  bench::PrintCpuTimeRatio(reporter, "BM_PoiTextSearch/0/1", "BM_LinearNameScan/0",
                           "one-word first search of a fresh file (pages read while timed) / name scan");
  bench::PrintCpuTimeRatio(reporter, "BM_PoiTextSearch/0/3", "BM_LinearNameScanOfFile/0/0",
                           "one-word first search / name scan reading the file");
  bench::PrintCpuTimeRatio(reporter, "BM_PoiTextSearch/0/3", "BM_LinearNameScanOfFile/0/1",
                           "one-word first search / name scan reading the file with the search's record reads");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 256;
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

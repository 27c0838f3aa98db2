// House numbers against plain ways of doing the same work:
//   - the house-number search (GetHouseNumberEdgeAndPositionPercentage) on
//     one street of 2,000 edges, each with an odd and an even range (odd
//     on side 2, even on side 1, 20 numbers an edge) and every fifth edge
//     with two address points, against a scan of the same ranges and
//     points held in memory (a point whose number is the text first, else
//     every range of the text's parity that holds it);
//   - ReverseGeocodingEdge of the last edge of a leaf of 5,000 edges (one
//     street), against the leaf's edge iterator alone walking to that edge.
// The searcher and the scan must report the same hits for every query
// before anything is timed. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/searcher.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/country_formats_map.h"
#include "tools/formats/apt_product_builder.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/road_network_builder.h"
#include "tools/harness/scratch_dir.h"
#include "tools/formats/search_content_builder.h"
#include "tools/formats/street_data_writer.h"

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using namespace libqeld::map;
using String = libutils::VornString<>;

// The same leaf number keys the network, strand, geocoding and address-point models, and WalkLeaf
// prepares its iterator with it, so they must change together.
constexpr uint32_t kLeaf = 10;
constexpr uint32_t kSearchEdges = 2000;
constexpr uint32_t kReverseEdges = 5000;
// Edge i owns the numbers 20i + 1 to 20i + 20, so the 2,000 search edges cover 1 to 40,000 without
// gaps or overlap.
constexpr uint32_t kNumbersPerEdge = 20;
constexpr uint32_t kPointEvery = 5;
constexpr uint32_t kQueries = 200;

// What the street holds, as the scan keeps it.
struct Range {
  // Both ends are inclusive and have the same parity. The numbers between them go up in steps of
  // two, so a match needs a parity test as well as the bounds.
  uint32_t edge, first, last;
};
struct Point {
  uint32_t edge, number;
};

// The map, points and searcher are raw pointers that FreeStreet gives back. MakeStreet may fail
// halfway, so any of them can still be null. The two vectors are the scan's copy of what was
// written to the products.
struct Street {
  MapFile* map = nullptr;
  apt::File* points = nullptr;
  search::Searcher* searcher = nullptr;
  uint32_t street = 0;
  std::vector<Range> ranges;
  std::vector<Point> address_points;
};

struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  libqeld::resources::CountryFormatsMap formats;
  Street search;   // kSearchEdges
  Street reverse;  // kReverseEdges
  std::vector<std::string> queries;
};

Data& TheData() {
  static Data data;
  return data;
}

// Usable for the house-number search alone, because ProcessResult casts each hit to the
// house-number result type without checking it.
class RawHits : public search::AbstractSearchInterface {
 public:
  ErrorType ProcessResult(const search::BaseSearchResult* hit) override {
    const auto* number = static_cast<const search::HouseNumberBaseSearchResult*>(hit);
    // A null text is stored as an empty string, since building a std::string from a null pointer
    // is undefined.
    numbers.push_back(number->text.GetText() != nullptr ? number->text.GetText() : "");
    return kErrNone;
  }
  std::vector<std::string> numbers;
};

// The plain scan: the numbers the search reports for `text`.
std::vector<std::string> Scan(const Street& street, const std::string& text) {
  // std::stoul throws on text that does not start with a number. The queries all come from
  // std::to_string, so they parse.
  const uint32_t number = static_cast<uint32_t>(std::stoul(text));
  std::vector<std::string> found;
  // An address point hides the ranges. Number 3 is a point on edge 0 and also lies in its range 1
  // to 19, yet it gives one hit.
  for (const Point& point : street.address_points) {
    if (point.number == number) found.push_back(text);
  }
  if (!found.empty()) return found;
  for (const Range& range : street.ranges) {
    // Comparing the lowest bits separates the two interleaved ranges of an edge. Number 24 lies
    // within 21 to 39 and within 22 to 40 on edge 1, but only the second is even, so there is one
    // hit.
    if (number >= range.first && number <= range.last && (number & 1) == (range.first & 1)) found.push_back(text);
  }
  return found;
}

uint64_t ScanAll(const Data& data) {
  uint64_t hits = 0;
  for (const std::string& query : data.queries) hits += Scan(data.search, query).size();
  return hits;
}

// Keeps the text of each hit as ScanAll does, so both timings include building the result strings.
uint64_t SearchAll(Data* data) {
  RawHits raw;
  for (const std::string& query : data->queries) {
    data->search.searcher->GetHouseNumberEdgeAndPositionPercentage(data->search.street, query.c_str(), &raw);
  }
  return raw.numbers.size();
}

// One leaf with a chain of `edges` edges in rows of 100 nodes, all on one
// street; its ranges, its address points, and both products opened.
bool MakeStreet(Data* data, uint32_t edges, const std::string& name, Street* out) {
  formats::SearchContentBuilder content;
  const size_t land = content.Area(formats::SearchContentBuilder::kRoot, "Land", false, 620);
  out->street = content.Street(land, "Long Street");
  formats::RoadNetworkBuilder net(name);
  formats::RoadLeafBuilder& leaf = net.Leaf(kLeaf).Box(0, 0, 14, 14);
  // A chain of n edges needs n + 1 nodes, hence the inclusive bound.
  for (uint32_t i = 0; i <= edges; ++i) {
    // Nodes are 100 units apart in both directions: node 250 is in column 50 of row 2, at (5100,
    // 300).
    leaf.Node(static_cast<int32_t>(100 + (i % 100) * 100), static_cast<int32_t>(100 + (i / 100) * 100));
  }
  for (uint32_t i = 0; i < edges; ++i) leaf.Edge(formats::EdgeModel::InLeaf(i, i + 1));
  formats::RoadMapBuilder builder = net.Build();
  content.Apply(&builder);
  formats::StrandsWriter strands;
  formats::StrandLeafModel strand_leaf;
  strand_leaf.area_lists = {{{static_cast<int32_t>(content.AreaId(land)), 3}}};
  strand_leaf.strands = {{{out->street}, 0}};
  // Every edge refers to index 0, the single strand above, which carries the street.
  strand_leaf.edges.assign(edges, 0);
  strands.leaves[kLeaf] = strand_leaf;
  strands.Apply(&builder);
  formats::PostalStrandsWriter().Apply(&builder);
  formats::PostalDictionaryWriter().Apply(&builder);

  // Edge i: odd numbers 20i + 1 .. 20i + 19 on side 2, then even 20i + 2
  // .. 20i + 20 on side 1 (each range starts from the one before it; the
  // numbers are written in the escape groups).
  formats::GeocodingWriter geocoding;
  formats::GeocodingLeafModel ranges;
  formats::AptProductBuilder apt;
  apt.standard = true;
  formats::AptLeafModel& apt_leaf = apt.leaves[kLeaf];
  for (uint32_t i = 0; i < edges; ++i) {
    const uint32_t base = i * kNumbersPerEdge;
    formats::GeocodingBlockModel block;
    // The third value of the second range is a distance from the first range's start, and the
    // fourth is last minus first. For edge 3, base is 60: 61 to 61 + 18 = 79, then 61 + 1 = 62 to
    // 62 + 18 = 80. The two ranges recorded for the scan below must stay equal to these.
    block.ranges = {{0x30, 1, base + 1, kNumbersPerEdge - 2}, {0x30, 0, 1, kNumbersPerEdge - 2}};
    ranges.edges.push_back({block});
    out->ranges.push_back({i, base + 1, base + kNumbersPerEdge - 1});
    out->ranges.push_back({i, base + 2, base + kNumbersPerEdge});
    formats::AptEntryModel entry;
    if (i % kPointEvery == 0) {
      // One odd and one even number, each inside a range of the same edge. Edge 5 has base 100 and
      // gets points 103 and 108.
      for (uint32_t number : {base + 3, base + 8}) {
        formats::AptPointModel point;
        point.type = 1;
        point.integer1 = number;
        point.x = 30;
        point.y = number % 2 == 0 ? 5 : -5;
        point.flags = 0x10;
        entry.points.push_back(point);
        out->address_points.push_back({i, number});
      }
    }
    // Edges without points still add an entry, so that the position in this list stays equal to
    // the edge index.
    apt_leaf.edges.push_back({true, {entry}});
  }
  geocoding.leaves[kLeaf] = ranges;
  geocoding.Apply(&builder);
  apt.streets_with_points = {out->street};
  // Leaf numbers count from 0, so a product holding leaf 10 needs 11 leaves.
  apt.leaf_count = kLeaf + 1;

  const std::string map_path = data->dir->File(name + ".map");
  const std::string apt_path = data->dir->File(name + ".apt");
  // Starts as an error, so the check below passes only if Product reports success.
  ErrorType built = libqeld::kErrGeneral;
  const formats::ProductBuilder points = apt.Product(name + " points", name, &built);
  if (built != kErrNone || !builder.Product().WriteFile(map_path) || !points.WriteFile(apt_path)) return false;
  libqeld::products::File* file = nullptr;
  if (libqeld::products::File::Create(String(map_path.c_str()), 1, &file) != kErrNone) return false;
  // The cast gives null when the opened product is not a map, which the next line turns into a
  // failure.
  out->map = dynamic_cast<MapFile*>(file);
  if (out->map == nullptr) return false;
  if (libqeld::products::File::Create(String(apt_path.c_str()), 2, &file) != kErrNone) return false;
  out->points = dynamic_cast<apt::File*>(file);
  if (out->points == nullptr) return false;
  out->searcher = new search::Searcher(&data->formats);
  // The address points are attached only after the searcher has been constructed on the map.
  return out->searcher->Construct(out->map) == kErrNone && out->searcher->SetAPTFile(out->points) == kErrNone;
}

// Accepts a partly made street and clears each pointer, so a second call does nothing. The
// searcher goes before the files it was given.
void FreeStreet(Street* street) {
  // Detaches the address points first, so the searcher does not hold them when they are released.
  if (street->searcher != nullptr) street->searcher->SetAPTFile(nullptr);
  delete street->searcher;
  street->searcher = nullptr;
  if (street->points != nullptr) street->points->Release();
  street->points = nullptr;
  if (street->map != nullptr) street->map->Release();
  street->map = nullptr;
}

// Reverse geocoding beside the leaf's last edge (its middle, 5 units off
// to one side): streets and house numbers.
class Counted : public search::AbstractSearchReceiverInterface {
 public:
  ErrorType ProcessResult(search::SearchResult* result) override {
    ++results;
    // The receiver owns each full result it is handed, so it deletes it after counting.
    delete result;
    return kErrNone;
  }
  void searchStarted() override {}
  void searchEnded() override {}
  uint64_t results = 0;
};

// WalkLeaf writes this and ReverseLastEdge reads it, so a walk must have finished before the first
// reverse lookup. MakeData sees to that.
uint64_t last_edge_id = 0;  // the leaf walk's last edge

ErrorType ReverseLastEdge(Street* street, Counted* counted) {
  const uint64_t last = last_edge_id;
  const int32_t x = static_cast<int32_t>(100 + ((kReverseEdges - 1) % 100) * 100 + 50);
  const int32_t y = static_cast<int32_t>(100 + ((kReverseEdges - 1) / 100) * 100);
  // Set on every call, because each caller passes its own short-lived receiver and the one from
  // the call before is already gone.
  street->searcher->SetSearchReceiverInterface(counted);
  return street->searcher->ReverseGeocodingEdge(last, 0x01 | 0x20, 0, {x, y}, {x, y + 5}, 1);
}

// The edge iterator alone: every edge of the leaf up to the last.
using EdgeIterator = geometry::edges::Iterator<true, false, false, false>;
ErrorType WalkLeaf(EdgeIterator* edges, geometry::edges::Edge* edge, uint32_t* count) {
  ErrorType error = edges->Prepare(kLeaf);
  if (error == kErrNone) error = edges->Begin(0x1FF, 0);
  *count = 0;
  // The loop stops at the first result other than kErrNone. The return below then turns the normal
  // end of the iteration into success and passes real errors on.
  while (error == kErrNone && (error = edges->Next(edge)) == kErrNone) {
    ++*count;
    // Overwritten at each edge, so the last one remains when the walk ends.
    last_edge_id = edge->id;
  }
  return error == libqeld::kErrIteratorEnd ? kErrNone : error;
}

// Constructed once in MakeData and reused by every timed walk, which keeps the set-up cost out of
// the iterator's time.
struct Walker {
  EdgeIterator edges;
  geometry::edges::Edge edge;
};
std::unique_ptr<Walker> walker;

bool MakeData() {
  Data& data = TheData();
  data.cache = new libqeld::io::DataCache();
  if (data.cache->Construct() != kErrNone) return false;
  data.dir = std::make_unique<harness::ScratchDir>("qeld_house_number_bench_");
  // The names become file names in one shared directory, so the two streets need different ones.
  if (!MakeStreet(&data, kSearchEdges, "search", &data.search) ||
      !MakeStreet(&data, kReverseEdges, "reverse", &data.reverse)) {
    std::fprintf(stderr, "the streets could not be made\n");
    return false;
  }
  // Seeded numbers over the street: points, odd and even range numbers.
  uint32_t state = 46;
  for (uint32_t i = 0; i < kQueries; ++i) {
    // A linear congruential step that relies on unsigned wrap-around, so every run asks the same
    // queries.
    state = state * 1103515245u + 12345u;
    // The shift drops the low bits, which repeat quickly in such a generator. The first state is
    // 3517073359; shifted it is 13738567, modulo 40,000 that is 18567, and the query is "18568",
    // an even number on edge 928.
    data.queries.push_back(std::to_string(1 + (state >> 8) % (kSearchEdges * kNumbersPerEdge)));
  }
  // Adds 21 queries, for 221 in all. Edges divisible by 5 hit an address point, such as 9703 on
  // edge 485; the others fall back to the odd range, such as 1943 on edge 97.
  for (uint32_t edge = 0; edge < kSearchEdges; edge += 97) {
    data.queries.push_back(std::to_string(edge * kNumbersPerEdge + 3));
  }
  for (const std::string& query : data.queries) {
    RawHits raw;
    data.search.searcher->GetHouseNumberEdgeAndPositionPercentage(data.search.street, query.c_str(), &raw);
    const std::vector<std::string> scanned = Scan(data.search, query);
    // Compares the number and the text of the hits, not the edges or positions the searcher found.
    if (raw.numbers != scanned) {
      std::fprintf(stderr, "\"%s\": the searcher reports %zu hits, the scan %zu\n", query.c_str(),
                   raw.numbers.size(), scanned.size());
      return false;
    }
  }
  walker = std::make_unique<Walker>();
  RoadMapLayer* layer = data.reverse.map->GetComplexLayer();
  uint32_t count = 0;
  // The order matters: the layer is checked before use, and the iterator and edge are constructed
  // before the walk. The edge gets room for at least one point. The count stays 0 if a step before
  // the walk fails.
  if (layer == nullptr || walker->edges.Construct(layer) != kErrNone ||
      walker->edge.Construct(layer->GetMaxEdgePointCount() > 0 ? layer->GetMaxEdgePointCount() : 1) != kErrNone ||
      WalkLeaf(&walker->edges, &walker->edge, &count) != kErrNone || count != kReverseEdges) {
    std::fprintf(stderr, "the leaf walk found %u edges\n", count);
    return false;
  }
  std::printf("last edge: 0x%016llx\n", static_cast<unsigned long long>(last_edge_id));
  Counted counted;
  const ErrorType reversed = ReverseLastEdge(&data.reverse, &counted);
  // Streets and house numbers were both asked for, so fewer than two results means the lookup did
  // not do the work to be timed.
  if (reversed != kErrNone || counted.results < 2) {
    std::fprintf(stderr, "reverse geocoding of the last edge: %s, %llu results\n", libqeld::ErrorTypeName(reversed),
                 static_cast<unsigned long long>(counted.results));
    return false;
  }
  std::printf("house-number queries: %zu, hits %llu; reverse geocoding of the last edge: %llu results\n",
              data.queries.size(), static_cast<unsigned long long>(ScanAll(data)),
              static_cast<unsigned long long>(counted.results));
  return true;
}

void FreeData() {
  Data& data = TheData();
  // The walker iterates over the reverse street's map layer, so it goes before that map is
  // released. The directory follows once the products are released, and the cache goes last.
  walker.reset();
  FreeStreet(&data.search);
  FreeStreet(&data.reverse);
  data.dir.reset();
  delete data.cache;
  data.cache = nullptr;
}

void BM_HouseNumberSearch(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) benchmark::DoNotOptimize(SearchAll(&data));
  // An item is one query here and in the plain scan, which makes the two rates comparable.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.queries.size()));
}
BENCHMARK(BM_HouseNumberSearch)->Unit(benchmark::kMillisecond);

void BM_PlainScanOfRangesAndPoints(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) benchmark::DoNotOptimize(ScanAll(data));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.queries.size()));
}
BENCHMARK(BM_PlainScanOfRangesAndPoints)->Unit(benchmark::kMillisecond);

void BM_ReverseGeocodingLastEdge(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) {
    Counted counted;
    benchmark::DoNotOptimize(ReverseLastEdge(&data.reverse, &counted));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReverseGeocodingLastEdge)->Unit(benchmark::kMicrosecond);

void BM_EdgeIteratorOverTheLeaf(benchmark::State& state) {
  uint32_t count = 0;
  // Each walk stores the same last edge again, so the reverse lookup does not depend on the order
  // in which the benchmarks run.
  for (auto _ : state) benchmark::DoNotOptimize(WalkLeaf(&walker->edges, &walker->edge, &count));
  // An item is one walk of the whole leaf, not one edge, to match one reverse lookup.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EdgeIteratorOverTheLeaf)->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RateReporter& reporter) {
  // The strings must match the benchmark function names, because the reporter's results are looked
  // up by them.
  bench::PrintTimeRatio(reporter, "BM_HouseNumberSearch", "BM_PlainScanOfRangesAndPoints",
                        "house-number search / plain scan in memory, time per query");
  bench::PrintTimeRatio(reporter, "BM_ReverseGeocodingLastEdge", "BM_EdgeIteratorOverTheLeaf",
                        "reverse geocoding of the last edge / edge iterator alone, time per call");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 256;
  // The library derives this counter from SetItemsProcessed, so each benchmark compared in
  // PrintRatios has to call it.
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

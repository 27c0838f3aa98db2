// The road map, each against the least work that gives the same answer:
//   - File::Create and MapFile::Open of a test-kit road map (both layers,
//     routing, 42 search entries, weights), against reading the archive's
//     bytes with stdio;
//   - a layer's GetLeafSet with overlaps for a viewport of a generated layer
//     of 102,400 leaves (each listing its right-hand neighbour), against a
//     linear scan of the same leaf boxes and overlap lists held in memory;
//   - navigation and weights records of one generated 20,000-edge leaf
//     through their iterators, against a decoder of the same codes written
//     here (a flat binary trie built from the writer's codes).
// The time ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/navigation/iterator.h"
#include "libqeld/map/weights/iterator.h"
#include "libqeld/products/file.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/road_map_builder.h"
#include "tools/harness/scratch_dir.h"

namespace {

constexpr int32_t kCell = 1 << 16;
constexpr int32_t kGrid = 80;          // 80 x 80 cells of 16 leaves: 102,400 leaves
constexpr uint32_t kEdges = 20000;

// The in-memory copy of a generated leaf. MakeLeaves appends these in id order, so the id is also
// the index into Data::leaves, and BM_LinearLeafScan relies on that.
struct MemoryLeaf {
  uint32_t id;
  libqeld::math::Aabb2D<int> box;
  uint32_t neighbour;  // 0x3FFFFF: none
};

// A decoder of prefix codes: a flat trie, node i's children at 2i+1, 2i+2
// of `next`, leaves holding the symbol's index.
class TrieDecoder {
 public:
  // Inserts the codes one by one, walking from the root and adding the nodes that are missing.
  // Codes 0, 10 and 11 give five nodes: the root 0, leaf 1 for the first code, inner node 2, and
  // leaves 3 and 4 below it.
  explicit TrieDecoder(const formats::HuffmanCodebookWriter& book) {
    nodes_.push_back({-1, -1, -1});
    const std::vector<std::vector<uint8_t>> codes = book.Codes();
    for (size_t i = 0; i < codes.size(); ++i) {
      int at = 0;
      for (uint8_t bit : codes[i]) {
        int child = bit != 0 ? nodes_[at].one : nodes_[at].zero;
        if (child < 0) {
          // The new node's index is the current size, so it is stored in the parent before the
          // push_back. Nodes refer to each other by index because push_back may move the vector's
          // storage.
          child = static_cast<int>(nodes_.size());
          (bit != 0 ? nodes_[at].one : nodes_[at].zero) = child;
          nodes_.push_back({-1, -1, -1});
        }
        at = child;
      }
      // A symbol is the position of its code in the book, which callers use directly as an index
      // into their value tables.
      nodes_[at].symbol = static_cast<int>(i);
    }
  }
  // The index of the next symbol at bit `*position` of `bytes`.
  int Decode(const std::vector<uint8_t>& bytes, uint64_t* position) const {
    int at = 0;
    // Inner nodes keep symbol -1. No code is the start of another, so the first node with a symbol
    // ends the code, and `*position` is left on the bit after it. The caller must start at the
    // first bit of a code.
    while (nodes_[at].symbol < 0) {
      const uint64_t p = (*position)++;
      // Bits are taken from the highest of each byte down: position 10 is byte 1, shifted right by
      // 5.
      const bool one = ((bytes[p >> 3] >> (7 - (p & 7))) & 1) != 0;
      at = one ? nodes_[at].one : nodes_[at].zero;
    }
    return nodes_[at].symbol;
  }

 private:
  struct Node {
    // `zero` and `one` are child indices into nodes_, -1 where there is no child.
    int zero, one, symbol;
  };
  std::vector<Node> nodes_;
};

// Everything the benchmarks share. MakeData fills it and FreeData gives up the raw pointers: the
// two maps through Release, the cache through delete.
struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  std::string small_path;
  // The length of the archive at small_path, which sizes the buffer that BM_ReadArchiveBytes
  // fills.
  uint32_t small_size = 0;
  libqeld::map::MapFile* big = nullptr;
  libqeld::map::MapFile* records = nullptr;
  std::vector<MemoryLeaf> leaves;
  // The records' codes and tables, for the trie decoder.
  formats::WeightsHeaderWriter weights;
  formats::NavigationHeaderWriter navigation;
  std::vector<uint8_t> weights_bytes;
  std::vector<uint8_t> navigation_bytes;
  std::vector<bool> present;  // per edge: a navigation record follows
};

Data& TheData() {
  static Data data;
  return data;
}

// A 6 x 6-cell viewport in the middle of the grid.
// Inside the cells on every side, so that no leaf of a neighbouring cell
// touches it.
const libqeld::math::Aabb2D<int> kViewport(37 * kCell + 1, 37 * kCell + 1, 43 * kCell - 1, 43 * kCell - 1);

// Opens a product file and returns null on failure. The caller owns the result and gives it back
// with Release.
libqeld::products::File* Create(const std::string& path) {
  libqeld::products::File* file = nullptr;
  const libutils::VornString<> text(path.c_str());
  return libqeld::products::File::Create(text, 1, &file) == libqeld::kErrNone ? file : nullptr;
}

// Writes the grid of leaves as a product and records the same boxes and neighbours in
// data->leaves, so that the library and the linear scan answer from equal data.
bool MakeLeaves(Data* data) {
  formats::RoadMapBuilder builder("bench leaves");
  builder.Grid(formats::RoadMapBuilder::kComplex, kCell, kCell, 0, 0, kGrid, kGrid);
  const char* const kPaths[16] = {"00", "01", "02", "03", "10", "11", "12", "13",
                                  "20", "21", "22", "23", "30", "31", "32", "33"};
  uint32_t id = 0;
  for (int32_t column = 0; column < kGrid; ++column) {
    for (int32_t row = 0; row < kGrid; ++row) {
      for (const char* path : kPaths) {
        // The first digit picks a quarter of the cell, the second a quarter of that. In both, bit
        // 0 moves along x and bit 1 along y. Path 12 thus starts at x = 32768, y = 16384 within
        // its cell.
        const uint32_t quarter = static_cast<uint32_t>(path[0] - '0');
        const uint32_t sub = static_cast<uint32_t>(path[1] - '0');
        const int32_t x = column * kCell + static_cast<int32_t>((quarter & 1) * kCell / 2 + (sub & 1) * kCell / 4);
        const int32_t y = row * kCell + static_cast<int32_t>((quarter >> 1) * kCell / 2 + (sub >> 1) * kCell / 4);
        formats::LeafModel leaf(id);
        // The leaf's side is kCell / 4 = 16384 = 2^14, in line with the 14 passed for both
        // directions.
        leaf.Box(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 14, 14);
        // The next leaf in writing order, one cell column on for the last.
        const uint32_t neighbour = (id + 16 < static_cast<uint32_t>(kGrid * kGrid * 16)) ? id + 16 : 0x3FFFFF;
        // Rows are the inner loop and a cell has 16 leaves, so id + 16 is the leaf with the same
        // path one row on; after row 79 it is in row 0 of the next column. The last 16 leaves,
        // from id 102384, have none and list no neighbour.
        if (neighbour != 0x3FFFFF) leaf.Neighbour(neighbour, 0x001);
        builder.Leaf(formats::RoadMapBuilder::kComplex, column, row, path, leaf, 0x0001);
        // The upper corner equals the lower corner of the adjoining leaf, which is why kViewport
        // is drawn in by 1 on each side.
        data->leaves.push_back({id, libqeld::math::Aabb2D<int>(x, y, x + kCell / 4, y + kCell / 4), neighbour});
        ++id;
      }
      builder.InnerTag(formats::RoadMapBuilder::kComplex, column, row, "", 0x0001);
    }
  }
  const std::string path = data->dir->File("leaves.epa");
  if (!builder.Product().WriteFile(path)) return false;
  data->big = dynamic_cast<libqeld::map::MapFile*>(Create(path));
  // The cast yields null both for a failed Create and for a product that is not a road map.
  return data->big != nullptr;
}

bool MakeRecords(Data* data) {
  // The fixed seed gives the same codes and records in each run, so times and sums can be compared
  // between runs.
  std::mt19937 rng(11);
  // The writers' own tables and books are replaced, so that they hold just the symbols added
  // below.
  data->weights.base_values.clear();
  data->weights.factors.clear();
  data->weights.base_values_book = formats::HuffmanCodebookWriter();
  data->weights.factors_book = formats::HuffmanCodebookWriter();
  for (uint32_t i = 0; i < 40; ++i) {
    data->weights.base_values.push_back(100 + i * 7);
    // The symbol is the index of the value, not the value itself. The 1 + keeps each frequency
    // above zero.
    data->weights.base_values_book.AddU8(static_cast<uint8_t>(i), 1 + rng() % 50);
  }
  for (uint32_t i = 0; i < 12; ++i) {
    data->weights.factors.push_back(80 + i * 5);
    data->weights.factors_book.AddU8(static_cast<uint8_t>(i), 1 + rng() % 20);
  }
  std::vector<formats::WeightsRecord> weights;
  // The ranges 40 and 12 are the sizes of the two tables above; a larger index would have no code.
  for (uint32_t i = 0; i < kEdges; ++i) weights.push_back({rng() % 40, rng() % 12});
  data->weights_bytes = formats::WeightsLeaf(data->weights, weights);

  formats::NavigationHeaderWriter& navigation = data->navigation;
  navigation.flags = formats::HuffmanCodebookWriter();
  // Presence bits are random and eight of them form one flag byte, so any of the 256 values can
  // occur and needs a code.
  for (uint32_t byte = 0; byte < 256; ++byte) navigation.flags.AddU8(static_cast<uint8_t>(byte), 1 + rng() % 9);
  navigation.content = formats::HuffmanCodebookWriter();
  for (uint8_t lanes = 0; lanes < 6; ++lanes) {
    // Symbol i has lane count i, an equality BM_TrieRecords uses to turn a decoded symbol into
    // lanes.
    navigation.content.Add(formats::NavigationContentSymbol(lanes, lanes & 3, 1, 2, 0), 1 + rng() % 9);
  }
  std::vector<formats::NavigationRecordModel> records(kEdges);
  for (uint32_t i = 0; i < kEdges; ++i) {
    // About half the edges get a navigation record, so the decoders have to follow the flags and
    // cannot just read one record per edge.
    data->present.push_back(rng() % 2 == 0);
    records[i].present = data->present.back();
    records[i].content = rng() % 6;
  }
  data->navigation_bytes = formats::NavigationLeaf(navigation, records);

  formats::RoadMapBuilder builder("bench records");
  std::vector<uint8_t> loi, bytes;
  // Both record sets are stored as a single leaf with id 0, the id BM_IteratorRecords prepares.
  // The two buffers are used again for the navigation table, so the weights entries are set before
  // the second WriteLeafTable call.
  formats::WriteLeafTable(0, {{0, data->weights_bytes}}, &loi, &bytes);
  builder.SetEntry("weights/header", data->weights.Bytes()).SetEntry("weights/loi", loi).SetEntry("weights/data", bytes);
  formats::WriteLeafTable(0, {{0, data->navigation_bytes}}, &loi, &bytes);
  builder.SetEntry("navigation/header", navigation.Bytes())
      .SetEntry("navigation/loi", loi)
      .SetEntry("navigation/data", bytes);
  const std::string path = data->dir->File("records.epa");
  if (!builder.Product().WriteFile(path)) return false;
  data->records = dynamic_cast<libqeld::map::MapFile*>(Create(path));
  return data->records != nullptr;
}

bool MakeData() {
  Data& data = TheData();
  // The cache comes first because the maps opened below read through it, and the scratch directory
  // precedes all paths made from it.
  data.cache = new libqeld::io::DataCache();
  if (data.cache->Construct() != libqeld::kErrNone) return false;
  data.dir = std::make_unique<harness::ScratchDir>("qeld_road_map_bench_");
  data.small_path = data.dir->File("small.epa");
  const std::vector<uint8_t> small = formats::RoadMapBuilder("bench small").Product().Build();
  data.small_size = static_cast<uint32_t>(small.size());
  if (!formats::RoadMapBuilder("bench small").Product().WriteFile(data.small_path)) return false;
  if (!MakeLeaves(&data) || !MakeRecords(&data)) {
    std::fprintf(stderr, "the generated road maps do not open\n");
    return false;
  }
  return true;
}

// Takes things down in reverse: the maps are released while their files and the cache still exist,
// then the directory goes, and the cache last. The null checks let it run after a setup that
// stopped halfway.
void FreeData() {
  Data& data = TheData();
  if (data.big != nullptr) data.big->Release();
  if (data.records != nullptr) data.records->Release();
  data.big = nullptr;
  data.records = nullptr;
  data.dir.reset();
  delete data.cache;
  data.cache = nullptr;
}

void BM_CreateAndOpen(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) {
    libqeld::products::File* file = Create(data.small_path);
    if (file == nullptr) {
      state.SkipWithError("open");
      break;
    }
    // Releasing is part of the timed loop, so each pass opens the product again and does not pile
    // up open files.
    file->Release();
  }
}
BENCHMARK(BM_CreateAndOpen)->Unit(benchmark::kMicrosecond);

void BM_ReadArchiveBytes(benchmark::State& state) {
  const Data& data = TheData();
  // Allocated once before timing, so the loop measures the read alone.
  std::vector<uint8_t> buffer(data.small_size);
  for (auto _ : state) {
    if (!bench::ReadFileStart(data.small_path, &buffer)) {
      state.SkipWithError("read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_ReadArchiveBytes)->Unit(benchmark::kMicrosecond);

void BM_LeafSetWithOverlaps(benchmark::State& state) {
  Data& data = TheData();
  libqeld::map::LeafSet set;
  set.Construct();
  const int32_t complex = 0;
  const uint16_t mask = 0x1FF;
  size_t count = 0;
  for (auto _ : state) {
    // The same set is used in each pass; emptying it first keeps the leaves of the previous query
    // out of the count.
    set.GetLeaves().Clear();
    if (data.big->GetLeafSet(&complex, kViewport, &mask, &set) != libqeld::kErrNone) {
      state.SkipWithError("leaf set");
      break;
    }
    count = set.GetLeaves().Count();
    benchmark::DoNotOptimize(count);
  }
  set.GetLeaves().Clear();
  // Published by both leaf benchmarks so their answers can be compared. The scan arrives at 672: 6
  // x 6 cells of 16 leaves are 576, and the cells in row 42 add 6 x 16 = 96 neighbours in row 43.
  state.counters["leaves"] = static_cast<double>(count);
}
BENCHMARK(BM_LeafSetWithOverlaps)->Unit(benchmark::kMicrosecond);

void BM_LinearLeafScan(benchmark::State& state) {
  const Data& data = TheData();
  size_t count = 0;
  for (auto _ : state) {
    std::vector<uint32_t> result;
    std::set<uint32_t> selected;
    for (const MemoryLeaf& leaf : data.leaves) {
      if (kViewport.Intersects(leaf.box)) {
        result.push_back(leaf.id);
        selected.insert(leaf.id);
      }
    }
    std::set<uint32_t> overlaps;
    // Fixed before the loop because the loop appends to `result`. Only neighbours of leaves in the
    // viewport are added, not neighbours of those neighbours.
    const size_t walked = result.size();
    for (size_t i = 0; i < walked; ++i) {
      const uint32_t neighbour = data.leaves[result[i]].neighbour;
      // A neighbour is added if it exists, is not already in the viewport and was not added
      // before; insert reports the last case through `second`.
      if (neighbour != 0x3FFFFF && selected.count(neighbour) == 0 && overlaps.insert(neighbour).second) {
        result.push_back(neighbour);
      }
    }
    count = result.size();
    benchmark::DoNotOptimize(count);
  }
  state.counters["leaves"] = static_cast<double>(count);
}
BENCHMARK(BM_LinearLeafScan)->Unit(benchmark::kMicrosecond);

void BM_IteratorRecords(benchmark::State& state) {
  Data& data = TheData();
  libqeld::map::weights::Iterator weights;
  libqeld::map::navigation::Iterator navigation;
  // Construction and Prepare happen once. Within the timed loop, Begin alone takes both iterators
  // back to the first edge of the leaf.
  if (weights.Construct(data.records->GetWeightsFile()) != libqeld::kErrNone ||
      navigation.Construct(data.records->GetNavigationFile()) != libqeld::kErrNone ||
      weights.Prepare(0) != libqeld::kErrNone || navigation.Prepare(0) != libqeld::kErrNone) {
    state.SkipWithError("construct");
    return;
  }
  uint64_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    weights.Begin();
    navigation.Begin();
    for (uint32_t i = 0; i < kEdges; ++i) {
      uint32_t scaled = 0, base = 0, factor = 0;
      // Declared per edge, so the lane count of one edge cannot carry over to the next.
      libqeld::map::navigation::NavigationContent content;
      // Both iterators move one edge per round, whether or not the edge has a navigation record,
      // and so stay in step.
      weights.Next(&scaled, &base, &factor);
      navigation.Next(&content);
      sum += scaled + content.base.laneCount;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEdges);
  state.counters["sum"] = static_cast<double>(sum);  // one pass: equal for both
}
BENCHMARK(BM_IteratorRecords)->Unit(benchmark::kMicrosecond);

void BM_TrieRecords(benchmark::State& state) {
  const Data& data = TheData();
  // The tries are built from the books that wrote the data, before timing starts.
  const TrieDecoder base(data.weights.base_values_book);
  const TrieDecoder factors(data.weights.factors_book);
  const TrieDecoder flags(data.navigation.flags);
  const TrieDecoder content(data.navigation.content);
  // Lane counts by content symbol index.
  std::vector<uint8_t> lanes;
  for (uint8_t i = 0; i < 6; ++i) lanes.push_back(i);
  uint64_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    // Bit positions, not bytes: the codes follow one another without alignment.
    uint64_t weights_at = 0;
    uint64_t navigation_at = 0;
    uint32_t flag_byte = 0;
    for (uint32_t i = 0; i < kEdges; ++i) {
      // Base and factor codes alternate in one stream, so these two calls have to stay in this
      // order.
      const uint32_t b = data.weights.base_values[static_cast<size_t>(base.Decode(data.weights_bytes, &weights_at))];
      const uint32_t f = data.weights.factors[static_cast<size_t>(factors.Decode(data.weights_bytes, &weights_at))];
      // One flag byte serves eight edges and stands before their records. Its symbol index is the
      // byte itself, because MakeRecords added 0 to 255 in order. Edge 10 is then tested with 0x80
      // >> 2 = 0x20.
      if (i % 8 == 0) flag_byte = static_cast<uint32_t>(flags.Decode(data.navigation_bytes, &navigation_at));
      uint32_t lane_count = 0;
      if ((flag_byte & (0x80u >> (i % 8))) != 0) {
        lane_count = lanes[static_cast<size_t>(content.Decode(data.navigation_bytes, &navigation_at))];
        // The two 4-bit connection counts of the default group.
        navigation_at += 8;
      }
      // Factors are percentages and the division cuts off: 107 x 85 = 9095 gives 90. The largest
      // product, 373 x 135 = 50355, is far within 32 bits.
      sum += (b * f) / 100 + lane_count;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEdges);
  state.counters["sum"] = static_cast<double>(sum);  // one pass: equal for both
}
BENCHMARK(BM_TrieRecords)->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RateReporter& reporter) {
  // Results are found by the registered function names, so renaming a benchmark means changing it
  // here as well.
  bench::PrintTimeRatio(reporter, "BM_CreateAndOpen", "BM_ReadArchiveBytes", "Create + Open time / archive read time");
  bench::PrintTimeRatio(reporter, "BM_LeafSetWithOverlaps", "BM_LinearLeafScan", "Leaf set with overlaps time / linear scan time");
  bench::PrintTimeRatio(reporter, "BM_IteratorRecords", "BM_TrieRecords", "Iterator records time / trie decoder time");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 128;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

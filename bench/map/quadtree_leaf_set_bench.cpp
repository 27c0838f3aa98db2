// Quadtree GetLeafSet for a viewport over 102,400 leaves (a 10 x 10 grid of
// cells, each a full tree five levels deep) against a linear scan of the
// leaf boxes for the same viewport. The index is written by the test kit's
// quadtree writer and read from memory; both sides deliver the same leaves;
// main prints the ratio of viewport queries per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/math/aabb2d.h"
#include "tools/formats/bit_ostream.h"
#include "tools/harness/quadtree_probe.h"
#include "tools/formats/quadtree_writer.h"

namespace {

using libqeld::kErrNone;
using libqeld::math::Aabb2D;

// Five levels of quartering give 4^5 = 1024 leaves per cell, each 65536 / 32 = 2048 units wide,
// and 10 * 10 cells give 102,400.
constexpr int32_t kCells = 10;
constexpr int32_t kCellSize = 1 << 16;
constexpr int kDepth = 5;

struct Leaf {
  uint32_t id;
  Aabb2D<int> box;
};

// The viewport works out to x 262921 to 328457 and y 197163 to 262699, which is one cell width, or
// 32 leaf widths, each way. Being off the leaf lines, it touches 33 columns and 33 rows.
struct Data {
  std::vector<uint8_t> index;
  std::vector<Leaf> leaves;
  // A viewport of a tenth of the covered width and height, off the cell
  // grid's lines.
  Aabb2D<int> viewport{kCells * kCellSize * 4 / 10 + 777, kCells * kCellSize * 3 / 10 + 555,
                       kCells * kCellSize * 5 / 10 + 777, kCells * kCellSize * 4 / 10 + 555};
};
Data* g_data = nullptr;

// Extends the path by one quarter digit per call until it has kDepth digits, then adds the leaf to
// both the tree and the plain list. The id is the list's size before the push, so leaves[id] holds
// the leaf with that id.
void AddPaths(formats::QuadtreeWriter* tree, int32_t column, int32_t row, const std::string& path) {
  if (path.size() == static_cast<size_t>(kDepth)) {
    const uint32_t id = static_cast<uint32_t>(g_data->leaves.size());
    tree->Leaf(column, row, path, id, id * 16);
    const formats::QuadtreeBox box = tree->Box(column, row, path);
    g_data->leaves.push_back({id, Aabb2D<int>(box.min_x, box.min_y, box.max_x, box.max_y)});
    return;
  }
  for (char quarter = '0'; quarter <= '3'; ++quarter) AddPaths(tree, column, row, path + quarter);
}

bool MakeData() {
  // Has to be set before AddPaths runs, which appends to its leaves.
  g_data = new Data;
  formats::QuadtreeWriter tree(kCellSize, kCellSize, 0, 0, kCells, kCells);
  for (int32_t column = 0; column < kCells; ++column) {
    for (int32_t row = 0; row < kCells; ++row) AddPaths(&tree, column, row, "");
  }
  formats::BitOStream out;
  if (tree.Write(&out) != kErrNone) std::abort();
  g_data->index = out.Bytes();
  return true;
}

// The list is reused between queries and cleared first, so the count belongs to this query alone.
size_t QueryEngine(harness::PlainProbeReader* reader, harness::PlainProbeReader::LeafList* leaves) {
  leaves->Clear();
  const uint16_t mask = 0;
  if (reader->GetLeafSet(g_data->viewport, &mask, leaves) != kErrNone) std::abort();
  return leaves->Count();
}

// Tests every leaf box. Clearing a vector keeps its capacity, so repeated scans do not allocate
// again.
size_t ScanLinearly(std::vector<uint32_t>* hits) {
  hits->clear();
  for (const Leaf& leaf : g_data->leaves) {
    if (g_data->viewport.Intersects(leaf.box)) hits->push_back(leaf.id);
  }
  return hits->size();
}

void BM_QuadtreeGetLeafSet(benchmark::State& state) {
  // Declared before the reader, which is given its address, so that it is destroyed after the
  // reader.
  libqeld::io::MemoryIStream stream;
  harness::PlainProbeReader reader;
  harness::PlainProbeReader::LeafList leaves;
  std::vector<uint32_t> hits;
  if (stream.Construct(g_data->index.data(), static_cast<uint32_t>(g_data->index.size())) != kErrNone ||
      reader.Construct(&stream) != kErrNone || leaves.Construct() != kErrNone) {
    state.SkipWithError("index does not open");
    return;
  }
  // Runs once, outside the timed loop, and compares the number of leaves found by the two sides.
  if (QueryEngine(&reader, &leaves) != ScanLinearly(&hits)) {
    state.SkipWithError("the walk and the scan disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(QueryEngine(&reader, &leaves));
  state.SetItemsProcessed(state.iterations());
  state.counters["leaves"] = static_cast<double>(leaves.Count());
}

void BM_LinearScanOfLeafBoxes(benchmark::State& state) {
  std::vector<uint32_t> hits;
  // Room for all leaves up front keeps the vector from growing during the timed scans.
  hits.reserve(g_data->leaves.size());
  for (auto _ : state) benchmark::DoNotOptimize(ScanLinearly(&hits));
  state.SetItemsProcessed(state.iterations());
  state.counters["leaves"] = static_cast<double>(hits.size());
}

BENCHMARK(BM_QuadtreeGetLeafSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearScanOfLeafBoxes)->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RateReporter& reporter) {
  const double walk = reporter.Rate("BM_QuadtreeGetLeafSet");
  const double scan = reporter.Rate("BM_LinearScanOfLeafBoxes");
  std::printf("index: %zu leaves in %zu bytes\n", g_data->leaves.size(), g_data->index.size());
  // Skips the ratio when either rate is missing or zero, which also avoids a division by zero. A
  // ratio above 1 means the quadtree walk is the faster one.
  if (walk > 0 && scan > 0) {
    std::printf("GetLeafSet / linear scan: %.0f / %.0f viewports/s = ratio %.2f\n", walk, scan, walk / scan);
  }
}

void FreeData() { delete g_data; }

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, {64, "items_per_second", MakeData, PrintRatios, FreeData});
}

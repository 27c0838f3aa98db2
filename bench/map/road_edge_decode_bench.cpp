// Road edge decoding on a generated layer of about 10^5 edges:
//   - edges per second of the decoder without and with shape points, against
//     copying the same edges (decoded once into a vector) into the caller's
//     edge, which is the work left when nothing is decoded;
//   - the decoder's bytes per second against a plain 64-bit bit-buffer
//     reader that reads the same bytes as 9-bit fields (both handle the same
//     bytes per iteration, so the ratio of their times is that of their
//     rates);
//   - external ends over 20 leaves: one iterator whose 20-leaf cache stays
//     warm against a fresh iterator per leaf.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "tools/testkit/map/memory_road_layer.h"
#include "tools/formats/road_geometry_writer.h"

namespace {

using libqeld::kErrIteratorEnd;
using libqeld::kErrNone;
using libqeld::map::geometry::edges::Edge;
using libqeld::map::geometry::edges::Iterator;
using formats::EdgeModel;
using formats::LeafModel;

// 200 leaves of 250 nodes with two edges per node give the 100,000 edges that MakeData insists on.
constexpr uint32_t kLeafCount = 200;
constexpr uint32_t kNodesPerLeaf = 250;
constexpr uint32_t kExternalLeaves = 20;

// One decoded edge as the copy reference keeps it.
struct EdgeRecord {
  // Held in a vector of its own for each record, so the copy benchmark walks plain memory and
  // needs no layer.
  std::vector<libqeld::geometry::Point3D<int32_t>> points;
  Edge::Type type;
  Edge::ExtraType extra;
  libqeld::map::NodeId source;
  libqeld::map::NodeId target;
  uint64_t id;
  uint16_t forward;
  uint16_t backward;
  uint16_t attributes;
};

// Built once by MakeData and only read by the timed loops. edge_count and external_edges are the
// totals the decoding benchmarks compare their own counts with, so a pass that loses edges is
// reported as an error and not as a good time.
struct Data {
  testkit::MemoryRoadLayer layer;
  testkit::MemoryRoadLayer external;
  std::vector<EdgeRecord> records;
  uint64_t edge_count = 0;
  uint64_t external_edges = 0;
};
Data* g_data = nullptr;

// A leaf of kNodesPerLeaf nodes on a line, levels rising with the index;
// each node has two edges to the next node (one with three shape points).
LeafModel GeneratedLeaf(uint32_t id) {
  LeafModel leaf(id);
  // Leaves fill a grid 16 wide with a step of 4096, which is 2^12, the exponent given to Box. Leaf
  // 17, for example, starts at (4096, 4096).
  const int32_t base_x = static_cast<int32_t>((id % 16) * 4096);
  const int32_t base_y = static_cast<int32_t>((id / 16) * 4096);
  leaf.Box(static_cast<uint32_t>(base_x), static_cast<uint32_t>(base_y), 12, 12);
  for (uint32_t n = 0; n < kNodesPerLeaf; ++n) {
    // The last node, n = 249, lies at base_x + 3994, so the whole line stays inside the 4096 step.
    // The y offset cycles through 100 to 130.
    leaf.Node(base_x + 10 + static_cast<int32_t>(n) * 16, base_y + 100 + static_cast<int32_t>(n % 7) * 5);
  }
  for (uint32_t n = 0; n < kNodesPerLeaf; ++n) {
    // The last node has no successor, so it points back: 249 goes to 248. That keeps two edges on
    // each node and the total a plain product.
    const uint32_t to = n + 1 < kNodesPerLeaf ? n + 1 : n - 1;
    // Integer division spreads the nodes over levels 0 to 8: n = 27 gives 243 / 250 = 0, n = 28
    // gives 252 / 250 = 1, and n = 249 gives 2241 / 250 = 8.
    const uint8_t level = static_cast<uint8_t>(n * 9 / kNodesPerLeaf);
    const int32_t x = base_x + 10 + static_cast<int32_t>(n) * 16;
    leaf.Edge(EdgeModel::InLeaf(n, to).Level(level).DirectionValues(false, n % 4, 0));
    // The shape points sit at x + 3 to x + 11, before the next node at x + 16. Half of all edges
    // carry them, which is what separates the two variants of BM_DecodeEdges.
    leaf.Edge(EdgeModel::InLeaf(n, to)
                  .Level(level)
                  .Direction('F')
                  .Shape({{x + 3, base_y + 40}, {x + 7, base_y + 45}, {x + 11, base_y + 41}}));
  }
  return leaf;
}

// Leaves whose edges all end in the next leaf (the last in the first).
LeafModel ExternalLeaf(uint32_t index) {
  LeafModel leaf(index);
  const int32_t base_x = static_cast<int32_t>(index * 1024);
  leaf.Box(static_cast<uint32_t>(base_x), 0, 10, 10);
  // The target leaf is given relative to the leaf's own index: leaves 0 to 18 use +1, and leaf 19
  // uses -19 to get back to leaf 0.
  const int32_t delta = index + 1 < kExternalLeaves ? 1 : -static_cast<int32_t>(kExternalLeaves - 1);
  for (uint32_t n = 0; n < 64; ++n) leaf.Node(base_x + 5 + static_cast<int32_t>(n) * 8, 20);
  // 5 and 64 share no factor, so n * 5 % 64 reaches each of the 64 target nodes exactly once, but
  // out of order: n = 12 gives 60, n = 13 gives 1.
  for (uint32_t n = 0; n < 64; ++n) leaf.Edge(EdgeModel::External(n, delta, (n * 5) % 64));
  return leaf;
}

// Decodes `leaves` consecutive leaves from the layer's first id into one reused Edge and returns
// the number of edges. Any error returns 0, so callers detect a failure by comparing the count
// with the expected one. Passing `keep` also stores each edge, which MakeData does outside the
// timed loops.
template <bool A>
uint64_t DecodeAll(Iterator<A, false, false, false>* iterator, const testkit::MemoryRoadLayer& layer, Edge* edge,
                   uint32_t leaves, std::vector<EdgeRecord>* keep = nullptr) {
  uint64_t count = 0;
  const uint32_t first = layer.GetGeometryHeader()->firstLeafId;
  for (uint32_t leaf = first; leaf < first + leaves; ++leaf) {
    // Prepare selects the leaf and has to come before Begin. With these Begin arguments all edges
    // of the generated leaves come back, levels 0 to 8 included; the count check in MakeData
    // depends on it.
    if (iterator->Prepare(leaf) != kErrNone || iterator->Begin(511, 0) != kErrNone) return 0;
    libqeld::ErrorType result;
    while ((result = iterator->Next(edge)) == kErrNone) {
      ++count;
      if (keep != nullptr) {
        // Aggregate initialisation goes by position, so this list has to follow the field order of
        // EdgeRecord.
        EdgeRecord record{{}, edge->type, edge->extraType, edge->source, edge->target, edge->id,
                          edge->forwardValue, edge->backwardValue, edge->attributeMask};
        // The points are taken now because the next call of Next writes into the same Edge.
        for (uint32_t i = 0; i < edge->GetPointCount(); ++i) record.points.push_back(edge->GetPoint(i));
        keep->push_back(record);
      }
    }
    // The loop stops on any result but kErrNone. Only the regular end of the leaf counts as
    // success; another code must not pass for a short leaf.
    if (result != kErrIteratorEnd) return 0;
  }
  return count;
}

bool MakeData() {
  g_data = new Data();
  formats::GeometryHeaderWriter header;
  // The point limit of 16 matches the Construct(16) of the edges that receive the decoded data.
  header.IndexTable({30, 50, 80, 130}).MaxEdgePointCount(16);
  formats::RoadLayerWriter writer(header);
  for (uint32_t id = 0; id < kLeafCount; ++id) writer.AddLeaf(GeneratedLeaf(id));
  formats::RoadLayerWriter external(header);
  for (uint32_t id = 0; id < kExternalLeaves; ++id) external.AddLeaf(ExternalLeaf(id));
  if (g_data->layer.Construct(writer) != kErrNone || g_data->external.Construct(external) != kErrNone) {
    std::fprintf(stderr, "the generated layers do not load\n");
    return false;
  }
  // The variant with shape points is used here, so the stored records contain them and the copy
  // benchmark moves the points too.
  Iterator<true, false, false, false> iterator;
  Edge edge;
  if (iterator.Construct(&g_data->layer) != kErrNone || edge.Construct(16) != kErrNone) return false;
  g_data->edge_count = DecodeAll(&iterator, g_data->layer, &edge, kLeafCount, &g_data->records);
  Iterator<true, false, false, false> outer;
  if (outer.Construct(&g_data->external) != kErrNone) return false;
  g_data->external_edges = DecodeAll(&outer, g_data->external, &edge, kExternalLeaves);
  // A failed DecodeAll shows up here as 0. The generated layer has a known total; for the external
  // one any count above 0 is accepted and becomes the reference for later passes.
  if (g_data->edge_count != 2ull * kLeafCount * kNodesPerLeaf || g_data->external_edges == 0) {
    std::fprintf(stderr, "the generated layers decode to %llu and %llu edges\n",
                 static_cast<unsigned long long>(g_data->edge_count),
                 static_cast<unsigned long long>(g_data->external_edges));
    return false;
  }
  return true;
}

template <bool A>
void BM_DecodeEdges(benchmark::State& state) {
  // Iterator and edge are set up once, outside the timed loop, so their construction is not part
  // of the decoding time.
  Iterator<A, false, false, false> iterator;
  Edge edge;
  if (iterator.Construct(&g_data->layer) != kErrNone || edge.Construct(16) != kErrNone) {
    state.SkipWithError("no iterator");
    return;
  }
  for (auto _ : state) {
    if (DecodeAll(&iterator, g_data->layer, &edge, kLeafCount) != g_data->edge_count) {
      state.SkipWithError("the decoder lost edges");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_data->edge_count));
  // The size is that of the whole layer, the same bytes BM_PlainBitReader walks, so both byte
  // rates have one base.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_data->layer.data().size()));
}

void BM_CopyDecodedEdges(benchmark::State& state) {
  Edge edge;
  if (edge.Construct(16) != kErrNone) {
    state.SkipWithError("no edge");
    return;
  }
  for (auto _ : state) {
    for (const EdgeRecord& record : g_data->records) {
      // Resets the point count of the reused edge; without it the points of successive records
      // would pile up beyond the 16 it was constructed for.
      edge.SetPointCount(0);
      for (const auto& point : record.points) edge.AddPoint(point);
      edge.type = record.type;
      edge.extraType = record.extra;
      edge.source = record.source;
      edge.target = record.target;
      edge.id = record.id;
      edge.forwardValue = record.forward;
      edge.backwardValue = record.backward;
      edge.attributeMask = record.attributes;
      benchmark::DoNotOptimize(edge.id);
    }
    // Makes the compiler assume that all memory is read here, so the stores into the edge cannot
    // be dropped as unused.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_data->records.size()));
}

// The same bytes as 9-bit fields through a 64-bit buffer.
void BM_PlainBitReader(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = g_data->layer.data();
  for (auto _ : state) {
    const uint8_t* next = bytes.data();
    const uint8_t* end = next + bytes.size();
    uint64_t buffer = 0;
    uint32_t held = 0;
    uint64_t sum = 0;
    for (;;) {
      // The valid bits stay at the top of the buffer and a new byte goes right below them. The
      // limit of 56 keeps the shift from going negative; a full refill leaves 57 to 64 bits.
      while (held <= 56 && next < end) {
        buffer |= static_cast<uint64_t>(*next++) << (56 - held);
        held += 8;
      }
      // Fewer than 9 bits can remain only once the input is used up. Up to 8 trailing bits are
      // ignored: 3 bytes give two fields and leave 6 bits.
      if (held < 9) break;
      // Shifting by 64 - 9 = 55 leaves the top 9 bits as the field.
      sum += buffer >> 55;
      buffer <<= 9;
      held -= 9;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_data->edge_count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_ExternalEndsWarmCache(benchmark::State& state) {
  // This iterator lives through all passes, so leaves it has cached for external ends are still
  // there when the next pass starts.
  Iterator<true, false, false, false> iterator;
  Edge edge;
  if (iterator.Construct(&g_data->external) != kErrNone || edge.Construct(16) != kErrNone) {
    state.SkipWithError("no iterator");
    return;
  }
  for (auto _ : state) {
    if (DecodeAll(&iterator, g_data->external, &edge, kExternalLeaves) != g_data->external_edges) {
      state.SkipWithError("the decoder lost edges");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_data->external_edges));
}

void BM_ExternalEndsFreshIterator(benchmark::State& state) {
  Edge edge;
  if (edge.Construct(16) != kErrNone) {
    state.SkipWithError("no edge");
    return;
  }
  for (auto _ : state) {
    uint64_t count = 0;
    for (uint32_t leaf = 0; leaf < kExternalLeaves; ++leaf) {
      // Built anew for each leaf, so nothing cached carries over. Its construction is inside the
      // timed part and belongs to the measured cost.
      Iterator<true, false, false, false> iterator;
      if (iterator.Construct(&g_data->external) != kErrNone || iterator.Prepare(leaf) != kErrNone ||
          iterator.Begin(511, 0) != kErrNone) {
        state.SkipWithError("no iterator");
        return;
      }
      while (iterator.Next(&edge) == kErrNone) ++count;
    }
    // The inner loop ends on errors as well as at the end of a leaf, so this total is what reveals
    // a failed decode.
    if (count != g_data->external_edges) {
      state.SkipWithError("the decoder lost edges");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_data->external_edges));
}

// The template argument becomes part of the registered name, and PrintRatios looks results up as
// BM_DecodeEdges<false> and BM_DecodeEdges<true>.
BENCHMARK_TEMPLATE(BM_DecodeEdges, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DecodeEdges, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyDecodedEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBitReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExternalEndsWarmCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExternalEndsFreshIterator)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RateReporter& reporter) {
  const double plain = reporter.Rate("BM_DecodeEdges<false>");
  const double shapes = reporter.Rate("BM_DecodeEdges<true>");
  const double copy = reporter.Rate("BM_CopyDecodedEdges");
  const double bit_seconds = reporter.Seconds("BM_PlainBitReader");
  const double warm = reporter.Rate("BM_ExternalEndsWarmCache");
  const double fresh = reporter.Rate("BM_ExternalEndsFreshIterator");
  const double megabytes = static_cast<double>(g_data->layer.data().size()) / 1e6;
  std::printf("layer: %llu edges in %u leaves, %.2f MB of leaf data\n",
              static_cast<unsigned long long>(g_data->edge_count), kLeafCount, megabytes);
  // Each group is printed only if all the values it uses are above zero, which also keeps zero out
  // of the divisions.
  if (plain > 0 && shapes > 0 && copy > 0) {
    std::printf("decoder <----> / copy: %.2f M / %.2f M edges/s = ratio %.3f\n", plain / 1e6, copy / 1e6,
                plain / copy);
    std::printf("decoder <A---> / copy: %.2f M / %.2f M edges/s = ratio %.3f\n", shapes / 1e6, copy / 1e6,
                shapes / copy);
  }
  if (plain > 0 && shapes > 0 && bit_seconds > 0) {
    const double bits_rate = megabytes / bit_seconds;
    // Edges per second divided by edges per pass gives passes per second, and times the layer size
    // that is MB/s. With 0.5 MB and 100,000 edges, 50 M edges/s are 500 passes or 250 MB/s.
    const double plain_rate = megabytes * plain / static_cast<double>(g_data->edge_count);
    const double shapes_rate = megabytes * shapes / static_cast<double>(g_data->edge_count);
    std::printf("decoder <----> / plain bit reader: %.1f / %.1f MB/s = ratio %.4f\n", plain_rate, bits_rate,
                plain_rate / bits_rate);
    std::printf("decoder <A---> / plain bit reader: %.1f / %.1f MB/s = ratio %.4f\n", shapes_rate, bits_rate,
                shapes_rate / bits_rate);
  }
  if (warm > 0 && fresh > 0) {
    std::printf("external ends, warm cache / fresh iterator per leaf: %.2f M / %.2f M edges/s = ratio %.2f\n",
                warm / 1e6, fresh / 1e6, warm / fresh);
  }
}

// Runs last, since PrintRatios still reads the layer size and edge count from g_data.
void FreeData() { delete g_data; }

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, {64, "items_per_second", MakeData, PrintRatios, FreeData});
}

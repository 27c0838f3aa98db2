// The snap engine on generated products, per fix and per frame:
//  - OnLocationUpdate (candidate search through the map registry included)
//    over a seeded drive with 5 m noise, against a brute-force matcher that
//    measures every edge of the map, decoded once into memory, and keeps the
//    nearest (the same integer rule as the road layers);
//  - Animate per frame (16.7 ms apart) while the engine is snapped, against
//    the 16.7 ms frame budget.
// Three products: a synthetic network of 10^5 nodes in leaves of at most
// 512 nodes, the Andorra extract (OpenStreetMap data, (c) OpenStreetMap
// contributors, ODbL), and the synthetic network again in the leaves the
// map generator chooses for it (CacheFittingLeafNodes), each made by the
// map generator at start. The time ratios are printed at the end, with the
// synthetic network's in both leaf sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/map_file.h"
#include "libqeld/products/file.h"
#include "tools/formats/scratch_dir.h"
#include "tools/roadmapgen/pipeline.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/nav/snap/map_candidate_source.h"
#include "libqeld/nav/snap/snap.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/tracegen/trace_generator.h"

namespace {

using libqeld::nav::snap::SnapEngine;

constexpr uint16_t kAllLevels = 0x1FF;
constexpr uint64_t kFrame = 16667;  // microseconds: 60 frames a second
constexpr double kFrameBudget = 0.016667;

// One data cache for both products (a new cache replaces the process's).
libqeld::io::DataCache*& Cache() {
  static libqeld::io::DataCache* cache = nullptr;
  return cache;
}

struct Product {
  std::string name;
  std::unique_ptr<formats::ScratchDir> dir;
  libqeld::map::MapFile* map = nullptr;
  std::unique_ptr<libqeld::nav::snap::MapCandidateSource::Registry> maps;
  std::unique_ptr<libqeld::nav::snap::MapCandidateSource> source;
  std::vector<libqeld::map::geometry::edges::Edge*> edges;  // decoded once
  std::vector<libqeld::nav::snap::MotionData> motions;      // the drive's fixes
};

std::vector<std::unique_ptr<Product>>& Products() {
  static std::vector<std::unique_ptr<Product>> products;
  return products;
}

bool DecodeAll(Product* p) {
  libqeld::map::LeafSet set;
  if (set.Construct() != libqeld::kErrNone) return false;
  const int32_t complex = 0;
  const libqeld::math::Aabb2D<int> everywhere(-(1 << 30), -(1 << 30), 1 << 30, 1 << 30);
  libqeld::map::MapFile* map = p->map;
  if (map->GetLeafSet(&complex, everywhere, &kAllLevels, &set) != libqeld::kErrNone) return false;
  libqeld::map::geometry::edges::Iterator<true, false, false, false> edges;
  if (edges.Construct(map->GetComplexLayer()) != libqeld::kErrNone) return false;
  for (const libqeld::map::QuadTreeLeaf& leaf : set.GetLeaves()) {
    if (edges.Prepare(leaf) != libqeld::kErrNone || edges.Begin(kAllLevels, 0) != libqeld::kErrNone) return false;
    for (;;) {
      libqeld::map::geometry::edges::Edge* edge = nullptr;
      if (map->GetComplexLayer()->AllocateGlobalEdge(&edge) != libqeld::kErrNone) return false;
      const libqeld::ErrorType error = edges.Next(edge);
      if (error != libqeld::kErrNone) {
        delete edge;
        if (error != libqeld::kErrIteratorEnd) return false;
        break;
      }
      p->edges.push_back(edge);
    }
  }
  return true;
}

bool AddProduct(const std::string& name, const roadmapgen::Network& network,
                const roadmapgen::AssemblyOptions& options = roadmapgen::AssemblyOptions()) {
  auto p = std::make_unique<Product>();
  p->name = name;
  formats::RoadMapBuilder builder("");
  roadmapgen::Placement placement;
  p->dir = std::make_unique<formats::ScratchDir>("qeld_snap_engine_bench_");
  const std::string path = p->dir->File("map.epa");
  const libutils::VornString<> text(path.c_str());
  libqeld::products::File* file = nullptr;
  if (roadmapgen::Assemble(network, options, &builder, &placement) != libqeld::kErrNone ||
      !builder.Product().WriteFile(path) ||
      libqeld::products::File::Create(text, static_cast<uint16_t>(Products().size() + 1), &file) != libqeld::kErrNone ||
      (p->map = dynamic_cast<libqeld::map::MapFile*>(file)) == nullptr) {
    if (file != nullptr) file->Release();
    std::fprintf(stderr, "%s: the product cannot be made\n", name.c_str());
    return false;
  }
  p->maps = std::make_unique<libqeld::nav::snap::MapCandidateSource::Registry>();
  if (p->maps->Construct() != libqeld::kErrNone || p->maps->Load(p->map) != libqeld::kErrNone ||
      !DecodeAll(p.get())) {
    std::fprintf(stderr, "%s: the product does not decode\n", name.c_str());
    return false;
  }
  p->source = std::make_unique<libqeld::nav::snap::MapCandidateSource>(p->maps.get());
  uint32_t first = 0;
  while (first < network.edges.size() &&
         !(tracegen::CarMay(network.edges[first], true) && network.edges[first].level <= 4)) {
    ++first;
  }
  tracegen::NoiseOptions noise;
  noise.seed = 3;
  noise.white = 5.0;
  noise.heading = 5.0;
  const std::vector<tracegen::TraceFix> trace =
      tracegen::MakeTrace(network, tracegen::RandomDrive(network, first, 15000.0, 2), noise);
  for (const tracegen::TraceFix& f : trace) {
    libqeld::nav::snap::MotionData m;
    m.Reset();
    m.Assign(f.fix);
    p->motions.push_back(m);
  }
  std::printf("%s: %zu edges, a drive of %zu fixes\n", name.c_str(), p->edges.size(), p->motions.size());
  Products().push_back(std::move(p));
  return true;
}

bool MakeData() {
  Cache() = new libqeld::io::DataCache();
  if (Cache()->Construct() != libqeld::kErrNone) return false;
  if (!AddProduct("synthetic", roadmapgen::Synthetic(100000, 5))) return false;
  roadmapgen::Network andorra;
  roadmapgen::ImportReport report;
  std::string message;
  if (!roadmapgen::ImportOsm(BENCH_OSM_DIR "/andorra.osm.pbf", "AND", &andorra, &report, &message)) {
    std::fprintf(stderr, "andorra: %s\n", message.c_str());
    return false;
  }
  if (!AddProduct("andorra", andorra)) return false;
  roadmapgen::AssemblyOptions chosen;
  const roadmapgen::Network synthetic = roadmapgen::Synthetic(100000, 5);
  chosen.max_leaf_nodes = roadmapgen::CacheFittingLeafNodes(synthetic, chosen);
  std::printf("synthetic in the generator's chosen leaves: at most %u nodes a leaf\n", chosen.max_leaf_nodes);
  return AddProduct("synthetic, chosen leaves", synthetic, chosen);
}

void FreeData() {
  for (auto& p : Products()) {
    for (auto* edge : p->edges) delete edge;
    p->source.reset();
    if (p->maps) p->maps->Unload(p->map);
    p->maps.reset();
    if (p->map != nullptr) p->map->Release();
    p->dir.reset();
  }
  Products().clear();
  delete Cache();
  Cache() = nullptr;
}

std::unique_ptr<SnapEngine> NewEngine(Product* p) {
  auto engine = std::make_unique<SnapEngine>();
  engine->Construct(libqeld::nav::snap::SnapConfiguration(), SnapEngine::InitialMode{1});
  engine->SetCandidateSource(p->source.get());
  return engine;
}

void BM_SnapEngineFix(benchmark::State& state) {
  Product* p = Products()[static_cast<size_t>(state.range(0))].get();
  uint64_t snapped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<SnapEngine> engine = NewEngine(p);
    state.ResumeTiming();
    for (const libqeld::nav::snap::MotionData& m : p->motions) {
      engine->OnLocationUpdate(m);
      snapped += engine->IsSnappedToRoad() ? 1 : 0;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p->motions.size()));
  state.counters["snapped"] = static_cast<double>(snapped) / static_cast<double>(state.iterations() * p->motions.size());
}
BENCHMARK(BM_SnapEngineFix)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_BruteForceNearest(benchmark::State& state) {
  Product* p = Products()[static_cast<size_t>(state.range(0))].get();
  uint64_t total = 0;
  for (auto _ : state) {
    for (const libqeld::nav::snap::MotionData& m : p->motions) {
      const libqeld::map::units::Point2D point{m.x, m.y};
      uint64_t best = UINT64_MAX;
      size_t nearest = 0;
      for (size_t e = 0; e < p->edges.size(); ++e) {
        libqeld::map::units::Point2D at{0, 0};
        int32_t segment = -1;
        uint64_t d2 = 0;
        libqeld::map::snap::NearestPointOfEdge(*p->edges[e], point, &at, &segment, &d2);
        if (d2 < best) {
          best = d2;
          nearest = e;
        }
      }
      total += nearest;
    }
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p->motions.size()));
}
BENCHMARK(BM_BruteForceNearest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One second of frames after each fix, timed without the fix's intake.
void BM_AnimateFrame(benchmark::State& state) {
  Product* p = Products()[static_cast<size_t>(state.range(0))].get();
  std::unique_ptr<SnapEngine> engine = NewEngine(p);
  size_t next = 0;
  uint64_t frames = 0;
  uint64_t snapped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (next == p->motions.size()) {
      engine = NewEngine(p);
      next = 0;
    }
    engine->OnLocationUpdate(p->motions[next++]);
    state.ResumeTiming();
    for (int f = 0; f < 60; ++f) {
      bool moved = false;
      bool turned = false;
      engine->Animate(kFrame, &moved, &turned);
    }
    frames += 60;
    snapped += engine->IsSnappedToRoad() ? 1 : 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["snapped"] = static_cast<double>(snapped) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AnimateFrame)->Arg(0)->Arg(1)->Arg(2);

void PrintRatios(const bench::RateReporter& reporter) {
  const char* names[] = {"synthetic", "andorra"};
  for (int i = 0; i < 2; ++i) {
    const std::string fix = "BM_SnapEngineFix/" + std::to_string(i);
    const std::string brute = "BM_BruteForceNearest/" + std::to_string(i);
    const std::string label = std::string(names[i]) + ": snap engine time per fix / brute-force nearest edge";
    bench::PrintTimeRatio(reporter, fix.c_str(), brute.c_str(), label.c_str());
    const double animate = reporter.Seconds("BM_AnimateFrame/" + std::to_string(i));
    if (animate > 0) {
      std::printf("%s: Animate time per frame / 16.7 ms frame budget: %.6f\n", names[i], animate / 60.0 / kFrameBudget);
    }
  }
  bench::PrintTimeRatio(reporter, "BM_SnapEngineFix/2", "BM_SnapEngineFix/0",
                        "synthetic: snap engine time per fix, the generator's chosen leaves / leaves of 512 nodes");
  bench::PrintCpuTimeRatio(reporter, "BM_SnapEngineFix/2", "BM_SnapEngineFix/0",
                           "synthetic: snap engine time per fix, the generator's chosen leaves / leaves of 512 nodes");
  bench::PrintTimeRatio(reporter, "BM_AnimateFrame/2", "BM_AnimateFrame/0",
                        "synthetic: Animate time per frame, the generator's chosen leaves / leaves of 512 nodes");
  bench::PrintCpuTimeRatio(reporter, "BM_AnimateFrame/2", "BM_AnimateFrame/0",
                           "synthetic: Animate time per frame, the generator's chosen leaves / leaves of 512 nodes");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 512;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

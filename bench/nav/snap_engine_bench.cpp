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
// map generator at start. The time ratios are printed at the end.
//
// The synthetic network's two leaf sizes are compared by
// BM_SnapLeafSizesInterleaved: before timing, the drive is snapped and
// animated on both and every fix's snapped road and every frame's position
// compared (the two must do the same work); then rounds of whole drives
// alternate between the two products (the first of a round alternating
// too), each fix and each fix's 60 frames timed on its own by this
// thread's CPU clock and the wall clock, the cost of reading the clocks
// taken off. Printed: mean CPU and p50 per fix and per frame of each size,
// their chosen/512 ratios, and the spread of the ratio over the rounds.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/map_file.h"
#include "libqeld/products/file.h"
#include "tools/harness/scratch_dir.h"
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
  std::unique_ptr<harness::ScratchDir> dir;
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
  p->dir = std::make_unique<harness::ScratchDir>("qeld_snap_engine_bench_");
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

// --- the two leaf sizes, interleaved -----------------------------------------

constexpr size_t kSmallLeaves = 0;   // the synthetic network in leaves of 512 nodes
constexpr size_t kChosenLeaves = 2;  // in the generator's chosen leaves
constexpr int kFramesPerFix = 60;
constexpr int kRounds = 40;

// What one fix and its frames left on the engine, to compare the products:
// the state, the active road (snap point, distance, segment, direction of
// travel, its points) and after each frame the displayed position and
// direction. Map, leaf and edge ids differ between the products and are
// not compared.
struct FixRecord {
  int32_t state = 0;
  bool road = false;
  libqeld::map::units::Point2D snap{0, 0};
  uint64_t squaredDistance = 0;
  int32_t segment = 0;
  bool along = false;
  std::vector<int32_t> points;  // x, y of each point of the active road
  std::vector<double> frames;   // x, y, direction x, y after each frame
  bool operator==(const FixRecord& o) const {
    return state == o.state && road == o.road && snap.x == o.snap.x && snap.y == o.snap.y &&
           squaredDistance == o.squaredDistance && segment == o.segment && along == o.along && points == o.points &&
           frames == o.frames;
  }
};

std::vector<FixRecord> RecordDrive(Product* p) {
  std::vector<FixRecord> records;
  std::unique_ptr<SnapEngine> engine = NewEngine(p);
  libqeld::map::SnapCandidate active;
  for (const libqeld::nav::snap::MotionData& m : p->motions) {
    engine->OnLocationUpdate(m);
    FixRecord r;
    r.state = engine->GetSnapState();
    bool along = false;
    r.road = engine->GetActiveSnappedRoad(&active, &along) == libqeld::kErrNone && active.edge;
    if (r.road) {
      r.snap = active.snapPoint;
      r.squaredDistance = active.squaredDistance;
      r.segment = active.segmentIndex;
      r.along = along;
      for (uint32_t i = 0; i < active.edge->GetPointCount(); ++i) {
        r.points.push_back(active.edge->GetPoint(i).x);
        r.points.push_back(active.edge->GetPoint(i).y);
      }
    }
    for (int f = 0; f < kFramesPerFix; ++f) {
      bool moved = false;
      bool turned = false;
      engine->Animate(kFrame, &moved, &turned);
      double at[3] = {0, 0, 0};
      libqeld::nav::routing::IntVector2D direction{0, 0};
      engine->GetAnimationPosition(at);
      engine->GetDirectionVector(&direction);
      r.frames.insert(r.frames.end(), {at[0], at[1], static_cast<double>(direction.x),
                                       static_cast<double>(direction.y)});
    }
    records.push_back(std::move(r));
  }
  return records;
}

// Nanoseconds of this thread's CPU time, and of the wall clock.
int64_t CpuNow() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}
int64_t WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One reading of both clocks.
struct Stamp {
  int64_t cpu;
  int64_t wall;
  static Stamp Now() {
    Stamp s;
    s.cpu = CpuNow();
    s.wall = WallNow();
    return s;
  }
};

// The samples of one leaf size: nanoseconds per fix (the fix alone) and
// per fix's frames (60 of them), each on the thread's CPU clock and the
// wall clock; and per round, the CPU of its fix drive and frame drive.
struct SizeSamples {
  std::vector<double> fixCpu, fixWall, framesCpu, framesWall;
  std::vector<double> roundFixCpu, roundFramesCpu;
};

struct Interleaved {
  SizeSamples sizes[2];  // leaves of 512, chosen leaves
  double clockCpu = 0, clockWall = 0;  // the cost of an empty interval
  bool same = false;
  size_t fixesDiffering = 0;
  size_t fixes = 0;
};

Interleaved& TheInterleaved() {
  static Interleaved interleaved;
  return interleaved;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// The median cost of an interval with nothing in it: what reading the
// clocks adds to each sample.
void MeasureClocks(Interleaved* data) {
  std::vector<double> cpu, wall;
  for (int i = 0; i < 20000; ++i) {
    const Stamp a = Stamp::Now();
    const Stamp b = Stamp::Now();
    cpu.push_back(static_cast<double>(b.cpu - a.cpu));
    wall.push_back(static_cast<double>(b.wall - a.wall));
  }
  data->clockCpu = Quantile(cpu, 0.5);
  data->clockWall = Quantile(wall, 0.5);
}

// One drive of fixes alone, each fix timed.
void TimeFixes(Product* p, const Interleaved& data, SizeSamples* out) {
  std::unique_ptr<SnapEngine> engine = NewEngine(p);
  double drive = 0;
  Stamp before = Stamp::Now();
  for (const libqeld::nav::snap::MotionData& m : p->motions) {
    engine->OnLocationUpdate(m);
    const Stamp after = Stamp::Now();
    const double cpu = static_cast<double>(after.cpu - before.cpu) - data.clockCpu;
    out->fixCpu.push_back(cpu);
    out->fixWall.push_back(static_cast<double>(after.wall - before.wall) - data.clockWall);
    drive += cpu;
    before = after;
  }
  out->roundFixCpu.push_back(drive);
}

// One drive with 60 frames after each fix, the frames timed.
void TimeFrames(Product* p, const Interleaved& data, SizeSamples* out) {
  std::unique_ptr<SnapEngine> engine = NewEngine(p);
  double drive = 0;
  for (const libqeld::nav::snap::MotionData& m : p->motions) {
    engine->OnLocationUpdate(m);
    const Stamp before = Stamp::Now();
    for (int f = 0; f < kFramesPerFix; ++f) {
      bool moved = false;
      bool turned = false;
      engine->Animate(kFrame, &moved, &turned);
    }
    const Stamp after = Stamp::Now();
    const double cpu = static_cast<double>(after.cpu - before.cpu) - data.clockCpu;
    out->framesCpu.push_back(cpu);
    out->framesWall.push_back(static_cast<double>(after.wall - before.wall) - data.clockWall);
    drive += cpu;
  }
  out->roundFramesCpu.push_back(drive);
}

// Rounds of one fix drive and one frame drive on each leaf size, the size
// that goes first alternating from round to round.
void BM_SnapLeafSizesInterleaved(benchmark::State& state) {
  Product* products[2] = {Products()[kSmallLeaves].get(), Products()[kChosenLeaves].get()};
  Interleaved& data = TheInterleaved();
  data = Interleaved();
  const std::vector<FixRecord> small = RecordDrive(products[0]);
  const std::vector<FixRecord> chosen = RecordDrive(products[1]);
  data.fixes = small.size();
  data.same = small.size() == chosen.size();
  for (size_t i = 0; i < std::min(small.size(), chosen.size()); ++i) {
    if (!(small[i] == chosen[i])) ++data.fixesDiffering;
  }
  data.same = data.same && data.fixesDiffering == 0;
  MeasureClocks(&data);
  // A round of each untimed first: both products' kept leaves as a drive
  // leaves them.
  SizeSamples warm;
  for (Product* p : products) {
    TimeFixes(p, data, &warm);
    TimeFrames(p, data, &warm);
  }
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const int size = (round + k) % 2;
      TimeFixes(products[size], data, &data.sizes[size]);
      TimeFrames(products[size], data, &data.sizes[size]);
    }
    ++round;
  }
  const SizeSamples& s = data.sizes[0];
  const SizeSamples& c = data.sizes[1];
  state.counters["fix_cpu_ratio"] = Mean(c.fixCpu) / Mean(s.fixCpu);
  state.counters["frame_cpu_ratio"] = Mean(c.framesCpu) / Mean(s.framesCpu);
}
BENCHMARK(BM_SnapLeafSizesInterleaved)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void PrintInterleaved() {
  const Interleaved& data = TheInterleaved();
  const SizeSamples& s = data.sizes[0];
  const SizeSamples& c = data.sizes[1];
  if (s.fixCpu.empty() || c.fixCpu.empty()) return;
  std::printf("synthetic, both leaf sizes: the drive snaps and animates alike: %s (%zu of %zu fixes differ)\n",
              data.same ? "yes" : "NO", data.fixesDiffering, data.fixes);
  std::printf("synthetic, both leaf sizes interleaved: %zu rounds, clock reads taken off: %.0f ns CPU, %.0f ns wall\n",
              s.roundFixCpu.size(), data.clockCpu, data.clockWall);
  struct Line {
    const char* what;
    const std::vector<double>* smallCpu;
    const std::vector<double>* chosenCpu;
    const std::vector<double>* smallWall;
    const std::vector<double>* chosenWall;
    const std::vector<double>* smallRounds;
    const std::vector<double>* chosenRounds;
    double per;
  };
  const Line lines[] = {
      {"per fix", &s.fixCpu, &c.fixCpu, &s.fixWall, &c.fixWall, &s.roundFixCpu, &c.roundFixCpu, 1.0},
      {"per frame", &s.framesCpu, &c.framesCpu, &s.framesWall, &c.framesWall, &s.roundFramesCpu, &c.roundFramesCpu,
       static_cast<double>(kFramesPerFix)},
  };
  for (const Line& l : lines) {
    const double us = 1e3 * l.per;
    const struct {
      const char* size;
      const std::vector<double>* cpu;
      const std::vector<double>* wall;
    } sizes[] = {{"leaves of 512", l.smallCpu, l.smallWall}, {"chosen leaves", l.chosenCpu, l.chosenWall}};
    for (const auto& z : sizes) {
      std::printf(
          "synthetic %s, %s: mean CPU %.3f us, p50 CPU %.3f us, mean wall %.3f us, p50 wall %.3f us; "
          "CPU p90 %.3f, p99 %.3f, max %.3f us\n",
          l.what, z.size, Mean(*z.cpu) / us, Quantile(*z.cpu, 0.5) / us, Mean(*z.wall) / us, Quantile(*z.wall, 0.5) / us,
          Quantile(*z.cpu, 0.9) / us, Quantile(*z.cpu, 0.99) / us, Quantile(*z.cpu, 1) / us);
    }
    // Rounds alternate which size goes first: even rounds the 512 one.
    std::vector<double> rounds, small_first, chosen_first;
    for (size_t r = 0; r < l.smallRounds->size() && r < l.chosenRounds->size(); ++r) {
      rounds.push_back((*l.chosenRounds)[r] / (*l.smallRounds)[r]);
      (r % 2 == 0 ? small_first : chosen_first).push_back(rounds.back());
    }
    std::printf(
        "synthetic %s, chosen leaves / leaves of 512: mean CPU %.2f, p50 CPU %.2f, mean wall %.2f, p50 wall %.2f; "
        "mean CPU by round: min %.2f, quartiles %.2f %.2f %.2f, max %.2f; median with 512 first %.2f, "
        "chosen first %.2f\n",
        l.what, Mean(*l.chosenCpu) / Mean(*l.smallCpu), Quantile(*l.chosenCpu, 0.5) / Quantile(*l.smallCpu, 0.5),
        Mean(*l.chosenWall) / Mean(*l.smallWall), Quantile(*l.chosenWall, 0.5) / Quantile(*l.smallWall, 0.5),
        Quantile(rounds, 0), Quantile(rounds, 0.25), Quantile(rounds, 0.5), Quantile(rounds, 0.75),
        Quantile(rounds, 1), Quantile(small_first, 0.5), Quantile(chosen_first, 0.5));
  }
}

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
  bench::PrintCpuTimeRatio(reporter, "BM_SnapEngineFix/2", "BM_SnapEngineFix/0",
                           "synthetic: snap engine time per fix, the generator's chosen leaves / leaves of 512 nodes, "
                           "one after the other");
  bench::PrintCpuTimeRatio(reporter, "BM_AnimateFrame/2", "BM_AnimateFrame/0",
                           "synthetic: Animate time per frame, the generator's chosen leaves / leaves of 512 nodes, "
                           "one after the other");
  PrintInterleaved();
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

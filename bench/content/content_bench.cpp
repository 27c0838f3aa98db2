// Content products, each against the least work that gives the same answer:
//   - the speed cameras of a viewport: the file's GetLeafSet and the camera
//     iterator over a generated 100,000-camera product (64 x 64 leaves),
//     against a linear scan of the same cameras held in memory;
//   - LoadModel of a generated 20,000-vertex, 60,000-index model with a
//     256 KB texture, against reading the entry's bytes alone with stdio.
// The time ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/models/file.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/speedcameras/iterator.h"
#include "libqeld/products/file.h"
#include "tools/formats/content_products.h"
#include "tools/harness/scratch_dir.h"

namespace {

// Compares reading generated map products through the library with the least work that gives the
// same answer. RunBenchmarks gets MakeData, PrintRatios and FreeData from main as its steps.
// MakeData writes a camera product and a model product into a scratch directory, opens both, and
// leaves the open files and an in-memory copy of the cameras in the one Data object behind
// TheData. The benchmarks take their input from that object, so MakeData has to succeed before
// they run and FreeData has to come after them.
constexpr int32_t kCell = 1 << 16;
constexpr int32_t kGrid = 64;
constexpr int kCamerasPerLeaf = 25;  // 64 x 64 x 25 = 102,400 cameras

struct Camera {
  int32_t x, y;
  uint8_t kind;
  uint16_t speed, heading;
};

// The raw pointers are owned by hand: FreeData calls Release on the two files and deletes the
// cache, while the scratch directory is held by a unique_ptr.
struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  libqeld::map::speedcameras::File* cameras = nullptr;
  libqeld::map::models::File* models = nullptr;
  std::vector<Camera> all;            // the same cameras, in memory
  std::string models_path;
  uint32_t model_size = 0;            // bytes of the model entry
};

Data& TheData() {
  static Data data;
  return data;
}

// The viewport: a 6 x 6-leaf area in the middle of the grid.
const libqeld::math::Aabb2D<int> kViewport(30 * kCell, 30 * kCell, 36 * kCell - 1, 36 * kCell - 1);

// Returns null when the file cannot be opened. Otherwise the caller holds the file and gives it up
// with Release.
libqeld::products::File* Create(const std::string& path) {
  libqeld::products::File* file = nullptr;
  const libutils::VornString<> text(path.c_str());
  return libqeld::products::File::Create(text, 1, &file) == libqeld::kErrNone ? file : nullptr;
}

bool MakeData() {
  Data& data = TheData();
  // The cache is set up before Create opens a file, because the product files read through it.
  data.cache = new libqeld::io::DataCache();
  if (data.cache->Construct() != libqeld::kErrNone) return false;
  data.dir = std::make_unique<harness::ScratchDir>("qeld_content_bench_");

  // The fixed seed makes each run build the same cameras and model. Adding or reordering rng()
  // calls changes the data drawn after them.
  std::mt19937 rng(7);
  formats::SpeedCameraProductBuilder builder(kCell, kCell, 0, 0, kGrid, kGrid);
  builder.PositionLayout({16, 8});
  // Leaf ids start at 1 and rise down each column, so column 0 holds 1 to 64 and the last leaf
  // gets 4096.
  uint32_t id = 1;
  for (int32_t column = 0; column < kGrid; ++column) {
    for (int32_t row = 0; row < kGrid; ++row) {
      std::vector<formats::CameraRecord> cameras;
      for (int i = 0; i < kCamerasPerLeaf; ++i) {
        formats::CameraRecord c;
        c.dx = static_cast<int32_t>(rng() % kCell);
        c.dy = static_cast<int32_t>(rng() % kCell);
        c.kind = static_cast<uint8_t>(rng() % 3 + 1);
        // Gives 3000 to 14000 in steps of 1000, which fits the 16-bit field.
        c.speed = static_cast<uint16_t>((rng() % 12 + 3) * 1000);
        c.heading = static_cast<uint16_t>(rng() % 360);
        cameras.push_back(c);
        // The product stores offsets inside the leaf, while the scan needs absolute positions. In
        // column 30, a dx of 5 becomes 30 * 65536 + 5 = 1966085.
        data.all.push_back({column * kCell + c.dx, row * kCell + c.dy, c.kind, c.speed, c.heading});
      }
      builder.Leaf(column, row, "", id++, cameras);
    }
  }
  const std::string cameras_path = data.dir->File("cameras.epa");
  if (!builder.Product("bench cameras").WriteFile(cameras_path)) return false;
  // The cast gives null both when Create failed and when the product opened as another file type;
  // the check after both opens catches either case.
  data.cameras = dynamic_cast<libqeld::map::speedcameras::File*>(Create(cameras_path));

  formats::ModelRecord model;
  for (int i = 0; i < 20000; ++i) {
    // The cast to int32_t comes before the subtraction because rng() is unsigned. x runs from
    // -1000000 to 999999, and y from 0 to 1999999.
    model.vertices.push_back({{static_cast<int32_t>(rng() % 2000000) - 1000000, static_cast<int32_t>(rng() % 2000000),
                               static_cast<int32_t>(rng() % 65536)},
                              {0, 65536, 0},
                              {static_cast<int32_t>(rng() % 65536), static_cast<int32_t>(rng() % 65536)}});
  }
  // Deltas run from -100 to 99; a draw of 30 gives -70.
  for (int i = 0; i < 60000; ++i) model.index_deltas.push_back(static_cast<int32_t>(rng() % 200) - 100);
  model.index_layout = {8};
  model.position_layout = {21};
  model.normal_layout = {17};
  model.tex_coord_layout = {16};
  model.texture.assign(256 * 1024, 0x5A);
  // Encoded here just to learn the entry's size, which sets how much BM_ReadEntryBytes reads; the
  // builder below is given the same model.
  const std::vector<uint8_t> entry = formats::LocatorProductBuilder::ModelBytes(model);
  data.model_size = static_cast<uint32_t>(entry.size());
  data.models_path = data.dir->File("locator.epa");
  formats::LocatorProductBuilder locator;
  locator.Model("big.obj.bin", model);
  if (!locator.Product("bench locator").WriteFile(data.models_path)) return false;
  data.models = dynamic_cast<libqeld::map::models::File*>(Create(data.models_path));
  if (data.cameras == nullptr || data.models == nullptr) {
    std::fprintf(stderr, "the generated products do not open\n");
    return false;
  }
  return true;
}

// Copes with a MakeData that stopped halfway, since null files are skipped and deleting a null
// cache does nothing. The files go first, before their directory and the cache they read through.
void FreeData() {
  Data& data = TheData();
  if (data.cameras != nullptr) data.cameras->Release();
  if (data.models != nullptr) data.models->Release();
  data.cameras = nullptr;
  data.models = nullptr;
  data.dir.reset();
  delete data.cache;
  data.cache = nullptr;
}

void BM_ViewportCameras(benchmark::State& state) {
  Data& data = TheData();
  libqeld::map::speedcameras::File::LeafList leaves;
  leaves.Construct();
  libqeld::map::speedcameras::Iterator iterator;
  iterator.Construct(data.cameras);
  size_t found = 0;
  for (auto _ : state) {
    leaves.Clear();
    data.cameras->GetLeafSet(kViewport, &leaves);
    // Reset on each pass so that the counter reports one pass, not the sum over all iterations.
    found = 0;
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
      iterator.Prepare(*it);
      iterator.Begin();
      libqeld::map::speedcameras::SpeedCamera camera;
      while (iterator.Next(&camera) == libqeld::kErrNone) {
        // Applies the same test as BM_LinearScan, so the two "cameras" counters should agree. The
        // viewport spans columns and rows 30 to 35, which hold 6 x 6 x 25 = 900 cameras at most.
        found += kViewport.Contains(camera.positionX, camera.positionY) ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  leaves.Clear();
  state.counters["cameras"] = static_cast<double>(found);
}
BENCHMARK(BM_ViewportCameras)->Unit(benchmark::kMicrosecond);

void BM_LinearScan(benchmark::State& state) {
  const Data& data = TheData();
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    // Tests all 102,400 cameras whatever the viewport, so its cost does not shrink with a smaller
    // area.
    for (const Camera& camera : data.all) found += kViewport.Contains(camera.x, camera.y) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["cameras"] = static_cast<double>(found);
}
BENCHMARK(BM_LinearScan)->Unit(benchmark::kMicrosecond);

void BM_LoadModel(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) {
    libqeld::map::models::Model* model = nullptr;
    if (data.models->LoadModel("big.obj.bin", &model) != libqeld::kErrNone) {
      // SkipWithError does not leave the loop by itself, so the break is needed to keep the null
      // model from being used.
      state.SkipWithError("load");
      break;
    }
    benchmark::DoNotOptimize(model->vertices);
    // The caller owns the loaded model. Deleting it inside the loop keeps memory flat, and its
    // cost counts in the measured time.
    delete model;
  }
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

// The buffer is allocated before the loop, so the passes time the reading and not the allocation.
void BM_ReadEntryBytes(benchmark::State& state) {
  const Data& data = TheData();
  // The whole file: header, directory and the one entry, a bound on the
  // entry's bytes alone.
  std::vector<uint8_t> buffer(data.model_size);
  for (auto _ : state) {
    if (!bench::ReadFileStart(data.models_path, &buffer)) {
      state.SkipWithError("read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_ReadEntryBytes)->Unit(benchmark::kMillisecond);

// The names must match the registered benchmark functions exactly. A ratio below 1 means that the
// library's way took less time than the plain one.
void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_ViewportCameras", "BM_LinearScan", "Viewport cameras time / linear scan time");
  bench::PrintTimeRatio(reporter, "BM_LoadModel", "BM_ReadEntryBytes", "LoadModel time / entry read time");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 64;
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

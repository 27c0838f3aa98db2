// Tessellation: TessellatePath, TessellatePathV2 and TessellatePattern over
// random walks of 2 to 500 points against a plain polyline-to-quads loop
// over the same walks (vertices per second), with the number of heap and
// graphics-share allocations after the first path (expected: 0); and
// TessellatePolygon on star polygons with holes against the same gluTess*
// calls made directly.
#include <GL/glu.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/graphics/glu_tessellator.h"
#include "libqeld/graphics/tessellator.h"
#include "libqeld/map/polygons/polygon.h"
#include "tools/testkit/gl/star_polygons.h"

// Counts every global allocation of the process. The replacements pair
// malloc with free themselves, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
std::atomic<uint64_t> g_allocations{0};
// The count goes up before the request is tried. A size of 0 is turned into 1 because malloc(0)
// may return null, while this operator must return a valid pointer or throw.
void* operator new(size_t size) {
  ++g_allocations;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
// Forwards to the single-object form, which does the counting, so an array allocation is counted
// once and not twice.
void* operator new[](size_t size) { return operator new(size); }
// Like the throwing form, but a failed request is handed back as null, as callers of the nothrow
// form expect.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The replaced forms of new take their blocks from malloc, so the matching deletes must use free.
// The sized forms ignore the size because free does not need it.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

namespace {

using libqeld::kErrNone;
using libqeld::graphics::GluTessellator;
using libqeld::graphics::Tessellator;
using libqeld::graphics::Vertex;
using libqeld::memory::MemoryManager;
using Instance = libqeld::graphics::scene::GeometryInstance<float>;

// A flat path of integer points with z fixed at 0. It is constructed for n points, and MakeData
// then adds exactly n.
class WalkPath : public libqeld::geometry::Path<int32_t> {
 public:
  explicit WalkPath(uint32_t n) { Construct(n); }
  void Add(int32_t x, int32_t y) { AddPoint({x, y, 0}); }
};

std::vector<WalkPath*> g_walks;
std::vector<libqeld::map::polygons::Polygon*> g_polygons;
Tessellator<int32_t>* g_tessellator = nullptr;
GluTessellator* g_glu = nullptr;

// Builds 200 random walks and 50 star polygons from a fixed seed, so all the benchmarks of a run
// share one input, then constructs the two tessellators. Returns false when a polygon or a
// tessellator cannot be constructed.
bool MakeData() {
  std::mt19937 random(42);
  // The lower bound of 2 gives each walk at least one segment to tessellate.
  std::uniform_int_distribution<uint32_t> count(2, 500);
  std::uniform_real_distribution<float> turn(-1.2f, 1.2f);
  std::uniform_int_distribution<int> step(20, 200);
  for (int k = 0; k < 200; ++k) {
    const uint32_t n = count(random);
    auto* walk = new WalkPath(n);
    int32_t x = 0;
    int32_t y = 0;
    float angle = 0;
    for (uint32_t i = 0; i < n; ++i) {
      walk->Add(x, y);
      // The heading changes by at most 1.2 radians, about 69 degrees, per step, so a walk bends
      // without folding straight back on itself at a single point.
      angle += turn(random);
      const int s = step(random);
      // A step is at least 20 units long, so even after rounding and the added 1 two neighbouring
      // points stay more than 18 units apart. BM_PlainQuads relies on this when it divides by the
      // segment length. At most 500 steps of about 200 units also keep the coordinates far from
      // overflow.
      x += static_cast<int32_t>(std::lround(s * std::cos(angle))) + 1;
      y += static_cast<int32_t>(std::lround(s * std::sin(angle)));
    }
    g_walks.push_back(walk);
  }
  std::uniform_int_distribution<uint32_t> points(10, 1000);
  std::uniform_int_distribution<uint32_t> holes(0, 5);
  for (int k = 0; k < 50; ++k) {
    const testkit::StarPolygon star = testkit::MakeStarPolygon(&random, points(random), holes(random));
    auto* polygon = new libqeld::map::polygons::Polygon();
    if (polygon->Construct(static_cast<uint32_t>(star.rings.size()), star.PointCount()) != kErrNone) return false;
    for (const auto& ring : star.rings) {
      for (const auto& p : ring) polygon->AddPoint({p.x, p.y, 0});
      // Stores the point count reached so far, so an entry is the index just past the ring's last
      // point. Rings of 10 and 4 points give 10 and 14; BM_DirectGlu walks the rings by these
      // ends.
      polygon->ringEnds[polygon->ringCount++] = polygon->GetPointCount();
    }
    g_polygons.push_back(polygon);
  }
  g_tessellator = new Tessellator<int32_t>();
  g_glu = new GluTessellator();
  return g_tessellator->Construct() == kErrNone && g_glu->Construct() == kErrNone;
}

// Also works after a MakeData that stopped early, since deleting a null tessellator does nothing.
void FreeData() {
  for (WalkPath* walk : g_walks) delete walk;
  for (auto* polygon : g_polygons) delete polygon;
  g_walks.clear();
  g_polygons.clear();
  delete g_tessellator;
  delete g_glu;
  g_tessellator = nullptr;
  g_glu = nullptr;
}

// Runs `tessellate` over every walk per iteration into a fresh strip
// instance sized for all of them (made and freed outside the timing);
// counts the allocations of the tessellation calls after the very first path.
template <class Tessellate>
void RunWalks(benchmark::State& state, Tessellate tessellate) {
  Tessellator<int32_t>::Style style;
  // Matches BM_PlainQuads, which moves 6 units to either side of the line.
  style.width = 12;
  uint32_t room = 0;
  // Reserves 16 vertices per point and 16 more per walk: a walk of 500 points adds 8,016. The room
  // is for all walks together because they share one instance per iteration.
  for (WalkPath* walk : g_walks) room += 16 * walk->GetPointCount() + 16;
  uint64_t vertices = 0;
  // Local to the call, so the first path is left out again whenever the library calls the
  // benchmark function anew with another iteration count.
  bool first = true;
  uint64_t allocations = 0;
  int64_t graphics_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* instance = new Instance();
    if (instance->Construct(libqeld::graphics::scene::kGeometryTypeTriangleStrip,
                            libqeld::graphics::kVertexTypeP2FT2F, room) != kErrNone) {
      state.SkipWithError("no instance");
      break;
    }
    state.ResumeTiming();
    for (WalkPath* walk : g_walks) {
      // The allocation counter belongs to the whole process, so it is read right before and after
      // the one call, which keeps the setup of the instance out of the difference.
      const uint64_t before = g_allocations.load();
      const int64_t graphics_before = MemoryManager::GetInstance()->GetGraphicsUse();
      if (tessellate(walk, instance, style) != kErrNone) state.SkipWithError("tessellation failed");
      if (!first) {
        allocations += g_allocations.load() - before;
        // Uses signed numbers because the graphics memory in use may also shrink during a call.
        graphics_bytes += static_cast<int64_t>(MemoryManager::GetInstance()->GetGraphicsUse()) - graphics_before;
      }
      first = false;
    }
    state.PauseTiming();
    // Read once after the last walk, when the instance holds the vertices of the whole iteration.
    vertices += instance->GetVertexBuffer()->GetCount();
    instance->Release();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(vertices));
  // Both counters are sums over the iterations of this run, not averages; an expected 0 therefore
  // means that no call after the first one allocated.
  state.counters["allocations_after_first_path"] = static_cast<double>(allocations);
  state.counters["graphics_bytes_after_first_path"] = static_cast<double>(graphics_bytes);
}

void BM_TessellatePath(benchmark::State& state) {
  // The lambda is a template argument of RunWalks, so it is called directly and adds no indirect
  // call to the timed loop.
  RunWalks(state, [](WalkPath* walk, Instance* instance, const Tessellator<int32_t>::Style& style) {
    return g_tessellator->TessellatePath(walk, instance, style);
  });
}
BENCHMARK(BM_TessellatePath);

void BM_TessellatePathV2(benchmark::State& state) {
  RunWalks(state, [](WalkPath* walk, Instance* instance, const Tessellator<int32_t>::Style& style) {
    return g_tessellator->TessellatePathV2(walk, instance, style, 4);
  });
}
BENCHMARK(BM_TessellatePathV2);

void BM_TessellatePattern(benchmark::State& state) {
  RunWalks(state, [](WalkPath* walk, Instance* instance, const Tessellator<int32_t>::Style& style) {
    return g_tessellator->TessellatePattern(walk, instance, style, 50);
  });
}
BENCHMARK(BM_TessellatePattern);

// The plain way: one quad (four vertices) per segment into a reserved vector.
void BM_PlainQuads(benchmark::State& state) {
  std::vector<Vertex> out;
  // Room for 262,144 vertices. clear() keeps the capacity, so if the walks need more, the vector
  // grows in the first iteration and not again.
  out.reserve(1 << 18);
  uint64_t vertices = 0;
  for (auto _ : state) {
    out.clear();
    for (WalkPath* walk : g_walks) {
      // Written as i + 1 < count because count - 1 would wrap around for an unsigned count of 0.
      for (uint32_t i = 0; i + 1 < walk->GetPointCount(); ++i) {
        const auto& p = walk->GetPoint(i);
        const auto& q = walk->GetPoint(i + 1);
        float dx = static_cast<float>(q.x - p.x);
        float dy = static_cast<float>(q.y - p.y);
        const float length = std::sqrt(dx * dx + dy * dy);
        dx /= length;
        dy /= length;
        // (dy, -dx) is the unit direction turned by a right angle, scaled to half the width of 12.
        // For a segment from (0, 0) to (100, 0) it is (0, -6), and the corners come out as (0, 6),
        // (0, -6), (100, 6) and (100, -6), which is strip order.
        const float sx = dy * 6;
        const float sy = -dx * 6;
        const float corners[4][2] = {{p.x - sx, p.y - sy}, {p.x + sx, p.y + sy}, {q.x - sx, q.y - sy},
                                     {q.x + sx, q.y + sy}};
        for (const auto& c : corners) {
          Vertex v;
          v.x = c[0];
          v.y = c[1];
          out.push_back(v);
        }
      }
    }
    vertices += out.size();
    // Makes the compiler treat the output as used, so the loop that fills it cannot be removed.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(vertices));
}
BENCHMARK(BM_PlainQuads);

// Adds up the points of the primitives it is handed and keeps none of them. Errors are not
// recorded here; BM_TessellatePolygon goes by the return value of TessellatePolygon.
class CountingReceiver : public GluTessellator::Interface {
 public:
  libqeld::ErrorType OnTrianglePrimitive(uint32_t&, libqeld::geometry::Path<float>* primitive, uintptr_t) override {
    vertices += primitive->GetPointCount();
    return kErrNone;
  }
  libqeld::ErrorType OnError(libqeld::ErrorType&, uintptr_t) override { return kErrNone; }
  uint64_t vertices = 0;
};

void BM_TessellatePolygon(benchmark::State& state) {
  CountingReceiver receiver;
  for (auto _ : state) {
    for (auto* polygon : g_polygons) {
      if (g_glu->TessellatePolygon(&receiver, *polygon, 0) != kErrNone) state.SkipWithError("failed");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(receiver.vertices));
}
BENCHMARK(BM_TessellatePolygon)->Unit(benchmark::kMillisecond);

// The same GLU calls made directly, the vertices counted in the callback.
uint64_t g_direct_vertices = 0;
void GLAPIENTRY DirectVertex(void*) { ++g_direct_vertices; }
// The primitive type is ignored, as in CountingReceiver, so vertices are counted the same way
// whether they arrive as triangles, strips or fans.
void GLAPIENTRY DirectBegin(GLenum) {}
void GLAPIENTRY DirectEnd() {}
std::vector<double*> g_combined;
// GLU calls this when it needs a vertex that is not in the input, such as where edges cross. The
// point has to outlive the callback, since GLU passes it on to the vertex callback later, so it is
// kept in g_combined until the polygon is finished.
void GLAPIENTRY DirectCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out) {
  auto* point = new double[3]{coords[0], coords[1], coords[2]};
  g_combined.push_back(point);
  *out = point;
}

void BM_DirectGlu(benchmark::State& state) {
  GLUtesselator* tess = gluNewTess();
  using Function = void(GLAPIENTRY*)();
  // gluTessCallback takes one generic function type for all its callbacks and calls each with the
  // signature that belongs to its enum, hence the casts.
  gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<Function>(&DirectBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<Function>(&DirectVertex));
  gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<Function>(&DirectEnd));
  gluTessCallback(tess, GLU_TESS_COMBINE, reinterpret_cast<Function>(&DirectCombine));
  std::vector<double> coords;
  for (auto _ : state) {
    for (auto* polygon : g_polygons) {
      // Sized for the whole polygon before the first vertex is passed. GLU keeps the pointers
      // until gluTessEndPolygon, so a resize between vertices could leave them dangling.
      coords.resize(3 * polygon->GetPointCount());
      gluTessBeginPolygon(tess, nullptr);
      uint32_t start = 0;
      for (uint32_t r = 0; r < polygon->ringCount; ++r) {
        gluTessBeginContour(tess);
        // Point indices run on across the rings: with ends 10 and 14, the second contour covers
        // points 10 to 13.
        for (uint32_t i = start; i < polygon->ringEnds[r]; ++i) {
          const auto& p = polygon->GetPoint(i);
          double* c = &coords[3 * i];
          c[0] = p.x;
          c[1] = p.y;
          c[2] = p.z;
          // The same pointer serves as the position and as the data handed to the vertex callback.
          gluTessVertex(tess, c, c);
        }
        gluTessEndContour(tess);
        start = polygon->ringEnds[r];
      }
      gluTessEndPolygon(tess);
      // The combined points may be freed only now, after gluTessEndPolygon, because GLU can refer
      // to them until it returns.
      for (double* point : g_combined) delete[] point;
      g_combined.clear();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(g_direct_vertices));
  gluDeleteTess(tess);
}
BENCHMARK(BM_DirectGlu)->Unit(benchmark::kMillisecond);

// The three path variants share one baseline, BM_PlainQuads, which runs over the same walks; the
// polygon benchmark is set against GLU on the same polygons.
void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_TessellatePath", "BM_PlainQuads", "TessellatePath / plain quads (time)");
  bench::PrintTimeRatio(reporter, "BM_TessellatePathV2", "BM_PlainQuads", "TessellatePathV2 / plain quads (time)");
  bench::PrintTimeRatio(reporter, "BM_TessellatePattern", "BM_PlainQuads",
                        "TessellatePattern / plain quads (time)");
  bench::PrintTimeRatio(reporter, "BM_TessellatePolygon", "BM_DirectGlu", "TessellatePolygon / direct GLU (time)");
}

}  // namespace

// The benchmarks read the global walks, polygons and tessellators without checks, so make_data has
// to succeed before any of them runs.
int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 64;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

// Route data on a generated route of 5,000 segments along the equator:
//   - RouteInterpolation::Forward in 1 m steps over the whole route, against
//     RoadInterpolation::Forward over the same points as one polyline (the
//     price of loading each segment's geometry as the walk reaches it);
//   - RoutePath::FindRouteSegment at random edges of the route, against a
//     linear scan of a plain array of the segments' end nodes and edge
//     numbers.
// Items are metres walked and segments found.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/nav/route_interpolation.h"
#include "libqeld/nav/routing/route_path.h"
#include "tools/harness/nav/route_path_builder.h"

namespace {

using libqeld::kErrNone;
using libqeld::map::NodeId;
using libqeld::nav::RoadInterpolation;
using libqeld::nav::RouteInterpolation;
using libqeld::nav::routing::RoutePath;

// Both loops over the route and the query picks below rely on this count: g_plain ends up with one
// entry per segment, so its valid indexes are 0 to 4999.
constexpr uint32_t kSegments = 5000;
constexpr uint32_t kQueries = 1000;

// Built once by MakeData and shared by the benchmarks, which must not run before it has succeeded;
// FreeData owns the release.
RoutePath* g_route = nullptr;
RoadInterpolation* g_polyline = nullptr;

// The plain form of the route for the scan: per segment its start node, end
// node and both edge numbers.
struct PlainSegment {
  uint64_t start;
  uint64_t end;
  uint8_t start_edge;
  uint8_t end_edge;
};
std::vector<PlainSegment> g_plain;
// One lookup key, taken from an existing segment: its start node, end node and start edge number.
// Both search benchmarks go through the same list, so their times compare.
struct Query {
  NodeId a;
  NodeId b;
  uint8_t edge;
};
std::vector<Query> g_queries;

bool MakeData() {
  // The fixed seed repeats the same number sequence on each run, which keeps timings comparable
  // between runs.
  std::mt19937 random(5000);
  harness::RoutePathBuilder builder;
  builder.Start(harness::RouteNode(0, 1));
  for (uint32_t i = 1; i <= kSegments; ++i) {
    // The second node argument grows by one every 64 segments: 1 for i = 63, 2 for i = 64, 79 for
    // i = 5000. The segment value is a whole number from 5 to 44.
    builder.Segment(harness::RouteNode(i, 1 + i / 64), 5.0f + static_cast<float>(random() % 40), 1.0f)
        .Edges(static_cast<uint8_t>(random() % 4), static_cast<uint8_t>(random() % 4));
  }
  builder.Straight(-8000000, 4.0f);
  g_route = new RoutePath();
  if (builder.Build(g_route) != kErrNone) {
    std::fprintf(stderr, "route not built\n");
    return false;
  }
  // Construct takes the total number of points before any path is added, so the route is walked
  // once to count and again to fill.
  uint32_t points = 0;
  for (auto s = g_route->First(); s != g_route->Zero(); s = s->next) points += s->element.geometry->GetPointCount();
  g_polyline = new RoadInterpolation();
  if (g_polyline->Construct(points) != kErrNone) return false;
  // A segment stores only its end node. Its start is the end of the segment before it, or the
  // route's startNode for the first, so `previous` may move on only after the entry is pushed.
  NodeId previous = g_route->startNode;
  for (auto s = g_route->First(); s != g_route->Zero(); s = s->next) {
    if (g_polyline->AddPath(*s->element.geometry, false) != kErrNone) return false;
    g_plain.push_back({previous.GetValue(), s->element.endNode.GetValue(), s->element.GetStartEdgeNumber(),
                       s->element.GetEndEdgeNumber()});
    previous = s->element.endNode;
  }
  for (uint32_t q = 0; q < kQueries; ++q) {
    // The index runs from 1 to 4999, so the first segment is not picked by position.
    const PlainSegment& s = g_plain[1 + random() % (kSegments - 1)];
    g_queries.push_back({NodeId(s.start), NodeId(s.end), s.start_edge});
  }
  return true;
}

void FreeData() {
  delete g_polyline;
  delete g_route;
  libqeld::nav::routing::DestroyValidInstructionsMap();
}

// The route is attached once, outside the timed loop; each iteration then rewinds to 0 and walks
// to the end. `metres` counts Forward calls, so a final partial step counts as a whole metre.
void BM_RouteInterpolationForward(benchmark::State& state) {
  RouteInterpolation line;
  const float start = 0.0f;
  line.SetRoute(g_route, &start);
  int64_t metres = 0;
  for (auto _ : state) {
    line.MoveTo(0.0f);
    while (!line.IsAtEnd()) {
      line.Forward(1.0f);
      ++metres;
    }
    benchmark::DoNotOptimize(line.GetX());
  }
  state.SetItemsProcessed(metres);
}

void BM_PolylineForward(benchmark::State& state) {
  // The last control point's distance is the polyline's full length, which ends the walk: a length
  // of 10.5 takes 11 steps.
  const uint32_t last = g_polyline->GetPointCount() - 1;
  int64_t metres = 0;
  for (auto _ : state) {
    // The polyline is shared and keeps its position between passes; without this rewind a second
    // pass would have nothing left to walk.
    g_polyline->MoveTo(0.0f);
    while (g_polyline->GetCurrentDistance() < g_polyline->GetControlPointDistance(last)) {
      g_polyline->Forward(1.0f);
      ++metres;
    }
    benchmark::DoNotOptimize(g_polyline->GetX());
  }
  state.SetItemsProcessed(metres);
}

void BM_FindRouteSegment(benchmark::State& state) {
  for (auto _ : state) {
    for (const Query& q : g_queries) benchmark::DoNotOptimize(g_route->FindRouteSegment(q.a, q.b, q.edge, 'F'));
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_LinearScan(benchmark::State& state) {
  for (auto _ : state) {
    for (const Query& q : g_queries) {
      // The array size stands for "not found". The scan stops at the first match, so its cost
      // grows with the segment's place in the route.
      size_t found = g_plain.size();
      for (size_t i = 0; i < g_plain.size(); ++i) {
        const PlainSegment& s = g_plain[i];
        if (s.start == q.a.GetValue() && s.end == q.b.GetValue() && s.start_edge == q.edge) {
          found = i;
          break;
        }
      }
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

BENCHMARK(BM_RouteInterpolationForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolylineForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRouteSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearScan)->Unit(benchmark::kMillisecond);

// The first name is the numerator, so a result below 1 means the route classes took less time than
// the plain form. The names must match the registered functions exactly.
void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_RouteInterpolationForward", "BM_PolylineForward",
                        "route interpolation / one polyline, 1 m steps");
  bench::PrintTimeRatio(reporter, "BM_FindRouteSegment", "BM_LinearScan",
                        "FindRouteSegment / linear scan of an array");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 64;
  // The benchmark library fills this counter from SetItemsProcessed, which is why each benchmark
  // here calls it.
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

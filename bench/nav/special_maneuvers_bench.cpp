// The instructions factory's special maneuvers (roundabouts, motorway ramps,
// lanes) on a route of about 100 km: a corridor of arterial roads with a
// roundabout every kilometre (driven straight through), lanes and lane
// connections on every arterial, and every tenth kilometre a motorway
// stretch between an on-ramp and an exit. Factory Run on that route
// against:
//   - the route search (HNR) of the same pair;
//   - the same route on a twin corridor without roundabouts, motorways or
//     lanes (the same nodes and shapes, plain roads), where only the turn
//     rules decide;
//   - the same route with the special detectors switched off (the factory's
//     plain seam), the cost of the detectors themselves.
// Both corridors are in one product. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/nav/synthetic_road_map.h"
#include "libqeld/nav/routing/hnr.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "tools/roadmapgen/network.h"
#include "tools/testkit/nav/supplier_fakes.h"
#include "tools/tracegen/trace_generator.h"

namespace {

using libqeld::kErrNone;
using libqeld::nav::routing::RoutePath;
constexpr uint32_t kBlocks = 100;        // kilometres
constexpr double kBlockMetres = 1000.0;
constexpr double kRingRadius = 20.0;
constexpr double kPi = 3.14159265358979;

// One corridor, laid out from an origin (degrees) eastwards.
class Corridor {
 public:
  Corridor(roadmapgen::Network* network, double lat, double lon, bool special)
      : network_(network), lat_(lat), lon_(lon), special_(special) {}

  // Builds the corridor; the node sequence of the route along it.
  std::vector<uint32_t> Build() {
    std::vector<uint32_t> route;
    uint32_t previous = Node(-300.0, 0.0);
    route.push_back(previous);
    for (uint32_t i = 0; i < kBlocks; ++i) {
      const double x = i * kBlockMetres;
      // Ring nodes west, north, east, south of the centre at x.
      const uint32_t west = Node(x - kRingRadius, 0.0);
      const uint32_t north = Node(x, kRingRadius);
      const uint32_t east = Node(x + kRingRadius, 0.0);
      const uint32_t south = Node(x, -kRingRadius);
      const bool motorway = special_ && i % 10 == 5;
      uint32_t arriving = 0;
      if (i % 10 == 5) {
        // The approach: an arterial to the on-ramp junction, 600 m of
        // motorway (a feeder carriageway joining from the north-west), then
        // the exit onto a slip road into the ring; the motorway goes on.
        const uint32_t entry = Node(x - 900.0, 0.0);
        const uint32_t feeder = Node(x - 1200.0, 150.0);
        const uint32_t exit = Node(x - 300.0, 0.0);
        const uint32_t beyond = Node(x + 400.0, -120.0);
        route.push_back(entry);
        Road(previous, entry, Arterial());
        Road(feeder, entry, Motorway(motorway));
        const uint32_t carriageway = Road(entry, exit, Motorway(motorway));
        network_->edges[carriageway].lanes = Lanes(3);
        Road(exit, beyond, Motorway(motorway));
        route.push_back(exit);
        roadmapgen::Edge slip = Arterial();
        slip.form_of_way = special_ ? roadmapgen::kFormSlipRoad : roadmapgen::kFormOther;
        slip.direction = 'F';
        slip.lanes.clear();
        Road(exit, west, slip);
      } else {
        arriving = Road(previous, west, Arterial());
      }
      // The ring, counter-clockwise: west -> south -> east -> north -> west.
      const uint32_t ring[4] = {west, south, east, north};
      const double bearings[4] = {270.0, 180.0, 90.0, 0.0};
      uint32_t ring_edges[4];
      for (int k = 0; k < 4; ++k) {
        roadmapgen::Edge arc = Arterial();
        arc.lanes = Lanes(1);
        arc.form_of_way = special_ ? roadmapgen::kFormRoundabout : roadmapgen::kFormOther;
        arc.direction = special_ ? 'F' : 'B';
        ring_edges[k] = Road(ring[k], ring[(k + 1) % 4], arc);
        for (int step = 1; step < 3; ++step) {
          const double b = (bearings[k] - 30.0 * step) * kPi / 180.0;
          network_->edges[ring_edges[k]].shape.push_back(
              At(x + kRingRadius * std::sin(b), kRingRadius * std::cos(b)));
        }
      }
      // Side arms north and south.
      Road(north, Node(x, 300.0), Side());
      Road(south, Node(x, -300.0), Side());
      // Lane connections: the arterial's two right lanes lead into the ring.
      if (special_ && i % 10 != 5) {
        for (uint8_t lane : {1, 2}) {
          network_->lane_connections.push_back({arriving, west, ring_edges[0], lane, 0});
        }
      }
      route.push_back(west);
      route.push_back(south);
      route.push_back(east);
      previous = east;
    }
    const uint32_t end = Node(kBlocks * kBlockMetres, 0.0);
    Road(previous, end, Arterial());
    route.push_back(end);
    return route;
  }

 private:
  std::vector<roadmapgen::Lane> Lanes(uint32_t n) const {
    std::vector<roadmapgen::Lane> lanes;
    if (!special_) return lanes;
    const uint16_t arrows[3] = {0x41, 0x01, 0x05};
    for (uint32_t i = 0; i < n; ++i) {
      roadmapgen::Lane lane;
      lane.arrows = arrows[i % 3];
      lanes.push_back(lane);
    }
    return lanes;
  }
  roadmapgen::Edge Arterial() const {
    roadmapgen::Edge e;
    e.level = 2;
    e.speed = 1800;
    e.name = 0;
    e.lanes = Lanes(3);
    return e;
  }
  roadmapgen::Edge Side() const {
    roadmapgen::Edge e;
    e.level = 4;
    e.speed = 1000;
    e.name = 1;
    return e;
  }
  roadmapgen::Edge Motorway(bool motorway) const {
    roadmapgen::Edge e;
    e.level = 0;
    e.speed = 3300;
    e.form_of_way = motorway ? roadmapgen::kFormMotorway : roadmapgen::kFormOther;
    e.direction = 'F';
    e.name = 2;
    return e;
  }
  roadmapgen::Point At(double east, double north) const {
    const double lat = lat_ + north / 111195.0;
    const double lon = lon_ + east / (111195.0 * std::cos(lat_ * kPi / 180.0));
    return roadmapgen::FromDegrees(lon, lat);
  }
  uint32_t Node(double east, double north) {
    roadmapgen::Node node;
    node.at = At(east, north);
    network_->nodes.push_back(node);
    return static_cast<uint32_t>(network_->nodes.size() - 1);
  }
  uint32_t Road(uint32_t from, uint32_t to, roadmapgen::Edge edge) {
    edge.from = from;
    edge.to = to;
    network_->edges.push_back(edge);
    return static_cast<uint32_t>(network_->edges.size() - 1);
  }

  roadmapgen::Network* network_;
  double lat_;
  double lon_;
  bool special_;
};

struct Data {
  bench::SyntheticRoadMap roads;
  std::vector<uint32_t> route[2];  // 0 the special corridor, 1 its twin
};

Data& TheData() {
  static Data data;
  return data;
}

bool MakeData() {
  Data& data = TheData();
  roadmapgen::Network network;
  network.country = "BEN";
  network.names = {"Arterial", "Side", "Motorway"};
  data.route[0] = Corridor(&network, 42.5, 1.0, true).Build();
  data.route[1] = Corridor(&network, 43.0, 1.0, false).Build();
  return data.roads.OpenNetwork(network, "qeld_special_maneuvers_bench_");
}

void FreeData() { TheData().roads.Close(); }

// The route of a corridor as the search would hand it over.
bool BuildRoute(int corridor, RoutePath* route) {
  Data& data = TheData();
  const std::vector<uint32_t>& nodes = data.route[corridor];
  tracegen::Drive drive;
  for (size_t i = 1; i < nodes.size(); ++i) {
    bool found = false;
    for (uint32_t e = 0; e < data.roads.network.edges.size() && !found; ++e) {
      const roadmapgen::Edge& edge = data.roads.network.edges[e];
      if (edge.from == nodes[i - 1] && edge.to == nodes[i]) {
        drive.push_back({e, true});
        found = true;
      } else if (edge.to == nodes[i - 1] && edge.from == nodes[i]) {
        drive.push_back({e, false});
        found = true;
      }
    }
    if (!found) return false;
  }
  route->profile = RoutePath::kProfileFastest;
  return tracegen::BuildRoute(data.roads.network, data.roads.placement, bench::SyntheticRoadMap::kMapId, drive,
                              route) == kErrNone;
}

// Leaves the route as the search handed it over, so that a pass can run on
// it again.
void Unprepare(RoutePath* route) {
  for (auto* s = route->First(); s != route->Zero(); s = s->next) {
    s->element.instruction = nullptr;
    s->element.nextInLeaf = nullptr;
    s->element.SetTurnNumber(0);
    s->element.SetFlag(libqeld::nav::routing::RouteSegment::kLanesActive, false);
  }
  route->Reset();
  route->nameIds.Clear();
}

// range(0): 0 the special corridor, 1 its twin; range(1): 1 the special
// detectors, 0 the plain seam.
void BM_FactoryRun(benchmark::State& state) {
  RoutePath route;
  if (!BuildRoute(static_cast<int>(state.range(0)), &route)) {
    state.SkipWithError("no route");
    return;
  }
  libqeld::nav::routing::SpecialManeuverDetectors plain;
  libqeld::nav::routing::RouteInstructionsFactory factory;
  factory.Construct();
  if (state.range(1) == 0) factory.SetSpecialManeuverDetectors(&plain);
  uint64_t instructions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Unprepare(&route);
    state.ResumeTiming();
    if (factory.Prepare(&route) != kErrNone || factory.Run() != kErrNone) state.SkipWithError("factory failed");
    instructions += route.instructions.Count();
  }
  state.counters["instructions"] = static_cast<double>(instructions) / static_cast<double>(state.iterations());
  state.counters["km"] = route.length / 1000.0;
}

void BM_Search(benchmark::State& state) {
  Data& data = TheData();
  const std::vector<uint32_t>& nodes = data.route[state.range(0)];
  const libqeld::map::NodeId from = data.roads.EngineNode(nodes.front());
  const libqeld::map::NodeId to = data.roads.EngineNode(nodes.back());
  for (auto _ : state) {
    testkit::FakeItinerarySupplier itinerary;
    itinerary.Origin(0, 0).Destination(1000, 1000).TestMode(true).Synchronous(true);
    itinerary.ProfileText("fastest");
    libqeld::nav::routing::HNR job;
    if (job.Construct() != kErrNone || job.PrepareTest(&itinerary, &from, &to) != kErrNone || job.Run() != kErrNone) {
      state.SkipWithError("search failed");
    }
  }
}

BENCHMARK(BM_FactoryRun)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Search)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

void PrintRatios(const bench::RateReporter& reporter) {
  const char* special = "BM_FactoryRun/0/1/iterations:5";
  bench::PrintTimeRatio(reporter, special, "BM_Search/0/iterations:5", "factory Run / route search, 100 km");
  bench::PrintTimeRatio(reporter, special, "BM_FactoryRun/1/1/iterations:5",
                        "factory Run / the same on the plain twin corridor");
  bench::PrintTimeRatio(reporter, special, "BM_FactoryRun/0/0/iterations:5",
                        "factory Run / the same with the special detectors off");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 1024;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

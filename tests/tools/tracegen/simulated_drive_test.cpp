// The follow-route simulator driving routes of the route calculation
// manager through the snap engine, on a generated grid and on the Andorra
// extract (OpenStreetMap data, (c) OpenStreetMap contributors, ODbL): one
// frame of 20 ms per fix at multipliers 1, 3 and 10; then detours off the
// route, a re-route through the manager from the engine's answers, and back
// on the new route.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/monitor/follow_route_simulator.h"
#include "libqeld/nav/routing/route_calculation_manager.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/snap/map_candidate_source.h"
#include "libqeld/nav/snap/snap.h"
#include "osal/osal_init.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/harness/nav/frame_pump.h"
#include "tools/testkit/nav/recording_delegate.h"
#include "tools/harness/nav/route_path_builder.h"
#include "tools/testkit/nav/supplier_fakes.h"
#include "tools/tracegen/trace_generator.h"

namespace tracegen {
namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::nav::monitor::FollowRouteSimulator;
using libqeld::nav::routing::RoutePath;
using libqeld::nav::snap::SnapEngine;

constexpr uint64_t kFrame = 20000;  // one frame per fix of the 20 ms interval
constexpr uint32_t kInterval = 20;
constexpr uint16_t kMapId = 1;
constexpr double kCos45 = 0.70710678;

double Cosine(double ax, double ay, double bx, double by) {
  return (ax * bx + ay * by) / std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
}

// The direction of a segment's geometry leaving its start (`end` false) or
// arriving at its end.
bool Direction(const RoutePath::Segment s, bool end, double out[2]) {
  if (s == nullptr || s->element.geometry == nullptr || s->element.geometry->GetPointCount() < 2) return false;
  const libqeld::geometry::Path<int>& g = *s->element.geometry;
  const uint32_t n = g.GetPointCount();
  const uint32_t a = end ? n - 2 : 0;
  out[0] = g.GetPoint(a + 1).x - g.GetPoint(a).x;
  out[1] = g.GetPoint(a + 1).y - g.GetPoint(a).y;
  return out[0] != 0.0 || out[1] != 0.0;
}

// The turns over 45 degrees at the end of each segment.
std::vector<bool> SharpTurns(const RoutePath& route) {
  std::vector<bool> sharp;
  for (RoutePath::Segment s = route.First(); s != route.Zero(); s = s->next) {
    double in[2];
    double out[2];
    sharp.push_back(s->next != route.Zero() && Direction(s, true, in) && Direction(s->next, false, out) &&
                    Cosine(in[0], in[1], out[0], out[1]) < kCos45);
  }
  return sharp;
}

// Whether a segment of the route runs between the two points (either way).
bool RouteDrives(const RoutePath& route, const libqeld::geometry::Point3D<int>& a,
                 const libqeld::geometry::Point3D<int>& b) {
  for (RoutePath::Segment s = route.First(); s != route.Zero(); s = s->next) {
    if (s->element.geometry == nullptr || s->element.geometry->GetPointCount() < 2) continue;
    const libqeld::geometry::Path<int>& g = *s->element.geometry;
    const auto& first = g.GetPoint(0);
    const auto& last = g.GetPoint(g.GetPointCount() - 1);
    const bool ab = first.x == a.x && first.y == a.y && last.x == b.x && last.y == b.y;
    const bool ba = first.x == b.x && first.y == b.y && last.x == a.x && last.y == a.y;
    if (ab || ba) return true;
  }
  return false;
}

class SimulatedDriveTest : public libqeld::products::testing::ProductFixture {
 protected:
  SimulatedDriveTest() : ProductFixture(128) {}

  // The platform layer first (threads, the simulator's and the manager's
  // timers), then the engine memory on its thread registry.
  void SetUp() override {
    ASSERT_EQ(1, OsalInitialize());
    ProductFixture::SetUp();
    if (HasFatalFailure()) return;
    libqeld::map::LeafGraphManager::DestroyInstance();
  }
  void TearDown() override {
    pump_.reset();
    engine_.reset();
    source_.reset();
    if (calculation_ != nullptr) {
      calculation_->manager.ClearAndWait();
      calculation_->manager.SetDelegate(nullptr);
    }
    calculation_.reset();
    if (maps_ != nullptr && map_ != nullptr) maps_->Unload(map_);
    maps_.reset();
    libqeld::map::LeafGraphManager::DestroyInstance();
    libqeld::map::LeafGraphManager::InstallProductRegistry(nullptr);
    if (map_ != nullptr) map_->Release();
    map_ = nullptr;
    registry_ = libqeld::map::graph::testing::ProductRegistryDouble();
    // Route paths made the instruction icon table in this test's memory.
    libqeld::nav::routing::DestroyValidInstructionsMap();
    ProductFixture::TearDown();
    OsalRelease();
  }

  // The network as a product, registered with the leaf graph manager for
  // the route calculation and with the snap engine's map registry.
  void Open(const roadmapgen::Network& network, uint32_t max_leaf_nodes) {
    roadmapgen::AssemblyOptions options;
    options.max_leaf_nodes = max_leaf_nodes;
    formats::RoadMapBuilder builder("");
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(network, options, &builder, nullptr));
    map_ = dynamic_cast<libqeld::map::MapFile*>(CreateOk(Write(builder.Product(), "roads.map"), kMapId));
    ASSERT_NE(nullptr, map_);
    registry_.Add(map_);
    libqeld::map::LeafGraphManager::InstallProductRegistry(&registry_);
    ASSERT_NE(nullptr, libqeld::map::LeafGraphManager::GetInstance());
    ASSERT_EQ(kErrNone,
              libqeld::map::LeafGraphManager::GetInstance()->Construct(libqeld::map::LeafGraphManager::kDefaultCapacity));
    maps_ = std::make_unique<libqeld::nav::snap::MapCandidateSource::Registry>();
    ASSERT_EQ(kErrNone, maps_->Construct());
    ASSERT_EQ(kErrNone, maps_->Load(map_));
    source_ = std::make_unique<libqeld::nav::snap::MapCandidateSource>(maps_.get());
    calculation_ = std::make_unique<Calculation>();
    calculation_->manager.SetInstructionsStage(&calculation_->instructions);
    calculation_->manager.GetPatchCalc()->SetInstructionRebuilder(&calculation_->rebuilder);
    ASSERT_EQ(kErrNone, calculation_->proxy.Construct());
    ASSERT_EQ(kErrNone, calculation_->manager.Construct());
    calculation_->manager.SetDelegate(&calculation_->proxy);
  }

  // Starts the prepared manager and pumps the route proxy's queue, as the
  // GL thread does, until the job has ended; the route it holds.
  RoutePath* RunManager() {
    libqeld::nav::routing::RouteCalculationManager& manager = calculation_->manager;
    EXPECT_EQ(kErrNone, manager.Start());
    while (!manager.IsIdle()) {
      calculation_->proxy.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    calculation_->proxy.Pump();
    EXPECT_EQ(kErrNone, manager.GetResult());
    libqeld::nav::routing::Solution* solution = manager.GetSolution();
    return solution != nullptr && solution->GetCount() > 0 ? solution->GetRoutePath(0) : nullptr;
  }

  RoutePath* Calculate(const roadmapgen::Point& from, const roadmapgen::Point& to) {
    itinerary_.Synchronous(true).Origin(from.x, from.y).Destination(to.x, to.y);
    const uint32_t alternatives = 0;
    EXPECT_EQ(kErrNone, calculation_->manager.PrepareRouteCalculation(&itinerary_, nullptr, &alternatives));
    RoutePath* route = RunManager();
    EXPECT_NE(nullptr, route);
    if (route != nullptr) {
      EXPECT_GT(route->Count(), 10u);
    }
    return route;
  }

  void NewEngine(RoutePath* route) {
    pump_.reset();
    engine_ = std::make_unique<SnapEngine>();
    ASSERT_EQ(kErrNone, engine_->Construct(libqeld::nav::snap::SnapConfiguration(), SnapEngine::InitialMode{1}));
    engine_->SetCandidateSource(source_.get());
    pump_ = std::make_unique<harness::FramePump>();
    ASSERT_EQ(kErrNone, pump_->Construct(engine_.get()));
    ASSERT_EQ(kErrNone, engine_->OnRouteLoaded(route));
  }

  // One fix of the simulator's mode and the frame that takes it.
  void Fix(FollowRouteSimulator* simulator) {
    ASSERT_EQ(kErrNone, simulator->GetMode() == FollowRouteSimulator::kModeRoute
                            ? simulator->GenerateNextLocationUpdate()
                            : simulator->GenerateNextDetourLocationUpdate());
    ASSERT_EQ(kErrNone, pump_->Frame(kFrame));
  }

  bool OnTheRoute(RoutePath::Segment* segment) const {
    return engine_->IsSnappedToRoad() && engine_->GetActiveRouteSegment(segment) == kErrNone;
  }

  // The route driven once round and on past the wrap to its start: from the
  // fourth fix on, the engine must be in state 2 on the route at 99 % of
  // the frames. The share of frames whose route segment passes within 1 m
  // of the fix (outside 4 fixes after a sharp turn or the wrap) is printed.
  void DriveRound(RoutePath* route, float multiplier, const char* label) {
    NewEngine(route);
    FollowRouteSimulator simulator;
    ASSERT_EQ(kErrNone, simulator.Construct(route, engine_.get(), multiplier, kInterval));
    const std::vector<bool> sharp = SharpTurns(*route);
    uint32_t frames = 0, on = 0, checked = 0, near = 0;
    uint32_t previous = 0;
    int32_t quiet = 0;  // fixes left in the window after a sharp turn or the wrap
    int32_t after_wrap = -1;
    for (uint32_t i = 0; i < 20000 && after_wrap < 20; ++i) {
      Fix(&simulator);
      if (HasFatalFailure()) return;
      const libqeld::nav::RouteInterpolation& at = *simulator.GetRouteInterpolation();
      const uint32_t index = harness::SegmentIndex(*route, at.GetCurrentSegment());
      if (index < previous) {
        quiet = 4;
        after_wrap = 0;
      }
      for (uint32_t k = previous; k < index && k < sharp.size(); ++k) quiet = sharp[k] ? 4 : quiet;
      previous = index;
      if (after_wrap >= 0) ++after_wrap;
      if (i < 3) continue;
      ++frames;
      RoutePath::Segment segment = nullptr;
      const bool on_route = OnTheRoute(&segment);
      on += on_route ? 1 : 0;
      if (quiet > 0) {
        --quiet;
        continue;
      }
      ++checked;
      const int32_t x = static_cast<int32_t>(at.GetX());
      const int32_t y = static_cast<int32_t>(at.GetY());
      near += on_route && segment->element.geometry != nullptr && DistanceToPath(*segment->element.geometry, x, y) <= 1.0
                  ? 1
                  : 0;
    }
    EXPECT_GE(after_wrap, 0) << label << " x" << multiplier << ": the drive never came round";
    const double on_share = static_cast<double>(on) / frames;
    std::printf("%s x%.0f: state 2 on the route in %.2f %% of %u frames; route segment within 1 m of the fix in "
                "%.2f %% of %u\n",
                label, multiplier, 100.0 * on_share, frames, 100.0 * near / checked, checked);
    EXPECT_GE(on_share, 0.99) << label << " x" << multiplier;
    engine_->OnRouteUnloaded(route);
  }

  // Detours at the multiplier: at the first junction whose road off the
  // route lies over 45 degrees off it the engine leaves the route within 5
  // fixes; the manager's re-route from the engine's answers, UpdateRoute
  // and OnRouteLoaded put it on the new route within 5. Junctions without an
  // allowed road, or whose road runs on too close to the route's line, are
  // passed by (the drive goes on along the route).
  void Detour(RoutePath* route, float multiplier, const char* label) {
    NewEngine(route);
    FollowRouteSimulator simulator;
    ASSERT_EQ(kErrNone, simulator.Construct(route, engine_.get(), multiplier, kInterval));
    libqeld::nav::snap::MapCandidateSource walker(maps_.get());
    simulator.SetMapSource(&walker);
    uint32_t refused = 0;
    bool detoured = false;
    for (int attempt = 0; attempt < 40 && !detoured; ++attempt) {
      // Further along the route at each attempt: a junction passed by
      // starts the drive over at the route's start.
      for (int k = 0; k < 8 + 5 * attempt; ++k) Fix(&simulator);
      if (HasFatalFailure()) return;
      RoutePath::Segment position = nullptr;
      if (!OnTheRoute(&position)) continue;
      const RoutePath::Segment current = simulator.GetRouteInterpolation()->GetCurrentSegment();
      const ErrorType error = simulator.SimulateRouteDetour();
      if (error == libqeld::kErrNotFound) {
        ++refused;
        ASSERT_EQ(kErrNone, simulator.UpdateRoute(route));
        continue;
      }
      ASSERT_EQ(kErrNone, error);
      // The junction the simulator chose: the first segment from the
      // current one that does not pass through.
      RoutePath::Segment junction = current;
      while (junction != route->Zero() &&
             (junction->element.flags & libqeld::nav::routing::RouteSegment::kPassThrough) != 0) {
        junction = junction->next;
      }
      const libqeld::nav::RoadInterpolation& road = *simulator.GetDetourInterpolation();
      const uint32_t last = road.GetPointCount() - 1;
      // The road's first piece and its line from end to end (a road that
      // bends back alongside the route agrees with it).
      const double pieces[2][2] = {
          {static_cast<double>(road.GetPoint(1).x - road.GetPoint(0).x),
           static_cast<double>(road.GetPoint(1).y - road.GetPoint(0).y)},
          {static_cast<double>(road.GetPoint(last).x - road.GetPoint(0).x),
           static_cast<double>(road.GetPoint(last).y - road.GetPoint(0).y)}};
      double in[2];
      double out[2];
      bool sharp_enough = junction != route->Zero() && junction->next != route->Zero() &&
                          Direction(junction, true, in) && Direction(junction->next, false, out) &&
                          road.GetControlPointDistance(last) > 10.0f * multiplier;
      // Over 45 degrees off both route roads at the junction: the one
      // leaving it, and the line of the one arriving (a two-way road agrees
      // with travel either way along it).
      for (const double* b : pieces) {
        sharp_enough = sharp_enough && Cosine(out[0], out[1], b[0], b[1]) < kCos45 &&
                       std::fabs(Cosine(in[0], in[1], b[0], b[1])) < kCos45;
      }
      // A road the route drives further on (a loop back to it) is no road
      // off the route.
      sharp_enough = sharp_enough && !RouteDrives(*route, road.GetPoint(0), road.GetPoint(last));
      if (!sharp_enough) {
        ASSERT_EQ(kErrNone, simulator.UpdateRoute(route));
        continue;
      }
      detoured = true;
      uint32_t to_leave = 0;
      while (engine_->IsOnRoute() && to_leave < 30) {
        Fix(&simulator);
        ++to_leave;
        if (engine_->IsOnRoute()) engine_->GetActiveRouteSegment(&position);
      }
      // Off the route: the manager re-routes from what the engine answers.
      // The kept route changes in place or goes, so the engine lets it go
      // first.
      testkit::FakeLocationSupplier location;
      ASSERT_EQ(kErrNone, testkit::FillFromSnapEngine(*engine_, &location));
      engine_->OnRouteUnloaded(route);
      ASSERT_EQ(kErrNone, calculation_->manager.PrepareReRouteCalculation(&itinerary_, &location, &position));
      RoutePath* next = RunManager();
      ASSERT_NE(nullptr, next);
      ASSERT_EQ(kErrNone, simulator.UpdateRoute(next));
      ASSERT_EQ(kErrNone, engine_->OnRouteLoaded(next));
      uint32_t to_rejoin = 0;
      do {
        Fix(&simulator);
        ++to_rejoin;
      } while (!engine_->IsOnRoute() && to_rejoin < 30);
      std::printf("%s detour x%.0f: %u junctions without an allowed road first; off the route after %u fixes, on "
                  "the new route (%s) after %u\n",
                  label, multiplier, refused, to_leave, calculation_->manager.LastPassPatched() ? "patch" : "full",
                  to_rejoin);
      EXPECT_LE(to_leave, 5u) << label << " x" << multiplier;
      EXPECT_LE(to_rejoin, 5u) << label << " x" << multiplier;
      engine_->OnRouteUnloaded(next);
      route = next;
    }
    EXPECT_TRUE(detoured) << label << " x" << multiplier;
  }

  struct Calculation {
    libqeld::nav::routing::RouteInstructionsFactory instructions;
    libqeld::nav::routing::FactoryPatchRebuilder rebuilder{&instructions};
    testkit::RecordingDelegate proxy{testkit::RecordingDelegate::kQueued};
    libqeld::nav::routing::RouteCalculationManager manager;
  };

  libqeld::map::graph::testing::ProductRegistryDouble registry_;
  libqeld::map::MapFile* map_ = nullptr;
  std::unique_ptr<libqeld::nav::snap::MapCandidateSource::Registry> maps_;
  std::unique_ptr<libqeld::nav::snap::MapCandidateSource> source_;
  std::unique_ptr<Calculation> calculation_;
  std::unique_ptr<SnapEngine> engine_;
  std::unique_ptr<harness::FramePump> pump_;
  testkit::FakeItinerarySupplier itinerary_;
};

// Corner to corner over a 30 x 30 grid.
TEST_F(SimulatedDriveTest, GeneratedGridCornerToCorner) {
  const roadmapgen::Network network = roadmapgen::Synthetic(900, 25);
  const uint32_t last = static_cast<uint32_t>(network.nodes.size()) - 1;
  Open(network, 128);
  RoutePath* route = Calculate(network.nodes[0].at, network.nodes[last].at);
  ASSERT_NE(nullptr, route);
  for (float multiplier : {1.0f, 3.0f, 10.0f}) DriveRound(route, multiplier, "grid");
  for (float multiplier : {3.0f, 10.0f}) {
    Detour(route, multiplier, "grid");
    // The detour's re-routes changed the manager's route: from the start
    // again for the next multiplier.
    route = Calculate(network.nodes[0].at, network.nodes[last].at);
    ASSERT_NE(nullptr, route);
  }
}

// From the south of Andorra la Vella north to La Massana's road, 9.6 km.
TEST_F(SimulatedDriveTest, AndorraLaVella) {
  roadmapgen::Network network;
  roadmapgen::ImportReport report;
  std::string message;
  ASSERT_TRUE(roadmapgen::ImportOsm(TRACEGEN_OSM_DIR "/andorra.osm.pbf", "AND", &network, &report, &message))
      << message;
  Open(network, 512);
  libqeld::map::units::Point2D ends[2];
  const double degrees[2][2] = {{1.5218, 42.5075}, {1.5140, 42.5440}};
  for (int i = 0; i < 2; ++i) {
    const libqeld::map::WgsPoint2D wgs{static_cast<float>(degrees[i][0]), static_cast<float>(degrees[i][1])};
    ASSERT_EQ(kErrNone, libqeld::map::units::Convert(wgs, &ends[i]));
  }
  const roadmapgen::Point from{ends[0].x, ends[0].y};
  const roadmapgen::Point to{ends[1].x, ends[1].y};
  RoutePath* route = Calculate(from, to);
  ASSERT_NE(nullptr, route);
  EXPECT_GT(route->length, 5000.0f);
  for (float multiplier : {1.0f, 3.0f, 10.0f}) DriveRound(route, multiplier, "Andorra");
  for (float multiplier : {3.0f, 10.0f}) {
    Detour(route, multiplier, "Andorra");
    route = Calculate(from, to);
    ASSERT_NE(nullptr, route);
  }
}

}  // namespace
}  // namespace tracegen

// The follow-route simulator: its construction checks, the fixes it makes
// on a route (step, speed, course, the wrap to the start), detours at the
// next junction, and the tick loop on its thread with callers changing the
// route, starting detours and changing the speed while the GL thread pumps
// frames. Routes lie along the equator (one map unit 1.1943328 m) so a
// distance on the route reads directly as map units.
#include "libqeld/nav/monitor/follow_route_simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "libqeld/map/units.h"
#include "osal/osal_init.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/nav/edge_list_source.h"
#include "tools/harness/nav/frame_pump.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace nav {
namespace monitor {
namespace {

using testkit::MakeRoadEdge;
using harness::RouteNode;

constexpr float kUnit = map::units::kMetersPerUnit;

class FollowRouteSimulatorTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(1, OsalInitialize());  // threads and the timer manager
    MemoryManagerFixture::SetUp();
    engine = std::make_unique<snap::SnapEngine>();
    ASSERT_EQ(kErrNone, engine->Construct(snap::SnapConfiguration(), snap::SnapEngine::InitialMode{1}));
    ASSERT_EQ(kErrNone, pump.Construct(engine.get()));
  }
  void TearDown() override {
    pump.RunTasks();
    engine.reset();
    route.reset();
    source.edges.clear();
    MemoryManagerFixture::TearDown();
    OsalRelease();
  }
  // A route through `points` (map units), one segment per leg, each `seconds`
  // long (and `metres` long when given, else its ground length), ending at
  // nodes 2, 3, ...; edge numbers 1, 2, ... at each leg's start.
  void MakeRoute(const std::vector<std::pair<int32_t, int32_t>>& points, float seconds, float metres = 0.0f) {
    route = std::make_unique<routing::RoutePath>();
    harness::RoutePathBuilder builder;
    builder.Start(RouteNode(1));
    for (size_t i = 1; i < points.size(); ++i) {
      const double dx = points[i].first - points[i - 1].first;
      const double dy = points[i].second - points[i - 1].second;
      const float length = metres > 0.0f ? metres : static_cast<float>(std::hypot(dx, dy) * kUnit);
      builder.Segment(RouteNode(static_cast<uint32_t>(i + 1)), length, seconds)
          .Edges(static_cast<uint8_t>(i), 0)
          .Geometry({points[i - 1], points[i]});
    }
    ASSERT_EQ(kErrNone, builder.Build(route.get()));
  }
  // The engine's motion after the queued fixes ran.
  const snap::MotionData& Motion() {
    pump.RunTasks();
    return engine->GetMotion();
  }

  std::unique_ptr<snap::SnapEngine> engine;
  harness::FramePump pump;
  std::unique_ptr<routing::RoutePath> route;
  testkit::EdgeListSource source;
};

TEST_F(FollowRouteSimulatorTest, ConstructChecksTheEngineFirstThenMultiplierThenInterval) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    bool engine;
    float multiplier;
    uint32_t interval;
    ErrorType expected;
  } cases[] = {
      {false, 0.5f, 0, kErrFollowRouteSimulatorInvalidSnapEngine},
      {true, 0.5f, 0, kErrFollowRouteSimulatorInvalidSpeedMultiplier},
      {true, nan, 1000, kErrFollowRouteSimulatorInvalidSpeedMultiplier},
      {true, 1.0f, 0, kErrFollowRouteSimulatorInvalidUpdateInterval},
      {true, 1.0f, 1000, kErrNone},
  };
  for (const auto& c : cases) {
    FollowRouteSimulator simulator;
    EXPECT_EQ(c.expected, simulator.Construct(nullptr, c.engine ? engine.get() : nullptr, c.multiplier, c.interval));
    EXPECT_EQ(c.expected == kErrNone, simulator.IsIdle());
  }
  FollowRouteSimulator simulator;
  EXPECT_EQ(kErrNotSupported, simulator.Construct());
  ASSERT_EQ(kErrNone, simulator.Construct(nullptr, engine.get(), 1.0f, 1000));
  EXPECT_EQ(kErrFollowRouteSimulatorInvalidSpeedMultiplier, simulator.SetSpeedMultiplier(0.9f));
  EXPECT_EQ(kErrFollowRouteSimulatorInvalidSpeedMultiplier, simulator.SetSpeedMultiplier(nan));
  EXPECT_EQ(kErrNone, simulator.SetSpeedMultiplier(3.0f));
  EXPECT_EQ(3.0f, simulator.GetSpeedMultiplier());
}

TEST_F(FollowRouteSimulatorTest, EachFixIsTheSegmentSpeedTimesTheMultiplierFurtherOn) {
  // 100 m in 10 s, then the same again; multiplier 2: 20 m a fix.
  const int32_t leg = static_cast<int32_t>(std::lround(100.0 / kUnit));
  MakeRoute({{0, 0}, {leg, 0}, {2 * leg, 0}}, 10.0f, 100.0f);
  FollowRouteSimulator simulator;
  ASSERT_EQ(kErrNone, simulator.Construct(route.get(), engine.get(), 2.0f, 1000));
  for (int i = 1; i <= 9; ++i) {
    ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
    const snap::MotionData& m = Motion();
    EXPECT_NEAR(20.0 * i / kUnit, m.x, 1.0) << i;
    EXPECT_EQ(0, m.y);
    EXPECT_NEAR(20.0f, m.speed, 0.01f) << i;
    EXPECT_NEAR(10.0f, simulator.GetCurrentSpeed(), 0.01f);
    EXPECT_EQ(0.0f, m.horizontalAccuracy);
  }
  // 180 m of 200: the next 20 m would reach the end, so the drive starts over.
  ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
  EXPECT_EQ(0, Motion().x);
}

TEST_F(FollowRouteSimulatorTest, AStoppingDriveEndsAtTheDestinationUntilANewRoute) {
  // 200 m at 10 m/s; multiplier 3: 30 m a fix, so the seventh would pass the
  // end at 210 m.
  const int32_t leg = static_cast<int32_t>(std::lround(100.0 / kUnit));
  MakeRoute({{0, 0}, {leg, 0}, {2 * leg, 0}}, 10.0f, 100.0f);
  FollowRouteSimulator simulator;
  ASSERT_EQ(kErrNone, simulator.Construct(route.get(), engine.get(), 3.0f, 1000));
  simulator.SetStopAtDestination(true);
  for (int i = 1; i <= 6; ++i) {
    ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
    EXPECT_NEAR(30.0 * i / kUnit, Motion().x, 1.0) << i;
    EXPECT_FALSE(simulator.HasArrived()) << i;
  }
  ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
  EXPECT_NEAR(2 * leg, Motion().x, 1.0);
  EXPECT_TRUE(simulator.HasArrived());
  // Further ticks leave the vehicle at the destination.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
    EXPECT_NEAR(2 * leg, Motion().x, 1.0);
  }
  // A new route starts a new drive.
  ASSERT_EQ(kErrNone, simulator.UpdateRoute(route.get()));
  EXPECT_FALSE(simulator.HasArrived());
  ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
  EXPECT_NEAR(30.0 / kUnit, Motion().x, 1.0);
}

TEST_F(FollowRouteSimulatorTest, CourseFollowsTheRoutesDirection) {
  const struct {
    int32_t dx;
    int32_t dy;
    float course;
  } cases[] = {{0, 1000, 0.0f}, {1000, 0, 90.0f}, {0, -1000, 180.0f}, {-1000, 0, 270.0f}};
  for (const auto& c : cases) {
    MakeRoute({{0, 0}, {c.dx, c.dy}}, 100.0f);
    snap::SnapEngine fresh;
    ASSERT_EQ(kErrNone, fresh.Construct(snap::SnapConfiguration(), snap::SnapEngine::InitialMode{1}));
    harness::FramePump frames;
    ASSERT_EQ(kErrNone, frames.Construct(&fresh));
    FollowRouteSimulator simulator;
    ASSERT_EQ(kErrNone, simulator.Construct(route.get(), &fresh, 1.0f, 1000));
    ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
    frames.RunTasks();
    const snap::MotionData& m = fresh.GetMotion();
    ASSERT_TRUE(m.hasDirection) << c.course;
    EXPECT_NEAR(c.course, std::fmod(90.0f - m.GetOrientation() + 360.0f, 360.0f), 0.01f) << c.course;
  }
}

// Node 2 is the route's junction: the route comes along road 1 from the
// west and goes on along road 2 to the east.
class DetourTest : public FollowRouteSimulatorTest {
 protected:
  void SetUp() override {
    FollowRouteSimulatorTest::SetUp();
    MakeRoute({{0, 0}, {1000, 0}, {2000, 0}}, 100.0f);
    source.edges = {MakeRoadEdge(1, 'B', {{0, 0}, {1000, 0}}, RouteNode(1), RouteNode(2)),
                    MakeRoadEdge(2, 'B', {{1000, 0}, {2000, 0}}, RouteNode(2), RouteNode(3)),
                    // One-way roads into the junction.
                    MakeRoadEdge(3, 'F', {{1000, 1000}, {1000, 0}}, RouteNode(4), RouteNode(2)),
                    MakeRoadEdge(4, 'T', {{1000, 0}, {1000, -1000}}, RouteNode(2), RouteNode(5))};
  }
};

TEST_F(DetourTest, NoRouteNoJunctionChoiceOrTheFirstRoadAllowed) {
  {
    FollowRouteSimulator simulator;
    ASSERT_EQ(kErrNone, simulator.Construct(nullptr, engine.get(), 1.0f, 1000));
    simulator.SetMapSource(&source);
    EXPECT_EQ(kErrFollowRouteSimulatorInvalidRoute, simulator.SimulateRouteDetour());
  }
  FollowRouteSimulator simulator;
  ASSERT_EQ(kErrNone, simulator.Construct(route.get(), engine.get(), 3.0f, 1000));
  simulator.SetMapSource(&source);
  EXPECT_EQ(kErrNotFound, simulator.SimulateRouteDetour());
  EXPECT_EQ(FollowRouteSimulator::kModeRoute, simulator.GetMode());
  ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
  EXPECT_GT(Motion().x, 0);
  // A two-way road leaving the junction to the north-east: taken, reversed
  // (it is digitised towards the junction).
  source.edges.push_back(MakeRoadEdge(5, 'B', {{1600, 600}, {1000, 0}}, RouteNode(6), RouteNode(2)));
  ASSERT_EQ(kErrNone, simulator.SimulateRouteDetour());
  EXPECT_EQ(FollowRouteSimulator::kModeDetour, simulator.GetMode());
  ASSERT_NE(nullptr, simulator.GetDetourInterpolation());
  EXPECT_EQ(1000, simulator.GetDetourInterpolation()->GetPoint(0).x);
  // 1 m/s times the multiplier, and no further than the road's end.
  const float length = simulator.GetDetourInterpolation()->GetControlPointDistance(1);
  float driven = 0.0f;
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(kErrNone, simulator.GenerateNextDetourLocationUpdate());
    const bool moving = driven < length;
    driven = std::min(length, driven + 3.0f);
    EXPECT_NEAR(driven, simulator.GetDetourInterpolation()->GetCurrentDistance(), 0.01f) << i;
    // At the road's end the position stays, and the engine takes a fix that
    // did not move as a standstill.
    if (moving) {
      EXPECT_NEAR(3.0f, Motion().speed, 1e-4f) << i;
    }
  }
  EXPECT_EQ(1600, Motion().x);
  // A new route: route fixes again, the engine taking them (timestamps in
  // seconds like the detour's).
  ASSERT_EQ(kErrNone, simulator.UpdateRoute(route.get()));
  EXPECT_EQ(FollowRouteSimulator::kModeRoute, simulator.GetMode());
  ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
  EXPECT_EQ(0, Motion().y);
  EXPECT_LT(Motion().x, 1000);
}

// The tick loop on its thread, the GL thread pumping frames, and a caller
// changing the route, starting detours and changing the speed at random
// moments, then destroying the simulator: no hang, no race (tsan), fixes
// keep coming.
TEST_F(DetourTest, TickLoopWithCallersAtRandomMoments) {
  source.edges.push_back(MakeRoadEdge(5, 'B', {{1600, 600}, {1000, 0}}, RouteNode(6), RouteNode(2)));
  engine->SetCandidateSource(nullptr);
  std::atomic<bool> stop{false};
  std::thread gl([&] {
    while (!stop.load()) {
      pump.Frame(16667);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The caller's detours walk a map source of their own.
  testkit::EdgeListSource own;
  own.edges = source.edges;
  std::mt19937 random(17);
  for (int round = 0; round < 3; ++round) {
    auto simulator = std::make_unique<FollowRouteSimulator>();
    ASSERT_EQ(kErrNone, simulator->Construct(route.get(), engine.get(), 1.0f, 5));
    simulator->SetMapSource(&own);
    // Before Start the state changes directly.
    EXPECT_EQ(kErrNone, simulator->UpdateRoute(route.get()));
    ASSERT_EQ(kErrNone, simulator->Start());
    for (int call = 0; call < 12; ++call) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 12));
      switch (random() % 3) {
        case 0: EXPECT_EQ(kErrNone, simulator->UpdateRoute(route.get())); break;
        case 1: {
          const ErrorType error = simulator->SimulateRouteDetour();
          EXPECT_TRUE(error == kErrNone || error == kErrNotFound) << error;
          break;
        }
        default: EXPECT_EQ(kErrNone, simulator->SetSpeedMultiplier(1.0f + static_cast<float>(random() % 10))); break;
      }
    }
    if (round == 1) {
      ASSERT_EQ(kErrNone, simulator->CancelAndWait());
      // After cancellation no loop answers: the state changes directly.
      EXPECT_EQ(kErrNone, simulator->UpdateRoute(route.get()));
    }
    simulator.reset();
  }
  stop.store(true);
  gl.join();
  EXPECT_GT(pump.moved, 0u);
  EXPECT_EQ(snap::SnapEngine::kStateFollowGps, engine->GetSnapState());
}

}  // namespace
}  // namespace monitor
}  // namespace nav
}  // namespace libqeld

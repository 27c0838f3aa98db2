// The route calculation manager on a generated product, with settable
// suppliers and a delegate playing the route proxy (its queue pumped by the
// test as the GL thread): preparation errors, progress of a full
// calculation, re-routing's choice between patch and full calculation
// (distance, patch tracker under a test clock), a failing patch, the 2 s
// retry while not snapped, and Clear in its states.
#include "libqeld/nav/routing/route_calculation_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/nav/location_data.h"
#include "osal/osal_time.h"
#include "osal/osal_timer.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/nav/routing/search/restricted_search_fixture.h"
#include "tools/testkit/nav/recording_delegate.h"
#include "tools/harness/nav/route_snapper.h"
#include "tools/testkit/nav/supplier_fakes.h"
#include "tools/testkit/nav/test_clock.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using roadmapgen::Point;

using Proxy = testkit::RecordingDelegate;
using Location = testkit::FakeLocationSupplier;

// The route proxy: notifications queued for the GL thread, which the test
// pumps.
class ProxyDelegate : public Proxy {
 public:
  ProxyDelegate() : Proxy(kQueued) { EXPECT_EQ(kErrNone, Construct()); }
  std::vector<Record> Progress() {
    std::vector<Record> out;
    for (const Record& record : Records()) {
      if (record.type == kWorkerNotificationProgress) out.push_back(record);
    }
    return out;
  }
};

class RouteCalculationManagerTest : public RestrictedSearchFixture {
 protected:
  void SetUp() override {
    RestrictedSearchFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(1, OsalTimerManagerCreate());
    timers_ = new osal::TimerManagerDelegate(osal::GetTimerManager());
    ASSERT_TRUE(timers_->Start());
    osal::GetTimerManager()->SetDelegate(timers_);
    Build(400, 11, 0.0);
    itinerary_.origin = {network_.nodes[0].at.x, network_.nodes[0].at.y, 0};
    itinerary_.destination = {network_.nodes[350].at.x, network_.nodes[350].at.y, 0};
    itinerary_.profile = 1;
  }
  void TearDown() override {
    osal::GetTimerManager()->SetDelegate(nullptr);
    delete timers_;
    OsalTimerManagerDestroy();
    RestrictedSearchFixture::TearDown();
  }

  // Starts the prepared job and pumps the proxy's queue until it is idle.
  ErrorType StartAndPump(RouteCalculationManager* manager, ProxyDelegate* proxy) {
    EXPECT_EQ(kErrNone, manager->Start());
    while (!manager->IsIdle()) {
      proxy->Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    proxy->Pump();
    return manager->GetResult();
  }

  // A calculated route and the vehicle on a road at a junction of it.
  void Calculate(RouteCalculationManager* manager, ProxyDelegate* proxy, Location* location) {
    ASSERT_EQ(kErrNone, manager->PrepareRouteCalculation(&itinerary_, nullptr, nullptr));
    ASSERT_EQ(kErrNone, StartAndPump(manager, proxy));
    ASSERT_NE(nullptr, manager->GetSolution());
    RoutePath* route = manager->GetSolution()->GetRoutePath(0);
    ASSERT_NE(nullptr, route);
    ASSERT_GT(route->duration, 0.0f);  // the stand-in's seconds
    position_ = route->First();
    for (uint32_t i = 0; i < route->Count() / 2; ++i) position_ = position_->next;
    const map::NodeId node = position_->element.endNode;
    uint32_t model = 0;
    for (uint32_t n = 0; n < network_.nodes.size(); ++n) {
      if (EngineNode(0, n) == node) model = n;
    }
    const Point at = network_.nodes[model].at;
    map::SnapCandidate road;
    ASSERT_EQ(kErrNone, harness::RouteSnapper::Snap(at.x + 30, at.y + 30, &road));
    ASSERT_EQ(kErrNone, location->SnappedRoad(road, true));
    location->SnappedToRoad(true);
  }
  // A position `km` kilometres west of the destination.
  void PlaceKilometresAway(float km, Location* location) {
    const float per_km = CalculateGreatCircleDistance(itinerary_.destination.x, itinerary_.destination.y,
                                                      itinerary_.destination.x - 100000, itinerary_.destination.y) /
                         100000.0f;
    location->Position(itinerary_.destination.x - static_cast<int32_t>(km / per_km), itinerary_.destination.y);
  }

  osal::TimerManagerDelegate* timers_ = nullptr;
  RouteSegmentIterator position_ = nullptr;
};

TEST_F(RouteCalculationManagerTest, PreparationErrors) {
  Location location;
  RouteCalculationManager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ProxyDelegate proxy;
  manager.SetDelegate(&proxy);
  EXPECT_EQ(kErrArgument, manager.PrepareRouteCalculation(nullptr, nullptr, nullptr));
  EXPECT_EQ(kErrArgument, manager.PrepareRouteCalculation(nullptr));
  EXPECT_EQ(kErrReRoutingCallCalculate, manager.PrepareReRouteCalculation(&itinerary_, &location, nullptr));
  EXPECT_EQ(kErrArgument, manager.PrepareReRouteCalculation(&itinerary_, nullptr, nullptr));
  // A failed calculation leaves no route to re-route.
  itinerary_.destination = {itinerary_.destination.x, itinerary_.destination.y + 20000000, 0};
  if (manager.PrepareRouteCalculation(&itinerary_, nullptr, nullptr) == kErrNone) {
    EXPECT_NE(kErrNone, StartAndPump(&manager, &proxy));
  }
  EXPECT_EQ(nullptr, manager.GetSolution());
  EXPECT_EQ(kErrReRoutingCallCalculate, manager.PrepareReRouteCalculation(&itinerary_, &location, nullptr));

  // Not idle: 93 without an error line; a re-route waiting to be snapped.
  itinerary_.destination = {network_.nodes[350].at.x, network_.nodes[350].at.y, 0};
  Calculate(&manager, &proxy, &location);
  location.SnappedToRoad(false);
  ASSERT_EQ(kErrNone, manager.PrepareReRouteCalculation(&itinerary_, &location, &position_));
  EXPECT_EQ(nullptr, manager.GetSolution());  // taken out as the kept route
  ASSERT_EQ(kErrNone, manager.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    // A refusal while busy is an answer to the caller, not an engine error.
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrRoutingNotReady, manager.PrepareRouteCalculation(&itinerary_, nullptr, nullptr));
    EXPECT_EQ(kErrRoutingNotReady, manager.PrepareReRouteCalculation(&itinerary_, &location, &position_));
    EXPECT_EQ(std::string::npos, capture.Texts().find("Error [")) << capture.Texts();
  }
  // Not snapped: it waits in 2 s steps until cleared.
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  EXPECT_FALSE(manager.IsIdle());
  EXPECT_EQ(kErrNone, manager.ClearAndWait());
  EXPECT_EQ(Worker::kStateCancelled, manager.GetState());
  EXPECT_EQ(kErrRoutingCancelled, manager.GetResult());
  EXPECT_EQ(nullptr, manager.GetSolution());
  manager.SetDelegate(nullptr);
}

TEST_F(RouteCalculationManagerTest, FullCalculationProgressSplitsAtHalf) {
  Location location;
  RouteCalculationManager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ProxyDelegate proxy;
  manager.SetDelegate(&proxy);
  ASSERT_EQ(kErrNone, manager.PrepareRouteCalculation(&itinerary_, nullptr, nullptr));
  ASSERT_EQ(kErrNone, StartAndPump(&manager, &proxy));
  uint32_t finder_max = 0;
  uint32_t instructions_min = 100;
  uint32_t last = 0;
  for (const Proxy::Record& note : proxy.Progress()) {
    if (note.name == "route_finder_progress") finder_max = std::max(finder_max, note.percent);
    if (note.name == "route_instructions_progress") instructions_min = std::min(instructions_min, note.percent);
    last = note.percent;
  }
  EXPECT_LE(finder_max, 50u);
  EXPECT_GE(instructions_min, 50u);
  EXPECT_EQ(100u, last);
  ASSERT_NE(nullptr, manager.GetSolution());
  // Clear on a finished manager drops the solution.
  EXPECT_EQ(kErrNone, manager.Clear());
  EXPECT_EQ(nullptr, manager.GetSolution());
  manager.SetDelegate(nullptr);
}

TEST_F(RouteCalculationManagerTest, ReRoutingPatchesOnlyFarFromTheDestinationAndThreeTimesIn300Seconds) {
  testkit::TestClock clock(1000000000);
  Location location;
  RouteCalculationManager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ProxyDelegate proxy;
  manager.SetDelegate(&proxy);
  struct Pass {
    float km;
    OsalTime advance;
    bool patched;
    uint32_t count;
  } passes[] = {
      {150.0f, 0, true, 1},           {150.0f, 10000000, true, 2},  {150.0f, 10000000, true, 3},
      {150.0f, 10000000, false, 0},  // the fourth within 300 s: full, tracker reset
      {150.0f, 0, true, 1},          {150.0f, 301000000, true, 1},  // a new window
      {80.0f, 0, false, 0},
  };
  uint32_t index = 0;
  for (const Pass& pass : passes) {
    SCOPED_TRACE(::testing::Message() << "pass " << index++);
    clock.Advance(pass.advance);
    Calculate(&manager, &proxy, &location);
    const size_t calculated = proxy.Progress().size();
    location.SnappedToRoute(false);
    PlaceKilometresAway(pass.km, &location);
    ASSERT_EQ(kErrNone, manager.PrepareReRouteCalculation(&itinerary_, &location, &position_));
    EXPECT_EQ(nullptr, manager.GetSolution());
    ASSERT_EQ(kErrNone, StartAndPump(&manager, &proxy));
    EXPECT_EQ(pass.patched, manager.LastPassPatched());
    EXPECT_EQ(pass.count, manager.GetPatchCount());
    ASSERT_NE(nullptr, manager.GetSolution());
    const RoutePath* route = manager.GetSolution()->GetRoutePath(0);
    if (pass.patched) {
      EXPECT_NE(0u, route->First()->element.flags & RouteSegment::kFromPatch);
      EXPECT_EQ("route_patcher_progress", proxy.Progress().back().name);
    } else {
      // A full re-route in thirds: the search, the instructions, the
      // direction fix; no fix needed (not snapped to the route): 100 % in
      // the third. The proxy reads the phase as it delivers a notification,
      // so a phase that ends before the test's pump runs shows under a later
      // one: only the last third, which the finished job leaves in place,
      // is sure to be seen, whatever the machine's load.
      const std::vector<Proxy::Record> progress = proxy.Progress();
      struct Third {
        const char* name;
        uint32_t low;
        uint32_t high;
        bool shown;
        uint32_t seen;
      } thirds[] = {{"route_finder_progress", 0, 34, false, 0},
                    {"route_instructions_progress", 33, 67, false, 0},
                    {"route_direction_fix_progress", 66, 100, true, 0}};
      for (size_t k = calculated; k < progress.size(); ++k) {
        const Proxy::Record& note = progress[k];
        for (Third& third : thirds) {
          if (note.name != third.name) continue;
          ++third.seen;
          EXPECT_GE(note.percent, third.low) << note.name;
          EXPECT_LE(note.percent, third.high) << note.name;
        }
      }
      for (const Third& third : thirds) {
        if (third.shown) {
          EXPECT_NE(0u, third.seen) << third.name;
        }
      }
      const Proxy::Record last = progress.back();
      EXPECT_EQ("route_direction_fix_progress", last.name);
      EXPECT_EQ(100u, last.percent);
    }
  }
  manager.SetDelegate(nullptr);
}

TEST_F(RouteCalculationManagerTest, FailingPatchIsFollowedByAFullCalculationTwoSecondsLater) {
  Location location;
  RouteCalculationManager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ProxyDelegate proxy;
  manager.SetDelegate(&proxy);
  Calculate(&manager, &proxy, &location);
  // The vehicle's road cannot be read for the patch, so it fails; the road
  // is known again for the next pass.
  Location unsnapped;
  unsnapped.SnappedToRoad(true);
  PlaceKilometresAway(150.0f, &unsnapped);
  ASSERT_EQ(kErrNone, manager.PrepareReRouteCalculation(&itinerary_, &unsnapped, &position_));
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(kErrNone, manager.Start());
  while (unsnapped.Calls("GetActiveSnappedRoad") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  map::SnapCandidate road;
  ASSERT_EQ(kErrNone, harness::RouteSnapper::Snap(network_.nodes[5].at.x, network_.nodes[5].at.y, &road));
  ASSERT_EQ(kErrNone, unsnapped.SnappedRoad(road, true));
  while (!manager.IsIdle()) proxy.Pump();
  ASSERT_EQ(kErrNone, manager.GetResult());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1900));
  EXPECT_FALSE(manager.LastPassPatched());
  ASSERT_NE(nullptr, manager.GetSolution());
  EXPECT_EQ(0u, manager.GetPatchCount());
  manager.SetDelegate(nullptr);
}

TEST_F(RouteCalculationManagerTest, ClearWhileRunningEndsCancelledWithoutSolution) {
  Location location;
  RouteCalculationManager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ProxyDelegate proxy;
  manager.SetDelegate(&proxy);
  // Full calculations (search or instructions), then the patch phase of
  // re-routes (the fourth within 300 s is a full calculation again).
  for (const bool rerouting : {false, true}) {
    for (int delay_us : {0, 200, 1000, 5000}) {
      SCOPED_TRACE(::testing::Message() << (rerouting ? "re-route " : "full ") << delay_us << " us");
      if (rerouting) {
        Calculate(&manager, &proxy, &location);
        location.SnappedToRoute(false);
        PlaceKilometresAway(150.0f, &location);
        ASSERT_EQ(kErrNone, manager.PrepareReRouteCalculation(&itinerary_, &location, &position_));
      } else {
        ASSERT_EQ(kErrNone, manager.PrepareRouteCalculation(&itinerary_, nullptr, nullptr));
      }
      ASSERT_EQ(kErrNone, manager.Start());
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      EXPECT_EQ(kErrNone, manager.Clear());
      while (!manager.IsIdle()) proxy.Pump();
      proxy.Pump();
      // Cancelled: the job saw the request, or the request came after its
      // last check and it ended with its own result.
      if (manager.GetState() == Worker::kStateCancelled) {
        const ErrorType result = manager.GetResult();
        EXPECT_TRUE(result == kErrRoutingCancelled || result == kErrNone) << result;
      }
      // Cancelled: no solution kept; finished before the cancel: Clear
      // dropped it.
      EXPECT_EQ(nullptr, manager.GetSolution());
    }
  }
  manager.SetDelegate(nullptr);
}

// Clear and ClearAndWait from a second thread at seeded moments of full
// calculations and re-routes, while a third thread pumps the proxy's queue
// as the GL thread: whichever the moment, the job ends and the manager holds
// no solution afterwards (cancelled: none made; finished: Clear dropped it).
TEST_F(RouteCalculationManagerTest, ClearFromAnotherThreadWhileAThirdPumps) {
  Location location;
  RouteCalculationManager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ProxyDelegate proxy;
  manager.SetDelegate(&proxy);
  std::atomic<bool> stop{false};
  std::thread pumper([&] {
    while (!stop.load()) {
      proxy.Pump();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::mt19937 random(17);
  std::uniform_int_distribution<int> moment(0, 300000);
  for (int round = 0; round < 8; ++round) {
    const bool rerouting = round % 3 != 0;
    const bool wait = round % 2 == 0;
    SCOPED_TRACE(::testing::Message() << "round " << round << (rerouting ? " re-route" : " full")
                                      << (wait ? " ClearAndWait" : " Clear"));
    if (rerouting) {
      // A kept route first, calculated while the pumper runs.
      ASSERT_EQ(kErrNone, manager.PrepareRouteCalculation(&itinerary_, nullptr, nullptr));
      ASSERT_EQ(kErrNone, manager.Start());
      while (!manager.IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_NE(nullptr, manager.GetSolution());
      RoutePath* route = manager.GetSolution()->GetRoutePath(0);
      position_ = route->First();
      location.SnappedToRoad(true).SnappedToRoute(false);
      map::SnapCandidate road;
      ASSERT_EQ(kErrNone, harness::RouteSnapper::Snap(network_.nodes[5].at.x, network_.nodes[5].at.y, &road));
      ASSERT_EQ(kErrNone, location.SnappedRoad(road, true));
      PlaceKilometresAway(round % 4 == 1 ? 150.0f : 80.0f, &location);
      ASSERT_EQ(kErrNone, manager.PrepareReRouteCalculation(&itinerary_, &location, &position_));
    } else {
      ASSERT_EQ(kErrNone, manager.PrepareRouteCalculation(&itinerary_, nullptr, nullptr));
    }
    ASSERT_EQ(kErrNone, manager.Start());
    const int delay_us = moment(random);
    std::thread clearer([&manager, delay_us, wait] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      EXPECT_EQ(kErrNone, wait ? manager.ClearAndWait() : manager.Clear());
    });
    clearer.join();
    while (!manager.IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Cancelled: the job saw the request (kErrRoutingCancelled), or the
    // request came after its last check and it ended with its own result;
    // either way it keeps no solution.
    if (manager.GetState() == Worker::kStateCancelled) {
      const ErrorType result = manager.GetResult();
      EXPECT_TRUE(result == kErrRoutingCancelled || result == kErrNone) << result;
    }
    EXPECT_EQ(nullptr, manager.GetSolution());
  }
  stop.store(true);
  pumper.join();
  proxy.Pump();
  manager.SetDelegate(nullptr);
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

// The navigation monitor and its observers on a generated road map, through
// the engine's C entry points: a calculated route followed with position
// fixes one second apart along it (and a detour off it), the observer's data
// lines (statistics, advices, the stream's end), the demonstration, the
// monitor's request rules, the probe logger's directories, and the lane
// text. The monitor's frame clock is the test's: each frame advances it by
// a tenth of a second, so the once-a-second statistics come every ten
// frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "libqeld/api/map_layers.h"
#include "libqeld/api/navigation.h"
#include "libqeld/api/navigation_layer.h"
#include "libqeld/api/navigation_monitor_observer.h"
#include "libqeld/math/vector_angle.h"
#include "libqeld/nav/monitor/travel_statistics.h"
#include "libqeld/nav/route_interpolation.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/routing/route_segment.h"
#include "tests/libqeld/api/route_fixture.h"
#include "libqeld/api/alert_observer.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/alert_observer_proxy.h"
#include "tools/formats/content_products.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace api {
namespace {

using testing::Ask;
using testing::SplitLines;
using testing::StartsWith;
using testing::Value;

std::atomic<uint64_t> g_now{0};
uint64_t TestNow() { return g_now.load(); }

constexpr uint64_t kFrame = 100000;  // microseconds
constexpr uint64_t kFirstFixTime = 1700000000;

class GuidanceTest : public testing::RouteFixture {
 protected:
  void SetUp() override {
    g_now = 5000000;
    NavigationMonitor::SetClockForTesting(&TestNow);
    RouteFixture::SetUp();
  }
  void TearDown() override {
    RouteFixture::TearDown();
    NavigationMonitor::SetClockForTesting(nullptr);
  }

  // `count` frames, the clock a tenth of a second further before each.
  void Tick(int count) {
    for (int i = 0; i < count; ++i) {
      g_now += kFrame;
      Frames(1);
    }
  }

  // The route r1 calculated, monitor m1 with observer o1 (two next
  // instructions) following it and started under request 30.
  void FollowCalculatedRoute() {
    MakeItinerary();
    if (HasFatalFailure()) return;
    Send(std::string("20,") + kCalculate);
    ASSERT_TRUE(StartsWith(StatusOf(20), "kErrNone")) << log_;
    ASSERT_EQ("21,S,kErrNone\n", Ask("21,Navigation.CreateNavigationMonitor m1"));
    ASSERT_EQ("22,S,kErrNone\n", Ask("22,Navigation.m1.CreateObserver o1 {instruction_visibility_count:2}"));
    ASSERT_EQ("23,S,kErrNone\n", Ask("23,Navigation.m1.FollowRoute Routing.it1.r1"));
    Tick(2);
    ASSERT_EQ("", Ask("30,Navigation.m1.o1.Start"));
    Tick(2);
    path_ = FindRoute("Routing.it1.r1")->GetRoutePath();
    ASSERT_NE(nullptr, path_);
  }

  // The fix line of map point (x, y) driven in direction (dx, dy).
  std::string Fix(uint32_t number, double x, double y, const nav::routing::IntVector2D& d, float speed) {
    map::WgsPoint2D wgs{};
    map::units::Convert(map::units::Point2D{static_cast<int32_t>(x), static_cast<int32_t>(y)}, &wgs);
    float course = 90.0f - math::VectorAngleDegrees(d.x, d.y);
    if (course < 0.0f) course += 360.0f;
    char text[256];
    std::snprintf(text, sizeof text, "%u,Navigation.m1.UpdateToLocation [%.7f,%.7f,5,0,-1,%.2f,%.2f,-1,-1,%llu]", number,
                  static_cast<double>(wgs.lon), static_cast<double>(wgs.lat), static_cast<double>(speed),
                  static_cast<double>(course), static_cast<unsigned long long>(kFirstFixTime + fix_second_));
    return text;
  }

  // One fix a second along the route from `from` metres for `seconds`
  // seconds at `speed`, ten frames after each; `offset` metres to the left
  // of the road (a detour parallel to it).
  void Drive(float from, int seconds, float speed, float offset = 0.0f) {
    nav::RouteInterpolation walk;
    ASSERT_EQ(kErrNone, walk.SetRoute(path_, &from));
    for (int i = 0; i < seconds && !walk.IsAtEnd(); ++i) {
      const nav::routing::IntVector2D d = walk.GetCurrentDirection();
      double x = walk.GetX();
      double y = walk.GetY();
      if (offset != 0.0f) {
        const double norm = std::hypot(static_cast<double>(d.x), static_cast<double>(d.y));
        uint32_t meters = static_cast<uint32_t>(offset);
        const int32_t at = static_cast<int32_t>(y);
        const double units = map::units::MetersToUnitsAtLatitude(&meters, &at);
        // Map units shrink east-west with latitude like the direction's.
        x += -d.y / norm * units;
        y += d.x / norm * units;
      }
      const std::string line = Fix(100 + fix_second_, x, y, d, speed);
      ASSERT_EQ(std::to_string(100 + fix_second_) + ",S,kErrNone\n", Ask(line)) << line;
      ++fix_second_;
      Tick(10);
      if (walk.Forward(speed) != kErrNone) break;
    }
  }

  // The data lines of the observer's stream (request 30).
  std::vector<std::string> Stream() const {
    std::vector<std::string> out;
    for (const std::string& line : LinesOf(30)) {
      if (StartsWith(line, "30,D,")) out.push_back(line);
    }
    return out;
  }

  // The roadbook's instruction ids in route order.
  std::vector<std::string> RoadbookIds() {
    EXPECT_EQ("40,S,kErrNone\n", Ask("40,Routing.it1.r1.CreateRoadbook rb"));
    Send("41,Routing.it1.r1.rb.Start");
    std::vector<std::string> ids;
    for (int i = 0; i < 2000; ++i) {
      Tick(1);
      ids.clear();
      const std::vector<std::string> lines = LinesOf(41);
      for (const std::string& line : lines) {
        const std::string id = Value(line, "route_instruction_id");
        if (!id.empty()) ids.push_back(id);
      }
      // The count comes first, then one line per instruction.
      if (!lines.empty() && StartsWith(lines[0], "41,D,") &&
          ids.size() == std::stoul(lines[0].substr(5)) && !ids.empty()) {
        break;
      }
    }
    return ids;
  }

  nav::routing::RoutePath* path_ = nullptr;
  uint32_t fix_second_ = 0;
};

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + " ";
  return out;
}

// The ids seen in the stream, each once in the order they first came (I0,
// the unknown instruction of the replay before the route is taken up,
// left out).
std::vector<std::string> StreamIds(const std::vector<std::string>& stream) {
  std::vector<std::string> ids;
  for (const std::string& line : stream) {
    const std::string id = Value(line, "route_instruction_id");
    if (!id.empty() && id != "I0" && (ids.empty() || ids.back() != id)) ids.push_back(id);
  }
  return ids;
}

TEST_F(GuidanceTest, FixesAlongTheRouteStepThroughItsInstructions) {
  FollowCalculatedRoute();
  if (HasFatalFailure()) return;
  // The registration's replay first: both street names, even empty.
  std::vector<std::string> stream = Stream();
  ASSERT_FALSE(stream.empty()) << log_;
  EXPECT_NE(std::string::npos, stream[0].find("current_street_name:")) << stream[0];
  EXPECT_NE(std::string::npos, stream[0].find("destination_street_name:")) << stream[0];

  Drive(0.0f, static_cast<int>(path_->length / 14.0f) + 3, 14.0f);
  stream = Stream();
  const std::vector<std::string> book = RoadbookIds();
  ASSERT_GE(book.size(), 2u) << log_;

  // Distances to the destination never rise on the way.
  float last = 1e30f;
  int distances = 0;
  bool next_instructions = false;
  for (const std::string& line : stream) {
    const std::string d = Value(line, "distance_to_destination");
    if (!d.empty() && d != "-1.000000") {
      const float value = std::stof(d);
      EXPECT_LE(value, last) << line;
      last = value;
      ++distances;
    }
    if (line.find("instruction_1:") != std::string::npos && line.find("instruction_distance_1:") != std::string::npos &&
        line.find("instruction_2:") != std::string::npos && line.find("instruction_distance_2:") != std::string::npos) {
      next_instructions = true;
    }
  }
  EXPECT_GT(distances, 10) << log_;
  EXPECT_LT(last, 50.0f) << "the drive reached the destination";
  EXPECT_TRUE(next_instructions) << log_;

  // The instruction ids are the roadbook's, one after the other.
  EXPECT_EQ(Joined(book), Joined(StreamIds(stream)));
}

TEST_F(GuidanceTest, ADetourRecommendsReroutingOnceAndTheReturnEndsIt) {
  FollowCalculatedRoute();
  if (HasFatalFailure()) return;
  const float third = path_->length / 3.0f;
  // Until the first fixes are matched to the route, rerouting may be
  // recommended at the start; the drive ends on the route.
  Drive(0.0f, static_cast<int>(third / 14.0f), 14.0f);
  const size_t before = Stream().size();
  Drive(third, 8, 14.0f, 300.0f);
  Drive(third + 8 * 14.0f, 15, 14.0f);
  const std::vector<std::string> stream = Stream();
  std::vector<std::string> advices;
  for (size_t i = before; i < stream.size(); ++i) {
    if (stream[i].find("rerouting_recommended") != std::string::npos) advices.push_back(stream[i]);
  }
  const std::vector<std::string> expected = {"30,D,{uturn_recommended:no,rerouting_recommended:yes}",
                                             "30,D,{uturn_recommended:no,rerouting_recommended:no}"};
  EXPECT_EQ(expected, advices) << Joined(Stream());

  // A re-route from the vehicle's position answers a new route.
  Send("50,Routing.it1.r1.ReRoute Navigation.m1");
  const std::string status = StatusOf(50);
  EXPECT_TRUE(StartsWith(status, "kErrNone")) << status;
  EXPECT_NE("", Value(status, "total_distance")) << status;
}

TEST_F(GuidanceTest, StoppingEndsTheStreamAndClearsTheRouteValues) {
  FollowCalculatedRoute();
  if (HasFatalFailure()) return;
  Drive(0.0f, 5, 14.0f);
  Send("60,Navigation.m1.StopFollowingRoute");
  EXPECT_EQ("kErrNone", StatusOf(60));
  Tick(2);
  const std::vector<std::string> stream = Stream();
  ASSERT_FALSE(stream.empty());
  const std::string& cleared = stream.back();
  for (const char* key : {"distance_to_destination", "distance_to_instruction", "travelled_distance",
                          "time_to_destination", "time_to_instruction", "travelled_time"}) {
    EXPECT_EQ("-1.000000", Value(cleared, key)) << key << " in " << cleared;
  }
  EXPECT_EQ("I0", Value(cleared, "route_instruction_id")) << cleared;
  EXPECT_EQ("0", Value(cleared, "instruction_visibility_count")) << cleared;

  // "Start" twice disturbs nothing; "Stop" closes the stream first.
  EXPECT_EQ("61,S,kErrNavMonitorObserverAlreadyStarted\n", Ask("61,Navigation.m1.o1.Start"));
  EXPECT_EQ("30,S,kErrNone\n62,S,kErrNone\n", Ask("62,Navigation.m1.o1.Stop"));
  EXPECT_EQ("63,S,kErrNavMonitorObserverNotStarted\n", Ask("63,Navigation.m1.o1.Stop"));
  // Nothing more under the old number.
  const size_t before = LinesOf(30).size();
  Drive(0.0f, 3, 14.0f);
  EXPECT_EQ(before, LinesOf(30).size()) << log_;
}

// The itinerary goes while the monitor still follows its route: the route's
// path is freed with it, so the monitor must have let go of the path (and of
// its segments) first. Fixes and frames after that run on no route.
TEST_F(GuidanceTest, DestroyingTheItineraryOfAFollowedRouteLeavesTheMonitorWithoutItsPath) {
  FollowCalculatedRoute();
  if (HasFatalFailure()) return;
  Drive(0.0f, 5, 14.0f);
  // Fixes further along the route, written while its path is still there.
  std::vector<std::string> later;
  nav::RouteInterpolation walk;
  float from = 5 * 14.0f;
  ASSERT_EQ(kErrNone, walk.SetRoute(path_, &from));
  for (int i = 0; i < 3 && !walk.IsAtEnd(); ++i) {
    later.push_back(Fix(200 + i, walk.GetX(), walk.GetY(), walk.GetCurrentDirection(), 14.0f));
    ++fix_second_;
    if (walk.Forward(14.0f) != kErrNone) break;
  }
  ASSERT_FALSE(later.empty());
  ASSERT_EQ("70,S,kErrNone\n", Ask("70,Routing.it1.Destroy"));
  path_ = nullptr;
  Tick(2);
  auto* monitor = dynamic_cast<NavigationMonitor*>(root_->FindObject("Navigation.m1"));
  ASSERT_NE(nullptr, monitor);
  nav::routing::RouteSegmentIterator segment = nullptr;
  EXPECT_EQ(kErrNotFound, monitor->GetCurrentRouteSegment(&segment));
  // The monitor must not read the freed segments (ASan stops here when it
  // does).
  for (size_t i = 0; i < later.size(); ++i) {
    EXPECT_EQ(std::to_string(200 + i) + ",S,kErrNone\n", Ask(later[i])) << later[i];
    Tick(10);
  }
}

TEST_F(GuidanceTest, ADemonstrationDrivesTheRouteWithoutFixes) {
  FollowCalculatedRoute();
  if (HasFatalFailure()) return;
  ASSERT_EQ("70,S,kErrNone\n", Ask("70,Navigation.m1.DemonstrateRoute {speed_multiplier:4}"));
  EXPECT_EQ("71,S,kErrNavMonitorAlreadyDemonstrating\n", Ask("71,Navigation.m1.DemonstrateRoute"));
  // Fixes wait while it drives.
  EXPECT_EQ("72,S,kErrNone\n", Ask("72,Navigation.m1.UpdateToLocation [9.1,38.7,5,0,-1,13.9,90,-1,-1]"));
  // Start speed 4 x 50 km/h, then the roads' own speeds x 4; the route
  // takes at most its length / 55 m/s.
  std::vector<std::string> stream;
  float last = 1e30f;
  size_t lap_end = 0;  // the first line of the second lap
  for (int second = 0; second < static_cast<int>(path_->length / 10.0f) && lap_end == 0; ++second) {
    const size_t seen = Stream().size();
    Tick(10);
    stream = Stream();
    for (size_t i = seen; i < stream.size(); ++i) {
      const std::string d = Value(stream[i], "distance_to_destination");
      if (d.empty()) continue;
      const float value = std::stof(d);
      // Past the end the demonstration starts over.
      if (value > last + 1.0f) {
        lap_end = i;
        break;
      }
      last = value;
    }
  }
  ASSERT_NE(0u, lap_end) << log_;
  EXPECT_LT(last, 60.0f) << "the first lap reached the destination";
  const std::vector<std::string> book = RoadbookIds();
  const std::vector<std::string> seen =
      StreamIds(std::vector<std::string>(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(lap_end)));
  EXPECT_EQ(Joined(book), Joined(seen));

  EXPECT_EQ("73,S,kErrNone\n", Ask("73,Navigation.m1.PauseRouteDemonstration"));
  EXPECT_EQ("74,S,kErrNavMonitorDemonstrationAlreadyPaused\n", Ask("74,Navigation.m1.PauseRouteDemonstration"));
  EXPECT_EQ("75,S,kErrNone\n", Ask("75,Navigation.m1.ResumeRouteDemonstration"));
  EXPECT_EQ("76,S,kErrNavMonitorDemonstrationNotPaused\n", Ask("76,Navigation.m1.ResumeRouteDemonstration"));
  EXPECT_EQ("77,S,kErrNone\n", Ask("77,Navigation.m1.StopRouteDemonstration"));
  EXPECT_EQ("78,S,kErrNavMonitorNotDemonstrating\n", Ask("78,Navigation.m1.StopRouteDemonstration"));
}

TEST_F(GuidanceTest, MonitorRequestsAnswerTheirRules) {
  MakeItinerary();
  ASSERT_EQ("21,S,kErrNone\n", Ask("21,Navigation.CreateNavigationMonitor m1"));
  const struct {
    const char* request;
    const char* reply;
  } kCases[] = {
      {"Navigation.m1.UpdateToLocation [9.1,38.7,5,0,-1,13.9,90,-1,-1]", "kErrNone"},
      {"Navigation.m1.UpdateToLocation [9.1,38.7,5,0,-1,13.9,90,-1,-1,1700000000]", "kErrNone"},
      {"Navigation.m1.UpdateToLocation [9.1,38.7,5,0,-1,13.9,90,-1]", "kErrEmpty"},
      {"Navigation.m1.UpdateToLocation 9.1,38.7", "kErrEmpty"},
      {"Navigation.m1.DemonstrateRoute", "kErrNavMonitorNotFollowingRoute"},
      {"Navigation.m1.StartRouteLocationUpdatesSimulation", "kErrNavMonitorNotFollowingRoute"},
      {"Navigation.m1.StopRouteLocationUpdatesSimulation", "kErrNavMonitorRouteLocationUpdatesSimulationNotStarted"},
      {"Navigation.m1.SimulateRouteDetour", "kErrNavMonitorRouteLocationUpdatesSimulationNotStarted"},
      {"Navigation.m1.SimulateLocationUpdate {foo:1}", "kErrInvalidDictionaryKey"},
      {"Navigation.m1.SimulateLocationUpdate {speed:3,orientation:90}", "kErrNone"},
      {"Navigation.m1.StopNavigationLogger", "kErrNavigationLoggerNotStarted"},
      {"Navigation.m1.CreateObserver o3 {x:1}", "kErrInvalidDictionaryKey"},
      {"Navigation.m1.CreateObserver o4 {instruction_visibility_count:}", "kErrEmpty"},
      {"Navigation.m1.CreateObserver o5 {instruction_visibility_count:3", "kErrEmpty"},
      {"Navigation.m1.FollowRoute Routing.it1.r1", "kErrNone"},
      {"Navigation.m1.DemonstrateRoute {foo:1}", "kErrEmpty"},
      {"Navigation.m1.DemonstrateRoute {paused:yes}", "kErrNavMonitorNoRoutePathToDemonstrate"},
      {"Navigation.m1.ForwardRouteDemonstration x", "kErrEmpty"},
  };
  uint32_t number = 200;
  for (const auto& c : kCases) {
    const std::string request = std::to_string(number) + "," + c.request;
    EXPECT_EQ(std::to_string(number) + ",S," + c.reply + "\n", Ask(request)) << request;
    ++number;
  }
  for (const char* refused : {"Navigation.m1.o3", "Navigation.m1.o4", "Navigation.m1.o5"}) {
    EXPECT_EQ(nullptr, root_->FindObject(refused)) << refused;
  }
  // An observer created without a dictionary sets the count back to 0.
  auto* monitor = dynamic_cast<NavigationMonitor*>(root_->FindObject("Navigation.m1"));
  ASSERT_NE(nullptr, monitor);
  ASSERT_EQ("300,S,kErrNone\n", Ask("300,Navigation.m1.CreateObserver o1 {instruction_visibility_count:4}"));
  uint32_t count = 0;
  monitor->WithProxy([&](proxy::NavigationMonitorProxy* p) { count = p->GetStatistics().instructionVisibilityCount; });
  EXPECT_EQ(4u, count);
  ASSERT_EQ("301,S,kErrNone\n", Ask("301,Navigation.m1.CreateObserver o2"));
  monitor->WithProxy([&](proxy::NavigationMonitorProxy* p) { count = p->GetStatistics().instructionVisibilityCount; });
  EXPECT_EQ(0u, count);
  // The answer of a queued move comes from the frame.
  Send("302,Navigation.m1.ForwardRouteDemonstration 10");
  EXPECT_EQ("kErrNavMonitorNotDemonstrating", StatusOf(302));
}

// The probe logger writes only inside the engine's data directory.
TEST_F(GuidanceTest, TheProbeLoggerStaysInTheDataDirectory) {
  ASSERT_EQ("21,S,kErrNone\n", Ask("21,Navigation.CreateNavigationMonitor m1"));
  std::filesystem::create_directories(dir_ + "/work");
  std::filesystem::create_directories(dir_ + "/upload");
  char outside_pattern[] = "/tmp/qeld_outside_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(outside_pattern));
  const std::string outside = outside_pattern;
  const struct {
    std::string working;
    std::string upload;
    const char* reply;
  } kCases[] = {
      {outside, dir_ + "/upload", "kErrArgument"},
      {dir_ + "/work", outside, "kErrArgument"},
      {dir_ + "/work/../../" + std::filesystem::path(outside).filename().string(), dir_ + "/upload", "kErrArgument"},
      {dir_ + "/missing", dir_ + "/upload", "kErrArgument"},
      {dir_ + "/work", dir_ + "/upload", "kErrNone"},
  };
  uint32_t number = 400;
  for (const auto& c : kCases) {
    const std::string request = std::to_string(number) + ",Navigation.m1.StartNavigationLogger [\"probe\",\"" +
                                c.working + "\",\"" + c.upload + "\",\"x\",0]";
    EXPECT_EQ(std::to_string(number) + ",S," + c.reply + "\n", Ask(request)) << request;
    ++number;
  }
  EXPECT_EQ("410,S,kErrNavigationLoggerAlreadyStarted\n",
            Ask("410,Navigation.m1.StartNavigationLogger [\"probe\",\"a\",\"b\",\"c\"]"));
  EXPECT_EQ("411,S,kErrNone\n", Ask("411,Navigation.m1.UpdateToLocation [9.1,38.7,5,0,-1,13.9,90,-1,-1]"));
  EXPECT_EQ("412,S,kErrNone\n", Ask("412,Navigation.m1.StopNavigationLogger"));
  // The probe file went to the upload directory; nothing was written
  // outside.
  int uploaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/upload")) {
    if (entry.path().extension() == ".zgl") ++uploaded;
  }
  EXPECT_EQ(1, uploaded);
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  std::filesystem::remove_all(outside);
}

// The statistics line writes the keys of the changed values only, in its
// fixed order; the advice line both advices.
TEST_F(GuidanceTest, DataLinesCarryTheChangedValues) {
  ASSERT_EQ("21,S,kErrNone\n", Ask("21,Navigation.CreateNavigationMonitor m1"));
  ASSERT_EQ("22,S,kErrNone\n", Ask("22,Navigation.m1.CreateObserver o1"));
  auto* observer = dynamic_cast<NavigationMonitorObserver*>(root_->FindObject("Navigation.m1.o1"));
  ASSERT_NE(nullptr, observer);
  nav::monitor::TravelStatistics s;
  ASSERT_EQ(kErrNone, s.Construct());
  // Before "Start" nothing is written.
  EXPECT_EQ(kErrNone, observer->Notify(s, 0x4000));
  EXPECT_EQ("", testing::Drain());
  ASSERT_EQ("", Ask("30,Navigation.m1.o1.Start"));
  Tick(2);
  testing::Drain();

  s.turnNumber = 2;
  s.tunnel = false;
  s.gpsSignalLost = true;
  s.routeInstruction.Assign("TurnLeft");
  s.routeInstructionPosition = 1234.5f;
  s.distanceToDestination = 5000.0f;
  s.travelledDistance = 12.5f;
  nav::monitor::TravelStatistics::NextInstruction next;
  next.name.Assign("TurnRight");
  next.distance = 300.0f;
  ASSERT_EQ(kErrNone, s.nextInstructions.PushBack(next));
  next.name.Assign("Destination");
  next.distance = 40.0f;
  ASSERT_EQ(kErrNone, s.nextInstructions.PushBack(next));
  const struct {
    uint32_t mask;
    const char* line;
  } kCases[] = {
      {0x4000 | 0x200000 | 0x400000, "30,D,{turn_number:2,tunnel:no,gps_signal_lost:yes}\n"},
      {0x8 | 0x8000, "30,D,{travelled_distance:12.500000,distance_to_destination:5000.0000}\n"},
      {0x100,
       "30,D,{route_instruction:\"TurnLeft\",route_instruction_id:I123450,instruction_visibility_count:2,"
       "instruction_1:\"TurnRight\",instruction_distance_1:300.00000,instruction_2:\"Destination\","
       "instruction_distance_2:40.000000}\n"},
      // Bits that the client is not shown write no line at all.
      {0x1 | 0x40 | 0x80 | 0x20000, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(kErrNone, observer->Notify(s, c.mask));
    EXPECT_EQ(c.line, testing::Drain()) << std::hex << c.mask;
  }
  const struct {
    uint32_t advice;
    const char* line;
  } kAdvices[] = {
      {1, "30,D,{uturn_recommended:no,rerouting_recommended:yes}\n"},
      {4, "30,D,{uturn_recommended:no,rerouting_recommended:no}\n"},
      {2 | 1, "30,D,{uturn_recommended:yes,rerouting_recommended:yes}\n"},
  };
  for (const auto& c : kAdvices) {
    EXPECT_EQ(kErrNone, observer->Notify(c.advice));
    EXPECT_EQ(c.line, testing::Drain()) << c.advice;
  }
  // An unknown instruction position writes I0.
  s.routeInstructionPosition = -1.0f;
  s.nextInstructions.Clear();
  EXPECT_EQ(kErrNone, observer->Notify(s, 0x100));
  EXPECT_EQ("30,D,{route_instruction:\"TurnLeft\",route_instruction_id:I0,instruction_visibility_count:0}\n",
            testing::Drain());
}

// Lane records as the statistics show them: flags, kind and flag byte,
// value. (The engine runs for its memory budget.)
class LaneTextTest : public testing::EngineFixture {};

TEST_F(LaneTextTest, LanesAreWrittenAsTheirCodes) {
  auto lane = [](uint16_t flags, char kind, uint8_t value, uint8_t flag) {
    nav::routing::RouteLane record = harness::MakeRouteLane(flags, kind, value);
    record.active = flag;
    return record;
  };
  const struct {
    std::vector<nav::routing::RouteLane> lanes;
    bool active;
    const char* text;
  } kCases[] = {
      {{lane(0x0011, 'T', 3, 0)}, true, "5123"},
      {{lane(0x0011, 'T', 3, 0), lane(0x0001, 'F', 0, 1)}, true, "5123 0110"},
      {{lane(0x0800, 'F', 0x1F, 0)}, true, "120F"},
      {{lane(0x00E4, 'F', 2, 0)}, true, "E402"},
      {{lane(0x0011, 'T', 3, 0)}, false, ""},
  };
  for (const auto& c : kCases) {
    nav::routing::RouteSegment segment;
    ASSERT_EQ(kErrNone, segment.AddLanes(c.lanes.data(), static_cast<uint32_t>(c.lanes.size())));
    segment.SetFlag(nav::routing::RouteSegment::kLanesActive, c.active);
    EXPECT_STREQ(c.text, segment.GetLaneText().GetText());
  }
}


// Speed cameras along the followed route: one facing the drive (kind 1,
// 50), one facing against it (never alerts), a zone camera (kind 4, 70) and
// a circular one further on.
TEST_F(GuidanceTest, CamerasAheadAreAnnouncedOnceASecondAtMost) {
  FollowCalculatedRoute();
  if (HasFatalFailure()) return;
  struct Placed {
    float at;  // fraction of the route
    uint8_t kind;
    uint16_t speed;
    int heading;  // 0 facing the drive, 180 against it, -1 circular
  };
  const Placed kPlaced[] = {{0.3f, 1, 5000, 0}, {0.5f, 1, 3000, 180}, {0.7f, 4, 7000, 0}, {0.85f, 2, 9000, -1}};
  int32_t min_x = INT32_MAX, min_y = INT32_MAX;
  std::vector<std::pair<std::pair<int32_t, int32_t>, Placed>> cameras;
  for (const Placed& placed : kPlaced) {
    nav::RouteInterpolation walk;
    const float at = path_->length * placed.at;
    ASSERT_EQ(kErrNone, walk.SetRoute(path_, &at));
    const int32_t x = static_cast<int32_t>(walk.GetX());
    const int32_t y = static_cast<int32_t>(walk.GetY());
    Placed p = placed;
    if (placed.heading >= 0) {
      const nav::routing::IntVector2D d = walk.GetCurrentDirection();
      p.heading = (static_cast<int>(math::VectorAngleDegrees(d.x, d.y)) + placed.heading) % 360;
    }
    cameras.push_back({{x, y}, p});
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
  }
  const int32_t ox = min_x - 100;
  const int32_t oy = min_y - 100;
  std::vector<formats::CameraRecord> records;
  for (const auto& camera : cameras) {
    formats::CameraRecord record;
    record.dx = camera.first.first - ox;
    record.dy = camera.first.second - oy;
    record.kind = camera.second.kind;
    record.speed = camera.second.speed;
    record.heading = camera.second.heading < 0 ? 0xFFFF : static_cast<uint16_t>(camera.second.heading);
    records.push_back(record);
  }
  formats::SpeedCameraProductBuilder builder(100000, 100000, ox, oy, 1, 1);
  builder.Leaf(0, 0, "", 1, records);
  const std::string product = dir_ + "/cameras.product";
  ASSERT_TRUE(builder.Product("cams").WriteFile(product));
  ASSERT_EQ("24,S,kErrNone [kErrNone]\n", Ask("24,ProductRegistry.AddProducts [[\"cams\",\"" + product + "\"]]"));
  ASSERT_EQ("25,S,kErrNone\n", Ask("25,Navigation.m1.CreateAlertObserver a1"));
  EXPECT_EQ("26,S,kErrNone,[1000]\n", Ask("26,Navigation.m1.a1.Get [sc_search_radius]"));
  ASSERT_EQ("", Ask("31,Navigation.m1.a1.Start"));
  const int seconds = static_cast<int>(path_->length / 14.0f) + 3;
  Drive(0.0f, seconds, 14.0f);

  std::vector<std::string> alerts;
  for (const std::string& line : LinesOf(31)) {
    if (StartsWith(line, "31,D,")) alerts.push_back(line);
  }
  ASSERT_FALSE(alerts.empty()) << log_;
  EXPECT_LE(alerts.size(), static_cast<size_t>(seconds)) << "at most one check a second";
  const std::string fixed =
      "31,D,{alert_instruction:\"ApproachingFixedRadar\",speed_camera_type:\"kSpeedCameraFixed\","
      "speed_camera_restriction:50.000000,speed_camera_distance:";
  const std::string zone =
      "31,D,{alert_instruction:\"ApproachingSpeedZone\",speed_camera_type:\"kSpeedCameraMobileHotspot\","
      "speed_camera_restriction:70.000000,speed_camera_distance:";
  bool saw_fixed = false;
  bool saw_zone = false;
  float last_distance = 1e30f;
  for (const std::string& line : alerts) {
    saw_fixed = saw_fixed || StartsWith(line, fixed);
    saw_zone = saw_zone || StartsWith(line, zone);
    // The camera facing against the drive never alerts.
    EXPECT_EQ(std::string::npos, line.find("speed_camera_restriction:30.")) << line;
    // The same camera: only its distance changes, and it shrinks.
    if (StartsWith(line, "31,D,{speed_camera_distance:")) {
      const float d = std::stof(Value(line, "speed_camera_distance"));
      EXPECT_LT(d, last_distance) << line;
      last_distance = d;
    } else {
      last_distance = 1e30f;
    }
  }
  EXPECT_TRUE(saw_fixed) << Joined(alerts);
  EXPECT_TRUE(saw_zone) << Joined(alerts);
  EXPECT_EQ(
      "31,D,{alert_instruction:\"\",speed_camera_type:\"\",speed_camera_restriction:-1.000000,"
      "speed_camera_distance:-1.000000}",
      alerts.back());
  EXPECT_EQ("31,S,kErrNone\n32,S,kErrNone\n", Ask("32,Navigation.m1.a1.Stop"));
  EXPECT_EQ("33,S,kErrNavMonitorObserverNotStarted\n", Ask("33,Navigation.m1.a1.Stop"));
}

// The camera search on its own, on camera products made at test time.
class AlertSearchTest : public testing::EngineFixture {
 protected:
  void TearDown() override {
    delete proxy_;
    EngineFixture::TearDown();
  }
  // A proxy that knows one product holding `cameras` (positions in map
  // units), with the given cone.
  void Cameras(const std::vector<formats::CameraRecord>& cameras, int32_t ox, int32_t oy, uint32_t cone) {
    delete proxy_;
    proxy_ = new proxy::AlertObserverProxy();
    ASSERT_EQ(kErrNone, proxy_->Construct(nullptr));
    proxy_->SetSearchRadius(1000);
    proxy_->SetConeAngle(cone);
    std::vector<formats::CameraRecord> records = cameras;
    for (formats::CameraRecord& record : records) {
      record.dx -= ox;
      record.dy -= oy;
    }
    formats::SpeedCameraProductBuilder builder(100000, 100000, ox, oy, 1, 1);
    builder.Leaf(0, 0, "", 1, records);
    const std::string path = dir_ + "/cameras" + std::to_string(++made_) + ".product";
    ASSERT_TRUE(builder.Product("cams").WriteFile(path));
    products::File* file = nullptr;
    ASSERT_EQ(kErrNone, products::File::Create(libutils::VornString<>(path.c_str()), 7, &file));
    // The proxy takes the file's reference.
    ASSERT_EQ(kErrNone, proxy_->Load(file));
  }
  // A camera `metres` from (x, y) in direction `angle` degrees.
  static formats::CameraRecord At(int32_t x, int32_t y, double angle, uint32_t metres, uint8_t kind, uint16_t heading) {
    const uint32_t units = map::units::MetersToUnitsAtLatitude(&metres, &y);
    formats::CameraRecord record;
    record.dx = x + static_cast<int32_t>(std::lround(std::cos(angle * M_PI / 180.0) * units));
    record.dy = y + static_cast<int32_t>(std::lround(std::sin(angle * M_PI / 180.0) * units));
    record.kind = kind;
    record.speed = 5000;
    record.heading = heading;
    return record;
  }
  static int32_t LatitudeY(float latitude) {
    map::units::Point2D point{};
    map::units::Convert(map::WgsPoint2D{10.0f, latitude}, &point);
    return point.y;
  }

  proxy::AlertObserverProxy* proxy_ = nullptr;
  int made_ = 0;
};

TEST_F(AlertSearchTest, TheConeAndTheHeadingChooseTheCamera) {
  const struct {
    const char* name;
    float latitude;
    double angle;  // of the camera from the vehicle (heading 0: east)
    uint16_t heading;
    uint32_t cone;
    const char* type;  // empty: refused
  } kCases[] = {
      {"directional, 40 degrees off, default cone", 0.0f, 40.0, 40, 25, ""},
      {"directional, 40 degrees off, cone 45", 0.0f, 40.0, 40, 45, "kSpeedCameraFixed"},
      {"directional, straight ahead", 0.0f, 0.0, 0, 25, "kSpeedCameraFixed"},
      {"directional, facing the vehicle", 0.0f, 0.0, 180, 25, ""},
      {"behind the vehicle", 0.0f, 180.0, 0, 25, ""},
      {"circular, sine 0.2 at the equator", 0.0f, 11.5, 0xFFFF, 25, "kSpeedCameraFixed"},
      {"circular, sine 0.4 at the equator", 0.0f, 23.6, 0xFFFF, 25, ""},
      {"circular, sine 0.4 at latitude 60", 60.0f, 23.6, 0xFFFF, 25, "kSpeedCameraFixed"},
      {"circular, sine 0.6 at latitude 60", 60.0f, 36.9, 0xFFFF, 25, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int32_t y = LatitudeY(c.latitude);
    const int32_t x = 1000000;
    Cameras({At(x, y, c.angle, 300, 1, c.heading)}, x - 5000, y - 5000, c.cone);
    const double position[3] = {static_cast<double>(x), static_cast<double>(y), 0.0};
    ASSERT_EQ(kErrNone, proxy_->UpdateAlertMask(position, 0.0f));
    EXPECT_STREQ(c.type, proxy_->GetAlertCameraType().GetText());
    if (c.type[0] != '\0') {
      EXPECT_NEAR(300.0f, proxy_->GetAlertDistance(), 3.0f);
      EXPECT_EQ(50.0f, proxy_->GetAlertSpeedLimit());
    } else {
      EXPECT_EQ(-1.0f, proxy_->GetAlertDistance());
    }
  }
}

TEST_F(AlertSearchTest, NearestFirstFoundAndWhatChanged) {
  const int32_t x = 1000000;
  const int32_t y = LatitudeY(0.0f);
  const double position[3] = {static_cast<double>(x), static_cast<double>(y), 0.0};
  // A camera at the vehicle has no direction to it and is never ahead.
  formats::CameraRecord here = At(x, y, 0.0, 0, 1, 0);
  Cameras({here}, x - 5000, y - 5000, 25);
  ASSERT_EQ(kErrNone, proxy_->UpdateAlertMask(position, 0.0f));
  EXPECT_EQ(-1.0f, proxy_->GetAlertDistance());
  EXPECT_EQ(0, proxy_->GetAlertMask());

  // Of two at the same distance the first found; the nearer before both.
  const struct {
    std::vector<formats::CameraRecord> cameras;
    const char* type;
  } kCases[] = {
      {{At(x, y, 5.0, 400, 1, 0), At(x, y, -5.0, 400, 2, 0)}, "kSpeedCameraFixed"},
      {{At(x, y, -5.0, 400, 2, 0), At(x, y, 5.0, 400, 1, 0)}, "kSpeedCameraRedLight"},
      {{At(x, y, 5.0, 400, 1, 0), At(x, y, 0.0, 200, 6, 0)}, "kSpeedCameraAccidentBlackSpot"},
      {{At(x, y, 0.0, 200, 9, 0)}, ""},
  };
  for (const auto& c : kCases) {
    Cameras(c.cameras, x - 5000, y - 5000, 25);
    ASSERT_EQ(kErrNone, proxy_->UpdateAlertMask(position, 0.0f));
    EXPECT_STREQ(c.type, proxy_->GetAlertCameraType().GetText());
    EXPECT_NE(-1.0f, proxy_->GetAlertDistance()) << c.type;
  }
  // A kind without a type of its own still alerts as a fixed radar.
  EXPECT_STREQ("ApproachingFixedRadar", proxy_->GetAlertInstruction().GetText());

  // A new camera sets the bits of the values it changes (a speed of 0 is
  // no limit, as before); the same search again none; no camera any more
  // clears every value.
  formats::CameraRecord zone = At(x, y, 0.0, 300, 4, 0);
  zone.speed = 0;
  Cameras({zone}, x - 5000, y - 5000, 25);
  ASSERT_EQ(kErrNone, proxy_->UpdateAlertMask(position, 0.0f));
  EXPECT_EQ(0x1 | 0x4 | 0x8, proxy_->GetAlertMask());
  EXPECT_EQ(-1.0f, proxy_->GetAlertSpeedLimit());
  EXPECT_STREQ("ApproachingSpeedZone", proxy_->GetAlertInstruction().GetText());
  ASSERT_EQ(kErrNone, proxy_->UpdateAlertMask(position, 0.0f));
  EXPECT_EQ(0, proxy_->GetAlertMask());
  ASSERT_EQ(kErrNone, proxy_->UpdateAlertMask(position, 180.0f));
  EXPECT_EQ(0x1 | 0x4 | 0x8, proxy_->GetAlertMask());
  EXPECT_STREQ("", proxy_->GetAlertInstruction().GetText());
  EXPECT_EQ(-1.0f, proxy_->GetAlertDistance());

  // A radius of 65536 map units, whose square is 0 in 32 bits, still finds
  // the camera.
  uint32_t wrapping = 0;
  for (uint32_t metres = 60000; metres < 100000 && wrapping == 0; ++metres) {
    if (map::units::MetersToUnitsAtLatitude(&metres, &y) == 65536) wrapping = metres;
  }
  ASSERT_NE(0u, wrapping);
  proxy_->SetSearchRadius(wrapping);
  ASSERT_EQ(kErrNone, proxy_->UpdateAlertMask(position, 0.0f));
  EXPECT_STREQ("ApproachingSpeedZone", proxy_->GetAlertInstruction().GetText());
}


// Guidance requests from the message thread (this one) while a frame
// thread runs the frames and the route calculations their own threads:
// fixes, demonstrations, observers and alert observers started, stopped and
// destroyed, re-routes from the vehicle, the route followed and left, and
// at last the itinerary destroyed with work queued. Every request that
// answers gets exactly one status line, and no line carries a number the
// client never sent (none under the observers' "no request" number).
TEST_F(GuidanceTest, RequestStormAnswersEachRequestOnce) {
  FollowCalculatedRoute();
  if (HasFatalFailure()) return;
  // The fixes along the first route, taken before re-routes replace it.
  struct Point {
    double x, y;
    nav::routing::IntVector2D d;
  };
  std::vector<Point> points;
  {
    nav::RouteInterpolation walk;
    const float start = 0.0f;
    ASSERT_EQ(kErrNone, walk.SetRoute(path_, &start));
    for (int i = 0; i < 8; ++i) {
      points.push_back(Point{walk.GetX(), walk.GetY(), walk.GetCurrentDirection()});
      walk.Forward(14.0f);
    }
  }
  path_ = nullptr;
  std::atomic<bool> stop{false};
  std::string frames_log;
  std::mutex frames_mutex;
  std::thread frames([&] {
    while (!stop.load()) {
      g_now += kFrame;
      root_->Update();
      std::string got = testing::Drain();
      std::lock_guard<std::mutex> hold(frames_mutex);
      frames_log += got;
    }
  });
  const char* kOperations[] = {
      "Navigation.m1.CreateObserver o9 {instruction_visibility_count:3}",
      "Navigation.m1.CreateAlertObserver a9",
      "Navigation.m1.DemonstrateRoute {speed_multiplier:4}",
      "Navigation.m1.ForwardRouteDemonstration 100",
      "Navigation.m1.StopRouteDemonstration",
      "Navigation.m1.o9.Stop",
      "Routing.it1.r1.ReRoute Navigation.m1",
      "Navigation.m1.a9.Stop",
      "Navigation.m1.SimulateLocationUpdate {speed:10}",
      "Navigation.m1.o9.Destroy",
      "Navigation.m1.a9.Destroy",
      "Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car,monitor:Navigation.m1}",
      "Navigation.m1.StopFollowingRoute",
      "Routing.it1.r1.Clear",
      "Navigation.m1.FollowRoute Routing.it1.r1",
  };
  std::vector<uint32_t> answered;
  uint32_t number = 1000;
  for (int round = 0; round < 8; ++round) {
    for (const char* operation : kOperations) {
      answered.push_back(number);
      QeldProcessMessage((std::to_string(number++) + "," + operation + "\n").c_str());
      // Streams answer nothing when they start.
      if (std::strstr(operation, "CreateObserver") != nullptr) {
        QeldProcessMessage((std::to_string(number++) + ",Navigation.m1.o9.Start\n").c_str());
      }
      if (std::strstr(operation, "CreateAlertObserver") != nullptr) {
        QeldProcessMessage((std::to_string(number++) + ",Navigation.m1.a9.Start\n").c_str());
      }
    }
    const Point& p = points[static_cast<size_t>(round)];
    answered.push_back(number);
    QeldProcessMessage((Fix(number++, p.x, p.y, p.d, 14.0f) + "\n").c_str());
    ++fix_second_;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  answered.push_back(number);
  QeldProcessMessage((std::to_string(number++) + ",Routing.it1.Destroy\n").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  frames.join();
  Frames(5);
  const std::string all = frames_log + log_ + testing::Drain();
  std::map<uint32_t, int> statuses;
  for (const std::string& line : SplitLines(all)) {
    const size_t comma = line.find(',');
    ASSERT_NE(std::string::npos, comma) << line;
    const unsigned long value = std::strtoul(line.substr(0, comma).c_str(), nullptr, 10);
    // Numbers of the set-up (below 100) may still stream.
    EXPECT_TRUE(value < 100 || (value >= 1000 && value < number)) << line;
    if (value >= 1000 && line.compare(comma, 3, ",S,") == 0) ++statuses[static_cast<uint32_t>(value)];
  }
  for (uint32_t n : answered) EXPECT_EQ(1, statuses[n]) << "request " << n;
}


// A map's navigation layer following the monitor: its marker stands where
// the monitor shows the vehicle, and its locator tells a followed route
// from free driving.
TEST_F(GuidanceTest, TheNavigationLayerFollowsTheMatchedPosition) {
  FollowCalculatedRoute();
  if (HasFatalFailure()) return;
  ASSERT_EQ("80,S,kErrNone\n", Ask("80,CreateMap Map,[0,0,480,800]"));
  ASSERT_EQ("81,S,kErrNone\n", Ask("81,Map.CreateNavigationLayer N,Navigation.m1"));
  auto* layer = dynamic_cast<NavigationLayer*>(root_->FindObject("Map.N"));
  auto* monitor = dynamic_cast<NavigationMonitor*>(root_->FindObject("Navigation.m1"));
  ASSERT_NE(nullptr, layer);
  ASSERT_NE(nullptr, monitor);
  Drive(0.0f, 12, 14.0f);
  double shown[3] = {0, 0, 0};
  monitor->WithProxy([&](proxy::NavigationMonitorProxy* p) { std::memcpy(shown, p->GetPosition(), sizeof shown); });
  EXPECT_NE(0.0, shown[0]);
  EXPECT_EQ(shown[0], layer->proxy()->GetPosition()[0]);
  EXPECT_EQ(shown[1], layer->proxy()->GetPosition()[1]);
  // The locator of a followed route with the signal present, then of free
  // driving once the route is left.
  EXPECT_EQ(0u, layer->proxy()->GetLocatorType());
  Send("82,Navigation.m1.StopFollowingRoute");
  EXPECT_EQ("kErrNone", StatusOf(82));
  Drive(0.0f, 2, 14.0f);
  EXPECT_EQ(2u, layer->proxy()->GetLocatorType());
  Ask("89,DestroyMap Map");
}

}  // namespace
}  // namespace api
}  // namespace libqeld

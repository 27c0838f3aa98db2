// The routing objects through the engine's C entry points on a generated
// road map registered with the product registry: itineraries, waypoints and
// profiles, route calculation with its progress and answer, the request
// rules of a route (pending, clear, destroy, parameters, client-named paths
// of the wrong kind), roadbooks, and the object tree's teardown with tasks
// still queued. The test thread plays the GL thread: it runs the root's
// frames (Update) until the answer it waits for has arrived.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libqeld/api/qeld.h"
#include "libqeld/api/layer_sources.h"
#include "libqeld/api/navigation.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/route.h"
#include "libqeld/api/routing.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/routing/route_path.h"
#include "tests/libqeld/api/route_fixture.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/formats/road_map_builder.h"

namespace libqeld {
namespace api {
namespace {

using testing::Ask;
using testing::Drain;
using testing::SplitLines;
using testing::StartsWith;
using testing::Value;

class RouteObjectsTest : public testing::RouteFixture {};


TEST_F(RouteObjectsTest, ProfilesAndWaypointsAreCreatedOnlyWhole) {
  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {"20,Routing.CreateProfile p1", "20,S,kErrNone\n"},
      {"21,Routing.p1.Get [mode,unsafe_roads,toll,transportation]", "21,S,kErrNone,[Fastest,no,yes,Car]\n"},
      {"22,Routing.CreateProfile p2,{toll:no,mode:Shortest}", "22,S,kErrNone\n"},
      {"23,Routing.p2.Get [mode,toll]", "23,S,kErrNone,[Shortest,no]\n"},
      // "Set" answers; the profile it refused does not stay.
      {"24,Routing.CreateProfile p3,{nope:1}", "24,S,kErrNotFound\n"},
      {"25,Routing.p3.Get [mode]", "25,S,kErrUnknownOID\n"},
      // Any mode token is kept; only a calculation would refuse it.
      {"26,Routing.CreateProfile p4,{mode:Bicycle}", "26,S,kErrNone\n"},
      {"27,Routing.p1.Destroy", "27,S,kErrNone\n"},
      {"28,Routing.p1.Get [mode]", "28,S,kErrUnknownOID\n"},
      {"30,Routing.CreateItinerary it1", "30,S,kErrNone\n"},
      {"31,Routing.CreateItinerary it1", "31,S,kErrAlreadyExists\n"},
      {"32,Routing.it1.CreateWaypoint wp1", "32,S,kErrEmpty\n"},
      {"33,Routing.it1.wp1.Get [location]", "33,S,kErrUnknownOID\n"},
      {"34,Routing.it1.CreateWaypoint wp1,[C,1.5,2.25]", "34,S,kErrNone\n"},
      {"35,Routing.it1.wp1.Get [location]", "35,S,kErrNone,[[C,1.5000000,2.2500000]]\n"},
      {"36,Routing.it1.CreateWaypoint wp1,[C,3,4]", "36,S,kErrAlreadyExists\n"},
      {"37,Routing.it1.CreateWaypoint wp2,[C,3", "37,S,kErrEmpty\n"},
      {"38,Routing.it1.wp2.Get [location]", "38,S,kErrUnknownOID\n"},
      {"39,Routing.it1.CreateRoute r1,\"kept text\"", "39,S,kErrNone\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  Itinerary* itinerary = dynamic_cast<Itinerary*>(root_->FindObject("Routing.it1"));
  ASSERT_NE(nullptr, itinerary);
  EXPECT_EQ(1u, itinerary->GetWaypointCount());
  Route* route = FindRoute("Routing.it1.r1");
  ASSERT_NE(nullptr, route);
  ASSERT_NE(nullptr, route->GetProxy()->GetText());
  EXPECT_STREQ("kept text", route->GetProxy()->GetText()->GetText());
}

TEST_F(RouteObjectsTest, CalculateReportsRisingProgressThenTheRoute) {
  MakeItinerary();
  Send(std::string("40,") + kCalculate);
  const std::string status = StatusOf(40);
  ASSERT_TRUE(StartsWith(status, "kErrNone {total_distance:")) << log_;
  int last = 0;
  int progress_lines = 0;
  for (const std::string& line : LinesOf(40)) {
    if (!StartsWith(line, "40,D,")) continue;
    ++progress_lines;
    const size_t colon = line.find(':');
    ASSERT_NE(std::string::npos, colon) << line;
    EXPECT_TRUE(line.find("_progress:") != std::string::npos) << line;
    const int percent = std::atoi(line.c_str() + colon + 1);
    EXPECT_GT(percent, last) << line;  // never 0, never repeated
    last = percent;
  }
  EXPECT_GT(progress_lines, 0);
  EXPECT_EQ("no", Value(status, "crosses_ferries"));
  EXPECT_EQ("1", Value(status, "num_alternatives"));
  EXPECT_FALSE(Value(status, "route_name").empty());

  Route* route = FindRoute("Routing.it1.r1");
  ASSERT_NE(nullptr, route);
  nav::routing::RoutePath* path = route->GetRoutePath();
  ASSERT_NE(nullptr, path);
  EXPECT_GT(path->length, 0.0f);
  EXPECT_FLOAT_EQ(path->length, std::strtof(Value(status, "total_distance").c_str(), nullptr));
  EXPECT_FLOAT_EQ(path->duration, std::strtof(Value(status, "total_time").c_str(), nullptr));
  // The held objects are those the request named.
  EXPECT_STREQ("wp1", route->GetOriginWaypoint()->GetName().GetText());
  EXPECT_STREQ("wp2", route->GetDestinationWaypoint()->GetName().GetText());
  EXPECT_STREQ("car", route->GetRouteProfile()->GetName().GetText());

  Send("41,Routing.it1.r1.GetTotalDistanceAndTime");
  EXPECT_EQ("kErrNone " + Value(status, "total_distance") + "," + Value(status, "total_time"), StatusOf(41));

  // The same points synchronously: the same route, answered after the
  // handler through the frame.
  Send("42,Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car,synchronous:yes}");
  const std::string sync = StatusOf(42);
  EXPECT_EQ(Value(status, "total_distance"), Value(sync, "total_distance"));
  EXPECT_TRUE(route->IsSynchronous());

  // Shortest: no longer than the fastest route.
  ASSERT_EQ("43,S,kErrNone\n", Ask("43,Routing.CreateProfile short,{mode:Shortest,toll:no}"));
  Send("44,Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.short}");
  const std::string shortest = StatusOf(44);
  ASSERT_TRUE(StartsWith(shortest, "kErrNone {")) << shortest;
  EXPECT_LE(std::strtof(Value(shortest, "total_distance").c_str(), nullptr),
            std::strtof(Value(status, "total_distance").c_str(), nullptr) * 1.0001f);
  // The old profile is no longer held.
  EXPECT_EQ("45,S,kErrNone\n", Ask("45,Routing.car.Destroy"));
  EXPECT_EQ("46,S,kErrObjectInUse\n", Ask("46,Routing.short.Destroy"));
}

#ifdef ROUTE_OBJECTS_KJ8HOST
// The host's route command over the same product and points prints the same
// totals as the route object answers.
TEST_F(RouteObjectsTest, TotalsEqualTheHostRouteCommand) {
  MakeItinerary();
  Send(std::string("47,") + kCalculate);
  const std::string status = StatusOf(47);
  ASSERT_TRUE(StartsWith(status, "kErrNone {")) << status;
  auto latlon = [this](uint32_t n) {
    map::WgsPoint2D wgs{};
    map::units::Convert(map::units::Point2D{network_.nodes[n].at.x, network_.nodes[n].at.y}, &wgs);
    char text[64];
    std::snprintf(text, sizeof text, "%.7f %.7f", static_cast<double>(wgs.lat), static_cast<double>(wgs.lon));
    return std::string(text);
  };
  const std::string command =
      std::string(ROUTE_OBJECTS_KJ8HOST) + " --route " + dir_ + "/roads.product " + latlon(0) + " " + latlon(350);
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(0, pclose(pipe)) << out;
  std::string totals;
  for (const std::string& line : SplitLines(out)) {
    if (StartsWith(line, "totals: ")) totals = line.substr(8);
  }
  EXPECT_EQ(Value(status, "total_distance") + "," + Value(status, "total_time"), totals) << out;
}
#endif

TEST_F(RouteObjectsTest, BadCalculateParametersKeepWhatTheRouteHolds) {
  MakeItinerary();
  Send(std::string("50,") + kCalculate);
  ASSERT_TRUE(StartsWith(StatusOf(50), "kErrNone {"));
  struct Case {
    const char* arguments;
    const char* status;
  };
  const Case cases[] = {
      {"{from:wp1,to:wp2}", "kErrRoutingMissingProfile"},
      {"{from:wp1,profile:Routing.car}", "kErrRoutingMissingDestination"},
      {"{to:wp2,profile:Routing.car}", "kErrRoutingMissingOrigin"},
      {"{from:nowhere,to:wp2,profile:Routing.car}", "kErrRoutingInvalidStartWaypoint"},
      {"{from:wp1,to:nowhere,profile:Routing.car}", "kErrRoutingInvalidDestinationWaypoint"},
      {"{from:wp1,to:wp2,profile:Routing.none}", "kErrRoutingInvalidProfile"},
      // Paths naming objects of another kind are refused, not used.
      {"{from:wp1,to:wp2,profile:Routing.it1.wp1}", "kErrRoutingInvalidProfile"},
      {"{from:wp1,to:wp2,profile:Routing.car,monitor:Routing.car}", "kErrRoutingInvalidMonitor"},
      {"{from:wp1,to:wp2,profile:Routing.car,speed:3}", "kErrInvalidDictionaryKey"},
      {"{from:wp1,to:wp2,profile:Routing.car,synchronous:maybe}", "kErrEmpty"},
  };
  uint32_t number = 51;
  Route* route = FindRoute("Routing.it1.r1");
  ASSERT_NE(nullptr, route);
  for (const Case& c : cases) {
    Send(std::to_string(number) + ",Routing.it1.r1.Calculate " + c.arguments);
    EXPECT_EQ(c.status, StatusOf(number)) << c.arguments;
    EXPECT_STREQ("wp1", route->GetOriginWaypoint()->GetName().GetText()) << c.arguments;
    EXPECT_STREQ("car", route->GetRouteProfile()->GetName().GetText()) << c.arguments;
    EXPECT_EQ(nullptr, route->GetMonitor()) << c.arguments;
    EXPECT_NE(nullptr, route->GetRoutePath()) << c.arguments;
    ++number;
  }
  // Only the route holds the profile: itself and the route's reference.
  EXPECT_EQ("70,S,kErrObjectInUse\n", Ask("70,Routing.car.Destroy"));
}

TEST_F(RouteObjectsTest, RequestsWhileACalculationIsPending) {
  MakeItinerary();
  // Both are queued before a frame runs: the second finds the first pending.
  Send(std::string("60,") + kCalculate);
  Send(std::string("61,") + kCalculate);
  Send("62,Routing.it1.r1.Destroy");
  Send("63,Routing.it1.r1.ReRoute Routing.car");
  Send("64,Routing.it1.r1.InitFromRouteAlternative Routing.it1.r1,1");
  EXPECT_EQ("kErrOperationAlreadyInProgress", StatusOf(61));
  EXPECT_EQ("kErrOperationInProgress", StatusOf(62));
  EXPECT_EQ("kErrOperationAlreadyInProgress", StatusOf(63));
  EXPECT_EQ("kErrOperationAlreadyInProgress", StatusOf(64));
  EXPECT_TRUE(StartsWith(StatusOf(60), "kErrNone {"));

  // Clear while calculating: the clear first, then the calculation.
  log_.clear();
  Send(std::string("65,") + kCalculate);
  Send("66,Routing.it1.r1.Clear");
  Send("67,Routing.it1.r1.Clear");
  Wait(65);
  std::vector<std::string> statuses;
  for (const std::string& line : SplitLines(log_)) {
    if (line.find(",S,") != std::string::npos) statuses.push_back(line);
  }
  const std::vector<std::string> expected = {"67,S,kErrOperationAlreadyInProgress", "66,S,kErrNone",
                                             "65,S,kErrRoutingCancelled"};
  EXPECT_EQ(expected, statuses);
  EXPECT_EQ(nullptr, FindRoute("Routing.it1.r1")->GetRoutePath());
  Send("68,Routing.it1.r1.Clear");
  EXPECT_EQ("kErrRoutingNoRouteCalculated", StatusOf(68));
  Send("69,Routing.it1.r1.GetTotalDistanceAndTime");
  EXPECT_EQ("kErrRoutingNoRouteFound", StatusOf(69));
  Send("70,Routing.it1.r1.Destroy");
  EXPECT_EQ("kErrNone", StatusOf(70));
  EXPECT_EQ(nullptr, root_->FindObject("Routing.it1.r1"));
}

TEST_F(RouteObjectsTest, AlternativesAndReRouteCheckWhatTheyAreGiven) {
  MakeItinerary();
  ASSERT_EQ("80,S,kErrNone\n", Ask("80,Routing.it1.CreateRoute r2"));
  Send("81,Routing.it1.r2.ReRoute Routing.car");
  EXPECT_EQ("kErrReRoutingCallCalculate", StatusOf(81));
  Send(std::string("82,") + kCalculate);
  ASSERT_TRUE(StartsWith(StatusOf(82), "kErrNone {"));
  struct Case {
    const char* request;
    const char* status;
  };
  const Case cases[] = {
      {"Routing.it1.r2.InitFromRouteAlternative Routing.it1.r1,0", "kErrRoutingInvalidAlternativeCount"},
      {"Routing.it1.r2.InitFromRouteAlternative Routing.it1.r1,1", "kErrRoutingNoRouteFound"},
      {"Routing.it1.r2.InitFromRouteAlternative Routing.it1.r2,1", "kErrRoutingInvalidRoute"},
      {"Routing.it1.r2.InitFromRouteAlternative Routing.car,1", "kErrRoutingInvalidRoute"},
      {"Routing.it1.r2.InitFromRouteAlternative Routing.nothing,1", "kErrRoutingInvalidRoute"},
      {"Routing.it1.r1.ReRoute Routing.car", "kErrRoutingInvalidMonitor"},
      {"Routing.it1.r1.ReRoute Routing.nothing", "kErrRoutingInvalidMonitor"},
  };
  uint32_t number = 83;
  for (const Case& c : cases) {
    Send(std::to_string(number) + "," + c.request);
    EXPECT_EQ(c.status, StatusOf(number)) << c.request;
    ++number;
  }
  Route* r2 = FindRoute("Routing.it1.r2");
  ASSERT_NE(nullptr, r2);
  EXPECT_EQ(nullptr, r2->GetOriginWaypoint());
  EXPECT_EQ(nullptr, r2->GetRouteProfile());
  // The failed re-route kept r1's route.
  EXPECT_NE(nullptr, FindRoute("Routing.it1.r1")->GetRoutePath());
}

TEST_F(RouteObjectsTest, AnAdoptedAlternativeIsPreparedAndGivenUpOnce) {
  MakeItinerary();
  ASSERT_EQ("120,S,kErrNone\n", Ask("120,Routing.it1.CreateRoute r2"));
  Send("121,Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car,alternatives:2}");
  const std::string status = StatusOf(121);
  ASSERT_TRUE(StartsWith(status, "kErrNone {")) << status;
  const int count = std::atoi(Value(status, "num_alternatives").c_str());
  ASSERT_GE(count, 2) << "the map gives the search an alternative: " << status;
  Route* r1 = FindRoute("Routing.it1.r1");
  Route* r2 = FindRoute("Routing.it1.r2");
  ASSERT_NE(nullptr, r1->GetProxy()->GetRoutePath());
  Send("122,Routing.it1.r2.InitFromRouteAlternative Routing.it1.r1,1");
  const std::string adopted = StatusOf(122);
  ASSERT_TRUE(StartsWith(adopted, "kErrNone {")) << adopted;
  EXPECT_EQ("1", Value(adopted, "num_alternatives"));
  // The adopted route is not the first route, and r2 holds r1's objects.
  nav::routing::RoutePath* path = r2->GetRoutePath();
  ASSERT_NE(nullptr, path);
  EXPECT_NE(Value(status, "total_distance") + Value(status, "total_time"),
            Value(adopted, "total_distance") + Value(adopted, "total_time"));
  EXPECT_STREQ("wp1", r2->GetOriginWaypoint()->GetName().GetText());
  EXPECT_STREQ("car", r2->GetRouteProfile()->GetName().GetText());
  // r1's list gave it up: the same index again finds nothing; r1 keeps its
  // own route.
  ASSERT_EQ("123,S,kErrNone\n", Ask("123,Routing.it1.CreateRoute r3"));
  Send("124,Routing.it1.r3.InitFromRouteAlternative Routing.it1.r1,1");
  EXPECT_EQ("kErrRoutingNoRouteFound", StatusOf(124));
  EXPECT_NE(nullptr, r1->GetRoutePath());
  Send("125,Routing.it1.r3.InitFromRouteAlternative Routing.it1.r1," + std::to_string(count));
  EXPECT_EQ("kErrRoutingNoRouteFound", StatusOf(125));
}

// What a map layer hears of a route through its RouteSource side.
class LayerListener : public RouteSource::Listener {
 public:
  ErrorType ReceiveNotification(const RouteSource::Notification& notification) override {
    heard.push_back({notification.type, notification.data});
    return kErrNone;
  }
  std::vector<std::pair<int32_t, void*>> heard;
};

TEST_F(RouteObjectsTest, LayersHearCalculationsAndClearsOfTheRoute) {
  MakeItinerary();
  Route* route = FindRoute("Routing.it1.r1");
  RouteSource* source = route;
  LayerListener early;
  ASSERT_EQ(kErrNone, source->RegisterRouteListener(&early));
  EXPECT_EQ(kErrAlreadyExists, source->RegisterRouteListener(&early));
  Frames(2);
  EXPECT_TRUE(early.heard.empty()) << "no route yet";
  Send(std::string("160,") + kCalculate);
  ASSERT_TRUE(StartsWith(StatusOf(160), "kErrNone {"));
  ASSERT_EQ(1u, early.heard.size());
  EXPECT_EQ(RouteSource::kCalculationEnded, early.heard[0].first);
  EXPECT_EQ(static_cast<void*>(route->GetRoutePath()), early.heard[0].second);
  // A late listener gets the route once, on the next frame; one that left
  // before its replay ran gets nothing.
  LayerListener late;
  LayerListener gone;
  ASSERT_EQ(kErrNone, source->RegisterRouteListener(&late));
  ASSERT_EQ(kErrNone, source->RegisterRouteListener(&gone));
  ASSERT_EQ(kErrNone, source->UnregisterRouteListener(&gone));
  EXPECT_EQ(kErrNotFound, source->UnregisterRouteListener(&gone));
  Frames(2);
  ASSERT_EQ(1u, late.heard.size());
  EXPECT_EQ(RouteSource::kCalculationEnded, late.heard[0].first);
  EXPECT_TRUE(gone.heard.empty());
  // Clear: "will clear" to both; nothing else reaches the layers.
  Send("161,Routing.it1.r1.Clear");
  EXPECT_EQ("kErrNone", StatusOf(161));
  ASSERT_EQ(2u, early.heard.size());
  EXPECT_EQ(RouteSource::kWillClearRoute, early.heard[1].first);
  ASSERT_EQ(2u, late.heard.size());
  EXPECT_EQ(RouteSource::kWillClearRoute, late.heard[1].first);
  EXPECT_EQ(kErrNone, source->UnregisterRouteListener(&early));
  EXPECT_EQ(kErrNone, source->UnregisterRouteListener(&late));
}

// A navigation monitor follows route objects only; the route takes it as
// its monitor (the kind is checked) and re-routes from it.
TEST_F(RouteObjectsTest, MonitorsFollowRouteObjectsOnly) {
  MakeItinerary();
  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {"140,Navigation.CreateNavigationMonitor m1", "140,S,kErrNone\n"},
      {"141,Navigation.CreateNavigationMonitor m1", "141,S,kErrAlreadyExists\n"},
      {"142,Navigation.m1.StopFollowingRoute", "142,S,kErrNavMonitorNotFollowingRoute\n"},
      {"143,Navigation.m1.FollowRoute Routing.car", "143,S,kErrNavMonitorInvalidRoute\n"},
      {"144,Navigation.m1.FollowRoute Routing.it1.wp1", "144,S,kErrNavMonitorInvalidRoute\n"},
      {"145,Navigation.m1.FollowRoute Routing.nothing", "145,S,kErrNavMonitorInvalidRoute\n"},
      {"146,Navigation.m1.FollowRoute", "146,S,kErrEmpty\n"},
      {"147,Navigation.m1.FollowRoute Routing.it1.r1", "147,S,kErrNone\n"},
      {"148,Navigation.m1.FollowRoute Routing.it1.r1", "148,S,kErrNavMonitorAlreadyFollowingRoute\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  auto* monitor = dynamic_cast<NavigationMonitor*>(root_->FindObject("Navigation.m1"));
  ASSERT_NE(nullptr, monitor);
  Route* route = FindRoute("Routing.it1.r1");
  EXPECT_EQ(route, monitor->GetFollowedRoute());
  nav::routing::RouteSegmentIterator segment = nullptr;
  EXPECT_EQ(kErrNotFound, monitor->GetCurrentRouteSegment(&segment)) << "no route calculated yet";

  // The monitor as the calculation's monitor is accepted; the calculation
  // then starts from the vehicle, which has no fix yet.
  Send("149,Routing.it1.r1.Calculate {to:wp2,profile:Routing.car,monitor:Navigation.m1}");
  const std::string from_vehicle = StatusOf(149);
  EXPECT_NE("kErrRoutingInvalidMonitor", from_vehicle);
  EXPECT_FALSE(StartsWith(from_vehicle, "kErrNone")) << from_vehicle;
  EXPECT_EQ(monitor, route->GetMonitor());
  // Between the waypoints: the monitor learns the calculated route.
  Send(std::string("139,") + kCalculate);
  ASSERT_TRUE(StartsWith(StatusOf(139), "kErrNone {"));
  Frames(2);
  ASSERT_EQ(kErrNone, monitor->GetCurrentRouteSegment(&segment));
  EXPECT_EQ(route->GetRoutePath()->Zero(), segment);
  // A followed route is held: it cannot go.
  Send("150,Routing.it1.r1.Destroy");
  EXPECT_EQ("kErrObjectInUse", StatusOf(150));
  // ReRoute takes a monitor; without a fix the re-route waits for a
  // position until it is cleared: the clear, then the cancelled re-route.
  Send("151,Routing.it1.r1.ReRoute Navigation.m1");
  Send("153,Routing.it1.r1.Clear");
  EXPECT_EQ("kErrNone", StatusOf(153));
  EXPECT_EQ("kErrRoutingCancelled", StatusOf(151));
  EXPECT_EQ(nullptr, route->GetRoutePath());
  // Stopping answers from the GL thread; the route is free again.
  Send("152,Navigation.m1.StopFollowingRoute");
  EXPECT_EQ("kErrNone", StatusOf(152));
  EXPECT_EQ(nullptr, monitor->GetFollowedRoute());
  EXPECT_EQ(kErrNotFound, monitor->GetCurrentRouteSegment(&segment));
}

// What a navigation layer hears of a monitor's following through its
// MonitorSource side (the frame's guidance notifications are left out).
class MonitorLayerListener : public MonitorSource::Listener {
 public:
  ErrorType ReceiveNotification(const MonitorSource::Notification& notification) override {
    if (notification.type == MonitorSource::kFollowingStarted || notification.type == MonitorSource::kFollowingStopped) {
      heard.push_back(notification.type);
    }
    return kErrNone;
  }
  std::vector<int32_t> heard;
};

TEST_F(RouteObjectsTest, LayersHearWhenAMonitorFollowsARoute) {
  MakeItinerary();
  ASSERT_EQ("170,S,kErrNone\n", Ask("170,Navigation.CreateNavigationMonitor m1"));
  MonitorSource* source = dynamic_cast<NavigationMonitor*>(root_->FindObject("Navigation.m1"));
  ASSERT_NE(nullptr, source);
  MonitorLayerListener early;
  ASSERT_EQ(kErrNone, source->RegisterMonitorListener(&early));
  EXPECT_EQ(kErrAlreadyExists, source->RegisterMonitorListener(&early));
  Frames(2);
  EXPECT_TRUE(early.heard.empty()) << "nothing followed yet";
  ASSERT_EQ("171,S,kErrNone\n", Ask("171,Navigation.m1.FollowRoute Routing.it1.r1"));
  Frames(2);
  EXPECT_EQ(std::vector<int32_t>{MonitorSource::kFollowingStarted}, early.heard);
  MonitorLayerListener late;
  ASSERT_EQ(kErrNone, source->RegisterMonitorListener(&late));
  Frames(2);
  EXPECT_EQ(std::vector<int32_t>{MonitorSource::kFollowingStarted}, late.heard);
  Send("172,Navigation.m1.StopFollowingRoute");
  EXPECT_EQ("kErrNone", StatusOf(172));
  const std::vector<int32_t> both = {MonitorSource::kFollowingStarted, MonitorSource::kFollowingStopped};
  EXPECT_EQ(both, early.heard);
  EXPECT_EQ(both, late.heard);
  EXPECT_EQ(kErrNone, source->UnregisterMonitorListener(&early));
  EXPECT_EQ(kErrNone, source->UnregisterMonitorListener(&late));
  EXPECT_EQ(kErrNotFound, source->UnregisterMonitorListener(&late));
}

class RoadbookTest : public RouteObjectsTest {
 protected:
  // The roadbook lines of stream `number`: the count, then the instructions.
  std::vector<std::string> Book(uint32_t number) const {
    std::vector<std::string> out;
    for (const std::string& line : LinesOf(number)) {
      if (StartsWith(line, std::to_string(number) + ",D,")) out.push_back(line.substr(line.find(",D,") + 3));
    }
    return out;
  }
  // Runs frames until stream `number` holds `lines` lines.
  void WaitForBook(uint32_t number, size_t lines) {
    for (int i = 0; i < 30000 && Book(number).size() < lines; ++i) {
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(Book(number).size(), lines) << log_;
  }
};

TEST_F(RoadbookTest, ListsTheRouteFromTheStartOrAGivenInstruction) {
  MakeItinerary();
  ASSERT_EQ("90,S,kErrNone\n", Ask("90,Routing.it1.r1.CreateRoadbook rb"));
  EXPECT_EQ("", Ask("91,Routing.it1.r1.rb.Start"));
  EXPECT_EQ("92,S,kErrRoadbookAlreadyStarted\n", Ask("92,Routing.it1.r1.rb.Start"));
  Frames(3);
  EXPECT_TRUE(Book(91).empty()) << "nothing before a route exists";
  Send(std::string("93,") + kCalculate);
  const std::string status = StatusOf(93);
  Route* route = FindRoute("Routing.it1.r1");
  nav::routing::RoutePath* path = route->GetRoutePath();
  ASSERT_NE(nullptr, path);
  const uint32_t count = path->instructions.Count();
  ASSERT_GE(count, 2u);
  WaitForBook(91, count + 1);
  std::vector<std::string> book = Book(91);
  ASSERT_EQ(count + 1, book.size());
  EXPECT_EQ(std::to_string(count), book[0]);
  // Identifiers step along the route; the last is the destination at the
  // total distance; next distances add up to the rest after the first.
  double sum = 0.0;
  uint32_t previous = 0;
  for (uint32_t i = 1; i < book.size(); ++i) {
    const std::string id = Value(book[i], "route_instruction_id");
    ASSERT_EQ('I', id[0]) << book[i];
    const uint32_t number = static_cast<uint32_t>(std::strtoul(id.c_str() + 1, nullptr, 10));
    EXPECT_GE(number, previous) << book[i];
    previous = number;
    EXPECT_FALSE(Value(book[i], "route_instruction").empty()) << book[i];
    EXPECT_EQ("", Value(book[i], "turn_number")) << "no roundabouts on this map: " << book[i];
    sum += std::strtod(Value(book[i], "next_distance").c_str(), nullptr);
  }
  const double total = std::strtod(Value(status, "total_distance").c_str(), nullptr);
  EXPECT_EQ(static_cast<uint32_t>(static_cast<float>(total) * 100.0f), previous);
  const double first = std::strtod(Value(book[1], "route_instruction_id").c_str() + 1, nullptr) / 100.0;
  EXPECT_NEAR(total - first, sum, 0.01 * total);
  EXPECT_EQ("0.0000000", Value(book.back(), "next_distance"));

  // From the second instruction: the count covers the rest.
  const std::string second = Value(book[2], "route_instruction_id");
  ASSERT_EQ("94,S,kErrNone\n", Ask("94,Routing.it1.r1.CreateRoadbook from2"));
  Send("95,Routing.it1.r1.from2.Start " + second);
  WaitForBook(95, count);
  std::vector<std::string> rest = Book(95);
  EXPECT_EQ(std::to_string(count - 1), rest[0]);
  EXPECT_EQ(book[2], rest[1]);
  // Past the destination: nothing is left.
  ASSERT_EQ("96,S,kErrNone\n", Ask("96,Routing.it1.r1.CreateRoadbook past"));
  Send("97,Routing.it1.r1.past.Start I4000000000");
  WaitForBook(97, 1);
  Frames(5);
  EXPECT_EQ(std::vector<std::string>{"0"}, Book(97));

  // A recalculation: the empty roadbook, then the whole list again.
  log_.clear();
  Send(std::string("98,") + kCalculate);
  Wait(98);
  WaitForBook(91, count + 2);
  book = Book(91);
  EXPECT_EQ("{}", book[0]);
  EXPECT_EQ(std::to_string(count), book[1]);
  rest = Book(95);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ("{}", rest[0]);

  // Stop answers once the GL thread has done it; then the stream is silent.
  Send("99,Routing.it1.r1.rb.Stop");
  EXPECT_EQ("kErrNone", StatusOf(99));
  Send("100,Routing.it1.r1.rb.Stop");
  EXPECT_EQ("kErrRoadbookNotStarted", StatusOf(100));
  log_.clear();
  Send(std::string("101,") + kCalculate);
  Wait(101);
  Frames(5);
  EXPECT_TRUE(Book(91).empty()) << log_;
}

TEST_F(RoadbookTest, ObjectsGoWithTasksStillQueued) {
  MakeItinerary();
  ASSERT_EQ("110,S,kErrNone\n", Ask("110,Routing.it1.r1.CreateRoadbook rb"));
  EXPECT_EQ("", Ask("111,Routing.it1.r1.rb.Start"));
  Send(std::string("112,") + kCalculate);
  Send("113,Routing.it1.r1.rb.Stop");
  Send("114,Routing.it1.r1.GetTotalDistanceAndTime");
  // The itinerary goes on this thread while the route's tasks and the
  // roadbook's stop task still wait for a frame; the roadbook's teardown
  // answers the stop.
  log_ += Ask("115,Routing.it1.Destroy");
  EXPECT_NE(std::string::npos, log_.find("113,S,kErrNone\n115,S,kErrNone\n")) << log_;
  EXPECT_EQ(nullptr, root_->FindObject("Routing.it1.r1"));
  EXPECT_EQ(nullptr, root_->FindObject("Routing.it1.r1.rb"));
  // The profile is free again.
  log_ += Ask("116,Routing.car.Destroy");
  EXPECT_NE(std::string::npos, log_.find("116,S,kErrNone\n")) << log_;
  Frames(10);
  // Every request got exactly one answer.
  std::map<std::string, int> answers;
  for (const std::string& line : SplitLines(log_)) {
    const size_t s = line.find(",S,");
    if (s != std::string::npos) ++answers[line.substr(0, s)];
  }
  for (const char* number : {"112", "113", "114", "116"}) EXPECT_EQ(1, answers[number]) << number << "\n" << log_;
  EXPECT_NE(std::string::npos, log_.find("112,S,kErrNotConstructed")) << log_;
}

// Requests of every route operation from the message thread (this one)
// while a frame thread runs the GL queue: every request that answers gets
// exactly one status line, and no line carries a number the client never
// sent.
TEST_F(RoadbookTest, RequestStormAnswersEachRequestOnce) {
  MakeItinerary();
  ASSERT_EQ("130,S,kErrNone\n", Ask("130,Routing.it1.CreateRoute r2"));
  ASSERT_EQ("131,S,kErrNone\n", Ask("131,Routing.it1.r1.CreateRoadbook rb"));
  ASSERT_EQ("132,S,kErrNone\n", Ask("132,Navigation.CreateNavigationMonitor m1"));
  std::atomic<bool> stop{false};
  std::string frames_log;
  std::mutex frames_mutex;
  std::thread frames([&] {
    while (!stop.load()) {
      root_->Update();
      std::string got = Drain();
      std::lock_guard<std::mutex> hold(frames_mutex);
      frames_log += got;
    }
  });
  const char* kOperations[] = {
      "Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car}",
      "Routing.it1.r2.Calculate {from:wp2,to:wp1,profile:Routing.car,synchronous:yes}",
      "Routing.it1.r1.Clear",
      "Routing.it1.r2.Clear",
      "Routing.it1.r1.GetTotalDistanceAndTime",
      "Routing.it1.r2.InitFromRouteAlternative Routing.it1.r1,1",
      "Routing.it1.r1.ReRoute Routing.car",
      "Routing.it1.r1.rb.Stop",
      "Navigation.m1.FollowRoute Routing.it1.r1",
      "Routing.it1.r2.Calculate {from:wp1,to:wp2,profile:Routing.car,monitor:Navigation.m1}",
      "Navigation.m1.StopFollowingRoute",
  };
  std::vector<uint32_t> answered;
  uint32_t number = 1000;
  for (int round = 0; round < 12; ++round) {
    for (const char* operation : kOperations) {
      answered.push_back(number);
      QeldProcessMessage((std::to_string(number++) + "," + operation + "\n").c_str());
    }
    // A stream start answers nothing when it succeeds.
    QeldProcessMessage((std::to_string(number++) + ",Routing.it1.r1.rb.Start\n").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The itinerary goes with work still queued or running (and its route
  // perhaps still followed by the monitor).
  answered.push_back(number);
  QeldProcessMessage((std::to_string(number++) + ",Routing.it1.Destroy\n").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  frames.join();
  Frames(5);
  const std::string all = frames_log + log_;
  std::map<uint32_t, int> statuses;
  for (const std::string& line : SplitLines(all)) {
    const size_t comma = line.find(',');
    ASSERT_NE(std::string::npos, comma) << line;
    const unsigned long value = std::strtoul(line.substr(0, comma).c_str(), nullptr, 10);
    EXPECT_TRUE(value >= 1000 && value < number) << line;
    if (line.compare(comma, 3, ",S,") == 0) ++statuses[static_cast<uint32_t>(value)];
  }
  for (uint32_t n : answered) EXPECT_EQ(1, statuses[n]) << "request " << n;
  EXPECT_EQ(nullptr, root_->FindObject("Routing.it1"));
}

}  // namespace
}  // namespace api
}  // namespace libqeld

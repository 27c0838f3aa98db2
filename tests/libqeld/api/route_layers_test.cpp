// Navigation and route layers through the engine's C entry points, without
// graphics, following stand-in monitor and route objects: what they refuse
// to follow and what they leave behind, the replies of their operations,
// and what the monitor's and the route's notifications do to their proxies.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/route.h"
#include "libqeld/api/route_layer_group.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/qeld.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tools/testkit/map/followed_sources.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace api {
namespace {

using nav::routing::RouteInstruction;
using nav::routing::RoutePath;
using testing::Ask;
using testkit::TestMonitor;
using testkit::TestRoute;
using harness::InstructionAt;
using harness::RouteNode;
using harness::RoutePathBuilder;
using harness::SegmentAt;

class RouteLayersTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,480,800]"));
    monitor_ = testkit::MakeSource<TestMonitor>(root_, "Monitor");
    route_ = testkit::MakeSource<TestRoute>(root_, "Route");
    ASSERT_NE(nullptr, monitor_);
    ASSERT_NE(nullptr, route_);
  }
  // The reply to DestroyMap is not checked on purpose: a test may have destroyed the map itself,
  // as the last case of the queued flight test does, and the teardown must still go on to the
  // paths and the engine.
  void TearDown() override {
    // The layers go before the paths they draw.
    Ask("99,DestroyMap Map");
    path_.reset();
    other_path_.reset();
    nav::routing::DestroyValidInstructionsMap();
    EngineFixture::TearDown();
  }

  // Three segments of 100 m with a right turn after the first, a left turn
  // after the second and the destination.
  std::unique_ptr<RoutePath> MakePath(int32_t x0) {
    // The segments add up to 300 m and x0 is the x coordinate where the line starts. Two paths
    // with different x0, such as 1000 and 5000, can therefore be told apart by their geometry as
    // well as by their address.
    auto path = std::make_unique<RoutePath>();
    RoutePathBuilder builder;
    builder.Start(RouteNode(0))
        .Segment(RouteNode(1), 100, 10)
        .Segment(RouteNode(2), 100, 10)
        .Segment(RouteNode(3), 100, 10)
        .Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionRight, 0, RouteInstruction::kObjectRoad,
                     0, 1)
        .Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionLeft, 0, RouteInstruction::kObjectRoad,
                     1, 2)
        .Destination()
        .Straight(x0, 20);
    // This has to be an EXPECT: the ASSERT macros return without a value, which does not compile
    // in a function that returns the path. A failed build is reported here and the path is still
    // handed back.
    EXPECT_EQ(kErrNone, builder.Build(path.get()));
    return path;
  }

  // Both lookups go by name on each call, so they follow layers that are destroyed and made again.
  // They give null until a test has created a layer named N or R, and also when the object under
  // that name is of another class.
  NavigationLayer* NavLayer() { return dynamic_cast<NavigationLayer*>(root_->FindObject("Map.N")); }
  RouteLayer* RtLayer() { return dynamic_cast<RouteLayer*>(root_->FindObject("Map.R")); }
  // The mask always replaces the one in the caller's record, so a test can fill one record and
  // send it several times with different masks. The copy lives on the stack and is valid only
  // while Notify runs.
  void Update(uint32_t mask, const MonitorUpdate& base = MonitorUpdate()) {
    MonitorUpdate update = base;
    update.changeMask = mask;
    monitor_->Notify(MonitorSource::kUpdate, &update);
  }

  // SetUp fills these from MakeSource and the fixture never deletes them. They are there to send
  // notifications and to read listener and reference counts.
  TestMonitor* monitor_ = nullptr;
  TestRoute* route_ = nullptr;
  std::unique_ptr<RoutePath> path_;
  std::unique_ptr<RoutePath> other_path_;
};

// Each request is refused for one reason. An object of the wrong class answers kErrNotFound just
// like a name that does not exist, while a missing argument answers kErrEmpty. The case
// "R,Route,Nowhere" matters most for the counts: its route is valid and the monitor is not, so a
// listener or reference taken on the route would have to be given back.
TEST_F(RouteLayersTest, LayersRefuseWhatTheyCannotFollowAndKeepNothingOfIt) {
  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {"5,Map.CreateNavigationLayer N,Nowhere", "5,S,kErrNotFound\n"},
      {"5,Map.CreateNavigationLayer N,Route", "5,S,kErrNotFound\n"},
      {"5,Map.CreateNavigationLayer N", "5,S,kErrEmpty\n"},
      {"5,Map.CreateRouteLayer R,Route,Nowhere", "5,S,kErrNotFound\n"},
      {"5,Map.CreateRouteLayer R,Route,Route", "5,S,kErrNotFound\n"},
      {"5,Map.CreateRouteLayer R,Monitor,Monitor", "5,S,kErrNotFound\n"},
      {"5,Map.CreateRouteLayer R,Route", "5,S,kErrEmpty\n"},
  };
  const uint32_t monitor_references = monitor_->References();
  const uint32_t route_references = route_->References();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(c.reply, Ask(c.request));
    EXPECT_EQ(nullptr, root_->FindObject("Map.N"));
    EXPECT_EQ(nullptr, root_->FindObject("Map.R"));
    EXPECT_EQ(0u, monitor_->ListenerCount());
    EXPECT_EQ(0u, route_->ListenerCount());
    EXPECT_EQ(monitor_references, monitor_->References());
    EXPECT_EQ(route_references, route_->References());
  }
}

// N, N2 and R all follow the monitor, which makes three listeners and three more references, while
// the route has R alone. Once R and N are destroyed, N2 still accounts for one of each on the
// monitor, so destroying one follower must not detach another.
TEST_F(RouteLayersTest, LayersHoldWhatTheyFollowUntilDestroyed) {
  const uint32_t monitor_references = monitor_->References();
  const uint32_t route_references = route_->References();
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateNavigationLayer N,Monitor"));
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.CreateNavigationLayer N2,Monitor"));
  ASSERT_EQ("4,S,kErrNone\n", Ask("4,Map.CreateRouteLayer R,Route,Monitor"));
  EXPECT_EQ(3u, monitor_->ListenerCount());
  EXPECT_EQ(monitor_references + 3, monitor_->References());
  EXPECT_EQ(1u, route_->ListenerCount());
  EXPECT_EQ(route_references + 1, route_->References());
  EXPECT_EQ(static_cast<AbstractManagedObject*>(monitor_), NavLayer()->GetFollowedMonitor());
  EXPECT_EQ(static_cast<AbstractManagedObject*>(route_), RtLayer()->GetRoute());

  ASSERT_EQ("5,S,kErrNone\n", Ask("5,Map.DestroyRouteLayer R"));
  ASSERT_EQ("6,S,kErrNone\n", Ask("6,Map.DestroyNavigationLayer N"));
  EXPECT_EQ(1u, monitor_->ListenerCount());
  EXPECT_EQ(monitor_references + 1, monitor_->References());
  EXPECT_EQ(0u, route_->ListenerCount());
  EXPECT_EQ(route_references, route_->References());
}

TEST_F(RouteLayersTest, SetLocatorTypeReplies) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateNavigationLayer N,Monitor"));
  struct Case {
    const char* argument;
    const char* status;
    uint32_t type_after;
  };
  // The cases run in order on one layer, and type_after carries over from one to the next: "2" is
  // accepted, then "4", the empty argument and "-1" are refused and must leave 2 in place. A
  // negative number gets the same answer as no number at all. The type 0 is a valid value and not
  // a sign of a missing argument.
  const Case cases[] = {
      {"2", "kErrNone", 2},  {"4", "kErrUnknownOperation", 2}, {"", "kErrEmpty", 2},
      {"-1", "kErrEmpty", 2}, {"0", "kErrNone", 0},            {"3", "kErrNone", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(std::string("7,S,") + c.status + "\n", Ask(std::string("7,Map.N.SetLocatorType ") + c.argument));
    EXPECT_EQ(c.type_after, NavLayer()->proxy()->GetLocatorType());
  }
}

TEST_F(RouteLayersTest, FollowingAndSignalChooseTheLocatorType) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateNavigationLayer N,Monitor"));
  proxy::NavigationLayerProxy* p = NavLayer()->proxy();
  struct Step {
    // For a following notification the lost field is not sent, it just fills the row. That is why
    // the first step expects type 1 although its lost field is 0.
    int32_t notification;  // -1: an update of the GPS signal
    uint8_t lost;
    uint32_t type;
  };
  // The signal counts as lost until an update says otherwise.
  const Step steps[] = {
      {MonitorSource::kFollowingStarted, 0, 1}, {-1, 0, 0}, {-1, 1, 1},
      {MonitorSource::kFollowingStopped, 0, 3}, {-1, 0, 2},
  };
  for (const Step& step : steps) {
    if (step.notification >= 0) {
      monitor_->Notify(step.notification, nullptr);
    } else {
      MonitorUpdate update;
      update.gpsSignalLost = step.lost;
      Update(MonitorUpdate::kGpsSignalLost, update);
    }
    EXPECT_EQ(step.type, p->GetLocatorType()) << step.notification << " " << int(step.lost);
  }
  // A type set by the client holds until a flag is set again.
  EXPECT_EQ("8,S,kErrNone\n", Ask("8,Map.N.SetLocatorType 3"));
  EXPECT_EQ(3u, p->GetLocatorType());
  // The last signal update said that the signal is there, so starting to follow gives 0 and
  // replaces the client's 3. The type is worked out again from both flags and does not build on
  // the value the client set.
  monitor_->Notify(MonitorSource::kFollowingStarted, nullptr);
  EXPECT_EQ(0u, p->GetLocatorType());
}

TEST_F(RouteLayersTest, HeadingComesFromTheCourseOrTheCompass) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateNavigationLayer N,Monitor"));
  proxy::NavigationLayerProxy* p = NavLayer()->proxy();
  MonitorUpdate record;
  record.course = 90.0f;
  record.compassHeading = 45.0f;
  Update(MonitorUpdate::kCourse, record);
  EXPECT_FLOAT_EQ(0.0f, p->GetLocatorHeading());
  // The compass heading is not looked at without the compass.
  Update(MonitorUpdate::kCompassHeading, record);
  EXPECT_FLOAT_EQ(0.0f, p->GetLocatorHeading());

  // From here on the layer takes its heading from the compass. The course changes to 200 first, to
  // show that it no longer has an effect, and then the compass heading of 45 becomes 360 - 45 =
  // 315 in the proxy.
  EXPECT_EQ("3,S,kErrNone\n", Ask("3,Map.N.Set {compass:yes}"));
  record.course = 200.0f;
  Update(MonitorUpdate::kCourse, record);
  EXPECT_FLOAT_EQ(0.0f, p->GetLocatorHeading()) << "the course is not looked at with the compass";
  Update(MonitorUpdate::kCompassHeading, record);
  EXPECT_FLOAT_EQ(315.0f, p->GetLocatorHeading());
  record.compassHeading = -1.0f;
  Update(MonitorUpdate::kCompassHeading, record);
  EXPECT_FLOAT_EQ(315.0f, p->GetLocatorHeading()) << "no compass heading leaves it";
}

// The same record is sent twice and only the mask differs. The first mask leaves out kPosition, so
// the position stays at 0 although the record holds 1000 and 2000; the second one lets both
// coordinates through.
TEST_F(RouteLayersTest, UpdatesApplyOnlyTheirMaskedFields) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateNavigationLayer N,Monitor"));
  proxy::NavigationLayerProxy* p = NavLayer()->proxy();
  MonitorUpdate record;
  record.position[0] = 1000;
  record.position[1] = 2000;
  Update(MonitorUpdate::kCourse | MonitorUpdate::kSpeed, record);
  EXPECT_EQ(0.0, p->GetPosition()[0]);
  Update(MonitorUpdate::kPosition, record);
  EXPECT_EQ(1000.0, p->GetPosition()[0]);
  EXPECT_EQ(2000.0, p->GetPosition()[1]);
}

TEST_F(RouteLayersTest, RouteNotificationsSetAndClearTheDrawnPath) {
  path_ = MakePath(1000);
  other_path_ = MakePath(5000);
  // A calculation that has ended is drawn at once.
  route_->SetPath(path_.get());
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateRouteLayer R,Route,Monitor"));
  proxy::RouteLayerProxy* p = RtLayer()->proxy();
  EXPECT_EQ(path_.get(), p->GetRoute());
  // Setting a path makes its first instruction the current one, without waiting for the monitor. A
  // layer created after the calculation would otherwise have no current instruction until guidance
  // reports its next change.
  EXPECT_EQ(path_->instructions.First(), p->GetCurrentInstruction());
  EXPECT_TRUE(p->NeedsRebuild());

  route_->Notify(RouteSource::kWillClearRoute, nullptr);
  EXPECT_EQ(nullptr, p->GetRoute());
  route_->Notify(RouteSource::kCalculationEnded, other_path_.get());
  EXPECT_EQ(other_path_.get(), p->GetRoute());

  // Guidance moves the current instruction.
  InstructionChange change{other_path_.get(), InstructionAt(*other_path_, 1)};
  monitor_->Notify(MonitorSource::kRouteInstructionChanged, &change);
  EXPECT_EQ(InstructionAt(*other_path_, 1), p->GetCurrentInstruction());

  // Without a route the change is refused and nothing moves.
  route_->Notify(RouteSource::kWillClearRoute, nullptr);
  // The change still names a valid route and a valid instruction of it, so the refusal comes from
  // the layer having no path. The current instruction is null because clearing the route dropped
  // it, and the refused change must not bring one back.
  change.next = InstructionAt(*other_path_, 2);
  monitor_->Notify(MonitorSource::kRouteInstructionChanged, &change);
  EXPECT_EQ(nullptr, p->GetCurrentInstruction());
}

// The guidance changes the layers only trace: each line from its layer's
// ReceiveNotification with its fixed line number, only while the channel is
// on, and nothing for a change without a route path.
TEST_F(RouteLayersTest, GuidanceChangesAreTracedWhileTheChannelIsOn) {
  path_ = MakePath(1000);
  route_->SetPath(path_.get());
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateNavigationLayer N,Monitor"));
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.CreateRouteLayer R,Route,Monitor"));
  libutils::VornString<> name;
  InstructionAt(*path_, 1)->element.GetName(&name);
  const std::string instruction(name.GetText(), name.GetByteLength());
  // An empty name would weaken the comparison below, as the expected line would then hold no sign
  // of which instruction was traced.
  ASSERT_FALSE(instruction.empty());
  const std::string prefix = "-[NavMonitorNotification: Received monitor ";
  const std::string next = prefix + "RouteInstructionChanged notification. Next route instruction is ";
  const std::string segment = prefix + "RouteSegmentChanged notification. ";
  char distance[32];
  std::snprintf(distance, sizeof(distance), "%.2f", static_cast<double>(SegmentAt(*path_, 1)->element.distance));
  // A distance of 0.00 would also fit the first segment. A nonzero one proves that the traced
  // distance belongs to the segment sent with the notification, the second one.
  ASSERT_NE(std::string("0.00"), distance);
  struct Case {
    const char* name;
    int32_t type;
    const RoutePath* route;
    int position;  // instruction or segment index; -1 none / the end
    std::vector<std::string> lines;
  };
  // Instruction changes are traced by both layers, segment changes by the navigation layer alone.
  // The lines are compared by position, with the navigation layer's first; N is created before R
  // above. The two cases without a route keep a valid position, so the missing route alone is what
  // keeps them silent.
  const std::vector<Case> cases = {
      {"next instruction", MonitorSource::kRouteInstructionChanged, path_.get(), 1,
       {"[navigation_layer:ReceiveNotification:205]" + next + instruction + "]",
        "[route_layer:ReceiveNotification:317]" + next + instruction + "]"}},
      {"no next instruction", MonitorSource::kRouteInstructionChanged, path_.get(), -1,
       {"[navigation_layer:ReceiveNotification:208]" + next + "nil]",
        "[route_layer:ReceiveNotification:320]" + next + "nil]"}},
      {"second segment", MonitorSource::kRouteSegmentChanged, path_.get(), 1,
       {"[navigation_layer:ReceiveNotification:222]" + segment +
        "Current segment is now " + std::string(distance) + " meters away from start!]"}},
      {"end of the route", MonitorSource::kRouteSegmentChanged, path_.get(), -1,
       {"[navigation_layer:ReceiveNotification:224]" + segment + "Reached the end of the route!]"}},
      {"instruction without a route", MonitorSource::kRouteInstructionChanged, nullptr, 1, {}},
      {"segment without a route", MonitorSource::kRouteSegmentChanged, nullptr, 1, {}},
  };
  // The channel is off again whatever happens below.
  struct ChannelOff {
    // The channel is switched in a process-wide instance and the ASSERT in the loop can leave the
    // test early. Doing this in a destructor keeps the channel from staying on for later tests.
    ~ChannelOff() { debug::DebugTrace::GetInstance()->UnregisterTokens("NavMonitorNotification"); }
  } channel_off;
  for (bool on : {false, true}) {
    if (on) debug::DebugTrace::GetInstance()->RegisterTokens("NavMonitorNotification");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (on ? " (on)" : " (off)"));
      // A fresh capture for each case holds just the lines logged since it began, so lines of an
      // earlier case cannot satisfy a later one.
      platform::android::LogCapture capture;
      if (c.type == MonitorSource::kRouteInstructionChanged) {
        InstructionChange change{c.route, c.position < 0 ? nullptr : InstructionAt(*path_, c.position)};
        monitor_->Notify(c.type, &change);
      } else {
        SegmentChange change{c.route, c.position < 0 ? path_->Zero() : SegmentAt(*path_, c.position)};
        monitor_->Notify(c.type, &change);
      }
      std::vector<std::string> traced;
      for (const auto& record : capture.Records()) {
        if (record.text.find("NavMonitorNotification") != std::string::npos) traced.push_back(record.text);
      }
      const std::vector<std::string> expected = on ? c.lines : std::vector<std::string>();
      // The counts must match before the loop, which uses the same index for both lists. This is
      // also the whole check for the silent cases, where both lists are empty.
      ASSERT_EQ(expected.size(), traced.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        // The record is searched, not compared as a whole, so other text around the expected line
        // does not matter.
        EXPECT_NE(std::string::npos, traced[i].find(expected[i])) << traced[i];
      }
    }
  }
}

TEST_F(RouteLayersTest, SettersAnswerAndReachTheProxy) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateRouteLayer R,Route,Monitor"));
  // Three layers keep the two ends of the route group apart. With S alone, it would be first and
  // last at once and the order checks below would hold without any move.
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.CreateRouteLayer S,Route,Monitor"));
  ASSERT_EQ("4,S,kErrNone\n", Ask("4,Map.CreateRouteLayer T,Route,Monitor"));
  proxy::RouteLayerProxy* p = RtLayer()->proxy();
  EXPECT_EQ("5,S,kErrEmpty\n", Ask("5,Map.R.SetInstructionsVisibility maybe"));
  EXPECT_TRUE(p->AreInstructionsVisible());
  EXPECT_EQ("6,S,kErrNone\n", Ask("6,Map.R.SetInstructionsVisibility no"));
  EXPECT_FALSE(p->AreInstructionsVisible());
  EXPECT_EQ("7,S,kErrNone\n", Ask("7,Map.R.SetFlagsVisibility no"));
  EXPECT_FALSE(p->AreFlagsVisible());
  EXPECT_EQ("8,S,kErrNone\n", Ask("8,Map.R.Set {instruction_preview:yes}"));
  EXPECT_TRUE(p->IsInstructionPreview());

  // Activity also orders the route group: yes last, no first.
  Map* map = dynamic_cast<Map*>(root_->FindObject("Map"));
  auto* s = dynamic_cast<RouteLayer*>(root_->FindObject("Map.S"));
  EXPECT_EQ("9,S,kErrNone\n", Ask("9,Map.S.SetActive yes"));
  EXPECT_EQ(static_cast<AbstractLayer*>(s), map->GetRouteLayerGroup()->GetMembers().Last()->element);
  EXPECT_EQ("10,S,kErrNone\n", Ask("10,Map.S.SetActive no"));
  EXPECT_EQ(static_cast<AbstractLayer*>(s), map->GetRouteLayerGroup()->GetMembers().First()->element);
  EXPECT_FALSE(s->proxy()->IsActive());
}

TEST_F(RouteLayersTest, FlyToRepliesOnceTheQueueRuns) {
  path_ = MakePath(1000);
  route_->SetPath(path_.get());
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateRouteLayer R,Route,Monitor"));
  const std::string destination = std::to_string(static_cast<uint32_t>(path_->length * 100));
  struct Case {
    std::string arguments;
    const char* status;
  };
  // The first five cases fail on the identifier, the curve, the missing last argument, the unknown
  // letter and a position past the end: 9999999 / 100 = 99999.99, far beyond this short path. The
  // last one alone moves the camera, with no curve and a duration of 0, so a single Update is
  // enough for the position checked below.
  const Case cases[] = {
      {"R1I2,[0,0,10,10],Linear,1", "kErrArgument"},
      {"I100,[0,0,10,10],Wobbly,1", "kErrNotSupported"},
      {"I100,[0,0,10,10],Linear", "kErrEmpty"},
      {"Q5,[0,0,10,10],Linear,1", "kErrNotSupported"},
      {"I9999999,[0,0,10,10],Linear,1", "kErrOverflow"},
      {"I" + destination + ",[0,0,10,10],None,0", "kErrNone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Nothing answers before the GL thread's queue runs.
    EXPECT_EQ("", Ask("3,Map.R.FlyTo " + c.arguments));
    Qeld::GetInstance()->Update();
    EXPECT_EQ(std::string("3,S,") + c.status + "\n", testing::Drain());
  }
  // The flight to the destination put the camera over the route's end.
  const auto& camera = dynamic_cast<Map*>(root_->FindObject("Map"))->GetProxy()->GetCamera()->GetContext();
  EXPECT_NEAR(path_->endPoint.x, camera.x, 1.0);
  EXPECT_NEAR(4.0, camera.z, 1e-6);
}

// A flight waits for the GL thread's queue while its layer, or the whole map
// view, is destroyed: the queued request answers that its target is gone and
// neither the layer nor the map is touched after it was freed (ASan stops
// the test when one is).
TEST_F(RouteLayersTest, AFlightQueuedBeforeItsLayerIsDestroyedAnswersWithoutRunning) {
  path_ = MakePath(1000);
  route_->SetPath(path_.get());
  const std::string destination = std::to_string(static_cast<uint32_t>(path_->length * 100));
  struct Case {
    const char* name;
    std::vector<std::string> between;  // requests and their replies
  };
  const Case cases[] = {
      {"layer", {"4,Map.DestroyRouteLayer R", "4,S,kErrNone\n"}},
      {"layer then map", {"4,Map.DestroyRouteLayer R", "4,S,kErrNone\n", "5,DestroyMap Map", "5,S,kErrNone\n"}},
      {"map", {"5,DestroyMap Map", "5,S,kErrNone\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case destroys the map, so the third has to make it again; the first case leaves
    // it standing for the second.
    if (root_->FindObject("Map") == nullptr) {
      ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,480,800]"));
    }
    ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateRouteLayer R,Route,Monitor"));
    EXPECT_EQ("", Ask("3,Map.R.FlyTo I" + destination + ",[0,0,10,10],None,0"));
    // The list holds requests and replies in turn, so the loop steps by two. These requests answer
    // at once and overtake the flight with number 3, which is still queued.
    for (size_t i = 0; i + 1 < c.between.size(); i += 2) EXPECT_EQ(c.between[i + 1], Ask(c.between[i]));
    Qeld::GetInstance()->Update();
    EXPECT_EQ("3,S,kErrNotConstructed\n", testing::Drain());
    // The name is free again: the next case makes its layer under it.
    EXPECT_EQ(nullptr, root_->FindObject("Map.R"));
  }
}

// Each failure below is logged as one whole error line: the item, the source
// path, the fixed line number and the function the client knows, even where
// a helper did the step (the followed paths belong to "Construct", the
// parts of a flight to "FlyTo").
TEST_F(RouteLayersTest, FailuresAreLoggedAtTheLayersFixedLines) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateRouteLayer R,Route,Monitor"));
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.CreateNavigationLayer N,Monitor"));
  // The returned closure keeps the pointer and not a copy of the text, so the argument has to be a
  // string literal or something else that outlives the loop below.
  auto ask = [](const char* request) { return [request]() { Ask(request); }; };
  // "FlyTo" runs from the GL thread's queue.
  auto fly = [](const char* arguments) {
    return [arguments]() {
      Ask(std::string("4,Map.R.FlyTo ") + arguments);
      Qeld::GetInstance()->Update();
    };
  };
  const std::string navigation = "\"libqeld/api/navigation_layer\":";
  const std::string route = "\"libqeld/api/route_layer\":";
  struct Case {
    const char* name;
    std::function<void()> drive;
    std::string line;
  };
  // Every creation here is refused, so X and Y never come to exist and the layers N and R serve
  // all the other cases. The first two requests differ by just the comma, yet must be reported at
  // different lines, 43 and 44.
  const Case cases[] = {
      {"navigation layer without the comma", ask("4,Map.CreateNavigationLayer X"),
       "Error [error_ck] at " + navigation + "43 in Construct\n"},
      {"navigation layer without the path", ask("4,Map.CreateNavigationLayer X,"),
       "Error [error_ck] at " + navigation + "44 in Construct\n"},
      {"locator type refused", ask("4,Map.N.SetLocatorType 4"),
       "Error [status] at " + navigation + "115 in SetLocatorType\n"},
      {"route layer without the route", ask("4,Map.CreateRouteLayer Y"),
       "Error [error_ck] at " + route + "68 in Construct\n"},
      {"route layer without the monitor", ask("4,Map.CreateRouteLayer Y,Route"),
       "Error [error_ck] at " + route + "81 in Construct\n"},
      {"instructions neither yes nor no", ask("4,Map.R.SetInstructionsVisibility maybe"),
       "Error [status] at " + route + "170 in SetInstructionsVisibility\n"},
      {"flags neither yes nor no", ask("4,Map.R.SetFlagsVisibility maybe"),
       "Error [status] at " + route + "183 in SetFlagsVisibility\n"},
      {"activity neither yes nor no", ask("4,Map.R.SetActive maybe"),
       "Error [status] at " + route + "196 in SetActive\n"},
      {"flight to no identifier", fly("Q5,[0,0,10,10],Linear,1"), "Error [status] at " + route + "222 in FlyTo\n"},
      {"flight without its rectangle", fly("I100,Linear,1"), "Error [status] at " + route + "227 in FlyTo\n"},
      {"flight on an unknown curve", fly("I100,[0,0,10,10],Wobbly,1"),
       "Error [status] at " + route + "236 in FlyTo\n"},
      {"instruction while no route is drawn",
       [this]() {
         // path_ is read when the closure runs, not when the table is built, which is before
         // MakePath is called. The path is never given to the route, so R draws nothing and has to
         // refuse the change.
         InstructionChange change{path_.get(), nullptr};
         monitor_->Notify(MonitorSource::kRouteInstructionChanged, &change);
       },
       "Error [status] at " + route + "310 in ReceiveNotification\n"},
  };
  path_ = MakePath(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::android::LogCapture capture;
    c.drive();
    EXPECT_NE(std::string::npos, capture.Texts().find(c.line)) << capture.Texts();
  }
}

TEST_F(RouteLayersTest, RouteBoxOnlyForItsOwnRoute) {
  path_ = MakePath(1000);
  ASSERT_NE(nullptr, testkit::MakeSource<TestRoute>(root_, "Other"));
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateRouteLayer R,Route,Monitor"));
  math::Aabb2D<int32_t> box;
  EXPECT_EQ(kErrNotFound, RtLayer()->GetMapItemBBox("R", "Route", &box)) << "no path drawn";
  // From here on a path is drawn, so the two refusals that follow are due to the arguments alone:
  // another route's name in the first, another letter than "R" in the second.
  route_->Notify(RouteSource::kCalculationEnded, path_.get());
  EXPECT_EQ(kErrNotFound, RtLayer()->GetMapItemBBox("R", "Other", &box));
  EXPECT_EQ(kErrNotFound, RtLayer()->GetMapItemBBox("L", "Route", &box));
  ASSERT_EQ(kErrNone, RtLayer()->GetMapItemBBox("R", "Route", &box));
  // The left edge is exactly the x0 given to MakePath, while the right edge is checked against a
  // lower bound only.
  EXPECT_EQ(1000, box.minX);
  EXPECT_GE(box.maxX, 1000 + 250);
}

TEST_F(RouteLayersTest, GroupFindsTheLayerThatShowsARoute) {
  AbstractManagedObject* other = testkit::MakeSource<TestRoute>(root_, "Other");
  ASSERT_NE(nullptr, other);
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateRouteLayer R,Route,Monitor"));
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.CreateRouteLayer S,Other,Monitor"));
  RouteLayerGroup* group = dynamic_cast<Map*>(root_->FindObject("Map"))->GetRouteLayerGroup();
  RouteLayer* found = nullptr;
  EXPECT_EQ(kErrNone, group->FindRouteLayer(other, &found));
  EXPECT_EQ(root_->FindObject("Map.S"), found);
  EXPECT_EQ(kErrNone, group->FindRouteLayer(route_, &found));
  EXPECT_EQ(RtLayer(), found);
  // found still points to R from the call before, so the null checked next shows that a failed
  // search clears the result and does not leave the old layer in it.
  EXPECT_EQ(kErrNotFound, group->FindRouteLayer(monitor_, &found));
  EXPECT_EQ(nullptr, found);
}

// The route group holds route layers only; another layer that gets in is
// reported by the group's check and passed over, the route layers around it
// still switch.
TEST_F(RouteLayersTest, GroupReportsAMemberThatIsNoRouteLayer) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.CreateRouteLayer R,Route,Monitor"));
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.CreateNavigationLayer N,Monitor"));
  RouteLayerGroup* group = dynamic_cast<Map*>(root_->FindObject("Map"))->GetRouteLayerGroup();
  AbstractLayer* stranger = NavLayer();
  ASSERT_EQ(kErrNone, group->AddLayer(stranger));
  // The stranger goes behind R, so a walk from the back meets it first. R can then change its mode
  // only if the walk continues past the reported member.
  ASSERT_EQ(kErrNone, group->SendToBack(stranger));
  // Starting has to come before stopping: R leaves overview mode in the second round only because
  // the first round put it there.
  for (bool overview : {true, false}) {
    SCOPED_TRACE(overview);
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrNone, overview ? group->StartOverview() : group->StopOverview());
    const std::string logged = capture.Texts();
    const std::string line = overview ? "(43)" : "(55)";
    EXPECT_NE(std::string::npos, logged.find("Assert failed at libqeld/api/route_layer_group" + line)) << logged;
    EXPECT_NE(std::string::npos, logged.find("):\nInvalid Layer Type")) << logged;
    EXPECT_EQ(overview, RtLayer()->proxy()->IsOverviewMode());
  }
  // The navigation layer is taken out of the group again before TearDown destroys the map with
  // both of them in it.
  EXPECT_EQ(kErrNone, group->RemoveLayer(stranger));
}

TEST_F(RouteLayersTest, ARouteOfTheRoutingObjectsIsFollowedAndHeld) {
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Routing.CreateItinerary it1"));
  ASSERT_EQ("4,S,kErrNone\n", Ask("4,Routing.it1.CreateRoute r1"));
  auto* route = dynamic_cast<Route*>(root_->FindObject("Routing.it1.r1"));
  ASSERT_NE(nullptr, route);
  const int32_t references = route->GetReferenceCount();
  ASSERT_EQ("5,S,kErrNone\n", Ask("5,Map.CreateRouteLayer R,Routing.it1.r1,Monitor"));
  Qeld::GetInstance()->Update();
  EXPECT_EQ(1u, route->RouteSourceListenerCount());
  EXPECT_EQ(references + 1, route->GetReferenceCount());
  // A route that a layer follows stays.
  Ask("6,Routing.it1.r1.Destroy");
  // The reply to Destroy is read after this update and not from Ask, as the request is answered
  // when the queue runs.
  Qeld::GetInstance()->Update();
  EXPECT_EQ("6,S,kErrObjectInUse\n", testing::Drain());
  // No route is calculated, so the layer draws none; what the route tells
  // its layers is checked with the routing objects' own tests.
  EXPECT_EQ(nullptr, RtLayer()->proxy()->GetRoute());
  ASSERT_EQ("7,S,kErrNone\n", Ask("7,Map.DestroyRouteLayer R"));
  EXPECT_EQ(0u, route->RouteSourceListenerCount());
  EXPECT_EQ(references, route->GetReferenceCount());
}

}  // namespace
}  // namespace api
}  // namespace libqeld

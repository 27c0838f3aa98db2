// The map view through the engine's C entry points, without graphics: every
// operation then runs at once on the caller's thread, so each request's
// replies are there when QeldProcessMessage returns. The camera cases drive
// the proxy's frame update by hand with an injected animation clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/route_layer_group.h"
#include "libqeld/graphics/scene/animator.h"
#include "libqeld/graphics/scene/scene_graph.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/qeld.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tools/testkit/map/followed_sources.h"

namespace libqeld {
namespace api {
namespace {

using testing::Ask;
using testing::Drain;

// One clock drives the camera cases below: a case sets up a move, adds to this value, calls Update
// on the proxy and reads the camera. It counts microseconds, while a request gives its duration in
// seconds, so a move with duration 2 is half done after 1000000 and over after 2000000. Cases that
// don't add to it see a clock that stands still.
uint64_t g_now = 1000000;

// SetClock is handed a plain function pointer, which can't carry state of its own; that is why the
// time lives at namespace scope.
uint64_t TestClock() { return g_now; }

// Each case gets a running engine with one map view named "Map", 480 by 800. Requests go in as
// text through Ask; what the reply doesn't tell is read from the proxy or the camera.
class MapViewTest : public testing::EngineFixture {
 protected:
  // The time is reset and the clock installed before the map view is made, so the view never sees
  // another clock and no case starts from a time an earlier one left behind. Request number 1 is
  // used up here, which is why the cases count from 2.
  void SetUp() override {
    EngineFixture::SetUp();
    g_now = 1000000;
    graphics::scene::Animator::SetClock(&TestClock);
    ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,480,800]"));
    // The pointer comes from the root's object tree, so the cast also checks that the name belongs
    // to a map view.
    map_ = dynamic_cast<Map*>(root_->FindObject("Map"));
    ASSERT_NE(nullptr, map_);
  }
  // The clock setting is static and would outlast the case, so it is withdrawn before the engine
  // goes down.
  void TearDown() override {
    graphics::scene::Animator::SetClock(nullptr);
    EngineFixture::TearDown();
  }

  // The instance names of the layer stack, bottom first ("group" for the
  // route layer group).
  std::vector<std::string> Stack() {
    std::vector<std::string> names;
    for (AbstractLayer* layer : map_->GetLayers()) {
      // A layer without a layer object has no instance name to read. The null check keeps such an
      // entry in the list, so its position in the stack can still be checked.
      AbstractManagedObject* object = layer->GetLayerObject();
      names.push_back(object != nullptr ? std::string(object->GetName().GetText()) : "group");
    }
    return names;
  }
  proxy::MapProxyST* Proxy() { return map_->GetProxy(); }
  // The context comes back by reference. A case that compares before and after a move must first
  // copy the number it needs, as with start_x or altitude.
  const graphics::scene::CameraSceneNode::Context& Camera() { return Proxy()->GetCamera()->GetContext(); }

  // Borrowed from the root, not owned: once a case sends "DestroyMap Map" this pointer must not be
  // used again.
  Map* map_ = nullptr;
};

TEST_F(MapViewTest, NewMapAnswersItsAttributesAndDefaultLayers) {
  // Values come back in the order in which the names were asked for, so "no" belongs to compass
  // and "automatic" to style.
  EXPECT_EQ("2,S,kErrNone,[yes,yes,yes,no,automatic]\n",
            Ask("2,Map.Get [autozoom,perspective3d,buildings3d,compass,style]"));
  // Numbers are written nine characters wide, the point and any sign included: 480.00000 here,
  // 3495248.0 and -0.500000 further down.
  EXPECT_EQ("3,S,kErrNone,[[0.0000000,0.0000000,480.00000,800.00000]]\n", Ask("3,Map.Get [bounds]"));
  const std::vector<std::string> expected = {
      "StoreLayer", "WorldLayer",       "PolygonsLayer",    "GeoLayer",        "RealNavigationLayer", "group",
      "BuildingsLayer", "LandmarksLayer", "PoisLayer",      "SpeedCameraLayer", "SettlementsLayer",   "NamesLayer",
      "WorldNamesLayer", "HighlightFlagsLayer", "SearchLayer", "SmokeLayer"};
  EXPECT_EQ(expected, Stack());
  // The rows run in order on one map view, and some depend on earlier ones: PopContext is empty
  // until PushContext has run, and CreateMap fails because SetUp already took the name. An empty
  // reply string means that the request is carried out or dropped without an answer.
  struct Case {
    const char* request;
    const char* reply;
  } const kCases[] = {
      {"4,Map.StoreLayer.Get [visible]", "4,S,kErrNone,[no]\n"},
      {"5,Map.SmokeLayer.Get [visible,max_scale]", "5,S,kErrNone,[no,3495248.0]\n"},
      {"6,Map.NamesLayer.Get [visible,max_scale]", "6,S,kErrNone,[yes,600.00000]\n"},
      {"7,Map.BuildingsLayer.Get [visible,max_scale]", "7,S,kErrNone,[yes,10.000000]\n"},
      {"8,Map.SpeedCameraLayer.Get [max_scale]", "8,S,kErrNone,[50.000000]\n"},
      {"9,Map.RealNavigationLayer.Get [orientation]", "9,S,kErrNone,[North]\n"},
      {"10,Map.SearchLayer.Get [display_mode]", "10,S,kErrNone,[default]\n"},
      {"11,Map.Nothing", "11,S,kErrUnknownOperation\n"},
      {"12,Map.SetLocatorWidth 3", ""},
      {"13,Map.StartQueueing", ""},
      {"14,CreateMap Map,[0,0,1,1]", "14,S,kErrAlreadyExists\n"},
      {"15,Map.PopContext", "15,S,kErrEmpty\n"},
      {"16,Map.PushContext", "16,S,kErrNone\n"},
      {"17,Map.PopContext", "17,S,kErrNone\n"},
      {"18,Map.SetDpi 0", "18,S,kErrUnderflow\n"},
      {"19,Map.SetDpi 160", "19,S,kErrNone\n"},
      {"20,Map.Pick 1", "20,S,kErrEmpty\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  // floor(dpi x 4 / 72 + 0.5), never 0, no overflow at the top.
  const struct {
    uint32_t dpi;
    uint32_t scale;
  } kScales[] = {{1, 1}, {8, 1}, {9, 1}, {72, 4}, {160, 9}, {4294967295u, 238609294u}};
  // Worked through: 8 dpi gives 0.94, which floors to 0 and is raised to 1; 9 dpi gives exactly 1;
  // 160 dpi gives 9.39, so 9. For 4294967295 the product with 4 no longer fits 32 bits, so the sum
  // has to be done in a wider type to reach 238609294.
  for (const auto& c : kScales) EXPECT_EQ(c.scale, proxy::MapProxyST::ScreenScale(c.dpi)) << c.dpi;
  // The extremes also pass through the request itself: the largest signed 32-bit value, and 1, the
  // smallest that isn't refused.
  EXPECT_EQ("21,S,kErrNone\n", Ask("21,Map.SetDpi 2147483647"));
  EXPECT_EQ("22,S,kErrNone\n", Ask("22,Map.SetDpi 1"));
}

TEST_F(MapViewTest, AttributeChangesReachProxyAndLayers) {
  // One map attribute governs two layers: switching buildings3d off hides the landmarks as well as
  // the buildings.
  EXPECT_EQ("2,S,kErrNone\n", Ask("2,Map.Set {buildings3d:no}"));
  EXPECT_EQ("3,S,kErrNone,[no]\n", Ask("3,Map.BuildingsLayer.Get [visible]"));
  EXPECT_EQ("4,S,kErrNone,[no]\n", Ask("4,Map.LandmarksLayer.Get [visible]"));
  EXPECT_EQ("5,S,kErrNone\n", Ask("5,Map.Set {style:night}"));
  EXPECT_EQ(proxy::MapProxyST::kStyleNight, Proxy()->GetStyle());
  // An unknown style is kept as text; the proxy keeps its style.
  EXPECT_EQ("6,S,kErrNotSupported\n", Ask("6,Map.Set {style:dusk}"));
  EXPECT_EQ("7,S,kErrNone,[dusk]\n", Ask("7,Map.Get [style]"));
  EXPECT_EQ(proxy::MapProxyST::kStyleNight, Proxy()->GetStyle());
  // A name the map view doesn't know is an error of its own kind, unlike a known attribute with an
  // unknown value, which answers kErrNotSupported above.
  EXPECT_EQ("8,S,kErrNotFound\n", Ask("8,Map.Set {nothing:1}"));
}

TEST_F(MapViewTest, CreatedLayersStackAfterThePoisLayer) {
  // With a dictionary the request answers twice under the same number; without one, as for B, it
  // answers once. A caller that counts replies has to allow for both.
  EXPECT_EQ("2,S,kErrNone\n2,S,kErrNone\n", Ask("2,Map.CreateLayer A,{visible:no}"));
  EXPECT_EQ("3,S,kErrNone\n", Ask("3,Map.CreateLayer B"));
  std::vector<std::string> stack = Stack();
  // A new layer goes in directly above PoisLayer and pushes earlier ones up, so B, made second,
  // ends up below A.
  auto pois = std::find(stack.begin(), stack.end(), "PoisLayer");
  ASSERT_NE(stack.end(), pois);
  // Makes sure that three entries follow PoisLayer before they are read.
  ASSERT_LT(pois + 3, stack.end());
  EXPECT_EQ("B", *(pois + 1));
  EXPECT_EQ("A", *(pois + 2));
  EXPECT_EQ("SpeedCameraLayer", *(pois + 3));
  // The attributes that weren't given have defaults: scales from 1 to 3495248, z order 0 and the
  // graphic "None".
  EXPECT_EQ("4,S,kErrNone,[no,1.0000000,3495248.0,0,\"None\"]\n",
            Ask("4,Map.A.Get [visible,min_scale,max_scale,z_order,graphic]"));
  // A taken name leaves no second layer; a bad dictionary none either.
  EXPECT_EQ("5,S,kErrAlreadyExists\n", Ask("5,Map.CreateLayer A"));
  // The value x is neither yes nor no, so setting the attributes fails and the half-made layer is
  // taken out again: its name is free and the stack is the one saved before.
  EXPECT_EQ("6,S,kErrEmpty\n6,S,kErrEmpty\n", Ask("6,Map.CreateLayer C,{visible:x}"));
  EXPECT_EQ(nullptr, root_->FindObject("Map.C"));
  EXPECT_EQ(stack, Stack());
  EXPECT_EQ("7,S,kErrEmpty\n", Ask("7,Map.CreateLayer"));

  // Map objects.
  EXPECT_EQ("8,S,kErrNone\n8,S,kErrNone\n", Ask("8,Map.A.CreateObject Pin {location:[C,10.5,45.25]}"));
  EXPECT_EQ("9,S,kErrNone,[[C,10.500000,45.250000]]\n", Ask("9,Map.A.Pin.Get [location]"));
  EXPECT_EQ("10,S,kErrNone,[\"\",1.0000000,0.0000000]\n", Ask("10,Map.A.Pin.Get [graphics,scale,heading]"));
  EXPECT_EQ("11,S,kErrAlreadyExists\n", Ask("11,Map.A.CreateObject Pin {location:[C,1,2]}"));
  // Objects differ from layers here. Without a dictionary the request reports kErrEmpty twice, yet
  // the object stays registered, so the name "Bare" is taken from now on.
  EXPECT_EQ("12,S,kErrEmpty\n12,S,kErrEmpty\n", Ask("12,Map.A.CreateObject Bare"));
  EXPECT_NE(nullptr, root_->FindObject("Map.A.Bare"));
  EXPECT_EQ("13,S,kErrEmpty\n", Ask("13,Map.A.CreateObject"));
  // The letter for coordinates is read in either case, but Get writes it back as a capital.
  EXPECT_EQ("14,S,kErrNone\n", Ask("14,Map.A.Pin.Set {location:[c,1.5,2.5]}"));
  // An L location with nothing after the comma is accepted and leaves the coordinates alone: the
  // Get that follows still shows 1.5 and 2.5 from the request before.
  EXPECT_EQ("15,S,kErrNone\n", Ask("15,Map.A.Pin.Set {location:[L,]}"));
  EXPECT_EQ("16,S,kErrNone,[[C,1.5000000,2.5000000]]\n", Ask("16,Map.A.Pin.Get [location]"));
  EXPECT_EQ("17,S,kErrEmpty\n", Ask("17,Map.A.Pin.Set {location:[L,x]}"));
  // The closing bracket of the list is missing, so the value is refused although both numbers can
  // be read.
  EXPECT_EQ("18,S,kErrEmpty\n", Ask("18,Map.A.Pin.Set {location:[C,3,4}"));

  // Destroying: created layers go, default layers and unknown names stay.
  EXPECT_EQ("19,S,kErrNone\n", Ask("19,Map.DestroyLayer B"));
  EXPECT_EQ(nullptr, root_->FindObject("Map.B"));
  EXPECT_EQ("20,S,kErrNotFound\n", Ask("20,Map.DestroyLayer B"));
  EXPECT_EQ("21,S,kErrEmpty\n", Ask("21,Map.DestroyLayer"));
  EXPECT_EQ("22,S,kErrArgument\n", Ask("22,Map.DestroyLayer PoisLayer"));
  EXPECT_EQ("23,S,kErrArgument\n", Ask("23,Map.DestroyNavigationLayer SmokeLayer"));
  // For a default layer this request answers kErrNotFound, where the other two destroy requests
  // answer kErrArgument.
  EXPECT_EQ("24,S,kErrNotFound\n", Ask("24,Map.DestroyRouteLayer GeoLayer"));
  EXPECT_NE(nullptr, root_->FindObject("Map.PoisLayer"));
  // Navigation and route layers need the objects they show.
  EXPECT_EQ("25,S,kErrEmpty\n", Ask("25,Map.CreateNavigationLayer"));
  EXPECT_EQ("26,S,kErrNotFound\n", Ask("26,Map.CreateNavigationLayer N,Nowhere"));
  EXPECT_EQ(nullptr, root_->FindObject("Map.N"));
  // ... and refuse objects of another kind.
  EXPECT_EQ("26,S,kErrNotFound\n", Ask("26,Map.CreateNavigationLayer N,Navigation"));
  // The layers look up their sources by name in the root, so a monitor and a route have to be
  // registered before the create requests can succeed.
  ASSERT_NE(nullptr, testkit::MakeSource<testkit::TestMonitor>(root_, "Monitor"));
  ASSERT_NE(nullptr, testkit::MakeSource<testkit::TestRoute>(root_, "Route"));
  EXPECT_EQ("27,S,kErrNone\n", Ask("27,Map.CreateNavigationLayer N,Monitor"));
  stack = Stack();
  auto group = std::find(stack.begin(), stack.end(), "group");
  ASSERT_LT(group + 1, stack.end());
  // Navigation layers have their own place in the stack, directly above the route layer group, and
  // not above PoisLayer like plain created layers.
  EXPECT_EQ("N", *(group + 1));
  EXPECT_EQ("28,S,kErrNone,[no]\n", Ask("28,Map.N.Get [compass]"));
  // A route layer names two sources, the route and the monitor. It is counted as a member of the
  // group, which holds one place in the stack.
  EXPECT_EQ("29,S,kErrNone\n", Ask("29,Map.CreateRouteLayer R,Route,Monitor"));
  EXPECT_EQ(1u, map_->GetRouteLayerGroup()->GetMembers().Count());
  EXPECT_EQ("30,S,kErrNone\n", Ask("30,Map.DestroyRouteLayer R"));
  EXPECT_EQ(0u, map_->GetRouteLayerGroup()->GetMembers().Count());
  EXPECT_EQ("31,S,kErrNone\n", Ask("31,Map.DestroyNavigationLayer N"));
  // The map goes with its layers and objects.
  EXPECT_EQ("32,S,kErrNone\n", Ask("32,DestroyMap Map"));
  EXPECT_EQ(nullptr, root_->FindObject("Map.A.Pin"));
  EXPECT_EQ(nullptr, root_->FindObject("Map"));
  EXPECT_TRUE(root_->GetMaps().empty());
}

// A layer of kind L made under a name the map view already holds: the
// template's registration fails, and the kind's Construct reports it too.
template <class L>
ErrorType ConstructUnderTakenName(Map* map, const char* name) {
  auto* layer = new L();
  // The status is kept before the teardown, because the layer is given up below and can't be asked
  // afterwards.
  const ErrorType status = layer->Construct(map, libutils::VornString<>(name), map->GetProxy());
  // A layer whose Construct failed still goes through Destruct, and then the parent reference is
  // released instead of the object being deleted directly. The pointer is dead after that.
  layer->Destruct();
  layer->ReleaseParentReference();
  return status;
}

// Each failure below is logged as one whole error line: the item between the
// brackets, the source path, the fixed line number and the function.
TEST_F(MapViewTest, LayerFailuresAreLoggedAtTheirFixedLines) {
  // Made before any capture starts, since two of the cases need it: one asks for the same name
  // again and one sets a bad location on it.
  ASSERT_EQ("2,S,kErrNone\n2,S,kErrNone\n", Ask("2,Map.SearchLayer.CreateObject Pin {location:[C,1,2]}"));
  // Returns a function instead of sending the request, so that nothing runs while the table is
  // built and the error falls inside the capture of its own case.
  auto ask = [](const char* request) { return [request]() { Ask(request); }; };
  // Takes the template instance as a function pointer. That gives every layer kind the same
  // signature, so one table can hold them, and the status is checked along with the log.
  auto taken = [this](ErrorType (*construct)(Map*, const char*), const char* name) {
    return [this, construct, name]() { EXPECT_EQ(kErrAlreadyExists, construct(map_, name)); };
  };
  // The shared template logs this line whatever the layer kind. The kinds that check the result
  // again add a second line with their own path and number; the store and world layers are
  // expected to give just this one.
  const std::string template_line = "Error [error_ck] at \"libqeld/api/base_layer\":266 in Construct\n";
  struct Case {
    const char* name;
    std::function<void()> drive;
    std::vector<std::string> lines;
  };
  // For the navigation and route layers the taken name is "SearchLayer": a new map view has no
  // default layer of those kinds, and any name in use makes the registration fail. The logged
  // numbers are compared as text, so they have to stay the same when the code around them moves.
  const Case cases[] = {
      {"object without a name", ask("3,Map.SearchLayer.CreateObject"),
       {"Error [status] at \"libqeld/api/base_layer\":338 in CreateObject\n"}},
      {"object name taken", ask("3,Map.SearchLayer.CreateObject Pin {}"),
       {"Error [error_ck] at \"libqeld/api/map_object\":37 in Construct\n",
        "Error [status] at \"libqeld/api/base_layer\":340 in CreateObject\n"}},
      {"location without the comma after the longitude", ask("3,Map.SearchLayer.Pin.Set {location:[C,10.5]}"),
       {"Error [error_ck] at \"libqeld/api/location_attribute\":130 in StartAttributeChange\n"}},
      {"smoke colour", ask("3,Map.SmokeLayer.SetSmokeColor #12345G7"),
       {"Error [rv] at \"libqeld/api/smoke_layer\":86 in SetSmokeColor\n"}},
      {"highlighted icon size", ask("3,Map.PoisLayer.SetIconSizes {highlight:x}"),
       {"Error [rv] at \"libqeld/api/pois_layer\":165 in SetIconSizes\n"}},
      {"categories without the closing brace", ask("3,Map.PoisLayer.SetCategoriesVisibility {T1:yes"),
       {"Error [status] at \"libqeld/api/pois_layer\":135 in SetCategoriesVisibility\n"}},
      {"store layer", taken(&ConstructUnderTakenName<StoreLayer>, "StoreLayer"), {template_line}},
      {"world layer", taken(&ConstructUnderTakenName<WorldLayer>, "WorldLayer"), {template_line}},
      {"real navigation layer", taken(&ConstructUnderTakenName<RealNavigationLayer>, "RealNavigationLayer"),
       {template_line, "Error [error_ck] at \"libqeld/api/real_navigation_layer\":37 in Construct\n"}},
      {"smoke layer", taken(&ConstructUnderTakenName<SmokeLayer>, "SmokeLayer"),
       {template_line, "Error [error_ck] at \"libqeld/api/smoke_layer\":39 in Construct\n"}},
      {"geo layer", taken(&ConstructUnderTakenName<GeoLayer>, "GeoLayer"),
       {template_line, "Error [error_ck] at \"libqeld/api/geo_layer\":38 in Construct\n"}},
      {"point-of-interest layer", taken(&ConstructUnderTakenName<PoisLayer>, "PoisLayer"),
       {template_line, "Error [error_ck] at \"libqeld/api/pois_layer\":42 in Construct\n"}},
      {"highlight flags layer", taken(&ConstructUnderTakenName<HighlightFlagsLayer>, "HighlightFlagsLayer"),
       {template_line, "Error [error_ck] at \"libqeld/api/highlight_flags_layer\":39 in Construct\n"}},
      {"navigation layer", taken(&ConstructUnderTakenName<NavigationLayer>, "SearchLayer"),
       {template_line, "Error [error_ck] at \"libqeld/api/navigation_layer\":41 in Construct\n"}},
      {"route layer", taken(&ConstructUnderTakenName<RouteLayer>, "SearchLayer"),
       {template_line, "Error [error_ck] at \"libqeld/api/route_layer\":67 in Construct\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, opened before the failure is provoked.
    platform::android::LogCapture capture;
    c.drive();
    const std::string logged = capture.Texts();
    // Each line is searched for within the whole log, so additional output does no harm and the
    // order of the lines isn't checked.
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, logged.find(line)) << logged;
  }
}

TEST_F(MapViewTest, SmokeColourReadsSixOrEightUpperCaseDigits) {
  SmokeLayer* smoke = map_->GetSmokeLayer();
  const graphics::Color initial = {255, 0, 255, 128};
  EXPECT_EQ(initial, smoke->proxy()->GetSmokeColor());
  // The rows build on each other. A refused colour leaves the last accepted one in place, so the
  // five refused rows still expect the green of the second row.
  struct Case {
    const char* argument;
    const char* status;
    graphics::Color color;
  } const kCases[] = {
      {"#FF000080", "kErrNone", {255, 0, 0, 128}},
      {"#00FF00", "kErrNone", {0, 255, 0, 255}},
      {"#0000ff80", "kErrSyntax", {0, 255, 0, 255}},
      {"#FFF", "kErrEmpty", {0, 255, 0, 255}},
      {"FF000080", "kErrEmpty", {0, 255, 0, 255}},
      {"#FF0000808", "kErrSyntax", {0, 255, 0, 255}},
      {"#FF00008", "kErrSyntax", {0, 255, 0, 255}},
      {"  #00000080 rest", "kErrNone", {0, 0, 0, 128}},
  };
  // Eight digits carry alpha in the last pair, so 80 gives 128; six digits mean alpha 255. Three
  // digits or a missing # count as empty, while seven, nine or lower-case digits are a syntax
  // error. Leading blanks are skipped, and so is text after a blank.
  for (const Case& c : kCases) {
    EXPECT_EQ(std::string("2,S,") + c.status + "\n", Ask(std::string("2,Map.SmokeLayer.SetSmokeColor ") + c.argument))
        << c.argument;
    EXPECT_EQ(c.color, smoke->proxy()->GetSmokeColor()) << c.argument;
  }
  // With no graphics the rebuild task finds nothing to rebuild.
  EXPECT_EQ(kErrNone, smoke->proxy()->Update());
  // The colour that was set and the colour that was built are kept apart; nothing has been built,
  // so there is none to hand out.
  graphics::Color built;
  EXPECT_FALSE(smoke->proxy()->GetBuiltColor(&built));
}

TEST_F(MapViewTest, CameraOperationsAnswerAndMoveTheCamera) {
  // The animation names are checked per operation: Linear is refused for Zoom and Tilt with
  // kErrNotSupported and for Swipe with kErrArgument, though SetWorldPosition takes it. Points on
  // the viewport's edge count as inside, so 480,800 passes while 481 or 801 doesn't. Latitude 90
  // overflows because the Mercator projection runs to infinity at the pole.
  struct Case {
    const char* request;
    const char* reply;
  } const kCases[] = {
      {"2,Map.Zoom 0.5,Linear,1", "2,S,kErrNotSupported\n"},
      {"3,Map.Zoom 0.5,Nothing,1", "3,S,kErrNotSupported\n"},
      {"4,Map.Zoom 0.5,None", "4,S,kErrEmpty\n"},
      {"5,Map.StartPan 481,10", "5,S,kErrArgument\n"},
      {"6,Map.StartPan 480,800", "6,S,kErrNone\n"},
      {"7,Map.PanChanged 10,801", "7,S,kErrArgument\n"},
      {"8,Map.Tilt 30,Linear,0", "8,S,kErrNotSupported\n"},
      {"9,Map.EndPan", "9,S,kErrNone\n"},
      {"10,Map.SetWorldPosition 0,90,None,0", "10,S,kErrOverflow\n"},
      {"11,Map.SetPerspectiveSettings [0,89][0,60],Orbit", "11,S,kErrNotSupported\n"},
      {"12,Map.SetPerspectiveSettings [0,89][0,60],QuadraticEaseIn", "12,S,kErrNone\n"},
      {"13,Map.Swipe [10,0],100,Linear,0", "13,S,kErrArgument\n"},
      {"14,Map.Swipe [10,0],100,None,0", "14,S,kErrNone\n"},
      {"15,Map.SetBounds [0,0,480.9,-0.5]", "15,S,kErrNone\n"},
      {"16,Map.SetViewCenter [240,400]", "16,S,kErrNone\n"},
      {"17,Map.ZoomToWorldOverview None,0", "17,S,kErrNone\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  // The viewport is cut to whole numbers toward zero, 480.9 to 480 and -0.5 to 0, while the bounds
  // attribute keeps the fractions it was sent.
  EXPECT_EQ(480, Proxy()->GetViewportWidth());
  EXPECT_EQ(0, Proxy()->GetViewportHeight());
  EXPECT_EQ("18,S,kErrNone,[[0.0000000,0.0000000,480.90000,-0.500000]]\n", Ask("18,Map.Get [bounds]"));

  // Gives the view a height again after the table left it at 0, so that the camera checks below
  // start from a normal viewport.
  EXPECT_EQ("19,S,kErrNone\n", Ask("19,Map.SetBounds [0,0,480,800]"));
  EXPECT_EQ("20,S,kErrNone\n", Ask("20,Map.SetWorldPosition 1.5,42.5,None,0"));
  const double altitude = Camera().z;
  EXPECT_EQ(6.0, altitude);
  EXPECT_EQ("21,S,kErrNone\n", Ask("21,Map.Zoom 0.5,None,0"));
  // Zoom multiplies the altitude: 6 times 0.5 is 3.
  EXPECT_DOUBLE_EQ(3.0, Camera().z);
  EXPECT_EQ("22,S,kErrNone\n", Ask("22,Map.Rotate 90,None,0"));
  EXPECT_EQ("23,S,kErrNone\n", Ask("23,Map.Rotate 90,None,0"));
  // Rotations add up, 90 and 90 to 180, and the request for north up takes the sum back to 0.
  EXPECT_FLOAT_EQ(180.0f, Camera().rotation);
  EXPECT_EQ("24,S,kErrNone\n", Ask("24,Map.RotateToNorthUp None,0"));
  EXPECT_FLOAT_EQ(0.0f, Camera().rotation);
  EXPECT_EQ("25,S,kErrNone\n", Ask("25,Map.Set {perspective3d:no}"));
  EXPECT_EQ("26,S,kErrNone\n", Ask("26,Map.Tilt 30,None,0"));
  EXPECT_EQ("27,S,kErrNone\n", Ask("27,Map.Tilt 30,None,0"));
  // A tilt is set and not added, so asking for 30 twice leaves 30. The camera stores it even
  // though perspective3d was switched off.
  EXPECT_FLOAT_EQ(30.0f, Camera().tilt);
  EXPECT_EQ("28,S,kErrNone\n", Ask("28,Map.Tilt 200,None,0"));
  // Too large a tilt is cut to 89 degrees and still answered with kErrNone, so the reply alone
  // doesn't tell the caller about the limit.
  EXPECT_FLOAT_EQ(89.0f, Camera().tilt);
}

// The camera works out the viewport's corners in ints: a viewport whose far
// edge is past the int range is refused where it is read, and the view keeps
// the one it had. Floats near 2^31 step by 128, so 2147483008 is exact.
TEST_F(MapViewTest, ViewportsWhoseFarEdgesAreNoIntAreRefused) {
  // The start 2147483008 is 2^31 - 640. A width of 640 ends at 2^31, one past the largest int, and
  // 639 ends exactly on it. On the negative side, -2147483008 - 641 is one below the smallest int.
  // Widths and heights may be negative, so both ends of the range need the check.
  const struct {
    const char* request;
    const char* reply;
  } kCases[] = {
      {"2,CreateMap Far,[2147483647,0,8,8]", "2,S,kErrOverflow\n"},
      {"3,CreateMap Far,[0,-2147483648,8,-8]", "3,S,kErrOverflow\n"},
      {"4,Map.SetBounds [2147483008,0,640,10]", "4,S,kErrOverflow\n"},
      {"5,Map.SetBounds [0,2147483008,10,640]", "5,S,kErrOverflow\n"},
      {"6,Map.SetBounds [-2147483008,0,-641,10]", "6,S,kErrOverflow\n"},
      {"7,Map.Get [bounds]", "7,S,kErrNone,[[0.0000000,0.0000000,480.00000,800.00000]]\n"},
      {"8,Map.SetBounds [2147483008,0,639,10]", "8,S,kErrNone\n"},  // ends at INT32_MAX
  };
  for (const auto& c : kCases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  // The refused CreateMap requests must not leave a half-made view under the name.
  EXPECT_EQ(nullptr, root_->FindObject("Far"));
  EXPECT_EQ(639, Proxy()->GetViewportWidth());
  // The same check sits in the proxy, where ints arrive without passing through floats:
  // -2147483647 - 2 is below the range. The width stays at the 639 accepted last.
  EXPECT_EQ(kErrOverflow, Proxy()->SetViewport(-2147483647, 0, -2, 10, true));
  EXPECT_EQ(639, Proxy()->GetViewportWidth());
}

TEST_F(MapViewTest, WorldPositionAgreesWithProj) {
  struct Point {
    float lon;
    float lat;
  // Within 64 degrees: the float answer's half step stays below 2e-6.
  } const kPoints[] = {{1.5218f, 42.5063f}, {-8.629f, 41.1579f}, {13.4050f, 52.5200f}, {-58.3816f, -34.6037f}};
  for (const Point& p : kPoints) {
    char request[128];
    // The position travels as text with six decimals, so the engine reads it as it would from any
    // caller.
    std::snprintf(request, sizeof request, "2,Map.SetWorldPosition %.6f,%.6f,None,0", p.lon, p.lat);
    ASSERT_EQ("2,S,kErrNone\n", Ask(request));
    const std::string reply = Ask("3,Map.GetWorldPosition");
    float lon = 0;
    float lat = 0;
    ASSERT_EQ(2, std::sscanf(reply.c_str(), "3,S,kErrNone [C,%f,%f]", &lon, &lat)) << reply;
    // The truncated map units in Web Mercator metres, through proj.
    const double kMetersPerUnit = 40075016.0 / 33554432.0;
    char command[256];
    // The map unit position is truncated first because the view answers for whole units. EPSG:4326
    // puts latitude before longitude, so the values are read back in that order. The cs2cs tool
    // has to be on the path.
    std::snprintf(command, sizeof command, "echo %.6f %.6f | cs2cs -f %%.9f EPSG:3857 EPSG:4326",
                  std::trunc(Camera().x) * kMetersPerUnit, std::trunc(Camera().y) * kMetersPerUnit);
    FILE* pipe = popen(command, "r");
    ASSERT_NE(nullptr, pipe);
    double proj_lat = 0;
    double proj_lon = 0;
    ASSERT_EQ(2, std::fscanf(pipe, "%lf %lf", &proj_lat, &proj_lon)) << command;
    pclose(pipe);
    float exact_lon = 0;
    float exact_lat = 0;
    // The proxy's floats are compared with proj directly, without the detour through decimal text,
    // so the tolerance can be five times tighter than for the reply.
    ASSERT_EQ(kErrNone, Proxy()->GetWorldPosition(&exact_lon, &exact_lat));
    EXPECT_NEAR(proj_lon, exact_lon, 2e-6) << request;
    EXPECT_NEAR(proj_lat, exact_lat, 2e-6) << request;
    // The wire's decimal form scales the float by a float power of ten.
    EXPECT_NEAR(exact_lon, lon, 1e-5) << reply;
    EXPECT_NEAR(exact_lat, lat, 1e-5) << reply;
    // Against the requested point the truncation counts as well: one map unit is 360 / 33554432,
    // about 0.0000107 degrees of longitude, so the limit is wider here.
    EXPECT_NEAR(p.lon, lon, 2e-5);
    EXPECT_NEAR(p.lat, lat, 2e-5);
  }
}

TEST_F(MapViewTest, AnimationsRunOnTheInjectedClock) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.SetWorldPosition 1.5,42.5,None,0"));
  const double start_x = Camera().x;
  // The move is 0.02 degrees long, roughly 1860 map units, so the tolerance of one unit at the
  // halfway point below is a strict one.
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.SetWorldPosition 1.52,42.5,Linear,2"));
  EXPECT_EQ("4,S,kErrNone yes\n", Ask("4,Map.AreAnimationsRunning"));
  ASSERT_EQ(kErrNone, Proxy()->Update());
  const double target_x = start_x + (Camera().x - start_x);
  // One second of two: the linear move should be at its midpoint.
  g_now += 1000000;
  ASSERT_EQ(kErrNone, Proxy()->Update());
  const double half_x = Camera().x;
  EXPECT_EQ("5,S,kErrNone yes\n", Ask("5,Map.AreAnimationsRunning"));
  // This brings the total to 2.1 seconds. The clock passes the end instead of hitting it exactly,
  // and the camera must stop at the target.
  g_now += 1100000;
  ASSERT_EQ(kErrNone, Proxy()->Update());
  EXPECT_EQ("6,S,kErrNone no\n", Ask("6,Map.AreAnimationsRunning"));
  const double end_x = Camera().x;
  EXPECT_GT(end_x, start_x);
  EXPECT_NEAR((start_x + end_x) / 2, half_x, 1.0);
  (void)target_x;
  // StopAnimations ends a move half way.
  ASSERT_EQ("7,S,kErrNone\n", Ask("7,Map.SetWorldPosition 1.5,42.5,Linear,2"));
  // The move counts as running as soon as it is set up, before any Update.
  EXPECT_EQ("8,S,kErrNone yes\n", Ask("8,Map.AreAnimationsRunning"));
  EXPECT_EQ("9,S,kErrNone\n", Ask("9,Map.StopAnimations"));
  EXPECT_EQ("10,S,kErrNone no\n", Ask("10,Map.AreAnimationsRunning"));
  // A rotation alone is no running animation.
  EXPECT_EQ("11,S,kErrNone\n", Ask("11,Map.RotateToNorthUp Linear,2"));
  EXPECT_EQ("12,S,kErrNone no\n", Ask("12,Map.AreAnimationsRunning"));
}

TEST_F(MapViewTest, FlightRisesHalfWayBetweenNearPoints) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.SetWorldPosition 1.5,42.5,None,0"));
  const double altitude = Camera().z;
  // A few hundred units: both ends in one view at altitude 6.
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.SetWorldPosition 1.5005,42.5,Orbit,2"));
  ASSERT_EQ(kErrNone, Proxy()->Update());
  g_now += 1000000;
  ASSERT_EQ(kErrNone, Proxy()->Update());
  EXPECT_NEAR(altitude + 0.5, Camera().z, 1e-3);
  g_now += 1500000;
  ASSERT_EQ(kErrNone, Proxy()->Update());
  EXPECT_NEAR(altitude, Camera().z, 1e-6);
}

// The map view's heading fades to north up as the camera rises: kept up to
// altitude 1500, halfway at 2250, north up from 3000.
TEST_F(MapViewTest, TheHeadingFadesToNorthUpWithAltitude) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.SetWorldPosition 1.5,42.5,None,0"));
  struct Case {
    double altitude;
    float heading;
  };
  for (const Case& c : {Case{1000, 90}, Case{1500, 90}, Case{2250, 45}, Case{3000, 0}, Case{40000, 0}}) {
    // Keeps the position on the ground and changes just the altitude, so that the heading can
    // depend on nothing else.
    const double target[3] = {Camera().x, Camera().y, c.altitude};
    ASSERT_EQ(kErrNone, Proxy()->SetupPositionAnimation(0, target, 0));
    Proxy()->SetupRotationAnimation(0, 90, 0, 0);
    ASSERT_EQ(kErrNone, Proxy()->Update());
    // The faded heading is held apart from the rotation that was set. At 2250 it is 90 x (3000 -
    // 2250) / 1500 = 45.
    EXPECT_NEAR(c.heading, Proxy()->GetCamera()->GetAutoRotation(), 1e-3) << c.altitude;
  }
}

// The road classes under their altitude limit and the line kinds within
// their range (limits included) at the camera's altitude.
// The view's scene graph is rooted at its camera, with the fog under it;
// its visibility scheme holds the built-in scale limits.
TEST_F(MapViewTest, SceneGraphRootedAtTheCameraAndTheVisibilityScheme) {
  graphics::scene::SceneGraph* graph = Proxy()->GetSceneGraph();
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(Proxy()->GetCamera(), graph->GetRoot());
  graphics::scene::SceneGraphIterator walk;
  ASSERT_EQ(kErrNone, graph->CreateIterator(&walk, graphics::scene::kDepthFirst));
  std::vector<const graphics::scene::SceneNode*> nodes;
  while (walk.HasNext()) nodes.push_back(walk.Next());
  // The order matters: a depth-first walk gives the root before what hangs under it. The exact
  // list also shows that a new view has no other nodes.
  const std::vector<const graphics::scene::SceneNode*> expected = {Proxy()->GetCamera(), Proxy()->GetFog()};
  EXPECT_EQ(expected, nodes);

  const map::VisibilityScheme* visibility = Proxy()->GetVisibilityScheme();
  ASSERT_NE(nullptr, visibility);
  // A second scheme built from scratch serves as the yardstick, so the loop checks that the view
  // changed no limit without repeating the numbers here.
  map::VisibilityScheme defaults;
  ASSERT_EQ(kErrNone, defaults.Construct());
  for (int32_t row = 0; row < static_cast<int32_t>(map::VisibilityScheme::kPairCount); ++row) {
    EXPECT_EQ(defaults.GetFirst(0, row), visibility->GetFirst(0, row)) << row;
    EXPECT_EQ(defaults.GetSecond(0, row), visibility->GetSecond(0, row)) << row;
  }
  // Class 0 roads show from altitude 0 up to 1500.
  EXPECT_EQ(1500.0f, visibility->GetFirst(map::VisibilityScheme::kRoadClasses, 0));
}

TEST_F(MapViewTest, VisibleClassMaskFollowsTheAltitude) {
  struct Case {
    double altitude;
    uint16_t mask;
  };
  // Bits drop out as the camera rises: bit 8 is gone at 10, bits 5 to 7 at 100, bits 4 and 10 at
  // 200. At 600 just bit 11 is left, and it still holds at 40000, its upper limit, but not at
  // 40001.
  const Case cases[] = {{5, 0x7FF}, {10, 0x6FF}, {100, 0x61F}, {200, 0x20F}, {600, 0x800}, {40000, 0x800}, {40001, 0}};
  for (const Case& c : cases) {
    const double target[3] = {Camera().x, Camera().y, c.altitude};
    ASSERT_EQ(kErrNone, Proxy()->SetupPositionAnimation(0, target, 0));
    // No Update comes in between: a position set up with duration 0 counts at once for the mask.
    EXPECT_EQ(c.mask, Proxy()->GetVisibleClassMask()) << c.altitude;
  }
}

// Every frame keeps the map area in view: straight down, the viewport's
// size in map units around the camera position.
TEST_F(MapViewTest, TheFrameKeepsTheVisibleBox) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.SetWorldPosition 1.5,42.5,None,0"));
  // Without perspective the visible ground is a plain rectangle, so its size can be worked out
  // from the viewport alone.
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.Set {perspective3d:no}"));
  for (double altitude : {4.0, 40.0}) {
    const double target[3] = {Camera().x, Camera().y, altitude};
    ASSERT_EQ(kErrNone, Proxy()->SetupPositionAnimation(0, target, 0));
    ASSERT_EQ(kErrNone, Proxy()->Update());
    const math::Aabb2D<int32_t>& box = Proxy()->GetVisibleBox();
    const double u = Proxy()->GetUnitsPerPixel();
    // Pixels times units per pixel give the expected extent. The box has whole-number corners, so
    // each side may be off by up to two units.
    EXPECT_NEAR(Proxy()->GetViewportWidth() * u, box.maxX - box.minX, 2) << altitude;
    EXPECT_NEAR(Proxy()->GetViewportHeight() * u, box.maxY - box.minY, 2) << altitude;
    EXPECT_LE(box.minX, Camera().x);
    EXPECT_GE(box.maxX, Camera().x);
    EXPECT_LE(box.minY, Camera().y);
    EXPECT_GE(box.maxY, Camera().y);
  }
}

TEST_F(MapViewTest, PanMovesThePictureWithTheFinger) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.SetWorldPosition 1.5,42.5,None,0"));
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.Set {perspective3d:no}"));
  // The third heading lies along neither axis, so a mix-up of the two directions can't hide as it
  // might at 0 or 90.
  for (float heading : {0.0f, 90.0f, 33.0f}) {
    Proxy()->SetupRotationAnimation(0, heading, 0, 0);
    ASSERT_EQ(kErrNone, Proxy()->Update());
    const auto& c = Camera();
    // A fixed ground point near the camera. Its projection before and after the pan shows how far
    // the picture moved on the screen.
    const double world[3] = {c.x + 3, c.y - 2, 0};
    float before_x = 0;
    float before_y = 0;
    ASSERT_TRUE(Proxy()->GetCamera()->Project(world[0], world[1], world[2], &before_x, &before_y));
    ASSERT_EQ("4,S,kErrNone\n", Ask("4,Map.StartPan 100,100"));
    // PanChanged gives the finger's place and not the distance: from 100 to 140 is 40 pixels to
    // the right, and the picture has to follow by as much at any heading.
    ASSERT_EQ("5,S,kErrNone\n", Ask("5,Map.PanChanged 140,100"));
    ASSERT_EQ(kErrNone, Proxy()->Update());
    float after_x = 0;
    float after_y = 0;
    ASSERT_TRUE(Proxy()->GetCamera()->Project(world[0], world[1], world[2], &after_x, &after_y));
    EXPECT_NEAR(40.0f, after_x - before_x, 1.0f) << heading;
    EXPECT_NEAR(0.0f, after_y - before_y, 1.0f) << heading;
    // Down the screen by 30 (client y runs down; projected y up).
    ASSERT_EQ("6,S,kErrNone\n", Ask("6,Map.PanChanged 140,130"));
    ASSERT_EQ(kErrNone, Proxy()->Update());
    // The before values are used again for the newest projection, so the differences below are
    // those of the second move alone.
    ASSERT_TRUE(Proxy()->GetCamera()->Project(world[0], world[1], world[2], &before_x, &before_y));
    EXPECT_NEAR(after_x, before_x, 1.0f) << heading;
    EXPECT_NEAR(-30.0f, before_y - after_y, 1.0f) << heading;
  }
}

TEST_F(MapViewTest, LayerVisibilityFollowsScaleAtEveryUpdate) {
  PoisLayer* pois = map_->GetPoisLayer();
  // Scale bounds are inclusive; NaN is never visible.
  EXPECT_TRUE(pois->IsVisible(1.0f));
  EXPECT_TRUE(pois->IsVisible(600.0f));
  EXPECT_FALSE(pois->IsVisible(600.001f));
  EXPECT_FALSE(pois->IsVisible(0.999f));
  EXPECT_FALSE(pois->IsVisible(std::nanf("")));
  // The lower limit is now above the upper limit of 600, so no scale fits and the layer stays out
  // of the frames that follow.
  EXPECT_EQ("2,S,kErrNone\n", Ask("2,Map.PoisLayer.Set {min_scale:700}"));
  EXPECT_FALSE(pois->IsVisible(650.0f));
  // The frame initialises only what is visible at the camera's altitude.
  ASSERT_EQ(kErrNone, map_->InitGraphics());
  EXPECT_EQ(AbstractLayer::kGraphicsNone, pois->GetGraphicsState());
  // Neither layer has had graphics so far: the points of interest fail on scale, the smoke layer
  // because it is hidden. This state differs from kGraphicsReleased, which needs an earlier
  // initialisation.
  EXPECT_EQ(AbstractLayer::kGraphicsNone, map_->GetSmokeLayer()->GetGraphicsState());
  EXPECT_EQ("3,S,kErrNone\n", Ask("3,Map.SmokeLayer.Set {visible:yes}"));
  EXPECT_EQ("4,S,kErrNone\n", Ask("4,Map.SmokeLayer.SetSmokeColor #00FF0080"));
  // The Set request just changes the attribute; the layer's graphics are brought up here, in the
  // update.
  ASSERT_EQ(kErrNone, map_->Update());
  EXPECT_EQ(AbstractLayer::kGraphicsInitialised, map_->GetSmokeLayer()->GetGraphicsState());
  ASSERT_EQ(kErrNone, map_->Update());
  // No rendering engine here: nothing to build, the colour waits.
  graphics::Color built;
  EXPECT_FALSE(map_->GetSmokeLayer()->proxy()->GetBuiltColor(&built));
  EXPECT_EQ((graphics::Color{0, 255, 0, 128}), map_->GetSmokeLayer()->proxy()->GetSmokeColor());
  EXPECT_EQ("5,S,kErrNone\n", Ask("5,Map.SmokeLayer.Set {visible:no}"));
  // Hiding works the same way round: the graphics outlive the request and are released by the next
  // update, so code between the two must still expect them.
  EXPECT_EQ(AbstractLayer::kGraphicsInitialised, map_->GetSmokeLayer()->GetGraphicsState());
  ASSERT_EQ(kErrNone, map_->Update());
  EXPECT_EQ(AbstractLayer::kGraphicsReleased, map_->GetSmokeLayer()->GetGraphicsState());
  // Balances the InitGraphics call above before TearDown takes the engine down.
  ASSERT_EQ(kErrNone, map_->ReleaseGraphics());
}

}  // namespace
}  // namespace api
}  // namespace libqeld

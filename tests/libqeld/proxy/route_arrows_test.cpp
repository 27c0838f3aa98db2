// Where a route's turn arrows lie and how wide its line is drawn, without
// graphics: which maneuvers share an arrow, the stretch of route an arrow
// covers (cut at its path's room) and the route line's width rule.
#include "libqeld/proxy/route_arrows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "libqeld/map/units.h"
#include "libqeld/proxy/route_layer_proxy.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace proxy {
namespace {

using nav::routing::RouteInstruction;
using nav::routing::RoutePath;
using harness::InstructionAt;
using harness::RouteNode;
using harness::RoutePathBuilder;

constexpr int32_t kX0 = 1000;

// Map x of route distance d on the straight layout.
double XAt(double d) { return kX0 + d / map::units::kMetersPerUnit; }

class RouteArrowsTest : public memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    route_.reset();
    nav::routing::DestroyValidInstructionsMap();
    MemoryManagerFixture::TearDown();
  }

  // 200 m, then `gap` m, then 200 m; a maneuver after each of the first two
  // segments (objects and actions as given), then the destination.
  void Build(float gap, int32_t first_action, int32_t first_object, int32_t second_action, int32_t second_object) {
    route_ = std::make_unique<RoutePath>();
    RoutePathBuilder builder;
    builder.Start(RouteNode(0))
        .Segment(RouteNode(1), 200, 20)
        .Segment(RouteNode(2), gap, 5)
        .Segment(RouteNode(3), 200, 20)
        .Instruction(first_action, RouteInstruction::kDirectionRight, 0, first_object, 0, 1)
        .Instruction(second_action, RouteInstruction::kDirectionLeft, 0, second_object, 1, 2)
        .Destination()
        .Straight(kX0, 10);
    ASSERT_EQ(kErrNone, builder.Build(route_.get()));
  }

  std::unique_ptr<RoutePath> route_;
};

TEST_F(RouteArrowsTest, NearManeuversShareAnArrow) {
  constexpr int32_t kGo = RouteInstruction::kActionGo;
  constexpr int32_t kEnter = RouteInstruction::kActionEnter;
  constexpr int32_t kExit = RouteInstruction::kActionExit;
  constexpr int32_t kRoad = RouteInstruction::kObjectRoad;
  constexpr int32_t kRoundabout = RouteInstruction::kObjectRightRoundabout;
  constexpr int32_t kLeftRoundabout = RouteInstruction::kObjectLeftRoundabout;
  struct Case {
    const char* what;
    float gap;
    int32_t first_action, first_object, second_action, second_object;
    bool joined;
  };
  const Case cases[] = {
      {"40 m apart", 40, kGo, kRoad, kGo, kRoad, true},
      {"100 m apart", 100, kGo, kRoad, kGo, kRoad, false},
      // Either side of the short-segment limit (lengths are whole map units).
      {"57 m apart", 57, kGo, kRoad, kGo, kRoad, true},
      {"63 m apart", 63, kGo, kRoad, kGo, kRoad, false},
      // The lead point falls on a segment before the one the arrow ends in.
      {"10 m apart", 10, kGo, kRoad, kGo, kRoad, true},
      {"roundabout entry and exit", 150, kEnter, kRoundabout, kExit, kRoundabout, true},
      {"left roundabout", 150, kEnter, kLeftRoundabout, kExit, kLeftRoundabout, true},
      {"roundabout then a road", 150, kEnter, kRoundabout, kGo, kRoad, false},
      {"road then a roundabout exit", 150, kGo, kRoad, kExit, kRoundabout, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.gap, c.first_action, c.first_object, c.second_action, c.second_object);
    const RoutePath::Instruction first = InstructionAt(*route_, 0);
    const RoutePath::Instruction second = InstructionAt(*route_, 1);
    const ArrowSpan span = InstructionSpan(*route_, first, true);
    EXPECT_EQ(first, span.first);
    EXPECT_EQ(c.joined ? second : first, span.last);
    // The first maneuver is the second segment's start, the second the
    // third's.
    const float m1 = harness::SegmentAt(*route_, 1)->element.distance;
    const float m2 = harness::SegmentAt(*route_, 2)->element.distance;
    EXPECT_NEAR(m1 - 15, span.from, 0.01f);
    EXPECT_NEAR((c.joined ? m2 : m1) + 15, span.to, 0.01f);
    // Without joining every arrow is its own.
    EXPECT_EQ(first, InstructionSpan(*route_, first, false).last);
  }
}

TEST_F(RouteArrowsTest, TheDestinationEndsItsArrowAndNothingJoinsPastIt) {
  Build(100, RouteInstruction::kActionGo, RouteInstruction::kObjectRoad, RouteInstruction::kActionGo,
        RouteInstruction::kObjectRoad);
  const RoutePath::Instruction destination = InstructionAt(*route_, 2);
  const ArrowSpan span = InstructionSpan(*route_, destination, true);
  EXPECT_EQ(destination, span.last);
  EXPECT_NEAR(route_->length - 15.0f, span.from, 0.01f);
  EXPECT_NEAR(route_->length, span.to, 0.01f);
  EXPECT_NEAR(harness::SegmentAt(*route_, 1)->element.distance, ManeuverDistance(*route_, InstructionAt(*route_, 0)),
              0.01f);
  EXPECT_NEAR(route_->length, ManeuverDistance(*route_, destination), 0.01f);
}

TEST_F(RouteArrowsTest, StretchFollowsTheRouteAndStopsAtItsRoom) {
  Build(100, RouteInstruction::kActionGo, RouteInstruction::kObjectRoad, RouteInstruction::kActionGo,
        RouteInstruction::kObjectRoad);
  geometry::Path<float> path;
  ASSERT_EQ(kErrNone, path.Construct(200));
  // Across the first segment boundary, relative to (kX0, 0).
  ASSERT_EQ(kErrNone, RouteStretch(*route_, 185, 215, kX0, 0, &path));
  ASSERT_GE(path.GetPointCount(), 3u);
  EXPECT_NEAR(XAt(185) - kX0, path.GetPoint(0).x, 0.05);
  EXPECT_NEAR(XAt(215) - kX0, path.GetPoint(path.GetPointCount() - 1).x, 0.05);
  for (uint32_t i = 1; i < path.GetPointCount(); ++i) {
    EXPECT_GT(path.GetPoint(i).x, path.GetPoint(i - 1).x) << "in route order, no repeats";
    EXPECT_NEAR(0.0, path.GetPoint(i).y, 0.01);
  }
  EXPECT_EQ(kErrArgument, RouteStretch(*route_, 20, 10, 0, 0, &path));

  // The whole route into three points of room: cut, nothing written past.
  geometry::Path<float> small;
  ASSERT_EQ(kErrNone, small.Construct(3));
  ASSERT_EQ(kErrNone, RouteStretch(*route_, 0, route_->length, 0, 0, &small));
  EXPECT_EQ(3u, small.GetPointCount());

  double x = 0;
  double y = 0;
  ASSERT_TRUE(RoutePointAt(*route_, 250, &x, &y));
  EXPECT_NEAR(XAt(250), x, 0.05);
  ASSERT_TRUE(RoutePointAt(*route_, route_->length + 100, &x, &y));
  EXPECT_NEAR(XAt(route_->length), x, 0.05) << "past the end: the last point";
}

TEST(RouteLineWidthTest, ClassSevenWidthWithAMinimum) {
  struct Case {
    uint32_t dpi;
    bool wide;
    double altitude;
    float resolution;
    float pixels;
  };
  // 6 m x 0.8372875 units per metre x s / a, at least pt(0.75) (pt(1.5)
  // for the active route in overview).
  const Case cases[] = {
      {72, false, 4, 4, 6 * 0.8372875f},  {72, false, 1000, 4, 1}, {72, true, 1000, 4, 2},
      {320, false, 1000, 17, 3},          {320, true, 1000, 17, 7}, {320, true, 2, 17, 6 * 0.8372875f * 17 / 2},
  };
  for (const Case& c : cases) {
    RouteLineWidth width;
    width.dpi = c.dpi;
    width.wide = c.wide;
    EXPECT_NEAR(c.pixels, width.PixelsAt(c.altitude, c.resolution), 0.001) << c.dpi << " " << c.altitude;
  }
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

// Route interpolation: refusals, moves within and across segments, the end
// of the route, moving back, and a walk in 1 m steps compared with a road
// interpolation over the same points as one polyline.
#include "libqeld/nav/route_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "libqeld/map/units.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace nav {
namespace {

using routing::RoutePath;
using harness::RouteNode;
using harness::RoutePathBuilder;
using harness::SegmentAt;

// Drives a RouteInterpolation over small built routes and checks the segment, position and route
// distance it reports after each move. A test builds a route, hands it to SetRoute with a start
// distance, and then moves with Forward, Backward or MoveTo; without a route these calls are
// refused. Expected positions come from XAt on the straight layout, from the last geometry point,
// or from a RoadInterpolation walking the same points. TearDown destroys the instructions map
// before the base fixture is torn down.
class RouteInterpolationTest : public memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    routing::DestroyValidInstructionsMap();
    MemoryManagerFixture::TearDown();
  }

  // Three segments of about 100, 50 and 150 m along the equator, points
  // every 20 m.
  void Build(RoutePath* route, float start_offset = 0.0f) {
    RoutePathBuilder builder;
    builder.Start(RouteNode(0))
        .Segment(RouteNode(1), 100, 10)
        .Segment(RouteNode(2), 50, 5)
        .Segment(RouteNode(3), 150, 15)
        .Straight(1000, 20)
        .StartOffset(start_offset);
    // ASSERT_EQ returns from the function it stands in and so needs a void one; the route
    // therefore comes back through the pointer.
    ASSERT_EQ(kErrNone, builder.Build(route));
  }

  // The x of route distance d on the straight layout.
  static double XAt(double d) { return 1000.0 + d / map::units::kMetersPerUnit; }
};

TEST_F(RouteInterpolationTest, RefusalsWithoutARouteOrWithABadStart) {
  RouteInterpolation line;
  EXPECT_EQ(kErrRouteInterpolationNoRoute, line.Forward(1.0f));
  EXPECT_EQ(kErrRouteInterpolationNoRoute, line.Backward(1.0f));
  EXPECT_EQ(kErrRouteInterpolationNoRoute, line.MoveTo(1.0f));
  routing::RouteSegmentIterator out = nullptr;
  // The missing route is reported even though the segment passed in is null as well.
  EXPECT_EQ(kErrRouteInterpolationNoRoute, line.FindRouteSegment(nullptr, 0.0f, &out));

  RoutePath route;
  Build(&route);
  // SetRoute takes the start by pointer, so a negative start and a null one are separate refusals.
  const float minus_one = -1.0f;
  const float zero = 0.0f;
  EXPECT_EQ(kErrArgument, line.SetRoute(&route, &minus_one));
  EXPECT_EQ(kErrArgument, line.SetRoute(&route, nullptr));
  EXPECT_EQ(kErrArgument, line.SetRoute(nullptr, &zero));
  RoutePath empty;
  ASSERT_EQ(kErrNone, empty.Construct());
  // A constructed route without segments is refused just like a null one.
  EXPECT_EQ(kErrArgument, line.SetRoute(&empty, &zero));
  // None of the refused calls may leave its route behind in the object.
  EXPECT_EQ(nullptr, line.GetRoute());
}

TEST_F(RouteInterpolationTest, ForwardCarriesTheRestOntoTheNextSegments) {
  RoutePath route;
  Build(&route);
  RouteInterpolation line;
  const float start = 30.0f;
  ASSERT_EQ(kErrNone, line.SetRoute(&route, &start));
  EXPECT_EQ(SegmentAt(route, 0), line.GetCurrentSegment());
  // The tolerance is in map units, about 1.2 m each at the equator, while the route distance below
  // is in metres.
  EXPECT_NEAR(XAt(30), line.GetX(), 1.0);
  EXPECT_NEAR(30.0f, line.GetRouteDistance(), 0.01f);

  // A segment's distance is where it starts along the route, not its length: about 100 for segment
  // 1 and 150 for segment 2.
  const float s1 = SegmentAt(route, 1)->element.distance;
  // With s1 near 100 this moves 80 m from 30 to 110: 70 m use up segment 0 and the remaining 10 m
  // are carried into segment 1. GetCurrentDistance counts from the segment's start,
  // GetRouteDistance from the route's.
  ASSERT_EQ(kErrNone, line.Forward(s1 - 30.0f + 10.0f));  // across the first boundary
  EXPECT_EQ(SegmentAt(route, 1), line.GetCurrentSegment());
  EXPECT_NEAR(10.0f, line.GetCurrentDistance(), 0.01f);
  EXPECT_NEAR(XAt(s1 + 10), line.GetX(), 1.0);

  const float s2 = SegmentAt(route, 2)->element.distance;
  // About 140 m from 110 to 250, which is 100 m into the last segment.
  ASSERT_EQ(kErrNone, line.Forward(s2 - s1 - 10.0f + 100.0f));  // across the second
  EXPECT_EQ(SegmentAt(route, 2), line.GetCurrentSegment());
  EXPECT_NEAR(s2 + 100.0f, line.GetRouteDistance(), 0.01f);
}

TEST_F(RouteInterpolationTest, BeyondTheEndStaysOnTheLastPoint) {
  RoutePath route;
  Build(&route);
  RouteInterpolation line;
  const float start = 0.0f;
  ASSERT_EQ(kErrNone, line.SetRoute(&route, &start));
  const geometry::Path<int>* last = route.Last()->element.geometry;
  // The reference points into the route's own geometry, so it is valid only as long as the route
  // is.
  const geometry::Point3D<int>& end = last->GetPoint(last->GetPointCount() - 1);

  ASSERT_EQ(kErrNone, line.MoveTo(route.length + 500.0f));
  EXPECT_TRUE(line.IsAtEnd());
  EXPECT_NEAR(end.x, line.GetX(), 0.01);
  EXPECT_NEAR(end.y, line.GetY(), 0.01);
  ASSERT_EQ(kErrNone, line.Forward(10.0f));  // nothing happens at the end
  EXPECT_NEAR(end.x, line.GetX(), 0.01);
  EXPECT_NEAR(route.length, line.GetRouteDistance(), 0.01f);

  // Forward from within the route past its end.
  ASSERT_EQ(kErrNone, line.MoveTo(10.0f));
  EXPECT_FALSE(line.IsAtEnd());
  // Starting at 10 m, this overshoots the end by 10 m after crossing both boundaries.
  ASSERT_EQ(kErrNone, line.Forward(route.length));
  EXPECT_TRUE(line.IsAtEnd());
  EXPECT_NEAR(end.x, line.GetX(), 0.01);
  // And from within the last segment.
  ASSERT_EQ(kErrNone, line.MoveTo(route.length - 5.0f));
  EXPECT_EQ(route.Last(), line.GetCurrentSegment());
  // Only 5 m are left, so the end is reached here without any change of segment.
  ASSERT_EQ(kErrNone, line.Forward(6.0f));
  EXPECT_TRUE(line.IsAtEnd());
  EXPECT_NEAR(end.x, line.GetX(), 0.01);
}

TEST_F(RouteInterpolationTest, BackwardFromTheEndAndNeverBeforeTheStartOffset) {
  RoutePath route;
  Build(&route, 12.0f);
  RouteInterpolation line;
  const float start = route.startOffset;
  ASSERT_EQ(kErrNone, line.SetRoute(&route, &start));
  ASSERT_EQ(kErrNone, line.MoveTo(route.length + 1.0f));
  ASSERT_TRUE(line.IsAtEnd());
  // The 1 m overshoot of MoveTo is not remembered: 20 m back from the end gives length - 20, not
  // length - 19.
  ASSERT_EQ(kErrNone, line.Backward(20.0f));
  EXPECT_FALSE(line.IsAtEnd());
  EXPECT_NEAR(route.length - 20.0f, line.GetRouteDistance(), 0.01f);
  EXPECT_NEAR(XAt(route.length - 20.0f), line.GetX(), 1.0);
  // Far more than the roughly 300 m of route, so the move stops at the start offset of 12 m rather
  // than at 0.
  ASSERT_EQ(kErrNone, line.Backward(10000.0f));
  EXPECT_EQ(SegmentAt(route, 0), line.GetCurrentSegment());
  EXPECT_NEAR(12.0f, line.GetRouteDistance(), 0.01f);
  EXPECT_NEAR(XAt(12), line.GetX(), 1.0);
}

TEST_F(RouteInterpolationTest, FindRouteSegmentByDistance) {
  RoutePath route;
  Build(&route);
  RouteInterpolation line;
  const float start = 0.0f;
  ASSERT_EQ(kErrNone, line.SetRoute(&route, &start));
  const float s1 = SegmentAt(route, 1)->element.distance;
  struct Case {
    float x;
    int32_t expected;  // -1: the end
  };
  // A segment owns its start but not its end: s1 itself already belongs to segment 1, and the
  // route length belongs to no segment.
  const Case cases[] = {{0.0f, 0}, {s1 - 0.01f, 0}, {s1, 1}, {route.length - 0.01f, 2},
                        {route.length, -1}, {route.length + 1.0f, -1}};
  for (const Case& c : cases) {
    routing::RouteSegmentIterator out = nullptr;
    ASSERT_EQ(kErrNone, line.FindRouteSegment(route.First(), c.x, &out));
    // Zero() is the list's end marker, the same one that stops the loops over segments; -1 must be
    // sorted out before the cast to unsigned.
    EXPECT_EQ(c.expected < 0 ? route.Zero() : SegmentAt(route, static_cast<uint32_t>(c.expected)), out)
        << c.x;
  }
}

// The same walk along the whole route and along one polyline of all its
// points agrees at every metre.
TEST_F(RouteInterpolationTest, OneMetreStepsMatchTheWholePolyline) {
  RoutePath route;
  RoutePathBuilder builder;
  builder.Start(RouteNode(0));
  // Uneven lengths of about 20, 33, 46, 19 m and so on make the 1 m steps meet the boundaries at
  // varying offsets.
  for (uint32_t i = 1; i <= 20; ++i) builder.Segment(RouteNode(i), 7.0f + (i * 13) % 40, 1);
  builder.Straight(-50000, 3);
  ASSERT_EQ(kErrNone, builder.Build(&route));
  RoadInterpolation whole;
  uint32_t points = 0;
  // Points shared by neighbouring segments are counted twice here, so the capacity is at least
  // what AddPath needs after skipping repeats.
  for (auto s = route.First(); s != route.Zero(); s = s->next) points += s->element.geometry->GetPointCount();
  ASSERT_EQ(kErrNone, whole.Construct(points));
  for (auto s = route.First(); s != route.Zero(); s = s->next) {
    ASSERT_EQ(kErrNone, whole.AddPath(*s->element.geometry, false));  // shared ends are skipped
  }
  RouteInterpolation line;
  const float start = 0.0f;
  ASSERT_EQ(kErrNone, line.SetRoute(&route, &start));
  ASSERT_EQ(kErrNone, whole.MoveTo(0.0f));
  // The steps add up to more than 2 m beyond the route length, so the comparison also covers both
  // lines resting on the last point.
  for (int step = 0; step < static_cast<int>(route.length) + 3; ++step) {
    ASSERT_EQ(kErrNone, line.Forward(1.0f));
    ASSERT_EQ(kErrNone, whole.Forward(1.0f));
    ASSERT_NEAR(whole.GetX(), line.GetX(), 0.01) << step;
    ASSERT_NEAR(whole.GetY(), line.GetY(), 0.01) << step;
  }
  EXPECT_TRUE(line.IsAtEnd());
}

}  // namespace
}  // namespace nav
}  // namespace libqeld

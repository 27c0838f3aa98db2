// The route junction: the roads at a route's node, its capacity, the
// storage it keeps between loads and the references it holds.
#include "libqeld/nav/routing/route_junction.h"

#include <gtest/gtest.h>

#include "libqeld/map/graph/leaf_graph.h"
#include "tests/libqeld/nav/routing/instructions/junction_scenario.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

class RouteJunctionTest : public InstructionsFixture {
 protected:
  // A crossroads of four roads; the route from the west turns south. The
  // western road has a shape point every 20 m.
  void SetUp() override {
    InstructionsFixture::SetUp();
    w = s.Node(270, 200);
    e = s.Node(90, 200);
    n = s.Node(0, 200);
    south = s.Node(180, 200);
    RoadSpec shaped = Street("Main");
    for (int i = 1; i < 10; ++i) shaped.shape.push_back({90.0, i * 20.0});
    s.Road(w, 0, shaped);
    s.Road(0, e, Street("Main"));
    s.Road(n, 0, Street("Side"));
    s.Road(0, south, Street("Side"));
    Load(s);
    route_ = Route({w, 0, south});
  }
  JunctionScenario s;
  uint32_t w, e, n, south;
};

TEST_F(RouteJunctionTest, LoadsEveryRoadAtTheNode) {
  RouteJunction junction;
  ASSERT_EQ(kErrNone, junction.Construct(4));
  ASSERT_EQ(kErrNone, junction.Load(route_.get(), route_->First()));
  EXPECT_EQ(4u, junction.count);
  EXPECT_EQ(EngineNode(0, 0), junction.node);
  ASSERT_NE(nullptr, junction.Predecessor());
  ASSERT_NE(nullptr, junction.Successor());
  // Polylines run away from the node: the predecessor's ends in the west.
  const geometry::Path<int>& back = *junction.Predecessor()->geometry;
  EXPECT_EQ(11u, back.GetPointCount());
  EXPECT_EQ(s.network.nodes[0].at.x, back.GetPoint(0).x);
  EXPECT_EQ(s.network.nodes[w].at.x, back.GetPoint(10).x);
  EXPECT_EQ(s.network.nodes[south].at.y, junction.Successor()->geometry->GetPoint(1).y);
  EXPECT_FALSE(junction.Predecessor()->streetNameIds.IsEmpty());
  EXPECT_NE(junction.Predecessor()->streetNameIds.First()->element,
            junction.Successor()->streetNameIds.First()->element);
  // The last segment: no successor.
  ASSERT_EQ(kErrNone, junction.Load(route_.get(), route_->Last()));
  EXPECT_EQ(nullptr, junction.Successor());
  EXPECT_EQ(1u, junction.count);
}

TEST_F(RouteJunctionTest, OneEdgeMoreThanTheCapacityIsRefusedAndLeaksNoReference) {
  RouteJunction junction;
  ASSERT_EQ(kErrNone, junction.Construct(3));
  EXPECT_EQ(kErrRouteJunctionNoCapacity, junction.Load(route_.get(), route_->First()));
  EXPECT_EQ(157, static_cast<int>(kErrRouteJunctionNoCapacity));
  // The refused load filled every record it had; Clear releases them all.
  junction.Clear();
  for (uint32_t i = 0; i < junction.capacity; ++i) {
    EXPECT_EQ(nullptr, junction.neighbors[i].leafGraph) << i;
    EXPECT_EQ(nullptr, junction.neighbors[i].edge) << i;
  }
  // A refused load followed by the destructor (asan: nothing leaks).
  RouteJunction other;
  ASSERT_EQ(kErrNone, other.Construct(3));
  EXPECT_EQ(kErrRouteJunctionNoCapacity, other.Load(route_.get(), route_->First()));
}

TEST_F(RouteJunctionTest, RefusesMisuse) {
  RouteJunction junction;
  EXPECT_EQ(kErrNotConstructed, junction.Load(route_.get(), route_->First()));
  EXPECT_EQ(kErrArgument, junction.Construct(0));
  ASSERT_EQ(kErrNone, junction.Construct(4));
  EXPECT_EQ(kErrAlreadyConstructed, junction.Construct(4));
  EXPECT_EQ(kErrArgument, junction.Load(nullptr, route_->First()));
  EXPECT_EQ(kErrArgument, junction.Load(route_.get(), route_->Zero()));
}

TEST_F(RouteJunctionTest, ReloadsKeepOneNamesReaderPerMapAndTheirPolylineStorage) {
  RouteJunction junction;
  ASSERT_EQ(kErrNone, junction.Construct(4));
  ASSERT_EQ(kErrNone, junction.Load(route_.get(), route_->First()));
  const uint32_t predecessor = junction.predecessor;
  const geometry::Path<int>* storage = junction.neighbors[predecessor].geometry;
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(kErrNone, junction.Load(route_.get(), i % 2 == 0 ? route_->Last() : route_->First()));
  }
  EXPECT_EQ(1u, junction.GetNamesReaderCount());
  // The record that held the long polyline holds the short one now, in the
  // same storage.
  ASSERT_EQ(kErrNone, junction.Load(route_.get(), route_->Last()));
  ASSERT_LT(predecessor, junction.capacity);
  if (junction.neighbors[predecessor].geometry != nullptr && predecessor < junction.count) {
    EXPECT_EQ(storage, junction.neighbors[predecessor].geometry);
  }
  EXPECT_EQ(2u, junction.Predecessor()->geometry->GetPointCount());
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

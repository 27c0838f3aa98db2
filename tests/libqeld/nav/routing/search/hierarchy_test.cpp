// The search over hand-written hierarchy records (the test kit's two-leaf
// network): a level-2 shortcut that unpacks into level-1 shortcuts and then
// into base edges across a leaf border, a one-way level-1 shortcut over a
// ferry, and hop lists that do not lead where their shortcut goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/libqeld/nav/routing/search/search_fixture.h"
#include "tools/formats/road_network_builder.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using formats::TwoLeafNodes;

class HierarchyTest : public SearchFixture {
 protected:
  static map::NodeId Node(uint32_t leaf, uint32_t index) {
    map::NodeId id;
    id.Set(index, leaf, 1);
    return id;
  }

  void StartWith(const formats::RoadNetworkBuilder& net) {
    formats::RoadMapBuilder builder("");
    ASSERT_EQ(kErrNone, net.Build(&builder));
    Open(builder, 1);
    Start();
  }

  ErrorType Route(const map::NodeId& a, const map::NodeId& b, uint8_t avoid, TestHnr* job) {
    Itinerary itinerary;
    itinerary.test_mode = true;
    itinerary.avoid = avoid;
    EXPECT_EQ(kErrNone, job->Construct());
    ErrorType error = job->PrepareTest(&itinerary, &a, &b);
    if (error == kErrNone) error = job->Run();
    return error;
  }

  // "leaf:node" of every segment's end, in driving order.
  static std::string Ends(const RoutePath& path) {
    std::string text;
    for (const RouteSegment& segment : path) {
      text += (text.empty() ? "" : " ") + std::to_string(segment.endNode.GetLeafId()) + ":" +
              std::to_string(segment.endNode.GetNodeIndex());
    }
    return text;
  }
};

TEST_F(HierarchyTest, LevelTwoShortcutUnpacksIntoBaseEdgesAcrossTheLeafBorder) {
  StartWith(formats::TwoLeafNetwork("mapA"));
  for (uint8_t avoid : {0, 7}) {
    TestHnr job;
    ASSERT_EQ(kErrNone, Route(Node(10, TwoLeafNodes::kP), Node(11, TwoLeafNodes::kT), avoid, &job));
    const RoutePath* path = job.GetSolution()->GetRoutePath(0);
    ASSERT_NE(nullptr, path);
    // p -(2)-> t over p -(1)-> r -(1)-> t over p-q, q-r, r-s, s-t.
    EXPECT_EQ(900u, path->weight);
    EXPECT_EQ(0u, path->avoidedWeight);  // the shortcut carries no penalty fields
    EXPECT_EQ("10:1 10:2 10:3 11:0", Ends(*path));
    EXPECT_EQ(Node(10, TwoLeafNodes::kP), path->startNode);
    // Cumulative base weights (Fastest: time): p-q 250, q-r 100, r-s 100.
    std::vector<float> times;
    for (const RouteSegment& segment : *path) times.push_back(segment.time);
    EXPECT_EQ((std::vector<float>{0.0f, 250.0f, 350.0f, 450.0f}), times);
    // e0 carries a forward neighbour path: the first segment is marked.
    EXPECT_TRUE((path->First()->element.flags & RouteSegment::kHasRestrictions) != 0);
  }
}

TEST_F(HierarchyTest, OneWayShortcutOverAFerry) {
  StartWith(formats::TwoLeafNetwork("mapA"));
  TestHnr job;
  ASSERT_EQ(kErrNone, Route(Node(10, TwoLeafNodes::kW), Node(10, TwoLeafNodes::kV), 0, &job));
  const RoutePath* path = job.GetSolution()->GetRoutePath(0);
  EXPECT_EQ(120u, path->weight);
  EXPECT_EQ("10:6", Ends(*path));
}

// A start whose every edge is closed to cars (a: only the footpath a-b):
// the search leaves it over the closed road, and from b, reached that way,
// it takes open roads only in their direction, so the one-way street c -> b
// is not driven backwards: the way to c goes round by d (300), not b -> c
// (200).
TEST_F(HierarchyTest, LeavingAClosedStartKeepsOneWayStreets) {
  formats::RoadNetworkBuilder net("closed");
  net.DatasetCodes("CLO", "XXX");
  formats::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12);
  const uint32_t a = leaf.Node(100, 100), b = leaf.Node(400, 100), c = leaf.Node(700, 100), d = leaf.Node(400, 400);
  leaf.Edge(formats::EdgeModel::InLeaf(a, b).AttributeMask(2));
  leaf.Edge(formats::EdgeModel::InLeaf(c, b).Direction('F'));
  leaf.Edge(formats::EdgeModel::InLeaf(b, d));
  leaf.Edge(formats::EdgeModel::InLeaf(d, c));
  StartWith(net);
  TestHnr job;
  ASSERT_EQ(kErrNone, Route(Node(10, a), Node(10, c), 0, &job));
  const RoutePath* path = job.GetSolution()->GetRoutePath(0);
  EXPECT_EQ(300u, path->weight);
  EXPECT_EQ("10:1 10:3 10:2", Ends(*path));
}

TEST_F(HierarchyTest, HopListsThatMissTheShortcutsEndAreDecompressErrors) {
  struct Case {
    const char* name;
    std::vector<uint16_t> hops;  // of the shortcut w-v
  };
  const Case cases[] = {
      {"leads elsewhere", {1}},
      {"no hops", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formats::RoadNetworkBuilder net = formats::TwoLeafNetwork("mapA");
    for (formats::HnrVariant variant : {formats::kShortest, formats::kFastest, formats::kPedestrian}) {
      net.Leaf(10).Hops(variant, {{0, 0}, {0, 1}, {0, 1}, c.hops});
    }
    StartWith(net);
    TestHnr job;
    EXPECT_EQ(kErrRoutingDecompressError, Route(Node(10, TwoLeafNodes::kW), Node(10, TwoLeafNodes::kV), 0, &job));
    Stop();
  }
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

// Synthetic networks written as products and read back through the engine:
// the map opens and registers, and the base graph of every leaf holds the
// model's edges with their weights, directions and twins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/synthetic.h"

namespace roadmapgen {
namespace testing {
namespace {

using SyntheticProductTest = ProductCheck;

TEST_F(SyntheticProductTest, SmallNetworkInOneLeaf) {
  AssemblyOptions options;
  options.max_leaf_nodes = 1000;
  CheckProduct(Synthetic(50, 1), options);
}

TEST_F(SyntheticProductTest, SmallNetworkSplitIntoLeaves) {
  AssemblyOptions options;
  options.max_leaf_nodes = 16;
  CheckProduct(Synthetic(50, 2), options);
}

TEST_F(SyntheticProductTest, TwoThousandNodes) {
  AssemblyOptions options;
  options.max_leaf_nodes = 200;
  CheckProduct(Synthetic(2000, 3), options);
}

// Written by the tool once per build tree.
TEST_F(SyntheticProductTest, FiftyThousandNodesFromTheTool) {
  CheckFile(Synthetic(50000, 5), AssemblyOptions(), std::string(ROADMAPGEN_FIXTURE_DIR) + "/synthetic50000.map");
}

TEST_F(SyntheticProductTest, TwoBorderingMaps) {
  Network west, east;
  SyntheticPair(400, 7, &west, &east);
  std::vector<Point> west_border, east_border;
  for (const Node& node : west.nodes) {
    if (node.border) west_border.push_back(node.at);
  }
  for (const Node& node : east.nodes) {
    if (node.border) east_border.push_back(node.at);
  }
  ASSERT_FALSE(west_border.empty());
  EXPECT_EQ(west_border, east_border);
  EXPECT_EQ("SYE", west.neighbours);
  EXPECT_EQ("SYW", east.neighbours);
  AssemblyOptions options;
  options.max_leaf_nodes = 64;
  CheckProduct(west, options, 1);
  CheckProduct(east, options, 2);
}

TEST_F(SyntheticProductTest, FormatLimitsAreCheckedBeforeWriting) {
  // 256 edges at one node.
  Network star;
  star.nodes.push_back(Node{Point{1000, 1000}, false});
  for (int i = 0; i < 256; ++i) {
    star.nodes.push_back(Node{Point{1000 + (i % 16) * 40, 2000 + (i / 16) * 40}, false});
    Edge edge;
    edge.from = 0;
    edge.to = static_cast<uint32_t>(i + 1);
    star.edges.push_back(edge);
  }
  testkit::RoadMapBuilder out("");
  EXPECT_EQ(libqeld::kErrOverflow, Assemble(star, AssemblyOptions(), &out, nullptr));
  star.edges.pop_back();
  EXPECT_EQ(kErrNone, Assemble(star, AssemblyOptions(), &out, nullptr));
  // A level outside 0-8.
  star.edges[0].level = 9;
  EXPECT_EQ(libqeld::kErrArgument, Assemble(star, AssemblyOptions(), &out, nullptr));
}

TEST_F(SyntheticProductTest, OutputIsByteIdenticalForEqualInput) {
  AssemblyOptions options;
  options.max_leaf_nodes = 32;
  testkit::RoadMapBuilder a(""), b("");
  ASSERT_EQ(kErrNone, Assemble(Synthetic(300, 9), options, &a, nullptr));
  ASSERT_EQ(kErrNone, Assemble(Synthetic(300, 9), options, &b, nullptr));
  EXPECT_EQ(a.Product().Build(), b.Product().Build());
  testkit::RoadMapBuilder c("");
  ASSERT_EQ(kErrNone, Assemble(Synthetic(300, 10), options, &c, nullptr));
  EXPECT_NE(a.Product().Build(), c.Product().Build());
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen

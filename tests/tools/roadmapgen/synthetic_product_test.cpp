// Synthetic networks written as products and read back through the engine:
// the map opens and registers, and the base graph of every leaf holds the
// model's edges with their weights, directions and twins.
#include <gtest/gtest.h>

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

#include "libqeld/map/graph/leaf_graph.h"

#include <gtest/gtest.h>

#include "tests/libqeld/map/graph/graph_fixture.h"

namespace libqeld {
namespace map {
namespace graph {
namespace testing {
namespace {

class LeafGraphTest : public GraphFixture {};

TEST_F(LeafGraphTest, LoadsTheBaseGraph) {
  StartManager();
  LeafGraph* graph = Graph(kMapA, 10, Profile::kFastest, 1);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(7u, graph->GetNodeCount());
  EXPECT_EQ(8u, graph->GetBaseEdgeCount());
  graph->Release();
}

}  // namespace
}  // namespace testing
}  // namespace graph
}  // namespace map
}  // namespace libqeld

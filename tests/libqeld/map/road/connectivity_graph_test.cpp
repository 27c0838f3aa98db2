// The connectivity graph of road maps: the built-in self test, the order in
// which bordering maps are inserted, removal, and a hub with more
// neighbours than a fixed search queue would hold.
#include "libqeld/map/connectivity_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace map {
namespace {

// The maps made by Map belong to the fixture. The graphs are locals of the test bodies, so they
// are gone before TearDown releases the maps, and the maps go before the base class is torn down.
class ConnectivityGraphTest : public memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    for (MockMapFile* map : maps_) map->Release();
    maps_.clear();
    MemoryManagerFixture::TearDown();
  }
  MockMapFile* Map(const char* identifiers, const char* neighbours) {
    // The number is the count of maps made so far plus one, so the first is 1 and no two maps of a
    // test share one.
    maps_.push_back(new MockMapFile(static_cast<uint16_t>(maps_.size() + 1), identifiers, neighbours));
    return maps_.back();
  }
  std::vector<MockMapFile*> maps_;
};

TEST_F(ConnectivityGraphTest, SelfTestPasses) { EXPECT_EQ(kErrNone, ConnectivityGraph::Test()); }

TEST_F(ConnectivityGraphTest, BordersJoinInEitherInsertionOrder) {
  struct Case {
    const char* name;
    std::vector<int> order;  // 0 P, 1 E, 2 F
    bool pf;
  };
  const Case cases[] = {
      {"P, E, F", {0, 1, 2}, true},
      {"E before P", {1, 0, 2}, true},
      {"P and F without E", {0, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // P and F do not name each other and are linked through E alone, which names both and is named
    // by both. No map carries AND, so naming it joins nothing, as the third case shows.
    MockMapFile* all[] = {Map("PRT", "ESP"), Map("ESP,GIB", "PRT,FRA,AND"), Map("FRA", "ESP,AND")};
    ConnectivityGraph graph;
    ASSERT_EQ(kErrNone, graph.Construct());
    for (int index : c.order) ASSERT_EQ(kErrNone, graph.Insert(all[index]));
    EXPECT_EQ(c.pf, graph.AreConnected(all[0], all[2]));
    EXPECT_EQ(c.pf, graph.AreConnected(all[2], all[0]));
  }
}

TEST_F(ConnectivityGraphTest, VerticesAndRemoval) {
  MockMapFile* p = Map("PRT", "ESP");
  MockMapFile* e = Map("ESP", "PRT");
  MockMapFile* alone = Map("", "");
  ConnectivityGraph graph;
  EXPECT_FALSE(graph.AreConnected(p, p));  // not constructed: no vertex
  ASSERT_EQ(kErrNone, graph.Construct());
  ASSERT_EQ(kErrNone, graph.Insert(p));
  // A repeated Insert succeeds without adding a vertex: five calls leave three. One Remove is then
  // enough for E, and the second finds nothing.
  ASSERT_EQ(kErrNone, graph.Insert(p));
  ASSERT_EQ(kErrNone, graph.Insert(e));
  ASSERT_EQ(kErrNone, graph.Insert(e));
  ASSERT_EQ(kErrNone, graph.Insert(alone));
  EXPECT_EQ(3u, graph.GetVertexCount());
  EXPECT_TRUE(graph.AreConnected(alone, alone));
  EXPECT_FALSE(graph.AreConnected(alone, p));
  EXPECT_TRUE(graph.AreConnected(p, e));
  ASSERT_EQ(kErrNone, graph.Remove(e));
  EXPECT_FALSE(graph.AreConnected(p, e));
  EXPECT_EQ(kErrNotFound, graph.Remove(e));
  // Inserted again, it borders P once more.
  ASSERT_EQ(kErrNone, graph.Insert(e));
  EXPECT_TRUE(graph.AreConnected(e, p));
}

TEST_F(ConnectivityGraphTest, TwoHundredMapsAroundOneHubAllConnect) {
  ConnectivityGraph graph;
  ASSERT_EQ(kErrNone, graph.Construct());
  // The hub names no neighbours; each spoke names HUB, and one side naming the other is enough for
  // a border.
  MockMapFile* hub = Map("HUB", "");
  ASSERT_EQ(kErrNone, graph.Insert(hub));
  std::vector<std::string> codes;
  // The codes are complete before the first c_str() is taken, because a growing vector could move
  // the strings.
  for (int i = 0; i < 200; ++i) codes.push_back("M" + std::to_string(i));
  std::vector<MockMapFile*> spokes;
  for (const std::string& code : codes) {
    spokes.push_back(Map(code.c_str(), "HUB"));
    ASSERT_EQ(kErrNone, graph.Insert(spokes.back()));
  }
  // From the last spoke: the hub, then 199 spokes queued at once.
  for (MockMapFile* spoke : spokes) {
    ASSERT_TRUE(graph.AreConnected(spokes.back(), spoke)) << spoke->GetProductId();
  }
  MockMapFile* outside = Map("OUT", "");
  ASSERT_EQ(kErrNone, graph.Insert(outside));
  EXPECT_FALSE(graph.AreConnected(spokes.front(), outside));
}

}  // namespace
}  // namespace map
}  // namespace libqeld

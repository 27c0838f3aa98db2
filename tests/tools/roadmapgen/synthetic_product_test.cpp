// Synthetic networks written as products and read back through the engine:
// the map opens and registers, and the base graph of every leaf holds the
// model's edges with their weights, directions and twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "libqeld/map/connectivity_graph.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/snap_candidate.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/pipeline.h"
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

// Leaves larger than 512 nodes: edges inside a leaf reach nodes more than
// 511 places away in its node table, and the layer header's node-delta
// groups grow to reach them.
TEST_F(SyntheticProductTest, LeavesOfThousandsOfNodes) {
  const Network network = Synthetic(3000, 4);
  AssemblyOptions options;
  options.max_leaf_nodes = 4096;
  Placement placement;
  formats::RoadMapBuilder builder("");
  ASSERT_EQ(kErrNone, Assemble(network, options, &builder, &placement));
  uint32_t farthest = 0;
  for (const Edge& edge : network.edges) {
    if (placement.node_leaf[edge.from] != placement.node_leaf[edge.to]) continue;
    const int64_t delta = int64_t{placement.node_index[edge.to]} - placement.node_index[edge.from];
    farthest = std::max<uint32_t>(farthest, static_cast<uint32_t>(delta < 0 ? -delta : delta));
  }
  EXPECT_GT(farthest, 511u);
  CheckMap(network, placement, OpenMap(builder, kMapId), kMapId);
}

TEST_F(SyntheticProductTest, TwoThousandNodes) {
  AssemblyOptions options;
  options.max_leaf_nodes = 200;
  CheckProduct(Synthetic(2000, 3), options);
}

// More street names than a codebook holds symbols, spread so that every
// leaf names streets of ids past 1024: strands are numbered per leaf, so the
// strand codebooks stay within the engine's limit and the product opens
// with every edge's street ids.
TEST_F(SyntheticProductTest, StreetNamesPastTheCodebookLimitStillOpen) {
  Network network = Synthetic(2000, 3);
  const uint32_t first = static_cast<uint32_t>(network.names.size());
  constexpr uint32_t kExtra = 1500;
  for (uint32_t i = 0; i < kExtra; ++i) network.names.push_back("Lane " + std::to_string(i));
  for (size_t e = 0; e < network.edges.size(); ++e) {
    if (network.edges[e].name >= 0) network.edges[e].name = static_cast<int32_t>(first + e % kExtra);
  }
  AssemblyOptions options;
  options.max_leaf_nodes = 200;
  CheckProduct(network, options);
}

// The leaf size the tool chooses: the smallest doubling of the default whose
// leaves with nodes the route search's leaf graph cache holds all at once,
// up to the network size where their graphs would outgrow the engine's
// budget; the default past it.
TEST_F(SyntheticProductTest, ChosenLeavesFitTheLeafGraphCache) {
  const auto routing_leaves = [](const Network& network, uint32_t leaf_nodes) {
    AssemblyOptions options;
    options.max_leaf_nodes = leaf_nodes;
    Placement placement;
    EXPECT_EQ(kErrNone, Place(network, options, &placement));
    size_t count = 0;
    for (const Placement::Leaf& leaf : placement.leaves) count += leaf.nodes.empty() ? 0 : 1;
    return count;
  };
  const size_t cache = libqeld::map::LeafGraphManager::kDefaultCapacity;
  const uint32_t today = AssemblyOptions().max_leaf_nodes;
  const struct {
    const char* what;
    Network network;
    bool grows;
  } cases[] = {
      {"few leaves already", Synthetic(2000, 3), false},
      {"20,000 nodes", Synthetic(20000, 5), true},
      {"past the limit", Synthetic(kCacheFittingNodes + 1, 5), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t chosen = CacheFittingLeafNodes(c.network, AssemblyOptions());
    if (!c.grows) {
      EXPECT_EQ(today, chosen);
      continue;
    }
    EXPECT_GT(chosen, today);
    EXPECT_LE(routing_leaves(c.network, chosen), cache);
    EXPECT_GT(routing_leaves(c.network, chosen / 2), cache);
  }
}

// Written by the tool once per build tree, in leaves of the size it chooses.
TEST_F(SyntheticProductTest, FiftyThousandNodesFromTheTool) {
  const Network network = Synthetic(50000, 5);
  AssemblyOptions options;
  options.max_leaf_nodes = CacheFittingLeafNodes(network, options);
  CheckFile(network, options, ROADMAPGEN_SYNTHETIC_PRODUCT);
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

// The twins as the engine reads them: each map's leaf graphs flag exactly
// the model's border nodes, from the geometry's node flag (which the base
// graph reads at nodes with stored edges only) and again from the hierarchy
// count word (every node); a border snap at a model border node finds one
// node in each map at distance 0, and none elsewhere; the two maps are
// joined in the connectivity graph.
TEST_F(SyntheticProductTest, BorderTwinsAsTheEngineReadsThem) {
  Network west, east;
  SyntheticPair(400, 7, &west, &east);
  AssemblyOptions options;
  options.max_leaf_nodes = 64;
  const Network* networks[2] = {&west, &east};
  MapFile* maps[2] = {nullptr, nullptr};
  libqeld::map::MapManager<libqeld::threading::NoLock> manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  for (int m = 0; m < 2; ++m) {
    const uint16_t id = static_cast<uint16_t>(m + 1);
    formats::RoadMapBuilder builder("");
    Placement placement;
    ASSERT_EQ(kErrNone, Assemble(*networks[m], options, &builder, &placement));
    maps[m] = OpenMap(builder, id);
    ASSERT_NE(nullptr, maps[m]);
    ASSERT_EQ(kErrNone, manager.Load(maps[m]));
    std::vector<bool> has_stored(networks[m]->nodes.size(), false);
    for (const Edge& edge : networks[m]->edges) has_stored[edge.from] = true;
    for (const Placement::Leaf& leaf : placement.leaves) {
      LeafGraph* graph = new LeafGraph();
      ASSERT_EQ(kErrNone, graph->ConstructOnMap(leaf.id, maps[m], Profile::kFastest));
      for (uint8_t set : {LeafGraph::kBaseGraph, LeafGraph::kHnrEdges}) {
        ASSERT_EQ(kErrNone, graph->LoadData(set));
        for (uint32_t index = 0; index < leaf.nodes.size(); ++index) {
          NodeId node;
          node.Set(index, leaf.id, id);
          LeafGraph::Node record;
          ASSERT_EQ(kErrNone, graph->GetNodeRecord(node, &record));
          const uint32_t model_node = leaf.nodes[index];
          const bool expected = networks[m]->nodes[model_node].border &&
                                (set == LeafGraph::kHnrEdges || has_stored[model_node]);
          EXPECT_EQ(expected, (record.flags & LeafGraph::kBorder) != 0)
              << "map " << id << " leaf " << leaf.id << " node " << index << " set " << int{set};
        }
      }
      graph->Release();
    }
  }
  const uint32_t radius = 8;
  const uint32_t capacity = 8;
  libqeld::map::BorderNodeCandidate found[8];
  uint32_t twins = 0;
  for (const Node& node : west.nodes) {
    uint32_t count = 0;
    const libqeld::map::units::Point2D point{node.at.x, node.at.y};
    ASSERT_EQ(kErrNone, manager.FindBorderSnapCandidates(point, &radius, found, &capacity, &count));
    if (!node.border) {
      EXPECT_EQ(0u, count);
      continue;
    }
    ++twins;
    ASSERT_EQ(2u, count);
    EXPECT_NE(found[0].nodeId.GetMapId(), found[1].nodeId.GetMapId());
    EXPECT_EQ(0u, found[0].squaredDistance);
    EXPECT_EQ(0u, found[1].squaredDistance);
  }
  EXPECT_GT(twins, 0u);
  libqeld::map::ConnectivityGraph connectivity;
  ASSERT_EQ(kErrNone, connectivity.Construct());
  ASSERT_EQ(kErrNone, connectivity.Insert(maps[0]));
  ASSERT_EQ(kErrNone, connectivity.Insert(maps[1]));
  EXPECT_TRUE(connectivity.AreConnected(maps[0], maps[1]));
  EXPECT_EQ(kErrNone, connectivity.Remove(maps[0]));
  EXPECT_EQ(kErrNone, connectivity.Remove(maps[1]));
  for (MapFile* map : maps) {
    EXPECT_EQ(kErrNone, manager.Unload(map));
    map->Release();
  }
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
  formats::RoadMapBuilder out("");
  EXPECT_EQ(libqeld::kErrOverflow, Assemble(star, AssemblyOptions(), &out, nullptr));
  star.edges.pop_back();
  EXPECT_EQ(kErrNone, Assemble(star, AssemblyOptions(), &out, nullptr));
  // A level outside 0-8.
  star.edges[0].level = 9;
  EXPECT_EQ(libqeld::kErrArgument, Assemble(star, AssemblyOptions(), &out, nullptr));
}

// Edges the product cannot hold are refused before anything is written:
// an edge of zero length (every point at one place) and names beyond the
// model's name tables. An edge whose ends meet but whose shape leaves
// them has a length and is kept.
// A new node at node 0's place and an edge to it from node 0 along `shape`.
void AddEdgeFromFirstNode(Network* n, std::vector<Point> shape) {
  n->nodes.push_back(Node{n->nodes[0].at, false});
  Edge edge;
  edge.from = 0;
  edge.to = static_cast<uint32_t>(n->nodes.size() - 1);
  edge.shape = std::move(shape);
  n->edges.push_back(edge);
}

TEST_F(SyntheticProductTest, EdgesWithoutLengthOrNameAreRefused) {
  struct Case {
    const char* what;
    void (*change)(Network* network);
    libqeld::ErrorType expected;
  };
  const Case cases[] = {
      {"both ends at one place", [](Network* n) { AddEdgeFromFirstNode(n, {}); }, libqeld::kErrArgument},
      {"its shape at the same place", [](Network* n) { AddEdgeFromFirstNode(n, {n->nodes[0].at, n->nodes[0].at}); },
       libqeld::kErrArgument},
      {"ends at one place, the shape away", [](Network* n) { AddEdgeFromFirstNode(n, {Point{1200, 1200}}); }, kErrNone},
      {"a name beyond the names", [](Network* n) { n->edges[1].name = 1; }, libqeld::kErrArgument},
      {"a local name beyond the local names", [](Network* n) { n->edges[1].local_names = {1}; },
       libqeld::kErrArgument},
  };
  for (const Case& c : cases) {
    Network network;
    network.nodes = {Node{Point{1000, 1000}, false}, Node{Point{1400, 1000}, false}, Node{Point{1000, 1400}, false}};
    network.edges.resize(2);
    network.edges[0].to = 1;
    network.edges[1].to = 2;
    network.names = {"Carrer Major"};
    network.local_names = {LocalName{33, "Rue Majeure"}};
    network.edges[0].name = 0;
    network.edges[0].local_names = {0};
    formats::RoadMapBuilder out("");
    ASSERT_EQ(kErrNone, Assemble(network, AssemblyOptions(), &out, nullptr)) << c.what;
    c.change(&network);
    EXPECT_EQ(c.expected, Assemble(network, AssemblyOptions(), &out, nullptr)) << c.what;
  }
}

// An edge whose shape bends into another leaf's box is found by a box
// search that reaches only that leaf: the leaf names the edge's leaf as an
// overlap neighbour and its index tag makes it an overlap candidate.
TEST_F(SyntheticProductTest, EdgesRunningIntoOtherLeavesAreFoundThere) {
  Network network;
  network.nodes = {Node{Point{0, 0}, false}, Node{Point{0, 1000}, false}, Node{Point{3000, 0}, false},
                   Node{Point{3000, 1000}, false}};
  Edge bent;
  bent.to = 1;
  bent.shape = {Point{2600, 300}, Point{2600, 700}};
  Edge straight;
  straight.from = 2;
  straight.to = 3;
  network.edges = {bent, straight};
  AssemblyOptions options;
  options.max_leaf_nodes = 2;
  formats::RoadMapBuilder builder("");
  Placement placement;
  ASSERT_EQ(kErrNone, Assemble(network, options, &builder, &placement));
  ASSERT_EQ(2u, placement.leaves.size());
  ASSERT_NE(placement.node_leaf[0], placement.node_leaf[2]);
  MapFile* map = OpenMap(builder, kMapId);
  ASSERT_NE(nullptr, map);
  const struct {
    uint32_t radius;
    uint32_t count;
  } cases[] = {{30, 0}, {100, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    // 40 units right of the bend, 360 from the other leaf's own edge, and
    // both radii short of the bent edge's own leaf.
    const libqeld::map::units::Point2D point{2640, 500};
    libqeld::map::SnapCandidate found[2];
    uint32_t count = 0;
    const uint32_t capacity = 2;
    const uint16_t levels = 0x0FFF;
    ASSERT_EQ(kErrNone, map->GetComplexLayer()->FindSnapCandidatesWithoutNames(point, &c.radius, &levels, found,
                                                                              &capacity, &count));
    ASSERT_EQ(c.count, count);
    if (count == 1) {
      EXPECT_EQ(1600u, found[0].squaredDistance);
      EXPECT_EQ(2600, found[0].snapPoint.x);
    }
  }
  map->Release();
  CheckProduct(network, options);
}

// The square of a placed leaf, from its quarter path.
struct Square {
  int64_t min_x;
  int64_t min_y;
  int64_t side;
};
Square SquareOf(const Placement& place, const std::string& path) {
  Square square{place.origin_x, place.origin_y, int64_t{1} << place.cell_log2};
  for (char digit : path) {
    square.side /= 2;
    square.min_x += ((digit - '0') & 1) * square.side;
    square.min_y += ((digit - '0') >> 1) * square.side;
  }
  return square;
}

// A snap search whose box lies inside `square` (at least `margin` units from
// its sides) at the middle of the part of a segment of `edge` inside it;
// false when no segment has such a part.
bool PointInside(const Network& network, const Edge& edge, const Square& square, int64_t margin,
                 libqeld::map::units::Point2D* point, uint32_t* radius) {
  std::vector<Point> points{network.nodes[edge.from].at};
  points.insert(points.end(), edge.shape.begin(), edge.shape.end());
  points.push_back(network.nodes[edge.to].at);
  for (size_t i = 1; i < points.size(); ++i) {
    // The segment clipped to the square, as parameters along it.
    const double ax = points[i - 1].x, ay = points[i - 1].y;
    const double dx = points[i].x - ax, dy = points[i].y - ay;
    double t0 = 0.0, t1 = 1.0;
    const double bounds[4][2] = {{-dx, ax - square.min_x},
                                 {dx, square.min_x + square.side - ax},
                                 {-dy, ay - square.min_y},
                                 {dy, square.min_y + square.side - ay}};
    bool inside = true;
    for (const auto& b : bounds) {
      if (b[0] == 0.0) {
        inside = inside && b[1] >= 0.0;
      } else if (b[0] < 0.0) {
        t0 = std::max(t0, b[1] / b[0]);
      } else {
        t1 = std::min(t1, b[1] / b[0]);
      }
    }
    if (!inside || t0 >= t1) continue;
    const double t = (t0 + t1) / 2;
    const int64_t x = static_cast<int64_t>(ax + t * dx), y = static_cast<int64_t>(ay + t * dy);
    const int64_t room = std::min({x - square.min_x, square.min_x + square.side - x, y - square.min_y,
                                   square.min_y + square.side - y}) - 1;
    if (room < margin) continue;
    *point = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    *radius = static_cast<uint32_t>(std::min<int64_t>(room, 64));
    return true;
  }
  return false;
}

// A quarter of the index without nodes that an edge runs across is an
// empty leaf naming the edge's leaf as a neighbour: a box search lying
// wholly inside it finds the edge. First a network made for it (two
// corners of the cell hold the nodes, one edge bends through an empty
// quarter), then every empty leaf of generated maps (the larger synthetic
// grids fill every quarter they split).
TEST_F(SyntheticProductTest, EdgesAcrossEmptyQuartersAreFoundInsideThem) {
  Network corners;
  corners.nodes = {Node{Point{0, 0}, false}, Node{Point{0, 100}, false}, Node{Point{3000, 3000}, false},
                   Node{Point{3000, 3100}, false}};
  Edge bent;
  bent.from = 1;
  bent.to = 3;
  bent.shape = {Point{200, 2800}};
  Edge near;
  near.from = 0;
  near.to = 1;
  Edge far;
  far.from = 2;
  far.to = 3;
  corners.edges = {near, bent, far};
  const struct {
    const char* what;
    Network network;
    uint32_t max_leaf_nodes;
  } cases[] = {
      {"two corners", corners, 2},
      {"50 nodes, leaves of 4", Synthetic(50, 2), 4},
      {"50 nodes, leaves of 2", Synthetic(50, 5), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AssemblyOptions options;
    options.max_leaf_nodes = c.max_leaf_nodes;
    formats::RoadMapBuilder builder("");
    Placement placement;
    ASSERT_EQ(kErrNone, Assemble(c.network, options, &builder, &placement));
    MapFile* map = OpenMap(builder, kMapId);
    ASSERT_NE(nullptr, map);
    uint32_t empty = 0;
    uint32_t searched = 0;
    for (const Placement::Leaf& leaf : placement.leaves) {
      if (!leaf.nodes.empty()) continue;
      ++empty;
      const Square square = SquareOf(placement, leaf.path);
      for (const Edge& edge : c.network.edges) {
        libqeld::map::units::Point2D point{0, 0};
        uint32_t radius = 0;
        if (!PointInside(c.network, edge, square, 2, &point, &radius)) continue;
        SCOPED_TRACE(::testing::Message() << "leaf " << leaf.id << " at " << point.x << "," << point.y);
        libqeld::map::SnapCandidate found[1];
        uint32_t count = 0;
        const uint32_t capacity = 1;
        const uint16_t levels = 0x0FFF;
        ASSERT_EQ(kErrNone, map->GetComplexLayer()->FindSnapCandidatesWithoutNames(point, &radius, &levels, found,
                                                                                  &capacity, &count));
        ASSERT_EQ(1u, count);
        // The point lies on the edge, up to its rounding to whole units
        // (and a snap to a segment end within √3).
        EXPECT_LE(found[0].squaredDistance, 9u);
        // The unfiltered walk of border snapping takes the empty leaf itself.
        libqeld::map::BorderNodeCandidate twins[1];
        uint32_t twin_count = 0;
        EXPECT_EQ(kErrNone, map->GetComplexLayer()->FindBorderSnapCandidates(point, &radius, twins, &capacity,
                                                                            &twin_count));
        ++searched;
        break;
      }
    }
    EXPECT_GT(empty, 0u);
    EXPECT_GT(searched, 0u);
    map->Release();
    // The engine reads the empty leaves like any other leaf.
    CheckProduct(c.network, options);
  }
}

// Every kind of restriction reaches the engine's base graph as neighbour
// paths on the forbidden edge's copy for the direction of travel.
TEST_F(SyntheticProductTest, TurnRestrictionsReadBackThroughTheEngine) {
  const Network network = Synthetic(2000, 3);
  uint32_t by_edges[5] = {0, 0, 0, 0, 0};
  for (const TurnRestriction& restriction : network.restrictions) ++by_edges[restriction.edges.size()];
  EXPECT_GT(by_edges[2], 0u);
  EXPECT_GT(by_edges[3], 0u);
  EXPECT_GT(by_edges[4], 0u);
  AssemblyOptions options;
  options.max_leaf_nodes = 200;
  CheckProduct(network, options);
}

// A crossing: west -> centre, then north, east, south.
struct Crossing {
  Network network;
  Crossing() {
    const Point centre{4000, 4000};
    network.nodes.push_back(Node{centre, false});
    const Point arms[] = {{3000, 4000}, {4000, 5000}, {5000, 4000}, {4000, 3000}};
    for (const Point& arm : arms) {
      network.nodes.push_back(Node{arm, false});
      Edge edge;
      edge.from = static_cast<uint32_t>(network.nodes.size() - 1);
      edge.to = 0;
      network.edges.push_back(edge);
    }
  }
};

TEST_F(SyntheticProductTest, RestrictionPathsFollowTheEdgeOrder) {
  Crossing crossing;
  Network& network = crossing.network;
  // No left turn from the west arm (edge 0) into the north arm (edge 1):
  // the path on edge 1's reversed copy holds edge 0's number at the centre.
  network.restrictions.push_back(TurnRestriction{{0, 1}, {0}});
  Placement placement;
  ASSERT_EQ(kErrNone, Place(network, AssemblyOptions(), &placement));
  const std::vector<std::vector<EdgeSlot>> order = EdgeOrder(network, placement);
  std::vector<EdgePaths> paths;
  ASSERT_EQ(kErrNone, RestrictionPaths(network, order, &paths));
  const size_t position =
      static_cast<size_t>(std::find(order[0].begin(), order[0].end(), EdgeSlot{0, true}) - order[0].begin());
  ASSERT_LT(position, order[0].size());
  EXPECT_TRUE(paths[1].forward.empty());
  EXPECT_EQ(std::vector<std::vector<uint8_t>>{{static_cast<uint8_t>(position)}}, paths[1].backward);
  CheckProduct(network, AssemblyOptions());
}

// Junction kinds reach the extended data of the engine's leaf graph:
// plural junction, fork kind and reversed fork kind of every edge.
TEST_F(SyntheticProductTest, JunctionKindsReadBackThroughTheEngine) {
  Network synthetic = Synthetic(50, 1);
  Crossing crossing;
  crossing.network.edges[1].plural_junction = 1;
  crossing.network.edges[2].fork_kind = 1;
  crossing.network.edges[3].fork_kind_reversed = 2;
  crossing.network.edges[3].plural_junction = 3;
  for (const Network* network : {&synthetic, &crossing.network}) {
    size_t kinds = 0;
    for (const Edge& edge : network->edges) kinds += edge.plural_junction + edge.fork_kind + edge.fork_kind_reversed;
    ASSERT_GT(kinds, 0u);
    AssemblyOptions options;
    options.max_leaf_nodes = 16;
    // The product check compares every edge's kinds in the leaf graph's
    // extended data with the model.
    CheckProduct(*network, options);
  }
  // Kinds are two bits wide.
  crossing.network.edges[0].fork_kind = 4;
  formats::RoadMapBuilder out("");
  EXPECT_EQ(libqeld::kErrArgument, Assemble(crossing.network, AssemblyOptions(), &out, nullptr));
}

// A star of 17 edges out of node 0.
Network Star() {
  Network star;
  star.nodes.push_back(Node{Point{4000, 4000}, false});
  for (int i = 0; i < 17; ++i) {
    star.nodes.push_back(Node{Point{3000 + i * 100, 5000}, false});
    Edge edge;
    edge.from = 0;
    edge.to = static_cast<uint32_t>(i + 1);
    edge.lanes = {Lane{}};
    star.edges.push_back(edge);
  }
  return star;
}

// Lanes and lane connections reach the leaf graph's extended data (the
// product check compares every edge's navigation data with the model); the
// synthetic network has connections onto both copies of an edge.
TEST_F(SyntheticProductTest, LanesAndLaneConnectionsReadBackThroughTheEngine) {
  const Network network = Synthetic(2000, 3);
  size_t with_lanes = 0;
  for (const Edge& edge : network.edges) with_lanes += edge.lanes.empty() ? 0 : 1;
  EXPECT_GT(with_lanes, 100u);
  Placement placement;
  ASSERT_EQ(kErrNone, Place(network, AssemblyOptions(), &placement));
  std::vector<EdgeLanePaths> paths;
  ASSERT_EQ(kErrNone, LaneConnectionPaths(network, EdgeOrder(network, placement), &paths));
  size_t forward = 0, backward = 0;
  for (const EdgeLanePaths& edge : paths) {
    forward += edge.forward.size();
    backward += edge.backward.size();
  }
  EXPECT_GT(forward, 0u);
  EXPECT_GT(backward, 0u);
  EXPECT_EQ(network.lane_connections.size(), forward + backward);
  AssemblyOptions options;
  options.max_leaf_nodes = 200;
  CheckProduct(network, options);

  // From the west arm's second lane onto the north arm (its reversed copy
  // leaves the centre) into that arm's first lane.
  Crossing crossing;
  crossing.network.edges[0].lanes = {Lane{0x0040, 'T', 0, 0}, Lane{0x0041, 'F', 3, 2}};
  crossing.network.edges[1].lanes = {Lane{0x0001, 'B', 15, 3}};
  crossing.network.lane_connections.push_back(LaneConnection{0, 0, 1, 1, 0});
  CheckProduct(crossing.network, AssemblyOptions());
}

TEST_F(SyntheticProductTest, LanesOutsideTheFormatAreRefused) {
  struct Case {
    const char* what;
    void (*change)(Network* network);
    libqeld::ErrorType expected;
  };
  const Case cases[] = {
      {"a marking kind beyond four bits", [](Network* n) { n->edges[0].lanes[0].marking = 16; }, libqeld::kErrArgument},
      {"a lane field beyond two bits", [](Network* n) { n->edges[0].lanes[0].field = 4; }, libqeld::kErrArgument},
      {"255 lanes", [](Network* n) { n->edges[0].lanes.resize(255); }, libqeld::kErrArgument},
      {"an arriving lane beyond the edge's lanes", [](Network* n) { n->lane_connections[0].from_lane = 2; },
       libqeld::kErrArgument},
      {"a leaving lane beyond the edge's lanes", [](Network* n) { n->lane_connections[0].to_lane = 1; },
       libqeld::kErrArgument},
      {"a leaving edge away from the via node", [](Network* n) { n->lane_connections[0].via = 2; },
       libqeld::kErrArgument},
      {"an edge beyond the network", [](Network* n) { n->lane_connections[0].to_edge = 9; }, libqeld::kErrArgument},
  };
  for (const Case& c : cases) {
    Crossing crossing;
    crossing.network.edges[0].lanes = {Lane{}, Lane{}};
    crossing.network.edges[1].lanes = {Lane{}};
    crossing.network.lane_connections.push_back(LaneConnection{0, 0, 1, 1, 0});
    formats::RoadMapBuilder out("");
    ASSERT_EQ(kErrNone, Assemble(crossing.network, AssemblyOptions(), &out, nullptr)) << c.what;
    c.change(&crossing.network);
    EXPECT_EQ(c.expected, Assemble(crossing.network, AssemblyOptions(), &out, nullptr)) << c.what;
  }
  // An arriving edge at position 15 of the via node has no direction code.
  Network star = Star();
  star.lane_connections.push_back(LaneConnection{15, 0, 16, 0, 0});
  formats::RoadMapBuilder out("");
  EXPECT_EQ(libqeld::kErrOverflow, Assemble(star, AssemblyOptions(), &out, nullptr));
  star.lane_connections[0].from_edge = 14;
  EXPECT_EQ(kErrNone, Assemble(star, AssemblyOptions(), &out, nullptr));
}

TEST_F(SyntheticProductTest, RestrictionsOutsideTheFormatAreRefused) {
  struct Case {
    const char* what;
    TurnRestriction restriction;
    libqeld::ErrorType expected;
  };
  const Case cases[] = {
      {"edges that do not meet at the via node", {{0, 1}, {1}}, libqeld::kErrArgument},
      {"one edge only", {{0}, {}}, libqeld::kErrArgument},
      {"via count not one below the edges", {{0, 1}, {0, 0}}, libqeld::kErrArgument},
      {"an edge beyond the network", {{0, 9}, {0}}, libqeld::kErrArgument},
      {"three via edges", {{0, 1, 1, 1, 2}, {0, 0, 0, 0}}, libqeld::kErrOverflow},
  };
  for (const Case& c : cases) {
    Crossing crossing;
    crossing.network.restrictions.push_back(c.restriction);
    formats::RoadMapBuilder out("");
    EXPECT_EQ(c.expected, Assemble(crossing.network, AssemblyOptions(), &out, nullptr)) << c.what;
  }
  // An arrival edge at position 15 of its via node has no 4-bit number.
  Network star = Star();
  star.restrictions.push_back(TurnRestriction{{15, 16}, {0}});
  formats::RoadMapBuilder out("");
  EXPECT_EQ(libqeld::kErrOverflow, Assemble(star, AssemblyOptions(), &out, nullptr));
  star.restrictions[0] = TurnRestriction{{14, 16}, {0}};
  EXPECT_EQ(kErrNone, Assemble(star, AssemblyOptions(), &out, nullptr));
}

// Equal arguments give the same product byte for byte, whatever the
// threads the network is made on (one against several, more than it has
// rows); another seed another one.
TEST_F(SyntheticProductTest, OutputIsByteIdenticalForEqualInput) {
  AssemblyOptions options;
  options.max_leaf_nodes = 32;
  formats::RoadMapBuilder a("");
  const Network plain = Synthetic(300, 9, 1);
  ASSERT_EQ(kErrNone, Assemble(plain, options, &a, nullptr));
  for (uint32_t threads : {0u, 1u, 3u, 64u}) {
    SCOPED_TRACE(threads);
    const Network network = Synthetic(300, 9, threads);
    ASSERT_EQ(plain.nodes.size(), network.nodes.size());
    for (size_t n = 0; n < plain.nodes.size(); ++n) {
      ASSERT_EQ(std::make_tuple(plain.nodes[n].at.x, plain.nodes[n].at.y, plain.nodes[n].border),
                std::make_tuple(network.nodes[n].at.x, network.nodes[n].at.y, network.nodes[n].border))
          << n;
    }
    EXPECT_EQ(plain.names, network.names);
    formats::RoadMapBuilder b("");
    ASSERT_EQ(kErrNone, Assemble(network, options, &b, nullptr));
    EXPECT_EQ(a.Product().Build(), b.Product().Build());
  }
  formats::RoadMapBuilder c("");
  ASSERT_EQ(kErrNone, Assemble(Synthetic(300, 10), options, &c, nullptr));
  EXPECT_NE(a.Product().Build(), c.Product().Build());
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen

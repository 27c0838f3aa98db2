// The generator's fast lookups against the plain scans they replace: the
// leaves an edge runs into found through the quadtree equal a look at every
// leaf, and the weight table's search equals a scan for the nearest value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/synthetic.h"

namespace roadmapgen {
namespace testing {
namespace {

// Every leaf against every segment of every edge (and its end-to-end line).
LeafOverlaps EveryLeaf(const Network& network, const Placement& place) {
  LeafOverlaps out;
  for (const Edge& edge : network.edges) {
    std::vector<Point> points{network.nodes[edge.from].at};
    points.insert(points.end(), edge.shape.begin(), edge.shape.end());
    points.push_back(network.nodes[edge.to].at);
    // The end-to-end line goes in first, then each step along the shape. An edge without shape
    // points simply gets the same segment twice, which changes nothing.
    std::vector<std::pair<Point, Point>> segments{{points.front(), points.back()}};
    for (size_t i = 1; i < points.size(); ++i) segments.emplace_back(points[i - 1], points[i]);
    // An edge belongs to the leaf of its `from` node, so the leaf of its `to` node counts as run
    // into whenever it is a different one.
    const uint32_t own = place.node_leaf[edge.from];
    for (const Placement::Leaf& leaf : place.leaves) {
      if (leaf.id == own) continue;
      // Walks down the quadtree path to the leaf's lower corner: each digit's low bit adds half
      // the current square to x, its high bit to y. With cell_log2 12 and path "31", the first
      // digit adds 2048 to both and the second 1024 to x, giving an offset of (3072, 2048) and a
      // side of 1024.
      int64_t x = place.origin_x, y = place.origin_y;
      for (size_t d = 0; d < leaf.path.size(); ++d) {
        const int q = leaf.path[d] - '0';
        const int64_t half = int64_t{1} << (place.cell_log2 - 1 - d);
        x += (q & 1) * half;
        y += (q >> 1) * half;
      }
      const int64_t side = int64_t{1} << (place.cell_log2 - leaf.path.size());
      bool meets = false;
      for (const auto& s : segments) {
        // Compares the segment's bounding box, not the line itself, with the leaf square, borders
        // included. A diagonal thus meets leaves it only passes beside, and a segment on a shared
        // border meets the leaves on both sides. The quadtree search has to follow the same rule
        // for the results to be equal.
        meets = meets || (std::max<int64_t>(s.first.x, s.second.x) >= x &&
                          std::min<int64_t>(s.first.x, s.second.x) <= x + side &&
                          std::max<int64_t>(s.first.y, s.second.y) >= y &&
                          std::min<int64_t>(s.first.y, s.second.y) <= y + side);
      }
      if (!meets) continue;
      out.sources[leaf.id].insert(own);
      // emplace leaves an existing entry alone, so the min on the next line keeps the lowest level
      // seen: levels 5, then 3, then 6 end as 3.
      auto level = out.levels.emplace(leaf.id, edge.level).first;
      level->second = std::min(level->second, edge.level);
    }
  }
  return out;
}

// Long edges across many leaves, one along a leaf border, one bent back.
Network Crossings() {
  Network network;
  network.nodes = {Node{Point{0, 0}, false},       Node{Point{4096, 4096}, false}, Node{Point{0, 4096}, false},
                   Node{Point{4096, 0}, false},    Node{Point{2048, 0}, false},    Node{Point{2048, 4096}, false},
                   Node{Point{100, 100}, false},   Node{Point{120, 140}, false}};
  // Adds 48 nodes that no edge uses, only to make the placement split into many small leaves. The
  // 37 * k shift slants the columns, and the last node lands at (3769, 3500), still inside the
  // square of the corner nodes.
  for (uint32_t n = 0; n < 8; ++n) {
    for (int k = 0; k < 6; ++k) {
      network.nodes.push_back(Node{Point{static_cast<int32_t>(n * 512 + 37 * k), static_cast<int32_t>(k * 700)}, false});
    }
  }
  auto edge = [&network](uint32_t from, uint32_t to, uint8_t level, std::vector<Point> shape) {
    Edge e;
    e.from = from;
    e.to = to;
    e.level = level;
    e.shape = shape;
    network.edges.push_back(e);
  };
  edge(0, 1, 3, {});
  edge(2, 3, 5, {Point{2000, 2100}});
  edge(4, 5, 1, {});
  // The ends lie close together, so the end-to-end line stays short; only the shape segments reach
  // the far leaves.
  edge(6, 7, 6, {Point{3900, 3900}, Point{110, 130}});
  return network;
}

TEST(FastPathsTest, LeavesRunIntoEqualALookAtEveryLeaf) {
  Network west, east;
  SyntheticPair(400, 7, &west, &east);
  const struct {
    const char* what;
    std::function<Network()> network;
    uint32_t max_leaf_nodes;
  } cases[] = {
      {"50 nodes, leaves of 4", [] { return Synthetic(50, 2); }, 4},
      {"2,000 nodes, leaves of 64", [] { return Synthetic(2000, 3); }, 64},
      {"west of a pair, leaves of 16", [&west] { return west; }, 16},
      {"long and bent edges, leaves of 2", Crossings, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Network network = c.network();
    AssemblyOptions options;
    options.max_leaf_nodes = c.max_leaf_nodes;
    Placement place;
    ASSERT_EQ(libqeld::kErrNone, Place(network, options, &place));
    ASSERT_GT(place.leaves.size(), 3u);
    const LeafOverlaps expected = EveryLeaf(network, place);
    // Without this, a network whose edges never leave their own leaf would let two empty results
    // pass as equal.
    EXPECT_FALSE(expected.sources.empty());
    for (uint32_t threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      const LeafOverlaps found = EdgesRunningInto(network, place, threads);
      EXPECT_EQ(expected.sources, found.sources);
      EXPECT_EQ(expected.levels, found.levels);
    }
  }
}

TEST(FastPathsTest, WeightTableSearchEqualsTheNearestByScan) {
  const std::vector<uint32_t>& table = WeightTable();
  ASSERT_GT(table.size(), 100u);
  // The strict comparison keeps the first of two equally near entries, the smaller one in an
  // ascending table. For NaN and infinity no comparison is ever true, so the result is the table's
  // first entry, while 1e12 gives the largest.
  auto nearest = [&table](double value) {
    uint32_t best = table.front();
    double distance = std::fabs(value - best);
    for (uint32_t v : table) {
      if (std::fabs(value - v) < distance) {
        best = v;
        distance = std::fabs(value - v);
      }
    }
    return best;
  };
  std::vector<double> values = {-5.0, 0.0, 0.4, 1e12, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()};
  for (size_t i = 0; i < table.size(); ++i) {
    // Each entry is tried exactly, slightly above, and halfway to its neighbour: between 10 and 11
    // the value 10.5 is 0.5 from both, and the scan stays at 10.
    values.push_back(table[i]);
    values.push_back(table[i] + 0.25);
    if (i + 1 < table.size()) values.push_back((table[i] + table[i + 1]) / 2.0);  // a tie: the smaller
  }
  for (double value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(nearest(value), QuantizeBaseWeight(value));
  }
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen

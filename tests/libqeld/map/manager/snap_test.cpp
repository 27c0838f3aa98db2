// Snapping to roads and border nodes: the searches of one map's layer and
// of the registry over a set of bordering maps, against an oracle that
// measures every decoded edge of the maps by the stated integer rule; the
// k-nearest rule, the radius bound, ties, street ids and names; the
// candidate's direction and distances; the bordering maps in the
// connectivity graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "libqeld/map/connectivity_graph.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/math/aabb2d.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/manager/manager_fixture.h"
#include "tools/testkit/map/map_set_builder.h"

namespace libqeld {
namespace map {
namespace {

using testkit::MapSetBuilder;
using formats::RoadMapBuilder;

// Checks snap searches against distances worked out independently. DecodeAll copies the edges out
// of a map's complex layer, OracleNearest measures a point against such a copy, and the first test
// compares the searches' distances, segments and snap points with that. The tests after it use the
// same three bordering maps for level masks, street names, border nodes and connectivity, and
// SnapEdgeCasesTest opens small leaves whose results can be worked out by hand. Candidates come
// back in slot order and not sorted by distance, so comparisons either sort them or expect that
// order. The mask here sets bits 0 to 8, one for each level.
constexpr uint16_t kAllLevels = 0x1FF;

// The oracle's squared scaled length of a - b.
uint64_t OracleSquared(units::Point2D from, units::Point2D to) {
  static constexpr bool kScaled = true;
  units::Point2D d{0, 0};
  units::GetDeltaVector(&d, from, to, &kScaled);
  // Widened before multiplying: a difference of 100000 already squares to 10000000000, beyond 32
  // bits.
  return static_cast<uint64_t>(int64_t{d.x} * d.x + int64_t{d.y} * d.y);
}

// The nearest point rule written out plainly: per segment the end A, the
// end B or the projection (t = dot x 4096 / len2 in one 64-bit division),
// a projection within 3 of B snapping to B; the first smallest wins.
struct OracleHit {
  // Starts at the largest value so that the first segment measured replaces it. A line of fewer
  // than two points has no segment and keeps this distance with segment -1, which puts it outside
  // any radius used here.
  uint64_t d2 = std::numeric_limits<uint64_t>::max();
  int32_t segment = -1;
  units::Point2D point{0, 0};
};
OracleHit OracleNearest(const std::vector<units::Point2D>& points, units::Point2D p) {
  OracleHit best;
  static constexpr bool kScaled = true;
  // Written as i + 1 < size, because size - 1 would wrap around for an empty list.
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const units::Point2D a = points[i], b = points[i + 1];
    units::Point2D v{0, 0}, w{0, 0};
    units::GetDeltaVector(&v, a, b, &kScaled);
    units::GetDeltaVector(&w, a, p, &kScaled);
    const int64_t dot = int64_t{v.x} * w.x + int64_t{v.y} * w.y;
    const int64_t len2 = int64_t{v.x} * v.x + int64_t{v.y} * v.y;
    units::Point2D at = a;
    // The test dot > 0 also covers a segment of zero length: there dot and len2 are both 0, the
    // point stays at A and the division by len2 below is not reached.
    if (dot > 0 && dot >= len2) {
      at = b;
    } else if (dot > 0) {
      // t is the position along the segment in 4096ths. From (100, 300) to (120, 300) with the
      // point (110, 296), dot is 200 and len2 is 400, so t = 2048, half way, and near the equator
      // the projection is (110, 300).
      const int64_t t = dot * 4096 / len2;
      // v was scaled for the latitude, so the offset is multiplied by 1024 / c to get back to map
      // units. The integer divisions truncate one after the other, and regrouping them could move
      // the point by a unit, which the exact comparisons would report.
      const int64_t c = units::GetLatitudeScaleFactor(a.y);
      at = units::Point2D{static_cast<int32_t>(a.x + v.x * t * 1024 / c / 4096),
                          static_cast<int32_t>(a.y + v.y * t * 1024 / c / 4096)};
      // The limit applies to the squared distance: a projection off by (1, 1) gives 2 and becomes
      // B, one off by (2, 0) gives 4 and stays.
      if (OracleSquared(at, b) <= 3) at = b;
    }
    const uint64_t d2 = OracleSquared(at, p);
    // Strictly smaller, so of two segments at the same distance the earlier one is kept.
    if (d2 < best.d2) best = OracleHit{d2, static_cast<int32_t>(i), at};
  }
  return best;
}

// Holds its own copy of the points, because DecodeAll reads one edge after another into the same
// Edge object.
struct DecodedEdge {
  uint16_t map_id;
  uint64_t edge_id;
  uint8_t level;
  std::vector<units::Point2D> points;
};

class SnapTest : public testing::ManagerFixture {
 protected:
  // Every edge of the map's complex layer, decoded once.
  static std::vector<DecodedEdge> DecodeAll(MapFile* map) {
    std::vector<DecodedEdge> out;
    LeafSet set;
    EXPECT_EQ(kErrNone, set.Construct());
    const int32_t complex = 0;
    const math::Aabb2D<int> everywhere(-(1 << 24), -(1 << 24), 1 << 24, 1 << 24);
    // Collects the leaves of the complex layer that meet a box reaching 2^24 units from the origin
    // in each direction, with no level left out.
    EXPECT_EQ(kErrNone, map->GetLeafSet(&complex, everywhere, &kAllLevels, &set));
    geometry::edges::Iterator<true, false, false, false> edges;
    EXPECT_EQ(kErrNone, edges.Construct(map->GetComplexLayer()));
    geometry::edges::Edge* edge = nullptr;
    // The layer allocates an edge for the caller to read into. It is used for the whole loop and
    // belongs to this function, which deletes it at the end.
    EXPECT_EQ(kErrNone, map->GetComplexLayer()->AllocateGlobalEdge(&edge));
    for (const QuadTreeLeaf& leaf : set.GetLeaves()) {
      // The iterator is set to a leaf with Prepare and started with Begin before Next may be
      // called; both are repeated for each leaf.
      EXPECT_EQ(kErrNone, edges.Prepare(leaf));
      EXPECT_EQ(kErrNone, edges.Begin(kAllLevels, 0));
      while (edges.Next(edge) == kErrNone) {
        DecodedEdge decoded{map->GetProductId(), edge->id, edge->type.level, {}};
        for (uint32_t i = 0; i < edge->GetPointCount(); ++i) {
          decoded.points.push_back({edge->GetPoint(i).x, edge->GetPoint(i).y});
        }
        out.push_back(decoded);
      }
    }
    delete edge;
    return out;
  }
};

using Manager = MapManager<threading::NoLock>;

// Keeps the slot order, so a caller that wants ascending distances has to sort the result.
std::vector<uint64_t> Distances(const SnapCandidate* candidates, uint32_t count) {
  std::vector<uint64_t> out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(candidates[i].squaredDistance);
  return out;
}

std::vector<uint32_t> StreetIds(const geometry::edges::Edge& edge) {
  std::vector<uint32_t> out;
  // An edge read without street data has no list to walk, so this is tested before the loop and
  // gives an empty result.
  if (edge.streetIds.Zero() == nullptr) return out;
  for (uint32_t id : edge.streetIds) out.push_back(id);
  return out;
}

TEST_F(SnapTest, NearTheBorderTheRegistryAgreesWithTheOracle) {
  const MapSetBuilder set;
  MapFile* maps[MapSetBuilder::kMapCount];
  Manager manager;
  ASSERT_TRUE(LoadSet(set, &manager, maps));
  std::vector<DecodedEdge> edges = DecodeAll(maps[MapSetBuilder::kP]);
  const std::vector<DecodedEdge> e_edges = DecodeAll(maps[MapSetBuilder::kE]);
  edges.insert(edges.end(), e_edges.begin(), e_edges.end());
  ASSERT_FALSE(edges.empty());

  // Points around the overlap of P and E, which both maps' boxes hold.
  const int32_t low = set.Origin(MapSetBuilder::kE);
  const int32_t high = set.Origin(MapSetBuilder::kP) + set.CellSize();
  // The fixed seed gives the same sequence of random numbers on each run, so a failing point,
  // named by the trace below, can be reproduced.
  std::mt19937 random(16);
  std::uniform_int_distribution<int32_t> xs(low, high), ys(0, set.spacing() * static_cast<int32_t>(set.rows()));
  constexpr uint32_t kK = 8;
  const uint32_t radius = static_cast<uint32_t>(set.spacing());
  // One operand is widened first, so the square is computed in 64 bits.
  const uint64_t r2 = uint64_t{radius} * radius;
  int with_both_maps = 0;
  for (int round = 0; round < 60; ++round) {
    const units::Point2D point{xs(random), ys(random)};
    SCOPED_TRACE(std::to_string(point.x) + "," + std::to_string(point.y));
    ASSERT_TRUE(maps[MapSetBuilder::kP]->Contains(point.x, point.y));
    ASSERT_TRUE(maps[MapSetBuilder::kE]->Contains(point.x, point.y));
    struct Expected {
      uint64_t d2;
      uint16_t map_id;
      uint64_t edge_id;
      OracleHit hit;
    };
    std::vector<Expected> oracle;
    for (const DecodedEdge& edge : edges) {
      const OracleHit hit = OracleNearest(edge.points, point);
      // A distance equal to the radius counts as inside, as in the searches. The list keeps all
      // edges in range and not just eight, so that a candidate tied for the last place can be
      // compared as well.
      if (hit.d2 <= r2) oracle.push_back({hit.d2, edge.map_id, edge.edge_id, hit});
    }
    std::stable_sort(oracle.begin(), oracle.end(), [](const Expected& a, const Expected& b) { return a.d2 < b.d2; });

    SnapCandidate found[kK];
    // Preset above the capacity, so a search that failed to write the count would not pass the
    // comparison below.
    uint32_t count = 99;
    ASSERT_EQ(kErrNone, manager.FindSnapCandidates(point, &radius, &kAllLevels, found, &kK, &count));
    ASSERT_EQ(std::min<size_t>(kK, oracle.size()), count);
    // The slots have no order by distance, because a nearer edge takes over the slot of a farther
    // one; sorting makes them comparable with the oracle.
    std::vector<uint64_t> got = Distances(found, count);
    std::sort(got.begin(), got.end());
    std::vector<uint64_t> want;
    for (uint32_t i = 0; i < count; ++i) want.push_back(oracle[i].d2);
    EXPECT_EQ(want, got);
    // Below the k-th distance there are no ties to break: the same edges.
    const uint64_t kth = count == 0 ? 0 : want.back();
    std::set<std::tuple<uint16_t, uint64_t>> maps_seen;
    for (uint32_t i = 0; i < count; ++i) {
      const SnapCandidate& c = found[i];
      ASSERT_TRUE(c.edge);
      // The second part is a constant 0, so the set counts different maps and not edges.
      maps_seen.insert({c.mapId, 0});
      bool matched = false;
      for (const Expected& e : oracle) {
        // Edges are matched by map and edge id together, since an edge id by itself does not say
        // which map it belongs to.
        if (e.map_id != c.mapId || e.edge_id != c.edge->id) continue;
        matched = true;
        EXPECT_EQ(e.d2, c.squaredDistance);
        EXPECT_EQ(e.hit.segment, c.segmentIndex);
        EXPECT_EQ(e.hit.point.x, c.snapPoint.x);
        EXPECT_EQ(e.hit.point.y, c.snapPoint.y);
      }
      // An unmatched candidate is tolerated only at the k-th distance, where the choice among ties
      // is left open.
      EXPECT_TRUE(matched || c.squaredDistance == kth) << i;
      // Horizontal roads carry the street of their row, vertical ones none.
      const auto& first = c.edge->GetPoint(0);
      const auto& last = c.edge->GetPoint(c.edge->GetPointCount() - 1);
      // Equal y at both ends marks a horizontal road. Its row is its height above row 0 in
      // spacings, and streets count from 1: a road two spacings up is in row 2 and carries street
      // 3.
      if (first.y == last.y) {
        const int which = c.mapId - 1;
        const uint32_t row =
            static_cast<uint32_t>((first.y - set.NodeAt(which, 0, 0).y) / set.spacing());
        EXPECT_EQ(std::vector<uint32_t>{row + 1}, StreetIds(*c.edge));
      } else {
        EXPECT_TRUE(StreetIds(*c.edge).empty());
      }
    }
    if (maps_seen.size() == 2) ++with_both_maps;
  }
  // Guards the test itself: if nearly all points met a single map, agreement would say little
  // about how the registry merges the results of two.
  EXPECT_GT(with_both_maps, 10);
}

TEST_F(SnapTest, LevelMaskNamesAndStreetIds) {
  const MapSetBuilder set;
  MapFile* maps[MapSetBuilder::kMapCount];
  Manager manager;
  ASSERT_TRUE(LoadSet(set, &manager, maps));
  // Between the last column of P and the first of E, near row 0.
  const units::Point2D point{set.Origin(MapSetBuilder::kE) + set.Overlap() / 2, set.NodeAt(0, 0, 0).y + 40};
  const uint32_t radius = static_cast<uint32_t>(set.spacing()) * 2;
  constexpr uint32_t kK = 16;
  SnapCandidate found[kK];
  uint32_t count = 0;

  // Bit n of the mask selects level n, so 0x1 admits level 0 and nothing else; level 2 would need
  // 0x4.
  const uint16_t level0 = 0x1;  // the vertical roads (level 2) are left out
  ASSERT_EQ(kErrNone, manager.FindSnapCandidatesWithoutNames(point, &radius, &level0, found, &kK, &count));
  ASSERT_GT(count, 0u);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(0, found[i].edge->type.level);
    EXPECT_TRUE(StreetIds(*found[i].edge).empty());  // no street data asked for
  }

  // Only P's streets are called "Rua ...": the name search keeps those of
  // "RUA alta" (street 1, row 0), compared folded.
  for (SnapCandidate& c : found) c.Reset();
  const libutils::VornString<> name("RUA alta");
  // The point and the radius are those of the search above, so what narrows the result is the
  // name. The expected candidates carry street 1 of map P.
  ASSERT_EQ(kErrNone, manager.FindNameSnapCandidates(point, &radius, &kAllLevels, found, &kK, &count, name));
  ASSERT_GT(count, 0u);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(MapSetBuilder::ProductId(MapSetBuilder::kP), found[i].mapId);
    EXPECT_EQ(std::vector<uint32_t>{1}, StreetIds(*found[i].edge));
  }
  // A name taken from map E, searched from the same place, must move the result to the other map,
  // with street 2.
  const libutils::VornString<> spanish(set.StreetName(MapSetBuilder::kE, 2).c_str());
  ASSERT_EQ(kErrNone, manager.FindNameSnapCandidates(point, &radius, &kAllLevels, found, &kK, &count, spanish));
  ASSERT_GT(count, 0u);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(MapSetBuilder::ProductId(MapSetBuilder::kE), found[i].mapId);
    EXPECT_EQ(std::vector<uint32_t>{2}, StreetIds(*found[i].edge));
  }
  const libutils::VornString<> nowhere("Rua Inexistente");
  // A name that no street has is not an error: the search succeeds with a count of 0.
  ASSERT_EQ(kErrNone, manager.FindNameSnapCandidates(point, &radius, &kAllLevels, found, &kK, &count, nowhere));
  EXPECT_EQ(0u, count);
}

TEST_F(SnapTest, BorderSnapGivesTheBorderNodesOfBothMaps) {
  const MapSetBuilder set;
  MapFile* maps[MapSetBuilder::kMapCount];
  Manager manager;
  ASSERT_TRUE(LoadSet(set, &manager, maps));
  const units::Point2D point{set.Origin(MapSetBuilder::kE) + set.Overlap() / 2, set.NodeAt(0, 0, 1).y};
  // Multiplied by 3 before halving, so an odd spacing loses at most half a unit.
  const uint32_t radius = static_cast<uint32_t>(set.spacing()) * 3 / 2;
  const uint64_t r2 = uint64_t{radius} * radius;
  // A multiset, because several nodes of a map can be equally far from the point and each has to
  // be found as often as it occurs.
  std::multiset<std::tuple<uint16_t, uint64_t>> expected;
  for (int which : {MapSetBuilder::kP, MapSetBuilder::kE}) {
    for (const formats::PointModel& node : set.BorderNodes(which)) {
      const uint64_t d2 = OracleSquared({node.x, node.y}, point);
      if (d2 <= r2) expected.insert({MapSetBuilder::ProductId(which), d2});
    }
  }
  // Makes sure the comparison below has something to compare; two empty sets would be equal too.
  ASSERT_GE(expected.size(), 4u);
  BorderNodeCandidate found[16];
  // The sets can be equal only if all expected nodes fit, so the capacity must not be smaller than
  // their number.
  const uint32_t capacity = 16;
  uint32_t count = 0;
  ASSERT_EQ(kErrNone, manager.FindBorderSnapCandidates(point, &radius, found, &capacity, &count));
  std::multiset<std::tuple<uint16_t, uint64_t>> got;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_TRUE(found[i].nodeId.IsValid());
    // Border nodes are reported under leaf id 0, with the map's product id as the other part that
    // tells them apart.
    EXPECT_EQ(0u, found[i].nodeId.GetLeafId());
    got.insert({found[i].nodeId.GetMapId(), found[i].squaredDistance});
  }
  EXPECT_EQ(expected, got);

  // The registry's own checks.
  platform::android::LogCapture log;
  // A missing output array and a radius of zero are refused as arguments, before it matters
  // whether the point lies in a map.
  EXPECT_EQ(kErrArgument, manager.FindBorderSnapCandidates(point, &radius, nullptr, &capacity, &count));
  EXPECT_NE(std::string::npos, log.Texts().find("in FindBorderSnapCandidates")) << log.Texts();
  const uint32_t zero = 0;
  EXPECT_EQ(kErrArgument, manager.FindBorderSnapCandidates(point, &zero, found, &capacity, &count));
  const units::Point2D outside{-100000, -100000};
  // Preset so that the 0 below must come from the call. A point outside the maps is a successful
  // search with nothing found.
  count = 7;
  EXPECT_EQ(kErrNone, manager.FindBorderSnapCandidates(outside, &radius, found, &capacity, &count));
  EXPECT_EQ(0u, count);
  SnapCandidate edges[2];
  const uint32_t two = 2;
  count = 7;
  EXPECT_EQ(kErrNone, manager.FindSnapCandidates(outside, &radius, &kAllLevels, edges, &two, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(kErrArgument, manager.FindSnapCandidates(point, &radius, &kAllLevels, nullptr, &two, &count));
}

TEST_F(SnapTest, BorderingMapsConnectThroughTheMiddleOne) {
  const MapSetBuilder set;
  MapFile* maps[MapSetBuilder::kMapCount];
  ASSERT_TRUE(OpenSet(set, maps));
  MapFile* p = maps[MapSetBuilder::kP];
  MapFile* e = maps[MapSetBuilder::kE];
  MapFile* f = maps[MapSetBuilder::kF];
  // P and F are expected to connect only when E is present, and the order of insertion must not
  // matter: E can come before, between or after the maps it joins.
  const struct {
    const char* name;
    std::vector<MapFile*> order;
    bool pf;
  } cases[] = {
      {"P, E, F", {p, e, f}, true},
      {"E before P", {e, p, f}, true},
      {"F, E, P", {f, e, p}, true},
      {"without E", {p, f}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A new graph for each row, so no link from an earlier order is left over.
    ConnectivityGraph graph;
    ASSERT_EQ(kErrNone, graph.Construct());
    for (MapFile* map : row.order) ASSERT_EQ(kErrNone, graph.Insert(map));
    EXPECT_EQ(row.pf, graph.AreConnected(p, f));
    // The relation has to hold in both directions.
    EXPECT_EQ(row.pf, graph.AreConnected(f, p));
  }
  ConnectivityGraph graph;
  ASSERT_EQ(kErrNone, graph.Construct());
  for (MapFile* map : {p, e, f}) ASSERT_EQ(kErrNone, graph.Insert(map));
  // The link between P and F rests on E and must go with it, although P and F themselves stay in
  // the graph.
  ASSERT_EQ(kErrNone, graph.Remove(e));
  EXPECT_FALSE(graph.AreConnected(p, f));
}

// Single-map cases on a hand-made leaf near the equator, where the latitude
// scale is 1 and squared distances are plain.
class SnapEdgeCasesTest : public SnapTest {
 protected:
  // Opens the leaf as cell (0, 0) of the complex layer in a map with id 9, the id the candidates
  // are later expected to carry.
  MapFile* OpenLeaf(const formats::LeafModel& leaf) {
    RoadMapBuilder builder("cases");
    builder.Leaf(RoadMapBuilder::kComplex, 0, 0, "", leaf);
    return Keep(OpenMap(builder, 9));
  }
};

TEST_F(SnapEdgeCasesTest, KNearestKeepsTheNearestAndTheRadiusBound) {
  // Three vertical edges met in this order at x distances 7, 6 and 5 from
  // the point (squared 49, 36, 25).
  formats::LeafModel leaf(0);
  leaf.Box(0, 0, 10, 10);
  for (int32_t dx : {7, 6, 5}) {
    leaf.Node(100 + dx, 50).Node(100 + dx, 150);
  }
  // The nodes were added in pairs, so edge i joins nodes 2i and 2i + 1: edge 1 runs from node 2 to
  // node 3, both at x = 106.
  for (uint32_t i = 0; i < 3; ++i) leaf.Edge(formats::EdgeModel::InLeaf(2 * i, 2 * i + 1));
  MapFile* map = OpenLeaf(leaf);
  ASSERT_NE(nullptr, map);
  RoadMapLayer* layer = map->GetComplexLayer();
  // Half way up the three edges, which run from y = 50 to y = 150, so each nearest point is a
  // projection at y = 100 and the distance is just the difference in x.
  const units::Point2D point{100, 100};
  const struct {
    const char* name;
    uint32_t radius;
    uint32_t capacity;
    std::vector<uint64_t> slots;
  } cases[] = {
      {"capacity 2: 49, 36, then 25 replaces 49", 10, 2, {25, 36}},
      {"capacity 1", 10, 1, {25}},
      {"room for all", 10, 5, {49, 36, 25}},
      {"an edge exactly at the radius is taken", 6, 5, {36, 25}},
      {"radius below every edge", 4, 5, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    SnapCandidate found[5];
    uint32_t count = 0;
    ASSERT_EQ(kErrNone, layer->FindSnapCandidatesWithoutNames(point, &row.radius, &kAllLevels, found,
                                                             &row.capacity, &count));
    // Compared unsorted on purpose: with capacity 2 the 25 takes the slot of the 49, which gives
    // {25, 36} and not {36, 25}.
    EXPECT_EQ(row.slots, Distances(found, count));
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(9, found[i].mapId);
  }
  SnapCandidate found[2];
  uint32_t count = 0;
  const uint32_t radius = 10, zero = 0, two = 2;
  // The layer itself refuses a zero radius, a zero capacity and a missing output array; it does
  // not rely on the registry to check them.
  EXPECT_EQ(kErrArgument, layer->FindSnapCandidates(point, &zero, &kAllLevels, found, &two, &count));
  EXPECT_EQ(kErrArgument, layer->FindSnapCandidates(point, &radius, &kAllLevels, found, &zero, &count));
  EXPECT_EQ(kErrArgument, layer->FindSnapCandidates(point, &radius, &kAllLevels, nullptr, &two, &count));
}

TEST_F(SnapEdgeCasesTest, SegmentsEndsAndTheCandidatesMeasures) {
  // One edge (0) straight through (100, 300) - (120, 300) - (140, 300),
  // one (1) bending (100, 500) - (130, 500) - (130, 540).
  formats::LeafModel leaf(0);
  leaf.Box(0, 0, 10, 10);
  leaf.Node(100, 300).Node(140, 300).Node(100, 500).Node(130, 540);
  leaf.Edge(formats::EdgeModel::InLeaf(0, 1).Shape({{120, 300}}));
  leaf.Edge(formats::EdgeModel::InLeaf(2, 3).Shape({{130, 500}}));
  MapFile* map = OpenLeaf(leaf);
  ASSERT_NE(nullptr, map);
  RoadMapLayer* layer = map->GetComplexLayer();
  // In the first row the point is above the shape point shared by both segments, so both give 25
  // and segment 0 wins. In the second it is 10 beyond the end and 3 above it, which gives 100 + 9
  // = 109.
  const struct {
    const char* name;
    units::Point2D point;
    int32_t segment;
    units::Point2D snap;
    uint64_t d2;
  } cases[] = {
      {"equal segments: the first wins", {120, 305}, 0, {120, 300}, 25},
      {"beyond the end: the end point", {150, 303}, 1, {140, 300}, 109},
      {"inside a segment", {110, 296}, 0, {110, 300}, 16},
      {"second segment of the bend", {135, 520}, 1, {130, 520}, 25},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    SnapCandidate found[1];
    uint32_t count = 0;
    // The two edges are 200 units apart, so with a radius of 15 a point near one cannot pick up
    // the other, and a single slot is enough.
    const uint32_t radius = 15, one = 1;
    ASSERT_EQ(kErrNone, layer->FindSnapCandidatesWithoutNames(row.point, &radius, &kAllLevels, found, &one, &count));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(row.segment, found[0].segmentIndex);
    EXPECT_EQ(row.snap.x, found[0].snapPoint.x);
    EXPECT_EQ(row.snap.y, found[0].snapPoint.y);
    EXPECT_EQ(row.d2, found[0].squaredDistance);
    EXPECT_NEAR(std::sqrt(static_cast<float>(row.d2)) * units::kMetersPerUnit, found[0].GetDistanceInMeters(),
                1e-4);

    // Along the edge: the distance to the snap point and what remains make
    // the edge's length.
    float along = -1, remaining = -1;
    // For the point (110, 296) the snap point is 10 units along an edge of 40, which leaves 30;
    // the two are returned in metres.
    ASSERT_EQ(kErrNone, found[0].GetRoadDistanceToSnapPoint(&along, &remaining));
    double length = 0;
    for (uint32_t i = 0; i + 1 < found[0].edge->GetPointCount(); ++i) {
      const auto& a = found[0].edge->GetPoint(i);
      const auto& b = found[0].edge->GetPoint(i + 1);
      // Plain lengths without a latitude factor will do here, because the leaf lies near the
      // equator.
      length += std::hypot(double(b.x - a.x), double(b.y - a.y)) * units::kMetersPerUnit;
    }
    EXPECT_NEAR(length, along + remaining, 1e-3);
    EXPECT_GE(along, 0.0f);

    float direction[2];
    ASSERT_EQ(kErrNone, found[0].GetOrientationVector(direction));
    // The direction is that of the segment snapped to, not of the whole edge: for the second
    // segment of the bend, from (130, 500) to (130, 540), it is (0, 1).
    const auto& a = found[0].edge->GetPoint(static_cast<uint32_t>(found[0].segmentIndex));
    const auto& b = found[0].edge->GetPoint(static_cast<uint32_t>(found[0].segmentIndex) + 1);
    const double norm = std::hypot(double(b.x - a.x), double(b.y - a.y));
    EXPECT_NEAR((b.x - a.x) / norm, direction[0], 1e-6);
    EXPECT_NEAR((b.y - a.y) / norm, direction[1], 1e-6);

    // Reset drops the edge and sets the segment back to -1. The candidate then has no segment to
    // take a direction from, and asking for one gives an error.
    found[0].Reset();
    EXPECT_FALSE(found[0].edge);
    EXPECT_EQ(-1, found[0].segmentIndex);
    platform::android::LogCapture log;
    EXPECT_EQ(kErrInvalidSnapObject, found[0].GetOrientationVector(direction));
  }
}

TEST(SnapCandidateTest, NormalizedVectorsAndTheKNearestRule) {
  // (3, 4) has length 5, hence 0.6 and 0.8. The zero vector must stay zero and not be divided by
  // its length. For the pair of INT32_MIN the sum of squares is 2^63, one more than a signed
  // 64-bit integer can hold.
  const struct {
    int32_t v[2];
    float x, y;
  } cases[] = {{{3, 4}, 0.6f, 0.8f}, {{0, 0}, 0, 0}, {{-5, 0}, -1, 0}, {{INT32_MAX, INT32_MAX}, 0.70710677f, 0.70710677f},
               {{INT32_MIN, INT32_MIN}, -0.70710677f, -0.70710677f}};
  for (const auto& row : cases) {
    float out[2];
    SnapCandidate::NormalizeVector2D(row.v, out);
    EXPECT_FLOAT_EQ(row.x, out[0]);
    EXPECT_FLOAT_EQ(row.y, out[1]);
  }
  // The k-nearest rule by itself: the first of equal farthest slots goes.
  struct Slot {
    // The rule is tried on a type with nothing but this member, which is all it needs from a
    // candidate.
    uint64_t squaredDistance;
  };
  const Slot slots[] = {{40}, {30}, {40}};
  // With 2 of 4 slots in use the next free one is given, however large the distance.
  EXPECT_EQ(2, snap::KNearestSlot(slots, 4, 2, 99));
  EXPECT_EQ(0, snap::KNearestSlot(slots, 3, 3, 20));
  // Equal to the farthest is not nearer, so a full set turns the offer down with -1.
  EXPECT_EQ(-1, snap::KNearestSlot(slots, 3, 3, 40));
  EXPECT_EQ(0, snap::KNearestSlot(slots, 2, 2, 39));
  // Offering 40, 30 and 20 to two slots leaves 20, 30.
  Slot kept[2] = {};
  uint32_t count = 0;
  for (uint64_t d2 : {40u, 30u, 20u}) {
    const int64_t slot = snap::KNearestSlot(kept, 2, count, d2);
    ASSERT_GE(slot, 0);
    kept[slot].squaredDistance = d2;
    // The count grows only when a free slot was filled. 40 and 30 take slots 0 and 1; 20 then
    // replaces the 40 in slot 0 and the count stays at 2.
    if (static_cast<uint32_t>(slot) == count) ++count;
  }
  EXPECT_EQ(20u, kept[0].squaredDistance);
  EXPECT_EQ(30u, kept[1].squaredDistance);
}

}  // namespace
}  // namespace map
}  // namespace libqeld

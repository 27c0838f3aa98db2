// Area polygons of a road layer against polygon sections the test kit
// writes: the covers of the index walk, the class mask, decoding with and
// without simplification, and hostile leaves.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "libqeld/map/map_layer.h"
#include "libqeld/map/polygons/iterator.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/testkit/map/polygons_writer.h"
#include "tools/formats/quadtree_writer.h"

namespace libqeld {
namespace map {
namespace {

using polygons::QuadtreeNode;
using testkit::PolygonLeafModel;
using testkit::PolygonsWriter;
using formats::RoadMapBuilder;

// 2^20, or 1048576, the side of one grid cell in map units.
constexpr int32_t kCell = 1 << 20;
constexpr uint64_t kAll = ~uint64_t{0};

// A node's 64-bit mask holds the classes with polygon data from bit 0 and the classes that cover
// the whole node from bit 20. With classes 0 to 19 the two parts do not overlap: Data(19) is bit
// 19 and Cover(0) is bit 20.
uint64_t Cover(uint32_t polygon_class) { return uint64_t{1} << (20 + polygon_class); }
uint64_t Data(uint32_t polygon_class) { return uint64_t{1} << polygon_class; }

// Releases the map when the test leaves its scope, including the early return of a failed ASSERT.
// The map may be null.
struct HeldMap {
  explicit HeldMap(MapFile* opened) : map(opened) {}
  ~HeldMap() {
    if (map != nullptr) map->Release();
  }
  MapFile* map;
};

class PolygonsTest : public testing::RoadMapFixture {
 protected:
  MapFile* Open(const PolygonsWriter& polygons) {
    RoadMapBuilder builder("polygons");
    // Two columns and one row of cells, the same grid that the tests give their PolygonsWriter.
    // The two must agree, or the leaves would belong to other cells than the layer has.
    builder.Grid(RoadMapBuilder::kComplex, kCell, kCell, 0, 0, 2, 1);
    EXPECT_TRUE(polygons.Apply(&builder, "complex/"));
    return OpenMap(builder);
  }

  static std::vector<std::pair<uint32_t, uint32_t>> IdsAndLevels(const MapFile::PolygonLeafList& list) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const QuadtreeNode& node : list) out.push_back({node.id, node.level});
    return out;
  }
};

// Square exterior ring with a hole, a second polygon after it, a ring along
// the leaf's right border, and a one-point ring of class 19; all in the
// upper-right quarter of cell 0, [2^19, 2^20] square, centre 786432.
PolygonLeafModel DecodingLeaf() {
  PolygonLeafModel leaf;
  leaf.path = "3";
  leaf.id = 5;
  // Three polygons: a ring of 4 points with a hole of 3, a ring of 3 and a ring of 4. The decoding
  // test takes its largest counts from them: 2 rings, 7 points in a polygon and 4 points in a
  // ring.
  leaf.classes[4] = {
      {{{600000, 600000}, {600010, 600000}, {600010, 600010}, {600000, 600010}},
       {{600002, 600002}, {600004, 600002}, {600004, 600004}}},
      {{{600100, 600100}, {600101, 600100}, {600200, 600100}}},
      {{{kCell, 700000}, {kCell, 700001}, {kCell, 700002}, {1048000, 700003}}},
  };
  leaf.classes[19] = {{{{600300, 600300}}}};
  return leaf;
}

TEST_F(PolygonsTest, WalkReportsCoversAboveTheirAncestors) {
  PolygonsWriter polygons(kCell, kCell, 0, 0, 2, 1);
  PolygonLeafModel forest_under_water;
  forest_under_water.path = "0";
  forest_under_water.id = 1;
  forest_under_water.cover_bits = Cover(3);  // "kForest", position 7
  PolygonLeafModel ocean;
  ocean.path = "1";
  ocean.id = 2;
  ocean.cover_bits = Cover(0);  // "kOcean": never a cover
  // The same forest cover, now in the second cell. Only the cover of the inner node above it
  // differs, so the two leaves show what the ancestor changes.
  PolygonLeafModel forest_under_green = forest_under_water;
  forest_under_green.column = 1;
  forest_under_green.id = 3;
  PolygonLeafModel buildings;
  buildings.column = 1;
  buildings.path = "1";
  buildings.id = 4;
  buildings.classes[19] = {{{{kCell + 10, 10}, {kCell + 20, 10}}}};
  polygons.Leaf(forest_under_water).Leaf(ocean).Leaf(forest_under_green).Leaf(buildings);
  // Position 10 lies above the forest's 7, so leaf 1 adds no cover of its own in this cell. In the
  // second cell the ancestor has only 5, so leaf 3 is reported with 7.
  polygons.Inner(0, 0, "", Cover(2));  // "kMajorWater", position 10
  polygons.Inner(1, 0, "", Cover(4) | Data(19));  // "kGreen", position 5
  HeldMap held(Open(polygons));
  MapFile* map = held.map;
  ASSERT_NE(nullptr, map);
  EXPECT_STREQ("kForest", polygons::kPolygonClassNames[3]);

  MapFile::PolygonLeafList leaves;
  MapFile::PolygonLeafList covers;
  ASSERT_EQ(kErrNone, leaves.Construct());
  ASSERT_EQ(kErrNone, covers.Construct());
  const math::Aabb2D<int> everything(0, 0, 2 * kCell, kCell);
  const int32_t kind = RoadMapLayer::kKindComplex;
  ASSERT_EQ(kErrNone, map->GetPolygonSet(&kind, everything, &leaves, &covers, &kAll));
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  const uint32_t first_inner = formats::QuadtreeWriter::kFirstInnerId;
  // Three covers: the inner node of each cell and leaf 3. Leaf 1 is hidden by the water above it,
  // and the ocean of leaf 2 is never reported.
  EXPECT_EQ((Pairs{{first_inner, 10}, {first_inner + 1, 5}, {3, 7}}), IdsAndLevels(covers));
  // All four leaves are listed, whether they cover or not. Only leaf 3 has a level other than 0,
  // since only its own cover was reported.
  EXPECT_EQ((Pairs{{1, 0}, {2, 0}, {3, 7}, {4, 0}}), IdsAndLevels(leaves));

  // A mask without class 19 leaves out the leaf that holds only buildings.
  leaves.Clear();
  covers.Clear();
  // Only bit 19 is cleared. Leaves 1 to 3 carry cover bits alone and stay in the result.
  const uint64_t no_buildings = kAll & ~Data(19);
  ASSERT_EQ(kErrNone, map->GetPolygonSet(&kind, everything, &leaves, &covers, &no_buildings));
  EXPECT_EQ((Pairs{{1, 0}, {2, 0}, {3, 7}}), IdsAndLevels(leaves));

  // The simplex layer has no polygons: nothing, and success.
  leaves.Clear();
  const int32_t simplex = RoadMapLayer::kKindSimplex;
  ASSERT_EQ(kErrNone, map->GetPolygonSet(&simplex, everything, &leaves, &covers, &kAll));
  EXPECT_EQ(0u, leaves.Count());
  const int32_t other = 2;
  // A kind that is neither of the two layers is an error, unlike a known layer without polygons.
  EXPECT_EQ(kErrNotSupported, map->GetPolygonSet(&other, everything, &leaves, &covers, &kAll));
}

class PolygonDecodingTest : public PolygonsTest {
 protected:
  // The leaf with id 5 of the complex layer, into `leaf`.
  bool FindLeaf(MapFile* map, QuadtreeNode* leaf) {
    MapFile::PolygonLeafList leaves;
    MapFile::PolygonLeafList covers;
    if (leaves.Construct() != kErrNone || covers.Construct() != kErrNone) return false;
    const int32_t kind = RoadMapLayer::kKindComplex;
    if (map->GetPolygonSet(&kind, math::Aabb2D<int>(0, 0, 2 * kCell, kCell), &leaves, &covers, &kAll) != kErrNone) {
      return false;
    }
    for (const QuadtreeNode& node : leaves) {
      if (node.id == 5) *leaf = node;
    }
    return leaf->id == 5;
  }

  static std::vector<std::pair<float, float>> Points(const polygons::Polygon& polygon) {
    std::vector<std::pair<float, float>> out;
    // Coordinates come back relative to the leaf's centre. They are whole numbers far below 2^24,
    // which a float holds exactly, so the tests can compare them for equality.
    for (uint32_t i = 0; i < polygon.GetPointCount(); ++i) out.push_back({polygon.GetPoint(i).x, polygon.GetPoint(i).y});
    return out;
  }
};

TEST_F(PolygonDecodingTest, RingsWithAndWithoutSimplification) {
  PolygonsWriter polygons(kCell, kCell, 0, 0, 2, 1);
  polygons.Leaf(DecodingLeaf());
  HeldMap held(Open(polygons));
  MapFile* map = held.map;
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(2u, map->GetMaxPolygonPartCount());
  EXPECT_EQ(7u, map->GetMaxPolygonPointCount());
  EXPECT_EQ(4u, map->GetMaxPolygonPathPointCount());
  QuadtreeNode leaf;
  ASSERT_TRUE(FindLeaf(map, &leaf));
  polygons::Iterator<> iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(map->GetComplexLayer()->GetPolygonsFile()));
  polygons::Polygon polygon;
  // Room for exactly the largest polygon of the map, 2 rings and 7 points, as reported above.
  ASSERT_EQ(kErrNone, polygon.Construct(2, 7));
  // The order of calls is Prepare for a leaf, Begin for a class and a tolerance, then Next until
  // it returns kErrIteratorEnd. Begin may follow again without another Prepare, as the loop over
  // the cases does.
  ASSERT_EQ(kErrNone, iterator.Prepare(leaf));

  using Points_ = std::vector<std::pair<float, float>>;
  const float c = 786432;
  auto at = [c](int32_t x, int32_t y) { return std::pair<float, float>(x - c, y - c); };
  struct Case {
    uint32_t tolerance;
    std::vector<Points_> polygons;
    std::vector<std::vector<uint32_t>> ring_ends;
  };
  // Ring ends count points from the start of the polygon: {4, 7} means points 0 to 3 for the outer
  // ring and 4 to 6 for the hole. With tolerance 1000 each ring keeps its first and last point, so
  // the square shrinks to 2 and the ends become {2, 4}. The third polygon loses nothing, because
  // its inner points lie on the leaf's border.
  const Case cases[] = {
      {0,
       {{at(600000, 600000), at(600010, 600000), at(600010, 600010), at(600000, 600010), at(600002, 600002),
         at(600004, 600002), at(600004, 600004)},
        {at(600100, 600100), at(600101, 600100), at(600200, 600100)},
        {at(kCell, 700000), at(kCell, 700001), at(kCell, 700002), at(1048000, 700003)}},
       {{4, 7}, {3}, {4}}},
      {1000,
       {{at(600000, 600000), at(600000, 600010), at(600002, 600002), at(600004, 600004)},
        {at(600100, 600100), at(600200, 600100)},
        {at(kCell, 700000), at(kCell, 700001), at(kCell, 700002), at(1048000, 700003)}},
       {{2, 4}, {2}, {4}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.tolerance);
    ASSERT_EQ(kErrNone, iterator.Begin(4, row.tolerance));
    for (size_t i = 0; i < row.polygons.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(kErrNone, iterator.Next(&polygon));
      EXPECT_EQ(row.polygons[i], Points(polygon));
      EXPECT_EQ(4, polygon.polygonClass);
      ASSERT_EQ(row.ring_ends[i].size(), polygon.ringCount);
      for (size_t r = 0; r < row.ring_ends[i].size(); ++r) EXPECT_EQ(row.ring_ends[i][r], polygon.ringEnds[r]);
    }
    EXPECT_EQ(kErrIteratorEnd, iterator.Next(&polygon));
  }
  // The last class ends at the leaf's end.
  ASSERT_EQ(kErrNone, iterator.Begin(19, 0));
  ASSERT_EQ(kErrNone, iterator.Next(&polygon));
  EXPECT_EQ((Points_{at(600300, 600300)}), Points(polygon));
  EXPECT_EQ(kErrIteratorEnd, iterator.Next(&polygon));
}

TEST_F(PolygonDecodingTest, HostileLeavesStayInsideThePolygon) {
  PolygonsWriter polygons(kCell, kCell, 0, 0, 2, 1);
  polygons.Leaf(DecodingLeaf());
  PolygonLeafModel zero = DecodingLeaf();
  zero.path = "0";
  zero.id = 6;
  // A copy of the good leaf in another quarter of the cell, with only its first position spoiled,
  // so a refusal can be put down to that field.
  zero.zero_first_position = true;
  polygons.Leaf(zero);
  HeldMap held(Open(polygons));
  MapFile* map = held.map;
  ASSERT_NE(nullptr, map);
  QuadtreeNode leaf;
  ASSERT_TRUE(FindLeaf(map, &leaf));
  polygons::Iterator<> iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(map->GetComplexLayer()->GetPolygonsFile()));
  ASSERT_EQ(kErrNone, iterator.Prepare(leaf));
  // Both refusals leave the iterator usable: the loop below begins class 4 on the same prepared
  // leaf.
  EXPECT_EQ(kErrArgument, iterator.Begin(7, 0));   // absent from the leaf
  EXPECT_EQ(kErrArgument, iterator.Begin(20, 0));  // no such class

  struct Case {
    uint32_t rings;
    uint32_t points;
  };
  // The first polygon of class 4 needs 2 rings and 7 points. The rows fail in turn for want of a
  // second ring, of the seventh point, and of room for the outer ring's fourth point.
  const Case cases[] = {{1, 7}, {2, 6}, {2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rings << " rings, " << c.points << " points");
    polygons::Polygon small;
    ASSERT_EQ(kErrNone, small.Construct(c.rings, c.points));
    ASSERT_EQ(kErrNone, iterator.Begin(4, 0));
    EXPECT_EQ(kErrOverflow, iterator.Next(&small));
    // After an overflow the polygon may hold some points, but never more than it was constructed
    // for.
    EXPECT_LE(small.GetPointCount(), c.points);
  }

  // Starts as the good leaf with id 5, so the check for id 6 below proves that the search really
  // found the spoiled one.
  QuadtreeNode hostile = leaf;
  MapFile::PolygonLeafList leaves;
  MapFile::PolygonLeafList covers;
  ASSERT_EQ(kErrNone, leaves.Construct());
  ASSERT_EQ(kErrNone, covers.Construct());
  const int32_t kind = RoadMapLayer::kKindComplex;
  ASSERT_EQ(kErrNone, map->GetPolygonSet(&kind, math::Aabb2D<int>(0, 0, kCell, kCell), &leaves, &covers, &kAll));
  for (const QuadtreeNode& node : leaves) {
    if (node.id == 6) hostile = node;
  }
  ASSERT_EQ(6u, hostile.id);
  // The leaf is refused in Prepare, before a class is begun or a point decoded.
  EXPECT_EQ(kErrBadStream, iterator.Prepare(hostile));
}

}  // namespace
}  // namespace map
}  // namespace libqeld

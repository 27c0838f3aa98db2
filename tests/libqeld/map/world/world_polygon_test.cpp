// The overview maps' header (16 bytes, four values) and the country
// polygon's triangles and containment test.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "libqeld/io/memory_istream.h"
#include "libqeld/map/world/header.h"
#include "libqeld/map/world/polygon.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/bit_ostream.h"

namespace libqeld {
namespace map {
namespace world {
namespace {

// Checks that a map header survives reading and writing, and that a polygon splits its points into
// triangles by its kind and answers ray queries from them. Fill gives a polygon its storage, then
// its kind and points. DownAt turns a map position into a vertical ray, so the containment checks
// read as 2D point tests. The triangle test first lists the index triples and then aims at their
// centroids, which ties the enumeration to the containment answer.
class WorldPolygonTest : public memory::testing::MemoryManagerFixture {
 protected:
  // Returns void because the ASSERT macros return from the function they stand in. The capacity
  // given to Construct is exactly the number of points added.
  static void Fill(Polygon* polygon, int32_t kind, uint32_t n) {
    polygon->ReleasePoints();
    ASSERT_EQ(kErrNone, polygon->Construct(n));
    polygon->kind = kind;
    for (uint32_t i = 0; i < n; ++i) {
      // A convex ring, so that every triangle of every kind has an area.
      const int32_t x = static_cast<int32_t>(100 * (i % 2 == 0 ? i : n + i));
      const int32_t y = static_cast<int32_t>(i * i * 10 + (i % 2) * 1000);
      ASSERT_EQ(kErrNone, polygon->AddPoint({x, y, 0}));
    }
  }
  // Starts at z = 5 and points down, because the points in these tests lie at z = 0 and must be in
  // front of the origin.
  static math::Ray DownAt(double x, double y) {
    return math::Ray(math::Vector3D<float>(static_cast<float>(x), static_cast<float>(y), 5.0f),
                     math::Vector3D<float>(0.0f, 0.0f, -1.0f));
  }
};

TEST_F(WorldPolygonTest, HeaderReadsFourValuesAndWritesThemBack) {
  // Four little-endian 32-bit values; distinct numbers reveal swapped fields.
  const std::vector<uint8_t> bytes = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  io::MemoryIStream in;
  ASSERT_EQ(kErrNone, in.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  Header header;
  ASSERT_EQ(kErrNone, header.Deserialize(&in));
  EXPECT_EQ(std::make_tuple(1, 2, 3, 4),
            std::make_tuple(header.value1, header.value2, header.maxPolygonPoints, header.maxLinePoints));
  formats::BitOStream out;
  ASSERT_EQ(kErrNone, header.Serialize(&out));
  EXPECT_EQ(bytes, out.Bytes());
}

TEST_F(WorldPolygonTest, ShortHeaderFailsWithTheStreamsCode) {
  // Ten bytes hold two whole values and half of the third, so the third read runs out of data.
  const std::vector<uint8_t> bytes = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
  io::MemoryIStream in;
  ASSERT_EQ(kErrNone, in.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  Header header;
  EXPECT_EQ(kErrEndOfStream, header.Deserialize(&in));
}

TEST_F(WorldPolygonTest, TrianglesFollowTheKind) {
  using Triangle = std::tuple<uint32_t, uint32_t, uint32_t>;
  // A strip of n points gives n - 2 triangles and so does a fan, while separate triangles give n /
  // 3 rounded down: 7 points make 2. Kind 3 and too few points give none.
  const struct {
    int32_t kind;
    uint32_t n;
    std::vector<Triangle> triangles;
  } cases[] = {
      {Polygon::kKindStrip, 4, {{0, 1, 2}, {1, 2, 3}}},
      {Polygon::kKindFan, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
      {Polygon::kKindTriangles, 7, {{0, 1, 2}, {3, 4, 5}}},
      {3, 5, {}},
      {Polygon::kKindFan, 2, {}},
      {Polygon::kKindStrip, 1, {}},
  };
  for (const auto& c : cases) {
    Polygon polygon;
    Fill(&polygon, c.kind, c.n);
    std::vector<Triangle> seen;
    polygon.ForEachTriangle([&seen](uint32_t a, uint32_t b, uint32_t d) {
      seen.emplace_back(a, b, d);
      // Returning false lets the enumeration go on to the next triangle.
      return false;
    });
    EXPECT_EQ(c.triangles, seen) << "kind " << c.kind << " n " << c.n;
    // Contains hits exactly at the centroids of these triangles.
    for (const Triangle& t : c.triangles) {
      // For the strip of 4, the first triangle is (0, 0), (500, 1010), (200, 40), with its
      // centroid at (233.33, 350), well away from the edges.
      const auto& a = polygon.GetPoint(std::get<0>(t));
      const auto& b = polygon.GetPoint(std::get<1>(t));
      const auto& d = polygon.GetPoint(std::get<2>(t));
      EXPECT_TRUE(polygon.Contains(DownAt((a.x + b.x + d.x) / 3.0, (a.y + b.y + d.y) / 3.0)));
    }
    EXPECT_FALSE(polygon.Contains(DownAt(-1e6, -1e6)));
  }
}

TEST_F(WorldPolygonTest, SeparateTrianglesIgnoreTheLeftoverPoint) {
  // Points 6 and 7 with 5 would form a triangle around (5000, 5000) that the
  // polygon does not have.
  Polygon polygon;
  ASSERT_EQ(kErrNone, polygon.Construct(7));
  polygon.kind = Polygon::kKindTriangles;
  const int32_t xy[7][2] = {{0, 0}, {10, 0}, {0, 10}, {100, 100}, {110, 100}, {100, 110}, {9000, 9000}};
  for (const auto& p : xy) ASSERT_EQ(kErrNone, polygon.AddPoint({p[0], p[1], 0}));
  // 2 + 2 is below the leg length of 10, so the point is inside the first triangle; (102, 102) is
  // the same spot in the second.
  EXPECT_TRUE(polygon.Contains(DownAt(2, 2)));
  EXPECT_TRUE(polygon.Contains(DownAt(102, 102)));
  EXPECT_FALSE(polygon.Contains(DownAt(5000, 5000)));
  EXPECT_TRUE(polygon.Intersects(DownAt(102, 102)));
}

TEST_F(WorldPolygonTest, NewPolygonHasNoCountry) {
  // Construct is not called, so the queries must also work without any points.
  Polygon polygon;
  EXPECT_EQ(-1, polygon.id);
  EXPECT_EQ(0u, polygon.GetPointCount());
  EXPECT_FALSE(polygon.Contains(DownAt(0, 0)));
}

}  // namespace
}  // namespace world
}  // namespace map
}  // namespace libqeld

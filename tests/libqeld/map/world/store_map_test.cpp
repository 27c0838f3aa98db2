// The store map file (grid, header, country index, country picking) and
// its polygon and line iterators, on products of the test kit's builder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "libqeld/map/world/storemap/lines/iterator.h"
#include "libqeld/map/world/storemap/polygons/iterator.h"
#include "tests/libqeld/map/world/overview_fixture.h"

namespace libqeld {
namespace map {
namespace testing {
namespace {

using formats::MapPoints;
using formats::StoreMapBuilder;

class StoreMapTest : public OverviewFixture {
 protected:
  // A 4 x 4 grid of 1000-unit cells from (-2000, -2000).
  static StoreMapBuilder Builder() { return StoreMapBuilder("store", 1000, 1000, -2000, -2000, 4, 4); }

  // The polygons of the cell holding (x, y), read with the allocating form.
  std::vector<DecodedPolygon> PolygonsAt(StoreMapFile* map, int32_t x, int32_t y, ErrorType* end) {
    StoreMapFile::LeafList leaves;
    EXPECT_EQ(kErrNone, map->GetLeafSet(math::Aabb2D<int>(x, y, x, y), &leaves));
    EXPECT_EQ(1u, leaves.Count());
    world::storemap::polygons::Iterator<true> iterator;
    EXPECT_EQ(kErrNone, iterator.Construct(map));
    if (leaves.IsEmpty()) return {};
    EXPECT_EQ(kErrNone, iterator.Prepare(*leaves.begin()));
    EXPECT_EQ(kErrNone, iterator.Begin());
    world::Polygon polygon;
    return Drain(&iterator, &polygon, end);
  }
};

TEST_F(StoreMapTest, OpensWithHeaderValuesAndTrueMaxima) {
  StoreMapBuilder builder = Builder();
  builder.SetValues(11, 22)
      .AddPolygon(0, 0, 5, formats::kPolygonFan, {{-1990, -1990}, {-1900, -1990}, {-1900, -1900}, {-1990, -1900}})
      .AddLine(0, 0, {{-1990, -1990}, {-1980, -1980}, {-1970, -1970}, {-1960, -1960}, {-1950, -1950}});
  StoreMapFile* map = Open<StoreMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  EXPECT_EQ(11, map->GetValue1());
  EXPECT_EQ(22, map->GetValue2());
  EXPECT_EQ(4, map->GetHeader()->maxPolygonPoints);
  EXPECT_EQ(5, map->GetHeader()->maxLinePoints);
}

TEST_F(StoreMapTest, WithoutCountryIndexTheMapDoesNotOpen) {
  StoreMapBuilder builder = Builder();
  builder.OmitCountryIndex();
  EXPECT_EQ(kErrNotFound, CreateFails(Write(builder.Product()), Out::kNull));
}

TEST_F(StoreMapTest, CountryIndexGivesRunningSumsOfTheDeltas) {
  StoreMapBuilder builder = Builder();
  builder.SetCountryIndexPayload(40, {3, 5, 2, 7}).SetCountryIndexPayload(41, {0});
  builder.AddPolygon(1, 2, 42, formats::kPolygonFan, {{-900, 100}, {-800, 100}, {-800, 200}});
  builder.AddPolygon(3, 1, 42, formats::kPolygonFan, {{1100, -900}, {1200, -900}, {1200, -800}});
  StoreMapFile* map = Open<StoreMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  const struct {
    uint32_t id;
    ErrorType result;
    std::vector<uint32_t> leaves;
  } cases[] = {
      {40, kErrNone, {5, 7, 14}},
      {41, kErrNone, {}},
      {42, kErrNone, {6, 13}},  // cells 1 x 4 + 2 and 3 x 4 + 1
      {43, kErrNotFound, {}},
      {4, kErrNotFound, {}},
  };
  for (const auto& c : cases) {
    world::LeafIdList out;
    ASSERT_EQ(kErrNone, out.Construct());
    ASSERT_EQ(kErrNone, out.PushBack(99));
    EXPECT_EQ(c.result, map->GetCountryCodeLeafs(c.id, &out)) << c.id;
    std::vector<uint32_t> leaves;
    for (uint32_t leaf : out) leaves.push_back(leaf);
    EXPECT_EQ(c.leaves, leaves) << c.id;
  }
}

TEST_F(StoreMapTest, GroupsGiveRunningIdsAndKindsInOrder) {
  // Country 7 has a strip and separate triangles (kind mask 101), 7 again
  // is the same group; 10 follows with delta 3.
  const MapPoints strip = {{-1900, -1900}, {-1800, -1900}, {-1900, -1800}, {-1800, -1800}};
  const MapPoints triangles = {{-1500, -1500}, {-1400, -1500}, {-1500, -1400}};
  const MapPoints fan = {{-1200, -1200}, {-1100, -1200}, {-1100, -1100}, {-1200, -1100}};
  StoreMapBuilder builder = Builder();
  builder.AddPolygon(0, 0, 10, formats::kPolygonFan, fan)
      .AddPolygon(0, 0, 7, formats::kPolygonTriangles, triangles)
      .AddPolygon(0, 0, 7, formats::kPolygonStrip, strip);
  StoreMapFile* map = Open<StoreMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  ErrorType end = kErrNone;
  const std::vector<DecodedPolygon> expected = {
      {7, 0, 0, strip}, {7, 2, 0, triangles}, {10, 1, 0, fan}};
  EXPECT_EQ(expected, PolygonsAt(map, -1500, -1500, &end));
  EXPECT_EQ(kErrIteratorEnd, end);
}

TEST_F(StoreMapTest, LeafWithoutPolygonsEndsAtOnce) {
  StoreMapBuilder builder = Builder();
  builder.AddLine(2, 2, {{100, 100}, {200, 200}});
  StoreMapFile* map = Open<StoreMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  ErrorType end = kErrNone;
  EXPECT_TRUE(PolygonsAt(map, 500, 500, &end).empty());
  EXPECT_EQ(kErrIteratorEnd, end);
}

TEST_F(StoreMapTest, PointCountsAreCheckedBeforeAnythingIsStored) {
  StoreMapBuilder builder = Builder();
  builder.AddPolygon(0, 0, 1, formats::kPolygonFan, {{-1990, -1990}})
      .AddPolygon(0, 0, 2, formats::kPolygonFan, {{-1990, -1990}, {-1900, -1900}})
      .AddPolygon(0, 0, 3, formats::kPolygonFan, {{-1990, -1990}, {-1900, -1990}, {-1900, -1900}, {-1990, -1900}})
      .AddPolygon(1, 0, 4, formats::kPolygonFan, {});
  StoreMapFile* map = Open<StoreMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);

  // Short records decode as stored; the 4-point record does not fit a kept
  // path of 3 points, and nothing of it is written.
  world::storemap::polygons::Iterator<false> keep;
  ASSERT_EQ(kErrNone, keep.Construct(map));
  StoreMapFile::LeafList leaves;
  ASSERT_EQ(kErrNone, map->GetLeafSet(math::Aabb2D<int>(-1990, -1990, -1000, -1990), &leaves));
  ASSERT_EQ(2u, leaves.Count());
  ASSERT_EQ(kErrNone, keep.Prepare(*leaves.begin()));
  ASSERT_EQ(kErrNone, keep.Begin());
  world::Polygon polygon;
  ASSERT_EQ(kErrNone, polygon.Construct(3));
  ASSERT_EQ(kErrNone, keep.Next(&polygon));
  EXPECT_EQ((MapPoints{{-1990, -1990}}), PointsOf(polygon));
  ASSERT_EQ(kErrNone, keep.Next(&polygon));
  EXPECT_EQ((MapPoints{{-1990, -1990}, {-1900, -1900}}), PointsOf(polygon));
  EXPECT_EQ(kErrOverflow, keep.Next(&polygon));
  EXPECT_EQ(0u, polygon.GetPointCount());
  EXPECT_EQ(3u, polygon.GetCapacity());

  // A count of 0 is a broken stream in both forms.
  world::storemap::polygons::Iterator<true> fresh;
  ASSERT_EQ(kErrNone, fresh.Construct(map));
  ASSERT_EQ(kErrNone, fresh.Prepare(*(++leaves.begin())));
  ASSERT_EQ(kErrNone, fresh.Begin());
  EXPECT_EQ(kErrBadStream, fresh.Next(&polygon));
  ASSERT_EQ(kErrNone, keep.Prepare(*(++leaves.begin())));
  ASSERT_EQ(kErrNone, keep.Begin());
  EXPECT_EQ(kErrBadStream, keep.Next(&polygon));
}

TEST_F(StoreMapTest, LinesAreThinnedToTheToleranceAndKeepBorderPoints) {
  // Cell (2, 2) spans 0 .. 1000.
  const struct {
    const char* name;
    MapPoints line;
    uint32_t tolerance;
    MapPoints kept;
  } cases[] = {
      {"five steps of 3 at tolerance 10",
       {{100, 100}, {103, 100}, {106, 100}, {109, 100}, {112, 100}, {115, 100}},
       10,
       {{100, 100}, {112, 100}, {115, 100}}},
      {"tolerance 0 keeps every point",
       {{100, 100}, {103, 100}, {106, 101}},
       0,
       {{100, 100}, {103, 100}, {106, 101}}},
      {"border points survive any tolerance",
       {{500, 5}, {500, 1}, {501, 1}, {600, 999}, {601, 999}},
       100000,
       {{500, 5}, {500, 1}, {501, 1}, {600, 999}, {601, 999}}},
      {"a pending step keeps the last point",
       {{200, 200}, {250, 200}, {251, 200}},
       40,
       {{200, 200}, {250, 200}, {251, 200}}},
      {"nothing pending after a kept last point",
       {{200, 200}, {260, 200}},
       40,
       {{200, 200}, {260, 200}}},
      {"(0, 0) steps decode as stored",
       {{300, 300}, {300, 300}, {300, 300}},
       0,
       {{300, 300}}},
  };
  for (const auto& c : cases) {
    StoreMapBuilder builder = Builder();
    builder.AddLine(2, 2, c.line);
    StoreMapFile* map = Open<StoreMapFile>(builder.Product());
    ASSERT_NE(nullptr, map);
    const ReleaseAtExit release_map(map);
    StoreMapFile::LeafList leaves;
    ASSERT_EQ(kErrNone, map->GetLeafSet(math::Aabb2D<int>(500, 500, 500, 500), &leaves));
    ASSERT_EQ(1u, leaves.Count());
    world::storemap::lines::Iterator<true> lines;
    ASSERT_EQ(kErrNone, lines.Construct(map));
    ASSERT_EQ(kErrNone, lines.Prepare(*leaves.begin()));
    ASSERT_EQ(kErrNone, lines.Begin(c.tolerance));
    ::libqeld::geometry::Path<int32_t> path;
    ASSERT_EQ(kErrNone, lines.Next(&path)) << c.name;
    EXPECT_EQ(c.kept, PointsOf(path)) << c.name;
    EXPECT_EQ(kErrIteratorEnd, lines.Next(&path)) << c.name;
  }
}

TEST_F(StoreMapTest, PickCountryFindsTheFirstContainingPolygonInLeafOrder) {
  StoreMapBuilder builder = Builder();
  // Country 3 reaches from cell (1, 2) over x = 0 into cell (2, 2); country
  // 4 in cell (2, 2) overlaps it; 5 and 6 overlap inside cell (0, 0);
  // 9 lies around the origin (0, 0).
  builder.AddPolygon(1, 2, 3, formats::kPolygonFan, {{-500, 100}, {400, 100}, {400, 400}, {-500, 400}})
      .AddPolygon(2, 2, 4, formats::kPolygonFan, {{-1 + 1, 100}, {600, 100}, {600, 400}, {0, 400}})
      .AddPolygon(0, 0, 6, formats::kPolygonFan, {{-1900, -1900}, {-1500, -1900}, {-1500, -1500}, {-1900, -1500}})
      .AddPolygon(0, 0, 5, formats::kPolygonFan, {{-1800, -1800}, {-1400, -1800}, {-1400, -1400}, {-1800, -1400}})
      .AddPolygon(1, 1, 9, formats::kPolygonTriangles, {{-50, -50}, {50, -50}, {-50, 50}});
  StoreMapFile* map = Open<StoreMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  const struct {
    int32_t x, y;
    ErrorType result;
    int32_t id;
  } cases[] = {
      {0, 200, kErrNone, 3},       // both cells; column 1 comes first
      {300, 200, kErrNone, 4},     // only cell (2, 2)
      {-1600, -1600, kErrNone, 5}, // overlap in one leaf: 5 is written first
      {-1850, -1850, kErrNone, 6},
      {0, 0, kErrNone, 9},
      {-10, -10, kErrNone, 9},
      {900, 900, kErrNotFound, -1},
      {50000, 50000, kErrNotFound, -1},
  };
  for (const auto& c : cases) {
    int32_t id = 1234;
    EXPECT_EQ(c.result, map->PickCountry(c.x, c.y, DownAt(c.x, c.y), &id)) << c.x << "," << c.y;
    EXPECT_EQ(c.id, id) << c.x << "," << c.y;
  }
}

TEST_F(StoreMapTest, PickCountryAgreesWithEvenOddOverTheOutlines) {
  const int32_t kCell = 4096;
  const std::vector<formats::StarCountry> countries =
      formats::GenerateStarCountries(20, kCell, -8 * kCell, -8 * kCell, 16, 16, 250);
  StoreMapBuilder builder("store", kCell, kCell, -8 * kCell, -8 * kCell, 16, 16);
  for (const formats::StarCountry& c : countries) {
    builder.AddPolygon(c.column, c.row, c.id, c.kind, formats::TriangulateStar(c.centre, c.outline, c.kind));
  }
  StoreMapFile* map = Open<StoreMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> coordinate(-8 * kCell, 8 * kCell);
  int checked = 0;
  int inside = 0;
  for (int i = 0; i < 3000; ++i) {
    const int32_t x = coordinate(random);
    const int32_t y = coordinate(random);
    int32_t expected = -1;
    bool near_edge = false;
    for (const formats::StarCountry& c : countries) {
      if (formats::DistanceToOutline(c.outline, x, y) < 2.0) near_edge = true;
      if (expected == -1 && formats::EvenOddContains(c.outline, x, y)) expected = static_cast<int32_t>(c.id);
    }
    if (near_edge) continue;
    int32_t id = 0;
    EXPECT_EQ(expected == -1 ? kErrNotFound : kErrNone, map->PickCountry(x, y, DownAt(x, y), &id));
    EXPECT_EQ(expected, id) << x << "," << y;
    ++checked;
    inside += expected != -1 ? 1 : 0;
  }
  // Both answers must have been exercised for the comparison to mean much.
  EXPECT_GT(inside, 100);
  EXPECT_GT(checked - inside, 100);
}

TEST_F(StoreMapTest, IteratorsRefuseANullFile) {
  world::storemap::polygons::Iterator<true> polygons;
  EXPECT_EQ(kErrArgument, polygons.Construct(nullptr));
  world::storemap::lines::Iterator<false> lines;
  EXPECT_EQ(kErrArgument, lines.Construct(nullptr));
}

}  // namespace
}  // namespace testing
}  // namespace map
}  // namespace libqeld

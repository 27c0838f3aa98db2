// The world map file (two layers, grid, country index, country picking)
// and its polygon and line iterators with level masks, on products of the
// test kit's builder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "libqeld/map/world/worldmap/lines/iterator.h"
#include "libqeld/map/world/worldmap/polygons/iterator.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/world/overview_fixture.h"

namespace libqeld {
namespace map {
namespace testing {
namespace {

using formats::MapPoints;
using formats::WorldMapBuilder;

// A square of side 100 at (x, y) as a fan.
MapPoints Square(int32_t x, int32_t y) { return {{x, y}, {x + 100, y}, {x + 100, y + 100}, {x, y + 100}}; }

class WorldMapTest : public OverviewFixture {
 protected:
  // Both layers: 4 x 4 cells of 1000 from (0, 0).
  static WorldMapBuilder Builder() {
    WorldMapBuilder builder("world");
    builder.LayerAt(0).Grid(1000, 1000, 0, 0, 4, 4);
    builder.LayerAt(1).Grid(1000, 1000, 0, 0, 4, 4);
    return builder;
  }

  // Levels 0, 1 (countries 7, 7, 10) and 2 in cell (0, 0) of `layer`.
  static void AddLevels(WorldMapBuilder::Layer* layer) {
    layer->AddPolygon(0, 0, 0, 0, formats::kPolygonFan, Square(10, 10))
        .AddPolygon(0, 0, 0, 0, formats::kPolygonStrip, Square(20, 20))
        .AddPolygon(0, 0, 1, 7, formats::kPolygonFan, Square(100, 100))
        .AddPolygon(0, 0, 1, 7, formats::kPolygonTriangles, {{300, 300}, {400, 300}, {300, 400}})
        .AddPolygon(0, 0, 1, 10, formats::kPolygonFan, Square(500, 500))
        .AddPolygon(0, 0, 2, 0, formats::kPolygonFan, Square(700, 700));
  }

  std::vector<DecodedPolygon> Polygons(WorldMapFile* map, int32_t layer, uint32_t mask, ErrorType* end) {
    WorldMapLayer::LeafList leaves;
    EXPECT_EQ(kErrNone, map->GetLeafSet(layer, math::Aabb2D<int>(1, 1, 1, 1), &leaves));
    EXPECT_EQ(1u, leaves.Count());
    world::worldmap::polygons::Iterator<true> iterator;
    EXPECT_EQ(kErrNone, iterator.Construct(map->GetLayer(layer)));
    if (leaves.IsEmpty()) return {};
    EXPECT_EQ(kErrNone, iterator.Prepare(*leaves.begin()));
    EXPECT_EQ(kErrNone, iterator.Begin(mask));
    world::Polygon polygon;
    return Drain(&iterator, &polygon, end);
  }
};

TEST_F(WorldMapTest, BothLayersAreNeeded) {
  WorldMapBuilder builder = Builder();
  builder.OmitLayer(1);
  EXPECT_EQ(kErrNotFound, CreateFails(Write(builder.Product()), Out::kNull));
}

TEST_F(WorldMapTest, LayersOtherThanZeroAndOneAreNotSupported) {
  WorldMapBuilder builder = Builder();
  AddLevels(&builder.LayerAt(0));
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  WorldMapLayer::LeafList leaves;
  world::LeafIdList ids;
  int32_t id = 0;
  for (int32_t layer : {2, -1}) {
    EXPECT_EQ(kErrNotSupported, map->GetLeafSet(layer, math::Aabb2D<int>(0, 0, 10, 10), &leaves));
    EXPECT_EQ(kErrNotSupported, map->GetCountryCodeLeafs(layer, 7, &ids));
    EXPECT_EQ(kErrNotSupported, map->PickCountry(layer, 150, 150, DownAt(150, 150), &id));
  }
}

TEST_F(WorldMapTest, HeadersHoldTheLayersOwnMaxima) {
  WorldMapBuilder builder = Builder();
  builder.LayerAt(0).SetValues(5, 6).AddPolygon(0, 0, 0, 0, formats::kPolygonFan, Square(10, 10));
  builder.LayerAt(1).AddLine(0, 0, 0, {{1, 1}, {2, 2}, {3, 3}});
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  const world::Header& complex = map->GetLayer(0)->GetHeader();
  const world::Header& simplex = map->GetLayer(1)->GetHeader();
  EXPECT_EQ((std::vector<int32_t>{5, 6, 4, 0}),
            (std::vector<int32_t>{complex.value1, complex.value2, complex.maxPolygonPoints, complex.maxLinePoints}));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 3}),
            (std::vector<int32_t>{simplex.value1, simplex.value2, simplex.maxPolygonPoints, simplex.maxLinePoints}));
}

TEST_F(WorldMapTest, CountryIndexOfEachLayer) {
  WorldMapBuilder builder = Builder();
  builder.LayerAt(0).SetCountryIndexPayload(40, {3, 5, 2, 7});
  builder.LayerAt(1).AddPolygon(2, 3, 1, 41, formats::kPolygonFan, Square(2100, 3100));
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  const struct {
    int32_t layer;
    uint32_t id;
    ErrorType result;
    std::vector<uint32_t> leaves;
  } cases[] = {
      {0, 40, kErrNone, {5, 7, 14}},
      {1, 40, kErrNotFound, {}},
      {1, 41, kErrNone, {11}},
      {0, 41, kErrNotFound, {}},
  };
  for (const auto& c : cases) {
    world::LeafIdList out;
    ASSERT_EQ(kErrNone, out.Construct());
    ASSERT_EQ(kErrNone, out.PushBack(99));
    EXPECT_EQ(c.result, map->GetCountryCodeLeafs(c.layer, c.id, &out));
    std::vector<uint32_t> leaves;
    for (uint32_t leaf : out) leaves.push_back(leaf);
    EXPECT_EQ(c.leaves, leaves) << c.layer << " " << c.id;
  }
}

TEST_F(WorldMapTest, LevelMasksSelectGroups) {
  const DecodedPolygon level0a{-1, 0, 0, Square(20, 20)};
  const DecodedPolygon level0b{-1, 1, 0, Square(10, 10)};
  const DecodedPolygon country7a{7, 1, 1, Square(100, 100)};
  const DecodedPolygon country7b{7, 2, 1, {{300, 300}, {400, 300}, {300, 400}}};
  const DecodedPolygon country10{10, 1, 1, Square(500, 500)};
  const DecodedPolygon level2{-1, 1, 2, Square(700, 700)};
  const struct {
    const char* name;
    formats::MultiBitLayout layout;
    uint32_t mask;
    bool garble_level1;
    std::vector<DecodedPolygon> expected;
  } cases[] = {
      {"countries only", {4, 8, 20}, 2, false, {country7a, country7b, country10}},
      {"countries only, narrow groups", {1, 2, 3, 26}, 2, false, {country7a, country7b, country10}},
      {"levels 0 and 1", {4, 8, 20}, 3, false, {level0a, level0b, country7a, country7b, country10}},
      {"levels 0 and 1, narrow groups", {2, 30}, 3, false, {level0a, level0b, country7a, country7b, country10}},
      {"level 0 ends before a level-1 group it never reads", {4, 8, 20}, 1, true, {level0a, level0b}},
      {"level 2 skips the groups below", {4, 8, 20}, 4, false, {level2}},
      {"level 2 skips garbled groups by their length", {3, 29}, 4, true, {level2}},
      {"every level", {4, 8, 20}, 0xFFFFFFFF, false, {level0a, level0b, country7a, country7b, country10, level2}},
      {"no level", {4, 8, 20}, 0, false, {}},
  };
  for (const auto& c : cases) {
    WorldMapBuilder builder = Builder();
    for (uint32_t d = 0; d < WorldMapBuilder::kDescriptorCount; ++d) builder.LayerAt(1).SetDescriptor(d, c.layout);
    AddLevels(&builder.LayerAt(1));
    if (c.garble_level1) builder.LayerAt(1).GarbleGroupsOfLevel(1);
    WorldMapFile* map = Open<WorldMapFile>(builder.Product());
    ASSERT_NE(nullptr, map);
    const ReleaseAtExit release_map(map);
    ErrorType end = kErrNone;
    EXPECT_EQ(c.expected, Polygons(map, 1, c.mask, &end)) << c.name;
    EXPECT_EQ(kErrIteratorEnd, end) << c.name;
  }
}

TEST_F(WorldMapTest, PointCountsAreCheckedBeforeAnythingIsStored) {
  WorldMapBuilder builder = Builder();
  builder.LayerAt(0)
      .AddPolygon(0, 0, 0, 0, formats::kPolygonFan, {{5, 5}})
      .AddPolygon(0, 0, 0, 0, formats::kPolygonFan, {{5, 5}, {6, 6}})
      .AddPolygon(0, 0, 0, 0, formats::kPolygonFan, Square(10, 10))
      .AddPolygon(1, 0, 0, 0, formats::kPolygonFan, {});
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  WorldMapLayer::LeafList leaves;
  ASSERT_EQ(kErrNone, map->GetLeafSet(0, math::Aabb2D<int>(1, 1, 1001, 1), &leaves));
  ASSERT_EQ(2u, leaves.Count());
  world::worldmap::polygons::Iterator<false> keep;
  ASSERT_EQ(kErrNone, keep.Construct(map->GetLayer(0)));
  ASSERT_EQ(kErrNone, keep.Prepare(*leaves.begin()));
  ASSERT_EQ(kErrNone, keep.Begin(1));
  world::Polygon polygon;
  ASSERT_EQ(kErrNone, polygon.Construct(3));
  ASSERT_EQ(kErrNone, keep.Next(&polygon));
  EXPECT_EQ((MapPoints{{5, 5}}), PointsOf(polygon));
  ASSERT_EQ(kErrNone, keep.Next(&polygon));
  EXPECT_EQ((MapPoints{{5, 5}, {6, 6}}), PointsOf(polygon));
  EXPECT_EQ(kErrOverflow, keep.Next(&polygon));
  EXPECT_EQ(0u, polygon.GetPointCount());

  // A stored count - 1 of 0xFFFFFFFF is a count of 0.
  world::worldmap::polygons::Iterator<true> fresh;
  ASSERT_EQ(kErrNone, fresh.Construct(map->GetLayer(0)));
  ASSERT_EQ(kErrNone, fresh.Prepare(*(++leaves.begin())));
  ASSERT_EQ(kErrNone, fresh.Begin(1));
  EXPECT_EQ(kErrBadStream, fresh.Next(&polygon));
}

TEST_F(WorldMapTest, LeafOfTheOtherLayerIsRefused) {
  WorldMapBuilder builder = Builder();
  AddLevels(&builder.LayerAt(0));
  AddLevels(&builder.LayerAt(1));
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  WorldMapLayer::LeafList leaves;
  ASSERT_EQ(kErrNone, map->GetLeafSet(1, math::Aabb2D<int>(1, 1, 1, 1), &leaves));
  ASSERT_EQ(1u, leaves.Count());
  world::worldmap::polygons::Iterator<true> iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(map->GetLayer(0)));
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrArgument, iterator.Prepare(*leaves.begin()));
  EXPECT_NE(std::string::npos, capture.Texts().find("\nAssert failed at libqeld/map/world/worldmap/iterator("));
  EXPECT_NE(std::string::npos, capture.Texts().find("):\nMap layer mismatch"));
}

TEST_F(WorldMapTest, LinesFollowLevelsAndTolerance) {
  WorldMapBuilder builder = Builder();
  builder.LayerAt(0)
      .AddLine(1, 1, 0, {{1100, 1100}, {1103, 1100}, {1106, 1100}, {1109, 1100}, {1112, 1100}, {1115, 1100}})
      .AddLine(1, 1, 2, {{1500, 1001}, {1600, 1001}, {1700, 1500}})
      .AddLine(1, 1, 3, {{1200, 1200}, {1300, 1300}});
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  WorldMapLayer::LeafList leaves;
  ASSERT_EQ(kErrNone, map->GetLeafSet(0, math::Aabb2D<int>(1500, 1500, 1500, 1500), &leaves));
  ASSERT_EQ(1u, leaves.Count());
  const struct {
    uint8_t mask;
    uint32_t tolerance;
    std::vector<MapPoints> lines;
  } cases[] = {
      {1, 10, {{{1100, 1100}, {1112, 1100}, {1115, 1100}}}},
      {1, 0, {{{1100, 1100}, {1103, 1100}, {1106, 1100}, {1109, 1100}, {1112, 1100}, {1115, 1100}}}},
      {4, 1000, {{{1500, 1001}, {1600, 1001}, {1700, 1500}}}},
      {9, 1000, {{{1100, 1100}, {1115, 1100}}, {{1200, 1200}, {1300, 1300}}}},
      {2, 0, {}},
  };
  for (const auto& c : cases) {
    world::worldmap::lines::Iterator<false> lines;
    ASSERT_EQ(kErrNone, lines.Construct(map->GetLayer(0)));
    ASSERT_EQ(kErrNone, lines.Prepare(*leaves.begin()));
    ASSERT_EQ(kErrNone, lines.Begin(c.mask, c.tolerance));
    ::libqeld::geometry::Path<int32_t> path;
    ASSERT_EQ(kErrNone, path.Construct(static_cast<uint32_t>(map->GetLayer(0)->GetHeader().maxLinePoints)));
    std::vector<MapPoints> seen;
    ErrorType end = kErrNone;
    while ((end = lines.Next(&path)) == kErrNone) seen.push_back(PointsOf(path));
    EXPECT_EQ(kErrIteratorEnd, end);
    EXPECT_EQ(c.lines, seen) << "mask " << int{c.mask} << " tolerance " << c.tolerance;
  }
}

TEST_F(WorldMapTest, PickCountryReadsLevelOnePolygons) {
  WorldMapBuilder builder = Builder();
  builder.LayerAt(0)
      .AddPolygon(0, 0, 0, 0, formats::kPolygonFan, {{0, 0}, {999, 0}, {999, 999}, {0, 999}})
      .AddPolygon(0, 0, 1, 12, formats::kPolygonFan, Square(100, 100))
      .AddPolygon(0, 0, 1, 65535, formats::kPolygonFan, Square(400, 400))
      .AddPolygon(0, 0, 2, 0, formats::kPolygonFan, Square(700, 700));
  builder.LayerAt(1).AddPolygon(0, 0, 1, 13, formats::kPolygonFan, Square(100, 100));
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  const struct {
    int32_t layer, x, y;
    ErrorType result;
    int32_t id;
  } cases[] = {
      {0, 150, 150, kErrNone, 12},
      {1, 150, 150, kErrNone, 13},
      {0, 450, 450, kErrNotFound, 65535},
      {0, 750, 750, kErrNotFound, -1},  // a level-2 polygon is no country
      {0, 50, 50, kErrNotFound, -1},    // nor is the level-0 area
      {1, 3500, 3500, kErrNotFound, -1},
  };
  for (const auto& c : cases) {
    int32_t id = 1234;
    EXPECT_EQ(c.result, map->PickCountry(c.layer, c.x, c.y, DownAt(c.x, c.y), &id)) << c.x << "," << c.y;
    EXPECT_EQ(c.id, id) << c.layer << ": " << c.x << "," << c.y;
  }
}

TEST_F(WorldMapTest, PickCountryAgreesWithEvenOddOnBothLayers) {
  const int32_t kCell = 4096;
  WorldMapBuilder builder("world");
  std::vector<std::vector<formats::StarCountry>> layers;
  for (int32_t layer = 0; layer < 2; ++layer) {
    builder.LayerAt(layer).Grid(kCell, kCell, -8 * kCell, -8 * kCell, 16, 16);
    layers.push_back(formats::GenerateStarCountries(30 + layer, kCell, -8 * kCell, -8 * kCell, 16, 16, 250));
    for (const formats::StarCountry& c : layers.back()) {
      builder.LayerAt(layer).AddPolygon(c.column, c.row, 1, c.id, c.kind,
                                        formats::TriangulateStar(c.centre, c.outline, c.kind));
    }
  }
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> coordinate(-8 * kCell, 8 * kCell);
  for (int32_t layer = 0; layer < 2; ++layer) {
    int inside = 0;
    int outside = 0;
    for (int i = 0; i < 1500; ++i) {
      const int32_t x = coordinate(random);
      const int32_t y = coordinate(random);
      int32_t expected = -1;
      bool near_edge = false;
      for (const formats::StarCountry& c : layers[layer]) {
        if (formats::DistanceToOutline(c.outline, x, y) < 2.0) near_edge = true;
        if (expected == -1 && formats::EvenOddContains(c.outline, x, y)) expected = static_cast<int32_t>(c.id);
      }
      if (near_edge) continue;
      int32_t id = 0;
      EXPECT_EQ(expected == -1 ? kErrNotFound : kErrNone, map->PickCountry(layer, x, y, DownAt(x, y), &id));
      EXPECT_EQ(expected, id) << layer << ": " << x << "," << y;
      (expected == -1 ? outside : inside) += 1;
    }
    EXPECT_GT(inside, 50);
    EXPECT_GT(outside, 50);
  }
}

TEST_F(WorldMapTest, RecordsThatTakeNoBitsAreRefused) {
  // Descriptors 18, 0, 1 (polygon count, x, y), 19, 4, 5 (lines) and 10, 8,
  // 9 (points) start the records.
  const struct {
    std::vector<uint32_t> descriptors;
    formats::MultiBitLayout layout;
    ErrorType result;
  } cases[] = {
      {{18, 0, 1}, {}, kErrBadStream},
      {{19, 4, 5}, {0}, kErrBadStream},
      {{10, 8, 9}, {}, kErrBadStream},
      {{18, 0}, {}, kErrNone},      // y still takes bits
      {{10, 8, 9}, {0, 0}, kErrNone},  // a continuation bit
  };
  for (const auto& c : cases) {
    WorldMapBuilder builder = Builder();
    for (uint32_t d : c.descriptors) builder.LayerAt(0).SetDescriptor(d, c.layout);
    WorldMapFile* map = Open<WorldMapFile>(builder.Product());
    ASSERT_NE(nullptr, map);
    const ReleaseAtExit release_map(map);
    {
      world::worldmap::polygons::Iterator<true> polygons;
      EXPECT_EQ(c.result, polygons.Construct(map->GetLayer(0))) << c.descriptors.size();
    }
  }
}

TEST_F(WorldMapTest, IteratorsRefuseANullLayer) {
  world::worldmap::polygons::Iterator<true> polygons;
  EXPECT_EQ(kErrArgument, polygons.Construct(nullptr));
  world::worldmap::lines::Iterator<false> lines;
  EXPECT_EQ(kErrArgument, lines.Construct(nullptr));
}

}  // namespace
}  // namespace testing
}  // namespace map
}  // namespace libqeld

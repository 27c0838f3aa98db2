// The map registry's leaf-set queries over the products of each kind, the
// capacities it keeps for the global decode objects and their allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/lines/line.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/polygons/polygon.h"
#include "libqeld/map/world/polygon.h"
#include "libqeld/map/world_map_file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/manager/manager_fixture.h"
#include "tools/formats/content_products.h"
#include "tools/testkit/map/map_set_builder.h"
#include "tools/formats/world_map_builder.h"

namespace libqeld {
namespace map {
namespace {

using testkit::MapSetBuilder;
using Manager = MapManager<threading::NoLock>;

// Not symmetric: a box of opposite corners is the empty marker.
const math::Aabb2D<int> kEverywhere(-(1 << 24), -(1 << 24), (1 << 24) - 1, (1 << 24) - 1);

class LeafSetsTest : public testing::ManagerFixture {};

TEST_F(LeafSetsTest, AnEmptyRegistryAnswersEmptyContainers) {
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  LeafSet set;
  ASSERT_EQ(kErrNone, set.Construct());
  const int32_t complex = 0;
  const uint16_t levels = 0x1FF;
  // For road maps, settlements and speed cameras an empty registry is a normal state: the queries
  // succeed and find nothing. The world and store queries below report an error instead.
  EXPECT_EQ(kErrNone, manager.GetLeafSet(&complex, kEverywhere, &levels, &set));
  EXPECT_TRUE(set.GetLeaves().IsEmpty());
  MapFile::SettlementLeafList settlements;
  ASSERT_EQ(kErrNone, settlements.Construct());
  EXPECT_EQ(kErrNone, manager.GetSettlementSet(kEverywhere, &settlements, 0xFFFF));
  EXPECT_TRUE(settlements.IsEmpty());
  speedcameras::File::LeafList cameras;
  ASSERT_EQ(kErrNone, cameras.Construct());
  EXPECT_EQ(kErrNone, manager.GetSpeedCameraSet(kEverywhere, &cameras));
  EXPECT_TRUE(cameras.IsEmpty());

  // Without a world or store map: kErrNotInitialized, and the lists are
  // emptied even so.
  WorldMapLayer::LeafList world;
  ASSERT_EQ(kErrNone, world.Construct());
  // One leaf is put in beforehand, so the list can only be empty afterwards if the failing call
  // cleared it.
  ASSERT_EQ(kErrNone, world.PushBack(WorldGridLeaf()));
  platform::android::LogCapture log;
  EXPECT_EQ(kErrNotInitialized, manager.GetLeafSet(0, kEverywhere, &world));
  EXPECT_TRUE(world.IsEmpty());
  EXPECT_NE(std::string::npos, log.Texts().find("in GetLeafSet")) << log.Texts();
  StoreMapFile::LeafList store;
  ASSERT_EQ(kErrNone, store.Construct());
  // The same proof for the store list, which is answered by another overload of GetLeafSet.
  ASSERT_EQ(kErrNone, store.PushBack(GridLeaf()));
  EXPECT_EQ(kErrNotInitialized, manager.GetLeafSet(kEverywhere, &store));
  EXPECT_TRUE(store.IsEmpty());
}

TEST_F(LeafSetsTest, RoadMapsAddTheirLeavesInLoadOrderAndOldLeavesGo) {
  const MapSetBuilder set;
  MapFile* e = SetMap(set, MapSetBuilder::kE);
  MapFile* p = SetMap(set, MapSetBuilder::kP);
  MapFile* plain = Keep(OpenMap(formats::RoadMapBuilder("no settlements"), 7));
  ASSERT_NE(nullptr, plain);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  // The load order is what the owners are compared with below, so it must stay e, p, plain.
  for (MapFile* map : {e, p, plain}) ASSERT_EQ(kErrNone, manager.Load(map));

  LeafSet leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  const int32_t complex = 0;
  const uint16_t levels = 0x1FF;
  // The second round reuses the filled set. If the query added to it without clearing, the owners
  // would read e, p, e, p.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(kErrNone, manager.GetLeafSet(&complex, kEverywhere, &levels, &leaves));
    std::vector<MapFile*> owners;
    // Each leaf leads back to its map through its layer, which shows the order of the maps as well
    // as the number of leaves. The third map is loaded too but adds no leaf.
    for (const QuadTreeLeaf& leaf : leaves.GetLeaves()) {
      owners.push_back(static_cast<RoadMapLayer*>(leaf.layer)->GetMapFile());
    }
    EXPECT_EQ((std::vector<MapFile*>{e, p}), owners);
  }
  // Settlements: the map without them is passed over.
  MapFile::SettlementLeafList settlements;
  ASSERT_EQ(kErrNone, settlements.Construct());
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(kErrNone, manager.GetSettlementSet(kEverywhere, &settlements, 0xFFFF));
    // The count stays at 2 in the second round, so this query replaces the old leaves as well.
    EXPECT_EQ(2u, settlements.Count());
  }
  // No polygons in these maps: both lists emptied, nothing added.
  MapFile::PolygonLeafList polygons, covers;
  ASSERT_EQ(kErrNone, polygons.Construct());
  ASSERT_EQ(kErrNone, covers.Construct());
  // All 64 bits are set, so the empty result cannot come from the class filter.
  const uint64_t every_class = ~uint64_t{0};
  EXPECT_EQ(kErrNone, manager.GetPolygonSet(&complex, kEverywhere, &polygons, &covers, &every_class));
  EXPECT_TRUE(polygons.IsEmpty());
  EXPECT_TRUE(covers.IsEmpty());
  // A layer kind the maps do not have: the first map's code ends the query.
  const int32_t unknown = 2;
  EXPECT_EQ(kErrNotSupported, manager.GetLeafSet(&unknown, kEverywhere, &levels, &leaves));
}

TEST_F(LeafSetsTest, ContentFilesOfAKindFillOneListInLoadOrder) {
  formats::SpeedCameraProductBuilder near_cameras(1024, 1024, 0, 0, 1, 1);
  near_cameras.Leaf(0, 0, "", 4, {{10, 20, 1, 5000, 90}});
  formats::SpeedCameraProductBuilder far_cameras(1024, 1024, 4096, 0, 1, 1);
  far_cameras.Leaf(0, 0, "", 9, {{30, 40, 1, 3000, 0}});
  // The file with leaf 9 is loaded ahead of the one with leaf 4. The expected order {9, 4} is then
  // neither that of the ids nor that of the positions, and only load order explains it.
  speedcameras::File* first = Product<speedcameras::File>(far_cameras.Product("far cameras"), 20);
  speedcameras::File* second = Product<speedcameras::File>(near_cameras.Product("near cameras"), 21);
  buildings::File* houses = Product<buildings::File>(formats::SampleProduct("houses", "building"), 22);
  landmarks::File* sights = Product<landmarks::File>(formats::SampleProduct("sights", "landmark"), 23);
  ASSERT_NE(nullptr, sights);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  // The files are loaded through pointers to their common base, so the registry itself has to sort
  // them by kind.
  for (products::File* file : std::vector<products::File*>{first, second, houses, sights}) {
    ASSERT_EQ(kErrNone, manager.Load(file));
  }
  speedcameras::File::LeafList cameras;
  ASSERT_EQ(kErrNone, cameras.Construct());
  // A second query on the same list must give the two ids again and not four.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(kErrNone, manager.GetSpeedCameraSet(kEverywhere, &cameras));
    std::vector<uint32_t> ids;
    for (const auto& leaf : cameras) ids.push_back(leaf.id);
    EXPECT_EQ((std::vector<uint32_t>{9, 4}), ids);
  }
  // A point is no query box: the first file's code ends the query.
  const math::Aabb2D<int> point(5, 5, 5, 5);
  EXPECT_EQ(kErrArgument, manager.GetSpeedCameraSet(point, &cameras));
  buildings::File::LeafList building_leaves;
  ASSERT_EQ(kErrNone, building_leaves.Construct());
  // Four files are loaded, but each query returns leaves of its own kind only: one building here
  // and one landmark below, with no cameras among them.
  EXPECT_EQ(kErrNone, manager.GetBuildingSet(kEverywhere, &building_leaves));
  EXPECT_EQ(1u, building_leaves.Count());
  landmarks::File::LeafList landmark_leaves;
  ASSERT_EQ(kErrNone, landmark_leaves.Construct());
  EXPECT_EQ(kErrNone, manager.GetLandmarkSet(kEverywhere, &landmark_leaves));
  EXPECT_EQ(1u, landmark_leaves.Count());
}

TEST_F(LeafSetsTest, WorldAndStoreMapsAnswerTheirGridLeaves) {
  formats::WorldMapBuilder world_builder("overview");
  // The world map has a line of 70 points and the store map a polygon of 90. The numbers differ so
  // that the capacity checks below show which product each value came from.
  world_builder.LayerAt(1).AddLine(0, 0, 0, formats::MapPoints(70, formats::MapPoint{10, 10}));
  WorldMapFile* world = Product<WorldMapFile>(world_builder.Product(), 30);
  formats::StoreMapBuilder store_builder("store", 1024, 1024, 0, 0, 1, 1);
  store_builder.AddPolygon(0, 0, 1, 0, formats::MapPoints(90, formats::MapPoint{5, 5}));
  StoreMapFile* store = Product<StoreMapFile>(store_builder.Product(), 31);
  ASSERT_NE(nullptr, world);
  ASSERT_NE(nullptr, store);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(world));
  ASSERT_EQ(kErrNone, manager.Load(store));
  EXPECT_EQ(70u, manager.GetLinePointCapacity());
  EXPECT_EQ(90u, manager.GetCountryPolygonPointCapacity());
  EXPECT_EQ(70u, manager.GetCombinedPointCapacity());  // lines; country polygons are apart

  WorldMapLayer::LeafList world_leaves;
  ASSERT_EQ(kErrNone, world_leaves.Construct());
  // The expected counts come from asking the world map directly, so the test does not depend on
  // how the builder divides a layer into leaves. The registry must give the same count both when
  // it finds the map itself and when the map is passed in.
  for (int32_t layer : {0, 1}) {
    WorldMapLayer::LeafList direct;
    ASSERT_EQ(kErrNone, direct.Construct());
    ASSERT_EQ(kErrNone, world->GetLeafSet(layer, kEverywhere, &direct));
    ASSERT_EQ(kErrNone, manager.GetLeafSet(layer, kEverywhere, &world_leaves));
    EXPECT_EQ(direct.Count(), world_leaves.Count());
    ASSERT_EQ(kErrNone, manager.GetLeafSet(world, layer, kEverywhere, &world_leaves));
    EXPECT_EQ(direct.Count(), world_leaves.Count());
  }
  // The world map is loaded here, so the code for an unknown layer differs from the
  // kErrNotInitialized of an empty registry.
  EXPECT_EQ(kErrNotSupported, manager.GetLeafSet(2, kEverywhere, &world_leaves));
  StoreMapFile::LeafList store_leaves;
  ASSERT_EQ(kErrNone, store_leaves.Construct());
  ASSERT_EQ(kErrNone, manager.GetLeafSet(kEverywhere, &store_leaves));
  EXPECT_EQ(1u, store_leaves.Count());
  // The list still holds the leaf of the query before, so a count of 1 also shows that this
  // overload replaces the contents.
  ASSERT_EQ(kErrNone, manager.GetLeafSet(store, kEverywhere, &store_leaves));
  EXPECT_EQ(1u, store_leaves.Count());
}

TEST_F(LeafSetsTest, CapacitiesTakeTheLargestValueOfEachKind) {
  formats::BuildingsProductBuilder small_houses(1024, 1024, 0, 0, 1, 1);
  formats::BuildingsHeaderValues small;
  // Differs from the three points of the leaf below, so the checks can tell that the capacities
  // come from the header and not from the stored buildings.
  small.max_outline_points = 12;
  small.max_triangles = 30;
  small.reserved2 = 7;
  small_houses.Header(small).Leaf(0, 0, "", 1, {{10, {{5, 5}, {10, 0}, {0, 10}}, {0, 1, 2}}});
  formats::BuildingsProductBuilder huge_houses(1024, 1024, 0, 0, 1, 1);
  formats::BuildingsHeaderValues huge;
  // Twice this value is 0x120000000, which needs 33 bits. Plain 32-bit arithmetic would wrap to
  // 0x20000000, a capacity smaller than the header's own value.
  huge.max_outline_points = 0x90000000u;  // doubled: saturates
  // Lower than the 30 of the small product. Each capacity keeps its own maximum, so loading this
  // file raises the point capacity and leaves this one at 30.
  huge.max_triangles = 20;
  huge_houses.Header(huge).Leaf(0, 0, "", 1, {{10, {{5, 5}, {10, 0}, {0, 10}}, {0, 1, 2}}});
  formats::LandmarksProductBuilder sights(1024, 1024, 0, 0, 1, 1);
  formats::LandmarksHeaderValues values;
  // Three different values, so that a mix-up between the landmark capacities would show.
  values.max_vertices = 11;
  values.max_indices = 22;
  values.max_texture_bytes = 33;
  formats::LandmarkRecord landmark;
  landmark.width = 8;
  landmark.height = 8;
  landmark.model.vertices = {{{0, 0, 0}, {0, 0, 65536}, {0, 0}}};
  landmark.model.index_deltas = {0, 0, 0};
  sights.Header(values).Leaf(0, 0, "", 1, {landmark});
  buildings::File* a = Product<buildings::File>(small_houses.Product("small houses"), 40);
  buildings::File* b = Product<buildings::File>(huge_houses.Product("huge houses"), 41);
  landmarks::File* c = Product<landmarks::File>(sights.Product("sights"), 42);
  ASSERT_NE(nullptr, c);

  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(a));
  // The outline count is doubled, 12 to 24, while the other two header values are taken as they
  // are.
  EXPECT_EQ(24u, manager.GetBuildingPointCapacity());
  EXPECT_EQ(30u, manager.GetBuildingCapacityB());
  EXPECT_EQ(7u, manager.GetBuildingCapacityC());
  buildings::Building* building = nullptr;
  // Has to come before the second product is loaded, since the capacities only grow and the
  // allocation fails from then on. The caller owns the object and deletes it.
  ASSERT_EQ(kErrNone, manager.AllocateGlobalBuilding(&building));
  ASSERT_NE(nullptr, building);
  delete building;
  ASSERT_EQ(kErrNone, manager.Load(b));
  EXPECT_EQ(0xFFFFFFFFu, manager.GetBuildingPointCapacity());
  EXPECT_EQ(30u, manager.GetBuildingCapacityB());
  {
    // Too large to allocate: the object goes, out is null, the error line
    // names the allocation.
    platform::android::LogCapture log;
    // Any address that is not null will do, as it is never used as a building. It makes sure that
    // the null found afterwards was written by the call.
    building = reinterpret_cast<buildings::Building*>(&manager);
    EXPECT_EQ(kErrNoMemory, manager.AllocateGlobalBuilding(&building));
    EXPECT_EQ(nullptr, building);
    EXPECT_NE(std::string::npos, log.Texts().find("Error [my_only_rv]")) << log.Texts();
    EXPECT_NE(std::string::npos, log.Texts().find("AllocateGlobalBuilding")) << log.Texts();
  }
  ASSERT_EQ(kErrNone, manager.Load(c));
  EXPECT_EQ(11u, manager.GetLandmarkCapacity1());
  EXPECT_EQ(22u, manager.GetLandmarkCapacity2());
  EXPECT_EQ(33u, manager.GetLandmarkCapacity3());
  landmarks::Landmark* sight = nullptr;
  ASSERT_EQ(kErrNone, manager.AllocateGlobalLandmark(&sight));
  ASSERT_NE(nullptr, sight);
  delete sight;
  // Taking the products out lowers nothing.
  for (products::File* file : std::vector<products::File*>{a, b, c}) ASSERT_EQ(kErrNone, manager.Unload(file));
  // The maxima are kept for the life of the manager, so they are an upper bound over all that was
  // ever loaded and do not describe the products present now.
  EXPECT_EQ(0xFFFFFFFFu, manager.GetBuildingPointCapacity());
  EXPECT_EQ(22u, manager.GetLandmarkCapacity2());
}

TEST_F(LeafSetsTest, GlobalObjectsAreSizedWhenTheyAreAllocated) {
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  geometry::edges::Edge* early = nullptr;
  // Allocating before any map is loaded succeeds and gives an edge without room for points. It is
  // no error, so order matters: load the maps first, then allocate.
  ASSERT_EQ(kErrNone, manager.AllocateGlobalEdge(&early));
  ASSERT_NE(nullptr, early);
  EXPECT_EQ(0u, early->GetCapacity());

  const MapSetBuilder set;
  formats::RoadMapBuilder builder = set.Map(MapSetBuilder::kP);
  formats::GeometryHeaderWriter header;
  // Sets only the declared maxima in the header, which is where the registry takes its capacities
  // from.
  header.MaxEdgePointCount(120).MaxLinePointCount(80);
  builder.LayerHeader(formats::RoadMapBuilder::kSimplex, header);
  MapFile* map = Keep(OpenMap(builder, 1));
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(kErrNone, manager.Load(map));
  EXPECT_EQ(120u, manager.GetEdgePointCapacity());
  // The combined capacity is the larger of the edge and line values, 120, and not their sum of
  // 200.
  EXPECT_EQ(120u, manager.GetCombinedPointCapacity());
  geometry::edges::Edge* late = nullptr;
  ASSERT_EQ(kErrNone, manager.AllocateGlobalEdge(&late));
  EXPECT_EQ(120u, late->GetCapacity());
  EXPECT_EQ(0u, early->GetCapacity());  // handed out before: keeps its size
  delete early;
  delete late;

  geometry::lines::Line* line = nullptr;
  ASSERT_EQ(kErrNone, manager.AllocateGlobalLine(&line));
  // The line gets its own kind's capacity of 80, not the combined 120.
  EXPECT_EQ(80u, line->GetCapacity());
  delete line;
  libqeld::geometry::Path<int32_t>* path = nullptr;
  ASSERT_EQ(kErrNone, manager.AllocateGlobalPath(&path));
  // The test sets no value for paths or polygons, so it compares with what the manager reports and
  // not with a fixed number.
  EXPECT_EQ(manager.GetPathPointCapacity(), path->GetCapacity());
  delete path;
  polygons::Polygon* polygon = nullptr;
  ASSERT_EQ(kErrNone, manager.AllocateGlobalPolygon(&polygon));
  EXPECT_EQ(manager.GetPolygonPointCapacity(), polygon->GetCapacity());
  delete polygon;
  world::Polygon* country = nullptr;
  ASSERT_EQ(kErrNone, manager.AllocateGlobalCountryPolygon(&country));
  // No loaded map has given a country polygon capacity, so the object is created with none, like
  // the early edge.
  EXPECT_EQ(0u, country->GetCapacity());
  delete country;

  libqeld::geometry::Path<int32_t> twice;
  ASSERT_EQ(kErrNone, twice.Construct(4));
  // A path takes its size once. A second Construct is refused even with the same capacity, so a
  // larger path means a new object.
  EXPECT_EQ(kErrAlreadyConstructed, twice.Construct(4));
}

}  // namespace
}  // namespace map
}  // namespace libqeld

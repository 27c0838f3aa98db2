// The map registry: filing and taking out products by type, the lookups by
// map id, product id and dependency, the capacities it keeps, and the
// locked form queried from several threads while a map comes and goes.
#include "libqeld/map/map_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/map/apt/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/speedcameras/file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/manager/manager_fixture.h"
#include "tools/formats/content_products.h"

namespace libqeld {
namespace map {
namespace {

using formats::RoadMapBuilder;

// Files small products, built on the fly, in a MapManager and checks the error codes, found
// pointers and reference counts that come back. The fixture keeps one reference to each product
// passed to Keep, so such a product counts 1 by itself, 2 once a manager has filed it and 3 while
// a caller also holds it from a lookup that takes a reference. The single-threaded tests use the
// NoLock form; the last test shares a MutexLock form between threads and gives its references back
// under the manager's lock. A manager must be constructed before anything is loaded into it.
class MapManagerTest : public testing::ManagerFixture {
 protected:
  // A road map named `name` whose complex layer covers one cell of 2^20
  // at (`cell` x 2^20, 0), kept until TearDown.
  MapFile* Map(const std::string& name, uint16_t id, int32_t cell = 0, uint32_t max_edge_points = 64,
               const std::string& timestamp = "") {
    RoadMapBuilder builder(name);
    formats::GeometryHeaderWriter header;
    // Sets the limit of the complex layer alone, so a value below the simplex layer's own limit
    // does not show in the manager's capacity.
    header.MaxEdgePointCount(max_edge_points);
    builder.LayerHeader(RoadMapBuilder::kComplex, header);
    // Cell 1 starts at x = 1048576, so maps given different cells lie side by side and a search
    // near the origin cannot meet a road of the other one.
    const int32_t origin = cell * (1 << 20);
    builder.Grid(RoadMapBuilder::kComplex, 1 << 20, 1 << 20, origin, 0, 1, 1);
    formats::LeafModel leaf(0);
    leaf.Origin(origin, 0).Box(0, 0, 10, 10).Node(origin + 10, 10).Node(origin + 300, 20);
    leaf.Edge(formats::EdgeModel::InLeaf(0, 1));
    builder.Leaf(RoadMapBuilder::kComplex, 0, 0, "", leaf);
    // With an empty timestamp the property is left out altogether, not written as an empty text.
    if (!timestamp.empty()) builder.SetProperty("search_timestamp", timestamp);
    return Keep(OpenMap(builder, id));
  }
  // Returns the builder and not an opened file, so a test can also write a product that must fail
  // to open. The dependency is the map's name, not its product id.
  static formats::ProductBuilder AddressPoints(const std::string& name, const std::string& map,
                                               const std::string& timestamp) {
    formats::ProductBuilder product(name, "address_point");
    product.SetDependency(map);
    if (!timestamp.empty()) product.SetProperty("search_timestamp", timestamp);
    return product;
  }
};

using Manager = MapManager<threading::NoLock>;

TEST_F(MapManagerTest, SingleSlotsTakeOneProductEach) {
  products::File* first = Product<products::File>(formats::SampleProduct("world one", "worldmap"), 1);
  products::File* second = Product<products::File>(formats::SampleProduct("world two", "worldmap"), 2);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(first));
  // One reference is the fixture's and one the manager's.
  EXPECT_EQ(2, first->GetReferenceCount());
  {
    platform::android::LogCapture log;
    EXPECT_EQ(kErrAlreadyExists, manager.Load(second));
    EXPECT_NE(std::string::npos, log.Texts().find("in Load")) << log.Texts();
  }
  EXPECT_EQ(first, manager.GetWorldMap());
  // The refused Load left no reference behind; a count of 2 here would mean a file that is not
  // filed but still held.
  EXPECT_EQ(1, second->GetReferenceCount());
  // Unload compares the file itself, not just its type: the second world map has a slot of its
  // kind, but the slot holds the first one, which stays filed.
  EXPECT_EQ(kErrNotFound, manager.Unload(second));
  EXPECT_EQ(kErrNone, manager.Unload(first));
  EXPECT_EQ(nullptr, manager.GetWorldMap());
  EXPECT_EQ(1, first->GetReferenceCount());
  // Emptying the slot makes it usable again, so the file refused above is now accepted.
  EXPECT_EQ(kErrNone, manager.Load(second));
  // The manager's destructor gives its reference back.
}

TEST_F(MapManagerTest, AFileOfNoKnownTypeIsRefused) {
  // Constructed directly and not opened from a product, so it has no type to file it by. It is not
  // passed to Keep, which is why the test gives back the reference itself at the end.
  products::File* unopened = new products::File(3);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  EXPECT_EQ(kErrNotSupported, manager.Load(unopened));
  EXPECT_EQ(kErrNotSupported, manager.Unload(unopened));
  // A null file is told apart from an unsupported one by its error code.
  EXPECT_EQ(kErrArgument, manager.Load(nullptr));
  unopened->Release();
}

TEST_F(MapManagerTest, FindMapChecksTheIdAndReferencesWhatItFinds) {
  MapFile* map = Map("roads", 7);
  ASSERT_NE(nullptr, map);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(map));
  // Ids 0, 1023 and 0xFFFF are refused as ids, while 5 is a valid id under which nothing is filed.
  // The two failures have different codes, and both write a log line naming the method.
  const struct {
    uint16_t id;
    ErrorType expected;
    const char* logged;
  } cases[] = {
      {0, kErrInvalidMapId, "in FindMap"},
      {1023, kErrInvalidMapId, "in FindMap"},
      {0xFFFF, kErrInvalidMapId, "in FindMap"},
      {5, kErrMapNotFound, "in FindMap"},
      {7, kErrNone, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.id);
    platform::android::LogCapture log;
    MapFile* found = nullptr;
    // Read anew in each round. For id 7 it is 2 and the lookup raises it to 3; the Release below
    // brings it back, so the rows do not affect one another.
    const int32_t before = map->GetReferenceCount();
    EXPECT_EQ(row.expected, manager.FindMap(row.id, &found));
    if (row.expected == kErrNone) {
      EXPECT_EQ(map, found);
      EXPECT_EQ(before + 1, map->GetReferenceCount());
      found->Release();
    } else {
      EXPECT_EQ(nullptr, found);
      EXPECT_NE(std::string::npos, log.Texts().find(row.logged)) << log.Texts();
    }
  }
  ASSERT_EQ(kErrNone, manager.Unload(map));
  MapFile* found = nullptr;
  EXPECT_EQ(kErrMapNotFound, manager.FindMap(7, &found));
  // A second Unload finds nothing and must not release again: the count stays at 1, the fixture's
  // own reference, which TearDown still has to give back.
  EXPECT_EQ(kErrNotFound, manager.Unload(map));
  EXPECT_EQ(1, map->GetReferenceCount());
}

TEST_F(MapManagerTest, UnloadingOneOfTwoMapsOfAnIdKeepsTheOther) {
  MapFile* old_map = Map("old", 4);
  // Unlike the world map, two road maps may be filed under the same id. They lie in different
  // cells but share id 4.
  MapFile* new_map = Map("new", 4, 1);
  ASSERT_NE(nullptr, old_map);
  ASSERT_NE(nullptr, new_map);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(old_map));
  ASSERT_EQ(kErrNone, manager.Load(new_map));
  // Unload has to pick the map by its pointer. Going by id 4 alone could take out the wrong one,
  // and the lookup below would then return the old map.
  ASSERT_EQ(kErrNone, manager.Unload(old_map));
  MapFile* found = nullptr;
  ASSERT_EQ(kErrNone, manager.FindMap(4, &found));
  EXPECT_EQ(new_map, found);
  found->Release();
}

TEST_F(MapManagerTest, AddressPointsBelongToOneEditionOfTheirMap) {
  MapFile* map = Map("roads", 3, 0, 64, "20240101");
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(20240101u, map->GetSearchTimestamp());
  // Each of the next three files fails the match in one way: the right map with another stamp, the
  // right stamp with another map's name, and the right map with no stamp, which reads as 0.
  apt::File* other_edition = Product<apt::File>(AddressPoints("apt old", "roads", "20230101"), 10);
  apt::File* other_map = Product<apt::File>(AddressPoints("apt elsewhere", "lanes", "20240101"), 11);
  apt::File* no_stamp = Product<apt::File>(AddressPoints("apt unstamped", "roads", ""), 12);
  apt::File* matching = Product<apt::File>(AddressPoints("apt current", "roads", "20240101"), 13);
  ASSERT_NE(nullptr, matching);
  EXPECT_EQ(0u, no_stamp->GetSearchTimestamp());
  // A stamp that is not a plain number makes opening fail; it is not cut down to 12 or read as 0.
  EXPECT_EQ(kErrProductInvalid, CreateFails(Write(AddressPoints("apt bad", "roads", "12x")), Out::kNull));
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(map));
  // Starts out non-null so that the null checked after the failed lookup proves that the lookup
  // wrote it.
  apt::File* found = other_edition;
  // Loading does not require a matching map; the match is made when the lookup runs.
  for (apt::File* file : {other_edition, other_map, no_stamp}) ASSERT_EQ(kErrNone, manager.Load(file));
  EXPECT_EQ(kErrNotFound, manager.FindAPTForMapFile(map, &found));
  EXPECT_EQ(nullptr, found);
  ASSERT_EQ(kErrNone, manager.Load(matching));
  // Unlike FindMap, this lookup lends the pointer: the count is the same before and after, so a
  // caller must not release what it finds.
  const int32_t before = matching->GetReferenceCount();
  ASSERT_EQ(kErrNone, manager.FindAPTForMapFile(map, &found));
  EXPECT_EQ(matching, found);
  EXPECT_EQ(before, matching->GetReferenceCount());  // no reference taken

  // A map filed under an invalid id is refused by the lookup.
  MapFile* invalid = Map("roads", 1023, 1, 64, "20240101");
  ASSERT_NE(nullptr, invalid);
  // Name and stamp equal those of the matching file, so the id 1023 is what causes the refusal.
  // The pointer found by the previous lookup is still in `found`, and the null below shows that it
  // gets cleared.
  EXPECT_EQ(kErrInvalidMapId, manager.FindAPTForMapFile(invalid, &found));
  EXPECT_EQ(nullptr, found);
}

TEST_F(MapManagerTest, PoiAndSpeedCameraFilesAreFoundByProductId) {
  MapFile* roads = Map("roads", 1);
  pois::File* pois = Product<pois::File>(formats::SampleProduct("pois", "poi").SetDependency("roads"), 20);
  pois::File* orphan = Product<pois::File>(formats::SampleProduct("orphan pois", "poi").SetDependency("x"), 21);
  speedcameras::File* cameras = Product<speedcameras::File>(formats::SampleProduct("cams", "speedcamera"), 30);
  ASSERT_NE(nullptr, roads);
  ASSERT_NE(nullptr, orphan);
  ASSERT_NE(nullptr, cameras);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  for (products::File* file : std::vector<products::File*>{roads, pois, orphan, cameras}) {
    ASSERT_EQ(kErrNone, manager.Load(file));
  }
  pois::File* found_pois = nullptr;
  ASSERT_EQ(kErrNone, manager.FindPoiFile(20, &found_pois));
  EXPECT_EQ(pois, found_pois);
  // The fixture, the manager and this lookup hold one reference each, so the caller has to release
  // the result.
  EXPECT_EQ(3, pois->GetReferenceCount());
  found_pois->Release();
  // Id 30 is filed, but as a speed camera file. The lookup searches its own kind and reports it as
  // not found instead of returning a file of another class.
  EXPECT_EQ(kErrNotFound, manager.FindPoiFile(30, &found_pois));
  EXPECT_EQ(kErrInvalidMapId, manager.FindPoiFile(0, &found_pois));
  speedcameras::File* found_cameras = nullptr;
  ASSERT_EQ(kErrNone, manager.FindSpeedCameraFile(30, &found_cameras));
  EXPECT_EQ(cameras, found_cameras);
  found_cameras->Release();
  EXPECT_EQ(kErrNotFound, manager.FindSpeedCameraFile(20, &found_cameras));
  EXPECT_EQ(kErrInvalidMapId, manager.FindSpeedCameraFile(1023, &found_cameras));

  MapFile* dependency = nullptr;
  ASSERT_EQ(kErrNone, manager.GetMapFileFromPoiFileDependency(pois, &dependency));
  EXPECT_EQ(roads, dependency);
  // The orphan depends on "x", a name no loaded map has. The previous call left the road map in
  // `dependency`, so the null shows that a failed lookup resets it.
  EXPECT_EQ(kErrNotFound, manager.GetMapFileFromPoiFileDependency(orphan, &dependency));
  EXPECT_EQ(nullptr, dependency);
  EXPECT_EQ(kErrArgument, manager.GetMapFileFromPoiFileDependency(nullptr, &dependency));
}

TEST_F(MapManagerTest, CapacitiesFollowTheLargestMapAndNeverShrink) {
  MapFile* small = Map("small", 1, 0, 40);
  MapFile* large = Map("large", 2, 1, 90);
  ASSERT_NE(nullptr, large);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  // With no map loaded yet the capacity starts at zero.
  EXPECT_EQ(0u, manager.GetEdgePointCapacity());
  ASSERT_EQ(kErrNone, manager.Load(small));
  // The simplex layer keeps the header writer's default of 64.
  EXPECT_EQ(64u, manager.GetEdgePointCapacity());
  ASSERT_EQ(kErrNone, manager.Load(large));
  // The larger of the 64 known so far and the new map's 90.
  EXPECT_EQ(90u, manager.GetEdgePointCapacity());
  EXPECT_EQ(large->GetMaxLinePointCount(), manager.GetLinePointCapacity());
  EXPECT_LE(90u, manager.GetCombinedPointCapacity());
  const uint32_t combined = manager.GetCombinedPointCapacity();
  ASSERT_EQ(kErrNone, manager.Unload(large));
  ASSERT_EQ(kErrNone, manager.Unload(small));
  // Recomputing with no map left must not lower anything: the capacities stay at 90 and at the
  // combined value saved before unloading.
  EXPECT_EQ(kErrNone, manager.UpdateGlobalCapacities());
  EXPECT_EQ(90u, manager.GetEdgePointCapacity());
  EXPECT_EQ(combined, manager.GetCombinedPointCapacity());
}

TEST_F(MapManagerTest, SettlementSearchArgumentsAndPositionsOutsideEveryMap) {
  MapFile* map = Map("roads", 1);
  ASSERT_NE(nullptr, map);
  Manager manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(map));
  settlements::Settlement found[2];
  const uint32_t radius = 100;
  uint32_t capacity = 2;
  // Preset to a value no search here can give, so the zero checked later must have been written by
  // the call.
  uint32_t count = 9;
  EXPECT_EQ(kErrArgument,
            manager.FindSettlementCandidates({10, 10}, &radius, 0xFFFF, nullptr, &capacity, &count, nullptr));
  capacity = 0;
  EXPECT_EQ(kErrArgument,
            manager.FindSettlementCandidates({10, 10}, &radius, 0xFFFF, found, &capacity, &count, nullptr));
  capacity = 2;
  // The map's cell begins at (0, 0), so this position lies outside it. That is a successful search
  // with no results, not an error.
  EXPECT_EQ(kErrNone,
            manager.FindSettlementCandidates({-5000, -5000}, &radius, 0xFFFF, found, &capacity, &count, nullptr));
  EXPECT_EQ(0u, count);
  // A map without settlements (an optional group) has none to offer; asked
  // alone it says so.
  count = 9;
  EXPECT_EQ(kErrNone,
            manager.FindSettlementCandidates({10, 10}, &radius, 0xFFFF, found, &capacity, &count, nullptr));
  EXPECT_EQ(0u, count);
  uint64_t distances[3];
  // The same arguments given to the map directly yield kErrNotFound, where the manager above
  // returned kErrNone with a count of 0.
  EXPECT_EQ(kErrNotFound, map->FindSettlementCandidates({10, 10}, &radius, 0xFFFF, found, &capacity, &count,
                                                        nullptr, distances));
}

// Four threads look maps up while a fifth files and takes out a second
// map; under ThreadSanitizer this shows that every operation holds the
// manager's lock and that references are only touched under it.
TEST_F(MapManagerTest, LockedManagerServesQueriesWhileMapsComeAndGo) {
  MapFile* resident = Map("resident", 1, 0, 64, "5");
  // Lies in cell 1, more than a million units from the query point, so the snap count below stays
  // at 1 whether this map is filed or not.
  MapFile* visitor = Map("visitor", 2, 1, 80);
  apt::File* points = Product<apt::File>(AddressPoints("resident apt", "resident", "5"), 3);
  ASSERT_NE(nullptr, points);
  MapManager<threading::MutexLock> manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(resident));
  ASSERT_EQ(kErrNone, manager.Load(points));

  constexpr int kRounds = 150;
  // The threads record trouble in this flag, and the main thread checks it once after they have
  // been joined.
  std::atomic<bool> failed{false};
  std::atomic<int> visitor_seen{0};
  auto query = [&]() {
    for (int round = 0; round < kRounds; ++round) {
      MapFile* map = nullptr;
      if (manager.FindMap(1, &map) != kErrNone || map != resident) failed = true;
      apt::File* apt = nullptr;
      if (manager.FindAPTForMapFile(resident, &apt) != kErrNone || apt != points) failed = true;
      // A snap search reads the resident map's leaves under the lock.
      SnapCandidate found[2];
      const uint32_t radius = 50, capacity = 2;
      const uint16_t levels = 0x1FF;
      uint32_t count = 0;
      // The resident's one road runs from (10, 10) to (300, 20) and passes about two units below
      // (100, 15), well within the radius of 50, so exactly one candidate is expected.
      if (manager.FindSnapCandidatesWithoutNames({100, 15}, &radius, &levels, found, &capacity, &count) != kErrNone ||
          count != 1) {
        failed = true;
      }
      MapFile* other = nullptr;
      const ErrorType error = manager.FindMap(2, &other);
      if (error == kErrNone) ++visitor_seen;
      // Whether the second map is there depends on the moment, so found and not found are both
      // right; any other code is a failure.
      if (error != kErrNone && error != kErrMapNotFound) failed = true;
      // FindMap took a reference for each map it found. Giving it back changes a count that Load,
      // Unload and FindMap also change in other threads, so it has to happen under the same lock.
      manager.Lock();
      map->Release();
      if (other != nullptr) other->Release();
      manager.Unlock();
    }
  };
  auto churn = [&]() {
    for (int round = 0; round < kRounds; ++round) {
      if (manager.Load(visitor) != kErrNone || manager.Unload(visitor) != kErrNone) failed = true;
    }
    // Ends the thread with the map filed, so the capacity and the counts checked after the join do
    // not depend on scheduling.
    if (manager.Load(visitor) != kErrNone) failed = true;
  };
  {
    platform::android::LogCapture quiet;  // the absent visitor's error lines
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(query);
    threads.emplace_back(churn);
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_FALSE(failed);
  EXPECT_EQ(80u, manager.GetEdgePointCapacity());
  // The fixture and the manager hold one each. Anything higher would mean that a round of lookups
  // or of Load and Unload kept a reference.
  EXPECT_EQ(2, visitor->GetReferenceCount());
  EXPECT_EQ(2, resident->GetReferenceCount());
}

}  // namespace
}  // namespace map
}  // namespace libqeld

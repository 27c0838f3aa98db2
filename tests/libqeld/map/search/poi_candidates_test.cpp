// Nearest POI candidates of a POI file and over the registry's POI files:
// the radius test, replacement of the farthest, the shared count, group,
// category and exact-name filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "libqeld/map/map_manager.h"
#include "libqeld/map/poi_searcher.h"
#include "tests/libqeld/map/search/poi_fixture.h"

namespace libqeld {
namespace map {
namespace {

// The searches run around (kX, kY): a box centred on the origin would be
// the quadtree's empty-box marker.
constexpr int32_t kX = 100;
constexpr int32_t kY = 50;

// A POI at (dx, dy) from the centre.
formats::PoiPointModel At(int32_t group, uint32_t category, int32_t dx, int32_t dy) {
  return {group, category, kX + dx, kY + dy};
}

class PoiCandidatesTest : public testing::PoiFixture {
 protected:
  // Runs the search; returns the code and leaves the kept POIs' indexes
  // (low 20 bits of their ids), sorted, in `found`.
  ErrorType Find(pois::File* file, uint32_t radius, uint32_t capacity, const char* name = nullptr,
                 int32_t category = 0, uint16_t mask = 0xFFFF) {
    records_.assign(capacity + 1, pois::PoiRecord());
    distances_.assign(capacity + 1, 0);
    const ErrorType error = file->FindPoiCandidates(map_, units::Point2D{kX, kY}, radius, mask, records_.data(),
                                                    capacity, &count_, name, category, distances_.data());
    found_.clear();
    for (uint32_t i = 0; i < count_; ++i) found_.push_back(records_[i].identifier);
    std::sort(found_.begin(), found_.end());
    return error;
  }

  std::vector<pois::PoiRecord> records_;
  std::vector<uint64_t> distances_;
  uint32_t count_ = 0;
  std::vector<uint64_t> found_;
};

uint64_t Id(uint16_t map_id, uint32_t leaf, uint32_t index) { return MakePoiId(map_id, leaf, index); }

TEST_F(PoiCandidatesTest, RadiusCapacityAndReplacement) {
  ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
  // At the equator the corrected distance is the plain one.
  pois::File* file = OpenPois(formats::PoiSearchModel(),
                              {{1, {At(1, 0, 0, 0), At(1, 0, 1, 0), At(1, 0, 3, 4), At(1, 0, -3, 4), At(2, 0, 0, 2)}}});
  ASSERT_NE(nullptr, file);
  const struct {
    const char* name;
    uint32_t radius, capacity, count_before;
    ErrorType expected;
    std::vector<uint64_t> found;
  } cases[] = {
      {"radius 0", 0, 4, 0, kErrArgument, {}},
      {"capacity 0", 5, 0, 0, kErrArgument, {}},
      {"count above the capacity", 5, 1, 2, kErrArgument, {}},
      // d^2 = r^2 is not taken; r^2 - 1 is.
      {"radius 1", 1, 10, 0, kErrNone, {Id(7, 1, 0)}},
      {"radius 5", 5, 10, 0, kErrNone, {Id(7, 1, 0), Id(7, 1, 1), Id(7, 1, 4)}},
      // Full with two at 5: the closer fifth replaces the first of them.
      {"radius 6, room for 4", 6, 4, 0, kErrNone, {Id(7, 1, 0), Id(7, 1, 1), Id(7, 1, 3), Id(7, 1, 4)}},
      {"radius 6, room for 1", 6, 1, 0, kErrNone, {Id(7, 1, 0)}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    count_ = row.count_before;
    EXPECT_EQ(row.expected, Find(file, row.radius, row.capacity));
    if (row.expected != kErrNone) {
      EXPECT_EQ(row.count_before, count_);
      continue;
    }
    EXPECT_EQ(row.found, found_);
  }
  // The group mask picks leaves: one with a group 2 POI gives all its
  // POIs; no leaf has group 3.
  count_ = 0;
  ASSERT_EQ(kErrNone, Find(file, 6, 10, nullptr, 0, 0x0004));
  EXPECT_EQ(5u, found_.size());
  count_ = 0;
  ASSERT_EQ(kErrNone, Find(file, 6, 10, nullptr, 0, 0x0008));
  EXPECT_TRUE(found_.empty());
}

TEST_F(PoiCandidatesTest, TwoFilesShareTheArrays) {
  ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
  pois::File* near = OpenPois(formats::PoiSearchModel(), {{1, {At(1, 0, 10, 0), At(1, 0, 2, 0)}}}, 7);
  pois::File* far = OpenPois(formats::PoiSearchModel(), {{1, {At(1, 0, 1, 0), At(1, 0, 30, 0)}}}, 8);
  ASSERT_NE(nullptr, near);
  ASSERT_NE(nullptr, far);
  records_.assign(3, pois::PoiRecord());
  distances_.assign(3, 0);
  count_ = 0;
  for (pois::File* file : {near, far}) {
    ASSERT_EQ(kErrNone, file->FindPoiCandidates(map_, units::Point2D{kX, kY}, 100, 0xFFFF, records_.data(), 2, &count_,
                                                nullptr, 0, distances_.data()));
  }
  ASSERT_EQ(2u, count_);
  std::vector<uint64_t> ids = {records_[0].identifier, records_[1].identifier};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<uint64_t>{Id(7, 1, 1), Id(8, 1, 0)}), ids);
}

TEST_F(PoiCandidatesTest, CategoryAndNameFilters) {
  ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
  formats::PoiSearchModel model;
  model.name_words = {"caf\xc3\xa9", "del", "pi"};
  formats::PoiInfoLeafModel& leaf = model.info[1];
  leaf.area_lists = {{1}};
  formats::PoiInfoModel record;
  record.flags = 0x5;
  record.categories = {4, 9};
  record.names = {{0, 1, {0, 1, 2}}};
  leaf.records.push_back(record);  // Café del Pi, categories 4 and 9
  record.categories = {5};
  record.names = {{0, 1, {0}}};
  leaf.records.push_back(record);  // Café, category 5
  record.flags = 0x1;
  record.names = {{0, 1, {2}}};
  leaf.records.push_back(record);  // pi, category 5 carried
  pois::File* file = OpenPois(model, {{1, {At(1, 0, 1, 0), At(1, 0, 2, 0), At(1, 0, 3, 0)}}});
  ASSERT_NE(nullptr, file);
  const struct {
    const char* name;
    int32_t category;
    std::vector<uint64_t> found;
  } cases[] = {
      {nullptr, 9, {Id(7, 1, 0)}},
      {nullptr, 5, {Id(7, 1, 1), Id(7, 1, 2)}},
      {nullptr, 6, {}},
      {"CAFE DEL PI", 0, {Id(7, 1, 0)}},  // case and diacritics do not count
      {"caf\xc3\xa9", 0, {Id(7, 1, 1)}},
      {"caf", 0, {}},  // a prefix is not the name
      {"Pi", 5, {Id(7, 1, 2)}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name == nullptr ? "no name" : row.name);
    count_ = 0;
    ASSERT_EQ(kErrNone, Find(file, 100, 10, row.name, row.category));
    EXPECT_EQ(row.found, found_);
  }
}

TEST_F(PoiCandidatesTest, RegistrySearchesEveryPoiFileOfALoadedMap) {
  ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
  pois::File* first = OpenPois(formats::PoiSearchModel(), {{1, {At(1, 0, 40, 0), At(3, 0, 4, 0)}}}, 7);
  pois::File* second = OpenPois(formats::PoiSearchModel(), {{1, {At(1, 0, 3, 0)}}}, 8);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  MapManager<threading::NoLock> manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  // The manager takes a reference of its own.
  ASSERT_EQ(kErrNone, manager.Load(map_));
  for (pois::File* file : {first, second}) ASSERT_EQ(kErrNone, manager.Load(file));
  pois::PoiRecord record;
  uint32_t count = 9;
  const uint32_t radius = 100;
  const uint32_t capacity = 1;
  ASSERT_EQ(kErrNone, manager.FindPoiCandidates(units::Point2D{kX, kY}, &radius, 0xFFFF, &record, &capacity, &count,
                                                nullptr, 0));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(Id(8, 1, 0), record.identifier);
  EXPECT_EQ(kErrArgument, manager.FindPoiCandidates(units::Point2D{kX, kY}, &radius, 0xFFFF, nullptr, &capacity,
                                                    &count, nullptr, 0));
  // The leaves of both files; group 3 only in the first.
  pois::File::LeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  const uint16_t all = 0xFFFF;
  ASSERT_EQ(kErrNone, manager.GetPoiSet(math::Aabb2D<int>(kX - 10, kY - 10, kX + 10, kY + 10), &leaves, &all));
  EXPECT_EQ(2u, leaves.Count());
  const uint16_t group3 = 0x0008;
  ASSERT_EQ(kErrNone, manager.GetPoiSet(math::Aabb2D<int>(kX - 10, kY - 10, kX + 10, kY + 10), &leaves, &group3));
  EXPECT_EQ(1u, leaves.Count());
  leaves.Clear();
}

// The registry's leaf queries and a searcher's box search reach one file
// from two threads at once (the file's own lock keeps its index reader).
TEST_F(PoiCandidatesTest, LeafQueriesAndBoxSearchesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
  std::map<uint32_t, std::vector<formats::PoiPointModel>> leaves;
  for (uint32_t leaf = 1; leaf <= 6; ++leaf) leaves[leaf] = {At(1, 3, static_cast<int32_t>(leaf) * 1024 - 90, 0)};
  pois::File* file = OpenPois(formats::PoiSearchModel(), leaves);
  ASSERT_NE(nullptr, file);
  MapManager<threading::MutexLock> manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(file));
  search::PoiSearcher searcher(false);
  ASSERT_EQ(kErrNone, searcher.Construct(file, searcher_));
  std::thread queries([&] {
    pois::File::LeafList found;
    ASSERT_EQ(kErrNone, found.Construct());
    const uint16_t all = 0xFFFF;
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(kErrNone, manager.GetPoiSet(math::Aabb2D<int>(-600, -600, 6000, 600), &found, &all));
      ASSERT_EQ(6u, found.Count());
    }
    found.Clear();
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(kErrNone, searcher.StartPoiSearhInBox(math::Aabb2D<int>(-600, -600, 6000, 600),
                                                    math::Aabb2D<int>(0, 0, 0, 0)));
  }
  queries.join();
}

}  // namespace
}  // namespace map
}  // namespace libqeld

/*
 * Exercises two queries over the same places: one finds the places around a point, the other loads
 * places by id. SetUp writes five places along the equator and one far to the north, and keeps
 * their ids. For the first query the conditions are set before Connect, since distance and count
 * become part of the SQL it runs. The second takes a list of ids or a single id, and its lookups
 * answer from the rows it loaded.
 */
#include "trailmarkdb/query_nearby.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/trailmarkdb/place_db.h"
#include "trailmarkdb/lat_long_point.h"

namespace Vasquil {
namespace {

using platform::android::LogCapture;
using trailmarkdb_test::Place;
using trailmarkdb_test::PlaceDb;
using trailmarkdb_test::ScratchDir;

typedef CDbQueryTrailmarksNearbyItemContainer Nearby;
typedef CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer ById;

// Places east of the centre (0, 0) along the equator, 0.01 degree apart
// (about 1.11 km), added out of distance order.
class NearbyTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("places.db");
    PlaceDb db(path_);
    db.StandardCategories();
    for (int step : {3, 1, 4, 2, 0}) {
      Place p;
      p.name = "P" + std::to_string(step);
      // Coordinates are in millionths of a degree: step 4 is 40000, or 0.04 degree, about 4.45 km
      // from the centre and inside the default 10.
      p.longitude = step * 10000;
      p.pic_name = "pic" + std::to_string(step);
      p.addr = "addr" + std::to_string(step);
      ids_by_step_[step] = db.Add(p);
    }
    Place far;
    far.name = "Far";
    far.latitude = 45000000;
    // The picture name and address of this place are stored as null, which ItemFields expects back
    // as empty strings.
    far.null_texts = true;
    far_ = db.Add(far);
  }

  static std::vector<std::string> Names(const Nearby& c) {
    std::vector<std::string> names;
    for (int i = 0; i < c.GetCount(); ++i) names.push_back(c.GetItem(i)->GetName().data());
    return names;
  }

  ScratchDir dir_;
  std::string path_;
  int32_t ids_by_step_[5] = {};
  int32_t far_ = 0;
};

TEST_F(NearbyTest, ConditionsAndDefaults) {
  Nearby c;
  EXPECT_EQ(10.0, c.GetConditionDistance());
  EXPECT_EQ(100, c.GetConditionMaxCount());
  EXPECT_EQ(10.0, Nearby::DEFAULT_CONDITION_DISTANCE);
  EXPECT_EQ(100, Nearby::DEFAULT_CONDITION_MAXCOUNT);
  EXPECT_FALSE(c.SetConditionDistance(-1));
  // A refused value leaves the former one in place. The small fraction shows that the sign is
  // checked before any rounding to a whole number.
  EXPECT_FALSE(c.SetConditionDistance(-0.001));
  EXPECT_FALSE(c.SetConditionMaxCount(-1));
  EXPECT_EQ(10.0, c.GetConditionDistance());
  EXPECT_EQ(100, c.GetConditionMaxCount());
  EXPECT_TRUE(c.SetConditionDistance(0));
  EXPECT_TRUE(c.SetConditionMaxCount(0));
  EXPECT_EQ(0.0, c.GetConditionDistance());
  EXPECT_EQ(0, c.GetConditionMaxCount());
}

TEST_F(NearbyTest, NearestFirstWithinDistanceAndCount) {
  // P0 to P4 lie about 0, 1.11, 2.22, 3.34 and 4.45 km out, so 2.5 keeps the first three. The
  // count cuts the sorted rows, so a limit of 2 leaves the two nearest and not the two added
  // first.
  const struct {
    double distance;
    int32_t max_count;
    std::vector<std::string> names;
  } kCases[] = {
      {10.0, 100, {"P0", "P1", "P2", "P3", "P4"}},
      {2.5, 100, {"P0", "P1", "P2"}},
      {10.0, 2, {"P0", "P1"}},
      {0.0, 0, {"P0", "P1", "P2", "P3", "P4", "Far"}},  // any distance, no limit
      {0.0, 3, {"P0", "P1", "P2"}},
      {1e-9, 100, {"P0"}},  // strictly nearer than the condition
      {10.0, 0x7fffffff, {"P0", "P1", "P2", "P3", "P4"}},
  };
  for (const auto& k : kCases) {
    Nearby c;
    ASSERT_TRUE(c.SetConditionDistance(k.distance));
    ASSERT_TRUE(c.SetConditionMaxCount(k.max_count));
    ASSERT_TRUE(c.Init("src", path_.c_str()));
    ASSERT_TRUE(c.Connect(0, 0));
    EXPECT_EQ(k.names, Names(c)) << k.distance << " " << k.max_count;
  }
}

TEST_F(NearbyTest, ItemFields) {
  Nearby c;
  // Zero lifts the distance limit; otherwise Far would be left out and there would be no item 5.
  ASSERT_TRUE(c.SetConditionDistance(0));
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect(0, 0));
  auto p2 = c.GetItem(2);
  EXPECT_TRUE(p2->IsValid());
  EXPECT_EQ(ids_by_step_[2], p2->GetId());
  EXPECT_EQ(CBString("src"), p2->GetDataSource());
  EXPECT_EQ(CBString("pic2"), p2->GetPicName());
  EXPECT_EQ(CBString("addr2"), p2->GetAddress());
  EXPECT_EQ(0, p2->GetLatitude());
  EXPECT_EQ(20000, p2->GetLongitude());
  EXPECT_DOUBLE_EQ(CLatLongPoint::CalculateDistance(0, 0, 0, 20000), p2->GetDistance());
  EXPECT_DOUBLE_EQ(p2->GetDistance(), p2->GetDistance(0, 0));
  auto far = c.GetItem(5);
  EXPECT_TRUE(far->GetPicName().empty());
  EXPECT_TRUE(far->GetAddress().empty());
  EXPECT_EQ(0.0, c.GetItem(0)->GetDistance());
}

TEST_F(NearbyTest, InitInstallsTheFunctionsOnAReadOnlyConnection) {
  // Has to exist before Connect, which logs the SQL looked for below.
  LogCapture capture;
  Nearby c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect(45000000, 0));
  EXPECT_EQ((std::vector<std::string>{"Far"}), Names(c));
  // The centre is written into the SQL text, the distance is bound to the ? and the default count
  // of 100 becomes the LIMIT. _CALC_DISTANCE is no SQLite built-in, so the query works only on a
  // connection where it has been registered.
  EXPECT_NE(std::string::npos,
            capture.Texts().find("SQL=SELECT _id,pic_name,name,addr,latitude,longitude, "
                                 "_CALC_DISTANCE(45000000, 0, latitude, longitude) AS distance "
                                 "FROM trailmark WHERE distance < ? ORDER BY distance LIMIT "
                                 "100\n"));
  EXPECT_TRUE(trailmarkdb_test::IntegrityOk(path_));
}

TEST_F(NearbyTest, ByIdInAscendingIdOrderAndLookup) {
  ById c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  // Five entries give three items: the repeated id counts once and 987654 matches no row.
  auto ids = std::make_shared<TFidList>(
      TFidList{far_, ids_by_step_[4], 987654, ids_by_step_[0], ids_by_step_[4]});
  ASSERT_TRUE(c.Connect(ids));
  ASSERT_EQ(3, c.GetCount());
  for (int i = 1; i < c.GetCount(); ++i) {
    EXPECT_LT(c.GetItem(i - 1)->GetId(), c.GetItem(i)->GetId());
  }
  EXPECT_TRUE(c.ExistItemByFid(far_));
  // This place is in the table but was not asked for, so the lookup does not find it.
  EXPECT_FALSE(c.ExistItemByFid(ids_by_step_[1]));
  EXPECT_FALSE(c.ExistItemByFid(987654));
  EXPECT_FALSE(c.ExistItemByFid(-5));
  auto item = c.GetItemByFid(ids_by_step_[4]);
  ASSERT_TRUE(item);
  EXPECT_EQ(CBString("P4"), item->GetName());
  EXPECT_EQ(CBString("pic4"), item->GetPicName());
  EXPECT_EQ(40000, item->GetLongitude());
  EXPECT_DOUBLE_EQ(CLatLongPoint::CalculateDistance(0, 0, 0, 40000), item->GetDistance(0, 0));
  LogCapture capture;
  EXPECT_FALSE(c.GetItemByFid(0x7fffffff));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::"
                                 "GetItemByFid not existed fid=2147483647\n"));
  c.Disconnect();
  ASSERT_TRUE(c.Connect(ids_by_step_[3]));
  ASSERT_EQ(1, c.GetCount());
  EXPECT_EQ(CBString("P3"), c.GetItem(0)->GetName());
  c.Disconnect();
  // An id that matches nothing still connects, with no items; an empty list of ids, in contrast,
  // makes Connect fail.
  ASSERT_TRUE(c.Connect(987654));
  EXPECT_EQ(0, c.GetCount());
  EXPECT_FALSE(c.GetItemByFid(987654));
}

TEST_F(NearbyTest, ByIdWithoutIdsFails) {
  ById c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  for (const SPFidList& ids : {SPFidList(), std::make_shared<TFidList>()}) {
    EXPECT_FALSE(c.Connect(ids));
    EXPECT_FALSE(c.IsConnected());
    // SQLite's own result codes are not negative, so -1 marks an error raised by the container
    // itself.
    EXPECT_EQ(-1, c.GetLastError());
    EXPECT_EQ(CBString("Invalid arguments"), c.GetLastErrorStr());
  }
}

TEST_F(NearbyTest, TooManyIdsFailCleanly) {
  ById c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  // One id more than SQLite takes parameters.
  sqlite3* probe = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &probe));
  // A new value of -1 makes sqlite3_limit answer the current limit without changing it.
  int limit = sqlite3_limit(probe, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  sqlite3_close(probe);
  auto ids = std::make_shared<TFidList>();
  // The <= is needed: the values 0 to limit are limit + 1 ids, and with one parameter per id that
  // is one too many.
  for (int i = 0; i <= limit; ++i) ids->push_back(i);
  EXPECT_FALSE(c.Connect(ids));
  EXPECT_EQ(SQLITE_ERROR, c.GetLastError());
  EXPECT_EQ(CBString("too many SQL variables"), c.GetLastErrorStr());
  EXPECT_EQ(0, c.GetCount());
}

}  // namespace
}  // namespace Vasquil

/*
 * Checks how places come out of the list container: which ones a category selects, how their
 * columns are read, and in what order the time, name and distance indexes put them. Build writes a
 * small database to path_ and keeps the new ids in ids_, so that expectations can be given as
 * positions 0 to 5. A test then goes through Init, Connect and GetIndex, in that order. The index
 * orders are checked against a literal list and against Reference, which sorts the same positions
 * with a comparison written in the test.
 */
#include "trailmarkdb/query_trailmark_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/trailmarkdb/place_db.h"
#include "trailmarkdb/lat_long_point.h"
#include "trailmarkdb/locale_string_compare.h"

namespace Vasquil {
namespace {

using trailmarkdb_test::Place;
using trailmarkdb_test::PlaceDb;
using trailmarkdb_test::ScratchDir;

typedef CDbQueryTrailmarksTrailmarkItemContainer Container;

// The p after \x84 is not a hex digit, so the escape ends there; a letter from a to f in its place
// would be read as part of it.
const char kAepfel[] = "\xc3\x84pfel";
const char kBeijing[] = "\xe5\x8c\x97\xe4\xba\xac";
const char kShanghai[] = "\xe4\xb8\x8a\xe6\xb5\xb7";

class ListTest : public testing::Test {
 protected:
  // Positions in load order (rowid order) 0 .. 5.
  void Build(const std::string& locale) {
    // SetUp has already built a database at path_ when a test calls Build again, and the expected
    // positions stay 0 to 5, so the tests rely on PlaceDb starting from empty.
    PlaceDb db(path_);
    if (!locale.empty()) db.Locale(locale);
    db.StandardCategories({"food"});
    ids_.clear();
    ids_.push_back(db.Add("Zug", 47166000, 8515000, 3000));       // 0
    ids_.push_back(db.Add(kAepfel, 48137000, 11575000, 5000));    // 1
    ids_.push_back(db.Add("Bern", 46948000, 7447000, 3000));      // 2
    ids_.push_back(db.Add("Aachen", 50775000, 6083000, 1000));    // 3
    ids_.push_back(db.Add("Bern", 46948000, 7447000, 9000));      // 4: same name, same spot
    ids_.push_back(db.Add(kBeijing, 39904000, 116407000, 3000));  // 5
    db.Tag(ids_[1], "favorite").Tag(ids_[3], "food").Tag(ids_[3], "favorite");
  }

  void SetUp() override {
    path_ = dir_.File("places.db");
    Build("de_DE");
  }

  static std::vector<int32_t> Ids(const Container& c) {
    std::vector<int32_t> ids;
    for (int i = 0; i < c.GetCount(); ++i) ids.push_back(c.GetItem(i)->GetId());
    return ids;
  }

  // The index the direct insertion sort gives for the same key order.
  template <typename Compare>
  static TIndex Reference(int count, Compare compare) {
    // compare gets two positions, not ids, and answers 0 for equal keys, so the order among equals
    // comes from InsertionSortIndex.
    TIndex index;
    InitIndex(&index, count);
    InsertionSortIndex(&index, compare);
    return index;
  }

  ScratchDir dir_;
  std::string path_;
  std::vector<int32_t> ids_;
};

TEST_F(ListTest, CategorySelections) {
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  EXPECT_EQ(CBString("de_DE"), c.GetLocale());
  // The last name holds SQL quotes and must select nothing: it has to reach the query as a value,
  // since as query text its OR 'a'='a' would hold for every row.
  const struct {
    const char* category;
    std::vector<int> positions;
  } kCases[] = {
      {"all", {0, 1, 2, 3, 4, 5}},
      {"other", {0, 2, 4, 5}},
      {"favorite", {1, 3}},
      {"food", {3}},
      {"nothing-tagged", {}},
      {"food' OR 'a'='a", {}},
  };
  for (const auto& k : kCases) {
    ASSERT_TRUE(c.Connect(k.category)) << k.category;
    std::vector<int32_t> want;
    for (int p : k.positions) want.push_back(ids_[p]);
    EXPECT_EQ(want, Ids(c)) << k.category;
    EXPECT_FALSE(c.Connect(k.category));  // already connected
    c.Disconnect();
  }
}

TEST_F(ListTest, ItemColumns) {
  // Replaces the database from SetUp without a Locale call, which is why GetLocale is empty below
  // and the new place is at position 0.
  PlaceDb db(path_);
  Place p;
  p.name = "N";
  p.hash = "H";
  p.pic_name = "P";
  p.audio_name = "A";
  p.addr = "Addr";
  p.tel = "T";
  p.site = "S";
  // This takes 41 bits, so a read through a 32-bit integer would show.
  p.create_time = 0x123456789AB;
  p.latitude = -1;
  p.longitude = 2;
  int32_t id = db.Add(p);
  db.Close();
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  EXPECT_TRUE(c.GetLocale().empty());
  ASSERT_TRUE(c.Connect("all"));
  auto item = c.GetItem(0);
  ASSERT_TRUE(item);
  EXPECT_EQ(id, item->GetId());
  EXPECT_EQ(CBString("src"), item->GetDataSource());
  EXPECT_EQ(CBString("H"), item->GetHash());
  EXPECT_EQ(CBString("P"), item->GetPicName());
  EXPECT_EQ(CBString("A"), item->GetAudioName());
  EXPECT_EQ(CBString("N"), item->GetName());
  EXPECT_EQ(CBString("Addr"), item->GetAddr());
  EXPECT_EQ(CBString("T"), item->GetTel());
  EXPECT_EQ(CBString("S"), item->GetSite());
  EXPECT_EQ(0x123456789AB, item->GetCreateTime());
  EXPECT_EQ(-1, item->GetLatitude());
  EXPECT_EQ(2, item->GetLongitude());
  // The distance stays 0.0 until GetIndex is asked for INDEX_DISTANCE with a point.
  EXPECT_EQ(0.0, item->GetDistance());
}

TEST_F(ListTest, TimeIndexNewestFirstEqualTimesLaterPositionFirst) {
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect("all"));
  SPIndex index = c.GetIndex(Container::INDEX_TIME);
  ASSERT_TRUE(index);
  // 9000, 5000, 3000 x3 (positions 5, 2, 0), 1000.
  EXPECT_EQ((TIndex{4, 1, 5, 2, 0, 3}), *index);
  EXPECT_EQ(*index, Reference(c.GetCount(), [&](int32_t a, int32_t b) {
              int64_t ta = c.GetItem(a)->GetCreateTime(), tb = c.GetItem(b)->GetCreateTime();
              return ta > tb ? -1 : (ta < tb ? 1 : 0);
            }));
}

TEST_F(ListTest, NameIndexFollowsTheLocale) {
  // Under de_DE the names read Aachen, kAepfel, Bern, Bern, Zug, kBeijing; zh_CN moves only
  // position 5, from last to first.
  const struct {
    const char* locale;
    TIndex order;
  } kCases[] = {
      // Umlaut with its base letter; equal names later position first.
      {"de_DE", {3, 1, 4, 2, 0, 5}},
      // Han first in Chinese.
      {"zh_CN", {5, 3, 1, 4, 2, 0}},
      // No locale row: the default collation.
      {"", {3, 1, 4, 2, 0, 5}},
      // An unknown locale falls back to the root order.
      {"xx_YY", {3, 1, 4, 2, 0, 5}},
  };
  for (const auto& k : kCases) {
    Build(k.locale);
    Container c;
    ASSERT_TRUE(c.Init("src", path_.c_str()));
    ASSERT_TRUE(c.Connect("all"));
    SPIndex index = c.GetIndex(Container::INDEX_NAME);
    ASSERT_TRUE(index);
    EXPECT_EQ(k.order, *index) << k.locale;
    CLocaleStringCompare compare;
    ASSERT_TRUE(compare.Open(k.locale));
    EXPECT_EQ(*index, Reference(c.GetCount(), [&](int32_t a, int32_t b) {
                return compare.Compare(c.GetItem(a)->GetName(), c.GetItem(b)->GetName());
              })) << k.locale;
  }
}

TEST_F(ListTest, UnusableLocaleTextStillSorts) {
  // 0xFF and 0xFE never occur in UTF-8. Which order the names get is left open, so only the index
  // size and the order of the two Berns are checked.
  Build(std::string(5000, 'x') + "@collation=\xff\xfe");
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect("all"));
  SPIndex index = c.GetIndex(Container::INDEX_NAME);
  ASSERT_TRUE(index);
  EXPECT_EQ(6u, index->size());
  // Places with the same name still end later position first.
  auto bern = std::find(index->begin(), index->end(), 4);
  ASSERT_NE(index->end(), bern);
  EXPECT_EQ(2, *(bern + 1));
}

TEST_F(ListTest, LocaleCompareWithoutCollatorIsBytewise) {
  CLocaleStringCompare compare;
  // With no collator open, bytes are compared as unsigned values; as a signed one 0xC3 would be
  // negative and come before 'Z'.
  EXPECT_EQ(1, compare.Compare(kAepfel, "Zug"));  // 0xC3 after 'Z'
  EXPECT_EQ(-1, compare.Compare("Bern", "Bernd"));
  EXPECT_EQ(0, compare.Compare("", ""));
  // The two differ only after a NUL, so the comparison must use the stored length; stopping at the
  // NUL would give 0.
  EXPECT_EQ(-1, compare.Compare(CBString("a\0a", 3), CBString("a\0b", 3)));
  EXPECT_FALSE(compare.Close());
  ASSERT_TRUE(compare.Open("de_DE"));
  EXPECT_FALSE(compare.Open("de_DE"));
  EXPECT_EQ(-1, compare.Compare(kAepfel, "Zug"));
  EXPECT_EQ(0, compare.Compare("Bern", "Bern"));
  EXPECT_TRUE(compare.Close());
}

TEST_F(ListTest, DistanceIndexNeedsThePoint) {
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect("all"));
  // Without a point the answer is an empty index, not a null one, and the items keep their
  // distance of 0.0.
  SPIndex plain = c.GetIndex(Container::INDEX_DISTANCE);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->empty());
  EXPECT_EQ(0.0, c.GetItem(0)->GetDistance());
  EXPECT_TRUE(c.GetIndex(7)->empty());
  // From Zurich: Zug, the two Berns (later first), Munich, Aachen, Beijing.
  const int32_t lat = 47376000, lon = 8541000;
  // Asking with a point also stores each item's distance, which the loop below and Reference then
  // read, so this call must come before them.
  SPIndex index = c.GetIndex(Container::INDEX_DISTANCE, lat, lon);
  ASSERT_TRUE(index);
  EXPECT_EQ((TIndex{0, 4, 2, 1, 3, 5}), *index);
  for (int i = 0; i < c.GetCount(); ++i) {
    auto item = c.GetItem(i);
    EXPECT_DOUBLE_EQ(CLatLongPoint::CalculateDistance(lat, lon, item->GetLatitude(),
                                                      item->GetLongitude()),
                     item->GetDistance());
  }
  EXPECT_EQ(*index, Reference(c.GetCount(), [&](int32_t a, int32_t b) {
              double da = c.GetItem(a)->GetDistance(), db = c.GetItem(b)->GetDistance();
              return da < db ? -1 : (da > db ? 1 : 0);
            }));
  // Other types ignore the point.
  EXPECT_EQ(*c.GetIndex(Container::INDEX_TIME), *c.GetIndex(Container::INDEX_TIME, lat, lon));
}

TEST_F(ListTest, EmptyContainerGivesEmptyIndexes) {
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect("nothing-tagged"));
  for (int type : {0, 1, 2}) {
    SPIndex index = c.GetIndex(type, 0, 0);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->empty());
  }
  // Starts with an element in it, so InitIndex with count 0 has to clear old content.
  TIndex index{7};
  Container::InitIndex(&index, 0);
  EXPECT_TRUE(index.empty());
  Container::InitIndex(&index, 3);
  EXPECT_EQ((TIndex{0, 1, 2}), index);
}

TEST(IndexSortTest, FastSortMatchesInsertionSortOnManyKeys) {
  // Many equal keys and every order of arrival.
  std::vector<int> keys;
  uint32_t seed = 12345;
  for (int i = 0; i < 500; ++i) {
    // The product wraps modulo 2^32, and the upper half is used because the low bits of such a
    // generator repeat after short cycles. The first step gives 3554416254, whose upper half 54236
    // leaves 6 modulo 17.
    seed = seed * 1103515245u + 12345u;
    keys.push_back(static_cast<int>((seed >> 16) % 17));
  }
  auto compare = [&](int32_t a, int32_t b) {
    return keys[a] < keys[b] ? -1 : (keys[a] > keys[b] ? 1 : 0);
  };
  TIndex slow, fast;
  InitIndex(&slow, static_cast<int>(keys.size()));
  InitIndex(&fast, static_cast<int>(keys.size()));
  InsertionSortIndex(&slow, compare);
  SortIndex(&fast, compare);
  EXPECT_EQ(slow, fast);
  // Tests the order itself, so two sorts that are wrong in the same way would fail too: keys
  // ascend and, among equal keys, positions descend.
  for (size_t i = 1; i < fast.size(); ++i) {
    ASSERT_LE(keys[fast[i - 1]], keys[fast[i]]);
    if (keys[fast[i - 1]] == keys[fast[i]]) {
      ASSERT_GT(fast[i - 1], fast[i]);
    }
  }
}

}  // namespace
}  // namespace Vasquil

/*
 * Tests the container that loads places with all their columns and categories. The fixture writes
 * three places, and the tests take a container through Init, Connect, Disconnect and Deinit while
 * checking item order, selection by id, error state and log lines. Connect has three forms: every
 * place, one id, or a list of ids. Further tests cover databases without a usable locale, a table
 * dropped while the container is open, and items kept after their container is gone.
 */
#include "trailmarkdb/query_trailmark_detail.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/trailmarkdb/place_db.h"

namespace Vasquil {
namespace {

using platform::android::LogCapture;
using trailmarkdb_test::IntegrityOk;
using trailmarkdb_test::Place;
using trailmarkdb_test::PlaceDb;
using trailmarkdb_test::ScratchDir;

typedef CDbQueryTrailmarksTrailmarkDetailItemContainer Container;

const char kAerzte[] = "\xc3\x84rzte";     // sorts with A in German, after Z bytewise
const char kAepfel[] = "\xc3\x84pfelhof";

// Each test gets its own scratch directory and file, and keeps the ids that Add returned instead
// of assuming their values.
class DetailTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("places.db");
    PlaceDb db(path_);
    db.Locale("de_DE");
    db.StandardCategories();
    db.Category("work", "Arbeit").Category("doctor", kAerzte).Category("zoo", "Zoo");
    // Every column gets a value of its own kind, so a column read into the wrong field shows up.
    // The two times differ and need more than 32 bits, and the longitude is negative, so a
    // narrowed or unsigned read would fail too.
    Place full;
    full.name = "Zoo Gate";
    full.uuid = "u-1";
    full.hash = "h-1";
    full.tel = "+49 89 1";
    full.addr = "Tierparkstr. 30";
    full.comment = "lions";
    full.create_time = 1356998400123;
    full.modify_time = 1356998400999;
    full.latitude = 48098000;
    full.longitude = -11556000;
    full.site = "http://zoo.example";
    full.rate = 4;
    full.pic_name = "zoo.jpg";
    full.audio_name = "zoo.3gp";
    full.is_public = 1;
    full.extra = "x";
    zoo_ = db.Add(full);
    aepfel_ = db.Add(kAepfel);
    Place nulls;
    nulls.name = "Bahnhof";
    // The name is not empty and so stays a text; the unset texts are stored as NULL.
    nulls.null_texts = true;
    bahnhof_ = db.Add(nulls);
    // Tagged in an order that differs from the expected one, so the tests see sorting and not
    // insertion order.
    db.Tag(zoo_, "zoo").Tag(zoo_, "favorite").Tag(zoo_, "doctor").Tag(zoo_, "work");
    db.Tag(aepfel_, "work");
  }

  static std::vector<std::string> Names(const Container& c) {
    std::vector<std::string> names;
    for (int i = 0; i < c.GetCount(); ++i) names.push_back(c.GetItem(i)->GetName().data());
    return names;
  }

  static std::vector<std::string> Keywords(const CDbQueryTrailmarksTrailmarkDetailItem& item) {
    std::vector<std::string> keywords;
    for (const auto& category : item.GetCategorys()) {
      keywords.push_back(category->GetKeyword().data());
    }
    return keywords;
  }

  ScratchDir dir_;
  std::string path_;
  int32_t zoo_ = 0;
  int32_t aepfel_ = 0;
  int32_t bahnhof_ = 0;
};

// Each step works only from the state before it: Connect needs Init, Disconnect needs Connect, and
// Deinit needs a disconnected container. A refused step returns false and leaves the state as it
// was.
TEST_F(DetailTest, LifeCycleRefusesStepsOutOfOrder) {
  Container c;
  EXPECT_FALSE(c.Connect());
  EXPECT_FALSE(c.Disconnect());
  EXPECT_FALSE(c.Deinit());
  EXPECT_TRUE(c.GetDbPath().empty());
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  EXPECT_TRUE(c.IsInited());
  EXPECT_TRUE(c.IsLocalized());
  EXPECT_EQ(CBString("src"), c.GetDataSource());
  EXPECT_EQ(CBString(path_.c_str()), c.GetDbPath());
  EXPECT_FALSE(c.Init("other", path_.c_str()));
  // The refused second Init did not overwrite the data source with "other".
  EXPECT_EQ(CBString("src"), c.GetDataSource());
  ASSERT_TRUE(c.Connect());
  EXPECT_TRUE(c.IsConnected());
  EXPECT_FALSE(c.Connect(zoo_));
  // The refused Connect(zoo_) would have left one item; three show that the first result is
  // untouched.
  EXPECT_EQ(3, c.GetCount());
  EXPECT_FALSE(c.Deinit());
  EXPECT_TRUE(c.IsInited());
  EXPECT_TRUE(c.Disconnect());
  EXPECT_EQ(0, c.GetCount());
  EXPECT_TRUE(c.Deinit());
  EXPECT_FALSE(c.IsInited());
  EXPECT_TRUE(c.GetDataSource().empty());
  EXPECT_TRUE(c.GetDbPath().empty());
}

// An empty path is turned down with the container's own code -1, while a failed open passes on
// SQLite's code and message.
TEST_F(DetailTest, InitFailures) {
  LogCapture capture;
  Container c;
  EXPECT_FALSE(c.Init("src", ""));
  EXPECT_EQ(-1, c.GetLastError());
  EXPECT_EQ(CBString("Db path invalid"), c.GetLastErrorStr());
  EXPECT_NE(std::string::npos,
            capture.Texts().find("CDbQueryTrailmarksTrailmarkDetailItemContainer::Init db path "
                                 "invalid\n"));
  EXPECT_FALSE(c.Init("src", dir_.File("none/x.db").c_str()));
  EXPECT_EQ(SQLITE_CANTOPEN, c.GetLastError());
  EXPECT_EQ(CBString("unable to open database file"), c.GetLastErrorStr());
  EXPECT_FALSE(c.IsInited());
  // A read-only open of a file that is not there does not create it.
  EXPECT_FALSE(c.Init("src", dir_.File("absent.db").c_str()));
  EXPECT_NE(0, access(dir_.File("absent.db").c_str(), F_OK));
}

// German order puts Äpfelhof before Bahnhof, so Zoo Gate is item 2 and Bahnhof item 1.
TEST_F(DetailTest, EveryPlaceByLocalizedNameWithEveryColumn) {
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect());
  EXPECT_EQ((std::vector<std::string>{kAepfel, "Bahnhof", "Zoo Gate"}), Names(c));
  auto zoo = c.GetItem(2);
  ASSERT_TRUE(zoo);
  EXPECT_EQ(zoo_, zoo->GetId());
  EXPECT_EQ(CBString("src"), zoo->GetDataSource());
  EXPECT_EQ(CBString("u-1"), zoo->GetUuid());
  EXPECT_EQ(CBString("h-1"), zoo->GetHash());
  EXPECT_EQ(CBString("+49 89 1"), zoo->GetTel());
  EXPECT_EQ(CBString("Tierparkstr. 30"), zoo->GetAddr());
  EXPECT_EQ(CBString("lions"), zoo->GetComment());
  EXPECT_EQ(1356998400123, zoo->GetCreateTime());
  EXPECT_EQ(1356998400999, zoo->GetModifyTime());
  EXPECT_EQ(48098000, zoo->GetLatitude());
  EXPECT_EQ(-11556000, zoo->GetLongitude());
  EXPECT_EQ(CBString("http://zoo.example"), zoo->GetSite());
  EXPECT_EQ(4, zoo->GetRate());
  EXPECT_EQ(CBString("zoo.jpg"), zoo->GetPicName());
  EXPECT_EQ(CBString("zoo.3gp"), zoo->GetAudioName());
  EXPECT_EQ(1, zoo->GetPublic());
  EXPECT_EQ(CBString("x"), zoo->GetExtra());
  // NULL texts read as empty strings.
  auto bahnhof = c.GetItem(1);
  EXPECT_TRUE(bahnhof->GetUuid().empty());
  EXPECT_TRUE(bahnhof->GetExtra().empty());
  EXPECT_TRUE(bahnhof->GetCategorys().empty());
}

TEST_F(DetailTest, FavoriteFirstThenOtherCategoriesByName) {
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect(zoo_));
  ASSERT_EQ(1, c.GetCount());
  auto zoo = c.GetItem(0);
  // Arbeit, Aerzte, Zoo in German order.
  EXPECT_EQ((std::vector<std::string>{"favorite", "work", "doctor", "zoo"}), Keywords(*zoo));
  EXPECT_EQ(CBString("Favorite"), zoo->GetCategorys()[0]->GetName());
  EXPECT_EQ(CBString(kAerzte), zoo->GetCategorys()[2]->GetName());
  // The list form gives the same categories.
  ASSERT_TRUE(c.Disconnect());
  // The list names the zoo first, but items are sorted by place name, so Äpfelhof is item 0.
  ASSERT_TRUE(c.Connect(std::make_shared<TFidList>(TFidList{zoo_, aepfel_})));
  ASSERT_EQ(2, c.GetCount());
  EXPECT_EQ(aepfel_, c.GetItem(0)->GetId());
  EXPECT_EQ((std::vector<std::string>{"work"}), Keywords(*c.GetItem(0)));
  EXPECT_EQ((std::vector<std::string>{"favorite", "work", "doctor", "zoo"}),
            Keywords(*c.GetItem(1)));
}

TEST_F(DetailTest, WithoutLocaleNamesSortBytewise) {
  // The constructor deletes the fixture's file and creates a new one, so ids saved in SetUp no
  // longer apply here.
  PlaceDb db(path_);  // rewritten without android_metadata row
  db.StandardCategories();
  db.Category("doctor", kAerzte).Category("work", "Arbeit");
  int32_t id = db.Add(kAepfel);
  db.Add("Zoo Gate");
  db.Tag(id, "doctor").Tag(id, "work");
  db.Close();
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  EXPECT_FALSE(c.IsLocalized());
  ASSERT_TRUE(c.Connect());
  // Z is byte 0x5A and the umlaut starts with 0xC3, so Zoo Gate comes first, the reverse of the
  // German order.
  EXPECT_EQ((std::vector<std::string>{"Zoo Gate", kAepfel}), Names(c));
  EXPECT_EQ((std::vector<std::string>{"work", "doctor"}), Keywords(*c.GetItem(1)));
}

// A locale text that is long and malformed must not make Init or Connect fail. Only the number of
// items is checked, so the sort order in this case is left open.
TEST_F(DetailTest, UnusableLocaleStillConnects) {
  ASSERT_EQ(0, trailmarkdb_test::Sqlite3Shell(
                   path_, "UPDATE android_metadata SET locale = '" + std::string(3000, 'q') +
                              "@@==';")
                   .status);
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect());
  EXPECT_EQ(3, c.GetCount());
}

// Read as a C string, this path would end at the zero byte and name the existing places.db, so
// Init would open a file other than the one asked for. The length passed to CBString keeps the
// zero and the tail.
TEST_F(DetailTest, PathWithAZeroByteIsRefused) {
  Container c;
  std::string path = path_ + std::string(1, '\0') + "tail";
  EXPECT_FALSE(c.Init("src", CBString(path.data(), static_cast<int>(path.size()))));
  EXPECT_FALSE(c.IsInited());
}

TEST_F(DetailTest, EmptyAndMissingSelections) {
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  const struct {
    SPFidList ids;
    int count;
  } kLists[] = {
      {std::make_shared<TFidList>(), 0},
      {SPFidList(), 0},
      {std::make_shared<TFidList>(TFidList{9999, -1}), 0},
      {std::make_shared<TFidList>(TFidList{bahnhof_, 9999, bahnhof_}), 1},
  };
  for (const auto& k : kLists) {
    ASSERT_TRUE(c.Connect(k.ids));
    EXPECT_TRUE(c.IsConnected());
    EXPECT_EQ(k.count, c.GetCount());
    // Needed before the next round, as Connect on a connected container returns false.
    c.Disconnect();
  }
  ASSERT_TRUE(c.Connect(9999));
  EXPECT_TRUE(c.IsConnected());
  EXPECT_EQ(0, c.GetCount());
}

TEST_F(DetailTest, GetItemOutsideTheItemsIsNullWithAWarning) {
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect());
  // Started after Connect, so the three records counted below come from the three GetItem calls.
  LogCapture capture;
  EXPECT_FALSE(c.GetItem(-1));
  // With three places the valid indexes are 0 to 2, so the count itself is the first index past
  // the end.
  EXPECT_FALSE(c.GetItem(c.GetCount()));
  EXPECT_FALSE(c.GetItem(0x7fffffff));
  auto records = capture.RecordsWithTag("VasquilBrowserUtilJni");
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(ANDROID_LOG_WARN, records[0].priority);
  EXPECT_EQ("CDbQueryTrailmarksTrailmarkDetailItemContainer::GetItem out-of-range index=-1\n",
            records[0].text);
  EXPECT_EQ("CDbQueryTrailmarksTrailmarkDetailItemContainer::GetItem out-of-range index=3\n",
            records[1].text);
}

// The container goes out of scope while still connected. The shared pointer keeps the item and its
// four categories alive, so an item must not rely on its container or the open database.
TEST_F(DetailTest, ItemsOutliveTheirContainer) {
  std::shared_ptr<CDbQueryTrailmarksTrailmarkDetailItem> kept;
  {
    Container c;
    ASSERT_TRUE(c.Init("src", path_.c_str()));
    ASSERT_TRUE(c.Connect(zoo_));
    kept = c.GetItem(0);
  }
  EXPECT_EQ(CBString("Zoo Gate"), kept->GetName());
  EXPECT_EQ(4u, kept->GetCategorys().size());
}

TEST_F(DetailTest, QueryFailureIsRecordedAndLeavesNoItems) {
  Container c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  // Another writer removes the tag table under the open container: the
  // statements are prepared against the cached schema and fail at the step.
  ASSERT_EQ(0, trailmarkdb_test::Sqlite3Shell(path_, "DROP TABLE tag;").status);
  LogCapture capture;
  EXPECT_FALSE(c.Connect());
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(0, c.GetCount());
  EXPECT_EQ(SQLITE_ERROR, c.GetLastError());
  EXPECT_EQ(CBString("no such table: tag"), c.GetLastErrorStr());
  EXPECT_NE(std::string::npos,
            capture.Texts().find("CDbQueryTrailmarksTrailmarkDetailItemContainer::Connect "
                                 "Step failed (1 - no such table: tag)\n"))
      << capture.Texts();
  // A failed Connect leaves the container initialized but not connected, so a second one is tried
  // in full. The message checked next shows that it reached the query again.
  EXPECT_FALSE(c.Connect(zoo_));
  EXPECT_EQ(CBString("no such table: tag"), c.GetLastErrorStr());
  EXPECT_TRUE(IntegrityOk(path_));
}

}  // namespace
}  // namespace Vasquil

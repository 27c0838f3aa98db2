/*
 * Tests the three containers that read categories from a place database: plain categories, lookups
 * by keyword, and categories with place counts. The fixture writes one database file, and each
 * test opens it with Init, loads rows with Connect and compares keywords, names or counts in item
 * order. Some tests change the file through the sqlite3 shell before opening it to reach missing
 * rows or tables. Captured log text is compared as well, so the wording of those log lines is part
 * of what is tested.
 */
#include "trailmarkdb/query_category.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/trailmarkdb/place_db.h"

namespace Vasquil {
namespace {

using platform::android::LogCapture;
using trailmarkdb_test::PlaceDb;
using trailmarkdb_test::ScratchDir;

// The umlaut's bytes sort after every ASCII letter, but German order puts this name between
// "Arbeit" and "Zoo", so a wrong collation shows in the item order.
const char kAerzte[] = "\xc3\x84rzte";

class CategoryTest : public testing::Test {
 protected:
  // Rows go in out of display order, so an expected order cannot come from the insertion order. Of
  // the four places, a has two tags, b has one and two have none. The local PlaceDb closes its
  // connection when SetUp returns, before a container opens the file.
  void SetUp() override {
    path_ = dir_.File("places.db");
    PlaceDb db(path_);
    db.Locale("de_DE");
    db.Category("zoo", "Zoo").Category("favorite", "Favorite", 1).Category("doctor", kAerzte);
    db.Category("other", "Other", 1).Category("all", "All", 1).Category("work", "Arbeit");
    int32_t a = db.Add("a");
    int32_t b = db.Add("b");
    db.Add("untagged 1");
    db.Add("untagged 2");
    db.Tag(a, "favorite").Tag(a, "work").Tag(b, "work");
  }

  // A template because the containers are separate types that share GetCount, GetItem and an item
  // with GetKeyword.
  template <typename C>
  static std::vector<std::string> Keywords(const C& c) {
    std::vector<std::string> keywords;
    for (int i = 0; i < c.GetCount(); ++i) keywords.push_back(c.GetItem(i)->GetKeyword().data());
    return keywords;
  }

  static std::vector<int> Counts(const CDbQueryTrailmarksCategoryCountItemContainer& c) {
    std::vector<int> counts;
    for (int i = 0; i < c.GetCount(); ++i) counts.push_back(c.GetItem(i)->GetCount());
    return counts;
  }

  static SPKeywordList List(const TKeywordList& keywords) {
    return std::make_shared<TKeywordList>(keywords);
  }

  ScratchDir dir_;
  std::string path_;
};

// User categories follow the localized names Arbeit, Ärzte, Zoo, hence work, doctor, zoo. The
// "all" row exists in the table but is not listed by this container.
TEST_F(CategoryTest, DisplayOrderFavoriteUserCategoriesByNameOther) {
  CDbQueryTrailmarksCategoryItemContainer c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect());
  EXPECT_EQ((std::vector<std::string>{"favorite", "work", "doctor", "zoo", "other"}),
            Keywords(c));
  auto favorite = c.GetItem(0);
  EXPECT_EQ(CBString("Favorite"), favorite->GetName());
  EXPECT_EQ(1, favorite->GetReadonly());
  EXPECT_EQ(CBString("src"), favorite->GetDataSource());
  EXPECT_EQ(0, c.GetItem(1)->GetReadonly());
  c.Disconnect();
  ASSERT_TRUE(c.Connect(false));
  EXPECT_EQ(5, c.GetCount());
  c.Disconnect();
  ASSERT_TRUE(c.Connect(true));
  // Here the true flag leaves out "other" only; doctor and zoo stay although no place carries
  // them.
  EXPECT_EQ((std::vector<std::string>{"favorite", "work", "doctor", "zoo"}), Keywords(c));
}

// The reserved entries come from the table and are not made up when their rows are gone.
TEST_F(CategoryTest, MissingReservedRowsContributeNothing) {
  ASSERT_EQ(0, trailmarkdb_test::Sqlite3Shell(
                   path_, "DELETE FROM category WHERE keyword IN ('other','favorite');")
                   .status);
  CDbQueryTrailmarksCategoryItemContainer c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect());
  EXPECT_EQ((std::vector<std::string>{"work", "doctor", "zoo"}), Keywords(c));
}

// Results come in name order whatever the order of the list. An empty or null list is not an
// error: Connect succeeds with no items.
TEST_F(CategoryTest, KeywordLookups) {
  CDbQueryTrailmarksCategoryNameItemContainer names;
  ASSERT_TRUE(names.Init("src", path_.c_str()));
  const struct {
    SPKeywordList keywords;
    std::vector<std::string> found;
  } kCases[] = {
      {List({"zoo", "doctor", "work"}), {"work", "doctor", "zoo"}},  // by name
      {List({"zoo"}), {"zoo"}},
      {List({"ZOO", "zo", "zoo%", "nothing"}), {}},  // exact matches only
      {List({"x') OR 1=1 --", "zoo"}), {"zoo"}},      // texts are bound, never SQL
      {List({}), {}},
      {SPKeywordList(), {}},
  };
  for (const auto& k : kCases) {
    ASSERT_TRUE(names.Connect(k.keywords));
    EXPECT_EQ(k.found, Keywords(names));
    names.Disconnect();
  }
  ASSERT_TRUE(names.Connect(CBString("doctor")));
  ASSERT_EQ(1, names.GetCount());
  EXPECT_EQ(CBString(kAerzte), names.GetItem(0)->GetName());
  names.Disconnect();
  // The whole text is compared as one keyword, so the quote characters in it change nothing and no
  // row matches.
  ASSERT_TRUE(names.Connect(CBString("doctor' OR '1'='1")));
  EXPECT_EQ(0, names.GetCount());

  CDbQueryTrailmarksCategoryItemContainer categories;
  ASSERT_TRUE(categories.Init("src", path_.c_str()));
  ASSERT_TRUE(categories.Connect(List({"other", "favorite"})));
  EXPECT_EQ((std::vector<std::string>{"favorite", "other"}), Keywords(categories));
  categories.Disconnect();
  // The explicit CBString matters because this container's Connect also takes a flag: a bare
  // literal would convert to bool in preference to a conversion through a constructor.
  ASSERT_TRUE(categories.Connect(CBString("work")));
  EXPECT_EQ((std::vector<std::string>{"work"}), Keywords(categories));
}

TEST_F(CategoryTest, SingleEntryListUsesOnePlaceholder) {
  CDbQueryTrailmarksCategoryNameItemContainer names;
  ASSERT_TRUE(names.Init("src", path_.c_str()));
  // Capture starts after Init, so the text searched comes from Connect.
  LogCapture capture;
  ASSERT_TRUE(names.Connect(List({"zoo"})));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Prepare sql=SELECT keyword, name, readonly FROM category WHERE "
                                 "keyword IN (?) ORDER BY name COLLATE LOCALIZED\n"));
}

TEST_F(CategoryTest, CountsStartWithAll) {
  CDbQueryTrailmarksCategoryCountItemContainer c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect());
  EXPECT_EQ((std::vector<std::string>{"all", "favorite", "work", "doctor", "zoo", "other"}),
            Keywords(c));
  // All four places count under "all", one is tagged favorite and two work. doctor and zoo have
  // none, and "other" counts the two places without a tag.
  EXPECT_EQ((std::vector<int>{4, 1, 2, 0, 0, 2}), Counts(c));
  c.Disconnect();
  // In the count container the flag drops entries with a count of 0, so doctor and zoo go while
  // "other" stays with its 2.
  ASSERT_TRUE(c.Connect(true));
  EXPECT_EQ((std::vector<std::string>{"all", "favorite", "work", "other"}), Keywords(c));
}

// Even "all" is dropped at a count of 0. An empty result still counts as connected.
TEST_F(CategoryTest, NonEmptyOnlyDropsAllWithoutPlaces) {
  ASSERT_EQ(0, trailmarkdb_test::Sqlite3Shell(path_, "DELETE FROM tag; DELETE FROM trailmark;")
                   .status);
  CDbQueryTrailmarksCategoryCountItemContainer c;
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  ASSERT_TRUE(c.Connect(true));
  EXPECT_EQ(0, c.GetCount());
  EXPECT_TRUE(c.IsConnected());
}

// An open failure's line names the path in the category and count
// containers, not in the category-name container.
TEST_F(CategoryTest, OpenFailureLineNamesThePathWhereTheContainerDoes) {
  // The directory "none" is not created, so SQLite cannot open the file and reports code 14.
  std::string bad = dir_.File("none/x.db");
  const std::string failure = " db open failed (14, unable to open database file)";
  CDbQueryTrailmarksCategoryNameItemContainer names;
  CDbQueryTrailmarksCategoryItemContainer categories;
  CDbQueryTrailmarksCategoryCountItemContainer counts;
  struct Case {
    const char* name;
    std::function<bool()> init;
    // The text expected right after the failure message. A bare newline shows that no path
    // follows.
    std::string line;
  } cases[] = {
      {"CDbQueryTrailmarksCategoryNameItemContainer", [&] { return names.Init("src", bad.c_str()); },
       "\n"},
      {"CDbQueryTrailmarksCategoryItemContainer", [&] { return categories.Init("src", bad.c_str()); },
       " " + bad + "\n"},
      {"CDbQueryTrailmarksCategoryCountItemContainer", [&] { return counts.Init("src", bad.c_str()); },
       " " + bad + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps one container's line from satisfying the search for
    // another.
    LogCapture capture;
    EXPECT_FALSE(c.init());
    EXPECT_NE(std::string::npos,
              capture.Texts().find(std::string(c.name) + "::Init" + failure + c.line))
        << capture.Texts();
  }
}

TEST_F(CategoryTest, OpenAndQueryFailures) {
  LogCapture capture;
  CDbQueryTrailmarksCategoryCountItemContainer c;
  std::string bad = dir_.File("none/x.db");
  EXPECT_FALSE(c.Init("src", bad.c_str()));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("CDbQueryTrailmarksCategoryCountItemContainer::Init db open "
                                 "failed (14, unable to open database file) " +
                                 bad + "\n"));
  ASSERT_EQ(0, trailmarkdb_test::Sqlite3Shell(path_, "DROP TABLE trailmark;").status);
  // The same container can be initialized after a failed Init. Opening succeeds without the
  // trailmark table; its absence shows only when Connect prepares its statements.
  ASSERT_TRUE(c.Init("src", path_.c_str()));
  capture.Clear();
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(0, c.GetCount());
  EXPECT_EQ(CBString("no such table: trailmark"), c.GetLastErrorStr());
  // The first count statement's prepare failure is logged at debug priority.
  auto records = capture.RecordsWithTag("VasquilBrowserUtilJni");
  bool found = false;
  for (const auto& r : records) {
    if (r.text.find("Prepare failed (1, no such table: trailmark)") != std::string::npos) {
      EXPECT_EQ(ANDROID_LOG_DEBUG, r.priority);
      found = true;
    }
  }
  // Without this flag the loop would pass even if no record held the message.
  EXPECT_TRUE(found) << capture.Texts();
}

}  // namespace
}  // namespace Vasquil

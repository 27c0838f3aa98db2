/*
 * Checks the update that overwrites the hash of every place with the MD5 of its creation time
 * written as decimal text. SetUp makes four places, and Hashes reads the column back through the
 * SQLite shell, independently of the class under test. The updater needs a successful Init before
 * Update. The failure tests check that a failed update keeps SQLite's code and message for the
 * caller, and that one stopped by a trigger leaves the old hashes.
 */
#include "trailmarkdb/update_trailmark_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/android/log_capture.h"
#include "tests/trailmarkdb/place_db.h"

namespace Vasquil {
namespace {

using platform::android::LogCapture;
using trailmarkdb_test::IntegrityOk;
using trailmarkdb_test::Place;
using trailmarkdb_test::PlaceDb;
using trailmarkdb_test::Md5Sum;
using trailmarkdb_test::ScratchDir;
using trailmarkdb_test::Sqlite3Shell;

class HashTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("places.db");
    PlaceDb db(path_);
    db.Add("a", 0, 0, 1356998400123);
    db.Add("b", 0, 0, 1356998400123);  // same creation time as a
    db.Add("c", 0, 0, -42);
    Place none;
    none.name = "d";
    // An old hash together with a null creation time: the update must replace it with the MD5 of
    // the empty text rather than skip the row.
    none.hash = "stale";
    none.null_create_time = true;
    db.Add(none);
  }

  // Sorted by _id, the lines come in the order SetUp added the places, which lets the tests
  // compare the whole text at once.
  std::string Hashes() { return Sqlite3Shell(path_, "SELECT hash FROM trailmark ORDER BY _id;").output; }

  ScratchDir dir_;
  std::string path_;
};

TEST_F(HashTest, EveryHashBecomesTheMd5OfItsCreationTime) {
  CDbUpdateTrailmarksTrailmarkHash update;
  ASSERT_TRUE(update.Init("src", path_.c_str()));
  EXPECT_TRUE(update.IsInited());
  EXPECT_EQ(CBString("src"), update.GetDataSource());
  EXPECT_EQ(CBString(path_.c_str()), update.GetDbPath());
  ASSERT_TRUE(update.Update());
  EXPECT_EQ(0, update.GetLastError());
  std::string same = Md5Sum("1356998400123");
  EXPECT_EQ(same + "\n" + same + "\n" + Md5Sum("-42") + "\n" + Md5Sum("") + "\n", Hashes());
  EXPECT_TRUE(IntegrityOk(path_));
  // Running it again changes nothing.
  ASSERT_TRUE(update.Update());
  EXPECT_EQ(same + "\n" + same + "\n" + Md5Sum("-42") + "\n" + Md5Sum("") + "\n", Hashes());
  EXPECT_TRUE(update.Deinit());
  EXPECT_FALSE(update.Deinit());
  EXPECT_TRUE(update.GetDbPath().empty());
  EXPECT_TRUE(update.GetDataSource().empty());
}

TEST_F(HashTest, NothingIsWrittenBeforeInit) {
  std::string before = Hashes();
  CDbUpdateTrailmarksTrailmarkHash update;
  EXPECT_FALSE(update.Update());
  EXPECT_EQ(before, Hashes());
  EXPECT_FALSE(update.Init("src", ""));
  EXPECT_EQ(-1, update.GetLastError());
  EXPECT_EQ(CBString("Db path invalid"), update.GetLastErrorStr());
  EXPECT_FALSE(update.Init("src", dir_.File("none/x.db").c_str()));
  EXPECT_EQ(SQLITE_CANTOPEN, update.GetLastError());
  // A failed Init leaves the object uninitialised, so a good path is accepted here; a second Init
  // after a successful one is refused.
  ASSERT_TRUE(update.Init("src", path_.c_str()));
  EXPECT_FALSE(update.Init("src", path_.c_str()));
}

TEST_F(HashTest, StepFailureCarriesSQLiteMessage) {
  // RAISE(ABORT) stops the statement and undoes the rows it has changed so far, so the hashes stay
  // as they were. The reported code is the primary SQLITE_CONSTRAINT, 19, and the text is the
  // trigger's own.
  ASSERT_EQ(0, Sqlite3Shell(path_,
                            "CREATE TRIGGER frozen BEFORE UPDATE ON trailmark BEGIN "
                            "SELECT RAISE(ABORT, 'places are frozen'); END;")
                   .status);
  std::string before = Hashes();
  CDbUpdateTrailmarksTrailmarkHash update;
  ASSERT_TRUE(update.Init("src", path_.c_str()));
  LogCapture capture;
  EXPECT_FALSE(update.Update());
  EXPECT_EQ(SQLITE_CONSTRAINT, update.GetLastError());
  EXPECT_EQ(CBString("places are frozen"), update.GetLastErrorStr());
  EXPECT_NE(std::string::npos,
            capture.Texts().find("CDbUpdateTrailmarksTrailmarkHash::Update Step failed (19, "
                                 "places are frozen)\n"));
  EXPECT_EQ(before, Hashes());
  EXPECT_TRUE(IntegrityOk(path_));
}

TEST_F(HashTest, LockedDatabaseFailsAfterTheBusyTimeout) {
  sqlite3* writer = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &writer));
  // BEGIN IMMEDIATE takes the write lock at once, without a write. Init on another connection
  // still succeeds, and the failure comes only when Update steps its statement.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  CDbUpdateTrailmarksTrailmarkHash update;
  ASSERT_TRUE(update.Init("src", path_.c_str()));
  LogCapture capture;
  EXPECT_FALSE(update.Update());
  EXPECT_EQ(SQLITE_BUSY, update.GetLastError());
  EXPECT_EQ(CBString("database is locked"), update.GetLastErrorStr());
  EXPECT_NE(std::string::npos, capture.Texts().find("Update Step failed (5, database is locked)"))
      << capture.Texts();
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr));
  sqlite3_close(writer);
  // The failed attempt leaves the updater usable: once the lock is gone, the same object succeeds
  // without a new Init.
  EXPECT_TRUE(update.Update());
  EXPECT_TRUE(IntegrityOk(path_));
}

TEST_F(HashTest, MissingTableFailsAtPrepare) {
  ASSERT_EQ(0, Sqlite3Shell(path_, "DROP TABLE trailmark;").status);
  CDbUpdateTrailmarksTrailmarkHash update;
  ASSERT_TRUE(update.Init("src", path_.c_str()));
  // Init does not notice the missing table; it shows only when Update prepares its statement.
  EXPECT_FALSE(update.Update());
  EXPECT_EQ(SQLITE_ERROR, update.GetLastError());
  EXPECT_EQ(CBString("no such table: trailmark"), update.GetLastErrorStr());
}

}  // namespace
}  // namespace Vasquil

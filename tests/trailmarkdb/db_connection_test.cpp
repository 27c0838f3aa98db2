/*
 * Exercises a reference-counted SQLite connection and its statements against real database files
 * in a scratch directory, then the SQL functions and collations registered on such a connection.
 * The fixture writes a fresh database with locale de_DE before each test, and the tests open it
 * through the wrapper, as a path or as an existing handle. Later tests register functions or
 * collations on that one connection first and only then run SQL that uses them. Failures are
 * checked through return values, error outputs and captured log text, so the exact wording of the
 * log messages is part of what is tested.
 */
#include "trailmarkdb/db_connection.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/trailmarkdb/place_db.h"

namespace Vasquil {
namespace Database {
namespace {

using platform::android::LogCapture;
using trailmarkdb_test::PlaceDb;
using trailmarkdb_test::Md5Sum;
using trailmarkdb_test::ScratchDir;

// Neither mode includes SQLITE_OPEN_CREATE, so SQLite does not create a missing file; the tests
// rely on SetUp having written it.
const int kReadOnly = SQLITE_OPEN_READONLY;
const int kReadWrite = SQLITE_OPEN_READWRITE;

class DbConnectionTest : public testing::Test {
 protected:
  // The writer is a local object, so it is gone before the test body opens the same file.
  void SetUp() override {
    path_ = dir_.File("places.db");
    PlaceDb db(path_);
    db.Locale("de_DE");
  }

  // Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
  // that returns one. After a failure the caller still gets whatever New returned.
  CRefPtr<CDbConnection> OpenRw() {
    CRefPtr<CDbConnection> c = CDbConnection::New(path_.c_str(), kReadWrite, 100);
    EXPECT_TRUE(c && c->IsOpened());
    return c;
  }

  // The one text value of `sql` run with `args` bound in order (NULL when
  // the result is NULL; "<error: ...>" when it fails).
  struct Arg {
    // The kind comes first so that short brace lists work: {kInt, "", -7} needs an empty text to
    // reach the integer, and {kReal, "", 0, 1.5} also fills the integer to reach the real.
    enum Kind { kText, kInt, kReal, kBlob, kNull } kind;
    std::string text;
    int64_t i = 0;
    double d = 0;
  };
  // Failures come back as text instead of failing the test here, so a caller can search the
  // message for an expected error.
  static std::string Eval(const CRefPtr<CDbConnection>& c, const std::string& sql,
                          const std::vector<Arg>& args = {}) {
    int error = 0;
    CBString error_text;
    CRefPtr<CDbStatement> s = CDbConnection::Prepare(c, sql.c_str(), &error, &error_text);
    if (!s) return std::string("<error: ") + error_text.data() + ">";
    // SQLite numbers its parameters from 1, not 0.
    int index = 1;
    for (const Arg& a : args) {
      sqlite3_stmt* st = s->GetHandle();
      switch (a.kind) {
        case Arg::kText:
          // The explicit byte count keeps bytes after an embedded zero, and SQLITE_TRANSIENT makes
          // SQLite take its own copy of the buffer.
          sqlite3_bind_text(st, index, a.text.data(), static_cast<int>(a.text.size()),
                            SQLITE_TRANSIENT);
          break;
        case Arg::kInt:
          sqlite3_bind_int64(st, index, a.i);
          break;
        case Arg::kReal:
          sqlite3_bind_double(st, index, a.d);
          break;
        case Arg::kBlob:
          sqlite3_bind_blob(st, index, a.text.data(), static_cast<int>(a.text.size()),
                            SQLITE_TRANSIENT);
          break;
        case Arg::kNull:
          sqlite3_bind_null(st, index);
          break;
      }
      ++index;
    }
    // A query that yields no row ends up here too, since SQLITE_DONE is not SQLITE_ROW; the
    // queries passed in must return at least one row.
    if (sqlite3_step(s->GetHandle()) != SQLITE_ROW) {
      return std::string("<error: ") + sqlite3_errmsg(c->GetHandle()) + ">";
    }
    // Must come before the text is read: SQLite gives a null pointer for a NULL column, and a
    // std::string cannot be built from that.
    if (sqlite3_column_type(s->GetHandle(), 0) == SQLITE_NULL) return "NULL";
    // SQLite converts numbers to text here, so a REAL zero reads "0.0". The text belongs to the
    // statement and is copied into the returned string before the statement is released.
    return reinterpret_cast<const char*>(sqlite3_column_text(s->GetHandle(), 0));
  }

  ScratchDir dir_;
  std::string path_;
};

// Walks one object through open, refused second open, close, refused second close and reopening.
// Closing resets mode, path and handle, and the same object can then be opened in another mode.
TEST_F(DbConnectionTest, OpenCloseAndModes) {
  CRefPtr<CDbConnection> c = CDbConnection::New(path_.c_str(), kReadOnly, 100);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->IsOpened());
  EXPECT_EQ(kReadOnly, c->GetOpenMode());
  EXPECT_EQ(CBString(path_.c_str()), c->GetPath());
  EXPECT_EQ(1, c->GetRefCount());
  EXPECT_FALSE(c->Open(path_.c_str(), kReadOnly));  // already open
  EXPECT_TRUE(c->Close());
  EXPECT_FALSE(c->IsOpened());
  EXPECT_EQ(CDbConnection::kOpenModeClosed, c->GetOpenMode());
  EXPECT_TRUE(c->GetPath().empty());
  EXPECT_EQ(nullptr, c->GetHandle());
  EXPECT_FALSE(c->Close());
  EXPECT_TRUE(c->Open(CBString(path_.c_str()), kReadWrite));
  EXPECT_EQ(kReadWrite, c->GetOpenMode());
}

TEST_F(DbConnectionTest, UnopenablePathKeepsTheErrorReadable) {
  // Has to exist before New runs, because the failed open is logged during that call.
  LogCapture capture;
  std::string bad = dir_.File("missing/dir/places.db");
  CRefPtr<CDbConnection> c = CDbConnection::New(bad.c_str(), kReadOnly, 100);
  // A failed open still yields an object, which carries the error code and message. Callers must
  // check IsOpened as well as the pointer.
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->IsOpened());
  EXPECT_EQ(CDbConnection::kOpenModeClosed, c->GetOpenMode());
  EXPECT_EQ(SQLITE_CANTOPEN, c->GetErrorCode());
  EXPECT_EQ(CBString("unable to open database file"), c->GetErrorMessage());
  std::string texts = capture.Texts();
  EXPECT_NE(std::string::npos,
            texts.find("Vasquil::CDbConnection::Open(" + bad +
                       ") failed(14, unable to open database file)\n"));
  // The busy timeout is only set on an open connection.
  EXPECT_EQ(std::string::npos, texts.find("SetBusyTimeout"));
  // Opening again (after the failed attempt) works once the file exists.
  EXPECT_TRUE(c->Open(path_.c_str(), kReadOnly));
}

TEST_F(DbConnectionTest, NullPathsAndUtf16Paths) {
  // The casts choose between the overloads, which a bare nullptr could not do. A null path gives
  // no object at all, unlike a path that fails to open.
  EXPECT_FALSE(CDbConnection::New(static_cast<const char*>(nullptr), kReadOnly, 0));
  EXPECT_FALSE(CDbConnection::New(static_cast<const char16_t*>(nullptr), kReadOnly, 0));
  // Widening byte by byte is correct UTF-16 only while the scratch path is plain ASCII.
  std::u16string utf16(path_.begin(), path_.end());
  CRefPtr<CDbConnection> c = CDbConnection::New(utf16.c_str(), kReadOnly, 100);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->IsOpened());
  EXPECT_EQ(CBString(path_.c_str()), c->GetPath());
  // A path that does not convert is refused without opening.
  std::u16string broken(1, char16_t(0xD800));
  // 0xD800 is a high surrogate with no partner, so it has no valid UTF-8 form.
  CRefPtr<CDbConnection> d = CDbConnection::New(broken.c_str(), kReadOnly, 100);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->IsOpened());
  EXPECT_EQ(nullptr, d->GetHandle());
}

TEST_F(DbConnectionTest, AttachedHandleIsNeverClosedHere) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &raw));
  {
    // The inner scope drops the only reference to the wrapper while the raw handle stays open in
    // the test, which owns it.
    CRefPtr<CDbConnection> c = CDbConnection::New(raw);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->IsOpened());
    EXPECT_EQ(CDbConnection::kOpenModeAttached, c->GetOpenMode());
    EXPECT_TRUE(c->GetPath().empty());
    EXPECT_FALSE(c->Attach(raw));
    EXPECT_EQ("de_DE", std::string(QueryLocale(c).data()));
  }
  // Still usable after the connection is gone.
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(raw, "SELECT 1", nullptr, nullptr, nullptr));
  // sqlite3_close answers SQLITE_BUSY while statements remain unfinalized, so SQLITE_OK also shows
  // that QueryLocale left none behind.
  EXPECT_EQ(SQLITE_OK, sqlite3_close(raw));
}

TEST_F(DbConnectionTest, BusyTimeoutNeedsAnOpenConnection) {
  CRefPtr<CDbConnection> c = OpenRw();
  EXPECT_TRUE(c->SetBusyTimeout(250));
  // Closed before the capture starts, so the captured text covers just the refused call.
  c->Close();
  LogCapture capture;
  EXPECT_FALSE(c->SetBusyTimeout(250));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Vasquil::CDbConnection::SetBusyTimeout db not opened\n"));
}

TEST_F(DbConnectionTest, InitializeAndShutdownCount) {
  // The counter is static and may already be above zero, so the test compares with its starting
  // value: from 0 it would go to 2 and back to 0.
  int32_t before = CDbConnection::GetInitRefCount();
  EXPECT_TRUE(CDbConnection::Initialize());
  EXPECT_TRUE(CDbConnection::Initialize());
  EXPECT_EQ(before + 2, CDbConnection::GetInitRefCount());
  EXPECT_TRUE(CDbConnection::Shutdown());
  EXPECT_TRUE(CDbConnection::Shutdown());
  EXPECT_EQ(before, CDbConnection::GetInitRefCount());
  EXPECT_FALSE(CDbConnection::DoInitialize());
  EXPECT_FALSE(CDbConnection::DoShutdown());
}

// A failed Prepare returns null and reports through the two outputs. Bad syntax and a missing
// table are both plain SQL errors, so the text is what tells them apart.
TEST_F(DbConnectionTest, PrepareReportsErrors) {
  CRefPtr<CDbConnection> c = OpenRw();
  int error = 0;
  CBString text;
  EXPECT_FALSE(CDbConnection::Prepare(c, "SELEC nonsense", &error, &text));
  EXPECT_EQ(SQLITE_ERROR, error);
  EXPECT_NE(nullptr, strstr(text.data(), "syntax error"));
  EXPECT_FALSE(CDbConnection::Prepare(c, "SELECT * FROM no_such_table", &error, &text));
  EXPECT_EQ(CBString("no such table: no_such_table"), text);

  LogCapture capture;
  // With no usable connection the code is -1, which is not an SQLite result code, and the text
  // left by the previous failure is cleared.
  EXPECT_FALSE(CDbConnection::Prepare(CRefPtr<CDbConnection>(), "SELECT 1", &error, &text));
  EXPECT_EQ(-1, error);
  EXPECT_TRUE(text.empty());
  c->Close();
  // Reset because the variable already holds -1 from the call above; otherwise the next check
  // would pass even if nothing were written.
  error = 0;
  EXPECT_FALSE(CDbConnection::Prepare(c, "SELECT 1", &error, &text));
  EXPECT_EQ(-1, error);
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Vasquil::CDbConnection::Prepare IsValid = false\n"));
}

TEST_F(DbConnectionTest, StatementKeepsItsConnectionAlive) {
  CRefPtr<CDbStatement> s;
  {
    CRefPtr<CDbConnection> c = OpenRw();
    s = CDbConnection::Prepare(c, "SELECT locale FROM android_metadata");
    ASSERT_TRUE(s);
    // One reference is the local variable and the other is held by the statement, which keeps the
    // connection open after this scope ends.
    EXPECT_EQ(2, c->GetRefCount());
  }
  EXPECT_TRUE(s->IsValid());
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(s->GetHandle()));
  EXPECT_STREQ("de_DE", reinterpret_cast<const char*>(sqlite3_column_text(s->GetHandle(), 0)));
  EXPECT_FALSE(CDbStatement::New(CRefPtr<CDbConnection>()));
}

// Preparing again first gets rid of the old statement, and sqlite3_finalize repeats the error of a
// failed last run. That old error makes the call fail, so the caller has to prepare a second time.
TEST_F(DbConnectionTest, PrepareAfterAFailedRunReturnsOneAndLeavesTheStatementEmpty) {
  CRefPtr<CDbConnection> c = OpenRw();
  CRefPtr<CDbStatement> s = CDbStatement::New(c);
  ASSERT_TRUE(s);
  EXPECT_EQ(0, s->Finalize());  // nothing to finalize
  // Compiles without error because the overflow arises only when it runs: the largest 64-bit
  // integer is 9223372036854775807, one less than the absolute value asked for.
  ASSERT_EQ(SQLITE_OK, s->Prepare(CBString("SELECT abs(-9223372036854775808)")));
  EXPECT_EQ(SQLITE_ERROR, sqlite3_step(s->GetHandle()));  // integer overflow
  // 1 is the value of SQLITE_ERROR and belongs to the earlier run, not to this valid SQL, which is
  // not compiled.
  EXPECT_EQ(1, s->Prepare(CBString("SELECT 1")));
  EXPECT_EQ(nullptr, s->GetHandle());
  EXPECT_FALSE(s->IsValid());
  // The next prepare works again.
  EXPECT_EQ(SQLITE_OK, s->Prepare(CBString("SELECT 1")));
  EXPECT_TRUE(s->IsValid());
  std::u16string sql16 = u"SELECT 2";
  // Replaces a statement that was never stepped, so there is no old error to report and one call
  // is enough.
  EXPECT_EQ(SQLITE_OK, s->Prepare(sql16.c_str(), -1, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(s->GetHandle()));
  EXPECT_EQ(2, sqlite3_column_int(s->GetHandle(), 0));
}

TEST_F(DbConnectionTest, CloseWithALiveStatementDefersTheClose) {
  CRefPtr<CDbConnection> c = OpenRw();
  CRefPtr<CDbStatement> s = CDbConnection::Prepare(c, "SELECT 1");
  ASSERT_TRUE(s);
  EXPECT_TRUE(c->Close());
  // Validity depends on the connection as well: the statement has not been finalized, yet it stops
  // being valid once its connection is closed.
  EXPECT_FALSE(s->IsValid());
  EXPECT_EQ(SQLITE_OK, s->Finalize());  // the deferred close completes here
}

// An empty table, a missing table and a null connection all give an empty locale, so the result
// alone does not tell these cases apart.
TEST_F(DbConnectionTest, QueryLocale) {
  CRefPtr<CDbConnection> c = OpenRw();
  EXPECT_EQ(CBString("de_DE"), QueryLocale(c));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(c->GetHandle(), "DELETE FROM android_metadata", nullptr,
                                    nullptr, nullptr));
  EXPECT_TRUE(QueryLocale(c).empty());
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(c->GetHandle(), "DROP TABLE android_metadata", nullptr,
                                    nullptr, nullptr));
  LogCapture capture;
  EXPECT_TRUE(QueryLocale(c).empty());
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Vasquil::Database::QueryLocale prepare failed (1, no such "
                                 "table: android_metadata)\n"));
  EXPECT_TRUE(QueryLocale(CRefPtr<CDbConnection>()).empty());
}

TEST_F(DbConnectionTest, KeywordsAndFunctionList) {
  EXPECT_STREQ("all", Trailmarks::GetCategoryKeywordAll());
  EXPECT_STREQ("favorite", Trailmarks::GetCategoryKeywordFavorite());
  EXPECT_STREQ("other", Trailmarks::GetCategoryKeywordOther());
  std::shared_ptr<TFunctionList> list = GetFunctionList();
  ASSERT_TRUE(list);
  // These are the names the SQL in later tests calls, so renaming a function means changing both.
  EXPECT_EQ((TFunctionList{"_CALC_DISTANCE", "_MD5"}), *list);
}

TEST_F(DbConnectionTest, RegisteringNeedsAHandle) {
  LogCapture capture;
  // The cast picks the raw handle overload over the one that takes a connection pointer.
  EXPECT_FALSE(RegisterPluginFunctions(static_cast<sqlite3*>(nullptr)));
  EXPECT_FALSE(RegisterPluginCollates(static_cast<sqlite3*>(nullptr), "de_DE", 0));
  std::string texts = capture.Texts();
  EXPECT_NE(std::string::npos,
            texts.find("Vasquil::Database::RegisterPluginFunctions failed with NULL handle\n"));
  EXPECT_NE(std::string::npos,
            texts.find("Vasquil::Database::RegisterPluginCollates failed with NULL handle\n"));
}

TEST_F(DbConnectionTest, RegisteringFunctionsWhileAStatementRunsFails) {
  // SQLite refuses to replace functions while a statement is running.
  CRefPtr<CDbConnection> c = OpenRw();
  // This first registration has to succeed, since SQLite's refusal concerns replacing a function
  // that already exists.
  ASSERT_TRUE(RegisterPluginFunctions(c));
  CRefPtr<CDbStatement> s = CDbConnection::Prepare(c, "SELECT 1 UNION ALL SELECT 2");
  // Stopping at the first of two rows leaves the statement in the middle of its run.
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(s->GetHandle()));
  LogCapture capture;
  int result = 0;
  EXPECT_FALSE(RegisterPluginFunctions(c, &result));
  EXPECT_EQ(SQLITE_BUSY, result);
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Vasquil::Database::RegisterPluginFunctions failed in register "
                                 "function _CALC_DISTANCE\n"));
}

// The digest covers the text of the arguments joined without a separator, so ("abc", "def") and
// ("abcdef") give the same result. NULL adds nothing, and numbers count as their decimal text: -7
// and 1.5 become "-71.5".
TEST_F(DbConnectionTest, Md5AgreesWithMd5sum) {
  CRefPtr<CDbConnection> c = OpenRw();
  ASSERT_TRUE(RegisterPluginFunctions(c));
  typedef Arg A;
  // 1356998400000 does not fit in 32 bits, so it catches a narrowed integer. The blob strings
  // carry an explicit length of 3 because they start with a zero byte.
  const struct {
    std::string sql;
    std::vector<Arg> args;
    std::string bytes;  // what md5sum digests
  } kCases[] = {
      {"SELECT _MD5(?, ?)", {{A::kText, "abc"}, {A::kText, "def"}}, "abcdef"},
      {"SELECT _MD5(?)", {{A::kText, "abcdef"}}, "abcdef"},
      {"SELECT _MD5(?)", {{A::kInt, "", 1356998400000}}, "1356998400000"},
      {"SELECT _MD5(?, ?)", {{A::kInt, "", -7}, {A::kReal, "", 0, 1.5}}, "-71.5"},
      {"SELECT _MD5(?, ?, ?)", {{A::kText, "a"}, {A::kNull, ""}, {A::kText, "b"}}, "ab"},
      {"SELECT _MD5(?)", {{A::kBlob, std::string("\0\x01\xff", 3)}}, std::string("\0\x01\xff", 3)},
      {"SELECT _MD5(?)", {{A::kText, "Stra\xc3\x9f" "e"}}, "Stra\xc3\x9f" "e"},
      {"SELECT _MD5(?)", {{A::kNull, ""}}, ""},
      {"SELECT _MD5(?, ?)", {{A::kNull, ""}, {A::kNull, ""}}, ""},
      {"SELECT _MD5()", {}, ""},
      {"SELECT _MD5(?)", {{A::kText, ""}}, ""},
  };
  for (const auto& k : kCases) {
    std::string got = Eval(c, k.sql, k.args);
    EXPECT_EQ(Md5Sum(k.bytes), got) << k.sql << " over '" << k.bytes << "'";
    // An MD5 digest has 16 bytes, written as two lower-case hex digits each.
    EXPECT_EQ(32u, got.size());
    EXPECT_EQ(std::string::npos, got.find_first_not_of("0123456789abcdef")) << got;
  }
  // Uses a NULL literal instead of a bound one and a fixed digest, so this check does not depend
  // on Md5Sum.
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Eval(c, "SELECT _MD5(NULL)"));
}

// Takes degrees and returns kilometres on a sphere of radius 6371. One degree of longitude on the
// equator gives 6371 * 3.14159 / 180, about 111.19.
double Haversine(double lat1, double lon1, double lat2, double lon2) {
  // The short value of pi has to stay: a more exact one shifts results by nearly one part in a
  // million, far beyond the 1e-9 tolerance of the comparison.
  const double k = 3.14159 / 180;
  double dlat = (lat2 - lat1) * k;
  double dlon = (lon2 - lon1) * k;
  double a = sin(dlat / 2) * sin(dlat / 2) + cos(lat1 * k) * cos(lat2 * k) * sin(dlon / 2) *
                                                 sin(dlon / 2);
  return 2 * 6371 * atan2(sqrt(a), sqrt(1 - a));
}

TEST_F(DbConnectionTest, CalcDistanceAgreesWithHaversine) {
  CRefPtr<CDbConnection> c = OpenRw();
  ASSERT_TRUE(RegisterPluginFunctions(c));
  // Coordinates are whole millionths of a degree, so 48137154 means 48.137154. The date line pair
  // differs by 359.8 degrees in longitude but must come out as the short way round, about 22 km.
  const struct {
    int32_t lat1, lon1, lat2, lon2;
  } kPairs[] = {
      {0, 0, 0, 1000000},
      {48137154, 11576124, 52520008, 13404954},    // Munich - Berlin
      {39904200, 116407396, 31230416, 121473701},  // Beijing - Shanghai
      {-33868820, 151209296, 51507351, -127758},   // Sydney - London
      {90000000, 0, -90000000, 0},                 // pole to pole
      {10000000, 179900000, 10000000, -179900000}, // across the date line
      {1, 1, 2, 2},
  };
  for (const auto& p : kPairs) {
    std::string sql = "SELECT _CALC_DISTANCE(" + std::to_string(p.lat1) + "," +
                      std::to_string(p.lon1) + "," + std::to_string(p.lat2) + "," +
                      std::to_string(p.lon2) + ")";
    // An error text or "NULL" turns into 0 here, which still fails the comparison because every
    // pair has a distance well above the tolerance.
    double got = atof(Eval(c, sql).c_str());
    double want = Haversine(p.lat1 / 1e6, p.lon1 / 1e6, p.lat2 / 1e6, p.lon2 / 1e6);
    // The tolerance is about 1e-9 km for tiny distances and grows with long ones, where rounding
    // errors grow as well.
    EXPECT_NEAR(want, got, 1e-9 * (1 + want)) << sql;
  }
  // The result is a REAL even for identical points, hence "0.0" and not "0".
  EXPECT_EQ("0.0", Eval(c, "SELECT _CALC_DISTANCE(48137154, 11576124, 48137154, 11576124)"));
  // Texts are read as integers, NULL as 0.
  EXPECT_EQ(Eval(c, "SELECT _CALC_DISTANCE(0, 0, 0, 1000000)"),
            Eval(c, "SELECT _CALC_DISTANCE('0', NULL, 0, '1000000')"));
  // SQLite itself refuses other argument counts for the registered function.
  EXPECT_NE(std::string::npos,
            Eval(c, "SELECT _CALC_DISTANCE(1, 2, 3)").find("wrong number of arguments"));
}

TEST_F(DbConnectionTest, CalcDistanceCallbackGivesNullForOtherArgumentCounts) {
  CRefPtr<CDbConnection> c = OpenRw();
  // Registering with -1 lets any argument count through, so the callback's own count check is
  // reached; under the normal registration SQLite rejects such calls first.
  ASSERT_EQ(SQLITE_OK, sqlite3_create_function(c->GetHandle(), "calc_any", -1, SQLITE_ANY,
                                               nullptr, Plugin::CalcDistance, nullptr, nullptr));
  EXPECT_EQ("NULL", Eval(c, "SELECT calc_any(1, 2, 3)"));
  EXPECT_EQ("NULL", Eval(c, "SELECT calc_any(1, 2, 3, 4, 5)"));
  EXPECT_EQ("NULL", Eval(c, "SELECT calc_any()"));
  EXPECT_EQ("0.0", Eval(c, "SELECT calc_any(1, 2, 1, 2)"));
}

// The LOCALIZED collation must already be registered on this connection, otherwise the query
// cannot be prepared.
std::vector<std::string> NamesByLocalized(const CRefPtr<CDbConnection>& c) {
  std::vector<std::string> names;
  CRefPtr<CDbStatement> s =
      CDbConnection::Prepare(c, "SELECT name FROM trailmark ORDER BY name COLLATE LOCALIZED");
  EXPECT_TRUE(s);
  if (!s) return names;
  while (sqlite3_step(s->GetHandle()) == SQLITE_ROW) {
    // The copy is needed because SQLite's text pointer is valid only until the next step.
    names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s->GetHandle(), 0)));
  }
  return names;
}

TEST_F(DbConnectionTest, LocalizedOrdersByTheDatabaseLocale) {
  const char* kBeijing = "\xe5\x8c\x97\xe4\xba\xac";    // bei jing
  const char* kShanghai = "\xe4\xb8\x8a\xe6\xb5\xb7";   // shang hai
  const char* kGuangzhou = "\xe5\xb9\xbf\xe5\xb7\x9e";  // guang zhou
  const char* kShenzhen = "\xe6\xb7\xb1\xe5\x9c\xb3";   // shen zhen
  const char* kAepfel = "\xc3\x84pfel";
  // In the German case the Han names follow their UTF-8 bytes, which sort like code points: e4, e5
  // 8c, e5 b9, e6. In the Chinese case they follow the sounds bei, guang, shang, shen.
  const struct {
    const char* locale;
    std::vector<std::string> order;
  } kCases[] = {
      // Han characters first, in pinyin order, then Latin letters.
      {"zh_CN", {kBeijing, kGuangzhou, kShanghai, kShenzhen, "Aachen", kAepfel, "Zug"}},
      // Umlauts with their base letter; Han characters in code point order.
      {"de_DE", {"Aachen", kAepfel, "Zug", kShanghai, kBeijing, kGuangzhou, kShenzhen}},
  };
  for (const auto& k : kCases) {
    // Each locale gets its own file, because the locale is read back from the database and not
    // passed in directly.
    std::string path = dir_.File(std::string(k.locale) + ".db");
    {
      PlaceDb db(path);
      db.Locale(k.locale);
      // The insertion order matches neither expected order, so rows returned unsorted would fail
      // both cases.
      for (const char* name : {kShenzhen, "Zug", kBeijing, kAepfel, kShanghai, "Aachen",
                               kGuangzhou}) {
        db.Add(name);
      }
    }
    CRefPtr<CDbConnection> c = CDbConnection::New(path.c_str(), kReadOnly, 100);
    CBString locale = QueryLocale(c);
    EXPECT_EQ(CBString(k.locale), locale);
    int result = -1;
    // Registration belongs to this connection and writes nothing to the file, so a read-only
    // connection is enough, but it has to happen before the sorted query.
    ASSERT_TRUE(RegisterPluginCollates(c, locale.data(), 0, &result));
    EXPECT_EQ(k.order, NamesByLocalized(c)) << k.locale;
  }
}

}  // namespace
}  // namespace Database
}  // namespace Vasquil

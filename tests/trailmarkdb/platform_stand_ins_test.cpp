// The platform seams the place-log bridge runs on: UTF-16 to UTF-8 strings,
// the atomic counter, the log mask and the LOCALIZED collation.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/android_cutils/atomic.h"
#include "platform/android_utils/string8.h"
#include "platform/qjzlog/qjzlog.h"
#include "platform/sqlite_android/sqlite3_android.h"
#include "support/bstr/cbstring.h"

namespace {

// Malformed UTF-16 gives an empty string as a whole, not the part before the fault: "a" followed
// by an unpaired high surrogate yields "", not "a".
TEST(String8Test, ConvertsUtf16ToUtf8) {
  const struct {
    std::u16string in;
    // Expected bytes are spelled out in hex. One literal is split before its "e" because e is a
    // hex digit and would be read as part of the \x9f escape.
    std::string out;
  } kCases[] = {
      {u"plain/path.db", "plain/path.db"},
      {u"Stra\u00dfe", "Stra\xc3\x9f" "e"},
      {u"\u5317\u4eac", "\xe5\x8c\x97\xe4\xba\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"", ""},
      {std::u16string(1, char16_t(0xD800)) + u"x", ""},  // unpaired high surrogate
      {std::u16string(1, char16_t(0xDC00)), ""},          // lone low surrogate
      {u"a" + std::u16string(1, char16_t(0xD83D)), ""},   // high surrogate at the end
  };
  for (const auto& c : kCases) {
    android::String8 s(c.in.c_str());
    // Comparing with the reported size, not up to the terminator, also checks that size() counts
    // UTF-8 bytes.
    EXPECT_EQ(c.out, std::string(s.string(), s.size()));
  }
  // The cast picks the UTF-16 pointer constructor, since a bare nullptr has no character type.
  EXPECT_TRUE(android::String8(static_cast<const char16_t*>(nullptr)).isEmpty());
  // An explicit length stops at it.
  EXPECT_EQ(std::string("ab"), android::String8(u"abc", 2).string());
}

// Both calls return the value from before the change: the counter goes 0, 1, 2 and back to 1 while
// the calls return 0, 1 and 2.
TEST(AtomicTest, ReturnsTheValueBefore) {
  volatile int32_t counter = 0;
  EXPECT_EQ(0, android_atomic_inc(&counter));
  EXPECT_EQ(1, android_atomic_inc(&counter));
  EXPECT_EQ(2, android_atomic_dec(&counter));
  EXPECT_EQ(1, counter);
}

// The later qjzlog_set_mask calls receive only the tag, yet the local byte changes, so the init
// call must have tied its address to that tag. The last call puts the mask back to the value that
// the first expectation needs.
TEST(QjzlogTest, FillsTheCachedByteAndRefreshesIt) {
  unsigned char cached = QJZLOG_MASK_UNREAD;
  EXPECT_EQ(QJZLOG_MASK_ALL, __qjzlog_init_mask("qjz-test", -1, &cached));
  EXPECT_EQ(QJZLOG_MASK_ALL, cached);
  qjzlog_set_mask("qjz-test", QJZLOG_MASK_ERROR);
  EXPECT_EQ(QJZLOG_MASK_ERROR, cached);
  qjzlog_set_mask("qjz-test", QJZLOG_MASK_ALL);
  EXPECT_EQ(QJZLOG_MASK_ALL, cached);
}

// The statement is prepared anew on each call, so it uses the collation registered at that moment.
// Finalizing it matters to the caller, as SQLite refuses to replace a collation while a statement
// is running and to close a connection with open statements.
std::vector<std::string> OrderedNames(sqlite3* db) {
  std::vector<std::string> names;
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT n FROM t ORDER BY n COLLATE LOCALIZED", -1,
                                          &stmt, nullptr));
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // The column pointer is valid only until the next step, so the text is copied here.
    names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  return names;
}

// Returns an open in-memory database that the caller must close.
sqlite3* NamesDb(const std::vector<std::string>& names) {
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
  sqlite3_exec(db, "CREATE TABLE t (n TEXT)", nullptr, nullptr, nullptr);
  for (const std::string& n : names) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, n.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
  }
  return db;
}

// In bytes, a-ring (0xC3 0xA5) comes after "zebra", which is also the Swedish order. Only the
// German expectation therefore shows that the collation is not a plain byte comparison.
TEST(LocalizedCollatorTest, OrdersByTheLocale) {
  // Swedish sorts a-ring after z; German sorts it with a.
  const std::vector<std::string> kNames = {"\xc3\xa5s", "zebra", "apple"};
  sqlite3* db = NamesDb(kNames);
  ASSERT_EQ(SQLITE_OK, register_localized_collators(db, "de_DE", 0));
  EXPECT_EQ((std::vector<std::string>{"apple", "\xc3\xa5s", "zebra"}), OrderedNames(db));
  ASSERT_EQ(SQLITE_OK, register_localized_collators(db, "sv_SE", 0));
  EXPECT_EQ((std::vector<std::string>{"apple", "zebra", "\xc3\xa5s"}), OrderedNames(db));
  // UTF-16 registration orders the same.
  ASSERT_EQ(SQLITE_OK, register_localized_collators(db, "sv_SE", 1));
  EXPECT_EQ((std::vector<std::string>{"apple", "zebra", "\xc3\xa5s"}), OrderedNames(db));
  sqlite3_close(db);
  EXPECT_EQ(SQLITE_MISUSE, register_localized_collators(nullptr, "de_DE", 0));
}

// The appends build "abc", "abcde", "abcdef" and "abcdef42", eight characters, so index 8 is the
// first one past the end and reads as 0, like index -1. format replaces the content where formata
// adds to it.
TEST(CBStringTest, Operations) {
  Bstrlib::CBString s("abc");
  EXPECT_EQ(3, s.length());
  s += "de";
  s += 'f';
  s.formata("%d", 42);
  EXPECT_EQ(Bstrlib::CBString("abcdef42"), s);
  EXPECT_EQ('a', s.character(0));
  EXPECT_EQ(0, s.character(-1));
  EXPECT_EQ(0, s.character(8));
  s.trunc(2);
  EXPECT_TRUE(s == "ab");
  s.format("%s-%05d", "x", 7);
  EXPECT_TRUE(s == "x-00007");
  Bstrlib::CBString with_zero("a\0b", 3);
  EXPECT_EQ(3, with_zero.length());
  // Comparison covers the full length: a zero byte does not end the string, so "a" and "a\0b"
  // differ.
  EXPECT_NE(Bstrlib::CBString("a"), with_zero);
  EXPECT_TRUE(Bstrlib::CBString(nullptr).empty());
  EXPECT_TRUE(Bstrlib::CBString("abc", -1).empty());
  EXPECT_TRUE(Bstrlib::CBString("a") < Bstrlib::CBString("b"));
  EXPECT_EQ(Bstrlib::CBString("ab"), Bstrlib::CBString("a") + "b");
}

}  // namespace

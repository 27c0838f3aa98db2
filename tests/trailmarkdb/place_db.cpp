/*
 * Builds SQLite databases for tests and runs shell tools that read them back. The builder opens a
 * fresh file, creates four tables and inserts rows through short-lived prepared statements with
 * bound values. A failed open, prepare or step becomes a non-fatal test failure, so the test goes
 * on after it. The command helpers share one popen wrapper that collects output and exit status,
 * which lets a test check a file through a process other than its own.
 */
#include "tests/trailmarkdb/place_db.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trailmarkdb_test {
namespace {

const char kSchema[] =
    "CREATE TABLE android_metadata (locale TEXT);"
    "CREATE TABLE trailmark (_id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, hash TEXT, "
    "name TEXT, tel TEXT, addr TEXT, comment TEXT, create_time INTEGER, modify_time INTEGER, "
    "latitude INTEGER, longitude INTEGER, site TEXT, rate INTEGER, pic_name TEXT, "
    "audio_name TEXT, public INTEGER, extra TEXT);"
    "CREATE TABLE category (_id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT UNIQUE, "
    "name TEXT, readonly INTEGER);"
    "CREATE TABLE tag (_id INTEGER PRIMARY KEY AUTOINCREMENT, fid INTEGER, category TEXT);";

// Owns one prepared statement. The binders return the object so that calls chain on a temporary,
// which lives to the end of the full expression and is therefore finalized only after Run.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr)) << sqlite3_errmsg(db);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& Text(int i, const std::string& text, bool null_when_empty = false) {
    if (null_when_empty && text.empty()) {
      sqlite3_bind_null(stmt_, i);
    } else {
      // Passing the size keeps zero bytes inside the text, and SQLITE_TRANSIENT makes SQLite copy
      // it, so the caller's string need not outlive the call.
      sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    return *this;
  }
  Statement& Int(int i, int64_t value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Statement& Null(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  void Run(sqlite3* db) { EXPECT_EQ(SQLITE_DONE, sqlite3_step(stmt_)) << sqlite3_errmsg(db); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

PlaceDb::PlaceDb(const std::string& path) : path_(path) {
  // An old file would still hold its tables, and the CREATE TABLE statements in kSchema would fail
  // on them.
  unlink(path.c_str());
  EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db_));
  Exec(kSchema);
}

PlaceDb::~PlaceDb() { Close(); }

void PlaceDb::Close() {
  if (db_ != nullptr) sqlite3_close(db_);
  // Clearing the handle lets the destructor call Close again after an explicit one.
  db_ = nullptr;
}

void PlaceDb::Exec(const std::string& sql) {
  char* error = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error))
      << (error != nullptr ? error : "") << " in " << sql;
  sqlite3_free(error);
}

PlaceDb& PlaceDb::Locale(const std::string& locale) {
  Statement(db_, "INSERT INTO android_metadata (locale) VALUES (?)").Text(1, locale).Run(db_);
  return *this;
}

// The schema declares keyword UNIQUE, so adding the same keyword twice fails in Run.
PlaceDb& PlaceDb::Category(const std::string& keyword, const std::string& name, int readonly) {
  Statement(db_, "INSERT INTO category (keyword, name, readonly) VALUES (?, ?, ?)")
      .Text(1, keyword)
      .Text(2, name)
      .Int(3, readonly)
      .Run(db_);
  return *this;
}

PlaceDb& PlaceDb::StandardCategories(const std::vector<std::string>& user) {
  Category("favorite", "Favorite", 1);
  Category("other", "Other", 1);
  for (const std::string& keyword : user) Category(keyword, keyword);
  return *this;
}

int32_t PlaceDb::Add(const Place& p) {
  Statement s(db_,
              "INSERT INTO trailmark (uuid, hash, name, tel, addr, comment, create_time, "
              "modify_time, latitude, longitude, site, rate, pic_name, audio_name, public, extra) "
              "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  // With null_texts only the empty texts become NULL; a place that has a name keeps it.
  bool n = p.null_texts;
  s.Text(1, p.uuid, n).Text(2, p.hash, n).Text(3, p.name, n).Text(4, p.tel, n);
  s.Text(5, p.addr, n).Text(6, p.comment, n);
  if (p.null_create_time) {
    s.Null(7);
  } else {
    s.Int(7, p.create_time);
  }
  s.Int(8, p.modify_time).Int(9, p.latitude).Int(10, p.longitude).Text(11, p.site, n);
  s.Int(12, p.rate).Text(13, p.pic_name, n).Text(14, p.audio_name, n).Int(15, p.is_public);
  s.Text(16, p.extra, n);
  s.Run(db_);
  // The _id column is an alias of the rowid, so the first place in a fresh file returns 1 and the
  // next one 2.
  return static_cast<int32_t>(sqlite3_last_insert_rowid(db_));
}

int32_t PlaceDb::Add(const std::string& name, int32_t latitude, int32_t longitude,
                     int64_t create_time) {
  Place p;
  p.name = name;
  p.latitude = latitude;
  p.longitude = longitude;
  p.create_time = create_time;
  return Add(p);
}

// The schema has no foreign key, so a tag row is accepted even if no place has this fid.
PlaceDb& PlaceDb::Tag(int32_t fid, const std::string& keyword) {
  Statement(db_, "INSERT INTO tag (fid, category) VALUES (?, ?)")
      .Int(1, fid)
      .Text(2, keyword)
      .Run(db_);
  return *this;
}

// Nothing can be escaped inside single quotes, so each quote in the text closes the quoting, adds
// an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  // A command ended by a signal has no exit code and gives -1, the same value as a failed popen.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CommandResult Sqlite3Shell(const std::string& db, const std::string& sql) {
  return RunCommand("sqlite3 -batch " + ShellQuote(db) + " " + ShellQuote(sql) + " 2>&1");
}

std::string Md5Sum(const std::string& bytes) {
  // printf with octal escapes hands md5sum every byte, zero bytes included.
  std::string escaped;
  for (unsigned char ch : bytes) {
    char buf[8];
    // The fixed three digits keep a following digit out of the escape: byte 1 and then the
    // character 2 become \001\062. The unsigned loop variable makes byte 0xC3 print as \303 and
    // not as a sign-extended number.
    snprintf(buf, sizeof(buf), "\\%03o", ch);
    escaped += buf;
  }
  return RunCommand("printf " + ShellQuote(escaped) + " | md5sum").output.substr(0, 32);
}

bool IntegrityOk(const std::string& db) {
  CommandResult r = Sqlite3Shell(db, "PRAGMA integrity_check;");
  // Sqlite3Shell merges stderr into the output, so an extra message fails the comparison too.
  return r.status == 0 && r.output == "ok\n";
}

}  // namespace trailmarkdb_test

// Test fixtures for the place-log bridge: a place-log database file written
// at test time through SQLite with bound parameters (tables trailmark,
// category, tag, android_metadata), a scratch directory, and the sqlite3 shell
// as an independent reader.
#ifndef TESTS_TRAILMARKDB_PLACE_DB_H_
#define TESTS_TRAILMARKDB_PLACE_DB_H_

#include <sqlite3.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/harness/scratch_dir.h"

namespace trailmarkdb_test {

// One row of `trailmark`. Unset texts are stored as NULL when `null_texts`.
struct Place {
  std::string name;
  int32_t latitude = 0;
  int32_t longitude = 0;
  int64_t create_time = 0;
  bool null_create_time = false;
  std::string uuid;
  std::string hash;
  std::string tel;
  std::string addr;
  std::string comment;
  int64_t modify_time = 0;
  std::string site;
  int32_t rate = 0;
  std::string pic_name;
  std::string audio_name;
  int32_t is_public = 0;
  std::string extra;
  bool null_texts = false;
};

class PlaceDb {
 public:
  // Creates the file (removing an old one) with the place-log tables.
  explicit PlaceDb(const std::string& path);
  ~PlaceDb();
  PlaceDb(const PlaceDb&) = delete;
  PlaceDb& operator=(const PlaceDb&) = delete;

  PlaceDb& Locale(const std::string& locale);
  PlaceDb& Category(const std::string& keyword, const std::string& name, int readonly = 0);
  // The reserved categories "favorite" and "other" plus `user` categories
  // (keyword = name).
  PlaceDb& StandardCategories(const std::vector<std::string>& user = {});
  // Returns the new _id.
  int32_t Add(const Place& place);
  int32_t Add(const std::string& name, int32_t latitude = 0, int32_t longitude = 0,
              int64_t create_time = 0);
  PlaceDb& Tag(int32_t fid, const std::string& keyword);
  // Runs SQL text written by the test itself.
  void Exec(const std::string& sql);
  void Begin() { Exec("BEGIN"); }
  void Commit() { Exec("COMMIT"); }
  // Closes the writer; the file stays.
  void Close();

  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// A fresh directory under the temp dir, removed with its files.
using ScratchDir = harness::ScratchDir;

// Output of a command run through the shell; `status` its exit status.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command);
// The sqlite3 shell run on `db` with `sql` (list mode, "|" separators).
CommandResult Sqlite3Shell(const std::string& db, const std::string& sql);
// Whether "PRAGMA integrity_check" answers "ok" in the sqlite3 shell.
bool IntegrityOk(const std::string& db);
// The md5sum tool's digest of `bytes` (32 lower-case hex digits).
std::string Md5Sum(const std::string& bytes);
// Quotes a text for the POSIX shell.
std::string ShellQuote(const std::string& text);

}  // namespace trailmarkdb_test

#endif  // TESTS_TRAILMARKDB_PLACE_DB_H_

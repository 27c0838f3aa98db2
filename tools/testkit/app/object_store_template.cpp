/*
 * Builds a fresh SQLite database from values collected beforehand: two tables, the meta_info rows,
 * one moca_mib row per anchor, then the extra statements in the order they were added. One success
 * flag runs through all the steps, so the first failure skips the inserts and statements after it,
 * while the handle is still closed at the end. The steps are not wrapped in a transaction here, so
 * a false result can leave a partly filled file behind.
 */
#include "tools/testkit/app/object_store_template.h"

#include <sqlite3.h>

#include <cstdio>

namespace testkit {
namespace {

bool Run(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "store template: %s: %s\n", sql.c_str(), message != nullptr ? message : "?");
  sqlite3_free(message);
  return false;
}

bool InsertMeta(sqlite3* db, const char* name, const std::string& value) {
  if (value.empty()) return true;
  sqlite3_stmt* statement = nullptr;
  bool ok = sqlite3_prepare_v2(db, "INSERT INTO meta_info (name, value) VALUES (?, ?)", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_bind_text(statement, 1, name, -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_bind_text(statement, 2, value.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_DONE;
  // Finalizing a null statement does nothing, so a failed prepare can pass through here too.
  sqlite3_finalize(statement);
  return ok;
}

}  // namespace

bool ObjectStoreTemplate::Write(const std::string& path) const {
  // CREATE TABLE would fail on a file that already has these tables; a missing file is fine, as
  // the result is ignored.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // A failed open can still hand out a handle, which has to be closed.
    sqlite3_close(db);
    return false;
  }
  bool ok = Run(db,
                "CREATE TABLE moca_mib (parent_id INTEGER, perpetual_id INTEGER, value TEXT, last_change INTEGER, "
                "sync_state INTEGER, is_array INTEGER, SID TEXT, PSID TEXT, static INTEGER);"
                "CREATE TABLE meta_info (name TEXT, value TEXT);") &&
            InsertMeta(db, "structure_hash", structure_hash_) && InsertMeta(db, "database_version", database_version_) &&
            InsertMeta(db, "last_sync", last_sync_) && InsertMeta(db, "sync_revision", sync_revision_);
  for (const auto& anchor : anchors_) {
    sqlite3_stmt* statement = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO moca_mib (parent_id, perpetual_id, value, last_change, sync_state, is_array, "
                            "SID, PSID, static) VALUES (?, ?, NULL, 0, 85, 0, ?, '', 1)",
                            -1, &statement, nullptr) == SQLITE_OK &&
         sqlite3_bind_int64(statement, 1, -static_cast<int64_t>(anchor.first)) == SQLITE_OK &&
         sqlite3_bind_int64(statement, 2, anchor.first) == SQLITE_OK &&
         sqlite3_bind_text(statement, 3, anchor.second.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
         sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
  }
  for (const std::string& sql : sql_) ok = ok && Run(db, sql);
  // The close stands first so that it runs even when a step failed.
  return sqlite3_close(db) == SQLITE_OK && ok;
}

}  // namespace testkit

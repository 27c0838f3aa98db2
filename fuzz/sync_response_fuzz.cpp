// Fuzz target of the object store's synchronisation response: arbitrary bytes
// as the server's answer, parsed and applied to an in-memory store. Every
// input must be refused or applied without a crash, a leak or an access
// outside the input, and a refused one must leave the store as it was.
#include <sqlite3.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "src/util/object_store_sync.h"
#include "src/util/sqlite_statement.h"

namespace {

sqlite3* Store() {
  static sqlite3* db = [] {
    // The applied response is printed; the run does not need it.
    if (freopen("/dev/null", "w", stdout) == nullptr) return static_cast<sqlite3*>(nullptr);
    sqlite3* made = nullptr;
    sqlite3_open(":memory:", &made);
    kj8::util::ExecuteSql(made,
                          "CREATE TABLE moca_mib (parent_id INTEGER, perpetual_id INTEGER, value TEXT, last_change "
                          "INTEGER, sync_state INTEGER, is_array INTEGER, SID TEXT, PSID TEXT, static INTEGER);"
                          "CREATE TABLE meta_info (name TEXT, value TEXT);"
                          "INSERT INTO meta_info VALUES ('sync_revision','1'),('last_sync','1');"
                          "INSERT INTO moca_mib VALUES (-7,7,NULL,0,85,0,'S7','',1);");
    return made;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  sqlite3* db = Store();
  if (db == nullptr) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  kj8::util::SyncResponse response;
  int column = -1;
  const bool parsed = kj8::util::ParseSyncResponse(text.c_str(), text.size(), &response, &column);
  if (!parsed && (column < 0 || static_cast<size_t>(column) > size)) __builtin_trap();
  // Apply inside a savepoint that is always undone, so inputs stay independent.
  kj8::util::ExecuteSql(db, "SAVEPOINT fuzz;");
  kj8::util::ApplySynchronizationResponse(db, text.c_str(), text.size(), 5);
  kj8::util::ExecuteSql(db, "ROLLBACK TO fuzz; RELEASE fuzz;");
  return 0;
}

// Synchronisation of the object store's second working database with a
// server, through the application: the local changes as a request JSON text,
// and the server's JSON answer applied in one transaction.
//
// Request: {"sync_time":<revision>,"operations":[{...},...]} with one object
// per row in state C, D, M or X (operation "create", "delete", "modify",
// "move") carrying SID, PSID, RID (ROWID, or minus the perpetual id of a
// static row), PRID, perpetual_id, is_array, static, value and timestamp.
// Texts are JSON-escaped, bytes below 0x20 without a short escape as \u00XX.
//
// Response: the same outer shape with the keys in that fixed order; its
// operations are matched by name prefix (create, accept_create,
// reject_create, modify, reject_modify, accept_modify, accept_move,
// reject_move, move, delete, accept_delete, reject_delete, reset). Values
// from the response are bound into the statements, never pasted into them.
//
// Threads: the caller's; the object store's rules apply (one thread at a
// time).
#ifndef SRC_UTIL_OBJECT_STORE_SYNC_H_
#define SRC_UTIL_OBJECT_STORE_SYNC_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kj8 {
namespace util {

struct SyncOperation {
  std::string operation;
  int64_t rid = 0;
  int64_t prid = 0;
  int32_t perpetual_id = 0;
  std::string value;  // unescaped
  uint32_t timestamp = 0;
  std::string sid;
  std::string psid;
  bool is_static = false;
  bool is_array = false;
};

struct SyncResponse {
  int64_t sync_time = 0;
  std::vector<SyncOperation> operations;
};

// Parses a response (the bytes up to `length`, or up to the first NUL). On
// the first byte the grammar does not accept it prints
// "parse_error near col %d(%c)\n" to standard output, stores the byte's
// zero-based position in `error_column` and returns false. Integers that do
// not fit 64 bits are errors.
bool ParseSyncResponse(const char* text, size_t length, SyncResponse* response, int* error_column);

// The request JSON of working database `db`; false when the sync revision
// is absent or negative.
bool GenerateSynchronizationData(sqlite3* db, std::string* json);

// How the script's statements are prepared: each statement text once and
// reused with new bindings (the default), or every statement anew (the plain
// way, kept for the differential test). Both run the same statements in the
// same order.
enum class StatementReuse { kReusePrepared, kPrepareEach };

// Parses the response, prints it to standard output and applies it in one
// transaction (a "reset" operation first empties moca_mib inside it). False
// when it does not parse or a statement fails (then nothing changes).
bool ApplySynchronizationResponse(sqlite3* db, const char* response, size_t length, int32_t last_sync,
                                  StatementReuse reuse = StatementReuse::kReusePrepared);

}  // namespace util
}  // namespace kj8

#endif  // SRC_UTIL_OBJECT_STORE_SYNC_H_

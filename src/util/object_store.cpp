/*
 * Keeps trees of objects and attributes in two SQLite databases, each made from a read-only
 * template, and records on changed rows a state that tells what still has to be synchronised.
 * Opening a store runs in a fixed order: open the template, open or copy the working database,
 * compare structure hashes and add missing anchors, then compare versions. After that each
 * operation builds or binds one statement, picks a working connection by `second` and runs it.
 * Several operations also exchange data through the shared buffers, whose contents last only until
 * the next call that writes them, so callers read results out before going on.
 */
#include "src/util/object_store.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "osal/osal_file.h"
#include "src/util/sqlite_statement.h"

namespace kj8 {
namespace util {
namespace {

// Used twice for texts that grow: once when the start is formatted and again after lists are
// appended, where a size of kCap or more is refused. The longest text that runs therefore has 4095
// characters.
constexpr size_t kCap = ObjectStore::kStatementCapacity;

// The ELSE branch of a value or time change: X stays X, anything else
// (besides C, which the outer CASE keeps) becomes M.
std::string ChangedState() {
  // The states are character codes written as decimal numbers, so the text reads "CASE WHEN
  // sync_state = 88 THEN 88 ELSE 77 END". It has to be nested in a CASE that has already dealt
  // with C (67), otherwise a created row would turn into a modified one.
  std::string text;
  FormatStatement(&text, 500, "CASE WHEN sync_state = %d THEN %d ELSE %d END", kSyncMoved, kSyncMoved,
                  kSyncModified);
  return text;
}

// Gives false both for a missing row and for a NULL value; in the first case `*value` is left
// untouched. The name is pasted between quotes, so it must be a plain literal without a quote, as
// with the callers here.
bool ReadMeta(sqlite3* db, const char* name, std::string* value) {
  std::string sql = std::string("SELECT value FROM meta_info WHERE name='") + name + "'";
  SqliteStatement statement(db, sql);
  if (statement.Step() != SQLITE_ROW) return false;
  bool is_null = false;
  *value = statement.Text(0, &is_null);
  return !is_null;
}

void CloseDb(sqlite3** db) {
  // sqlite3_close does nothing for a null handle, so this works on connections that were never
  // opened or are already closed. Statements on the connection must be finalised first: SQLite
  // otherwise refuses the close, and the handle is dropped all the same.
  sqlite3_close(*db);
  *db = nullptr;
}

bool OpenDb(const std::string& path, int flags, sqlite3** db) {
  // The flags passed here never include SQLITE_OPEN_CREATE, so a missing file is an error and not
  // a new empty database. OpenStore relies on that to notice that the working copy has to be made.
  if (sqlite3_open_v2(path.c_str(), db, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed to free
    // it. It also leaves `*db` null for the caller.
    CloseDb(db);
    return false;
  }
  return true;
}

// Copies the template into a fresh working database.
bool RecreateWorking(const std::string& template_path, const std::string& working_path, sqlite3** working) {
  // The connection must be gone before its file is replaced, or it would go on working with the
  // old file. Whatever the working database held, including changes not yet synchronised, is lost
  // here. After a failure `*working` is null.
  CloseDb(working);
  if (OsalFileDelete(working_path.c_str()) != 0) return false;
  if (OsalFileCopy(template_path.c_str(), working_path.c_str()) != 0) return false;
  return OpenDb(working_path, SQLITE_OPEN_READWRITE, working);
}

// Anchor rows the template has and the working database lacks are added;
// then the working database takes the template's structure hash.
bool MigrateStructure(sqlite3* template_db, sqlite3* working, const std::string& hash) {
  SqliteStatement rows(template_db,
                       "SELECT parent_id, perpetual_id, value, sync_state, is_array, SID, PSID, static FROM "
                       "moca_mib WHERE parent_id < 0");
  // The match is by perpetual_id alone, whatever the parent of the row found, so one existing row
  // with that id is enough for the anchor to be skipped.
  SqliteStatement lookup(working, "SELECT parent_id, perpetual_id FROM moca_mib WHERE perpetual_id=?");
  SqliteStatement insert(working,
                         "INSERT INTO 'moca_mib' ('parent_id', 'perpetual_id', 'value', 'last_change', "
                         "'sync_state', 'is_array', 'SID', 'PSID', 'static') VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?)");
  if (!rows.ok() || !lookup.ok() || !insert.ok()) return false;
  int step;
  while ((step = rows.Step()) == SQLITE_ROW) {
    // SQLite rejects binding to a statement that has been stepped and not reset, so both reused
    // statements are reset at the start of each use.
    lookup.Reset();
    if (!lookup.Bind(1, rows.Int64(1))) return false;
    const int found = lookup.Step();
    if (found == SQLITE_ROW) continue;
    if (found != SQLITE_DONE) return false;
    insert.Reset();
    bool ok = insert.Bind(1, rows.Int64(0)) && insert.Bind(2, rows.Int64(1));
    bool value_null = false;
    const std::string value = rows.Text(2, &value_null);
    // NULL and empty text are kept apart: LoadAttributes leaves out rows whose value is NULL but
    // returns an empty value.
    ok = ok && (value_null ? sqlite3_bind_null(insert.get(), 3) == SQLITE_OK : insert.Bind(3, value));
    ok = ok && insert.Bind(4, rows.Int64(3)) && insert.Bind(5, rows.Int64(4) != 0 ? 1 : 0) &&
         insert.Bind(6, rows.Text(5)) && insert.Bind(7, rows.Text(6)) && insert.Bind(8, rows.Int64(7) != 0 ? 1 : 0);
    if (!ok || insert.Step() != SQLITE_DONE) return false;
  }
  // The loop also ends on a read error. Returning here keeps the old hash, so a half-read template
  // is not recorded as migrated.
  if (step != SQLITE_DONE) return false;
  // The hash is written last. If the run stops earlier, the hashes still differ at the next open,
  // the migration runs again, and the lookup skips the anchors that were already added.
  SqliteStatement update(working, "UPDATE meta_info SET value=? WHERE name='structure_hash'");
  return update.Bind(1, hash) && update.Step() == SQLITE_DONE;
}

// Brings the working database's "database_version" to the template's; a
// working database before version 1 first gains the version-1 data.
bool CheckVersion(sqlite3* template_db, sqlite3* working) {
  std::string template_version;
  // A template without a version is the one case that gives false, and OpenStore then closes the
  // store.
  if (!ReadMeta(template_db, "database_version", &template_version)) return false;
  std::string working_version;
  // A working database without the entry counts as version 0, which sends it through the first
  // migration below.
  if (!ReadMeta(working, "database_version", &working_version)) working_version = "0";
  if (template_version == working_version) return true;
  const long target = std::strtol(template_version.c_str(), nullptr, 10);
  const long current = std::strtol(working_version.c_str(), nullptr, 10);
  // With template "3" and working "2", `current` is 2 and just the version text is updated. With
  // no working version, `current` is 0, so the entry is first inserted as 1 and then set to 3. The
  // insert is needed because the later UPDATE can change only an existing row.
  bool migrated = current > 0;
  if (!migrated) {
    // Each non-static row with perpetual_id 164 gets a child row with perpetual_id 1028 whose
    // value and change time are both the parent's last_change. The children start in state C, like
    // rows made by CreateNewObject.
    std::string create_attributes;
    migrated =
        ExecuteSql(working,
                   "INSERT INTO meta_info (name, value) VALUES ('database_version', 1);INSERT INTO meta_info "
                   "(name, value) SELECT 'sync_revision', value FROM meta_info WHERE name = 'last_sync';") &&
        FormatStatement(&create_attributes, kCap,
                        "INSERT INTO moca_mib (parent_id, perpetual_id, value, last_change, sync_state, is_array, "
                        "SID, PSID, static) SELECT ROWID,1028,last_change,last_change,%d,0,'','',0 FROM moca_mib "
                        "WHERE perpetual_id=164 AND static=0",
                        kSyncCreated) &&
        ExecuteSql(working, create_attributes);
  }
  if (migrated) {
    std::string set_version;
    if (FormatStatement(&set_version, kCap, "UPDATE meta_info SET value='%ld' WHERE name='database_version'",
                        target)) {
      ExecuteSql(working, set_version);
    }
  }
  // The result does not depend on whether the migration or the version update succeeded, so
  // neither keeps the store from opening.
  return true;
}

// The first column of the first row as an integer, or `fallback`.
int64_t QueryInt64(sqlite3* db, const std::string& sql, int64_t fallback) {
  // The fallback stands for "no row" and for a failed statement alike. A count(1) query yields a
  // row whenever it runs, so there the fallback means failure: 0 in DeleteObject and
  // GetRoleChildCount, -1 in CountAttributes.
  SqliteStatement statement(db, sql);
  return statement.Step() == SQLITE_ROW ? statement.Int64(0) : fallback;
}

}  // namespace

ObjectStore::~ObjectStore() { CloseConnections(); }

ObjectStore* ObjectStore::ProcessStore() {
  // Never destroyed: the application may still call at exit.
  static ObjectStore* store = new ObjectStore();
  return store;
}

void ObjectStore::CloseConnections() {
  // Any mix of open and null handles is fine, which Open needs when the second store fails after
  // the first one opened.
  CloseDb(&template0_);
  CloseDb(&working0_);
  CloseDb(&template1_);
  CloseDb(&working1_);
}

bool ObjectStore::OpenStore(const std::string& template_path, const std::string& working_path,
                            sqlite3** template_db, sqlite3** working_db) {
  bool ok = OpenDb(template_path, SQLITE_OPEN_READONLY, template_db);
  // Failure to open the working file, as on a first start, leads to a fresh copy of the template.
  if (ok && !OpenDb(working_path, SQLITE_OPEN_READWRITE, working_db)) {
    ok = RecreateWorking(template_path, working_path, working_db);
  }
  if (ok) {
    std::string template_hash;
    // A template without a structure hash skips the comparison, and the working database is used
    // as it is.
    if (ReadMeta(*template_db, "structure_hash", &template_hash)) {
      std::string working_hash;
      if (!ReadMeta(*working_db, "structure_hash", &working_hash) || working_hash != template_hash) {
        // When anchors cannot be added, the working database is replaced by the template. The copy
        // carries the template's hash and version, so CheckVersion then finds nothing to do.
        if (!MigrateStructure(*template_db, *working_db, template_hash)) {
          ok = RecreateWorking(template_path, working_path, working_db);
        }
      }
    }
  }
  // The order matters: the short circuit keeps CheckVersion from running on a handle that
  // RecreateWorking left null.
  ok = ok && CheckVersion(*template_db, *working_db);
  if (!ok) {
    CloseDb(template_db);
    CloseDb(working_db);
  }
  return ok;
}

bool ObjectStore::Open(const Paths& paths, size_t value_capacity, size_t offset_capacity, size_t oid_capacity) {
  if (open_) return false;
  CloseConnections();
  // assign fixes the sizes, and the operations below take size() as the capacity and never grow a
  // buffer.
  buffers_.values.assign(value_capacity, 0);
  buffers_.offsets.assign(offset_capacity, 0);
  buffers_.oids.assign(oid_capacity, 0);
  open_ = OpenStore(paths.template0, paths.working0, &template0_, &working0_);
  if (open_ && !OpenStore(paths.template1, paths.working1, &template1_, &working1_)) {
    // Nothing of the first store stays open either.
    CloseConnections();
    open_ = false;
  }
  // A failed open releases the buffers too. Their size of zero then makes operations that check
  // only sizes, such as GetOidAndParentOidForArrayByAttributeValue, give up early.
  if (!open_) buffers_ = Buffers();
  return open_;
}

bool ObjectStore::OpenWithOwnBuffers(const Paths& paths) {
  // 100 offsets are room for 99 values, because the end offset of the last value takes an entry of
  // its own.
  return Open(paths, kOwnValueCapacity, kOwnOffsetCapacity, kOwnOidCapacity);
}

bool ObjectStore::Close() {
  if (!open_) return false;
  open_ = false;
  buffers_ = Buffers();
  CloseConnections();
  return true;
}

bool ObjectStore::SetNumber(int64_t parent, int32_t perpetual_id, const std::string& value, uint32_t time,
                            bool second) {
  // The value is pasted between quotes, which fits only the numbers and true/false that the typed
  // setters produce; free text goes through SetStringProperty, which binds it. Parent 0 drops the
  // parent condition, so every live row with this perpetual_id is updated. A row in state C stays
  // C, X stays X, and U or M becomes M. An update that matches no row still counts as success.
  std::string sql;
  const std::string changed = ChangedState();
  const bool formatted =
      parent != 0
          ? FormatStatement(&sql, kCap,
                            "UPDATE moca_mib SET value='%s', last_change=%u, sync_state = CASE WHEN sync_state = "
                            "%d THEN %d ELSE %s END WHERE parent_id=%" PRId64
                            " AND perpetual_id=%d AND sync_state != %d",
                            value.c_str(), time, kSyncCreated, kSyncCreated, changed.c_str(), parent, perpetual_id,
                            kSyncDeleted)
          : FormatStatement(&sql, kCap,
                            "UPDATE moca_mib SET value='%s', last_change=%u, sync_state = CASE WHEN sync_state = "
                            "%d THEN %d ELSE %s END WHERE perpetual_id=%d AND sync_state != %d",
                            value.c_str(), time, kSyncCreated, kSyncCreated, changed.c_str(), perpetual_id,
                            kSyncDeleted);
  return formatted && ExecuteSql(Working(second), sql);
}

bool ObjectStore::SetFloatProperty(int64_t parent, int32_t perpetual_id, float value, uint32_t time, bool second) {
  std::string text;
  // "%f" writes six decimals, so 0.5 is stored as "0.500000" and anything smaller than about half
  // a millionth as zero.
  if (!FormatStatement(&text, kCap, "%f", static_cast<double>(value))) return false;
  return SetNumber(parent, perpetual_id, text, time, second);
}

bool ObjectStore::SetBooleanProperty(int64_t parent, int32_t perpetual_id, bool value, uint32_t time,
                                     bool second) {
  // Stored as the words, not as 1 and 0, so a lookup by value has to compare with "true" or
  // "false".
  return SetNumber(parent, perpetual_id, value ? "true" : "false", time, second);
}

bool ObjectStore::SetIntegerProperty(int64_t parent, int32_t perpetual_id, int32_t value, uint32_t time,
                                     bool second) {
  return SetNumber(parent, perpetual_id, std::to_string(value), time, second);
}

bool ObjectStore::SetStringProperty(int64_t parent, int32_t perpetual_id, const char* value, uint32_t time,
                                    bool second) {
  const char* kSql =
      parent != 0 ? "UPDATE moca_mib SET value=?, last_change=?, sync_state = CASE WHEN sync_state = ? THEN ? ELSE "
                    "CASE WHEN sync_state = ? THEN ? ELSE ? END END WHERE parent_id=? AND perpetual_id=? AND "
                    "sync_state != ?"
                  : "UPDATE moca_mib SET value=?, last_change=?, sync_state = CASE WHEN sync_state = ? THEN ? ELSE "
                    "CASE WHEN sync_state = ? THEN ? ELSE ? END END WHERE perpetual_id=? AND sync_state != ?";
  // The value is bound, so it may hold quotes and its length does not count towards the statement
  // limit. The state rule is the one SetNumber applies.
  SqliteStatement statement(Working(second), kSql);
  // The counter follows the order of the placeholders. The first seven are the same in both
  // statements; the parent, when given, takes the eighth, which makes ten in all against nine
  // without it.
  int n = 1;
  bool ok = statement.Bind(n++, value != nullptr ? value : "") && statement.Bind(n++, int64_t{time}) &&
            statement.Bind(n++, kSyncCreated) && statement.Bind(n++, kSyncCreated) &&
            statement.Bind(n++, kSyncMoved) && statement.Bind(n++, kSyncMoved) &&
            statement.Bind(n++, kSyncModified);
  if (parent != 0) ok = ok && statement.Bind(n++, parent);
  ok = ok && statement.Bind(n++, perpetual_id) && statement.Bind(n++, kSyncDeleted);
  // SQLITE_DONE says that the update ran, not that it found a row.
  return ok && statement.Step() == SQLITE_DONE;
}

int32_t ObjectStore::LoadAttributes(bool from_template, int64_t parent, int32_t count, bool second) {
  // The offset buffer is input first and output later: its leading `count` entries are the wanted
  // ids, and the start offsets replace them at the end. A caller that repeats the call has to fill
  // in the ids again.
  if (!open_ || count < 0 || static_cast<size_t>(count) > buffers_.offsets.size()) return -1;
  std::string sql;
  bool ok = parent != 0 ? FormatStatement(&sql, kCap,
                                          "SELECT perpetual_id,value FROM moca_mib WHERE value IS NOT NULL AND "
                                          "sync_state != %d AND parent_id=%" PRId64 " AND perpetual_id IN (",
                                          kSyncDeleted, parent)
                        : FormatStatement(&sql, kCap,
                                          "SELECT perpetual_id,value FROM moca_mib WHERE value IS NOT NULL AND "
                                          "sync_state != %d AND perpetual_id IN (",
                                          kSyncDeleted);
  for (int32_t i = 0; ok && i < count; ++i) {
    sql += (i > 0 ? "," : "") + std::to_string(buffers_.offsets[static_cast<size_t>(i)]);
  }
  sql += ") ORDER BY perpetual_id";
  // The id list was added after the length check in FormatStatement, so the full text is measured
  // again before it runs.
  if (!ok || sql.size() >= kCap) return -1;

  SqliteStatement statement(from_template ? Template(second) : Working(second), sql);
  if (!statement.ok()) return -1;
  // Results are gathered aside and copied at the end, so a return of -1 leaves both buffers as
  // they were.
  std::vector<uint8_t> scratch(buffers_.values.size());
  std::vector<int32_t> offsets;
  size_t used = 0;
  while (statement.Step() == SQLITE_ROW) {
    // One entry has to stay free for the end offset. With 100 entries, 99 rows fit and a hundredth
    // makes the call fail.
    if (offsets.size() + 1 >= buffers_.offsets.size()) return -1;
    const void* bytes = sqlite3_column_blob(statement.get(), 1);
    const size_t length = static_cast<size_t>(sqlite3_column_bytes(statement.get(), 1));
    // A value that no longer fits ends the loading, and the values before it are still returned.
    // `used` never exceeds the scratch size, so the subtraction cannot wrap.
    if (length > scratch.size() - used) break;
    // SQLite may give a null pointer for an empty value, hence no copy for length 0. The value
    // still gets an offset, equal to the next one.
    if (length > 0) std::memcpy(scratch.data() + used, bytes, length);
    offsets.push_back(static_cast<int32_t>(used));
    used += length;
  }
  // For the values "12" and "true" the buffers hold the bytes 12true and the offsets 0, 2, 6, and
  // the result is 2. An id without a live, non-NULL row leaves no gap, so later values move up and
  // the result can be below `count`.
  offsets.push_back(static_cast<int32_t>(used));
  std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(used), buffers_.values.begin());
  std::copy(offsets.begin(), offsets.end(), buffers_.offsets.begin());
  return static_cast<int32_t>(offsets.size() - 1);
}

bool ObjectStore::ExecuteQuery(const char* sql, bool second) {
  return sql != nullptr && ExecuteSql(Working(second), sql);
}

int64_t ObjectStore::InsertNewObject(const char* sql, bool second) {
  // The caller's text runs as given, so it has to set sync_state and last_change itself.
  if (!ExecuteQuery(sql, second)) return 0;
  // This is a flag and not the new id; CreateNewObject is the one that returns the row id.
  return sqlite3_last_insert_rowid(Working(second)) != 0 ? 1 : 0;
}

int64_t ObjectStore::CreateNewObject(int64_t parent, int32_t perpetual_id, const char* value, uint32_t time,
                                     bool second) {
  if (value == nullptr) return -1;
  // The value is bound, never pasted into the statement.
  const char* kSql =
      parent >= 1 ? "INSERT INTO moca_mib (parent_id, perpetual_id, value, last_change, sync_state, is_array, SID, "
                    "PSID, static) VALUES (?, ?, ?, ?, ?, 0, '', (SELECT SID FROM moca_mib WHERE ROWID=? ), 0)"
                  : "INSERT INTO moca_mib (parent_id, perpetual_id, value, last_change, sync_state, is_array, SID, "
                    "PSID, static) VALUES (?, ?, ?, ?, ?, 0, '', (SELECT SID FROM moca_mib WHERE perpetual_id=? AND "
                    "static = 1), 0)";
  SqliteStatement statement(Working(second), kSql);
  // With a parent below 1 the row goes under the static anchor of its own class: perpetual_id 164
  // is stored with parent_id -164, and the PSID is read from the static row 164. The value passed
  // as `parent` is then not used further. If no such row exists, the subselect yields NULL.
  const bool ok = statement.Bind(1, parent >= 1 ? parent : -int64_t{perpetual_id}) &&
                  statement.Bind(2, perpetual_id) && statement.Bind(3, value) && statement.Bind(4, int64_t{time}) &&
                  statement.Bind(5, kSyncCreated) && statement.Bind(6, parent >= 1 ? parent : perpetual_id);
  if (!ok || statement.Step() != SQLITE_DONE) return -1;
  // The id belongs to the connection's latest insert, so it must be read before anything else is
  // inserted there.
  return sqlite3_last_insert_rowid(Working(second));
}

bool ObjectStore::CreateObjectAttributes(int64_t parent, uint32_t time, bool second) {
  if (!open_) return false;
  sqlite3* db = Working(second);
  SqliteStatement insert(db,
                         "INSERT INTO moca_mib (parent_id,perpetual_id,value,last_change,sync_state,is_array,SID,"
                         "PSID,static) VALUES (?,?,?,?,?,?,'','',0)");
  // The insert is prepared before BEGIN, so a statement that cannot be prepared leaves no
  // transaction open.
  if (!insert.ok() || !ExecuteSql(db, "BEGIN TRANSACTION;")) return false;
  const Buffers& b = buffers_;
  bool ok = true;
  // A 0 entry ends the list, but a completely filled oid buffer needs none. With oids 7, 9, 0 and
  // offsets 0, 2, 6, the value of 7 is bytes 0 to 1 and that of 9 is bytes 2 to 5.
  for (size_t i = 0; ok && i < b.oids.size() && b.oids[i] != 0; ++i) {
    // Entry i's value lies between offsets i and i + 1, inside the buffer.
    if (i + 1 >= b.offsets.size()) {
      ok = false;
      break;
    }
    const int32_t from = b.offsets[i];
    const int32_t to = b.offsets[i + 1];
    // The buffers are filled from outside, so the range is checked before a pointer is formed.
    // Equal offsets are allowed and give an empty value.
    if (from < 0 || to < from || static_cast<size_t>(to) > b.values.size()) {
      ok = false;
      break;
    }
    const char* value = reinterpret_cast<const char*>(b.values.data()) + from;
    const int length = to - from;
    // A trailing "[]" marks an array only if something precedes it: "a[]" gives is_array 1, while
    // a bare "[]" has length 2 and stays an ordinary value. The marker remains part of the stored
    // text.
    const bool is_array = length > 2 && value[length - 2] == '[' && value[length - 1] == ']';
    insert.Reset();
    // The oid buffer has 64-bit entries, but here they carry perpetual ids, of which the low 32
    // bits are used.
    ok = insert.Bind(1, parent) && insert.Bind(2, static_cast<int32_t>(b.oids[i] & 0xFFFFFFFF)) &&
         insert.Bind(3, value, length) && insert.Bind(4, int64_t{time}) && insert.Bind(5, kSyncCreated) &&
         insert.Bind(6, is_array ? 1 : 0) && insert.Step() == SQLITE_DONE;
  }
  if (ok && ExecuteSql(db, "COMMIT TRANSACTION;")) return true;
  // Reached after a bad range, a failed insert or a failed commit. Without it the connection could
  // stay inside the transaction, and the next BEGIN would fail.
  ExecuteSql(db, "ROLLBACK;");
  return false;
}

bool ObjectStore::DeleteObject(int64_t oid, uint32_t time, bool mark_only, bool second) {
  // One list serves the whole recursion, and each outside call starts with an empty one.
  std::vector<int64_t> visited;
  return DeleteObject(oid, time, mark_only, second, &visited);
}

bool ObjectStore::DeleteObject(int64_t oid, uint32_t time, bool mark_only, bool second,
                               std::vector<int64_t>* visited) {
  // A parent loop in the stored rows must not recurse forever.
  if (std::find(visited->begin(), visited->end(), oid) != visited->end()) return true;
  visited->push_back(oid);
  sqlite3* db = Working(second);
  std::string sql;
  // Children that are arrays go first, since their elements are found through the array row.
  // Removing `oid` first would take the array rows with it and leave the elements out of reach.
  // For object 10 with array 20 holding 21 and 22, the order is 21, 22, 20, 10.
  if (FormatStatement(&sql, kCap,
                      "SELECT count(1) FROM moca_mib WHERE is_array == 1 AND parent_id=%" PRId64
                      " AND sync_state != %d",
                      oid, kSyncDeleted) &&
      QueryInt64(db, sql, 0) > 0 &&
      FormatStatement(&sql, kCap,
                      "SELECT ROWID,last_change FROM moca_mib WHERE parent_id=%" PRId64
                      " AND sync_state != %d AND is_array == 1",
                      oid, kSyncDeleted)) {
    // The ids are collected in full and the statement ends with its block, so no query is still
    // reading the table while the recursion changes it.
    std::vector<int64_t> arrays;
    {
      SqliteStatement list(db, sql);
      while (list.Step() == SQLITE_ROW) arrays.push_back(list.Int64(0));
    }
    for (int64_t array : arrays) {
      std::vector<int64_t> elements;
      if (FormatStatement(&sql, kCap,
                          "SELECT ROWID FROM moca_mib WHERE parent_id=%" PRId64 " AND sync_state != %d", array,
                          kSyncDeleted)) {
        SqliteStatement list(db, sql);
        while (list.Step() == SQLITE_ROW) elements.push_back(list.Int64(0));
      }
      // Results of the nested calls are dropped; the returned value speaks for the statement on
      // `oid` itself.
      for (int64_t element : elements) DeleteObject(element, time, mark_only, second, visited);
      DeleteObject(array, time, mark_only, second, visited);
    }
  }
  if (mark_only) {
    // Rows still in state C are removed outright, and the remaining ones are then marked D. This
    // has to come first, because the update below overwrites the state that tells them apart.
    if (!FormatStatement(&sql, kCap,
                         "DELETE FROM moca_mib WHERE (ROWID=%" PRId64 " OR parent_id=%" PRId64
                         ") AND sync_state == %d",
                         oid, oid, kSyncCreated)) {
      return true;
    }
    ExecuteSql(db, sql);
    if (!FormatStatement(&sql, kCap,
                         "UPDATE moca_mib SET sync_state = %d, last_change=%u WHERE ROWID=%" PRId64
                         " OR parent_id=%" PRId64,
                         kSyncDeleted, time, oid, oid)) {
      return true;
    }
    return ExecuteSql(db, sql);
  }
  // Here the rows go whatever their state, including those marked D earlier.
  if (!FormatStatement(&sql, kCap, "DELETE FROM moca_mib WHERE ROWID=%" PRId64 " OR parent_id=%" PRId64, oid, oid)) {
    return true;
  }
  return ExecuteSql(db, sql);
}

int32_t ObjectStore::GetRoleChildCount(int64_t oid, bool second) {
  std::string sql;
  // There is no condition on perpetual_id, so attributes, arrays and objects below `oid` all
  // count.
  if (!FormatStatement(&sql, kCap, "SELECT count(1) FROM moca_mib WHERE parent_id=%" PRId64 " AND sync_state != %d",
                       oid, kSyncDeleted)) {
    return 0;
  }
  return static_cast<int32_t>(QueryInt64(Working(second), sql, 0));
}

int32_t ObjectStore::LoadRoleChildOids(int64_t oid, int32_t role, int32_t offset, bool second) {
  if (!open_) return 0;
  std::string sql;
  // The oid buffer sets the page size: with 100 entries, offset 100 asks for the second page.
  // Entries past the returned count keep their old contents and no 0 is written after the last id,
  // so callers must go by the count.
  if (!FormatStatement(&sql, kCap,
                       "SELECT ROWID FROM moca_mib WHERE perpetual_id=%d AND parent_id=%" PRId64
                       "  AND sync_state != %d LIMIT %zu OFFSET %d",
                       role, oid, kSyncDeleted, buffers_.oids.size(), offset)) {
    return 0;
  }
  SqliteStatement statement(Working(second), sql);
  if (!statement.ok()) return 0;
  size_t n = 0;
  while (n < buffers_.oids.size() && statement.Step() == SQLITE_ROW) buffers_.oids[n++] = statement.Int64(0);
  return static_cast<int32_t>(n);
}

int64_t ObjectStore::GetOid(int64_t parent, int32_t perpetual_id, bool second) {
  std::string sql;
  // Parent 0 is no wildcard here, unlike in the setters: it matches rows whose parent_id is 0. If
  // several rows match, the first one SQLite returns is taken, and 0 means none.
  if (!FormatStatement(&sql, kCap,
                       "SELECT ROWID FROM moca_mib WHERE perpetual_id=%d AND parent_id=%" PRId64
                       " AND sync_state != %d",
                       perpetual_id, parent, kSyncDeleted)) {
    return 0;
  }
  return QueryInt64(Working(second), sql, 0);
}

int32_t ObjectStore::GetObjectChangeTime(int64_t oid, bool second) {
  std::string sql;
  // A result of 0 can mean a missing or deleted row, a failed query or a stored time of 0.
  if (!FormatStatement(&sql, kCap, "SELECT last_change FROM moca_mib WHERE ROWID=%" PRId64 " AND sync_state != %d",
                       oid, kSyncDeleted)) {
    return 0;
  }
  return static_cast<int32_t>(QueryInt64(Working(second), sql, 0));
}

bool ObjectStore::UpdateObjectChangeTime(int64_t oid, uint32_t time, bool second) {
  std::string sql;
  // Touching the time alone marks the row as changed in the same way as a new value does, so a
  // synchronised row becomes M.
  return FormatStatement(&sql, kCap,
                         "UPDATE moca_mib SET last_change=%u, sync_state = CASE WHEN sync_state = %d THEN %d ELSE "
                         "%s END WHERE ROWID=%" PRId64 " AND sync_state != %d",
                         time, kSyncCreated, kSyncCreated, ChangedState().c_str(), oid, kSyncDeleted) &&
         ExecuteSql(Working(second), sql);
}

int64_t ObjectStore::GetOidForAttributeValue(int32_t perpetual_id, const char* value, bool second) {
  if (!open_ || value == nullptr) return 0;
  SqliteStatement statement(Working(second),
                            "SELECT parent_id FROM moca_mib WHERE perpetual_id=? AND value=? AND sync_state != ?");
  int64_t oid = 0;
  if (statement.Bind(1, int64_t{perpetual_id}) && statement.Bind(2, value) && statement.Bind(3, kSyncDeleted) &&
      statement.Step() == SQLITE_ROW) {
    oid = statement.Int64(0);
  }
  // Written even when nothing was found, so an id from an earlier call does not linger. The early
  // return above leaves the buffer alone. The id can be negative when the attribute hangs directly
  // under a static anchor.
  if (!buffers_.oids.empty()) buffers_.oids[0] = oid;
  return oid;
}

int32_t ObjectStore::GetOidAndParentOidForArrayByAttributeValue(int32_t perpetual_id, const char* value,
                                                                 bool second) {
  // Both results need an entry. The check also covers a closed store, whose buffers are empty.
  if (buffers_.oids.size() < 2) return 0;
  int64_t element = GetOidForAttributeValue(perpetual_id, value, second);
  if (element == 0) return 0;
  SqliteStatement parent_of(Working(second), "SELECT parent_id FROM moca_mib WHERE ROWID=? AND sync_state != ?");
  int64_t oid = element;
  // The first hop leads from the element to its array, the second from the array to its owner. If
  // the attribute's parent is 21, with 21 under array 20 and 20 under object 10, the entries
  // become 21 and 10. A missing or deleted row on the way gives 0, although entry 0 has been
  // written by then.
  for (int hop = 0; hop < 2; ++hop) {
    parent_of.Reset();
    if (!parent_of.Bind(1, oid) || !parent_of.Bind(2, kSyncDeleted) || parent_of.Step() != SQLITE_ROW) return 0;
    oid = parent_of.Int64(0);
  }
  // Entry 1 is the array's owner.
  buffers_.oids[1] = oid;
  return 1;
}

bool ObjectStore::UpdateObjectParent(int64_t oid, int64_t new_parent, bool second) {
  std::string parent_sid;
  std::string sql;
  // The parent's SID is not read here but built as a subselect inside the update, so move and PSID
  // change together. For a negative parent such as -164, the static anchor is found by
  // perpetual_id 164. Even a row in state M becomes X, and later value changes keep that X.
  const bool ok =
      (new_parent > 0
           ? FormatStatement(&parent_sid, 100, "SELECT SID FROM moca_mib where ROWID=%" PRId64, new_parent)
           : FormatStatement(&parent_sid, 100, "SELECT SID FROM moca_mib where perpetual_id=%" PRId64, -new_parent)) &&
      FormatStatement(&sql, kCap,
                      "UPDATE moca_mib SET PSID=(%s), parent_id=%" PRId64
                      ", sync_state = CASE WHEN sync_state = %d THEN %d ELSE %d END WHERE ROWID=%" PRId64
                      " AND sync_state != %d",
                      parent_sid.c_str(), new_parent, kSyncCreated, kSyncCreated, kSyncMoved, oid, kSyncDeleted);
  return ok && ExecuteSql(Working(second), sql);
}

int32_t ObjectStore::GetSyncTime() {
  std::string value;
  // The time comes from store 1 only. Text that is not a number gives 0, which differs from the -1
  // for an absent entry.
  if (!ReadMeta(working1_, "last_sync", &value)) return -1;
  return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
}

int32_t ObjectStore::ListChildren(int64_t oid, int64_t* oids, int32_t* times, int32_t capacity, bool second) {
  std::string sql;
  if (capacity <= 0 ||
      !FormatStatement(&sql, kCap,
                       "SELECT ROWID,last_change FROM moca_mib WHERE parent_id=%" PRId64 " AND sync_state != %d", oid,
                       kSyncDeleted)) {
    return 0;
  }
  SqliteStatement statement(Working(second), sql);
  int32_t n = 0;
  // The capacity is tested before stepping, so no row beyond it is fetched. Both arrays must have
  // room for `capacity` entries; children beyond that are left out without a sign in the result.
  while (n < capacity && statement.Step() == SQLITE_ROW) {
    oids[n] = statement.Int64(0);
    times[n] = static_cast<int32_t>(statement.Int64(1));
    ++n;
  }
  return n;
}

bool ObjectStore::BulkQuery(const char* head, const std::vector<int64_t>& parents, const std::vector<int32_t>& ids,
                            const char* tail, std::string* sql) const {
  // `head` is a format with exactly one %d, for the deleted state, and must end inside an open
  // "parent_id IN (". Parents 5 and 6 with id 7 give "IN (5,6) AND perpetual_id IN (7)" followed
  // by `tail`. An empty list becomes "IN ()", which SQLite accepts and which matches nothing.
  if (!FormatStatement(sql, kCap, head, kSyncDeleted)) return false;
  for (size_t i = 0; i < parents.size(); ++i) {
    *sql += std::to_string(parents[i]) + (i + 1 < parents.size() ? "," : "");
  }
  *sql += ") AND perpetual_id IN (";
  for (size_t i = 0; i < ids.size(); ++i) *sql += std::to_string(ids[i]) + (i + 1 < ids.size() ? "," : "");
  *sql += ")";
  *sql += tail;
  // The lists are appended without a check on the way, so this is where an overlong text is
  // refused. Callers with many ids have to split them over several calls.
  return sql->size() < kCap;
}

int64_t ObjectStore::CountAttributes(const std::vector<int64_t>& parents, const std::vector<int32_t>& ids,
                                     bool second) {
  std::string sql;
  if (!BulkQuery("SELECT count(1) FROM moca_mib WHERE sync_state != %d AND parent_id IN (", parents, ids, "",
                 &sql)) {
    return -1;
  }
  // 0 is a real count, so failure needs the separate value -1.
  return QueryInt64(Working(second), sql, -1);
}

bool ObjectStore::ListIncompleteParents(const std::vector<int64_t>& parents, const std::vector<int32_t>& ids,
                                        bool second, std::vector<int64_t>* incomplete) {
  std::string sql;
  if (!BulkQuery("SELECT count(1), parent_id FROM moca_mib WHERE sync_state != %d AND parent_id IN (", parents, ids,
                 " GROUP BY parent_id", &sql)) {
    return false;
  }
  SqliteStatement statement(Working(second), sql);
  if (!statement.ok()) return false;
  // Cleared only once the statement is prepared, so a false result leaves the caller's list
  // unchanged.
  incomplete->clear();
  while (statement.Step() == SQLITE_ROW) {
    // With three ids, a parent with two rows is listed, and so is one with four because an
    // attribute is stored twice. `ids` must not repeat an id, since the repeat raises the expected
    // number but not the row count.
    if (statement.Int64(0) != static_cast<int64_t>(ids.size())) incomplete->push_back(statement.Int64(1));
  }
  return true;
}

bool ObjectStore::ListAttributes(const std::vector<int64_t>& parents, const std::vector<int32_t>& ids, bool second,
                                 std::vector<AttributeRow>* rows) {
  std::string sql;
  // Sorting by parent keeps the rows of one parent together, so a caller can process them group by
  // group; within a group the order is not fixed.
  if (!BulkQuery("SELECT ROWID,parent_id,perpetual_id,value FROM moca_mib WHERE sync_state != %d AND parent_id IN (",
                 parents, ids, " ORDER BY parent_id", &sql)) {
    return false;
  }
  SqliteStatement statement(Working(second), sql);
  if (!statement.ok()) return false;
  rows->clear();
  while (statement.Step() == SQLITE_ROW) {
    rows->push_back(AttributeRow{statement.Int64(0), statement.Int64(1), static_cast<int32_t>(statement.Int64(2)),
                                 statement.Text(3)});
  }
  return true;
}

}  // namespace util
}  // namespace kj8

/*
 * Opens SQLite handles or borrows them, prepares statements on them, and adds a collation and two
 * scalar functions to a handle. A connection goes from closed to open or attached and back through
 * Close; the open mode, not the pointer, decides whether SQLite closes the handle or it is merely
 * forgotten. Statements are made from an opened connection and ask it for the handle again
 * whenever they need it, so closing the connection shows in them at once. Registration acts on one
 * handle, so it has to be repeated for a new connection before SQL that uses those names is
 * prepared on it.
 */
#include "trailmarkdb/db_connection.h"

#include <openssl/evp.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "platform/android_cutils/atomic.h"
#include "platform/android_utils/string8.h"
#include "platform/sqlite_android/sqlite3_android.h"
#include "trailmarkdb/lat_long_point.h"
#include "trailmarkdb/log_tick.h"

namespace Vasquil {
namespace Database {

// A plain tally of Initialize calls less Shutdown calls; opening and closing a connection here do
// not consult it.
volatile int32_t CDbConnection::s_nInitRefCount = 0;
std::mutex CDbConnection::s_lockInit;

// ---------------------------------------------------------------- connection

namespace {

// A new connection opened on `path` (any form Open takes), with the busy
// timeout set when it opened; null only when no object could be made.
template <typename Path>
CRefPtr<CDbConnection> NewOpened(CDbConnection* made, Path path, int flags, int busy_timeout_ms) {
  // The raw pointer goes into a counted reference first, so the object has an owner on both return
  // paths.
  CRefPtr<CDbConnection> connection(made);
  if (!connection) {
    VASQUIL_LOGE("Vasquil::CDbConnection::New new failed\n");
    return connection;
  }
  // A timeout of zero or less makes no call at all, which leaves a new handle without a busy
  // handler: a locked database then answers SQLITE_BUSY at once.
  if (connection->Open(path, flags) && busy_timeout_ms > 0) {
    connection->SetBusyTimeout(busy_timeout_ms);
  }
  return connection;
}

}  // namespace

// The object is allocated here and passed in because the constructor is private: the free helper
// could not call it.
CRefPtr<CDbConnection> CDbConnection::New(const CBString& path, int flags, int busy_timeout_ms) {
  return NewOpened(new (std::nothrow) CDbConnection(), path, flags, busy_timeout_ms);
}

CRefPtr<CDbConnection> CDbConnection::New(const char* path, int flags, int busy_timeout_ms) {
  if (path == nullptr) return CRefPtr<CDbConnection>();
  return NewOpened(new (std::nothrow) CDbConnection(), path, flags, busy_timeout_ms);
}

CRefPtr<CDbConnection> CDbConnection::New(const char16_t* path, int flags, int busy_timeout_ms) {
  if (path == nullptr) return CRefPtr<CDbConnection>();
  return NewOpened(new (std::nothrow) CDbConnection(), path, flags, busy_timeout_ms);
}

CRefPtr<CDbConnection> CDbConnection::New(sqlite3* handle) {
  CRefPtr<CDbConnection> connection(new (std::nothrow) CDbConnection());
  if (!connection) {
    VASQUIL_LOGE("Vasquil::CDbConnection::New new failed\n");
    return connection;
  }
  connection->Attach(handle);
  return connection;
}

// Close returns at once when nothing is open, so the handle kept from a failed open needs the
// second call. After a Close that did its work m_pDb is null and that call does nothing.
CDbConnection::~CDbConnection() {
  Close();
  DropFailedHandle();
}

// OpenUtf8 sets the mode on success alone, so after a failed open it still reads kOpenModeClosed
// while m_pDb is set; that pair marks the handle as a leftover. It must run before m_pDb is
// overwritten, or the leftover would leak.
void CDbConnection::DropFailedHandle() {
  // Only a handle left by a failed open is ours to close here.
  if (!m_bOpened && m_pDb != nullptr && m_nOpenMode != kOpenModeAttached) {
    sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
  }
}

// The shared end of the three Open overloads. A connection that is already open is refused with
// its handle, mode and path unchanged.
bool CDbConnection::OpenUtf8(const char* path, int flags, bool log_path) {
  if (m_bOpened) return false;
  DropFailedHandle();
  sqlite3* db = nullptr;
  int result = sqlite3_open_v2(path, &db, flags, nullptr);
  // Stored before the result is looked at, so that GetErrorCode and GetErrorMessage can read why
  // the open failed.
  m_pDb = db;
  if (result != SQLITE_OK) {
    if (log_path) {
      VASQUIL_LOGI("Vasquil::CDbConnection::Open(%s) failed(%d, %s)\n", path, result,
                   sqlite3_errmsg(db));
    } else {
      VASQUIL_LOGI("Vasquil::CDbConnection::Open failed(%d, %s)\n", result, sqlite3_errmsg(db));
    }
    return false;
  }
  // SQLite's open flags are positive bits, so a stored set of them cannot be mistaken for the
  // modes -1 and -2.
  m_nOpenMode = flags;
  m_bOpened = true;
  m_path = path;
  return true;
}

// For a path of six bytes, "a.db", a zero and "x", strlen gives 4 against a length of 6 and the
// call returns false.
bool CDbConnection::Open(const CBString& path, int flags) {
  // A zero byte inside the path would silently name another file.
  if (strlen(path.data()) != static_cast<size_t>(path.length())) return false;
  return OpenUtf8(path.data(), flags, true);
}

bool CDbConnection::Open(const char* path, int flags) {
  if (path == nullptr) return false;
  return OpenUtf8(path, flags, true);
}

bool CDbConnection::Open(const char16_t* path, int flags) {
  if (m_bOpened || path == nullptr) return false;
  android::String8 utf8(path);
  // SQLite takes an empty name as a request for a private temporary database, so an empty
  // conversion result ends here. This overload also passes false for `log_path`, which keeps the
  // path out of the failure message.
  if (utf8.isEmpty()) return false;
  return OpenUtf8(utf8.string(), flags, false);
}

bool CDbConnection::Attach(sqlite3* handle) {
  if (m_bOpened) return false;
  DropFailedHandle();
  // A null handle is taken like any other: IsOpened then says true while GetHandle gives null,
  // which is why Prepare tests both.
  m_pDb = handle;
  m_nOpenMode = kOpenModeAttached;
  m_bOpened = true;
  m_path = CBString();
  return true;
}

// Unlike New, this hands zero or a negative `ms` on to SQLite, which then removes the busy
// handler.
bool CDbConnection::SetBusyTimeout(int ms) {
  if (!m_bOpened) {
    VASQUIL_LOGW("Vasquil::CDbConnection::SetBusyTimeout db not opened\n");
    return false;
  }
  return sqlite3_busy_timeout(m_pDb, ms) == SQLITE_OK;
}

// True means that something was open, not that SQLite was content: a failing close is logged and
// the members are reset all the same. They end as in a new object, so Open or Attach may follow.
bool CDbConnection::Close() {
  if (!m_bOpened) return false;
  if (m_nOpenMode != kOpenModeAttached) {
    sqlite3* db = m_pDb;
    m_pDb = nullptr;
    // close_v2 defers the close while statements are still alive instead of
    // leaving the handle open for good.
    int result = sqlite3_close_v2(db);
    if (result != SQLITE_OK) {
      VASQUIL_LOGE("Vasquil::CDbConnection::Close failed(%d, %s)\n", result, sqlite3_errmsg(db));
    }
  } else {
    // The handle stays open; closing it remains the business of whoever passed it to Attach.
    m_pDb = nullptr;
  }
  m_path = CBString();
  m_nOpenMode = kOpenModeClosed;
  m_bOpened = false;
  return true;
}

// The code belongs to the latest call on the handle, so read it before using the connection again.
int CDbConnection::GetErrorCode() const { return m_pDb != nullptr ? sqlite3_errcode(m_pDb) : -1; }

CBString CDbConnection::GetErrorMessage() const {
  return m_pDb != nullptr ? CBString(sqlite3_errmsg(m_pDb)) : CBString();
}

bool CDbConnection::Initialize() {
  std::lock_guard<std::mutex> lock(s_lockInit);
  android_atomic_inc(&s_nInitRefCount);
  return true;
}

bool CDbConnection::Shutdown() {
  std::lock_guard<std::mutex> lock(s_lockInit);
  android_atomic_dec(&s_nInitRefCount);
  return true;
}

int32_t CDbConnection::GetInitRefCount() {
  // The same lock as in Initialize and Shutdown, so the value is read between updates and not
  // during one.
  std::lock_guard<std::mutex> lock(s_lockInit);
  return s_nInitRefCount;
}

// Static, and given the counted reference, because the new statement has to share ownership of the
// connection. The out-parameters are written on failure alone; after success they still hold what
// the caller put there.
CRefPtr<CDbStatement> CDbConnection::Prepare(const CRefPtr<CDbConnection>& connection,
                                             const CBString& sql, int* error,
                                             CBString* error_text) {
  // A handle left by a failed open only carries the open's error.
  if (!connection || connection->GetHandle() == nullptr || !connection->IsOpened()) {
    if (error != nullptr) *error = -1;
    if (error_text != nullptr) *error_text = CBString();
    VASQUIL_LOGE("Vasquil::CDbConnection::Prepare IsValid = false\n");
    return CRefPtr<CDbStatement>();
  }
  CRefPtr<CDbStatement> statement = CDbStatement::New(connection);
  if (!statement) {
    if (error != nullptr) *error = -1;
    if (error_text != nullptr) *error_text = CBString();
    VASQUIL_LOGE("Vasquil::CDbConnection::Prepare new CDbStatement failed\n");
    return statement;
  }
  // Code and text are fetched straight away, before another call on the handle can replace them.
  // SQL that is empty or just a comment counts as success in SQLite but yields no statement: the
  // reference returned is then not null, yet its IsValid says false.
  if (statement->Prepare(sql) != SQLITE_OK) {
    if (error != nullptr) *error = connection->GetErrorCode();
    if (error_text != nullptr) *error_text = connection->GetErrorMessage();
    return CRefPtr<CDbStatement>();
  }
  return statement;
}

// ----------------------------------------------------------------- statement

CRefPtr<CDbStatement> CDbStatement::New(const CRefPtr<CDbConnection>& connection) {
  // An unopened connection is accepted; without a handle, it is the later Prepare that answers
  // SQLITE_MISUSE.
  if (!connection) return CRefPtr<CDbStatement>();
  CRefPtr<CDbStatement> statement(new (std::nothrow) CDbStatement(connection));
  if (!statement) VASQUIL_LOGE("Vasquil::CDbStatement::New new failed\n");
  return statement;
}

// The body runs before m_connection is released, so the statement is finalized before the
// connection can go with its last reference.
CDbStatement::~CDbStatement() { Finalize(); }

sqlite3* CDbStatement::DbHandle() const {
  return m_connection ? m_connection->GetHandle() : nullptr;
}

// sqlite3_finalize reports the error of the statement's last run, not a failure to free it. The
// statement is gone whatever the result, so the pointer is cleared without a test.
int CDbStatement::Finalize() {
  if (m_pStmt == nullptr) return SQLITE_OK;
  int result = sqlite3_finalize(m_pStmt);
  m_pStmt = nullptr;
  return result;
}

// With a null tail, just the first statement in `sql` is compiled and whatever follows it is
// dropped unseen.
int CDbStatement::Prepare(const CBString& sql) { return Prepare(sql.data(), sql.length(), nullptr); }

int CDbStatement::Prepare(const char* sql, int bytes, const char** tail) {
  // After a step that failed with, say, SQLITE_CONSTRAINT (19), Finalize returns 19 and this call
  // gives SQLITE_ERROR without compiling. A repeated call finds m_pStmt null and goes on to
  // prepare.
  if (Finalize() != SQLITE_OK) return SQLITE_ERROR;
  sqlite3* db = DbHandle();
  if (db == nullptr || sql == nullptr) return SQLITE_MISUSE;
  return sqlite3_prepare_v2(db, sql, bytes, &m_pStmt, tail);
}

// `bytes` counts bytes, not characters: five UTF-16 units are 10. A negative value reads up to the
// terminating zero.
int CDbStatement::Prepare(const char16_t* sql, int bytes, const void** tail) {
  if (Finalize() != SQLITE_OK) return SQLITE_ERROR;
  sqlite3* db = DbHandle();
  if (db == nullptr || sql == nullptr) return SQLITE_MISUSE;
  return sqlite3_prepare16_v2(db, sql, bytes, &m_pStmt, tail);
}

// Both tests count: once the connection has been closed, m_pStmt is still set but DbHandle gives
// null.
bool CDbStatement::IsValid() const { return m_pStmt != nullptr && DbHandle() != nullptr; }

CBString ColumnText(sqlite3_stmt* stmt, int column) {
  // The text first, then its length: the order in which the length is that of
  // the text handed out, whatever conversion the value needed.
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return CBString(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, column));
}

// ------------------------------------------------------------------ keywords

namespace Trailmarks {
// The three keywords are string literals: the pointers hold for the whole run and must not be
// freed.
const char* GetCategoryKeywordAll() { return "all"; }
const char* GetCategoryKeywordFavorite() { return "favorite"; }
const char* GetCategoryKeywordOther() { return "other"; }
}  // namespace Trailmarks

// -------------------------------------------------------------------- locale

CBString QueryLocale(const CRefPtr<CDbConnection>& connection) {
  CBString locale;
  if (!connection || connection->GetHandle() == nullptr) {
    VASQUIL_LOGW("Vasquil::Database::QueryLocale db is invalid\n");
    return locale;
  }
  int error = 0;
  CBString error_text;
  CRefPtr<CDbStatement> statement = CDbConnection::Prepare(
      connection, "SELECT locale FROM android_metadata LIMIT 1", &error, &error_text);
  if (!statement) {
    VASQUIL_LOGW("Vasquil::Database::QueryLocale prepare failed (%d, %s)\n", error,
                 error_text.data());
    return locale;
  }
  sqlite3_stmt* stmt = statement->GetHandle();
  int result;
  // LIMIT 1 allows one row at most, so a normal run steps twice: SQLITE_ROW, then SQLITE_DONE.
  // Stepping on to the end is what tells a finished query from one that broke off.
  while ((result = sqlite3_step(stmt)) == SQLITE_ROW) {
    locale = ColumnText(stmt, 0);
  }
  if (result != SQLITE_DONE) {
    VASQUIL_LOGE("Vasquil::Database::QueryLocale Step failed (%d - %s)\n", result,
                 sqlite3_errmsg(connection->GetHandle()));
  }
  return locale;
}

// ----------------------------------------------------------------- collation

bool RegisterPluginCollates(sqlite3* handle, const char* locale, int flag, int* result) {
  // `result` is written just when the registration itself returns a code. With a null handle, as
  // on success, it keeps the caller's value.
  if (handle == nullptr) {
    VASQUIL_LOGE("Vasquil::Database::RegisterPluginCollates failed with NULL handle\n");
    return false;
  }
  int code = register_localized_collators(handle, locale != nullptr ? locale : "", flag);
  if (code == 0) return true;
  VASQUIL_LOGE(
      "Vasquil::Database::RegisterPluginCollates ::register_localized_collators failed "
      "(nResult=%d)\n",
      code);
  VASQUIL_LOGE("Vasquil::Database::RegisterPluginCollates failed (nResult=%d)\n", code);
  if (result != nullptr) *result = code;
  return false;
}

bool RegisterPluginCollates(const CRefPtr<CDbConnection>& connection, const char* locale,
                            int flag, int* result) {
  // A null connection becomes a null handle, so the overload above does the logging for both
  // cases.
  return RegisterPluginCollates(connection ? connection->GetHandle() : nullptr, locale, flag,
                                result);
}

// ------------------------------------------------------------- SQL functions

namespace Plugin {

void CalcDistance(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 4) {
    sqlite3_result_null(context);
    return;
  }
  // sqlite3_value_int reads NULL as 0 and drops fractions: 37.5 degrees has to arrive as 37500000,
  // since 37.5 itself would be read as 37.
  CLatLongPoint a(sqlite3_value_int(argv[0]), sqlite3_value_int(argv[1]));
  CLatLongPoint b(sqlite3_value_int(argv[2]), sqlite3_value_int(argv[3]));
  sqlite3_result_double(context, CLatLongPoint::CalculateDistance(a, b));
}

// The arguments run into one digest without separators, so ('ab', 'c') and ('a', 'bc') give the
// same result. A number is digested as its decimal text: 12 equals '12'.
void Md5(sqlite3_context* context, int argc, sqlite3_value** argv) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (md == nullptr || EVP_DigestInit_ex(md, EVP_md5(), nullptr) != 1) {
    // Serves both failures, since EVP_MD_CTX_free accepts null.
    EVP_MD_CTX_free(md);
    sqlite3_result_error_nomem(context);
    return;
  }
  for (int i = 0; i < argc; ++i) {
    sqlite3_value* value = argv[i];
    const void* bytes = nullptr;
    // The type is asked first because SQLite leaves it undefined once a value has been converted.
    // The `continue` belongs to the loop, not to the switch.
    switch (sqlite3_value_type(value)) {
      case SQLITE_NULL:
        continue;
      case SQLITE_BLOB:
        bytes = sqlite3_value_blob(value);
        break;
      default:
        bytes = sqlite3_value_text(value);
        break;
    }
    // The length is read after the conversion that produced the bytes.
    int length = sqlite3_value_bytes(value);
    if (bytes != nullptr && length > 0) EVP_DigestUpdate(md, bytes, static_cast<size_t>(length));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  EVP_DigestFinal_ex(md, digest, &digest_length);
  EVP_MD_CTX_free(md);
  char hex[2 * EVP_MAX_MD_SIZE + 1];
  // Each round writes two digits and a zero that the next round overwrites. For the 16 bytes of an
  // MD5 the last one fills positions 30 and 31 and ends at 32. The buffer is on the stack, hence
  // SQLITE_TRANSIENT, which makes SQLite take a copy.
  for (unsigned int i = 0; i < digest_length; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  sqlite3_result_text(context, hex, static_cast<int>(2 * digest_length), SQLITE_TRANSIENT);
}

}  // namespace Plugin

namespace {

// A scalar function fills `scalar` and leaves `step` and `final` null; SQLite wants the reverse
// for an aggregate.
struct FunctionRow {
  const char* name;
  int arguments;
  int text_representation;
  void (*scalar)(sqlite3_context*, int, sqlite3_value**);
  void (*step)(sqlite3_context*, int, sqlite3_value**);
  void (*final)(sqlite3_context*);
};

// Registration and GetFunctionList both read this table, so a new row reaches both. An argument
// count of -1 lets SQLite accept any number of arguments.
const FunctionRow kFunctions[] = {
    {"_CALC_DISTANCE", 4, SQLITE_ANY, Plugin::CalcDistance, nullptr, nullptr},
    {"_MD5", -1, SQLITE_ANY, Plugin::Md5, nullptr, nullptr},
};

}  // namespace

bool RegisterPluginFunctions(sqlite3* handle, int* result) {
  if (handle == nullptr) {
    VASQUIL_LOGE("Vasquil::Database::RegisterPluginFunctions failed with NULL handle\n");
    return false;
  }
  for (const FunctionRow& row : kFunctions) {
    int code = sqlite3_create_function(handle, row.name, row.arguments, row.text_representation,
                                       nullptr, row.scalar, row.step, row.final);
    // Stops at the first failure without undoing earlier rows: if _MD5 fails, _CALC_DISTANCE stays
    // registered on the handle.
    if (code != SQLITE_OK) {
      VASQUIL_LOGE("Vasquil::Database::RegisterPluginFunctions failed in register function %s\n",
                   row.name);
      if (result != nullptr) *result = code;
      VASQUIL_LOGE("Vasquil::Database::Plugin::RegisterPluginFunctions failed (nResult=%d)\n",
                   code);
      return false;
    }
  }
  return true;
}

bool RegisterPluginFunctions(const CRefPtr<CDbConnection>& connection, int* result) {
  return RegisterPluginFunctions(connection ? connection->GetHandle() : nullptr, result);
}

// Builds a new list on each call, so a caller may change its own without touching anyone else's.
std::shared_ptr<TFunctionList> GetFunctionList() {
  std::shared_ptr<TFunctionList> list(new (std::nothrow) TFunctionList());
  if (!list) {
    VASQUIL_LOGE("Vasquil::Database::GetFunctionList new failed\n");
    return list;
  }
  for (const FunctionRow& row : kFunctions) list->push_back(CBString(row.name));
  return list;
}

}  // namespace Database
}  // namespace Vasquil

// Connections and prepared statements over SQLite, and the SQL extensions the
// place-log queries rely on.
//
// CDbConnection owns one SQLite connection handle: closed (open mode -2), open
// (open mode = the SQLite open flags used) or attached (mode -1: a handle that
// belongs to someone else and is never closed here). When an open fails the
// handle SQLite returned is kept, so the caller can read sqlite3_errcode and
// sqlite3_errmsg from it; it is closed when the connection is destroyed or
// opened again. CDbStatement owns one prepared statement and holds a reference
// to its connection, so a connection lives until its last statement is gone.
// Both are reference counted (CRefPtr); neither is locked: one thread at a time
// uses a connection and its statements.
//
// The extensions: the collation LOCALIZED (RegisterPluginCollates, ordering
// text for a locale) and the SQL functions _CALC_DISTANCE(lat1, lon1, lat2,
// lon2) (great-circle distance in km between positions in millionths of a
// degree) and _MD5(...) (32 lower-case hex digits of the MD5 of its arguments'
// bytes, NULL arguments adding nothing).
#ifndef TRAILMARKDB_DB_CONNECTION_H_
#define TRAILMARKDB_DB_CONNECTION_H_

#include <sqlite3.h>
#include <stdint.h>

#include <memory>
#include <mutex>
#include <vector>

#include "support/bstr/cbstring.h"
#include "trailmarkdb/ref_counted.h"

namespace Vasquil {
namespace Database {

using Bstrlib::CBString;

class CDbStatement;

class CDbConnection : public RefCountedBase {
 public:
  static constexpr int kOpenModeClosed = -2;
  static constexpr int kOpenModeAttached = -1;

  // Creates and opens a connection; when it opened and `busy_timeout_ms` > 0
  // the busy timeout is set. Returns the connection even when the open failed
  // (test IsOpened); null only when no object could be made (or for a null
  // character path).
  static CRefPtr<CDbConnection> New(const CBString& path, int flags, int busy_timeout_ms);
  static CRefPtr<CDbConnection> New(const char* path, int flags, int busy_timeout_ms);
  static CRefPtr<CDbConnection> New(const char16_t* path, int flags, int busy_timeout_ms);
  static CRefPtr<CDbConnection> New(sqlite3* handle);

  // A statement prepared from `sql`, or null with the SQLite error code (-1
  // without a handle) and message in the optional out-parameters.
  static CRefPtr<CDbStatement> Prepare(const CRefPtr<CDbConnection>& connection,
                                       const CBString& sql, int* error = nullptr,
                                       CBString* error_text = nullptr);

  ~CDbConnection() override;

  bool Open(const CBString& path, int flags);
  bool Open(const char* path, int flags);
  bool Open(const char16_t* path, int flags);
  bool Attach(sqlite3* handle);
  bool SetBusyTimeout(int ms);
  bool Close();

  bool IsOpened() const { return m_bOpened; }
  int GetOpenMode() const { return m_nOpenMode; }
  const CBString& GetPath() const { return m_path; }
  // The connection handle; after a failed open, the handle holding the error.
  sqlite3* GetHandle() const { return m_pDb; }
  // sqlite3_errcode / sqlite3_errmsg of the handle; -1 and "" without one.
  int GetErrorCode() const;
  CBString GetErrorMessage() const;

  static bool Initialize();
  static bool Shutdown();
  static bool DoInitialize() { return false; }
  static bool DoShutdown() { return false; }
  static int32_t GetInitRefCount();

 private:
  CDbConnection() = default;
  bool OpenUtf8(const char* path, int flags, bool log_path);
  void DropFailedHandle();

  sqlite3* m_pDb = nullptr;
  CBString m_path;
  bool m_bOpened = false;
  int m_nOpenMode = kOpenModeClosed;

  static volatile int32_t s_nInitRefCount;
  static std::mutex s_lockInit;
};

class CDbStatement : public RefCountedBase {
 public:
  static CRefPtr<CDbStatement> New(const CRefPtr<CDbConnection>& connection);

  ~CDbStatement() override;

  // The finalize result; 0 when there was no statement.
  int Finalize();
  // Finalizes first: a non-zero finalize result gives 1 without preparing.
  // Otherwise the result of sqlite3_prepare_v2 (prepare16 for UTF-16).
  int Prepare(const CBString& sql);
  int Prepare(const char* sql, int bytes, const char** tail);
  int Prepare(const char16_t* sql, int bytes, const void** tail);
  bool IsValid() const;

  sqlite3_stmt* GetHandle() const { return m_pStmt; }
  const CRefPtr<CDbConnection>& GetConnection() const { return m_connection; }

 private:
  explicit CDbStatement(const CRefPtr<CDbConnection>& connection) : m_connection(connection) {}
  sqlite3* DbHandle() const;

  CRefPtr<CDbConnection> m_connection;
  sqlite3_stmt* m_pStmt = nullptr;
};

namespace Trailmarks {
const char* GetCategoryKeywordAll();       // "all": every place
const char* GetCategoryKeywordFavorite();  // "favorite"
const char* GetCategoryKeywordOther();     // "other"
}  // namespace Trailmarks

// Column `column` of the statement's current row as text; NULL gives the
// empty string.
CBString ColumnText(sqlite3_stmt* stmt, int column);

// The locale row of android_metadata; empty when there is none.
CBString QueryLocale(const CRefPtr<CDbConnection>& connection);

bool RegisterPluginCollates(sqlite3* handle, const char* locale, int flag, int* result = nullptr);
bool RegisterPluginCollates(const CRefPtr<CDbConnection>& connection, const char* locale,
                            int flag, int* result = nullptr);
bool RegisterPluginFunctions(sqlite3* handle, int* result = nullptr);
bool RegisterPluginFunctions(const CRefPtr<CDbConnection>& connection, int* result = nullptr);

namespace Plugin {
// The SQL functions' callbacks: _CALC_DISTANCE gives NULL for other than four
// arguments; _MD5 digests every argument that is not NULL.
void CalcDistance(sqlite3_context* context, int argc, sqlite3_value** argv);
void Md5(sqlite3_context* context, int argc, sqlite3_value** argv);
}  // namespace Plugin

typedef std::vector<CBString> TFunctionList;
// The names of the SQL functions, in registration order.
std::shared_ptr<TFunctionList> GetFunctionList();

}  // namespace Database
}  // namespace Vasquil

#endif  // TRAILMARKDB_DB_CONNECTION_H_

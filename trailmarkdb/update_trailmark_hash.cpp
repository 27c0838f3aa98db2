/*
 * Rewrites the hash column through a connection held between Init and Deinit. Init must succeed
 * before Update, which can then run repeatedly; Deinit allows a new Init. Failures of the database
 * steps pass through Fail, while calls made in the wrong state return false and leave the last
 * error untouched.
 */
#include "trailmarkdb/update_trailmark_hash.h"

#include "trailmarkdb/log_tick.h"
#include "trailmarkdb/query_container.h"

namespace Vasquil {
namespace {

const int kReadWrite = SQLITE_OPEN_READWRITE;
const char kUpdateHash[] = "UPDATE trailmark SET hash=_MD5(create_time)";

}  // namespace

using Database::CDbConnection;
using Database::CDbStatement;

CDbUpdateTrailmarksTrailmarkHash::CDbUpdateTrailmarksTrailmarkHash() {
  VASQUIL_LOGD("CDbUpdateTrailmarksTrailmarkHash constructor\n");
}

CDbUpdateTrailmarksTrailmarkHash::~CDbUpdateTrailmarksTrailmarkHash() {
  CLogTick tick("CDbUpdateTrailmarksTrailmarkHash destructor");
  Deinit();
}

CBString CDbUpdateTrailmarksTrailmarkHash::GetDbPath() const {
  return (m_bInited && m_connection) ? m_connection->GetPath() : CBString();
}

// The constant false result lets callers record an error and leave in one return statement.
bool CDbUpdateTrailmarksTrailmarkHash::Fail(int code, const CBString& text) {
  m_nLastError = code;
  m_lastErrorStr = text;
  return false;
}

bool CDbUpdateTrailmarksTrailmarkHash::Init(const CBString& data_source,
                                            const CBString& db_path) {
  CLogTick tick("CDbUpdateTrailmarksTrailmarkHash::Init");
  if (m_bInited) return false;
  int code = 0;
  CBString text;
  CRefPtr<CDbConnection> connection =
      OpenDatabase(tick, db_path, kReadWrite, false, &code, &text);
  if (!connection) return Fail(code, text);
  // kUpdateHash calls _MD5, so the functions must be on this connection before Update prepares it.
  // Members are set only after this succeeds, so a failed Init can be retried.
  if (!RegisterFunctions(tick, connection, &code, &text)) return Fail(code, text);
  m_dataSource = data_source;
  m_connection = connection;
  m_bInited = true;
  m_nLastError = 0;
  m_lastErrorStr = CBString();
  return true;
}

bool CDbUpdateTrailmarksTrailmarkHash::Deinit() {
  CLogTick tick("CDbUpdateTrailmarksTrailmarkHash::Deinit");
  if (!m_bInited) return false;
  m_connection.reset();
  // Clears the error too, so read it before calling Deinit.
  m_nLastError = 0;
  m_lastErrorStr = CBString();
  m_dataSource = CBString();
  m_bInited = false;
  return true;
}

bool CDbUpdateTrailmarksTrailmarkHash::Update() {
  CLogTick tick("CDbUpdateTrailmarksTrailmarkHash::Update");
  if (!m_bInited) return false;
  int error = -1;
  CBString error_text;
  CRefPtr<CDbStatement> statement =
      CDbConnection::Prepare(m_connection, kUpdateHash, &error, &error_text);
  if (!statement) {
    tick.LogE("Prepare failed (%d, %s)\n", error, error_text.data());
    return Fail(error, error_text);
  }
  // An UPDATE without RETURNING yields no rows, so one step runs it whole and SQLITE_DONE is the
  // only success; a lock outlasting the busy timeout ends up below as SQLITE_BUSY.
  int result = sqlite3_step(statement->GetHandle());
  if (result != SQLITE_DONE) {
    CBString text = m_connection->GetErrorMessage();
    tick.LogE("Step failed (%d, %s)\n", result, text.data());
    return Fail(result, text);
  }
  statement->Finalize();
  m_nLastError = 0;
  m_lastErrorStr = CBString();
  return true;
}

}  // namespace Vasquil

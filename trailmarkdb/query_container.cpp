/*
 * Opens the database behind a query container and carries the container through its states,
 * recording each failure as a code and a text. Init collects its results in locals and stores them
 * once everything has succeeded. Connect forms in derived classes use PrepareLogged and the bind
 * helpers, which report through Fail, and end in FinishConnect, the one place that sets
 * m_bConnected to true. Disconnect and then Deinit undo these steps in reverse.
 */
#include "trailmarkdb/query_container.h"

namespace Vasquil {
namespace {

// Without a create flag SQLite does not make a missing file, so a wrong path is an open failure
// and not a new empty database.
const int kReadOnly = SQLITE_OPEN_READONLY;
const int kBusyTimeoutMs = 100;  // every object of the library waits as long

}  // namespace

// The code is -1 for an empty path or a connection that could not be made, and the connection's
// own code if opening failed. On success the out-parameters are left untouched.
CRefPtr<CDbConnection> OpenDatabase(CLogTick& tick, const CBString& path, int flags,
                                    bool log_path, int* code, CBString* text) {
  if (path.empty()) {
    tick.LogE("db path invalid\n");
    *code = -1;
    *text = "Db path invalid";
    return CRefPtr<CDbConnection>();
  }
  CRefPtr<CDbConnection> connection = CDbConnection::New(path, flags, kBusyTimeoutMs);
  if (!connection) {
    tick.LogE("db init failed (%s)\n", path.data());
    *code = -1;
    *text = "Db init failed";
    return connection;
  }
  // A connection that failed to open still exists and holds the reason, so code and text are
  // copied before it is dropped.
  if (!connection->IsOpened()) {
    *code = connection->GetErrorCode();
    *text = connection->GetErrorMessage();
    if (log_path) {
      tick.LogE("db open failed (%d, %s) %s\n", *code, text->data(), path.data());
    } else {
      tick.LogE("db open failed (%d, %s)\n", *code, text->data());
    }
    return CRefPtr<CDbConnection>();
  }
  return connection;
}

bool RegisterFunctions(CLogTick& tick, const CRefPtr<CDbConnection>& connection, int* code,
                       CBString* text) {
  if (Database::RegisterPluginFunctions(connection)) return true;
  *code = connection->GetErrorCode();
  *text = connection->GetErrorMessage();
  tick.LogE("db register plugin functions failed (%d, %s)\n", *code, text->data());
  return false;
}

CDbQueryContainerBase::CDbQueryContainerBase(const char* class_name, InitExtras extras,
                                             bool open_failure_with_path)
    : m_className(class_name), m_extras(extras), m_bOpenFailureWithPath(open_failure_with_path) {}

// No teardown here: ClearItems is pure virtual in this class, so Disconnect has to run in the
// destructor of CDbQueryItemContainer, while m_items still exists.
CDbQueryContainerBase::~CDbQueryContainerBase() = default;

CBString CDbQueryContainerBase::Scope(const char* suffix) const { return m_className + suffix; }

CBString CDbQueryContainerBase::GetDbPath() const {
  return (m_bInited && m_connection) ? m_connection->GetPath() : CBString();
}

CBString CDbQueryContainerBase::DbErrorMessage() const {
  return m_connection ? m_connection->GetErrorMessage() : CBString();
}

// A failed Init changes only the last error, so it can be tried again. A call on an inited
// container returns false and does not touch the error either.
bool CDbQueryContainerBase::Init(const CBString& data_source, const CBString& db_path) {
  CLogTick tick(Scope("::Init"));
  if (m_bInited) return false;
  int code = 0;
  CBString text;
  CRefPtr<CDbConnection> connection =
      OpenDatabase(tick, db_path, kReadOnly, m_bOpenFailureWithPath, &code, &text);
  if (!connection) return Fail(code, text);
  CBString locale;
  bool localized = false;
  switch (m_extras) {
    case kExtrasNone:
      break;
    case kExtrasLocale:
    case kExtrasLocaleLocalized:
      locale = Database::QueryLocale(connection);
      tick.LogD("DbLocale=%s\n", locale.data());
      if (m_extras == kExtrasLocaleLocalized && !locale.empty()) {
        int result = 0;
        localized = Database::RegisterPluginCollates(connection, locale.data(), 0, &result);
        // Not fatal: Init goes on with m_bLocalized false, and the category queries then sort by
        // name without the COLLATE clause. Failing to register the functions, in contrast, ends
        // Init.
        if (!localized) tick.LogD("RegisterPluginCollates failed (%d)\n", result);
      }
      break;
    case kExtrasFunctions:
      if (!RegisterFunctions(tick, connection, &code, &text)) return Fail(code, text);
      break;
  }
  m_dataSource = data_source;
  m_connection = connection;
  m_locale = locale;
  m_bLocalized = localized;
  m_nLastError = 0;
  m_lastErrorStr = CBString();
  m_bInited = true;
  return true;
}

bool CDbQueryContainerBase::Deinit() {
  CLogTick tick(Scope("::Deinit"));
  // A connected container must be disconnected first; this refusal sets no error code.
  if (!m_bInited || m_bConnected) return false;
  m_connection.reset();
  m_nLastError = 0;
  m_lastErrorStr = CBString();
  m_dataSource = CBString();
  m_locale = CBString();
  m_bLocalized = false;
  m_bInited = false;
  return true;
}

bool CDbQueryContainerBase::Disconnect() {
  CLogTick tick(Scope("::Disconnect"));
  if (!m_bConnected) return false;
  ClearItems();
  m_bConnected = false;
  return true;
}

// On failure the error recorded by the failing step is kept, and the container stays inited, so
// another Connect may follow.
bool CDbQueryContainerBase::FinishConnect(bool ok) {
  if (ok) {
    m_nLastError = 0;
    m_lastErrorStr = CBString();
    m_bConnected = true;
  } else {
    ClearItems();
  }
  return ok;
}

bool CDbQueryContainerBase::Fail(int code, const CBString& text) {
  m_nLastError = code;
  m_lastErrorStr = text;
  return false;
}

// `fmt` must take an int and then a string, in that order, because both are passed as variable
// arguments.
bool CDbQueryContainerBase::FailLogged(CLogTick& tick, const char* fmt, int code,
                                       const CBString& text) {
  tick.LogE(fmt, code, text.data());
  return Fail(code, text);
}

CRefPtr<CDbStatement> CDbQueryContainerBase::PrepareLogged(CLogTick& tick, const CBString& sql,
                                                           const char* fmt) {
  // Starts at -1, so a failure for which Prepare stores no code is not recorded as 0, which means
  // no error.
  int error = -1;
  CBString error_text;
  CRefPtr<CDbStatement> statement = CDbConnection::Prepare(m_connection, sql, &error, &error_text);
  if (!statement) FailLogged(tick, fmt, error, error_text);
  return statement;
}

// SQLite numbers parameters from 1: with `first` 1 and three texts, parameters 1, 2 and 3 are
// bound. A text beyond the last parameter makes the bind fail.
bool CDbQueryContainerBase::BindTexts(CLogTick& tick, sqlite3_stmt* stmt, int first,
                                      const TKeywordList& texts, const char* fmt) {
  int index = first;
  for (const CBString& text : texts) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the list need not outlive
    // the binding.
    int result = sqlite3_bind_text(stmt, index++, text.data(), text.length(), SQLITE_TRANSIENT);
    if (result != SQLITE_OK) {
      // The message describes the latest call on the connection, so it is fetched before anything
      // else can use the connection.
      CBString message = DbErrorMessage();
      tick.LogE(fmt, result, message.data());
      return Fail(SQLITE_ERROR, message);
    }
  }
  return true;
}

bool CDbQueryContainerBase::BindIds(CLogTick& tick, sqlite3_stmt* stmt, const TFidList& ids,
                                    bool record_one) {
  int index = 1;
  for (int32_t id : ids) {
    int result = sqlite3_bind_int(stmt, index++, id);
    if (result != SQLITE_OK) {
      CBString message = DbErrorMessage();
      tick.LogE("BindInt failed (%d - %s)\n", result, message.data());
      return Fail(record_one ? SQLITE_ERROR : result, message);
    }
  }
  return true;
}

// Call this right after the failed step, since the text is read from the connection at this point.
bool CDbQueryContainerBase::FailStep(CLogTick& tick, int result, const char* fmt) {
  return FailLogged(tick, fmt, result, DbErrorMessage());
}

bool CDbQueryContainerBase::FailNewItem(CLogTick& tick, const char* what) {
  tick.LogE("%s\n", what);
  return Fail(-1, what);
}

// A count of 3 gives "?,?,?" and a count of 0 an empty text; ConnectKeywords returns earlier for
// an empty list.
CBString CDbQueryContainerBase::Placeholders(size_t count) {
  CBString text;
  for (size_t i = 0; i < count; ++i) text += (i == 0) ? "?" : ",?";
  return text;
}

}  // namespace Vasquil

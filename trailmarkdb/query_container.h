// The life cycle shared by every query container of the place-log bridge.
//
// A query container is bound to one database (Init), runs one query and holds
// its rows as shared item objects (Connect), hands the items out by position
// (GetItem), and is emptied (Disconnect) and unbound (Deinit) again:
//   not inited -> Init -> inited -> Connect -> connected -> Disconnect ->
//   inited -> Deinit -> not inited.
// A step out of order is refused with false and changes nothing. Every
// operation opens a CLogTick named "<class>::<operation>". Failures are
// reported three ways: the boolean result, the last error code and text, and
// an error line in the log; a failed Connect leaves no items.
//
// Init opens the database read-only with a 100 ms busy timeout and, per
// container, reads the database locale, installs the collation LOCALIZED for
// it, or installs the SQL functions. Containers are not locked: one thread at a
// time uses one. Items are shared (std::shared_ptr) and may outlive the
// container and be read on any thread.
#ifndef TRAILMARKDB_QUERY_CONTAINER_H_
#define TRAILMARKDB_QUERY_CONTAINER_H_

#include <sqlite3.h>
#include <stdint.h>

#include <memory>
#include <new>
#include <vector>

#include "support/bstr/cbstring.h"
#include "trailmarkdb/db_connection.h"
#include "trailmarkdb/log_tick.h"

namespace Vasquil {

using Database::CDbConnection;
using Database::CDbStatement;
using Database::ColumnText;

typedef std::vector<int32_t> TFidList;
typedef std::shared_ptr<TFidList> SPFidList;
typedef std::vector<CBString> TKeywordList;
typedef std::shared_ptr<TKeywordList> SPKeywordList;

// Opens the database of a query or update object with a 100 ms busy timeout,
// with the checks and log lines every Init shares ("db path invalid", "db init
// failed (%s)", "db open failed (%d, %s)" and, with `log_path`, the path after
// it). On failure records the code and text in the out-parameters and returns
// null.
CRefPtr<CDbConnection> OpenDatabase(CLogTick& tick, const CBString& path, int flags,
                                    bool log_path, int* code, CBString* text);
// Registers the library's SQL functions on an open database. On failure logs
// "db register plugin functions failed (%d, %s)", records the connection's
// code and text in the out-parameters and returns false.
bool RegisterFunctions(CLogTick& tick, const CRefPtr<CDbConnection>& connection, int* code,
                       CBString* text);

class CDbQueryContainerBase {
 public:
  CDbQueryContainerBase(const CDbQueryContainerBase&) = delete;
  CDbQueryContainerBase& operator=(const CDbQueryContainerBase&) = delete;

  bool Init(const CBString& data_source, const CBString& db_path);
  bool Deinit();
  bool Disconnect();

  bool IsInited() const { return m_bInited; }
  bool IsConnected() const { return m_bConnected; }
  int GetLastError() const { return m_nLastError; }
  const CBString& GetLastErrorStr() const { return m_lastErrorStr; }
  const CBString& GetDataSource() const { return m_dataSource; }
  CBString GetDbPath() const;
  bool IsLocalized() const { return m_bLocalized; }

 protected:
  // What Init sets up beyond the open connection.
  enum InitExtras {
    kExtrasNone,
    kExtrasLocale,           // read the locale and keep it
    kExtrasLocaleLocalized,  // read the locale and install LOCALIZED for it
    kExtrasFunctions,        // install the SQL functions
  };

  CDbQueryContainerBase(const char* class_name, InitExtras extras, bool open_failure_with_path);
  virtual ~CDbQueryContainerBase();

  virtual void ClearItems() = 0;

  CBString Scope(const char* suffix) const;
  // Whether a Connect may run now (inited and not connected).
  bool CanConnect() const { return m_bInited && !m_bConnected; }
  // Ends a Connect: success makes the container connected with no error;
  // failure empties the items. Returns `ok`.
  bool FinishConnect(bool ok);
  // Records a failure (code and text) and returns false.
  bool Fail(int code, const CBString& text);
  // Logs "<message>" at error priority through `tick` with the code and text
  // in the order "%d, %s" formats take them, records both, returns false.
  bool FailLogged(CLogTick& tick, const char* fmt, int code, const CBString& text);

  // Prepares `sql` on the connection; failure logs "Prepare failed (%d, %s)"
  // and records the error.
  CRefPtr<CDbStatement> PrepareLogged(CLogTick& tick, const CBString& sql,
                                      const char* fmt = "Prepare failed (%d, %s)\n");
  // Binds text parameters first, first + 1, ...; failure logs `fmt` with the
  // bind result and the connection's message and records code 1.
  bool BindTexts(CLogTick& tick, sqlite3_stmt* stmt, int first, const TKeywordList& texts,
                 const char* fmt = "BindText failed (%d - %s)\n");
  // Binds ids to parameters 1, 2, ...; failure logs "BindInt failed (%d - %s)"
  // and records the bind's result (or 1 when `record_one`).
  bool BindIds(CLogTick& tick, sqlite3_stmt* stmt, const TFidList& ids, bool record_one);
  // Logs "Step failed (%d - %s)" for a step result that is neither row nor
  // done, and records it.
  bool FailStep(CLogTick& tick, int result, const char* fmt = "Step failed (%d - %s)\n");
  // Logs and records the failure to create an item.
  bool FailNewItem(CLogTick& tick, const char* what = "new SPItem failed");

  sqlite3* DbHandle() const { return m_connection ? m_connection->GetHandle() : nullptr; }
  CBString DbErrorMessage() const;

  // "?" followed by ",?" for each further parameter.
  static CBString Placeholders(size_t count);

  template <typename T>
  static std::shared_ptr<T> NewShared() {
    return std::shared_ptr<T>(new (std::nothrow) T());
  }
  // A new item; null after recording "new SPItem failed".
  template <typename T>
  std::shared_ptr<T> NewItem(CLogTick& tick) {
    std::shared_ptr<T> item = NewShared<T>();
    if (!item) {
      FailNewItem(tick);
    } else {
      item->m_dataSource = m_dataSource;
    }
    return item;
  }

  const CBString m_className;
  const InitExtras m_extras;
  const bool m_bOpenFailureWithPath;
  bool m_bInited = false;
  bool m_bConnected = false;
  CBString m_dataSource;
  CRefPtr<CDbConnection> m_connection;
  bool m_bLocalized = false;
  CBString m_locale;  // kept only by containers that sort by locale themselves
  int m_nLastError = 0;
  CBString m_lastErrorStr;
};

// The common container with its items of type Item.
template <typename Item>
class CDbQueryItemContainer : public CDbQueryContainerBase {
 public:
  typedef std::shared_ptr<Item> SPItem;
  typedef std::vector<SPItem> TItems;

  ~CDbQueryItemContainer() override {
    CLogTick tick(m_className + " destructor");
    Disconnect();
    Deinit();
  }

  // The item at `index`, or null (with a warning) outside 0 .. count - 1.
  SPItem GetItem(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
      VASQUIL_LOGW("%s::GetItem out-of-range index=%d\n", m_className.data(), index);
      return SPItem();
    }
    return m_items[static_cast<size_t>(index)];
  }
  int GetCount() const { return static_cast<int>(m_items.size()); }
  void Clear() { m_items.clear(); }

 protected:
  CDbQueryItemContainer(const char* class_name, InitExtras extras,
                        bool open_failure_with_path = false)
      : CDbQueryContainerBase(class_name, extras, open_failure_with_path) {
    CLogTick tick(m_className + " constructor");
  }

  void ClearItems() override { m_items.clear(); }

  // Steps `stmt` to its end, appending read(stmt) per row. A reader that
  // cannot make its item records the failure and returns null, which ends the
  // run.
  template <typename Reader>
  bool StepItems(CLogTick& tick, sqlite3_stmt* stmt, Reader read) {
    int result;
    while ((result = sqlite3_step(stmt)) == SQLITE_ROW) {
      SPItem item = read(stmt);
      if (!item) return false;
      m_items.push_back(item);
    }
    if (result != SQLITE_DONE) return FailStep(tick, result);
    return true;
  }

  TItems m_items;
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_QUERY_CONTAINER_H_

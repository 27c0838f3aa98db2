// CDbUpdateTrailmarksTrailmarkHash: the library's only writer. Update sets the
// `hash` column of every place to the MD5 of its creation time (32 lower-case
// hex digits of the decimal text of `create_time`; the MD5 of empty input when
// it is NULL), in one SQL statement under SQLite's automatic transaction. Init
// opens the database read-write with a 100 ms busy timeout and installs the
// SQL functions. Operations return booleans and keep the last error code and
// text. Not locked: one thread at a time.
#ifndef TRAILMARKDB_UPDATE_TRAILMARK_HASH_H_
#define TRAILMARKDB_UPDATE_TRAILMARK_HASH_H_

#include "support/bstr/cbstring.h"
#include "trailmarkdb/db_connection.h"

namespace Vasquil {

using Bstrlib::CBString;

class CDbUpdateTrailmarksTrailmarkHash {
 public:
  CDbUpdateTrailmarksTrailmarkHash();
  ~CDbUpdateTrailmarksTrailmarkHash();
  CDbUpdateTrailmarksTrailmarkHash(const CDbUpdateTrailmarksTrailmarkHash&) = delete;
  CDbUpdateTrailmarksTrailmarkHash& operator=(const CDbUpdateTrailmarksTrailmarkHash&) = delete;

  bool Init(const CBString& data_source, const CBString& db_path);
  bool Deinit();
  bool Update();

  bool IsInited() const { return m_bInited; }
  const CBString& GetDataSource() const { return m_dataSource; }
  CBString GetDbPath() const;
  int GetLastError() const { return m_nLastError; }
  const CBString& GetLastErrorStr() const { return m_lastErrorStr; }

 private:
  bool Fail(int code, const CBString& text);

  bool m_bInited = false;
  CBString m_dataSource;
  CRefPtr<Database::CDbConnection> m_connection;
  int m_nLastError = 0;
  CBString m_lastErrorStr;
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_UPDATE_TRAILMARK_HASH_H_

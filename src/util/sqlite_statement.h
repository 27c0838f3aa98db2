// A prepared SQLite statement owned for the length of one operation: binds
// by position, steps, reads columns and finalizes when it goes out of scope.
// Used by the object store and its synchronisation on the calling thread.
#ifndef SRC_UTIL_SQLITE_STATEMENT_H_
#define SRC_UTIL_SQLITE_STATEMENT_H_

#include <sqlite3.h>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace kj8 {
namespace util {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const std::string& sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }

  // Binds (1-based positions); false when the statement is not prepared or
  // SQLite refuses.
  bool Bind(int position, int64_t value);
  bool Bind(int position, const char* text, int length = -1);
  bool Bind(int position, const std::string& text) {
    return Bind(position, text.data(), static_cast<int>(text.size()));
  }
  // sqlite3_step's result (SQLITE_MISUSE when not prepared).
  int Step();
  bool Reset();

  int64_t Int64(int column) const { return sqlite3_column_int64(statement_, column); }
  // The column as text ("" for NULL); `is_null` tells which.
  std::string Text(int column, bool* is_null = nullptr) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// sqlite3_exec of `sql`; true without error.
bool ExecuteSql(sqlite3* db, const std::string& sql);

// printf into `out`; false (and `out` left empty) when the text would take
// `capacity` bytes or more with its terminator counted, the fixed statement
// buffers' size.
bool FormatStatement(std::string* out, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace util
}  // namespace kj8

#endif  // SRC_UTIL_SQLITE_STATEMENT_H_

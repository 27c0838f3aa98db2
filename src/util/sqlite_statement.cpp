/*
 * Ties a prepared SQLite statement to an object whose destructor finalizes it, with helpers to run
 * and format SQL text. A failed prepare leaves a null statement. Bind and Reset then return false
 * and Step returns SQLITE_MISUSE, so a caller may notice the failure late.
 */
#include "src/util/sqlite_statement.h"

#include <cstdio>
#include <vector>

namespace kj8 {
namespace util {

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) {
  if (db == nullptr ||
      sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

bool SqliteStatement::Bind(int position, int64_t value) {
  return statement_ != nullptr && sqlite3_bind_int64(statement_, position, value) == SQLITE_OK;
}

bool SqliteStatement::Bind(int position, const char* text, int length) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before Step.
  return statement_ != nullptr && sqlite3_bind_text(statement_, position, text, length, SQLITE_TRANSIENT) == SQLITE_OK;
}

int SqliteStatement::Step() { return statement_ == nullptr ? SQLITE_MISUSE : sqlite3_step(statement_); }

bool SqliteStatement::Reset() { return statement_ != nullptr && sqlite3_reset(statement_) == SQLITE_OK; }

std::string SqliteStatement::Text(int column, bool* is_null) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  // Asked after the text, because fetching a value as text can convert it and change its byte
  // count.
  const int length = sqlite3_column_bytes(statement_, column);
  if (is_null != nullptr) *is_null = text == nullptr;
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

bool ExecuteSql(sqlite3* db, const std::string& sql) {
  return db != nullptr && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool FormatStatement(std::string* out, size_t capacity, const char* format, ...) {
  std::vector<char> buffer(capacity);
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer.data(), capacity, format, arguments);
  va_end(arguments);
  // vsnprintf returns the length the whole text needs without its NUL, so a length equal to
  // capacity already means truncation.
  if (length < 0 || static_cast<size_t>(length) >= capacity) {
    out->clear();
    return false;
  }
  out->assign(buffer.data(), static_cast<size_t>(length));
  return true;
}

}  // namespace util
}  // namespace kj8

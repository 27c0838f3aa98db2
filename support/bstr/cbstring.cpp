/*
 * Builds and edits a byte string kept in one std::string. All printf-style members end in
 * AppendFormatted: formatv clears the text first and format goes through it, while formata keeps
 * what is there.
 */
#include "support/bstr/cbstring.h"

#include <stdio.h>

namespace Bstrlib {

CBString::CBString(const char* text) {
  if (text != nullptr) text_ = text;
}

CBString::CBString(const char* bytes, int length) {
  if (bytes != nullptr && length > 0) text_.assign(bytes, static_cast<size_t>(length));
}

char CBString::character(int pos) const {
  if (pos < 0 || pos >= length()) return 0;
  return text_[static_cast<size_t>(pos)];
}

void CBString::AppendFormatted(const char* fmt, va_list ap) {
  if (fmt == nullptr) return;
  // Measuring uses up the argument list it reads, so it runs on a copy and leaves `ap` intact for
  // the writing pass.
  va_list measure;
  va_copy(measure, ap);
  int needed = vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (needed <= 0) return;
  size_t old_size = text_.size();
  // The extra byte is room for vsnprintf's terminator, and the last resize drops it: appending
  // "abc" to 2 bytes sizes the text to 6, then to 5.
  text_.resize(old_size + static_cast<size_t>(needed) + 1);
  vsnprintf(&text_[old_size], static_cast<size_t>(needed) + 1, fmt, ap);
  text_.resize(old_size + static_cast<size_t>(needed));
}

void CBString::format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  formatv(fmt, ap);
  va_end(ap);
}

void CBString::formatv(const char* fmt, va_list ap) {
  text_.clear();
  AppendFormatted(fmt, ap);
}

void CBString::formata(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  AppendFormatted(fmt, ap);
  va_end(ap);
}

CBString& CBString::operator+=(const CBString& other) {
  text_ += other.text_;
  return *this;
}

CBString& CBString::operator+=(const char* text) {
  if (text != nullptr) text_ += text;
  return *this;
}

CBString& CBString::operator+=(char c) {
  text_ += c;
  return *this;
}

void CBString::trunc(int length) {
  if (length < 0) length = 0;
  if (static_cast<size_t>(length) < text_.size()) text_.resize(static_cast<size_t>(length));
}

}  // namespace Bstrlib

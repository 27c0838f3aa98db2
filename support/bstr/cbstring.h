// CBString: the small byte-string class that the place-log bridge uses for
// every text it stores and hands out. A CBString owns its bytes, always keeps
// a terminating zero after them, and may hold zero bytes inside (its length is
// explicit). It offers only what the bridge needs: construction from C text or
// bytes, printf-style formatting, appending, comparison and read access.
// Plain value type: copies are independent; one thread at a time per object.
#ifndef SUPPORT_BSTR_CBSTRING_H_
#define SUPPORT_BSTR_CBSTRING_H_

#include <stdarg.h>

#include <string>

namespace Bstrlib {

class CBString {
 public:
  CBString() = default;
  // A null pointer gives the empty string.
  CBString(const char* text);  // NOLINT(runtime/explicit): used like a C string
  // `length` bytes from `bytes`; a null pointer or a negative length gives the
  // empty string.
  CBString(const char* bytes, int length);

  int length() const { return static_cast<int>(text_.size()); }
  bool empty() const { return text_.empty(); }
  // The bytes followed by a zero; valid until the string changes.
  const char* data() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }  // NOLINT
  // The byte at `pos`, or 0 outside 0 .. length() - 1.
  char character(int pos) const;

  // Replaces the contents with the formatted text.
  void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void formatv(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
  // Appends the formatted text.
  void formata(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  CBString& operator+=(const CBString& other);
  CBString& operator+=(const char* text);
  CBString& operator+=(char c);

  // Keeps at most `length` bytes.
  void trunc(int length);

  bool operator==(const CBString& other) const { return text_ == other.text_; }
  bool operator!=(const CBString& other) const { return text_ != other.text_; }
  bool operator<(const CBString& other) const { return text_ < other.text_; }
  bool operator==(const char* text) const { return *this == CBString(text); }
  bool operator!=(const char* text) const { return !(*this == text); }

 private:
  void AppendFormatted(const char* fmt, va_list ap);

  std::string text_;
};

inline CBString operator+(const CBString& a, const CBString& b) {
  CBString sum = a;
  sum += b;
  return sum;
}
inline CBString operator+(const CBString& a, const char* b) {
  CBString sum = a;
  sum += b;
  return sum;
}

}  // namespace Bstrlib

#endif  // SUPPORT_BSTR_CBSTRING_H_

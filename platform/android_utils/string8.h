// A UTF-8 string made from UTF-16 text, the platform's way of handing UTF-16
// paths to C interfaces that take UTF-8. Malformed UTF-16 (an unpaired
// surrogate) gives the empty string, so callers can tell a failed conversion
// from a usable path. Plain value type; one thread at a time per object.
#ifndef PLATFORM_ANDROID_UTILS_STRING8_H_
#define PLATFORM_ANDROID_UTILS_STRING8_H_

#include <stddef.h>

#include <string>

namespace android {

class String8 {
 public:
  String8() = default;
  explicit String8(const char* utf8);
  // Zero-terminated UTF-16; a null pointer gives the empty string.
  explicit String8(const char16_t* utf16);
  // `length` UTF-16 code units.
  String8(const char16_t* utf16, size_t length);

  const char* string() const { return text_.c_str(); }
  size_t size() const { return text_.size(); }
  size_t length() const { return text_.size(); }
  bool isEmpty() const { return text_.empty(); }

 private:
  void SetFromUtf16(const char16_t* utf16, size_t length);

  std::string text_;
};

}  // namespace android

#endif  // PLATFORM_ANDROID_UTILS_STRING8_H_

/*
 * Converts UTF-16 to UTF-8 in a local string that replaces text_ only once the last unit is done.
 * Both UTF-16 constructors end in SetFromUtf16, one of them after counting the units up to the
 * terminator.
 */
#include "platform/android_utils/string8.h"

#include <stdint.h>

namespace android {

String8::String8(const char* utf8) {
  if (utf8 != nullptr) text_ = utf8;
}

String8::String8(const char16_t* utf16) {
  if (utf16 == nullptr) return;
  size_t length = 0;
  while (utf16[length] != 0) ++length;
  SetFromUtf16(utf16, length);
}

String8::String8(const char16_t* utf16, size_t length) {
  if (utf16 != nullptr) SetFromUtf16(utf16, length);
}

void String8::SetFromUtf16(const char16_t* utf16, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // Returning here, or for a lone low surrogate below, skips the swap, so text_ stays empty.
      if (i + 1 >= length || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes the four-byte branch
      // below.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  text_.swap(out);
}

}  // namespace android

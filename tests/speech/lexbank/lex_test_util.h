// Helpers of the lexicon tests: UTF-16 text from UTF-8 literals.
#ifndef TESTS_SPEECH_LEXBANK_LEX_TEST_UTIL_H_
#define TESTS_SPEECH_LEXBANK_LEX_TEST_UTIL_H_

#include <string>
#include <vector>

#include "speech/bsr/bsr_string.h"

namespace lextest {

// Zero-terminated UTF-16 from UTF-8 (BMP only).
inline std::vector<BsrWchar> W(const std::string& utf8) {
  std::vector<BsrWchar> out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    unsigned cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else {
      cp = c & 0x0F;
      n = 3;
    }
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n;
    out.push_back(static_cast<BsrWchar>(cp));
  }
  out.push_back(0);
  return out;
}

inline std::string Narrow(const BsrWchar* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

}  // namespace lextest

#endif  // TESTS_SPEECH_LEXBANK_LEX_TEST_UTIL_H_

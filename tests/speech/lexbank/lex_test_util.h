// Helpers of the lexicon tests: UTF-16 text from UTF-8 literals.
#ifndef TESTS_SPEECH_LEXBANK_LEX_TEST_UTIL_H_
#define TESTS_SPEECH_LEXBANK_LEX_TEST_UTIL_H_

#include <string>
#include <vector>

#include "speech/bsr/bsr_string.h"

namespace lextest {

// Zero-terminated UTF-16 from UTF-8 (BMP only), through the bsr_ helper.
inline std::vector<BsrWchar> W(const std::string& utf8) {
  std::vector<BsrWchar> out(utf8.size() + 1, 0);
  bsr_UTF8ToUTF16(utf8.c_str(), -1, out.data(), static_cast<int32_t>(out.size()));
  out.resize(bsr_wcslen(out.data()) + 1);
  return out;
}

inline std::string Narrow(const BsrWchar* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

}  // namespace lextest

#endif  // TESTS_SPEECH_LEXBANK_LEX_TEST_UTIL_H_

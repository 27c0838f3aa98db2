// Fuzz target of the deep-link parser: arbitrary bytes as a link, parsed as a
// command link and as a redirect. Every input must be refused or parsed
// without a crash or an access outside the input, and the argument JSON must
// stay one object: every quote inside a value escaped.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "src/util/deep_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string link(reinterpret_cast<const char*>(data), size);
  kj8::util::DeepLinkParser parser;
  parser.ParseUrl(link.c_str());
  parser.ParseUrlRedirect(link.c_str());
  const std::string json = parser.GetArguments();
  // 16 structural quotes of the eight keys, 16 around the values.
  size_t unescaped_quotes = 0;
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '"') continue;
    size_t backslashes = 0;
    while (backslashes < i && json[i - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) ++unescaped_quotes;
  }
  if (unescaped_quotes != 32) __builtin_trap();
  return 0;
}

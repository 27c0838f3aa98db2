#include "libqeld/base/unicode.h"

namespace libqeld {
namespace base {

uint32_t Utf8DecodeChar(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t bytes = Utf8LeadLength(p[0]);
  // A NUL among the continuation bytes ends the text: the sequence is cut
  // short, and nothing after the terminator is read.
  for (uint32_t i = 1; i < bytes; ++i) {
    if (p[i] == 0) return 0;
  }
  return Utf8Decode(text, bytes);
}

uint32_t Utf8SequenceLength(const char* text) {
  return Utf8EncodedLength(Utf8DecodeChar(text));
}

}  // namespace base
}  // namespace libqeld

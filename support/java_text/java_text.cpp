/*
 * Converts text between UTF-8 and UTF-16 by way of code points. Each converter walks its input
 * once and puts U+FFFD where the input is malformed, so bad text never stops a conversion. The
 * UTF-16 direction encodes through AppendUtf8, while the UTF-8 direction checks and decodes
 * sequences itself.
 */
#include "support/java_text/java_text.h"

namespace support {
namespace java_text {

void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::vector<uint16_t> Utf8ToUtf16(const char* bytes, size_t length) {
  std::vector<uint16_t> units;
  units.reserve(length);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  while (i < length) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      units.push_back(lead);
      ++i;
      continue;
    }
    // Continuation count and the smallest code point the length may carry
    // (anything smaller is an overlong form).
    size_t extra = 0;
    uint32_t code_point = 0;
    uint32_t minimum = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong forms and leads above 0xF4 only values past
    // U+10FFFF, so they take the replacement branch with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, code_point = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, code_point = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, code_point = lead & 0x07, minimum = 0x10000;
    } else {
      units.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    size_t k = 1;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    for (; k <= extra && i + k < length; ++k) {
      const unsigned char next = p[i + k];
      if ((next & 0xC0) != 0x80) break;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // `k <= extra` means the loop stopped early, at the end of the input or at a byte that is no
    // continuation.
    if (k <= extra || code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      units.push_back(kReplacementCharacter);
      // Only the lead is skipped, so the bytes after it are examined afresh: E2 41 gives U+FFFD
      // and then 'A'.
      ++i;
      continue;
    }
    if (code_point >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      code_point -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (code_point >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(code_point));
    }
    i += extra + 1;
  }
  return units;
}

std::string Utf16ToUtf8(const uint16_t* units, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u), &out);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(kReplacementCharacter, &out);
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}

}  // namespace java_text
}  // namespace support

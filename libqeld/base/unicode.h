// Code-point tables and the UTF-8 codec of the engine's text. The engine's
// strings are UTF-8 limited to the Basic Multilingual Plane: sequences of one
// to three bytes, code points below 0x10000. Names are compared on folded
// code points: lower case, diacritics removed and letter variants merged.
//
// The tables (unicode_tables.cpp) are generated from the Unicode character
// database by tools/unicode_tables and are constant; every function here is
// pure, so any thread may call them.
#ifndef LIBQELD_BASE_UNICODE_H_
#define LIBQELD_BASE_UNICODE_H_

#include <cstdint>

namespace libqeld {
namespace base {

// The case and folding tables cover U+0000..U+06FF (Latin, Greek, Cyrillic,
// Armenian, Hebrew, Arabic); the full-width table covers U+FF00..U+FFFF.
constexpr uint32_t kUnicodeTableSize = 1792;
constexpr uint32_t kUnicodeFullWidthBase = 0xFF00;
constexpr uint32_t kUnicodeFullWidthTableSize = 256;

// Upper-case partner of each code point (itself when it has none).
extern const uint16_t kUnicodeUpperTable[kUnicodeTableSize];
// Lower-case partner of each code point (itself when it has none).
extern const uint16_t kUnicodeLowerTable[kUnicodeTableSize];
// Search folding: lower case without diacritics, letter variants merged.
extern const uint16_t kUnicodeFoldTable[kUnicodeTableSize];
// U+FF00 + index to the single code point of its compatibility decomposition
// (itself when it has none): full-width ASCII to ASCII, half-width forms to
// their ordinary forms.
extern const uint16_t kUnicodeFullWidthTable[kUnicodeFullWidthTableSize];

// Through the upper- or lower-case table below U+0700; other code points are
// returned unchanged.
inline uint32_t UnicodeToUpper(uint32_t code_point) {
  return code_point < kUnicodeTableSize ? kUnicodeUpperTable[code_point] : code_point;
}
inline uint32_t UnicodeToLower(uint32_t code_point) {
  return code_point < kUnicodeTableSize ? kUnicodeLowerTable[code_point] : code_point;
}

// The search folding: the folding table below U+0700, U+0700..U+FEFF
// unchanged, U+FF00..U+FFFF through the full-width table, and what that gives
// below U+0700 folded as well, so full-width letters fold like the ASCII
// ones; anything above U+FFFF unchanged.
inline uint32_t UnicodeFold(uint32_t code_point) {
  if (code_point < kUnicodeTableSize) return kUnicodeFoldTable[code_point];
  if (code_point < kUnicodeFullWidthBase || code_point > 0xFFFF) return code_point;
  uint32_t narrow = kUnicodeFullWidthTable[code_point - kUnicodeFullWidthBase];
  return narrow < kUnicodeTableSize ? kUnicodeFoldTable[narrow] : narrow;
}

// Bytes of the sequence that `lead` starts: 1 below 0x80, 2 for 0xC0..0xDF,
// else 3.
inline uint32_t Utf8LeadLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  return lead >= 0xC0 && lead <= 0xDF ? 2 : 3;
}

// Decodes the sequence at `text` by its lead byte: below 0x80 one byte,
// 0xC0..0xDF two, any other byte three (continuation bytes are not checked,
// and a four-byte lead is read as a three-byte one). 0 for a null pointer.
// The text must be NUL-terminated: a NUL where a continuation byte belongs
// ends the sequence short and gives 0, and nothing after it is read.
uint32_t Utf8DecodeChar(const char* text);

// As Utf8DecodeChar, reading at most `available` bytes: 0 when `text` is
// null, nothing is available or the sequence needs more bytes than that.
inline uint32_t Utf8Decode(const char* text, uint32_t available) {
  if (text == nullptr || available == 0) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t bytes = Utf8LeadLength(p[0]);
  if (bytes > available) return 0;
  if (bytes == 1) return p[0];
  if (bytes == 2) return (static_cast<uint32_t>(p[0] & 0x1F) << 6) | (p[1] & 0x3Fu);
  return (static_cast<uint32_t>(p[0] & 0x0F) << 12) | (static_cast<uint32_t>(p[1] & 0x3F) << 6) |
         (p[2] & 0x3Fu);
}

// Bytes of the encoded form of `code_point`: 1 below 0x80, 2 below 0x800,
// else 3.
inline uint32_t Utf8EncodedLength(uint32_t code_point) {
  if (code_point < 0x80) return 1;
  return code_point < 0x800 ? 2 : 3;
}

// Utf8EncodedLength of the code point Utf8DecodeChar reads at `text`.
uint32_t Utf8SequenceLength(const char* text);

// Writes the UTF-8 form of `code_point` to `out` and returns its byte count;
// writes nothing and returns 0 when `out` is null, `capacity` is smaller than
// the encoded length, or the code point is not below 0x10000.
inline uint32_t Utf8Encode(uint32_t code_point, char* out, uint32_t capacity) {
  if (out == nullptr || code_point > 0xFFFF) return 0;
  uint32_t length = Utf8EncodedLength(code_point);
  if (capacity < length) return 0;
  unsigned char* p = reinterpret_cast<unsigned char*>(out);
  if (length == 1) {
    p[0] = static_cast<unsigned char>(code_point);
  } else if (length == 2) {
    p[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
    p[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
  } else {
    p[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
    p[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
    p[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
  }
  return length;
}

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_UNICODE_H_

#include "libqeld/base/unicode.h"

namespace libqeld {
namespace base {

namespace {

// Bytes a sequence takes, by its lead byte.
uint32_t SequenceBytes(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  return 3;
}

// Decodes `bytes` bytes at `p`; the caller has checked that they are there.
uint32_t DecodeBytes(const unsigned char* p, uint32_t bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return (static_cast<uint32_t>(p[0] & 0x1F) << 6) | (p[1] & 0x3Fu);
    default:
      return (static_cast<uint32_t>(p[0] & 0x0F) << 12) |
             (static_cast<uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3Fu);
  }
}

}  // namespace

uint32_t UnicodeToUpper(uint32_t code_point) {
  return code_point < kUnicodeTableSize ? kUnicodeUpperTable[code_point] : code_point;
}

uint32_t UnicodeToLower(uint32_t code_point) {
  return code_point < kUnicodeTableSize ? kUnicodeLowerTable[code_point] : code_point;
}

uint32_t UnicodeFold(uint32_t code_point) {
  if (code_point < kUnicodeTableSize) return kUnicodeFoldTable[code_point];
  if (code_point < kUnicodeFullWidthBase || code_point > 0xFFFF) return code_point;
  uint32_t narrow = kUnicodeFullWidthTable[code_point - kUnicodeFullWidthBase];
  return narrow < kUnicodeTableSize ? kUnicodeFoldTable[narrow] : narrow;
}

uint32_t Utf8DecodeChar(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t bytes = SequenceBytes(p[0]);
  // Stop at the terminator rather than read past it.
  for (uint32_t i = 1; i < bytes; ++i) {
    if (p[i] == 0) return 0;
  }
  return DecodeBytes(p, bytes);
}

uint32_t Utf8Decode(const char* text, uint32_t available) {
  if (text == nullptr || available == 0) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t bytes = SequenceBytes(p[0]);
  if (bytes > available) return 0;
  return DecodeBytes(p, bytes);
}

uint32_t Utf8EncodedLength(uint32_t code_point) {
  if (code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  return 3;
}

uint32_t Utf8SequenceLength(const char* text) {
  return Utf8EncodedLength(Utf8DecodeChar(text));
}

uint32_t Utf8Encode(uint32_t code_point, char* out, uint32_t capacity) {
  if (out == nullptr || code_point > 0xFFFF) return 0;
  uint32_t length = Utf8EncodedLength(code_point);
  if (capacity < length) return 0;
  unsigned char* p = reinterpret_cast<unsigned char*>(out);
  switch (length) {
    case 1:
      p[0] = static_cast<unsigned char>(code_point);
      break;
    case 2:
      p[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
      p[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
      break;
    default:
      p[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
      p[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
      p[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
      break;
  }
  return length;
}

}  // namespace base
}  // namespace libqeld

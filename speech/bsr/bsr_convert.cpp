// Conversion members of the bsr_ helpers: widening and narrowing, numeric
// character references, UTF-16 <-> UTF-8 (one unit at a time, surrogates kept
// as lone units) and reading UTF-16 text lines.
#include <cstring>

#include "speech/bsr/bsr_string.h"

// Converts exactly count bytes; a zero byte doesn't end the copy and no terminator is added. Going
// through unsigned char keeps 0xE9 as 0x00E9, where a signed char would spread its sign into the
// high byte.
void bsr_Char2Word(const char* source, BsrWchar* destination, int32_t count) {
  if (source == nullptr || destination == nullptr) return;
  for (int32_t i = 0; i < count; ++i) destination[i] = static_cast<unsigned char>(source[i]);
}

void bsr_Unicode2Word(const BsrWchar* source, BsrWchar* destination, int32_t count) {
  if (source == nullptr || destination == nullptr || source == destination) return;
  for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
}

// Output is cut to capacity - 1 characters and terminated whenever capacity is at least 1, so a
// null source gives an empty string. With capacity 4, "abcdef" becomes "abc".
BsrWchar* bsr_Char2Unicode(const char* source, BsrWchar* destination, int32_t capacity) {
  if (destination == nullptr) return destination;
  if (capacity < 1) return destination;
  destination[0] = 0;
  if (capacity < 2 || source == nullptr) return destination;
  int32_t i = 0;
  for (; i < capacity - 1 && source[i] != 0; ++i) destination[i] = static_cast<unsigned char>(source[i]);
  destination[i] = 0;
  return destination;
}

void bsr_Unicode2Char(const BsrWchar* source, char* destination, int32_t capacity) {
  if (source == nullptr || destination == nullptr) return;
  for (int32_t i = 0; i < capacity - 1 && source[i] != 0; ++i) {
    destination[i] = static_cast<char>(source[i] & 0xFF);
  }
}

namespace numvoice {
// Unlike the global function of the same name, this one is bounded by count alone, so zero units
// are converted too.
void bsr_Unicode2Char(const BsrWchar* source, char* destination, int32_t count) {
  if (source == nullptr || destination == nullptr) return;
  for (int32_t i = 0; i < count; ++i) destination[i] = static_cast<char>(source[i] & 0xFF);
}
}  // namespace numvoice

// Printable ASCII is copied as it is; other units become hex references, so 0xE9 turns into
// "&(0xe9)". The text is terminated after each step, so stopping early for lack of room still
// leaves a valid string.
const char* bsr_UnicodeToNCR(const BsrWchar* source, char* destination, int32_t capacity) {
  if (destination == nullptr) return "";
  if (capacity < 1) return destination;
  destination[0] = 0;
  if (source == nullptr) return destination;
  int32_t written = 0;
  for (; *source != 0; ++source) {
    const BsrWchar u = *source;
    if (u >= 32 && u <= 126) {
      if (written + 1 >= capacity) break;
      destination[written++] = static_cast<char>(u);
      destination[written] = 0;
      continue;
    }
    char hex[12];
    bsr_itoa(u, hex, 16);
    const int32_t digits = bsr_strlen(hex);
    // A reference takes five fixed characters plus its digits, and >= keeps one more for the
    // terminator: "&(0xe9)" has 7 characters and needs capacity 8 from an empty start. One that
    // doesn't fit is left out whole.
    if (written + 5 + digits >= capacity) break;
    std::memcpy(destination + written, "&(0x", 4);
    std::memcpy(destination + written + 4, hex, static_cast<size_t>(digits));
    destination[written + 4 + digits] = ')';
    written += 5 + digits;
    destination[written] = 0;
  }
  return destination;
}

char* bsr_UTF16ToUTF8(const BsrWchar* source, int32_t count, char* destination, int32_t capacity) {
  if (destination == nullptr || capacity < 1) return nullptr;
  // Clearing the whole buffer supplies the terminator, because the loop never writes the last
  // byte.
  std::memset(destination, 0, static_cast<size_t>(capacity));
  if (source == nullptr) return destination;
  int32_t written = 0;
  // A negative count reads up to a zero unit; otherwise exactly count units are read and embedded
  // zeros become zero bytes.
  for (int32_t i = 0; count < 0 ? source[i] != 0 : i < count; ++i) {
    const uint32_t u = source[i];
    unsigned char bytes[4];
    int32_t k;
    if (u <= 0x7F) {
      bytes[0] = static_cast<unsigned char>(u);
      k = 1;
    } else if (u <= 0x7FF) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      k = 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Each half of a surrogate pair is encoded by itself in four bytes: 0xD83D becomes F0 8D A0
      // BD, which bsr_UTF8ToUTF16 turns back into 0xD83D.
      bytes[0] = 0xF0;
      bytes[1] = 0x8D;
      bytes[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      k = 4;
    } else {
      bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      k = 3;
    }
    // Room is checked for the whole sequence, so truncation never leaves half a character.
    if (written + k > capacity - 1) break;
    std::memcpy(destination + written, bytes, static_cast<size_t>(k));
    written += k;
  }
  return destination;
}

BsrWchar* bsr_UTF8ToUTF16(const char* source, int32_t count, BsrWchar* destination, int32_t capacity) {
  if (destination == nullptr || capacity < 1) return nullptr;
  std::memset(destination, 0, static_cast<size_t>(capacity) * sizeof(BsrWchar));
  if (source == nullptr) return destination;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
  const bool to_terminator = count < 0;
  int32_t written = 0;
  int32_t i = 0;
  while (written < capacity - 1) {
    if (to_terminator ? s[i] == 0 : i >= count) break;
    const uint32_t b = s[i];
    const int32_t k = b <= 0x7F ? 1 : b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
    if (!to_terminator && i + k > count) break;
    if (to_terminator) {
      // A sequence cut short by the terminator ends the text; reading on would
      // run past the end of the string.
      bool cut = false;
      // Once cut is true the || skips the read, so the loop never looks beyond the terminator.
      for (int32_t j = 1; j < k; ++j) cut = cut || s[i + j] == 0;
      if (cut) break;
    }
    uint32_t unit;
    if (k == 1) {
      unit = b;
    } else if (k == 2) {
      unit = (b - 0xC0) * 64 + (s[i + 1] - 0x80u);
    } else if (k == 3) {
      unit = (b - 0xE0) * 4096 + (s[i + 1] - 0x80u) * 64 + (s[i + 2] - 0x80u);
    } else {
      // Six bits are added per byte: F0 8D A0 BD gives ((0 * 64 + 13) * 64 + 32) * 64 + 61 =
      // 55357, which is 0xD83D.
      unit = (((b - 0xF0) * 64 + (s[i + 1] - 0x80u)) * 64 + (s[i + 2] - 0x80u)) * 64 + (s[i + 3] - 0x80u);
    }
    destination[written++] = static_cast<BsrWchar>(unit & 0xFFFF);
    i += k;
  }
  return destination;
}

// Units are read low byte first. A complete line returns its length without the line feed, which
// stays in the buffer before the terminator. A return of capacity means the buffer is full and has
// no terminator. A return of 0 covers null arguments, a failed or short read, and a line holding
// only a line feed.
int32_t ReadUtf16Line(BsrWchar* buffer, int32_t capacity, FILE* file) {
  if (buffer == nullptr || file == nullptr || capacity < 1) return 0;
  for (int32_t i = 0; i < capacity; ++i) {
    unsigned char bytes[2];
    if (std::fread(bytes, 1, 2, file) != 2) return 0;
    const BsrWchar unit = static_cast<BsrWchar>(bytes[0] | (bytes[1] << 8));
    buffer[i] = unit;
    if (unit == 10) {
      // A line feed in the last unit of the buffer leaves no room for the
      // terminator: the line counts as filling the buffer.
      if (i + 1 >= capacity) return capacity;
      buffer[i + 1] = 0;
      return i;
    }
  }
  return capacity;
}

/*
 * Writes values in the text form that BaseMessage reads: quoted strings, yes and no, decimal
 * numbers and keys with a colon. Everything ends in PutChar, one character at a time, and the
 * first status other than kParseDone stops the value and is returned. Characters put before a
 * failure are not taken back here, so the caller is left with a partial value. Numbers are first
 * formatted backwards in a small stack buffer.
 */
#include "libcommon/parsing/base_output_message.h"

#include <cstring>
#include <limits>

#include "libqeld/debug/error_line.h"

namespace libcommon {
namespace parsing {
namespace {

// Decimal digits of `magnitude` into the end of `buffer` (24 bytes), with a
// leading '-' when `negative`; answers the first character's index.
uint32_t FormatDecimal(uint64_t magnitude, bool negative, char (&buffer)[24]) {
  // Filled from the end, since the lowest digit comes out first. The longest results, 20 digits or
  // 19 digits with a sign, fit the 24 bytes.
  uint32_t at = sizeof(buffer);
  // The body runs at least once, so zero gives "0" rather than nothing.
  do {
    buffer[--at] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  if (negative) buffer[--at] = '-';
  return at;
}

// Negates in unsigned arithmetic, because the smallest int64_t has no positive counterpart: it
// gives 2^63 without signed overflow.
uint64_t Magnitude(int64_t value) {
  return value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// answered before the cast.
int64_t SaturatingFloatToInt64(float value) {
  // 2^63 is exactly representable in single precision.
  constexpr float kTwoTo63 = 9223372036854775808.0f;
  if (value != value) return 0;
  if (value >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  // The comparison is strict because -2^63 itself fits and converts exactly.
  if (value < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

int BaseOutputMessage::PutRaw(const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    int status_ck = PutChar(text[i]);
    if (status_ck != kParseDone) {
      QELD_ERROR_LINE(status_ck);
      return status_ck;
    }
  }
  return kParseDone;
}

// A null text writes nothing and succeeds.
int BaseOutputMessage::PutRaw(const char* text) {
  if (text == nullptr) return kParseDone;
  return PutRaw(text, static_cast<uint32_t>(std::strlen(text)));
}

// Escapes quotes, backslashes and newlines so that ReadString gets them back. The three bytes a"b
// go out as six, counting the outer quotes and one backslash. Other bytes pass unchanged, with no
// UTF-8 check.
int BaseOutputMessage::PutString(const char* text, uint32_t length) {
  int status_ck = PutChar('"');
  for (uint32_t i = 0; status_ck == kParseDone && i < length; ++i) {
    const char c = text[i];
    if (c == '"' || c == '\\') {
      status_ck = PutChar('\\');
      if (status_ck == kParseDone) status_ck = PutChar(c);
    } else if (c == '\n') {
      status_ck = PutChar('\\');
      if (status_ck == kParseDone) status_ck = PutChar('n');
    } else {
      status_ck = PutChar(c);
    }
  }
  if (status_ck == kParseDone) status_ck = PutChar('"');
  if (status_ck != kParseDone) {
    QELD_ERROR_LINE(status_ck);
    return status_ck;
  }
  return kParseDone;
}

// The key is written without quotes or escaping, so it has to consist of characters the reader
// accepts in a name.
int BaseOutputMessage::PutDictionaryKey(const String& key) {
  int status_ck = PutRaw(key);
  if (status_ck == kParseDone) status_ck = PutChar(':');
  if (status_ck != kParseDone) {
    QELD_ERROR_LINE(status_ck);
    return status_ck;
  }
  return kParseDone;
}

int BaseOutputMessage::PutDictionaryKey(const char* key) {
  int status_ck = PutRaw(key);
  if (status_ck == kParseDone) status_ck = PutChar(':');
  if (status_ck != kParseDone) {
    QELD_ERROR_LINE(status_ck);
    return status_ck;
  }
  return kParseDone;
}

int BaseOutputMessage::PutBoolean(bool value) { return value ? PutRaw("yes", 3) : PutRaw("no", 2); }

int BaseOutputMessage::PutInt64(int64_t value) {
  char buffer[24];
  uint32_t at = FormatDecimal(Magnitude(value), value < 0, buffer);
  int status_ck = PutRaw(buffer + at, static_cast<uint32_t>(sizeof(buffer)) - at);
  if (status_ck != kParseDone) {
    QELD_ERROR_LINE(status_ck);
    return status_ck;
  }
  return kParseDone;
}

// Widening to 64 bits keeps the value and its sign, so one formatter serves both sizes.
int BaseOutputMessage::PutInt32(int32_t value) {
  int status_ck = PutInt64(value);
  if (status_ck != kParseDone) {
    QELD_ERROR_LINE(status_ck);
    return status_ck;
  }
  return kParseDone;
}

int BaseOutputMessage::PutUint64(uint64_t value) {
  char buffer[24];
  uint32_t at = FormatDecimal(value, false, buffer);
  int status_ck = PutRaw(buffer + at, static_cast<uint32_t>(sizeof(buffer)) - at);
  if (status_ck != kParseDone) {
    QELD_ERROR_LINE(status_ck);
    return status_ck;
  }
  return kParseDone;
}

int BaseOutputMessage::PutUint32(uint32_t value) {
  int status_ck = PutUint64(value);
  if (status_ck != kParseDone) {
    QELD_ERROR_LINE(status_ck);
    return status_ck;
  }
  return kParseDone;
}

// Spends eight characters on sign, integer part and fraction, not counting the point: 3.25 gives
// "3.2500000". With eight or more characters before the point, nothing follows it, as in
// "12345678.".
int BaseOutputMessage::PutFloat(float value) {
  constexpr uint32_t kSignificantCharacters = 8;
  const int64_t integer = SaturatingFloatToInt64(value);
  char buffer[24];
  uint32_t at = FormatDecimal(Magnitude(integer), integer < 0, buffer);
  // An integer part of zero carries no sign, so -0.5 needs it added here. It counts as a
  // character, giving "-0.500000".
  if (integer == 0 && value < 0.0f) buffer[--at] = '-';
  const uint32_t written = static_cast<uint32_t>(sizeof(buffer)) - at;
  int status_ck = PutRaw(buffer + at, written);
  if (status_ck == kParseDone) status_ck = PutChar('.');
  const uint32_t fraction_digits = written <= kSignificantCharacters ? kSignificantCharacters - written : 0;
  if (status_ck == kParseDone && fraction_digits != 0) {
    int64_t scale = 1;
    // For 3.25 there are seven fraction digits and scale is 10000000; 32500000 minus 30000000
    // leaves 2500000.
    for (uint32_t i = 0; i < fraction_digits; ++i) scale *= 10;
    // The integer part has at most seven digits here, so neither product
    // leaves the 64-bit range.
    int64_t fraction = SaturatingFloatToInt64(static_cast<float>(scale) * value) - integer * scale;
    // The sign is already written before the integer part, so only the size of the fraction
    // matters.
    uint64_t digits = Magnitude(fraction);
    char text[kSignificantCharacters];
    // Fills every place from the right, which keeps leading zeros: a fraction of 500000 in seven
    // places becomes "0500000".
    for (uint32_t i = fraction_digits; i > 0; --i) {
      text[i - 1] = static_cast<char>('0' + digits % 10u);
      digits /= 10u;
    }
    status_ck = PutRaw(text, fraction_digits);
  }
  if (status_ck != kParseDone) {
    QELD_ERROR_LINE(status_ck);
    return status_ck;
  }
  return kParseDone;
}

}  // namespace parsing
}  // namespace libcommon

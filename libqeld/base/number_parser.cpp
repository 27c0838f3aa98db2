/*
 * Reads decimal numbers by hand from the front of a text and reports how far it got. Each public
 * function picks a limit, and for signed integers whether '+' is allowed, then hands over to
 * ParseSigned, ParseUnsigned or ParseFloatImpl, which read whole digits through ReadDigits. The
 * 32-bit forms parse at 64 bits and keep the low half. Results are zeroed before the text is
 * looked at, so a null text still leaves a defined value.
 */
#include "libqeld/base/number_parser.h"

namespace libqeld {
namespace base {
namespace {

// The NUL-terminated forms share the counted code with no length limit: the
// terminating NUL is not a digit, so it ends the number like any other
// character.
constexpr size_t kNoLimit = static_cast<size_t>(-1);

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from text[pos] while pos < limit, accumulated with wrap-around.
size_t ReadDigits(const char* text, size_t pos, size_t limit, uint64_t* accumulator) {
  uint64_t acc = 0;
  // The limit is tested before the character is read, so text[limit] is never touched.
  while (pos < limit && IsDigit(text[pos])) {
    acc = acc * 10u + static_cast<uint64_t>(text[pos] - '0');
    ++pos;
  }
  *accumulator = acc;
  return pos;
}

size_t ParseSigned(const char* text, size_t limit, bool accept_plus, int64_t* value) {
  *value = 0;
  // The sign test below reads text[0] without a limit check, so a length of 0 has to leave here.
  if (text == nullptr || limit == 0) {
    return 0;
  }
  size_t pos = 0;
  bool negative = false;
  if (text[0] == '-' || (accept_plus && text[0] == '+')) {
    negative = text[0] == '-';
    pos = 1;
  }
  uint64_t acc = 0;
  pos = ReadDigits(text, pos, limit, &acc);
  if (negative) {
    acc = 0u - acc;  // unsigned negation: wraps like two's complement
  }
  *value = static_cast<int64_t>(acc);
  // A sign counts as consumed even with no digit after it: "-x" returns 1 with value 0.
  return pos;
}

size_t ParseUnsigned(const char* text, size_t limit, uint64_t* value) {
  *value = 0;
  if (text == nullptr) {
    return 0;
  }
  return ReadDigits(text, 0, limit, value);
}

size_t ParseFloatImpl(const char* text, size_t limit, float* value) {
  *value = 0.0f;
  if (text == nullptr || limit == 0) {
    return 0;
  }
  size_t pos = 0;
  // The sign is kept aside and applied at the end: in "-.5" the integer part is 0 and could not
  // carry it.
  const bool negative = text[0] == '-';
  if (negative) {
    pos = 1;
  }
  uint64_t integer = 0;
  pos = ReadDigits(text, pos, limit, &integer);
  float result = static_cast<float>(integer);
  if (pos < limit && text[pos] == '.') {
    ++pos;
    // Only the first kMaxFractionDigits digits count, so the divisor stays
    // within 32 bits; later digits are below single precision anyway and are
    // consumed without effect.
    uint64_t fraction = 0;
    uint32_t divisor = 1;
    int digits = 0;
    while (pos < limit && IsDigit(text[pos])) {
      if (digits < kMaxFractionDigits) {
        fraction = fraction * 10u + static_cast<uint64_t>(text[pos] - '0');
        divisor *= 10u;
        ++digits;
      }
      ++pos;
    }
    // "1.25" arrives with integer 1, fraction 25 and divisor 100, giving 1 + 0.25. With no digit
    // after the point this adds 0 / 1.
    result = result + static_cast<float>(fraction) / static_cast<float>(divisor);
  }
  *value = negative ? -result : result;
  return pos;
}

}  // namespace

size_t ParseInt64(const char* text, int64_t* value) {
  return ParseSigned(text, kNoLimit, false, value);
}

size_t ParseInt32(const char* text, int32_t* value) {
  int64_t wide = 0;
  // "4294967297" is 2^32 + 1 and comes out as 1, with all 10 characters consumed.
  const size_t consumed = ParseSigned(text, kNoLimit, false, &wide);
  *value = static_cast<int32_t>(static_cast<uint32_t>(wide));
  return consumed;
}

size_t ParseUint64(const char* text, uint64_t* value) {
  return ParseUnsigned(text, kNoLimit, value);
}

size_t ParseUint32(const char* text, uint32_t* value) {
  uint64_t wide = 0;
  const size_t consumed = ParseUnsigned(text, kNoLimit, &wide);
  *value = static_cast<uint32_t>(wide);
  return consumed;
}

size_t ParseFloat(const char* text, float* value) { return ParseFloatImpl(text, kNoLimit, value); }

size_t ParseInt64(const char* text, size_t length, int64_t* value) {
  // Here "+7" consumes 2 characters and gives 7; the NUL-terminated form stops at the '+' and
  // returns 0.
  return ParseSigned(text, length, true, value);
}

size_t ParseInt32(const char* text, size_t length, int32_t* value) {
  int64_t wide = 0;
  const size_t consumed = ParseSigned(text, length, true, &wide);
  *value = static_cast<int32_t>(static_cast<uint32_t>(wide));
  return consumed;
}

size_t ParseUint64(const char* text, size_t length, uint64_t* value) {
  return ParseUnsigned(text, length, value);
}

size_t ParseUint32(const char* text, size_t length, uint32_t* value) {
  uint64_t wide = 0;
  const size_t consumed = ParseUnsigned(text, length, &wide);
  *value = static_cast<uint32_t>(wide);
  return consumed;
}

size_t ParseFloat(const char* text, size_t length, float* value) {
  return ParseFloatImpl(text, length, value);
}

}  // namespace base
}  // namespace libqeld

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "libqeld/base/number_parser.h"

namespace libqeld {
namespace base {
namespace {

// A counted case reads at most `length` characters of `text`; a NUL-terminated
// case (length kWhole) reads up to the terminator.
constexpr size_t kWhole = static_cast<size_t>(-1);

template <typename T>
struct Case {
  const char* text;
  size_t length;
  T value;
  size_t consumed;
};

std::string Describe(const char* text, size_t length) {
  std::string d = "\"" + std::string(text) + "\"";
  if (length != kWhole) {
    d += " length " + std::to_string(length);
  }
  return d;
}

template <typename T>
void ExpectValue(T actual, T expected, const std::string& what) {
  EXPECT_EQ(actual, expected) << what;
}

// Single precision: equal within a few units in the last place, same sign
// (so -0.0 is told from 0.0).
void ExpectValue(float actual, float expected, const std::string& what) {
  EXPECT_FLOAT_EQ(actual, expected) << what;
  EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << what;
}

// Runs each case through the NUL-terminated or the counted parser and checks
// the consumed count and the value (the out value starts as garbage).
template <typename T, typename Parsed = T, size_t N>
void ExpectCases(size_t (*whole)(const char*, Parsed*),
                 size_t (*counted)(const char*, size_t, Parsed*), const Case<T> (&cases)[N]) {
  for (const Case<T>& c : cases) {
    Parsed value = static_cast<Parsed>(99);
    const size_t consumed =
        c.length == kWhole ? whole(c.text, &value) : counted(c.text, c.length, &value);
    EXPECT_EQ(consumed, c.consumed) << Describe(c.text, c.length);
    ExpectValue(value, static_cast<Parsed>(c.value), Describe(c.text, c.length));
  }
}

TEST(NumberParserTest, Int32) {
  const Case<int32_t> kCases[] = {
      {"42abc", kWhole, 42, 2},
      {"-7", kWhole, -7, 2},
      {"-", kWhole, 0, 1},
      {"abc", kWhole, 0, 0},
      {"", kWhole, 0, 0},
      {"+15", kWhole, 0, 0},  // only '-' is a sign without a length
      {"2147483647", kWhole, 2147483647, 10},
      {"-2147483648", kWhole, INT32_MIN, 11},
      {"4294967297", kWhole, 1, 10},  // low 32 bits of the 64-bit value
      {"--1", kWhole, 0, 1},
      {"+15", 3, 15, 3},
      {"+15", 2, 1, 2},
      {"-15", 3, -15, 3},
      {"+15", 1, 0, 1},
      {"+15", 0, 0, 0},
      {"123456", 4, 1234, 4},
      {"12\0" "34", 5, 12, 2},
  };
  ExpectCases<int32_t>(ParseInt32, ParseInt32, kCases);
}

TEST(NumberParserTest, Int64) {
  const Case<int64_t> kCases[] = {
      {"42abc", kWhole, 42, 2},
      {"-7", kWhole, -7, 2},
      {"-", kWhole, 0, 1},
      {"9223372036854775807", kWhole, INT64_MAX, 19},
      {"-9223372036854775808", kWhole, INT64_MIN, 20},
      {"9223372036854775808", kWhole, INT64_MIN, 19},   // wraps
      {"18446744073709551617", kWhole, 1, 20},           // wraps past 2^64
      {"4294967297", kWhole, 4294967297LL, 10},          // wider than 32 bits
      {"+15", 3, 15, 3},
      {"-4294967297", 11, -4294967297LL, 11},
      {"+", 1, 0, 1},
      {"7", 0, 0, 0},
  };
  ExpectCases<int64_t>(ParseInt64, ParseInt64, kCases);
}

TEST(NumberParserTest, Unsigned) {
  const Case<uint64_t> kCases[] = {
      {"x1", kWhole, 0, 0},
      {"-1", kWhole, 0, 0},
      {"+1", kWhole, 0, 0},
      {"0", kWhole, 0, 1},
      {"007", kWhole, 7, 3},
      {"4294967295", kWhole, 4294967295u, 10},
      {"4294967296", kWhole, 4294967296u, 10},
      {"18446744073709551615", kWhole, UINT64_MAX, 20},
      {"18446744073709551616", kWhole, 0, 20},
      {"1234", 2, 12, 2},
      {"+1", 2, 0, 0},
      {"9", 0, 0, 0},
  };
  ExpectCases<uint64_t>(ParseUint64, ParseUint64, kCases);
  // The 32-bit form consumes the same and keeps the low 32 bits.
  ExpectCases<uint64_t, uint32_t>(ParseUint32, ParseUint32, kCases);
}

TEST(NumberParserTest, Float) {
  const Case<float> kCases[] = {
      {"3.25", kWhole, 3.25f, 4},
      {"1.2.3", kWhole, 1.2f, 3},
      {".5", kWhole, 0.5f, 2},
      {"-0", kWhole, -0.0f, 2},
      {"-2.5x", kWhole, -2.5f, 4},
      {"7.", kWhole, 7.0f, 2},
      {"-.75", kWhole, -0.75f, 4},
      {"12", kWhole, 12.0f, 2},
      {"abc", kWhole, 0.0f, 0},
      {"+1", kWhole, 0.0f, 0},
      {"-", kWhole, -0.0f, 1},
      {"+1", 2, 0.0f, 0},  // the counted form takes no '+' either
      {"3.25", 3, 3.2f, 3},
      {"3.25", 2, 3.0f, 2},
      {"-1.5", 4, -1.5f, 4},
      {"1.5", 0, 0.0f, 0},
  };
  ExpectCases<float>(ParseFloat, ParseFloat, kCases);
}

TEST(NumberParserTest, FloatIgnoresFractionDigitsBeyondNine) {
  struct LongFraction {
    const char* text;
    float value;
    size_t consumed;
  };
  // Before, the tenth fraction digit wrapped the 32-bit divisor and the value
  // came out many times too large.
  const LongFraction kCases[] = {
      {"0.1234567890", 0.123456789f, 12},
      {"0.12345678901", 0.123456789f, 13},
      {"1.0000000001x", 1.0f, 12},
      {"-2.99999999999999999999", -3.0f, 23},
      {"5.00000000000000000000000007", 5.0f, 28},
  };
  for (const auto& c : kCases) {
    float value = 0.0f;
    EXPECT_EQ(ParseFloat(c.text, &value), c.consumed) << c.text;
    EXPECT_FLOAT_EQ(value, c.value) << c.text;
    value = 0.0f;
    EXPECT_EQ(ParseFloat(c.text, std::strlen(c.text), &value), c.consumed) << c.text;
    EXPECT_FLOAT_EQ(value, c.value) << c.text;
  }
}

TEST(NumberParserTest, FloatUpToNineFractionDigitsIsExactSinglePrecision) {
  // integer part + fraction / 10^digits, all in single precision.
  float value = 0.0f;
  EXPECT_EQ(ParseFloat("0.123456789", &value), 11u);
  EXPECT_EQ(value, static_cast<float>(123456789u) / static_cast<float>(1000000000u));
  EXPECT_EQ(ParseFloat("17.000000005", &value), 12u);
  EXPECT_EQ(value, 17.0f + static_cast<float>(5u) / static_cast<float>(1000000000u));
}

TEST(NumberParserTest, NullTextConsumesNothing) {
  int32_t i32 = 1;
  int64_t i64 = 1;
  uint32_t u32 = 1;
  uint64_t u64 = 1;
  float f = 1.0f;
  EXPECT_EQ(ParseInt32(nullptr, &i32) + ParseInt64(nullptr, &i64) + ParseUint32(nullptr, &u32) +
                ParseUint64(nullptr, &u64) + ParseFloat(nullptr, &f),
            0u);
  EXPECT_EQ(ParseInt32(nullptr, 4, &i32) + ParseInt64(nullptr, 4, &i64) +
                ParseUint32(nullptr, 4, &u32) + ParseUint64(nullptr, 4, &u64) +
                ParseFloat(nullptr, 4, &f),
            0u);
  EXPECT_EQ(i32 + i64 + u32 + u64, 0);
  EXPECT_EQ(f, 0.0f);
}

}  // namespace
}  // namespace base
}  // namespace libqeld

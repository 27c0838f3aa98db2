#include "libqeld/base/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace libqeld {
namespace base {
namespace {

struct MapRow {
  uint32_t code_point;
  uint32_t expected;
};

TEST(UnicodeCaseTest, UpperRows) {
  const MapRow rows[] = {
      {'a', 'A'},        {0x00E9, 0x00C9}, {0x00FF, 0x0178}, {0x0131, 'I'},
      {0x00B5, 0x03BC},  {0x00DF, 's'},    {'A', 'A'},       {'1', '1'},
      {0x03C9, 0x03A9},  {0x0430, 0x0410}, {0x06FF, 0x06FF}, {1792, 1792},
      {0x4E2D, 0x4E2D},  {0xFF41, 0xFF41},
  };
  for (const MapRow& row : rows) {
    EXPECT_EQ(row.expected, UnicodeToUpper(row.code_point)) << std::hex << row.code_point;
  }
}

TEST(UnicodeCaseTest, LowerRows) {
  const MapRow rows[] = {
      {'A', 'a'},        {0x0130, 'i'},    {0x0178, 0x00FF}, {0x03A9, 0x03C9},
      {0x0410, 0x0430},  {0x00B5, 0x03BC}, {0x00DF, 's'},    {'a', 'a'},
      {0x00C9, 0x00E9},  {1792, 1792},     {0xFF21, 0xFF21},
  };
  for (const MapRow& row : rows) {
    EXPECT_EQ(row.expected, UnicodeToLower(row.code_point)) << std::hex << row.code_point;
  }
}

TEST(UnicodeFoldTest, FoldRows) {
  const MapRow rows[] = {
      // Case and diacritics.
      {'A', 'a'}, {0x00C0, 'a'}, {0x00C9, 'e'}, {0x00E9, 'e'}, {'z', 'z'}, {'5', '5'},
      {0x0391, 0x03B1}, {0x0386, 0x03B1}, {0x03AC, 0x03B1}, {0x03C2, 0x03C3},
      {0x0401, 0x0435}, {0x0451, 0x0435}, {0x0130, 'i'}, {0x0131, 'i'},
      // Ordinal indicators and letter variants.
      {0x00AA, 'a'}, {0x00BA, 'o'}, {0x00C6, 'a'}, {0x00E6, 'a'}, {0x00D8, 'o'},
      {0x00F8, 'o'}, {0x0152, 'o'}, {0x0153, 'o'}, {0x00DF, 's'}, {0x0141, 'l'},
      {0x0142, 'l'},
      // The short i keeps its breve.
      {0x0419, 0x0439}, {0x0439, 0x0439},
      // Arabic and Persian spellings.
      {0x0622, 0x0627}, {0x0623, 0x0627}, {0x0625, 0x0627}, {0x0629, 0x062A},
      {0x0649, 0x064A}, {0x06A9, 0x0643}, {0x06CC, 0x064A}, {0x0627, 0x0627},
      // Arabic-Indic digits.
      {0x0660, '0'}, {0x0661, '1'}, {0x0665, '5'}, {0x0669, '9'},
      // Outside the tables.
      {0x0700, 0x0700}, {0x4E2D, 0x4E2D}, {0xFEFF, 0xFEFF}, {0x10000, 0x10000},
      {0x1F600, 0x1F600},
      // Full-width and half-width forms.
      {0xFF41, 'a'}, {0xFF10, '0'}, {0xFFE6, 0x20A9}, {0xFFA1, 0x3131}, {0xFF00, 0xFF00},
      {0xFFFF, 0xFFFF},
      // A full-width capital folds like its ASCII letter.
      {0xFF21, 'a'},
  };
  for (const MapRow& row : rows) {
    EXPECT_EQ(row.expected, UnicodeFold(row.code_point)) << std::hex << row.code_point;
  }
}

TEST(UnicodeFoldTest, FullWidthTableRows) {
  const MapRow rows[] = {
      {0xFF21, 'A'},    {0xFF10, '0'},    {0xFF41, 'a'},    {0xFFE6, 0x20A9},
      {0xFFA1, 0x3131}, {0xFFA2, 0x3132}, {0xFF00, 0xFF00}, {0xFFFF, 0xFFFF},
  };
  for (const MapRow& row : rows) {
    EXPECT_EQ(row.expected, kUnicodeFullWidthTable[row.code_point - kUnicodeFullWidthBase])
        << std::hex << row.code_point;
  }
}

// Folding is what case-insensitive comparison rests on: a letter, its upper
// and lower partners and its fold must all fold alike.
TEST(UnicodeFoldTest, FoldIgnoresCaseAndIsStable) {
  for (uint32_t cp = 0; cp < kUnicodeTableSize; ++cp) {
    uint32_t folded = UnicodeFold(cp);
    EXPECT_EQ(folded, UnicodeFold(folded)) << std::hex << cp;
    uint32_t upper = UnicodeToUpper(cp);
    if (upper < kUnicodeTableSize) {
      EXPECT_EQ(folded, UnicodeFold(upper)) << std::hex << cp;
    }
    uint32_t lower = UnicodeToLower(cp);
    if (lower < kUnicodeTableSize) {
      EXPECT_EQ(folded, UnicodeFold(lower)) << std::hex << cp;
    }
  }
}

TEST(Utf8Test, DecodeRows) {
  struct Row {
    const char* bytes;
    uint32_t available;
    uint32_t expected;
  };
  const Row rows[] = {
      {"\xC3\xA9", 1, 0},           {"\xC3\xA9", 2, 0x00E9},     {"A", 1, 'A'},
      {"A", 0, 0},                  {"\xE2\x82\xAC", 2, 0},      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xEF\xBF\xBF", 3, 0xFFFF},  {"\xDF\xBF", 2, 0x07FF},     {"\x7F", 1, 0x7F},
      // A four-byte lead is read as a three-byte one.
      {"\xF0\x9F\x98\x80", 4, 0x07D8},
      // A stray continuation byte is taken as a three-byte lead.
      {"\x80\x80\x80", 3, 0},       {"\xA9\x81\x82", 3, 0x9042},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, Utf8Decode(row.bytes, row.available)) << row.bytes;
  }
  EXPECT_EQ(0u, Utf8Decode(nullptr, 3));
}

TEST(Utf8Test, DecodeCharStopsAtTheTerminator) {
  EXPECT_EQ(0u, Utf8DecodeChar(nullptr));
  EXPECT_EQ(0u, Utf8DecodeChar(""));
  EXPECT_EQ(0x00E9u, Utf8DecodeChar("\xC3\xA9"));
  EXPECT_EQ(0x20ACu, Utf8DecodeChar("\xE2\x82\xAC"));
  EXPECT_EQ(0x0800u, Utf8DecodeChar("\xF0\xA0\x80"));
  // A sequence cut short by the NUL gives 0. The buffers hold exactly the
  // bytes shown, so a read past the NUL is caught by the address sanitizer.
  const char cut_two[] = {'\xC3', '\0'};
  const char cut_three[] = {'\xE2', '\x82', '\0'};
  const char cut_three_early[] = {'\xE2', '\0'};
  EXPECT_EQ(0u, Utf8DecodeChar(cut_two));
  EXPECT_EQ(0u, Utf8DecodeChar(cut_three));
  EXPECT_EQ(0u, Utf8DecodeChar(cut_three_early));
}

TEST(Utf8Test, EncodedAndSequenceLengths) {
  const MapRow rows[] = {{0, 1},     {0x7F, 1},   {0x80, 2},    {0x7FF, 2},
                         {0x800, 3}, {0xFFFF, 3}, {0x10000, 3}};
  for (const MapRow& row : rows) {
    EXPECT_EQ(row.expected, Utf8EncodedLength(row.code_point)) << std::hex << row.code_point;
  }
  EXPECT_EQ(1u, Utf8SequenceLength("A"));
  EXPECT_EQ(2u, Utf8SequenceLength("\xC3\xA9"));
  EXPECT_EQ(3u, Utf8SequenceLength("\xE2\x82\xAC"));
}

TEST(Utf8Test, EncodeChecksCapacity) {
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(0u, Utf8Encode(0x20AC, out, 2));
  EXPECT_EQ('x', out[0]);
  ASSERT_EQ(3u, Utf8Encode(0x20AC, out, 3));
  EXPECT_EQ(0, std::memcmp(out, "\xE2\x82\xAC", 3));
  EXPECT_EQ('x', out[3]);
  EXPECT_EQ(0u, Utf8Encode('A', nullptr, 4));
  EXPECT_EQ(0u, Utf8Encode('A', out, 0));
  ASSERT_EQ(2u, Utf8Encode(0x00E9, out, 2));
  EXPECT_EQ(0, std::memcmp(out, "\xC3\xA9", 2));
  // Outside the engine's range: refused rather than written as a bad lead.
  EXPECT_EQ(0u, Utf8Encode(0x1F600, out, 4));
}

TEST(Utf8Test, EveryCodePointRoundTrips) {
  char out[3];
  for (uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
    uint32_t length = Utf8Encode(cp, out, sizeof(out));
    ASSERT_EQ(Utf8EncodedLength(cp), length) << std::hex << cp;
    ASSERT_EQ(cp, Utf8Decode(out, length)) << std::hex << cp;
    ASSERT_EQ(length, Utf8SequenceLength(out)) << std::hex << cp;
  }
}

}  // namespace
}  // namespace base
}  // namespace libqeld

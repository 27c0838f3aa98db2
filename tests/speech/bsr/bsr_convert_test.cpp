// The bsr_ conversions: the examples as tables, python3's codecs as the peer
// on valid BMP text, truncated input and the text-line reader.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/bsr/bsr_string.h"
#include "tests/speech/python_reference.h"
#include "tools/harness/scratch_dir.h"

namespace {


// Each row is converted both ways. The surrogate row fixes a peculiarity: 0xD83D takes four bytes,
// F0 8D A0 BD, where the usual three-byte pattern would give ED A0 BD; 0x4E2D and 0xFFFF do use
// three.
TEST(BsrUtf, UnitsToBytesAndBack) {
  struct Case {
    const char* name;
    std::vector<BsrWchar> units;
    std::string bytes;
  } cases[] = {
      {"ascii", {'a', 'Z'}, "aZ"},
      {"two_byte", {0x0416}, "\xD0\x96"},
      {"three_byte", {0x4E2D}, "\xE4\xB8\xAD"},
      {"lone_surrogate", {0xD83D}, "\xF0\x8D\xA0\xBD"},
      {"top", {0xFFFF}, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BsrWchar> source = c.units;
    // A count of -1 means "up to the terminator", so the units need one.
    source.push_back(0);
    char out[16];
    ASSERT_EQ(bsr_UTF16ToUTF8(source.data(), -1, out, sizeof(out)), out);
    EXPECT_EQ(std::string(out), c.bytes);
    BsrWchar back[8];
    ASSERT_EQ(bsr_UTF8ToUTF16(c.bytes.c_str(), -1, back, 8), back);
    EXPECT_EQ(std::vector<BsrWchar>(back, back + c.units.size()), c.units);
    EXPECT_EQ(back[c.units.size()], 0);
  }
}

TEST(BsrUtf, CapacityAndCountLimits) {
  const BsrWchar source[] = {'a', 'b', 0x00E9, 0};
  char out[8];
  std::memset(out, 'x', sizeof(out));
  // The capacity includes the terminator: 'a', 'b' and the zero fill 3 bytes, and the two bytes of
  // 0x00E9 no longer fit.
  bsr_UTF16ToUTF8(source, -1, out, 3);
  EXPECT_STREQ(out, "ab");
  bsr_UTF16ToUTF8(source, 1, out, sizeof(out));
  EXPECT_STREQ(out, "a");
  // With no room even for a terminator, or no buffer at all, the result is null instead of the
  // output pointer.
  EXPECT_EQ(bsr_UTF16ToUTF8(source, -1, out, 0), nullptr);
  EXPECT_EQ(bsr_UTF16ToUTF8(source, -1, nullptr, 8), nullptr);

  BsrWchar units[8];
  // A count that cuts a sequence ends the text before it.
  bsr_UTF8ToUTF16("a\xE4\xB8\xAD", 3, units, 8);
  EXPECT_EQ(units[0], 'a');
  EXPECT_EQ(units[1], 0);
  bsr_UTF8ToUTF16("abcdef", -1, units, 3);
  EXPECT_EQ(units[0], 'a');
  EXPECT_EQ(units[1], 'b');
  EXPECT_EQ(units[2], 0);
  EXPECT_EQ(bsr_UTF8ToUTF16("a", -1, units, 0), nullptr);
}

TEST(BsrUtf, TerminatorInsideATruncatedSequenceEndsTheText) {
  // The buffer holds a lead byte, the terminator, then bytes that must not be
  // read as the sequence's continuation.
  const char text[] = {'a', static_cast<char>(0xE4), 0, static_cast<char>(0x80), static_cast<char>(0x80), 0};
  BsrWchar units[8];
  bsr_UTF8ToUTF16(text, -1, units, 8);
  EXPECT_EQ(units[0], 'a');
  EXPECT_EQ(units[1], 0);
  // The same rule for a four-byte lead that has one valid continuation before the zero: nothing of
  // the sequence is converted, so the text is empty.
  const char four[] = {static_cast<char>(0xF0), static_cast<char>(0x8D), 0, 0};
  bsr_UTF8ToUTF16(four, -1, units, 8);
  EXPECT_EQ(units[0], 0);
}

TEST(BsrUtf, MatchesPythonCodecsOnValidBmpText) {
  harness::ScratchDir dir("bsr_utf_");
  std::mt19937 random(23);
  std::vector<BsrWchar> units;
  std::uniform_int_distribution<int> pick(1, 0xFFFD);
  while (units.size() < 4000) {
    // About one value in three is shifted down to 0xFF or less, which gives one- and two-byte
    // sequences. Zero is skipped because it would end the text early, and surrogates because
    // Python's codecs reject them.
    const int u = pick(random) >> (random() % 3 == 0 ? 8 : 0);  // plenty of short sequences
    if (u == 0 || (u >= 0xD800 && u <= 0xDFFF)) continue;
    units.push_back(static_cast<BsrWchar>(u));
  }
  std::vector<uint8_t> le;
  for (BsrWchar u : units) {
    // Written low byte first by hand, so the file is the same whatever the host's byte order.
    le.push_back(static_cast<uint8_t>(u & 0xFF));
    le.push_back(static_cast<uint8_t>(u >> 8));
  }
  ASSERT_TRUE(speech_test::WriteArray(dir.File("in16"), le));
  ASSERT_TRUE(speech_test::RunReference("utf utf16to8 " + dir.File("in16") + " " + dir.File("out8")));
  const std::vector<char> expected8 = speech_test::ReadArray<char>(dir.File("out8"));

  std::vector<BsrWchar> source = units;
  source.push_back(0);
  // A unit outside the surrogates takes at most three bytes; the extra one is for the terminator.
  std::vector<char> utf8(units.size() * 3 + 1);
  bsr_UTF16ToUTF8(source.data(), -1, utf8.data(), static_cast<int32_t>(utf8.size()));
  EXPECT_EQ(std::string(utf8.data()), std::string(expected8.begin(), expected8.end()));

  ASSERT_TRUE(speech_test::WriteArray(dir.File("in8"), expected8));
  ASSERT_TRUE(speech_test::RunReference("utf utf8to16 " + dir.File("in8") + " " + dir.File("out16")));
  const std::vector<uint16_t> expected16 = speech_test::ReadArray<uint16_t>(dir.File("out16"));
  std::vector<BsrWchar> back(units.size() + 1);
  // The bytes read from the file have no terminator, so their count is passed instead of -1.
  bsr_UTF8ToUTF16(expected8.data(), static_cast<int32_t>(expected8.size()), back.data(),
                  static_cast<int32_t>(back.size()));
  back.pop_back();
  EXPECT_EQ(back, std::vector<BsrWchar>(expected16.begin(), expected16.end()));
}

TEST(BsrConvert, WideningNarrowingAndReferences) {
  BsrWchar wide[8];
  // Capacity 4 leaves room for three units and the terminator, so 'z' is dropped. 0xE9 must stay
  // 0xE9: a signed char widened directly would give 0xFFE9.
  bsr_Char2Unicode("ab\xE9z", wide, 4);
  EXPECT_EQ(wide[0], 'a');
  EXPECT_EQ(wide[2], 0xE9);
  EXPECT_EQ(wide[3], 0);
  // A non-zero value first, so that the zero below can only come from the call, which with
  // capacity 1 writes just the terminator.
  wide[0] = 'q';
  bsr_Char2Unicode("ab", wide, 1);
  EXPECT_EQ(wide[0], 0);

  const BsrWchar source[] = {'h', 0x4E69, 'i', 0, 'x', 'y'};
  char narrow[8];
  // The dots show which bytes were written. Narrowing keeps the low byte, so 0x4E69 becomes 0x69,
  // 'i'.
  std::memset(narrow, '.', sizeof(narrow));
  bsr_Unicode2Char(source, narrow, 8);
  EXPECT_EQ(std::string(narrow, 4), "hii.");  // stops at the terminator, writes none
  std::memset(narrow, '.', sizeof(narrow));
  bsr_Unicode2Char(source, narrow, 3);
  EXPECT_EQ(std::string(narrow, 3), "hi.");
  std::memset(narrow, '.', sizeof(narrow));
  // The function of the same name in numvoice converts all six units, going past the zero, and
  // leaves the seventh byte alone.
  numvoice::bsr_Unicode2Char(source, narrow, 6);
  EXPECT_EQ(std::string(narrow, 7), std::string("hii\0xy.", 7));

  BsrWchar copy[4] = {0, 0, 0, 0};
  // The literal is split because "\xFFa" would be read as one longer hex escape.
  bsr_Char2Word("\xFF" "a", copy, 2);
  EXPECT_EQ(copy[0], 0xFF);
  EXPECT_EQ(copy[2], 0);
  bsr_Unicode2Word(source, copy, 3);
  EXPECT_EQ(copy[1], 0x4E69);

  struct NcrCase {
    std::vector<BsrWchar> units;
    int32_t capacity;
    const char* text;
  } ncr[] = {{{'A', 0x4E2D, 0}, 64, "A&(0x4e2d)"},
             {{'A', 0x4E2D, 0}, 10, "A"},
             {{'A', 0x4E2D, 0}, 11, "A&(0x4e2d)"},
             {{0x9, 'b', 0}, 64, "&(0x9)b"},
             {{'a', 'b', 0}, 2, "a"}};
  // "A&(0x4e2d)" is 10 characters, 11 with the terminator. Capacity 11 is therefore just enough,
  // while at 10 the reference is left out whole instead of being cut. The tab is also written as a
  // reference.
  for (const NcrCase& c : ncr) {
    SCOPED_TRACE(c.text);
    char out[64];
    EXPECT_STREQ(bsr_UnicodeToNCR(c.units.data(), out, c.capacity), c.text);
  }
  // A null buffer gives an empty string, not a null pointer.
  EXPECT_STREQ(bsr_UnicodeToNCR(ncr[0].units.data(), nullptr, 4), "");
}

TEST(BsrConvert, ReadsUtf16Lines) {
  harness::ScratchDir dir("bsr_lines_");
  const std::vector<BsrWchar> text = {'a', 'b', '\r', '\n', 'c', 'd', 'e', 'f', '\n', 'g'};
  std::vector<uint8_t> le;
  for (BsrWchar u : text) {
    le.push_back(static_cast<uint8_t>(u));
    le.push_back(static_cast<uint8_t>(u >> 8));
  }
  ASSERT_TRUE(speech_test::WriteArray(dir.File("lines"), le));
  FILE* file = fopen(dir.File("lines").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  BsrWchar buffer[8];
  EXPECT_EQ(ReadUtf16Line(buffer, 8, file), 3);  // the carriage return is counted
  EXPECT_EQ(buffer[3], '\n');
  EXPECT_EQ(buffer[4], 0);
  EXPECT_EQ(ReadUtf16Line(buffer, 3, file), 3);  // capacity first: no terminator
  EXPECT_EQ(buffer[2], 'e');
  // A line feed in the last unit: the buffer is full, nothing written past it.
  BsrWchar tight[3] = {0, 0, 0x7777};
  // This takes "f" and the line feed left by the call before. The result is 2, the full capacity
  // with the line feed counted, whereas the first call's 3 left it out.
  EXPECT_EQ(ReadUtf16Line(tight, 2, file), 2);
  EXPECT_EQ(tight[1], '\n');
  EXPECT_EQ(tight[2], 0x7777);
  // 'g' is still unread, but no line feed follows it, so the result is 0, the same as for a
  // capacity of 0.
  EXPECT_EQ(ReadUtf16Line(buffer, 8, file), 0);  // end of file inside the line
  EXPECT_EQ(ReadUtf16Line(buffer, 0, file), 0);
  fclose(file);
}

}  // namespace

/*
 * Checks conversion between UTF-8 bytes and UTF-16 units in both directions, including malformed
 * input, which yields U+FFFD instead of an error. A table of cases drives the first direction, and
 * hand-built unit sequences check the second. Lengths are passed explicitly, so a zero inside the
 * text is data and not an end.
 */
#include "support/java_text/java_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {
namespace java_text {
namespace {

struct Utf8Case {
  std::string utf8;
  std::vector<uint16_t> utf16;
};

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, Converts) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(c.utf16, Utf8ToUtf16(c.utf8.data(), c.utf8.size()));
}

// Ill-formed input gives one U+FFFD per rejected byte, so the three-byte surrogate gives three. A
// valid byte after a broken lead survives: C3 78 becomes FFFD, 'x'.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16Test,
    ::testing::Values(Utf8Case{"", {}}, Utf8Case{"Caf\xC3\xA9", {'C', 'a', 'f', 0xE9}},
                      Utf8Case{std::string("a\0b", 3), {'a', 0, 'b'}},
                      Utf8Case{"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},         // outside the BMP
                      Utf8Case{"\xC3", {0xFFFD}},                             // truncated
                      Utf8Case{"\xC3x", {0xFFFD, 'x'}},                       // broken sequence
                      Utf8Case{"\xC0\xAF", {0xFFFD, 0xFFFD}},                 // overlong
                      Utf8Case{"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},     // surrogate
                      Utf8Case{"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
                      Utf8Case{"\x80z", {0xFFFD, 'z'}}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return "case" + std::to_string(info.index); });

TEST(Utf16ToUtf8Test, PairsSurrogatesAndReplacesLoneOnes) {
  const std::vector<uint16_t> pair = {'x', 0xD83D, 0xDE00};
  EXPECT_EQ("x\xF0\x9F\x98\x80", Utf16ToUtf8(pair.data(), pair.size()));
  // A low surrogate with no high one before it, and a high one at the end with nothing after it.
  const std::vector<uint16_t> lone = {0xDE00, 'a', 0xD83D};
  // The literal is split before the a, which would otherwise be read as another hex digit of the
  // escape.
  EXPECT_EQ("\xEF\xBF\xBD" "a\xEF\xBF\xBD", Utf16ToUtf8(lone.data(), lone.size()));
  const std::vector<uint16_t> text = {0xE9, 0x20AC, 0};
  EXPECT_EQ(std::string("\xC3\xA9\xE2\x82\xAC\0", 6), Utf16ToUtf8(text.data(), text.size()));
}

}  // namespace
}  // namespace java_text
}  // namespace support

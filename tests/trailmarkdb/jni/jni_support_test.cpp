// The text conversions of the JNI layer: stored UTF-8 to the UTF-16 that
// NewString takes, and Java's UTF-16 back to standard UTF-8.
#include "trailmarkdb/jni/jni_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trailmarkdb_jni {
namespace {

// Each int is narrowed to one 16-bit unit, so a character outside the BMP has to be given as its
// two surrogates.
std::vector<jchar> Units(std::initializer_list<int> units) {
  return std::vector<jchar>(units.begin(), units.end());
}

// The length is passed explicitly, so a zero byte inside the text is converted like the others
// instead of ending it.
std::vector<jchar> FromUtf8(const std::string& bytes) {
  return Utf8ToUtf16(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(JniTextTest, WellFormedTextRoundTrips) {
  const struct {
    const char* what;
    std::string utf8;
    std::vector<jchar> utf16;
  } kCases[] = {
      {"empty", "", {}},
      {"ASCII with a zero byte", std::string("a\0b", 3), Units({'a', 0, 'b'})},
      {"two-byte", "\xC3\xA9", Units({0xE9})},
      {"three-byte CJK", "\xE6\x9D\xB1", Units({0x6771})},
      {"last BMP character", "\xEF\xBF\xBF", Units({0xFFFF})},
      {"outside the BMP", "\xF0\x9F\x90\x8E", Units({0xD83D, 0xDC0E})},
      {"highest code point", "\xF4\x8F\xBF\xBF", Units({0xDBFF, 0xDFFF})},
      {"mixed", "A\xC3\xA9\xF0\x9F\x8D\x8E" "z", Units({'A', 0xE9, 0xD83C, 0xDF4E, 'z'})},
  };
  // Each row is checked in both directions. For F0 9F 90 8E, which is U+1F40E, subtracting 0x10000
  // leaves 0xF40E; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x0E, give 0xDC0E.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.utf16, FromUtf8(c.utf8));
    CBString back = Utf16ToUtf8(c.utf16.data(), static_cast<jsize>(c.utf16.size()));
    EXPECT_EQ(c.utf8, std::string(back.data(), back.length()));
  }
}

TEST(JniTextTest, MalformedUtf8BecomesReplacementCharacters) {
  const jchar R = 0xFFFD;
  const struct {
    const char* what;
    std::string utf8;
    std::vector<jchar> utf16;
  } kCases[] = {
      // One replacement for the lead byte of a bad sequence, and one for
      // each continuation byte it leaves (the JNI layers' one rule).
      {"lone continuation byte", "a\x80z", Units({'a', R, 'z'})},
      {"overlong slash", "\xC0\xAF", Units({R, R})},
      {"overlong three-byte", "\xE0\x80\xAF", Units({R, R, R})},
      {"encoded surrogate (modified UTF-8)", "\xED\xA0\xBD\xED\xB0\x8E", Units({R, R, R, R, R, R})},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", Units({R, R, R, R})},
      {"truncated at the end", "ab\xF0\x9F\x90", Units({'a', 'b', R, R, R})},
      {"interrupted sequence", "\xE6\x9D" "A", Units({R, R, 'A'})},
      {"invalid lead bytes", "\xF8\xFF", Units({R, R})},
  };
  // Only one direction is checked, because a replaced byte cannot be recovered. The encoded
  // surrogate row holds D83D and DC0E as three bytes each; they are not joined into a character,
  // so all six bytes are replaced.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.utf16, FromUtf8(c.utf8));
  }
}

TEST(JniTextTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  // These three bytes are U+FFFD in UTF-8.
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::vector<jchar> utf16;
    std::string utf8;
  } kCases[] = {
      {"lone high", Units({'a', 0xD83D, 'b'}), "a" + replacement + "b"},
      {"lone low", Units({0xDC0E}), replacement},
      {"high at the end", Units({'x', 0xD83D}), "x" + replacement},
      {"reversed pair", Units({0xDC0E, 0xD83D}), replacement + replacement},
  };
  // A high surrogate joins only with a low one directly after it. In the reversed pair the low
  // unit comes first and the high one has no successor, so two replacements come out.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CBString utf8 = Utf16ToUtf8(c.utf16.data(), static_cast<jsize>(c.utf16.size()));
    EXPECT_EQ(c.utf8, std::string(utf8.data(), utf8.length()));
  }
}

}  // namespace
}  // namespace trailmarkdb_jni

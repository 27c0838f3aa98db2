/*
 * Checks a reversible scrambling that keeps the length, maps printable ASCII to printable ASCII
 * and passes other bytes through unchanged. Its running state starts from the length of the whole
 * text and is handed from one call to the next, which lets a text be scrambled in pieces.
 */
#include "plimsautil/text_scrambler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plimsautil {
namespace {

// Space counts as printable; tab, newline, 0x7f and bytes from 0x80 up do not.
bool IsPrintable(uint8_t c) { return c >= 0x20 && c <= 0x7e; }

// For an empty text, &out[0] is still valid: it refers to the string's terminator.
std::string Scrambled(const std::string& text) {
  std::string out(text.size(), '\0');
  Scramble(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<uint8_t*>(&out[0]),
           text.size());
  return out;
}

std::string Unscrambled(const std::string& text) {
  std::string out(text.size(), '\0');
  Unscramble(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<uint8_t*>(&out[0]),
             text.size());
  return out;
}

std::string AllBytes() {
  std::string text;
  for (int c = 0; c < 256; ++c) text += static_cast<char>(c);
  return text;
}

TEST(TextScramblerTest, RoundTripKeepsPrintablesPrintableAndCopiesTheRest) {
  const std::string texts[] = {
      "", "a", "http://example.invalid/stream?id=42&token=abc", std::string(300, 'x'),
      AllBytes(), "tab\there\nnewline \x7f del \xc3\xa9 utf-8",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const std::string scrambled = Scrambled(text);
    ASSERT_EQ(scrambled.size(), text.size());
    EXPECT_EQ(Unscrambled(scrambled), text);
    for (size_t k = 0; k < text.size(); ++k) {
      const auto plain = static_cast<uint8_t>(text[k]);
      const auto mapped = static_cast<uint8_t>(scrambled[k]);
      if (IsPrintable(plain)) {
        EXPECT_TRUE(IsPrintable(mapped)) << "byte " << k;
      } else {
        EXPECT_EQ(mapped, plain) << "byte " << k;
      }
    }
  }
  // A run of one letter does not stay a run.
  const std::string run = Scrambled(std::string(64, 'x'));
  EXPECT_NE(run.find_first_not_of(run[0]), std::string::npos);
  EXPECT_NE(Scrambled("password"), "password");
}

TEST(TextScramblerTest, StartDependsOnTheLength) {
  // The same prefix scrambles differently inside texts of different lengths.
  EXPECT_NE(Scrambled("abcdef").substr(0, 3), Scrambled("abcdefg").substr(0, 3));
  EXPECT_NE(ScrambleStartState(6), ScrambleStartState(7));
}

TEST(TextScramblerTest, ContinuingInPiecesEqualsOneScramble) {
  const std::string text = "The quick brown fox\n jumps over the lazy dog 0123456789";
  const std::string whole = Scrambled(text);
  std::vector<uint8_t> pieces(text.begin(), text.end());
  // The start state takes the length of the whole text, not of the first piece; otherwise the
  // result would differ from one call over everything.
  uint32_t state = ScrambleStartState(text.size());
  size_t done = 0;
  // The text has 55 bytes, so the pieces are 5, 0, 14 and 36. The empty piece must hand the state
  // on unchanged, and the last piece begins at the newline, the one unprintable byte, which leaves
  // a final count of 54.
  for (size_t piece : {size_t{5}, size_t{0}, size_t{14}, text.size() - 19}) {
    state = ScrambleContinue(pieces.data() + done, pieces.data() + done, piece, state);
    done += piece;
  }
  EXPECT_EQ(std::string(pieces.begin(), pieces.end()), whole);
  // The counter in the packed state counts the printable bytes.
  EXPECT_EQ(state >> 8, text.size() - 1);
}

}  // namespace
}  // namespace plimsautil

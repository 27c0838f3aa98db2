// Text normalisation: numbers, dates, clock times, ratios, percentages and
// money read as Chinese words by text type; punctuation runs; phrase breaks;
// merging of Chinese tokens; a full work stack.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/normalize.h"
#include "tools/testkit/speech/tts_lexicon.h"

namespace saytone {
namespace {

// The fixture owns a small lexicon and a work stack, and keeps the last result in out_ so that a
// test can look past the joined text. Say resets the stack, normalises one text and joins its
// tokens; Tokens then reads the same result one token at a time, so it has to follow Say.
// PhraseBreaks rewrites that result in place, which is why tokens and kinds are checked before it
// runs. One test swaps the stack for a tiny one to reach the failure path.
class Normalize : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.Add(u"好", "h-au3");
    table_.Add(u"美元", "m-Ei3 #-Uan2");
    table_.Add(u"我們", "#-uo3 m-en5");
    table_.Add(u"銀行", "#-in2 h-aN2");
    stack_ = new_stack(51200);
  }
  // Frees whichever stack stack_ holds at the end, including one that a test has put in its place.
  void TearDown() override { delete_stack(stack_); }
  // All tokens joined, marks included.
  std::u16string Say(const std::u16string& text, int32_t type = kTextAuto) {
    // Each text starts with an empty stack, so the cases in a table do not use up each other's
    // room.
    reset_stack(stack_);
    WordLexicon lex{table_.Access(), 0};
    int32_t n = NormalizeText(lex, stack_, reinterpret_cast<const BsrWchar*>(text.c_str()), type, &out_);
    std::u16string joined;
    // Tokens are read by pointer and length, so no terminator is relied on.
    for (int32_t i = 0; i < n; ++i) joined += std::u16string(reinterpret_cast<char16_t*>(out_.text[i]), out_.length[i]);
    return joined;
  }
  std::vector<std::u16string> Tokens() const {
    std::vector<std::u16string> t;
    for (int32_t i = 0; i < out_.count; ++i) t.emplace_back(reinterpret_cast<char16_t*>(out_.text[i]), out_.length[i]);
    return t;
  }
  testkit::TtsLexicon table_;
  Stack* stack_ = nullptr;
  NormText out_;
};

// Makes failure messages readable. Each 16-bit unit is encoded by itself in one to three bytes,
// enough for the characters used here: U+597D becomes E5 A5 BD.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST_F(Normalize, SpokenForms) {
  struct Case {
    std::u16string text;
    // The type decides the reading of the same characters: 12 is a number in automatic mode but
    // two digits in digit-by-digit mode, and 3/4 is a date automatically but two numbers under
    // kTextNumber.
    int32_t type;
    std::u16string spoken;
  };
  const Case cases[] = {
      {u"2010/03/03", kTextAuto, u"二零一零年三月三日"},
      {u"03/03/2010", kTextAuto, u"二零一零年三月三日"},
      {u"12:30 PM", kTextAuto, u"下午十二點三十分"},
      {u"9:05 am", kTextAuto, u"上午九點五分"},
      {u"10:20:30", kTextAuto, u"十點二十分三十秒"},
      {u"3/4", kTextAuto, u"三月四日"},
      {u"13/40", kTextAuto, u"四十分之十三"},
      {u"-3/4", kTextAuto, u"負四分之三"},   // the sign before the whole ratio
      {u"50%", kTextAuto, u"百分之五十"},
      {u"１２％", kTextAuto, u"百分之十二"},  // full-width symbols folded
      {u"1,234.5", kTextAuto, u"一千二百三十四點五"},
      {u"0123456", kTextAuto, u"零一二三四五六"},
      {u"12", kTextAuto, u"十二"},
      {u"20", kTextAuto, u"二十"},
      {u"35", kTextAuto, u"三五"},
      {u"1,005", kTextAuto, u"一千零五"},
      {u"10,050", kTextAuto, u"一萬零五十"},
      {u"100,000,000", kTextAuto, u"一億"},
      {u"100,010,000", kTextAuto, u"一億零一萬"},
      {u"12,345,678", kTextAuto, u"一千二百三十四萬五千六百七十八"},
      {u"1,000,000,000,000", kTextAuto, u"一兆"},
      {u"-5.5", kTextAuto, u"負五點五"},
      {u"$5", kTextAuto, u"五元"},
      {u"€5", kTextAuto, u"五歐元"},
      {u"£5", kTextAuto, u"五英鎊"},
      {u"¥5", kTextAuto, u"五日圓"},
      {u"5€", kTextAuto, u"五歐元"},
      {u"5美元", kTextAuto, u"五美元"},
      {u"$1,500美元", kTextAuto, u"一千五百美元"},
      {u"2010年", kTextAuto, u"二零一零年"},
      {u"15年", kTextAuto, u"十五年"},
      {u"2010", kTextDigitByDigit, u"二零一零"},
      {u"12", kTextDigitByDigit, u"一二"},
      {u"110", kTextDigitAlternative, u"夭夭零"},
      {u"-1.5", kTextDigitAlternative, u"負夭點五"},
      {u"12:30", kTextDigits, u"十二,三十"},
      {u"3/4", kTextNumber, u"三,四"},
      {u"2010/03/03", kTextDate, u"二零一零年三月三日"},
      {u"好??", kTextAuto, u"好?"},      // one sentence end
      {u"好,.", kTextAuto, u"好."},      // a sentence end replaces a breath mark
      {u"好.,", kTextAuto, u"好."},
      {u"好 ,", kTextAuto, u"好,"},      // a breath mark replaces a pause
      {u"好-_好", kTextAuto, u"好好"},   // silent marks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(Say(c.text, c.type)), Utf8(c.spoken)) << Utf8(c.text) << " type " << c.type;
  }
}

TEST_F(Normalize, NothingToSpeak) {
  // Marks with no word before them vanish here, whereas after a word one of them is kept.
  const std::u16string texts[] = {u"", u"   ", u"??", u"abc"};
  for (const std::u16string& t : texts) EXPECT_EQ(Say(t), u"") << Utf8(t);
}

TEST_F(Normalize, KindsAndPhraseBreaks) {
  Say(u"好,我們好.銀行 好");
  EXPECT_EQ(Tokens(), (std::vector<std::u16string>{u"好", u",", u"我們好", u".", u"銀行", u" ", u"好"}));
  EXPECT_EQ(out_.kind[1], kKindComma);
  EXPECT_EQ(out_.kind[3], kKindPeriod);
  EXPECT_EQ(out_.kind[5], kKindPause);
  EXPECT_EQ(PhraseBreaks(&out_), 3);
  // The three marks are gone from the list, so seven tokens have become four words.
  ASSERT_EQ(out_.count, 4);
  // Each word takes its break from the mark that followed it: 3 for the comma, 4 for the full
  // stop, 2 for the pause. The last word has no mark and also gets 2.
  EXPECT_EQ(std::vector<int32_t>(out_.brk, out_.brk + 4), (std::vector<int32_t>{3, 4, 2, 2}));
}

TEST_F(Normalize, ChineseTokensMerge) {
  // 三 個 (numeral and classifier), 好 好 (a doubled character).
  Say(u"我們有三個銀行,好好");
  std::vector<std::u16string> t = Tokens();
  // Looks for the merged token anywhere in the list, so the test does not depend on how the words
  // around it are divided.
  EXPECT_NE(std::find(t.begin(), t.end(), u"三個"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), u"好好"), t.end());
}

TEST_F(Normalize, FullStackEndsTheText) {
  // The fixture's stack is freed first because TearDown will see only the replacement.
  delete_stack(stack_);
  stack_ = new_stack(64);
  WordLexicon lex{table_.Access(), 0};
  std::u16string text = u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
  EXPECT_EQ(NormalizeText(lex, stack_, reinterpret_cast<const BsrWchar*>(text.c_str()), kTextAuto, &out_),
            kNormStackFull);
  // A failed call leaves no partial tokens behind.
  EXPECT_EQ(out_.count, 0);
}

}  // namespace
}  // namespace saytone

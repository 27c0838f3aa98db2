// The Chinese lexicon over test-built blocks (segmentation choices, tone
// table alternatives, surnames, hostile blocks) and the built-in blocks
// against Unihan.
#include "speech/lexbank/chi_pron_lex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "speech/lexbank/chi_phones.h"
#include "tests/speech/lexbank/lex_test_util.h"
#include "tools/testkit/speech/chinese_lexicon_writer.h"

namespace {

using namespace speech::lexbank;
using lextest::W;

// "zhong1" -> code, from the inventory.
std::vector<uint8_t> Syl(const std::string& pinyin_tone) {
  // The last character is the tone digit and has to go first, since PinyinToSyllable refuses a
  // spelling with a digit.
  std::string plain = pinyin_tone.substr(0, pinyin_tone.size() - 1);
  ChiSyllable s;
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one.
  EXPECT_TRUE(PinyinToSyllable(plain, &s)) << pinyin_tone;
  return testkit::ChineseSyllableCode(s.initial, s.final_phone, pinyin_tone.back() - '0');
}

// A word's reading is the codes of its syllables laid end to end, one per character.
std::vector<uint8_t> Syls(const std::vector<std::string>& list) {
  std::vector<uint8_t> out;
  for (const auto& p : list) {
    auto s = Syl(p);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// A test fills the spec members, calls Build and then queries the lexicon with Run. The written
// blocks stay in the fixture, so their bytes outlast each lexicon made from them. Build replaces
// them, so the old lexicon is destroyed before a second Build.
class ChineseBlocks : public ::testing::Test {
 protected:
  // Characters A..H stand in as U+4E00.. with simple readings.
  static constexpr char16_t kA = 0x4E00, kB = 0x4E01, kC = 0x4E02, kD = 0x4E03, kE = 0x4E04, kF = 0x4F00,
                            kG = 0x5005, kH = 0x5105;

  // Each character starts with one reading, so a sentence without words or tone entries has one
  // alternative. Tests may overwrite a reading before Build.
  void SetUp() override {
    const char* readings[] = {"ba1", "bi2", "bu3", "da4", "di1", "du2", "ga3", "ge4"};
    char16_t chars[] = {kA, kB, kC, kD, kE, kF, kG, kH};
    for (int i = 0; i < 8; ++i) spec_.characters[chars[i]] = Syl(readings[i]);
  }

  // The caller owns the result and destroys it through its function table. A null result means
  // that the blocks were refused.
  LexObject* Build() {
    single_ = testkit::WriteChineseSinglePron(spec_);
    tones_ = testkit::WriteChineseToneTable(tone_entries_);
    return ChiPronLexCreate(single_.data(), single_.size(), tones_.data(), tones_.size());
  }

  // Segmentation bytes and alternative strings (with tones) of a sentence.
  struct Result {
    // One value per character: the word's length at its first character and 0 at the others, so
    // {2, 0, 1} is a pair and then a single.
    std::vector<int> segmentation;
    std::vector<std::string> alternatives;
  };
  // Option 1 asks for the surname readings, 0 for the ordinary ones. An error count from num_pron
  // is negative, so the loop is skipped and the result stays empty.
  Result Run(LexObject* lex, const std::u16string& text, int option = 0) {
    std::vector<BsrWchar> w(text.begin(), text.end());
    w.push_back(0);
    Result r;
    int32_t n = lex->functions.num_pron(lex, w.data(), option);
    for (int32_t k = 0; k < n; ++k) {
      // A syllable takes two bytes in phones and in tones, so there is room for 32 syllables,
      // while seg holds 16 characters. Test sentences must stay within both.
      uint8_t phones[64], tones[64], seg[16];
      int32_t bytes = lex->functions.get_pron(lex, w.data(), k, phones, tones, seg, option);
      std::string s;
      // Even bytes are initials and odd bytes finals. The bound b + 1 < bytes also ends the loop
      // at once on a negative return.
      for (int32_t b = 0; b + 1 < bytes; b += 2) {
        // The tone digit comes from the final's slot: "b", "a" and 1 become "ba1".
        s += std::string(s.empty() ? "" : " ") + kChiPhoneNames[phones[b]] + kChiPhoneNames[phones[b + 1]] +
             std::to_string(tones[b + 1]);
        // The initial's tone slot is filled with 255, meaning no tone.
        EXPECT_EQ(tones[b], 255);
      }
      r.alternatives.push_back(s);
      // The segmentation is read from the first alternative only.
      if (k == 0) r.segmentation.assign(seg, seg + text.size());
    }
    return r;
  }

  testkit::ChineseLexiconSpec spec_;
  std::vector<testkit::ChineseToneEntry> tone_entries_;
  std::vector<uint8_t> single_, tones_;
};

TEST_F(ChineseBlocks, SegmentationPrefersFewerWordsThenReadingsThenEvenLengths) {
  // The rules apply in order. ABC as one word beats AB and C. AB|C and A|BC both have two words,
  // but AB has a second reading in the tone table, so A|BC wins. ABC|D and AB|CD tie on both
  // counts, and the even 2 + 2 wins.
  struct Case {
    const char* name;
    std::vector<testkit::ChineseWord> words;
    std::vector<testkit::ChineseToneEntry> tones;
    std::u16string text;
    std::vector<int> segmentation;
  } cases[] = {
      {"fewer words", {{{kA, kB}, Syls({"ba1", "bi2"})}, {{kA, kB, kC}, Syls({"ba1", "bi2", "bu3"})}}, {},
       {kA, kB, kC}, {3, 0, 0}},
      {"fewer readings",
       {{{kA, kB}, Syls({"ba1", "bi2"})}, {{kB, kC}, Syls({"bi2", "bu3"})}},
       {{{kA, kB}, {Syls({"ba4", "bi4"})}}},
       {kA, kB, kC},
       {1, 2, 0}},
      {"even lengths",
       {{{kA, kB, kC}, Syls({"ba1", "bi2", "bu3"})}, {{kA, kB}, Syls({"ba1", "bi2"})}, {{kC, kD}, Syls({"bu3", "da4"})}},
       {},
       {kA, kB, kC, kD},
       {2, 0, 2, 0}},
      {"unknown characters stay single", {}, {}, {kA, 0x9FA0, kB}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    // Words and tones are replaced for each case; the characters from SetUp stay.
    spec_.words = c.words;
    tone_entries_ = c.tones;
    LexObject* lex = Build();
    ASSERT_NE(lex, nullptr) << c.name;
    EXPECT_EQ(Run(lex, c.text).segmentation, c.segmentation) << c.name;
    // This must come before the next Build, which rewrites the blocks.
    lex->functions.destroy(lex);
  }
}

TEST_F(ChineseBlocks, ToneTableAddsAlternativesUpToEight) {
  spec_.words = {{{kA, kB}, Syls({"ba1", "bi2"})}};
  // The word AB gets one extra reading and C two, so there are 2 x 3 = 6 alternatives.
  tone_entries_ = {{{kA, kB}, {Syls({"ba4", "bi4"})}}, {{kC}, {Syls({"bu1"}), Syls({"bu4"})}}};
  LexObject* lex = Build();
  ASSERT_NE(lex, nullptr);
  Result r = Run(lex, {kA, kB, kC});
  // The first word varies fastest: both readings of AB are listed before C moves to its next one.
  // A word's own reading precedes those of the tone table.
  EXPECT_EQ(r.alternatives, (std::vector<std::string>{"ba1 bi2 bu3", "ba4 bi4 bu3", "ba1 bi2 bu1",
                                                       "ba4 bi4 bu1", "ba1 bi2 bu4", "ba4 bi4 bu4"}));
  // Four polyphonic characters: never more than 8.
  tone_entries_ = {{{kD}, {Syls({"da1"}), Syls({"da2"})}}, {{kE}, {Syls({"di2"}), Syls({"di3"})}},
                   {{kF}, {Syls({"du1"})}}, {{kG}, {Syls({"ga1"}), Syls({"ga2"})}}};
  lex->functions.destroy(lex);
  lex = Build();
  // With their own readings the characters have 3, 3, 2 and 3, which would make 54 combinations; 8
  // are given.
  EXPECT_EQ(Run(lex, {kD, kE, kF, kG}).alternatives.size(), 8u);
  lex->functions.destroy(lex);
}

TEST_F(ChineseBlocks, UnknownTextAndOutputs) {
  LexObject* lex = Build();
  ASSERT_NE(lex, nullptr);
  auto unknown = W("xyz");
  // Text without a known character has 0 alternatives, and asking for one gives -1. An empty text
  // has its own code, -11.
  EXPECT_EQ(lex->functions.num_pron(lex, unknown.data(), 0), 0);
  EXPECT_EQ(lex->functions.get_pron(lex, unknown.data(), 0, nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(lex->functions.num_pron(lex, W("").data(), 0), -11);
  std::vector<BsrWchar> text = {kA, kD, 0};
  char out[64];
  // The return value is the length without the terminator: "b a1 d a4" has 9 characters.
  EXPECT_EQ(lex->functions.pron_string(lex, text.data(), 0, out, 0, 1), 9);
  EXPECT_STREQ(out, "b a1 d a4");
  // A null buffer only measures. The last argument 0 leaves out the two tone digits, so 9 becomes
  // 7.
  EXPECT_EQ(lex->functions.pron_string(lex, text.data(), 0, nullptr, 0, 0), 7);
  EXPECT_EQ(lex->functions.is_legal_char(lex, kA), 1);
  // A refused character gives -1, not 0.
  EXPECT_EQ(lex->functions.is_legal_char(lex, u'a'), -1);
  // The leading x is dropped, "xy" between the two characters becomes one space, and the final z
  // leaves a space at the end: four units in all.
  std::vector<BsrWchar> mixed = {u'x', kA, u'x', u'y', kB, u'z', 0};
  BsrWchar normal[16];
  // Other characters after an accepted one become one space; leading ones go.
  EXPECT_EQ(lex->functions.normalise(lex, mixed.data(), normal, 0), 4);
  EXPECT_EQ(std::vector<BsrWchar>(normal, normal + 4), (std::vector<BsrWchar>{kA, u' ', kB, u' '}));
  lex->functions.destroy(lex);
}

TEST_F(ChineseBlocks, SurnameMode) {
  // The surname reading ge2 differs from the ordinary ba1, so the result shows which table was
  // used.
  spec_.surname_characters = {{kA, Syl("ge2")}};
  spec_.two_character_surnames = {{kC, kD}};
  spec_.words = {{{kC, kD}, Syls({"bu3", "da4"})}};
  tone_entries_ = {{{kC, kD}, {Syls({"bu4", "da1"})}}, {{kA}, {Syls({"ba4"})}}};
  LexObject* lex = Build();
  ASSERT_NE(lex, nullptr);
  // In surname mode ge2 replaces both the ordinary reading and the tone table's ba4, leaving one
  // alternative.
  EXPECT_EQ(Run(lex, {kA, kB}, 1).alternatives, (std::vector<std::string>{"ge2 bi2"}));
  EXPECT_EQ(Run(lex, {kA, kB}, 0).alternatives, (std::vector<std::string>{"ba1 bi2", "ba4 bi2"}));
  // A two-character surname keeps its one reading.
  EXPECT_EQ(Run(lex, {kC, kD, kB}, 1).alternatives, (std::vector<std::string>{"bu3 da4 bi2"}));
  // Without surname mode the tone table's second reading of the pair counts again.
  EXPECT_EQ(Run(lex, {kC, kD, kB}, 0).alternatives.size(), 2u);
  lex->functions.destroy(lex);
}

// The third-tone rule rewrites the last sentence's alternatives word by word.
TEST_F(ChineseBlocks, ThirdToneRewrite) {
  // B is moved to a third tone so that three of them can stand in a row.
  spec_.characters[kB] = Syl("bi3");
  // CGB is listed as a word of its own, so that sentence is one word with three third tones, while
  // CG alone takes the entry with the tone table alternative.
  spec_.words = {{{kC, kG}, Syls({"bu3", "ga3"})},
                 {{kC, kG, kB}, Syls({"bu3", "ga3", "bi3"})},
                 {{kA, kB}, Syls({"ba1", "bi3"})}};
  tone_entries_ = {{{kC, kG}, {Syls({"bu3", "ga4"})}}};
  LexObject* lex = Build();
  ASSERT_NE(lex, nullptr);
  struct Case {
    const char* name;
    std::u16string text;
    // Any value but 1 applies the rule.
    int32_t flag;
    std::vector<std::string> alternatives;
  } cases[] = {
      {"two thirds", {kC, kG}, 0, {"bu2 ga3", "bu3 ga4"}},
      // From the last syllable back: the middle one turns first, so the
      // first no longer precedes a third tone.
      {"three thirds", {kC, kG, kB}, 0, {"bu3 ga2 bi3"}},
      {"not across words", {kB, kC}, 0, {"bi3 bu3"}},
      {"word after a word", {kA, kB, kC, kG}, 0, {"ba1 bi3 bu2 ga3", "ba1 bi3 bu3 ga4"}},
      {"any flag but 1", {kC, kG}, 7, {"bu2 ga3", "bu3 ga4"}},
      {"flag 1 leaves it", {kC, kG}, 1, {"bu3 ga3", "bu3 ga4"}},
  };
  for (const Case& c : cases) {
    // The rewrite works on the alternatives kept from the last sentence, so the sentence has to be
    // read first.
    Run(lex, c.text);
    EXPECT_EQ(ChiPronLexThirdTone(lex, c.flag), 0) << c.name;
    // Reading the same text again returns the rewritten alternatives instead of working them out
    // anew. In "bu3 ga3" the first syllable turns to tone 2; in "bu3 ga4" no third tone follows,
    // so it stays.
    EXPECT_EQ(Run(lex, c.text).alternatives, c.alternatives) << c.name;
    Run(lex, u"\u4e02");  // another sentence: the next case starts afresh
  }
  // A null lexicon gives its own error code.
  EXPECT_EQ(ChiPronLexThirdTone(nullptr, 0), -7);
  lex->functions.destroy(lex);
}

TEST_F(ChineseBlocks, HostileBlocksAreRefused) {
  // Well-formed blocks are written once, and each case then changes a few bytes in a copy, so a
  // refusal can come from that change alone.
  single_ = testkit::WriteChineseSinglePron(spec_);
  tones_ = testkit::WriteChineseToneTable({});
  struct Case {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    bool tone_table;
  } cases[] = {
      {"magic", 0, {0xAB}, false},
      {"character count", 4, {0xFF, 0xFF}, false},
      {"bucket index offset", 20, {0xF0, 0xFF}, false},
      {"two-character words offset", 40, {0xFF, 0xFF, 0xFF, 0x7F}, false},
      {"tone table text", 0, {'X'}, true},
      {"section offset", 16, {0xFF, 0xFF, 0, 0}, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> single = single_, tones = tones_;
    std::vector<uint8_t>& target = c.tone_table ? tones : single;
    // Offset plus length must lie inside the block, as std::copy does not check it.
    std::copy(c.bytes.begin(), c.bytes.end(), target.begin() + c.offset);
    EXPECT_EQ(ChiPronLexCreate(single.data(), single.size(), tones.data(), tones.size()), nullptr) << c.name;
  }
  // The block is whole but its stated size is 40, which ends before the field at offset 40 that a
  // case above changes.
  EXPECT_EQ(ChiPronLexCreate(single_.data(), 40, tones_.data(), tones_.size()), nullptr);
}

TEST(ChineseTone, ReaderCodes) {
  // The block holds a single entry of two characters with one reading, so each wrong request below
  // fails for one reason.
  std::vector<uint8_t> block = testkit::WriteChineseToneTable({{u"ab", {Syls({"ba1", "bi1"})}}});
  ChiLexMP reader;
  ASSERT_TRUE(reader.Open(block.data(), block.size()));
  std::vector<BsrWchar> ab = {u'a', u'b'}, ac = {u'a', u'c'};
  uint8_t out[8];
  EXPECT_EQ(reader.ReadingCount(ab.data(), 2), 1);
  EXPECT_EQ(reader.Reading(ab.data(), 2, 0, out), 0);
  // Index 0 is the only reading, so index 1 is out of range.
  EXPECT_EQ(reader.Reading(ab.data(), 2, 1, out), kChiErrPronIndex);
  // Three misses are told apart: a key missing among those of its length, a length without entries
  // in this block, and a length the reader does not accept.
  EXPECT_EQ(reader.Reading(ac.data(), 2, 0, out), kChiErrNotInSection);
  EXPECT_EQ(reader.Reading(ab.data(), 1, 0, out), kChiErrNoSection);
  EXPECT_EQ(reader.Reading(ab.data(), 5, 0, out), kChiErrBadLength);
  // The count of a missing key is 0, not an error code.
  EXPECT_EQ(reader.ReadingCount(ac.data(), 2), 0);
}

TEST(ChinesePinyin, SyllableTable) {
  // "#" is the initial of syllables that start without a consonant. One written letter can mean
  // several phones: the i of "shi", "zi" and "yi" gives Y, y and i, and the u of "qu" is U while
  // that of "wu" is u.
  struct Case {
    const char* pinyin;
    const char* initial;
    const char* final_phone;
  } cases[] = {
      {"zhong", "Z", "oN"}, {"xing", "T", "iN"}, {"qu", "<", "U"},    {"jue", "j", "UE"}, {"lv", "l", "U"},
      {"nüe", "n", "UE"},   {"lue", "l", "UE"},  {"shi", "S", "Y"},   {"zi", "z", "y"},   {"yi", "#", "i"},
      {"wu", "#", "u"},     {"yuan", "#", "Uan"}, {"er", "#", "er"},  {"gui", "g", "uEi"}, {"liu", "l", "iou"},
      {"xiong", "T", "ioN"}, {"hang", "h", "aN"}, {"weng", "#", "ueN"}, {"ri", "R", "Y"},  {"chi", "C", "Y"},
      {"si", "s", "y"},     {"qi", "<", "i"},    {"ê", "#", "E"},
  };
  for (const Case& c : cases) {
    ChiSyllable s;
    ASSERT_TRUE(PinyinToSyllable(c.pinyin, &s)) << c.pinyin;
    EXPECT_STREQ(kChiPhoneNames[s.initial], c.initial) << c.pinyin;
    EXPECT_STREQ(kChiPhoneNames[s.final_phone], c.final_phone) << c.pinyin;
  }
  // Refused are strings that are no syllable of the inventory, the empty string, and "ri2", whose
  // tone digit must be removed by the caller.
  for (const char* outside : {"hm", "ng", "m", "zhx", "", "bong", "fi", "ri2"}) {
    ChiSyllable s;
    EXPECT_FALSE(PinyinToSyllable(outside, &s)) << outside;
  }
}

// The spelling of every syllable of the inventory reads back as that
// syllable: the lexicon's readings and the inventory the voice is cut for
// are one.
TEST(ChinesePinyin, InventorySpellingsReadBack) {
  // The inventory size is pinned, so adding or dropping a syllable has to be done here as well.
  ASSERT_EQ(ChiSyllableInventory().size(), 417u);
  for (const ChiSyllable& syllable : ChiSyllableInventory()) {
    std::string pinyin = SyllablePinyin(syllable);
    ChiSyllable back;
    ASSERT_TRUE(PinyinToSyllable(pinyin, &back)) << pinyin;
    EXPECT_EQ(back.initial, syllable.initial) << pinyin;
    EXPECT_EQ(back.final_phone, syllable.final_phone) << pinyin;
  }
  // The phone U is spelled u after "<" and v after n, where "nu" would mean another syllable. A
  // pair outside the inventory has an empty spelling.
  EXPECT_EQ(SyllablePinyin({ChiPhoneIndex("<"), ChiPhoneIndex("U")}), "qu");
  EXPECT_EQ(SyllablePinyin({ChiPhoneIndex("n"), ChiPhoneIndex("U")}), "nv");
  EXPECT_EQ(SyllablePinyin({ChiPhoneIndex("b"), ChiPhoneIndex("oN")}), "");
}

// Each test gets its own lexicon over the built-in blocks.
class BuiltInChinese : public ::testing::Test {
 protected:
  void SetUp() override { lex_ = ChiPronLexCreateBuiltIn(); }
  void TearDown() override { lex_->functions.destroy(lex_); }
  // The first call measures with a null buffer and the second writes. The string has one extra
  // place for the terminator, which the resize takes off again.
  std::string String(const std::string& text, int index = 0) {
    auto w = W(text);
    int32_t n = lex_->functions.pron_string(lex_, w.data(), index, nullptr, 0, 1);
    // A negative return is an error code and must not be used as a size.
    if (n < 0) return "error";
    std::string s(n + 1, '\0');
    lex_->functions.pron_string(lex_, w.data(), index, s.data(), 0, 1);
    s.resize(n);
    return s;
  }
  LexObject* lex_ = nullptr;
};

// 行 shows that the word decides the reading: "h aN2" in 银行 but "T iN2" in 行人.
TEST_F(BuiltInChinese, WordsReadTheirOwnReadings) {
  EXPECT_EQ(String("银行"), "# in2 h aN2");
  EXPECT_EQ(String("行人"), "T iN2 R en2");
  EXPECT_EQ(String("重要"), "Z oN4 # iau4");
  EXPECT_EQ(String("我们打开音乐"), "# uo3 m en5 d a3 k ai1 # in1 # UE4");
  EXPECT_EQ(String("还是"), "h ai2 S Y4");
}

// Characters picked at random read Unihan's first kMandarin reading.
TEST_F(BuiltInChinese, RandomCharactersReadUnihansFirstReading) {
  // The error output is discarded, so a missing file just gives no lines and the test is skipped
  // below.
  std::string command = std::string("bzcat '") + LEXBANK_UNIHAN_READINGS + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::pair<BsrWchar, std::string>> chars;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    unsigned cp;
    char field[32], value[256];
    // A data line has three fields separated by tabs; comments and blank lines do not yield all
    // three. The widths in the format keep each field inside its array.
    if (std::sscanf(line, "U+%X\t%31s\t%255[^\t\n]", &cp, field, value) != 3) continue;
    // Code points above 0xFFFF do not fit one BsrWchar.
    if (cp > 0xFFFF || std::strcmp(field, "kMandarin") != 0) continue;
    std::string first(value);
    // The readings are separated by spaces. With a single reading, find returns npos and substr
    // keeps the whole value.
    first = first.substr(0, first.find(' '));
    chars.push_back({static_cast<BsrWchar>(cp), first});
  }
  pclose(pipe);
  if (chars.empty()) GTEST_SKIP() << "no Unihan readings";
  // Tone marks to digits.
  const std::pair<const char*, std::string> marks[] = {
      {"ā", "a1"}, {"á", "a2"}, {"ǎ", "a3"}, {"à", "a4"}, {"ē", "e1"}, {"é", "e2"}, {"ě", "e3"}, {"è", "e4"},
      {"ī", "i1"}, {"í", "i2"}, {"ǐ", "i3"}, {"ì", "i4"}, {"ō", "o1"}, {"ó", "o2"}, {"ǒ", "o3"}, {"ò", "o4"},
      {"ū", "u1"}, {"ú", "u2"}, {"ǔ", "u3"}, {"ù", "u4"}, {"ǖ", "ü1"}, {"ǘ", "ü2"}, {"ǚ", "ü3"}, {"ǜ", "ü4"}};
  // The fixed seed draws the same characters on each run over the same data.
  std::mt19937 random(2026);
  int checked = 0;
  for (int i = 0; i < 1000; ++i) {
    const auto& [c, reading] = chars[random() % chars.size()];
    std::string plain;
    // A reading without a tone mark has the neutral tone, 5.
    int tone = 5;
    // A marked vowel is replaced by its plain letter and sets the tone; other bytes are copied one
    // at a time. "zhōng" becomes "zhong" with tone 1.
    for (size_t k = 0; k < reading.size();) {
      bool hit = false;
      for (const auto& [mark, repl] : marks) {
        // A mark is several bytes in UTF-8, so it is compared and skipped as a whole.
        size_t n = std::strlen(mark);
        if (reading.compare(k, n, mark) == 0) {
          // The last character of the replacement is the digit; what remains may be the two bytes
          // of "ü".
          plain += repl.substr(0, repl.size() - 1);
          tone = repl.back() - '0';
          k += n;
          hit = true;
          break;
        }
      }
      if (!hit) plain += reading[k++];
    }
    ChiSyllable s;
    if (!PinyinToSyllable(plain, &s)) continue;  // outside the inventory: left out
    std::vector<BsrWchar> text = {c, 0};
    uint8_t phones[4], tones[4], seg[2];
    // One syllable is two bytes. ASSERT stops here on another length, before the arrays are read.
    ASSERT_EQ(lex_->functions.get_pron(lex_, text.data(), 0, phones, tones, seg, 0), 2) << reading;
    EXPECT_EQ(phones[0], s.initial) << reading;
    EXPECT_EQ(phones[1], s.final_phone) << reading;
    EXPECT_EQ(tones[1], tone) << reading;
    ++checked;
  }
  // Readings outside the inventory are skipped, so this keeps the test from passing with hardly
  // anything compared.
  EXPECT_GT(checked, 900);
}

}  // namespace

// Word segmentation (each chunk filter deciding a case of its own) and word
// pronunciation (tone changes of 一 and 不, third-tone pairs across pieces,
// surname mode, syllables the inventory lacks) over a table-driven lexicon.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/saytone_tables.h"
#include "speech/saytone/words.h"
#include "tools/testkit/speech/tts_lexicon.h"

namespace saytone {
namespace {

const BsrWchar* W(const std::u16string& s) { return reinterpret_cast<const BsrWchar*>(s.c_str()); }

TEST(SyllableInventory, NamesAndCodesAgree) {
  EXPECT_STREQ(ch_sylnames[0], "sil");
  EXPECT_EQ(ch_sylnames[kPhoneCount], nullptr);
  for (int32_t j = 1; j <= kSyllableCount; ++j) {
    std::string name = ch_sylnames[j];
    size_t dash = name.find('-');
    ASSERT_NE(dash, std::string::npos) << name;
    auto phone = [](const std::string& n) {
      for (int i = 0; i < kLexiconPhoneCount; ++i) {
        if (n == kChiPhoneNames[i]) return i;
      }
      return -1;
    };
    int initial = phone(name.substr(0, dash));
    int final = phone(name.substr(dash + 1));
    EXPECT_EQ(k_nCi2SylTable[j - 1], initial * 100 + final - 101) << name;
    EXPECT_EQ(SyllableNumber(initial, final), j) << name;
  }
  EXPECT_EQ(SyllableNumber(20, 13), 0);  // b with the apical vowel: not a syllable
}

struct SegmentCase {
  const char* what;
  std::vector<std::u16string> words;
  std::u16string run;
  int32_t first;
};

TEST(Segmenter, EachStepDecides) {
  // 甲乙丙丁戊 are plain characters; 的 is a function character.
  const SegmentCase cases[] = {
      {"whole run is a word", {u"甲乙丙"}, u"甲乙丙", 3},
      {"no chunk: longest known prefix", {u"甲乙"}, u"甲乙丙", 2},
      {"no chunk, nothing known", {}, u"甲乙丙", 1},
      {"first chunk's span is a word", {u"甲乙", u"丙", u"丁戊", u"甲乙丙丁戊"}, u"甲乙丙丁戊己", 5},
      {"greatest total length", {u"甲", u"甲乙", u"丙", u"丁", u"乙丙丁", u"戊"}, u"甲乙丙丁戊", 1},
      {"fewest words", {u"甲乙", u"丙", u"丁", u"甲", u"乙丙丁"}, u"甲乙丙丁", 1},
      {"function character alone", {u"的", u"的甲", u"甲乙", u"乙", u"丙丁", u"丙"}, u"的甲乙丙丁", 1},
      {"most even split", {u"甲乙丙", u"丁", u"戊", u"甲乙", u"丙丁"}, u"甲乙丙丁戊", 2},
      {"all chunks share the first word", {u"甲乙", u"丙", u"丁", u"丙丁"}, u"甲乙丙丁", 2},
  };
  for (const SegmentCase& c : cases) {
    testkit::TtsLexicon table;
    for (const std::u16string& w : c.words) {
      std::string reading;
      for (size_t i = 0; i < w.size(); ++i) reading += "b-a1 ";
      table.Add(w, reading);
    }
    WordLexicon lex{table.Access(), 0};
    EXPECT_EQ(SegmentFirstWord(lex, W(c.run), static_cast<int32_t>(c.run.size())), c.first) << c.what;
  }
}

TEST(Segmenter, LexiconWordTest) {
  testkit::TtsLexicon table;
  table.Add(u"甲乙", "b-a1 b-a2");
  table.Add(u"甲乙丙丁戊己", "b-a1 b-a1 b-a1 b-a1 b-a1 b-a1");
  WordLexicon lex{table.Access(), 0};
  EXPECT_TRUE(IsLexiconWord(lex, W(u"甲乙"), 2));
  EXPECT_TRUE(IsLexiconWord(lex, W(u"甲乙|"), 3));   // a trailing bar is not counted
  EXPECT_FALSE(IsLexiconWord(lex, W(u"甲乙丙"), 3));  // two pieces, not one word
  EXPECT_FALSE(IsLexiconWord(lex, W(u"甲乙丙丁戊己"), 6));
  WordLexicon wrong{table.Access(), 3};  // another lexicon index: refused
  EXPECT_FALSE(IsLexiconWord(wrong, W(u"甲乙"), 2));
}

// A phrase's words pronounced one by one.
class Pronounce : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.Add(u"一", "#-i1");
    table_.Add(u"個", "g-e4");
    table_.Add(u"天", "t-iEn1");
    table_.Add(u"十", "S-Y2");
    table_.Add(u"不", "b-u4");
    table_.Add(u"是", "S-Y4");
    table_.Add(u"好", "h-au3");
    table_.Add(u"小", "T-iau3");
    table_.Add(u"老虎", "l-au3 h-u3");
    table_.Add(u"嗎", "m-a0");
    table_.Add(u"怪", "b-Y4");  // a reading the inventory lacks
    table_.Add(u"王", "#-uaN2");
    table_.AddSurname(u"王", "#-uaN4");
    words_ = new_relation("Word", nullptr, nullptr);
    syllables_ = new_relation("Syllable", nullptr, nullptr);
  }
  void TearDown() override {
    delete_relation(syllables_);
    delete_relation(words_);
  }
  // Pronounces every word; returns the tones (and pids via pids()).
  std::vector<int32_t> Speak(const std::vector<std::u16string>& words, int32_t type = 0) {
    for (const std::u16string& w : words) {
      Item* item = relation_append(words_);
      feat_set(item->features, "name", wcstring_val(W(w)));
    }
    WordLexicon lex{table_.Access(), 0};
    for (Item* w = words_->head; w; w = w->next) PronounceWord(lex, w, syllables_, type);
    std::vector<int32_t> tones;
    for (Item* s = syllables_->head; s; s = s->next) tones.push_back(val_int(feat_val(s->features, "tone")));
    return tones;
  }
  testkit::TtsLexicon table_;
  Relation* words_;
  Relation* syllables_;
};

TEST_F(Pronounce, ToneChanges) {
  struct Case {
    std::vector<std::u16string> words;
    std::vector<int32_t> tones;
  };
  const Case cases[] = {
      {{u"一", u"個"}, {2, 4}},          // before tone 4
      {{u"一", u"天"}, {4, 1}},          // before tone 1
      {{u"十", u"一", u"天"}, {2, 1, 1}},  // after 十: unchanged
      {{u"一", u"十"}, {1, 2}},          // before a digit: unchanged
      {{u"不", u"是"}, {2, 4}},
      {{u"不", u"好"}, {4, 3}},
      {{u"不", u"老虎"}, {4, 3, 3}},     // not before a single character
      {{u"小老虎"}, {2, 3, 3}},          // pieces 小 + 老虎: 3-3 spoken 2-3
      {{u"好", u"嗎"}, {3, 5}},          // neutral tone 0 becomes 5
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(Speak(cases[i].words), cases[i].tones) << "case " << i;
    TearDown();
    SetUp();
  }
}

TEST_F(Pronounce, SyllableFeatures) {
  Item* word = relation_append(words_);
  feat_set(word->features, "name", wcstring_val(W(u"老虎")));
  feat_set_int(word->features, "break", 3);
  WordLexicon lex{table_.Access(), 0};
  ASSERT_EQ(PronounceWord(lex, word, syllables_, 0), 2);
  Item* first = syllables_->head;
  Item* second = first->next;
  EXPECT_STREQ(val_string(feat_val(first->features, "name")), "l-au");
  EXPECT_STREQ(val_string(feat_val(first->features, "syl_init_name")), "l");
  EXPECT_STREQ(val_string(feat_val(second->features, "syl_final_name")), "u");
  EXPECT_EQ(val_int(feat_val(first->features, "pspw")), 2 * 256 + 1);
  EXPECT_EQ(val_int(feat_val(second->features, "pspw")), 2 * 256 + 2);
  EXPECT_EQ(val_int(feat_val(first->features, "syl_break")), 0);
  EXPECT_EQ(val_int(feat_val(second->features, "syl_break")), 4);  // after a break above 2
  EXPECT_EQ(val_int(feat_val(first->features, "syl_initial")), 44);
  EXPECT_EQ(item_parent(second), word);
  EXPECT_GT(val_int(feat_val(first->features, "pid")), 0);
}

TEST_F(Pronounce, MissingReadingsAndSilence) {
  // An unknown word gives nothing; a reading outside the inventory gives a
  // silence syllable; punctuation words are one silence syllable.
  EXPECT_EQ(Speak({u"甲", u"怪", u","}), (std::vector<int32_t>{4, 5}));
  for (Item* s = syllables_->head; s; s = s->next) EXPECT_EQ(val_int(feat_val(s->features, "pid")), 0);
}

TEST_F(Pronounce, SurnameModeOnlyForTheFirstWordOfTypeOne) {
  EXPECT_EQ(Speak({u"王", u"王"}, 1), (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(table_.calls_with_option(1), 1);
}

}  // namespace
}  // namespace saytone

// Prosody over phrases pronounced through the table lexicon: duration floors,
// no shortening before a phrase-final pause, tone shapes of the contour,
// zero contours for syllables without table rows, joins and packing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/prosody.h"
#include "speech/saytone/saytone_tables.h"
#include "speech/saytone/words.h"
#include "tools/testkit/speech/tts_lexicon.h"

namespace saytone {
namespace {

class Prosody : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.Add(u"媽", "m-a1");
    table_.Add(u"麻", "m-a2");
    table_.Add(u"馬", "m-a3");
    table_.Add(u"罵", "m-a4");
    table_.Add(u"嗎", "m-a0");
    table_.Add(u"欸", "#-E4");  // final without pitch data
    table_.Add(u"老虎", "l-au3 h-u3");
    functions_ = new_features();
    RegisterProsodyFunctions(functions_);
    phrases_ = new_relation("Phrase", nullptr, functions_);
    words_ = new_relation("Word", nullptr, functions_);
    syllables_ = new_relation("Syllable", nullptr, functions_);
  }
  void TearDown() override {
    delete_relation(syllables_);
    delete_relation(words_);
    delete_relation(phrases_);
    delete_features(functions_);
  }
  // One phrase of words; the last word gets break 4 (sentence end).
  void Build(const std::vector<std::u16string>& words, int32_t last_break = 4) {
    Item* phrase = relation_append(phrases_);
    WordLexicon lex{table_.Access(), 0};
    Item* first_new = nullptr;
    for (size_t i = 0; i < words.size(); ++i) {
      Item* w = relation_append(words_);
      feat_set(w->features, "name", wcstring_val(reinterpret_cast<const BsrWchar*>(words[i].c_str())));
      if (i + 1 == words.size()) feat_set_int(w->features, "break", last_break);
      item_add_daughter(phrase, w);
      if (!first_new) first_new = w;
    }
    for (Item* w = first_new; w; w = w->next) PronounceWord(lex, w, syllables_, 0);
  }
  std::vector<Item*> Syllables() {
    std::vector<Item*> v;
    for (Item* s = syllables_->head; s; s = s->next) v.push_back(s);
    return v;
  }
  static int32_t Int(Item* s, const char* name) { return val_int(feat_val(s->features, name)); }
  static std::vector<int32_t> Points(Item* s) {
    Array* a = val_array(feat_val(s->features, "f0"));
    std::vector<int32_t> v;
    for (int k = 0; k < kPitchPoints; ++k) v.push_back(get_array(a, k));
    return v;
  }
  testkit::TtsLexicon table_;
  Features* functions_;
  Relation* phrases_;
  Relation* words_;
  Relation* syllables_;
};

TEST_F(Prosody, FeatureFunctions) {
  Build({u"老虎", u"媽"});
  std::vector<Item*> s = Syllables();
  ASSERT_EQ(s.size(), 3u);
  struct Case {
    int syl;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {0, "syl_position_type", "ip"},
      {1, "syl_position_type", "fs"},
      {2, "syl_position_type", "s"},
      {1, "position_type", "final"},
      {0, "R:SylStructure.parent.position_type", "initial"},
      {1, "pos_in_word", "1"},
      {2, "R:SylStructure.parent.pos_in_phrase", "1"},
      {1, "syl_init_cvox", "4"},   // h: aspirated fricative
      {0, "syl_init_cvox", "1"},   // l: sonorant
      {1, "syl_init_coart", "0"},
      {0, "syl_final_coart", "0"},  // next syllable h is not a sonorant
      {2, "syl_init_coart", "0"},   // another word
  };
  for (const Case& c : cases) {
    Val* v = internal_ff(s[c.syl], c.path, kPathValue);
    val_hold(v);
    std::string text = val_string(v) ? val_string(v) : std::to_string(val_int(v));
    EXPECT_EQ(text, c.expected) << c.path << " on " << c.syl;
    delete_val(v);
  }
  AppendSilence(syllables_);
  EXPECT_EQ(ffeature_int(syllables_->tail, "syl_break"), 1);
}

TEST_F(Prosody, DurationFloorsAndPhraseFinalLength) {
  Build({u"嗎", u"老虎", u"嗎"});
  PredictDurations(syllables_, 307);
  std::vector<Item*> s = Syllables();
  for (Item* x : s) {
    EXPECT_GE(Int(x, "init_dur"), 10);
    EXPECT_GE(Int(x, "final_dur"), 150);
    EXPECT_EQ(Int(x, "duration"), Int(x, "init_dur") + Int(x, "final_dur"));
  }
  // The neutral tone is shortened inside the phrase but not before its end.
  const DurationStat* a = ch_final_dur_stats;
  while (bsr_strcmp(a->name, "a") != 0) ++a;
  int32_t unshortened = static_cast<int32_t>(307LL * a->mean / 16384);
  EXPECT_LT(Int(s[0], "final_dur"), unshortened);
  EXPECT_EQ(Int(s.back(), "final_dur"), unshortened);
  // The stretch scales every duration.
  PredictDurations(syllables_, 614);
  EXPECT_NEAR(Int(s.back(), "final_dur"), 2 * unshortened, 1);
}

TEST_F(Prosody, ContourFollowsTheTone) {
  Build({u"媽"});
  Build({u"麻"});
  Build({u"罵"});
  Build({u"馬"});
  PredictPitch(syllables_);
  std::vector<Item*> s = Syllables();
  // Words of different phrases are neighbours in this relation; look at the
  // middle of each contour, away from the joins.
  std::vector<int32_t> high = Points(s[0]);
  std::vector<int32_t> rise = Points(s[1]);
  std::vector<int32_t> fall = Points(s[2]);
  std::vector<int32_t> dip = Points(s[3]);
  EXPECT_NEAR(high[8], high[12], 3);
  EXPECT_GT(rise[14], rise[6] + 10);
  EXPECT_LT(fall[14], fall[6] - 20);
  EXPECT_LT(dip[10], dip[5]);
  EXPECT_LT(dip[10], dip[15]);
  for (int k = 0; k < kPitchPoints; ++k) EXPECT_GT(high[k], 100) << k;
}

TEST_F(Prosody, SyllableWithoutTableRowIsSilent) {
  Build({u"媽", u"欸", u"媽"});
  PredictPitch(syllables_);
  std::vector<Item*> s = Syllables();
  EXPECT_EQ(Points(s[1]), std::vector<int32_t>(kPitchPoints, 0));
  EXPECT_GT(Points(s[0])[10], 0);
  uint16_t keys[8];
  uint8_t tones[8], durations[16], breaks[8];
  uint16_t periods[8 * kPitchPoints];
  SyllableArrays arrays{keys, tones, durations, breaks, periods, 8};
  PredictDurations(syllables_, 256);
  ASSERT_EQ(PackSyllables(syllables_, 16000, &arrays), 3);
  for (int k = 0; k < kPitchPoints; ++k) {
    EXPECT_EQ(periods[kPitchPoints + k], 0);
    EXPECT_EQ(periods[k], 16000 / Points(s[0])[k]);
  }
  EXPECT_EQ(keys[0], 45 | 15 << 8);  // m-a
  EXPECT_EQ(tones[0], 1);
  EXPECT_EQ(breaks[2], 4);
  EXPECT_EQ(durations[1], std::min(250, Int(s[0], "final_dur") - 100));
}

TEST_F(Prosody, JoinsMeetHalfWay) {
  Build({u"媽", u"罵"});
  PredictPitch(syllables_);
  std::vector<Item*> s = Syllables();
  std::vector<int32_t> a = Points(s[0]);
  std::vector<int32_t> b = Points(s[1]);
  // After smoothing the end of the first and the start of the second lie
  // within a few Hz of each other.
  EXPECT_LE(std::abs(a[19] - b[0]), 12) << a[19] << " " << b[0];
}

}  // namespace
}  // namespace saytone

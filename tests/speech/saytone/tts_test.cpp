// The text-to-speech interface: opening and its refusals, controls, legal
// lengths, the step loop with its end marks and error codes, the global
// instance, and whole texts spoken through a table lexicon and a synthetic
// voice, measured by sox.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/saytone_tables.h"
#include "speech/saytone/tts.h"
#include "speech/saytone/words.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/tts_lexicon.h"
#include "tools/testkit/speech/tts_voice_writer.h"
#include "tests/speech/saytone/sox_measure.h"

namespace saytone {
namespace {

// Drives the text-to-speech interface from opening to closing, on a small word table and synthetic
// voices at 16000 and 8000 Hz. The fixture fills the lexicon and builds both voices from
// kReadings, so a word added there reaches all three. Collect records the data chunks and end
// marks that TTSFileGetWave_I passes to its callback, and the tests compare these records, the
// step results and the lengths sox measures. W only casts, so its pointer is good no longer than
// the string it was given.
const BsrWchar* W(const std::u16string& s) { return reinterpret_cast<const BsrWchar*>(s.c_str()); }

// Words of the test texts and their readings.
struct Reading {
  const char16_t* word;
  // One group for each syllable, parted by blanks: initial, hyphen, final and a tone digit.
  const char* syllables;
};
const Reading kReadings[] = {
    {u"今天", "j-in1 t-iEn1"}, {u"天氣", "t-iEn1 <-i4"}, {u"很", "h-en3"},     {u"好", "h-au3"},
    {u"我們", "#-uo3 m-en5"},  {u"去", "<-U4"},         {u"公園", "g-oN1 #-Uan2"}, {u"散步", "s-an4 b-u4"},
    {u"吧", "b-a5"},           {u"明天", "m-iN2 t-iEn1"}, {u"下雨", "T-ia4 #-U3"}, {u"的", "d-e5"},
    {u"話", "h-ua4"},          {u"就", "j-iou4"},        {u"在", "z-ai4"},      {u"家", "j-ia1"},
    {u"看書", "k-an4 S-u1"},   {u"一", "#-i1"},          {u"三", "s-an1"},      {u"五", "#-u3"},
    {u"二", "#-er4"},          {u"十", "S-Y2"},          {u"點", "d-iEn3"},     {u"分", "f-en1"},
    {u"下午", "T-ia4 #-u3"},   {u"四", "s-y4"},          {u"零", "l-iN2"},      {u"百", "b-ai3"},
};

// Every syllable number used by the readings.
std::vector<int> UsedSyllables() {
  std::vector<int> used;
  for (const Reading& r : kReadings) {
    for (const testkit::TtsSyllable& s : testkit::TtsLexicon::Parse(r.syllables)) {
      // The number is looked up from initial and final alone, so syllables that differ only in
      // tone share one entry.
      int j = SyllableNumber(s.initial, s.final);
      // Syllables without a positive number are left out, and the search keeps repeated ones, such
      // as "t-iEn1" in three words, from being listed twice.
      if (j > 0 && std::find(used.begin(), used.end(), j) == used.end()) used.push_back(j);
    }
  }
  return used;
}

// What the callback saw during a run. Nothing clears it, so each run that is compared needs a
// Capture of its own.
struct Capture {
  std::vector<int16_t> samples;
  std::vector<int32_t> marks;   // -1 / -2 end marks in order
  std::vector<int32_t> chunks;  // byte counts of data chunks
  bool null_end = false;
  // Below 0 the callback does not fail. With 1, the first chunk is accepted and the second is
  // answered with -1.
  int32_t fail_after = -1;      // a negative answer after this many chunks
};

// A negative byte count is an end mark and is answered with 0. Any other count is the size of
// 16-bit samples, hence half as many samples as bytes.
int32_t Collect(void* user, const int16_t* samples, int32_t bytes) {
  Capture* c = static_cast<Capture*>(user);
  if (bytes < 0) {
    c->marks.push_back(bytes);
    if (!samples) c->null_end = true;
    return 0;
  }
  c->chunks.push_back(bytes);
  c->samples.insert(c->samples.end(), samples, samples + bytes / 2);
  // The chunk is recorded before this test, so the refused chunk is counted in chunks as well.
  if (c->fail_after >= 0 && static_cast<int32_t>(c->chunks.size()) > c->fail_after) return -1;
  return 0;
}

// The lexicon and voices are members, so they outlive an instance that a test opens and closes in
// its body.
class Tts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Reading& r : kReadings) lexicon_.Add(r.word, r.syllables);
    voice16_ = testkit::WriteTtsVoice(testkit::SyntheticTtsVoice(1, 16000, UsedSyllables()));
    voice8_ = testkit::WriteTtsVoice(testkit::SyntheticTtsVoice(7, 8000, UsedSyllables()));
  }
  void* Open(std::vector<uint8_t>& voice, int32_t format = kWaveVoice) {
    return TTSFileOpen_I(const_cast<TtsLexiconAccess*>(lexicon_.Access()), voice.data(), 0, format);
  }
  // Speaks a text to the end; returns the final result.
  int32_t Speak(void* tts, const std::u16string& text, Capture* c, int32_t type = 0) {
    // The text goes in with the first call only. Later calls pass null to go on with it, and 0
    // means that there is more to do.
    int32_t r = TTSFileGetWave_I(tts, W(text), type, Collect, c);
    // The step limit keeps a loop that never ends from hanging the test. Speak would then return
    // 0, which the comparisons with kTtsEnd report.
    for (int steps = 0; r == 0 && steps < 100000; ++steps) r = TTSFileGetWave_I(tts, nullptr, type, Collect, c);
    return r;
  }
  testkit::TtsLexicon lexicon_;
  std::vector<uint8_t> voice16_;
  std::vector<uint8_t> voice8_;
};

TEST_F(Tts, OpenRefuses) {
  EXPECT_EQ(TTSFileOpen_I(nullptr, voice16_.data(), 0, kWave16k), nullptr);
  // A copy is changed, so the lexicon's own access structure keeps its handle for the later cases.
  TtsLexiconAccess no_handle = *lexicon_.Access();
  no_handle.handle = nullptr;
  EXPECT_EQ(TTSFileOpen_I(&no_handle, voice16_.data(), 0, kWave16k), nullptr);
  EXPECT_EQ(Open(voice16_, 1234), nullptr);
  std::vector<uint8_t> old = voice16_;
  // Changing this single byte of the voice is enough for opening to refuse it.
  old[2] = 4;
  EXPECT_EQ(Open(old), nullptr);
  // Here the size is given, and 64 bytes are too few for a voice that otherwise opens.
  EXPECT_EQ(TtsOpenWithSize(const_cast<TtsLexiconAccess*>(lexicon_.Access()), voice16_.data(), 64, kWave16k),
            nullptr);
  testkit::TtsLexicon english_only;
  english_only.SetChineseId(-9);
  EXPECT_EQ(TTSFileOpen_I(const_cast<TtsLexiconAccess*>(english_only.Access()), voice16_.data(), 0, kWave16k),
            nullptr);
  void* tts = Open(voice16_);
  ASSERT_NE(tts, nullptr);
  EXPECT_EQ(TTSFileClose_I(tts), 0);
  EXPECT_EQ(TTSFileClose_I(nullptr), kTtsBadArgument);
}

TEST_F(Tts, Controls) {
  void* tts = Open(voice16_);
  ASSERT_NE(tts, nullptr);
  struct Case {
    int32_t value;
    int32_t speed;
  };
  // The speed is the value times 256 / 100, rounded down, with the value first held to 60..140. So
  // 120 gives 307 (from 307.2), while 50 gives 153 like 60, and 200 gives 358 like 140.
  const Case speeds[] = {{50, 153}, {200, 358}, {100, 256}, {60, 153}, {140, 358}, {120, 307}};
  for (const Case& c : speeds) {
    int32_t v = c.value;
    EXPECT_EQ(TTSFileCtrl_I(tts, 1, &v), 0);
    EXPECT_EQ(TtsSpeed(tts), c.speed) << c.value;
  }
  int32_t v = 1234;
  EXPECT_EQ(TTSFileCtrl_I(tts, 2, &v), kTtsBadFormat);
  v = kWave8k;
  EXPECT_EQ(TTSFileCtrl_I(tts, 2, &v), 0);
  // Cleared first, so that the format read back by control 7 cannot be the one left in v by the
  // call before.
  v = 0;
  EXPECT_EQ(TTSFileCtrl_I(tts, 7, &v), 0);
  EXPECT_EQ(v, kWave8k);
  EXPECT_EQ(TTSFileCtrl_I(tts, 6, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(TTSFileCtrl_I(tts, 0, nullptr), 0);
  EXPECT_EQ(TTSFileCtrl_I(tts, 8, &v), kTtsBadArgument);
  EXPECT_EQ(TTSFileCtrl_I(tts, 1, nullptr), kTtsBadArgument);
  EXPECT_EQ(TTSFileCtrl_I(nullptr, 1, &v), kTtsBadArgument);
  TTSFileClose_I(tts);
}

TEST_F(Tts, LegalLength) {
  void* tts = Open(voice16_);
  std::u16string long_text(300, u'天');
  long_text[200] = u',';
  std::u16string no_break(300, u'天');
  struct Case {
    std::u16string text;
    int32_t result;
  };
  // A positive result is a length to speak: the comma at index 200 is included, giving 201, and
  // without a break the limit is 127. A negative one counts characters at the front to pass over,
  // such as two blanks (-2) or "abc" (-3). Latin letters after Chinese text end the length, so
  // "今天abc" gives 2.
  const Case cases[] = {
      {u"  今天", -2},          {long_text, 201},        {no_break, 127},     {u"   ", -3},
      {u"今天很好", 4},         {u"今天,很好.", 6},      {u"12:30 PM好", 9},  {u"今天abc", 2},
      {u"$5元", 3},             {u"abc今天", -3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TTSFileGetLegalLen_I(tts, W(c.text)), c.result) << c.text.size();
  }
  EXPECT_EQ(TTSFileGetLegalLen_I(tts, nullptr), kTtsBadArgument);
  EXPECT_EQ(TTSFileGetLegalLen_I(nullptr, W(u"今天")), kTtsBadArgument);
  TTSFileClose_I(tts);
}

TEST_F(Tts, StepLoopEndsAndErrors) {
  void* tts = Open(voice16_);
  Capture spaces;
  // A text of blanks alone is refused at the first call, as is a null callback.
  EXPECT_EQ(TTSFileGetWave_I(tts, W(u"    "), 0, Collect, &spaces), kTtsBadArgument);
  EXPECT_EQ(TTSFileGetWave_I(tts, W(u"今天"), 0, nullptr, &spaces), kTtsBadArgument);

  Capture c;
  EXPECT_EQ(Speak(tts, u"今天天氣很好,我們去公園散步吧.", &c), kTtsEnd);
  // 8000 samples are half a second at 16000 Hz.
  EXPECT_GT(c.samples.size(), 8000u);
  // Two phrases ending in a comma and a full stop (pauses, then -2 each),
  // then the end of the text.
  EXPECT_EQ(c.marks, (std::vector<int32_t>{-2, -2, -1}));
  EXPECT_TRUE(c.null_end);
  Capture again;
  // Going on after the end repeats the end result and the -1 mark, without further data.
  EXPECT_EQ(TTSFileGetWave_I(tts, nullptr, 0, Collect, &again), kTtsEnd);
  EXPECT_EQ(again.marks, (std::vector<int32_t>{-1}));

  Capture failing;
  failing.fail_after = 1;
  EXPECT_EQ(Speak(tts, u"今天天氣很好,我們去公園散步吧.", &failing), kTtsCallbackFailed);
  // No chunk follows the refused one: the first was accepted, the second refused.
  EXPECT_EQ(failing.chunks.size(), 2u);
  Capture after;
  EXPECT_EQ(TTSFileGetWave_I(tts, nullptr, 0, Collect, &after), kTtsEnd);  // reset: nothing left
  TTSFileClose_I(tts);
}

TEST_F(Tts, HigherOutputRateDoublesChunks) {
  void* tts = Open(voice8_, kWave8k);
  ASSERT_NE(tts, nullptr);
  Capture native;
  Speak(tts, u"今天很好.", &native);
  int32_t v = kWave16k;
  ASSERT_EQ(TTSFileCtrl_I(tts, 2, &v), 0);
  Capture doubled;
  Speak(tts, u"今天很好.", &doubled);
  // The counts must match before the loop, since it indexes both lists by the length of the first.
  ASSERT_EQ(native.chunks.size(), doubled.chunks.size());
  // Speech chunks double; the pause chunk is sized at the output rate too.
  for (size_t i = 0; i < native.chunks.size(); ++i) {
    // The tolerance is 12 bytes, or six samples: a chunk of 1000 bytes may become 1988 to 2012.
    EXPECT_NEAR(doubled.chunks[i], 2 * native.chunks[i], 12) << i;
  }
  TTSFileClose_I(tts);
}

TEST_F(Tts, GlobalInstanceStaysWithTheOpenOne) {
  void* a = Open(voice16_);
  void* b = Open(voice16_);
  // The instance opened last becomes the global one.
  EXPECT_EQ(TtsGlobalInstance(), b);
  TTSFileClose_I(a);
  EXPECT_EQ(TtsGlobalInstance(), b);  // closing another leaves it
  Capture c;
  // Speaking after a is closed shows that b does not depend on it.
  EXPECT_EQ(Speak(b, u"今天很好.", &c), kTtsEnd);
  EXPECT_FALSE(c.samples.empty());
  TTSFileClose_I(b);
  EXPECT_EQ(TtsGlobalInstance(), nullptr);
}

TEST_F(Tts, ParagraphMeasuredBySox) {
  harness::ScratchDir dir("tts_");
  const std::u16string paragraph =
      u"今天天氣很好,我們去公園散步吧.明天下雨的話,我們就在家看書.下午3:15,一百二十五.";
  void* tts = Open(voice16_);
  Capture normal;
  ASSERT_EQ(Speak(tts, paragraph, &normal), kTtsEnd);
  SoxStat s = MeasureWithSox(normal.samples, 16000, dir.File("normal.wav"));
  // MeasureWithSox leaves zeros when sox gives no figures, so a missing sox fails here.
  EXPECT_GT(s.seconds, 3.0);
  EXPECT_GT(s.rms, 0.01);    // well above silence
  EXPECT_LT(s.peak, 1.0);    // never at full scale

  // A greater value means longer speech: 140 sets the speed to 358, and 60 sets it to 153.
  int32_t v = 140;
  TTSFileCtrl_I(tts, 1, &v);
  Capture slow;
  ASSERT_EQ(Speak(tts, paragraph, &slow), kTtsEnd);
  v = 60;
  TTSFileCtrl_I(tts, 1, &v);
  Capture fast;
  ASSERT_EQ(Speak(tts, paragraph, &fast), kTtsEnd);
  double ratio = MeasureWithSox(slow.samples, 16000, dir.File("slow.wav")).seconds /
                 MeasureWithSox(fast.samples, 16000, dir.File("fast.wav")).seconds;
  // The lengths should stand as the two speeds do, about 2.34, within a tenth: roughly 2.11 to
  // 2.57.
  EXPECT_NEAR(ratio, 358.0 / 153.0, 0.1 * 358.0 / 153.0);
  TTSFileClose_I(tts);
}

}  // namespace
}  // namespace saytone

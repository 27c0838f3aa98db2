// End to end: the real lexicon manager (liblexbank, loaded by name as the
// bridge loads it) and a synthetic voice of every syllable; a paragraph is
// spoken, written as WAV and measured by sox. The deliverable is also loaded
// and driven through its five exports alone.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/tts.h"
#include "speech/saytone/lexicon_access.h"
#include "tests/speech/saytone/lexbank_record.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/tts_voice_writer.h"
#include "tests/speech/saytone/sox_measure.h"

namespace saytone {
namespace {

// Speaks text through the synthesiser and checks the sound by length, level and speed. The fixture
// opens the lexicon and builds a voice; a test opens an engine on the two, hands over the text
// with the first wave call and repeats the call with null text while the result is 0, as Collect
// gathers the samples. One test calls the functions directly, the other looks them up in the
// shared library. The pointer W returns is good only as long as its string lives.
const BsrWchar* W(const std::u16string& s) { return reinterpret_cast<const BsrWchar*>(s.c_str()); }

// The tests pass the record and the voice bytes to open as raw pointers; as fixture members they
// outlive the engine, which the test body closes.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here skips the test body, so no engine is opened without a lexicon.
    ASSERT_TRUE(lexbank_.Open(LEXBANK_LIBRARY, &error)) << error;
    voice_ = testkit::WriteTtsVoice(testkit::SyntheticTtsVoice(1, 16000));
  }
  LexbankRecord lexbank_;
  std::vector<uint8_t> voice_;
};

struct Pcm {
  std::vector<int16_t> samples;
};
// The size comes in bytes, two to a sample: 320 bytes add 160 samples. A size of 0 or less adds
// nothing.
int32_t Collect(void* user, const int16_t* samples, int32_t bytes) {
  if (bytes > 0) static_cast<Pcm*>(user)->samples.insert(static_cast<Pcm*>(user)->samples.end(), samples, samples + bytes / 2);
  return 0;
}

const std::u16string kParagraph =
    u"今天天氣很好,我們一起去公園散步.明天如果下雨,我們就在家裡看書.這本書一共有三百二十五頁,"
    u"價格是$12.5.會議在2010/03/03下午3:30開始,不要遲到.";

// The cap on steps keeps an engine that never finishes from hanging the test: the last 0 is
// returned and the caller's kTtsEnd check fails.
int32_t Speak(void* tts, const std::u16string& text, Pcm* pcm) {
  int32_t r = TTSFileGetWave_I(tts, W(text), 0, Collect, pcm);
  for (int steps = 0; r == 0 && steps < 200000; ++steps) r = TTSFileGetWave_I(tts, nullptr, 0, Collect, pcm);
  return r;
}

TEST_F(EndToEnd, ParagraphDurationLevelAndSpeed) {
  harness::ScratchDir dir("tts_e2e_");
  void* tts = TTSFileOpen_I(lexbank_.record(), voice_.data(), 0, kWave16k);
  ASSERT_NE(tts, nullptr);
  Pcm normal;
  ASSERT_EQ(Speak(tts, kParagraph, &normal), kTtsEnd);
  // Taken right after the first run, before the speed is changed for the runs below.
  double planned = TtsPlannedSamples(tts) / 16000.0;
  SoxStat s = MeasureWithSox(normal.samples, 16000, dir.File("paragraph.wav"));
  ASSERT_GT(planned, 2.0);
  EXPECT_NEAR(s.seconds, planned, 0.15 * planned);
  EXPECT_GT(s.rms, 0.01);
  EXPECT_LT(s.peak, 1.0);

  // Control 1 takes the speed through the pointer, and a larger value speaks slower: the run at
  // 140 must last about 358 / 153 = 2.34 times as long as the one at 60, within a tenth (2.11 to
  // 2.57).
  int32_t v = 140;
  TTSFileCtrl_I(tts, 1, &v);
  Pcm slow;
  ASSERT_EQ(Speak(tts, kParagraph, &slow), kTtsEnd);
  v = 60;
  TTSFileCtrl_I(tts, 1, &v);
  Pcm fast;
  ASSERT_EQ(Speak(tts, kParagraph, &fast), kTtsEnd);
  double ratio = MeasureWithSox(slow.samples, 16000, dir.File("slow.wav")).seconds / MeasureWithSox(fast.samples, 16000, dir.File("fast.wav")).seconds;
  EXPECT_NEAR(ratio, 358.0 / 153.0, 0.1 * 358.0 / 153.0);
  TTSFileClose_I(tts);
}

TEST_F(EndToEnd, DeliverableThroughItsExports) {
  void* lib = dlopen(SAYTONE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // dlsym returns untyped pointers, so the compiler cannot check these casts: they must be kept in
  // step with the exports by hand.
  auto open = reinterpret_cast<void* (*)(void*, void*, int32_t, int32_t)>(dlsym(lib, "TTSFileOpen_I"));
  auto wave = reinterpret_cast<int32_t (*)(void*, const BsrWchar*, int32_t, TtsWaveCallback, void*)>(
      dlsym(lib, "TTSFileGetWave_I"));
  auto legal = reinterpret_cast<int32_t (*)(void*, const BsrWchar*)>(dlsym(lib, "TTSFileGetLegalLen_I"));
  auto ctrl = reinterpret_cast<int32_t (*)(void*, int32_t, int32_t*)>(dlsym(lib, "TTSFileCtrl_I"));
  auto close = reinterpret_cast<int32_t (*)(void*)>(dlsym(lib, "TTSFileClose_I"));
  ASSERT_TRUE(open && wave && legal && ctrl && close);
  void* tts = open(lexbank_.record(), voice_.data(), 0, kWave8k);
  ASSERT_NE(tts, nullptr);
  // Starts at 0, so the 1 expected below can only have come from the call.
  int32_t language = 0;
  EXPECT_EQ(ctrl(tts, 6, &language), 0);
  EXPECT_EQ(language, 1);
  EXPECT_EQ(legal(tts, W(u"今天很好")), 4);
  Pcm pcm;
  // Repeats the loop of Speak, which calls the functions by name and not through these pointers.
  int32_t r = wave(tts, W(u"今天天氣很好."), 0, Collect, &pcm);
  for (int steps = 0; r == 0 && steps < 10000; ++steps) r = wave(tts, nullptr, 0, Collect, &pcm);
  EXPECT_EQ(r, kTtsEnd);
  EXPECT_GT(pcm.samples.size(), 4000u);  // half a second at 8000 Hz and more
  // The engine is closed before dlclose, after which the looked-up pointers may no longer be
  // called.
  EXPECT_EQ(close(tts), 0);
  dlclose(lib);
}

}  // namespace
}  // namespace saytone

// The listening voice. Its units, cut from espeak-ng's Mandarin speech, have
// pitch marks whose periods agree with aubio's pitch tracker and an unvoiced
// start that ends where the initial consonant does (espeak-ng 1.51 moves the
// pitch of its syllables only a little: the tones are the engine's work). The engine speaks a paragraph with the whole
// voice (made once per build tree) through the real lexicon: sox measures its
// length and level, and aubio hears the four tones of "ma" rise and fall as
// the prosody plans them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/lexbank/chi_phones.h"
#include "speech/saytone/saytone_tables.h"
#include "speech/saytone/tts.h"
#include "tests/speech/saytone/lexbank_record.h"
#include "tests/speech/saytone/sox_measure.h"
#include "tools/speechmodel/tts_voice.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/tts_voice_writer.h"

namespace saytone {
namespace {

// aubio's pitch track (yin) of 16-bit mono samples: (seconds, Hz) per 5 ms
// hop, 0 Hz where it hears no pitch.
struct PitchPoint {
  double seconds, hz;
};
std::vector<PitchPoint> AubioPitch(const std::vector<int16_t>& samples, int rate, const std::string& path) {
  WriteMonoWav(samples, rate, path);
  const std::string command = "aubiopitch -i '" + path + "' -p yin -l 0.2 -B 1024 -H " + std::to_string(rate / 200) +
                              " -s -50 -u Hz 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  std::vector<PitchPoint> track;
  double t = 0, f = 0;
  while (p && std::fscanf(p, "%lf %lf", &t, &f) == 2) track.push_back({t, f});
  if (p) pclose(p);
  return track;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Syllable number (1..417) of a toneless pinyin spelling.
int SyllableNumber(const std::string& pinyin) {
  for (int j = 1; j <= kSyllableCount; ++j) {
    uint16_t key = testkit::TtsSyllableKey(j);
    if (speech::lexbank::SyllablePinyin({key & 0xFF, key >> 8}) == pinyin) return j;
  }
  return 0;
}

TEST(ListeningVoiceUnits, MarksAgreeWithAubio) {
  harness::ScratchDir dir("tts_listening_");
  struct Case {
    const char* pinyin;
    bool obstruent_onset;  // a long unvoiced start before the first mark
  };
  const Case cases[] = {{"ma", false}, {"shi", true}, {"xiang", true}, {"qu", true}, {"a", false},
                        {"zhong", true}, {"lv", false}, {"er", false}, {"yue", false}, {"chuang", true},
                        {"si", true}, {"fei", true}};
  speechmodel::ListeningVoiceSpec spec;
  spec.coding = 1;
  for (const Case& c : cases) {
    int j = SyllableNumber(c.pinyin);
    ASSERT_GT(j, 0) << c.pinyin;
    spec.syllables.push_back(j);
  }
  testkit::TtsVoice voice;
  std::string error;
  int left_out = -1;
  ASSERT_TRUE(speechmodel::MakeListeningVoice(spec, dir.path(), &voice, &error, &left_out)) << error;
  EXPECT_EQ(left_out, 0);
  ASSERT_EQ(voice.units.size(), std::size(cases) * 4);
  for (size_t i = 0; i < voice.units.size(); ++i) {
    const testkit::TtsUnit& u = voice.units[i];
    const Case& c = cases[i / 4];
    const std::string name = std::string(c.pinyin) + std::to_string(u.tone);
    EXPECT_EQ(u.key, testkit::TtsSyllableKey(spec.syllables[i / 4])) << name;
    ASSERT_GE(u.periods.size(), 8u) << name;
    int last = u.unvoiced;
    for (uint8_t p : u.periods) last += p;
    ASSERT_LE(last, static_cast<int>(u.samples.size())) << name;
    // Friction or a closure before the voicing of s, sh, x, q, ch, zh, f:
    // at least 40 ms; sonorants and vowels are marked from their start.
    if (c.obstruent_onset) {
      EXPECT_GE(u.unvoiced, 16000 * 40 / 1000) << name;
    } else {
      EXPECT_LT(u.unvoiced, 16000 * 60 / 1000) << name;
    }

    // The marked stretch as aubio hears it: the median pitch, and where
    // aubio hears pitch, the marked period at that place.
    std::vector<int16_t> voiced(u.samples.begin() + u.unvoiced, u.samples.begin() + last);
    std::vector<double> heard;
    int near = 0, compared = 0;
    for (const PitchPoint& point : AubioPitch(voiced, 16000, dir.File(name + ".wav"))) {
      // espeak-ng's voice speaks at 70 to 130 Hz: values outside are aubio's
      // octave slips; its first values come from a part-filled buffer.
      if (point.hz < 60 || point.hz > 200 || point.seconds < 0.064) continue;
      heard.push_back(point.hz);
      // aubio's value covers the 1024 samples up to its time: the mean marked
      // period over the same samples.
      int from = static_cast<int>(point.seconds * 16000);
      int mark = 0, spanned = 0, count = 0;
      for (uint8_t period : u.periods) {
        if (mark >= from - 1024 && mark + period <= from) {
          spanned += period;
          ++count;
        }
        mark += period;
      }
      if (count < 3) continue;  // past the marked stretch
      ++compared;
      if (std::abs(16000.0 * count / spanned - point.hz) <= 0.05 * point.hz) ++near;
    }
    ASSERT_GE(heard.size(), 5u) << name;
    std::vector<double> periods(u.periods.begin(), u.periods.end());
    EXPECT_NEAR(16000.0 / Median(periods), Median(heard), 0.06 * Median(heard)) << name;
    EXPECT_GE(near * 10, compared * 9) << name << ": marked periods far from aubio's pitch";
  }
}

const BsrWchar* W(const std::u16string& s) { return reinterpret_cast<const BsrWchar*>(s.c_str()); }

struct Pcm {
  std::vector<int16_t> samples;
};
int32_t Collect(void* user, const int16_t* samples, int32_t bytes) {
  Pcm* pcm = static_cast<Pcm*>(user);
  if (bytes > 0) pcm->samples.insert(pcm->samples.end(), samples, samples + bytes / 2);
  return 0;
}

class ListeningVoiceSpeech : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(LISTENING_VOICE, std::ios::binary);
    ASSERT_TRUE(in) << LISTENING_VOICE;
    voice_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string error;
    ASSERT_TRUE(lexbank_.Open(LEXBANK_LIBRARY, &error)) << error;
    tts_ = TTSFileOpen_I(lexbank_.record(), voice_.data(), 0, kWave16k);
    ASSERT_NE(tts_, nullptr);
  }
  void TearDown() override {
    if (tts_) TTSFileClose_I(tts_);
  }
  int32_t Speak(const std::u16string& text, Pcm* pcm) {
    int32_t r = TTSFileGetWave_I(tts_, W(text), 0, Collect, pcm);
    for (int steps = 0; r == 0 && steps < 200000; ++steps) r = TTSFileGetWave_I(tts_, nullptr, 0, Collect, pcm);
    return r;
  }
  std::vector<uint8_t> voice_;
  LexbankRecord lexbank_;
  void* tts_ = nullptr;
};

TEST_F(ListeningVoiceSpeech, ParagraphLengthAndLevel) {
  harness::ScratchDir dir("tts_listening_speech_");
  // Every syllable of the paragraph has a unit: nothing is dropped, so the
  // speech is as long as planned.
  const std::u16string paragraph =
      u"今天天氣很好,我們一起去公園散步.這是十四個學生,他們說中文,去上學.";
  Pcm pcm;
  ASSERT_EQ(Speak(paragraph, &pcm), kTtsEnd);
  double planned = TtsPlannedSamples(tts_) / 16000.0;
  // Kept beside the voice for a person to listen to.
  std::string voice_path = LISTENING_VOICE;
  std::string kept = voice_path.substr(0, voice_path.rfind('/')) + "/paragraph.wav";
  SoxStat s = MeasureWithSox(pcm.samples, 16000, kept);
  ASSERT_GT(planned, 3.0);
  EXPECT_NEAR(s.seconds, planned, 0.15 * planned);
  EXPECT_GT(s.rms, 0.03);
  EXPECT_LT(s.peak, 1.0);
  std::vector<PitchPoint> track = AubioPitch(pcm.samples, 16000, dir.File("paragraph_pitch.wav"));
  size_t voiced =
      std::count_if(track.begin(), track.end(), [](const PitchPoint& p) { return p.hz > 60 && p.hz < 400; });
  EXPECT_GT(voiced * 3, track.size()) << "aubio hears pitch in under a third of the paragraph";
}

TEST_F(ListeningVoiceSpeech, TheFourTonesOfMa) {
  harness::ScratchDir dir("tts_listening_tones_");
  const std::u16string words[4] = {u"媽.", u"麻.", u"馬.", u"罵."};
  double start[4], end[4], mean[4];
  for (int t = 0; t < 4; ++t) {
    Pcm pcm;
    ASSERT_EQ(Speak(words[t], &pcm), kTtsEnd);
    std::vector<double> heard;
    for (const PitchPoint& p : AubioPitch(pcm.samples, 16000, dir.File("ma" + std::to_string(t + 1) + ".wav"))) {
      if (p.hz > 60 && p.hz < 400) heard.push_back(p.hz);
    }
    ASSERT_GE(heard.size(), 12u) << "tone " << t + 1;
    size_t q = heard.size() / 4;
    start[t] = Median(std::vector<double>(heard.begin(), heard.begin() + q));
    end[t] = Median(std::vector<double>(heard.end() - q, heard.end()));
    mean[t] = Median(heard);
    std::printf("ma%d: %.0f Hz -> %.0f Hz, median %.0f Hz\n", t + 1, start[t], end[t], mean[t]);
  }
  EXPECT_NEAR(end[0] / start[0], 1.0, 0.1);  // level
  EXPECT_GT(end[1] / start[1], 1.1);         // rising
  EXPECT_LT(mean[2], std::min({mean[0], mean[1], mean[3]}));  // low
  EXPECT_LT(end[3] / start[3], 0.85);        // falling
}

}  // namespace
}  // namespace saytone

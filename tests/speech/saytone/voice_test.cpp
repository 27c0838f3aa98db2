// Voice data: header checks, hostile units counting as missing, decoding of
// the three codings (Speex against a plain libspeex loop), units longer than
// the decoder holds, and the unit synthesis: speed, resampling to a higher
// rate, the overlap tail, and the voiced part rebuilt period by period.
#include <speex/speex.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/prosody.h"
#include "speech/saytone/voice.h"
#include "tools/testkit/speech/tts_voice_writer.h"

namespace saytone {
namespace {

using testkit::SyntheticTtsUnit;
using testkit::TtsUnit;
using testkit::TtsVoice;

TtsVoice OneUnitVoice(int coding, int rate) {
  TtsVoice v;
  v.coding = coding;
  v.rate = rate;
  v.units.push_back(SyntheticTtsUnit(0x0F2D, 2, rate, 125, 30, 200, 7));  // m-a, tone 2
  return v;
}

TEST(VoiceHeader, RefusedBlocks) {
  std::vector<uint8_t> good = testkit::WriteTtsVoice(OneUnitVoice(1, 16000));
  VoiceHeader h;
  ASSERT_EQ(ReadVoiceHeader(good.data(), good.size(), &h), 0);
  EXPECT_EQ(h.rate, 16000);
  EXPECT_EQ(h.count, 1);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const Case cases[] = {
      {"version 4", 2, 4}, {"coding 5", 19, 5}, {"magic", 0, 0}, {"rate 0", 24, 0},
      {"key table past the end", 123, 0x7F}, {"unit table past the end", 127, 0x7F},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    if (c.at == 24) std::memset(bad.data() + 24, 0, 4);
    EXPECT_NE(ReadVoiceHeader(bad.data(), bad.size(), &h), 0) << c.what;
  }
  EXPECT_NE(ReadVoiceHeader(good.data(), 100, &h), 0);
  // Keys must ascend.
  TtsVoice two = OneUnitVoice(1, 16000);
  two.units.push_back(SyntheticTtsUnit(0x0F2E, 1, 16000, 125, 30, 100, 8));
  std::vector<uint8_t> pair = testkit::WriteTtsVoice(two);
  ASSERT_EQ(ReadVoiceHeader(pair.data(), pair.size(), &h), 0);
  std::swap(pair[128], pair[130]);
  std::swap(pair[129], pair[131]);
  EXPECT_NE(ReadVoiceHeader(pair.data(), pair.size(), &h), 0);
  EXPECT_EQ(ChiTTSDataMgr_Create(good.data(), 1, good.size()), nullptr);  // unknown kind
}

TEST(VoiceUnits, HostileUnitsAreMissing) {
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> good = testkit::WriteTtsVoice(OneUnitVoice(1, 8000), &offsets);
  VoiceHeader h;
  ASSERT_EQ(ReadVoiceHeader(good.data(), good.size(), &h), 0);
  VoiceUnit unit;
  ASSERT_TRUE(FindUnit(good.data(), good.size(), h, 0x0F2D, 4, &unit));  // falls back to tone 2
  EXPECT_FALSE(FindUnit(good.data(), good.size(), h, 0x0F2C, 2, &unit));
  uint32_t u = offsets[0];
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"a zero period", u + 12, {0}},
      {"periods past the samples", u + 12, {250, 250, 250, 250, 250, 250, 250, 250}},
      {"two samples", u, {2, 0}},
      {"unit offset past the end", h.units + 8, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"samples past the end", u, {0x80, 0x3E}},  // 16000 samples, far more than held
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + c.at);
    EXPECT_FALSE(FindUnit(bad.data(), bad.size(), h, 0x0F2D, 2, &unit)) << c.what;
  }
}

// A unit longer than twice its rate is spoken from its start: the first
// 2 x rate samples are decoded, with the pitch marks that lie inside them.
TEST(VoiceUnits, LongUnitIsDecodedUpToTwiceTheRate) {
  constexpr int kRate = 8000;
  for (int coding : {1, 7, 6}) {
    TtsVoice v;
    v.coding = coding;
    v.rate = kRate;
    v.units.push_back(SyntheticTtsUnit(0x0F2D, 2, kRate, 100, 30, 2500, 7));  // 2.53 s, 80-sample periods
    const TtsUnit& written = v.units[0];
    ASSERT_GT(written.samples.size(), 2u * kRate);
    std::vector<uint8_t> block = testkit::WriteTtsVoice(v);
    VoiceHeader h;
    ASSERT_EQ(ReadVoiceHeader(block.data(), block.size(), &h), 0);
    VoiceUnit unit;
    ASSERT_TRUE(FindUnit(block.data(), block.size(), h, 0x0F2D, 2, &unit)) << coding;
    EXPECT_EQ(unit.samples, 2 * kRate);
    // The marks kept are those inside the decoded samples, and all of them.
    int32_t end = written.unvoiced;
    int32_t inside = 1;
    for (uint8_t p : written.periods) {
      if (end + p > 2 * kRate) break;
      end += p;
      ++inside;
    }
    EXPECT_EQ(unit.marks, inside) << coding;
    std::vector<int16_t> out(2 * kRate + 16, 0x5A5A);
    ASSERT_EQ(DecodeUnit(h, unit, out.data()), 2 * kRate) << coding;
    EXPECT_EQ(out[2 * kRate], 0x5A5A);  // nothing past the cap
    if (coding == 1) {
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * kRate, written.samples.begin()));
    }
  }
  // And it is spoken.
  TtsVoice v;
  v.coding = 1;
  v.rate = kRate;
  v.units.push_back(SyntheticTtsUnit(0x0F2D, 2, kRate, 100, 30, 2500, 7));
  std::vector<uint8_t> block = testkit::WriteTtsVoice(v);
  ChiTTSDataMgr* m = ChiTTSDataMgr_Create(block.data(), 0, block.size());
  ASSERT_NE(m, nullptr);
  std::vector<uint16_t> keys{0x0F2D};
  std::vector<uint8_t> tones{2}, durations{20, 120}, breaks{4};
  std::vector<uint16_t> periods(kPitchPoints, 80);
  int32_t chunk = 100;
  ChiSynth* s = ChiSynthStart(m, keys.data(), tones.data(), durations.data(), breaks.data(), periods.data(), 1, &chunk);
  ASSERT_NE(s, nullptr);
  std::vector<int16_t> out(chunk);
  SynthControl control{kSynthNormal, 0, 1, 0};
  int32_t n = ChiSynthNext(s, out.data(), control);
  ASSERT_GT(n, kRate / 4);
  EXPECT_GT(*std::max_element(out.begin(), out.begin() + n), 1000);
  ChiSynthFin(s);
  ChiTTSDataMgr_Destroy(m);
}

TEST(VoiceUnits, DecodingByCoding) {
  for (int coding : {1, 7}) {
    TtsVoice v = OneUnitVoice(coding, 16000);
    std::vector<uint8_t> block = testkit::WriteTtsVoice(v);
    VoiceHeader h;
    ASSERT_EQ(ReadVoiceHeader(block.data(), block.size(), &h), 0);
    VoiceUnit unit;
    ASSERT_TRUE(FindUnit(block.data(), block.size(), h, 0x0F2D, 2, &unit));
    std::vector<int16_t> out(unit.samples);
    ASSERT_EQ(DecodeUnit(h, unit, out.data()), static_cast<int32_t>(v.units[0].samples.size()));
    if (coding == 1) {
      EXPECT_EQ(out, v.units[0].samples);
    } else {
      g72x_state s;
      g72x_init_state(&s);
      for (size_t i = 0; i < out.size(); ++i) {
        uint8_t byte = unit.coded[i / 2];
        ASSERT_EQ(out[i], g721_decoder((i & 1) ? byte & 15 : byte >> 4, &s)) << i;
      }
    }
  }
}

TEST(VoiceUnits, SpeexMatchesAPlainDecoderLoop) {
  for (int rate : {8000, 16000}) {
    TtsVoice v = OneUnitVoice(6, rate);
    std::vector<uint8_t> block = testkit::WriteTtsVoice(v);
    VoiceHeader h;
    ASSERT_EQ(ReadVoiceHeader(block.data(), block.size(), &h), 0);
    VoiceUnit unit;
    ASSERT_TRUE(FindUnit(block.data(), block.size(), h, 0x0F2D, 2, &unit));
    std::vector<int16_t> ours(unit.samples);
    ASSERT_EQ(DecodeUnit(h, unit, ours.data()), unit.samples) << rate;
    // The plain loop.
    void* st = speex_decoder_init(rate == 8000 ? &speex_nb_mode : &speex_wb_mode);
    int enhance = 0;
    speex_decoder_ctl(st, SPEEX_SET_ENH, &enhance);
    int frame = 0;
    speex_decoder_ctl(st, SPEEX_GET_FRAME_SIZE, &frame);
    SpeexBits bits;
    speex_bits_init(&bits);
    int packet = unit.coded[0];
    std::vector<int16_t> plain;
    for (int f = 0; static_cast<int>(plain.size()) < unit.samples; ++f) {
      std::vector<spx_int16_t> pcm(frame);
      speex_bits_read_from(&bits, reinterpret_cast<const char*>(unit.coded + 1 + f * packet), packet);
      ASSERT_EQ(speex_decode_int(st, &bits, pcm.data()), 0);
      for (int i = 0; i < frame && static_cast<int>(plain.size()) < unit.samples; ++i) {
        plain.push_back(static_cast<int16_t>(std::clamp<int>(pcm[i], -32000, 32000)));
      }
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(st);
    EXPECT_EQ(ours, plain) << rate;
    // A unit cut short: its packets end before its samples.
    std::vector<uint8_t> cut(block.begin(), block.end() - 3 * packet);
    VoiceUnit short_unit;
    ASSERT_TRUE(FindUnit(cut.data(), cut.size(), h, 0x0F2D, 2, &short_unit));
    EXPECT_LT(DecodeUnit(h, short_unit, ours.data()), 0);
  }
}

// A phrase of n syllables of the one-unit voice.
struct Phrase {
  std::vector<uint16_t> keys;
  std::vector<uint8_t> tones, durations, breaks;
  std::vector<uint16_t> periods;
  Phrase(int n, int rate, int pitch) {
    for (int i = 0; i < n; ++i) {
      keys.push_back(0x0F2D);
      tones.push_back(2);
      durations.push_back(20);
      durations.push_back(120);
      breaks.push_back(i + 1 == n ? 4 : 0);
      for (int k = 0; k < kPitchPoints; ++k) periods.push_back(static_cast<uint16_t>(rate / pitch));
    }
  }
};

int32_t Synthesize(ChiTTSDataMgr* m, const Phrase& p, std::vector<int32_t>* chunks = nullptr) {
  int32_t chunk = 100;
  ChiSynth* s = ChiSynthStart(m, p.keys.data(), p.tones.data(), p.durations.data(), p.breaks.data(),
                              p.periods.data(), static_cast<int32_t>(p.keys.size()), &chunk);
  EXPECT_NE(s, nullptr);
  if (!s) return 0;
  std::vector<int16_t> out(chunk);
  SynthControl control{kSynthNormal, 0, 1, 0};
  int32_t total = 0;
  for (int32_t n; (n = ChiSynthNext(s, out.data(), control)) >= 0;) {
    EXPECT_LE(n, chunk);
    total += n;
    if (chunks) chunks->push_back(n);
  }
  ChiSynthFin(s);
  return total;
}

TEST(UnitSynthesis, SpeedScalesTheDuration) {
  std::vector<uint8_t> block = testkit::WriteTtsVoice(OneUnitVoice(1, 16000));
  ChiTTSDataMgr* m = ChiTTSDataMgr_Create(block.data(), 0, block.size());
  ASSERT_NE(m, nullptr);
  Phrase p(4, 16000, 150);
  m->speed = 153;
  int32_t fast = Synthesize(m, p);
  m->speed = 358;
  int32_t slow = Synthesize(m, p);
  EXPECT_NEAR(static_cast<double>(slow) / fast, 358.0 / 153.0, 0.1 * 358.0 / 153.0) << slow << " " << fast;
  ChiTTSDataMgr_Destroy(m);
}

TEST(UnitSynthesis, HigherOutputRateScalesEveryChunk) {
  // Twice the unit rate, and a unit rate far below the output rate (a
  // resampler block then gives many times its input).
  for (int rate : {8000, 1000}) {
    std::vector<uint8_t> block = testkit::WriteTtsVoice(OneUnitVoice(1, rate));
    ChiTTSDataMgr* m = ChiTTSDataMgr_Create(block.data(), 0, block.size());
    ASSERT_NE(m, nullptr);
    Phrase p(3, rate, 150);
    std::vector<int32_t> same, scaled;
    Synthesize(m, p, &same);
    m->out_rate = 16000;
    Synthesize(m, p, &scaled);
    int ratio = 16000 / rate;
    ASSERT_EQ(same.size(), scaled.size());
    for (size_t i = 0; i < same.size(); ++i) EXPECT_NEAR(scaled[i], ratio * same[i], 2 * ratio) << rate << " " << i;
    ChiTTSDataMgr_Destroy(m);
  }
}

TEST(UnitSynthesis, TailOfAJoinedSyllableComesWithTheNextCall) {
  std::vector<uint8_t> block = testkit::WriteTtsVoice(OneUnitVoice(1, 16000));
  ChiTTSDataMgr* m = ChiTTSDataMgr_Create(block.data(), 0, block.size());
  Phrase joined(2, 16000, 150);
  Phrase apart(2, 16000, 150);
  apart.breaks[0] = 1;
  std::vector<int32_t> a, b;
  Synthesize(m, joined, &a);
  Synthesize(m, apart, &b);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_LT(a[0], b[0]);  // part of the first syllable held back...
  EXPECT_GT(a[1], b[1] - 300);  // ...and delivered before the second
  // A silent contour skips its syllable.
  Phrase silent(2, 16000, 150);
  std::fill(silent.periods.begin(), silent.periods.begin() + kPitchPoints, 0);
  std::vector<int32_t> c;
  Synthesize(m, silent, &c);
  EXPECT_EQ(c.size(), 1u);
  ChiTTSDataMgr_Destroy(m);
}

// The voiced part rebuilt period by period. The fixtures' periods are all
// kPeriod samples long and the pitch is flat at kPeriod, so every output
// period is one rebuilt period.
constexpr int kRate = 16000;
constexpr int kPeriod = 100;
constexpr uint16_t kKeyBa = 0x0F14;  // b-a: the unit's voiced part alone is windowed
constexpr uint16_t kKeyMa = 0x0F2D;  // m-a: a sonorant, voiced throughout

// Each period carries one spike, at an offset naming the period, and nothing
// else: an output period shows which source period it was built from
// whatever gain or fade lies on it.
int SpikeOffset(int period) { return 2 + 2 * period; }

TtsUnit SpikeUnit(uint16_t key, int periods) {
  TtsUnit u;
  u.key = key;
  u.samples.assign(periods * kPeriod + 50, 0);
  for (int j = 0; j < periods; ++j) {
    u.samples[j * kPeriod + SpikeOffset(j)] = 20000;
    u.periods.push_back(kPeriod);
  }
  return u;
}

// One syllable spoken alone with no break after it and without the overlap:
// only the end fades lie on it.
std::vector<int16_t> SpeakAlone(const TtsUnit& unit, int initial_byte, int final_byte) {
  TtsVoice v;
  v.coding = 1;
  v.rate = kRate;
  v.units.push_back(unit);
  std::vector<uint8_t> block = testkit::WriteTtsVoice(v);
  ChiTTSDataMgr* m = ChiTTSDataMgr_Create(block.data(), 0, block.size());
  EXPECT_NE(m, nullptr);
  if (!m) return {};
  std::vector<uint16_t> keys{unit.key};
  std::vector<uint8_t> tones{static_cast<uint8_t>(unit.tone)};
  std::vector<uint8_t> durations{static_cast<uint8_t>(initial_byte), static_cast<uint8_t>(final_byte)};
  std::vector<uint8_t> breaks{0};
  std::vector<uint16_t> periods(kPitchPoints, kPeriod);
  int32_t chunk = 100;
  ChiSynth* s = ChiSynthStart(m, keys.data(), tones.data(), durations.data(), breaks.data(), periods.data(), 1, &chunk);
  EXPECT_NE(s, nullptr);
  std::vector<int16_t> out(chunk);
  SynthControl control{kSynthNormal, 0, 0, 0};
  int32_t n = s ? ChiSynthNext(s, out.data(), control) : -1;
  out.resize(std::max(n, 0));
  if (s) {
    EXPECT_EQ(ChiSynthNext(s, std::vector<int16_t>(chunk).data(), control), -1);
  }
  ChiSynthFin(s);
  ChiTTSDataMgr_Destroy(m);
  return out;
}

// The source period of each output period (the first spike in it; -1 for
// none), and whether every period holds that one spike alone.
std::vector<int> SourcePeriods(const std::vector<int16_t>& out, bool* alone = nullptr) {
  std::vector<int> found;
  if (alone) *alone = true;
  for (size_t at = 0; at < out.size(); at += kPeriod) {
    int source = -1;
    int spikes = 0;
    for (size_t d = 0; d < static_cast<size_t>(kPeriod) && at + d < out.size(); ++d) {
      if (out[at + d] == 0) continue;
      if (spikes++ == 0) source = d >= 2 && d % 2 == 0 ? static_cast<int>(d - 2) / 2 : -1;
    }
    if (alone && spikes != 1) *alone = false;
    found.push_back(source);
  }
  return found;
}

// Source periods 0..S-1 fill the target periods in order, each
// floor(T / S) times and T mod S of them once more, those spread evenly.
void ExpectEvenPlan(const std::vector<int>& found, int source, const std::string& what) {
  int target = static_cast<int>(found.size());
  std::vector<int> count(source, 0);
  for (size_t k = 0; k < found.size(); ++k) {
    ASSERT_GE(found[k], 0) << what << " period " << k;
    ASSERT_LT(found[k], source) << what;
    if (k > 0) {
      ASSERT_GE(found[k], found[k - 1]) << what << " period " << k;
    }
    ++count[found[k]];
  }
  int q = target / source;
  std::vector<int> more;
  for (int j = 0; j < source; ++j) {
    EXPECT_TRUE(count[j] == q || count[j] == q + 1) << what << " source " << j << ": " << count[j];
    if (count[j] == q + 1) more.push_back(j);
  }
  ASSERT_EQ(static_cast<int>(more.size()), target % source) << what;
  if (more.size() < 2) return;
  std::vector<int> gaps;
  for (size_t i = 1; i < more.size(); ++i) gaps.push_back(more[i] - more[i - 1]);
  gaps.push_back(more.front() + source - more.back());
  auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
  EXPECT_LE(*high - *low, 1) << what;
}

TEST(VoicedRebuild, PeriodsAreRepeatedOrDroppedEvenly) {
  struct Case {
    int source;      // periods of the unit
    int final_byte;  // the voiced span
    int target;      // periods of that span at the flat pitch
  };
  // The span is the final's (rate * (byte + 100) / 1024), but at least 166/256
  // of the unit's voiced length.
  const Case cases[] = {
      {10, 34, 21},  // 2S + 1: each twice, one of them three times
      {10, 47, 23},  // 2S + 3: three of them three times, spread evenly
      {16, 0, 16},   // as many: each once
      {24, 0, 16},   // fewer: eight dropped, spread evenly
  };
  for (const Case& c : cases) {
    std::string what = std::to_string(c.source) + " -> " + std::to_string(c.target);
    std::vector<int16_t> out = SpeakAlone(SpikeUnit(kKeyBa, c.source), 10, c.final_byte);
    bool alone = false;
    std::vector<int> found = SourcePeriods(out, &alone);
    ASSERT_EQ(static_cast<int>(found.size()), c.target) << what;
    ExpectEvenPlan(found, c.source, what);
    // A repeated period is that period again, nothing of its neighbours.
    if (c.target >= c.source) {
      EXPECT_TRUE(alone) << what;
    }
  }
}

TEST(VoicedRebuild, DroppedPeriodsJoinThroughALinearCrossFade) {
  // A unit whose samples climb steadily: a period cut out of it would leave a
  // step of a whole period's climb (400) where its neighbours meet.
  constexpr int kSlope = 4;
  constexpr int kSource = 24;
  TtsUnit ramp;
  ramp.key = kKeyBa;
  for (int n = 0; n < kSource * kPeriod + 50; ++n) ramp.samples.push_back(static_cast<int16_t>(1000 + kSlope * n));
  ramp.periods.assign(kSource, kPeriod);
  std::vector<int16_t> out = SpeakAlone(ramp, 10, 0);
  ASSERT_EQ(static_cast<int>(out.size() + kPeriod - 1) / kPeriod, 16);  // a third of the periods dropped
  // Past the end fades, the steepest step is that of a linear cross-fade over
  // one period into the period after a dropped one: twice the climb (and a
  // sample of rounding on each side).
  int steepest = 0;
  for (size_t n = 257; n + 128 < out.size(); ++n) steepest = std::max(steepest, std::abs(out[n] - out[n - 1]));
  EXPECT_LE(steepest, 2 * kSlope + 2);
  EXPECT_GE(steepest, 2 * kSlope - 2);  // the cross-fades are there
}

TEST(VoicedRebuild, SonorantInitialTakesItsShareOfThePeriods) {
  // m-a: the whole syllable is voiced over the initial's and the final's
  // spans; the initial's share of the target periods comes from the same
  // share of the unit's periods.
  constexpr int kSource = 10;
  constexpr int kInitial = 53;  // 828 samples
  constexpr int kFinal = 36;    // 2125 samples
  std::vector<int16_t> out = SpeakAlone(SpikeUnit(kKeyMa, kSource), kInitial, kFinal);
  std::vector<int> found = SourcePeriods(out);
  ASSERT_EQ(found.size(), 30u);
  double e = kRate * kInitial / 1024;
  double c = kRate * (kFinal + 100) / 1024;
  int initial_target = static_cast<int>(std::lround(found.size() * e / (e + c)));  // 8
  int initial_source = static_cast<int>(std::lround(kSource * e / (e + c)));       // 3
  std::vector<int> initial(found.begin(), found.begin() + initial_target);
  std::vector<int> rest(found.begin() + initial_target, found.end());
  for (int& j : rest) j -= initial_source;
  ExpectEvenPlan(initial, initial_source, "initial");
  ExpectEvenPlan(rest, kSource - initial_source, "final");
}

}  // namespace
}  // namespace saytone

// Voice data: header checks, hostile units counting as missing, decoding of
// the three codings (Speex against a plain libspeex loop), and the unit
// synthesis: speed, resampling to a higher rate, the overlap tail.
#include <speex/speex.h>

#include <algorithm>
#include <cstring>
#include <numeric>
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
      {"more samples than twice the rate", u, {0x81, 0x3E}},  // 16001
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

TEST(UnitSynthesis, HigherOutputRateDoublesEveryChunk) {
  std::vector<uint8_t> block = testkit::WriteTtsVoice(OneUnitVoice(1, 8000));
  ChiTTSDataMgr* m = ChiTTSDataMgr_Create(block.data(), 0, block.size());
  ASSERT_NE(m, nullptr);
  Phrase p(3, 8000, 150);
  std::vector<int32_t> same, doubled;
  Synthesize(m, p, &same);
  m->out_rate = 16000;
  Synthesize(m, p, &doubled);
  ASSERT_EQ(same.size(), doubled.size());
  for (size_t i = 0; i < same.size(); ++i) EXPECT_NEAR(doubled[i], 2 * same[i], 3) << i;
  ChiTTSDataMgr_Destroy(m);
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

}  // namespace
}  // namespace saytone

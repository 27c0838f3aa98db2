// The digit front end: its creation limits, the warm-up of the histories,
// the tables against their stated values, the mel weights against their
// norms, a tone landing in its channel, and the mean normalisation across
// resets.
#include "speech/numvoice/digit_front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace numvoice;

struct Deleter {
  void operator()(DigitFrontEnd* fe) const { DigitFrontEndRelease(fe); }
};
using FrontEnd = std::unique_ptr<DigitFrontEnd, Deleter>;

FrontEnd Standard() { return FrontEnd(DigitFrontEndCreate(512, 160, 12, 1, 0, 0)); }

std::vector<int16_t> Tone(double hz, int32_t samples, int32_t offset = 0, double amplitude = 8000) {
  std::vector<int16_t> out(samples);
  for (int32_t i = 0; i < samples; ++i) {
    out[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * (i + offset) / 16000.0));
  }
  return out;
}

TEST(DigitFrontEnd, CreationLimits) {
  struct Case {
    int32_t length, step, order, limit, delta, noise;
    bool ok;
  } cases[] = {
      {512, 160, 12, 1, 0, 0, true},  {128, 128, 4, -1, 2, 0, true}, {400, 1, 13, 99, 1, 0, true},
      {300, 160, 12, 1, 0, 0, false}, {512, 160, 14, 1, 0, 0, false}, {512, 160, 3, 1, 0, 0, false},
      {256, 257, 12, 1, 0, 0, false}, {256, 0, 12, 1, 0, 0, false},  {512, 160, 12, 1, 3, 0, false},
      {512, 160, 12, 1, -1, 0, false}, {512, 160, 12, 1, 0, 1, false},
  };
  for (const Case& c : cases) {
    DigitFrontEnd* fe = DigitFrontEndCreate(c.length, c.step, c.order, c.limit, c.delta, c.noise);
    EXPECT_EQ(fe != nullptr, c.ok) << c.length << " " << c.step << " " << c.order;
    if (fe != nullptr && c.limit > kDigitMaxMeanLimit) {
      EXPECT_EQ(fe->mean_limit, kDigitMaxMeanLimit);
    }
    DigitFrontEndRelease(fe);
  }
}

TEST(DigitFrontEnd, SixFramesWarmUpAfterEveryReset) {
  FrontEnd fe = Standard();
  std::vector<int16_t> frame = Tone(440, 512);
  int8_t features[kDigitFeatureCount];
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(DigitFrontEndProcess(fe.get(), frame.data(), features, i == 0), -1) << i;
    EXPECT_EQ(DigitFrontEndProcess(fe.get(), frame.data(), features, 0), kDigitFeatureCount);
    EXPECT_EQ(DigitFrontEndProcess(fe.get(), frame.data(), features, 0), kDigitFeatureCount);
  }
}

TEST(DigitFrontEnd, TablesHoldTheirStatedValues) {
  const DigitTables& t = DigitFrontEndTables();
  EXPECT_EQ(t.hamming512[486], 25);
  EXPECT_EQ(t.hamming512[0], 20);
  EXPECT_EQ(t.hamming512[255], 255);  // 256 at the centre, held at 255
  EXPECT_EQ(t.cos_table[0], 512);
  EXPECT_EQ(t.cos_table[128], 0);
  EXPECT_EQ(t.cos_table[256], -512);
  EXPECT_EQ(t.sin_table[128], -512);
  EXPECT_EQ(t.sin_table[256], 0);
  EXPECT_EQ(t.log_table[0], 0);
  EXPECT_EQ(t.log_table[1023], 511);
  EXPECT_EQ(t.log_table[512], 299);
  for (int i = 2; i < 14; i += 2) EXPECT_EQ(std::abs(t.dct[i][11]), 1023) << i;
  EXPECT_EQ(t.dct[0][0], 1024);
  EXPECT_EQ(t.dct[1][0], 1021);
}

// The norms are the sums of the triangular weights the channels apply.
TEST(DigitFrontEnd, FilterNormsAreTheWeightSums) {
  for (int i = 0; i < kDigitChannels; ++i) {
    std::vector<int32_t> magnitude(kDigitBins, 0);
    for (int k = kFilterStart[i]; k < kFilterStart[i + 2]; ++k) magnitude[k] = 1000;
    int32_t channels[kDigitChannels];
    DigitMelChannels(magnitude.data(), channels);
    EXPECT_EQ(channels[i], 1000) << i;
  }
}

TEST(DigitFrontEnd, LogarithmAndSilence) {
  struct Case {
    int32_t value, log;
  } cases[] = {{0, 0}, {-5, 0}, {1, 0}, {2, 512}, {3, 512 + 299}, {1024, 5120}, {1 << 20, 20 * 512}};
  for (const Case& c : cases) EXPECT_EQ(DigitLog2(c.value), c.log) << c.value;
  // All-zero frames: every channel logs 0 and the energy delta is 0.
  FrontEnd fe = Standard();
  std::vector<int16_t> zeros(512, 0);
  int8_t features[kDigitFeatureCount];
  int32_t n = -1;
  for (int i = 0; i < 8; ++i) n = DigitFrontEndProcess(fe.get(), zeros.data(), features, i == 0);
  ASSERT_EQ(n, kDigitFeatureCount);
  EXPECT_EQ(features[34], 0);
  EXPECT_EQ(features[35], 0);
  for (int i = 12; i < 34; ++i) EXPECT_EQ(features[i], 0) << i;  // no change, no deltas
}

// A pure tone puts its energy into the channels around its bin.
TEST(DigitFrontEnd, ToneLandsInItsChannel) {
  for (double hz : {500.0, 1000.0, 3000.0, 6000.0}) {
    int32_t frame[kDigitFftSize];
    std::vector<int16_t> tone = Tone(hz, 512, 0, 1000);
    for (int i = 0; i < 512; ++i) frame[i] = tone[i];
    int32_t magnitude[kDigitBins], channels[kDigitChannels];
    DigitMagnitude(frame, magnitude);
    int bin = static_cast<int>(std::lround(hz * 512 / 16000));
    EXPECT_EQ(std::max_element(magnitude, magnitude + kDigitBins) - magnitude, bin) << hz;
    DigitMelChannels(magnitude, channels);
    int best = static_cast<int>(std::max_element(channels, channels + kDigitChannels) - channels);
    EXPECT_LE(kFilterStart[best], bin) << hz;
    EXPECT_GT(kFilterStart[best + 2], bin) << hz;
  }
}

TEST(DigitFrontEnd, MeansLoadOnceAndPersistAcrossResets) {
  FrontEnd fe = Standard();
  int8_t features[kDigitFeatureCount];
  std::vector<int16_t> frame = Tone(700, 512);
  EXPECT_EQ(fe->speech.count, -1);
  for (int i = 0; i < 7; ++i) DigitFrontEndProcess(fe.get(), frame.data(), features, i == 0);
  // The first output frame loads both defaults.
  EXPECT_EQ(fe->speech.count, 0);
  EXPECT_EQ(fe->speech.mean[1], kDefaultVoiceMean[1]);
  EXPECT_EQ(fe->silence.mean[0], kDefaultSILMean[0]);
  for (int i = 0; i < 70; ++i) {
    DigitFrontEndProcess(fe.get(), frame.data(), features, 0);
    DigitFrontEndAccumulate(fe.get(), 1);
  }
  EXPECT_EQ(fe->speech.frames, 70);
  int32_t average = fe->speech.average[0];
  // A reset updates the speech mean from the 70 frames (count 0: the average
  // replaces it) and keeps it; the defaults do not come back.
  for (int i = 0; i < 7; ++i) DigitFrontEndProcess(fe.get(), frame.data(), features, i == 0);
  EXPECT_EQ(fe->speech.count, 1);
  EXPECT_EQ(fe->speech.mean[0], average);
  EXPECT_EQ(fe->speech.frames, 0);
  EXPECT_EQ(fe->silence.count, 0);  // never accumulated: unchanged
  EXPECT_EQ(fe->silence.mean[0], kDefaultSILMean[0]);
  // The limit of 1 stops the count.
  for (int i = 0; i < 70; ++i) {
    DigitFrontEndProcess(fe.get(), frame.data(), features, 0);
    DigitFrontEndAccumulate(fe.get(), 1);
  }
  for (int i = 0; i < 7; ++i) DigitFrontEndProcess(fe.get(), frame.data(), features, i == 0);
  EXPECT_EQ(fe->speech.count, 1);
}

TEST(DigitFrontEnd, AccumulationBeforeAnyFrameIsIgnored) {
  FrontEnd fe = Standard();
  DigitFrontEndAccumulate(fe.get(), 1);
  EXPECT_EQ(fe->speech.frames, 0);
  EXPECT_EQ(fe->last_speech, 0);
}

}  // namespace

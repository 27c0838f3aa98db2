// The digit front end: its creation limits, the warm-up of the histories,
// the tables against their stated values, the mel weights against their
// norms, a tone landing in its channel, the mean normalisation across
// resets, the noise-floor stage, the whole-buffer conversion and the moving
// of the mean-normalisation state between front ends.
#include "speech/numvoice/digit_front_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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
      {512, 160, 12, 1, -1, 0, false}, {512, 160, 12, 1, 0, 1, true},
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

// Each case feeds one channel's values after a reset; the last value's
// output is checked against its median b: b * 102 / 1024 below
// b * 716 / 1024, else the larger of that floor and c - b * 716 / 1024.
TEST(DigitFrontEnd, NoiseFloorAgainstTheMedianOfTheLastEight) {
  struct Case {
    const char* name;
    std::vector<int32_t> values;
    int32_t expected;
  } cases[] = {
      {"one value is its own median", {1000}, 1000 - 699},
      {"below the cut: the floor", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 500}, 99},
      {"above the cut, under the floor", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 750}, 99},
      {"above the cut", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 5000}, 5000 - 699},
      {"zero", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 0}, 99},
      // Eight values 10..80: median (40 + 50) / 2 = 45, cut 31, floor 4.
      {"even count", {10, 20, 30, 40, 50, 60, 70, 80}, 80 - 31},
      // Two values: their mean, 200 (cut 139, floor 19).
      {"two values", {100, 300}, 300 - 139},
      // Three values: the middle one, 30 (cut 20, floor 2).
      {"odd count", {90, 30, 10}, 2},
      // Only the last eight count: eight of 1000 are gone behind eight of
      // 100 (b = 100, cut 69, floor 9).
      {"older values drop out", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
                                  100, 100, 100, 100, 100, 100, 100, 100}, 31},
  };
  for (const Case& c : cases) {
    DigitNoiseFloor noise;
    DigitNoiseFloorReset(&noise);
    int32_t channels[kDigitChannels] = {};
    for (int32_t v : c.values) {
      std::fill(channels, channels + kDigitChannels, v);
      DigitNoiseFloorApply(&noise, channels);
    }
    for (int j = 0; j < kDigitChannels; ++j) EXPECT_EQ(channels[j], c.expected) << c.name << " channel " << j;
  }
  // Channels keep their own histories.
  DigitNoiseFloor noise;
  DigitNoiseFloorReset(&noise);
  int32_t channels[kDigitChannels];
  for (int j = 0; j < kDigitChannels; ++j) channels[j] = 1000 * (j + 1);
  DigitNoiseFloorApply(&noise, channels);
  for (int j = 0; j < kDigitChannels; ++j) EXPECT_EQ(channels[j], 1000 * (j + 1) - 1000 * (j + 1) * 716 / 1024) << j;
}

// With the noise option on, creation succeeds, the stage runs between the
// channels and their logarithm, and a reset restarts it.
TEST(DigitFrontEnd, NoiseOptionRunsTheStage) {
  FrontEnd plain = Standard();
  FrontEnd noisy(DigitFrontEndCreate(512, 160, 12, 1, 0, 1));
  ASSERT_NE(noisy, nullptr);
  EXPECT_TRUE(noisy->noise_floor);
  std::vector<int16_t> frame = Tone(1000, 512);
  int8_t a[kDigitFeatureCount], b[kDigitFeatureCount];
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(DigitFrontEndProcess(plain.get(), frame.data(), a, i == 0), i < 6 ? -1 : kDigitFeatureCount);
    EXPECT_EQ(DigitFrontEndProcess(noisy.get(), frame.data(), b, i == 0), i < 6 ? -1 : kDigitFeatureCount);
  }
  EXPECT_NE(std::vector<int8_t>(a, a + kDigitFeatureCount), std::vector<int8_t>(b, b + kDigitFeatureCount));
  EXPECT_EQ(noisy->noise.held, 7);
  for (int i = 0; i < 3; ++i) DigitFrontEndProcess(noisy.get(), frame.data(), b, 0);
  EXPECT_EQ(noisy->noise.held, kDigitNoiseHistory);
  DigitFrontEndProcess(noisy.get(), frame.data(), b, 1);
  EXPECT_EQ(noisy->noise.held, 1);
}

// The conversion reports three values for every whole frame, from the first
// on: each frame's totals of its magnitudes, channels and channel logarithms,
// as the separate stages give them for that frame alone.
TEST(DigitFrontEnd, WholeBufferConversionReportsEveryFrame) {
  const int32_t total = 512 + 160 * 21;
  std::vector<int16_t> speech = Tone(440, total, 0, 4000), high = Tone(1900, total, 0, 2500);
  for (int32_t i = 0; i < total; ++i) speech[i] = static_cast<int16_t>(speech[i] + high[i] * (i / 700 % 2));
  auto stages = [](const int16_t* samples) {
    int32_t frame[kDigitFftSize] = {}, magnitude[kDigitBins], channels[kDigitChannels], logs[kDigitChannels];
    const uint8_t* window = DigitHamming(512);
    for (int32_t i = 0; i < 512; ++i) frame[i] = (window[i] * (samples[i] >> 4) + 128) >> 8;
    DigitMagnitude(frame, magnitude);
    DigitMelChannels(magnitude, channels);
    DigitChannelLogs(channels, logs);
    int64_t m = 0, c = 0, l = 0;
    for (int32_t v : magnitude) m += v;
    for (int32_t v : channels) c += v;
    for (int32_t v : logs) l += v;
    return std::vector<int32_t>{static_cast<int32_t>(m), static_cast<int32_t>(c), static_cast<int32_t>(l)};
  };
  struct Case {
    int32_t count, capacity, expected;
  } cases[] = {
      {511, 50, 0},                    // no whole frame
      {512, 50, 1},                    // one frame: no warm-up
      {512 + 160 * 5, 50, 6},          // six frames
      {512 + 160 * 20, 50, 21},        // 21 frames
      {512 + 160 * 20 + 159, 50, 21},  // a partial frame is left
      {512 + 160 * 20, 4, 4},          // full output
      {512 + 160 * 20, 0, 0},
  };
  for (const Case& c : cases) {
    FrontEnd fe = Standard();
    std::vector<int32_t> out(static_cast<size_t>(c.capacity) * kDigitConvertValues + 1, 77);
    ASSERT_EQ(DigitFrontEndConvert(fe.get(), speech.data(), c.count, out.data(), c.capacity), c.expected)
        << c.count << " " << c.capacity;
    EXPECT_EQ(out[static_cast<size_t>(c.expected) * kDigitConvertValues], 77) << "nothing past the frames";
    for (int32_t k = 0; k < c.expected; ++k) {
      EXPECT_EQ(stages(speech.data() + 160 * k),
                std::vector<int32_t>(out.begin() + k * kDigitConvertValues, out.begin() + (k + 1) * kDigitConvertValues))
          << "frame " << k;
    }
  }
  // The frames differ where the signal does, silence gives zeros, and the
  // front end's own state is not touched: its warm-up is still ahead.
  FrontEnd fe = Standard();
  std::vector<int32_t> out(21 * kDigitConvertValues);
  ASSERT_EQ(DigitFrontEndConvert(fe.get(), speech.data(), total, out.data(), 21), 21);
  EXPECT_GT(out[3 * 5], out[0]) << "the added tone raises the magnitudes";
  const std::vector<int16_t> silence(1024, 0);
  int32_t quiet[kDigitConvertValues] = {1, 1, 1};
  ASSERT_EQ(DigitFrontEndConvert(fe.get(), silence.data(), 1024, quiet, 1), 1);
  EXPECT_EQ(std::vector<int32_t>(quiet, quiet + 3), std::vector<int32_t>(3, 0));
  int8_t features[kDigitFeatureCount];
  EXPECT_EQ(DigitFrontEndProcess(fe.get(), speech.data(), features, 0), -1);
  EXPECT_EQ(fe->frame_counter, 1);
  EXPECT_EQ(DigitFrontEndConvert(nullptr, speech.data(), 1024, out.data(), 1), -1);
  EXPECT_EQ(DigitFrontEndConvert(fe.get(), nullptr, 1024, out.data(), 1), -1);
  EXPECT_EQ(DigitFrontEndConvert(fe.get(), speech.data(), 1024, nullptr, 1), -1);
}

TEST(DigitFrontEnd, SeparateCreateAndFrameLength) {
  DigitFrontEnd* fe = DigitFrontEndNew();
  ASSERT_NE(fe, nullptr);
  EXPECT_EQ(DigitFrontEndFrameLength(fe), 512);
  EXPECT_EQ(fe->step, 160);
  EXPECT_EQ(fe->order, 12);
  EXPECT_EQ(fe->mean_limit, 1);
  EXPECT_FALSE(fe->noise_floor);
  DigitFrontEndDelete(fe);
  for (int32_t length : {128, 160, 200, 256, 320, 400, 512}) {
    FrontEnd other(DigitFrontEndCreate(length, 100, 12, 1, 0, 0));
    EXPECT_EQ(DigitFrontEndFrameLength(other.get()), length);
  }
  EXPECT_EQ(DigitFrontEndFrameLength(nullptr), -1);
  FrontEnd standard = Standard();
  EXPECT_EQ(DigitFrontEndStub(standard.get()), -1);
  EXPECT_EQ(DigitFrontEndStub(nullptr), -1);
}

// The means learnt by one front end, set into another that saw the same
// frames without learning, make the two give the same features.
TEST(DigitFrontEnd, MeanStateMovesBetweenFrontEnds) {
  std::vector<int16_t> first = Tone(700, 512), second = Tone(1300, 512, 0, 3000);
  int8_t a[kDigitFeatureCount], b[kDigitFeatureCount];
  FrontEnd learner = Standard(), copy = Standard(), untaught = Standard();
  for (int i = 0; i < 80; ++i) {
    DigitFrontEndProcess(learner.get(), first.data(), a, i == 0);
    DigitFrontEndAccumulate(learner.get(), 1);
    DigitFrontEndProcess(copy.get(), first.data(), b, i == 0);
    DigitFrontEndProcess(untaught.get(), first.data(), b, i == 0);
  }
  DigitMeanState state;
  ASSERT_EQ(DigitFrontEndGetMeans(learner.get(), &state), 0);
  EXPECT_EQ(state.speech.frames, 74);
  EXPECT_EQ(state.last_speech, 1);
  ASSERT_EQ(DigitFrontEndSetMeans(copy.get(), state), 0);
  for (int i = 0; i < 10; ++i) {
    DigitFrontEndProcess(learner.get(), second.data(), a, i == 0);
    DigitFrontEndProcess(copy.get(), second.data(), b, i == 0);
    if (i >= 6) {
      EXPECT_EQ(std::vector<int8_t>(a, a + kDigitFeatureCount), std::vector<int8_t>(b, b + kDigitFeatureCount)) << i;
    }
    DigitFrontEndProcess(untaught.get(), second.data(), b, i == 0);
  }
  EXPECT_NE(std::vector<int8_t>(a, a + kDigitFeatureCount), std::vector<int8_t>(b, b + kDigitFeatureCount))
      << "the learnt means matter";

  struct Bad {
    const char* name;
    int32_t count, frames;
  } bad[] = {{"count below -1", -2, 0}, {"count above 7", 8, 0}, {"negative frames", 0, -1}, {"frames above 255", 0, 256}};
  for (const Bad& c : bad) {
    for (int speech = 0; speech < 2; ++speech) {
      DigitMeanState wrong = state;
      DigitMeanClass& target = speech ? wrong.speech : wrong.silence;
      target.count = c.count;
      target.frames = c.frames;
      DigitMeanState before;
      DigitFrontEndGetMeans(copy.get(), &before);
      EXPECT_EQ(DigitFrontEndSetMeans(copy.get(), wrong), -1) << c.name;
      DigitMeanState after;
      DigitFrontEndGetMeans(copy.get(), &after);
      EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0) << c.name << ": unchanged";
    }
  }
  EXPECT_EQ(DigitFrontEndGetMeans(nullptr, &state), -1);
  EXPECT_EQ(DigitFrontEndGetMeans(copy.get(), nullptr), -1);
  EXPECT_EQ(DigitFrontEndSetMeans(nullptr, state), -1);
}

}  // namespace

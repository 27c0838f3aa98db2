// MFCC front end: the derivative pipeline's timing, the setters' ranges, the
// low cut and F0 scaling, the log filter bank against numpy's float version of
// the same stages, and the regression of a cepstral ramp.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/mfcc.h"
#include "tests/speech/python_reference.h"
#include "tools/harness/scratch_dir.h"

namespace vocrel {
namespace {

// Exercises a speech front end from raw samples to feature vectors, both as a whole and stage by
// stage. Whole-pipeline tests feed frames through one call and check when vectors start to appear.
// Stage tests call the spectrum, axis scaling, log filter bank and derivative functions directly,
// with inputs whose results can be worked out or computed in Python. An object carries history
// from frame to frame, so the reset flag belongs on the first frame of a sequence and tests that
// must not share history create or copy an object.
struct MfccDeleter {
  void operator()(Mfcc* m) const { MFCC_Release(m); }
};
using MfccPtr = std::unique_ptr<Mfcc, MfccDeleter>;

// Adds seeded noise and sine waves, each given as frequency in Hz and amplitude. The sum is
// rounded and clamped before the cast, because converting a double outside the 16-bit range is
// undefined.
std::vector<int16_t> Tones(int32_t n, int32_t rate, std::initializer_list<std::pair<double, double>> tones,
                           double noise, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<int16_t> out(n);
  for (int32_t i = 0; i < n; ++i) {
    double v = noise * gauss(random);
    for (const auto& tone : tones) v += tone.second * std::sin(2 * M_PI * tone.first * i / rate);
    out[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::round(v))));
  }
  return out;
}

TEST(Mfcc, CreationAndSetterRanges) {
  struct Case {
    int32_t size, step, order;
    bool made;
  } cases[] = {{512, 160, 12, true}, {256, 80, 12, true}, {320, 160, 12, false}, {512, 160, 0, false},
               {512, 160, 14, false}, {512, 160, 13, true}, {256, 0, 12, false}, {256, 257, 12, false}};
  // The cases show the limits: frame sizes 256 and 512 pass and 320 does not, the order may reach
  // 13 but not 0 or 14, and the step must be at least 1 and no longer than the frame.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size * 1000 + c.order);
    MfccPtr m(MFCC_Init(nullptr, c.size, c.step, c.order));
    EXPECT_EQ(m != nullptr, c.made);
    if (m) {
      // A vector holds the cepstra and their first and second derivatives, hence three times the
      // order.
      EXPECT_EQ(MFCC_GetDim(m.get()), 3 * c.order);
      EXPECT_EQ(MFCC_GetFrameStep(m.get()), c.step);
    }
  }
  MfccPtr m(MFCC_Init(nullptr, 256, 80, 12));
  struct Setter {
    int32_t (*set)(Mfcc*, int32_t);
    int32_t value;
    int32_t status;
  } setters[] = {{MFCC_SetF0Factor, 127, -41}, {MFCC_SetF0Factor, 513, -41}, {MFCC_SetF0Factor, 128, 0},
                 {MFCC_SetF0Factor, 512, 0},   {MFCC_SetCutOffFreq, -1, -41}, {MFCC_SetCutOffFreq, 201, -41},
                 {MFCC_SetCutOffFreq, 200, 0}, {MFCC_SetCutOffFreq, 0, 0}};
  // The setters run in sequence on one object, so the last accepted F0 factor is 512. The ranges
  // are 128 to 512 for the factor and 0 to 200 for the cut-off, ends included.
  for (const Setter& s : setters) EXPECT_EQ(s.set(m.get(), s.value), s.status) << s.value;
  EXPECT_EQ(m->f0_factor, 512);  // the refused 513 kept the accepted value
  EXPECT_EQ(MFCC_SetF0Factor(nullptr, 256), -5);
  EXPECT_EQ(MFCC_GetDim(nullptr), -5);
  EXPECT_EQ(MFCC_IsStartFeature(nullptr), -5);
  EXPECT_EQ(MFCC_ProcessFrame(nullptr, nullptr, nullptr, nullptr, 0), -5);
  EXPECT_EQ(MFCC_Release(nullptr), -5);
  EXPECT_EQ(MFCC_GetMemoryUsage(), static_cast<int32_t>(sizeof(Mfcc)));
}

TEST(Mfcc, FirstVectorComesOnTheSeventhCall) {
  for (int32_t size : {256, 512}) {
    SCOPED_TRACE(size);
    MfccPtr m(MFCC_Init(nullptr, size, size == 512 ? 160 : 80, 12));
    const std::vector<int16_t> frame = Tones(size, size == 512 ? 16000 : 8000, {{440, 3000}}, 200, 1);
    int32_t features[36];
    int32_t energy = 0;
    for (int call = 1; call <= 8; ++call) {
      // The reset flag is set on the first call only. Setting it later would restart the wait for
      // the derivative history.
      const int32_t got = MFCC_ProcessFrame(m.get(), frame.data(), features, &energy, call == 1);
      EXPECT_EQ(got, call < 7 ? -1 : 36) << call;
      // The start flag holds for the seventh call alone and drops again on the eighth, although
      // vectors keep coming.
      EXPECT_EQ(MFCC_IsStartFeature(m.get()), call == 7 ? 1 : 0) << call;
    }
    EXPECT_GT(energy, 0);
    // A reset starts the count again.
    EXPECT_EQ(MFCC_ProcessFrame(m.get(), frame.data(), features, nullptr, 1), -1);
  }
}

TEST(Mfcc, ConstantInputHasNoDerivatives) {
  MfccPtr m(MFCC_Init(nullptr, 256, 80, 12));
  const std::vector<int16_t> silence(256, 1234);
  int32_t features[36];
  for (int call = 1; call <= 12; ++call) {
    if (MFCC_ProcessFrame(m.get(), silence.data(), features, nullptr, call == 1) < 0) continue;
    // The first 12 values are the cepstra themselves. The other 24 are derivatives, which must be
    // exactly zero when no frame differs from the last.
    for (int i = 12; i < 36; ++i) EXPECT_EQ(features[i], 0) << "call " << call << " value " << i;
  }
}

TEST(Mfcc, LowCutAndF0Scaling) {
  MfccPtr m(MFCC_Init(nullptr, 256, 80, 12));
  // Pure noise puts energy in every part of the spectrum, so the uncut bins can be required to be
  // nonzero below.
  const std::vector<int16_t> frame = Tones(256, 8000, {}, 3000, 5);
  std::vector<int32_t> plain(129), cut(129);
  MfccPtr copy(MFCC_Init(nullptr, 256, 80, 12));
  MfccSpectrum(copy.get(), frame.data(), 1, plain.data(), nullptr);
  ASSERT_EQ(MFCC_SetCutOffFreq(m.get(), 200), 0);
  MfccSpectrum(m.get(), frame.data(), 1, cut.data(), nullptr);
  for (int k = 0; k < 129; ++k) {
    // Bins are 8000 / 256 = 31.25 Hz apart, so a cut at 200 Hz reaches 200 / 31.25 = 6.4, that is,
    // bins 1 to 6. Bin 0 is left as it was.
    if (k >= 1 && k <= 6) {
      EXPECT_EQ(cut[k], 0) << k;
      EXPECT_NE(plain[k], 0) << k;
    } else {
      EXPECT_EQ(cut[k], plain[k]) << k;
    }
  }

  // Bin k is read at position k * 256 / factor, interpolated and truncated, and bin 0 keeps its
  // value. For 384, bin 4 reads position 8/3: 20 + 2/3 * 10 = 26.7, which gives 26. Factors 256
  // and 0 change nothing.
  struct ScaleCase {
    int32_t factor;
    std::vector<int32_t> out;
  } scales[] = {
      {256, {7, 10, 20, 30, 40, 50}},
      {0, {7, 10, 20, 30, 40, 50}},
      // Twice the axis: bin k reads position k / 2 (bin 0 counts as 0).
      {512, {7, 5, 10, 15, 20, 25}},
      // Half the axis: bin k reads 2k while 2k + 1 is a bin.
      {128, {7, 20, 40, 0, 0, 0}},
      // 1.5: positions 2/3, 4/3, 2, 8/3, 10/3.
      {384, {7, 6, 13, 20, 26, 33}},
  };
  for (const ScaleCase& c : scales) {
    SCOPED_TRACE(c.factor);
    // The scaling works in place, so every case needs a fresh copy.
    std::vector<int32_t> spectrum = {7, 10, 20, 30, 40, 50};
    EXPECT_EQ(ProcessScaleF0(spectrum.data(), 6, c.factor), 6);
    EXPECT_EQ(spectrum, c.out);
  }
}

TEST(Mfcc, LogFilterBankFollowsNumpy) {
  harness::ScratchDir dir("mfcc_fb_");
  for (int32_t size : {256, 512}) {
    SCOPED_TRACE(size);
    const int32_t rate = size == 512 ? 16000 : 8000;
    const int32_t step = size == 512 ? 160 : 80;
    MfccPtr m(MFCC_Init(nullptr, size, step, 12));
    std::vector<int32_t> input;
    std::vector<std::vector<int32_t>> ours;
    const double tones[][3] = {{300, 2500, 8000}, {1200, 600, 6000}, {150, 3400, 4000}, {700, 2000, 5000}};
    for (int f = 0; f < 16; ++f) {
      const double* t = tones[f % 4];
      const std::vector<int16_t> frame =
          Tones(size, rate, {{t[0] + 37 * f, t[2]}, {t[1], t[2] / 3}}, 800 + 100 * f, 100 + f);
      // The extra spectrum call runs on a copy, so the real object goes through this frame just
      // once, in the filter bank call below.
      Mfcc probe = *m;  // the DC estimate this frame will use
      std::vector<int32_t> scratch(size / 2 + 1);
      int32_t dc = 0;
      MfccSpectrum(&probe, frame.data(), 1, scratch.data(), &dc);
      // The reference gets the samples without their low four bits, followed by the DC estimate,
      // so each frame takes size + 1 values in the file.
      for (int16_t s : frame) input.push_back(s >> 4);
      input.push_back(dc);
      std::vector<int32_t> logs(23);
      MfccLogFilterBank(m.get(), frame.data(), 1, logs.data());
      ours.push_back(logs);
    }
    ASSERT_TRUE(speech_test::WriteArray(dir.File("in"), input));
    ASSERT_TRUE(speech_test::RunReference("filterbank " + std::to_string(size) + " " + std::to_string(step) +
                                          " " + dir.File("in") + " " + dir.File("out")));
    const std::vector<double> reference = speech_test::ReadArray<double>(dir.File("out"));
    ASSERT_EQ(reference.size(), ours.size() * 23);
    int compared = 0;
    for (size_t f = 0; f < ours.size(); ++f) {
      for (int i = 1; i < 23; ++i) {
        const double want = reference[f * 23 + i];
        // Filter outputs below 256 (log 4096) are under the fixed-point error
        // floor of the integer FFT.
        if (want < 4096) continue;
        ++compared;
        // A filter output of 256 has log 4096, which makes one doubling 512. A difference of 64 is
        // an eighth of that, or about 9 percent in the output.
        EXPECT_NEAR(ours[f][i], want, 64) << "frame " << f << " filter " << i;
      }
    }
    // Guards against a test that skips nearly everything: 16 frames with 22 filters give at most
    // 352 comparisons, and more than 200 must take place.
    EXPECT_GT(compared, 200);
  }
}

TEST(Mfcc, CepstralRampGivesItsSlopeSixFramesLate) {
  MfccPtr m(MFCC_Init(nullptr, 256, 80, 12));
  const int32_t width = 13;
  // Each coefficient rises by a fixed (c - 6) * 7 per frame, from -42 to 42, so its first
  // derivative is known and its second is zero.
  auto ramp = [](int t, int c) { return 100 * c - 50 + (c - 6) * 7 * t; };
  for (int t = 0; t < 20; ++t) {
    std::vector<int32_t> ceps(width), delta(width), second(width);
    for (int c = 0; c < width; ++c) ceps[c] = ramp(t, c);
    FrameSyncDMFCC(m.get(), ceps.data(), delta.data(), t == 0);
    // This stage takes the delta that the call above has just produced, so the two must run in
    // this order.
    FrameSyncDDMFCC(m.get(), ceps.data(), delta.data(), second.data(), t == 0);
    if (t < 12) continue;  // both rings hold ramp values only from here on
    for (int c = 0; c < width; ++c) {
      SCOPED_TRACE(t * 100 + c);
      // The cepstra come back six frames late, in step with the derivatives. At t = 12 and c = 8
      // the value is that of frame 6: 800 - 50 + 14 * 6 = 834.
      EXPECT_EQ(ceps[c], ramp(t - 6, c));
      EXPECT_EQ(delta[c], (c - 6) * 7);
      EXPECT_EQ(second[c], 0);
    }
  }
}

TEST(Mfcc, DerivativesAreClampedToSixteenBits) {
  MfccPtr m(MFCC_Init(nullptr, 256, 80, 1));
  std::vector<int32_t> ceps(2), delta(2);
  for (int t = 0; t < 8; ++t) {
    // The slope of 2000000 per frame is far outside 16 bits, and the opposite signs reach both
    // limits.
    ceps = {t * 2000000, -t * 2000000};
    FrameSyncDMFCC(m.get(), ceps.data(), delta.data(), t == 0);
  }
  EXPECT_EQ(delta[0], 32767);
  EXPECT_EQ(delta[1], -32768);
}

TEST(Mfcc, ObjectInsideAMemoryManager) {
  if (alignof(void*) > 4) GTEST_SKIP() << "manager payloads are 4-aligned: 32-bit targets only";
  alignas(8) static unsigned char buffer[4096];
  MemMgr* manager = MemMgr_Init(buffer, sizeof(buffer));
  ASSERT_NE(manager, nullptr);
  const int32_t free_before = MemMgr_GetFreeSize(manager);
  Mfcc* m = MFCC_Init(manager, 256, 80, 12);
  ASSERT_NE(m, nullptr);
  EXPECT_LT(MemMgr_GetFreeSize(manager), free_before);
  const std::vector<int16_t> frame = Tones(256, 8000, {{500, 4000}}, 100, 2);
  int32_t features[36];
  // Seven calls are just enough for the first vector, with the reset on the first.
  for (int call = 0; call < 7; ++call) MFCC_ProcessFrame(m, frame.data(), features, nullptr, call == 0);
  EXPECT_EQ(MFCC_IsStartFeature(m), 1);
  EXPECT_EQ(MFCC_Release(m), 0);
  // Release is given only the object, yet the memory must return to the manager it came from,
  // leaving as much free as before.
  EXPECT_EQ(MemMgr_GetFreeSize(manager), free_before);
}

}  // namespace
}  // namespace vocrel

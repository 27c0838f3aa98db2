// The x2 interpolating filter: inputs pass through on the even outputs, a
// tone keeps its level, and its image above 4 kHz is suppressed.
#include "speech/numvoice/digit_upsampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace numvoice;

// Magnitude of one frequency in a 16 kHz signal (a single DFT bin).
double Level(const std::vector<int16_t>& x, double hz) {
  double re = 0, im = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    re += x[n] * std::cos(2 * M_PI * hz * n / 16000);
    im -= x[n] * std::sin(2 * M_PI * hz * n / 16000);
  }
  return std::hypot(re, im) / x.size();
}

TEST(DigitUpsampler, TonesKeepTheirLevelAndLoseTheirImage) {
  for (double hz : {300.0, 1000.0, 2500.0, 3400.0}) {
    std::vector<int16_t> in(8000);
    for (size_t n = 0; n < in.size(); ++n) in[n] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * hz * n / 8000));
    std::vector<int16_t> out(2 * in.size());
    DigitUpsampler u;
    // In two calls: the state carries across.
    ASSERT_EQ(DigitUpsample2(&u, in.data(), 3001, out.data()), 6002);
    ASSERT_EQ(DigitUpsample2(&u, in.data() + 3001, 4999, out.data() + 6002), 9998);
    std::vector<int16_t> tail(out.begin() + 1000, out.end());
    double tone = Level(tail, hz), image = Level(tail, 8000 - hz);
    EXPECT_NEAR(tone, 5000, 5000 * (hz > 3000 ? 0.15 : 0.03)) << hz;
    EXPECT_LT(image, tone * (hz > 3000 ? 0.2 : 0.02)) << hz;
    // Even outputs are the inputs, K samples late.
    for (size_t n = kDigitUpsampleDelay; n < 100; ++n) EXPECT_EQ(out[2 * n], in[n - kDigitUpsampleDelay]);
  }
}

}  // namespace

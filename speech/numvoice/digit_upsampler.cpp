#include "speech/numvoice/digit_upsampler.h"

#include <algorithm>
#include <cmath>

namespace numvoice {

namespace {

struct Taps {
  int32_t value[kDigitUpsampleHalf];
  Taps() {
    const double pi = 3.14159265358979323846;
    const int n = 4 * kDigitUpsampleHalf;  // the full half-band filter spans 4K - 1 taps
    for (int j = 0; j < kDigitUpsampleHalf; ++j) {
      double t = j + 0.5;  // distance to the neighbours, in input samples
      double sinc = std::sin(pi * t) / (pi * t);
      double window = 0.54 + 0.46 * std::cos(2 * pi * (2 * t) / n);  // Hamming over the span
      value[j] = static_cast<int32_t>(std::lround(32768.0 * sinc * window));
    }
  }
};

}  // namespace

const int32_t* DigitUpsampleTaps() {
  static const Taps taps;
  return taps.value;
}

int32_t DigitUpsample2(DigitUpsampler* u, const int16_t* in, int32_t count, int16_t* out) {
  const int32_t* taps = DigitUpsampleTaps();
  constexpr int32_t k = kDigitUpsampleHalf;
  for (int32_t i = 0; i < count; ++i) {
    std::copy(u->history + 1, u->history + 2 * k, u->history);
    u->history[2 * k - 1] = in[i];
    // The sample K inputs back, and the point halfway to the next one.
    int64_t sum = 0;
    for (int32_t j = 0; j < k; ++j) {
      sum += static_cast<int64_t>(taps[j]) * (u->history[k - 1 - j] + u->history[k + j]);
    }
    int64_t odd = (sum + (1 << 14)) >> 15;
    out[2 * i] = u->history[k - 1];
    out[2 * i + 1] = static_cast<int16_t>(std::max<int64_t>(-32768, std::min<int64_t>(32767, odd)));
  }
  return 2 * count;
}

}  // namespace numvoice

// DigitUpsampler: the fixed x2 interpolating filter of the 8 kHz build, which
// puts 8 kHz PCM in front of the same 16 kHz core (front end, model,
// decoder). A half-band low-pass in polyphase form: every even output is an
// input sample, every odd output a 16-tap integer (Q15) interpolation
// between its neighbours. Output lags input by kDigitUpsampleDelay input
// samples. Streaming: the state carries the last inputs across calls.
//
// One thread at a time per upsampler; the taps are built once, constant after.
#ifndef SPEECH_NUMVOICE_DIGIT_UPSAMPLER_H_
#define SPEECH_NUMVOICE_DIGIT_UPSAMPLER_H_

#include <cstdint>

namespace numvoice {

constexpr int32_t kDigitUpsampleHalf = 8;  // taps per side of the odd phase
constexpr int32_t kDigitUpsampleDelay = kDigitUpsampleHalf;

struct DigitUpsampler {
  int16_t history[2 * kDigitUpsampleHalf] = {};  // oldest first
};

// The odd phase's taps, Q15, for the interpolation between history[K - 1 - j]
// and history[K + j].
const int32_t* DigitUpsampleTaps();

// Writes 2 * count samples to `out`; returns that count.
int32_t DigitUpsample2(DigitUpsampler* upsampler, const int16_t* in, int32_t count, int16_t* out);

}  // namespace numvoice

#endif  // SPEECH_NUMVOICE_DIGIT_UPSAMPLER_H_

// DigitFrontEnd: the digit recogniser's feature extraction. 16-bit PCM
// frames (16 kHz) in, 36 signed 8-bit feature values out per frame, in
// integer arithmetic: DC removal, pre-emphasis, Hamming window, 512-point
// FFT, 23 mel channels, base-2 logarithm, DCT to the cepstra and an energy
// term, regression deltas and accelerations over +-3 frames, and a cepstral
// mean normalisation that keeps separate means for speech and silence.
//
// The recogniser and the adaptation each own one, made by
// DigitFrontEndCreate(512, 160, 12, 1, 0, 0). Outputs lag the input by six
// frames; the first six frames after a reset give -1. The means survive
// resets. No allocation after creation; one thread at a time per object.
#ifndef SPEECH_NUMVOICE_DIGIT_FRONT_END_H_
#define SPEECH_NUMVOICE_DIGIT_FRONT_END_H_

#include <cstdint>

namespace numvoice {

constexpr int32_t kDigitFftSize = 512;
constexpr int32_t kDigitBins = 257;
constexpr int32_t kDigitChannels = 23;
constexpr int32_t kDigitMaxOrder = 13;
constexpr int32_t kDigitHistory = 7;
constexpr int32_t kDigitFeatureCount = 36;
constexpr int32_t kDigitMaxMeanLimit = 7;

extern const int16_t kFilterStart[kDigitChannels + 2];
extern const int16_t kFilterNorm[kDigitChannels];
extern const int32_t kDefaultVoiceMean[kDigitMaxOrder];
extern const int32_t kDefaultSILMean[kDigitMaxOrder];

// The computed tables (built once, constant afterwards).
struct DigitTables {
  uint8_t hamming128[128], hamming160[160], hamming200[200], hamming256[256], hamming320[320],
      hamming400[400], hamming512[512];
  int16_t cos_table[257];
  int16_t sin_table[257];
  int16_t log_table[1024];
  int16_t dct[14][kDigitChannels];
};
const DigitTables& DigitFrontEndTables();

// The Hamming window of a frame length, or null.
const uint8_t* DigitHamming(int32_t frame_length);

struct DigitMeanClass {
  int32_t count = -1;  // updates so far; -1 before the first use
  int32_t frames = 0;  // frames accumulated since the last update
  int32_t sums[kDigitMaxOrder] = {};
  int32_t average[kDigitMaxOrder] = {};
  int32_t mean[kDigitMaxOrder] = {};
};

struct DigitFrontEnd {
  int32_t frame_length = 0;
  int32_t step = 0;
  int32_t order = 0;
  const uint8_t* window = nullptr;
  int32_t frame_counter = 0;
  int32_t dc_sum = 0;
  int32_t dc_count = 0;
  int32_t pre_memory = 0;
  // Energy at 0, cepstra 1..order; oldest first.
  int32_t delta_history[kDigitHistory][kDigitMaxOrder + 1] = {};
  // Cepstra and energy, then their deltas (energy delta last); oldest first.
  int32_t accel_history[kDigitHistory][2 * (kDigitMaxOrder + 1)] = {};
  int32_t mean_limit = 0;  // negative: no mean normalisation
  DigitMeanClass speech, silence;
  int32_t last_speech = 0;
  bool have_frame = false;  // an output frame since the last reset
  int32_t saved[kDigitMaxOrder] = {};
};

// Null for a frame length other than 128, 160, 200, 256, 320, 400 or 512, a
// step of 0 or above the frame length, an order outside 4..13, a delta option
// outside 0..2 or the noise-floor option on (that stage is not built).
DigitFrontEnd* DigitFrontEndCreate(int32_t frame_length, int32_t step, int32_t order, int32_t mean_limit,
                                   int32_t delta_option, int32_t noise_option);
void DigitFrontEndRelease(DigitFrontEnd* front_end);

// One frame of `frame_length` samples (read up to 512); writes 3 * order
// values (36 for order 12) and returns their count, or -1 while the
// histories warm up (the first six frames after a reset).
int32_t DigitFrontEndProcess(DigitFrontEnd* front_end, const int16_t* samples, int8_t* features, int32_t reset);

// Adds the last output frame's cepstra to the speech or silence sums.
void DigitFrontEndAccumulate(DigitFrontEnd* front_end, int32_t speech);

// Stages, for the tests.
int32_t DigitLog2(int32_t value);  // Q9
void DigitMelChannels(const int32_t magnitude[kDigitBins], int32_t channels[kDigitChannels]);
// Spectrum magnitudes of a windowed 512-point real frame.
void DigitMagnitude(const int32_t frame[kDigitFftSize], int32_t magnitude[kDigitBins]);

}  // namespace numvoice

#endif  // SPEECH_NUMVOICE_DIGIT_FRONT_END_H_

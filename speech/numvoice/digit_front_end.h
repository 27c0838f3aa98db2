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

// The optional noise-floor stage over the mel channels: the last 8 values of
// each channel; every channel value is lowered by 716/1024 of their median b
// and held at no less than 102/1024 of b. The stage only fixes the history's
// length, so two choices are ours: after a reset the median is taken over
// the values held so far (a history padded with zeros would pull the median,
// and with it the cut, to 0 over the first frames), and the median of an even
// count, eight included, is the mean of the two middle values, truncated.
constexpr int32_t kDigitNoiseHistory = 8;
struct DigitNoiseFloor {
  int32_t history[kDigitNoiseHistory][kDigitChannels] = {};
  int32_t held = 0;  // values held per channel
  int32_t next = 0;  // the row the next values go to
};
void DigitNoiseFloorReset(DigitNoiseFloor* noise);
// Enters the channel values into the history, then replaces each by its
// value over the floor.
void DigitNoiseFloorApply(DigitNoiseFloor* noise, int32_t channels[kDigitChannels]);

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
  bool noise_floor = false;  // the noise-floor stage is on
  DigitNoiseFloor noise;     // restarted by a reset
};

// Null for a frame length other than 128, 160, 200, 256, 320, 400 or 512, a
// step of 0 or above the frame length, an order outside 4..13 or a delta
// option outside 0..2. A noise option other than 0 puts the noise-floor stage
// between the mel channels and their logarithm.
DigitFrontEnd* DigitFrontEndCreate(int32_t frame_length, int32_t step, int32_t order, int32_t mean_limit,
                                   int32_t delta_option, int32_t noise_option);
void DigitFrontEndRelease(DigitFrontEnd* front_end);

// A front end with the settings both users choose (512-sample frames, step
// 160, order 12, mean-update limit 1, no noise floor), and its release.
DigitFrontEnd* DigitFrontEndNew();
void DigitFrontEndDelete(DigitFrontEnd* front_end);

// The frame length in samples; -1 for no front end.
int32_t DigitFrontEndFrameLength(const DigitFrontEnd* front_end);

// An operation the front end offers without doing anything: always -1.
int32_t DigitFrontEndStub(DigitFrontEnd* front_end);

// Runs the magnitude, mel-channel and channel-logarithm stages over a whole
// buffer: frames of the frame length every step samples from the start, as
// many as fit in `count`, each scaled and windowed as a processed frame is
// (no DC removal, pre-emphasis or noise floor: those carry state from frame
// to frame). Every frame reports three values, one per stage: the total of
// its 257 magnitudes, of its 23 channel values and of their 23 logarithms
// (Q9), appended to `values`, which has room for `capacity` frames;
// conversion stops when it is full. There is no warm-up and the front end's
// state is left as it is. Returns the number of frames reported, -1 for a
// null argument.
constexpr int32_t kDigitConvertValues = 3;
int32_t DigitFrontEndConvert(const DigitFrontEnd* front_end, const int16_t* samples, int32_t count, int32_t* values,
                             int32_t capacity);

// The mean-normalisation state: both classes and the class of the last
// accumulated frame. Setting refuses (-1, nothing changed) an update count
// outside -1..7 or a frame count outside 0..255, values that accumulation
// never makes and that normalisation cannot divide by; 0 otherwise.
struct DigitMeanState {
  DigitMeanClass speech, silence;
  int32_t last_speech = 0;
};
int32_t DigitFrontEndGetMeans(const DigitFrontEnd* front_end, DigitMeanState* state);
int32_t DigitFrontEndSetMeans(DigitFrontEnd* front_end, const DigitMeanState& state);

// One frame of `frame_length` samples (read up to 512); writes 3 * order
// values (36 for order 12) and returns their count, or -1 while the
// histories warm up (the first six frames after a reset).
int32_t DigitFrontEndProcess(DigitFrontEnd* front_end, const int16_t* samples, int8_t* features, int32_t reset);

// Adds the last output frame's cepstra to the speech or silence sums.
void DigitFrontEndAccumulate(DigitFrontEnd* front_end, int32_t speech);

// Stages, for the tests.
int32_t DigitLog2(int32_t value);  // Q9
void DigitMelChannels(const int32_t magnitude[kDigitBins], int32_t channels[kDigitChannels]);
void DigitChannelLogs(const int32_t channels[kDigitChannels], int32_t logs[kDigitChannels]);
// Spectrum magnitudes of a windowed 512-point real frame.
void DigitMagnitude(const int32_t frame[kDigitFftSize], int32_t magnitude[kDigitBins]);

}  // namespace numvoice

#endif  // SPEECH_NUMVOICE_DIGIT_FRONT_END_H_

// NoisyDataAdder: mixes recorded car noise into copies of the PCM that
// speaker adaptation trains on. It measures the speaker's level on the clean
// samples, picks a gain per noise condition from the gain table so that the
// noise reaches a fixed ratio of that level, and mixes the noise in,
// attenuating a block that would clip. The noise recordings (3 s per rate,
// seeded low-frequency noise of the stated mean magnitude) and the gain
// tables (the single-precision rule) are constant data made once per process.
//
// Owned by the adaptation context; one thread at a time per adder.
#ifndef SPEECH_VOCREL_NOISE_H_
#define SPEECH_VOCREL_NOISE_H_

#include <cstdint>

namespace vocrel {

constexpr int32_t kNoiseConditions = 2;
constexpr int32_t kNoiseBadCondition = -204;
constexpr int32_t kNoiseNoMemory = -122;
constexpr int32_t kNoiseMissing = -7;
constexpr int32_t kNoiseClipLimit = 30000;
constexpr int32_t kNoiseSpeakerThreshold = 500;

struct NoiseCondition {
  int32_t number;
  int32_t type;
  int32_t gain;
  int32_t shift;
  int32_t rate;
  int32_t length;
  int32_t position;
  const int16_t* samples;
  int32_t level;
  int32_t tolerance;
  int32_t table_size;
  int32_t clip_search_start;
  const uint32_t* table;
};

struct NoisyDataAdder {
  int32_t rate;
  NoiseCondition conditions[kNoiseConditions];
  int32_t condition_count;
  int64_t magnitude_sum;
  int32_t sample_count;
  int32_t threshold;
  int32_t speaker_level;
  int32_t noise_ready;
};

// The constant data of one rate (8000 or 16000).
struct NoiseData {
  const int16_t* samples;
  int32_t length;
  int32_t level;      // the stated level of the recording
  int32_t tolerance;
  const uint32_t* table;
  int32_t table_size;
};
const NoiseData& NoiseDataFor(int32_t rate);

NoisyDataAdder* CreateNoisyDataAdder(int32_t rate);
int32_t DestroyNoisyDataAdder(NoisyDataAdder* adder);
int32_t NoisyDataAdderStartCalcPower(NoisyDataAdder* adder);
int32_t NoisyDataAdderUpdatePower(NoisyDataAdder* adder, const int16_t* samples, int32_t count);
int32_t NoisyDataAdderStopCalcPower(NoisyDataAdder* adder);
int32_t NoisyDataAdderUpdateNoiseScale(NoisyDataAdder* adder, int32_t condition);
int32_t AddNoiseData(NoisyDataAdder* adder, const int16_t* input, int16_t* output, int32_t count, int32_t condition);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_NOISE_H_

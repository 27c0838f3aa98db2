// Writer of the digit recogniser's model block, from its layout description
// (never through the reader): a 16-byte head (body size, models, states,
// Gaussians), the body (four u32: an unread value, dimension, feature shift,
// score shift; state 0's record; each model's u32 state count and state
// records, a state record being a u32 Gaussian count, per Gaussian the
// 16-bit means then the 16-bit precisions, then the 32-bit constants), and
// after the body (at 16 + body size rounded down to 4) the state offsets and
// model offsets in 16-bit units from the body start and each model's first
// state index.
//
//   testkit::DigitModelSpec spec = testkit::DigitModelSpec::Shaped(11, 9, 4, 15, 36);
//   std::vector<uint8_t> block = testkit::WriteDigitModel(spec);
//
// The built-in shape: 11 models of 9 states of 4 Gaussians, state 0 with 15
// (1 garbage, 6 silence, 8 for the speech test), dimension 36: a 61288-byte
// body in a 61548-byte block. Test-kit code: one thread.
#ifndef TOOLS_TESTKIT_SPEECH_DIGIT_MODEL_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_DIGIT_MODEL_WRITER_H_

#include <cstdint>
#include <vector>

namespace testkit {

struct DigitGaussian {
  std::vector<int16_t> means;       // dimension values
  std::vector<int16_t> precisions;  // dimension values
  int32_t constant = 0;
};

struct DigitState {
  std::vector<DigitGaussian> gaussians;
};

struct DigitModelSpec {
  uint32_t unread = 11;
  uint32_t dimension = 36;
  uint32_t feature_shift = 3;
  uint32_t score_shift = 11;
  DigitState silence;                         // state 0
  std::vector<std::vector<DigitState>> models;  // states of each model

  // Every Gaussian with zero means, precision 1 and constant 0.
  static DigitModelSpec Shaped(int models, int states_per_model, int gaussians_per_state,
                               int silence_gaussians, int dimension);
  // The built-in shape in which digit model m answers feature 3m: its means
  // are 80 there (10 before the feature shift) and 0 elsewhere; silence is
  // all 0, the garbage Gaussian far from everything, the speech-test
  // Gaussians at 40; every constant -1. Scenarios then read as the frames
  // spoken ("feature 3m = 10" for digit m, zeros for silence).
  static DigitModelSpec FeatureKeyed();
};

std::vector<uint8_t> WriteDigitModel(const DigitModelSpec& spec);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_DIGIT_MODEL_WRITER_H_

// DigitModel: the digit recogniser's acoustic model context (loading with the
// checksum guard, Gaussian and state scoring, the speech/silence test of a
// frame) and DigitMapper, the flags of the special plus and end models.
//
// A model context owns a working copy of the model body; the index tables
// (state and model offsets, first states) and the dimension and shifts are
// always taken from the built-in block, so a loaded body must have the
// built-in shape: every state record is checked against it when loading
// (-2 otherwise), and scoring never leaves the body.
//
// The built-in block is given as a DigitBuiltIn (the deliverable's own model,
// or a test-kit model in the tests). One thread at a time per context.
#ifndef SPEECH_NUMVOICE_DIGIT_MODEL_H_
#define SPEECH_NUMVOICE_DIGIT_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace numvoice {

constexpr int32_t kDigitImpossible = -(1 << 30);
constexpr int32_t kDigitMaxLanguage = 27;
constexpr int32_t kDigitSpeechTestGaussians = 8;

constexpr int32_t kDigitErrLanguage = -1;
constexpr int32_t kDigitErrModelFile = -2;
constexpr int32_t kDigitErrState = -10;
constexpr int32_t kDigitErrNoModel = -12;
constexpr int32_t kDigitErrNoMemory = -16;

// a + b for path scores: the impossible score stays impossible, sums
// saturate at the 32-bit limits.
int32_t DigitAddScore(int32_t a, int32_t b);

struct DigitBuiltIn {
  const uint8_t* block = nullptr;
  size_t size = 0;
  uint32_t checksum = 0;      // CRC-32 of the body, stored with the model
  int32_t garbage_count = 1;  // garbage Gaussians at the head of state 0
};

struct DigitModel {
  int16_t language = 0;
  bool loaded = false;
  int32_t recognition_side = 0;
  DigitBuiltIn builtin;
  std::vector<uint8_t> body;
  uint32_t body_size = 0;
  uint32_t models = 0, states = 0, gaussians = 0;
  int32_t dimension = 0, feature_shift = 0, score_shift = 0;
  // Byte offsets into the body, from the built-in block's index tables.
  std::vector<uint32_t> state_offset;
  std::vector<uint32_t> model_offset;
  std::vector<uint32_t> first_state;
  std::vector<uint32_t> model_states;     // state count of each model
  std::vector<uint32_t> state_gaussians;  // Gaussian count of each state
  int64_t garbage_penalty = 0;            // penalty * 100000
};

// Checks the built-in block: head, body records and index tables agree.
bool DigitBuiltInValid(const DigitBuiltIn& builtin);

// Loads the model: from the file when its first four bytes are the
// checksum (else the built-in body), from `block` likewise, else the
// built-in body. -1 language above 27, -10 already loaded, -2 file missing,
// short or of another shape, -16 memory.
int32_t DigitModelLoad(DigitModel* model, const DigitBuiltIn& builtin, int32_t language,
                       int32_t recognition_side, const char* path, const uint8_t* block);

// Best (negative) Gaussian value of a state for 8-bit features held in
// 32-bit words; kDigitImpossible when none. `best` gets its index or -1.
int32_t DigitModelStateScore(const DigitModel& model, uint32_t state, const int32_t* features, int32_t* best);
// The same for features already shifted left by the feature shift, as the
// adaptation keeps them.
int32_t DigitModelStateScoreShifted(const DigitModel& model, uint32_t state, const int32_t* shifted, int32_t* best);
// The emission score: the state score shifted right by score shift - 6.
int32_t DigitModelEmission(const DigitModel& model, uint32_t state, const int32_t* features);
// 1 when the frame is silence by state 0's speech-test Gaussians.
int32_t DigitModelDetectSILFea(const DigitModel& model, const int32_t* features);

struct DigitMapper {
  bool has_plus = false;
  bool has_end = false;
};
// Flags for a model of `models` models with the plus and end model indexes.
DigitMapper DigitMapperFor(uint32_t models, uint32_t plus_index = 10, uint32_t end_index = 11);

}  // namespace numvoice

#endif  // SPEECH_NUMVOICE_DIGIT_MODEL_H_

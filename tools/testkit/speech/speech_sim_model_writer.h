// Writer of the voice-detection model file ("FixSimV1"), from its layout:
// all fields 32-bit little-endian; "FixSimV1" at 0; W word models at 8;
// dimension D at 12; shifts s1..s4 at 16..28; D per-dimension right shifts;
// the silence state record; per word model its state count and records. A
// state record: nG; nG weights; nG unused values; nG constants; per Gaussian
// D means and D precisions.
//
// ToneClassModel builds the synthetic voice-detection model the tests use:
// a silence state and one single-state word model per class, each a single
// Gaussian at the class's mean feature vector (in the model's scaled units),
// so a frame is labelled by the nearest class.
//
// Test-kit code: heap only, one thread.
#ifndef TOOLS_TESTKIT_SPEECH_SPEECH_SIM_MODEL_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_SPEECH_SIM_MODEL_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct SimGaussian {
  int32_t weight = 1;
  int32_t unused = 0;
  int32_t constant = 0;
  std::vector<int32_t> means;       // D
  std::vector<int32_t> precisions;  // D
};

struct SimState {
  std::vector<SimGaussian> gaussians;
};

struct FixSimSpec {
  std::string magic = "FixSimV1";
  int32_t dimension = 36;
  int32_t shifts[4] = {0, 4, 0, 0};   // s1 feature scale, s2 distance, s3 unused, s4 score
  std::vector<int32_t> dim_shifts;    // D right shifts
  SimState silence;
  std::vector<std::vector<SimState>> words;
  int32_t word_count = -1;            // -1: the number of word models
};

std::vector<uint8_t> WriteFixSim(const FixSimSpec& spec);

// The front end's 8-bit conversion shifts for a 12th-order vector: 7 for the
// cepstra, 5 for the deltas, 4 for the second derivatives, 7 and 5 for the
// energy deltas.
std::vector<int32_t> FeatureShifts36();

// Silence and one word per class; `means[0]` is the silence mean, means[k]
// the class k mean, each D values in the model's scaled units (already
// shifted by the dimension shift and multiplied by 2^s1).
FixSimSpec ToneClassModel(const std::vector<std::vector<int32_t>>& means, int32_t precision);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_SPEECH_SIM_MODEL_WRITER_H_

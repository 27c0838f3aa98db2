/*
 * Writes the voice-detection model as a run of 32-bit little-endian fields and builds a simple one
 * from class means. WriteFixSim emits the header and shifts, then passes the silence state and
 * each word's states to PutState. ToneClassModel only fills a FixSimSpec, which the caller can
 * still alter before writing it.
 */
#include "tools/testkit/speech/speech_sim_model_writer.h"

#include <cstring>

#include "tools/testkit/speech/speech_model_writer.h"

namespace testkit {
namespace {

// Weights, unused values and constants each form a run across all Gaussians before the first
// means. One Gaussian of 36 dimensions takes 1 + 3 + 72 = 76 fields, or 304 bytes.
void PutState(std::vector<uint8_t>* out, const SimState& state) {
  PutU32(out, static_cast<uint32_t>(state.gaussians.size()));
  for (const SimGaussian& g : state.gaussians) PutU32(out, static_cast<uint32_t>(g.weight));
  for (const SimGaussian& g : state.gaussians) PutU32(out, static_cast<uint32_t>(g.unused));
  for (const SimGaussian& g : state.gaussians) PutU32(out, static_cast<uint32_t>(g.constant));
  for (const SimGaussian& g : state.gaussians) {
    for (int32_t v : g.means) PutU32(out, static_cast<uint32_t>(v));
    for (int32_t v : g.precisions) PutU32(out, static_cast<uint32_t>(v));
  }
}

}  // namespace

std::vector<uint8_t> WriteFixSim(const FixSimSpec& spec) {
  std::vector<uint8_t> out(8, 0);
  std::memcpy(out.data(), spec.magic.data(), spec.magic.size() < 8 ? spec.magic.size() : 8);
  // A negative word_count selects the real number of words; other values are written unchanged.
  PutU32(&out, static_cast<uint32_t>(spec.word_count >= 0 ? spec.word_count : static_cast<int32_t>(spec.words.size())));
  PutU32(&out, static_cast<uint32_t>(spec.dimension));
  for (int32_t s : spec.shifts) PutU32(&out, static_cast<uint32_t>(s));
  for (int32_t s : spec.dim_shifts) PutU32(&out, static_cast<uint32_t>(s));
  PutState(&out, spec.silence);
  for (const auto& word : spec.words) {
    PutU32(&out, static_cast<uint32_t>(word.size()));
    for (const SimState& state : word) PutState(&out, state);
  }
  return out;
}

std::vector<int32_t> FeatureShifts36() {
  std::vector<int32_t> shifts;
  for (int i = 0; i < 36; ++i) shifts.push_back(i < 12 ? 7 : (i < 24 ? 5 : (i < 34 ? 4 : (i == 34 ? 7 : 5))));
  return shifts;
}

// The spec keeps its default dimension of 36, so each mean needs 36 values.
FixSimSpec ToneClassModel(const std::vector<std::vector<int32_t>>& means, int32_t precision) {
  FixSimSpec spec;
  spec.dim_shifts = FeatureShifts36();
  for (size_t k = 0; k < means.size(); ++k) {
    SimState state;
    SimGaussian g;
    g.means = means[k];
    g.precisions.assign(means[k].size(), precision);
    state.gaussians.push_back(g);
    if (k == 0) {
      spec.silence = state;
    } else {
      spec.words.push_back({state});
    }
  }
  return spec;
}

}  // namespace testkit

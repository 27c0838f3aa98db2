/*
 * Lays out a digit model block by writing the body into its own buffer first, noting where each
 * state and model begins. The head is written afterwards because it needs the body size and the
 * totals counted in that pass; the index tables come last. FeatureKeyed edits the result of
 * Shaped, and either can be changed further before writing. Vector lengths are not checked against
 * the dimension, so an edited spec has to keep them in step.
 */
#include "tools/testkit/speech/digit_model_writer.h"

#include "tools/testkit/speech/speech_model_writer.h"

namespace testkit {

namespace {

void PutState(std::vector<uint8_t>* out, const DigitState& state) {
  PutU32(out, static_cast<uint32_t>(state.gaussians.size()));
  for (const DigitGaussian& g : state.gaussians) {
    for (int16_t m : g.means) PutU16(out, static_cast<uint16_t>(m));
    for (int16_t p : g.precisions) PutU16(out, static_cast<uint16_t>(p));
  }
  // Constants form one run after all the means and precisions, hence the second loop.
  for (const DigitGaussian& g : state.gaussians) PutU32(out, static_cast<uint32_t>(g.constant));
}

}  // namespace

DigitModelSpec DigitModelSpec::Shaped(int models, int states_per_model, int gaussians_per_state,
                                      int silence_gaussians, int dimension) {
  DigitModelSpec spec;
  spec.dimension = static_cast<uint32_t>(dimension);
  spec.unread = static_cast<uint32_t>(models);
  DigitGaussian g;
  g.means.assign(dimension, 0);
  g.precisions.assign(dimension, 1);
  spec.silence.gaussians.assign(silence_gaussians, g);
  DigitState state;
  state.gaussians.assign(gaussians_per_state, g);
  spec.models.assign(models, std::vector<DigitState>(states_per_model, state));
  return spec;
}

DigitModelSpec DigitModelSpec::FeatureKeyed() {
  DigitModelSpec spec = Shaped(11, 9, 4, 15, 36);
  for (size_t g = 0; g < spec.silence.gaussians.size(); ++g) {
    DigitGaussian& gaussian = spec.silence.gaussians[g];
    gaussian.constant = -1;
    // Gaussians 1 to 6 match neither test and keep the zero means from Shaped.
    if (g == 0) gaussian.means.assign(36, 1000);
    if (g >= 7) gaussian.means.assign(36, 40);
  }
  for (size_t m = 0; m < spec.models.size(); ++m) {
    for (DigitState& state : spec.models[m]) {
      for (DigitGaussian& g : state.gaussians) {
        // The highest index used is 3 x 10 = 30, inside the 36 dimensions.
        g.means[3 * m] = 80;
        g.constant = -1;
      }
    }
  }
  return spec;
}

std::vector<uint8_t> WriteDigitModel(const DigitModelSpec& spec) {
  std::vector<uint8_t> body;
  PutU32(&body, spec.unread);
  PutU32(&body, spec.dimension);
  PutU32(&body, spec.feature_shift);
  PutU32(&body, spec.score_shift);
  std::vector<uint32_t> state_offsets, model_offsets, first_states;
  uint32_t gaussians = static_cast<uint32_t>(spec.silence.gaussians.size());
  // The body holds only 2- and 4-byte values, so halving is exact; state 0 starts at 16 / 2 = 8.
  state_offsets.push_back(static_cast<uint32_t>(body.size() / 2));
  PutState(&body, spec.silence);
  // State 0 is already written. After the loop this is the total number of states, 1 + 11 x 9 =
  // 100 for the built-in shape.
  uint32_t state_index = 1;
  for (const auto& model : spec.models) {
    model_offsets.push_back(static_cast<uint32_t>(body.size() / 2));
    first_states.push_back(state_index);
    PutU32(&body, static_cast<uint32_t>(model.size()));
    for (const DigitState& s : model) {
      state_offsets.push_back(static_cast<uint32_t>(body.size() / 2));
      PutState(&body, s);
      gaussians += static_cast<uint32_t>(s.gaussians.size());
      ++state_index;
    }
  }
  std::vector<uint8_t> out;
  PutU32(&out, static_cast<uint32_t>(body.size()));
  PutU32(&out, static_cast<uint32_t>(spec.models.size()));
  PutU32(&out, state_index);
  PutU32(&out, gaussians);
  out.insert(out.end(), body.begin(), body.end());
  out.resize(16 + (body.size() & ~size_t{3}));
  for (uint32_t v : state_offsets) PutU16(&out, v);
  for (uint32_t v : model_offsets) PutU16(&out, v);
  for (uint32_t v : first_states) PutU16(&out, v);
  return out;
}

}  // namespace testkit

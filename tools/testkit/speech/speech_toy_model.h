// A small acoustic model of known state means for the decoder and confidence
// tests and fuzz seeds: one-state phones whose single Gaussian sits on a feature dimension
// of their own, so a frame "on" dimension s scores state s best.
#ifndef TOOLS_TESTKIT_SPEECH_SPEECH_TOY_MODEL_H_
#define TOOLS_TESTKIT_SPEECH_SPEECH_TOY_MODEL_H_

#include <cstdint>
#include <vector>

#include "tools/testkit/speech/speech_confidence_model_writer.h"
#include "tools/testkit/speech/speech_model_writer.h"
#include "tools/testkit/speech/speech_phone_model_writer.h"

namespace testkit {
namespace toy {

constexpr int kPhones = 9;  // phone 0 is silence
constexpr int kFiller = kPhones;
constexpr uint32_t kLanguage = 4;
constexpr int32_t kOn = 20;  // feature value on a state's own dimension

// The acoustic model: tied state s (phone s, the filler last) centred on
// dimension s; one such set per language (the first is also the garbage set).
inline std::vector<uint8_t> AcousticModel(const std::vector<uint32_t>& languages = {kLanguage},
                                          uint32_t identifier = 1) {
  testkit::PhoneModelSpec spec = testkit::PhoneModelSpec::Simple(kPhones, 1, true);
  for (size_t s = 0; s < spec.states.size(); ++s) {
    testkit::PhoneGaussianBytes g;
    for (int i = 0; i < 36; ++i) {
      g.means.push_back(static_cast<uint8_t>(128 + (i == static_cast<int>(s) ? 2 * kOn : 0)));
      g.precisions.push_back(16);
    }
    spec.states[s].gaussians.push_back(g);
  }
  testkit::DtmSpec dtm;
  for (uint32_t language : languages) dtm.sets.push_back({language, identifier, spec});
  return testkit::WriteDtm(dtm);
}

// A frame on state s.
inline std::vector<int32_t> Frame(int state) {
  std::vector<int32_t> f(36, 0);
  f[state] = kOn;
  return f;
}

// The embedded model: phone k (1 .. 8) is model k - 1 with one state centred
// on dimension `dims[k - 1]` (k itself unless remapped), silence on 0; the
// language's first model is `first_model` (0 for a sound model).
inline std::vector<uint8_t> EmbeddedModel(const std::vector<int>& dims, uint32_t first_model = 0) {
  FamSpec spec = FamSpec::Uniform(36);
  spec.languages = {{kLanguage, 1, first_model}};
  auto state = [](int dim) {
    FamState s;
    FamGaussian g;
    for (int i = 0; i < 36; ++i) {
      g.means.push_back(static_cast<int16_t>(i == dim ? 4 * kOn : 0));
      g.precisions.push_back(1000);
    }
    s.gaussians.push_back(g);
    return s;
  };
  spec.silence = state(0);
  spec.garbage = state(kFiller);
  for (int dim : dims) spec.models.push_back({state(dim)});
  return WriteFam(spec);
}

inline std::vector<int> OwnDims() {
  std::vector<int> dims;
  for (int k = 1; k < kPhones; ++k) dims.push_back(k);
  return dims;
}

// A confidence model of the same phones (or of phone k on dimension dims[k - 1]).
inline ConfidenceSpec GoodSpec(const std::vector<int>& dims = OwnDims()) {
  ConfidenceSpec spec;
  spec.fam = EmbeddedModel(dims);
  spec.languages.push_back(
      ConfidenceLanguage::Uniform(kLanguage, std::vector<uint32_t>(kPhones - 1, 1), {0, 1, 0}));
  return spec;
}

}  // namespace toy
}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_SPEECH_TOY_MODEL_H_

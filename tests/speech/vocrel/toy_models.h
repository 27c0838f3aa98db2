// Small models of known state means shared by the decoder and confidence
// tests: one-state phones whose single Gaussian sits on a feature dimension
// of their own, so a frame "on" dimension s scores state s best.
#ifndef TESTS_SPEECH_VOCREL_TOY_MODELS_H_
#define TESTS_SPEECH_VOCREL_TOY_MODELS_H_

#include <cstdint>
#include <vector>

#include "tools/testkit/speech_model_writer.h"
#include "tools/testkit/speech_phone_model_writer.h"

namespace vocrel {
namespace toy {

constexpr int kPhones = 9;  // phone 0 is silence
constexpr int kFiller = kPhones;
constexpr uint32_t kLanguage = 4;
constexpr int32_t kOn = 20;  // feature value on a state's own dimension

// The acoustic model: tied state s (phone s, the filler last) centred on
// dimension s.
inline std::vector<uint8_t> AcousticModel() {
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
  dtm.sets.push_back({kLanguage, 1, spec});
  return testkit::WriteDtm(dtm);
}

// A frame on state s.
inline std::vector<int32_t> Frame(int state) {
  std::vector<int32_t> f(36, 0);
  f[state] = kOn;
  return f;
}

}  // namespace toy
}  // namespace vocrel

#endif  // TESTS_SPEECH_VOCREL_TOY_MODELS_H_

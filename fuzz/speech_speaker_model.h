// The phone model the speaker mean fuzz target loads files into, shared with
// its seed writer: one set (model identifier 0x5EED), three phones and a
// filler, two states each, Gaussians of 1 to 3 components.
#ifndef FUZZ_SPEECH_SPEAKER_MODEL_H_
#define FUZZ_SPEECH_SPEAKER_MODEL_H_

#include <cstdint>
#include <vector>

#include "tools/testkit/speech/speech_phone_model_writer.h"

namespace speech_fuzz {

constexpr uint32_t kSpeakerModelIdentifier = 0x5EED;

inline testkit::PhoneModelSpec SpeakerTestPhones() {
  testkit::PhoneModelSpec spec = testkit::PhoneModelSpec::Simple(3, 2, true);
  for (size_t s = 0; s < spec.states.size(); ++s) {
    for (size_t g = 0; g <= s % 3; ++g) {
      testkit::PhoneGaussianBytes gaussian;
      gaussian.constant = static_cast<uint8_t>(s + g);
      gaussian.means.assign(36, static_cast<uint8_t>(90 + 5 * s));
      gaussian.precisions.assign(36, static_cast<uint8_t>(10 + g));
      spec.states[s].gaussians.push_back(gaussian);
    }
  }
  return spec;
}

inline std::vector<uint8_t> SpeakerTestModel() {
  testkit::DtmSpec dtm;
  dtm.sets.push_back({26, kSpeakerModelIdentifier, SpeakerTestPhones()});
  return testkit::WriteDtm(dtm);
}

}  // namespace speech_fuzz

#endif  // FUZZ_SPEECH_SPEAKER_MODEL_H_

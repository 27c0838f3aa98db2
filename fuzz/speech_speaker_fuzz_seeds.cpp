// Writes the seed corpus of speech_speaker_fuzz: speaker mean files for the
// target's phone model, made by the test kit's writer (matching, and with a
// wrong identifier).
#include <string>

#include "fuzz/seed_corpus.h"
#include "fuzz/speech_speaker_model.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const testkit::PhoneModelSpec phones = speech_fuzz::SpeakerTestPhones();
  testkit::SpeakerMeanSpec speaker;
  speaker.model_identifier = speech_fuzz::kSpeakerModelIdentifier;
  speaker.states = static_cast<uint32_t>(phones.states.size());
  speaker.feature_shifts.assign(36, 1);
  speaker.feature_offsets.assign(36, -20);
  for (const auto& state : phones.states) {
    speaker.means.emplace_back(state.gaussians.size(), std::vector<int8_t>(36, 7));
  }
  bool ok = fuzz::WriteSeed(dir + "/matching.bin", testkit::WriteSpeakerMeans(speaker));
  speaker.model_identifier = 1;
  ok &= fuzz::WriteSeed(dir + "/other_model.bin", testkit::WriteSpeakerMeans(speaker));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(speech_speaker_fuzz, WriteSeeds)

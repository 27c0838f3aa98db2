// Writes the seed corpus of speech_fam_fuzz: "FAM" containers made by the test
// kit's writer (languages, empty and multi-Gaussian states, another payload
// offset).
#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/speech_model_writer.h"

namespace {

// Constants, means and precisions come from the seed and index: State(3, 4) gives constants 52, 53
// and 54, means of -16 and precisions 1, 2 and 3. A count of zero returns a state without
// Gaussians.
testkit::FamState State(int gaussians, int seed) {
  testkit::FamState state;
  for (int g = 0; g < gaussians; ++g) {
    testkit::FamGaussian gaussian;
    gaussian.constant = static_cast<int16_t>(seed * 13 + g);
    gaussian.means.assign(36, static_cast<int16_t>(seed - 20));
    gaussian.precisions.assign(36, static_cast<int16_t>(g + 1));
    state.gaussians.push_back(gaussian);
  }
  return state;
}

bool WriteSeeds(const std::string& dir) {
  testkit::FamSpec spec = testkit::FamSpec::Uniform(36);
  spec.languages = {{6, 1, 0}, {20, 2, 1}};
  spec.garbage = State(2, 1);
  spec.silence = State(1, 2);
  // Two models of unequal length: one with states of one and three Gaussians, one whose single
  // state is empty.
  spec.models = {{State(1, 3), State(3, 4)}, {State(0, 5)}};
  bool ok = fuzz::WriteSeed(dir + "/two_languages.bin", testkit::WriteFam(spec));
  spec.payload_offset = 172;
  // The &= still writes this seed when an earlier write failed.
  ok &= fuzz::WriteSeed(dir + "/payload_172.bin", testkit::WriteFam(spec));
  testkit::FamSpec empty = testkit::FamSpec::Uniform(36);
  ok &= fuzz::WriteSeed(dir + "/no_models.bin", testkit::WriteFam(empty));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(speech_fam_fuzz, WriteSeeds)

// Writes the seed corpus of speech_fixsim_fuzz: "FixSimV1" files made by the
// test kit's writer (tone-class models, a multi-state word, several
// Gaussians).
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/speech_sim_model_writer.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  std::vector<std::vector<int32_t>> means = {std::vector<int32_t>(36, 0), std::vector<int32_t>(36, 40),
                                             std::vector<int32_t>(36, -40)};
  bool ok = fuzz::WriteSeed(dir + "/tones.bin", testkit::WriteFixSim(testkit::ToneClassModel(means, 8)));
  testkit::FixSimSpec spec = testkit::ToneClassModel(means, 8);
  spec.shifts[0] = 2;
  spec.shifts[1] = 6;
  spec.shifts[3] = 1;
  spec.words[0].push_back(spec.words[1][0]);
  spec.silence.gaussians.push_back(spec.words[1][0].gaussians[0]);
  ok &= fuzz::WriteSeed(dir + "/states.bin", testkit::WriteFixSim(spec));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(speech_fixsim_fuzz, WriteSeeds)

// Writes the seed corpus of speech_dtm_fuzz: "DTM" containers made by the
// test kit's writer (one and two sets, context trees with questions, several
// languages, a filler phone, a filler state past the unit range).
#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/speech_phone_model_writer.h"

namespace {

testkit::PhoneModelSpec Phone(uint8_t phonemes, uint16_t states, bool filler) {
  testkit::PhoneModelSpec spec = testkit::PhoneModelSpec::Simple(phonemes, states, filler);
  for (size_t s = 0; s < spec.states.size(); ++s) {
    for (size_t g = 0; g <= s % 3; ++g) {
      testkit::PhoneGaussianBytes gaussian;
      gaussian.constant = static_cast<uint8_t>(s * 7 + g);
      gaussian.means.assign(36, static_cast<uint8_t>(100 + s));
      gaussian.precisions.assign(36, static_cast<uint8_t>(3 + g));
      spec.states[s].gaussians.push_back(gaussian);
    }
  }
  spec.adapt_table = {1, 2};
  return spec;
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  testkit::DtmSpec one;
  one.sets.push_back({26, 0x1234, Phone(4, 3, true)});
  ok &= fuzz::WriteSeed(dir + "/one_set.bin", testkit::WriteDtm(one));

  testkit::PhoneModelSpec context = Phone(5, 2, false);
  context.questions = {{'L', {2, 3}}, {'R', {1}}};
  testkit::PhoneTreeNode question;
  question.code = 0;
  question.yes = context.AddLeaf(1);
  question.no = context.AddLeaf(2);
  context.nodes.push_back(question);
  context.roots[2] = static_cast<uint16_t>(context.nodes.size() - 1);
  testkit::DtmSpec two;
  two.sets.push_back({20, 0x55, context});
  two.sets.push_back({6, 0x66, Phone(3, 1, true)});
  ok &= fuzz::WriteSeed(dir + "/two_sets.bin", testkit::WriteDtm(two));

  testkit::DtmSpec korean;
  korean.sets.push_back({10, 0x77, Phone(8, 2, true)});
  ok &= fuzz::WriteSeed(dir + "/korean.bin", testkit::WriteDtm(korean));

  // The filler's first state near the top of the int range: its unit number
  // once overflowed.
  testkit::PhoneModelSpec far = Phone(4, 3, true);
  far.nodes[4 * 3].leaf = 2147277724u;
  testkit::DtmSpec far_filler;
  far_filler.sets.push_back({26, 0x1234, far});
  ok &= fuzz::WriteSeed(dir + "/far_filler_state.bin", testkit::WriteDtm(far_filler));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(speech_dtm_fuzz, WriteSeeds)

// Writes the seed corpus of speech_confidence_fuzz: confidence models made by
// the test kit's writer for its small acoustic model (agreeing, remapped,
// blocks at odd offsets, zero rows, and a first model at the top of the int
// range that once overflowed the phone range's end).
#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/speech_toy_model.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  testkit::ConfidenceSpec spec = testkit::toy::GoodSpec();
  bool ok = fuzz::WriteSeed(dir + "/agreeing.bin", testkit::WriteConfidenceModel(spec));
  spec.languages[0].padding_before = 3;
  ok &= fuzz::WriteSeed(dir + "/odd_block.bin", testkit::WriteConfidenceModel(spec));
  spec.languages[0].rows.assign(spec.languages[0].p, {0, 0, 0});
  ok &= fuzz::WriteSeed(dir + "/zero_rows.bin", testkit::WriteConfidenceModel(spec));
  std::vector<int> dims;
  for (int k = 1; k < testkit::toy::kPhones; ++k) dims.push_back(k % (testkit::toy::kPhones - 1) + 1);
  ok &= fuzz::WriteSeed(dir + "/remapped.bin", testkit::WriteConfidenceModel(testkit::toy::GoodSpec(dims)));
  testkit::ConfidenceSpec top = testkit::toy::GoodSpec();
  top.fam = testkit::toy::EmbeddedModel(testkit::toy::OwnDims(), 0x7FFFFFFF);
  ok &= fuzz::WriteSeed(dir + "/first_model_at_int_max.bin", testkit::WriteConfidenceModel(top));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(speech_confidence_fuzz, WriteSeeds)

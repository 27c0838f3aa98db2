// Writes the seed corpus of numvoice_fuzz: a feature block recorded by the
// adapter over a test-kit model, an adapted model body with frames, free
// texts and N-best options.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "speech/numvoice/digit_adapter.h"
#include "tools/testkit/speech/digit_model_writer.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  using namespace numvoice;
  std::vector<uint8_t> model = testkit::WriteDigitModel(testkit::DigitModelSpec::Shaped(11, 9, 4, 15, 36));
  DigitBuiltIn builtin{model.data(), model.size(), 0xA5A5A5A5, 1};
  bool ok = true;
  DigitAdapter* a = DigitAdapterOpen(builtin, 0, nullptr, nullptr);
  DigitAdapterStartScript(a, 0);
  int8_t frame[kDigitFeatureCount] = {};
  // Frame value 3 is 10 for five frames and 0 for the next five, so the 40 frames hold four such
  // periods.
  for (int i = 0; i < 40; ++i) {
    frame[3] = static_cast<int8_t>(i % 10 < 5 ? 10 : 0);
    DigitAdapterPushFeatures(a, frame);
  }
  DigitAdapterStop(a, 1);
  // The call with a null buffer returns the length, which sizes the block for the second call that
  // copies it.
  int32_t length = DigitAdapterGetFeature(a, 0, nullptr);
  std::vector<uint8_t> block(length);
  DigitAdapterGetFeature(a, 0, block.data());
  DigitAdapterClose(a);
  ok &= fuzz::WriteSeed(dir + "/block", 0, block);
  std::vector<uint8_t> adapted = {0xA5, 0xA5, 0xA5, 0xA5};
  // The body starts after the model's first 16 bytes. The target looks for frames right behind
  // four checksum bytes and a body whose length it reads from its own model, so 61288 has to match
  // that length.
  adapted.insert(adapted.end(), model.begin() + 16, model.begin() + 16 + 61288);
  for (int i = 0; i < 20 * kDigitFeatureCount; ++i) adapted.push_back(static_cast<uint8_t>(i % 7 == 0 ? 10 : 0));
  ok &= fuzz::WriteSeed(dir + "/model", 1, adapted);
  for (const char* text : {"1-2-3", "100-5-101-7", "7S8S9", "12345678901234567890123"}) {
    // The text goes in without its terminating zero because the target appends one.
    ok &= fuzz::WriteSeed(dir + "/text_" + std::to_string(std::string(text).size()), 2,
                          std::vector<uint8_t>(text, text + std::string(text).size()));
  }
  // N is 5 and the lengths are 2, 8 and 11; the target fills the list up to 20 entries with zeros.
  ok &= fuzz::WriteSeed(dir + "/nbest", 3, std::vector<uint8_t>{5, 2, 8, 11});
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(numvoice_fuzz, WriteSeeds)

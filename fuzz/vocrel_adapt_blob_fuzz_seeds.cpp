// Writes the seed corpus of vocrel_adapt_blob_fuzz: utterance blobs of the
// toy model's states from the test kit's blob writer.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/speech_adapt_blob_writer.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  for (uint32_t state = 1; state <= 3; ++state) {
    const testkit::AdaptBlobSpec spec = testkit::AdaptBlobOnDims(
        state, {0, state, 0}, {{0, 5}, {static_cast<int>(state), 20}, {0, 5}}, 25);
    ok &= fuzz::WriteSeed(dir + "/state_" + std::to_string(state) + ".bin", testkit::WriteAdaptBlob(spec));
  }
  const testkit::AdaptBlobSpec two = testkit::AdaptBlobOnDims(0, {0, 1, 0, 2, 0}, {{0, 3}, {1, 8}, {0, 2}, {2, 8}}, 30);
  ok &= fuzz::WriteSeed(dir + "/two_words.bin", testkit::WriteAdaptBlob(two));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(vocrel_adapt_blob_fuzz, WriteSeeds)

// Writes the seed corpus of speech_decoder_fuzz: command sets of every
// category over the test kit's small acoustic model, each followed by the
// frames of a spoken phrase and trailing silence.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace {

void Command(std::vector<uint8_t>* out, uint8_t category_index, const std::vector<uint8_t>& states, bool phonemes) {
  out->push_back(category_index);
  out->push_back(static_cast<uint8_t>(states.size() | (phonemes ? 0x80 : 0)));
  for (uint8_t s : states) {
    out->push_back(0);
    out->push_back(s);
  }
}

void Speak(std::vector<uint8_t>* out, const std::vector<uint8_t>& states) {
  out->insert(out->end(), 20, 0);
  for (uint8_t s : states) out->insert(out->end(), 8, s);
  out->insert(out->end(), 60, 0);
}

bool WriteSeeds(const std::string& dir) {
  // flags (bit 0: confidence model), grammar, accuracy, rejection, confidence level, word count.
  std::vector<uint8_t> alone = {1, 0, 5, 5, 5, 2};
  Command(&alone, 0, {1, 2, 3}, true);
  Command(&alone, 0, {4, 5, 6}, false);
  alone.push_back(0);
  Speak(&alone, {4, 5, 6});
  bool ok = fuzz::WriteSeed(dir + "/stand_alone.bin", alone);

  std::vector<uint8_t> phrase = {0, 17, 3, 9, 5, 3};
  Command(&phrase, 1, {1, 2}, false);   // prefix
  Command(&phrase, 2, {7, 8}, false);   // suffix
  Command(&phrase, 3, {4, 5, 6}, false);  // main word
  phrase.push_back(0);
  Speak(&phrase, {1, 2, 4, 5, 6, 7, 8});
  ok &= fuzz::WriteSeed(dir + "/prefix_main_suffix.bin", phrase);

  std::vector<uint8_t> aborted = alone;
  aborted.insert(aborted.begin() + 30, 0xFF);
  ok &= fuzz::WriteSeed(dir + "/aborted.bin", aborted);
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(speech_decoder_fuzz, WriteSeeds)

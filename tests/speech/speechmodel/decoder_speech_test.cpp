// The decoder on real speech: held-out espeak-ng words (voices and speeds the
// toolkit did not train on) at 8 kHz, through the front end and voice
// detection, against a command table of 20 English words pronounced from the
// dictionary the toolkit trained on. The acoustic model is the toolkit's,
// quantised with its best score at 0 (the decoder's costs are negated scores).
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/decoder.h"
#include "tools/speechmodel/acoustic.h"
#include "tools/speechmodel/corpus.h"
#include "tools/speechmodel/quantise.h"

namespace speechmodel {
namespace {

const std::string kDir = SPEECHMODEL_FIXTURE_DIR;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DecoderDeleter {
  void operator()(vocrel::Decoder* d) const { vocrel::DecoderRelease(d); }
};

// The first result of one utterance: the word model the search returns, else
// the best N-best entry once the frames run out; -1 for none.
int32_t Decode(vocrel::Decoder* d, const std::vector<std::vector<int32_t>>& frames, int32_t* cp_score) {
  *cp_score = -1;
  if (frames.empty() || vocrel::DecoderStart(d, frames[0].data()) != 0) return -1;
  for (size_t f = 1; f < frames.size(); ++f) {
    const int32_t status = vocrel::DecoderProcessFrame(d, frames[f].data());
    if (status >= 0) {
      *cp_score = vocrel::DecoderGetResultCPScore(d);
      return status;
    }
    if (status != vocrel::kDecoderContinue) return -1;
  }
  int32_t prefix, main, suffix, score;
  if (vocrel::DecoderGetNBestPath(d, 0, &prefix, &main, &suffix, &score) == 0) return main;
  return -1;
}

TEST(DecoderSpeech, HeldOutWordsAreTheFirstResult) {
  std::vector<Utterance> held_out;
  ASSERT_TRUE(ReadCorpus(kDir, "test_8k", &held_out));
  const std::vector<uint8_t> fixsim = ReadBytes(kDir + "/Vocrel_8k_GB.bin");
  ASSERT_FALSE(fixsim.empty());
  PhoneModels phones;
  ASSERT_TRUE(LoadMixtures(kDir + "/phones_8k.txt", &phones.states));
  std::vector<uint8_t> dtm;
  std::string error;
  ASSERT_TRUE(QuantiseDtm(phones, {{4, 0x5E04}}, &dtm, &error, nullptr, true)) << error;
  std::unique_ptr<vocrel::Decoder, DecoderDeleter> decoder(
      vocrel::DecoderInit(vocrel::ModelBlock(dtm.data(), dtm.size()), nullptr, kDim));
  ASSERT_NE(decoder, nullptr);
  // 20 command words of the held-out list, each with its dictionary pronunciation.
  std::map<std::string, int32_t> index;
  std::vector<std::string> words;
  for (const Utterance& u : held_out) {
    if (index.count(u.word) != 0 || words.size() >= 20 || u.phones.empty()) continue;
    std::vector<int32_t> phonemes(u.phones.begin(), u.phones.end());
    const int32_t w = vocrel::DecoderAddCommandByPhonemes(decoder.get(), phonemes.data(),
                                                          static_cast<int32_t>(phonemes.size()), 8);
    ASSERT_GE(w, 0) << u.word;
    index[u.word] = w;
    words.push_back(u.word);
  }
  ASSERT_EQ(words.size(), 20u);
  int total = 0, correct = 0;
  std::string confusions;
  for (const Utterance& u : held_out) {
    if (index.count(u.word) == 0) continue;
    const std::vector<std::vector<int32_t>> frames = Normalise(FrontEnd(u), fixsim, nullptr);
    int32_t cp = -1;
    const int32_t got = Decode(decoder.get(), frames, &cp);
    ++total;
    if (got == index[u.word]) {
      ++correct;
    } else {
      confusions += " " + u.word + "(" + u.voice + ")->" + (got >= 0 && got < 20 ? words[got] : "none");
    }
  }
  printf("held-out first results: %d of %d; confusions:%s\n", correct, total, confusions.c_str());
  // Chance is 1 in 20; the toolkit's models give about four in five on these
  // voices (the fast one is the hardest).
  EXPECT_GE(correct * 4, total * 3) << confusions;
}

}  // namespace
}  // namespace speechmodel

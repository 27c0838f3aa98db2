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

#include "tests/speech/speechmodel/speech_fixture.h"

namespace speechmodel {
namespace {

const std::string kDir = FixtureDir();

TEST(DecoderSpeech, HeldOutWordsAreTheFirstResult) {
  std::vector<Utterance> held_out;
  ASSERT_TRUE(ReadCorpus(kDir, "test_8k", &held_out));
  const std::vector<uint8_t> fixsim = ReadBytes(kDir + "/Vocrel_8k_GB.bin");
  ASSERT_FALSE(fixsim.empty());
  std::vector<uint8_t> dtm;
  std::string error;
  ASSERT_TRUE(EnglishModel(&dtm, &error)) << error;
  std::unique_ptr<vocrel::Decoder, DecoderDeleter> decoder(
      vocrel::DecoderInit(vocrel::ModelBlock(dtm.data(), dtm.size()), nullptr, kDim));
  ASSERT_NE(decoder, nullptr);
  // 20 command words of the held-out list, each with its dictionary pronunciation.
  std::map<std::string, int32_t> index;
  std::vector<std::string> words;
  for (const Utterance* command : CommandWords(held_out, 20)) {
    const Utterance& u = *command;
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

// The decoder on real speech: held-out espeak-ng words (voices and speeds the
// toolkit did not train on) at 8 kHz, through the front end and voice
// detection, against a command table of 20 English words pronounced from the
// dictionary the toolkit trained on. The acoustic model is the toolkit's,
// quantised with its best score at 0 (the decoder's costs are negated scores);
// the confidence model is the one the toolkit trained on its aligned words.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/phone_model.h"
#include "speech/vocrel/rejection.h"
#include "tests/speech/speechmodel/speech_fixture.h"

namespace speechmodel {
namespace {

const std::string kDir = FixtureDir();

// The held-out corpus, its voice-detection model and a decoder holding the
// 20 command words of the held-out list, each with its dictionary pronunciation.
class SpeechCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReadCorpus(kDir, "test_8k", &held_out_));
    fixsim_ = ReadBytes(kDir + "/Vocrel_8k_GB.bin");
    ASSERT_FALSE(fixsim_.empty());
    std::string error;
    ASSERT_TRUE(EnglishModel(&dtm_, &error)) << error;
    confidence_ = ReadBytes(kDir + "/Vocrel_8k_CRJ.bin");
    ASSERT_FALSE(confidence_.empty());
    const vocrel::ModelBlock confidence(confidence_.data(), confidence_.size());
    decoder_.reset(vocrel::DecoderInit(vocrel::ModelBlock(dtm_.data(), dtm_.size()), nullptr, kDim));
    checked_.reset(vocrel::DecoderInit(vocrel::ModelBlock(dtm_.data(), dtm_.size()), &confidence, kDim));
    ASSERT_NE(decoder_, nullptr);
    ASSERT_NE(checked_, nullptr);
    // The toolkit's confidence model loads: the decoder verifies its results.
    ASSERT_EQ(vocrel::DecoderIsRejectionAvailable(checked_.get()), 0);
    for (const Utterance* command : CommandWords(held_out_, 20)) {
      const Utterance& u = *command;
      std::vector<int32_t> phonemes(u.phones.begin(), u.phones.end());
      const int32_t w = vocrel::DecoderAddCommandByPhonemes(decoder_.get(), phonemes.data(),
                                                            static_cast<int32_t>(phonemes.size()), 8);
      ASSERT_GE(w, 0) << u.word;
      ASSERT_EQ(vocrel::DecoderAddCommandByPhonemes(checked_.get(), phonemes.data(),
                                                    static_cast<int32_t>(phonemes.size()), 8),
                w);
      index_[u.word] = w;
      words_.push_back(u.word);
      phones_.push_back(u.phones);
    }
    ASSERT_EQ(words_.size(), 20u);
  }
  std::vector<Utterance> held_out_;
  std::vector<uint8_t> fixsim_, dtm_, confidence_;
  // Without and with the toolkit's confidence model (level 5).
  std::unique_ptr<vocrel::Decoder, DecoderDeleter> decoder_, checked_;
  std::vector<std::vector<int>> phones_;
  std::map<std::string, int32_t> index_;
  std::vector<std::string> words_;
};

TEST_F(SpeechCommands, HeldOutWordsAreTheFirstResult) {
  int total = 0, correct = 0;
  std::string confusions;
  for (const Utterance& u : held_out_) {
    if (index_.count(u.word) == 0) continue;
    const std::vector<std::vector<int32_t>> frames = Normalise(FrontEnd(u), fixsim_, nullptr);
    int32_t cp = -1;
    const int32_t got = Decode(decoder_.get(), frames, &cp);
    ++total;
    if (got == index_[u.word]) {
      ++correct;
    } else {
      confusions += " " + u.word + "(" + u.voice + ")->" + (got >= 0 && got < 20 ? words_[got] : "none");
    }
  }
  printf("held-out first results: %d of %d; confusions:%s\n", correct, total, confusions.c_str());
  // Chance is 1 in 20; the held-out voices speak faster (210) and slower
  // (135 words a minute) than any training voice (150..190).
  EXPECT_GE(correct * 10, total * 9) << confusions;
}

// The result the search returns on its own (no N-best fallback); -1 for none.
int32_t SearchResult(vocrel::Decoder* d, const std::vector<std::vector<int32_t>>& frames) {
  if (frames.empty() || vocrel::DecoderStart(d, frames[0].data()) != 0) return -1;
  for (size_t f = 1; f < frames.size(); ++f) {
    const int32_t status = vocrel::DecoderProcessFrame(d, frames[f].data());
    if (status != vocrel::kDecoderContinue) return status;
  }
  return -1;
}

// The toolkit's confidence model at level 5 against the held-out words the
// search finds on its own: how many of the correct results it rejects.
TEST_F(SpeechCommands, ConfidenceLevel5KeepsMostCorrectWords) {
  int correct = 0, rejected = 0;
  std::string lost;
  for (const Utterance& u : held_out_) {
    if (index_.count(u.word) == 0) continue;
    const std::vector<std::vector<int32_t>> frames = Normalise(FrontEnd(u), fixsim_, nullptr);
    if (SearchResult(decoder_.get(), frames) != index_[u.word]) continue;
    ++correct;
    if (SearchResult(checked_.get(), frames) != index_[u.word]) {
      ++rejected;
      lost += " " + u.word + "(" + u.voice + ")";
    }
  }
  printf("confidence level 5 rejects %d of %d correct held-out words:%s\n", rejected, correct, lost.c_str());
  ASSERT_GE(correct, 20);
  EXPECT_LE(rejected * 4, correct) << lost;
}

// The confidence model itself, on the frames of each held-out command word
// (from 5 frames before the word to its end, as the decoder asks): the
// spoken command's phones are accepted far more often than another
// command's, and score a lower distance than most of them.
TEST_F(SpeechCommands, ConfidenceModelTellsTheSpokenCommandFromOthers) {
  std::unique_ptr<vocrel::ModelMgr, void (*)(vocrel::ModelMgr*)> manager(
      vocrel::ModelMgrCreate(vocrel::ModelBlock(dtm_.data(), dtm_.size()), kDim), vocrel::ModelMgrDestroy);
  ASSERT_NE(manager, nullptr);
  std::unique_ptr<vocrel::Rejection, int32_t (*)(vocrel::Rejection*)> rejection(
      vocrel::Rejection_Init(nullptr, manager.get(), vocrel::ModelBlock(confidence_.data(), confidence_.size()), kDim,
                             10000, 1000000),
      vocrel::Rejection_Release);
  ASSERT_NE(rejection, nullptr);
  const int32_t silence = vocrel::Rejection_GetSilenceModelID(rejection.get());
  int words = 0, own_accepted = 0, other_accepted = 0, others = 0, own_lowest = 0;
  std::string refused;
  for (const Utterance& u : held_out_) {
    if (index_.count(u.word) == 0) continue;
    const std::vector<std::vector<int32_t>> frames = Normalise(FrontEnd(u), fixsim_, nullptr);
    vocrel::Rejection_ResetFeature(rejection.get());
    for (const auto& f : frames) vocrel::Rejection_SetFeature(rejection.get(), f.data());
    int first = 0, last = 0;
    for (int f = 0; f < static_cast<int>(frames.size()); ++f) {
      const double t = FrameCentre(f, u.rate) * u.rate;
      if (t < u.speech_start) first = f + 1;
      if (t <= u.speech_end) last = f;
    }
    const int start = std::max(0, first - 5), count = last + 1 - start;
    ASSERT_EQ(vocrel::Rejection_SetStartFeatureOffset(rejection.get(), start, count), 0) << u.word;
    ++words;
    std::vector<int32_t> verdicts, scores;
    for (const std::vector<int>& command : phones_) {
      std::vector<int32_t> phones = {silence};
      phones.insert(phones.end(), command.begin(), command.end());
      phones.push_back(silence);
      int32_t score = -1;
      verdicts.push_back(vocrel::Rejection_IsReject(rejection.get(), count, static_cast<int32_t>(phones.size()),
                                                    phones.data(), 2, &score));
      scores.push_back(score);
    }
    const size_t own = static_cast<size_t>(index_[u.word]);
    if (verdicts[own] == 0) {
      ++own_accepted;
    } else {
      refused += " " + u.word + "(" + u.voice + ")";
    }
    int below = 0;
    for (size_t w = 0; w < verdicts.size(); ++w) {
      if (w == own) continue;
      ++others;
      other_accepted += verdicts[w] == 0 ? 1 : 0;
      below += scores[w] <= scores[own] ? 1 : 0;
    }
    if (below == 0) ++own_lowest;
  }
  printf("confidence model on %d held-out words: own command accepted %d (refused:%s), another command %d of %d; "
         "own distance the lowest %d times\n",
         words, own_accepted, refused.c_str(), other_accepted, others, own_lowest);
  ASSERT_EQ(words, 40);
  EXPECT_GE(own_accepted * 4, words * 3);
  EXPECT_LE(other_accepted * 20, others);
  EXPECT_GE(own_lowest * 4, words * 3);
}

// The pump cuts frames from whatever blocks the PCM arrives in: the whole
// utterance in one block, in random blocks of 1 to 1000 samples and as the
// frames of the offline front end must give the same statuses frame by frame,
// and leave the same result, confidence score and N-best paths behind.
TEST_F(SpeechCommands, PcmInAnyBlocksThroughThePumpDecodesAlike) {
  vocrel::Decoder* d = nullptr;

  struct Run {
    std::vector<int32_t> statuses;
    std::vector<int32_t> snapshot;
  };
  auto pump_in = [&](const Utterance& u, uint32_t seed) {
    Pump pump(d, fixsim_, u.rate);
    EXPECT_TRUE(pump.ok());
    std::mt19937 random(seed);
    for (size_t at = 0; at < u.samples.size();) {
      // Seed 0: the whole utterance in one block.
      const size_t block = seed == 0 ? u.samples.size() : 1 + random() % 1000;
      const size_t n = std::min(block, u.samples.size() - at);
      pump.Feed(u.samples.data() + at, n);
      at += n;
    }
    return Run{pump.statuses(), DecoderSnapshot(d)};
  };
  auto offline = [&](const Utterance& u) {
    Run run;
    const std::vector<std::vector<int32_t>> frames = Normalise(FrontEnd(u), fixsim_, nullptr);
    for (size_t f = 0; f < frames.size(); ++f) {
      const int32_t status =
          f == 0 ? vocrel::DecoderStart(d, frames[f].data()) : vocrel::DecoderProcessFrame(d, frames[f].data());
      run.statuses.push_back(status);
      if (f == 0 ? status != 0 : status != vocrel::kDecoderContinue) break;
    }
    run.snapshot = DecoderSnapshot(d);
    return run;
  };

  // Without a confidence model, and with the toolkit's: its verdicts and
  // confidence scores must not depend on the blocks either.
  for (vocrel::Decoder* decoder : {decoder_.get(), checked_.get()}) {
    d = decoder;
    SCOPED_TRACE(d == checked_.get() ? "with the confidence model" : "without a confidence model");
    int results = 0;
    for (size_t k = 0; k < held_out_.size(); ++k) {
      const Utterance& u = held_out_[k];
      SCOPED_TRACE(testing::Message() << u.word << " (" << u.voice << ")");
      const Run whole = pump_in(u, 0);
      ASSERT_GT(whole.statuses.size(), 1u);
      if (whole.statuses.back() >= 0) ++results;
      // An accepted result carries the model's distance, within level 5's T1.
      if (d == checked_.get() && whole.statuses.back() >= 0) {
        EXPECT_GE(vocrel::DecoderGetResultCPScore(d), 0);
        EXPECT_LE(vocrel::DecoderGetResultCPScore(d), 50);
      }
      const Run frames = offline(u);
      EXPECT_EQ(frames.statuses, whole.statuses);
      EXPECT_EQ(frames.snapshot, whole.snapshot);
      for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "blocks of seed " << seed);
        const Run blocks = pump_in(u, seed);
        EXPECT_EQ(blocks.statuses, whole.statuses);
        EXPECT_EQ(blocks.snapshot, whole.snapshot);
      }
    }
    // The utterances end in a result, not only in an N-best list.
    EXPECT_GT(results, 0);
  }
}

// A toy model with known answers: the toolkit trains voice detection and
// phone models on words of tone-phones (each phone a sine band of its own,
// silence low noise), and words spoken at phone lengths training never used
// decode to themselves.
TEST(DecoderTones, SynthesisedPhoneSequencesDecodeToTheirWord) {
  constexpr int kRate = 8000;
  std::mt19937 random(7);
  std::vector<Utterance> corpus;
  for (int i = 0; i < 120; ++i) {
    std::vector<int> phones, durations;
    const int length = 2 + static_cast<int>(random() % 3);
    while (static_cast<int>(phones.size()) < length) {
      const int p = 1 + static_cast<int>(random() % 6);
      if (!phones.empty() && phones.back() == p) continue;
      phones.push_back(p);
      durations.push_back(50 + 10 * static_cast<int>(random() % 7));
    }
    corpus.push_back(MakeToneWord(phones, durations, kRate, 600, 30, static_cast<uint32_t>(i)));
  }
  std::vector<std::vector<std::vector<int32_t>>> features;
  for (const Utterance& u : corpus) features.push_back(FrontEnd(u));
  std::vector<uint8_t> fixsim, dtm;
  std::string error;
  ASSERT_TRUE(QuantiseFixSim(TrainVoiceModel(corpus, features, 1), &fixsim, &error)) << error;
  PhoneModels models;
  ASSERT_TRUE(TrainCorpusPhoneModels(corpus, features, fixsim, PhoneTrainingOptions(), &models, &error)) << error;
  ASSERT_TRUE(QuantiseDtm(models, {{4, 0x5E04}}, &dtm, &error, nullptr, true)) << error;

  std::unique_ptr<vocrel::Decoder, DecoderDeleter> decoder(
      vocrel::DecoderInit(vocrel::ModelBlock(dtm.data(), dtm.size()), nullptr, kDim));
  ASSERT_NE(decoder, nullptr);
  const std::vector<std::vector<int32_t>> words = {{1, 2, 3}, {3, 2, 1}, {4, 5}, {5, 4, 6}, {2, 6, 4, 1}, {6, 1, 5}};
  for (size_t w = 0; w < words.size(); ++w) {
    ASSERT_EQ(vocrel::DecoderAddCommandByPhonemes(decoder.get(), words[w].data(),
                                                  static_cast<int32_t>(words[w].size()), 8),
              static_cast<int32_t>(w));
  }
  for (size_t w = 0; w < words.size(); ++w) {
    for (int length : {45, 75, 125}) {
      SCOPED_TRACE(testing::Message() << "word " << w << ", " << length << " ms a phone");
      const std::vector<int> phones(words[w].begin(), words[w].end());
      const Utterance u = MakeToneWord(phones, std::vector<int>(phones.size(), length), kRate, 600, 30,
                                       1000u + static_cast<uint32_t>(w * 10 + length));
      int32_t cp = -1;
      EXPECT_EQ(Decode(decoder.get(), Normalise(FrontEnd(u), fixsim, nullptr), &cp), static_cast<int32_t>(w));
    }
  }
}

}  // namespace
}  // namespace speechmodel

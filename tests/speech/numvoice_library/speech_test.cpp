// The libnumvoice deliverables on speech: Mandarin digit strings spoken by
// espeak-ng voices never trained on (speeds 20 % either side, other
// pitches, brown noise at 20 dB), resampled by sox to each build's rate.
// Accuracy floors, end-of-string detection, the plus word, the N-best
// options, and adaptation to one held-out voice. The corpora come from the
// toolkit's fixture (made once per build tree, with the models).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/speech/numvoice_library/numvoice_library.h"
#include "tools/speechmodel/corpus.h"
#include "tools/speechmodel/digits.h"
#include "tools/harness/scratch_dir.h"

namespace numvoice_library {
namespace {

using speechmodel::DigitString;
using speechmodel::Utterance;

const std::string kDir = NUMVOICE_MODEL_DIR;
constexpr int kRecords = 20;
constexpr int kRecordSize = 19;

class NumvoiceSpeech : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    lib_ = std::make_unique<NumvoiceLibrary>(GetParam().path);
    ASSERT_TRUE(lib_->Usable()) << lib_->error;
  }
  void TearDown() override {
    if (recogniser_ != nullptr) lib_->Vsr_DigitDestroyRecognizer(recogniser_);
  }

  // A recogniser for the utterance's speaker, made anew when the speaker
  // changes (its means follow one speaker from utterance to utterance, as in
  // use), with `model_path` and the N-best option.
  void* ForSpeaker(const Utterance& u, const char* model_path = nullptr, int32_t n = 1,
                   const uint8_t* lengths = nullptr) {
    if (recogniser_ == nullptr || speechmodel::DigitSpeaker(u) != speaker_) {
      if (recogniser_ != nullptr) lib_->Vsr_DigitDestroyRecognizer(recogniser_);
      recogniser_ = lib_->Vsr_DigitCreateRecognizer(0, model_path, nullptr);
      speaker_ = speechmodel::DigitSpeaker(u);
    }
    EXPECT_NE(recogniser_, nullptr);
    EXPECT_EQ(lib_->Vsr_DigitSetNBestOption(recogniser_, n, lengths), 0);
    return recogniser_;
  }
  void Forget() {
    if (recogniser_ != nullptr) lib_->Vsr_DigitDestroyRecognizer(recogniser_);
    recogniser_ = nullptr;
  }
  std::vector<Utterance> Corpus(const std::string& name) const {
    std::vector<Utterance> corpus;
    const std::string file = name + "_" + (GetParam().rate == 16000 ? "16k" : "8k");
    EXPECT_TRUE(speechmodel::ReadCorpus(kDir, file, &corpus)) << "no corpus " << file << " in " << kDir;
    return corpus;
  }

  // Feeds an utterance in 0.1 s parts until the string ends (or the audio
  // does); the last AddSample result.
  int32_t Feed(void* r, const Utterance& u) const {
    const int32_t chunk = GetParam().rate / 10;
    int32_t result = -14;
    for (size_t at = 0; at < u.samples.size(); at += chunk) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(chunk, u.samples.size() - at));
      result = lib_->Vsr_DigitAddSample(r, u.samples.data() + at, n);
      if (result != -3 && result != -14) break;
    }
    return result;
  }

  // The N-best records of one utterance, each in spoken order (plus as 10).
  std::vector<DigitString> Recognise(void* r, const Utterance& u, int32_t* fed_result = nullptr) const {
    EXPECT_EQ(lib_->Vsr_DigitStartRecognition(r), 0);
    const int32_t result = Feed(r, u);
    if (fed_result != nullptr) *fed_result = result;
    uint16_t buffer[kRecords * kRecordSize] = {};
    const int32_t records = lib_->Vsr_DigitStopRecognition(r, buffer);
    std::vector<DigitString> out;
    for (int32_t k = 0, at = 0; k < records; ++k) {
      DigitString s;
      const int n = buffer[at++];
      for (int i = 0; i < n; ++i, ++at) s.push_back(buffer[at] == 100 ? speechmodel::kDigitPlusModel : buffer[at]);
      out.push_back(s);
    }
    return out;
  }

  // The best strings of a corpus with one recogniser per voice (its means
  // follow the speaker from utterance to utterance, as in use).
  speechmodel::DigitScore Score(const std::vector<Utterance>& corpus, const char* model_path = nullptr) {
    Forget();
    const auto score = speechmodel::ScoreDigits(corpus, [&](const Utterance& u, DigitString* out) {
      const std::vector<DigitString> best = Recognise(ForSpeaker(u, model_path), u);
      if (best.empty()) return false;
      *out = best.front();
      return true;
    });
    Forget();
    return score;
  }

  std::unique_ptr<NumvoiceLibrary> lib_;
  void* recogniser_ = nullptr;
  std::string speaker_;
};

TEST_P(NumvoiceSpeech, HeldOutVoicesReachTheAccuracyFloor) {
  const std::vector<Utterance> corpus = Corpus("digits_test");
  ASSERT_GE(corpus.size(), 80u);
  const speechmodel::DigitScore score = Score(corpus);
  const double floor = GetParam().rate == 16000 ? 0.95 : 0.92;
  printf("%d Hz build, held-out voices: %s\n", GetParam().rate, score.Report().c_str());
  RecordProperty("digit_accuracy", std::to_string(score.DigitAccuracy()));
  RecordProperty("string_accuracy", std::to_string(static_cast<double>(score.strings_right) / score.strings));
  EXPECT_GE(score.DigitAccuracy(), floor) << score.Report();
}

TEST_P(NumvoiceSpeech, PlusWordOpensTheResult) {
  const std::vector<Utterance> corpus = Corpus("digits_test");
  int plus_strings = 0, recognised = 0;
  for (const Utterance& u : corpus) {
    if (u.word[0] != '+') continue;
    ++plus_strings;
    const std::vector<DigitString> best = Recognise(ForSpeaker(u), u);
    if (!best.empty() && best.front().front() == speechmodel::kDigitPlusModel) ++recognised;
    for (const DigitString& s : best) {
      // The plus word only ever opens a string.
      EXPECT_EQ(std::count(s.begin() + 1, s.end(), speechmodel::kDigitPlusModel), 0) << u.word;
    }
  }
  ASSERT_GE(plus_strings, 10);
  EXPECT_GE(recognised, plus_strings * 9 / 10) << recognised << " of " << plus_strings;
}

// The two intake steps called apart give what AddSample gives.
TEST_P(NumvoiceSpeech, SeparateIntakeAndDecodingAgreeWithAddSample) {
  const std::vector<Utterance> corpus = Corpus("digits_test");
  ASSERT_FALSE(corpus.empty());
  void* together = lib_->Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  void* apart = lib_->Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  ASSERT_EQ(lib_->Vsr_DigitSetNBestOption(together, 5, nullptr), 0);
  ASSERT_EQ(lib_->Vsr_DigitSetNBestOption(apart, 5, nullptr), 0);
  const int32_t chunk = GetParam().rate / 20;
  for (size_t k = 0; k < corpus.size(); k += 10) {
    const Utterance& u = corpus[k];
    const std::vector<DigitString> expected = Recognise(together, u);
    ASSERT_EQ(lib_->Vsr_DigitStartRecognition(apart), 0);
    int32_t decoded = -3;
    for (size_t at = 0; at < u.samples.size() && (decoded == -3 || decoded == -14); at += chunk) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(chunk, u.samples.size() - at));
      ASSERT_EQ(lib_->Vsr_DigitSampleToFeature(apart, u.samples.data() + at, n), 0);
      while ((decoded = lib_->Vsr_DigitDecodeFrame(apart)) == -3) {
      }
    }
    uint16_t buffer[kRecords * kRecordSize] = {}, reference[kRecords * kRecordSize] = {};
    const int32_t records = lib_->Vsr_DigitStopRecognition(apart, buffer);
    ASSERT_EQ(records, static_cast<int32_t>(expected.size())) << u.word;
    for (int32_t i = 0, at = 0; i < records; ++i) {
      reference[at++] = static_cast<uint16_t>(expected[i].size());
      for (int m : expected[i]) reference[at++] = static_cast<uint16_t>(m == speechmodel::kDigitPlusModel ? 100 : m);
    }
    EXPECT_EQ(0, std::memcmp(buffer, reference, sizeof(buffer))) << u.word;
  }
  lib_->Vsr_DigitDestroyRecognizer(together);
  lib_->Vsr_DigitDestroyRecognizer(apart);
}

// The held-out strings close with 1.3 s of silence: the string ends there
// (more than 119 silent frames after a digit), after its last digit and
// before the audio does.
TEST_P(NumvoiceSpeech, SilenceAfterAStringEndsIt) {
  const std::vector<Utterance> corpus = Corpus("digits_test");
  ASSERT_FALSE(corpus.empty());
  const int32_t chunk = GetParam().rate / 100;
  for (size_t k = 0; k < corpus.size(); k += 2) {
    const Utterance& u = corpus[k];
    void* r = ForSpeaker(u);
    ASSERT_EQ(lib_->Vsr_DigitStartRecognition(r), 0);
    int32_t result = -3;
    size_t at = 0;
    for (; at < u.samples.size() && (result == -3 || result == -14); at += chunk) {
      result = lib_->Vsr_DigitAddSample(r, u.samples.data() + at,
                                        static_cast<int32_t>(std::min<size_t>(chunk, u.samples.size() - at)));
    }
    EXPECT_EQ(result, -4) << u.word;
    EXPECT_GT(at, static_cast<size_t>(u.speech_end)) << u.word << " ended inside the string";
    EXPECT_EQ(lib_->Vsr_DigitCheckVoiceStart(r, 1), 1) << u.word;
    uint16_t results[kRecordSize];
    EXPECT_EQ(lib_->Vsr_DigitStopRecognition(r, results), 1) << u.word;
  }
}

TEST_P(NumvoiceSpeech, NBestListsEachStringOnceWithinTheLengthList) {
  const std::vector<Utterance> corpus = Corpus("digits_test");
  const uint8_t only_eight[] = {1, 8};
  struct Case {
    int32_t n;
    const uint8_t* lengths;
  } cases[] = {{20, nullptr}, {5, only_eight}};
  for (const Case& c : cases) {
    Forget();
    int eights = 0;
    for (size_t k = 0; k < corpus.size(); k += 3) {
      const std::vector<DigitString> records = Recognise(ForSpeaker(corpus[k], nullptr, c.n, c.lengths), corpus[k]);
      EXPECT_LE(records.size(), static_cast<size_t>(c.n));
      const std::set<DigitString> distinct(records.begin(), records.end());
      EXPECT_EQ(distinct.size(), records.size()) << corpus[k].word;
      for (const DigitString& s : records) {
        if (c.lengths != nullptr && s.front() != speechmodel::kDigitPlusModel) {
          EXPECT_EQ(s.size(), 8u) << corpus[k].word;
        }
      }
      // An eight-digit string said is found under the length list too.
      if (c.lengths != nullptr && corpus[k].word.size() == 8 && corpus[k].word[0] != '+') {
        ++eights;
        DigitString said;
        speechmodel::ParseDigitString(corpus[k].word, &said);
        EXPECT_NE(std::find(records.begin(), records.end(), said), records.end()) << corpus[k].word;
      }
    }
    if (c.lengths != nullptr) {
      EXPECT_GT(eights, 0);
    }
  }
}

// A held-out speaker reads the ten scripts; the adapted model must not
// recognise that speaker's other strings worse than the built-in one. Real
// recordings are not at hand: a voice of espeak-ng's Klatt synthesiser,
// which the model (trained on its other voices) recognises worst, stands in.
TEST_P(NumvoiceSpeech, AdaptationToAHeldOutVoice) {
  const std::vector<Utterance> corpus = Corpus("digits_adapt");
  ASSERT_GE(corpus.size(), 30u);
  const std::vector<Utterance> scripts(corpus.begin(), corpus.begin() + 10);
  const std::vector<Utterance> strings(corpus.begin() + 10, corpus.end());
  void* a = lib_->Vsr_DigitOpenAdaptation(0, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  const int32_t chunk = GetParam().rate / 10;
  for (int row = 0; row < 10; ++row) {
    char text[64];
    lib_->Vsr_DigitGetScript(a, row, text);
    std::string expected;
    for (char ch : scripts[row].word) expected += expected.empty() ? std::string(1, ch) : std::string("-") + ch;
    ASSERT_EQ(expected, text) << "the corpus reads the scripts in order";
    ASSERT_EQ(lib_->Vsr_DigitStartSetAdaptData(a, row), 0);
    int32_t result = -3;
    const Utterance& u = scripts[row];
    for (size_t at = 0; at < u.samples.size() && result == -3; at += chunk) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(chunk, u.samples.size() - at));
      result = lib_->Vsr_DigitSetAdaptData(a, u.samples.data() + at, n);
    }
    EXPECT_EQ(result, -4) << "script " << row << " did not complete";
    ASSERT_EQ(lib_->Vsr_DigitStopSetAdaptData(a, 1), 0);
  }
  // A recorded sentence copied out and back is the same block; a damaged
  // trailer or another slot's number is refused and leaves the slot as it was.
  const int32_t length = lib_->Vsr_DigitGetAdaptFeature(a, 3, nullptr);
  ASSERT_GT(length, 0);
  std::vector<uint8_t> block(length), again(length), after(length);
  ASSERT_EQ(lib_->Vsr_DigitGetAdaptFeature(a, 3, block.data()), 0);
  ASSERT_EQ(lib_->Vsr_DigitSetAdaptFeature(a, 3, length, block.data()), 0);
  ASSERT_EQ(lib_->Vsr_DigitGetAdaptFeature(a, 3, again.data()), 0);
  EXPECT_EQ(again, block);
  std::vector<uint8_t> bad_trailer = block;
  bad_trailer.back() ^= 0x01;
  EXPECT_EQ(lib_->Vsr_DigitSetAdaptFeature(a, 3, length, bad_trailer.data()), -17);
  EXPECT_EQ(lib_->Vsr_DigitSetAdaptFeature(a, 4, length, block.data()), -17);
  ASSERT_EQ(lib_->Vsr_DigitGetAdaptFeature(a, 3, after.data()), 0);
  EXPECT_EQ(after, block);

  ASSERT_EQ(lib_->Vsr_DigitAdaptTrain(a), 0);
  harness::ScratchDir dir("numvoice_adapt_");
  const std::string path = dir.File("adapted.bin");
  ASSERT_EQ(lib_->Vsr_DigitSaveSAModel(a, path.c_str(), nullptr), 0);
  lib_->Vsr_DigitCloseAdaptation(a);

  const speechmodel::DigitScore before = Score(strings);
  const speechmodel::DigitScore adapted = Score(strings, path.c_str());
  printf("%d Hz build, adaptation voice %s: built-in model %s\n  adapted model %s\n", GetParam().rate,
         strings.front().voice.c_str(), before.Report().c_str(), adapted.Report().c_str());
  RecordProperty("accuracy_before", std::to_string(before.DigitAccuracy()));
  RecordProperty("accuracy_adapted", std::to_string(adapted.DigitAccuracy()));
  EXPECT_GE(adapted.DigitAccuracy(), before.DigitAccuracy());
}

INSTANTIATE_TEST_SUITE_P(Builds, NumvoiceSpeech, ::testing::ValuesIn(Builds()),
                         [](const ::testing::TestParamInfo<Build>& info) {
                           return std::to_string(info.param.rate / 1000) + "k";
                         });

}  // namespace
}  // namespace numvoice_library

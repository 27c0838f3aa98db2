// The digit recogniser's decoder and N-best search over a test-kit model
// whose digit models each answer one feature: feature frames are put into
// the ring directly, so the scenario reads as the spoken string.
#include "speech/numvoice/digit_recognizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/testkit/speech/digit_model_writer.h"

namespace {

using namespace numvoice;

class DigitDecoding : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = testkit::WriteDigitModel(testkit::DigitModelSpec::FeatureKeyed());
    builtin_.block = block_.data();
    builtin_.size = block_.size();
    builtin_.checksum = 1;
    r_ = DigitRecognizerCreate(builtin_, 0, nullptr, nullptr);
    ASSERT_NE(r_, nullptr);
    ASSERT_EQ(DigitRecognizerStart(r_), 0);
  }
  void TearDown() override { DigitRecognizerDestroy(r_); }

  // Feeds `frames` frames of silence (-1) or of one model, decoding each;
  // returns the last decode result.
  int32_t Say(int model, int frames) {
    int32_t result = 0;
    for (int i = 0; i < frames; ++i) {
      int8_t f[kDigitFeatureCount] = {};
      if (model >= 0) f[3 * model] = 10;
      EXPECT_EQ(DigitRecognizerPushFeatures(r_, f), 0);
      result = DigitRecognizerDecodeFrame(r_);
      if (result != kDigitMoreSamples) return result;
    }
    return result;
  }
  std::vector<std::vector<uint16_t>> Results() {
    std::vector<uint16_t> buffer(kDigitMaxResults * 19, 0xFFFF);
    int32_t n = DigitRecognizerStop(r_, buffer.data());
    std::vector<std::vector<uint16_t>> out;
    size_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
      out.emplace_back(buffer.begin() + at + 1, buffer.begin() + at + 1 + buffer[at]);
      at += 1 + buffer[at];
    }
    return out;
  }

  std::vector<uint8_t> block_;
  DigitBuiltIn builtin_;
  DigitRecognizer* r_ = nullptr;
};

TEST_F(DigitDecoding, StringThenSilenceEndsAndIsRecognised) {
  EXPECT_EQ(Say(-1, 20), kDigitMoreSamples);
  EXPECT_EQ(Say(3, 12), kDigitMoreSamples);
  EXPECT_EQ(Say(-1, 6), kDigitMoreSamples);
  EXPECT_EQ(Say(7, 12), kDigitMoreSamples);
  EXPECT_EQ(Say(0, 12), kDigitMoreSamples);
  EXPECT_EQ(Say(-1, 119), kDigitMoreSamples);
  EXPECT_EQ(Say(-1, 2), kDigitEnded);  // more than 119 frames of silence as best end
  auto results = Results();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0], (std::vector<uint16_t>{3, 7, 0}));
}

TEST_F(DigitDecoding, NBestListsEachStringOnce) {
  ASSERT_EQ(DigitRecognizerSetNBest(r_, 5, nullptr), 0);
  Say(-1, 20);
  Say(3, 12);
  Say(-1, 6);
  Say(7, 12);
  Say(-1, 30);
  auto results = Results();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0], (std::vector<uint16_t>{3, 7}));
  for (size_t i = 0; i < results.size(); ++i) {
    for (size_t j = i + 1; j < results.size(); ++j) EXPECT_NE(results[i], results[j]);
  }
}

TEST_F(DigitDecoding, LengthMaskAndThePlusModel) {
  const uint8_t only_eight[] = {1, 8};
  ASSERT_EQ(DigitRecognizerSetNBest(r_, 3, only_eight), 0);
  Say(-1, 20);
  Say(3, 12);
  Say(-1, 30);
  EXPECT_TRUE(Results().empty());  // length 1 is not allowed
  // A string opening with the plus model passes whatever its length.
  ASSERT_EQ(DigitRecognizerStart(r_), 0);
  Say(-1, 20);
  Say(10, 12);
  Say(5, 12);
  Say(-1, 30);
  auto results = Results();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0], (std::vector<uint16_t>{kDigitPlusUserId, 5}));
}

TEST_F(DigitDecoding, SilenceOnlyNeverEndsAndHitsTheFrameLimit) {
  int32_t result = kDigitMoreSamples;
  int frames = 0;
  while (result == kDigitMoreSamples && frames < 2000) {
    result = Say(-1, 1);
    ++frames;
  }
  EXPECT_EQ(result, kDigitTooLong);
  EXPECT_EQ(frames, kDigitFrameLimit + 1);
  EXPECT_FALSE(r_->digit_seen);
}

TEST_F(DigitDecoding, StopWithoutFramesAndOptionChecks) {
  uint16_t buffer[19];
  EXPECT_EQ(DigitRecognizerStop(r_, buffer), kDigitNothingDecoded);
  EXPECT_EQ(DigitRecognizerStop(r_, buffer), -10);  // no longer running
  ASSERT_EQ(DigitRecognizerSetNBest(r_, 4, nullptr), 0);
  const uint8_t bad_count[] = {19};
  const uint8_t zero_length[] = {1, 0};
  const uint8_t long_length[] = {2, 3, 19};
  struct Case {
    int32_t n;
    const uint8_t* lengths;
  } cases[] = {{0, nullptr}, {21, nullptr}, {3, bad_count}, {3, zero_length}, {3, long_length}};
  for (const Case& c : cases) {
    EXPECT_EQ(DigitRecognizerSetNBest(r_, c.n, c.lengths), -10) << c.n;
    EXPECT_EQ(r_->nbest, 4);
    EXPECT_EQ(r_->length_mask, 0xFFFFFFFFu);
  }
}

TEST_F(DigitDecoding, SampleIntakeNeedsAWholeFrame) {
  std::vector<int16_t> samples(100, 0);
  EXPECT_EQ(DigitRecognizerAddSample(r_, samples.data(), 0), kDigitMoreSamples);
  EXPECT_EQ(DigitRecognizerAddSample(r_, samples.data(), 100), kDigitNoFrame);
  // Seven frames of PCM: the front end warms up over six, the seventh decodes.
  std::vector<int16_t> more(512 + 6 * 160, 0);
  EXPECT_EQ(DigitRecognizerAddSample(r_, more.data(), static_cast<int32_t>(more.size())), kDigitMoreSamples);
  EXPECT_EQ(r_->frames_decoded, 1);
}

}  // namespace

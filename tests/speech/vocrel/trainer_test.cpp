// The command trainer's bookkeeping on the toy acoustic model: states from the
// stored frames, the statuses of the synchronous calls, and utterance order.
// Training on real speech is in the speech model tests.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/recognizer.h"
#include "speech/vocrel/trainer.h"
#include "speech/vocrel/vsr_exports.h"
#include "tools/testkit/speech/speech_toy_model.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace vocrel {
namespace {

const BsrWchar* W(const char16_t* s) { return reinterpret_cast<const BsrWchar*>(s); }

TEST(Trainer, StateCountFromStoredFrames) {
  struct Case {
    int32_t f0, f1, states;
  };
  const Case cases[] = {
      {40, -1, 8},  {20, -1, 6},  {17, -1, kTrainTooShort}, {18, -1, 6},  {30, -1, 6},    {35, -1, 7},
      {500, -1, 35}, {0, -1, kTrainTooShort}, {40, 40, 8}, {60, 60, 12}, {400, 400, 35}, {60, 17, kTrainTooShort},
      {18, 18, 6},  {17, 60, kTrainTooShort},
  };
  for (const Case& c : cases) EXPECT_EQ(VsrTrainStateCount(c.f0, c.f1), c.states) << c.f0 << " " << c.f1;
}

TEST(Trainer, SynchronousStatuses) {
  const std::vector<uint8_t> block = testkit::toy::AcousticModel();
  testkit::TestLexicon lexicon({static_cast<int32_t>(testkit::toy::kLanguage)});
  std::unique_ptr<VsrRecognizer, void (*)(VsrRecognizer*)> r(
      VsrCreate(lexicon.handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0, ModelBlock(block.data(), block.size()),
                nullptr, 8000, nullptr),
      VsrDestroy);
  ASSERT_NE(r, nullptr);
  const std::vector<int16_t> samples(4000, 0);
  EXPECT_EQ(Vsr_AddSyncTrainSample(r.get(), samples.data(), 4000, 0), kTrainNotOpen);
  EXPECT_EQ(Vsr_CloseSyncTrainer(r.get(), nullptr, nullptr, nullptr, nullptr), kTrainNotOpen);
  EXPECT_EQ(Vsr_InitSyncTrainerEx(r.get(), W(u""), 1, 8), kCmdEmptyName);
  EXPECT_EQ(Vsr_InitSyncTrainerEx(r.get(), W(u"Mine"), 1, 3), kCmdBadCategory);
  ASSERT_EQ(Vsr_InitSyncTrainer(r.get(), W(u"Mine"), 1), 0);
  EXPECT_EQ(Vsr_AddSyncTrainSample(r.get(), samples.data(), 4000, 2), kTrainBadUtterance);
  // Silence only: the utterance waits for speech.
  EXPECT_EQ(Vsr_AddSyncTrainSample(r.get(), samples.data(), 4000, 0), kVsrContinue);
  EXPECT_EQ(r->trainer->utterances[0].state, 1);
  // Utterance 1 discards the waiting utterance 0; going back is refused.
  EXPECT_EQ(Vsr_AddSyncTrainSample(r.get(), samples.data(), 100, 1), kVsrContinue);
  EXPECT_EQ(r->trainer->utterances[0].frames, 0);
  EXPECT_EQ(Vsr_AddSyncTrainSample(r.get(), samples.data(), 100, 0), kTrainBadUtterance);
  // Nothing usable was spoken.
  int32_t start0 = -1, length0 = -1, start1 = -1, length1 = -1;
  EXPECT_EQ(Vsr_CloseSyncTrainer(r.get(), &start0, &length0, &start1, &length1), kTrainNoUtterance);
  EXPECT_EQ(length0, 0);
  EXPECT_EQ(length1, 0);
  EXPECT_EQ(Vsr_AddSyncTrainSample(r.get(), samples.data(), 100, 0), kTrainNotOpen);
  ASSERT_EQ(Vsr_InitSyncTrainer(r.get(), W(u"Mine"), 1), 0);
  EXPECT_EQ(Vsr_AbortSyncTrainer(r.get()), 0);
  EXPECT_EQ(r->trainer->training, 0);
  EXPECT_EQ(Vsr_GetNumCommand(r.get()), 0);
}

}  // namespace
}  // namespace vocrel

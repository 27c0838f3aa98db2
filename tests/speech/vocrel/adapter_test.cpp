// Speaker adaptation through the exports on the toy acoustic model: states
// and thresholds, feature blobs (round trips, hostile fields), training from
// writer-made utterances into a speaker mean file the model loads, and the
// quantisation shift. Adaptation of real speech is in the speech model tests.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/adapter.h"
#include "speech/vocrel/recognizer.h"
#include "speech/vocrel/vsr_exports.h"
#include "tools/testkit/speech/speech_adapt_blob_writer.h"
#include "tools/testkit/speech/speech_toy_model.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace vocrel {
namespace {

using Recognizer = std::unique_ptr<VsrRecognizer, void (*)(VsrRecognizer*)>;

// The recogniser is built from the block and the lexicon, so both are declared before it: members
// are initialised in this order and destroyed in reverse, which lets the recogniser go while its
// model bytes and lexicon still exist.
struct Toy {
  std::vector<uint8_t> block = testkit::toy::AcousticModel();
  testkit::TestLexicon lexicon{{static_cast<int32_t>(testkit::toy::kLanguage)}};
  Recognizer r{VsrCreate(lexicon.handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0,
                         ModelBlock(block.data(), block.size()), nullptr, 8000, nullptr),
               VsrDestroy};
};

constexpr int32_t kLanguage = static_cast<int32_t>(testkit::toy::kLanguage);

// Silence on dimension 0, then state s on its own dimension, then silence.
std::vector<uint8_t> Utterance(uint32_t slot, uint32_t state) {
  // Each pair is a dimension and its number of frames, so an utterance has 5 + 20 + 5 = 30 frames,
  // and 25 is the value observed on the named dimension. The training test depends on that 25
  // lying above the model's 20.
  return testkit::WriteAdaptBlob(
      testkit::AdaptBlobOnDims(slot, {0, state, 0}, {{0, 5}, {static_cast<int>(state), 20}, {0, 5}}, 25));
}

// The process id keeps test processes that run at the same time from writing to one file.
std::string TempPath(const char* name) { return ::testing::TempDir() + name + std::to_string(getpid()); }

// A file that cannot be opened gives an empty vector, so a failure shows up in the caller's size
// check and not here.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One recogniser is taken through the whole life of an adaptation, from before it is opened until
// after it is closed. The order of the steps matters, because most expected codes depend on the
// state the step before left behind.
TEST(Adapter, StatesAndThresholds) {
  Toy toy;
  ASSERT_NE(toy.r, nullptr);
  VsrRecognizer* h = toy.r.get();
  // 800 samples at 8000 Hz are 100 ms of silence, enough for several 10 ms frames.
  const std::vector<int16_t> pcm(800, 0);
  int32_t minimum = 0;
  // Nothing but set-up works before the adaptation is open.
  EXPECT_EQ(Vsr_AddAdaptSample(h, pcm.data(), 800), -1);
  EXPECT_EQ(Vsr_GetNumCompleteUttr(h), -1);
  EXPECT_EQ(Vsr_CloseAdapt(h), -1);
  EXPECT_EQ(Vsr_InitAdapt(nullptr, kLanguage, 10, 0, &minimum), kVsrNullHandle);
  EXPECT_EQ(Vsr_TrainAdapt(nullptr, nullptr, 0, "x"), kVsrNullHandle);
  EXPECT_EQ(Vsr_InitAdapt(h, 99, 10, 0, &minimum), kVsrNoModel);
  // 9 is one below the minimum of 10 reported by the next call. That call succeeds, so neither
  // refused call has left the adaptation open.
  EXPECT_EQ(Vsr_InitAdapt(h, kLanguage, 9, 0, &minimum), kAdaptTooFew);
  ASSERT_EQ(Vsr_InitAdapt(h, kLanguage, 12, 0, &minimum), 0);
  EXPECT_EQ(minimum, 10);
  EXPECT_EQ(h->adaptation->frame_limit, 500);  // 5000 ms at 10 ms frames
  // A second opening is refused while the first is in force, even with the same arguments.
  EXPECT_EQ(Vsr_InitAdapt(h, kLanguage, 12, 0, &minimum), kAdaptWrongState);

  struct Level {
    int32_t level, threshold;
  };
  // Levels 1 to 9 fit 4700 - 500 * level: level 4 gives 2700 and level 9 gives 200. Level 10 would
  // give -300 and is held at 0, as is any higher level tried here. Zero and negative levels are
  // accepted too, but leave no threshold.
  for (const Level& c : {Level{1, 4200}, Level{4, 2700}, Level{9, 200}, Level{10, 0}, Level{30, 0},
                         Level{0, kAdaptNoThreshold}, Level{-3, kAdaptNoThreshold}}) {
    EXPECT_EQ(Vsr_SetAdaptRejectLevel(h, c.level), 0);
    EXPECT_EQ(h->adaptation->threshold, c.threshold) << c.level;
  }
  // The adaptation is open but no utterance has been started, so samples and an end are refused
  // with a different code from the -1 seen before opening.
  EXPECT_EQ(Vsr_AddAdaptSample(h, pcm.data(), 800), kAdaptWrongState);
  EXPECT_EQ(Vsr_EndAdaptUttr(h), kAdaptWrongState);
  EXPECT_EQ(Vsr_StartAdaptUttr(h, 0, nullptr), kVsrNoModel);
  // A prompt the lexicon cannot pronounce; one it can becomes silence,
  // its states and silence.
  EXPECT_EQ(Vsr_StartAdaptUttr(h, 0, reinterpret_cast<const BsrWchar*>(u"unknown")), -209);
  // The word is added after the recogniser was made and is still found, so the pronunciation is
  // looked up when the utterance starts.
  toy.lexicon.Add(u"Two", {testkit::TestLexicon::Marked(0, {2, 3})});
  ASSERT_EQ(Vsr_StartAdaptUttr(h, 4, reinterpret_cast<const BsrWchar*>(u"Two")), 0);
  // This has to stop the test on failure, since the next check reads four units through the raw
  // pointer.
  ASSERT_EQ(h->adaptation->slots[4].unit_count, 4);
  EXPECT_EQ(std::vector<uint32_t>(h->adaptation->slots[4].units, h->adaptation->slots[4].units + 4),
            (std::vector<uint32_t>{0, 2, 3, 0}));
  // Here kAdaptNoFrame is the normal answer to an abort, not a failure. The abort also closes the
  // utterance on slot 4, so that the later starts are accepted.
  EXPECT_EQ(Vsr_AbortAdaptUttr(h), kAdaptNoFrame);
  const uint32_t units[] = {0, 1, 0};
  // Twelve slots were opened, numbered 0 to 11, so 12 is the first number out of range.
  EXPECT_EQ(DTMAdapterStartUttr(h->adaptation, 12, 3, units), kAdaptBadSlot);
  // An utterance with no frame at all is dropped.
  ASSERT_EQ(DTMAdapterStartUttr(h->adaptation, 0, 3, units), 0);
  // 100 samples are 12.5 ms. They are taken without an error but do not complete a frame, which is
  // why the end below finds nothing to keep.
  EXPECT_EQ(Vsr_AddAdaptSample(h, pcm.data(), 100), kAdaptContinue);
  EXPECT_EQ(Vsr_EndAdaptUttr(h), kAdaptNoFrame);
  // Silence is captured and aligned; level 10 rejects it yet counts it.
  EXPECT_EQ(Vsr_SetAdaptRejectLevel(h, 10), 0);
  ASSERT_EQ(DTMAdapterStartUttr(h->adaptation, 3, 3, units), 0);
  EXPECT_EQ(Vsr_AddAdaptSample(h, pcm.data(), 800), kAdaptContinue);
  EXPECT_GT(h->adaptation->frames, 0);
  EXPECT_EQ(Vsr_EndAdaptUttr(h), kAdaptRejected);
  EXPECT_EQ(Vsr_GetNumCompleteUttr(h), 1);
  // With a null buffer the call returns just the size of the features. A size above 0 shows that
  // the rejected utterance was stored all the same.
  EXPECT_GT(Vsr_GetUttrAdaptFea(h, nullptr, 3), 0);
  EXPECT_EQ(Vsr_ResetAdaptUttr(h, 3), 0);
  EXPECT_EQ(Vsr_GetNumCompleteUttr(h), 0);
  EXPECT_EQ(Vsr_ResetAdaptUttr(h, 12), kAdaptBadSlot);
  // Aborting drops the utterance; the frame limit ends a long one.
  ASSERT_EQ(DTMAdapterStartUttr(h->adaptation, 1, 3, units), 0);
  EXPECT_EQ(Vsr_AbortAdaptUttr(h), kAdaptNoFrame);
  EXPECT_EQ(Vsr_GetUttrAdaptFea(h, nullptr, 1), 0);
  ASSERT_EQ(DTMAdapterStartUttr(h->adaptation, 1, 3, units), 0);
  // Six seconds are 600 steps of 10 ms, well past the limit of 500 frames.
  const std::vector<int16_t> long_silence(8000 * 6, 0);
  EXPECT_EQ(Vsr_AddAdaptSample(h, long_silence.data(), static_cast<int32_t>(long_silence.size())),
            kAdaptFrameLimitReached);
  // The limit persists: a further 80 samples get the same answer, and the utterance stays open
  // until it is aborted.
  EXPECT_EQ(Vsr_AddAdaptSample(h, pcm.data(), 80), kAdaptFrameLimitReached);
  EXPECT_EQ(Vsr_AbortAdaptUttr(h), kAdaptNoFrame);
  EXPECT_EQ(Vsr_CloseAdapt(h), 0);
  // Closing brings back the answer given before the adaptation was opened.
  EXPECT_EQ(Vsr_GetNumCompleteUttr(h), -1);
}

TEST(Adapter, BlobRoundTripsAndHostileBlobs) {
  // Each recogniser has its own model and lexicon, so a blob that passes from one to the other can
  // rely on nothing but its own bytes.
  Toy one, two;
  int32_t minimum = 0;
  ASSERT_EQ(Vsr_InitAdapt(one.r.get(), kLanguage, 10, 0, &minimum), 0);
  ASSERT_EQ(Vsr_InitAdapt(two.r.get(), kLanguage, 10, 0, &minimum), 0);
  const std::vector<uint8_t> blob = Utterance(2, 3);
  ASSERT_EQ(Vsr_SetUttrAdaptFea(one.r.get(), blob.data(), static_cast<int32_t>(blob.size()), 2), 0);
  // Reading takes two calls: a null buffer asks for the size, then a buffer of that size is
  // filled.
  const int32_t size = Vsr_GetUttrAdaptFea(one.r.get(), nullptr, 2);
  ASSERT_EQ(size, static_cast<int32_t>(blob.size()));
  std::vector<uint8_t> got(static_cast<size_t>(size));
  ASSERT_EQ(Vsr_GetUttrAdaptFea(one.r.get(), got.data(), 2), size);
  EXPECT_EQ(got, blob);
  // Set in another recogniser and read back: byte-identical.
  ASSERT_EQ(Vsr_SetUttrAdaptFea(two.r.get(), got.data(), size, 2), 0);
  std::vector<uint8_t> again(static_cast<size_t>(size));
  ASSERT_EQ(Vsr_GetUttrAdaptFea(two.r.get(), again.data(), 2), size);
  EXPECT_EQ(again, blob);
  EXPECT_EQ(Vsr_GetUttrAdaptFea(one.r.get(), nullptr, 10), kAdaptBadBlobSlot);
  EXPECT_EQ(Vsr_SetUttrAdaptFea(one.r.get(), blob.data(), static_cast<int32_t>(blob.size()), 10), kAdaptBadBlobSlot);
  // Missing data and a zero size are reported as a wrong state, not as a bad blob, although the
  // adaptation is open.
  EXPECT_EQ(Vsr_SetUttrAdaptFea(one.r.get(), nullptr, 10, 2), kAdaptWrongState);
  EXPECT_EQ(Vsr_SetUttrAdaptFea(one.r.get(), blob.data(), 0, 2), kAdaptWrongState);

  // Hostile fields are refused before the slot is touched.
  struct Case {
    const char* name;
    // Each edit spoils one aspect of a valid blob. The too-short case changes the size field along
    // with the given size, so that the two agree and the header length is what fails. Unit 10 is
    // the first beyond the model's ten states, and 31 frames is one more than the 30 present. A
    // count of 0x80000000 times an even frame size is 0 in 32 bits, so a wrapped size would look
    // small enough.
    void (*edit)(testkit::AdaptBlobSpec*);
    int32_t given_size;  // -1: the blob's length
  };
  const Case cases[] = {
      {"size field differs", [](testkit::AdaptBlobSpec* s) { s->size_field = 100; }, -1},
      {"size given differs", [](testkit::AdaptBlobSpec*) {}, 60},
      {"too short for the header", [](testkit::AdaptBlobSpec* s) { s->size_field = 12; }, 12},
      {"slot field", [](testkit::AdaptBlobSpec* s) { s->slot = 3; }, -1},
      {"dimension field", [](testkit::AdaptBlobSpec* s) { s->dimension = 35; }, -1},
      {"unit beyond the model", [](testkit::AdaptBlobSpec* s) { s->units[1] = 10; }, -1},
      {"no units", [](testkit::AdaptBlobSpec* s) { s->units.clear(); }, -1},
      {"unit count past the blob", [](testkit::AdaptBlobSpec* s) { s->unit_count_field = 65535; }, -1},
      {"frame count past the blob", [](testkit::AdaptBlobSpec* s) { s->frame_count_field = 31; }, -1},
      {"frame count wrapping the size", [](testkit::AdaptBlobSpec* s) { s->frame_count_field = 0x80000000u; }, -1},
  };
  for (const Case& c : cases) {
    // The spoiled blob describes state 4 while the slot holds an utterance of state 3, so even a
    // partial overwrite would show when the kept bytes are compared.
    testkit::AdaptBlobSpec spec =
        testkit::AdaptBlobOnDims(2, {0, 4, 0}, {{0, 5}, {4, 20}, {0, 5}}, 25);
    c.edit(&spec);
    const std::vector<uint8_t> bad = testkit::WriteAdaptBlob(spec);
    const int32_t n = c.given_size >= 0 ? c.given_size : static_cast<int32_t>(bad.size());
    EXPECT_EQ(Vsr_SetUttrAdaptFea(one.r.get(), bad.data(), n, 2), kAdaptBadBlob) << c.name;
    std::vector<uint8_t> kept(static_cast<size_t>(size));
    EXPECT_EQ(Vsr_GetUttrAdaptFea(one.r.get(), kept.data(), 2), size) << c.name;
    EXPECT_EQ(kept, blob) << c.name;
    EXPECT_EQ(Vsr_GetNumCompleteUttr(one.r.get()), 1) << c.name;
  }
  // A wrong condition count is found after the slot was emptied.
  testkit::AdaptBlobSpec spec = testkit::AdaptBlobOnDims(2, {0, 4, 0}, {{0, 5}, {4, 20}, {0, 5}}, 25);
  spec.conditions = 1;
  // Taking one condition out of each frame keeps the lengths in agreement, so the blob gets past
  // the size checks and fails on the condition count itself.
  for (auto& frame : spec.frames) frame.pop_back();  // consistent with one condition
  const std::vector<uint8_t> bad = testkit::WriteAdaptBlob(spec);
  // The code is the same as for the cases above, but here the old features are lost. A caller
  // cannot tell from the code whether the slot still holds its utterance.
  EXPECT_EQ(Vsr_SetUttrAdaptFea(one.r.get(), bad.data(), static_cast<int32_t>(bad.size()), 2), kAdaptBadBlob);
  EXPECT_EQ(Vsr_GetUttrAdaptFea(one.r.get(), nullptr, 2), 0);
  EXPECT_EQ(Vsr_GetNumCompleteUttr(one.r.get()), 0);
}

// The callback gets just an integer from its caller, so the percentages are gathered in a variable
// at namespace scope. It must be cleared before a run whose values are to be checked.
std::vector<int32_t> progress_seen;
void OnProgress(int32_t user, int32_t percent) {
  EXPECT_EQ(user, 77);
  progress_seen.push_back(percent);
}

TEST(Adapter, TrainsASpeakerMeanFileTheModelLoads) {
  Toy toy;
  VsrRecognizer* h = toy.r.get();
  int32_t minimum = 0;
  ASSERT_EQ(Vsr_InitAdapt(h, kLanguage, 12, 0, &minimum), 0);
  // Utterances of states 1..5 (two each), each a little above the model.
  for (uint32_t slot = 0; slot < 9; ++slot) {
    // Slots 0 to 8 take states 1, 2, 3, 4, 5, 1, 2, 3, 4. Slot 9, filled later, is the second
    // utterance of state 5.
    const std::vector<uint8_t> blob = Utterance(slot, 1 + slot % 5);
    ASSERT_EQ(Vsr_SetUttrAdaptFea(h, blob.data(), static_cast<int32_t>(blob.size()), static_cast<int32_t>(slot)), 0);
  }
  const std::string path = TempPath("/speaker_means_");
  // Twelve slots are open but nine are filled: training counts the complete utterances, not the
  // slots.
  EXPECT_EQ(Vsr_TrainAdapt(h, OnProgress, 77, path.c_str()), kAdaptTooFew);
  const std::vector<uint8_t> last = Utterance(9, 5);
  ASSERT_EQ(Vsr_SetUttrAdaptFea(h, last.data(), static_cast<int32_t>(last.size()), 9), 0);
  EXPECT_EQ(Vsr_TrainAdapt(h, OnProgress, 77, (path + "/missing/dir").c_str()), kAdaptNoFile);
  // A write failure comes after the features were used up: the slots are
  // loaded again.
  for (uint32_t slot = 0; slot < 10; ++slot) {
    const std::vector<uint8_t> blob = Utterance(slot, 1 + slot % 5);
    ASSERT_EQ(Vsr_SetUttrAdaptFea(h, blob.data(), static_cast<int32_t>(blob.size()), static_cast<int32_t>(slot)), 0);
  }
  progress_seen.clear();
  ASSERT_EQ(Vsr_TrainAdapt(h, OnProgress, 77, path.c_str()), 0);
  // Calling back() on an empty vector is undefined, so the test must stop here if no progress was
  // reported.
  ASSERT_FALSE(progress_seen.empty());
  EXPECT_EQ(progress_seen.back(), 100);
  for (size_t i = 1; i < progress_seen.size(); ++i) EXPECT_GT(progress_seen[i], progress_seen[i - 1]);
  EXPECT_EQ(Vsr_GetNumCompleteUttr(h), 0);

  const std::vector<uint8_t> file = ReadAll(path);
  // Identifier, dimension, 10 tied states, 36 shifts, 36 zero offsets, and
  // one Gaussian of 36 bytes per state.
  ASSERT_EQ(file.size(), 4u + 1 + 4 + 36 + 36 + 10 * (1 + 36));
  // The dimension is the single byte after the four-byte identifier. The whole file comes to 4 + 1
  // + 4 + 36 + 36 + 370 = 451 bytes.
  EXPECT_EQ(file[4], 36);
  PhoneModel* model = ModelMgrGetPhoneModel(DecoderGetModelMgr(h->decoder), 0);
  int8_t before[10][36];
  // The original means have to be copied out before Vsr_SetModel puts the speaker's in their
  // place. The same model pointer is read again afterwards, so the test relies on it staying valid
  // across that call.
  for (int s = 0; s < 10; ++s) ASSERT_EQ(PhoneModelGetGaussianMean(model, s, 0, before[s]), 1);
  ASSERT_EQ(Vsr_SetModel(h, kLanguage, path.c_str()), 0);
  EXPECT_EQ(Vsr_GetModelType(h, kLanguage), 1);
  for (int s = 0; s < 10; ++s) {
    int8_t after[36];
    ASSERT_EQ(PhoneModelGetGaussianMean(model, s, 0, after), 1);
    for (int i = 0; i < 36; ++i) {
      // Observed at 25 on its own dimension against the model's 20: the
      // adapted states move up there; silence, unseen states and the
      // filler keep their means.
      if (s >= 1 && s <= 5 && i == s) {
        EXPECT_GT(after[i], before[s][i]) << s;
        EXPECT_LE(after[i], 25) << s;
      } else {
        EXPECT_EQ(after[i], before[s][i]) << s << " " << i;
      }
    }
  }
  // A null path takes the speaker means out again, and the model type goes back from 1 to 0.
  ASSERT_EQ(Vsr_SetModel(h, kLanguage, nullptr), 0);
  EXPECT_EQ(Vsr_GetModelType(h, kLanguage), 0);
  std::remove(path.c_str());
}

TEST(Adapter, QuantisationShift) {
  struct Case {
    const char* name;
    std::vector<int32_t> values;
    // A negative shift counts halvings and a positive one doublings. The feature shift limits the
    // halvings: with 1, the wide values are halved once although they need two.
    int32_t regular, feature_shift, shift;
  };
  std::vector<int32_t> inside(256, 50);
  std::vector<int32_t> wide(256, 50);
  // Halved once, 300 is 150, still too large for a signed byte; halved twice it is 75.
  wide[0] = 300;
  wide[1] = 290;
  std::vector<int32_t> low(256, -20);
  // The negative side needs one step more: -600 halved twice is -150, below -128, and a third
  // halving gives -75.
  low[0] = -600;
  low[1] = -590;
  std::vector<int32_t> small(256, 10);
  // Doubled twice, 31 becomes 124, which still fits a signed byte; a third doubling would give
  // 248.
  small[3] = 30;
  small[4] = 31;
  const Case cases[] = {
      {"fewer than 128 Gaussians", wide, 127, 2, 0},
      {"within range", inside, 256, 2, 0},
      {"max dominates, halve twice", wide, 256, 3, -2},
      {"limited by the feature shift", wide, 256, 1, -1},
      {"min dominates", low, 256, 4, -3},
      {"small values grow", small, 128, 1, 2},
  };
  for (const Case& c : cases) {
    // The number of regular Gaussians is passed apart from the number of values and decides on its
    // own whether a shift is made: the wide values give 0 with 127 and -2 with 256. The small case
    // sits exactly on the bound of 128.
    EXPECT_EQ(AdaptQuantShift(c.values.data(), static_cast<int32_t>(c.values.size()), c.regular, c.feature_shift),
              c.shift)
        << c.name;
  }
}

}  // namespace
}  // namespace vocrel

// The recogniser object through its exports, on the toy acoustic model and
// the test kit's lexicon: handle checks, creation geometry and failures, the
// frame pump's statuses, block-size invariance, and the deliverable itself
// opened with dlopen and driven through the names the bridge resolves.
#include <dlfcn.h>

#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/recognizer.h"
#include "speech/vocrel/vsr_exports.h"
#include "tools/testkit/speech/speech_toy_model.h"
#include "tests/speech/vocrel/vsr_outcome.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace vocrel {
namespace {

using testkit::TestLexicon;

// Only the pointer type changes and no text is copied, so the argument must outlive whatever holds
// the result. The tests pass u"" literals, which have static storage, so command entries built
// from them stay valid.
const BsrWchar* W(const char16_t* s) { return reinterpret_cast<const BsrWchar*>(s); }

// unique_ptr calls its deleter only for a non-null pointer, so a failed creation never reaches
// VsrDestroy.
struct Deleter {
  void operator()(VsrRecognizer* r) const { VsrDestroy(r); }
};
using RecognizerPtr = std::unique_ptr<VsrRecognizer, Deleter>;

// Tones of changing pitch with a little noise: speech-like enough to move the
// front end and the decoder, and the same on every run.
std::vector<int16_t> Audio(int32_t rate, double seconds, uint32_t seed) {
  // The engine's sequence is fixed by the seed, but the distribution's algorithm is left to the
  // standard library. Tests therefore compare outcomes within one run and store no expected
  // samples.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-300, 300);
  std::vector<int16_t> out(static_cast<size_t>(rate * seconds));
  double phase = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The last term steps through 0, 400 and 800 every 0.2 s and the sine swings by 150, so the
    // pitch stays between 50 and 1150 Hz, well below half of either sample rate in use.
    const double pitch = 200 + 150 * std::sin(6.0 * t) + 400 * (static_cast<int>(t * 5) % 3);
    // The phase is summed sample by sample instead of being computed as pitch times time. A pitch
    // step then changes only the slope, and the waveform has no jump there.
    phase += 2 * M_PI * pitch / rate;
    // The first and last 0.3 s are nearly quiet, which gives the utterance an edge on both sides.
    // For 2.0 s at 8000 Hz the loud part runs from about sample 2400 to 13600. The peak of 6000
    // plus 300 of noise fits in 16 bits.
    const double envelope = (t > 0.3 && t < seconds - 0.3) ? 6000 : 100;
    out[i] = static_cast<int16_t>(envelope * std::sin(phase) + noise(random));
  }
  return out;
}

// Fixture that holds the model bytes and the lexicon for the recognisers a test creates.
// Recognisers refer to both instead of owning them, so they have to be destroyed first. Locals of
// a test body are, because the fixture's members outlive the body.
class ToyRecognizer : public ::testing::Test {
 protected:
  // Call, Go and Stop have no phone in common, which keeps them apart for the decoder; Please
  // borrows 2 from Call and 5 from Go. "Unknown" is deliberately absent, since the creation
  // failure test needs a name without a pronunciation.
  void SetUp() override {
    block_ = testkit::toy::AcousticModel();
    lexicon_.Add(u"Call", {TestLexicon::Marked(0, {1, 2, 3})});
    lexicon_.Add(u"Go", {TestLexicon::Marked(0, {4, 5})});
    lexicon_.Add(u"Stop", {TestLexicon::Marked(0, {6, 7, 8})});
    lexicon_.Add(u"Please", {TestLexicon::Marked(0, {2, 5})});
  }
  // Builds a recogniser from the fixture's block and lexicon, with the third command list always
  // empty. A failed creation comes back as an empty pointer, so a test has to check it before
  // reading fields. Passing 0 for max_ms gives the same 500-frame ring as the default 5000.
  RecognizerPtr Create(int32_t rate = 8000, int32_t max_ms = 5000, const std::vector<VsrCommandEntry>& mains = {},
                       const std::vector<VsrCommandEntry>& prefixes = {}) {
    const ModelBlock acoustic(block_.data(), block_.size());
    return RecognizerPtr(VsrCreate(lexicon_.handle(), mains.data(), static_cast<int32_t>(mains.size()),
                                   prefixes.data(), static_cast<int32_t>(prefixes.size()), nullptr, 0, max_ms,
                                   acoustic, nullptr, rate, nullptr));
  }
  std::vector<uint8_t> block_;
  // The lexicon has to offer the language of the toy acoustic model; one built for another
  // language makes creation fail, as CreationFailures shows.
  TestLexicon lexicon_{{static_cast<int32_t>(testkit::toy::kLanguage)}};
};

// Calls the exports that take a handle with null and otherwise null or zero arguments. Each has to
// test the handle before it touches any other argument, or the call would crash instead of
// returning a status. The table is kept by hand, so a new export with a handle needs its own row.
TEST(VsrInterface, NullHandleAnswersMinusSevenEverywhere) {
  const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"Vsr_DestroyRecognizer", [] { return Vsr_DestroyRecognizer(nullptr); }},
      {"Vsr_StartRecognition", [] { return Vsr_StartRecognition(nullptr); }},
      {"Vsr_AddSample", [] { return Vsr_AddSample(nullptr, nullptr, 0); }},
      {"Vsr_SampleToFeature", [] { return Vsr_SampleToFeature(nullptr, nullptr, 0); }},
      {"Vsr_DecodeFrame", [] { return Vsr_DecodeFrame(nullptr); }},
      {"Vsr_AbortRecognition", [] { return Vsr_AbortRecognition(nullptr); }},
      {"Vsr_SetTimeout", [] { return Vsr_SetTimeout(nullptr, 0); }},
      {"Vsr_CheckVoiceStart", [] { return Vsr_CheckVoiceStart(nullptr); }},
      {"Vsr_SetAccuracyLevel", [] { return Vsr_SetAccuracyLevel(nullptr, 0); }},
      {"Vsr_SetRejectionLevel", [] { return Vsr_SetRejectionLevel(nullptr, 0); }},
      {"Vsr_SetGrammar", [] { return Vsr_SetGrammar(nullptr, 0); }},
      {"Vsr_GetResultEx", [] { return Vsr_GetResultEx(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_GetResult", [] { return Vsr_GetResult(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_GetNBest", [] { return Vsr_GetNBest(nullptr, 0, nullptr, nullptr, nullptr, 0); }},
      {"Vsr_GetNBestChoice", [] { return Vsr_GetNBestChoice(nullptr, 0, nullptr, nullptr); }},
      {"Vsr_GetNBestPath", [] { return Vsr_GetNBestPath(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_GetNBestPathModelDist", [] { return Vsr_GetNBestPathModelDist(nullptr, 0, 0); }},
      {"Vsr_SetVerifyNBestPath", [] { return Vsr_SetVerifyNBestPath(nullptr, 0); }},
      {"Vsr_GetResultHomonym", [] { return Vsr_GetResultHomonym(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_GetResultCmdHomonym", [] { return Vsr_GetResultCmdHomonym(nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_GetCMDDist", [] { return Vsr_GetCMDDist(nullptr, nullptr, 0, nullptr, 0); }},
      {"Vsr_GetResultCPScore", [] { return Vsr_GetResultCPScore(nullptr); }},
      {"Vsr_SetCPRejectionLevel", [] { return Vsr_SetCPRejectionLevel(nullptr, 0); }},
      {"Vsr_IsRejectionAvailable", [] { return Vsr_IsRejectionAvailable(nullptr); }},
      {"Vsr_AddCommandEx", [] { return Vsr_AddCommandEx(nullptr, nullptr, 0, 0, 0); }},
      {"Vsr_AddCommand", [] { return Vsr_AddCommand(nullptr, nullptr, 0, 0); }},
      {"Vsr_DelCommandEx", [] { return Vsr_DelCommandEx(nullptr, nullptr, 0, 0); }},
      {"Vsr_DelCommandByNameEx", [] { return Vsr_DelCommandByNameEx(nullptr, nullptr, 0); }},
      {"Vsr_DelCommand", [] { return Vsr_DelCommand(nullptr, nullptr); }},
      {"Vsr_DelCommandByIDEx", [] { return Vsr_DelCommandByIDEx(nullptr, 0, 0); }},
      {"Vsr_DelCommandByID", [] { return Vsr_DelCommandByID(nullptr, 0); }},
      {"Vsr_RemoveAllCommandEx", [] { return Vsr_RemoveAllCommandEx(nullptr, 0); }},
      {"Vsr_RemoveAllCommand", [] { return Vsr_RemoveAllCommand(nullptr); }},
      {"Vsr_GetNumCommandEx", [] { return Vsr_GetNumCommandEx(nullptr, 0); }},
      {"Vsr_GetNumCommand", [] { return Vsr_GetNumCommand(nullptr); }},
      {"Vsr_GetCommandByIndex", [] { return Vsr_GetCommandByIndex(nullptr, 0, nullptr, nullptr, nullptr, 0); }},
      {"Vsr_GetCommandName", [] { return Vsr_GetCommandName(nullptr, 0, nullptr); }},
      {"Vsr_GetCommandIDByName", [] { return Vsr_GetCommandIDByName(nullptr, nullptr, nullptr, 0); }},
      {"Vsr_GetCommandIDByNameNext", [] { return Vsr_GetCommandIDByNameNext(nullptr, nullptr); }},
      {"Vsr_GetCommandID", [] { return Vsr_GetCommandID(nullptr, nullptr); }},
      {"Vsr_GetCommandNameByID", [] { return Vsr_GetCommandNameByID(nullptr, 0, nullptr, nullptr, 0); }},
      {"Vsr_GetCommandNameByIDCurr", [] { return Vsr_GetCommandNameByIDCurr(nullptr, nullptr, nullptr); }},
      {"Vsr_GetCommandNameByIDNext", [] { return Vsr_GetCommandNameByIDNext(nullptr, nullptr, nullptr); }},
      {"Vsr_AddSDCommand", [] { return Vsr_AddSDCommand(nullptr, nullptr, nullptr, 0, 0, 0); }},
      {"Vsr_AddCommandWithStateList", [] { return Vsr_AddCommandWithStateList(nullptr, nullptr, nullptr, 0, 0); }},
      {"Vsr_GetSDCommandByID", [] { return Vsr_GetSDCommandByID(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"Vsr_GetSDCommandByIDCurr", [] { return Vsr_GetSDCommandByIDCurr(nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_GetSDCommandByIDNext", [] { return Vsr_GetSDCommandByIDNext(nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_GetSAStatesByID", [] { return Vsr_GetSAStatesByID(nullptr, 0, nullptr); }},
      {"Vsr_GetSDCommandByName", [] { return Vsr_GetSDCommandByName(nullptr, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"Vsr_GetSDCommandByNameCurr", [] { return Vsr_GetSDCommandByNameCurr(nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_GetSDCommandByNameNext", [] { return Vsr_GetSDCommandByNameNext(nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_GetSAStatesByName", [] { return Vsr_GetSAStatesByName(nullptr, nullptr, nullptr); }},
      {"Vsr_InitSyncTrainerEx", [] { return Vsr_InitSyncTrainerEx(nullptr, nullptr, 0, 0); }},
      {"Vsr_InitSyncTrainer", [] { return Vsr_InitSyncTrainer(nullptr, nullptr, 0); }},
      {"Vsr_AddSyncTrainSample", [] { return Vsr_AddSyncTrainSample(nullptr, nullptr, 0, 0); }},
      {"Vsr_CloseSyncTrainer", [] { return Vsr_CloseSyncTrainer(nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_AbortSyncTrainer", [] { return Vsr_AbortSyncTrainer(nullptr); }},
      {"Vsr_AsyncTrainCommandEx", [] { return Vsr_AsyncTrainCommandEx(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"Vsr_AsyncTrainCommand", [] { return Vsr_AsyncTrainCommand(nullptr, nullptr, nullptr, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr); }},
      {"Vsr_SaveCommandEx", [] { return Vsr_SaveCommandEx(nullptr, nullptr, 0); }},
      {"Vsr_SaveCommands", [] { return Vsr_SaveCommands(nullptr, nullptr); }},
      {"Vsr_LoadCommandEx", [] { return Vsr_LoadCommandEx(nullptr, nullptr, 0); }},
      {"Vsr_LoadCommands", [] { return Vsr_LoadCommands(nullptr, nullptr); }},
      {"Vsr_wSaveCommandEx", [] { return Vsr_wSaveCommandEx(nullptr, nullptr, 0); }},
      {"Vsr_wSaveCommands", [] { return Vsr_wSaveCommands(nullptr, nullptr); }},
      {"Vsr_wLoadCommandEx", [] { return Vsr_wLoadCommandEx(nullptr, nullptr, 0); }},
      {"Vsr_wLoadCommands", [] { return Vsr_wLoadCommands(nullptr, nullptr); }},
      {"Vsr_SaveCommandEx2", [] { return Vsr_SaveCommandEx2(nullptr, nullptr, 0); }},
      {"Vsr_LoadCommandEx2", [] { return Vsr_LoadCommandEx2(nullptr, nullptr, 0); }},
      {"Vsr_wSaveCommandEx2", [] { return Vsr_wSaveCommandEx2(nullptr, nullptr, 0); }},
      {"Vsr_wLoadCommandEx2", [] { return Vsr_wLoadCommandEx2(nullptr, nullptr, 0); }},
      {"Vsr_LoadMemCommandEx2", [] { return Vsr_LoadMemCommandEx2(nullptr, nullptr, 0, 0); }},
      {"Vsr_SetLexMgr", [] { return Vsr_SetLexMgr(nullptr, nullptr); }},
      {"Vsr_SetActiveLanguage", [] { return Vsr_SetActiveLanguage(nullptr, 0, 0); }},
      {"Vsr_GetAvailableLanguage", [] { return Vsr_GetAvailableLanguage(nullptr, nullptr, 0); }},
      {"Vsr_GetModelID", [] { return Vsr_GetModelID(nullptr, 0, nullptr); }},
      {"Vsr_GetModelType", [] { return Vsr_GetModelType(nullptr, 0); }},
      {"Vsr_SetModel", [] { return Vsr_SetModel(nullptr, 0, nullptr); }},
      {"Vsr_GetAdaptModelSize", [] { return Vsr_GetAdaptModelSize(nullptr, 0); }},
  };
  // EXPECT rather than ASSERT lets the loop go on, so one run names every export with a wrong
  // status.
  for (const auto& call : calls) EXPECT_EQ(call.second(), kVsrNullHandle) << call.first;
  // Creation is checked apart from the table because it returns a handle and not a status; its
  // failure value is null.
  EXPECT_EQ(Vsr_CreateRecognizerPro(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr, nullptr, 8000, nullptr),
            nullptr);
}

// The version number comes back whether or not a text buffer is given. The longer text has 49
// characters and a terminator, which fits in 64. The second call writes a shorter text over the
// first, so the comparison also shows that the terminator is written.
TEST(VsrInterface, Versions) {
  EXPECT_EQ(VSRGetVersion(nullptr), 50);
  EXPECT_EQ(ASRGetVersion(nullptr), 40);
  char text[64] = {};
  EXPECT_EQ(VSRGetVersion(text), 50);
  EXPECT_STREQ(text, "SXHD(Vocrel,Vocrel-36D-Normal,4.0.0.0,2013030501)");
  EXPECT_EQ(ASRGetVersion(text), 40);
  EXPECT_STREQ(text, "SXHD(ASR,ASR-Normal,4.0.0.0,2013030501)");
}

// Checks the geometry derived from the requested rate and longest utterance. Among these cases
// only 16000 keeps its own rate, and the others run at 8000. Both steps last 10 ms, so the ring
// holds max_ms / 10 frames: 1234 gives 123. Zero or less falls back to 500, and 100000 is capped
// at 6000.
TEST_F(ToyRecognizer, CreationGeometry) {
  struct Case {
    int32_t rate, max_ms;
    int32_t rate_used, frame, step, timeout, ring;
  };
  // The expected time-outs fit five seconds of whole steps at the requested rate, not the used
  // one: 11025 / 80 is 137, times 5 is 685. The same sum for 2000000000 is far above 16 bits and
  // is held at 65535, while -8000 gives a negative number and is held at 0.
  const Case cases[] = {
      {8000, 5000, 8000, 256, 80, 500, 500},       {16000, 5000, 16000, 512, 160, 500, 500},
      {11025, 5000, 8000, 256, 80, 685, 500},      {8000, 0, 8000, 256, 80, 500, 500},
      {16000, 100000, 16000, 512, 160, 500, 6000}, {8000, 1234, 8000, 256, 80, 500, 123},
      {8000, -5, 8000, 256, 80, 500, 500},         {8000, 2147483647, 8000, 256, 80, 500, 6000},
      {2000000000, 10, 8000, 256, 80, 65535, 1},    {-8000, 10, 8000, 256, 80, 0, 1},
  };
  for (const Case& c : cases) {
    RecognizerPtr r = Create(c.rate, c.max_ms, {{W(u"Go"), 1}});
    ASSERT_NE(r, nullptr) << c.rate;
    EXPECT_EQ(r->rate, c.rate_used) << c.rate;
    EXPECT_EQ(r->frame_size, c.frame);
    EXPECT_EQ(r->frame_step, c.step);
    // The overlap is what consecutive frames share: 256 - 80 = 176 samples at 8000 Hz and 512 -
    // 160 = 352 at 16000 Hz.
    EXPECT_EQ(r->overlap, c.frame - c.step);
    EXPECT_EQ(r->timeout, c.timeout) << c.rate;
    EXPECT_EQ(r->ring_capacity, c.ring) << c.max_ms;
    EXPECT_EQ(r->dimension, 36);
  }
  // Time-outs in frames, clamped to 16 bits instead of wrapping.
  RecognizerPtr r = Create(16000);
  // Milliseconds are divided by 10 and the rest is dropped, so 15 gives 1. 655350 lands exactly on
  // the 16-bit maximum, while 655360 would be 65536 and wrap to 0 without the clamp. Negative
  // values are accepted with status 0 and stored as 0.
  const std::pair<int32_t, int32_t> timeouts[] = {{1000, 100}, {0, 0}, {-10, 0}, {655350, 65535}, {655360, 65535},
                                                  {2147483647, 65535}, {15, 1}};
  for (const auto& t : timeouts) {
    EXPECT_EQ(Vsr_SetTimeout(r.get(), t.first), 0);
    EXPECT_EQ(r->timeout, t.second) << t.first;
  }
}

// Goes through separate causes of a null result: no lexicon, a lexicon for another language, a
// command without a pronunciation and a cut model block. The exported create then succeeds on the
// whole block, which shows that the block itself was not the reason.
TEST_F(ToyRecognizer, CreationFailures) {
  const ModelBlock acoustic(block_.data(), block_.size());
  const VsrCommandEntry go[] = {{W(u"Go"), 1}};
  EXPECT_EQ(VsrCreate(nullptr, go, 1, nullptr, 0, nullptr, 0, 0, acoustic, nullptr, 8000, nullptr), nullptr);
  TestLexicon chinese({1});
  EXPECT_EQ(VsrCreate(chinese.handle(), go, 1, nullptr, 0, nullptr, 0, 0, acoustic, nullptr, 8000, nullptr), nullptr);
  // The first entry is valid and the list is passed as prefixes, so a single unpronounceable
  // command in a secondary list is enough to fail the whole creation.
  const VsrCommandEntry unknown[] = {{W(u"Go"), 1}, {W(u"Unknown"), 2}};
  EXPECT_EQ(Create(8000, 0, {}, std::vector<VsrCommandEntry>(unknown, unknown + 2)), nullptr);
  // The cut block is a copy of exactly 100 bytes, so its stated size is also the end of its memory
  // and a read past it is not hidden by the rest of the model.
  std::vector<uint8_t> cut(block_.begin(), block_.begin() + 100);
  EXPECT_EQ(VsrCreate(lexicon_.handle(), go, 1, nullptr, 0, nullptr, 0, 0, ModelBlock(cut.data(), cut.size()),
                      nullptr, 8000, nullptr),
            nullptr);
  // The exported create on the same blocks, sizes unknown.
  VsrHandle h = Vsr_CreateRecognizerPro(lexicon_.handle(), go, 1, nullptr, 0, nullptr, 0, 0, block_.data(), nullptr,
                                        8000, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Vsr_GetNumCommand(h), 1);
  // This handle is raw, with no RecognizerPtr around it, so the test has to destroy it itself and
  // can check the status as well.
  EXPECT_EQ(Vsr_DestroyRecognizer(h), 0);
}

// Prefixes alone cannot start recognition. One command in category 8 or one in category 1 is
// enough, each tried without the other. A refused start does no lasting harm: the same recogniser
// starts again once a suitable command is added.
TEST_F(ToyRecognizer, StartNeedsStandAloneOrMainCommands) {
  RecognizerPtr r = Create(8000, 0, {}, {{W(u"Please"), 9}});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Vsr_StartRecognition(r.get()), kVsrNoStartCommand);
  EXPECT_EQ(Vsr_AddCommandEx(r.get(), W(u"Go"), 0, 1, 8), 0);
  EXPECT_EQ(Vsr_StartRecognition(r.get()), 0);
  EXPECT_EQ(Vsr_RemoveAllCommand(r.get()), 1);
  EXPECT_EQ(Vsr_StartRecognition(r.get()), kVsrNoStartCommand);
  EXPECT_EQ(Vsr_AddCommandEx(r.get(), W(u"Call"), 0, 2, 1), 0);
  EXPECT_EQ(Vsr_StartRecognition(r.get()), 0);
}

// Follows the intake through its states: closed before a start, open after it and closed again by
// an abort. Closed intake answers kVsrMissingPart, whereas decoding with nothing stored answers
// kVsrNoFrame, so a caller can tell the two apart.
TEST_F(ToyRecognizer, PumpStatuses) {
  RecognizerPtr r = Create(8000, 0, {{W(u"Call"), 1}, {W(u"Go"), 2}, {W(u"Stop"), 3}});
  ASSERT_NE(r, nullptr);
  const std::vector<int16_t> audio = Audio(8000, 2.0, 1);
  // Idle: no intake.
  EXPECT_EQ(Vsr_AddSample(r.get(), audio.data(), 100), kVsrMissingPart);
  EXPECT_EQ(Vsr_SampleToFeature(r.get(), audio.data(), 100), kVsrMissingPart);
  EXPECT_EQ(Vsr_DecodeFrame(r.get()), kVsrNoFrame);
  ASSERT_EQ(Vsr_StartRecognition(r.get()), 0);
  // Fewer samples than a frame are kept for the next call.
  EXPECT_EQ(Vsr_AddSample(r.get(), audio.data(), 200), kVsrNoFrame);
  // A frame needs 256 samples at this rate, so 200 are held and 56 are still missing. The zero and
  // negative counts that follow must leave this number as it is.
  EXPECT_EQ(r->held, 200);
  EXPECT_EQ(Vsr_AddSample(r.get(), audio.data() + 200, -5), kVsrNoFrame);
  EXPECT_EQ(Vsr_AddSample(r.get(), audio.data() + 200, 0), kVsrNoFrame);
  EXPECT_EQ(r->held, 200);
  // A full ring refuses a direct intake whole.
  RecognizerPtr small = Create(8000, 100, {{W(u"Go"), 2}});
  ASSERT_EQ(small->ring_capacity, 10);
  ASSERT_EQ(Vsr_StartRecognition(small.get()), 0);
  // 256 + 80 * 15 samples make 16 frames, more than the 10 slots. Nothing is kept from a refused
  // block, so held stays 0 and the next attempt again starts with an empty ring.
  EXPECT_EQ(Vsr_SampleToFeature(small.get(), audio.data(), 256 + 80 * 15), kVsrRingFull);
  EXPECT_EQ(small->held, 0);
  // Ten frames are refused although the ring has ten slots, and the nine of the next call fit. One
  // slot always stays free, so the usable room is ring_capacity - 1.
  EXPECT_EQ(Vsr_SampleToFeature(small.get(), audio.data(), 256 + 80 * 9), kVsrRingFull);
  EXPECT_EQ(Vsr_SampleToFeature(small.get(), audio.data(), 256 + 80 * 8), 0);
  // Add samples on the same small ring takes what fits and decodes in between.
  ASSERT_EQ(Vsr_StartRecognition(small.get()), 0);
  // 8000 samples make 1 + (8000 - 256) / 80 = 97 frames, far more than the nine that fit, so this
  // call can finish only by decoding as it goes. Whether a command has ended by then depends on
  // the model, hence the two accepted statuses.
  const int32_t through_small = Vsr_AddSample(small.get(), audio.data(), 8000);
  EXPECT_TRUE(through_small == kVsrContinue || through_small == 0) << through_small;
  // After abort nothing is taken until the next start.
  EXPECT_EQ(Vsr_AbortRecognition(r.get()), 0);
  EXPECT_EQ(Vsr_AddSample(r.get(), audio.data(), 1000), kVsrMissingPart);
  ASSERT_EQ(Vsr_StartRecognition(r.get()), 0);
  // Only the reopening of the intake is checked; which other status comes back does not matter
  // here.
  EXPECT_NE(Vsr_AddSample(r.get(), audio.data(), 1000), kVsrMissingPart);
}

TEST_F(ToyRecognizer, TimeOutWhileTheUtteranceGoesOn) {
  // 20000 ms gives a ring of 2000 frames, so a full ring cannot come before the time-out of 100
  // frames set below.
  RecognizerPtr r = Create(16000, 20000, {{W(u"Call"), 1}, {W(u"Go"), 2}});
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(Vsr_SetTimeout(r.get(), 1000), 0);
  ASSERT_EQ(Vsr_StartRecognition(r.get()), 0);
  // Steady noise never ends as a command; past 100 stored frames the pump says so.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-2000, 2000);
  std::vector<int16_t> audio(16000 * 3);
  for (auto& s : audio) s = static_cast<int16_t>(noise(random));
  int32_t status = kVsrContinue;
  int32_t at = 0;
  // Each block of 1600 samples is ten steps. The first completes only 7 frames because a frame
  // needs 512 samples, so ten blocks give 97 and eleven give 107. The loop stops at the first
  // status other than kVsrContinue.
  for (; at < static_cast<int32_t>(audio.size()) && status == kVsrContinue; at += 1600) {
    status = Vsr_AddSample(r.get(), audio.data() + at, 1600);
  }
  EXPECT_EQ(status, kVsrTimeout);
  EXPECT_GT(r->frames, 100);
  // The upper bound allows for the rest of the block in which the limit was passed, but not for
  // another whole block.
  EXPECT_LE(r->frames, 110);
}

std::string Outcome(VsrRecognizer* r, const std::vector<int16_t>& audio, const std::vector<int32_t>& blocks,
                    bool frame_calls) {
  return VsrOutcome(r, audio, blocks, frame_calls);
}

TEST_F(ToyRecognizer, BlockSizesDoNotChangeTheOutcome) {
  // A fresh recogniser per run: the classifier's normalisation carries over
  // from one utterance to the next.
  auto fresh = [this] { return Create(8000, 0, {{W(u"Call"), 1}, {W(u"Go"), 2}, {W(u"Stop"), 3}}); };
  for (uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<int16_t> audio = Audio(8000, 2.5, seed);
    // The temporary recogniser lives until the end of the full expression, so it is still there
    // while Outcome uses it and is gone before the next run. The single whole block is the
    // reference for all the splits.
    const std::string whole = Outcome(fresh().get(), audio, {static_cast<int32_t>(audio.size())}, false);
    std::mt19937 random(seed);
    std::vector<int32_t> sizes;
    for (int i = 0; i < 200; ++i) sizes.push_back(std::uniform_int_distribution<int>(1, 1000)(random));
    // The sizes surround the frame step of 80: 79 and 81 shift the block edge against the frame
    // edge on every call, 80 keeps them in step, and 1 leaves most calls without a new frame. The
    // random sizes mix blocks shorter and longer than a frame.
    const std::vector<std::vector<int32_t>> splits = {{1}, {79}, {80}, {81}, sizes};
    for (const auto& split : splits) EXPECT_EQ(Outcome(fresh().get(), audio, split, false), whole) << split[0];
    // The same audio is driven with the frame_calls flag set, one step of 80 samples per block,
    // and has to reach the same outcome as the calls above.
    EXPECT_EQ(Outcome(fresh().get(), audio, {80}, true), whole);
  }
}

TEST_F(ToyRecognizer, TwoThreadsMatchOne) {
  // Recognisers share only the caller's model blocks and the lexicon table.
  auto run = [this](std::vector<std::string>* out) {
    // One recogniser serves all four seeds, so state carried from one utterance to the next is
    // part of the comparison. It is created inside the lambda, which gives each run its own; the
    // lambda must not change the fixture, because two threads run it at once.
    RecognizerPtr r = Create(8000, 0, {{W(u"Call"), 1}, {W(u"Go"), 2}, {W(u"Stop"), 3}});
    for (uint32_t seed : {1u, 2u, 3u, 4u}) out->push_back(Outcome(r.get(), Audio(8000, 2.0, seed), {160}, false));
  };
  const auto outcomes = vocrel::VsrRunAloneAndOnTwoThreads(run);
  EXPECT_EQ(outcomes[1], outcomes[0]);
  EXPECT_EQ(outcomes[2], outcomes[0]);
}

// The names the bridge resolves, listed once in the build.
std::vector<std::string> ExportNames() {
  std::vector<std::string> names;
  std::istringstream in(VOCREL_EXPORT_NAMES);
  // Names are split at commas and not trimmed, so a space after a comma would become part of the
  // name and its lookup would fail. An empty list yields no names, which the count check in the
  // test below catches.
  for (std::string name; std::getline(in, name, ',');) names.push_back(name);
  return names;
}

TEST_F(ToyRecognizer, DeliverableResolvesEveryNameAndRecognises) {
  // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails at the
  // open and not at some later call. RTLD_LOCAL keeps its symbols from being used by libraries
  // loaded afterwards, which matters because this program also links the same functions
  // statically.
  void* library = dlopen(VOCREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const std::vector<std::string> names = ExportNames();
  // The fixed count catches a name that drops out of the build's list, which the loop below could
  // not notice. It has to change together with that list.
  EXPECT_EQ(names.size(), 95u);
  for (const std::string& name : names) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  // The pointer types come from the header's declarations, so they follow a changed signature.
  // dlsym itself checks only the name, never the type.
  auto create = reinterpret_cast<decltype(&Vsr_CreateRecognizerPro)>(dlsym(library, "Vsr_CreateRecognizerPro"));
  auto add = reinterpret_cast<decltype(&Vsr_AddSample)>(dlsym(library, "Vsr_AddSample"));
  auto start = reinterpret_cast<decltype(&Vsr_StartRecognition)>(dlsym(library, "Vsr_StartRecognition"));
  auto count = reinterpret_cast<decltype(&Vsr_GetNumCommandEx)>(dlsym(library, "Vsr_GetNumCommandEx"));
  auto destroy = reinterpret_cast<decltype(&Vsr_DestroyRecognizer)>(dlsym(library, "Vsr_DestroyRecognizer"));
  const VsrCommandEntry mains[] = {{W(u"Call"), 1}, {W(u"Go"), 2}, {W(u"Stop"), 3}};
  // The handle stays raw because RecognizerPtr would release it through the statically linked
  // VsrDestroy; it has to go back to the destroy function of the library that made it.
  VsrHandle h = create(lexicon_.handle(), mains, 3, nullptr, 0, nullptr, 0, 0, block_.data(), nullptr, 8000, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(count(h, 1), 3);
  // The library's pump gives what the statically linked one gives.
  const std::vector<int16_t> audio = Audio(8000, 2.5, 1);
  ASSERT_EQ(start(h), 0);
  const int32_t status = add(h, audio.data(), static_cast<int32_t>(audio.size()));
  // The local recogniser gets the same commands, rate and zero max_ms as the library's. The two
  // statuses are compared with each other, so the test does not depend on what the toy model makes
  // of this audio.
  RecognizerPtr local = Create(8000, 0, {{W(u"Call"), 1}, {W(u"Go"), 2}, {W(u"Stop"), 3}});
  ASSERT_EQ(Vsr_StartRecognition(local.get()), 0);
  EXPECT_EQ(Vsr_AddSample(local.get(), audio.data(), static_cast<int32_t>(audio.size())), status);
  // Destruction has to come before dlclose, which may unmap the code that destroy runs. The
  // function pointers above must not be used after that either.
  EXPECT_EQ(destroy(h), 0);
  dlclose(library);
}

}  // namespace
}  // namespace vocrel

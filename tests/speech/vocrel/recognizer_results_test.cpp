// Results of the recogniser on the toy acoustic model: frames sitting on known
// states are put in the recogniser's ring and decoded by its own frame call,
// so the word models ranked by the decoder are known and the mapping back to
// commands (N-best lists, paths, homonyms, result slots) can be checked.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/recognizer.h"
#include "speech/vocrel/vsr_exports.h"
#include "tools/testkit/speech/speech_toy_model.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace vocrel {
namespace {

using testkit::TestLexicon;

const BsrWchar* W(const char16_t* s) { return reinterpret_cast<const BsrWchar*>(s); }
std::u16string Text(const BsrWchar* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

struct Deleter {
  void operator()(VsrRecognizer* r) const { VsrDestroy(r); }
};

class Results : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = testkit::toy::AcousticModel();
    // The spoken sequence is 1 2 3 4. "Hello" owns the pronunciations that
    // differ from it in 0, 1 and 3 phones, "World" the one that differs in 2.
    lexicon_.Add(u"Hello", {TestLexicon::Marked(0, {1, 2, 3, 4}), TestLexicon::Marked(0, {1, 2, 3, 5}),
                            TestLexicon::Marked(0, {1, 6, 7, 8})});
    lexicon_.Add(u"World", {TestLexicon::Marked(0, {1, 2, 7, 8})});
    lexicon_.Add(u"Twin", {TestLexicon::Marked(0, {1, 2, 3, 4})});
    lexicon_.Add(u"Far", {TestLexicon::Marked(0, {8, 7, 6, 5})});
    lexicon_.Add(u"Near", {TestLexicon::Marked(0, {5, 6})});
    r_.reset(VsrCreate(lexicon_.handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0,
                       ModelBlock(block_.data(), block_.size()), nullptr, 8000, nullptr));
    ASSERT_NE(r_, nullptr);
  }
  // Puts frames on the given states (state, frames) into the ring and decodes
  // them; the last decode status.
  int32_t Speak(const std::vector<std::pair<int, int>>& script) {
    VsrMarkCachesStale(r_.get());  // as the intake of samples does
    int32_t status = kVsrNoFrame;
    for (const auto& run : script) {
      for (int i = 0; i < run.second; ++i) {
        const std::vector<int32_t> f = testkit::toy::Frame(run.first);
        std::copy(f.begin(), f.end(), r_->ring + static_cast<size_t>(r_->write_index) * r_->dimension);
        r_->write_index = static_cast<uint16_t>((r_->write_index + 1) % r_->ring_capacity);
        status = VsrDecodeFrame(r_.get());
        if (status != kVsrContinue) return status;
      }
    }
    return status;
  }
  int32_t SpeakSequence() { return Speak({{0, 20}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {0, 60}}); }
  VsrRecognizer* r() { return r_.get(); }
  std::vector<uint8_t> block_;
  TestLexicon lexicon_{{static_cast<int32_t>(testkit::toy::kLanguage)}};
  std::unique_ptr<VsrRecognizer, Deleter> r_;
};

TEST_F(Results, NBestListsEachCommandOnceAtItsBestRank) {
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"Hello"), 0, 1, 8), 0);
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"World"), 0, 2, 8), 0);
  ASSERT_EQ(Vsr_StartRecognition(r()), 0);
  // Before any frame the path table is empty, not marked for building.
  EXPECT_EQ(Vsr_GetNBestPath(r(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            kVsrNoRank);
  ASSERT_EQ(SpeakSequence(), 0);
  BsrWchar name[32];
  int32_t length = -1, id = 0;
  const int32_t best = Vsr_GetNBest(r(), 0, name, &length, &id, 8);
  EXPECT_EQ(Text(name), u"Hello");
  EXPECT_EQ(id, 1);
  EXPECT_EQ(length, 6);
  length = -1;
  const int32_t second = Vsr_GetNBest(r(), 1, name, &length, &id, 8);
  EXPECT_EQ(Text(name), u"World");
  EXPECT_EQ(id, 2);
  // The score is the decoder's score of the word model at that rank: World's
  // pronunciation was third among the four.
  EXPECT_LT(best, second);
  EXPECT_EQ(second, DecoderGetCategoryNBestScore(r()->decoder, 2, 8));
  EXPECT_EQ(Vsr_GetNBest(r(), 2, name, &length, &id, 8), kVsrNoRank);
  EXPECT_EQ(Vsr_GetNBest(r(), 16, name, &length, &id, 8), kVsrNoRank);
  EXPECT_EQ(Vsr_GetNBest(r(), -1, name, &length, &id, 8), kVsrNoRank);
  EXPECT_EQ(Vsr_GetNBest(r(), 0, name, &length, &id, 3), kCmdBadCategory);
  EXPECT_EQ(Vsr_GetNBest(r(), 0, name, &length, &id, 1), kVsrNoRank);
  EXPECT_EQ(Vsr_GetNBestChoice(r(), 0, name, &id), 6);
  EXPECT_EQ(Vsr_GetNBestChoice(r(), 1, nullptr, &id), 6);
  EXPECT_EQ(id, 2);
  // The list ended the utterance's intake.
  const std::vector<int16_t> samples(1000, 0);
  EXPECT_EQ(Vsr_AddSample(r(), samples.data(), 1000), kVsrMissingPart);
}

TEST_F(Results, ResultSlotsAndLengths) {
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"Hello"), 0, 1, 8), 0);
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"Far"), 0, 3, 8), 0);
  ASSERT_EQ(Vsr_StartRecognition(r()), 0);
  BsrWchar names[3][32];
  int32_t lengths[3] = {-1, -1, -1}, ids[3] = {};
  EXPECT_EQ(Vsr_GetResultEx(r(), names[0], &lengths[0], &ids[0], names[1], &lengths[1], &ids[1], names[2],
                            &lengths[2], &ids[2]),
            kVsrNoResult);
  ASSERT_EQ(SpeakSequence(), 0);
  ASSERT_EQ(Vsr_GetResultEx(r(), names[0], &lengths[0], &ids[0], names[1], &lengths[1], &ids[1], names[2],
                            &lengths[2], &ids[2]),
            0);
  EXPECT_EQ(Text(names[1]), u"Hello");
  EXPECT_EQ(lengths[1], 6);
  EXPECT_EQ(ids[1], 1);
  // No prefix or suffix: empty slots.
  EXPECT_EQ(Text(names[0]), u"");
  EXPECT_EQ(lengths[0], 0);
  EXPECT_EQ(ids[0], kCmdNoIdentifier);
  EXPECT_EQ(ids[2], kCmdNoIdentifier);
  // The short form copies whole names (the given length is not read) and
  // reports lengths without the terminator.
  int32_t short_lengths[3] = {2, 2, 2};
  ASSERT_EQ(Vsr_GetResult(r(), names[0], &short_lengths[0], &ids[0], names[1], &short_lengths[1], &ids[1], names[2],
                          &short_lengths[2], &ids[2]),
            0);
  EXPECT_EQ(Text(names[1]), u"Hello");
  EXPECT_EQ(short_lengths[1], 5);
  EXPECT_EQ(short_lengths[0], 0);
  // Paths: the result first, with its score; the path distance of a path to itself is 0.
  uint16_t score = 0;
  ASSERT_EQ(Vsr_GetNBestPath(r(), 0, &score, nullptr, nullptr, nullptr, names[1], nullptr, &ids[1], nullptr, nullptr,
                             nullptr),
            0);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(Vsr_GetNBestPathModelDist(r(), 0, 0), 0);
  EXPECT_EQ(Vsr_GetNBestPathModelDist(r(), 0, 16), kVsrNoRank);
  EXPECT_EQ(Vsr_GetNBestPath(r(), 16, &score, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            kVsrNoRank);
  EXPECT_EQ(Vsr_SetVerifyNBestPath(r(), 1), 0);
}

TEST_F(Results, HomonymsShareAPronunciation) {
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"Hello"), 0, 1, 8), 0);
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"Twin"), 0, 5, 8), 0);
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"World"), 0, 2, 8), 0);
  ASSERT_EQ(Vsr_StartRecognition(r()), 0);
  EXPECT_EQ(Vsr_GetResultCmdHomonym(r(), nullptr, nullptr, nullptr), kVsrNoHomonymResult);
  ASSERT_EQ(Vsr_StartRecognition(r()), 0);
  ASSERT_EQ(SpeakSequence(), 0);
  BsrWchar names[3][64];
  int32_t lengths[3] = {-1, -1, -1}, ids[3][8] = {}, counts[3] = {-1, -1, -1};
  ASSERT_EQ(Vsr_GetResultHomonym(r(), names[0], &lengths[0], ids[0], &counts[0], names[1], &lengths[1], ids[1],
                                 &counts[1], names[2], &lengths[2], ids[2], &counts[2]),
            0);
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(lengths[0], 0);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(lengths[1], 12);  // "Hello\0Twin\0\0"
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(names[1]), 12), std::u16string(u"Hello\0Twin\0\0", 12));
  EXPECT_EQ(ids[1][0], 1);
  EXPECT_EQ(ids[1][1], 5);
  BsrWchar list[64];
  int32_t list_ids[4] = {}, count = 0;
  EXPECT_EQ(Vsr_GetResultCmdHomonym(r(), list, list_ids, &count), 12);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list_ids[1], 5);
}

TEST_F(Results, CommandDistanceEmptiesStandAloneCommands) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"Near"), 0, i, 1), 0);
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"World"), 0, 2, 8), 0);
  const int32_t same = Vsr_GetCMDDist(r(), W(u"Hello"), 0, W(u"Twin"), 0);
  EXPECT_EQ(same, 0);
  EXPECT_EQ(Vsr_GetNumCommandEx(r(), 1), 0);
  EXPECT_EQ(Vsr_GetNumCommandEx(r(), 8), 1);
  const int32_t near = Vsr_GetCMDDist(r(), W(u"Hello"), 0, W(u"World"), 0);
  const int32_t far = Vsr_GetCMDDist(r(), W(u"Twin"), 0, W(u"Far"), 0);
  EXPECT_GT(near, 0);
  EXPECT_GT(far, near);
  // A name the lexicon cannot pronounce leaves fewer than two commands.
  EXPECT_EQ(Vsr_GetCMDDist(r(), W(u"Hello"), 0, W(u"Unknown"), 0), 0);
  EXPECT_EQ(Vsr_GetNumCommandEx(r(), 1), 0);
}

TEST_F(Results, LanguagesAndModels) {
  uint32_t languages[4] = {};
  EXPECT_EQ(Vsr_GetAvailableLanguage(r(), languages, 4), 1);
  EXPECT_EQ(languages[0], testkit::toy::kLanguage);
  uint32_t id = 99;
  EXPECT_EQ(Vsr_GetModelID(r(), 4, &id), 0);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(Vsr_GetModelID(r(), 5, &id), kVsrNoLanguage);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(Vsr_GetModelType(r(), 4), 0);
  EXPECT_EQ(Vsr_GetModelType(r(), 5), kVsrNoModel);
  EXPECT_EQ(Vsr_SetModel(r(), 5, nullptr), kVsrNoModel);
  EXPECT_EQ(Vsr_SetModel(r(), 4, nullptr), 0);
  EXPECT_EQ(Vsr_GetAdaptModelSize(r(), 5), kVsrNoLanguage);
  EXPECT_GE(Vsr_GetAdaptModelSize(r(), 4), 0);
  EXPECT_EQ(Vsr_SetActiveLanguage(r(), 31, 1), 0);
  EXPECT_EQ(lexicon_.active_first(), 4);
  // Refused lexicons leave the old one and still answer 0.
  TestLexicon chinese({1});
  EXPECT_EQ(Vsr_SetLexMgr(r(), chinese.handle()), 0);
  EXPECT_EQ(r()->commands->lexicon, lexicon_.handle());
  EXPECT_EQ(Vsr_SetLexMgr(r(), nullptr), 0);
  EXPECT_EQ(r()->commands->lexicon, lexicon_.handle());
}

TEST_F(Results, SpeakerDependentListsCarryTheGarbageSetTag) {
  std::vector<int32_t> states = {6000001, 6000002, 6000003, 6000004, 6000005, 6000006, 6000007};
  ASSERT_EQ(Vsr_AddSDCommand(r(), W(u"Mine"), states.data(), 7, 3, 8), 0);
  int32_t out[16] = {};
  const int32_t tag = 7000000 + 1 / 2;
  ASSERT_EQ(Vsr_GetSAStatesByID(r(), 3, out), 8);
  EXPECT_EQ(out[7], tag);
  ASSERT_EQ(Vsr_GetSAStatesByName(r(), W(u"Mine"), out), 8);
  // A limit not above the state count gets no tag.
  int32_t count = 7;
  BsrWchar name[8];
  int32_t length = -1;
  out[7] = -1;
  ASSERT_EQ(Vsr_GetSDCommandByID(r(), 3, name, &length, out, &count, 8), 0);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(out[7], -1);
  EXPECT_EQ(Vsr_GetSDCommandByIDCurr(r(), name, &length, out, &count), 0);
  EXPECT_EQ(Vsr_GetSDCommandByIDNext(r(), name, &length, out, &count), kCmdNotFound);
  int32_t identifier = 0;
  count = -1;
  ASSERT_EQ(Vsr_GetSDCommandByName(r(), W(u"Mine"), &identifier, out, &count, 8), 0);
  EXPECT_EQ(identifier, 3);
  EXPECT_EQ(count, 8);
  // The tagged list is taken back; one tagged for another garbage model is refused.
  EXPECT_EQ(Vsr_AddSDCommand(r(), W(u"Copy"), out, 8, 4, 8), 0);
  EXPECT_EQ(Vsr_AddSDCommand(r(), W(u"Copy"), nullptr, 8, 4, 8), kVsrBadStateList);
  const std::vector<uint8_t> other_block = testkit::toy::AcousticModel({testkit::toy::kLanguage}, 0x5E04);
  std::unique_ptr<VsrRecognizer, Deleter> other(VsrCreate(lexicon_.handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                                          ModelBlock(other_block.data(), other_block.size()), nullptr,
                                                          8000, nullptr));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Vsr_AddSDCommand(other.get(), W(u"Copy"), out, 8, 4, 8), kVsrBadStateList);
  out[7] = 7000000 + 0x5E04 / 2;
  EXPECT_EQ(Vsr_AddSDCommand(other.get(), W(u"Copy"), out, 8, 4, 8), 0);
  EXPECT_EQ(Vsr_AddCommandWithStateList(other.get(), W(u"Plain"), out, 7, 4), 0);
  EXPECT_EQ(Vsr_GetCommandID(other.get(), W(u"Plain")), 4);
  EXPECT_EQ(Vsr_GetCommandID(other.get(), W(u"None")), kCmdNotFound);
}

TEST_F(Results, CommandIDPrefersTheEarlierCategory) {
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"Near"), 0, 8, 8), 0);
  ASSERT_EQ(Vsr_AddCommandEx(r(), W(u"Near"), 0, 2, 2), 0);
  EXPECT_EQ(Vsr_GetCommandID(r(), W(u"Near")), 2);
  BsrWchar name[8];
  EXPECT_EQ(Vsr_GetCommandName(r(), 1, name), 5);
  EXPECT_EQ(Text(name), u"Near");
  EXPECT_EQ(Vsr_GetCommandName(r(), 2, name), kCmdNotFound);
}

}  // namespace
}  // namespace vocrel

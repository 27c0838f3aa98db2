// The command manager against a decoder on the toy acoustic model and the
// test kit's table-driven lexicon: adding from pronunciations, state lists
// and trained lists, deleting, the category bookkeeping of word models, the
// lookups with their output conventions and cursors, and the lexicon binding.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/cmd_mgr.h"
#include "tools/testkit/speech/speech_toy_model.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace vocrel {
namespace {

using testkit::TestLexicon;

// Each test works on a manager and the decoder it was created with, and checks that the manager's
// entries and the decoder's word models stay in step. An add takes pronunciations from the
// lexicon, or state lists from the caller, and gives the new entry a run of consecutive word
// models. Entries are kept in category order 1, 2, 4, 8, so adding or deleting in an early
// category moves the runs of the later ones. The decoder has to exist before the manager, and a
// lexicon has to be attached before a name can be added by pronunciation.
const BsrWchar* W(const std::u16string& s) { return reinterpret_cast<const BsrWchar*>(s.c_str()); }

// One deleter serves both handle types; the pointer type picks the overload.
struct Deleter {
  void operator()(Decoder* d) const { DecoderRelease(d); }
  void operator()(CmdMgr* m) const { CmdMgrDestroy(m); }
};

class CommandList : public ::testing::Test {
 protected:
  void SetUp() override { Make({testkit::toy::kLanguage}, {4}); }
  // Can be called again within a test to rebuild everything for other languages. The two language
  // lists must match, or attaching the lexicon fails here.
  void Make(const std::vector<uint32_t>& model_languages, const std::vector<int32_t>& lexicon_languages) {
    // The manager goes first, while the decoder it was created with still exists; that decoder is
    // replaced below.
    commands_.reset();
    block_ = testkit::toy::AcousticModel(model_languages);
    decoder_.reset(DecoderInit(ModelBlock(block_.data(), block_.size()), nullptr, 36));
    ASSERT_NE(decoder_, nullptr);
    lexicon_ = std::make_unique<TestLexicon>(lexicon_languages);
    commands_.reset(CmdMgrCreate(decoder_.get()));
    ASSERT_NE(commands_, nullptr);
    ASSERT_EQ(CmdMgrSetLexMgr(commands_.get(), lexicon_->handle()), 0);
    // Words of one, two and three phones; "Twice" has two identical pronunciations.
    lexicon_->Add(u"Call", {TestLexicon::Marked(0, {1, 2})});
    lexicon_->Add(u"Go", {TestLexicon::Marked(0, {3})});
    lexicon_->Add(u"Stop", {TestLexicon::Marked(0, {4, 5, 6}), TestLexicon::Marked(0, {4, 6})});
    lexicon_->Add(u"Twice", {TestLexicon::Marked(0, {7, 8}), TestLexicon::Marked(0, {7, 8})});
    // A pronunciation the decoder refuses (phone 60 does not exist) ends the loop;
    // an empty one is only skipped.
    lexicon_->Add(u"Broken", {TestLexicon::Marked(0, {1}), {}, TestLexicon::Marked(0, {2}),
                              TestLexicon::Marked(0, {60}), TestLexicon::Marked(0, {3})});
    // Known to the lexicon but without pronunciations, unlike a word that was not added at all.
    // Both must end in the same status.
    lexicon_->Add(u"Nothing", {});
  }
  CmdMgr* m() { return commands_.get(); }
  int32_t Add(const std::u16string& name, int32_t id, int32_t category) {
    return CmdMgrAddCommand(m(), W(name), 0, id, category);
  }
  // Length -1 asks for the whole name, and 256 units hold the longest stored name, 127 units plus
  // terminator. A failed lookup returns "?", which is no test word. Category 0 indexes the whole
  // list.
  std::u16string NameAt(int32_t index, int32_t category = 0) {
    BsrWchar name[256] = {};
    int32_t length = -1;
    if (CmdMgrGetCommandByIndex(m(), index, name, &length, nullptr, category) != 0) return u"?";
    return std::u16string(reinterpret_cast<const char16_t*>(name));
  }
  // (first word model, word model count) of every entry in list order.
  std::vector<std::pair<int, int>> Layout() {
    // A pair {3, 2} stands for word models 3 and 4. In a consistent list each first number equals
    // the previous pair's sum.
    std::vector<std::pair<int, int>> out;
    for (int32_t i = 0; i < m()->count; ++i) out.push_back({m()->entries[i].first_word, m()->entries[i].word_count});
    return out;
  }
  // Members are destroyed in reverse order: the manager first, then the lexicon and the decoder,
  // and the model block last.
  std::vector<uint8_t> block_;
  std::unique_ptr<Decoder, Deleter> decoder_;
  std::unique_ptr<TestLexicon> lexicon_;
  std::unique_ptr<CmdMgr, Deleter> commands_;
};

TEST_F(CommandList, AddsFromPronunciationsInCategoryOrder) {
  // Added out of category order on purpose: the list becomes Call, Twice, Go, Stop, Broken,
  // whatever the order of the calls.
  ASSERT_EQ(Add(u"Stop", 1, 8), 0);
  ASSERT_EQ(Add(u"Call", 2, 1), 0);
  ASSERT_EQ(Add(u"Go", 3, 4), 0);
  ASSERT_EQ(Add(u"Twice", 4, 2), 0);
  ASSERT_EQ(Add(u"Broken", 5, 8), 0);
  // Categories 1, 2, 4, 8; duplicates collapse; the refused pronunciation ends Broken at two.
  EXPECT_EQ(Layout(), (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 2}}));
  // 1 + 1 + 1 + 2 + 2 word models, the sum of the counts above.
  EXPECT_EQ(DecoderGetNumCommand(decoder_.get()), 7);
  EXPECT_EQ(CmdMgrGetNumCommand(m(), 15), 5);
  EXPECT_EQ(CmdMgrGetNumCommand(m(), 8), 2);
  EXPECT_EQ(CmdMgrGetNumCommand(m(), 1 | 4), 2);
  EXPECT_EQ(NameAt(0, 8), u"Stop");
  EXPECT_EQ(NameAt(1, 8), u"Broken");
  // The same entry as index 1 of category 8, now counted over the whole list.
  EXPECT_EQ(NameAt(4), u"Broken");
  // Word model 4 is the second of Stop's run 3 to 4, and Stop is entry 0 within category 8.
  // Category 1 owns only word model 0, so the next search fails.
  EXPECT_EQ(CmdMgrCategoryEntryOfWordModel(m(), 4, 8), 0);
  EXPECT_EQ(CmdMgrCategoryEntryOfWordModel(m(), 4, 1), kCmdNotFound);
  // Index 1 of category 8 is Broken, whose run starts at 5.
  EXPECT_EQ(CmdMgrCommandIdxToWordModelStartID(m(), 1, 8), 5);
  EXPECT_EQ(CmdMgrCommandIdxNumProns(m(), 0, 8), 2);
  EXPECT_EQ(m()->entries[3].kind, kCmdKindLexicon);
  // The word models follow the entries: each one holds its pronunciation's states.
  int32_t units[8];
  EXPECT_EQ(DecoderGetCommandUnits(decoder_.get(), 1, units), 2);
  EXPECT_EQ(units[0], 7);
  // Word model 6 is Broken's second. Phone 1 gave the first, the empty pronunciation was passed
  // over, phone 2 gave this one, and phone 60 ended the loop before phone 3.
  EXPECT_EQ(DecoderGetCommandUnits(decoder_.get(), 6, units), 1);
  EXPECT_EQ(units[0], 2);
}

TEST_F(CommandList, EdgeCases) {
  struct Case {
    const char* what;
    std::u16string name;
    int32_t category;
    int32_t status;
  };
  // An add needs exactly one of the categories 1, 2, 4 and 8: 3 joins two of them and 16 lies
  // beyond the last.
  const Case cases[] = {
      {"empty name", u"", 8, kCmdEmptyName},
      {"no pronunciation", u"Unknown", 8, kCmdNoPronunciation},
      {"zero pronunciations", u"Nothing", 8, kCmdNoPronunciation},
      {"category 3", u"Go", 3, kCmdBadCategory},
      {"category 16", u"Go", 16, kCmdBadCategory},
      {"category 0", u"Go", 0, kCmdBadCategory},
  };
  for (const Case& c : cases) EXPECT_EQ(Add(c.name, 1, c.category), c.status) << c.what;
  EXPECT_EQ(CmdMgrAddCommand(m(), nullptr, 0, 1, 8), kCmdEmptyName);
  // A refused add must leave neither an entry nor a word model behind.
  EXPECT_EQ(m()->count, 0);
  EXPECT_EQ(DecoderGetNumCommand(decoder_.get()), 0);
  // Category 0 means the whole list only for command by index.
  ASSERT_EQ(Add(u"Go", 1, 2), 0);
  EXPECT_EQ(NameAt(0, 0), u"Go");
  // The outputs may be null. Index 1 is one past the only entry.
  EXPECT_EQ(CmdMgrGetCommandByIndex(m(), 1, nullptr, nullptr, nullptr, 0), kCmdNotFound);
  // Counting and deleting accept a mask of several categories, but a lookup by index does not.
  EXPECT_EQ(CmdMgrGetCommandByIndex(m(), 0, nullptr, nullptr, nullptr, 3), kCmdBadCategory);
  EXPECT_EQ(CmdMgrGetCommandByIndex(m(), 0, nullptr, nullptr, nullptr, 8), kCmdNotFound);
  // Without a lexicon nothing is pronounced.
  std::unique_ptr<CmdMgr, Deleter> bare(CmdMgrCreate(decoder_.get()));
  EXPECT_EQ(CmdMgrAddCommand(bare.get(), W(u"Go"), 0, 1, 8), kCmdNoLexicon);
  EXPECT_EQ(CmdMgrSetActiveLanguage(bare.get(), 4, 1), kCmdNoLexicon);
  uint32_t languages[4];
  EXPECT_EQ(CmdMgrGetAvailableLanguage(bare.get(), languages, 4), kCmdNoLexicon);
}

TEST_F(CommandList, LongNamesAreCutAndFoundByTheirFullName) {
  const std::u16string long_name(200, u'x');
  // The lexicon knows only the 127-unit form, so the add succeeds only if the name is cut before
  // the lookup.
  lexicon_->Add(long_name.substr(0, 127), {TestLexicon::Marked(0, {1})});
  ASSERT_EQ(Add(long_name, 9, 8), 0);
  EXPECT_EQ(NameAt(0), long_name.substr(0, 127));
  int32_t id = 0;
  // The search and the delete below both get all 200 units and still match the 127 that are
  // stored.
  EXPECT_EQ(CmdMgrGetIDByName(m(), W(long_name), &id, 8), 0);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(CmdMgrDelCommand(m(), W(long_name), false, 0, 8), 0);
  EXPECT_EQ(m()->count, 0);
}

TEST_F(CommandList, DeletingByNameAndIdentifier) {
  ASSERT_EQ(Add(u"Call", 1, 1), 0);
  ASSERT_EQ(Add(u"Go", 2, 8), 0);
  ASSERT_EQ(Add(u"Go", 3, 8), 0);
  ASSERT_EQ(Add(u"Stop", 4, 8), 0);
  // Name and identifier: only the later of the two Go entries whose identifier matches.
  ASSERT_EQ(Add(u"Go", 2, 8), 0);
  // The list is Call, Go 2, Go 3, Stop, Go 2. Removing the last entry leaves Stop at index 3;
  // removing the earlier Go 2 would have moved it to 2.
  EXPECT_EQ(CmdMgrDelCommand(m(), W(u"Go"), true, 2, 8), 0);
  EXPECT_EQ(m()->count, 4);
  EXPECT_EQ(NameAt(3), u"Stop");
  // Deleting the first command of category 1 shifts every later word model.
  EXPECT_EQ(Layout(), (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 1}, {3, 2}}));
  // With a null name, the identifier alone selects the entry.
  EXPECT_EQ(CmdMgrDelCommand(m(), nullptr, true, 1, 1), 0);
  EXPECT_EQ(Layout(), (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}}));
  EXPECT_EQ(DecoderGetNumCommand(decoder_.get()), 4);
  // By name: every match.
  EXPECT_EQ(CmdMgrDelCommand(m(), W(u"Go"), false, 0, 15), 0);
  EXPECT_EQ(Layout(), (std::vector<std::pair<int, int>>{{0, 2}}));
  EXPECT_EQ(CmdMgrDelCommand(m(), W(u"Go"), false, 0, 15), kCmdNotFound);
  // An empty name is an error, not a match for everything.
  EXPECT_EQ(CmdMgrDelCommand(m(), W(u""), false, 0, 15), kCmdEmptyName);
  // Stop has identifier 4 but sits in category 8, which this mask leaves out.
  EXPECT_EQ(CmdMgrDelCommand(m(), nullptr, true, 4, 1 | 2 | 4), kCmdNotFound);
  EXPECT_EQ(CmdMgrDelCommand(m(), nullptr, true, 4, 15), 0);
  EXPECT_EQ(DecoderGetNumCommand(decoder_.get()), 0);
}

TEST_F(CommandList, RemoveAllCountsAndShrinks) {
  // Odd numbers go to category 8 and even ones to 4, a hundred each, so the removal below has to
  // clear two categories in one call.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Add(u"Stop", i, i % 2 ? 8 : 4), 0);
  ASSERT_EQ(Add(u"Go", 1000, 1), 0);
  EXPECT_GE(m()->capacity, 201);
  EXPECT_EQ(CmdMgrRemoveAll(m(), 8 | 4), 200);
  // Removal gives storage back: capacity falls from at least 201 to 32, with one entry left.
  EXPECT_EQ(m()->capacity, 32);
  EXPECT_EQ(Layout(), (std::vector<std::pair<int, int>>{{0, 1}}));
  // Clearing a category that is already empty returns a count of 0, not an error.
  EXPECT_EQ(CmdMgrRemoveAll(m(), 2), 0);
  EXPECT_EQ(CmdMgrRemoveAll(m(), 15), 1);
  EXPECT_EQ(DecoderGetNumCommand(decoder_.get()), 0);
}

TEST_F(CommandList, NameOutputConvention) {
  ASSERT_EQ(Add(u"Call", 7, 8), 0);
  struct Case {
    int32_t length_in;
    std::u16string written;
  };
  // The length passed in is the buffer size with the terminator: 3 leaves room for "Ca", 1 for the
  // terminator alone, and 5 for all of "Call". -1 sets no limit.
  const Case cases[] = {{3, u"Ca"}, {1, u""}, {4, u"Cal"}, {5, u"Call"}, {40, u"Call"}, {-1, u"Call"}};
  for (const Case& c : cases) {
    BsrWchar name[16];
    // Filled with a letter so that the string read back ends correctly only if the call wrote the
    // terminator.
    for (auto& u : name) u = 'z';
    int32_t length = c.length_in;
    int32_t id = 0;
    ASSERT_EQ(CmdMgrGetCommandByIndex(m(), 0, name, &length, &id, 8), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), c.written) << c.length_in;
    // The length returned is the full need, four letters plus terminator, even when the name was
    // cut.
    EXPECT_EQ(length, 5);
    EXPECT_EQ(id, 7);
  }
  // Length 0 writes nothing at all.
  BsrWchar untouched[2] = {'z', 'z'};
  int32_t zero = 0;
  ASSERT_EQ(CmdMgrGetCommandByIndex(m(), 0, untouched, &zero, nullptr, 8), 0);
  EXPECT_EQ(untouched[0], 'z');
  // A word model no entry holds.
  BsrWchar name[8] = {'q'};
  int32_t length = 9, id = 0;
  // An unknown word model is no failure here: the status is 0 and the outputs are reset, so
  // callers must look at the identifier or the length.
  EXPECT_EQ(CmdMgrGetWordModelName(m(), 5, name, &length, &id), 0);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(id, kCmdNoIdentifier);
  EXPECT_EQ(CmdMgrGetWordModelName(m(), 0, name, nullptr, &id), 5);
}

TEST_F(CommandList, CursorSearches) {
  ASSERT_EQ(Add(u"Go", 1, 2), 0);
  ASSERT_EQ(Add(u"Go", 2, 8), 0);
  ASSERT_EQ(Add(u"Call", 3, 8), 0);
  ASSERT_EQ(Add(u"Go", 4, 8), 0);
  int32_t id = 0;
  // The Go with identifier 1 is in category 2 and is not seen. The Next call takes neither name
  // nor category: it goes on from what this search stored.
  EXPECT_EQ(CmdMgrGetIDByName(m(), W(u"Go"), &id, 8), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(CmdMgrGetIDByNameNext(m(), &id), 0);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(CmdMgrGetIDByNameNext(m(), &id), kCmdNotFound);
  // A search that has run out stays so when asked again.
  EXPECT_EQ(CmdMgrGetIDByNameNext(m(), &id), kCmdNotFound);
  EXPECT_EQ(CmdMgrGetIDByName(m(), W(u""), &id, 8), kCmdEmptyKey);
  // 5 joins categories 1 and 4, and a search takes a single one.
  EXPECT_EQ(CmdMgrGetIDByName(m(), W(u"Go"), &id, 5), kCmdBadCategory);
  EXPECT_EQ(CmdMgrGetIDByName(m(), W(u"Call"), &id, 2), kCmdNotFound);
  // Name by identifier: first, current, next.
  ASSERT_EQ(Add(u"Stop", 4, 8), 0);
  BsrWchar name[16];
  int32_t length = -1;
  EXPECT_EQ(CmdMgrGetNameByID(m(), 4, name, &length, 8), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Go");
  // Reads the current match again without moving on. The length still holds 3 from the call
  // before, which is just enough for "Go" and its terminator.
  EXPECT_EQ(CmdMgrGetNameByIDCurr(m(), name, &length), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Go");
  // Without this reset the length would still be 3 and "Stop" would be cut to "St".
  length = -1;
  EXPECT_EQ(CmdMgrGetNameByIDNext(m(), name, &length), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Stop");
  EXPECT_EQ(length, 5);
  EXPECT_EQ(CmdMgrGetNameByIDNext(m(), name, &length), kCmdNotFound);
  // Once Next has failed there is no current match either.
  EXPECT_EQ(CmdMgrGetNameByIDCurr(m(), name, &length), kCmdNotFound);
  // Speaker-dependent searches see kind 2 only.
  std::vector<int32_t> states = {6000001, 6000002, 6000003, 6000004, 6000005, 6000006};
  ASSERT_EQ(CmdMgrAddSDCommand(m(), W(u"Go"), states.data(), 6, 4, 8), 0);
  int32_t entry = -1;
  // Go and Stop also have identifier 4 and come earlier in category 8, but they came from the
  // lexicon and are passed over.
  EXPECT_EQ(CmdMgrGetSDByID(m(), 4, 8, &entry), 0);
  EXPECT_EQ(entry, m()->count - 1);
  EXPECT_EQ(m()->entries[entry].kind, kCmdKindSpeaker);
  EXPECT_EQ(CmdMgrGetSDByIDNext(m(), &entry), kCmdNotFound);
  EXPECT_EQ(CmdMgrGetSDByName(m(), W(u"Go"), 8, &entry), 0);
  EXPECT_EQ(CmdMgrGetSDByNameCurr(m(), &entry), 0);
  EXPECT_EQ(CmdMgrGetSDByName(m(), W(u"Call"), 8, &entry), kCmdNotFound);
  int32_t got[8] = {};
  // Room for three on input, the full number on output: three states are written, both results say
  // 6, and got[3] keeps its zero.
  int32_t count = 3;
  EXPECT_EQ(CmdMgrWriteStates(m(), m()->entries[m()->count - 1].first_word, got, &count), 6);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(got[2], 6000003);
  EXPECT_EQ(got[3], 0);
}

TEST_F(CommandList, SpeakerDependentAndStateListCommands) {
  std::vector<int32_t> states(37, 6000001);
  EXPECT_EQ(CmdMgrAddSDCommand(m(), W(u"Mine"), states.data(), 5, 1, 8), kCmdBadStateCount);
  EXPECT_EQ(CmdMgrAddSDCommand(m(), W(u"Mine"), states.data(), 37, 1, 8), kCmdBadStateCount);
  // 36 states are accepted, so it is the category that is refused here.
  EXPECT_EQ(CmdMgrAddSDCommand(m(), W(u"Mine"), states.data(), 36, 1, 16), kCmdBadCategory);
  EXPECT_EQ(CmdMgrAddSDCommand(m(), W(u""), states.data(), 36, 1, 8), kCmdEmptyName);
  // A state the decoder cannot hold leaves no entry behind.
  states[3] = 6010000;
  EXPECT_LT(CmdMgrAddSDCommand(m(), W(u"Mine"), states.data(), 6, 1, 8), 0);
  EXPECT_EQ(m()->count, 0);
  states[3] = 6000002;
  EXPECT_EQ(CmdMgrAddSDCommand(m(), W(u"Mine"), states.data(), 6, 1, 8), 0);
  // State lists: failing lists are skipped, the kind is kept.
  const int32_t good[] = {1, 2, 3};
  const int32_t bad[] = {10000};  // index past what a table unit holds
  const CmdStateList lists[] = {{3, good}, {1, bad}, {0, good}, {2, good}};
  // The first and last lists are accepted, the bad and the empty one are skipped, which makes two
  // word models. Category 4 comes before 8, so Stored takes 0 and 1 and Mine moves to 2.
  EXPECT_EQ(CmdMgrAddCommandWithStateLists(m(), W(u"Stored"), lists, 4, 5, 1, 4), 0);
  EXPECT_EQ(Layout(), (std::vector<std::pair<int, int>>{{0, 2}, {2, 1}}));
  EXPECT_EQ(m()->entries[0].kind, 1);
  const CmdStateList none[] = {{1, bad}};
  // When not one list is accepted the add fails, and the count stays at 2.
  EXPECT_LT(CmdMgrAddCommandWithStateLists(m(), W(u"Stored"), none, 1, 5, 1, 4), 0);
  EXPECT_EQ(m()->count, 2);
}

TEST_F(CommandList, CommandLimits) {
  // 60000 commands: the lexicon refuses, a trained command still fits; 65534
  // stops every add before the 16-bit count could wrap.
  for (int i = 0; i < kCmdLexiconLimit; ++i) ASSERT_EQ(Add(u"Go", i, 8), 0) << i;
  EXPECT_EQ(Add(u"Go", 1, 8), kCmdTooMany);
  std::vector<int32_t> states(6, 6000001);
  for (int i = kCmdLexiconLimit; i < kCmdMaxCommands; ++i) {
    ASSERT_EQ(CmdMgrAddSDCommand(m(), W(u"Mine"), states.data(), 6, i, 8), 0) << i;
  }
  // Category 1 is still empty, so the limit covers the whole list and not each category.
  EXPECT_EQ(CmdMgrAddSDCommand(m(), W(u"Mine"), states.data(), 6, 1, 1), kCmdTooMany);
  const CmdStateList list[] = {{6, states.data()}};
  EXPECT_EQ(CmdMgrAddCommandWithStateLists(m(), W(u"Mine"), list, 1, 1, 0, 1), kCmdTooMany);
  EXPECT_EQ(m()->count, kCmdMaxCommands);
  EXPECT_EQ(CmdMgrGetNumCommand(m(), 8), kCmdMaxCommands);
  // Every command here has one word model, so an entry's position and its first word model are
  // equal up to the last one.
  EXPECT_EQ(m()->entries[kCmdMaxCommands - 1].first_word, kCmdMaxCommands - 1);
  EXPECT_EQ(m()->entries[kCmdMaxCommands - 1].kind, kCmdKindSpeaker);
}

// Both the number of languages and their order count: {1, 4} against {4, 1} fails, while {32, 31}
// against {31, 32} passes because those two ids stand for one another.
TEST_F(CommandList, LexiconLanguagesMatchPositionByPosition) {
  struct Case {
    std::vector<uint32_t> model;
    std::vector<int32_t> lexicon;
    int32_t status;
  };
  // Ids of the set {4, 13, 31, 32, 36, 37} stand for one another.
  const Case cases[] = {
      {{1, 4}, {1, 4}, 0},          {{1, 36}, {1, 13}, 0},       {{4}, {37}, 0},
      {{13}, {4}, 0},               {{32, 31}, {31, 32}, 0},     {{1, 4}, {4, 1}, kCmdLanguageMismatch},
      {{4}, {5}, kCmdLanguageMismatch}, {{1, 4}, {1}, kCmdLanguageMismatch},
      {{4}, {4, 1}, kCmdLanguageMismatch},
  };
  for (const Case& c : cases) {
    // The fixture's own lexicon gets the model's ids unchanged, so it attaches and the status
    // below depends on the other lexicon alone.
    Make(c.model, c.model.size() == 1 ? std::vector<int32_t>{static_cast<int32_t>(c.model[0])}
                                      : std::vector<int32_t>(c.model.begin(), c.model.end()));
    TestLexicon other(c.lexicon);
    EXPECT_EQ(CmdMgrSetLexMgr(m(), other.handle()), c.status) << c.lexicon[0];
    // A refused lexicon leaves the previous one attached.
    EXPECT_EQ(m()->lexicon, c.status == 0 ? other.handle() : lexicon_->handle());
    // The other lexicon is destroyed at the end of this pass, so the fixture's is attached again
    // first.
    ASSERT_EQ(CmdMgrSetLexMgr(m(), lexicon_->handle()), 0);
  }
  EXPECT_EQ(CmdMgrSetLexMgr(m(), nullptr), kCmdNoLexicon);
  // English aliases are activated as 4.
  EXPECT_EQ(CmdMgrSetActiveLanguage(m(), 31, 13), 0);
  EXPECT_EQ(lexicon_->active_first(), 4);
  EXPECT_EQ(lexicon_->active_second(), 4);
  EXPECT_EQ(CmdMgrSetActiveLanguage(m(), 1, 36), 0);
  EXPECT_EQ(lexicon_->active_first(), 1);
  // 36 is passed on as it is, although it matches 4 when a lexicon is attached; 31 and 13 above
  // were turned into 4.
  EXPECT_EQ(lexicon_->active_second(), 36);
}

}  // namespace
}  // namespace vocrel

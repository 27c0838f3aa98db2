// Command files: save, load and save again give the same bytes (both forms,
// and the memory load), files made by the test kit's writer load as their
// layout says, and hostile files end with their status without touching
// memory they do not own. A failing save leaves the previous file whole.
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/cmd_file.h"
#include "speech/vocrel/recognizer.h"
#include "speech/vocrel/vsr_exports.h"
#include "tools/testkit/speech/command_file_writer.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/speech_toy_model.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace vocrel {
namespace {

using testkit::CommandFileRecord;
using testkit::CommandFileSpec;
using testkit::TestLexicon;

// The tests drive the command-file calls on a fixture that builds recognizers from one toy
// acoustic model and one shared lexicon. Bytes come either from saving a filled recognizer or from
// a CommandFileSpec that the kit's writer serialises, with single fields such as counts, offsets
// or lengths set to contradict the records. Results are judged by return status, by the number of
// commands held afterwards and by comparing whole files. A load is made into a recognizer whose
// earlier contents are known, so the counts show which records got in.
const BsrWchar* W(const char16_t* s) { return reinterpret_cast<const BsrWchar*>(s); }

// A path that cannot be opened yields an empty vector, not an error, so callers check the save's
// status before comparing contents.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The stream is a temporary: it is flushed and closed at the end of the statement, so a load on
// the next line sees the complete file. Opening also truncates, which lets the case loops reuse
// one path.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct Deleter {
  void operator()(VsrRecognizer* r) const { VsrDestroy(r); }
};

// Consecutive numbers: States(6000000, 10) gives 6000000 to 6000009. A count of zero gives an
// empty list.
std::vector<int32_t> States(int32_t first, int32_t count) {
  std::vector<int32_t> s;
  for (int32_t i = 0; i < count; ++i) s.push_back(first + i);
  return s;
}

class CommandFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = testkit::toy::AcousticModel();
    lexicon_.Add(u"Call", {TestLexicon::Marked(0, {1, 2, 3})});
    lexicon_.Add(u"Go", {TestLexicon::Marked(0, {4, 5}), TestLexicon::Marked(0, {4, 6})});
    lexicon_.Add(u"Go", {TestLexicon::Marked(0, {5, 5})}, 1);
    lexicon_.Add(u"Please", {TestLexicon::Marked(0, {2, 5})});
  }
  // The recognizer is given the fixture's block and lexicon handle. Tests hold recognizers in
  // locals, so these are destroyed before the members they were built from.
  std::unique_ptr<VsrRecognizer, Deleter> Create() {
    return std::unique_ptr<VsrRecognizer, Deleter>(VsrCreate(lexicon_.handle(), nullptr, 0, nullptr, 0, nullptr, 0,
                                                             0, ModelBlock(block_.data(), block_.size()), nullptr,
                                                             8000, nullptr));
  }
  // A list of every kind in every category.
  void Fill(VsrRecognizer* r) {
    // A failing ASSERT here returns from Fill only, not from the calling test. The identifiers are
    // chosen for width and sign: 0x12345678 needs more than 16 bits, and -2 must come back
    // negative.
    ASSERT_EQ(Vsr_AddCommandEx(r, W(u"Call"), 0, 1, 1), 0);
    ASSERT_EQ(Vsr_AddCommandEx(r, W(u"Please"), 0, -2, 2), 0);
    ASSERT_EQ(Vsr_AddCommandEx(r, W(u"Go"), 1, 0x12345678, 8), 0);
    ASSERT_EQ(Vsr_AddCommandEx(r, W(u"Go"), 0, 4, 8), 0);
    const std::vector<int32_t> trained = States(6000000, 10);
    ASSERT_EQ(Vsr_AddSDCommand(r, W(u"Mine"), trained.data(), 10, 5, 8), 0);
    // Starts two states into the same list, so Yours holds 6000002 to 6000007.
    ASSERT_EQ(Vsr_AddSDCommand(r, W(u"Yours"), trained.data() + 2, 6, 6, 4), 0);
  }
  std::vector<uint8_t> block_;
  TestLexicon lexicon_{{static_cast<int32_t>(testkit::toy::kLanguage)}};
  harness::ScratchDir dir_{"vocrel_cmd_"};
};

TEST_F(CommandFiles, SaveLoadSaveIsByteIdentical) {
  auto first = Create();
  Fill(first.get());
  for (CmdFileForm form : {CmdFileForm::kNames, CmdFileForm::kStates}) {
    const std::string a = dir_.File("a.cmd"), b = dir_.File("b.cmd"), c = dir_.File("c.cmd");
    ASSERT_EQ(VsrSaveCommandFile(first.get(), a.c_str(), 15, form), 0);
    auto second = Create();
    ASSERT_EQ(VsrLoadCommandFile(second.get(), a.c_str(), 15, form), 0);
    // One command each in categories 1, 2 and 4, and three in category 8.
    EXPECT_EQ(Vsr_GetNumCommand(second.get()), 6);
    ASSERT_EQ(VsrSaveCommandFile(second.get(), b.c_str(), 15, form), 0);
    // Equal bytes mean the load kept everything the save writes, including the order of commands
    // within a category.
    EXPECT_EQ(ReadFile(a), ReadFile(b)) << static_cast<int>(form);
    if (form == CmdFileForm::kStates) {
      const std::vector<uint8_t> bytes = ReadFile(a);
      auto third = Create();
      ASSERT_EQ(Vsr_LoadMemCommandEx2(third.get(), bytes.data(), static_cast<int32_t>(bytes.size()), 15), 0);
      ASSERT_EQ(VsrSaveCommandFile(third.get(), c.c_str(), 15, form), 0);
      EXPECT_EQ(ReadFile(c), bytes);
      // The second form keeps the kinds and every pronunciation without a lexicon.
      EXPECT_EQ(third->commands->entries[3].kind, 1);
      // Entries are ordered by category: Call, Please and Yours take 0 to 2, then category 8
      // follows in the order added, Go, Go, Mine. Entry 4 is the Go with identifier 4, whose two
      // word models come from {4, 5} and {4, 6}.
      EXPECT_EQ(third->commands->entries[4].word_count, 2);
      EXPECT_EQ(third->commands->entries[5].kind, 2);
    }
  }
}

TEST_F(CommandFiles, WriterMadeFilesLoadAsTheirLayoutSays) {
  CommandFileSpec spec;
  CommandFileRecord go{u"Go", 7};
  CommandFileRecord mine{u"Mine", -9, 0xFFFF};
  // Code 60000 + i loads as state 6000000 + i, so 60009 becomes 6000009. The full state number
  // would not fit in the 16-bit code.
  for (int i = 0; i < 10; ++i) mine.codes.push_back(static_cast<uint16_t>(60000 + i));
  CommandFileRecord unknown{u"Unknown", 3};
  CommandFileRecord long_name{std::u16string(300, u'x'), 11, 1};
  CommandFileRecord after{u"Go", 12, 1};
  // Index i of the spec's categories belongs to mask bit 1 << i, so index 3 is category 8 and
  // index 0 is category 1.
  spec.categories[3] = {go, mine, unknown, long_name, after};
  spec.categories[0] = {CommandFileRecord{u"Call", 1}};
  // Only the 127-unit form is in the lexicon. The 300-unit name loads because it is cut before the
  // lookup; otherwise it would be skipped like Unknown.
  lexicon_.Add(std::u16string(127, u'x'), {TestLexicon::Marked(0, {3})});
  const std::string path = dir_.File("made.cmd");
  WriteFile(path, testkit::WriteCommandFile(spec));
  auto r = Create();
  Fill(r.get());
  // Only category 8 is replaced; the unknown word is skipped.
  ASSERT_EQ(Vsr_LoadCommandEx(r.get(), path.c_str(), 8), 0);
  // Five records less the unknown word.
  EXPECT_EQ(Vsr_GetNumCommandEx(r.get(), 8), 4);
  // Call, Please and Yours from Fill remain; the file's own category 1 record is ignored because
  // the mask is 8.
  EXPECT_EQ(Vsr_GetNumCommandEx(r.get(), 1 | 2 | 4), 3);
  BsrWchar name[300];
  int32_t length = -1, id = 0;
  // Indexes count loaded entries, not file records: with Unknown skipped, the long name is index
  // 2. Its length of 128 is 127 units plus the terminator.
  ASSERT_EQ(Vsr_GetCommandByIndex(r.get(), 2, name, &length, &id, 8), 0);
  EXPECT_EQ(length, 128);
  EXPECT_EQ(id, 11);
  ASSERT_EQ(Vsr_GetCommandByIndex(r.get(), 3, name, &length, &id, 8), 0);
  EXPECT_EQ(id, 12);
  // starts[3] is the position of category 8's first entry, so adding 3 reaches the last Go, whose
  // record carried a 1 that comes back as its kind.
  EXPECT_EQ(r->commands->entries[r->commands->starts[3] + 3].kind, 1);
  // The trained list 6000000..6000009 comes back unchanged (with its tag).
  int32_t states[16];
  // Eleven values are written: the ten states and the tag. The buffer must have room for that
  // extra one.
  EXPECT_EQ(Vsr_GetSAStatesByID(r.get(), -9, states), 11);
  EXPECT_EQ(std::vector<int32_t>(states, states + 10), States(6000000, 10));
  // Loading with mask 2 a file whose category 2 is empty clears it.
  ASSERT_EQ(Vsr_LoadCommandEx(r.get(), path.c_str(), 2), 0);
  EXPECT_EQ(Vsr_GetNumCommandEx(r.get(), 2), 0);
  EXPECT_EQ(Vsr_GetNumCommandEx(r.get(), 8), 4);
}

// Comparing with the writer's bytes catches what a round trip cannot: a layout mistake made alike
// in save and load. The commands in the other three categories must leave no trace in the file.
TEST_F(CommandFiles, MaskOneSavesFourHeaderEntries) {
  auto r = Create();
  Fill(r.get());
  const std::string path = dir_.File("mask1.cmd");
  ASSERT_EQ(Vsr_SaveCommandEx(r.get(), path.c_str(), 1), 0);
  CommandFileSpec spec;
  spec.categories[0] = {CommandFileRecord{u"Call", 1}};
  EXPECT_EQ(ReadFile(path), testkit::WriteCommandFile(spec));
  // The second form of the same: kind 0, one word model of the three phones' states.
  ASSERT_EQ(Vsr_SaveCommandEx2(r.get(), path.c_str(), 1), 0);
  spec.form = 2;
  spec.categories[0][0].word_models = {{1, 2, 3}};
  EXPECT_EQ(ReadFile(path), testkit::WriteCommandFile(spec));
}

TEST_F(CommandFiles, HostileFiles) {
  // Call, then a trained Mine, then Go. Since records load in this order, the count left after a
  // failure tells which record stopped the load.
  auto good = [] {
    CommandFileSpec spec;
    CommandFileRecord mine{u"Mine", 5, 0xFFFF};
    for (int i = 0; i < 6; ++i) mine.codes.push_back(static_cast<uint16_t>(60001 + i));
    spec.categories[3] = {CommandFileRecord{u"Call", 1}, mine, CommandFileRecord{u"Go", 2}};
    return spec;
  };
  struct Case {
    const char* what;
    CommandFileSpec spec;
    int32_t status;
    // Commands held after the load, even a failed one: records read before the failure stay.
    int32_t loaded;
  };
  std::vector<Case> cases;
  cases.push_back({"valid", good(), 0, 3});
  {
    Case c{"count past the records", good(), kCmdFileShort, 3};
    // All three real records load first; only the attempt to read a fourth fails.
    c.spec.counts[3] = 4;
    cases.push_back(c);
  }
  {
    Case c{"offset past the end", good(), kCmdFileShort, 0};
    c.spec.offsets[3] = 1 << 30;
    cases.push_back(c);
  }
  {
    Case c{"offset at the top", good(), kCmdFileShort, 0};
    // The largest unsigned 32-bit value, which would be -1 if read as signed.
    c.spec.offsets[3] = 0xFFFFFFFFll;
    cases.push_back(c);
  }
  // The accepted range is 6 to 36, so 5 and 37 lie just outside it, and 0 and 65535 are the
  // extremes. Call is already loaded when Mine is refused, and Go is not reached, hence one
  // command.
  for (int32_t s : {5, 37, 0, 65535}) {
    Case c{"trained state count", good(), kCmdFileShort, 1};
    c.spec.categories[3][1].state_count = s;
    cases.push_back(c);
  }
  {
    Case c{"name length past the end", good(), kCmdFileShort, 0};
    c.spec.categories[3][0].name_length = 65535;
    cases.push_back(c);
  }
  {
    Case c{"empty name is skipped", good(), 0, 2};
    // Unlike a bad state count, an empty name costs only its own record: the load goes on and
    // reports success.
    c.spec.categories[3][0].name = u"";
    cases.push_back(c);
  }
  const std::string path = dir_.File("hostile.cmd");
  for (const Case& c : cases) {
    WriteFile(path, testkit::WriteCommandFile(c.spec));
    auto r = Create();
    EXPECT_EQ(Vsr_LoadCommandEx(r.get(), path.c_str(), 15), c.status) << c.what;
    EXPECT_EQ(Vsr_GetNumCommand(r.get()), c.loaded) << c.what;
  }
  auto r = Create();
  EXPECT_EQ(Vsr_LoadCommandEx(r.get(), dir_.File("missing.cmd").c_str(), 15), kCmdFileIo);
  EXPECT_EQ(Vsr_LoadCommandEx(r.get(), nullptr, 15), kCmdFileIo);
  EXPECT_EQ(Vsr_SaveCommandEx(r.get(), nullptr, 15), kCmdFileIo);
  EXPECT_EQ(Vsr_SaveCommandEx(r.get(), dir_.File("no/such/dir.cmd").c_str(), 15), kCmdFileIo);
}

// Each spec goes through the file load and the memory load. The two report running out of data
// with different statuses but must keep the same number of commands.
TEST_F(CommandFiles, HostileStateLists) {
  auto good = [] {
    CommandFileSpec spec;
    spec.form = 2;
    CommandFileRecord go{u"Go", 2};
    go.word_models = {{4, 5}, {4, 6}};
    CommandFileRecord mine{u"Mine", 5};
    mine.kind = 2;
    mine.word_models = {{60001, 60002, 60003, 60004, 60005, 60006}};
    spec.categories[3] = {go, mine, CommandFileRecord{u"Call", 1}};
    spec.categories[3][2].word_models = {{1, 2, 3}};
    return spec;
  };
  struct Case {
    const char* what;
    CommandFileSpec spec;
    int32_t file_status, block_status;
    int32_t loaded;
  };
  std::vector<Case> cases;
  cases.push_back({"valid", good(), 0, 0, 3});
  {
    Case c{"count past the records", good(), kCmdFileShort, kCmdFileBlockShort, 3};
    c.spec.counts[3] = 9;
    cases.push_back(c);
  }
  {
    Case c{"no word models", good(), 0, 0, 2};
    // The stated count and the list are emptied together, so the record is consistent and merely
    // has nothing to add. It is skipped and the other two load.
    c.spec.categories[3][0].word_model_count = 0;
    c.spec.categories[3][0].word_models.clear();
    cases.push_back(c);
  }
  {
    Case c{"word model count past the records", good(), kCmdFileShort, kCmdFileBlockShort, 0};
    // The first record claims 200 word models and holds two, so the data ends before that record
    // is complete and no command is added.
    c.spec.categories[3][0].word_model_count = 200;
    cases.push_back(c);
  }
  {
    Case c{"a state the decoder refuses", good(), 0, 0, 3};
    // Only Go's first list is replaced. Its second, {4, 6}, is still accepted, so Go is kept and
    // all three commands count.
    c.spec.categories[3][0].word_models[0] = {9999};
    cases.push_back(c);
  }
  const std::string path = dir_.File("hostile2.cmd");
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = testkit::WriteCommandFile(c.spec);
    WriteFile(path, bytes);
    auto r = Create();
    EXPECT_EQ(Vsr_LoadCommandEx2(r.get(), path.c_str(), 15), c.file_status) << c.what;
    EXPECT_EQ(Vsr_GetNumCommand(r.get()), c.loaded) << c.what;
    auto m = Create();
    EXPECT_EQ(Vsr_LoadMemCommandEx2(m.get(), bytes.data(), static_cast<int32_t>(bytes.size()), 15), c.block_status)
        << c.what;
    EXPECT_EQ(Vsr_GetNumCommand(m.get()), c.loaded) << c.what;
  }
  // A block cut anywhere ends with -25 and never reads past its end.
  const std::vector<uint8_t> bytes = testkit::WriteCommandFile(good());
  // Stops one short of the full size, since the whole block loads. Each piece is a vector of
  // exactly the cut length, so the bytes beyond the cut are not in it.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<uint8_t> piece(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    auto m = Create();
    EXPECT_EQ(Vsr_LoadMemCommandEx2(m.get(), piece.data(), static_cast<int32_t>(cut), 15), kCmdFileBlockShort) << cut;
  }
}

TEST_F(CommandFiles, AFailedSaveKeepsThePreviousFile) {
  auto r = Create();
  Fill(r.get());
  const std::string path = dir_.File("kept.cmd");
  ASSERT_EQ(Vsr_SaveCommandEx2(r.get(), path.c_str(), 15), 0);
  const std::vector<uint8_t> before = ReadFile(path);
  // The file must be longer than the 64-byte limit set below, or the limit would prove nothing.
  ASSERT_GT(before.size(), 64u);
  // Writes past 64 bytes fail (EFBIG with SIGXFSZ ignored): the save fails
  // and the trained commands on disk stay as they were.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignored before the limit is lowered, because the signal's default action ends the process.
  const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit drops. The hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // This saves the other form than the one on disk, so a replaced file would differ from the bytes
  // kept in before.
  const int32_t status = Vsr_SaveCommandEx(r.get(), path.c_str(), 15);
  // The limit applies to the whole process, so it is lifted before any check can write output, and
  // before the signal handler is put back.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, kCmdFileIo);
  EXPECT_EQ(ReadFile(path), before);
  // Nothing is left beside it.
  int files = 0;
  // A temporary file left by the failed save would make this two.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace vocrel

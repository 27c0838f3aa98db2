// Language-specific names, the language id rules, the two language tables
// and library opening from the library directory.
#include <dlfcn.h>
#include <string.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "speech/vocalbridge/loader.h"
#include "tools/harness/scratch_dir.h"

namespace {

using speech::vocalbridge::Libraries;
using speech::vocalbridge::SetLanguageId;

// Each test starts and ends with no library recorded and no language set. Both live in
// process-wide state reached through free functions, so a value left behind would change the next
// test's answers.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is emptied before the language is reset, because SetLanguageId keeps the old
    // language while certain library slots are filled.
    Libraries() = speech::vocalbridge::EngineLibraries();
    SetLanguageId(speech::vocalbridge::kNoLanguage, true);
  }
  void TearDown() override {
    Libraries() = speech::vocalbridge::EngineLibraries();
    SetLanguageId(speech::vocalbridge::kNoLanguage, true);
    // Two tests point the library directory at scratch folders; setting the directories up again
    // keeps that from reaching later tests.
    speech::vocalbridge::InitDirectories();
  }
};

TEST_F(LoaderTest, LanguageSpecificNames) {
  struct Case {
    uint16_t language;
    const char* name;
    const char* expected;
  };
  // The language goes in as four upper-case hex digits before the last dot, so "a.b.c" with 0x0C04
  // gives "a.b.0C04.c". A name without a dot gets it at the end, and 0xFFFF leaves the name as it
  // is.
  const Case kCases[] = {
      {0x0409, "libVSR8k.so", "libVSR8k.0409.so"},
      {0x0409, "VCWave.bin", "VCWave.0409.bin"},
      {0x0409, "LexMgr.ini", "LexMgr.0409.ini"},
      {0x0409, "abc", "abc.0409"},
      {0x0C04, "a.b.c", "a.b.0C04.c"},
      {0x0804, "liblexbank.so", "liblexbank.0804.so"},
      {0xFFFF, "liblexbank.so", "liblexbank.so"},
  };
  for (const Case& c : kCases) {
    SetLanguageId(c.language, true);
    char out[128];
    ASSERT_EQ(GetLangFileName(c.name, out, sizeof(out)), 1) << c.name;
    EXPECT_STREQ(out, c.expected);
  }
}

TEST_F(LoaderTest, NameMustLeaveRoomForTheLanguagePart) {
  SetLanguageId(0x0409, true);
  char out[16];
  memset(out, 'x', sizeof(out));
  // Ten characters, five for ".0409" and the terminator fill the 16 bytes exactly.
  EXPECT_EQ(GetLangFileName("abcdefghij", out, 16), 1);  // 6 shorter than the size
  EXPECT_STREQ(out, "abcdefghij.0409");
  memset(out, 'x', sizeof(out));
  // Eleven characters would need 17 bytes. The call answers 0 and writes nothing, which the 'x'
  // still in the first byte shows.
  EXPECT_EQ(GetLangFileName("abcdefghijk", out, 16), 0);  // 5 shorter
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(GetLangFileName(nullptr, out, 16), 0);
  EXPECT_EQ(GetLangFileName("a", nullptr, 16), 0);
  // An extension longer than nine characters (dot included) is refused
  // instead of being cut.
  char wide[64];
  // The buffer has 64 bytes, so only the extension's length can cause this refusal: ".123456789"
  // is ten characters with its dot, ".12345678" is nine.
  EXPECT_EQ(GetLangFileName("a.123456789", wide, sizeof(wide)), 0);
  EXPECT_EQ(GetLangFileName("a.12345678", wide, sizeof(wide)), 1);
}

TEST_F(LoaderTest, LanguageChangesOnlyWhileNoFixingLibraryIsOpen) {
  using speech::vocalbridge::EngineLibraries;
  int token = 0;
  // Pointers to members let one loop fill each slot in turn. Any one of these five being non-null
  // is enough to hold the language.
  void* EngineLibraries::*const kFixing[] = {&EngineLibraries::lexbank, &EngineLibraries::vsr8k,
                                             &EngineLibraries::vsr16k, &EngineLibraries::numvoice8k,
                                             &EngineLibraries::numvoice16k};
  for (void* EngineLibraries::*slot : kFixing) {
    // The slot filled in the previous round must be cleared first, or the change to 0x0409 would
    // be tested against a held language.
    Libraries() = EngineLibraries();
    ASSERT_EQ(SetLanguageId(0x0409, true), 0x0409);
    // Only a non-null value is needed here; the address is never used as a library handle.
    Libraries().*slot = &token;
    // SetLanguageId answers the language in force after the call, so a refusal shows as the old
    // 0x0409.
    EXPECT_EQ(SetLanguageId(0x0804, false), 0x0409);
    EXPECT_EQ(SetLanguageId(0x0804, true), 0x0409);
  }
  Libraries() = EngineLibraries();
  Libraries().vocrel = &token;
  EXPECT_EQ(SetLanguageId(0x0804, false), 0x0804);  // libvocrel does not fix the short form
  EXPECT_EQ(SetLanguageId(0x0409, true), 0x0804);   // but fixes the byte form
}

TEST_F(LoaderTest, LanguageIdToRecogniserNumber) {
  struct Case {
    uint16_t id;
    int number;
  };
  // Several ids may share a number, as 0x0804 and 0x1004 share 2. An id without a recogniser gives
  // 0, and 0x8409 shows that the whole 16-bit id counts, not just its lower bits.
  const Case kCases[] = {
      {0x0401, 15}, {0x0404, 1}, {0x0804, 2}, {0x0C04, 3}, {0x1004, 2}, {0x0405, 20},
      {0x0406, 22}, {0x0407, 6}, {0x0408, 26}, {0x0409, 4}, {0x0809, 5}, {0x0C09, 4},
      {0x040A, 7}, {0x080A, 7}, {0x0C0A, 7}, {0x040B, 25}, {0x040C, 8}, {0x040E, 29},
      {0x0410, 9}, {0x0411, 17}, {0x0412, 10}, {0x0413, 16}, {0x0414, 24}, {0x0415, 19},
      {0x0416, 12}, {0x0816, 27}, {0x0419, 11}, {0x041B, 28}, {0x041D, 23}, {0x041E, 14},
      {0x041F, 21}, {0x0422, 30}, {0x042A, 35}, {0x0439, 18}, {0x0402, 0}, {0x040D, 0},
      {0, 0}, {0x8409, 0}, {0xFFFF, 0}};
  for (const Case& c : kCases) {
    SetLanguageId(c.id, true);
    EXPECT_EQ(ConvertLangOS2VSR(), c.number) << std::hex << c.id;
  }
}

TEST_F(LoaderTest, RecogniserNumberToLanguageId) {
  // The index is the recogniser number. This is no exact inverse of the table above: 7 stands for
  // three ids but gives back only 0x080A, and 13, 31 and 32 give 0x0409, whose own number is 4.
  const uint16_t kIds[] = {
      0,      0x0404, 0x0804, 0x0C04, 0x0409, 0x0809, 0x0407, 0x080A, 0x040C, 0x0410,
      0x0412, 0x0419, 0x0416, 0x0409, 0x041E, 0x0401, 0x0413, 0x0411, 0x0439, 0x0415,
      0x0405, 0x041F, 0x0406, 0x041D, 0x0414, 0x040B, 0x0408, 0x0816, 0x041B, 0x040E,
      0x0422, 0x0409, 0x0409, 0x080A, 0,      0x042A, 0};
  for (int number = 0; number <= 36; ++number) {
    EXPECT_EQ(ConvertLangVSR2OS(number), kIds[number]) << number;
  }
  EXPECT_EQ(ConvertLangVSR2OS(-1), 0);
}

TEST_F(LoaderTest, OpensTheLanguageSpecificCopyFromTheLibraryDirectory) {
  harness::ScratchDir dir("vocalbridge_lib_");
  // Both names are present, so opening the wrong one would succeed and only the path check below
  // would tell.
  std::filesystem::copy_file(LEXBANK_LIBRARY, dir.File("liblexbank.0804.so"));
  std::filesystem::copy_file(LEXBANK_LIBRARY, dir.File("liblexbank.so"));
  ASSERT_TRUE(speech::vocalbridge::SetLibraryDirectory(dir.path().c_str()));
  SetLanguageId(0x0804, true);
  void* handle = OpenLibraryLangFile("liblexbank.so");
  ASSERT_NE(handle, nullptr);
  Dl_info info;
  // dladdr names the file that holds the function's address, which proves which copy was really
  // loaded.
  ASSERT_NE(dladdr(dlsym(handle, "LexMgr_Create"), &info), 0);
  EXPECT_EQ(std::string(info.dli_fname), dir.File("liblexbank.0804.so"));
  dlclose(handle);
  SetLanguageId(0x0409, true);
  // The plain file is there, yet a missing 0x0409 copy is not replaced by it.
  EXPECT_EQ(OpenLibraryLangFile("liblexbank.so"), nullptr);
  SetLanguageId(0xFFFF, true);
  handle = OpenLibraryLangFile("liblexbank.so");
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(dladdr(dlsym(handle, "LexMgr_Create"), &info), 0);
  EXPECT_EQ(std::string(info.dli_fname), dir.File("liblexbank.so"));
  dlclose(handle);
}

TEST_F(LoaderTest, EmptyOrOverlongDirectoryIsNeverJoined) {
  // An empty directory is unset, not the root.
  ASSERT_TRUE(speech::vocalbridge::SetLibraryDirectory(""));
  EXPECT_EQ(speech::vocalbridge::LibraryDirectory(), nullptr);
  // A path that does not fit its buffer is not tried cut short: the library
  // lies in the directory the cut path would name.
  harness::ScratchDir dir("vocalbridge_long_");
  std::string name = "liblexbank.so";
  std::string deep = dir.path();
  while (deep.size() + 1 + name.size() < speech::vocalbridge::kLibraryPathSize) deep += "/d";
  std::filesystem::create_directories(deep);
  // This is the longest text the buffer holds beside its terminator. The full path has at least
  // kLibraryPathSize characters, so the cut loses the end of the file name and still names a file
  // in the same directory.
  std::string cut = (deep + "/" + name).substr(0, speech::vocalbridge::kLibraryPathSize - 1);
  std::filesystem::create_directories(std::filesystem::path(cut).parent_path());
  std::filesystem::copy_file(LEXBANK_LIBRARY, cut);
  // A real library lies at the full path as well, so a null answer means that neither path was
  // opened.
  std::filesystem::copy_file(LEXBANK_LIBRARY, deep + "/" + name);
  ASSERT_TRUE(speech::vocalbridge::SetLibraryDirectory(deep.c_str()));
  EXPECT_EQ(OpenLibraryFile(name.c_str()), nullptr);
}

TEST_F(LoaderTest, FileExistence) {
  harness::ScratchDir dir("vocalbridge_exist_");
  FILE* f = fopen(dir.File("x").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(IsFileExist(dir.File("x").c_str()), 1);
  EXPECT_EQ(IsFileExist(dir.File("y").c_str()), 0);
  EXPECT_EQ(IsFileExist(nullptr), 0);
}

}  // namespace

/*
 * Checks the path splitting, directory-part, string, directory-creation and rename functions of
 * the osal layer. The split, directory-part and string tests work on text alone and use tables of
 * inputs with expected results. The creation and rename tests touch the disk: their fixtures
 * derive from TempDirTest, whose Path() turns a short name into an absolute one inside the test's
 * own directory. Results are integers, with 0 for success and 1 for refusal, so most disk tests
 * also look at what is really there afterwards.
 */
#include "osal/osal_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "osal/osal_file.h"
#include "tests/osal/files/temp_dir.h"

namespace {

using osal::PathComponents;
using osal::PathString;
using osal_test::TempDirTest;

std::vector<std::string> Split(const char* path) {
  // The vector starts at the layer's own capacity and growth step, so the tests grow it as the
  // layer's settings dictate. The returned count must agree with the vector's, and the parts are
  // copied out as std::string for comparison by value.
  PathString text(path);
  PathComponents components(osal::kPathComponentsCapacity, osal::kPathComponentsGrowthStep);
  uint32_t count = osal::SplitPath(text, &components);
  EXPECT_EQ(count, components.Count());
  std::vector<std::string> parts;
  for (uint32_t i = 0; i < components.Count(); ++i) parts.push_back(components[i].GetText());
  return parts;
}

TEST(OsalSplitPathTest, CutsAfterEverySlash) {
  struct Case {
    const char* path;
    std::vector<std::string> components;
  };
  // A leading "/" is a component of its own, and a doubled slash adds no empty one: "a//b" gives
  // "a/" and "b". Text without any slash gives no components at all, not one.
  const std::vector<Case> cases = {
      {"/a/b/c", {"/", "a/", "b/", "c"}},
      {"/", {"/"}},
      {"a//b", {"a/", "b"}},
      {"/sdcard/maps/x/", {"/", "sdcard/", "maps/", "x/"}},
      {"//x", {"/", "x"}},
      {"name", {}},
      {"", {}},
      {"/d\xC3\xA9j\xC3\xA0/\xE2\x82\xAC", {"/", "d\xC3\xA9j\xC3\xA0/", "\xE2\x82\xAC"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.components, Split(c.path)) << c.path;
}

TEST(OsalSplitPathTest, GrowsBeyondTheFirstTenComponents) {
  std::string path;
  std::vector<std::string> expected;
  for (int i = 0; i < 25; ++i) {
    path += "d" + std::to_string(i) + "/";
    expected.push_back("d" + std::to_string(i) + "/");
  }
  EXPECT_EQ(expected, Split(path.c_str()));
}

TEST(OsalDirectoryPartTest, UpToTheLastSlash) {
  struct Case {
    const char* path;
    const char* directory;
  };
  // A colon counts only when no slash follows it: "C:file" keeps "C:", while the offsets after
  // "base.apk" are cut off with the file name.
  const Case cases[] = {
      {"/sdcard/maps/file.dat", "/sdcard/maps/"},
      {"C:/dir/file", "C:/dir/"},
      {"apk://data/app/base.apk:1024:2048", "apk://data/app/"},
      {"/sdcard/maps/", "/sdcard/maps/"},
      {"/a:b/c", "/a:b/"},
      {"maps/file", "maps/"},
      {"C:file", "C:"},
      {"file", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The output starts with old text, so a result that should be empty fails if the function
    // merely leaves its output untouched.
    PathString directory("stale");
    osal::DirectoryPart(PathString(c.path), &directory);
    EXPECT_STREQ(c.directory, directory.GetText()) << c.path;
  }
}

// The layer's strings are the engine's string on the plain heap.
TEST(OsalPathStringTest, TextOperationsOnThePlainHeap) {
  PathString text("a::b");
  PathString::Iterator found = text.Find(PathString("::"), text.Begin());
  ASSERT_FALSE(found.IsNull());
  EXPECT_EQ(1u, found.GetBytePosition());
  EXPECT_TRUE(text.Begin().FindCharacter('/').IsNull());

  PathString joined;
  joined.Concatenate(PathString("/d\xC3\xA9j\xC3\xA0/"), PathString("x"));
  EXPECT_STREQ("/d\xC3\xA9j\xC3\xA0/x", joined.GetText());
  // Characters are counted, not bytes: the two accented letters take two bytes each, so 9 bytes
  // make 7 characters.
  EXPECT_EQ(7u, joined.GetCharacterCount());
}

class OsalDirCreateTest : public TempDirTest {
 protected:
  bool IsDirectory(const std::string& path) {
    return OsalFileGetInfo(path.c_str(), kOsalFileInfoIsDirectory) == 1;
  }
};

TEST_F(OsalDirCreateTest, SingleLevel) {
  // With no umask the mode shows exactly as created.
  mode_t umask_before = umask(0);
  // The result is kept and checked only after the umask is restored, because the umask belongs to
  // the whole process and would affect later tests.
  int result = OsalDirCreate(Path("one").c_str(), 0);
  umask(umask_before);
  EXPECT_EQ(0, result);
  EXPECT_TRUE(IsDirectory(Path("one")));
  struct stat status;
  ASSERT_EQ(0, stat(Path("one").c_str(), &status));
  EXPECT_EQ(0755u, status.st_mode & 07777);
  EXPECT_EQ(0, OsalDirCreate(Path("one").c_str(), 0));  // exists
  // Without the recursive flag a missing parent is a failure, and the parent is not created on the
  // way.
  EXPECT_EQ(1, OsalDirCreate(Path("two/three").c_str(), 0));
  EXPECT_FALSE(IsDirectory(Path("two")));
}

TEST_F(OsalDirCreateTest, Recursive) {
  EXPECT_EQ(0, OsalDirCreate(Path("a/b/c/").c_str(), 1));
  EXPECT_TRUE(IsDirectory(Path("a/b/c")));
  // Without a trailing "/" the last component is a directory too.
  EXPECT_EQ(0, OsalDirCreate(Path("a/x/y").c_str(), 1));
  EXPECT_TRUE(IsDirectory(Path("a/x/y")));
  EXPECT_EQ(0, OsalDirCreate(Path("a/b/c/").c_str(), 1));  // exists
  EXPECT_EQ(0, OsalDirCreate(Path("a//d").c_str(), 1));
  EXPECT_TRUE(IsDirectory(Path("a/d")));
}

TEST_F(OsalDirCreateTest, RecursiveStopsAtAFileAndStillAnswersZero) {
  WriteFile(Path("file"), "x");
  // Zero from a recursive call does not prove that the directory exists; a caller who depends on
  // it has to check separately.
  EXPECT_EQ(0, OsalDirCreate(Path("file/sub/deeper").c_str(), 1));
  EXPECT_FALSE(IsDirectory(Path("file/sub")));
  // A path without "/" creates nothing.
  EXPECT_EQ(0, OsalDirCreate("osal_files_no_slash", 1));
  EXPECT_FALSE(IsDirectory("osal_files_no_slash"));
}

class OsalRenameTest : public TempDirTest {};

TEST_F(OsalRenameTest, WithinItsOwnDirectory) {
  ASSERT_EQ(0, OsalDirCreate(Path("data/x/").c_str(), 1));
  WriteFile(Path("data/x/old.txt"), "content");
  // The second argument is a bare name, placed in the old file's directory, not a path relative to
  // the working directory.
  EXPECT_EQ(0, OsalRename(Path("data/x/old.txt").c_str(), "new.txt"));
  EXPECT_EQ("content", ReadFile(Path("data/x/new.txt")));
  EXPECT_EQ(0, OsalFileGetInfo(Path("data/x/old.txt").c_str(), kOsalFileInfoIsFile));
  EXPECT_EQ(1, OsalRename(Path("data/x/missing.txt").c_str(), "other.txt"));
}

// A new name from outside never takes the file out of its directory.
TEST_F(OsalRenameTest, RefusesNamesThatLeaveTheDirectory) {
  ASSERT_EQ(0, OsalDirCreate(Path("data/x/").c_str(), 1));
  const std::string file = Path("data/x/old.txt");
  WriteFile(file, "content");
  for (const char* name : {"../escaped.txt", "sub/new.txt", "/tmp/new.txt", "..", ".", ""}) {
    EXPECT_EQ(1, OsalRename(file.c_str(), name)) << name;
  }
  EXPECT_EQ(1, OsalRename(file.c_str(), nullptr));
  EXPECT_EQ("content", ReadFile(file));
  EXPECT_EQ(0, OsalFileGetInfo(Path("data/escaped.txt").c_str(), kOsalFileInfoIsFile));
}

}  // namespace

#include "osal/osal_file.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/osal/files/temp_dir.h"

namespace {

using osal_test::TempDirTest;

constexpr uint32_t kReadBinary = kOsalFileModeRead | kOsalFileModeBinary;
constexpr uint32_t kWriteBinary = kOsalFileModeWrite | kOsalFileModeBinary;

std::string SliceName(const std::string& package, long offset, long length) {
  return "apk://" + package + ":" + std::to_string(offset) + ":" + std::to_string(length);
}

int64_t Tell(OsalFile* file) {
  // A value no file position can have, so a call that reports success without storing a position
  // is noticed.
  int64_t position = -12345;
  EXPECT_EQ(0, OsalFileTell(file, &position));
  return position;
}

class OsalFileTest : public TempDirTest {};

// The package path of the example does not exist here: the size of a slice
// comes from its name alone.
TEST_F(OsalFileTest, SliceSizeComesFromTheName) {
  EXPECT_EQ(2048, OsalFileGetInfo("apk:///data/app/base.apk:1024:2048", kOsalFileInfoSize));
  // A slice has a size but does not count as a file, so this kind cannot be used to test whether a
  // slice exists.
  EXPECT_EQ(0, OsalFileGetInfo("apk:///data/app/base.apk:1024:2048", kOsalFileInfoIsFile));
  // Two numbers only: an ordinary path, which does not exist.
  EXPECT_EQ(-1, OsalFileGetInfo("apk:///data/app/base.apk:1024", kOsalFileInfoSize));
}

TEST_F(OsalFileTest, SliceShowsItsByteRangeAsAFile) {
  const std::string package = Path("base.apk");
  const std::string bytes = Pattern(4096);
  WriteFile(package, bytes);
  // The slice covers package bytes 1024 to 3071; slice position p is package byte 1024 + p.
  const std::string name = SliceName(package, 1024, 2048);

  OsalFile* file = OsalFileOpen(name.c_str(), kReadBinary, 0);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(0, Tell(file));
  EXPECT_EQ(2048, OsalFileGetInfo(name.c_str(), kOsalFileInfoSize));

  char buffer[32];
  uint32_t got = 0;
  EXPECT_EQ(kOsalIoComplete, OsalFileRead(file, buffer, 4, &got));
  EXPECT_EQ(bytes.substr(1024, 4), std::string(buffer, got));

  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekEnd, 0));
  EXPECT_EQ(2048, Tell(file));
  // The end is 2048, so -16 lands on 2032, and -32 from there on 2000.
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekEnd, -16));
  EXPECT_EQ(2032, Tell(file));
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekCurrent, -32));
  EXPECT_EQ(2000, Tell(file));
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekStart, 10));
  EXPECT_EQ(kOsalIoComplete, OsalFileRead(file, buffer, 6, &got));
  // Slice position 10 is package byte 1024 + 10 = 1034.
  EXPECT_EQ(bytes.substr(1034, 6), std::string(buffer, got));

  // Reads stop at the slice end: the rest of the package is not the slice's.
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekStart, 2040));
  // From 2040 only 8 of the 16 bytes asked for are left. A short read hands over what there is and
  // reports the end of file in the same call, so callers must use the count even when the status
  // is not complete.
  EXPECT_EQ(kOsalIoEndOfFile, OsalFileRead(file, buffer, 16, &got));
  EXPECT_EQ(8u, got);
  EXPECT_EQ(bytes.substr(3064, 8), std::string(buffer, got));
  EXPECT_EQ(kOsalIoEndOfFile, OsalFileRead(file, buffer, 1, &got));
  EXPECT_EQ(0u, got);

  // Nothing before the slice start is reachable.
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekStart, 0));
  // The position is 0 before these three refused seeks and must still be 0 after them. The last
  // one would land on 2048 - 2049 = -1.
  EXPECT_EQ(1, OsalFileSeek(file, kOsalFileSeekCurrent, -1));
  EXPECT_EQ(1, OsalFileSeek(file, kOsalFileSeekStart, -1));
  EXPECT_EQ(1, OsalFileSeek(file, kOsalFileSeekEnd, -2049));
  EXPECT_EQ(0, Tell(file));
  // An origin other than start, current and end is refused.
  EXPECT_EQ(1, OsalFileSeek(file, 3, 0));
  EXPECT_EQ(0, OsalFileClose(file));
}

TEST_F(OsalFileTest, SliceNamesThatAreNotValidSlices) {
  const std::string package = Path("base.apk");
  WriteFile(package, Pattern(64));
  // Two numbers: an ordinary path, which does not exist.
  EXPECT_EQ(nullptr, OsalFileOpen(("apk://" + package + ":16").c_str(), kReadBinary, 0));
  // Negative offset or length: refused, no size.
  for (const std::string& name : {SliceName(package, -8, 16), SliceName(package, 8, -16)}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, OsalFileOpen(name.c_str(), kReadBinary, 0));
    EXPECT_EQ(-1, OsalFileGetInfo(name.c_str(), kOsalFileInfoSize));
  }
  // A slice starting beyond the package opens (the first read reaches its end).
  OsalFile* file = OsalFileOpen(SliceName(package, 100, 10).c_str(), kReadBinary, 0);
  ASSERT_NE(nullptr, file);
  char byte = 0;
  // Preset to a value other than 0, so the 0 below proves that the count is written even when
  // nothing was read.
  uint32_t got = 7;
  EXPECT_EQ(kOsalIoEndOfFile, OsalFileRead(file, &byte, 1, &got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(1, OsalFileIsEof(file));
  EXPECT_EQ(0, OsalFileClose(file));
}

TEST_F(OsalFileTest, ModeFlags) {
  struct Case {
    uint32_t mode;
    bool opens;
    bool writes;
    const char* content_after;  // "abc" before, "XY" written
  };
  // Write empties the file even when combined with read; append keeps "abc" and adds to it. The
  // binary flag alone gives no access, so nothing opens.
  const Case cases[] = {
      {kOsalFileModeWrite, true, true, "XY"},
      {kWriteBinary, true, true, "XY"},
      {kOsalFileModeRead | kOsalFileModeWrite | kOsalFileModeBinary, true, true, "XY"},
      {kOsalFileModeAppend, true, true, "abcXY"},
      {kOsalFileModeAppend | kOsalFileModeRead | kOsalFileModeBinary, true, true, "abcXY"},
      {kReadBinary, true, false, "abc"},
      {kOsalFileModeBinary, false, false, "abc"},
      {0, false, false, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = Path("mode.txt");
    // Written anew for each case, because the writing modes change what the next case would find.
    WriteFile(path, "abc");
    OsalFile* file = OsalFileOpen(path.c_str(), c.mode, 0);
    ASSERT_EQ(c.opens, file != nullptr);
    if (file != nullptr) {
      uint32_t written = 0;
      // On a handle opened for reading the write fails at once with a count of 0, rather than
      // later at the close.
      EXPECT_EQ(c.writes ? kOsalIoComplete : kOsalIoError, OsalFileWrite(file, "XY", 2, &written));
      EXPECT_EQ(c.writes ? 2u : 0u, written);
      EXPECT_EQ(0, OsalFileClose(file));
    }
    // Checked after the close, when buffered bytes have reached the file. A mode that opens
    // nothing must leave "abc" untouched.
    EXPECT_EQ(c.content_after, ReadFile(path));
  }
  // Reading a file that is not there opens nothing.
  EXPECT_EQ(nullptr, OsalFileOpen(Path("missing").c_str(), kReadBinary, 0));
}

TEST_F(OsalFileTest, AppendWithReadReadsFromTheStart) {
  const std::string path = Path("log.txt");
  WriteFile(path, "abc");
  OsalFile* file = OsalFileOpen(path.c_str(), kOsalFileModeAppend | kOsalFileModeRead, 0);
  ASSERT_NE(nullptr, file);
  char buffer[3];
  // Append affects writes only: the first read starts at byte 0. The count may be left out by
  // passing null.
  EXPECT_EQ(kOsalIoComplete, OsalFileRead(file, buffer, 3, nullptr));
  EXPECT_EQ("abc", std::string(buffer, 3));
  EXPECT_EQ(0, OsalFileClose(file));
}

TEST_F(OsalFileTest, ReadStatuses) {
  const std::string path = Path("hello.txt");
  WriteFile(path, "hello");
  OsalFile* file = OsalFileOpen(path.c_str(), kReadBinary, 0);
  ASSERT_NE(nullptr, file);
  char buffer[16];
  uint32_t got = 0;
  EXPECT_EQ(kOsalIoComplete, OsalFileRead(file, buffer, 5, &got));
  EXPECT_EQ(5u, got);
  // Reading exactly the 5 bytes there are is complete and does not yet set the end-of-file state;
  // only the next read, which finds nothing, sets it. A loop that waits for the end therefore
  // makes one more read, with 0 bytes.
  EXPECT_EQ(0, OsalFileIsEof(file));
  EXPECT_EQ(kOsalIoEndOfFile, OsalFileRead(file, buffer, 1, &got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(1, OsalFileIsEof(file));
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekStart, 2));
  // The seek makes the file readable again after its end: from position 2 there are 3 bytes,
  // "llo", for a request of 16.
  EXPECT_EQ(kOsalIoEndOfFile, OsalFileRead(file, buffer, sizeof(buffer), &got));
  EXPECT_EQ("llo", std::string(buffer, got));
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekEnd, -1));
  EXPECT_EQ(4, Tell(file));
  EXPECT_EQ(0, OsalFileClose(file));

  // A directory opens for reading but cannot be read.
  file = OsalFileOpen(root_.c_str(), kReadBinary, 0);
  // A successful open is no proof of a regular file; the failure comes with the first read.
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(kOsalIoError, OsalFileRead(file, buffer, 1, &got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(0, OsalFileClose(file));
}

TEST_F(OsalFileTest, OpenCreatesTheDirectoriesOfTheName) {
  const std::string path = Path("a/b/c/file.bin");
  // With 0 as the last argument a missing directory makes the open fail; with 1 the directories a,
  // b and c are made first.
  EXPECT_EQ(nullptr, OsalFileOpen(path.c_str(), kWriteBinary, 0));
  OsalFile* file = OsalFileOpen(path.c_str(), kWriteBinary, 1);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(kOsalIoComplete, OsalFileWrite(file, "data", 4, nullptr));
  // The file is still open when its content is compared, so the bytes must be flushed out of the
  // buffer first.
  EXPECT_EQ(0, OsalFileFlush(file));
  EXPECT_EQ("data", ReadFile(path));
  EXPECT_EQ(0, OsalFileClose(file));

  // A slice name creates the directories of its package file, not of the
  // scheme ("apk:" in the working directory).
  const std::string package = Path("pkg/dir/base.apk");
  file = OsalFileOpen(SliceName(package, 0, 4).c_str(), kWriteBinary, 1);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(0, OsalFileClose(file));
  EXPECT_EQ(1, OsalFileGetInfo(package.c_str(), kOsalFileInfoIsFile));
  EXPECT_EQ(0, OsalFileGetInfo("apk:", kOsalFileInfoIsDirectory));
}

TEST_F(OsalFileTest, InfoKinds) {
  const std::string file = Path("file.bin");
  WriteFile(file, Pattern(1000));
  const std::string missing = Path("missing");
  const std::string slice = SliceName(file, 10, 20);
  struct Case {
    std::string name;
    int kind;
    int64_t expected;
  };
  // For a missing name the yes-or-no kinds answer 0 and the amounts answer -1, so a size of 0
  // still means an empty file. Kinds outside the known ones, here 7 and -1, also answer -1.
  const std::vector<Case> cases = {
      {file, kOsalFileInfoIsFile, 1},         {root_, kOsalFileInfoIsFile, 0},
      {missing, kOsalFileInfoIsFile, 0},      {slice, kOsalFileInfoIsFile, 0},
      {file, kOsalFileInfoIsDirectory, 0},    {root_, kOsalFileInfoIsDirectory, 1},
      {missing, kOsalFileInfoIsDirectory, 0}, {slice, kOsalFileInfoIsDirectory, 0},
      {missing, kOsalFileInfoIsReadable, 0},  {missing, kOsalFileInfoIsWritable, 0},
      {file, kOsalFileInfoSize, 1000},        {slice, kOsalFileInfoSize, 20},
      {missing, kOsalFileInfoSize, -1},       {missing, kOsalFileInfoFreeBytes, -1},
      {missing, kOsalFileInfoUsedBytes, -1},  {file, 7, -1},
      {file, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, OsalFileGetInfo(c.name.c_str(), c.kind)) << c.name << " kind " << c.kind;
  }

  // Only the owner and group bits count.
  struct Permission {
    mode_t mode;
    int64_t readable;
    int64_t writable;
  };
  // The answer comes from the mode bits, not from what the caller may do: 0040 counts as readable
  // through the group bit alone, and 0006 as neither, since its bits are for others.
  const Permission permissions[] = {
      {0600, 1, 1}, {0400, 1, 0}, {0040, 1, 0}, {0020, 0, 1}, {0006, 0, 0}, {0000, 0, 0},
  };
  for (const Permission& p : permissions) {
    ASSERT_EQ(0, chmod(file.c_str(), p.mode));
    EXPECT_EQ(p.readable, OsalFileGetInfo(file.c_str(), kOsalFileInfoIsReadable)) << std::oct << p.mode;
    EXPECT_EQ(p.writable, OsalFileGetInfo(file.c_str(), kOsalFileInfoIsWritable)) << std::oct << p.mode;
  }
  // The table ends with mode 0000, so the file gets ordinary permissions back.
  chmod(file.c_str(), 0600);
}

// /dev is a file system nobody writes to while the test runs, so its counts
// hold still between the two looks.
TEST_F(OsalFileTest, FileSystemSpace) {
  struct statvfs status;
  ASSERT_EQ(0, statvfs("/dev", &status));
  // statvfs counts its blocks in units of f_frsize, so this is the factor that turns them into
  // bytes.
  const int64_t block = static_cast<int64_t>(status.f_frsize);
  // f_bfree includes blocks reserved for the superuser, so free and used bytes add up to the whole
  // file system.
  EXPECT_EQ(static_cast<int64_t>(status.f_bfree) * block, OsalFileGetInfo("/dev", kOsalFileInfoFreeBytes));
  EXPECT_EQ(static_cast<int64_t>(status.f_blocks - status.f_bfree) * block,
            OsalFileGetInfo("/dev", kOsalFileInfoUsedBytes));
  EXPECT_GT(OsalFileGetInfo(root_.c_str(), kOsalFileInfoFreeBytes), 0);
}

// Sizes and positions beyond 2 GiB, on a sparse file.
TEST_F(OsalFileTest, LargeFile) {
  const std::string path = Path("large.bin");
  // 3 x 2^30 + 5 = 3221225477, more than a signed 32-bit number holds. The shift is done in 64
  // bits because it would overflow an int.
  const int64_t size = (int64_t{3} << 30) + 5;
  WriteFile(path, "");
  // Extending an empty file leaves a hole that reads as zeros, so the test does not write 3 GiB.
  ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(size)));
  EXPECT_EQ(size, OsalFileGetInfo(path.c_str(), kOsalFileInfoSize));
  // Append is part of the mode because write without it would empty the file.
  OsalFile* file = OsalFileOpen(path.c_str(), kOsalFileModeRead | kOsalFileModeWrite | kOsalFileModeAppend, 0);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekEnd, 0));
  EXPECT_EQ(size, Tell(file));
  EXPECT_EQ(kOsalIoComplete, OsalFileWrite(file, "Z", 1, nullptr));
  // On a stdio stream a read may not directly follow a write; a flush or a seek has to come
  // between them.
  EXPECT_EQ(0, OsalFileFlush(file));
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekStart, size));
  char byte = 0;
  EXPECT_EQ(kOsalIoComplete, OsalFileRead(file, &byte, 1, nullptr));
  EXPECT_EQ('Z', byte);
  // Reading the "Z" left the position at size + 1, so going back by size ends at 1. An offset cut
  // to 32 bits would land elsewhere.
  EXPECT_EQ(0, OsalFileSeek(file, kOsalFileSeekCurrent, -size));
  EXPECT_EQ(1, Tell(file));
  EXPECT_EQ(0, OsalFileClose(file));
  EXPECT_EQ(size + 1, OsalFileGetInfo(path.c_str(), kOsalFileInfoSize));
}

TEST_F(OsalFileTest, Delete) {
  const std::string path = Path("doomed");
  WriteFile(path, "x");
  EXPECT_EQ(0, OsalFileDelete(path.c_str()));
  EXPECT_EQ(0, OsalFileGetInfo(path.c_str(), kOsalFileInfoIsFile));
  EXPECT_EQ(0, OsalFileDelete(path.c_str()));  // already gone
  EXPECT_EQ(1, OsalFileDelete(root_.c_str()));  // a directory is no file
  WriteFile(path, "x");
  // Here the path cannot be resolved at all, which is an error and not taken for a file that is
  // already gone.
  EXPECT_EQ(1, OsalFileDelete((path + "/inner").c_str()));  // through a file
}

TEST_F(OsalFileTest, CopyDeliversEveryByte) {
  const std::string package = Path("pkg.apk");
  const std::string bytes = Pattern(10000);
  WriteFile(package, bytes);
  WriteFile(Path("empty"), "");
  struct Case {
    std::string source;
    std::string expected;
  };
  // The second slice ends exactly at byte 10000, the package's end, so a full copy that finishes
  // on the last byte must not be reported as cut short.
  const std::vector<Case> cases = {
      {Path("empty"), ""},
      {package, bytes},
      // The last block stops at the slice end, not at a block's size.
      {SliceName(package, 100, 5000), bytes.substr(100, 5000)},
      {SliceName(package, 9000, 1000), bytes.substr(9000, 1000)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Each case gets a directory that does not exist yet, so the copy also has to create its
    // destination's parents.
    const std::string destination = Path("out/" + std::to_string(n++) + "/copy.bin");
    EXPECT_EQ(0, OsalFileCopy(c.source.c_str(), destination.c_str()));
    // Needed for the empty source: an empty string alone might not tell an empty copy from a
    // missing one.
    EXPECT_EQ(1, OsalFileGetInfo(destination.c_str(), kOsalFileInfoIsFile));
    EXPECT_EQ(c.expected, ReadFile(destination));
  }
}

TEST_F(OsalFileTest, CopyReportsEveryFailure) {
  const std::string package = Path("pkg.apk");
  const std::string bytes = Pattern(8192);
  WriteFile(package, bytes);
  ASSERT_EQ(0, mkdir(Path("dir").c_str(), 0755));
  WriteFile(Path("dir/inside"), bytes);
  struct Case {
    const char* what;
    std::string source;
    std::string destination;
  };
  // The slice at 8000 asks for 500 bytes but the package ends at 8192, so only 192 are there, and
  // a short copy counts as a failure. When source and destination are one file, opening the
  // destination for writing would empty the source before it was read.
  const std::vector<Case> cases = {
      {"missing source", Path("missing"), Path("c1")},
      {"destination is a directory", package, Path("dir")},
      {"slice ends beyond its file", SliceName(package, 8000, 500), Path("c2")},
      {"source cannot be read", Path("dir"), Path("c3")},
      {"source and destination are one file", package, package},
      {"slice and its own package", SliceName(package, 0, 100), package},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(1, OsalFileCopy(c.source.c_str(), c.destination.c_str())) << c.what;
  }
  // The refused copies onto the package itself must leave its bytes intact.
  EXPECT_EQ(bytes, ReadFile(package));
}

// A device that refuses every write: the copy's tail is lost when stdio
// flushes it, which the close reports.
TEST_F(OsalFileTest, CopyToAFullDeviceFails) {
  // The device is not present on every system, so the test is skipped rather than failed where it
  // is missing or not writable.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string source = Path("source");
  WriteFile(source, Pattern(100));
  EXPECT_EQ(1, OsalFileCopy(source.c_str(), "/dev/full"));
}

TEST_F(OsalFileTest, DirectoryListing) {
  WriteFile(Path("file.txt"), "x");
  ASSERT_EQ(0, mkdir(Path("sub").c_str(), 0755));
  // A named pipe is neither a regular file nor a directory, which gives the third kind of entry.
  ASSERT_EQ(0, mkfifo(Path("pipe").c_str(), 0600));

  OsalDir* listing = OsalDirOpen(root_.c_str());
  ASSERT_NE(nullptr, listing);
  // A directory is read in no fixed order, so the entries are collected in a set and compared as a
  // whole.
  std::set<std::pair<std::string, int>> entries;
  int kind = -1;
  for (const char* name = OsalDirRead(listing, &kind); name != nullptr; name = OsalDirRead(listing, &kind)) {
    // The name is copied into a std::string here, before the next read is made.
    entries.insert({name, kind});
  }
  // Reading past the end keeps answering null, and the kind may be left out by passing null.
  EXPECT_EQ(nullptr, OsalDirRead(listing, nullptr));
  EXPECT_EQ(0, OsalDirClose(listing));
  // "." and ".." are delivered like other directories, so code that walks a tree has to skip them
  // itself.
  const std::set<std::pair<std::string, int>> expected = {
      {".", kOsalDirEntryDirectory}, {"..", kOsalDirEntryDirectory}, {"file.txt", kOsalDirEntryFile},
      {"sub", kOsalDirEntryDirectory}, {"pipe", kOsalDirEntryOther},
  };
  EXPECT_EQ(expected, entries);

  EXPECT_EQ(nullptr, OsalDirOpen(Path("missing").c_str()));
  EXPECT_EQ(nullptr, OsalDirOpen(Path("file.txt").c_str()));
}

TEST_F(OsalFileTest, DirectoryDelete) {
  ASSERT_EQ(0, mkdir(Path("empty").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("full").c_str(), 0755));
  WriteFile(Path("full/x"), "x");
  EXPECT_EQ(0, OsalDirDelete(Path("empty").c_str()));
  EXPECT_EQ(0, OsalFileGetInfo(Path("empty").c_str(), kOsalFileInfoIsDirectory));
  EXPECT_EQ(1, OsalDirDelete(Path("full").c_str()));
  // A missing directory is a failure, unlike a missing file, for which OsalFileDelete answers 0.
  EXPECT_EQ(1, OsalDirDelete(Path("missing").c_str()));
}

TEST(OsalFileNameMatchTest, ShellPatternsFoldCase) {
  struct Case {
    const char* pattern;
    const char* name;
    int expected;
  };
  // "?" needs exactly one character, so "map?.dat" does not match "map.dat", while "*" also
  // matches an empty name. Case is folded inside a range too: the "B" of "Beta" falls within
  // [a-c].
  const Case cases[] = {
      {"*.dat", "map.DAT", 1}, {"MAP?.dat", "map1.dat", 1}, {"[a-c]*", "Beta", 1},
      {"*.dat", "map.txt", 0}, {"map?.dat", "map.dat", 0},  {"*", "", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, OsalFileNameMatch(c.pattern, c.name)) << c.pattern << " " << c.name;
  }
}

TEST(OsalCurrentDirectoryTest, EndsInASlashAndRespectsTheBufferSize) {
  char expected[4096];
  ASSERT_NE(nullptr, getcwd(expected, sizeof(expected)));
  const std::string with_slash = std::string(expected) + "/";
  char buffer[4096];
  EXPECT_EQ(1, OsalGetCurrentDirectory(buffer, sizeof(buffer)));
  EXPECT_EQ(with_slash, buffer);
  // Exactly enough room for the directory, its "/" and the terminator.
  std::vector<char> exact(with_slash.size() + 1, '#');
  // The size counts the terminator: for "/tmp" the result "/tmp/" has 5 characters and needs 6
  // bytes.
  EXPECT_EQ(1, OsalGetCurrentDirectory(exact.data(), static_cast<uint32_t>(exact.size())));
  EXPECT_EQ(with_slash, exact.data());
  std::vector<char> short_by_one(with_slash.size(), '#');
  // Without room for the terminator the call answers 0 instead of delivering a shortened path.
  EXPECT_EQ(0, OsalGetCurrentDirectory(short_by_one.data(), static_cast<uint32_t>(short_by_one.size())));
}

}  // namespace

/*
 * Covers writing a file with a checksum read-back, reading a package's name, decoding
 * little-endian numbers and unpacking flag images from a package. The tests work on real files in
 * a scratch directory and build their packages with EpaWriter. For the writer the order is
 * Prepare, then WriteWithCrcCheck for the data, then Finish; the flag tests create the target
 * directory before they extract into it.
 */
#include "src/util/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/epa_writer.h"
#include "tools/harness/scratch_dir.h"

namespace kj8 {
namespace util {
namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True for directories as well, which the extraction test uses to look for unwanted ones.
bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class FileOperationsTest : public libqeld::memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    // Done before the base class takes the memory manager down.
    ReleaseFileWriter();
    MemoryManagerFixture::TearDown();
  }
  harness::ScratchDir dir_{"kj8_util_"};
};

TEST_F(FileOperationsTest, ReadBackFailureWritesTheErrorLineAndReturnsTheCode) {
  // Appending reads back from the file's start; once the file is cut behind
  // the verify stream's position, the read-back runs past the end.
  const std::string path = dir_.File("download.bin");
  VerifiedFileWriter writer;
  ASSERT_TRUE(writer.Prepare(path.c_str(), true, true));
  const std::vector<uint8_t> chunk = Bytes("0123456789");
  // The read-back starts at the beginning of the file, which was empty, so it sees the same ten
  // bytes and the checksums agree. The verify stream now stands at offset 10.
  EXPECT_EQ(static_cast<int32_t>(UpdateCrc(chunk.data(), 10, 0)), writer.WriteWithCrcCheck(chunk.data(), 10, 0));
  ASSERT_EQ(0, truncate(path.c_str(), 0));
  platform::android::LogCapture log;
  // After the cut, the five appended bytes end at offset 5, before the verify stream's 10, so
  // there is nothing left to read. The error code comes back through the same integer that
  // otherwise carries the checksum.
  EXPECT_EQ(libqeld::kErrEndOfStream, writer.WriteWithCrcCheck(chunk.data(), 5, 0));
  // The message is compared as a whole, including the number in it, so a change to its wording or
  // position in the source shows up here.
  EXPECT_NE(std::string::npos,
            log.Texts().find("Error [error_ck] at \"src/util/file_operations\":92 in writeWithCrcCheck\n"))
      << log.Texts();
  writer.Finish();
}

TEST_F(FileOperationsTest, PrepareWhileAFileIsOpenStartsTheNewFile) {
  VerifiedFileWriter writer;
  const std::string first = dir_.File("first.bin");
  const std::string second = dir_.File("second.bin");
  ASSERT_TRUE(writer.Prepare(first.c_str(), false, true));
  const std::vector<uint8_t> a = Bytes("aaaa");
  writer.WriteWithCrcCheck(a.data(), 4, 0);
  // No Finish comes before this second Prepare. The first file has to keep its four bytes, and the
  // new bytes must go to the second file only.
  ASSERT_TRUE(writer.Prepare(second.c_str(), false, true));
  const std::vector<uint8_t> b = Bytes("bb");
  EXPECT_EQ(static_cast<int32_t>(UpdateCrc(b.data(), 2, 0)), writer.WriteWithCrcCheck(b.data(), 2, 0));
  writer.Finish();
  EXPECT_EQ("aaaa", ReadFile(first));
  EXPECT_EQ("bb", ReadFile(second));
}

TEST_F(FileOperationsTest, SkuReaderAndLittleEndian) {
  formats::EpaWriter archive;
  archive.SetName("SKU-VOICE-PT");
  archive.AddEntry("a", {1, 2, 3});
  const std::string good = dir_.File("voice.epa");
  ASSERT_TRUE(archive.WriteFile(good));
  EXPECT_STREQ("SKU-VOICE-PT", ReadSku(good.c_str()).GetText());

  std::vector<uint8_t> bytes = archive.Build();
  // One flipped bit in the last byte is enough to have the package refused. The result is then the
  // same empty text as for a missing file.
  bytes.back() ^= 1;
  const std::string bad = dir_.File("bad.epa");
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_STREQ("", ReadSku(bad.c_str()).GetText());
  EXPECT_STREQ("", ReadSku(dir_.File("missing.epa").c_str()).GetText());

  // The lowest byte comes first. The top byte, 0xF2, has its high bit set, which checks that the
  // result stays unsigned.
  const uint8_t le[4] = {0x78, 0x56, 0x34, 0xF2};
  EXPECT_EQ(0xF2345678u, ReadLittleEndian32(le));
}

struct FlagCase {
  const char* name;
  bool directory_slash;  // target directory given with a trailing "/"
  std::vector<std::string> entries;
  std::vector<std::string> written;  // files expected below the directory
  bool result;
};

class FlagExtractionTest : public FileOperationsTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagExtractionTest, WritesFlagEntriesInsideTheDirectoryOnly) {
  const FlagCase& c = GetParam();
  formats::EpaWriter archive;
  archive.SetName("resources");
  for (const std::string& entry : c.entries) archive.AddEntry(entry, Bytes("png:" + entry));
  // An entry outside flags/ goes into each package, to show that it is passed over.
  archive.AddEntry("textures/road.png", Bytes("texture"));
  const std::string package = dir_.File("res.epa");
  ASSERT_TRUE(archive.WriteFile(package));
  const std::string target = dir_.File("out");
  ASSERT_EQ(0, mkdir(target.c_str(), 0700));
  ASSERT_EQ(c.result, ExtractFlags(package.c_str(), (target + (c.directory_slash ? "/" : "")).c_str(), true));
  // The "flags/" prefix is dropped and the rest is kept below the target: flags/1/flag_1_2.png
  // becomes out/1/flag_1_2.png.
  for (const std::string& file : c.written) {
    EXPECT_TRUE(Exists(target + "/" + file)) << file;
  }
  EXPECT_FALSE(Exists(target + "/textures"));
  // This is where flags/../escaped.png would land if its ".." were followed from the target
  // directory.
  EXPECT_FALSE(Exists(dir_.File("escaped.png")));
  EXPECT_FALSE(Exists(dir_.File("flags")));
}

// A refused entry does not undo the others: "dot-dot last" succeeds with one file written, while
// cases with nothing but refused entries return false. The explicit length 12 keeps the zero byte
// inside the name; without it the string would stop after "flags/x".
INSTANTIATE_TEST_SUITE_P(
    Cases, FlagExtractionTest,
    ::testing::Values(
        FlagCase{"nested", false, {"flags/1/flag_1_2.png", "flags/3/flag_3_4.png"},
                 {"1/flag_1_2.png", "3/flag_3_4.png"}, true},
        FlagCase{"slash", true, {"flags/7/flag_7_0.png"}, {"7/flag_7_0.png"}, true},
        FlagCase{"dot-dot", false, {"flags/../escaped.png"}, {}, false},
        FlagCase{"dot-dot last", false, {"flags/1/a.png", "flags/../../escaped.png"}, {"1/a.png"}, true},
        FlagCase{"bare flags", false, {"flags", "flags/"}, {}, false},
        FlagCase{"nul", false, {std::string("flags/x\0.png", 12)}, {}, false}),
    [](const ::testing::TestParamInfo<FlagCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        // Test names may hold only letters, digits and underscores, so "dot-dot last" becomes
        // dot_dot_last. The cast is needed because isalnum is undefined for negative values.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(FileOperationsTest, FlagExtractionKeepsExistingFilesWithoutOverwrite) {
  formats::EpaWriter archive;
  archive.AddEntry("flags/1/a.png", Bytes("new"));
  const std::string package = dir_.File("res.epa");
  ASSERT_TRUE(archive.WriteFile(package));
  const std::string target = dir_.File("out");
  ASSERT_EQ(0, mkdir(target.c_str(), 0700));
  ASSERT_EQ(0, mkdir((target + "/1").c_str(), 0700));
  // The temporary stream is closed at the end of this statement, so "old" is on disk before the
  // extraction starts.
  std::ofstream(target + "/1/a.png") << "old";
  // Keeping an existing file counts as success, and so does finding the subdirectory already
  // there.
  EXPECT_TRUE(ExtractFlags(package.c_str(), target.c_str(), false));
  EXPECT_EQ("old", ReadFile(target + "/1/a.png"));
  EXPECT_TRUE(ExtractFlags(package.c_str(), target.c_str(), true));
  EXPECT_EQ("new", ReadFile(target + "/1/a.png"));
  EXPECT_FALSE(ExtractFlags(dir_.File("missing.epa").c_str(), target.c_str(), true));
}

}  // namespace
}  // namespace util
}  // namespace kj8

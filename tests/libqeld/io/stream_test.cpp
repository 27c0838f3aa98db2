// File, shared-file, memory and file output streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/io/data_cache.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/file_ostream.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/shared_file_istream.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/io_test_files.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace io {
namespace {

using testing::PatternByte;
using testing::TempDir;

// Provides a temporary directory with a file whose byte at offset n is PatternByte(n), so a test
// can tell from a byte's value which part of the file was read.
class FileStreamTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the streams in these tests get their memory from the
    // manager it provides.
    MemoryManagerFixture::SetUp();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on path_
    // without checking it.
    ASSERT_FALSE(dir_.Path().empty());
    path_ = dir_.WritePattern("pattern.bin", kFileSize);
    ASSERT_FALSE(path_.empty());
  }

  static constexpr uint32_t kFileSize = 3000;
  TempDir dir_;
  std::string path_;
};

TEST_F(FileStreamTest, OpenTwiceKeepsTheOpenFile) {
  FileIStream stream;
  ASSERT_EQ(kErrNone, stream.Open(path_.c_str(), kFileModeReadBinary, 0));
  // The second file differs in path, base offset and size, so the three checks below would each
  // reveal a stream that had switched to it.
  const std::string other = dir_.WritePattern("other.bin", 10);
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrAlreadyOpen, stream.Open(other.c_str(), kFileModeReadBinary, 5));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [kErrAlreadyOpen] at \"libqeld/io/file_istream\":"));
  EXPECT_EQ(path_, stream.GetPath());
  EXPECT_EQ(0u, stream.GetBaseOffset());
  uint32_t size = 0;
  ASSERT_EQ(kErrNone, stream.Size(&size));
  EXPECT_EQ(kFileSize, size);
}

TEST_F(FileStreamTest, OpenOfMissingFileIsNotFound) {
  FileIStream stream;
  platform::android::LogCapture capture;
  // The temporary string lives until the end of the full expression, so the pointer from c_str()
  // stays valid throughout Open.
  EXPECT_EQ(kErrNotFound, stream.Open((dir_.Path() + "/missing.bin").c_str(), kFileModeReadBinary, 0));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [kErrNotFound] at \"libqeld/io/file_istream\":"));
  EXPECT_FALSE(stream.IsOpen());
  // A stream that is not open gives an empty string as its path and not null, which EXPECT_STREQ
  // would tell apart.
  EXPECT_STREQ("", stream.GetPath());
}

// Stream position 0 lies base offset bytes into the file, or into the slice.
TEST_F(FileStreamTest, BaseOffsetsOfFilesAndSlices) {
  // first_file_byte is the offset in the whole file where position 0 must land; size is what Size
  // must report once the base offset is taken off.
  struct Case {
    std::string name;
    uint32_t base_offset;
    uint32_t first_file_byte;
    uint32_t size;
  };
  // The name carries the slice as start and length: 1000 bytes from file byte 200, so the slice
  // ends well before the file's 3000 bytes do.
  const std::string slice = "apk://" + path_ + ":200:1000";
  // In the last case both offsets add up: position 0 is file byte 200 + 100 = 300, and 1000 - 100
  // = 900 bytes remain.
  const std::vector<Case> cases = {
      {path_, 0, 0, kFileSize},
      {path_, 100, 100, kFileSize - 100},
      {slice, 0, 200, 1000},
      {slice, 100, 300, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " base " + std::to_string(c.base_offset));
    // A new stream for each case, because Open refuses a stream that is already open.
    FileIStream stream;
    ASSERT_EQ(kErrNone, stream.Open(c.name.c_str(), kFileModeReadBinary, c.base_offset));
    // Preset to a wrong value, so that the 0 expected below must have been written by Tell.
    uint32_t position = 99;
    ASSERT_EQ(kErrNone, stream.Tell(&position));
    EXPECT_EQ(0u, position);
    uint8_t byte = 0;
    ASSERT_EQ(kErrNone, stream.ReadByte(&byte));
    EXPECT_EQ(PatternByte(c.first_file_byte), byte);
    // Seek is absolute and Skip relative: 50, then one byte read makes 51, then 9 skipped makes
    // 60.
    ASSERT_EQ(kErrNone, stream.Seek(50));
    ASSERT_EQ(kErrNone, stream.ReadByte(&byte));
    EXPECT_EQ(PatternByte(c.first_file_byte + 50), byte);
    ASSERT_EQ(kErrNone, stream.Skip(9));
    ASSERT_EQ(kErrNone, stream.Tell(&position));
    EXPECT_EQ(60u, position);
    uint32_t size = 0;
    ASSERT_EQ(kErrNone, stream.Size(&size));
    EXPECT_EQ(c.size, size);
    // A short read at the end: end of stream with the count actually read.
    ASSERT_EQ(kErrNone, stream.Seek(c.size - 4));
    uint8_t buffer[10] = {};
    uint32_t read = 0;
    // Only 4 of the 10 bytes are left. For a slice the file itself goes on, so the end must be
    // that of the slice: in the last case buffer[3] is file byte 300 + 900 - 1 = 1199.
    EXPECT_EQ(kErrEndOfStream, stream.ReadBytes(buffer, 10, &read));
    EXPECT_EQ(4u, read);
    EXPECT_EQ(PatternByte(c.first_file_byte + c.size - 1), buffer[3]);
  }
}

TEST_F(FileStreamTest, ReadBytesAndGetByte) {
  FileIStream stream;
  ASSERT_EQ(kErrNone, stream.Open(path_.c_str(), kFileModeReadBinary, 0));
  ASSERT_EQ(kErrNone, stream.Seek(1000));
  uint8_t first = 0;
  uint8_t second = 0;
  // GetByte looks at the next byte without consuming it: two calls give the same value, and the
  // position stays at 1000.
  ASSERT_EQ(kErrNone, stream.GetByte(&first));
  ASSERT_EQ(kErrNone, stream.GetByte(&second));
  EXPECT_EQ(PatternByte(1000), first);
  EXPECT_EQ(first, second);
  uint32_t position = 0;
  ASSERT_EQ(kErrNone, stream.Tell(&position));
  EXPECT_EQ(1000u, position);
  std::vector<uint8_t> buffer(1500);
  uint32_t read = 0;
  ASSERT_EQ(kErrNone, stream.ReadBytes(buffer.data(), 1500, &read));
  EXPECT_EQ(1500u, read);
  // ASSERT stops at the first wrong byte, where EXPECT could print up to 1500 failures.
  for (uint32_t i = 0; i < 1500; ++i) ASSERT_EQ(PatternByte(1000 + i), buffer[i]) << i;
  // The position is now 2500 of 3000, so the end has not been reached.
  EXPECT_EQ(0, stream.IsEndOfStream());
  // At the end: GetByte and ReadByte report the end, with an error line.
  ASSERT_EQ(kErrNone, stream.Seek(kFileSize));
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrEndOfStream, stream.GetByte(&first));
  EXPECT_EQ(kErrEndOfStream, stream.ReadByte(&first));
  EXPECT_NE(std::string::npos, capture.Texts().find("\"libqeld/io/file_istream\":"));
  // Asked after the failed reads, so this does not settle whether a Seek to the end is enough by
  // itself to set the state.
  EXPECT_EQ(1, stream.IsEndOfStream());
}

// A closed stream answers every read with an error instead of touching a
// null handle.
TEST_F(FileStreamTest, ClosedStreamRefusesReads) {
  FileIStream stream;
  ASSERT_EQ(kErrNone, stream.Open(path_.c_str(), kFileModeReadBinary, 0));
  stream.Close();
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_STREQ("", stream.GetPath());
  uint8_t byte = 0;
  uint32_t value = 0;
  // The list includes calls that would move little or nothing, such as Skip(1) and Seek(0): the
  // check for an open file comes before any look at the arguments' effect.
  EXPECT_EQ(kErrBadStream, stream.GetByte(&byte));
  EXPECT_EQ(kErrBadStream, stream.ReadByte(&byte));
  EXPECT_EQ(kErrBadStream, stream.Skip(1));
  EXPECT_EQ(kErrBadStream, stream.ReadBytes(&byte, 1, &value));
  EXPECT_EQ(kErrBadStream, stream.Seek(0));
  EXPECT_EQ(kErrBadStream, stream.Tell(&value));
  EXPECT_EQ(kErrBadStream, stream.Size(&value));
  // Open again after Close.
  EXPECT_EQ(kErrNone, stream.Open(path_.c_str(), kFileModeReadBinary, 0));
}

TEST_F(FileStreamTest, TranslatesPlatformStatuses) {
  EXPECT_EQ(kErrNone, TranslateFileStatus(0));
  EXPECT_EQ(kErrBadStream, TranslateFileStatus(1));
  EXPECT_EQ(kErrEndOfStream, TranslateFileStatus(2));
  // 3 and -1 lie just outside the statuses 0 to 2 that have their own meaning; both end up as
  // kErrGeneral.
  EXPECT_EQ(kErrGeneral, TranslateFileStatus(3));
  EXPECT_EQ(kErrGeneral, TranslateFileStatus(-1));
}

TEST_F(FileStreamTest, SharedFileKeepsReadingAfterCloseAndOpensOnce) {
  SharedFileIStream stream;
  ASSERT_EQ(kErrNone, stream.Open(path_.c_str(), kFileModeReadBinary, 10));
  EXPECT_EQ(SharedFileIStream::kNoFileId, stream.GetFileId());  // no data cache
  // For a shared file, Close does not end reading: the byte read next is file byte 10, that is
  // position 0 behind the base offset of 10.
  stream.Close();
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, stream.ReadByte(&byte));
  EXPECT_EQ(PatternByte(10), byte);
  // The read depends on the position that the seek sets, so the two calls are held together under
  // the lock.
  stream.Lock();
  ASSERT_EQ(kErrNone, stream.Seek(20));
  ASSERT_EQ(kErrNone, stream.ReadByte(&byte));
  stream.Unlock();
  // Position 20 plus the base offset of 10.
  EXPECT_EQ(PatternByte(30), byte);
  platform::android::LogCapture capture;
  // Unlike a FileIStream, a shared file cannot be opened a second time, even after Close.
  EXPECT_EQ(kErrAlreadyConstructed, stream.Open(path_.c_str(), kFileModeReadBinary, 0));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Error [kErrAlreadyConstructed] at \"libqeld/io/shared_file_istream\":"));
}

TEST_F(FileStreamTest, SharedFilesTakeAndGiveBackFileIds) {
  // The cache must be constructed before the streams are opened, because a stream opened without
  // one gets kNoFileId, as the test above shows. Declared first, it is also destroyed last.
  DataCache cache;
  ASSERT_EQ(kErrNone, cache.Construct());
  SharedFileIStream first;
  SharedFileIStream second;
  ASSERT_EQ(kErrNone, first.Open(path_.c_str(), kFileModeReadBinary, 0));
  ASSERT_EQ(kErrNone, second.Open(path_.c_str(), kFileModeReadBinary, 0));
  // Ids count up from 0 and belong to the stream and not to the path: two streams on the same file
  // get different ones.
  EXPECT_EQ(0, first.GetFileId());
  EXPECT_EQ(1, second.GetFileId());
  first.Close();
  EXPECT_EQ(SharedFileIStream::kNoFileId, first.GetFileId());
  second.Close();
  // A failed open holds no id.
  SharedFileIStream missing;
  EXPECT_EQ(kErrNotFound, missing.Open((dir_.Path() + "/missing").c_str(), kFileModeReadBinary, 0));
  EXPECT_EQ(SharedFileIStream::kNoFileId, missing.GetFileId());
}

TEST_F(FileStreamTest, FileOutputStreamWritesPositionsAndSizes) {
  const std::string path = dir_.Path() + "/out.bin";
  {
    // The inner block ends the writer's life before the file is opened for reading.
    FileOStream out;
    // The last two arguments are the base offset and the flag that asks for missing directories to
    // be created. The directory exists here, so the flag has nothing to do.
    ASSERT_EQ(kErrNone, out.Open(path.c_str(), kFileModeWriteBinary, 0, 1));
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t written = 0;
    ASSERT_EQ(kErrNone, out.WriteBytes(bytes, 8, &written));
    EXPECT_EQ(8u, written);
    // The write at position 2 moves on to 3, Skip(2) to 5, and the second write fills position 5
    // and ends at 6.
    ASSERT_EQ(kErrNone, out.Seek(2));
    ASSERT_EQ(kErrNone, out.WriteByte(0xAA));
    ASSERT_EQ(kErrNone, out.Skip(2));
    ASSERT_EQ(kErrNone, out.WriteByte(0xBB));
    uint32_t position = 0;
    ASSERT_EQ(kErrNone, out.Tell(&position));
    EXPECT_EQ(6u, position);
    EXPECT_EQ(kErrNotSupported, out.Reserved());
    // Flushed first, so that the size asked for next does not depend on bytes still buffered.
    ASSERT_EQ(kErrNone, out.Flush());
    uint32_t size = 0;
    ASSERT_EQ(kErrNone, out.Size(&size));
    // The later writes fell inside the first eight bytes, so the file did not grow.
    EXPECT_EQ(8u, size);
  }
  FileIStream in;
  ASSERT_EQ(kErrNone, in.Open(path.c_str(), kFileModeReadBinary, 0));
  uint8_t buffer[8] = {};
  uint32_t read = 0;
  ASSERT_EQ(kErrNone, in.ReadBytes(buffer, 8, &read));
  // Bytes passed over by Skip keep their values: 4 and 5 survive between the two overwritten
  // positions.
  const std::vector<uint8_t> expected = {1, 2, 0xAA, 4, 5, 0xBB, 7, 8};
  EXPECT_EQ(expected, std::vector<uint8_t>(buffer, buffer + 8));

  // Base offset 4: position 0 is file byte 4. Opening again closes the first
  // handle (the leak checker would see a lost one).
  const std::string offset_path = dir_.Path() + "/offset.bin";
  FileOStream out;
  ASSERT_EQ(kErrNone, out.Open(offset_path.c_str(), kFileModeWriteBinary, 4, 0));
  ASSERT_EQ(kErrNone, out.Open(offset_path.c_str(), kFileModeWriteBinary, 4, 0));
  const uint8_t tail[] = {0xCC, 0xDD};
  // The count of bytes written is optional; null is accepted for it.
  ASSERT_EQ(kErrNone, out.WriteBytes(tail, 2, nullptr));
  ASSERT_EQ(kErrNone, out.Flush());
  uint32_t size = 0;
  ASSERT_EQ(kErrNone, out.Size(&size));
  // Size leaves out the base offset: the data ends at file byte 6, and 6 - 4 = 2.
  EXPECT_EQ(2u, size);
  out.Close();
  FileIStream offset_in;
  // Reading with the same base offset finds the first written byte at position 0. What the four
  // bytes before it hold is not checked.
  ASSERT_EQ(kErrNone, offset_in.Open(offset_path.c_str(), kFileModeReadBinary, 4));
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, offset_in.ReadByte(&byte));
  EXPECT_EQ(0xCC, byte);

  // Directories are created on request; without the flag a missing
  // directory is not found.
  FileOStream nested;
  EXPECT_EQ(kErrNotFound, nested.Open((dir_.Path() + "/sub/x.bin").c_str(), kFileModeWriteBinary, 0, 0));
  // An output stream that was never opened gives the same error as a closed input stream.
  FileOStream closed;
  EXPECT_EQ(kErrBadStream, closed.WriteByte(1));
  EXPECT_EQ(kErrBadStream, closed.Flush());
}

class MemoryStreamTest : public memory::testing::MemoryManagerFixture {};

TEST_F(MemoryStreamTest, ConstructRefusesEmptyBuffers) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  MemoryIStream stream;
  platform::android::LogCapture capture;
  // The size and the pointer are each wrong on their own here, so both checks are exercised.
  EXPECT_EQ(kErrArgument, stream.Construct(bytes, 0));
  EXPECT_EQ(kErrArgument, stream.Construct(nullptr, 4));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [kErrArgument] at \"libqeld/io/memory_istream\":"));
  // After the refusals the stream is still usable as an empty one: size 0, and a read reports the
  // end of the stream, not a bad stream.
  uint32_t size = 9;
  ASSERT_EQ(kErrNone, stream.Size(&size));
  EXPECT_EQ(0u, size);
  uint8_t byte = 0;
  EXPECT_EQ(kErrEndOfStream, stream.ReadByte(&byte));
}

TEST_F(MemoryStreamTest, SeekWithinAndBeyondTheBuffer) {
  const uint8_t bytes[4] = {10, 20, 30, 40};
  MemoryIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(bytes, 4));
  ASSERT_EQ(kErrNone, stream.Seek(3));
  platform::android::LogCapture capture;
  // The last valid target is the last byte, 3. The position equal to the size is refused here,
  // although Skip can reach it and a FileIStream can seek to it.
  EXPECT_EQ(kErrEndOfStream, stream.Seek(4));
  const std::vector<platform::android::LogRecord> records = capture.Records();
  // Must be an ASSERT, since the next lines index into the records.
  ASSERT_EQ(3u, records.size());
  // find() returning 0 means that the record begins with this text.
  EXPECT_EQ(0u, records[0].text.find("Error [kErrEndOfStream] at \"libqeld/io/memory_istream\":"));
  EXPECT_EQ("Seek", records[1].text);
  uint32_t position = 0;
  ASSERT_EQ(kErrNone, stream.Tell(&position));
  // A refused Seek leaves the position where it was.
  EXPECT_EQ(3u, position);
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, stream.GetByte(&byte));
  EXPECT_EQ(40, byte);
}

// Reads never pass the end of the buffer: they deliver what is left.
TEST_F(MemoryStreamTest, ReadsAreBoundedByTheBuffer) {
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  // result and read are the expected outcome; the expected end position follows as start + read,
  // for ReadBytes and Skip alike.
  struct Case {
    const char* what;
    uint32_t start;
    uint32_t count;
    ErrorType result;
    uint32_t read;
  };
  // In "huge", 1 + UINT32_MAX wraps to 0 in 32 bits, so a limit check that adds start and count
  // would let it through; the right answer is the 5 bytes left. "nothing" shows that a count of 0
  // is no error.
  const Case cases[] = {
      {"all", 0, 6, kErrNone, 6},     {"tail", 4, 2, kErrNone, 2},
      {"past end", 4, 5, kErrEndOfStream, 2}, {"huge", 1, UINT32_MAX, kErrEndOfStream, 5},
      {"nothing", 5, 0, kErrNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryIStream stream;
    ASSERT_EQ(kErrNone, stream.Construct(bytes, 6));
    ASSERT_EQ(kErrNone, stream.Seek(c.start));
    uint8_t buffer[8] = {};
    // Preset to 99, so the "nothing" case passes only if ReadBytes really stores 0.
    uint32_t read = 99;
    const uint32_t count = c.count;
    // An unbounded read would overrun `buffer` (the address sanitizer
    // reports it).
    EXPECT_EQ(c.result, stream.ReadBytes(buffer, count, &read));
    EXPECT_EQ(c.read, read);
    for (uint32_t i = 0; i < read; ++i) EXPECT_EQ(bytes[c.start + i], buffer[i]);
    uint32_t position = 0;
    ASSERT_EQ(kErrNone, stream.Tell(&position));
    EXPECT_EQ(c.start + c.read, position);

    // Skip the same way from the same start.
    ASSERT_EQ(kErrNone, stream.Seek(c.start));
    // Skipping too far reports the end but still moves there: from 4, a skip of 5 stops at 6.
    EXPECT_EQ(c.result, stream.Skip(count));
    ASSERT_EQ(kErrNone, stream.Tell(&position));
    EXPECT_EQ(c.start + c.read, position);
  }
  MemoryIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(bytes, 6));
  // Skipping exactly to the end succeeds; only the next attempt to get a byte fails.
  ASSERT_EQ(kErrNone, stream.Skip(6));
  // The preset value must survive both calls: a failed read leaves the caller's byte alone.
  uint8_t byte = 77;
  EXPECT_EQ(kErrEndOfStream, stream.GetByte(&byte));
  EXPECT_EQ(kErrEndOfStream, stream.ReadByte(&byte));
  EXPECT_EQ(77, byte);
}

// Streams are allocated through the memory manager and freed through their
// interface.
TEST_F(MemoryStreamTest, DeletedThroughInterfaceReturnsItsMemory) {
  const uint32_t before = manager()->GetHeapUse();
  // Held by its interface type on purpose: the delete below reaches the derived class, and the
  // operator delete that matches its allocation, only through a virtual destructor.
  IStreamInterface* stream = new MemoryIStream();
  ASSERT_NE(nullptr, stream);
  EXPECT_GT(manager()->GetHeapUse(), before);
  delete stream;
  EXPECT_EQ(before, manager()->GetHeapUse());
}

}  // namespace
}  // namespace io
}  // namespace libqeld

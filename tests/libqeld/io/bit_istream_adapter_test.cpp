// The bit input adapter against bit layouts written by the test kit's bit
// output stream, over memory streams and a file stream.
#include "libqeld/io/bit_istream_adapter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "libqeld/io/file_istream.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tests/libqeld/io/io_test_files.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace libqeld {
namespace io {
namespace {

using testing::CoderTest;

// Reads known bit layouts through the adapter and checks values, error codes and both positions:
// TellBits counts bits, and Tell gives the byte that holds the next bit. Most inputs are memory
// streams from the fixture, built from literal bytes or from the kit's writer, and one is a file.
// The adapter takes bytes from its source ahead of the bits it hands out. The long test near the
// end therefore logs the source's loads and looks at where the source stands once the adapter is
// destroyed.
class BitIStreamAdapterTest : public CoderTest {};

TEST_F(BitIStreamAdapterTest, ReadsBitsMostSignificantFirst) {
  // 0xB4 is 10110100: the first three bits, 101, give 5 and the other five, 10100, give 20.
  BitIStreamAdapter bits(Input({0xB4, 0x00}));
  uint32_t first = 0;
  uint32_t second = 0;
  ASSERT_EQ(kErrNone, bits.ReadBits(&first, 3));
  ASSERT_EQ(kErrNone, bits.ReadBits(&second, 5));
  EXPECT_EQ(5u, first);
  EXPECT_EQ(20u, second);
  uint64_t position = 0;
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(8u, position);
}

TEST_F(BitIStreamAdapterTest, ReadsBackTablesOfFieldsAtEveryAlignment) {
  struct Field {
    uint32_t value;
    uint32_t width;
  };
  // The zero-width entry must read as 0 and move nothing, or the 17-bit field after it would come
  // out shifted.
  const std::vector<Field> fields = {
      {1, 1},           {0, 1},          {5, 3},      {0x1F, 5},        {0xAB, 8},        {0x3FF, 10},
      {0, 0},           {0x12345, 17},   {0x7F, 7},   {0xFFFFFFFFu, 32}, {0x80000001u, 32}, {0, 32},
      {0xDEADBEEF, 32}, {0x1ABCDEF, 25}, {0x2, 2},    {0xFFFF, 16},     {0x1, 9},         {0x55, 7},
  };
  // Start at every bit offset, so every field straddles bytes somewhere.
  for (uint32_t lead = 0; lead < 8; ++lead) {
    formats::BitOStream out;
    formats::CodeWriter writer(&out);
    writer.Bits(0, lead);
    for (const Field& field : fields) writer.Bits(field.value, field.width);
    ASSERT_EQ(kErrNone, writer.Status());
    out.AlignToByte();
    BitIStreamAdapter bits(Input(out.Bytes()));
    ASSERT_EQ(kErrNone, bits.SkipBits(lead));
    for (const Field& field : fields) {
      // A filler with high bits set shows that a read replaces the whole variable, also for narrow
      // fields and for width 0.
      uint32_t value = 0xCCCCCCCC;
      ASSERT_EQ(kErrNone, bits.ReadBits(&value, field.width)) << "lead " << lead << " width " << field.width;
      EXPECT_EQ(field.value, value) << "lead " << lead << " width " << field.width;
    }
  }
}

TEST_F(BitIStreamAdapterTest, ThirtyTwoBitsAtOffsetFiveSpanFiveBytes) {
  formats::BitOStream out;
  // 5 + 32 + 3 bits make exactly five bytes. The middle field covers bits 5 to 36, so it needs
  // bits from all five, more than one 32-bit word of input.
  formats::CodeWriter(&out).Bits(0x15, 5).Bits(0x89ABCDEF, 32).Bits(0x3, 3);
  BitIStreamAdapter bits(Input(out.Bytes()));
  uint32_t value = 0;
  ASSERT_EQ(kErrNone, bits.SkipBits(5));
  ASSERT_EQ(kErrNone, bits.ReadBits(&value, 32));
  EXPECT_EQ(0x89ABCDEFu, value);
  uint64_t position = 0;
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(37u, position);
  uint32_t byte_position = 0;
  // The byte position rounds down: bit 37 lies in byte 4, with five of its bits already read.
  ASSERT_EQ(kErrNone, bits.Tell(&byte_position));
  EXPECT_EQ(4u, byte_position);
}

TEST_F(BitIStreamAdapterTest, EightBitsConsumeExactlyOneByte) {
  BitIStreamAdapter bits(Input({0xA5, 0x3C}));
  uint8_t expected[8] = {1, 0, 1, 0, 0, 1, 0, 1};
  for (uint8_t want : expected) {
    // 9 is not a bit value, so a read that stored nothing would show.
    uint8_t bit = 9;
    ASSERT_EQ(kErrNone, bits.ReadBit(&bit));
    EXPECT_EQ(want, bit);
  }
  uint32_t position = 0;
  ASSERT_EQ(kErrNone, bits.Tell(&position));
  EXPECT_EQ(1u, position);
  uint64_t bit_position = 0;
  ASSERT_EQ(kErrNone, bits.TellBits(&bit_position));
  EXPECT_EQ(8u, bit_position);
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, bits.ReadByte(&byte));
  EXPECT_EQ(0x3C, byte);
}

TEST_F(BitIStreamAdapterTest, SkipSeekAndAlign) {
  BitIStreamAdapter bits(Input({0xE6, 0x5A, 0xF0}));
  uint32_t value = 0;
  ASSERT_EQ(kErrNone, bits.SkipBits(3));
  ASSERT_EQ(kErrNone, bits.ReadBits(&value, 5));
  // 0xE6 is 11100110, so after three skipped bits the last five, 00110, give 6.
  EXPECT_EQ(0xE6u & 0x1F, value);

  // Bit 13 is bit 5 of byte 1. The three bits left in 0x5A are 010, which reads as 2 and ends at
  // bit 16, a byte boundary.
  ASSERT_EQ(kErrNone, bits.SeekBits(13));
  uint64_t position = 0;
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(13u, position);
  uint32_t byte_position = 0;
  ASSERT_EQ(kErrNone, bits.Tell(&byte_position));
  EXPECT_EQ(1u, byte_position);
  ASSERT_EQ(kErrNone, bits.ReadBits(&value, 3));
  EXPECT_EQ(0x5Au & 0x7, value);

  // At offset 0 alignment does not move; at offset 3 it moves to the next byte.
  ASSERT_EQ(kErrNone, bits.AlignToByte());
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(16u, position);
  // Seek counts bytes where SeekBits counts bits, and it also clears the offset within the byte.
  ASSERT_EQ(kErrNone, bits.Seek(0));
  ASSERT_EQ(kErrNone, bits.SkipBits(3));
  ASSERT_EQ(kErrNone, bits.AlignToByte());
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(8u, position);
  uint64_t size = 0;
  ASSERT_EQ(kErrNone, bits.SizeBits(&size));
  EXPECT_EQ(24u, size);
}

TEST_F(BitIStreamAdapterTest, BytesAtABitOffset) {
  // 3 bits, then the bytes 12 34 56 shifted by three bits.
  formats::BitOStream out;
  // The five closing zero bits fill the fourth byte. 0x12 lies on bits 3 to 10, so each of the
  // three bytes is put together from two stored ones.
  formats::CodeWriter(&out).Bits(0x5, 3).U8(0x12).U8(0x34).U8(0x56).Bits(0, 5);
  BitIStreamAdapter bits(Input(out.Bytes()));
  ASSERT_EQ(kErrNone, bits.SkipBits(3));
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, bits.ReadByte(&byte));
  EXPECT_EQ(0x12, byte);
  uint8_t buffer[2] = {0, 0};
  uint32_t read = 0;
  ASSERT_EQ(kErrNone, bits.ReadBytes(buffer, 2, &read));
  EXPECT_EQ(2u, read);
  EXPECT_EQ(0x34, buffer[0]);
  EXPECT_EQ(0x56, buffer[1]);
  // GetByte gives the whole byte under the position, whatever the offset.
  ASSERT_EQ(kErrNone, bits.GetByte(&byte));
  // The position is now bit 27. The fourth byte is 11000000: the last three bits of 0x56, already
  // read, then the padding. GetByte returns them all.
  EXPECT_EQ(out.Bytes()[3], byte);
}

TEST_F(BitIStreamAdapterTest, LastBitsOfAStreamReadWithoutPeekingPastIt) {
  // Whole bytes at the very end: no read beyond the last byte is needed.
  struct Case {
    uint32_t skip;
    uint32_t width;
  };
  // Several cases end exactly at bit 32, such as 3 + 29 and 31 + 1, where touching a fifth byte
  // would fail with end of stream. The 16 + 0 case must succeed without moving.
  const Case cases[] = {{0, 8}, {0, 16}, {0, 32}, {8, 24}, {5, 3}, {3, 29}, {16, 0}, {31, 1}};
  for (const Case& c : cases) {
    BitIStreamAdapter bits(Input({0x81, 0x42, 0x24, 0x18}));
    ASSERT_EQ(kErrNone, bits.SkipBits(c.skip));
    uint32_t value = 0;
    EXPECT_EQ(kErrNone, bits.ReadBits(&value, c.width)) << c.skip << "+" << c.width;
    uint64_t position = 0;
    ASSERT_EQ(kErrNone, bits.TellBits(&position));
    EXPECT_EQ(c.skip + c.width, position);
  }
}

TEST_F(BitIStreamAdapterTest, ReadingPastTheEndFailsWithTheStreamsCode) {
  BitIStreamAdapter bits(Input({0xFF}));
  uint32_t value = 0;
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrEndOfStream, bits.ReadBits(&value, 9));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [error_ck] at \"libqeld/io/bit_istream_adapter\""));

  // A second adapter reaches the end by a read that succeeds, so the failure comes from the next
  // bit alone and not from a read that crosses the end.
  BitIStreamAdapter again(Input({0xFF}));
  ASSERT_EQ(kErrNone, again.ReadBits(&value, 8));
  uint8_t bit = 0;
  EXPECT_EQ(kErrEndOfStream, again.ReadBit(&bit));
}

TEST_F(BitIStreamAdapterTest, RefusesMoreThanThirtyTwoBits) {
  BitIStreamAdapter bits(Input(std::vector<uint8_t>(8, 0xFF)));
  uint32_t value = 0;
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrOverflow, bits.ReadBits(&value, 33));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [error_ck]"));
  // Starts at 1 so that the 0 must come from TellBits. The 64 bits available would cover 33, so
  // the refusal is about the width, and it must not consume anything.
  uint64_t position = 1;
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(0u, position);
}

TEST_F(BitIStreamAdapterTest, ReadsTheLastBitsOfAFile) {
  formats::BitOStream out;
  // 10 + 6 + 24 bits fill five bytes with no padding, so the last field ends on the file's last
  // bit and one more bit must fail.
  formats::CodeWriter(&out).Bits(0x2AB, 10).Bits(0x3F, 6).Bits(0xC0FFEE, 24);
  testing::TempDir dir;
  const std::string path = dir.Write("bits.bin", out.Bytes());
  ASSERT_FALSE(path.empty());
  FileIStream file;
  ASSERT_EQ(kErrNone, file.Open(path.c_str(), kFileModeReadBinary, 0));
  // The adapter works on the caller's stream through a pointer, so the file is declared first and
  // outlives it.
  BitIStreamAdapter bits(&file);
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(kErrNone, bits.ReadBits(&a, 10));
  ASSERT_EQ(kErrNone, bits.ReadBits(&b, 6));
  ASSERT_EQ(kErrNone, bits.ReadBits(&c, 24));
  EXPECT_EQ(0x2ABu, a);
  EXPECT_EQ(0x3Fu, b);
  EXPECT_EQ(0xC0FFEEu, c);
  uint8_t bit = 0;
  EXPECT_EQ(kErrEndOfStream, bits.ReadBit(&bit));
}

// Passes every call to a stream and writes down the loads: where each
// ReadBytes started and how many bytes it asked for.
class LoadLog : public IStreamInterface {
 public:
  // Keeps the pointer without owning it; the wrapped stream must outlive the log.
  explicit LoadLog(IStreamInterface* stream) : stream_(stream) {}
  ErrorType GetByte(uint8_t* byte) override { return stream_->GetByte(byte); }
  ErrorType ReadByte(uint8_t* byte) override { return stream_->ReadByte(byte); }
  ErrorType Skip(const uint32_t& count) override { return stream_->Skip(count); }
  ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) override {
    uint32_t at = 0;
    // The position is asked before the read, which moves it. A load of 64 bytes from byte 128 is
    // logged as " 128+64".
    stream_->Tell(&at);
    loads += " " + std::to_string(at) + "+" + std::to_string(count);
    return stream_->ReadBytes(buffer, count, read);
  }
  ErrorType Seek(const uint32_t& position) override { return stream_->Seek(position); }
  ErrorType Tell(uint32_t* position) override { return stream_->Tell(position); }
  ErrorType Size(uint32_t* size) override { return stream_->Size(size); }
  std::string loads;

 private:
  IStreamInterface* stream_;
};

TEST_F(BitIStreamAdapterTest, LoadingTheNextBytesEarlyReadsOnWhereTheBytesTakenEnd) {
  // Reads of `width` bits from bit `start` to the end, once plainly and once
  // with the next bytes loaded whenever a window of the bytes taken could
  // not hold the next read: the same values and positions, and the early
  // loads take the source's bytes in order, none twice and none left out.
  struct Case {
    // The size is in bytes, while start and width are in bits.
    uint32_t size;
    uint32_t start;
    uint32_t width;
    bool early;  // some read runs past the bytes taken while bits are held
  };
  // The flag is false where no read can be split while bits are held, as with one-bit reads, or
  // 32-bit reads from bit 0, which end on four-byte boundaries.
  const Case cases[] = {{300, 5, 29, true}, {200, 3, 7, true}, {130, 0, 13, true}, {65, 1, 31, false},
                        {300, 0, 32, false}, {500, 11, 1, false}, {40, 2, 9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.start << " " << c.width);
    std::vector<uint8_t> bytes(c.size);
    // 37 is odd, so the values repeat only after 256 bytes, and neighbours always differ. A byte
    // loaded twice or left out changes the values read.
    for (uint32_t i = 0; i < c.size; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    std::string reads[2];
    uint32_t stands[2] = {0, 0};
    for (int early = 0; early < 2; ++early) {
      MemoryIStream* source = Input(bytes);
      LoadLog log(source);
      uint32_t loaded = 0;
      {
        // The adapter lives in its own block because it must be destroyed before the source's
        // position is compared; while it holds bits, the source may stand ahead of what was read.
        BitIStreamAdapter bits(&log);
        ASSERT_EQ(kErrNone, bits.SkipBits(c.start));
        uint32_t value = 0;
        // Stops when less than a full width is left. With 40 bytes, start 2 and width 9 there are
        // 35 reads, ending at bit 317 of 320.
        for (uint64_t at = c.start; at + c.width <= uint64_t{c.size} * 8; at += c.width) {
          if (early != 0) {
            // A trial read on a window that is never put back, so the adapter's own position stays
            // and the ReadBits below reads the same bits. Drained is asked only after the window
            // has failed to give them.
            BitIStreamInterface::BitWindow window = bits.TakeWindow();
            if (bits.HeldBitCount() != 0 && !window.Read(c.width, &value) && window.Drained()) {
              loaded += bits.LoadNextBytes() ? 1 : 0;
            }
          }
          ASSERT_EQ(kErrNone, bits.ReadBits(&value, c.width)) << at;
          uint64_t position = 0;
          ASSERT_EQ(kErrNone, bits.TellBits(&position));
          reads[early] += " " + std::to_string(value) + "@" + std::to_string(position);
        }
      }
      // Both adapters gone: the source stands at the same byte.
      ASSERT_EQ(kErrNone, source->Tell(&stands[early]));
      if (early == 0) continue;
      // Proves that the case really exercised early loading, or really did not; otherwise equal
      // results would say little.
      EXPECT_EQ(c.early, loaded != 0);
      // Every load starts where the one before ended.
      std::istringstream loads(log.loads);
      std::string load;
      uint32_t next = 0;
      while (loads >> load) {
        const uint32_t from = static_cast<uint32_t>(std::stoul(load.substr(0, load.find('+'))));
        // 0 marks the first load, whose start is not checked. After "0+64" the next load must
        // start at 64.
        if (next != 0) {
          EXPECT_EQ(next, from) << log.loads;
        }
        next = from + static_cast<uint32_t>(std::stoul(load.substr(load.find('+') + 1)));
      }
      // The last load must not ask for bytes beyond the end of the source.
      EXPECT_LE(next, c.size) << log.loads;
    }
    EXPECT_EQ(reads[0], reads[1]);
    EXPECT_EQ(stands[0], stands[1]);
  }
  // Nothing taken yet, or nothing left to take: no load.
  BitIStreamAdapter fresh(Input({1, 2, 3}));
  EXPECT_FALSE(fresh.LoadNextBytes());
  uint32_t value = 0;
  ASSERT_EQ(kErrNone, fresh.ReadBits(&value, 4));
  // The first read already took all three bytes, so nothing remains to load although 20 bits are
  // unread.
  EXPECT_FALSE(fresh.LoadNextBytes());
  // The refused load must leave the position at bit 4. The 20 bits left of 01 02 03 are 0x10203.
  ASSERT_EQ(kErrNone, fresh.ReadBits(&value, 20));
  EXPECT_EQ(0x10203u, value);
}

}  // namespace
}  // namespace io
}  // namespace libqeld

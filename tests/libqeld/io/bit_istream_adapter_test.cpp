// The bit input adapter against bit layouts written by the test kit's bit
// output stream, over memory streams and a file stream.
#include "libqeld/io/bit_istream_adapter.h"

#include <gtest/gtest.h>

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

class BitIStreamAdapterTest : public CoderTest {};

TEST_F(BitIStreamAdapterTest, ReadsBitsMostSignificantFirst) {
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
      uint32_t value = 0xCCCCCCCC;
      ASSERT_EQ(kErrNone, bits.ReadBits(&value, field.width)) << "lead " << lead << " width " << field.width;
      EXPECT_EQ(field.value, value) << "lead " << lead << " width " << field.width;
    }
  }
}

TEST_F(BitIStreamAdapterTest, ThirtyTwoBitsAtOffsetFiveSpanFiveBytes) {
  formats::BitOStream out;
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
  ASSERT_EQ(kErrNone, bits.Tell(&byte_position));
  EXPECT_EQ(4u, byte_position);
}

TEST_F(BitIStreamAdapterTest, EightBitsConsumeExactlyOneByte) {
  BitIStreamAdapter bits(Input({0xA5, 0x3C}));
  uint8_t expected[8] = {1, 0, 1, 0, 0, 1, 0, 1};
  for (uint8_t want : expected) {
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
  EXPECT_EQ(0xE6u & 0x1F, value);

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
  EXPECT_EQ(out.Bytes()[3], byte);
}

TEST_F(BitIStreamAdapterTest, LastBitsOfAStreamReadWithoutPeekingPastIt) {
  // Whole bytes at the very end: no read beyond the last byte is needed.
  struct Case {
    uint32_t skip;
    uint32_t width;
  };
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
  uint64_t position = 1;
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(0u, position);
}

TEST_F(BitIStreamAdapterTest, ReadsTheLastBitsOfAFile) {
  formats::BitOStream out;
  formats::CodeWriter(&out).Bits(0x2AB, 10).Bits(0x3F, 6).Bits(0xC0FFEE, 24);
  testing::TempDir dir;
  const std::string path = dir.Write("bits.bin", out.Bytes());
  ASSERT_FALSE(path.empty());
  FileIStream file;
  ASSERT_EQ(kErrNone, file.Open(path.c_str(), kFileModeReadBinary, 0));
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

}  // namespace
}  // namespace io
}  // namespace libqeld

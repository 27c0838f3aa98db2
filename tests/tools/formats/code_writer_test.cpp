// The test kit's bit output stream and code writer themselves: positioning
// and overwriting, the write limit, and the refusals that keep a writer from
// producing layouts the readers would misread.
#include "tools/formats/code_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/formats/bit_ostream.h"

namespace formats {
namespace {

using libqeld::kErrArgument;
using libqeld::kErrBadStream;
using libqeld::kErrNone;
using libqeld::kErrOverflow;
typedef std::vector<uint8_t> Bytes;

TEST(BitOStreamTest, BitsFillBytesMostSignificantFirst) {
  BitOStream out;
  // 101 followed by 10100 fills the first byte as 10110100, 0xB4. The ninth bit opens the second
  // byte at its top, and alignment pads it with seven zeros to 0x80.
  ASSERT_EQ(kErrNone, out.WriteBits(0x5, 3));
  ASSERT_EQ(kErrNone, out.WriteBits(0x14, 5));
  ASSERT_EQ(kErrNone, out.WriteBit(1));
  EXPECT_EQ(9u, out.TellBits());
  out.AlignToByte();
  EXPECT_EQ(16u, out.TellBits());
  EXPECT_EQ(Bytes({0xB4, 0x80}), out.Bytes());
  // A width above 32 bits is refused.
  EXPECT_EQ(kErrOverflow, out.WriteBits(0, 33));
  EXPECT_EQ(libqeld::kErrNotSupported, out.Reserved());
}

TEST(BitOStreamTest, SeekOverwritesAndSkipFillsWithZeros) {
  BitOStream out;
  // U32 stores its lowest byte first, so 0x01020304 later reads 04 03 02 01. Seeking to 0 replaces
  // those four bytes and leaves 0xAA and the size alone.
  CodeWriter(&out).U32(0).U8(0xAA);
  ASSERT_EQ(kErrNone, out.Seek(0));
  CodeWriter(&out).U32(0x01020304);
  uint32_t position = 0;
  ASSERT_EQ(kErrNone, out.Tell(&position));
  EXPECT_EQ(4u, position);
  ASSERT_EQ(kErrNone, out.Seek(5));
  // From the end at byte 5, skipping adds zeros at 5 and 6, so 0x55 lands at 7 and the size
  // becomes 8.
  ASSERT_EQ(kErrNone, out.Skip(2));
  ASSERT_EQ(kErrNone, out.WriteByte(0x55));
  uint32_t size = 0;
  ASSERT_EQ(kErrNone, out.Size(&size));
  EXPECT_EQ(8u, size);
  EXPECT_EQ(Bytes({0x04, 0x03, 0x02, 0x01, 0xAA, 0x00, 0x00, 0x55}), out.Bytes());
}

TEST(BitOStreamTest, WritesBeyondTheLimitFail) {
  BitOStream out;
  out.SetWriteLimit(2);
  uint32_t written = 0;
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(kErrBadStream, out.WriteBytes(bytes, 3, &written));
  // A write that crosses the limit stores what fits and reports that count along with the error.
  EXPECT_EQ(2u, written);
  EXPECT_EQ(kErrBadStream, out.WriteBit(1));
  EXPECT_EQ(Bytes({1, 2}), out.Bytes());
}

TEST(CodeWriterTest, TheFirstFailureStopsTheWriter) {
  BitOStream out;
  CodeWriter writer(&out);
  // 8 needs four bits, so the second call fails; the U8(2) after it is ignored. A chain can
  // therefore be checked once, through Status, at its end.
  writer.U8(1).Bits(8, 3).U8(2);
  EXPECT_EQ(kErrOverflow, writer.Status());
  EXPECT_EQ(Bytes({1}), out.Bytes());
}

TEST(CodeWriterTest, RefusesValuesThatDoNotFit) {
  struct Case {
    const char* name;
    void (*write)(CodeWriter*);
  };
  // The value 4 needs three bits, a sign and two magnitude bits reach 3 at most, and two groups of
  // two bits hold up to 15.
  const Case cases[] = {
      {"bits", [](CodeWriter* w) { w->Bits(4, 2); }},
      {"bits of width 0", [](CodeWriter* w) { w->Bits(1, 0); }},
      {"sign and magnitude", [](CodeWriter* w) { w->SignMagnitude(-4, 3); }},
      {"sign without magnitude", [](CodeWriter* w) { w->SignMagnitude(0, 1); }},
      {"groups", [](CodeWriter* w) { w->MultiBit({2, 2}, 16); }},
      {"no groups", [](CodeWriter* w) { w->MultiBit({}, 1); }},
      {"wide group", [](CodeWriter* w) { w->MultiBit({33}, 1); }},
  };
  for (const Case& c : cases) {
    BitOStream out;
    CodeWriter writer(&out);
    c.write(&writer);
    EXPECT_EQ(kErrOverflow, writer.Status()) << c.name;
    // The check comes before the output, so a refused value leaves no partial bits.
    EXPECT_EQ(0u, out.TellBits()) << c.name;
  }
}

TEST(CollectionWriterTest, RefusesDepthsThatAreNoPreOrderWalk) {
  // The first depth must be 0 and later ones between 1 and one more than the depth before. {0, 0}
  // would be a second root, and {0, 2} skips a level.
  const std::vector<std::vector<int32_t>> cases = {{1}, {0, 0}, {0, 2}, {0, 1, 3}, {0, -1}};
  for (const auto& depths : cases) {
    CollectionWriter writer;
    for (int32_t depth : depths) writer.Add(depth, {0x01});
    BitOStream out;
    // Add takes any depth; the order is judged here, when the whole list is known.
    EXPECT_EQ(kErrArgument, writer.Write(&out)) << depths.size();
  }
  CollectionWriter empty;
  BitOStream out;
  EXPECT_EQ(kErrNone, empty.Write(&out));
  // No nodes is valid and comes out as four zero bytes.
  EXPECT_EQ(Bytes({0, 0, 0, 0}), out.Bytes());
}

}  // namespace
}  // namespace formats

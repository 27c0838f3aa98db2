// The bit packer: values packed most significant bit first come out as the
// expected bytes and read back, through a second packer, as written; reads
// past the end give zeros; widths outside 1..32 and short buffers are
// refused.
#include "speech/saytone/bit_packer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace saytone;

// Sends values on a round trip through the bit packer: one record takes them with bsr_bits_pack
// and gives its bytes with bsr_bits_write_to, and a second takes those bytes with
// bsr_bits_read_from for the unpack calls. Packing appends at the end while unpacking moves a
// separate read position, so one record can do both. This wrapper pairs init with destroy, so the
// record is destroyed even when a failed ASSERT leaves the test early.
struct Packer {
  Packer() { bsr_bits_init(&bits); }
  ~Packer() { bsr_bits_destroy(&bits); }
  BsrBits bits;
};

// Packing takes the raw 32 bits whatever the sign; is_signed only picks the call that reads the
// field back.
struct Field {
  uint32_t value;
  int32_t width;
  bool is_signed;
};

// The expected bytes are the fields laid end to end from the top bit, with zeros filling the last
// byte: 5 in 3 bits and 0x3FF in 10 bits give 101 1111111111, thus 0xBF 0xF8.
TEST(BitPacker, PackWriteReadBack) {
  struct Case {
    const char* name;
    std::vector<Field> fields;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing", {}, {}},
      {"one bit", {{1, 1, false}}, {0x80}},
      {"nibbles", {{0xA, 4, false}, {0x5, 4, false}}, {0xA5}},
      {"across bytes", {{0x5, 3, false}, {0x3FF, 10, false}}, {0xBF, 0xF8}},
      {"only the low bits count", {{0xFFFFFFF2, 4, false}}, {0x20}},
      {"32 bits", {{0x89ABCDEF, 32, false}, {1, 1, false}}, {0x89, 0xAB, 0xCD, 0xEF, 0x80}},
      {"signed", {{static_cast<uint32_t>(-3), 5, true}, {3, 3, true}, {static_cast<uint32_t>(-128), 8, true}},
       {0xEB, 0x80}},
      {"signed 32 bits", {{0x80000000u, 32, true}}, {0x80, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Packer out;
    for (const Field& f : c.fields) ASSERT_EQ(bsr_bits_pack(&out.bits, f.value, f.width), 0) << c.name;
    // With no buffer the call returns the size needed, so the next call can be given exactly that
    // much room.
    const int32_t size = bsr_bits_write_to(&out.bits, nullptr, 0);
    ASSERT_EQ(size, static_cast<int32_t>(c.bytes.size())) << c.name;
    std::vector<uint8_t> bytes(c.bytes.size() + 1, 0x55);
    ASSERT_EQ(bsr_bits_write_to(&out.bits, bytes.data(), size), size) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size), c.bytes) << c.name;
    EXPECT_EQ(bytes[size], 0x55) << c.name << ": nothing past the bytes";

    // The end is the sum of the widths, not size * 8, so the padding bits of the last byte do not
    // count as left to read.
    int32_t end = 0;
    for (const Field& f : c.fields) end += f.width;
    Packer in;
    ASSERT_EQ(bsr_bits_read_from(&in.bits, bytes.data(), size, end), 0) << c.name;
    for (const Field& f : c.fields) {
      EXPECT_EQ(bsr_bits_unpack_ceil(&in.bits), end) << c.name;
      if (f.is_signed) {
        // Shifting a 32-bit value by 32 is undefined, so the full width has its own mask.
        const uint32_t mask = f.width == 32 ? 0xFFFFFFFFu : (1u << f.width) - 1;
        const uint32_t low = f.value & mask;
        // Sign extension by hand: -3 in 5 bits is 29, its top bit is set, and 29 - 32 gives -3. At
        // width 32 mask + 1 would wrap to 0, and the plain cast is enough.
        const int32_t expected = f.width < 32 && (low >> (f.width - 1)) ? static_cast<int32_t>(low - (mask + 1))
                                                                        : static_cast<int32_t>(low);
        EXPECT_EQ(bsr_bits_unpack_signed(&in.bits, f.width), expected) << c.name;
      } else {
        const uint32_t mask = f.width == 32 ? 0xFFFFFFFFu : (1u << f.width) - 1;
        EXPECT_EQ(bsr_bits_unpack_unsigned(&in.bits, f.width), f.value & mask) << c.name;
      }
      end -= f.width;
    }
    EXPECT_EQ(bsr_bits_unpack_ceil(&in.bits), 0) << c.name;
    EXPECT_EQ(bsr_bits_unpack_unsigned(&in.bits, 8), 0u) << c.name << ": past the end";
  }
}

TEST(BitPacker, EndsMovesAndResets) {
  const uint8_t data[] = {0xFF, 0xFF};
  Packer p;
  // Ten bits count: the six after them read as 0.
  ASSERT_EQ(bsr_bits_read_from(&p.bits, data, 2, 10), 0);
  EXPECT_EQ(bsr_bits_unpack_ceil(&p.bits), 10);
  // Ten ones, then six zeros in the low bits. The count left then stops at 0 although the read
  // asked for more than there was.
  EXPECT_EQ(bsr_bits_unpack_unsigned(&p.bits, 16), 0xFFC0u);
  EXPECT_EQ(bsr_bits_unpack_ceil(&p.bits), 0);
  // No end given: every bit.
  ASSERT_EQ(bsr_bits_read_from(&p.bits, data, 2, -1), 0);
  EXPECT_EQ(bsr_bits_unpack_ceil(&p.bits), 16);
  bsr_bits_unpack_move(&p.bits, 12);
  EXPECT_EQ(bsr_bits_unpack_unsigned(&p.bits, 4), 0xFu);
  bsr_bits_unpack_move(&p.bits, 5);
  EXPECT_EQ(bsr_bits_unpack_ceil(&p.bits), 0) << "a move stops at the end";
  bsr_bits_unpack_move(&p.bits, -20);
  EXPECT_EQ(bsr_bits_unpack_ceil(&p.bits), 16) << "and at the start";
  EXPECT_EQ(bsr_bits_unpack_signed(&p.bits, 3), -1);
  // Packing after reading in appends behind the end; a reset empties.
  ASSERT_EQ(bsr_bits_read_from(&p.bits, data, 1, 4), 0);
  // The low half of 0xFF lies past the end and must not show through: four ones and the four
  // packed zeros make 0xF0.
  ASSERT_EQ(bsr_bits_pack(&p.bits, 0, 4), 0);
  uint8_t byte = 0;
  EXPECT_EQ(bsr_bits_write_to(&p.bits, &byte, 1), 1);
  EXPECT_EQ(byte, 0xF0);
  bsr_bits_reset(&p.bits);
  EXPECT_EQ(bsr_bits_write_to(&p.bits, nullptr, 0), 0);
  // The bits 01 at the top of a byte are 0x40; leftovers of the earlier 0xF0 would show beside
  // them.
  ASSERT_EQ(bsr_bits_pack(&p.bits, 1, 2), 0);
  EXPECT_EQ(bsr_bits_write_to(&p.bits, &byte, 1), 1);
  EXPECT_EQ(byte, 0x40) << "no bits left over from before the reset";
  // Many values: the buffer grows.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(bsr_bits_pack(&p.bits, static_cast<uint32_t>(i), 11), 0);
  // The two bits packed above still come first: 11002 bits round up to 1376 bytes.
  EXPECT_EQ(bsr_bits_write_to(&p.bits, nullptr, 0), (2 + 11000 + 7) / 8);
  // Packing has not moved the read position, so reading starts with those two bits.
  EXPECT_EQ(bsr_bits_unpack_unsigned(&p.bits, 2), 1u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(bsr_bits_unpack_unsigned(&p.bits, 11), static_cast<uint32_t>(i)) << i;
}

TEST(BitPacker, Refusals) {
  Packer p;
  const uint8_t data[] = {0x12};
  uint8_t out[4];
  // The calls run while the table is built, in the order listed and before the loop compares
  // anything. Those with a record share p, so a refused pack that still added bits would show in
  // the size check after the loop.
  struct Case {
    const char* name;
    int32_t got, expected;
  } cases[] = {
      {"width 0", bsr_bits_pack(&p.bits, 1, 0), -1},
      {"width 33", bsr_bits_pack(&p.bits, 1, 33), -1},
      {"end past the bytes", bsr_bits_read_from(&p.bits, data, 1, 9), -1},
      {"negative count", bsr_bits_read_from(&p.bits, data, -1, -1), -1},
      {"no data", bsr_bits_read_from(&p.bits, nullptr, 1, -1), -1},
      {"no record", bsr_bits_read_from(nullptr, data, 1, -1), -1},
      {"no record to init", bsr_bits_init(nullptr), -1},
      {"no record to write", bsr_bits_write_to(nullptr, out, 4), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  EXPECT_EQ(bsr_bits_write_to(&p.bits, nullptr, 0), 0) << "refused calls packed nothing";
  ASSERT_EQ(bsr_bits_pack(&p.bits, 0xABC, 12), 0);
  EXPECT_EQ(bsr_bits_write_to(&p.bits, out, 1), -1) << "two bytes do not fit one";
  // Reading in replaces the twelve packed bits: eight are left to read below, not twenty.
  ASSERT_EQ(bsr_bits_read_from(&p.bits, data, 1, -1), 0);
  EXPECT_EQ(bsr_bits_unpack_unsigned(&p.bits, 0), 0u);
  EXPECT_EQ(bsr_bits_unpack_unsigned(&p.bits, 40), 0u);
  EXPECT_EQ(bsr_bits_unpack_ceil(&p.bits), 8) << "a refused width reads nothing";
}

}  // namespace

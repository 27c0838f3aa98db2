/*
 * Checks a bit array, integer and string hashes, and prime helpers against fixed tables and
 * separately written reference code. The bit array tests run on a memory manager fixture, because
 * they also check heap use and refused allocations. Two text helpers write and read bits with
 * index 0 first, so a literal such as "1011" lists the bits in index order. The hash tests cover
 * both the plain result and the form reduced to a bucket count.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "libqeld/base/bit_array.h"
#include "libqeld/base/hashes.h"
#include "libqeld/base/primes.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace base {
namespace {

// The bits of `array` as a '0'/'1' text, bit 0 first.
std::string BitsOf(const BitArray& array) {
  std::string text;
  for (uint32_t i = 0; i < array.BitCount(); ++i) text += array.IsSet(i) ? '1' : '0';
  return text;
}

void SetFromText(BitArray* array, const char* text) {
  // Any character other than '1' clears its bit, and bits past the end of the text keep their
  // value.
  for (uint32_t i = 0; text[i] != 0; ++i) array->Set(i, text[i] == '1');
}

class BitArrayTest : public memory::testing::MemoryManagerFixture {};

// The mask covers the used bits of the last byte. Ten bits take two bytes with two bits in the
// second, hence 0x03; a multiple of eight fills its last byte, hence 0xFF. Zero bits mean no
// storage and a zero mask.
TEST_F(BitArrayTest, SizesAndLastByteMask) {
  struct Case {
    uint32_t bits;
    uint32_t bytes;
    uint32_t mask;
  };
  const Case cases[] = {
      {0, 0, 0x00}, {1, 1, 0x01}, {3, 1, 0x07},  {7, 1, 0x7F},   {8, 1, 0xFF},
      {9, 2, 0x01}, {10, 2, 0x03}, {16, 2, 0xFF}, {17, 3, 0x01}, {1000, 125, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    BitArray array(c.bits);
    EXPECT_EQ(c.bits, array.BitCount());
    EXPECT_EQ(c.bytes, array.ByteLength());
    EXPECT_EQ(c.bits == 0, array.Bytes() == nullptr);
    for (uint32_t i = 0; i < c.bytes; ++i) EXPECT_EQ(0, array.Bytes()[i]);
    EXPECT_EQ(c.mask, array.LastByteMask());
    // Growing an empty array must end in the same state as constructing it at that size.
    BitArray resized;
    ASSERT_EQ(1, resized.Resize(c.bits));
    EXPECT_EQ(c.bytes, resized.ByteLength());
    EXPECT_EQ(c.mask, resized.LastByteMask());
  }
}

TEST_F(BitArrayTest, BitsAreLeastSignificantFirst) {
  BitArray array(12);
  // Sets bits 0, 8 and 11. Bit 8 is the lowest bit of the second byte and bit 11 is its bit 3,
  // which gives 0x01 and 0x09.
  SetFromText(&array, "100000001001");
  EXPECT_EQ(0x01, array.Bytes()[0]);
  EXPECT_EQ(0x09, array.Bytes()[1]);
  array.Set(0, false);
  array.Set(7, true);
  EXPECT_EQ(0x80, array.Bytes()[0]);
  // Beyond the count nothing is read or written.
  array.Set(12, true);
  array.Set(0xFFFFFFFFu, true);
  EXPECT_FALSE(array.IsSet(12));
  // Bit 12 would lie inside the allocated second byte and turn 0x09 into 0x19, so only a check
  // against the bit count can stop that write.
  EXPECT_EQ(0x09, array.Bytes()[1]);
}

TEST_F(BitArrayTest, ResizeKeepsTheBitsThatFit) {
  BitArray array(10);
  SetFromText(&array, "1011000011");
  // A resize to the current size must succeed and leave the mask as it was.
  ASSERT_EQ(1, array.Resize(10));
  EXPECT_EQ(0x03u, array.LastByteMask());
  ASSERT_EQ(1, array.Resize(16));
  EXPECT_EQ(0xFFu, array.LastByteMask());
  EXPECT_EQ("1011000011000000", BitsOf(array));
  ASSERT_EQ(1, array.Resize(4));
  EXPECT_EQ("1011", BitsOf(array));
  ASSERT_EQ(1, array.Resize(0));
  EXPECT_EQ(nullptr, array.Bytes());
  EXPECT_EQ(0u, array.BitCount());
  EXPECT_EQ(0u, array.ByteLength());
  EXPECT_EQ(0u, array.LastByteMask());
  EXPECT_EQ(1, array.Matches(""));
}

// Both 10 and 16 bits take two bytes, so the cut bits share a byte with kept ones. Unless they are
// cleared, old ones in bits 10 to 15 would show up again after growth.
TEST_F(BitArrayTest, BitsCutByAShrinkDoNotReturnOnGrowth) {
  BitArray array(16);
  SetFromText(&array, "1111111111111111");
  ASSERT_EQ(1, array.Resize(10));
  ASSERT_EQ(1, array.Resize(16));
  EXPECT_EQ("1111111111000000", BitsOf(array));
}

// Matches is a prefix test that returns 1 or 0: the text is compared with the first bits, and the
// array may be longer than the text but not shorter. In "11x" the third bit is 0, yet the result
// is 0, so an unknown character does not pass for '0'.
TEST_F(BitArrayTest, Matches) {
  BitArray array(6);
  SetFromText(&array, "110100");
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"", 1},       {"1", 1},        {"11", 1},     {"110100", 1}, {"1101", 1},
      {"0", 0},      {"110101", 0},   {"1101000", 0},  // longer than the array
      {"11x", 0},    {"110100000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, array.Matches(c.text));
  }
  EXPECT_EQ(1, BitArray().Matches(""));
  EXPECT_EQ(0, BitArray().Matches("0"));
}

TEST_F(BitArrayTest, CopiesAreIndependent) {
  BitArray original(11);
  SetFromText(&original, "10000000101");
  BitArray copy(original);
  EXPECT_EQ(original.BitCount(), copy.BitCount());
  EXPECT_EQ(original.ByteLength(), copy.ByteLength());
  EXPECT_EQ(original.LastByteMask(), copy.LastByteMask());
  // Separate storage is what lets the write to the copy below leave the original alone.
  EXPECT_NE(original.Bytes(), copy.Bytes());
  EXPECT_EQ("10000000101", BitsOf(copy));
  copy.Set(1, true);
  EXPECT_FALSE(original.IsSet(1));
  BitArray empty;
  BitArray empty_copy(empty);
  EXPECT_EQ(nullptr, empty_copy.Bytes());
  EXPECT_EQ(0u, empty_copy.BitCount());
}

TEST_F(BitArrayTest, AssignFromABitBuffer) {
  BitArray array(4);
  // Read from the lowest bit up, 0xA5 gives 10100101, and the low two bits of 0x03 add 11. The
  // upper bits of the second byte lie beyond the count of 10.
  const uint8_t buffer[] = {0xA5, 0x03};
  ASSERT_EQ(1, array.Assign(10, buffer));
  EXPECT_EQ(10u, array.BitCount());
  EXPECT_EQ("1010010111", BitsOf(array));
  // Same count: no resize, the bytes are replaced.
  const uint8_t other[] = {0x01, 0x02};
  const uint8_t* storage = array.Bytes();
  ASSERT_EQ(1, array.Assign(10, other));
  EXPECT_EQ(storage, array.Bytes());
  EXPECT_EQ("1000000001", BitsOf(array));
  // An empty buffer leaves the array as it is.
  EXPECT_EQ(1, array.Assign(0, other));
  EXPECT_EQ(1, array.Assign(8, nullptr));
  EXPECT_EQ(10u, array.BitCount());
  EXPECT_EQ("1000000001", BitsOf(array));
}

TEST_F(BitArrayTest, BytesComeFromTheGeneralHeap) {
  const uint32_t before = manager()->GetHeapUse();
  {
    BitArray array(80);
    // 80 bits take 10 bytes, and the heap also counts one block header for the allocation.
    EXPECT_EQ(before + 10 + memory::MemoryManager::kBlockHeaderSize, manager()->GetHeapUse());
    BitArray copy(array);
    // Replacing the copy's block also has to give the old one back, or the final heap check fails.
    ASSERT_EQ(1, copy.Resize(800));
  }
  EXPECT_EQ(before, manager()->GetHeapUse());
}

TEST_F(BitArrayTest, RefusedBytesLeaveTheArrayUnchanged) {
  BitArray array(5);
  SetFromText(&array, "10101");
  const uint8_t* storage = array.Bytes();
  // The capture must exist before the first refused request, since the test counts the log lines
  // at the end.
  platform::android::LogCapture capture;
  // 512 MB of bits: far over the 16 MB budget's heap share.
  EXPECT_EQ(0, array.Resize(0xFFFFFFFFu));
  EXPECT_EQ(storage, array.Bytes());
  EXPECT_EQ(5u, array.BitCount());
  EXPECT_EQ(0x1Fu, array.LastByteMask());
  EXPECT_EQ("10101", BitsOf(array));
  // Holds a single byte, so an Assign that copied before its allocation succeeded would read far
  // past the end.
  std::vector<uint8_t> huge(1);
  EXPECT_EQ(0, array.Assign(0xFFFFFFF0u, huge.data()));  // nothing copied
  EXPECT_EQ(5u, array.BitCount());
  // A constructor has no result to return, so a refusal shows as an empty array.
  BitArray refused(0xFFFFFFFFu);
  EXPECT_EQ(0u, refused.BitCount());
  EXPECT_EQ(nullptr, refused.Bytes());
  int lines = 0;
  for (const auto& record : capture.Records()) {
    // rfind with position 0 can only match at the start, which makes it a prefix test.
    if (record.text.rfind("Error [kErrNoMemory]", 0) == 0) ++lines;
  }
  EXPECT_EQ(3, lines);  // one per refused request
}


// Reference mixes written straight from the published shift/add sequences,
// with each step separate so a slip in the production code shows.
uint32_t ReferenceMix32(uint32_t a) {
  // For a = 0 the six steps give 0xFFFFFFFF, 0xFFF00000, 0xFFB00000, 0xF04B0000, 0xCAA30000 and
  // 0xCAA3CAA3, the fixed value the test below expects.
  a = (a ^ 0xFFFFFFFFu) + (a << 15);
  a = a ^ (a >> 12);
  a = a + (a << 2);
  a = a ^ (a >> 4);
  // 2057 is 1 + 8 + 2048, so this equals a + (a << 3) + (a << 11) in wrapping arithmetic.
  a = a * 2057u;
  a = a ^ (a >> 16);
  return a;
}

uint64_t ReferenceMix64(uint64_t a) {
  a = (a ^ 0xFFFFFFFFFFFFFFFFull) + (a << 18);
  a = a ^ (a >> 31);
  // 21 is 1 + 4 + 16, the same as a + (a << 2) + (a << 4).
  a = a * 21u;
  a = a ^ (a >> 11);
  a = a + (a << 6);
  a = a ^ (a >> 22);
  return a;
}

TEST(IntegerHashTest, MixesMatchTheReferenceOnSpreadKeys) {
  const std::vector<uint64_t> keys = {0,          1,          2,          0x7FFF,
                                      0x8000,     0xFFFF,     0x12345678, 0x7FFFFFFF,
                                      0x80000000, 0xFFFFFFFF, 0x100000000ull, 0xDEADBEEFCAFEF00Dull,
                                      0xFFFFFFFFFFFFFFFFull};
  for (uint64_t key : keys) {
    SCOPED_TRACE(key);
    // The 32-bit mix sees only the low half of each key, so 0x100000000 repeats the case of key 0
    // here.
    EXPECT_EQ(ReferenceMix32(static_cast<uint32_t>(key)), Mix32(static_cast<uint32_t>(key)));
    EXPECT_EQ(ReferenceMix64(key), Mix64(key));
  }
  // Fixed values, so that the reference and the code cannot drift together.
  EXPECT_EQ(0xCAA3CAA3u, Mix32(0));  // worked out independently
  EXPECT_EQ(HashUint32(0), Mix32(0));
}

TEST(IntegerHashTest, KeysAreWidenedAsTheirTypeSays) {
  // Signed 16-bit keys sign-extend, unsigned ones zero-extend.
  EXPECT_EQ(Mix32(0xFFFFFFFFu), HashInt16(int16_t{-1}));
  EXPECT_EQ(Mix32(0x0000FFFFu), HashUint16(uint16_t{0xFFFF}));
  EXPECT_EQ(Mix32(0xFFFF8000u), HashInt16(int16_t{-32768}));
  EXPECT_EQ(Mix32(0xFFFFFFFEu), HashInt32(-2));
  // A signed 32-bit key used as a 64-bit key sign-extends into the 64-bit mix.
  EXPECT_EQ(static_cast<uint32_t>(Mix64(0xFFFFFFFFFFFFFFFFull)), HashInt32As64(-1));
  EXPECT_EQ(static_cast<uint32_t>(Mix64(0x7FFFFFFFull)), HashInt32As64(0x7FFFFFFF));
  // The 64-bit hashes without a bucket count return the low 32 bits of the mix.
  EXPECT_EQ(static_cast<uint32_t>(Mix64(0x8000000000000000ull)),
            HashInt64(INT64_MIN));
  int object = 0;
  // Only the low 32 bits of an address enter the hash.
  EXPECT_EQ(Mix32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&object))),
            HashPointer(&object));
}

TEST(IntegerHashTest, SixtyFourBitBucketFormReducesTheWholeMix) {
  // Find a key whose 64-bit mix differs from its low half modulo 97, so the
  // check tells the two reductions apart.
  uint64_t key = 0;
  while (Mix64(key) % 97 == (Mix64(key) & 0xFFFFFFFFu) % 97) ++key;
  EXPECT_EQ(static_cast<uint32_t>(Mix64(key) % 97), HashUint64(key, 97));
  // Here the mix is cut to 32 bits before the division, which for this key picks another bucket. A
  // power of two as the bucket count would hide this, because the remainder would then depend on
  // low bits alone.
  EXPECT_NE(HashUint64(key) % 97, HashUint64(key, 97));
  EXPECT_EQ(static_cast<uint32_t>(Mix64(0xFFFFFFFFFFFFFFFFull) % 1543), HashInt32As64(-1, 1543));
}

TEST(IntegerHashTest, BucketFormsStayBelowTheBucketCount) {
  for (uint32_t i = 0; i < kHashTablePrimeCount; ++i) {
    const uint32_t buckets = kHashTablePrimes[i];
    for (uint32_t key = 0; key < 2000; key += 7) {
      // The multiplier spreads the small keys over the 32-bit range by wrapping. Key 14 becomes
      // 2802362286, which is negative as int32_t, so the signed forms meet negative keys as well.
      const uint32_t wide = key * 2654435761u;
      EXPECT_LT(HashUint32(wide, buckets), buckets);
      EXPECT_EQ(Mix32(wide) % buckets, HashUint32(wide, buckets));
      EXPECT_LT(HashInt16(static_cast<int16_t>(wide), buckets), buckets);
      EXPECT_LT(HashUint16(static_cast<uint16_t>(wide), buckets), buckets);
      EXPECT_LT(HashInt32(static_cast<int32_t>(wide), buckets), buckets);
      EXPECT_LT(HashInt32As64(static_cast<int32_t>(wide), buckets), buckets);
      // The shift binds tighter than the OR, and key stays below 2000, so it fills only low bits
      // that the shift left at zero.
      EXPECT_LT(HashUint64(uint64_t{wide} << 29 | key, buckets), buckets);
      // Widening before the minus keeps the negation from overflowing.
      EXPECT_LT(HashInt64(-static_cast<int64_t>(wide), buckets), buckets);
      EXPECT_LT(HashPointer(reinterpret_cast<const void*>(uintptr_t{wide}), buckets), buckets);
    }
  }
  // A table without buckets gets 0 rather than a division trap.
  EXPECT_EQ(0u, HashUint32(12345, 0));
  EXPECT_EQ(0u, HashUint64(12345, 0));
  EXPECT_EQ(0u, HashString("abc", 0));
}

// The hash starts at 5381 and for each byte multiplies by 33 and adds the byte; only the final
// value is reduced. A bucket count of 0xFFFFFFFF leaves every hash below it unchanged, so those
// rows show the raw value.
TEST(StringHashTest, Djb2Values) {
  struct Case {
    const char* text;
    uint32_t buckets;
    uint32_t expected;
  };
  const Case cases[] = {
      {"", 100, 81},                        // 5381 mod 100
      {"a", 0xFFFFFFFFu, 5381u * 33 + 'a'},  // 177670
      {"ab", 1000003, (177670u * 33 + 'b') % 1000003},
      // Bytes above 0x7F are taken unsigned.
      {"\xC3\xA9", 0xFFFFFFFFu, (5381u * 33 + 0xC3) * 33 + 0xA9},
      // Long texts wrap in 32 bits: djb2("hello world") = 0x3551C8C1.
      {"hello world", 0xFFFFFFFFu, 0x3551C8C1u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, HashString(c.text, c.buckets));
  }
  // A null text hashes like the empty one: 5381 mod 100 is 81.
  EXPECT_EQ(81u, HashString(nullptr, 100));
}

TEST(PrimeTest, IsPrimeTable) {
  struct Case {
    uint32_t n;
    int prime;
  };
  // The squares 9, 25, 49, 121 and 169 have no prime divisor but their root. A trial loop that
  // stopped just before the root would call them prime.
  const Case cases[] = {
      {0, 0},  {1, 0},  {2, 1},  {3, 1},  {4, 0},  {5, 1},   {7, 1},   {9, 0},
      {15, 0}, {25, 0}, {29, 1}, {49, 0}, {97, 1}, {121, 0}, {169, 0}, {65537, 1},
      // Squares of primes near the top of the range: the trial divisor's
      // square must not wrap.
      {4294836225u, 0},  // 65535^2 = 3*5*17*257 squared
      {4294967291u, 1},  // largest 32-bit prime
      {4294967295u, 0},
      {4294967279u, 1},
      {65521u * 65521u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(c.prime, IsPrime(c.n));
  }
}

// The answer is the first prime at or above n, so a prime returns itself. The smallest answer is
// 3, even for 0 and 2.
TEST(PrimeTest, NextPrimeTable) {
  struct Case {
    uint32_t n;
    uint32_t next;
  };
  const Case cases[] = {
      {0, 3},   {1, 3},   {2, 3},   {3, 3},      {4, 5},      {24, 29},
      {29, 29}, {30, 31}, {90, 97}, {1000, 1009}, {4294967280u, 4294967291u},
      {4294967291u, 4294967291u},
      // No 32-bit prime at or above these: 0 rather than a wrapped answer.
      {4294967292u, 0}, {4294967295u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(c.next, NextPrime(c.n));
  }
}

TEST(PrimeTest, HashTablePrimesAreAscendingPrimes) {
  EXPECT_EQ(23u, kHashTablePrimes[0]);
  EXPECT_EQ(29u, kHashTablePrimes[1]);
  EXPECT_EQ(1610612741u, kHashTablePrimes[kHashTablePrimeCount - 1]);
  for (uint32_t i = 0; i < kHashTablePrimeCount; ++i) {
    SCOPED_TRACE(kHashTablePrimes[i]);
    EXPECT_EQ(1, IsPrime(kHashTablePrimes[i]));
    if (i > 0) {
      // Strict order also rules out duplicate entries.
      EXPECT_LT(kHashTablePrimes[i - 1], kHashTablePrimes[i]);
    }
  }
  // The token set grows from 29 to the next prime of the table.
  EXPECT_EQ(31u, kHashTablePrimes[2]);
}

}  // namespace
}  // namespace base
}  // namespace libqeld

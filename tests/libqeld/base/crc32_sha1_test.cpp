/*
 * Checks a running CRC-32 and an incremental SHA-1 against zlib, OpenSSL and fixed digests. Random
 * buffers come from fixed seeds, so a failing length, offset or split can be repeated exactly.
 * Both algorithms are fed whole buffers as well as pieces, since the result must depend on the
 * bytes alone and not on how the calls divide them.
 */
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/base/crc32.h"
#include "libqeld/base/sha1.h"

namespace libqeld {
namespace base {
namespace {

std::vector<uint8_t> RandomBytes(size_t length, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(length);
  for (auto& b : bytes) {
    // Keeps the low 8 bits of each draw. The standard fixes the output of mt19937, so a seed gives
    // the same bytes on every platform.
    b = static_cast<uint8_t>(rng());
  }
  return bytes;
}

uint32_t ZlibCrc(uint32_t crc, const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(length)));
}

std::string Hex(const uint8_t* bytes, size_t length) {
  std::string out;
  // Two hex digits and the terminator that snprintf writes.
  char two[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof(two), "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// Our digest of `data` fed in pieces whose sizes come from `next_piece`.
template <typename NextPiece>
std::string OurSha1(const std::vector<uint8_t>& data, NextPiece next_piece) {
  Sha1Context context;
  Sha1Init(&context);
  size_t pos = 0;
  while (pos < data.size()) {
    // A piece may be 0, which feeds an empty update and tries again, but next_piece must return
    // more than 0 sooner or later or the loop never ends.
    size_t piece = next_piece();
    if (piece > data.size() - pos) {
      piece = data.size() - pos;
    }
    Sha1Update(&context, data.data() + pos, piece);
    pos += piece;
  }
  uint8_t digest[kSha1DigestSize];
  Sha1Final(&context, digest);
  return Hex(digest, sizeof(digest));
}

std::string OurSha1(const std::vector<uint8_t>& data) {
  const size_t whole = data.size();
  // For empty data the piece size is 0, but the loop above does not run then, so the digest comes
  // from Sha1Init and Sha1Final alone.
  return OurSha1(data, [whole] { return whole; });
}

std::string OpenSslSha1(const std::vector<uint8_t>& data) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), digest);
  return Hex(digest, sizeof(digest));
}

// Lengths around every boundary the word-at-a-time loops and the 64-byte
// block have, plus a few large ones.
std::vector<size_t> InterestingLengths() {
  std::vector<size_t> lengths;
  // This range crosses the block ends at 64, 128 and 192. It also covers 55 and 56 bytes, where
  // SHA-1 padding (one byte plus an 8-byte length) stops fitting into the first block.
  for (size_t n = 0; n <= 200; ++n) {
    lengths.push_back(n);
  }
  for (size_t n : {255u, 256u, 257u, 1000u, 4095u, 4096u, 4097u, 65536u + 13u}) {
    lengths.push_back(n);
  }
  return lengths;
}

TEST(Crc32Test, CheckValueOfDigits) {
  const char kDigits[] = "123456789";
  // The length of 9 leaves out the array's terminating NUL.
  EXPECT_EQ(Crc32Update(0, kDigits, 9), 0xCBF43926u);
}

TEST(Crc32Test, NullDataGivesZero) {
  // Null data returns 0 whatever the running value, while a valid pointer with length 0 keeps that
  // value, as the next test shows.
  EXPECT_EQ(Crc32Update(5, nullptr, 10), 0u);
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST(Crc32Test, EmptyInputKeepsRunningValue) {
  const uint8_t byte = 0;
  EXPECT_EQ(Crc32Update(0x12345678u, &byte, 0), 0x12345678u);
}

TEST(Crc32Test, EqualsZlibOnRandomBuffersAtEveryAlignment) {
  // The 8 spare bytes keep the longest length inside the pool even at offset 7.
  const std::vector<uint8_t> pool = RandomBytes(65536 + 13 + 8, 1);
  for (size_t length : InterestingLengths()) {
    for (size_t offset = 0; offset < 8; ++offset) {
      const uint8_t* p = pool.data() + offset;
      ASSERT_EQ(Crc32Update(0, p, length), ZlibCrc(0, p, length))
          << "length " << length << " offset " << offset;
    }
  }
}

TEST(Crc32Test, EqualsZlibWhenContinuedFromAnyValue) {
  const std::vector<uint8_t> data = RandomBytes(300, 2);
  // CRC-32 inverts the running value on entry, so 0xFFFFFFFF makes the register start at zero.
  for (uint32_t seed : {0u, 1u, 5u, 0xCBF43926u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Crc32Update(seed, data.data(), data.size()), ZlibCrc(seed, data.data(), data.size()))
        << "seed " << seed;
  }
}

TEST(Crc32Test, SplitAtEveryPointEqualsOneCall) {
  const std::vector<uint8_t> data = RandomBytes(150, 3);
  const uint32_t whole = Crc32Update(0, data.data(), data.size());
  ASSERT_EQ(whole, ZlibCrc(0, data.data(), data.size()));
  // The cuts at 0 and 150 leave one part empty, which must pass the running value through.
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    const uint32_t first = Crc32Update(0, data.data(), cut);
    EXPECT_EQ(Crc32Update(first, data.data() + cut, data.size() - cut), whole) << "cut " << cut;
  }
}

TEST(Crc32Test, RandomPiecesEqualZlibOverWholeBuffer) {
  const std::vector<uint8_t> data = RandomBytes(100000, 4);
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    uint32_t crc = 0;
    size_t pos = 0;
    while (pos < data.size()) {
      // Pieces run from 0 to 4999 bytes, cut to what is left, so empty updates occur here too.
      const size_t piece = std::min<size_t>(rng() % 5000, data.size() - pos);
      crc = Crc32Update(crc, data.data() + pos, piece);
      pos += piece;
    }
    ASSERT_EQ(crc, ZlibCrc(0, data.data(), data.size())) << "round " << round;
  }
}

struct Sha1Vector {
  std::string message;
  // Lower-case hex, the form Hex produces, because the test compares text.
  const char* digest;
};

TEST(Sha1Test, Fips180Vectors) {
  const Sha1Vector kVectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 448 bits: exactly 56 bytes, so the padding needs a second block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // The million-byte message is exactly 15625 blocks, so its padding fills a block of its own.
  for (const Sha1Vector& v : kVectors) {
    const std::vector<uint8_t> bytes(v.message.begin(), v.message.end());
    EXPECT_EQ(OurSha1(bytes), v.digest) << "message of " << bytes.size() << " bytes";
  }
}

TEST(Sha1Test, MillionAInOddPiecesMatchesVector) {
  const std::vector<uint8_t> bytes(1000000, 'a');
  size_t piece = 0;
  // The sizes run 1, 2, up to 97 and then start again at 1, so pieces keep meeting the 64-byte
  // blocks at shifting positions.
  EXPECT_EQ(OurSha1(bytes, [&piece] { return piece = piece % 97 + 1; }),
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1Test, EqualsOpenSslOnRandomBuffers) {
  const std::vector<uint8_t> pool = RandomBytes(65536 + 13, 6);
  for (size_t length : InterestingLengths()) {
    const std::vector<uint8_t> data(pool.begin(), pool.begin() + static_cast<long>(length));
    ASSERT_EQ(OurSha1(data), OpenSslSha1(data)) << "length " << length;
  }
}

TEST(Sha1Test, AnyPieceSizesGiveTheSameDigest) {
  const std::vector<uint8_t> data = RandomBytes(1000, 7);
  const std::string expected = OpenSslSha1(data);
  // Sizes up to 130 lie below, on and above both one block and two blocks.
  for (size_t fixed = 1; fixed <= 130; ++fixed) {
    ASSERT_EQ(OurSha1(data, [fixed] { return fixed; }), expected) << "pieces of " << fixed;
  }
  std::mt19937 rng(8);
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(OurSha1(data, [&rng] { return static_cast<size_t>(rng() % 150); }), expected)
        << "round " << round;
  }
}

TEST(Sha1Test, EmptyAndNullUpdatesChangeNothing) {
  const std::vector<uint8_t> data = RandomBytes(77, 9);
  Sha1Context context;
  Sha1Init(&context);
  Sha1Update(&context, data.data(), 30);
  Sha1Update(&context, data.data() + 30, 0);
  Sha1Update(&context, nullptr, 0);
  // The 12 must not reach the byte count either: SHA-1 hashes the message length in its padding,
  // so counting them would change the digest.
  Sha1Update(&context, nullptr, 12);
  Sha1Update(&context, data.data() + 30, 47);
  uint8_t digest[kSha1DigestSize];
  Sha1Final(&context, digest);
  EXPECT_EQ(Hex(digest, sizeof(digest)), OpenSslSha1(data));
}

TEST(Sha1Test, ByteCountCarriesIntoHighWord) {
  Sha1Context context;
  Sha1Init(&context);
  context.count_low = 0xFFFFFFC0u;  // a whole number of blocks: the buffer is empty
  const std::vector<uint8_t> data = RandomBytes(100, 10);
  Sha1Update(&context, data.data(), data.size());
  EXPECT_EQ(context.count_high, 1u);
  // 0xFFFFFFC0 + 100 is 0x100000024, so the high word takes the carry and the low word keeps 0x24,
  // which is 36.
  EXPECT_EQ(context.count_low, 100u - 0x40u);
}

}  // namespace
}  // namespace base
}  // namespace libqeld

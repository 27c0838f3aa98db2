/*
 * Checks the cipher state's keystream against RFC 6229 bytes and OpenSSL's RC4, and checks that
 * skipping, marking and rekeying land on the right keystream offset. Each test calls SetKey first,
 * which puts the state at offset 0; Skip, NextOutput and Crypt then move the same position
 * forward. Reference streams are therefore indexed by the number of bytes consumed since SetKey.
 */
#include "plimsautil/rc4_state.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

// OpenSSL's low-level RC4 is the reference; it is deprecated in OpenSSL 3 but
// still built, and needs no provider.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/rc4.h>

namespace plimsautil {
namespace {

// RC4 XORs its keystream into the input, so encrypting zeros yields the bare keystream. Element n
// is the byte that comes after n bytes have been used.
std::vector<uint8_t> ReferenceKeystream(const std::vector<uint8_t>& key, size_t count) {
  RC4_KEY reference;
  RC4_set_key(&reference, static_cast<int>(key.size()), key.data());
  std::vector<uint8_t> zeros(count), out(count);
  RC4(&reference, count, zeros.data(), out.data());
  return out;
}
#pragma GCC diagnostic pop

// Bytes 1, 2, 3 and so on, the key pattern of the RFC vectors used below.
std::vector<uint8_t> CountingKey(size_t length) {
  std::vector<uint8_t> key(length);
  for (size_t k = 0; k < length; ++k) key[k] = static_cast<uint8_t>(k + 1);
  return key;
}

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// bytes.
std::vector<uint8_t> RandomBytes(uint32_t seed, size_t count) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Advances the caller's state, so consecutive calls return consecutive stretches of keystream.
std::vector<uint8_t> Next(Rc4State& state, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = state.NextOutput();
  return bytes;
}

TEST(Rc4StateTest, PublishedVectors) {
  // RFC 6229, keys 0x01 0x02 ...: key bytes, offset, first four bytes there.
  struct Case {
    size_t key_length;
    uint32_t offset;
    uint8_t expected[4];
  } cases[] = {
      {5, 0, {0xb2, 0x39, 0x63, 0x05}},    {5, 4096, {0xff, 0x25, 0xb5, 0x89}},
      {7, 1520, {0xd2, 0xaa, 0x90, 0x2b}}, {16, 0, {0x9a, 0xc7, 0xcc, 0x9a}},
      {16, 240, {0x06, 0x59, 0x02, 0xe4}}, {32, 0, {0xea, 0xa6, 0xbd, 0x25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key_length << "-byte key at " << c.offset);
    Rc4State state;
    const std::vector<uint8_t> key = CountingKey(c.key_length);
    state.SetKey(key.data(), key.size());
    state.Skip(c.offset);
    EXPECT_EQ(Next(state, 4), std::vector<uint8_t>(c.expected, c.expected + 4));
  }
}

TEST(Rc4StateTest, CryptMatchesOpenSslForEveryTailLength) {
  for (size_t key_length : {1u, 5u, 16u, 255u, 256u}) {
    const std::vector<uint8_t> key = RandomBytes(static_cast<uint32_t>(key_length), key_length);
    // Pieces of 0 to 70 bytes add up to 2485, which leaves 1515 of the 4000 bytes for the in-place
    // call.
    const std::vector<uint8_t> reference = ReferenceKeystream(key, 4000);
    Rc4State state;
    state.SetKey(key.data(), key.size());
    // Pieces of every length 0..70 cover whole 16-byte turns and every tail.
    std::vector<uint8_t> data = RandomBytes(99, 4000);
    size_t done = 0;
    for (size_t piece = 0; piece <= 70 && done + piece <= data.size(); ++piece) {
      std::vector<uint8_t> out(piece);
      state.Crypt(data.data() + done, out.data(), piece);
      for (size_t k = 0; k < piece; ++k) {
        // The reference index runs on across pieces: each call must resume where the previous one
        // stopped, and the empty first piece must not move the position.
        ASSERT_EQ(out[k], data[done + k] ^ reference[done + k])
            << "key " << key_length << " piece " << piece << " byte " << k;
      }
      done += piece;
    }
    // In place, the rest in one call.
    const std::vector<uint8_t> before(data.begin() + done, data.end());
    state.Crypt(data.data() + done, data.data() + done, data.size() - done);
    for (size_t k = 0; k < before.size(); ++k) {
      ASSERT_EQ(data[done + k], before[k] ^ reference[done + k]) << "in place byte " << k;
    }
  }
}

TEST(Rc4StateTest, SkipEqualsDiscardingOutput) {
  const std::vector<uint8_t> key = CountingKey(10);
  const std::vector<uint8_t> reference = ReferenceKeystream(key, 2000);
  for (uint32_t count : {0u, 1u, 2u, 3u, 7u, 8u, 15u, 16u, 17u, 31u, 1000u, 1023u}) {
    Rc4State state;
    state.SetKey(key.data(), key.size());
    state.Skip(count);
    // After count bytes are dropped, the next one is reference[count]; a skip of 0 must give the
    // very first byte.
    EXPECT_EQ(state.NextOutput(), reference[count]) << "skip " << count;
  }
}

TEST(Rc4StateTest, LongKeyIsCutTo256Bytes) {
  const std::vector<uint8_t> key = RandomBytes(5, 400);
  Rc4State long_key, cut_key;
  long_key.SetKey(key.data(), key.size());
  cut_key.SetKey(key.data(), 256);
  // The streams agree only if key bytes 256 to 399 have no influence.
  EXPECT_EQ(Next(long_key, 64), Next(cut_key, 64));
}

TEST(Rc4StateTest, MarkRestoreAndRekeyKeepTheSavedCopy) {
  const std::vector<uint8_t> key = CountingKey(16);
  const std::vector<uint8_t> reference = ReferenceKeystream(key, 300);
  Rc4State state;
  state.SetKey(key.data(), key.size());
  state.Skip(100);
  state.Mark();
  // Moves from offset 100 to 150, so the Restore below has something to undo.
  Next(state, 50);
  state.Restore();
  EXPECT_EQ(Next(state, 20), std::vector<uint8_t>(reference.begin() + 100, reference.begin() + 120));

  const std::vector<uint8_t> other = CountingKey(5);
  state.SetKey(other.data(), other.size());
  EXPECT_EQ(Next(state, 8), ReferenceKeystream(other, 8));
  // The saved copy must survive both the earlier Restore and the new key, and it brings back the
  // old key's stream at offset 100.
  state.Restore();
  EXPECT_EQ(Next(state, 8), std::vector<uint8_t>(reference.begin() + 100, reference.begin() + 108));
}

}  // namespace
}  // namespace plimsautil

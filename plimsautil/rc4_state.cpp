/*
 * Keeps one RC4 generator running across calls: SetKey builds the permutation, then NextOutput,
 * Skip and Crypt all advance the same live indices, so they can be mixed freely on one stream.
 * Until SetKey runs the table is all zero, each step yields 0 and Crypt copies its input. Mark and
 * Restore copy the whole generator, so a later SetKey doesn't disturb a marked position.
 */
#include "plimsautil/rc4_state.h"

#include <cstring>

namespace plimsautil {
namespace {

// One keystream step; callers keep i and j in locals so they stay in
// registers across the unrolled loops.
inline uint32_t Step(uint8_t* s, uint32_t& i, uint32_t& j) {
  i = (i + 1) & 0xff;
  const uint32_t si = s[i];
  j = (j + si) & 0xff;
  const uint32_t sj = s[j];
  s[i] = static_cast<uint8_t>(sj);
  s[j] = static_cast<uint8_t>(si);
  // The swap leaves the sum unchanged, so the values read before it still serve here.
  return s[(si + sj) & 0xff];
}

}  // namespace

Rc4State::Rc4State() : live_{}, saved_{} {}

void Rc4State::SetKey(const uint8_t* key, size_t length) {
  if (length > kMaxKeyLength) length = kMaxKeyLength;
  // Also resets i and j, which restarts the keystream.
  std::memset(&live_, 0, sizeof(live_));
  for (uint32_t k = 0; k < 256; ++k) live_.s[k] = static_cast<uint8_t>(k);
  uint32_t j = 0;
  size_t key_index = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    const uint8_t sk = live_.s[k];
    j = (j + sk + key[key_index]) & 0xff;
    live_.s[k] = live_.s[j];
    live_.s[j] = sk;
    if (++key_index == length) key_index = 0;
  }
}

uint8_t Rc4State::NextOutput() {
  uint32_t i = live_.i;
  uint32_t j = live_.j;
  const uint32_t byte = Step(live_.s, i, j);
  live_.i = i;
  live_.j = j;
  return static_cast<uint8_t>(byte);
}

void Rc4State::Skip(uint32_t count) {
  uint8_t* s = live_.s;
  uint32_t i = live_.i;
  uint32_t j = live_.j;
  for (; count >= 16; count -= 16) {
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) Step(s, i, j);
  }
  // Fewer than 16 steps remain, so the low four bits cover them: a count of 29 is one turn of 16,
  // then blocks of 8, 4 and 1.
  for (uint32_t block = 8; block != 0; block >>= 1) {
    if (count & block) {
      for (uint32_t k = 0; k < block; ++k) Step(s, i, j);
    }
  }
  live_.i = i;
  live_.j = j;
}

void Rc4State::Crypt(const uint8_t* in, uint8_t* out, size_t length) {
  uint8_t* s = live_.s;
  uint32_t i = live_.i;
  uint32_t j = live_.j;
  // Sixteen steps per turn, fully unrolled: the byte loads and stores pair
  // up better than packing keystream words first.
  for (; length >= 16; length -= 16, in += 16, out += 16) {
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
      out[k] = static_cast<uint8_t>(in[k] ^ Step(s, i, j));
    }
  }
  for (; length != 0; --length) {
    *out++ = static_cast<uint8_t>(*in++ ^ Step(s, i, j));
  }
  // Stored back so that the next call continues the stream where this one ended.
  live_.i = i;
  live_.j = j;
}

void Rc4State::Mark() { std::memcpy(&saved_, &live_, sizeof(live_)); }

void Rc4State::Restore() { std::memcpy(&live_, &saved_, sizeof(live_)); }

}  // namespace plimsautil

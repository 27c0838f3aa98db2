#include "libqeld/base/sha1.h"

#include <cstring>

namespace libqeld {
namespace base {
namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void StoreBe32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// One 64-byte block into the state. The message schedule is kept as a
// 16-word ring, expanded in place as the rounds go.
void ProcessBlock(uint32_t state[5], const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) {
    w[i] = LoadBe32(block + 4 * i);
  }
  uint32_t a = state[0];
  uint32_t b = state[1];
  uint32_t c = state[2];
  uint32_t d = state[3];
  uint32_t e = state[4];
  // Fully unrolled, the rounds keep the five variables in registers and the
  // round-type tests vanish: about twice the speed of the rolled loop.
#pragma GCC unroll 80
  for (int i = 0; i < 80; ++i) {
    uint32_t wi;
    if (i < 16) {
      wi = w[i];
    } else {
      wi = Rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
      w[i & 15] = wi;
    }
    uint32_t f;
    uint32_t k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t temp = Rotl(a, 5) + f + e + k + wi;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void Sha1Init(Sha1Context* context) {
  context->count_low = 0;
  context->count_high = 0;
  context->state[0] = 0x67452301u;
  context->state[1] = 0xEFCDAB89u;
  context->state[2] = 0x98BADCFEu;
  context->state[3] = 0x10325476u;
  context->state[4] = 0xC3D2E1F0u;
  std::memset(context->buffer, 0, sizeof(context->buffer));
}

void Sha1Update(Sha1Context* context, const void* data, size_t length) {
  if (length == 0 || data == nullptr) {
    return;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t used = context->count_low % kSha1BlockSize;

  // 64-bit byte count in two words; the low word carries into the high one.
  // size_t may itself be 64 bits wide, so its upper half is added as well.
  const uint64_t added = static_cast<uint64_t>(length);
  const uint32_t added_low = static_cast<uint32_t>(added);
  context->count_low += added_low;
  context->count_high += static_cast<uint32_t>(added >> 32);
  if (context->count_low < added_low) {
    ++context->count_high;
  }

  if (used != 0) {
    const size_t take = kSha1BlockSize - used < length ? kSha1BlockSize - used : length;
    std::memcpy(context->buffer + used, p, take);
    used += take;
    p += take;
    length -= take;
    if (used < kSha1BlockSize) {
      return;
    }
    ProcessBlock(context->state, context->buffer);
  }
  while (length >= kSha1BlockSize) {
    ProcessBlock(context->state, p);
    p += kSha1BlockSize;
    length -= kSha1BlockSize;
  }
  if (length > 0) {
    std::memcpy(context->buffer, p, length);
  }
}

void Sha1Final(Sha1Context* context, uint8_t digest[kSha1DigestSize]) {
  // Bit count taken before the padding is fed: bytes * 8 over 64 bits.
  const uint32_t bits_high = (context->count_high << 3) | (context->count_low >> 29);
  const uint32_t bits_low = context->count_low << 3;

  size_t used = context->count_low % kSha1BlockSize;
  context->buffer[used++] = 0x80;
  if (used > kSha1BlockSize - 8) {
    // No room for the length: the padding spills into one more block.
    std::memset(context->buffer + used, 0, kSha1BlockSize - used);
    ProcessBlock(context->state, context->buffer);
    used = 0;
  }
  std::memset(context->buffer + used, 0, kSha1BlockSize - 8 - used);
  StoreBe32(bits_high, context->buffer + 56);
  StoreBe32(bits_low, context->buffer + 60);
  ProcessBlock(context->state, context->buffer);

  for (int i = 0; i < 5; ++i) {
    StoreBe32(context->state[i], digest + 4 * i);
  }
}

}  // namespace base
}  // namespace libqeld

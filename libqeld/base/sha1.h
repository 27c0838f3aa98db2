// SHA-1 (FIPS 180-1), the digest behind the EPA archive seal. The caller owns
// the context and drives it: Sha1Init, any number of Sha1Update calls with the
// data in pieces of any sizes, then Sha1Final. One context belongs to one
// thread at a time; separate contexts are independent.
#ifndef LIBQELD_BASE_SHA1_H_
#define LIBQELD_BASE_SHA1_H_

#include <cstddef>
#include <cstdint>

namespace libqeld {
namespace base {

constexpr size_t kSha1DigestSize = 20;
constexpr size_t kSha1BlockSize = 64;

// Running state of one digest. `count_low`/`count_high` are the low and high
// 32-bit words of the number of bytes fed so far; `state` holds H0..H4;
// `buffer` collects the bytes of the block not yet complete (count mod 64 of
// them are valid).
struct Sha1Context {
  uint32_t count_low;
  uint32_t count_high;
  uint32_t state[5];
  uint8_t buffer[kSha1BlockSize];
};

// Byte count 0 and the standard initial state.
void Sha1Init(Sha1Context* context);

// Feeds `length` bytes; a length of 0 (or null data) changes nothing.
void Sha1Update(Sha1Context* context, const void* data, size_t length);

// Pads the message (0x80, zeros up to 56 mod 64, the bit count as a 64-bit
// big-endian number), processes the last block(s) and writes the five state
// words big-endian into `digest`. Start again with Sha1Init for a new digest.
void Sha1Final(Sha1Context* context, uint8_t digest[kSha1DigestSize]);

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_SHA1_H_

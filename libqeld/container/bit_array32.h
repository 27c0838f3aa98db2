// BitArray32: a run of up to 32 bits with its length, most significant bit
// first: the code of one symbol in a Huffman writer's code table. The bits
// sit in the low `length` bits of `bits`; the first bit of the code is bit
// length - 1. Plain value type.
#ifndef LIBQELD_CONTAINER_BIT_ARRAY32_H_
#define LIBQELD_CONTAINER_BIT_ARRAY32_H_

#include <cstdint>

namespace libqeld {
namespace container {

struct BitArray32 {
  static constexpr uint32_t kMaxLength = 32;

  uint32_t bits = 0;
  uint32_t length = 0;

  // Appends one bit (0 or 1) after the last; false when 32 bits are held.
  bool Append(uint32_t bit) {
    if (length == kMaxLength) return false;
    bits = (length == 0 ? 0 : bits << 1) | (bit & 1u);
    ++length;
    return true;
  }

  // Bit `index` counted from the first (0) to the last (length - 1).
  uint32_t Bit(uint32_t index) const { return (bits >> (length - 1 - index)) & 1u; }
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_BIT_ARRAY32_H_

// Thirty-two-bit wrapping arithmetic of the phone's integer code.
//
// The recogniser's fixed-point formulas rely on products, sums and left
// shifts that wrap modulo 2^32 and on left shifts of negative values; in C++
// those are undefined for signed types. These helpers compute in unsigned
// arithmetic and give the two's-complement result the phone produces. Right
// shifts of signed values are arithmetic (as on every compiler we build with).
// Header only, no state.
#ifndef SPEECH_VOCREL_FIX_ARITH_H_
#define SPEECH_VOCREL_FIX_ARITH_H_

#include <cstdint>

namespace vocrel {

inline int32_t MulWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t AddWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t SubWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t NegWrap(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// Left shift by 0..31 with the bits that leave the word dropped.
inline int32_t ShlWrap(int32_t v, int shift) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) << (shift & 31));
}

}  // namespace vocrel

#endif  // SPEECH_VOCREL_FIX_ARITH_H_

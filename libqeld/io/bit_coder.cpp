/*
 * Reads and writes integers as fields of width_ bits by passing them to the bit stream under the
 * coder. A signed value travels as a sign bit and a magnitude one bit narrower, which the signed
 * Encode hands to the unsigned one by narrowing width_ for that call. Range checks come before the
 * first write, so a refused value leaves the output as it was.
 */
#include "libqeld/io/bit_coder.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

namespace {

// Bits needed to write `value`; 1 for the value 0.
uint32_t BitLength(uint32_t value) {
  // Starting at 1 makes even the value 0 too long for a width of 0. For 5, the shifts by 1 and 2
  // leave 2 and 1, the shift by 3 leaves 0, and the length is 3.
  uint32_t length = 1;
  while (length < 32 && (value >> length) != 0) ++length;
  return length;
}

}  // namespace

ErrorType BitCoder::Decode(uint32_t* value) {
  ErrorType error_ck = BitInput()->ReadBits(value, width_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BitCoder::Decode(uint16_t* value) {
  return DecodeNarrowed<uint32_t>(this, value);
}

ErrorType BitCoder::Decode(uint8_t* value) {
  return DecodeNarrowed<uint32_t>(this, value);
}

ErrorType BitCoder::Decode(int32_t* value) {
  uint8_t sign = 0;
  ErrorType error_ck = BitInput()->ReadBit(&sign);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The magnitude has the width less the sign bit (none for a width of 0 or 1).
  const uint32_t magnitude_width = width_ > 0 ? width_ - 1u : 0u;
  uint32_t magnitude = 0;
  error_ck = BitInput()->ReadBits(&magnitude, magnitude_width);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *value = FromSignAndMagnitude(sign, magnitude);
  return kErrNone;
}

ErrorType BitCoder::Decode(int16_t* value) {
  return DecodeNarrowed<int32_t>(this, value);
}

ErrorType BitCoder::Encode(uint32_t value) {
  if (BitLength(value) > width_) return kErrOverflow;
  // A width above 32 writes leading zero bits before the value.
  uint32_t remaining = width_;
  // Width 40 writes 8 zero bits here and leaves 32 for the value.
  while (remaining > 32) {
    const uint32_t chunk = remaining - 32 < 32 ? remaining - 32 : 32;
    ErrorType error_ck = BitOutput()->WriteBits(0, chunk);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    remaining -= chunk;
  }
  ErrorType error_ck = BitOutput()->WriteBits(value, remaining);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BitCoder::Encode(int32_t value) {
  if (width_ < 2) return kErrOverflow;
  const uint32_t magnitude = SignedMagnitude(value);
  const uint32_t magnitude_width = width_ - 1u;
  // A magnitude field of 32 bits holds any magnitude. INT32_MIN has 2^31, which needs all 32 and
  // so a width of 33.
  if (magnitude_width < 32 && BitLength(magnitude) > magnitude_width) return kErrOverflow;
  ErrorType error_ck = BitOutput()->WriteBit(value < 0 ? 1 : 0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint8_t saved_width = width_;
  width_ = static_cast<uint8_t>(magnitude_width);
  error_ck = Encode(magnitude);
  // Restored before the error check, so the caller's width survives a failed write.
  width_ = saved_width;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld

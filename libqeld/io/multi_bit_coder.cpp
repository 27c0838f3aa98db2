/*
 * Reads and writes integers group by group, lowest bits first, on the bit stream kept by the base
 * class. The Plain forms of Decode run when DecodeHeld cannot take a value from the held bits, and
 * ask the stream for each group in turn. Signed forms handle the sign bit and pass the magnitude
 * to the unsigned ones. Widths are not stored with a value, so reader and writer need equal
 * groups.
 */
#include "libqeld/io/multi_bit_coder.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

ErrorType MultiBitCoder::Decode(uint32_t* value, Plain) {
  BitIStreamInterface* input = BitInput();
  const uint32_t count = group_->GetGroupCount();
  const uint32_t mask = group_->GetContinuationMask();
  uint64_t result = 0;
  uint32_t shift = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = (mask >> i) & 1u;
    const uint32_t width = group_->GetWidth(i);
    if (width > 32) {
      ErrorType error_ck = kErrOverflow;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    uint32_t bits = 0;
    uint32_t more = 0;
    // One read takes the group with its continuation bit lowest: for width 3, the bits 1010 give v
    // = 10, so bits = 5 and more = 0.
    if (width + c <= 32) {
      uint32_t v = 0;
      ErrorType error_ck = input->ReadBits(&v, width + c);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      bits = c != 0 ? v >> 1 : v;
      // Without a continuation bit this picks up a value bit, which does no harm: only the last
      // group lacks one, and the loop ends there anyway.
      more = v & 1u;
    } else {
      // A full 32-bit group and its continuation bit: two reads, so the
      // group's top bit is not lost.
      ErrorType error_ck = input->ReadBits(&bits, width);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      uint8_t bit = 0;
      error_ck = input->ReadBit(&bit);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      more = bit;
    }
    // Groups starting at bit 32 or higher are still read, to keep the stream in step, but add
    // nothing; a shift of 64 or more would be undefined.
    if (shift < 32) result |= static_cast<uint64_t>(bits) << shift;
    shift += width;
    if (more == 0) break;
  }
  *value = static_cast<uint32_t>(result);
  return kErrNone;
}

ErrorType MultiBitCoder::Decode(uint16_t* value) {
  return DecodeNarrowed<uint32_t>(this, value);
}

ErrorType MultiBitCoder::Decode(uint8_t* value) {
  return DecodeNarrowed<uint32_t>(this, value);
}

ErrorType MultiBitCoder::Decode(int32_t* value, Plain) {
  uint8_t sign = 0;
  ErrorType error_ck = BitInput()->ReadBit(&sign);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t magnitude = 0;
  error_ck = Decode(&magnitude, Plain());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *value = FromSignAndMagnitude(sign, magnitude);
  return kErrNone;
}

ErrorType MultiBitCoder::Encode(uint32_t value) {
  BitOStreamInterface* output = BitOutput();
  const uint32_t count = group_->GetGroupCount();
  // Held in 64 bits because shifting a 32-bit value by a width of 32 is undefined.
  uint64_t rest = value;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t width = group_->GetWidth(i);
    if (width > 32) {
      ErrorType error_ck = kErrOverflow;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    const uint64_t low = width == 32 ? rest & 0xFFFFFFFFu : rest & ((uint64_t{1} << width) - 1);
    ErrorType error_ck = output->WriteBits(static_cast<uint32_t>(low), width);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    rest >>= width;
    if (i + 1 == count) break;
    // Stops as soon as no set bits remain. Widths (3, 5, 8) store 37 as 5, bit 1, 4, bit 0, and
    // the third group is not written.
    error_ck = output->WriteBit(rest != 0 ? 1 : 0);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (rest == 0) return kErrNone;
  }
  // Widths (3, 5) hold up to 255; 256 leaves a rest of 1 here, after its low groups have already
  // been written.
  if (rest != 0) {
    ErrorType error_ck = kErrOverflow;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType MultiBitCoder::Encode(int32_t value) {
  ErrorType error_ck = BitOutput()->WriteBit(value < 0 ? 1 : 0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const uint32_t magnitude = SignedMagnitude(value);
  error_ck = Encode(magnitude);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld

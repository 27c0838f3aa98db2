#include "libqeld/io/multi_bit_coder.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

bool MultiBitCoder::DecodeHeld(uint32_t lead, uint32_t* lead_bits, uint32_t* value) const {
  BitIStreamInterface* input = BitInput();
  const uint32_t count = group_->GetGroupCount();
  const uint32_t mask = group_->GetContinuationMask();
  // A second pass after a refill when the held bits ran short.
  for (int pass = 0; pass < 2; ++pass) {
    const uint64_t window = input->HeldBits();
    const uint32_t held = input->HeldBitCount();
    uint32_t used = lead;
    uint64_t result = 0;
    uint32_t shift = 0;
    bool complete = lead <= held;
    for (uint32_t i = 0; complete && i < count; ++i) {
      const uint32_t c = (mask >> i) & 1u;
      const uint32_t width = group_->GetWidth(i);
      // Too wide a group is refused by the plain reads.
      if (width > 32) return false;
      if (used + width + c > held) {
        complete = false;
        break;
      }
      const uint64_t bits = width != 0 ? (window << used) >> (64 - width) : 0;
      used += width;
      uint64_t more = 0;
      if (c != 0) {
        more = (window << used) >> 63;
        ++used;
      }
      if (shift < 32) result |= bits << shift;
      shift += width;
      if (more == 0) break;
    }
    if (complete) {
      *lead_bits = lead != 0 ? static_cast<uint32_t>(window >> (64 - lead)) : 0;
      input->DropHeldBits(used);
      *value = static_cast<uint32_t>(result);
      return true;
    }
    if (pass == 0 && input->FillHeldBits() <= held) return false;
  }
  return false;
}

ErrorType MultiBitCoder::Decode(uint32_t* value) {
  uint32_t none = 0;
  if (DecodeHeld(0, &none, value)) return kErrNone;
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
    if (width + c <= 32) {
      uint32_t v = 0;
      ErrorType error_ck = input->ReadBits(&v, width + c);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      bits = c != 0 ? v >> 1 : v;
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

ErrorType MultiBitCoder::Decode(int32_t* value) {
  uint32_t held_sign = 0;
  uint32_t held_magnitude = 0;
  if (DecodeHeld(1, &held_sign, &held_magnitude)) {
    *value = FromSignAndMagnitude(static_cast<uint8_t>(held_sign), held_magnitude);
    return kErrNone;
  }
  uint8_t sign = 0;
  ErrorType error_ck = BitInput()->ReadBit(&sign);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t magnitude = 0;
  error_ck = Decode(&magnitude);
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
    error_ck = output->WriteBit(rest != 0 ? 1 : 0);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (rest == 0) return kErrNone;
  }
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

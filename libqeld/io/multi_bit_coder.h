// MultiBitCoder: bit-grouped integers. With group widths w0, w1, ... a value
// is stored as its lowest w0 bits, then (when groups remain) a continuation
// bit, 1 when another group follows; then its next w1 bits and so on. The
// last group has no continuation bit. Widths (3, 5): 5 is 101 0, 37 (100101)
// is 101 1 00100. Signed values store a sign bit (1 for negative) and then
// the magnitude as above.
//
// The group is not owned and must outlive the coder; it is only read, so
// coders of several threads can share one group.
#ifndef LIBQELD_IO_MULTI_BIT_CODER_H_
#define LIBQELD_IO_MULTI_BIT_CODER_H_

#include <cstdint>

#include "libqeld/base/always_inline.h"
#include "libqeld/base/error_type.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/bit_istream_interface.h"
#include "libqeld/io/bit_ostream_interface.h"
#include "libqeld/io/multi_bit_group.h"

namespace libqeld {
namespace io {

class MultiBitCoder : public BaseCoder {
 public:
  MultiBitCoder(BitOStreamInterface* output, const MultiBitGroup* group) : BaseCoder(output), group_(group) {}
  MultiBitCoder(BitIStreamInterface* input, const MultiBitGroup* group) : BaseCoder(input), group_(group) {}
  ~MultiBitCoder() override = default;

  // The 16- and 8-bit forms keep the low bits of the value read. A value
  // whose bits the input holds ahead is decoded here; any other by the
  // plain reads, one per group.
  ErrorType Decode(uint32_t* value) {
    uint32_t none = 0;
    if (DecodeHeld(0, &none, value)) return kErrNone;
    return Decode(value, Plain());
  }
  ErrorType Decode(uint16_t* value);
  ErrorType Decode(uint8_t* value);
  ErrorType Decode(int32_t* value) {
    uint32_t sign = 0;
    uint32_t magnitude = 0;
    if (DecodeHeld(1, &sign, &magnitude)) {
      *value = FromSignAndMagnitude(static_cast<uint8_t>(sign), magnitude);
      return kErrNone;
    }
    return Decode(value, Plain());
  }

  // kErrOverflow (with an error line) when the value does not fit the groups.
  ErrorType Encode(uint32_t value);
  ErrorType Encode(int32_t value);

 private:
  // Decodes a value from the bits the input holds ahead, after its first
  // `lead` bits (given in `lead_bits`), and consumes them with it (the held
  // bits are topped up once when the value runs past them). False, with
  // nothing consumed, when they do not hold the whole value or a group is
  // wider than 32 bits: the plain reads then decode it, or fail where they
  // always did.
  bool DecodeHeld(uint32_t lead, uint32_t* lead_bits, uint32_t* value) const;

  // The plain reads (tagged, so that their error lines name Decode).
  struct Plain {};
  ErrorType Decode(uint32_t* value, Plain);
  ErrorType Decode(int32_t* value, Plain);

  BitIStreamInterface* BitInput() const { return static_cast<BitIStreamInterface*>(input_stream_); }
  BitOStreamInterface* BitOutput() const { return static_cast<BitOStreamInterface*>(output_stream_); }

  const MultiBitGroup* group_;
};

// The value of DecodeGroupBits past its first group, returned whole in one
// register (a flag beside the two words would go through memory, and its
// load would wait for the stores): `used` is kRefused when the bits
// given do not hold the value.
struct GroupBitsValue {
  static constexpr uint32_t kRefused = 0xFFFFFFFFu;
  uint32_t value;
  uint32_t used;
};

// DecodeGroupBits for a value that does not end in its first group.
inline GroupBitsValue DecodeGroupBitsOn(const MultiBitGroup& group, uint64_t window, uint32_t count, uint32_t lead) {
  const uint32_t groups = group.GetGroupCount();
  const uint8_t* widths = group.GetWidths();
  uint32_t continuations = group.GetContinuationMask();
  uint64_t rest = lead != 0 ? window << lead : window;
  uint32_t available = count - lead;
  // Three groups whose bits the window holds whole: the groups and their
  // continuation bits taken at once, the value chosen without a branch on
  // where it ends (values of two and three groups come mixed). The widths
  // with their two continuation bits stay below 64, so that no shift below
  // takes a whole word.
  if (groups == 3 && continuations == 3u) {
    const uint32_t w0 = widths[0];
    const uint32_t w1 = widths[1];
    const uint32_t w2 = widths[2];
    if (w0 <= 32 && w1 <= 32 && w2 <= 32 && w0 + w1 + w2 + 2 <= available && w0 + w1 + w2 + 2 < 64) {
      const uint64_t c0 = (rest << w0) >> 63;
      const uint64_t c1 = (rest << (w0 + 1 + w1)) >> 63;
      const uint64_t v0 = (rest >> 1) >> (63 - w0);
      const uint64_t v1 = ((rest << (w0 + 1)) >> 1) >> (63 - w1);
      const uint64_t v2 = ((rest << (w0 + w1 + 2)) >> 1) >> (63 - w2);
      const uint64_t all = v0 | (v1 << w0) | ((v2 << (w0 + w1)) & (0 - c1));
      const uint64_t result = c0 != 0 ? all : v0;
      const uint32_t used = c0 != 0 ? (c1 != 0 ? w0 + w1 + w2 + 2 : w0 + w1 + 2) : w0 + 1;
      return GroupBitsValue{static_cast<uint32_t>(result), lead + used};
    }
  }
  uint64_t result = 0;
  uint32_t shift = 0;
  for (uint32_t i = 0; i < groups; ++i) {
    const uint32_t width = widths[i];
    const uint32_t c = continuations & 1u;
    continuations >>= 1;
    if (width > 32 || width + c > available) return GroupBitsValue{0, GroupBitsValue::kRefused};
    // The top `width` bits (none for a width of 0).
    const uint64_t bits = (rest >> 1) >> (63 - width);
    rest <<= width;
    const uint64_t more = (rest >> 63) & c;
    rest <<= c;
    available -= width + c;
    if (shift < 32) result |= bits << shift;
    shift += width;
    if (more == 0) break;
  }
  return GroupBitsValue{static_cast<uint32_t>(result), count - available};
}

// Decodes one value of `group` without a stream, from the first `count` bits
// of `window` (left-aligned) after its first `lead` bits: the value and the
// bits it takes with the lead ones in `used`. False when those bits do not
// hold the whole value or a group is wider than 32 bits (the plain reads
// answer those).
QELD_ALWAYS_INLINE bool DecodeGroupBits(const MultiBitGroup& group, uint64_t window, uint32_t count, uint32_t lead,
                                        uint32_t* value, uint32_t* used) {
  if (count < lead) return false;
  // Most values end in their first group (small deltas and counts).
  if (group.GetGroupCount() != 0) {
    const uint64_t rest = lead != 0 ? window << lead : window;
    const uint32_t available = count - lead;
    const uint32_t width = group.GetWidths()[0];
    const uint32_t c = group.GetContinuationMask() & 1u;
    if (width <= 32 && width + c <= available && (c == 0 || ((rest << width) >> 63) == 0)) {
      *value = static_cast<uint32_t>((rest >> 1) >> (63 - width));
      *used = lead + width + c;
      return true;
    }
  }
  const GroupBitsValue on = DecodeGroupBitsOn(group, window, count, lead);
  if (on.used == GroupBitsValue::kRefused) return false;
  *value = on.value;
  *used = on.used;
  return true;
}

inline bool MultiBitCoder::DecodeHeld(uint32_t lead, uint32_t* lead_bits, uint32_t* value) const {
  BitIStreamInterface* input = BitInput();
  // The held bits are topped up only when a value runs past them; then the
  // value is decoded once more.
  for (int pass = 0; pass < 2; ++pass) {
    const uint64_t window = input->HeldBits();
    const uint32_t held = input->HeldBitCount();
    uint32_t used = 0;
    if (DecodeGroupBits(*group_, window, held, lead, value, &used)) {
      *lead_bits = lead != 0 ? static_cast<uint32_t>(window >> (64 - lead)) : 0;
      input->DropHeldBits(used);
      return true;
    }
    if (pass == 0 && input->TopUpHeldBits() <= held) return false;
  }
  return false;
}

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_MULTI_BIT_CODER_H_

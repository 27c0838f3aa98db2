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

  // The 16- and 8-bit forms keep the low bits of the value read.
  ErrorType Decode(uint32_t* value);
  ErrorType Decode(uint16_t* value);
  ErrorType Decode(uint8_t* value);
  ErrorType Decode(int32_t* value);

  // kErrOverflow (with an error line) when the value does not fit the groups.
  ErrorType Encode(uint32_t value);
  ErrorType Encode(int32_t value);

 private:
  // Decodes a value from the bits the input holds ahead, after its first
  // `lead` bits (given in `lead_bits`), and consumes them with it (the bits are refilled once when
  // short). False, with nothing consumed, when they do not hold the whole
  // value or a group is wider than 32 bits: the plain reads then decode it,
  // or fail where they always did.
  bool DecodeHeld(uint32_t lead, uint32_t* lead_bits, uint32_t* value) const;

  BitIStreamInterface* BitInput() const { return static_cast<BitIStreamInterface*>(input_stream_); }
  BitOStreamInterface* BitOutput() const { return static_cast<BitOStreamInterface*>(output_stream_); }

  const MultiBitGroup* group_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_MULTI_BIT_CODER_H_

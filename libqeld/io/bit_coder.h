// BitCoder: fixed-width bit fields. Users set the width (1 after
// construction) before each call, as the format they read prescribes.
//   unsigned: `width` bits, most significant first;
//   signed:   sign and magnitude, the width including the sign bit: one sign
//             bit (1 for negative) then width - 1 bits of magnitude; a set
//             sign bit with magnitude 0 reads as 0. Width 4, -3: 1011.
// Encoding refuses a value that does not fit the width with kErrOverflow
// (no error line). Decoding failures of the stream come back after an error
// line.
#ifndef LIBQELD_IO_BIT_CODER_H_
#define LIBQELD_IO_BIT_CODER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/bit_istream_interface.h"
#include "libqeld/io/bit_ostream_interface.h"

namespace libqeld {
namespace io {

class BitCoder : public BaseCoder {
 public:
  explicit BitCoder(BitOStreamInterface* output) : BaseCoder(output), width_(1) {}
  explicit BitCoder(BitIStreamInterface* input) : BaseCoder(input), width_(1) {}
  ~BitCoder() override = default;

  void SetWidth(uint8_t width) { width_ = width; }
  uint8_t GetWidth() const { return width_; }

  // The 16- and 8-bit forms keep the low bits of the value read.
  ErrorType Decode(uint32_t* value);
  ErrorType Decode(uint16_t* value);
  ErrorType Decode(uint8_t* value);
  ErrorType Decode(int32_t* value);
  ErrorType Decode(int16_t* value);

  ErrorType Encode(uint32_t value);
  ErrorType Encode(int32_t value);

 private:
  BitIStreamInterface* BitInput() const { return static_cast<BitIStreamInterface*>(input_stream_); }
  BitOStreamInterface* BitOutput() const { return static_cast<BitOStreamInterface*>(output_stream_); }

  uint8_t width_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BIT_CODER_H_

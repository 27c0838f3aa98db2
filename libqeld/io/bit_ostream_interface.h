// BitOStreamInterface: the writing counterpart of BitIStreamInterface, used
// by the encoding side of BitCoder and MultiBitCoder. Bits are written most
// significant first within each byte; a multi-bit write writes the value's
// `count` low bits, most significant first. The engine reads maps and has no
// such stream of its own; the format writers of the test kit provide one.
#ifndef LIBQELD_IO_BIT_OSTREAM_INTERFACE_H_
#define LIBQELD_IO_BIT_OSTREAM_INTERFACE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/ostream_interface.h"

namespace libqeld {
namespace io {

class BitOStreamInterface : public OStreamInterface {
 public:
  ~BitOStreamInterface() override = default;

  // Writes one bit (0 or 1; any non-zero value writes 1).
  virtual ErrorType WriteBit(uint8_t bit) = 0;
  // Writes the `count` (0 to 32) low bits of `value`, most significant
  // first; kErrOverflow for a count above 32.
  virtual ErrorType WriteBits(uint32_t value, const uint32_t& count) = 0;

 protected:
  BitOStreamInterface() = default;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BIT_OSTREAM_INTERFACE_H_

// BitIStreamInterface: an input stream that can also be read bit by bit.
// Bits are taken from the most significant (bit 7) to the least significant
// (bit 0) of each byte, and a value of n bits is assembled most significant
// bit first: the bytes B4 00 read as 3 bits then 5 bits give 5 (101) and
// 20 (10100). Bit positions are unsigned 64-bit counts from the stream's
// start.
//
// Threads: one thread at a time, like every stream.
#ifndef LIBQELD_IO_BIT_ISTREAM_INTERFACE_H_
#define LIBQELD_IO_BIT_ISTREAM_INTERFACE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"

namespace libqeld {
namespace io {

class BitIStreamInterface : public IStreamInterface {
 public:
  ~BitIStreamInterface() override = default;

  // The next bit, as a byte holding 0 or 1.
  virtual ErrorType ReadBit(uint8_t* bit) = 0;
  virtual ErrorType SkipBits(const uint64_t& count) = 0;
  // The next `count` bits (0 to 32), most significant first.
  virtual ErrorType ReadBits(uint32_t* value, const uint32_t& count) = 0;
  virtual ErrorType SeekBits(const uint64_t& position) = 0;
  virtual ErrorType TellBits(uint64_t* position) = 0;
  virtual ErrorType SizeBits(uint64_t* size) = 0;

 protected:
  BitIStreamInterface() = default;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BIT_ISTREAM_INTERFACE_H_

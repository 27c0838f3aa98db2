// BitIStreamAdapter: reads any input stream bit by bit (most significant bit
// of each byte first) and byte by byte at any bit position. Every map reader
// wraps its section stream in one. The wrapped stream is not owned and must
// outlive the adapter.
//
// Reads touch the wrapped stream only for bytes that hold wanted bits, so the
// last bits of a stream can be read without a read past its end.
//
// Threads: one thread at a time, with the wrapped stream.
#ifndef LIBQELD_IO_BIT_ISTREAM_ADAPTER_H_
#define LIBQELD_IO_BIT_ISTREAM_ADAPTER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_interface.h"
#include "libqeld/io/bit_stream_adapter.h"
#include "libqeld/io/istream_interface.h"

namespace libqeld {
namespace io {

class BitIStreamAdapter : public BitStreamAdapter<IStreamInterface, BitIStreamInterface> {
 public:
  explicit BitIStreamAdapter(IStreamInterface* stream)
      : BitStreamAdapter<IStreamInterface, BitIStreamInterface>(stream) {}
  ~BitIStreamAdapter() override = default;

  // 8 bits from the current bit position; the bit offset is unchanged.
  ErrorType ReadByte(uint8_t* byte) override;
  // At bit offset 0 the wrapped stream's ReadBytes, otherwise `count` bytes
  // one by one; `read` receives the bytes delivered.
  ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) override;
  // Positions on a whole byte (bit offset 0).
  ErrorType Seek(const uint32_t& position) override;

  ErrorType ReadBit(uint8_t* bit) override;
  // kErrOverflow (with an error line) for a count above 32.
  ErrorType ReadBits(uint32_t* value, const uint32_t& count) override;
  ErrorType SeekBits(const uint64_t& position) override;

  // Moves past the partly read byte, if any.
  ErrorType AlignToByte();
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BIT_ISTREAM_ADAPTER_H_

// StandardCoder: fixed-width values in the engine's file byte order,
// little-endian (least significant byte first). Decode is overloaded on the
// value type:
//   1 byte  (unsigned and signed 8-bit, char): one ReadByte;
//   2 bytes (16-bit): one ReadBytes of 2;
//   4 bytes (32-bit integers, 32-bit floats, and enumerations that files
//           store as a 4-byte word): one ReadBytes of 4;
//   8 bytes (64-bit integers, pairs of 32-bit values): two 4-byte reads, the
//           low (first) word first.
// Encode writes an unsigned 32-bit value as four bytes, least significant
// first (258 is written 02 01 00 00).
//
// A failing read or write returns the stream's code after an error line.
#ifndef LIBQELD_IO_STANDARD_CODER_H_
#define LIBQELD_IO_STANDARD_CODER_H_

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "libqeld/base/error_type.h"
#include "libqeld/container/pair.h"
#include "libqeld/io/base_coder.h"

namespace libqeld {
namespace io {

class StandardCoder : public BaseCoder {
 public:
  explicit StandardCoder(OStreamInterface* output) : BaseCoder(output) {}
  explicit StandardCoder(IStreamInterface* input) : BaseCoder(input) {}
  ~StandardCoder() override = default;

  ErrorType Decode(uint8_t* value);
  ErrorType Decode(int8_t* value);
  ErrorType Decode(char* value);
  ErrorType Decode(uint16_t* value);
  ErrorType Decode(int16_t* value);
  ErrorType Decode(uint32_t* value);
  ErrorType Decode(int32_t* value);
  ErrorType Decode(float* value);
  ErrorType Decode(uint64_t* value);
  ErrorType Decode(int64_t* value);
  ErrorType Decode(container::Pair<uint32_t, uint32_t>* value);
  ErrorType Decode(container::Pair<int32_t, int32_t>* value);

  // Enumerations stored as a 4-byte word.
  template <class E>
  typename std::enable_if<std::is_enum<E>::value && sizeof(E) == 4, ErrorType>::type Decode(E* value) {
    uint32_t word = 0;
    ErrorType error_ck = Decode(&word);
    if (error_ck != kErrNone) return error_ck;
    std::memcpy(value, &word, sizeof(word));
    return kErrNone;
  }

  ErrorType Encode(uint32_t value);

 protected:
  // Reads `count` (at most 8) bytes and assembles them little-endian.
  ErrorType DecodeLittleEndian(uint32_t count, uint64_t* value);
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_STANDARD_CODER_H_

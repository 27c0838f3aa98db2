/*
 * Builds a 32-bit value by shifting single bytes into place, whatever the host's byte order: 01 02
 * 00 00 gives 513.
 */
#include "libqeld/map/section_bits.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {

ErrorType ReadLittleEndian32(io::BitIStreamAdapter* bits, uint32_t* value) {
  *value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint8_t byte = 0;
    ErrorType error_ck = bits->ReadByte(&byte);
    // A failed read leaves the bytes before it in `*value`.
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    *value |= static_cast<uint32_t>(byte) << (8 * i);
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

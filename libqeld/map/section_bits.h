// What the map's section readers share: a section stream with a bit
// adapter over it, and the little-endian 32-bit values of their headers.
#ifndef LIBQELD_MAP_SECTION_BITS_H_
#define LIBQELD_MAP_SECTION_BITS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {

// Opens section `section_id` of `owner` (a map file or a road layer: any
// owner with StreamFactory) into `*stream` and puts a bit adapter over it at
// bit 0; both belong to the caller, also after a failure (the adapter is
// then null when it could not be made).
template <class Owner>
ErrorType OpenSectionBits(Owner* owner, int32_t section_id, io::IStreamInterface** stream,
                          io::BitIStreamAdapter** bits) {
  ErrorType error_ck = owner->StreamFactory(stream, section_id);
  if (error_ck == kErrNone) {
    *bits = new io::BitIStreamAdapter(*stream);
    if (*bits == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck == kErrNone) error_ck = (*bits)->SeekBits(0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Four bytes at the adapter's position, least significant first.
ErrorType ReadLittleEndian32(io::BitIStreamAdapter* bits, uint32_t* value);

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SECTION_BITS_H_

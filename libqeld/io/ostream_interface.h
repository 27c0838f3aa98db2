// OStreamInterface: the byte output of the engine's file writers. Mirrors
// IStreamInterface: a current position (unsigned 32-bit offset from the
// stream's start), absolute Seeks, and a size.
//
// Implementations derive from libcommon::base::Base as well, so deleting one
// through this interface frees it through the memory manager. The first
// operation, Reserved, is a slot that no engine output stream implements; it
// answers kErrNotSupported.
//
// Threads: one thread at a time per stream.
#ifndef LIBQELD_IO_OSTREAM_INTERFACE_H_
#define LIBQELD_IO_OSTREAM_INTERFACE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace io {

class OStreamInterface {
 public:
  virtual ~OStreamInterface() = default;

  // Not supported by any engine output stream: kErrNotSupported.
  virtual ErrorType Reserved() = 0;
  // Writes one byte at the current position and advances.
  virtual ErrorType WriteByte(uint8_t byte) = 0;
  // Advances by `count` bytes.
  virtual ErrorType Skip(const uint32_t& count) = 0;
  // Writes `count` bytes and advances past them; `written` (may be null)
  // receives the number of bytes written.
  virtual ErrorType WriteBytes(const uint8_t* bytes, const uint32_t& count, uint32_t* written) = 0;
  // Sets the current position.
  virtual ErrorType Seek(const uint32_t& position) = 0;
  // The current position.
  virtual ErrorType Tell(uint32_t* position) = 0;
  // The number of bytes in the stream.
  virtual ErrorType Size(uint32_t* size) = 0;

 protected:
  OStreamInterface() = default;
  OStreamInterface(const OStreamInterface&) = default;
  OStreamInterface& operator=(const OStreamInterface&) = default;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_OSTREAM_INTERFACE_H_

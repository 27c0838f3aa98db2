// IStreamInterface: the byte input of every engine reader. A stream has a
// current position (an unsigned 32-bit byte offset from the stream's start)
// and a size; readers position the stream themselves with absolute Seeks and
// leave it wherever their last read ended.
//
// Implementations: FileIStream and SharedFileIStream (a file on disk or a
// package slice), MemoryIStream (a caller's buffer), DataCacheIStream (a
// shared file read through the process-wide page cache). Every implementation
// also derives from libcommon::base::Base, so deleting a stream through this
// interface frees it through the memory manager.
//
// Results: every operation answers an ErrorType. kErrEndOfStream means the
// stream ended before the request was satisfied; ReadBytes then reports the
// bytes it did deliver through `read`.
//
// Threads: a stream and the readers on it are used by one thread at a time.
#ifndef LIBQELD_IO_ISTREAM_INTERFACE_H_
#define LIBQELD_IO_ISTREAM_INTERFACE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace io {

class IStreamInterface {
 public:
  virtual ~IStreamInterface() = default;

  // The byte at the current position, without advancing.
  virtual ErrorType GetByte(uint8_t* byte) = 0;
  // The byte at the current position; advances by one.
  virtual ErrorType ReadByte(uint8_t* byte) = 0;
  // Advances by `count` bytes.
  virtual ErrorType Skip(const uint32_t& count) = 0;
  // Copies `count` bytes to `buffer` and advances past them. `read` (may be
  // null) receives the number of bytes copied.
  virtual ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) = 0;
  // Sets the current position.
  virtual ErrorType Seek(const uint32_t& position) = 0;
  // The current position.
  virtual ErrorType Tell(uint32_t* position) = 0;
  // The number of bytes in the stream.
  virtual ErrorType Size(uint32_t* size) = 0;

 protected:
  IStreamInterface() = default;
  IStreamInterface(const IStreamInterface&) = default;
  IStreamInterface& operator=(const IStreamInterface&) = default;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_ISTREAM_INTERFACE_H_

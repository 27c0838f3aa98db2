// MemoryIStream: an input stream over a caller's buffer (decoded blocks,
// archive entries held in memory, test data). The stream does not own or
// copy the buffer; the buffer must outlive the stream.
//
// Every read is bounded by the buffer: a ReadBytes or Skip that would pass the
// end delivers (or skips) what is left, stops at the end and answers
// kErrEndOfStream (ReadBytes reports the count); GetByte and ReadByte at the
// end answer kErrEndOfStream and deliver nothing. Seek to a position at or beyond the size
// answers kErrEndOfStream with an error line and leaves the cursor.
//
// Threads: one thread at a time. Allocated through the memory manager (Base).
#ifndef LIBQELD_IO_MEMORY_ISTREAM_H_
#define LIBQELD_IO_MEMORY_ISTREAM_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace io {

class MemoryIStream : public IStreamInterface, public libcommon::base::Base<> {
 public:
  MemoryIStream();
  ~MemoryIStream() override = default;
  MemoryIStream(const MemoryIStream&) = delete;
  MemoryIStream& operator=(const MemoryIStream&) = delete;

  // Streams the `size` bytes at `buffer`, from position 0. kErrArgument for
  // a null buffer or a size of 0 (the stream is then empty).
  ErrorType Construct(const uint8_t* buffer, uint32_t size);

  ErrorType GetByte(uint8_t* byte) override;
  ErrorType ReadByte(uint8_t* byte) override;
  ErrorType Skip(const uint32_t& count) override;
  ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) override;
  ErrorType Seek(const uint32_t& position) override;
  ErrorType Tell(uint32_t* position) override;
  ErrorType Size(uint32_t* size) override;

 private:
  // Bytes left between the cursor and the end.
  uint32_t Remaining() const { return size_ - static_cast<uint32_t>(cursor_ - buffer_); }

  uint32_t size_;
  const uint8_t* buffer_;
  const uint8_t* cursor_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_MEMORY_ISTREAM_H_

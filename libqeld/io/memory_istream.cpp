/*
 * Serves reads straight from the caller's memory, keeping the position as a pointer into it. The
 * reads and Skip first ask Remaining for the distance to the end, which keeps the cursor within
 * the buffer or just past its last byte. Until Construct succeeds, the size is 0 and reads find
 * the end at once.
 */
#include "libqeld/io/memory_istream.h"

#include <cstring>

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

MemoryIStream::MemoryIStream() : size_(0), buffer_(nullptr), cursor_(nullptr) {}

ErrorType MemoryIStream::Construct(const uint8_t* buffer, uint32_t size) {
  size_ = 0;
  buffer_ = nullptr;
  cursor_ = nullptr;
  if (buffer == nullptr || size == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  buffer_ = buffer;
  cursor_ = buffer;
  size_ = size;
  return kErrNone;
}

ErrorType MemoryIStream::GetByte(uint8_t* byte) {
  if (Remaining() == 0) return kErrEndOfStream;
  *byte = *cursor_;
  return kErrNone;
}

ErrorType MemoryIStream::ReadByte(uint8_t* byte) {
  if (Remaining() == 0) return kErrEndOfStream;
  *byte = *cursor_++;
  return kErrNone;
}

ErrorType MemoryIStream::Skip(const uint32_t& count) {
  const uint32_t remaining = Remaining();
  if (count > remaining) {
    cursor_ += remaining;
    return kErrEndOfStream;
  }
  cursor_ += count;
  return kErrNone;
}

ErrorType MemoryIStream::ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) {
  const uint32_t remaining = Remaining();
  const uint32_t n = count < remaining ? count : remaining;
  // memcpy needs valid pointers even for 0 bytes, and the cursor is null before Construct.
  if (n > 0) std::memcpy(buffer, cursor_, n);
  cursor_ += n;
  if (read != nullptr) *read = n;
  return n == count ? kErrNone : kErrEndOfStream;
}

ErrorType MemoryIStream::Seek(const uint32_t& position) {
  // The end itself is refused: with 4 bytes, Seek(4) fails, though reading all 4 leaves Tell at 4.
  if (position >= size_) {
    QELD_ERROR_LINE(kErrEndOfStream);
    return kErrEndOfStream;
  }
  cursor_ = buffer_ + position;
  return kErrNone;
}

ErrorType MemoryIStream::Tell(uint32_t* position) {
  *position = static_cast<uint32_t>(cursor_ - buffer_);
  return kErrNone;
}

ErrorType MemoryIStream::Size(uint32_t* size) {
  *size = size_;
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld

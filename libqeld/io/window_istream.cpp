/*
 * Maps window positions onto an inner stream by adding start_ and cuts each request to the bytes
 * left in the window. Construct comes first; until it has stored a stream, reads, skips and seeks
 * answer kErrEndOfStream. The inner stream has to stay at start_ + position_, since reads go
 * straight to it without a seek.
 */
#include "libqeld/io/window_istream.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

ErrorType WindowIStream::Construct(IStreamInterface* inner, uint32_t start, uint32_t size) {
  // The sum is taken in 64 bits: start 0xFFFFFFFF with size 1 would wrap to 0 in 32 bits and pass.
  if (inner == nullptr || static_cast<uint64_t>(start) + size > UINT32_MAX) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  inner_ = inner;
  start_ = start;
  size_ = size;
  position_ = 0;
  ErrorType error_ck = inner_->Seek(start_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType WindowIStream::GetByte(uint8_t* byte) {
  if (inner_ == nullptr || position_ >= size_) return kErrEndOfStream;
  return inner_->GetByte(byte);
}

ErrorType WindowIStream::ReadByte(uint8_t* byte) {
  if (inner_ == nullptr || position_ >= size_) return kErrEndOfStream;
  ErrorType error_ck = inner_->ReadByte(byte);
  if (error_ck == kErrNone) ++position_;
  return error_ck;
}

ErrorType WindowIStream::Skip(const uint32_t& count) {
  if (inner_ == nullptr) return kErrEndOfStream;
  const uint32_t left = size_ - position_;
  const uint32_t n = count < left ? count : left;
  ErrorType error_ck = inner_->Skip(n);
  if (error_ck != kErrNone) return error_ck;
  position_ += n;
  return n == count ? kErrNone : kErrEndOfStream;
}

// With 2 bytes left and a count of 5, it reads 2, sets *read to 2 and answers kErrEndOfStream.
ErrorType WindowIStream::ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (inner_ == nullptr) return kErrEndOfStream;
  const uint32_t left = size_ - position_;
  const uint32_t n = count < left ? count : left;
  uint32_t got = 0;
  ErrorType error_ck = n == 0 ? kErrNone : inner_->ReadBytes(buffer, n, &got);
  // Bytes delivered before an inner failure count too, which keeps position_ in step with the
  // inner stream.
  position_ += got;
  if (read != nullptr) *read = got;
  if (error_ck != kErrNone) return error_ck;
  return n == count ? kErrNone : kErrEndOfStream;
}

ErrorType WindowIStream::Seek(const uint32_t& position) {
  if (inner_ == nullptr || position > size_) {
    QELD_ERROR_LINE(kErrEndOfStream);
    return kErrEndOfStream;
  }
  ErrorType error_ck = inner_->Seek(start_ + position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Moved only after the inner seek succeeded, so a refused seek leaves the window's position as
  // it was.
  position_ = position;
  return kErrNone;
}

ErrorType WindowIStream::Tell(uint32_t* position) {
  *position = position_;
  return kErrNone;
}

ErrorType WindowIStream::Size(uint32_t* size) {
  *size = size_;
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld

// BitStreamAdapter<Stream, BitInterface>: the part of a bit-level adapter over
// a byte stream that does not depend on the reading direction. It keeps:
//   bit offset   - 0 to 7, the bits of the current byte already consumed;
//   current byte - a copy of the byte at the wrapped stream's position,
//                  valid whenever the bit offset is not 0;
//   stream       - the wrapped byte stream (not owned).
// The wrapped stream's position is always the byte that holds the next bit
// when the bit offset is not 0, and the byte after the last consumed bit when
// it is 0.
//
// Every failing call of the wrapped stream writes an error line (item
// "error_ck", the adapter's function name) and its code is returned.
//
// Threads: one thread at a time, with the wrapped stream.
#ifndef LIBQELD_IO_BIT_STREAM_ADAPTER_H_
#define LIBQELD_IO_BIT_STREAM_ADAPTER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace io {

template <class Stream, class BitInterface>
class BitStreamAdapter : public BitInterface, public libcommon::base::Base<> {
 public:
  explicit BitStreamAdapter(Stream* stream) : bit_offset_(0), current_byte_(0), stream_(stream) {}
  ~BitStreamAdapter() override = default;
  BitStreamAdapter(const BitStreamAdapter&) = delete;
  BitStreamAdapter& operator=(const BitStreamAdapter&) = delete;

  // The whole byte at the wrapped stream's position, whatever the bit offset.
  ErrorType GetByte(uint8_t* byte) override {
    ErrorType error_ck = stream_->GetByte(byte);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Skips `count` whole bytes, keeping the bit offset.
  ErrorType Skip(const uint32_t& count) override {
    ErrorType error_ck = stream_->Skip(count);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (bit_offset_ != 0) {
      error_ck = stream_->GetByte(&current_byte_);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }

  ErrorType Tell(uint32_t* position) override {
    ErrorType error_ck = stream_->Tell(position);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  ErrorType Size(uint32_t* size) override {
    ErrorType error_ck = stream_->Size(size);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Skips `count` bits. Only the bytes actually entered are peeked, so
  // skipping up to the very end of the stream succeeds.
  ErrorType SkipBits(const uint64_t& count) override {
    const uint64_t total = count + bit_offset_;
    const uint64_t bytes = total / 8;
    if (bytes > UINT32_MAX) {
      ErrorType error_ck = kErrEndOfStream;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (bytes != 0) {
      ErrorType error_ck = stream_->Skip(static_cast<uint32_t>(bytes));
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    // The current byte stays valid when the skip ends inside it.
    const bool same_byte = bytes == 0 && bit_offset_ != 0;
    bit_offset_ = static_cast<uint8_t>(total % 8);
    if (bit_offset_ != 0 && !same_byte) {
      ErrorType error_ck = stream_->GetByte(&current_byte_);
      if (error_ck != kErrNone) {
        bit_offset_ = 0;
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }

  ErrorType TellBits(uint64_t* position) override {
    uint32_t bytes = 0;
    ErrorType error_ck = stream_->Tell(&bytes);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    *position = static_cast<uint64_t>(bytes) * 8 + bit_offset_;
    return kErrNone;
  }

  ErrorType SizeBits(uint64_t* size) override {
    uint32_t bytes = 0;
    ErrorType error_ck = stream_->Size(&bytes);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    *size = static_cast<uint64_t>(bytes) * 8;
    return kErrNone;
  }

 protected:
  uint8_t bit_offset_;
  uint8_t current_byte_;
  Stream* stream_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BIT_STREAM_ADAPTER_H_

#include "libqeld/io/bit_istream_adapter.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

ErrorType BitIStreamAdapter::ReadByte(uint8_t* byte) {
  if (bit_offset_ == 0) {
    ErrorType error_ck = stream_->ReadByte(byte);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  uint8_t out = static_cast<uint8_t>(current_byte_ << bit_offset_);
  ErrorType error_ck = stream_->Skip(1);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = stream_->GetByte(&current_byte_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *byte = static_cast<uint8_t>(out | (current_byte_ >> (8 - bit_offset_)));
  return kErrNone;
}

ErrorType BitIStreamAdapter::ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) {
  if (bit_offset_ == 0) {
    ErrorType error_ck = stream_->ReadBytes(buffer, count, read);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ErrorType error_ck = ReadByte(&buffer[i]);
    if (error_ck != kErrNone) {
      if (read != nullptr) *read = i;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (read != nullptr) *read = count;
  return kErrNone;
}

ErrorType BitIStreamAdapter::Seek(const uint32_t& position) {
  ErrorType error_ck = stream_->Seek(position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bit_offset_ = 0;
  return kErrNone;
}

ErrorType BitIStreamAdapter::ReadBit(uint8_t* bit) {
  if (bit_offset_ == 0) {
    ErrorType error_ck = stream_->GetByte(&current_byte_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    *bit = static_cast<uint8_t>(current_byte_ >> 7);
    bit_offset_ = 1;
    return kErrNone;
  }
  *bit = static_cast<uint8_t>((current_byte_ >> (7 - bit_offset_)) & 1);
  bit_offset_ = static_cast<uint8_t>((bit_offset_ + 1) & 7);
  if (bit_offset_ == 0) {
    ErrorType error_ck = stream_->Skip(1);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType BitIStreamAdapter::ReadBits(uint32_t* value, const uint32_t& count) {
  if (count > 32) {
    ErrorType error_ck = kErrOverflow;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t out = 0;
  uint32_t n = count;
  while (n > 7) {
    n -= 8;
    uint8_t byte = 0;
    ErrorType error_ck = ReadByte(&byte);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    out |= static_cast<uint32_t>(byte) << n;
  }
  if (n == 0) {
    // Nothing left of this byte is wanted: no peek, so the last whole bytes
    // of a stream read cleanly.
    *value = out;
    return kErrNone;
  }
  if (bit_offset_ == 0) {
    ErrorType error_ck = stream_->GetByte(&current_byte_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  const uint32_t mask = (1u << n) - 1;
  const uint32_t c = n + bit_offset_;
  if (c <= 8) {
    out |= (static_cast<uint32_t>(current_byte_) >> (8 - c)) & mask;
    bit_offset_ = static_cast<uint8_t>(c & 7);
    if (bit_offset_ == 0) {
      ErrorType error_ck = stream_->Skip(1);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  } else {
    // The bits straddle two bytes.
    out |= (static_cast<uint32_t>(current_byte_) << (c - 8)) & mask;
    ErrorType error_ck = stream_->Skip(1);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = stream_->GetByte(&current_byte_);
    if (error_ck != kErrNone) {
      bit_offset_ = 0;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    bit_offset_ = static_cast<uint8_t>(c - 8);
    out |= static_cast<uint32_t>(current_byte_) >> (16 - c);
  }
  *value = out;
  return kErrNone;
}

ErrorType BitIStreamAdapter::SeekBits(const uint64_t& position) {
  const uint64_t byte_position = position / 8;
  if (byte_position > UINT32_MAX) {
    ErrorType error_ck = kErrEndOfStream;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  ErrorType error_ck = stream_->Seek(static_cast<uint32_t>(byte_position));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bit_offset_ = static_cast<uint8_t>(position & 7);
  if (bit_offset_ != 0) {
    error_ck = stream_->GetByte(&current_byte_);
    if (error_ck != kErrNone) {
      bit_offset_ = 0;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType BitIStreamAdapter::AlignToByte() {
  if (bit_offset_ == 0) return kErrNone;
  bit_offset_ = 0;
  current_byte_ = 0;
  return Skip(1);
}

}  // namespace io
}  // namespace libqeld

// ByteAtATimeBitReader: the plain bit reader over any input stream, one call
// of the wrapped stream per byte and no look-ahead. Tests and fuzz targets
// keep it as the reference the buffered BitIStreamAdapter is compared with:
// results, error codes, bit and byte positions, and the position it leaves
// the wrapped stream at must agree operation by operation.
#ifndef TOOLS_TESTKIT_MAP_BYTE_AT_A_TIME_BIT_READER_H_
#define TOOLS_TESTKIT_MAP_BYTE_AT_A_TIME_BIT_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_istream_interface.h"
#include "libqeld/io/istream_interface.h"

namespace testkit {

using libqeld::ErrorType;
using libqeld::kErrEndOfStream;
using libqeld::kErrNone;
using libqeld::kErrOverflow;
using libqeld::io::BitIStreamInterface;
using libqeld::io::IStreamInterface;

// Bits are taken from the most significant end of each byte. Between successful calls the wrapped
// stream stands on the byte that holds the next bit, not past it, and moves on only when that byte
// is used up. While `bit_offset_` is not 0, `current_byte_` must hold a copy of that byte, so
// whatever moves the stream has to reload the copy or clear the offset.
class ByteAtATimeBitReader : public BitIStreamInterface {
 public:
  // Nothing is read here: bit reading starts at the position the stream already has.
  explicit ByteAtATimeBitReader(IStreamInterface* stream) : bit_offset_(0), current_byte_(0), stream_(stream) {}
  ~ByteAtATimeBitReader() override = default;
  ByteAtATimeBitReader(const ByteAtATimeBitReader&) = delete;
  ByteAtATimeBitReader& operator=(const ByteAtATimeBitReader&) = delete;

  ErrorType ReadByte(uint8_t* byte) override;
  ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) override;
  ErrorType Seek(const uint32_t& position) override;
  ErrorType ReadBit(uint8_t* bit) override;
  ErrorType ReadBits(uint32_t* value, const uint32_t& count) override;
  ErrorType SeekBits(const uint64_t& position) override;
  ErrorType AlignToByte();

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
    // The copy belongs to the byte before the skip, so it is reloaded. With offset 3, skipping 2
    // bytes lands 3 bits into the byte two further on. If the peek fails, the stream has already
    // moved.
    if (bit_offset_ != 0) {
      error_ck = stream_->GetByte(&current_byte_);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }

  // Gives whole bytes only: inside a partly read byte this is the position of that byte. TellBits
  // adds the bit offset.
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
    // Counted from the start of the current byte: at offset 6, skipping 5 bits gives 11, so one
    // byte is skipped and the new offset is 3.
    const uint64_t total = count + bit_offset_;
    const uint64_t bytes = total / 8;
    // The wrapped stream's Skip takes a 32-bit count, so a longer skip is refused before anything
    // moves.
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
        // With no valid copy of the new byte, only offset 0 keeps the state consistent.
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

 private:
  // Bits of the current byte already used, 0 to 7; 0 means aligned.
  uint8_t bit_offset_;
  // Meaningful only while `bit_offset_` is not 0; otherwise it may be stale.
  uint8_t current_byte_;
  // Borrowed: it is not deleted here and must outlive the reader.
  IStreamInterface* stream_;
};

// Off a byte boundary, the result joins the unread low bits of the current byte with the high bits
// of the next. At offset 3, 10110101 followed by 11000000 gives 10101000 | 110 = 10101110. The
// offset stays the same, as eight bits were used.
inline ErrorType ByteAtATimeBitReader::ReadByte(uint8_t* byte) {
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
  // Peeked, not read: its low bits are still to come, so the stream has to stay on it.
  error_ck = stream_->GetByte(&current_byte_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *byte = static_cast<uint8_t>(out | (current_byte_ >> (8 - bit_offset_)));
  return kErrNone;
}

// On a byte boundary the wrapped stream does the whole read and fills `read` itself. Otherwise
// bytes are put together one by one, `read` may be null, and on failure it gets the number of
// bytes already stored in `buffer`.
inline ErrorType ByteAtATimeBitReader::ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) {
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

inline ErrorType ByteAtATimeBitReader::Seek(const uint32_t& position) {
  ErrorType error_ck = stream_->Seek(position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Cleared only once the seek has succeeded, so a failed seek keeps the bit offset.
  bit_offset_ = 0;
  return kErrNone;
}

// The first bit of a byte peeks it, the next six come from the copy, and the eighth also moves the
// stream on.
inline ErrorType ByteAtATimeBitReader::ReadBit(uint8_t* bit) {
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
  // The following byte is not peeked here, so reading the last bit of a stream does not need a
  // byte after it.
  if (bit_offset_ == 0) {
    ErrorType error_ck = stream_->Skip(1);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Whole bytes come first, then the 0 to 7 bits left over, with the first bit read ending up
// highest. For 12 bits, the first byte is shifted up by 4 and the next four bits fill the low end.
// A count of 0 gives 0 without touching the stream. On a failure part way, `value` is not written,
// but the bits already read stay consumed.
inline ErrorType ByteAtATimeBitReader::ReadBits(uint32_t* value, const uint32_t& count) {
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
    // ReadByte works at any offset and leaves it unchanged, so the remaining bits can go on from
    // the same one.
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
  // `c` is where the read ends, counted from the start of the current byte. At offset 2, three
  // bits end at 5, so the byte is shifted down by 3; at offset 6 they end at 9, one bit into the
  // next byte.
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
    // For three bits at offset 6, the shift above left the current byte's last two bits in place
    // with a gap of one below them. The next byte shifted down by 7 fills that gap, and the new
    // offset is 1.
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

// Bit 19 is byte 2, offset 3. A position on a byte boundary is not peeked, so seeking to the very
// end asks for no byte beyond it.
inline ErrorType ByteAtATimeBitReader::SeekBits(const uint64_t& position) {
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

// Drops the unread rest of a partly used byte; when already aligned it does nothing.
inline ErrorType ByteAtATimeBitReader::AlignToByte() {
  if (bit_offset_ == 0) return kErrNone;
  // The offset is cleared before Skip, which would otherwise peek the following byte and could
  // fail when aligning inside the stream's last byte.
  bit_offset_ = 0;
  current_byte_ = 0;
  return Skip(1);
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_BYTE_AT_A_TIME_BIT_READER_H_

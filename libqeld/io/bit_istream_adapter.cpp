/*
 * Reads bits, most significant first, from a byte stream, in one of two states. Unbuffered, the
 * wrapped stream stands at the byte of the next bit, and bit_offset_ counts the bits of
 * current_byte_ already consumed. Buffered, the stream has run ahead to source_position_, and the
 * unread data is held_bits_ followed by the pending part of bytes_. Unbuffer turns the second
 * state into the first, and it must run before an operation that works from the stream's own
 * position. Reads that cannot be filled from the buffer fall back to the byte-by-byte Plain forms,
 * which bring back the stream's own error.
 */
#include "libqeld/io/bit_istream_adapter.h"

#include <cstring>

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

// Puts the wrapped stream back at the byte of the next unread bit, so its next user does not start
// after bytes that were only loaded ahead. A failure to seek is not reported.
BitIStreamAdapter::~BitIStreamAdapter() { Unbuffer(); }

// Tops up held_bits_ from the pending bytes, loading more when none are pending, and returns the
// number of bits now held. A result smaller than the caller needs means that no more could be
// loaded.
uint32_t BitIStreamAdapter::FillHeldBits() {
  // Above 56 held bits there is no room for another whole byte in the 64.
  if (held_count_ > 56) return held_count_;
  if (pending_next_ == pending_end_ && !LoadBytes()) return held_count_;
  if (pending_end_ - pending_next_ >= 8) {
    MovePendingBytes();
    return held_count_;
  }
  while (held_count_ <= 56 && pending_next_ != pending_end_) {
    // The next unread bit is the top one, so a new byte goes directly below the held bits: with 12
    // held it is shifted by 44 and fills bits 51 to 44.
    held_bits_ |= static_cast<uint64_t>(*pending_next_++) << (56 - held_count_);
    held_count_ += 8;
  }
  return held_count_;
}

// Tries to have at least `bytes` bytes pending, filling the whole buffer when it reads at all. It
// reports nothing: near the end of the source fewer may be pending, and callers have to check.
void BitIStreamAdapter::LoadAhead(uint32_t bytes) {
  if (!Buffered()) {
    FillHeldBits();
    return;
  }
  const uint32_t pending = Pending();
  if (pending >= bytes || source_position_ >= source_size_) return;
  // The unread bytes move to the front to make room behind them; source and target may overlap,
  // hence memmove.
  if (pending != 0 && pending_next_ != bytes_) std::memmove(bytes_, pending_next_, pending);
  uint32_t want = kAheadBufferSize - pending;
  if (want > source_size_ - source_position_) want = source_size_ - source_position_;
  uint32_t read = 0;
  // After a failed read the source counts as ending where the read stopped, so later loads do not
  // run into the failure again.
  if (stream_->ReadBytes(bytes_ + pending, want, &read) != kErrNone) source_size_ = source_position_ + read;
  source_position_ += read;
  pending_next_ = bytes_;
  pending_end_ = bytes_ + pending + read;
}

// Returns how many bytes the next load should ask for, at most kByteBufferSize, and 0 at the end
// of the source or when its size cannot be had. The size is asked for once and then kept;
// source_position_ must be current.
uint32_t BitIStreamAdapter::NextLoadSize() {
  if (!source_size_known_) {
    if (stream_->Size(&source_size_) != kErrNone) return 0;
    source_size_known_ = true;
  }
  if (source_position_ >= source_size_) return 0;
  return source_size_ - source_position_ < kByteBufferSize ? source_size_ - source_position_ : kByteBufferSize;
}

// Adds bytes behind the pending ones without waiting for those to be used up. True means at least
// one byte was added; false covers the unbuffered state, too little room, the end of the source
// and a read that gave nothing.
bool BitIStreamAdapter::LoadNextBytes() {
  if (!Buffered()) return false;
  const uint32_t pending = Pending();
  if (pending + kByteBufferSize > kAheadBufferSize) return false;
  // At least the size LoadBytes, once the pending bytes are consumed, would
  // ask for, and as much more as the buffer has room for: the decoder
  // reads on through them, and each load costs it a record read again.
  uint32_t want = NextLoadSize();
  if (want == 0) return false;
  const uint32_t room = kAheadBufferSize - pending;
  want = source_size_ - source_position_ < room ? source_size_ - source_position_ : room;
  if (pending != 0 && pending_next_ != bytes_) std::memmove(bytes_, pending_next_, pending);
  pending_next_ = bytes_;
  pending_end_ = bytes_ + pending;
  uint32_t read = 0;
  if (stream_->ReadBytes(bytes_ + pending, want, &read) != kErrNone) source_size_ = source_position_ + read;
  source_position_ += read;
  pending_end_ += read;
  return read != 0;
}

// Refills bytes_ from its start, so it may only be called with no bytes pending.
bool BitIStreamAdapter::LoadBytes() {
  // Coming from the unbuffered state the load starts with the current byte,
  // whose consumed bits are dropped.
  const bool unbuffered = held_count_ == 0;
  // Only in the unbuffered state can the stream have moved since the last load, so its position is
  // asked for again.
  if (unbuffered && stream_->Tell(&source_position_) != kErrNone) return false;
  const uint32_t want = NextLoadSize();
  if (want == 0) return false;
  uint32_t read = 0;
  if (stream_->ReadBytes(bytes_, want, &read) != kErrNone) {
    // No load goes past a failure; the byte-by-byte reads meet it again
    // where the bits are wanted.
    source_size_ = source_position_ + read;
  }
  if (read == 0) return false;
  source_position_ += read;
  pending_next_ = bytes_;
  pending_end_ = bytes_ + read;
  if (unbuffered) {
    // With 3 bits consumed the first byte is shifted left by 3, the cast cuts off what leaves the
    // byte, and the remaining 5 bits go to the top of held_bits_. The offset is cleared because
    // the held bits now carry that information.
    const uint32_t consumed = bit_offset_;
    bit_offset_ = 0;
    if (consumed != 0) {
      held_bits_ = static_cast<uint64_t>(static_cast<uint8_t>(bytes_[0] << consumed)) << 56;
      held_count_ = 8 - consumed;
      ++pending_next_;
    }
  }
  return true;
}

// Seeks the stream back over everything loaded but not consumed, then rebuilds bit_offset_ and
// current_byte_ from the held bits.
ErrorType BitIStreamAdapter::Unbuffer() {
  if (!Buffered()) return kErrNone;
  const uint32_t partial = held_count_ % 8;
  // A partly consumed byte counts as a whole one. With source_position_ 20, 13 bits held and 2
  // bytes pending, back is 2 + 2 and the stream goes to byte 16, where 5 bits are unread and
  // bit_offset_ becomes 3.
  const uint32_t back = (held_count_ + 7) / 8 + Pending();
  ErrorType error_ck = stream_->Seek(source_position_ - back);
  if (error_ck != kErrNone) {
    // The stream did not move: the held bits stay valid.
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bit_offset_ = static_cast<uint8_t>(partial != 0 ? 8 - partial : 0);
  // Only the unread low bits of the byte are restored; the consumed ones read as 0, and the plain
  // forms shift or mask them away.
  current_byte_ = static_cast<uint8_t>(partial != 0 ? held_bits_ >> (64 - partial) : 0);
  DropBuffer();
  return kErrNone;
}

ErrorType BitIStreamAdapter::ReadByteUnbuffered(uint8_t* byte) {
  if (FillHeldBits() >= 8) return ReadByte(byte);
  ErrorType error_ck = Unbuffer();
  if (error_ck != kErrNone) return error_ck;
  return ReadByte(byte, Plain());
}

ErrorType BitIStreamAdapter::ReadBitUnbuffered(uint8_t* bit) {
  if (FillHeldBits() >= 1) return ReadBit(bit);
  ErrorType error_ck = Unbuffer();
  if (error_ck != kErrNone) return error_ck;
  return ReadBit(bit, Plain());
}

// Count is at most 32 when the buffer is tried, so a fill falls short only when no more can be
// loaded.
ErrorType BitIStreamAdapter::ReadBitsUnbuffered(uint32_t* value, const uint32_t& count) {
  if (count == 0) {
    *value = 0;
    return kErrNone;
  }
  // The refusal of a wide read touches nothing.
  if (count > 32) return ReadBits(value, count, Plain());
  if (FillHeldBits() >= count) return ReadBits(value, count);
  ErrorType error_ck = Unbuffer();
  if (error_ck != kErrNone) return error_ck;
  return ReadBits(value, count, Plain());
}

// Peeks at the whole byte that holds the next bit, without consuming it; bits of it already read
// are included.
ErrorType BitIStreamAdapter::GetByte(uint8_t* byte) {
  ErrorType error_ck = Unbuffer();
  if (error_ck != kErrNone) return error_ck;
  error_ck = stream_->GetByte(byte);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BitIStreamAdapter::Skip(const uint32_t& count) {
  ErrorType error_ck = Unbuffer();
  if (error_ck != kErrNone) return error_ck;
  return Skip(count, Plain());
}

// Moves by whole bytes and keeps the bit offset: from bit 3 of byte 10, a skip of 2 leads to bit 3
// of byte 12. Inside a byte, current_byte_ must therefore be fetched anew.
ErrorType BitIStreamAdapter::Skip(const uint32_t& count, Plain) {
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

// Gives the byte that holds the next bit, in both states; a partly read byte is not yet counted.
ErrorType BitIStreamAdapter::Tell(uint32_t* position) {
  if (Buffered()) {
    *position = static_cast<uint32_t>(BufferedBitPosition() / 8);
    return kErrNone;
  }
  ErrorType error_ck = stream_->Tell(position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BitIStreamAdapter::Size(uint32_t* size) {
  ErrorType error_ck = stream_->Size(size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BitIStreamAdapter::SkipBits(const uint64_t& count) {
  if (count <= held_count_) {
    DropHeldBits(static_cast<uint32_t>(count));
    return kErrNone;
  }
  ErrorType error_ck = Unbuffer();
  if (error_ck != kErrNone) return error_ck;
  // Counting from the start of the current byte splits the skip into bytes and a new offset:
  // offset 3 and count 15 make 18, so 2 bytes are skipped and the offset becomes 2.
  const uint64_t total = count + bit_offset_;
  const uint64_t bytes = total / 8;
  if (bytes > UINT32_MAX) {
    error_ck = kErrEndOfStream;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (bytes != 0) {
    error_ck = stream_->Skip(static_cast<uint32_t>(bytes));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // The current byte stays valid when the skip ends inside it.
  const bool same_byte = bytes == 0 && bit_offset_ != 0;
  bit_offset_ = static_cast<uint8_t>(total % 8);
  // An offset of 0 needs no peek, so a skip may end exactly at the end of the stream.
  if (bit_offset_ != 0 && !same_byte) {
    error_ck = stream_->GetByte(&current_byte_);
    if (error_ck != kErrNone) {
      // There is no current byte to go with the offset, so the reader is left at the start of the
      // byte it reached.
      bit_offset_ = 0;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType BitIStreamAdapter::TellBits(uint64_t* position) {
  if (Buffered()) {
    *position = BufferedBitPosition();
    return kErrNone;
  }
  uint32_t bytes = 0;
  ErrorType error_ck = stream_->Tell(&bytes);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *position = static_cast<uint64_t>(bytes) * 8 + bit_offset_;
  return kErrNone;
}

ErrorType BitIStreamAdapter::SizeBits(uint64_t* size) {
  uint32_t bytes = 0;
  ErrorType error_ck = stream_->Size(&bytes);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *size = static_cast<uint64_t>(bytes) * 8;
  return kErrNone;
}

ErrorType BitIStreamAdapter::Seek(const uint32_t& position) {
  // A failed Seek leaves the wrapped stream where it was, and with it the
  // held bits.
  ErrorType error_ck = stream_->Seek(position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  DropBuffer();
  bit_offset_ = 0;
  return kErrNone;
}

ErrorType BitIStreamAdapter::AlignToByte() {
  if (Buffered()) {
    // The held bits end on a byte boundary, so the remainder is what is left of the current byte:
    // of 13 held bits, 5 are dropped.
    DropHeldBits(held_count_ % 8);
    return kErrNone;
  }
  if (bit_offset_ == 0) return kErrNone;
  // Cleared before the skip, so that Skip does not peek at the following byte, which would fail
  // when the current byte is the last.
  bit_offset_ = 0;
  current_byte_ = 0;
  return Skip(1, Plain());
}

ErrorType BitIStreamAdapter::ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) {
  ErrorType unbuffered = Unbuffer();
  if (unbuffered != kErrNone) {
    if (read != nullptr) *read = 0;
    return unbuffered;
  }
  // On a byte boundary the stream fills the buffer in one call; otherwise each output byte is put
  // together from two neighbouring ones.
  if (bit_offset_ == 0) {
    ErrorType error_ck = stream_->ReadBytes(buffer, count, read);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ErrorType error_ck = ReadByte(&buffer[i], Plain());
    if (error_ck != kErrNone) {
      if (read != nullptr) *read = i;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (read != nullptr) *read = count;
  return kErrNone;
}
// Position 83 leads to byte 10 with offset 3. A byte position beyond 32 bits is refused before the
// stream moves.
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
  DropBuffer();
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
// The byte-by-byte forms, on the unbuffered state.

ErrorType BitIStreamAdapter::ReadByte(uint8_t* byte, Plain) {
  if (bit_offset_ == 0) {
    ErrorType error_ck = stream_->ReadByte(byte);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  // The unread low bits of this byte become the high bits of the result, and the next byte
  // supplies the rest; the offset stays the same. With offset 3, 10110101 followed by 11000000
  // gives 10101110.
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
ErrorType BitIStreamAdapter::ReadBit(uint8_t* bit, Plain) {
  if (bit_offset_ == 0) {
    // The byte is only peeked at: the stream stays on it until its eighth bit is read, and the
    // skip below then moves on.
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
ErrorType BitIStreamAdapter::ReadBits(uint32_t* value, const uint32_t& count, Plain) {
  if (count > 32) {
    ErrorType error_ck = kErrOverflow;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t out = 0;
  uint32_t n = count;
  // Whole bytes come first, from the top down: a count of 20 puts them at shifts 12 and 4 and
  // leaves n at 4.
  while (n > 7) {
    n -= 8;
    uint8_t byte = 0;
    ErrorType error_ck = ReadByte(&byte, Plain());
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
  // Where the read ends, counted from the top of the current byte; up to 8 means that this byte
  // has all the bits. With n 4 and offset 3, c is 7 and the byte is shifted right by 1.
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
    // With n 4 and offset 6, c is 10: the last 2 bits of this byte went in shifted left by 2, the
    // top 2 of the next byte follow, and the offset becomes 2.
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
}  // namespace io
}  // namespace libqeld

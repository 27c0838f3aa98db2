/*
 * Stores bits and bytes in a growing vector at a cursor made of a byte position and a bit offset,
 * which the write and positioning calls share. WriteBits feeds WriteBit from the top bit down, and
 * WriteByte takes that route only when the cursor is inside a byte.
 */
#include "tools/formats/bit_ostream.h"

#include <cstddef>

namespace formats {

using libqeld::ErrorType;
using libqeld::kErrBadStream;
using libqeld::kErrNone;
using libqeld::kErrOverflow;

bool BitOStream::CanWriteBits(uint64_t count) const {
  if (limit_ == kNoLimit) return true;
  // The limit counts bytes: with limit 2 and the cursor at bit 12, 4 more bits pass and 5 are
  // refused.
  return TellBits() + count <= static_cast<uint64_t>(limit_) * 8;
}

ErrorType BitOStream::WriteBit(uint8_t bit) {
  if (!CanWriteBits(1)) return kErrBadStream;
  if (position_ >= bytes_.size()) bytes_.resize(position_ + 1, 0);
  const uint8_t mask = static_cast<uint8_t>(0x80u >> bit_offset_);
  if (bit != 0) {
    bytes_[position_] = static_cast<uint8_t>(bytes_[position_] | mask);
  } else {
    bytes_[position_] = static_cast<uint8_t>(bytes_[position_] & ~mask);
  }
  if (++bit_offset_ == 8) {
    bit_offset_ = 0;
    ++position_;
  }
  return kErrNone;
}

ErrorType BitOStream::WriteBits(uint32_t value, const uint32_t& count) {
  if (count > 32) return kErrOverflow;
  // Testing the whole count first means a refused write leaves no partial value behind.
  if (!CanWriteBits(count)) return kErrBadStream;
  for (uint32_t i = count; i > 0; --i) {
    WriteBit(static_cast<uint8_t>((value >> (i - 1)) & 1u));
  }
  return kErrNone;
}

ErrorType BitOStream::WriteByte(uint8_t byte) {
  if (!CanWriteBits(8)) return kErrBadStream;
  if (bit_offset_ == 0) {
    if (position_ >= bytes_.size()) bytes_.resize(position_ + 1, 0);
    bytes_[position_++] = byte;
    return kErrNone;
  }
  return WriteBits(byte, 8);
}

ErrorType BitOStream::WriteBytes(const uint8_t* bytes, const uint32_t& count, uint32_t* written) {
  uint32_t done = 0;
  ErrorType error = kErrNone;
  for (; done < count; ++done) {
    error = WriteByte(bytes[done]);
    if (error != kErrNone) break;
  }
  if (written != nullptr) *written = done;
  return error;
}

ErrorType BitOStream::Skip(const uint32_t& count) {
  if (static_cast<uint64_t>(position_) + count > UINT32_MAX) return kErrBadStream;
  // The bit offset is kept: Skip(2) from bit 3 of byte 0 lands on bit 3 of byte 2, so the vector
  // must hold 3 bytes.
  position_ += count;
  const size_t needed = static_cast<size_t>(position_) + (bit_offset_ != 0 ? 1 : 0);
  if (bytes_.size() < needed) bytes_.resize(needed, 0);
  return kErrNone;
}

ErrorType BitOStream::Seek(const uint32_t& position) {
  position_ = position;
  bit_offset_ = 0;
  if (bytes_.size() < position_) bytes_.resize(position_, 0);
  return kErrNone;
}

ErrorType BitOStream::Tell(uint32_t* position) {
  *position = position_;
  return kErrNone;
}

ErrorType BitOStream::Size(uint32_t* size) {
  *size = static_cast<uint32_t>(bytes_.size());
  return kErrNone;
}

void BitOStream::AlignToByte() {
  if (bit_offset_ == 0) return;
  // Only the cursor moves; in a byte that WriteBit appended, the unwritten bits are already zero.
  bit_offset_ = 0;
  ++position_;
}

}  // namespace formats

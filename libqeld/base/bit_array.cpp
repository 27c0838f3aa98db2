/*
 * Manages one heap buffer whose bit count, byte length and last-byte mask have to change together.
 * Resize and Release replace the buffer and these fields as a unit, and the sizing constructor and
 * Assign go through Resize. Single-bit access checks the index against the bit count before
 * touching the buffer.
 */
#include "libqeld/base/bit_array.h"

#include <cstring>

#include "libqeld/memory/default_allocator.h"

namespace libqeld {
namespace base {

using memory::DefaultAllocator;

BitArray::BitArray(uint32_t bit_count) { Resize(bit_count); }

BitArray::BitArray(const BitArray& other) {
  if (other.bytes_ == nullptr) return;
  bytes_ = static_cast<uint8_t*>(DefaultAllocator::Allocate(other.byte_length_));
  // The fields still hold their empty defaults here, so the counts never describe bytes that were
  // not obtained.
  if (bytes_ == nullptr) return;
  std::memcpy(bytes_, other.bytes_, other.byte_length_);
  bit_count_ = other.bit_count_;
  byte_length_ = other.byte_length_;
  last_byte_mask_ = other.last_byte_mask_;
}

BitArray::~BitArray() { Release(); }

uint32_t BitArray::MaskOf(uint32_t bit_count) {
  if (bit_count == 0) return 0;
  // For 13 bits in 2 bytes this gives 13 - 8 * 1 = 5, hence the mask 0x1F; 16 bits give 8 and
  // 0xFF.
  const uint32_t bits_in_last = bit_count - 8 * (ByteLengthOf(bit_count) - 1);
  return (1u << bits_in_last) - 1;
}

void BitArray::Release() {
  DefaultAllocator::Free(bytes_);
  bytes_ = nullptr;
  bit_count_ = 0;
  byte_length_ = 0;
  last_byte_mask_ = 0;
}

int BitArray::Resize(uint32_t bit_count) {
  if (bit_count == 0) {
    Release();
    return 1;
  }
  const uint32_t byte_length = ByteLengthOf(bit_count);
  uint8_t* bytes = static_cast<uint8_t*>(DefaultAllocator::Allocate(byte_length));
  if (bytes == nullptr) return 0;
  // Growing from 10 to 30 bits keeps 2 bytes and zeroes the other 2; shrinking keeps only the new
  // length, so the memset below clears nothing.
  const uint32_t kept = byte_length < byte_length_ ? byte_length : byte_length_;
  if (kept > 0) std::memcpy(bytes, bytes_, kept);
  std::memset(bytes + kept, 0, byte_length - kept);
  DefaultAllocator::Free(bytes_);
  bytes_ = bytes;
  bit_count_ = bit_count;
  byte_length_ = byte_length;
  last_byte_mask_ = MaskOf(bit_count);
  // Bits cut off by a shrink must not come back as set when the array grows
  // again.
  bytes_[byte_length - 1] &= static_cast<uint8_t>(last_byte_mask_);
  return 1;
}

int BitArray::Assign(uint32_t bit_count, const uint8_t* bytes) {
  if (bit_count == 0 || bytes == nullptr) return 1;
  if (bit_count != bit_count_ && Resize(bit_count) == 0) return 0;
  std::memcpy(bytes_, bytes, byte_length_);
  return 1;
}

int BitArray::Matches(const char* text) const {
  if (text == nullptr) return 1;
  const size_t length = std::strlen(text);
  if (length > bit_count_) return 0;
  // Character 0 is compared with bit 0, so "01" matches a first byte of 0x02; array bits beyond
  // the text are not compared.
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] != (IsSet(i) ? '1' : '0')) return 0;
  }
  return 1;
}

bool BitArray::IsSet(uint32_t index) const {
  // An empty array has a count of 0, so this also keeps the null buffer from being read.
  if (index >= bit_count_) return false;
  return ((bytes_[index / 8] >> (index % 8)) & 1u) != 0;
}

void BitArray::Set(uint32_t index, bool value) {
  if (index >= bit_count_) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
  if (value) {
    bytes_[index / 8] |= bit;
  } else {
    bytes_[index / 8] &= static_cast<uint8_t>(~bit);
  }
}

}  // namespace base
}  // namespace libqeld

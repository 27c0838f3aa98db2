/*
 * Keeps a growing buffer of bits with one end for appending and one position for reading. Packing
 * only ever sets 1 bits, so the code rests on each allocated bit past `end` being 0: growth, reset
 * and reading in all restore that. The position stays within 0..end. A record must go through
 * bsr_bits_init before any other call, and bsr_bits_destroy returns it to that state.
 */
#include "speech/saytone/bit_packer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace saytone {
namespace {

// Room for at least `bytes` bytes, new bytes zeroed; false without memory or
// beyond what a bit count in 32 bits can address.
bool Reserve(BsrBits* bits, int64_t bytes) {
  if (bytes <= bits->capacity) return true;
  // The cap is 268435455 bytes, or 2147483640 bits, so `end + 7` in ByteCount still fits 32 bits.
  if (bytes > INT32_MAX / 8) return false;
  // Doubling keeps the number of reallocations low over many small packs.
  int64_t grown = bits->capacity < 16 ? 16 : static_cast<int64_t>(bits->capacity) * 2;
  if (grown < bytes) grown = bytes;
  if (grown > INT32_MAX / 8) grown = INT32_MAX / 8;
  uint8_t* block = static_cast<uint8_t*>(std::realloc(bits->bytes, static_cast<size_t>(grown)));
  // A failed realloc leaves the old block valid and the record still points to it, so the content
  // survives.
  if (block == nullptr) return false;
  std::memset(block + bits->capacity, 0, static_cast<size_t>(grown - bits->capacity));
  bits->bytes = block;
  bits->capacity = static_cast<int32_t>(grown);
  return true;
}

int32_t ByteCount(const BsrBits* bits) { return (bits->end + 7) / 8; }

}  // namespace

int32_t bsr_bits_init(BsrBits* bits) {
  if (bits == nullptr) return -1;
  bits->bytes = nullptr;
  bits->capacity = 0;
  bits->end = 0;
  bits->position = 0;
  return 0;
}

void bsr_bits_reset(BsrBits* bits) {
  if (bits == nullptr) return;
  if (bits->bytes != nullptr) std::memset(bits->bytes, 0, static_cast<size_t>(ByteCount(bits)));
  bits->end = 0;
  bits->position = 0;
}

int32_t bsr_bits_read_from(BsrBits* bits, const uint8_t* data, int32_t count, int32_t end) {
  if (bits == nullptr || count < 0 || (data == nullptr && count > 0)) return -1;
  const int64_t all = static_cast<int64_t>(count) * 8;
  if (end > all || all > INT32_MAX) return -1;
  if (!Reserve(bits, count)) return -1;
  // Comes after every check that can fail, so an error leaves the old content alone. It also
  // clears old bytes that the new data may not cover.
  bsr_bits_reset(bits);
  if (count > 0) std::memcpy(bits->bytes, data, static_cast<size_t>(count));
  bits->end = end < 0 ? static_cast<int32_t>(all) : end;
  // Bits past the end read as 0 whatever the caller's bytes held there.
  if (bits->end % 8 != 0) bits->bytes[bits->end / 8] &= static_cast<uint8_t>(0xFF00 >> (bits->end % 8));
  const int32_t used = ByteCount(bits);
  if (count > used) std::memset(bits->bytes + used, 0, static_cast<size_t>(count - used));
  return 0;
}

int32_t bsr_bits_pack(BsrBits* bits, uint32_t value, int32_t width) {
  if (bits == nullptr || width < 1 || width > 32) return -1;
  if (!Reserve(bits, (static_cast<int64_t>(bits->end) + width + 7) / 8)) return -1;
  for (int32_t i = width - 1; i >= 0; --i, ++bits->end) {
    // Packing 5 in 3 bits at end 6 sets 0x02 in the first byte and 0x80 in the next.
    if ((value >> i) & 1) bits->bytes[bits->end / 8] |= static_cast<uint8_t>(0x80 >> (bits->end % 8));
  }
  return 0;
}

int32_t bsr_bits_write_to(const BsrBits* bits, uint8_t* out, int32_t capacity) {
  if (bits == nullptr) return -1;
  const int32_t count = ByteCount(bits);
  if (out == nullptr) return count;
  if (capacity < count) return -1;
  if (count > 0) std::memcpy(out, bits->bytes, static_cast<size_t>(count));
  return count;
}

uint32_t bsr_bits_unpack_unsigned(BsrBits* bits, int32_t width) {
  if (bits == nullptr || width < 1 || width > 32) return 0;
  uint32_t value = 0;
  for (int32_t i = 0; i < width; ++i) {
    uint32_t bit = 0;
    if (bits->position < bits->end) {
      bit = (bits->bytes[bits->position / 8] >> (7 - bits->position % 8)) & 1;
      ++bits->position;
    }
    // Missing bits still shift the value: 101 left and a width of 5 give 10100, or 20.
    value = (value << 1) | bit;
  }
  return value;
}

int32_t bsr_bits_unpack_signed(BsrBits* bits, int32_t width) {
  const uint32_t value = bsr_bits_unpack_unsigned(bits, width);
  if (width < 1 || width >= 32) return static_cast<int32_t>(value);
  const uint32_t sign = 1u << (width - 1);
  // For width 4, 14 becomes 14 ^ 8 = 6, then 6 - 8 = -2.
  return static_cast<int32_t>((value ^ sign) - sign);
}

int32_t bsr_bits_unpack_ceil(const BsrBits* bits) { return bits == nullptr ? 0 : bits->end - bits->position; }

void bsr_bits_unpack_move(BsrBits* bits, int32_t count) {
  if (bits == nullptr) return;
  // Added in 64 bits, so a large count cannot overflow before the clamp.
  const int64_t target = static_cast<int64_t>(bits->position) + count;
  bits->position = static_cast<int32_t>(target < 0 ? 0 : target > bits->end ? bits->end : target);
}

void bsr_bits_destroy(BsrBits* bits) {
  if (bits == nullptr) return;
  std::free(bits->bytes);
  // Clears the pointer, so a second destroy is harmless.
  bsr_bits_init(bits);
}

}  // namespace saytone

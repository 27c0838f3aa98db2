// A growable array of bits: the free-slot maps of the pool allocators and the
// per-item flag sets of other engine components. Bit i lives in byte i / 8 at
// bit position i % 8, least significant bit first. The bytes come from the
// memory manager's general heap (current allocate and deallocate entries).
//
// The array takes no lock; the owner serialises its use.
#ifndef LIBQELD_BASE_BIT_ARRAY_H_
#define LIBQELD_BASE_BIT_ARRAY_H_

#include <cstdint>

namespace libqeld {
namespace base {

class BitArray {
 public:
  BitArray() = default;
  // `bit_count` zeroed bits; the array stays empty when the bytes cannot be
  // had (check BitCount).
  explicit BitArray(uint32_t bit_count);
  // A copy of `other`; empty when `other` is empty or the bytes cannot be had.
  BitArray(const BitArray& other);
  BitArray& operator=(const BitArray&) = delete;
  ~BitArray();

  // Changes the number of bits, keeping the bits that fit and clearing the
  // rest. 0 frees the storage. Returns 1, or 0 when the new bytes cannot be
  // had (the array is then unchanged).
  int Resize(uint32_t bit_count);

  // Takes `bit_count` bits from `bytes` (ceil(bit_count / 8) bytes), resizing
  // first when the count differs. An empty buffer (no bits or no bytes)
  // leaves the array unchanged. Returns 1, or 0 when the resize fails.
  int Assign(uint32_t bit_count, const uint8_t* bytes);

  // 1 when character i of `text` is '0' + bit i for every i (1 for an empty
  // text); 0 when it differs anywhere or is longer than the array.
  int Matches(const char* text) const;

  // Bit access. Indices at or beyond the bit count read as 0 and are not
  // written.
  bool IsSet(uint32_t index) const;
  void Set(uint32_t index, bool value);

  const uint8_t* Bytes() const { return bytes_; }
  uint32_t BitCount() const { return bit_count_; }
  uint32_t ByteLength() const { return byte_length_; }
  // The valid bits of the last byte: 0xFF when the bit count is a multiple
  // of 8, 0 for an empty array.
  uint32_t LastByteMask() const { return last_byte_mask_; }

 private:
  static uint32_t ByteLengthOf(uint32_t bit_count) {
    return static_cast<uint32_t>((uint64_t{bit_count} + 7) / 8);
  }
  static uint32_t MaskOf(uint32_t bit_count);
  void Release();

  // Storage, null when the array is empty.
  uint8_t* bytes_ = nullptr;
  uint32_t bit_count_ = 0;
  // Always ceil(bit_count_ / 8).
  uint32_t byte_length_ = 0;
  uint32_t last_byte_mask_ = 0;
};

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_BIT_ARRAY_H_

// A bit packer over a byte buffer: values of 1 to 32 bits are appended most
// significant bit first, each byte filled from its most significant bit
// down, and read back the same way. The packer owns its buffer (it grows as
// values are packed); a caller's bytes are copied in by bsr_bits_read_from,
// with an optional end in bits for a last byte that is only partly used.
// Reading past the end gives 0 bits. One thread at a time per packer.
#ifndef SPEECH_SAYTONE_BIT_PACKER_H_
#define SPEECH_SAYTONE_BIT_PACKER_H_

#include <cstdint>

namespace saytone {

struct BsrBits {
  uint8_t* bytes;     // owned, zero past the end
  int32_t capacity;   // bytes allocated
  int32_t end;        // bits packed or read in
  int32_t position;   // next bit to unpack
};

// An empty packer (no buffer yet); -1 for a null record.
int32_t bsr_bits_init(BsrBits* bits);
// Empties the packer and rewinds it; the buffer is kept.
void bsr_bits_reset(BsrBits* bits);
// Replaces the content by `count` bytes of `data`, to be unpacked from the
// start. `end` is the number of bits that count (at most 8 * count); a
// negative end counts every bit. -1 (content unchanged) for a null record,
// null data with a count, a negative count, an end past the bytes, or no
// memory; else 0.
int32_t bsr_bits_read_from(BsrBits* bits, const uint8_t* data, int32_t count, int32_t end);
// Appends the low `width` bits of `value`; -1 (nothing appended) for a
// width outside 1..32 or no memory; else 0.
int32_t bsr_bits_pack(BsrBits* bits, uint32_t value, int32_t width);
// Copies the packed bytes (the last one padded with zero bits) into `out`
// and returns their number; with no `out`, only the number. -1 when
// `capacity` is smaller than that or for a null record.
int32_t bsr_bits_write_to(const BsrBits* bits, uint8_t* out, int32_t capacity);
// The next `width` bits (1..32; other widths read nothing and give 0) as an
// unsigned value or sign-extended from bit width - 1. Bits past the end read
// as 0 and the position stops at the end.
uint32_t bsr_bits_unpack_unsigned(BsrBits* bits, int32_t width);
int32_t bsr_bits_unpack_signed(BsrBits* bits, int32_t width);
// The bits left to unpack.
int32_t bsr_bits_unpack_ceil(const BsrBits* bits);
// Skips `count` bits (back for a negative count), staying within 0..end.
void bsr_bits_unpack_move(BsrBits* bits, int32_t count);
// Frees the buffer and leaves an empty packer.
void bsr_bits_destroy(BsrBits* bits);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_BIT_PACKER_H_

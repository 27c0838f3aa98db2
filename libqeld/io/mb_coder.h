// MbCoder: variable-length integers of 7 bits per byte, most significant
// group first; bit 7 (0x80) of a byte is set when another byte follows.
//   unsigned: 300 is 82 2C, 16384 is 81 80 00;
//   signed:   two's complement in 7-bit groups, the first group
//             sign-extended (its bit 6 is the sign): -1 is 7F, 100 is 80 64,
//             -100 is FF 1C;
//   8-bit:    one plain byte, no continuation bit.
// A 32-bit decode reads at most 5 bytes, a 16-bit decode at most 4; when the
// last allowed byte still has 0x80 set, the value read so far is delivered
// and the result is kErrBadStream (no error line). Works over a byte stream
// or a bit input stream (bytes at any bit offset).
#ifndef LIBQELD_IO_MB_CODER_H_
#define LIBQELD_IO_MB_CODER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/base_coder.h"

namespace libqeld {
namespace io {

class MbCoder : public BaseCoder {
 public:
  explicit MbCoder(OStreamInterface* output) : BaseCoder(output) {}
  explicit MbCoder(IStreamInterface* input) : BaseCoder(input) {}
  ~MbCoder() override = default;

  ErrorType Decode(uint8_t* value);
  ErrorType Decode(uint16_t* value);
  ErrorType Decode(uint32_t* value);
  ErrorType Decode(int16_t* value);
  ErrorType Decode(int32_t* value);

  // Decodes a value of at most `max_bytes` bytes without a stream, from the
  // first `count` bits of `window` (left-aligned, bytes at any bit offset):
  // the value (sign-extended for `is_signed`) and the bits it takes in
  // `used`. False when those bits do not hold it or the last allowed byte
  // still has 0x80 set (the stream decode answers those).
  static bool DecodeBits(bool is_signed, uint32_t max_bytes, uint64_t window, uint32_t count, uint32_t* value,
                         uint32_t* used) {
    uint32_t byte = static_cast<uint32_t>(window >> 56);
    if (count < 8) return false;
    uint32_t v = byte & 0x7Fu;
    if (is_signed && (byte & 0x40u) != 0) v |= ~0x7Fu;
    uint32_t read = 1;
    while ((byte & 0x80u) != 0) {
      if (read == max_bytes || count < 8 * (read + 1)) return false;
      byte = static_cast<uint32_t>(window >> (56 - 8 * read)) & 0xFFu;
      ++read;
      v = (v << 7) | (byte & 0x7Fu);
    }
    *value = v;
    *used = 8 * read;
    return true;
  }

  ErrorType Encode(uint8_t value);
  ErrorType Encode(uint16_t value);
  ErrorType Encode(uint32_t value);
  ErrorType Encode(int16_t value);
  ErrorType Encode(int32_t value);

 private:
  // Reads up to `max_bytes`; `first` is the first byte's value (already
  // sign-extended for the signed forms).
  ErrorType DecodeGroups(bool is_signed, uint32_t max_bytes, uint32_t* value);
  // Writes the `byte_count` low 7-bit groups of `value`, top group first.
  ErrorType EncodeGroups(uint32_t value, uint32_t byte_count);
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_MB_CODER_H_

/*
 * Reads and writes integers in as few 7-bit groups as their value needs. Encoding first counts the
 * groups and then emits them from the top; decoding shifts each new group in below the earlier
 * ones until a byte without the continuation bit arrives. The 16-bit forms share the 32-bit paths
 * and narrow the result on decoding. Signed values differ only in the group count and in the sign
 * extension of the first group.
 */
#include "libqeld/io/mb_coder.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

namespace {

// Each byte carries 7 bits, so 127 takes one byte and 128 takes two. Values from 2^28 upwards need
// a fifth.
uint32_t UnsignedByteCount(uint32_t value) {
  if (value < (1u << 7)) return 1;
  if (value < (1u << 14)) return 2;
  if (value < (1u << 21)) return 3;
  if (value < (1u << 28)) return 4;
  return 5;
}

// The top group also has to hold the sign, which halves each positive range: 63 fits one byte, but
// 64 needs two because a lone 0x40 would read back as -64.
uint32_t SignedByteCount(int32_t value) {
  if (value >= -64 && value <= 63) return 1;
  if (value >= -8192 && value <= 8191) return 2;
  if (value >= -(1 << 20) && value <= (1 << 20) - 1) return 3;
  if (value >= -(1 << 27) && value <= (1 << 27) - 1) return 4;
  return 5;
}

}  // namespace

// Stream failures leave `value` untouched, whereas reaching the byte limit still delivers it. For
// 82 2C the first group gives 2, and (2 << 7) | 0x2C is 300.
ErrorType MbCoder::DecodeGroups(bool is_signed, uint32_t max_bytes, uint32_t* value) {
  uint8_t byte = 0;
  ErrorType error_ck = input_stream_->ReadByte(&byte);
  if (error_ck != kErrNone) return error_ck;
  // Arithmetic on unsigned words: the shifts of a sign-extended value wrap
  // instead of overflowing.
  uint32_t v = byte & 0x7Fu;
  // Only the first byte carries the sign. For FF 1C all bits become set, and shifting in 1C gives
  // 0xFFFFFF9C, which is -100.
  if (is_signed && (byte & 0x40u) != 0) v |= ~0x7Fu;
  uint32_t read = 1;
  while ((byte & 0x80u) != 0) {
    // Tested before the next read, so the byte after the last allowed one stays in the stream.
    if (read == max_bytes) {
      *value = v;
      return kErrBadStream;
    }
    error_ck = input_stream_->ReadByte(&byte);
    if (error_ck != kErrNone) return error_ck;
    ++read;
    v = (v << 7) | (byte & 0x7Fu);
  }
  *value = v;
  return kErrNone;
}

ErrorType MbCoder::Decode(uint8_t* value) {
  ErrorType error_ck = input_stream_->ReadByte(value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType MbCoder::Decode(uint32_t* value) {
  ErrorType error_ck = DecodeGroups(false, 5, value);
  if (error_ck != kErrNone && error_ck != kErrBadStream) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Four groups can carry 28 bits, of which the low 16 are kept: 84 80 01 decodes to 65537 and is
// delivered as 1.
ErrorType MbCoder::Decode(uint16_t* value) {
  uint32_t v = 0;
  ErrorType error_ck = DecodeGroups(false, 4, &v);
  if (error_ck != kErrNone && error_ck != kErrBadStream) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *value = static_cast<uint16_t>(v);
  return error_ck;
}

ErrorType MbCoder::Decode(int32_t* value) {
  uint32_t v = 0;
  ErrorType error_ck = DecodeGroups(true, 5, &v);
  if (error_ck != kErrNone && error_ck != kErrBadStream) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *value = static_cast<int32_t>(v);
  return error_ck;
}

ErrorType MbCoder::Decode(int16_t* value) {
  uint32_t v = 0;
  ErrorType error_ck = DecodeGroups(true, 4, &v);
  if (error_ck != kErrNone && error_ck != kErrBadStream) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *value = static_cast<int16_t>(v);
  return error_ck;
}

// For 300 in two groups, the shift by 7 gives 2, written as 82 with the continuation bit, and the
// shift by 0 gives 2C.
ErrorType MbCoder::EncodeGroups(uint32_t value, uint32_t byte_count) {
  for (uint32_t j = 0; j < byte_count; ++j) {
    const uint32_t shift = 7 * (byte_count - 1 - j);
    uint8_t byte = static_cast<uint8_t>((value >> shift) & 0x7Fu);
    if (j + 1 < byte_count) byte |= 0x80u;
    ErrorType error_ck = output_stream_->WriteByte(byte);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType MbCoder::Encode(uint8_t value) {
  ErrorType error_ck = output_stream_->WriteByte(value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType MbCoder::Encode(uint16_t value) { return Encode(static_cast<uint32_t>(value)); }

ErrorType MbCoder::Encode(uint32_t value) { return EncodeGroups(value, UnsignedByteCount(value)); }

// Widening keeps the sign, so -1 still takes the single byte 7F. A 16-bit value needs at most
// three bytes, within the decoder's limit of four.
ErrorType MbCoder::Encode(int16_t value) { return Encode(static_cast<int32_t>(value)); }

ErrorType MbCoder::Encode(int32_t value) {
  // Bit 31 of the value sits in the first group of a 5-byte encoding (bits 28
  // to 34), whose higher bits the arithmetic shift fills with the sign.
  const uint32_t count = SignedByteCount(value);
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t shift = 7 * (count - 1 - j);
    // For -100 the count is 2: shifting by 7 gives -1, written as FF, and the low group is 1C.
    const int64_t wide = static_cast<int64_t>(value) >> shift;
    uint8_t byte = static_cast<uint8_t>(static_cast<uint64_t>(wide) & 0x7Fu);
    if (j + 1 < count) byte |= 0x80u;
    ErrorType error_ck = output_stream_->WriteByte(byte);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld

/*
 * Turns little-endian bytes from the input stream into typed values, and an unsigned word back
 * into bytes. The 16-bit and 32-bit unsigned overloads share DecodeLittleEndian, while floats,
 * pairs and 64-bit values are built on the 32-bit ones. The error line is written at the overload
 * that meets the stream failure, so the overloads built on it pass the code on without a second
 * line.
 */
#include "libqeld/io/standard_coder.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

// Works from the last byte down, shifting earlier ones up: for bytes 02 01, v is first 1, then
// 0x0102 = 258. A count above 8 would overrun the local array, and on failure *value is left
// alone.
ErrorType StandardCoder::DecodeLittleEndian(uint32_t count, uint64_t* value) {
  uint8_t bytes[8];
  // The caller writes the error line, under its own name.
  ErrorType error_ck = input_stream_->ReadBytes(bytes, count, nullptr);
  if (error_ck != kErrNone) return error_ck;
  uint64_t v = 0;
  for (uint32_t i = count; i > 0; --i) v = (v << 8) | bytes[i - 1];
  *value = v;
  return kErrNone;
}

ErrorType StandardCoder::Decode(uint8_t* value) {
  ErrorType error_ck = input_stream_->ReadByte(value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType StandardCoder::Decode(int8_t* value) {
  return DecodeNarrowed<uint8_t>(this, value);
}

ErrorType StandardCoder::Decode(char* value) {
  return DecodeNarrowed<uint8_t>(this, value);
}

ErrorType StandardCoder::Decode(uint16_t* value) {
  uint64_t v = 0;
  ErrorType error_ck = DecodeLittleEndian(2, &v);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *value = static_cast<uint16_t>(v);
  return kErrNone;
}

ErrorType StandardCoder::Decode(int16_t* value) {
  return DecodeNarrowed<uint16_t>(this, value);
}

ErrorType StandardCoder::Decode(uint32_t* value) {
  uint64_t v = 0;
  ErrorType error_ck = DecodeLittleEndian(4, &v);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *value = static_cast<uint32_t>(v);
  return kErrNone;
}

ErrorType StandardCoder::Decode(int32_t* value) {
  return DecodeNarrowed<uint32_t>(this, value);
}

// The word's bits are copied, not converted: 0x3F800000 becomes 1.0, where a cast would give about
// a billion.
ErrorType StandardCoder::Decode(float* value) {
  uint32_t v = 0;
  ErrorType error_ck = Decode(&v);
  if (error_ck != kErrNone) return error_ck;
  std::memcpy(value, &v, sizeof(v));
  return kErrNone;
}

// The result is stored after both halves are in, so a failure at the high word leaves *value
// unchanged although the stream has moved by the low one.
ErrorType StandardCoder::Decode(uint64_t* value) {
  uint32_t low = 0;
  uint32_t high = 0;
  ErrorType error_ck = Decode(&low);
  if (error_ck != kErrNone) return error_ck;
  error_ck = Decode(&high);
  if (error_ck != kErrNone) return error_ck;
  *value = (static_cast<uint64_t>(high) << 32) | low;
  return kErrNone;
}

ErrorType StandardCoder::Decode(int64_t* value) {
  return DecodeNarrowed<uint64_t>(this, value);
}

// Unlike the 64-bit overload, this fills the caller's pair directly: if the second read fails,
// first already holds its new value.
ErrorType StandardCoder::Decode(container::Pair<uint32_t, uint32_t>* value) {
  ErrorType error_ck = Decode(&value->first);
  if (error_ck != kErrNone) return error_ck;
  return Decode(&value->second);
}

ErrorType StandardCoder::Decode(container::Pair<int32_t, int32_t>* value) {
  ErrorType error_ck = Decode(&value->first);
  if (error_ck != kErrNone) return error_ck;
  return Decode(&value->second);
}

// Bytes go out one at a time, so a failure part way leaves the earlier ones in the stream.
ErrorType StandardCoder::Encode(uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    ErrorType error_ck = output_stream_->WriteByte(static_cast<uint8_t>(value >> (8 * i)));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld

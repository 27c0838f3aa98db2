/*
 * Converts small map records to and from their stored bytes, with an Encode and a Decode overload
 * for each record type. Records made of single bytes go through ReadBytes and WriteBytes, while
 * whole words go through a StandardCoder created on the same stream, so both advance one shared
 * position. Each pair must agree on field order and width, since nothing in the stored form marks
 * a record's type or length. After a failure the stream stays where it stopped; no overload seeks
 * back.
 */
#include "libqeld/io/map_coder.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/standard_coder.h"

namespace libqeld {
namespace io {

using map::geometry::edges::Edge;
using map::navigation::BaseLane;
using map::navigation::NavigationBaseContent;

// Fetches one byte at a time and stops at the first failure, with the earlier bytes already
// consumed. It writes no error line, leaving that to the calling Decode. A count of 0 succeeds
// without touching the stream.
ErrorType MapCoder::ReadBytes(uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ErrorType error_ck = input_stream_->ReadByte(&bytes[i]);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// The counterpart of ReadBytes: bytes written before a failure stay in the output, so a record can
// be left partly written.
ErrorType MapCoder::WriteBytes(const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ErrorType error_ck = output_stream_->WriteByte(bytes[i]);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

ErrorType MapCoder::Decode(Edge::Type* symbol) {
  uint8_t bytes[4];
  ErrorType error_ck = ReadBytes(bytes, 4);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Fields are assigned only once all four bytes have arrived, so a failed read leaves the record
  // unchanged.
  symbol->level = bytes[0];
  symbol->code1 = bytes[1];
  symbol->code2 = bytes[2];
  symbol->direction = bytes[3];
  return kErrNone;
}

ErrorType MapCoder::Encode(const Edge::Type& symbol) {
  const uint8_t bytes[4] = {symbol.level, symbol.code1, symbol.code2, symbol.direction};
  ErrorType error_ck = WriteBytes(bytes, 4);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType MapCoder::Decode(Edge::ExtraType* symbol) {
  StandardCoder standard_coder(input_stream_);
  uint32_t word = 0;
  ErrorType error_ck = standard_coder.Decode(&word);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  symbol->e0 = word & 1u;
  symbol->e1 = (word >> 1) & 1u;
  // Bit 2 belongs to e3 and bit 3 to e2, so a word of 4 sets e3 and a word of 8 sets e2. Encode
  // uses the same exchange; changing one side alone would swap the two flags in stored data.
  symbol->e3 = (word >> 2) & 1u;
  symbol->e2 = (word >> 3) & 1u;
  symbol->e4 = (word >> 4) & 1u;
  symbol->e5 = (word >> 5) & 1u;
  symbol->e6 = (word >> 6) & 1u;
  symbol->e7 = (word >> 7) & 1u;
  symbol->e8 = (word >> 8) & 1u;
  // The cast keeps bits 9 to 16 and drops everything above. The word 0x605 has bits 0, 2, 9 and 10
  // set and so gives e0 = 1, e3 = 1 and e9 = 3.
  symbol->e9 = static_cast<uint8_t>(word >> 9);
  return kErrNone;
}

ErrorType MapCoder::Encode(const Edge::ExtraType& symbol) {
  // Mirrors the bit positions in Decode: e0 = 1, e3 = 1 and e9 = 3 with the rest 0 give 1 | 4 |
  // 0x600 = 0x605.
  const uint32_t word = static_cast<uint32_t>(symbol.e0) | static_cast<uint32_t>(symbol.e1) << 1 |
                        static_cast<uint32_t>(symbol.e3) << 2 | static_cast<uint32_t>(symbol.e2) << 3 |
                        static_cast<uint32_t>(symbol.e4) << 4 | static_cast<uint32_t>(symbol.e5) << 5 |
                        static_cast<uint32_t>(symbol.e6) << 6 | static_cast<uint32_t>(symbol.e7) << 7 |
                        static_cast<uint32_t>(symbol.e8) << 8 | static_cast<uint32_t>(symbol.e9) << 9;
  StandardCoder standard_coder(output_stream_);
  ErrorType error_ck = standard_coder.Encode(word);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Decodes straight into the record, so when the second word fails, `first` already holds its new
// value. The second read is attempted only after the first succeeds.
ErrorType MapCoder::Decode(container::Pair<unsigned int, unsigned int>* symbol) {
  StandardCoder standard_coder(input_stream_);
  ErrorType error_ck = standard_coder.Decode(&symbol->first);
  if (error_ck == kErrNone) error_ck = standard_coder.Decode(&symbol->second);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType MapCoder::Encode(const container::Pair<unsigned int, unsigned int>& symbol) {
  StandardCoder standard_coder(output_stream_);
  ErrorType error_ck = standard_coder.Encode(symbol.first);
  if (error_ck == kErrNone) error_ck = standard_coder.Encode(symbol.second);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType MapCoder::Decode(NavigationBaseContent* symbol) {
  uint8_t bytes[5];
  ErrorType error_ck = ReadBytes(bytes, 5);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The two-bit attributes ignore the upper six bits of their byte: a stored 6 reads as 2.
  // laneCount takes its whole byte.
  symbol->attribute1 = bytes[0] & 3u;
  symbol->laneCount = bytes[1];
  symbol->hasBaseLanes = bytes[2] != 0 ? 1 : 0;
  symbol->attribute2 = bytes[3] & 3u;
  symbol->attribute3 = bytes[4] & 3u;
  return kErrNone;
}

ErrorType MapCoder::Encode(const NavigationBaseContent& symbol) {
  // The flag is normalised to 0 or 1 here as on decoding, so a record read from a flag byte of 7
  // is written back with 1.
  const uint8_t bytes[5] = {static_cast<uint8_t>(symbol.attribute1), symbol.laneCount,
                            static_cast<uint8_t>(symbol.hasBaseLanes != 0 ? 1 : 0),
                            static_cast<uint8_t>(symbol.attribute2), static_cast<uint8_t>(symbol.attribute3)};
  ErrorType error_ck = WriteBytes(bytes, 5);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Reads the 16-bit lane value first and the three single bytes after it. The record is filled only
// when both reads succeed, so a failure in either leaves it as it was.
ErrorType MapCoder::Decode(BaseLane* symbol) {
  StandardCoder standard_coder(input_stream_);
  uint16_t lane_value = 0;
  ErrorType error_ck = standard_coder.Decode(&lane_value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint8_t bytes[3];
  error_ck = ReadBytes(bytes, 3);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  symbol->laneValue = lane_value;
  // Only the low four bits count for the code and the low two for the flags: 0x1F gives 15, and 6
  // gives 2.
  symbol->laneCode = bytes[0] & 0xFu;
  symbol->laneFlags = bytes[1] & 3u;
  symbol->direction = bytes[2];
  return kErrNone;
}

ErrorType MapCoder::Encode(const BaseLane& symbol) {
  // The lane value is split by hand, low byte first, to match the 16-bit read in Decode: 0x1234 is
  // written as 34 12. This lets the whole record go out through one WriteBytes call.
  const uint8_t bytes[5] = {static_cast<uint8_t>(symbol.laneValue), static_cast<uint8_t>(symbol.laneValue >> 8),
                            static_cast<uint8_t>(symbol.laneCode), static_cast<uint8_t>(symbol.laneFlags),
                            symbol.direction};
  ErrorType error_ck = WriteBytes(bytes, 5);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld

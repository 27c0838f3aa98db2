/*
 * Turns a shield number into its colours and, where there is one, its graphic. Construct must
 * succeed first: it finds both archive entries and keeps the record layout from the index header.
 * GetShieldInfo then computes a record's place from that layout, and LoadSvg takes the svgOffset
 * it returned to position the stream for the graphic. No records are cached, and every read moves
 * the one stream shared with the file.
 */
#include "libqeld/resources/shieldlib_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/geometry/svg.h"
#include "libqeld/resources/shield_lib_file.h"

namespace libqeld {
namespace resources {

namespace {

constexpr uint64_t kLargestSeek = 0xFFFFFFFFull;

// Takes the top byte first: 0x112233FF gives 0x11, 0x22, 0x33, 0xFF. As the word is stored
// little-endian, these bytes lie in the file in the opposite order.
graphics::Color SplitColor(uint32_t word) {
  return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
          static_cast<uint8_t>(word)};
}

uint32_t Little(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

ErrorType ReadAt(io::IStreamInterface* stream, uint64_t offset, uint8_t* bytes, uint32_t count) {
  // Checked in 64 bits before the cast below, which would otherwise drop the high bits and seek to
  // a wrong place.
  if (offset + count > kLargestSeek) return kErrInvalidSize;
  ErrorType error_ck = stream->Seek(static_cast<uint32_t>(offset));
  uint32_t read = 0;
  if (error_ck == kErrNone) error_ck = stream->ReadBytes(bytes, count, &read);
  // A short read is an error, so callers never decode bytes that were not filled.
  if (error_ck == kErrNone && read != count) error_ck = kErrEndOfStream;
  return error_ck;
}

}  // namespace

ErrorType ShieldLibReader::ReadWords(uint64_t offset, uint32_t* words, uint32_t count) {
  // Room for three words, the whole index header; count must not exceed 3.
  uint8_t bytes[12];
  ErrorType error_ck = ReadAt(file_->GetStream(), offset, bytes, count * 4);
  for (uint32_t i = 0; error_ck == kErrNone && i < count; ++i) words[i] = Little(bytes + 4 * i);
  return error_ck;
}

ErrorType ShieldLibReader::Construct(ShieldLibFile* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  uint32_t index_offset = 0;
  uint32_t index_size = 0;
  uint32_t data_offset = 0;
  ErrorType error_ck = file->GetEntryOffset("shieldlib.idx", &index_offset, &index_size);
  if (error_ck == kErrNone) error_ck = file->GetEntryOffset("shieldlib.data", &data_offset, &dataSize_);
  if (error_ck == kErrNone && file->GetStream() == nullptr) error_ck = kErrNotConstructed;
  uint32_t words[3] = {0, 0, 0};
  if (error_ck == kErrNone) error_ck = ReadWords(index_offset, words, 3);
  // GetShieldInfo reads 18 bytes per record, so a smaller stride would run into the next record.
  if (error_ck == kErrNone && words[2] < kMinimumRecordSize) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  header_ = words[0];
  maxIndex_ = words[1];
  recordSize_ = words[2];
  recordsOffset_ = static_cast<int64_t>(index_offset) + 12;
  indexEnd_ = static_cast<uint64_t>(index_offset) + index_size;
  dataOffset_ = data_offset;
  return kErrNone;
}

ErrorType ShieldLibReader::GetShieldInfo(uint32_t index, ShieldInfo* info) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (index > maxIndex_) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // With the index entry at 100 and recordSize_ 20, records start at 112 and record 3 at 112 + 3 *
  // 20 = 172. Its 18 bytes end at 190, which indexEnd_ must reach.
  const uint64_t at = static_cast<uint64_t>(recordsOffset_) + static_cast<uint64_t>(index) * recordSize_;
  uint8_t record[kMinimumRecordSize];
  ErrorType error_ck = at + kMinimumRecordSize > indexEnd_ ? kErrInvalidSize : kErrNone;
  if (error_ck == kErrNone) error_ck = ReadAt(file_->GetStream(), at, record, kMinimumRecordSize);
  int32_t svg_offset = -1;
  if (error_ck == kErrNone) {
    // Read as signed, so that the stored word 0xFFFFFFFF becomes -1, the mark for no graphic.
    svg_offset = static_cast<int32_t>(Little(record + 14));
    if (svg_offset < -1) error_ck = kErrBadStream;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  info->index = index;
  info->firstCode = record[0];
  info->secondCode = record[1];
  info->fillColor = SplitColor(Little(record + 2));
  info->textColor = SplitColor(Little(record + 6));
  info->borderColor = SplitColor(Little(record + 10));
  info->svgOffset = svg_offset;
  return kErrNone;
}

ErrorType ShieldLibReader::LoadSvg(const ShieldInfo& info, geometry::Svg* svg) {
  ErrorType error_ck = kErrNone;
  if (file_ == nullptr) {
    error_ck = kErrNotConstructed;
  } else if (info.svgOffset == -1) {
    // A shield without a graphic is a regular case and gets its own code, distinct from an offset
    // outside the data.
    error_ck = kErrNotFound;
  } else if (info.svgOffset < -1 || static_cast<uint32_t>(info.svgOffset) >= dataSize_) {
    error_ck = kErrInvalidSize;
  }
  if (error_ck == kErrNone) {
    const uint64_t at = static_cast<uint64_t>(dataOffset_) + static_cast<uint32_t>(info.svgOffset);
    error_ck = at > kLargestSeek ? kErrInvalidSize : file_->GetStream()->Seek(static_cast<uint32_t>(at));
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Deserialize reads from the stream's current position, which the seek above has set to the
  // graphic's first byte.
  return svg->Deserialize(file_->GetStream());
}

}  // namespace resources
}  // namespace libqeld

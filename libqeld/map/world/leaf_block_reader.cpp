/*
 * Holds what reading a leaf block needs: an owned byte stream, a bit adapter over it, and the
 * offset and box of the current leaf. AttachStream must come first; StartAt checks for that, while
 * SeekBits, ReadLeafCorner and ReadU32 use the adapter directly.
 */
#include "libqeld/map/world/leaf_block_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"

namespace libqeld {
namespace map {
namespace world {

// The adapter goes first because it was built on the stream.
LeafBlockReader::~LeafBlockReader() {
  delete bits_;
  bits_ = nullptr;
  delete stream_;
  stream_ = nullptr;
}

// Takes ownership of the stream and deletes the previous one, so the stream already attached must
// not be passed again.
ErrorType LeafBlockReader::AttachStream(io::IStreamInterface* stream) {
  delete bits_;
  bits_ = nullptr;
  delete stream_;
  stream_ = stream;
  bits_ = new io::BitIStreamAdapter(stream_);
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType LeafBlockReader::CheckStream() const {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  return kErrNone;
}

ErrorType LeafBlockReader::StartAt(uint64_t position) {
  ErrorType error_ck = CheckStream();
  if (error_ck == kErrNone) error_ck = SeekBits(position);
  return error_ck;
}

ErrorType LeafBlockReader::SeekBits(uint64_t position) {
  ErrorType error_ck = bits_->SeekBits(position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LeafBlockReader::ReadLeafCorner(uint32_t offset, const GridHeader& grid) {
  io::MbCoder coder(bits_);
  uint32_t dx = 0;
  uint32_t dy = 0;
  // The offset is in bytes and is widened before the multiplication: 0x20000000 x 8 is 2^32, which
  // would wrap to 0 in 32 bits.
  ErrorType error_ck = bits_->SeekBits(uint64_t{offset} * 8);
  if (error_ck == kErrNone) error_ck = coder.Decode(&dx);
  if (error_ck == kErrNone) error_ck = coder.Decode(&dy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Reached only once both deltas are read, so a failure keeps the previous leaf's offset and box.
  leafOffset_ = offset;
  // Unsigned sums wrap where signed ones would be undefined on overflow. Origin -1000, delta 300
  // and cell width 200 give an x range of -700 to -500.
  const uint32_t min_x = static_cast<uint32_t>(grid.originX) + dx;
  const uint32_t min_y = static_cast<uint32_t>(grid.originY) + dy;
  leafBox_ = math::Aabb2D<int>(static_cast<int32_t>(min_x), static_cast<int32_t>(min_y),
                               static_cast<int32_t>(min_x + static_cast<uint32_t>(grid.cellWidth)),
                               static_cast<int32_t>(min_y + static_cast<uint32_t>(grid.cellHeight)));
  return kErrNone;
}

// Assembles the value low byte first: 0x34 0x12 0x00 0x00 gives 0x1234. On failure the output is
// untouched, though the bytes already read stay consumed.
ErrorType LeafBlockReader::ReadU32(uint32_t* value) {
  uint32_t result = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint8_t byte = 0;
    ErrorType error_ck = bits_->ReadByte(&byte);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    result |= uint32_t{byte} << (8 * i);
  }
  *value = result;
  return kErrNone;
}

}  // namespace world
}  // namespace map
}  // namespace libqeld

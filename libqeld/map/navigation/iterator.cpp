/*
 * Walks the navigation records of one leaf as a forward bit stream. Construct opens the streams,
 * Prepare finds the leaf's start, Begin seeks to it, and Next then gives one edge per call.
 * Nothing skips the lanes and connections behind a present record, so the caller must read as many
 * as the record announces, lanes first, before asking for the next edge.
 */
#include "libqeld/map/navigation/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/map/map_file.h"

namespace libqeld {
namespace map {
namespace navigation {

ErrorType Iterator::Construct(File* file) {
  if (file == nullptr || file->GetMapFile() == nullptr || file->GetHeader() == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  ErrorType error_ck = streams_.Open(file->GetMapFile(), MapFile::kNavigationLoi, MapFile::kNavigationData);
  bits_ = streams_.Bits();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Prepare(uint32_t leaf_id) {
  // Drops flag bits left from the leaf before, so that the next record starts with a new flag
  // byte.
  flagsLeft_ = 0;
  // Leaves before the table, or without an entry, read as empty records.
  const uint32_t first = file_ != nullptr ? file_->GetHeader()->firstLeafId : 0;
  ErrorType error_ck = streams_.Prepare(leaf_id, first, true, &empty_, &leafStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Begin() {
  flagsLeft_ = 0;
  if (empty_) return kErrNone;
  ErrorType error_ck = bits_->SeekBits(leafStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Next(NavigationContent* content) {
  *content = NavigationContent();
  if (empty_) return kErrNone;
  const FileHeader* header = file_->GetHeader();
  ErrorType error_ck = kErrNone;
  if (flagsLeft_ == 0) {
    error_ck = header->flagCodebook.Decode(&flagByte_, bits_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    flagsLeft_ = 8;
  }
  // The top bit is tested and then shifted out. A flag byte of 0xA0 makes the first and third edge
  // present and the other six absent; an absent edge takes no further bits.
  const bool present = (flagByte_ & 0x80) != 0;
  flagByte_ = static_cast<uint8_t>(flagByte_ << 1);
  --flagsLeft_;
  if (!present) return kErrNone;
  error_ck = header->contentCodebook.Decode(&content->base, bits_);
  io::MultiBitCoder counts(bits_, &header->connectionCountGroup);
  uint32_t count = 0;
  if (error_ck == kErrNone) error_ck = counts.Decode(&count);
  content->connectionCountA = static_cast<uint8_t>(count);
  if (error_ck == kErrNone) error_ck = counts.Decode(&count);
  content->connectionCountB = static_cast<uint8_t>(count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::NextLane(BaseLane* lane) {
  // Decoded into a local first, so that a failure leaves the caller's lane alone and success
  // leaves its `active` as it was.
  BaseLane decoded;
  ErrorType error_ck = file_->GetHeader()->baseLaneCodebook.Decode(&decoded, bits_);
  if (error_ck != kErrNone) return error_ck;
  lane->laneValue = decoded.laneValue;
  lane->direction = decoded.direction;
  lane->laneCode = decoded.laneCode;
  lane->laneFlags = decoded.laneFlags;
  return kErrNone;
}

ErrorType Iterator::Next(LaneConnection* connection) {
  const FileHeader* header = file_->GetHeader();
  uint32_t shape = 0;
  ErrorType error_ck = header->laneConnectionCodebook.Decode(&shape, bits_);
  io::BitCoder codes(bits_);
  codes.SetWidth(4);
  for (uint32_t i = 0; i < shape / 2 && error_ck == kErrNone; ++i) {
    uint8_t code = 0;
    error_ck = codes.Decode(&code);
    if (error_ck == kErrNone && code > 14) error_ck = kErrNeighborPathInvalidNeighbor;
    // Starting from 0xFFFF, the codes 3 and 7 give 0xFFF3 and then 0xFF37; a fifth code would push
    // the first one out.
    if (error_ck == kErrNone) connection->directionCodes = static_cast<uint16_t>((connection->directionCodes << 4) | code);
  }
  io::MultiBitCoder lanes(bits_, &header->laneNumberGroup);
  // Shape 5 has two codes and three lane numbers, shape 4 two codes and two numbers. Numbers 1, 2,
  // 3 end as laneA 3 and laneB 2.
  const uint32_t lane_count = (shape & 1u) != 0 ? shape / 2 + 1 : 2;
  for (uint32_t i = 0; i < lane_count && error_ck == kErrNone; ++i) {
    uint32_t number = 0;
    error_ck = lanes.Decode(&number);
    // The low byte is tested, so 511 is refused just like 255.
    if (error_ck == kErrNone && static_cast<uint8_t>(number) == LaneConnection::kNoLane) {
      error_ck = kErrNeighborPathInvalidNeighbor;
    }
    if (error_ck == kErrNone) {
      connection->laneB = connection->laneA;
      connection->laneA = static_cast<uint8_t>(number);
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace navigation
}  // namespace map
}  // namespace libqeld

/*
 * Opens a store map's data section and turns each leaf's block header into absolute bit positions
 * for the derived iterators. Construct attaches the stream once; Prepare then runs per leaf and
 * sets the positions that later seeks and end checks rely on. The read helpers decode from
 * wherever the stream stands, so records must be read in stored order.
 */
#include "libqeld/map/world/storemap/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/store_map_file.h"

namespace libqeld {
namespace map {
namespace world {
namespace storemap {

ErrorType Iterator::Construct(StoreMapFile* map_file) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (map_file->GetGridIndex() == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  mapFile_ = map_file;
  io::IStreamInterface* stream = nullptr;
  ErrorType error_ck = map_file->StreamFactory(&stream, StoreMapFile::kSectionData);
  if (error_ck == kErrNone) {
    error_ck = AttachStream(stream);
  } else {
    // AttachStream owns the stream even when it fails, so only one left by a failed StreamFactory
    // is deleted here.
    delete stream;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Prepare(uint32_t offset) {
  if (CheckStream() != kErrNone) return kErrNotConstructed;
  uint32_t lines_offset = 0;
  uint32_t lines_length = 0;
  ErrorType error_ck = ReadLeafCorner(offset, mapFile_->GetGridIndex()->GetHeader());
  if (error_ck == kErrNone) error_ck = ReadU32(&lines_offset);
  if (error_ck == kErrNone) error_ck = ReadU32(&lines_length);
  if (error_ck == kErrNone) error_ck = Tell(&polygonsStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The offset counts from the block's start, not from polygonsStart_. Widening before the
  // multiplication keeps byte offsets from 2^29 up from wrapping: offset 100, lines offset 200 and
  // length 80 give 1000 and 1080.
  linesStart_ = uint64_t{offset} * 8 + lines_offset;
  linesEnd_ = linesStart_ + lines_length;
  return kErrNone;
}

ErrorType Iterator::ReadFirstPoint(int64_t* x, int64_t* y) {
  io::MbCoder coder(bits_);
  uint32_t ux = 0;
  uint32_t uy = 0;
  ErrorType error_ck = coder.Decode(&ux);
  if (error_ck == kErrNone) error_ck = coder.Decode(&uy);
  *x = ux;
  *y = uy;
  return error_ck;
}

ErrorType Iterator::ReadStep(int64_t* dx, int64_t* dy) {
  io::MbCoder coder(bits_);
  int32_t sx = 0;
  int32_t sy = 0;
  ErrorType error_ck = coder.Decode(&sx);
  if (error_ck == kErrNone) error_ck = coder.Decode(&sy);
  *dx = sx;
  *dy = sy;
  return error_ck;
}

}  // namespace storemap
}  // namespace world
}  // namespace map
}  // namespace libqeld

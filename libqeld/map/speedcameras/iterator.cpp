/*
 * Decodes the cameras of one leaf after another from a data stream of its own. Prepare takes the
 * leaf's offset and box corner, Begin reads the count, and each Next decodes one record at the
 * current bit position, with the widths and codebooks of the file's header. Records have no fixed
 * length, so they can only be read in order, and going back means calling Begin again.
 */
#include "libqeld/map/speedcameras/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"

namespace libqeld {
namespace map {
namespace speedcameras {

namespace {

// a + b with 32-bit wrap-around instead of signed overflow.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

// The adapter reads through data_stream_, so it goes first.
Iterator::~Iterator() {
  delete bit_stream_;
  delete data_stream_;
}

ErrorType Iterator::Construct(File* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  ErrorType error_ck = file->StreamFactory(&data_stream_, File::kDataSection);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bit_stream_ = new io::BitIStreamAdapter(data_stream_);
  if (bit_stream_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType Iterator::Prepare(const QuadtreeNode& leaf) {
  if (bit_stream_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = bit_stream_->Seek(leaf.dataOffset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  leaf_start_ = leaf.dataOffset;
  origin_x_ = leaf.box.minX;
  origin_y_ = leaf.box.minY;
  // With the count at 0, a Next that comes before Begin returns kErrIteratorEnd instead of reading
  // the count as a camera.
  count_ = 0;
  next_index_ = 0;
  return kErrNone;
}

ErrorType Iterator::Begin() {
  if (bit_stream_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  count_ = 0;
  next_index_ = 0;
  uint32_t count = 0;
  io::MbCoder counts(bit_stream_);
  ErrorType error_ck = bit_stream_->Seek(leaf_start_);
  if (error_ck == kErrNone) error_ck = counts.Decode(&count);
  // The limit also keeps the 8-bit next_index_ from wrapping: after 254 cameras it stands at 254
  // and ends the leaf, while a count of 256 could never be reached.
  if (error_ck == kErrNone && count > kMaxCount) error_ck = kErrOverflow;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  count_ = count;
  return kErrNone;
}

ErrorType Iterator::Next(SpeedCamera* out) {
  if (next_index_ >= count_) return kErrIteratorEnd;
  const Header* header = file_->GetHeader();
  io::MultiBitCoder positions(bit_stream_, &header->positionGroup);
  int32_t dx = 0;
  int32_t dy = 0;
  uint8_t kind = 0;
  ErrorType error_ck = positions.Decode(&dx);
  if (error_ck == kErrNone) error_ck = positions.Decode(&dy);
  if (error_ck == kErrNone) error_ck = header->kindCodebook.Decode(&kind, bit_stream_);
  if (error_ck == kErrNone) {
    out->positionX = WrappingAdd(origin_x_, dx);
    out->positionY = WrappingAdd(origin_y_, dy);
    out->kind = kind;
    error_ck = header->speedCodebook.Decode(&out->speed, bit_stream_);
  }
  if (error_ck == kErrNone) error_ck = header->headingCodebook.Decode(&out->heading, bit_stream_);
  if (error_ck == kErrNone) {
    // Cleared for each camera, so a reused `out` does not keep the zone end of the one before.
    out->zoneEndX = 0;
    out->zoneEndY = 0;
    if (SpeedCamera::IsZoneKind(kind)) {
      error_ck = positions.Decode(&dx);
      if (error_ck == kErrNone) error_ck = positions.Decode(&dy);
      if (error_ck == kErrNone) {
        // The zone end counts from the camera, not from the leaf corner: corner 1000, dx 20 and
        // zone dx -5 give 1020 and 1015.
        out->zoneEndX = WrappingAdd(out->positionX, dx);
        out->zoneEndY = WrappingAdd(out->positionY, dy);
      }
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  out->index = next_index_++;
  return kErrNone;
}

}  // namespace speedcameras
}  // namespace map
}  // namespace libqeld

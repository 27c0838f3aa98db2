/*
 * Decodes one leaf's bit stream into buildings, one per call, each written over the caller's
 * Building. Prepare seeks to the leaf and keeps its start bit and box corner, Begin goes back to
 * that bit and reads the count, and Next decodes a building and lowers the count. Next reads on
 * from wherever the shared stream stands, so buildings come in stored order and Begin restarts the
 * leaf.
 */
#include "libqeld/map/buildings/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"

namespace libqeld {
namespace map {
namespace buildings {

Iterator::~Iterator() {
  // The adapter was built over data_stream_, so it goes first.
  delete bits_;
  delete data_stream_;
}

ErrorType Iterator::Construct(File* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = file->StreamFactory(&data_stream_, File::kDataSection);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bits_ = new io::BitIStreamAdapter(data_stream_);
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  file_ = file;
  return kErrNone;
}

ErrorType Iterator::Prepare(const QuadtreeNode& leaf) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  remaining_ = 0;
  ErrorType error_ck = bits_->Seek(leaf.dataOffset);
  // Kept in bits, so that Begin can return here without the leaf.
  if (error_ck == kErrNone) error_ck = bits_->TellBits(&leaf_start_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  origin_x_ = leaf.box.minX;
  origin_y_ = leaf.box.minY;
  return kErrNone;
}

ErrorType Iterator::Begin() {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  io::MbCoder mb(bits_);
  remaining_ = 0;
  ErrorType error_ck = bits_->SeekBits(leaf_start_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&remaining_);
  if (error_ck != kErrNone) {
    // Drops a partly decoded count, so Next reports the end.
    remaining_ = 0;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Next(Building* out) {
  if (remaining_ == 0) return kErrIteratorEnd;
  const FileHeader* header = file_->GetHeader();
  io::MbCoder mb(bits_);
  uint32_t n = 0;
  uint32_t t = 0;
  uint32_t h = 0;
  ErrorType error_ck = mb.Decode(&n);
  if (error_ck == kErrNone) error_ck = mb.Decode(&t);
  if (error_ck == kErrNone) error_ck = mb.Decode(&h);
  // In 32 bits, n = 2^31 would double to 0 and pass the capacity check below.
  const uint64_t vertices = 2ull * n;
  const uint64_t indices = 3ull * t;
  if (error_ck == kErrNone && (vertices > out->pointCapacity || indices > out->indexCapacity)) {
    error_ck = kErrBadStream;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  out->pointCount = static_cast<uint32_t>(vertices);
  out->indexCount = static_cast<uint32_t>(indices);
  io::MultiBitCoder deltas(bits_, &header->deltaGroups);
  // Unsigned sums wrap where signed overflow would be undefined; a negative step still works, 100
  // plus -30 giving 70.
  uint32_t x = static_cast<uint32_t>(origin_x_);
  uint32_t y = static_cast<uint32_t>(origin_y_);
  for (uint32_t i = 0; i < n && error_ck == kErrNone; ++i) {
    int32_t dx = 0;
    int32_t dy = 0;
    error_ck = deltas.Decode(&dx);
    if (error_ck == kErrNone) error_ck = deltas.Decode(&dy);
    x += static_cast<uint32_t>(dx);
    y += static_cast<uint32_t>(dy);
    out->points[i] = Building::Point(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(h));
    // With n = 4, outline point 1 is stored at 1 and its ground copy at 5.
    out->points[n + i] = Building::Point(static_cast<int32_t>(x), static_cast<int32_t>(y), 0);
  }
  io::MultiBitCoder index_coder(bits_, &header->indexGroups);
  for (uint64_t k = 0; k < indices && error_ck == kErrNone; ++k) {
    uint32_t index = 0;
    error_ck = index_coder.Decode(&index);
    // Indices feed the draw calls: each must name one of this building's
    // points.
    if (error_ck == kErrNone && (index >= vertices || index > 0xFFFFu)) error_ck = kErrBadStream;
    if (error_ck == kErrNone) out->indices[k] = static_cast<uint16_t>(index);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Reached only after a complete building. After an error the stream stands partway through one,
  // so Next must not simply be called again.
  --remaining_;
  return kErrNone;
}

}  // namespace buildings
}  // namespace map
}  // namespace libqeld

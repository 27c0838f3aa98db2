/*
 * Reads a world map layer's coding descriptors once and then, for each leaf, computes where its
 * polygon, line and point blocks begin and end. The derived iterators build their records from the
 * helpers here, which decode a value with the descriptor they are given and advance the one
 * attached stream. Construct has to succeed before Prepare, since the value helpers depend on both
 * the stream and the descriptors. SelectGroup decides from the caller's level mask whether a group
 * is read, skipped or ends the block.
 */
#include "libqeld/map/world/worldmap/iterator.h"

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/map/world_map_layer.h"

namespace libqeld {
namespace map {
namespace world {
namespace worldmap {

ErrorType Iterator::Construct(WorldMapLayer* layer) {
  if (layer == nullptr || layer->GetMapFile() == nullptr || layer->GetGridIndex() == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  layer_ = layer;
  io::DataCacheIStream* stream = new io::DataCacheIStream();
  ErrorType error_ck = kErrNoMemory;
  if (stream != nullptr) {
    error_ck = stream->Construct(layer->GetMapFile(), layer->GetDataOffset());
    if (error_ck == kErrNone) {
      error_ck = AttachStream(stream);
    } else {
      // Only a stream that failed its own Construct is deleted here; once passed to AttachStream
      // it belongs to the reader, even if attaching fails.
      delete stream;
    }
  }
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(0);
  io::MultiBitGroupCoder coder(bits_);
  // Stored order is the enum order, so the loop index doubles as the Descriptor value; reordering
  // the enum would assign codings to the wrong fields.
  for (uint32_t i = 0; i < kDescriptorCount && error_ck == kErrNone; ++i) error_ck = coder.Decode(&descriptors_[i]);
  // A record whose count and first point all take no bits would repeat
  // without moving through the block, for as many records as a count
  // says: such descriptors are refused.
  static constexpr Descriptor kRecordStarts[3][3] = {
      {kPolygonPoints, kPolygonX, kPolygonY}, {kLinePoints, kLineX, kLineY}, {kPointName, kPointX, kPointY}};
  for (const auto& record : kRecordStarts) {
    // One field that takes bits is enough to move the stream, so a record kind is refused only
    // when all three take none.
    if (error_ck == kErrNone && !TakesBits(record[0]) && !TakesBits(record[1]) && !TakesBits(record[2])) {
      error_ck = kErrBadStream;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// More than one group counts as taking bits whatever the widths; a single group does so only with
// a width above 0, and no groups at all means no bits.
bool Iterator::TakesBits(Descriptor descriptor) const {
  const io::MultiBitGroup& group = descriptors_[descriptor];
  if (group.GetGroupCount() > 1) return true;
  return group.GetGroupCount() == 1 && group.GetWidth(0) > 0;
}

ErrorType Iterator::Prepare(const WorldGridLeaf& leaf) {
  // A cell entry is an offset into its own layer's data, so used with another layer's stream it
  // would point at unrelated bits.
  if (leaf.layer != layer_) {
    QELD_ASSERT(false, "Map layer mismatch");
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  return Prepare(leaf.cellEntry);
}

ErrorType Iterator::Prepare(uint32_t offset) {
  if (CheckStream() != kErrNone) return kErrNotConstructed;
  uint32_t polygon_bits = 0;
  uint32_t line_bits = 0;
  uint32_t point_bits = 0;
  ErrorType error_ck = ReadLeafCorner(offset, layer_->GetGridIndex()->GetHeader());
  if (error_ck == kErrNone) error_ck = ReadU32(&polygon_bits);
  if (error_ck == kErrNone) error_ck = ReadU32(&line_bits);
  if (error_ck == kErrNone) error_ck = ReadU32(&point_bits);
  // The corner's multi-byte values vary in length, so the polygon block's start is known only once
  // the whole header has been read.
  if (error_ck == kErrNone) error_ck = Tell(&polygonsStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The header holds lengths, so each block starts where the one before it ends. With
  // polygonsStart_ 1000 and lengths 300, 200 and 50, the lines start at 1300, the points at 1500,
  // and the points end at 1550.
  linesStart_ = polygonsStart_ + polygon_bits;
  pointsStart_ = linesStart_ + line_bits;
  pointsEnd_ = pointsStart_ + point_bits;
  return kErrNone;
}

ErrorType Iterator::Value(Descriptor descriptor, uint32_t* value) {
  io::MultiBitCoder coder(bits_, &descriptors_[descriptor]);
  return coder.Decode(value);
}

ErrorType Iterator::SignedValue(Descriptor descriptor, int32_t* value) {
  io::MultiBitCoder coder(bits_, &descriptors_[descriptor]);
  return coder.Decode(value);
}

ErrorType Iterator::CountValue(Descriptor descriptor, uint32_t* count) {
  uint32_t stored = 0;
  ErrorType error_ck = Value(descriptor, &stored);
  // Adding 1 to this value would wrap to 0, while a stored 0 correctly means one record.
  if (error_ck == kErrNone && stored == 0xFFFFFFFFu) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *count = stored + 1;
  return kErrNone;
}

ErrorType Iterator::SelectGroup(uint32_t level, uint32_t mask, uint32_t length, Selection* selection) {
  // With mask 10 (levels 1 and 3), level 1 is taken, level 2 is skipped because 10 is at least 4,
  // and level 4 ends the block because 10 is below 16. Levels from 32 up are tested before each
  // shift, since shifting a 32-bit value that far is undefined.
  if (level < 32 && ((mask >> level) & 1u) != 0) {
    *selection = kTake;
    return kErrNone;
  }
  if (level >= 32 || mask < (1u << level)) {
    *selection = kEnd;
    return kErrNone;
  }
  // The skip starts at the current position, so the caller must already have read everything up to
  // and including the length field.
  ErrorType error_ck = bits_->SkipBits(length);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *selection = kSkipped;
  return kErrNone;
}

ErrorType Iterator::ReadPoint(Descriptor x, Descriptor y, int64_t* px, int64_t* py) {
  uint32_t ux = 0;
  uint32_t uy = 0;
  ErrorType error_ck = Value(x, &ux);
  if (error_ck == kErrNone) error_ck = Value(y, &uy);
  *px = ux;
  *py = uy;
  return error_ck;
}

// Steps can be negative and so use the signed decoder, unlike the first point's offsets; x is
// stored before y.
ErrorType Iterator::ReadStep(Descriptor dx, Descriptor dy, int64_t* sx, int64_t* sy) {
  int32_t vx = 0;
  int32_t vy = 0;
  ErrorType error_ck = SignedValue(dx, &vx);
  if (error_ck == kErrNone) error_ck = SignedValue(dy, &vy);
  *sx = vx;
  *sy = vy;
  return error_ck;
}

bool Iterator::AtOrPast(uint64_t end, ErrorType* error) {
  uint64_t position = 0;
  *error = Tell(&position);
  // A failed Tell also answers false, so callers must check `error` before taking false to mean
  // that the block has more data.
  return *error == kErrNone && position >= end;
}

}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld

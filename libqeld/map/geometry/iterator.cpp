/*
 * Walks from a leaf id to a decoded LeafHeader: the "loi" lookup yields a byte offset and tag
 * mask, and the fields at that offset are then read strictly in stored order, since most have
 * variable width. Construct must succeed first, as it sets the layer and the bit stream that the
 * other methods test for. The two Prepare overloads meet in ReadLeafHeader, while
 * GetLeafNumberOfNodes stops after the sixth field. They share one stream position and one current
 * leaf, so a call for another leaf moves both.
 */
#include "libqeld/map/geometry/iterator.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/node_id.h"

namespace libqeld {
namespace map {
namespace geometry {

namespace {

// Smallest stored neighbour entry: one MB byte and a 9-bit mask.
constexpr uint64_t kMinNeighbourBits = 17;

// The side of a leaf box from its stored log2: 1 << (low 8 bits), 0 from 32
// on.
int64_t SideFromLog2(uint32_t value) {
  // Only the low byte counts: 0x10A gives shift 10 and a side of 1024.
  const uint32_t shift = value & 0xFFu;
  // The 64-bit one keeps shift 31 positive; whether the box still fits int32 is checked by
  // ReadLeafHeader.
  return shift >= 32 ? 0 : int64_t{1} << shift;
}

bool FitsInt32(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// Reads a 9-bit mask and one MB value per set bit into `counts` (0 for clear
// bits).
ErrorType ReadLevelValues(io::BitIStreamAdapter* bits, uint32_t* counts) {
  io::BitCoder mask_coder(bits);
  mask_coder.SetWidth(kLevelCount);
  uint32_t mask = 0;
  ErrorType error_ck = mask_coder.Decode(&mask);
  io::MbCoder mb(bits);
  // Mask 0b000000101 reads two values, into counts[0] and counts[2], and zeroes the other seven.
  // If the mask itself cannot be read, the counts keep what LeafHeader::Reset wrote.
  for (uint32_t level = 0; error_ck == kErrNone && level < kLevelCount; ++level) {
    counts[level] = 0;
    if ((mask >> level) & 1u) error_ck = mb.Decode(&counts[level]);
  }
  return error_ck;
}

}  // namespace

Iterator::Iterator() : data_(nullptr), bits_(nullptr), loi_(nullptr), layer_(nullptr), data_bits_(0) {}

Iterator::~Iterator() {
  // The adapter goes before the stream it reads from. Members that were never opened are still
  // null, which delete accepts.
  delete bits_;
  delete data_;
  delete loi_;
  header_.FreeNeighbours();
}

ErrorType Iterator::Construct(RoadMapLayerInterface* layer) {
  if (layer == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  layer_ = layer;
  ErrorType error_ck = layer->StreamFactory(&data_, RoadMapLayerInterface::kSectionData);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t size = 0;
  error_ck = data_->Size(&size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Widened before the multiplication: 0x20000000 bytes are 2^32 bits, which would wrap to 0 in 32
  // bits.
  data_bits_ = uint64_t{size} * 8;
  bits_ = new io::BitIStreamAdapter(data_);
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType Iterator::Prepare(const QuadTreeLeaf& leaf) {
  if (leaf.layer != layer_ || bits_ == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Set before decoding, so after a failure GetLeaf already names the new leaf while the header
  // holds only the fields read so far. Use the header only after kErrNone.
  leaf_ = leaf;
  ErrorType error_ck = ReadLeafHeader(&header_, leaf_.leafId, leaf_.offset, leaf_.tagMask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Prepare(uint32_t leaf_id) {
  ErrorType error_ck = LookUpLeaf(leaf_id);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Passing a copy keeps the argument from aliasing leaf_, which the callee assigns. The call is
  // virtual, so a lookup by id also runs a subclass's override, such as the one in lines::Iterator
  // that drops its section state.
  QuadTreeLeaf leaf = leaf_;
  error_ck = Prepare(leaf);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::LookUpLeaf(uint32_t leaf_id) {
  // The first lookup opens loi_ and later ones reuse it. On failure leaf_ keeps its previous
  // values.
  ErrorType error_ck = layer_ == nullptr ? kErrNotInitialized : layer_->FindLeaf(&loi_, leaf_id, &leaf_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Replaces leaf_ and moves the bit stream although header_ stays, so the earlier leaf must be
// prepared again before its decoding continues.
ErrorType Iterator::GetLeafNumberOfNodes(uint32_t leaf_id, uint32_t* count) {
  ErrorType error_ck = LookUpLeaf(leaf_id);
  if (error_ck == kErrNone) error_ck = ReadNodeCount(count, leaf_.offset);
  // Every node record takes at least one bit of what follows: a larger count
  // is no node table (callers size tables by it).
  if (error_ck == kErrNone && *count > BitsLeft()) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

uint64_t Iterator::BitsLeft() {
  uint64_t position = 0;
  // An unknown position counts as nothing left, so the callers' size checks refuse rather than
  // accept. The last test also keeps the unsigned subtraction below from wrapping.
  if (bits_ == nullptr || bits_->TellBits(&position) != kErrNone || position > data_bits_) return 0;
  return data_bits_ - position;
}

ErrorType Iterator::ReadLeadingFields(uint32_t offset, uint32_t fields[5]) {
  if (bits_ == nullptr || layer_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  io::StandardCoder raw(bits_);
  io::MbCoder mb(bits_);
  // Seek takes bytes, unlike SeekBits. Field 0 has fixed width but the four after it do not, so
  // the node count can only be reached by decoding through them.
  ErrorType error_ck = bits_->Seek(offset);
  if (error_ck == kErrNone) error_ck = raw.Decode(&fields[0]);
  for (int field = 1; error_ck == kErrNone && field < 5; ++field) error_ck = mb.Decode(&fields[field]);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::ReadNodeCount(uint32_t* count, uint32_t offset) {
  *count = 0;
  uint32_t fields[5];
  ErrorType error_ck = ReadLeadingFields(offset, fields);
  io::StandardCoder raw(bits_);
  if (error_ck == kErrNone) error_ck = raw.Decode(count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The tag mask comes from the "loi" record, not from this stream: bits 0-8 stand for levels, bits
// 9-11 for line sections. The leaf id serves only as the base of the first neighbour delta.
ErrorType Iterator::ReadLeafHeader(LeafHeader* header, uint32_t leaf_id, uint32_t offset, uint16_t tag_mask) {
  header->Reset();
  header->tagMask = tag_mask;
  // linesEnd, x offset, y offset, log2 width, log2 height.
  uint32_t fields[5];
  ErrorType error_ck = ReadLeadingFields(offset, fields);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const uint32_t lines_end = fields[0];
  const uint32_t x_offset = fields[1];
  const uint32_t y_offset = fields[2];
  const uint32_t log2_width = fields[3];
  const uint32_t log2_height = fields[4];
  io::StandardCoder raw(bits_);
  io::MbCoder mb(bits_);
  io::BitCoder field_bits(bits_);
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  layer_->GetOrigin(&origin_x, &origin_y);
  // Origin 2147483000 plus offset 1000 is 2147484000, above the int32 maximum of 2147483647; the
  // 64-bit sum lets the test below see that instead of a wrapped value.
  const int64_t min_x = int64_t{origin_x} + x_offset;
  const int64_t min_y = int64_t{origin_y} + y_offset;
  const int64_t max_x = min_x + SideFromLog2(log2_width);
  const int64_t max_y = min_y + SideFromLog2(log2_height);
  if (!FitsInt32(min_x) || !FitsInt32(min_y) || !FitsInt32(max_x) || !FitsInt32(max_y)) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  header->box = math::Aabb2D<int32_t>(static_cast<int32_t>(min_x), static_cast<int32_t>(min_y),
                                      static_cast<int32_t>(max_x), static_cast<int32_t>(max_y));
  error_ck = raw.Decode(&header->nodeCount);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  field_bits.SetWidth(kLevelCount);
  uint32_t mask_a = 0;
  error_ck = field_bits.Decode(&mask_a);
  uint32_t total = 0;
  // Turns counts into running ends. With tag mask 0b111, mask 0b101 and counts 4 and 3, the ends
  // are 4, 4, 7, then 0 for levels 3-8, and the total is 7. A tagged level without a count is thus
  // an empty range, but an untagged one holds 0, so the ends need not rise from level to level.
  for (uint32_t level = 0; error_ck == kErrNone && level < kLevelCount; ++level) {
    if ((mask_a >> level) & 1u) {
      uint32_t count = 0;
      error_ck = mb.Decode(&count);
      total += count;
      header->levelNodeEnd[level] = total;
    } else {
      header->levelNodeEnd[level] = ((tag_mask >> level) & 1u) ? total : 0;
    }
  }
  header->levelNodeEnd[kLevelCount] = total;
  if (error_ck == kErrNone) error_ck = ReadLevelValues(bits_, header->levelCounts2);
  uint32_t flag = 0;
  // One coder serves masks and flags, so its width must follow the layout: 1 for the two flags
  // here, and back to 9 before the neighbour masks.
  field_bits.SetWidth(1);
  if (error_ck == kErrNone) error_ck = field_bits.Decode(&flag);
  if (error_ck == kErrNone && flag != 0) error_ck = ReadLevelValues(bits_, header->levelCounts3);
  if (error_ck == kErrNone) error_ck = field_bits.Decode(&flag);
  if (error_ck == kErrNone && flag != 0) error_ck = ReadLevelValues(bits_, header->levelCounts4);
  for (uint32_t k = 0; error_ck == kErrNone && k < 3; ++k) {
    // A section without its tag bit has no stored offset and keeps the -1 from Reset.
    if ((tag_mask >> (9 + k)) & 1u) error_ck = raw.Decode(&header->lineOffsets[k]);
  }
  // Read first but stored last, so that the final line section present also finds an end after it.
  header->lineOffsets[3] = static_cast<int32_t>(lines_end);
  uint32_t neighbour_count = 0;
  if (error_ck == kErrNone) error_ck = mb.Decode(&neighbour_count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (neighbour_count == 0) return kErrNone;
  // Checked before allocating, so a damaged count cannot demand a huge array: 1000 neighbours need
  // at least 17000 bits.
  if (uint64_t{neighbour_count} * kMinNeighbourBits > BitsLeft()) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  error_ck = header->AllocateNeighbours(neighbour_count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  field_bits.SetWidth(kLevelCount);
  uint32_t previous = leaf_id;
  for (uint32_t i = 0; i < neighbour_count; ++i) {
    uint32_t delta = 0;
    // The first neighbour may have a lower id than this leaf, hence the signed delta. For leaf 100
    // and deltas -3, 5, 2 the cast makes -3 a large unsigned value, the sum wraps to 97, and the
    // next ids are 102 and 104.
    if (i == 0) {
      int32_t signed_delta = 0;
      error_ck = mb.Decode(&signed_delta);
      delta = static_cast<uint32_t>(signed_delta);
    } else {
      error_ck = mb.Decode(&delta);
    }
    uint32_t level_mask = 0;
    if (error_ck == kErrNone) error_ck = field_bits.Decode(&level_mask);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    previous += delta;
    header->neighbours[i] = LeafNeighbour{previous, static_cast<uint16_t>(level_mask)};
  }
  return kErrNone;
}

}  // namespace geometry
}  // namespace map
}  // namespace libqeld

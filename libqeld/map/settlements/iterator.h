// settlements::Iterator<WithAreas>: decodes the settlements of one leaf of
// a road map's settlements index, in stored order (by display class),
// optionally only those of one class. Iterator<true> (the searchers') fills
// each settlement's area list; Iterator<false> (the map view's) leaves it
// empty.
//
// Leaf data (bits from the leaf's data offset, multi-bit values): the count
// of each class present in the leaf's mask (classes 0 .. 13 in order), the
// base id, then per settlement: dx, dy (signed, from the previous
// settlement; the first from the leaf box's minimum corner), the id
// selector s, the area count n and n areas (a flag bit and a signed area id
// delta, running over the leaf). The id: s = 0 the next running id (from
// the base id), s = i (1 .. n) the i-th area's id, s > n 0.
//
// One thread at a time per iterator.
#ifndef LIBQELD_MAP_SETTLEMENTS_ITERATOR_H_
#define LIBQELD_MAP_SETTLEMENTS_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/map/base_quadtree_iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/settlements/file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace settlements {

template <bool WithAreas>
class Iterator : public BaseQuadtreeIterator<QuadtreeNode, File> {
  using Base = BaseQuadtreeIterator<QuadtreeNode, File>;
  using Base::bitStream_;
  using Base::file_;
  using Base::node_;

 public:
  Iterator() = default;
  ~Iterator() override = default;

  ErrorType Construct(File* file) override {
    ErrorType error_ck = Base::Construct(file);
    if (error_ck == kErrNone && (file->GetMapFile() == nullptr || file->GetHeader() == nullptr)) {
      error_ck = kErrArgument;
    }
    if (error_ck == kErrNone) error_ck = Base::OpenData(file->GetMapFile(), File::kDataSection);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    mapId_ = file->GetMapFile()->GetProductId();
    return kErrNone;
  }

  ErrorType Prepare(const QuadtreeNode& leaf) override {
    if (bitStream_ == nullptr) {
      QELD_ERROR_LINE(kErrNotConstructed);
      return kErrNotConstructed;
    }
    node_ = leaf;
    const Header* header = file_->GetHeader();
    ErrorType error_ck = bitStream_->SeekBits(uint64_t{leaf.dataOffset} * 8);
    io::MultiBitCoder counts(bitStream_, &header->classCountGroups);
    uint64_t total = 0;
    for (uint32_t k = 0; k < kClassCount && error_ck == kErrNone; ++k) {
      classEnds_[k] = 0;
      if (((leaf.classMask >> k) & 1u) == 0) continue;
      uint32_t count = 0;
      error_ck = counts.Decode(&count);
      total += count;
      // Counts past 32 bits are no leaf: they would wrap the running ends.
      if (error_ck == kErrNone && total > UINT32_MAX) error_ck = kErrBadStream;
      classEnds_[k] = static_cast<uint32_t>(total);
    }
    if (error_ck == kErrNone) {
      classEnds_[kAllClasses] = static_cast<uint32_t>(total);
      error_ck = io::MultiBitCoder(bitStream_, &header->baseIdGroups).Decode(&baseId_);
    }
    if (error_ck == kErrNone) error_ck = bitStream_->TellBits(&dataStart_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  ErrorType Begin(uint32_t display_class) {
    if (bitStream_ == nullptr || display_class > kAllClasses) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    requestedClass_ = display_class;
    index_ = 0;
    nextId_ = baseId_;
    posX_ = node_.box.minX;
    posY_ = node_.box.minY;
    areaId_ = 0;
    ErrorType error_ck = bitStream_->SeekBits(dataStart_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  uint32_t GetDisplayClass() const {
    for (uint32_t k = 0; k < kAllClasses; ++k) {
      if (classEnds_[k] != 0 && index_ < classEnds_[k]) return k;
    }
    return kAllClasses;
  }

  ErrorType Next(Settlement* settlement) {
    const Header* header = file_->GetHeader();
    for (;;) {
      if (index_ >= classEnds_[requestedClass_]) return kErrIteratorEnd;
      ErrorType error_ck = settlement->areas.Zero() == nullptr ? settlement->areas.Construct() : kErrNone;
      if (error_ck == kErrNone) settlement->areas.Clear();
      io::MultiBitCoder positions(bitStream_, &header->positionGroups);
      int32_t dx = 0;
      int32_t dy = 0;
      if (error_ck == kErrNone) error_ck = positions.Decode(&dx);
      if (error_ck == kErrNone) error_ck = positions.Decode(&dy);
      posX_ = static_cast<int32_t>(static_cast<uint32_t>(posX_) + static_cast<uint32_t>(dx));
      posY_ = static_cast<int32_t>(static_cast<uint32_t>(posY_) + static_cast<uint32_t>(dy));
      uint32_t selector = 0;
      if (error_ck == kErrNone) error_ck = io::MultiBitCoder(bitStream_, &header->idSelectorGroups).Decode(&selector);
      uint32_t id = 0;
      if (error_ck == kErrNone && selector == 0) id = nextId_++;
      uint32_t area_count = 0;
      if (error_ck == kErrNone) error_ck = io::MultiBitCoder(bitStream_, &header->areaCountGroups).Decode(&area_count);
      io::MultiBitCoder deltas(bitStream_, &header->areaIdGroups);
      for (uint32_t i = 1; i <= area_count && error_ck == kErrNone; ++i) {
        uint8_t flag = 0;
        int32_t delta = 0;
        error_ck = bitStream_->ReadBit(&flag);
        if (error_ck == kErrNone) error_ck = deltas.Decode(&delta);
        if (error_ck != kErrNone) break;
        areaId_ += static_cast<uint32_t>(delta);
        if (WithAreas) {
          Settlement::Area area;
          area.areaId = areaId_;
          area.flag = flag != 0;
          error_ck = settlement->areas.PushBack(area);
        }
        if (selector == i) id = areaId_;
      }
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      settlement->x = posX_;
      settlement->y = posY_;
      settlement->id = id;
      settlement->displayClass = GetDisplayClass();
      ++index_;
      if (requestedClass_ != kAllClasses && requestedClass_ != settlement->displayClass) continue;
      settlement->mapId = mapId_;
      return kErrNone;
    }
  }

 private:
  uint32_t requestedClass_ = kAllClasses;
  uint32_t classEnds_[kClassCount] = {};
  uint32_t baseId_ = 0;
  uint32_t index_ = 0;
  int32_t posX_ = 0;
  int32_t posY_ = 0;
  uint32_t nextId_ = 0;
  uint32_t areaId_ = 0;
  uint64_t dataStart_ = 0;
  uint16_t mapId_ = 0;
};

}  // namespace settlements
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SETTLEMENTS_ITERATOR_H_

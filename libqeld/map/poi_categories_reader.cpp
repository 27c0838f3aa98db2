/*
 * Decodes two small bit-packed sections of a POI product. One reader returns to bit 0 on each
 * request and decodes the whole section front to back; the other keeps its header from Construct,
 * then jumps straight to an area's entry and from there to that area's list. Construct comes
 * first, since it opens the stream that later calls reposition and read. Errors travel in
 * error_ck, so the first failure skips the steps after it and is returned.
 */
#include "libqeld/map/poi_categories_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

// The reader owns the adapter and the stream, not file_. The adapter goes first, so it does not
// outlive the stream beneath it.
PoiCategoriesInfoReader::~PoiCategoriesInfoReader() {
  delete bits_;
  delete stream_;
}

ErrorType PoiCategoriesInfoReader::Construct(pois::File* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  ErrorType error_ck = OpenSectionBits(file, kSection, &stream_, &bits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiCategoriesInfoReader::ReadHead(uint32_t* count) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  io::MbCoder mb(bits_);
  uint32_t unused = 0;
  // Starting from bit 0 lets the public methods be called repeatedly and in either order.
  ErrorType error_ck = bits_->SeekBits(0);
  // Multi-byte values vary in length, so both have to be decoded to find where the count begins.
  if (error_ck == kErrNone) error_ck = mb.Decode(&unused);
  if (error_ck == kErrNone) error_ck = mb.Decode(&unused);
  if (error_ck == kErrNone) error_ck = mb.Decode(count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiCategoriesInfoReader::GetAvaiableCategories(CategoryList* list) {
  uint32_t count = 0;
  ErrorType error_ck = ReadHead(&count);
  io::BitCoder flags(bits_);
  flags.SetWidth(2);
  // Ids are not in the stream: the position gives them. With a count of 2, the first 10 bits
  // belong to id 1 and the next 10 to id 2. A failed ReadHead leaves error_ck set, so the body
  // does not run.
  for (uint32_t id = 1; id <= count && error_ck == kErrNone; ++id) {
    uint8_t value = 0;
    uint8_t flag_bits = 0;
    error_ck = bits_->ReadByte(&value);
    if (error_ck == kErrNone) error_ck = flags.Decode(&flag_bits);
    if (error_ck == kErrNone) error_ck = list->PushBack({id, {value, flag_bits}});
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiCategoriesInfoReader::GetCategoryHierarchyChanges(bool collect, ChangeList* list) {
  uint32_t count = 0;
  ErrorType error_ck = ReadHead(&count);
  // Each category takes 8 + 2 = 10 bits, so 3 categories skip 30 bits and the changes begin in the
  // middle of a byte. The product is formed in 64 bits so that a large count cannot wrap.
  if (error_ck == kErrNone) error_ck = bits_->SkipBits(static_cast<uint64_t>(count) * 10u);
  io::MbCoder mb(bits_);
  uint32_t changes = 0;
  if (error_ck == kErrNone) error_ck = mb.Decode(&changes);
  for (uint32_t i = 0; i < changes && error_ck == kErrNone; ++i) {
    uint32_t category = 0;
    CategoryInfo info;
    uint8_t level = 0;
    error_ck = mb.Decode(&category);
    if (error_ck == kErrNone) error_ck = mb.Decode(&info.parent);
    if (error_ck == kErrNone) error_ck = bits_->ReadByte(&level);
    // Each change is decoded even without `collect`, so that call still reports a stream that ends
    // early. The list is not touched then.
    if (error_ck == kErrNone && collect) {
      info.first = 1;
      info.second = 1;
      // Only the low half counts: a level byte of 0x35 gives 5.
      info.level = static_cast<uint8_t>(level & 0xF);
      error_ck = list->PushBack({category, info});
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

PoiVicinityReader::~PoiVicinityReader() {
  delete bits_;
  delete stream_;
}

ErrorType PoiVicinityReader::Construct(pois::File* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  ErrorType error_ck = OpenSectionBits(file, kSection, &stream_, &bits_);
  io::MbCoder mb(bits_);
  uint32_t array_at = kNone;
  if (error_ck == kErrNone) error_ck = mb.Decode(&value1_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&value2_);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &array_at);
  if (error_ck == kErrNone) error_ck = bits_->ReadByte(&width_);
  // This has to come before the shift below, where 32 - width_ would be negative for a larger
  // width.
  if (error_ck == kErrNone && width_ > 32) error_ck = kErrBadStream;
  if (error_ck == kErrNone) {
    // The marker is the largest value an entry can hold: width 5 gives 31, width 32 gives
    // 0xFFFFFFFF.
    marker_ = width_ == 0 ? 0 : static_cast<uint32_t>(0xFFFFFFFFull >> (32 - width_));
    if (array_at != kNone) {
      error_ck = mb.Decode(&firstArea_);
      if (error_ck == kErrNone) error_ck = mb.Decode(&lastArea_);
      if (error_ck == kErrNone) error_ck = mb.Decode(&listsBase_);
      // Kept in bits for SeekBits. A multiple of 8 is even, so a real position cannot equal the
      // odd kNone that stands for no array.
      arrayBits_ = static_cast<uint64_t>(array_at) * 8u;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

bool PoiVicinityReader::Overlap(uint32_t from, uint32_t to, uint32_t* low, uint32_t* high) const {
  // Without entry bits every area reads as the marker: none has POIs.
  if (arrayBits_ == kNone || firstArea_ > lastArea_ || width_ == 0) return false;
  *low = from > firstArea_ ? from : firstArea_;
  *high = to < lastArea_ ? to : lastArea_;
  // With areas 10..15, a walk over 5..20 gives 10..15, while 1..3 gives low 10 and high 3, which
  // is empty.
  return *low <= *high;
}

ErrorType PoiVicinityReader::AreaVicinityPoisOffset(uint32_t area_id, uint32_t* offset) {
  *offset = marker_;
  uint32_t low = 0;
  uint32_t high = 0;
  // Passing this test also means area_id >= firstArea_, so the subtraction below cannot wrap.
  if (!Overlap(area_id, area_id, &low, &high)) return kErrNone;
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  io::BitCoder coder(bits_);
  coder.SetWidth(width_);
  // Entries are packed without padding: with width 5 and first area 10, area 12 starts 10 bits
  // into the array.
  ErrorType error_ck = bits_->SeekBits(arrayBits_ + static_cast<uint64_t>(width_) * (area_id - firstArea_));
  if (error_ck == kErrNone) error_ck = coder.Decode(offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiVicinityReader::AreaHaveVicinityPois(uint32_t area_id, bool* has) {
  uint32_t offset = marker_;
  ErrorType error_ck = AreaVicinityPoisOffset(area_id, &offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *has = offset != marker_;
  return kErrNone;
}

ErrorType PoiVicinityReader::AreaHaveVicinityPois(uint32_t from, uint32_t to, bool* has) {
  *has = false;
  uint32_t low = 0;
  uint32_t high = 0;
  if (!Overlap(from, to, &low, &high)) return kErrNone;
  // The counter has 64 bits because a 32-bit one would wrap to 0 after a high of 0xFFFFFFFF and
  // not end. The walk stops at the first area that has POIs.
  for (uint64_t area = low; area <= high && !*has; ++area) {
    ErrorType error_ck = AreaHaveVicinityPois(static_cast<uint32_t>(area), has);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType PoiVicinityReader::GetVicinityPois(uint32_t area_id, PoiIdList* list) {
  uint32_t offset = marker_;
  ErrorType error_ck = AreaVicinityPoisOffset(area_id, &offset);
  // An area without POIs succeeds and leaves the list as it was. An error was already logged by
  // the call above.
  if (error_ck != kErrNone || offset == marker_) return error_ck;
  io::MbCoder mb(bits_);
  uint32_t count = 0;
  // Offsets count bytes: base 100 and offset 20 seek to bit 960. The sum is widened first so it
  // cannot wrap.
  error_ck = bits_->SeekBits((static_cast<uint64_t>(listsBase_) + offset) * 8u);
  if (error_ck == kErrNone) error_ck = mb.Decode(&count);
  uint32_t leaf = 0;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
    uint32_t delta = 0;
    uint32_t index = 0;
    error_ck = mb.Decode(&delta);
    if (error_ck == kErrNone) error_ck = mb.Decode(&index);
    // Deltas 5, 0, 3 give leaves 5, 5, 8, so a delta of 0 means another POI of the same leaf.
    leaf += delta;
    if (error_ck == kErrNone) error_ck = list->PushBack(MakePoiId(file_->GetProductId(), leaf, index));
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiVicinityReader::GetVicinityPois(uint32_t from, uint32_t to, PoiIdList* list) {
  uint32_t low = 0;
  uint32_t high = 0;
  if (!Overlap(from, to, &low, &high)) return kErrNone;
  for (uint64_t area = low; area <= high; ++area) {
    // Lists are appended in area order with no check here for a POI that two areas share. After a
    // failure the entries already added stay.
    ErrorType error_ck = GetVicinityPois(static_cast<uint32_t>(area), list);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

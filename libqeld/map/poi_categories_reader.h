// PoiCategoriesInfoReader and PoiVicinityReader: two small readers of a
// point-of-interest product.
//
// "/poi_categories_info" (74), a bit stream: two multi-byte values (not
// used), N, then per category 1..N an 8-bit value and 2 flag bits; then M
// hierarchy changes: category id, parent id (multi-byte), a level byte of
// which the low 4 bits count.
//
// "/poi_vanity_city" (75): two multi-byte values; a uint32 (little-endian)
// byte position of the area offset array, 0xFFFFFFFF for none (the header
// ends there); the entry width byte; first and last area id and the lists
// base (multi-byte). The array has one entry per area id first..last, all
// ones for an area without vicinity POIs, else the byte offset of the
// area's list from the lists base. A list: count, then per POI a leaf id
// delta (summed from 0) and the index in the leaf, all multi-byte.
//
// Widths above 32 are refused (kErrBadStream); a (from, to) area walk
// covers only its overlap with first..last, so no range runs forever.
//
// Each reader owns its stream: one thread at a time.
#ifndef LIBQELD_MAP_POI_CATEGORIES_READER_H_
#define LIBQELD_MAP_POI_CATEGORIES_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/pair.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

namespace pois {
class File;
}

// A hierarchy change: the category's new parent and its level.
struct CategoryInfo {
  uint32_t parent = 0;
  uint8_t first = 0;
  uint8_t second = 0;
  uint8_t level = 255;
  bool operator==(const CategoryInfo& other) const {
    return parent == other.parent && first == other.first && second == other.second && level == other.level;
  }
};

class PoiCategoriesInfoReader : public libcommon::base::Base<> {
 public:
  static constexpr int32_t kSection = 74;
  using CategoryList = container::List<container::Pair<uint32_t, container::Pair<uint8_t, uint8_t>>>;
  using ChangeList = container::List<container::Pair<uint32_t, CategoryInfo>>;

  PoiCategoriesInfoReader() = default;
  virtual ~PoiCategoriesInfoReader();
  PoiCategoriesInfoReader(const PoiCategoriesInfoReader&) = delete;
  PoiCategoriesInfoReader& operator=(const PoiCategoriesInfoReader&) = delete;

  virtual ErrorType Construct(pois::File* file);
  // (id, (value, flags)) per available category, in id order.
  ErrorType GetAvaiableCategories(CategoryList* list);
  // Every change; collected only when `collect`.
  ErrorType GetCategoryHierarchyChanges(bool collect, ChangeList* list);

 private:
  ErrorType ReadHead(uint32_t* count);

  io::IStreamInterface* stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
  pois::File* file_ = nullptr;
};

class PoiVicinityReader : public libcommon::base::Base<> {
 public:
  static constexpr int32_t kSection = 75;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  using PoiIdList = container::List<uint64_t>;

  PoiVicinityReader() = default;
  virtual ~PoiVicinityReader();
  PoiVicinityReader(const PoiVicinityReader&) = delete;
  PoiVicinityReader& operator=(const PoiVicinityReader&) = delete;

  virtual ErrorType Construct(pois::File* file);
  // The area's entry; the marker (and success) outside first..last.
  ErrorType AreaVicinityPoisOffset(uint32_t area_id, uint32_t* offset);
  ErrorType AreaHaveVicinityPois(uint32_t area_id, bool* has);
  ErrorType AreaHaveVicinityPois(uint32_t from, uint32_t to, bool* has);
  ErrorType GetVicinityPois(uint32_t area_id, PoiIdList* list);
  ErrorType GetVicinityPois(uint32_t from, uint32_t to, PoiIdList* list);

  uint32_t GetFirstAreaId() const { return firstArea_; }
  uint32_t GetLastAreaId() const { return lastArea_; }
  uint32_t GetMarker() const { return marker_; }

 private:
  // The overlap of [from, to] with first..last; false when empty.
  bool Overlap(uint32_t from, uint32_t to, uint32_t* low, uint32_t* high) const;

  io::IStreamInterface* stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
  pois::File* file_ = nullptr;
  uint32_t value1_ = 0;
  uint32_t value2_ = 0;
  uint64_t arrayBits_ = kNone;
  uint32_t listsBase_ = kNone;
  uint8_t width_ = 0;
  uint32_t firstArea_ = kNone;
  uint32_t lastArea_ = kNone;
  uint32_t marker_ = kNone;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POI_CATEGORIES_READER_H_

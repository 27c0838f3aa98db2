// PoiSearchArrayLoiFiles: the entry points into the search sections of a
// point-of-interest product, read from its bit-packed offset arrays.
//
//   info leaves      "/poi_info" (68) header: two multi-byte values, the
//                    width byte; array "/poi_info.loi" (69), bit positions
//                    in 68, one entry per leaf id;
//   details leaves   "/poi_compressed_info" (70) / ".loi" (71), bit
//                    positions in 70;
//   media leaves     "/poi_offline_media" (72) / ".loi" (73), byte
//                    positions in 72;
//   name words       "/poi_dicionary" (76) header: two multi-byte values,
//                    the word count, the width byte; array (77), entries 0
//                    to the word count inclusive;
//   address words    "/poi_address_dicionary" (78) / array (79), likewise.
//
// A leaf entry of all ones in its width (the no-value marker) means the
// leaf has no records there: -1. A leaf past its array's end is treated
// the same way, so a short array never reads the sections after it. Widths
// above 32 bits are refused (kErrBadStream). Leaf id 0x3FFFFF is
// kErrInvalidLeafId; a word index above the count kErrNotFound.
//
// Every reader or searcher makes its own instance: it moves its own bit
// position, so one thread at a time; it must go before its file closes.
#ifndef LIBQELD_MAP_POI_SEARCH_ARRAYS_H_
#define LIBQELD_MAP_POI_SEARCH_ARRAYS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/search_arrays.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class BaseMapFile;

class PoiSearchArrayLoiFiles : public libcommon::base::Base<> {
 public:
  static constexpr int32_t kInfoSection = 68;
  static constexpr int32_t kInfoArraySection = 69;
  static constexpr int32_t kDetailsSection = 70;
  static constexpr int32_t kDetailsArraySection = 71;
  static constexpr int32_t kMediaSection = 72;
  static constexpr int32_t kMediaArraySection = 73;
  static constexpr int32_t kNameWordsSection = 76;
  static constexpr int32_t kNameWordsArraySection = 77;
  static constexpr int32_t kAddressWordsSection = 78;
  static constexpr int32_t kAddressWordsArraySection = 79;

  PoiSearchArrayLoiFiles() = default;
  virtual ~PoiSearchArrayLoiFiles() = default;
  PoiSearchArrayLoiFiles(const PoiSearchArrayLoiFiles&) = delete;
  PoiSearchArrayLoiFiles& operator=(const PoiSearchArrayLoiFiles&) = delete;

  // Reads the five headers and opens the whole-file stream. kErrArgument
  // for a null file; the stream factory's and decoders' codes;
  // kErrBadStream for a width above 32.
  virtual ErrorType Construct(BaseMapFile* file);

  ErrorType GetPoiNameWordOffset(uint32_t word_index, int32_t* offset);
  ErrorType GetPoiAddressWordOffset(uint32_t word_index, int32_t* offset);
  ErrorType GetPoiInfoLeafOffset(uint32_t leaf_id, int32_t* start);
  // The leaf's start and the start of the next leaf that has info records
  // (the end of "/poi_info" when none follows); both -1 without records.
  ErrorType GetPoiInfoLeafOffset(uint32_t leaf_id, int32_t* start, int32_t* end);
  ErrorType GetPoiCompressedInfoLeafOffset(uint32_t leaf_id, int32_t* start);
  ErrorType GetPoiOfflineMediaLeafOffset(uint32_t leaf_id, int32_t* start);

  uint32_t GetPoiNameWordCount() const { return nameWordCount_; }
  uint32_t GetPoiAddressWordCount() const { return addressWordCount_; }
  uint8_t GetInfoWidth() const { return info_.array.width; }
  uint64_t GetInfoMarker() const { return info_.marker; }

 private:
  struct LeafArray {
    SearchArray array;
    uint64_t marker = 0xFFFFFFFF;
  };
  ErrorType ReadWord(const SearchArray& array, uint32_t count, uint32_t word_index, int32_t* offset);
  // The leaf's entry; `*none` when it is the marker or past the array.
  ErrorType ReadLeaf(const LeafArray& array, uint32_t leaf_id, uint32_t* value, bool* none);

  SearchArrayReader reader_;
  SearchArray nameWords_;
  uint32_t nameWordCount_ = 0;
  SearchArray addressWords_;
  uint32_t addressWordCount_ = 0;
  LeafArray info_;
  LeafArray details_;
  LeafArray media_;
  uint64_t infoSectionBits_ = 0;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POI_SEARCH_ARRAYS_H_

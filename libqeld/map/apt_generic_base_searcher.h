// AptGenericBaseSearcher: the text search over the generic part of an
// address-point product. Its word dictionary ("aptgeneric_dicionary", 118)
// carries, after each word's text, the ids of the features (generic address
// entries) whose names use the word; a feature is a hit when every word of
// the text reaches it and it lies inside the area filter. Hits go to the
// receiver as BaseSearchResult records of type 9.
//
// 118, read here from bit 0: the dictionary header (three multi-byte
// values, a byte, two 4-byte values; dropped), then the group descriptors
// G0 and G1. Between the bit offsets of word w and of w + 1: the word's
// characters up to a 0, then feature id deltas (G0 for the first, G1 for
// the others) summed from 0; a delta of 0 does not end the run.
//
// Hostile data: an entry ending before its text, an end past the section, a
// delta coded in no bits and a parent walk longer than the feature count
// give kErrBadStream.
//
// Owned by the address searcher (which it does not own); embeds the
// product's feature reader and a dictionary reader of its own. The search
// engine's thread only; a search runs to its end.
#ifndef LIBQELD_MAP_APT_GENERIC_BASE_SEARCHER_H_
#define LIBQELD_MAP_APT_GENERIC_BASE_SEARCHER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/apt_generic_dictionary_reader.h"
#include "libqeld/map/apt_generic_point_reader.h"
#include "libqeld/map/area_id_filter.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

namespace search {
class Searcher;
}

class AptGenericBaseSearcher : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;

  AptGenericBaseSearcher() = default;
  virtual ~AptGenericBaseSearcher();
  AptGenericBaseSearcher(const AptGenericBaseSearcher&) = delete;
  AptGenericBaseSearcher& operator=(const AptGenericBaseSearcher&) = delete;

  // kErrNoMemory without a searcher or without its address-point product;
  // kErrNotFound (no error line) when the product has no generic part;
  // reader, section and header codes.
  ErrorType Construct(search::Searcher* searcher);

  void ClearAreaFilter() { areaFilter_.Clear(); }
  ErrorType SetAreaFilter(uint32_t first, uint32_t last) { return areaFilter_.Set(first, last); }
  ErrorType SetAreaFilter(const container::List<AreaIdRange>& ranges) { return areaFilter_.Set(ranges); }
  bool PassesAreaFilter(uint32_t area_id) const { return areaFilter_.Passes(area_id); }

  // The features named by every word of the text inside the area filter,
  // to `receiver` as type-9 records; `ranges` gets the text's word ranges.
  // kErrArgument without a receiver; a receiver's non-zero answer ends the
  // search with that code.
  ErrorType GetAptAddressForText(const String& text, search::WordRangeList* ranges,
                                 search::AbstractSearchInterface* receiver);
  // The number of dictionary words that match the text.
  ErrorType GetAptStatistic(const String& text, uint8_t whole_word, uint32_t* count);
  // Whether the feature, or a feature above it up to its level-1 ancestor,
  // is named by an area of the road map that passes the filter.
  ErrorType WithinArea(uint32_t feature_id, uint8_t* within);

  AptGenericPointReader* point_reader() { return &points_; }
  AptGenericDictionaryReader* dictionary() { return &dictionary_; }

 private:
  ErrorType SearchForText(const String& text, search::WordRangeList* ranges);
  // Seeks word `w`'s feature ids; `end` gets the bit where they stop.
  ErrorType SeekPostings(uint32_t w, uint64_t* end);
  // Offers feature `f` and the features below it that the walk reaches.
  template <class Offer>
  ErrorType WalkDown(uint32_t f, Offer offer);

  search::Searcher* searcher_ = nullptr;
  AptGenericDictionaryReader dictionary_;
  search::AbstractSearchInterface* receiver_ = nullptr;
  AreaIdFilter areaFilter_;
  io::IStreamInterface* stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
  uint64_t sectionBits_ = 0;
  io::MultiBitGroup first_;
  io::MultiBitGroup next_;
  AptGenericPointReader points_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_GENERIC_BASE_SEARCHER_H_

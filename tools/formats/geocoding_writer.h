// The house-number ranges of a road map ("search/geocoding", its
// leaf-offset array and the five geocoding codebooks), written from the
// stored layout:
//
//   header   two multi-byte values, the flag byte (also the leaf-offset
//            width), the escape group, the base group;
//   leaf     N - 1 (base book), N base values (base group), then per edge
//            the blocks of its nonzero street ids in the edge's order:
//            count (count book; 0xFFFFFFFF shared, then the block index),
//            the base index when N >= 2, and the ranges (flags symbol, side
//            bit unless flag 2, delta and length: escape group after flag
//            0x10 / 0x20, else the number book).
//
// The codebooks hold the symbols 0 .. book_size - 1 and extra_symbols (the
// count book also 0xFFFFFFFF); other values need the escape flags.
//
// Classes: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_GEOCODING_WRITER_H_
#define TOOLS_FORMATS_GEOCODING_WRITER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/street_data_writer.h"

namespace formats {

struct GeocodingRangeModel {
  uint32_t flags = 0;  // the flags symbol h
  uint32_t side = 0;   // the side bit, written unless h has bit 1
  uint32_t delta = 0;
  uint32_t length = 0;
};

struct GeocodingBlockModel {
  static constexpr uint32_t kShared = 0xFFFFFFFF;
  // c: 0 none, kShared a reference to block `shared_index`, else the
  // ranges' count (stored_count overrides it).
  std::vector<GeocodingRangeModel> ranges;
  bool shared = false;
  uint32_t shared_index = 0;
  uint32_t base_index = 0;
  std::optional<uint32_t> stored_count;
};

struct GeocodingLeafModel {
  std::vector<uint32_t> base{0};
  std::optional<uint32_t> stored_base_count;  // N in place of base.size()
  // Per edge, the blocks of its nonzero street ids.
  std::vector<std::vector<GeocodingBlockModel>> edges;
};

class GeocodingWriter {
 public:
  void Apply(RoadMapBuilder* builder) const;
  std::vector<uint8_t> Section(std::vector<uint8_t>* loi) const;

  uint8_t flag = 32;
  MultiBitLayout escape_groups{8, 16, 8};
  MultiBitLayout base_groups{6, 10, 16};
  uint32_t book_size = 64;
  // More symbols of every book (for values a damaged file stores).
  std::vector<uint32_t> extra_symbols;
  std::map<uint32_t, GeocodingLeafModel> leaves;  // by leaf id

 private:
  SymbolBook CountBook() const;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_GEOCODING_WRITER_H_

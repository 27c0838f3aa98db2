// Offset arrays of the road map's search sections, read by identifier
// (SearchArrayFiles) or by leaf id (SearchLoiFiles).
//
// A search section starts with a header of multi-byte values (7 bits per
// byte, most significant group first) and a width byte w; its offset array
// is a section of w-bit entries packed without gaps, entry i at bits
// i * w .. (i + 1) * w - 1 (64-bit positions), most significant bit first.
//
//   SearchArrayFiles: postal codes ("/postalcode_dicionary": two leading
//   values, count, w; array entry id - 1), area and settlement names
//   ("/settlementnames": leads, area count, settlement count, w), street
//   names ("/streetnames": leads, count, w), word references
//   ("/worddicionary_ref": leads, a count not kept, w; entries up to the
//   word count inclusive), words ("/worddicionary": leads, word count, w;
//   entries below the word count) and the 1-bit street information array.
//   An id out of range: kErrNotFound with the output at -1 (false).
//
//   SearchLoiFiles: the leaf arrays of house-number ranges ("/geocoding"),
//   postal codes ("/postalcode"), strand data and strand edges (headers:
//   leads, w). An entry of w one bits, or a leaf past the array's end, is
//   a leaf without data: -1. Leaf 0x3FFFFF: kErrInvalidLeafId, output
//   untouched.
//
// Each instance moves its own adapter: one thread at a time. It must be
// released before its map file closes.
#ifndef LIBQELD_MAP_SEARCH_ARRAYS_H_
#define LIBQELD_MAP_SEARCH_ARRAYS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class BaseMapFile;
class MapFile;

// One w-bit array: its width and its first bit in the map file.
struct SearchArray {
  uint8_t width = 0;
  uint64_t start = 0;
  uint64_t bits = 0;  // the array section's size
};

// Reads a search section's header: two leading values (skipped), `count`
// values into `values`, then the width byte.
ErrorType ReadSearchHeader(BaseMapFile* map_file, int32_t section_id, uint32_t* values, uint32_t count,
                           uint8_t* width);
// The array section's first bit and size, from the section table;
// kErrNotFound when the file has no such section.
ErrorType BindSearchArray(BaseMapFile* map_file, int32_t section_id, SearchArray* array);

// The whole-file stream and adapter the arrays are read through.
class SearchArrayReader {
 public:
  SearchArrayReader() = default;
  ~SearchArrayReader();
  SearchArrayReader(const SearchArrayReader&) = delete;
  SearchArrayReader& operator=(const SearchArrayReader&) = delete;

  // A stream over the whole map file and an adapter over it.
  ErrorType Open(BaseMapFile* map_file);
  // The array's entry `index`, unsigned.
  ErrorType ReadEntry(const SearchArray& array, uint32_t index, uint32_t* value);

 private:
  io::IStreamInterface* stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
};

class SearchArrayFiles : public libcommon::base::Base<> {
 public:
  SearchArrayFiles() = default;
  virtual ~SearchArrayFiles() = default;
  virtual ErrorType Construct(MapFile* map_file);

  ErrorType GetPostalcodeOffset(uint32_t id, int32_t* offset);
  ErrorType GetAreaOrSettlementNameOffset(uint32_t id, int32_t* offset);
  ErrorType GetSettlementNameOffset(uint32_t id, int32_t* offset);
  ErrorType GetAreatNameOffset(uint32_t id, int32_t* offset);
  ErrorType GetStreetNameOffset(uint32_t id, int32_t* offset);
  ErrorType GetWordReferenceOffset(uint32_t id, int32_t* offset);
  ErrorType GetWordOffset(uint32_t id, int32_t* offset);
  ErrorType HaveStreetHouseNumbers(uint32_t street_id, bool* has);

  uint32_t GetPostalcodeCount() const { return postalcodeCount_; }
  uint32_t GetAreaCount() const { return areaCount_; }
  uint32_t GetSettlementCount() const { return settlementCount_; }
  uint32_t GetStreetCount() const { return streetCount_; }
  uint32_t GetWordCount() const { return wordCount_; }

 private:
  // Entry `index` of `array` into `offset` when `in_range`.
  ErrorType Lookup(const SearchArray& array, bool in_range, uint32_t index, int32_t* offset);

  SearchArrayReader reader_;
  SearchArray postalcodes_;
  uint32_t postalcodeCount_ = 0;
  SearchArray names_;
  uint32_t areaCount_ = 0;
  uint32_t settlementCount_ = 0;
  SearchArray streetNames_;
  uint32_t streetCount_ = 0;
  SearchArray wordReferences_;
  uint32_t wordCount_ = 0;
  SearchArray words_;
  SearchArray streetInfo_;
};

class SearchLoiFiles : public libcommon::base::Base<> {
 public:
  SearchLoiFiles() = default;
  virtual ~SearchLoiFiles() = default;
  virtual ErrorType Construct(MapFile* map_file);

  ErrorType GetPostalcodeLeafOffset(uint32_t leaf_id, int32_t* offset);
  ErrorType GetGeocodingLeafOffset(uint32_t leaf_id, int32_t* offset);
  ErrorType GetStrandEdgeLeafOffset(uint32_t leaf_id, int32_t* offset);
  ErrorType GetStrandEdgeDataLeafOffset(uint32_t leaf_id, int32_t* offset);

 private:
  struct LeafArray {
    SearchArray array;
    uint64_t noData = 0xFFFFFFFF;
  };
  ErrorType Lookup(const LeafArray& array, uint32_t leaf_id, int32_t* offset);

  SearchArrayReader reader_;
  LeafArray geocoding_;
  LeafArray postalcodes_;
  LeafArray strandData_;
  LeafArray strandEdges_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SEARCH_ARRAYS_H_

/*
 * Turns identifiers and leaf ids into offsets by reading single entries of bit-packed arrays in
 * the map file. Construct of either class first takes entry widths (and counts, where there are
 * some) from header sections, then opens one stream over the whole file, then notes where each
 * array section starts and how many bits it has. A getter picks the array and Lookup checks the
 * range before ReadEntry seeks to the entry and decodes it. Lookups move the shared stream
 * position, and they need a Construct that succeeded.
 */
#include "libqeld/map/search_arrays.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/node_id.h"

namespace libqeld {
namespace map {

// The stream made by the factory belongs to this function, which deletes it on success and failure
// alike. After a failed step the remaining reads are skipped through error_ck. `values` may be
// null when `count` is 0, since it is then never indexed.
ErrorType ReadSearchHeader(BaseMapFile* map_file, int32_t section_id, uint32_t* values, uint32_t count, uint8_t* width) {
  io::IStreamInterface* stream = nullptr;
  ErrorType error_ck = map_file->StreamFactory(&stream, section_id);
  io::MbCoder coder(stream);
  uint32_t lead = 0;
  // Both leading values land in the same variable and are dropped. They still have to be decoded,
  // because multi-byte values vary in length and the next one can't be found without reading them.
  for (uint32_t i = 0; i < 2 && error_ck == kErrNone; ++i) error_ck = coder.Decode(&lead);
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) error_ck = coder.Decode(&values[i]);
  // The width is one plain byte, not a multi-byte value, so it is read from the stream itself,
  // right behind the last decoded value.
  if (error_ck == kErrNone) error_ck = stream->ReadByte(width);
  delete stream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Fills the position and size only. The width comes from the header or is set by the caller, and a
// missing section leaves `array` as it was.
ErrorType BindSearchArray(BaseMapFile* map_file, int32_t section_id, SearchArray* array) {
  const int32_t offset = map_file->GetSectionOffset(section_id);
  if (offset == BaseMapFile::kNoSection) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // The step through uint32_t keeps an offset with the top bit set from being sign-extended, and
  // widening before the multiplication keeps the bit position from wrapping: byte 0x90000000
  // becomes bit 0x480000000.
  array->start = static_cast<uint64_t>(static_cast<uint32_t>(offset)) * 8u;
  array->bits = static_cast<uint64_t>(map_file->GetSectionSize(section_id)) * 8u;
  return kErrNone;
}

// The adapter goes first because it was built over the stream. Both pointers are still null if
// Open never ran, and deleting null does nothing.
SearchArrayReader::~SearchArrayReader() {
  delete bits_;
  delete stream_;
}

ErrorType SearchArrayReader::Open(BaseMapFile* map_file) {
  io::DataCacheIStream* stream = new io::DataCacheIStream();
  if (stream == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Stored before Construct is tried, so the destructor frees the stream even when opening fails.
  // In that case bits_ stays null and ReadEntry answers kErrNotConstructed.
  stream_ = stream;
  ErrorType error_ck = stream->Construct(map_file, 0);
  if (error_ck == kErrNone) {
    bits_ = new io::BitIStreamAdapter(stream_);
    if (bits_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Does not compare `index` with the array's size; both Lookup methods do their range check before
// calling it.
ErrorType SearchArrayReader::ReadEntry(const SearchArray& array, uint32_t index, uint32_t* value) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  io::BitCoder coder(bits_);
  coder.SetWidth(array.width);
  // Positions count from the start of the file, not of the section. Entry 3 of a 20-bit array that
  // starts at byte 100 is at bit 800 + 3 * 20 = 860. The index is widened first because a 32-bit
  // product could wrap in a large array.
  ErrorType error_ck = bits_->SeekBits(array.start + static_cast<uint64_t>(index) * array.width);
  if (error_ck == kErrNone) error_ck = coder.Decode(value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType SearchArrayFiles::Construct(MapFile* map_file) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  uint32_t names[2] = {0, 0};
  uint32_t unused = 0;
  ErrorType error_ck = ReadSearchHeader(map_file, 50, &postalcodeCount_, 1, &postalcodes_.width);
  // This header carries two counts, areas first and then settlements, yet both kinds of name share
  // the one array and width in names_.
  if (error_ck == kErrNone) error_ck = ReadSearchHeader(map_file, 17, names, 2, &names_.width);
  if (error_ck == kErrNone) error_ck = ReadSearchHeader(map_file, 15, &streetCount_, 1, &streetNames_.width);
  // The count is decoded only to reach the width byte behind it. GetWordReferenceOffset takes its
  // bound from wordCount_ instead.
  if (error_ck == kErrNone) error_ck = ReadSearchHeader(map_file, 27, &unused, 1, &wordReferences_.width);
  if (error_ck == kErrNone) error_ck = ReadSearchHeader(map_file, 25, &wordCount_, 1, &words_.width);
  // These copies run even after a failure. `names` starts zeroed, so an error before its header is
  // read leaves both counts at 0.
  areaCount_ = names[0];
  settlementCount_ = names[1];
  // No header is read for the street information array, so its width of one bit per street is set
  // here.
  streetInfo_.width = 1;
  if (error_ck == kErrNone) error_ck = reader_.Open(map_file);
  if (error_ck == kErrNone) error_ck = BindSearchArray(map_file, 51, &postalcodes_);
  if (error_ck == kErrNone) error_ck = BindSearchArray(map_file, 18, &names_);
  if (error_ck == kErrNone) error_ck = BindSearchArray(map_file, 16, &streetNames_);
  if (error_ck == kErrNone) error_ck = BindSearchArray(map_file, 28, &wordReferences_);
  if (error_ck == kErrNone) error_ck = BindSearchArray(map_file, 26, &words_);
  if (error_ck == kErrNone) error_ck = BindSearchArray(map_file, 41, &streetInfo_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// `index` may be meaningless when `in_range` is false, as it is not used then. An id out of range
// is an ordinary answer and is not logged, unlike a failed read; both leave -1 in `offset`.
ErrorType SearchArrayFiles::Lookup(const SearchArray& array, bool in_range, uint32_t index, int32_t* offset) {
  *offset = -1;
  if (!in_range) return kErrNotFound;
  uint32_t value = 0;
  ErrorType error_ck = reader_.ReadEntry(array, index, &value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *offset = static_cast<int32_t>(value);
  return kErrNone;
}

// Ids start at 1 and entries at 0: with a count of 5, ids 1 to 5 read entries 0 to 4. For id 0 the
// subtraction wraps, but the range test has already failed.
ErrorType SearchArrayFiles::GetPostalcodeOffset(uint32_t id, int32_t* offset) {
  return Lookup(postalcodes_, id >= 1 && id <= postalcodeCount_, id - 1, offset);
}

// The caller need not know which kind the id is, so the larger count is the bound: with 40 areas
// and 900 settlements, id 500 is accepted.
ErrorType SearchArrayFiles::GetAreaOrSettlementNameOffset(uint32_t id, int32_t* offset) {
  const uint32_t larger = areaCount_ > settlementCount_ ? areaCount_ : settlementCount_;
  return Lookup(names_, id <= larger, id, offset);
}

ErrorType SearchArrayFiles::GetSettlementNameOffset(uint32_t id, int32_t* offset) {
  return Lookup(names_, id <= settlementCount_, id, offset);
}

ErrorType SearchArrayFiles::GetAreatNameOffset(uint32_t id, int32_t* offset) {
  return Lookup(names_, id <= areaCount_, id, offset);
}

ErrorType SearchArrayFiles::GetStreetNameOffset(uint32_t id, int32_t* offset) {
  return Lookup(streetNames_, id <= streetCount_, id, offset);
}

ErrorType SearchArrayFiles::GetWordReferenceOffset(uint32_t id, int32_t* offset) {
  return Lookup(wordReferences_, id <= wordCount_, id, offset);
}

// The bound is exclusive here but inclusive for word references: with wordCount_ at 10, word ids
// end at 9 and reference ids at 10.
ErrorType SearchArrayFiles::GetWordOffset(uint32_t id, int32_t* offset) {
  return Lookup(words_, id < wordCount_, id, offset);
}

ErrorType SearchArrayFiles::HaveStreetHouseNumbers(uint32_t street_id, bool* has) {
  *has = false;
  if (street_id > streetCount_) return kErrNotFound;
  uint32_t bit = 0;
  ErrorType error_ck = reader_.ReadEntry(streetInfo_, street_id, &bit);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *has = bit != 0;
  return kErrNone;
}

ErrorType SearchLoiFiles::Construct(MapFile* map_file) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  struct Row {
    int32_t header;
    int32_t array;
    LeafArray* leaf_array;
  };
  // Each row ties a header section to its array section and to the member both describe, so the
  // two loops below must see the same pairs.
  const Row rows[] = {{52, 53, &postalcodes_}, {39, 40, &geocoding_}, {32, 33, &strandEdges_}, {34, 35, &strandData_}};
  ErrorType error_ck = kErrNone;
  for (const Row& row : rows) {
    if (error_ck == kErrNone) error_ck = ReadSearchHeader(map_file, row.header, nullptr, 0, &row.leaf_array->array.width);
    const uint8_t width = row.leaf_array->array.width;
    // Builds the entry value that means no data, as many one bits as the entry is wide: width 12
    // gives 0xFFFFFFFF >> 20 = 0xFFF. Widths above 32 are capped so that the shift can't go
    // negative.
    row.leaf_array->noData = width == 0 ? 0 : (0xFFFFFFFFull >> (32 - (width > 32 ? 32 : width)));
  }
  if (error_ck == kErrNone) error_ck = reader_.Open(map_file);
  for (const Row& row : rows) {
    if (error_ck == kErrNone) error_ck = BindSearchArray(map_file, row.array, &row.leaf_array->array);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// A leaf past the end succeeds with -1, where SearchArrayFiles::Lookup would return kErrNotFound.
// With 12-bit entries in a 100-byte section (800 bits), leaf 65 ends at bit 792 and is read, while
// leaf 66 would end at 804 and gets -1. The sum is done in 64 bits so that the largest id can't
// wrap to 0.
ErrorType SearchLoiFiles::Lookup(const LeafArray& array, uint32_t leaf_id, int32_t* offset) {
  if (leaf_id == NodeId::kInvalidLeafId) {
    QELD_ERROR_LINE(kErrInvalidLeafId);
    return kErrInvalidLeafId;
  }
  // A leaf beyond the array has no block; reading on would take the bits
  // of whatever follows the array in the file.
  if (static_cast<uint64_t>(leaf_id + 1ull) * array.array.width > array.array.bits) {
    *offset = -1;
    return kErrNone;
  }
  uint32_t value = 0;
  ErrorType error_ck = reader_.ReadEntry(array.array, leaf_id, &value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *offset = static_cast<uint64_t>(value) == array.noData ? -1 : static_cast<int32_t>(value);
  return kErrNone;
}

ErrorType SearchLoiFiles::GetPostalcodeLeafOffset(uint32_t leaf_id, int32_t* offset) {
  return Lookup(postalcodes_, leaf_id, offset);
}

ErrorType SearchLoiFiles::GetGeocodingLeafOffset(uint32_t leaf_id, int32_t* offset) {
  return Lookup(geocoding_, leaf_id, offset);
}

ErrorType SearchLoiFiles::GetStrandEdgeLeafOffset(uint32_t leaf_id, int32_t* offset) {
  return Lookup(strandEdges_, leaf_id, offset);
}

ErrorType SearchLoiFiles::GetStrandEdgeDataLeafOffset(uint32_t leaf_id, int32_t* offset) {
  return Lookup(strandData_, leaf_id, offset);
}

}  // namespace map
}  // namespace libqeld

/*
 * Looks up where a leaf's records or a dictionary word start, by reading fixed-width entries from
 * bit-packed arrays. Construct takes the entry widths and word counts from five section headers,
 * checks them, derives the no-value markers and then binds the arrays. After that, word lookups go
 * through ReadWord and leaf lookups through ReadLeaf. Both move the one shared stream in reader_,
 * so Construct must have succeeded first and lookups must not overlap.
 */
#include "libqeld/map/poi_search_arrays.h"

#include <initializer_list>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/node_id.h"

namespace libqeld {
namespace map {

namespace {

// All ones in `width` bits (0 for width 0).
uint64_t Marker(uint8_t width) { return width == 0 ? 0 : (0xFFFFFFFFull >> (32 - width)); }

}  // namespace

// The steps form one chain: the first error skips all later steps and is reported once at the end.
// The headers come first because the bounds checks, the markers and the array reads all depend on
// the widths found there. After a failure the object may be partly filled and must not be used for
// lookups.
ErrorType PoiSearchArrayLoiFiles::Construct(BaseMapFile* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = ReadSearchHeader(file, kInfoSection, nullptr, 0, &info_.array.width);
  if (error_ck == kErrNone) error_ck = ReadSearchHeader(file, kDetailsSection, nullptr, 0, &details_.array.width);
  if (error_ck == kErrNone) error_ck = ReadSearchHeader(file, kMediaSection, nullptr, 0, &media_.array.width);
  if (error_ck == kErrNone) {
    error_ck = ReadSearchHeader(file, kNameWordsSection, &nameWordCount_, 1, &nameWords_.width);
  }
  if (error_ck == kErrNone) {
    error_ck = ReadSearchHeader(file, kAddressWordsSection, &addressWordCount_, 1, &addressWords_.width);
  }
  if (error_ck == kErrNone) {
    // This check has to come before Marker, which shifts by 32 - width: a width of 33 would give a
    // negative shift, which is undefined. Width 0 passes here; ReadLeaf handles it as an array
    // without entries.
    for (uint8_t width : {info_.array.width, details_.array.width, media_.array.width, nameWords_.width,
                          addressWords_.width}) {
      if (width > 32) error_ck = kErrBadStream;
    }
  }
  if (error_ck == kErrNone) {
    // For example, width 5 gives 0xFFFFFFFF >> 27 = 31, so a 5-bit leaf entry of 31 means no
    // records and 30 is the largest real position.
    info_.marker = Marker(info_.array.width);
    details_.marker = Marker(details_.array.width);
    media_.marker = Marker(media_.array.width);
    // The size is widened before the multiplication, since a section of 512 MiB already has 2^32
    // bits. The result serves as the end of the last leaf that has info records.
    infoSectionBits_ = static_cast<uint64_t>(file->GetSectionSize(kInfoSection)) * 8u;
    error_ck = reader_.Open(file);
  }
  if (error_ck == kErrNone) error_ck = BindSearchArray(file, kNameWordsArraySection, &nameWords_);
  if (error_ck == kErrNone) error_ck = BindSearchArray(file, kAddressWordsArraySection, &addressWords_);
  if (error_ck == kErrNone) error_ck = BindSearchArray(file, kInfoArraySection, &info_.array);
  if (error_ck == kErrNone) error_ck = BindSearchArray(file, kDetailsArraySection, &details_.array);
  if (error_ck == kErrNone) error_ck = BindSearchArray(file, kMediaArraySection, &media_.array);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiSearchArrayLoiFiles::ReadWord(const SearchArray& array, uint32_t count, uint32_t word_index,
                                           int32_t* offset) {
  *offset = -1;
  // The index equal to the count is let through on purpose, as the array has one entry more than
  // there are words. With a count of 10, index 10 is read and index 11 gives kErrNotFound, with
  // the offset left at -1.
  if (word_index > count) return kErrNotFound;
  // An entry past the array would take the bits of the next section.
  if ((static_cast<uint64_t>(word_index) + 1) * array.width > array.bits) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  uint32_t value = 0;
  ErrorType error_ck = reader_.ReadEntry(array, word_index, &value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *offset = static_cast<int32_t>(value);
  return kErrNone;
}

ErrorType PoiSearchArrayLoiFiles::GetPoiNameWordOffset(uint32_t word_index, int32_t* offset) {
  return ReadWord(nameWords_, nameWordCount_, word_index, offset);
}

ErrorType PoiSearchArrayLoiFiles::GetPoiAddressWordOffset(uint32_t word_index, int32_t* offset) {
  return ReadWord(addressWords_, addressWordCount_, word_index, offset);
}

// Callers must look at `none` before `value`: for a leaf past the array `value` is not written at
// all. `none` starts as true, so it also holds on each error return.
ErrorType PoiSearchArrayLoiFiles::ReadLeaf(const LeafArray& array, uint32_t leaf_id, uint32_t* value, bool* none) {
  *none = true;
  if (leaf_id == NodeId::kInvalidLeafId) return kErrInvalidLeafId;
  // Width 0 needs its own test, because the product would then be 0 and never exceed the array's
  // size. With width 20 and 2000 bits, leaf 99 ends exactly at bit 2000 and is read, while leaf
  // 100 would need 2020 bits and counts as empty.
  if (array.array.width == 0 || (static_cast<uint64_t>(leaf_id) + 1) * array.array.width > array.array.bits) {
    return kErrNone;
  }
  ErrorType error_ck = reader_.ReadEntry(array.array, leaf_id, value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *none = *value == array.marker;
  return kErrNone;
}

// The result -1 covers both a marker entry and a leaf past the array, so a caller can't tell the
// two apart. On an error `start` is left unchanged.
ErrorType PoiSearchArrayLoiFiles::GetPoiInfoLeafOffset(uint32_t leaf_id, int32_t* start) {
  uint32_t value = 0;
  bool none = true;
  ErrorType error_ck = ReadLeaf(info_, leaf_id, &value, &none);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *start = none ? -1 : static_cast<int32_t>(value);
  return kErrNone;
}

// An entry holds only a start, so the end is taken from a later leaf. If leaf 5 starts at 400,
// leaves 6 and 7 are empty and leaf 8 starts at 900, leaf 5 gets 400 and 900. If no later leaf has
// records, the section's size in bits is used, capped at 0x7FFFFFFF to fit the signed result.
ErrorType PoiSearchArrayLoiFiles::GetPoiInfoLeafOffset(uint32_t leaf_id, int32_t* start, int32_t* end) {
  ErrorType error_ck = GetPoiInfoLeafOffset(leaf_id, start);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *end = -1;
  if (*start == -1) return kErrNone;
  // The next leaf with records ends this one; past the array's last entry
  // the section's own end does.
  const uint64_t entries = info_.array.width == 0 ? 0 : info_.array.bits / info_.array.width;
  // The 64-bit counter can't wrap, and the two limits keep ReadLeaf from seeing an invalid leaf id
  // or an entry past the array. The cost grows with the number of empty leaves that follow.
  for (uint64_t next = static_cast<uint64_t>(leaf_id) + 1; next < entries && next < NodeId::kInvalidLeafId; ++next) {
    uint32_t value = 0;
    bool none = true;
    error_ck = ReadLeaf(info_, static_cast<uint32_t>(next), &value, &none);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (!none) {
      *end = static_cast<int32_t>(value);
      return kErrNone;
    }
  }
  *end = static_cast<int32_t>(infoSectionBits_ > 0x7FFFFFFFu ? 0x7FFFFFFFu : infoSectionBits_);
  return kErrNone;
}

// Gives only a start; there is no end lookup for this array, so the reader of the records must
// find the end itself.
ErrorType PoiSearchArrayLoiFiles::GetPoiCompressedInfoLeafOffset(uint32_t leaf_id, int32_t* start) {
  uint32_t value = 0;
  bool none = true;
  ErrorType error_ck = ReadLeaf(details_, leaf_id, &value, &none);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *start = none ? -1 : static_cast<int32_t>(value);
  return kErrNone;
}

ErrorType PoiSearchArrayLoiFiles::GetPoiOfflineMediaLeafOffset(uint32_t leaf_id, int32_t* start) {
  uint32_t value = 0;
  bool none = true;
  ErrorType error_ck = ReadLeaf(media_, leaf_id, &value, &none);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *start = none ? -1 : static_cast<int32_t>(value);
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

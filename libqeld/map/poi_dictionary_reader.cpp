/*
 * Opens the word dictionary of the names or of the addresses and makes its words findable by id.
 * Construct opens the section, parses its header, passes the values to the base class and picks
 * the codebook; SeekOffset then turns a word id into a bit offset through the offset arrays. The
 * address_ flag, fixed at construction, selects section, codebook and offsets together, so the
 * three always match.
 */
#include "libqeld/map/poi_dictionary_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

ErrorType ReadPoiDictionaryHeader(io::BitIStreamAdapter* bits, PoiDictionaryHeader* header) {
  io::MbCoder mb(bits);
  ErrorType error_ck = mb.Decode(&header->v1);
  if (error_ck == kErrNone) error_ck = mb.Decode(&header->v2);
  if (error_ck == kErrNone) error_ck = mb.Decode(&header->wordCount);
  if (error_ck == kErrNone) error_ck = bits->ReadByte(&header->width);
  // A value that is not stored leaves the field as the caller passed it, so the header must be
  // freshly constructed for its defaults to hold: with v1 == 1 the word length is read and
  // textSize stays 0.
  if (error_ck == kErrNone && header->v1 >= 1) error_ck = ReadLittleEndian32(bits, &header->maxWordLength);
  if (error_ck == kErrNone && header->v1 >= 2) error_ck = ReadLittleEndian32(bits, &header->textSize);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiWordDictionaryReader::Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (bits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  // arrays may be null here; SeekOffset then answers kErrNotConstructed. The pointer is kept, not
  // owned.
  arrays_ = arrays;
  ErrorType error_ck = OpenSectionBits(file, address_ ? PoiAddressDictionaryReader::kSection
                                                      : PoiDictionaryReader::kSection,
                                       &stream_, &bits_);
  PoiDictionaryHeader header;
  if (error_ck == kErrNone) error_ck = ReadPoiDictionaryHeader(bits_, &header);
  if (error_ck == kErrNone && file->GetSearchFile() == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    leadA_ = header.v1;
    leadB_ = header.v2;
    wordCount_ = header.wordCount;
    maxWordLength_ = header.maxWordLength;
    // Points into the file's search codebooks, so the file must outlive this reader.
    charCoder_ = address_ ? &file->GetSearchFile()->addressDictionaryCharCoder
                          : &file->GetSearchFile()->dictionaryCharCoder;
    error_ck = AbstractWordDictionaryReader::Construct(header.textSize);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiWordDictionaryReader::SeekOffset(uint32_t id, int32_t* bit_offset) {
  if (arrays_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // Looks the offset up without moving the stream.
  ErrorType error_ck = address_ ? arrays_->GetPoiAddressWordOffset(id, bit_offset)
                                : arrays_->GetPoiNameWordOffset(id, bit_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

/*
 * Opens the road map's word dictionary section and reads its leading fields, then passes the text
 * size to the base reader, which is set up last. Word positions are not in this header: SeekOffset
 * takes them from the separate offset arrays given to Construct.
 */
#include "libqeld/map/word_dictionary_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

ErrorType WordDictionaryReader::Construct(MapFile* map_file, SearchArrayFiles* arrays) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // bits_ is filled when the section is opened, so it doubles as the mark that Construct has
  // already run.
  if (bits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  // May be null: Construct does not check it, and SeekOffset then refuses with kErrNotConstructed.
  arrays_ = arrays;
  ErrorType error_ck = OpenSectionBits(map_file, kSection, &stream_, &bits_);
  uint32_t text_size = 0;
  if (error_ck == kErrNone) {
    io::MbCoder mb(bits_);
    // The width byte is read only to step over it; without that read the two 32-bit values after
    // it would start one byte early.
    uint8_t width = 0;
    error_ck = mb.Decode(&leadA_);
    if (error_ck == kErrNone) error_ck = mb.Decode(&leadB_);
    if (error_ck == kErrNone) error_ck = mb.Decode(&wordCount_);
    if (error_ck == kErrNone) error_ck = bits_->ReadByte(&width);
    if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &maxWordLength_);
    if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &text_size);
  }
  if (error_ck == kErrNone && map_file->GetSearchFile() == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    // Borrowed from the map's search file, which must therefore outlive this reader.
    charCoder_ = &map_file->GetSearchFile()->wordCharCoder;
    error_ck = AbstractWordDictionaryReader::Construct(text_size);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Only looks up the bit offset of the word; it does not move the stream itself.
ErrorType WordDictionaryReader::SeekOffset(uint32_t id, int32_t* bit_offset) {
  if (arrays_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = arrays_->GetWordOffset(id, bit_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

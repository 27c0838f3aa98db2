/*
 * Opens the generic-name dictionary and supplies the bit offset of each word. Construct reads the
 * header, opens the offset array on a second stream, loads the character coder and then hands over
 * to the base class. SeekOffset moves only the array stream, so it does not disturb the position
 * of bits_.
 */
#include "libqeld/map/apt_generic_dictionary_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/section_bits.h"
#include "libqeld/map/section_codebook.h"

namespace libqeld {
namespace map {

// Deletes only the two objects this class declares; stream_ and bits_ are inherited.
AptGenericDictionaryReader::~AptGenericDictionaryReader() {
  delete arrayBits_;
  delete arrayStream_;
}

ErrorType AptGenericDictionaryReader::Construct(apt::File* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (bits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  ErrorType error_ck = OpenSectionBits(file, apt::File::kGenericDictionarySection, &stream_, &bits_);
  // The header of the road map's word dictionary.
  io::MbCoder mb(bits_);
  uint32_t text_size = 0;
  if (error_ck == kErrNone) error_ck = mb.Decode(&leadA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&leadB_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&wordCount_);
  if (error_ck == kErrNone) error_ck = bits_->ReadByte(&width_);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &maxWordLength_);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &text_size);
  // SeekOffset reads a field into a 32-bit value, so a wider one cannot be accepted.
  if (error_ck == kErrNone && width_ > 32) error_ck = kErrBadStream;
  if (error_ck == kErrNone) {
    error_ck = OpenSectionBits(file, apt::File::kGenericDictionaryArraySection, &arrayStream_, &arrayBits_);
  }
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, apt::File::kGenericDictionaryCodebook, &coder_);
  if (error_ck == kErrNone) {
    // The inherited pointer is set to the coder just loaded before the base's Construct is called.
    charCoder_ = &coder_;
    error_ck = AbstractWordDictionaryReader::Construct(text_size);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AptGenericDictionaryReader::SeekOffset(uint32_t id, int32_t* bit_offset) {
  *bit_offset = -1;
  if (arrayBits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // An id equal to the word count is accepted, as callers need that entry for the end of the last
  // word.
  if (id > wordCount_) return kErrNotFound;
  uint32_t value = 0;
  // With width 20, id 3 is read at bit 60. Width 0 reads nothing and gives offset 0 for each id.
  ErrorType error_ck = arrayBits_->SeekBits(static_cast<uint64_t>(id) * width_);
  if (error_ck == kErrNone && width_ > 0) error_ck = arrayBits_->ReadBits(&value, width_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *bit_offset = static_cast<int32_t>(value);
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

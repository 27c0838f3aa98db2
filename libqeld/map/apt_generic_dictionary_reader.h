// AptGenericDictionaryReader: the words of the generic names of an
// address-point product ("aptgeneric_dicionary", 118), with the product's
// own offset array ("aptgeneric_dicionaryarray", 119: one field of the
// header's width per word id) and character codebook
// ("codebook/aptgeneric_dicionary.chcb", 120). Header and words as the
// road map's word dictionary; first word id 0.
//
// Owns its streams and its coder; the file must outlive it. One thread at
// a time.
#ifndef LIBQELD_MAP_APT_GENERIC_DICTIONARY_READER_H_
#define LIBQELD_MAP_APT_GENERIC_DICTIONARY_READER_H_

#include <cstdint>

#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"

namespace libqeld {
namespace map {

namespace apt {
class File;
}

class AptGenericDictionaryReader : public AbstractWordDictionaryReader {
 public:
  AptGenericDictionaryReader() : AbstractWordDictionaryReader(0) {}
  ~AptGenericDictionaryReader() override;

  // kErrArgument for a null file; section, header and codebook codes;
  // kErrBadStream for an offset width above 32.
  ErrorType Construct(apt::File* file);
  // -1 and kErrNotFound (no line) for an id above the word count.
  ErrorType SeekOffset(uint32_t id, int32_t* bit_offset) override;
  // The coder of the words' characters (for readers that skip a word).
  const SearchFile::CharCoder* char_coder() const { return &coder_; }

 private:
  uint8_t width_ = 0;
  io::IStreamInterface* arrayStream_ = nullptr;
  io::BitIStreamAdapter* arrayBits_ = nullptr;
  SearchFile::CharCoder coder_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_GENERIC_DICTIONARY_READER_H_

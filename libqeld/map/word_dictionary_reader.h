// WordDictionaryReader: the road map's word dictionary ("search" +
// "/worddicionary"): two leading multi-byte values, the word count, the
// offset width byte, the longest word and the text buffer size (4 bytes
// each, little-endian); word positions come from the map's word offset
// array.
#ifndef LIBQELD_MAP_WORD_DICTIONARY_READER_H_
#define LIBQELD_MAP_WORD_DICTIONARY_READER_H_

#include <cstdint>

#include "libqeld/map/abstract_word_dictionary_reader.h"

namespace libqeld {
namespace map {

class MapFile;
class SearchArrayFiles;

class WordDictionaryReader : public AbstractWordDictionaryReader {
 public:
  static constexpr int32_t kSection = 25;

  WordDictionaryReader() : AbstractWordDictionaryReader(0), arrays_(nullptr) {}
  ~WordDictionaryReader() override = default;

  // kErrArgument for a null map file; kErrNoMemory without the map's
  // character codebook; section and header codes passed on.
  ErrorType Construct(MapFile* map_file, SearchArrayFiles* arrays);
  ErrorType SeekOffset(uint32_t id, int32_t* bit_offset) override;

 private:
  SearchArrayFiles* arrays_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORD_DICTIONARY_READER_H_

// PoiDictionaryReader and PoiAddressDictionaryReader: the words of the
// names ("search" + "/poi_dicionary", 76) and of the addresses
// ("/poi_address_dicionary", 78) of a point-of-interest product's POIs.
// Word positions come from the product's PoiSearchArrayLoiFiles; the
// character codebooks are the product's (80 and 85).
//
// Header (one parser for the dictionaries and the POI searcher): V1, V2
// and the word count V3 (multi-byte), the offset width byte, then a
// little-endian longest word when V1 >= 1 (else 128) and text buffer size
// when V1 >= 2 (else 0). The name dictionary continues with the groups of
// a word's first leaf and of its leaf steps, which the POI searcher reads.
//
// One thread at a time per reader.
#ifndef LIBQELD_MAP_POI_DICTIONARY_READER_H_
#define LIBQELD_MAP_POI_DICTIONARY_READER_H_

#include <cstdint>

#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"

namespace libqeld {
namespace map {

namespace pois {
class File;
}
class PoiSearchArrayLoiFiles;

struct PoiDictionaryHeader {
  uint32_t v1 = 0;
  uint32_t v2 = 0;
  uint32_t wordCount = 0;
  uint8_t width = 0;
  uint32_t maxWordLength = 128;
  uint32_t textSize = 0;
};

// Reads the header at the adapter's position.
ErrorType ReadPoiDictionaryHeader(io::BitIStreamAdapter* bits, PoiDictionaryHeader* header);

// The two differ in their section, offsets and codebook only.
class PoiWordDictionaryReader : public AbstractWordDictionaryReader {
 public:
  ~PoiWordDictionaryReader() override = default;
  // kErrArgument for a null file; kErrNoMemory without search codebooks.
  ErrorType Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays);
  ErrorType SeekOffset(uint32_t id, int32_t* bit_offset) override;

 protected:
  explicit PoiWordDictionaryReader(bool address) : AbstractWordDictionaryReader(0), address_(address) {}

 private:
  const bool address_;
  PoiSearchArrayLoiFiles* arrays_ = nullptr;
};

class PoiDictionaryReader : public PoiWordDictionaryReader {
 public:
  static constexpr int32_t kSection = 76;
  PoiDictionaryReader() : PoiWordDictionaryReader(false) {}
};

class PoiAddressDictionaryReader : public PoiWordDictionaryReader {
 public:
  static constexpr int32_t kSection = 78;
  PoiAddressDictionaryReader() : PoiWordDictionaryReader(true) {}
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POI_DICTIONARY_READER_H_

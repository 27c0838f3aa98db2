// PostalcodeDictionaryReader: the road map's postal codes ("search" +
// "/postalcode_dicionary"), a word dictionary whose entries are postal
// code texts followed by the areas each code covers. Texts compare without
// their separators, so "10 12" and "1012" find the code stored as "10-12".
//
// Header: two multi-byte values, the code count, the offset width byte,
// the text buffer size (4 bytes, little-endian; also the longest word),
// then the groups of the first area id and of the area id differences.
// Entry of id 1..count (offset array entry id - 1): the text (character
// symbols ended by 0), a flags symbol, and for flag 1 and flag 2 an area
// list each: its length n (at least 1), the first id, n - 1 differences.
// A list length of 0, or one larger than the bits left, is kErrBadStream.
//
// One thread at a time per reader.
#ifndef LIBQELD_MAP_POSTALCODE_DICTIONARY_READER_H_
#define LIBQELD_MAP_POSTALCODE_DICTIONARY_READER_H_

#include <cstdint>

#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"

namespace libqeld {
namespace map {

class MapFile;
class SearchArrayFiles;

class PostalcodeDictionaryReader : public AbstractWordDictionaryReader {
 public:
  static constexpr int32_t kSection = 50;

  PostalcodeDictionaryReader();
  ~PostalcodeDictionaryReader() override = default;

  // kErrArgument for a null map file; kErrNoMemory without search codebooks.
  ErrorType Construct(MapFile* map_file, SearchArrayFiles* arrays);
  ErrorType SeekOffset(uint32_t id, int32_t* bit_offset) override;
  int32_t ComparePrefix(const String& a, const String& b) const override;
  int32_t CompareWords(const String& a, const String& b) const override;

  // The range search on the text without its separators.
  ErrorType GetTokenRange(const String& text, bool whole_word, int32_t* first_id, int32_t* last_id, bool* found);
  ErrorType GetPostalcodeStatistic(const String& text, bool whole_word, uint32_t* count);
  // Appends the code's two area lists to the given lists.
  ErrorType GetPostalAreasForPostalcode(uint32_t id, IdList* first_areas, IdList* second_areas);
  // The codes matching the text with an area in [low, high]: once per list
  // that holds one.
  ErrorType GetPostalcodeRangeAreaIdFiltred(const String& text, uint32_t area_id_high, uint32_t area_id_low,
                                            bool whole_word, IdList* ids, bool* found);

  // A copy of `text` without the word separators.
  static ErrorType RemoveSeparators(const String& text, String* out);

 private:
  ErrorType ReadAreaList(IdList* areas);

  SearchArrayFiles* arrays_;
  const SearchFile::WordCoder* listLengthCoder_;
  const SearchFile::WordCoder* flagsCoder_;
  io::MultiBitGroup firstGroup_;
  io::MultiBitGroup deltaGroup_;
  uint64_t sectionBits_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POSTALCODE_DICTIONARY_READER_H_

// StreetNameReader: street names of a road map ("search" + "/streetnames").
// Header: two multi-byte values, the name count, one byte, a 4-byte value
// and the word id groups. A name record (at the bit position of its id in
// the street name offset array): flags, language, word count and word ids;
// with flag 1 the reference type and, unless flag 8 (the abbreviation is
// the name) or 0x10 (no abbreviation), the abbreviation's words (a count of
// 0 gives the name flag 0x10).
//
// Flag 2 marks a name never chosen as an edge's primary name.
//
// One thread at a time; the map file, the word dictionary, the offset
// arrays and the names reader must outlive the reader.
#ifndef LIBQELD_MAP_STREET_NAME_READER_H_
#define LIBQELD_MAP_STREET_NAME_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/abstract_name.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "libqeld/map/search_file.h"
#include "libqeld/map/token_list.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class MapFile;
class NamesReader;
class SearchArrayFiles;

// A street name. `language` and `rank` of the record are the street
// name's language code and match mask.
class StreetName : public AbstractName {
 public:
  StreetName() = default;
  StreetName(const StreetName&) = default;
  StreetName& operator=(const StreetName&) = default;
  ~StreetName() override = default;

  void Clear() {
    Reset();
    referenceType = -1;
    abbreviation.Clear();
  }

  int32_t referenceType = -1;
  libutils::VornString<> abbreviation;
};

class StreetNameReader : public libcommon::base::Base<> {
 public:
  using IdList = container::List<uint32_t>;
  using NameList = container::List<StreetName>;

  static constexpr int32_t kSection = 15;
  static constexpr uint32_t kFlagHasReference = 0x01;
  static constexpr uint32_t kFlagNeverPrimary = 0x02;
  static constexpr uint32_t kFlagAbbreviationIsName = 0x08;
  static constexpr uint32_t kFlagNoAbbreviation = 0x10;

  StreetNameReader();
  virtual ~StreetNameReader();
  StreetNameReader(const StreetNameReader&) = delete;
  StreetNameReader& operator=(const StreetNameReader&) = delete;

  ErrorType Construct(MapFile* map_file, AbstractWordDictionaryReader* words, SearchArrayFiles* arrays,
                      NamesReader* names);

  ErrorType GetStreetName(uint32_t id, StreetName* out);
  ErrorType GetStreetName(uint32_t id, StreetName* out, const search::WordRangeList& ranges);
  ErrorType GetStreetAbbreviatedName(uint32_t id, StreetName* out);
  ErrorType GetStreetNames(const IdList& ids, NameList* out);
  ErrorType GetStreetNames(const IdList& ids, NameList* out, const search::WordRangeList& ranges);
  ErrorType GetStreetAbbreviatedNames(const IdList& ids, NameList* out);
  ErrorType GetPrimaryStreetNameIds(const IdList& ids, IdList* out);
  ErrorType DebugTraceNames(const IdList& ids);
  ErrorType DebugTraceName(uint32_t id);

  uint32_t GetNameCount() const { return nameCount_; }

  // The match mask of `words` against `ranges`: one low bit cleared per word
  // found in order (0xFF: none).
  static uint8_t MatchMask(const IdList& words, const search::WordRangeList& ranges);

 private:
  // Decodes record `id` (1 .. nameCount) into `out`; `abbreviate` passes
  // the word lists through the names reader first.
  ErrorType Decode(uint32_t id, StreetName* out, bool abbreviate, const search::WordRangeList* ranges);
  ErrorType ReadWords(uint32_t count, search::TokenList* words);
  ErrorType Seek(uint32_t id);
  ErrorType ReadHead(uint32_t* flags, uint16_t* language);

  AbstractWordDictionaryReader* wordDictionary_;
  io::IStreamInterface* stream_;
  io::BitIStreamAdapter* bits_;
  SearchArrayFiles* arrayFiles_;
  NamesReader* namesReader_;
  uint32_t headerValue1_;
  uint32_t headerValue2_;
  uint32_t nameCount_;
  uint32_t headerValue4_;
  const SearchFile::WordCoder* flagsCoder_;
  const SearchFile::LanguageCoder* languageCoder_;
  const SearchFile::WordCoder* referenceTypeCoder_;
  const SearchFile::WordCoder* wordCountCoder_;
  io::MultiBitGroup wordIdGroups_;
  MapFile* mapFile_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_STREET_NAME_READER_H_

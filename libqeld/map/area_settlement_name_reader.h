// AreaSettlementNameReader: the names of areas and settlements
// ("search" + "/settlementnames"), each id with a list of entries (flags,
// language, word ids) in several languages and abbreviations. It picks a
// name by language, by the map's default languages with fallbacks, by the
// words typed in a search, or gives them all.
//
// Header: two multi-byte values, the area count, the settlement count, the
// offset width byte, a 4-byte value, then the token and entry-count group
// descriptors. A name list (at the bit offset the name offset array gives;
// 0: no names): entry count, then per entry flags, language, token count
// and tokens.
//
// Forms: the settlement form accepts ids up to the settlement count, the
// area form up to the area count, the either form up to the larger of the
// two; an id above the bound gives kErrArgument before anything is read.
//
// One thread at a time; the word dictionary, the offset arrays and the map
// file must outlive the reader.
#ifndef LIBQELD_MAP_AREA_SETTLEMENT_NAME_READER_H_
#define LIBQELD_MAP_AREA_SETTLEMENT_NAME_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/abstract_name.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/search_file.h"
#include "libqeld/map/token_list.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class MapFile;
class SearchArrayFiles;

class AreaSettlementNameReader : public libcommon::base::Base<> {
 public:
  enum Form { kSettlement, kArea, kEither };
  using NameList = container::List<AreaSettlementName>;
  using TokenLists = AutoReleasePointerList<search::TokenList>;

  static constexpr int32_t kSection = 17;

  AreaSettlementNameReader();
  virtual ~AreaSettlementNameReader();
  AreaSettlementNameReader(const AreaSettlementNameReader&) = delete;
  AreaSettlementNameReader& operator=(const AreaSettlementNameReader&) = delete;

  // The word dictionary is kept even when the call fails.
  ErrorType Construct(MapFile* map_file, AbstractWordDictionaryReader* words, SearchArrayFiles* arrays);

  ErrorType GetPrimaryName(Form form, uint32_t id, uint16_t language, AreaSettlementName* name);
  ErrorType GetPrimaryName(Form form, uint32_t id, uint16_t language, AreaSettlementName* name,
                           const search::WordRangeList& words);
  ErrorType GetPrimaryName(Form form, uint32_t id, AreaSettlementName* name);
  ErrorType GetPrimaryName(Form form, uint32_t id, AreaSettlementName* name, const search::WordRangeList& words,
                           bool any_language);
  ErrorType GetPrimaryAbbreviationName(uint32_t id, AreaSettlementName* name);
  ErrorType GetName(Form form, uint32_t id, NameList* names);
  ErrorType GetName(Form form, uint32_t id, NameList* names, const search::WordRangeList& words);
  ErrorType GetTokensNamesList(uint32_t id, TokenLists* lists);
  ErrorType GetTokensNamesListPrimaryNames(uint32_t id, TokenLists* lists);
  ErrorType DebugTraceName(uint32_t settlement_id);
  ErrorType DebugTraceNames(const container::List<uint32_t>& settlement_ids);

  uint32_t GetAreaCount() const { return areaCount_; }
  uint32_t GetSettlementCount() const { return settlementCount_; }

  // Whether every range holds a token of the list (no ranges: true), and
  // the word-order rank: 0xFF with the low bit cleared per range matched in
  // order.
  static bool Matches(const search::TokenList& tokens, const search::WordRangeList& words);
  static uint8_t Rank(const search::TokenList& tokens, const search::WordRangeList& words);

 private:
  // How a lookup of offsets runs: by form, or the settlement lookup.
  enum Lookup { kByForm, kBySettlement };
  ErrorType CheckBound(Form form, uint32_t id) const;
  // Reads the entries of `id` into `lists` (none for an id without names).
  ErrorType Load(Form form, Lookup lookup, uint32_t id, TokenLists* lists);
  // Constructs `lists`, checks the id against the form's bound, then Load.
  ErrorType LoadChecked(Form form, Lookup lookup, uint32_t id, TokenLists* lists);
  // Fills `name` from `entry` (language, own-language mark, text).
  ErrorType Take(const search::TokenList& entry, AreaSettlementName* name);
  bool IsOwnLanguage(uint16_t language) const;
  // The default-language passes; `words` null for none.
  ErrorType SelectByDefaults(const TokenLists& lists, AreaSettlementName* name, const search::WordRangeList* words,
                             bool* taken);
  ErrorType SelectAbbreviation(const TokenLists& lists, AreaSettlementName* name);

  AbstractWordDictionaryReader* wordDictionary_;
  io::IStreamInterface* stream_;
  io::BitIStreamAdapter* bits_;
  SearchArrayFiles* arrays_;
  uint32_t headerValueA_;
  uint32_t headerValueB_;
  uint32_t areaCount_;
  uint32_t settlementCount_;
  uint32_t headerValue32_;
  const SearchFile::WordCoder* flagsCoder_;
  const SearchFile::LanguageCoder* languageCoder_;
  const SearchFile::WordCoder* tokenCountCoder_;
  io::MultiBitGroup tokenGroup_;
  io::MultiBitGroup entryCountGroup_;
  MapFile* mapFile_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_AREA_SETTLEMENT_NAME_READER_H_

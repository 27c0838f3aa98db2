// NamesReader: the names of one road map in one object: its word
// dictionary, street name reader and area and settlement name reader, bound
// to the same map file and offset arrays, and the word references that turn
// a word into its abbreviation or its full form.
//
// Word reference record of a word id ("search" + "/worddicionary_ref", at
// the bit position of the id's entry in its offset array): flags; after
// flag 8 the full form's word id, after flag 0x10 the abbreviation's (both
// multi-byte values, full form first).
//
// One thread at a time; the offset arrays and the map file must outlive it.
#ifndef LIBQELD_MAP_NAMES_READER_H_
#define LIBQELD_MAP_NAMES_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/area_settlement_name_reader.h"
#include "libqeld/map/search_file.h"
#include "libqeld/map/street_name_reader.h"
#include "libqeld/map/word_dictionary_reader.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class MapFile;
class SearchArrayFiles;

class NamesReader : public libcommon::base::Base<> {
 public:
  static constexpr int32_t kReferenceSection = 27;
  static constexpr uint32_t kFlagFullForm = 0x08;
  static constexpr uint32_t kFlagAbbreviation = 0x10;

  NamesReader();
  virtual ~NamesReader();
  NamesReader(const NamesReader&) = delete;
  NamesReader& operator=(const NamesReader&) = delete;

  ErrorType Construct(MapFile* map_file, SearchArrayFiles* arrays);

  ErrorType ConvertNameToAbbreviations(container::List<uint32_t>* word_ids);
  ErrorType ConvertNameToFullName(container::List<uint32_t>* word_ids);

  ErrorType DebugTraceStreetName(uint32_t id) { return streetNames.DebugTraceName(id); }
  ErrorType DebugTraceStreetNames(const container::List<uint32_t>& ids) { return streetNames.DebugTraceNames(ids); }
  ErrorType DebugTraceSettlementName(uint32_t id) { return areaSettlementNames.DebugTraceName(id); }
  ErrorType DebugTraceSettlementNames(const container::List<uint32_t>& ids) {
    return areaSettlementNames.DebugTraceNames(ids);
  }

  WordDictionaryReader wordDictionary;
  StreetNameReader streetNames;
  AreaSettlementNameReader areaSettlementNames;

 private:
  // Replaces each id by the id its record gives after `flag` (8 or 0x10).
  ErrorType Convert(container::List<uint32_t>* word_ids, uint32_t flag);

  io::IStreamInterface* stream_;
  io::BitIStreamAdapter* bits_;
  const SearchFile::WordCoder* flagsCoder_;
  SearchArrayFiles* arrays_;
};

// The settlement names of whichever map file it was last bound to.
class SettlementNameReader : public libcommon::base::Base<> {
 public:
  SettlementNameReader() = default;
  virtual ~SettlementNameReader() { Release(); }
  SettlementNameReader(const SettlementNameReader&) = delete;
  SettlementNameReader& operator=(const SettlementNameReader&) = delete;

  // A null map file, or the one already bound, changes nothing. A failed
  // bind leaves no map file recorded, so the next call binds again.
  ErrorType Construct(MapFile* map_file);
  ErrorType GetPrimaryName(uint32_t settlement_id, AreaSettlementName* name);
  void Release();

  MapFile* GetMapFile() const { return mapFile_; }

 private:
  WordDictionaryReader* wordDictionary_ = nullptr;
  SearchArrayFiles* arrays_ = nullptr;
  AreaSettlementNameReader* names_ = nullptr;
  MapFile* mapFile_ = nullptr;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_NAMES_READER_H_

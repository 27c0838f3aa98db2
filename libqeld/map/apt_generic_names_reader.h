// AptGenericNamesReader: the own names of the generic address entries of an
// address-point product ("aptgenericaddressnames", 117). A feature of name
// source 0 has a name id that is the bit position of its name list:
//   header  values A, B, C (multi-byte), then the entry-count, token-count
//           and token groups (multi-bit group descriptors);
//   list    entry count - 1 (entry-count group), then per entry: the
//           language (one symbol of "codebook/aptgeneric.lccb", 124), the
//           token count - 1 (token-count group) and the tokens (token
//           group), word ids of the product's dictionary.
// Name id 0xFFFFFFFF means no name: every operation then succeeds and
// leaves its output as it was (the list forms empty the list).
//
// Hostile data: an entry or token count larger than the bits left in the
// section gives kErrBadStream.
//
// Owns its streams, coder and dictionary; the two files must outlive it.
// One thread at a time.
#ifndef LIBQELD_MAP_APT_GENERIC_NAMES_READER_H_
#define LIBQELD_MAP_APT_GENERIC_NAMES_READER_H_

#include <cstdint>

#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/abstract_name.h"
#include "libqeld/map/apt_generic_dictionary_reader.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/token_list.h"

namespace libqeld {
namespace map {

class MapFile;
namespace apt {
class File;
}

class APTGenericName : public AreaSettlementName {
 public:
  APTGenericName() = default;
  APTGenericName(const APTGenericName&) = default;
  APTGenericName& operator=(const APTGenericName&) = default;
  ~APTGenericName() override = default;
};

class AptGenericNamesReader : public libcommon::base::Base<> {
 public:
  using NameList = container::List<APTGenericName>;
  static constexpr uint32_t kNoName = 0xFFFFFFFFu;

  AptGenericNamesReader() = default;
  ~AptGenericNamesReader();
  AptGenericNamesReader(const AptGenericNamesReader&) = delete;
  AptGenericNamesReader& operator=(const AptGenericNamesReader&) = delete;

  // kErrArgument for a missing file; dictionary, section and codebook codes.
  ErrorType Construct(MapFile* map_file, apt::File* apt_file);
  // The name in the map's languages: the entries in the primary language
  // (or the only entry), else in the secondary one, else in an own
  // language, else any; the last taken entry wins; 0x80 for an own
  // language.
  ErrorType GetPrimaryName(uint32_t name_id, uint32_t feature_id, APTGenericName* name);
  // The entries in `language` (or the only entry); the id is set anyway.
  ErrorType GetPrimaryName(uint32_t name_id, uint32_t feature_id, uint16_t language, APTGenericName* name);
  ErrorType GetName(uint32_t name_id, uint32_t feature_id, NameList* names);
  // The names holding every word range, ranked by word order.
  ErrorType GetName(uint32_t name_id, uint32_t feature_id, NameList* names, const search::WordRangeList& words);

  AptGenericDictionaryReader* dictionary() { return &dictionary_; }

 private:
  using EntryList = AutoReleasePointerList<search::TokenList>;
  // Every entry of the list at `name_id`.
  ErrorType ReadList(uint32_t name_id, EntryList* entries);
  ErrorType Take(const search::TokenList& entry, uint32_t feature_id, APTGenericName* name);
  bool IsOwnLanguage(uint16_t language) const;

  AptGenericDictionaryReader dictionary_;
  io::IStreamInterface* stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
  uint32_t valueA_ = 0;
  uint32_t valueB_ = 0;
  uint32_t valueC_ = 0;
  SearchFile::LanguageCoder languageCoder_;
  io::MultiBitGroup tokenCountGroup_;
  io::MultiBitGroup tokenGroup_;
  io::MultiBitGroup entryCountGroup_;
  apt::File* aptFile_ = nullptr;
  MapFile* mapFile_ = nullptr;
  uint64_t sectionBits_ = 0;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_GENERIC_NAMES_READER_H_

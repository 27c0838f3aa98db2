// Name records that every name reader fills: the spelled text of a name with
// its language, flags, owner id and word-order rank.
//
// AbstractName is the common record; AreaSettlementName is the record of the
// area and settlement names and PoiName that of POI names (no field of
// their own). A new record has empty
// text, language kNoLanguage, flags 0, id 0 and rank kNoRank. Copies copy
// every field.
//
// A value type: one thread at a time per record.
#ifndef LIBQELD_MAP_ABSTRACT_NAME_H_
#define LIBQELD_MAP_ABSTRACT_NAME_H_

#include <cstdint>

#include "libqeld/memory/memory_manager.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

class AbstractName : public libcommon::base::Base<memory::MemoryManager> {
 public:
  // Language of a record that holds no name.
  static constexpr uint16_t kNoLanguage = 0xFFFF;
  // Rank of a record that no word filter has ranked.
  static constexpr uint8_t kNoRank = 15;
  // Flag bits: the name is an abbreviation; its language is one of the map's
  // own languages (set by the readers). Other bits come from the file.
  static constexpr uint32_t kFlagAbbreviation = 0x04;
  static constexpr uint32_t kFlagOwnLanguage = 0x80;

  AbstractName() = default;
  AbstractName(const AbstractName&) = default;
  AbstractName& operator=(const AbstractName&) = default;
  virtual ~AbstractName() = default;

  bool IsAbbreviation() const { return (flags & kFlagAbbreviation) != 0; }
  bool HasName() const { return language != kNoLanguage; }

  // Back to the state of a new record (text released).
  void Reset() {
    text.Clear();
    language = kNoLanguage;
    flags = 0;
    id = 0;
    rank = kNoRank;
  }

  libutils::VornString<> text;
  uint16_t language = kNoLanguage;
  uint32_t flags = 0;
  uint32_t id = 0;
  uint8_t rank = kNoRank;
};

class AreaSettlementName : public AbstractName {
 public:
  AreaSettlementName() = default;
  AreaSettlementName(const AreaSettlementName&) = default;
  AreaSettlementName& operator=(const AreaSettlementName&) = default;
  ~AreaSettlementName() override = default;
};

// The name record of points of interest (PoiNamesReader); no field of its
// own.
class PoiName : public AbstractName {
 public:
  PoiName() = default;
  PoiName(const PoiName&) = default;
  PoiName& operator=(const PoiName&) = default;
  ~PoiName() override = default;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_ABSTRACT_NAME_H_

// AddressFormater: expands an address format of the engine's
// CountryFormatsMap into the text of a search result's address.
//
// This form binds to its map file and answers kErrNotSupported for both
// formatting operations (with an error line): the format language and its
// expansion are not built yet, and a caller must not take an empty text for
// a formatted address.
//
// One thread at a time, like the searcher that embeds it.
#ifndef LIBQELD_RESOURCES_ADDRESS_FORMATER_H_
#define LIBQELD_RESOURCES_ADDRESS_FORMATER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/resources/country_formats_map.h"

namespace libqeld {
namespace map {
class MapFile;
namespace search {
class SearchResult;
}  // namespace search
}  // namespace map

namespace resources {

class AddressFormater {
 public:
  explicit AddressFormater(const CountryFormatsMap* formats) : formats_(formats) {}

  // Binds the map file whose names the formats read; a null file gives
  // kErrNoMemory (the searcher's map could not be had).
  ErrorType Construct(map::MapFile* map_file);

  // Area part of the address of `result` (areas up to the country).
  ErrorType GetFormattedAreaAddress(map::search::SearchResult* result, uint16_t country_code,
                                    char** text);
  // Whole address of `result`; `has_state` says whether the country's
  // addresses name the state.
  ErrorType GetFormattedAddress(map::search::SearchResult* result, uint16_t country_code,
                                bool has_state, char** text);

  const CountryFormatsMap* formats() const { return formats_; }
  map::MapFile* map_file() const { return map_file_; }

 private:
  const CountryFormatsMap* formats_;
  map::MapFile* map_file_ = nullptr;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_ADDRESS_FORMATER_H_

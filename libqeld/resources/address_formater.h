// AddressFormater: expands an address format of the engine's
// CountryFormatsMap into the text of a search result's address.
//
// This form binds to its map file and answers kErrNotSupported for both
// formatting operations (with an error line): the format language and its
// expansion are not built yet, and a caller must not take an empty text for
// a formatted address.
//
// Header only: the map searcher embeds one, and the map library does not
// link the resource products.
//
// One thread at a time, like the searcher that embeds it.
#ifndef LIBQELD_RESOURCES_ADDRESS_FORMATER_H_
#define LIBQELD_RESOURCES_ADDRESS_FORMATER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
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
  ErrorType Construct(map::MapFile* map_file) {
    if (map_file == nullptr) {
      ErrorType error_ck = kErrNoMemory;
      QELD_RETURN_ERROR(error_ck);
    }
    map_file_ = map_file;
    return kErrNone;
  }

  // Area part of the address of `result` (areas up to the country).
  ErrorType GetFormattedAreaAddress(map::search::SearchResult* /*result*/, uint16_t /*country_code*/,
                                    char** text) {
    if (text != nullptr) *text = nullptr;
    ErrorType error_ck = kErrNotSupported;
    QELD_RETURN_ERROR(error_ck);
  }
  // Whole address of `result`; `has_state` says whether the country's
  // addresses name the state.
  ErrorType GetFormattedAddress(map::search::SearchResult* /*result*/, uint16_t /*country_code*/,
                                bool /*has_state*/, char** text) {
    if (text != nullptr) *text = nullptr;
    ErrorType error_ck = kErrNotSupported;
    QELD_RETURN_ERROR(error_ck);
  }

  const CountryFormatsMap* formats() const { return formats_; }
  map::MapFile* map_file() const { return map_file_; }

 private:
  const CountryFormatsMap* formats_;
  map::MapFile* map_file_ = nullptr;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_ADDRESS_FORMATER_H_

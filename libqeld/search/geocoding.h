// Geocoding: a structured address (country, state, city, postal code,
// street, house number; each may be empty) to one map point. Starting from
// every country of every loaded map file, each given part narrows the
// candidates level by level - a name must match whole (the street level
// takes the searcher's hits when no street name matches whole) - and a
// single candidate left, or the one house number found, gives the point,
// sent to the receiver. Geocode tries whole-word matching first and, when
// nothing is found, word prefixes.
//
// Runs on the request's thread holding the engine's search mutex for its
// whole length (no search runs meanwhile); the engine shows busy.
#ifndef LIBQELD_SEARCH_GEOCODING_H_
#define LIBQELD_SEARCH_GEOCODING_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace search {

class Engine;
class SearchReplyInterface;

struct GeocodingAddress {
  libutils::VornString<> street;
  libutils::VornString<> city;
  libutils::VornString<> state;
  libutils::VornString<> country;
  libutils::VornString<> houseNumber;
  libutils::VornString<> postalCode;
};

// kErrGeocodingNotFound (118), kErrGeocodingAmbiguous (119), or a searcher's
// or container's failure; one SendGeocodingPoint on success.
ErrorType Geocoding(Engine* engine, SearchReplyInterface* receiver, uint32_t invoke_id, uint8_t whole_word,
                    const GeocodingAddress& address);
// Geocoding with whole words, then with word prefixes when that found
// nothing (an ambiguous answer is final).
ErrorType Geocode(Engine* engine, SearchReplyInterface* receiver, uint32_t invoke_id,
                  const GeocodingAddress& address);

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_GEOCODING_H_

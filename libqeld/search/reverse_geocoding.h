// ReverseGeocoding: the address at a map point - the nearest road within
// growing radii (10, 100, 1000, then doubling to 32,000 map units) over the
// loaded map files whose box holds the point, described by a map searcher
// of the engine's bound to that road's map file (house number, street,
// postal code, area, state, country as the record-type mask asks).
//
// Collecting (the request thread's call): the results are gathered and sent
// at the end to `receiver` under `invoke_id`; the unload mutex is held for
// the whole look-up so that no map file goes meanwhile. Not collecting (the
// full search's call on the search thread, which holds the search mutex):
// the results go to the engine's own receiver, and the unload mutex is not
// taken - an unload holds it while it waits for the search mutex.
// The engine mutex is held while the road is searched and its map looked up.
#ifndef LIBQELD_SEARCH_REVERSE_GEOCODING_H_
#define LIBQELD_SEARCH_REVERSE_GEOCODING_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace search {

class Engine;
class SearchReplyInterface;

// kErrReverseGeocodingNotPossible when no road lies within 32,000 units or
// its map file is not loaded; a searcher's or a container's failure.
ErrorType ReverseGeocoding(Engine* engine, SearchReplyInterface* receiver, uint32_t invoke_id,
                           const map::units::Point2D& point, uint32_t record_mask, bool as_array, bool send_done,
                           bool collect);

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_REVERSE_GEOCODING_H_

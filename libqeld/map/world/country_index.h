// The country index ("ccli") of the store map and of each world map layer:
// a text-keyed patricia index whose keys are country ids in decimal ("%u")
// and whose payload is the list of grid leaves holding parts of that
// country: an unsigned multi-byte count n, then n unsigned multi-byte
// deltas whose running sum (from 0, wrapping at 32 bits) is a leaf id.
#ifndef LIBQELD_MAP_WORLD_COUNTRY_INDEX_H_
#define LIBQELD_MAP_WORLD_COUNTRY_INDEX_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/istream_interface.h"

namespace libqeld {
namespace map {
namespace world {

using LeafIdList = container::List<uint32_t>;

// Clears `out` (constructing it when needed) and appends the leaf ids of
// `country_id` from the index at position 0 of `ccli`. kErrNotFound (out
// empty) for an id that is no key; stream failures passed on, the ids read
// before them kept.
ErrorType ReadCountryLeaves(io::IStreamInterface* ccli, uint32_t country_id, LeafIdList* out);

}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_COUNTRY_INDEX_H_

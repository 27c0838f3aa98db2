// The street name that route records show for a list of street name ids:
// the first of the ids' names in the map's primary language, read through
// the map's search arrays and names reader, which live for the call only.
// Any thread, one map file reference held by the caller.
#ifndef LIBQELD_NAV_ROUTING_STREET_NAMES_H_
#define LIBQELD_NAV_ROUTING_STREET_NAMES_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {
class MapFile;
}  // namespace map

namespace nav {
namespace routing {

// `out` becomes the name (empty when no name is primary); on a failure of
// the readers it is left as it was.
ErrorType ReadPrimaryStreetName(map::MapFile* map_file, const container::List<uint32_t>& ids,
                                libutils::VornString<>* out);

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_STREET_NAMES_H_

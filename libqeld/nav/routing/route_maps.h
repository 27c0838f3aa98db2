// How route records reach the map file of a node: through the map registry
// that the leaf graph manager keeps. The registry installs itself here when
// it is made and removes itself when it goes; route records ask FindRouteMap.
// Installing is atomic; the registry serialises its own lookups.
#ifndef LIBQELD_NAV_ROUTING_ROUTE_MAPS_H_
#define LIBQELD_NAV_ROUTING_ROUTE_MAPS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace map {
class MapFile;
}  // namespace map

namespace nav {
namespace routing {

class RouteMapRegistry {
 public:
  virtual ~RouteMapRegistry() = default;
  // The loaded map with `map_id`, with one reference taken for the caller;
  // kErrMapNotFound when no loaded map has it.
  virtual ErrorType FindMap(uint16_t map_id, map::MapFile** out) = 0;
};

// Null removes the registry.
void SetRouteMapRegistry(RouteMapRegistry* registry);

// kErrInvalidMapId for map id 0 or 1023 and above; kErrMapNotFound while no
// registry is installed; otherwise the registry's answer.
ErrorType FindRouteMap(uint16_t map_id, map::MapFile** out);

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_MAPS_H_

/*
 * Keeps one atomic pointer to the installed map registry and passes map lookups through it.
 */
#include "libqeld/nav/routing/route_maps.h"

#include <atomic>

#include "libqeld/map/node_id.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

std::atomic<RouteMapRegistry*> g_registry{nullptr};

}  // namespace

void SetRouteMapRegistry(RouteMapRegistry* registry) { g_registry.store(registry); }

ErrorType FindRouteMap(uint16_t map_id, map::MapFile** out) {
  // Checked before the registry is read, so a bad id gives kErrInvalidMapId even with none
  // installed.
  if (map_id == 0 || map_id >= map::NodeId::kInvalidMapId) return kErrInvalidMapId;
  RouteMapRegistry* registry = g_registry.load();
  if (registry == nullptr) return kErrMapNotFound;
  return registry->FindMap(map_id, out);
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

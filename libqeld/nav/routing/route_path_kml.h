// The route's KML export: its line from the start point to the end point,
// start and destination markers with the totals, and one placemark per
// instruction with its icon, distances, times, street, turn number and
// lanes. Written into an open KmlWriter (the instructions factory's debug
// document or kj8host --kml). Any thread that owns the route and writer.
#ifndef LIBQELD_NAV_ROUTING_ROUTE_PATH_KML_H_
#define LIBQELD_NAV_ROUTING_ROUTE_PATH_KML_H_

#include "libqeld/base/error_type.h"
#include "libqeld/nav/kml_writer.h"
#include "libqeld/nav/routing/route_path.h"

namespace libqeld {
namespace nav {
namespace routing {

// Folders "Path" and "Maneuvers"; always kErrNone (the writer's failures
// leave an incomplete document and are not passed on).
ErrorType ExportToKml(const RoutePath& route, KmlWriter* writer);
// One icon style per distinct instruction name, then one maneuver per
// instruction.
ErrorType WriteManeuversToKml(const RoutePath& route, KmlWriter* writer);

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_PATH_KML_H_

// Route arrows: where the turn arrows of a route lie. An instruction's
// maneuver is the end of its from-segment; its arrow runs along the route
// from kArrowLead metres before the maneuver to kArrowLead metres into the
// segment after it (the destination's arrow ends at the route's end). With
// joining, the following instructions join the same arrow while the point
// kArrowLead metres before the next maneuver lies on a segment that starts
// before the one the arrow ends in, or on that very segment when it is
// shorter than kShortSegment metres, or while both are roundabout
// instructions and the next one is the exit.
//
// RouteStretch copies the route's shape between two route distances into a
// path, relative to an origin; it stops at the path's room, so a long
// joined arrow is cut there rather than written past it.
//
// Pure functions over a route path that does not change meanwhile; any
// thread.
#ifndef LIBQELD_PROXY_ROUTE_ARROWS_H_
#define LIBQELD_PROXY_ROUTE_ARROWS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/geometry/path.h"
#include "libqeld/nav/routing/route_path.h"

namespace libqeld {
namespace proxy {

constexpr float kArrowLead = 15.0f;
constexpr float kShortSegment = 60.0f;

struct ArrowSpan {
  // The first and the last instruction the arrow covers.
  nav::routing::RoutePath::Instruction first = nullptr;
  nav::routing::RoutePath::Instruction last = nullptr;
  // Route distances of its ends, in metres.
  float from = 0.0f;
  float to = 0.0f;
};

// The route distance of the instruction's maneuver (the route's length for
// the destination).
float ManeuverDistance(const nav::routing::RoutePath& route, nav::routing::RoutePath::Instruction instruction);

// The arrow that starts at `instruction`, joined with its followers when
// `joining` is set. Its ends lie within [0, the route's length].
ArrowSpan InstructionSpan(const nav::routing::RoutePath& route, nav::routing::RoutePath::Instruction instruction,
                          bool joining);

// The route's points between the distances `from` and `to` (both ends
// interpolated), minus (origin_x, origin_y), appended to `out`; segments
// without geometry are passed over. Stops quietly when `out` is full.
// kErrArgument when `from` > `to`.
ErrorType RouteStretch(const nav::routing::RoutePath& route, float from, float to, double origin_x, double origin_y,
                       geometry::Path<float>* out);

// The point of the route at distance `d` (its first or last point outside
// the route); false for a route without geometry.
bool RoutePointAt(const nav::routing::RoutePath& route, float d, double* x, double* y);

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_ROUTE_ARROWS_H_

// RouteInterpolation: moves a position along a whole route path by distances
// in metres. It is a road interpolation whose control points hold the
// geometry of one route segment at a time (the current segment); a move that
// leaves the segment finds the segment holding the target distance and loads
// its geometry. Reaching the end of the route leaves the position on the
// last point of the last segment with the current segment at the route's
// end (the zero node) until MoveTo or Backward places it on the route again.
//
// Every segment needs its geometry and the route's maxSegmentPoints must be
// the largest point count. The route is not owned and must not change while
// it is followed. One thread at a time.
#ifndef LIBQELD_NAV_ROUTE_INTERPOLATION_H_
#define LIBQELD_NAV_ROUTE_INTERPOLATION_H_

#include "libqeld/base/error_type.h"
#include "libqeld/nav/road_interpolation.h"
#include "libqeld/nav/routing/route_path.h"

namespace libqeld {
namespace nav {

class RouteInterpolation : public RoadInterpolation {
 public:
  RouteInterpolation();
  ~RouteInterpolation() override;

  // Follows `route` from `start_distance` metres (usually its startOffset):
  // kErrArgument for no route, a route without segments or a negative (or
  // missing) start; storage sized for the route's largest segment.
  ErrorType SetRoute(const routing::RoutePath* route, const float* start_distance);
  // The segment's geometry as the control points; the position is its first
  // point at distance 0.
  ErrorType LoadRouteSegmentGeometry(routing::RouteSegmentIterator segment);
  // The segment that holds the route distance from.distance + x (the zero
  // node at or beyond the route's length).
  ErrorType FindRouteSegment(routing::RouteSegmentIterator from, float x,
                             routing::RouteSegmentIterator* out) const;

  ErrorType Forward(float distance) override;
  ErrorType Backward(float distance) override;
  // `distance` metres from the route's first segment start.
  ErrorType MoveTo(float distance) override;
  using RoadInterpolation::MoveTo;

  const routing::RoutePath* GetRoute() const { return route_; }
  routing::RouteSegmentIterator GetCurrentSegment() const { return currentSegment_; }
  bool IsAtEnd() const { return route_ != nullptr && currentSegment_ == route_->Zero(); }
  // The route distance of the current position.
  float GetRouteDistance() const;

 private:
  routing::RouteSegmentIterator FindSegment(routing::RouteSegmentIterator from, float x) const;

  const routing::RoutePath* route_;
  routing::RouteSegmentIterator currentSegment_;
};

}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTE_INTERPOLATION_H_

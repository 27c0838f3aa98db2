/*
 * Follows a position along a route by pairing a route node with that segment's points in the base
 * class. SetRoute comes first: it sizes the storage, stores the route and places the position. A
 * route distance is the segment's own distance plus the current distance inside it, and
 * FindSegment reverses that sum by walking the node list. Forward uses the loaded points while the
 * target stays in their segment; Backward goes through MoveTo, which loads the geometry again.
 */
#include "libqeld/nav/route_interpolation.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace nav {

using routing::RouteSegmentIterator;

RouteInterpolation::RouteInterpolation() : route_(nullptr), currentSegment_(nullptr) {}

RouteInterpolation::~RouteInterpolation() = default;

ErrorType RouteInterpolation::SetRoute(const routing::RoutePath* route, const float* start_distance) {
  if (route == nullptr || route->Zero() == nullptr || route->IsEmpty()) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (start_distance == nullptr || *start_distance < 0.0f) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Construct refuses a second call, so a later route goes through EnsureCapacity instead.
  ErrorType error_ck = GetCapacity() > 0 ? EnsureCapacity(route->maxSegmentPoints)
                                         : Construct(route->maxSegmentPoints);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  route_ = route;
  currentSegment_ = route->First();
  error_ck = MoveTo(*start_distance);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType RouteInterpolation::LoadRouteSegmentGeometry(RouteSegmentIterator segment) {
  // AddPath appends, so the old segment must go first. If loading then fails, the point count is
  // 0, which makes the next Forward load again.
  Clear();
  const geometry::Path<int>* path = segment->element.geometry;
  if (path == nullptr) {
    QELD_ERROR_LINE(kErrNoGeometryForEdge);
    return kErrNoGeometryForEdge;
  }
  ErrorType error_ck = AddPath(*path, false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Looks ahead from `from`, which must be a real segment. With segments starting at 0, 100 and 250
// m, a target of 120 stops at the third and returns the second; a target of exactly 100 also
// belongs to the second.
RouteSegmentIterator RouteInterpolation::FindSegment(RouteSegmentIterator from, float x) const {
  const float target = from->element.distance + x;
  RouteSegmentIterator s = from->next;
  while (s != route_->Zero() && target >= s->element.distance) s = s->next;
  if (s != route_->Zero()) return s->prev;
  RouteSegmentIterator last = route_->Last();
  if (target < last->element.distance + route_->GetSegmentLength(last)) return last;
  return route_->Zero();
}

ErrorType RouteInterpolation::FindRouteSegment(RouteSegmentIterator from, float x,
                                               RouteSegmentIterator* out) const {
  if (route_ == nullptr) {
    QELD_ERROR_LINE(kErrRouteInterpolationNoRoute);
    return kErrRouteInterpolationNoRoute;
  }
  *out = FindSegment(from, x);
  return kErrNone;
}

float RouteInterpolation::GetRouteDistance() const {
  if (route_ == nullptr) return 0.0f;
  // At the end of the route the loaded points are still those of the last segment, so its distance
  // is the base.
  RouteSegmentIterator segment = currentSegment_ == route_->Zero() ? route_->Last() : currentSegment_;
  return segment->element.distance + GetCurrentDistance();
}

ErrorType RouteInterpolation::Forward(float distance) {
  if (route_ == nullptr) {
    QELD_ERROR_LINE(kErrRouteInterpolationNoRoute);
    return kErrRouteInterpolationNoRoute;
  }
  if (currentSegment_ == route_->Zero()) return kErrNone;
  const float t = GetCurrentDistance() + distance;
  RouteSegmentIterator x = FindSegment(currentSegment_, t);
  if (x == currentSegment_ && GetPointCount() != 0) return RoadInterpolation::Forward(distance);
  float remaining = 0.0f;
  if (x == route_->Zero()) {
    RouteSegmentIterator last = route_->Last();
    if (currentSegment_ == last && GetPointCount() != 0) {
      // Covers just the rest of the segment: 60 m long with the position at 45 m leaves 15.
      remaining = route_->GetSegmentLength(last) - GetCurrentDistance();
    } else {
      ErrorType error_ck = LoadRouteSegmentGeometry(last);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      remaining = route_->GetSegmentLength(last);
    }
    currentSegment_ = route_->Zero();
    return RoadInterpolation::Forward(remaining);
  }
  // Rebases t onto the new segment's start. From 80 m into a segment starting at 100, Forward(100)
  // gives t = 180; if the next starts at 250, 30 m remain.
  remaining = t - (x->element.distance - currentSegment_->element.distance);
  currentSegment_ = x;
  ErrorType error_ck = LoadRouteSegmentGeometry(x);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return RoadInterpolation::Forward(remaining);
}

ErrorType RouteInterpolation::Backward(float distance) {
  if (route_ == nullptr) {
    QELD_ERROR_LINE(kErrRouteInterpolationNoRoute);
    return kErrRouteInterpolationNoRoute;
  }
  float target = GetRouteDistance() - distance;
  // The route may begin partway into its first segment, so moving back stops at startOffset rather
  // than at 0.
  if (target < route_->startOffset) target = route_->startOffset;
  ErrorType error_ck = MoveTo(target);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType RouteInterpolation::MoveTo(float distance) {
  if (route_ == nullptr) {
    QELD_ERROR_LINE(kErrRouteInterpolationNoRoute);
    return kErrRouteInterpolationNoRoute;
  }
  RouteSegmentIterator first = route_->First();
  currentSegment_ = FindSegment(first, distance);
  float along = 0.0f;
  if (currentSegment_ == route_->Zero()) {
    currentSegment_ = route_->Last();
    along = route_->GetSegmentLength(currentSegment_);
  } else {
    along = distance - currentSegment_->element.distance;
  }
  ErrorType error_ck = LoadRouteSegmentGeometry(currentSegment_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The base MoveTo calls the Forward above. For a target past the end, along is the full length
  // of the last segment, so that Forward finds the zero node and marks the end of the route.
  error_ck = RoadInterpolation::MoveTo(along);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace nav
}  // namespace libqeld

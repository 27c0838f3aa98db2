/*
 * Works in one measure, metres along the route: instructions become intervals of it, and distances
 * are turned back into map points. InstructionSpan builds an interval from ManeuverDistance and
 * ArrowEnd and lengthens it while Joins agrees. RouteStretch and RoutePointAt walk the segments in
 * list order, with SegmentWalk giving each geometry point its distance. Some walks stop at the
 * first segment past the wanted distance, so segment distances must not decrease along the list.
 */
#include "libqeld/proxy/route_arrows.h"

#include <algorithm>
#include <cmath>

namespace libqeld {
namespace proxy {

using nav::routing::RouteInstruction;
using nav::routing::RoutePath;
using nav::routing::RouteSegmentIterator;

namespace {

float Clamp(const RoutePath& route, float d) { return std::min(std::max(d, 0.0f), route.length); }

// The segment that holds route distance d (the last one from its start on).
RouteSegmentIterator SegmentAtDistance(const RoutePath& route, float d) {
  // A distance on a boundary belongs to the later segment: with starts 0, 100 and 250, d = 100
  // gives the second. A d before the first start still gives the first.
  RouteSegmentIterator found = route.First();
  for (RouteSegmentIterator s = route.First(); s != route.Zero(); s = s->next) {
    if (s->element.distance > d) break;
    found = s;
  }
  return found;
}

// Where an arrow that takes in `instruction` ends.
float ArrowEnd(const RoutePath& route, RoutePath::Instruction instruction) {
  const RouteInstruction& i = instruction->element;
  if (i.IsDestination() || i.toSegment == nullptr || i.toSegment == route.Zero()) return route.length;
  return Clamp(route, i.toSegment->element.distance + kArrowLead);
}

bool Joins(const RoutePath& route, RoutePath::Instruction current, RoutePath::Instruction next, float arrow_end) {
  const RouteInstruction& c = current->element;
  const RouteInstruction& n = next->element;
  if (c.IsRoundaboutObject() && n.IsRoundaboutObject() && n.action == RouteInstruction::kActionExit) return true;
  // With a 10 m segment from 100 to 110, an arrow ending at 115 lies in the segment starting at
  // 110, while the next lead point, 95, lies before 100: they join. With a segment from 100 to
  // 140, both 115 and 125 lie on it, and its 40 m are under kShortSegment: they join too. At 100 m
  // length they would not.
  const RouteSegmentIterator end_segment = SegmentAtDistance(route, arrow_end);
  const RouteSegmentIterator lead_segment =
      SegmentAtDistance(route, Clamp(route, ManeuverDistance(route, next) - kArrowLead));
  if (end_segment == route.Zero() || lead_segment == route.Zero()) return false;
  if (lead_segment->element.distance < end_segment->element.distance) return true;
  return lead_segment == end_segment && route.GetSegmentLength(end_segment) < kShortSegment;
}

// Distances of a segment's geometry points, spread over its route span in
// proportion to the plain lengths between them.
class SegmentWalk {
 public:
  // The whole length is summed first because Next needs it for its proportions. Steps of 30 and 10
  // in a segment at 200 with span 80 give the distances 200, 260 and 280.
  SegmentWalk(const RoutePath& route, RouteSegmentIterator segment)
      : path_(segment->element.geometry),
        start_(segment->element.distance),
        span_(route.GetSegmentLength(segment)) {
    if (path_ == nullptr) return;
    for (uint32_t i = 1; i < path_->GetPointCount(); ++i) total_ += Step(i);
  }
  uint32_t Count() const { return path_ != nullptr ? path_->GetPointCount() : 0; }
  double X(uint32_t i) const { return path_->GetPoint(i).x; }
  double Y(uint32_t i) const { return path_->GetPoint(i).y; }
  // The route distance of point i, walked from point 0 (call in order).
  float Next(uint32_t i) {
    // walked_ only grows, so each point has to be asked for exactly once.
    if (i > 0) walked_ += Step(i);
    return total_ > 0 ? start_ + static_cast<float>(walked_ / total_) * span_ : start_;
  }

 private:
  double Step(uint32_t i) const { return std::hypot(X(i) - X(i - 1), Y(i) - Y(i - 1)); }

  const geometry::Path<int>* path_;
  float start_;
  float span_;
  double total_ = 0;
  double walked_ = 0;
};

// False tells the caller to stop. The origin is subtracted in double, before the narrowing to
// float, to keep the precision of large map coordinates.
bool Append(geometry::Path<float>* out, double x, double y, double origin_x, double origin_y) {
  if (out->GetPointCount() >= out->GetCapacity()) return false;
  const geometry::Point3D<float> p{static_cast<float>(x - origin_x), static_cast<float>(y - origin_y), 0.0f};
  if (out->GetPointCount() > 0) {
    const geometry::Point3D<float>& last = out->GetPoint(out->GetPointCount() - 1);
    // A point equal to the last one, as where two segments meet, is dropped but counts as success.
    if (last.x == p.x && last.y == p.y) return true;
  }
  return out->AddPoint(p) == kErrNone;
}

}  // namespace

float ManeuverDistance(const RoutePath& route, RoutePath::Instruction instruction) {
  const RouteInstruction& i = instruction->element;
  if (i.IsDestination() || i.fromSegment == nullptr || i.fromSegment == route.Zero()) return route.length;
  return route.GetSegmentEndDistance(i.fromSegment);
}

ArrowSpan InstructionSpan(const RoutePath& route, RoutePath::Instruction instruction, bool joining) {
  ArrowSpan span;
  span.first = instruction;
  span.last = instruction;
  span.from = Clamp(route, ManeuverDistance(route, instruction) - kArrowLead);
  span.to = ArrowEnd(route, instruction);
  if (!joining) return span;
  for (RoutePath::Instruction next = instruction->next; next != route.instructions.Zero(); next = next->next) {
    // Each follower is tested against the last one joined and the end reached so far, so joins can
    // chain. Nothing joins past the destination.
    if (span.last->element.IsDestination() || !Joins(route, span.last, next, span.to)) break;
    span.last = next;
    span.to = std::max(span.to, ArrowEnd(route, next));
  }
  return span;
}

ErrorType RouteStretch(const RoutePath& route, float from, float to, double origin_x, double origin_y,
                       geometry::Path<float>* out) {
  // Written as a negation so that NaN is refused as well.
  if (!(from <= to)) return kErrArgument;
  for (RouteSegmentIterator s = route.First(); s != route.Zero(); s = s->next) {
    if (route.GetSegmentEndDistance(s) < from) continue;
    if (s->element.distance > to) break;
    SegmentWalk walk(route, s);
    double px = 0;
    double py = 0;
    float pd = 0;
    for (uint32_t i = 0; i < walk.Count(); ++i) {
      const float d = walk.Next(i);
      const double x = walk.X(i);
      const double y = walk.Y(i);
      // With from = 115 between points at 100 and 140, f is 15 / 40 = 0.375.
      if (i > 0 && pd < from && d > from) {
        const double f = (from - pd) / (d - pd);
        if (!Append(out, px + (x - px) * f, py + (y - py) * f, origin_x, origin_y)) return kErrNone;
      }
      if (i > 0 && pd < to && d > to) {
        const double f = (to - pd) / (d - pd);
        Append(out, px + (x - px) * f, py + (y - py) * f, origin_x, origin_y);
        return kErrNone;
      }
      // The cuts above use strict comparisons, so a point exactly on a limit is added here only.
      if (d >= from && d <= to && !Append(out, x, y, origin_x, origin_y)) return kErrNone;
      px = x;
      py = y;
      pd = d;
    }
  }
  return kErrNone;
}

bool RoutePointAt(const RoutePath& route, float d, double* x, double* y) {
  bool have = false;
  double px = 0;
  double py = 0;
  float pd = 0;
  for (RouteSegmentIterator s = route.First(); s != route.Zero(); s = s->next) {
    SegmentWalk walk(route, s);
    for (uint32_t i = 0; i < walk.Count(); ++i) {
      const float point_distance = walk.Next(i);
      const double cx = walk.X(i);
      const double cy = walk.Y(i);
      // At a point's exact distance the walk goes on to a later point and f becomes 0, which gives
      // that same point. The previous point carries over between segments, so a gap is
      // interpolated too.
      if (point_distance > d) {
        const double f = have && point_distance > pd ? (d - pd) / (point_distance - pd) : 1.0;
        *x = have ? px + (cx - px) * f : cx;
        *y = have ? py + (cy - py) * f : cy;
        return true;
      }
      px = cx;
      py = cy;
      pd = point_distance;
      have = true;
    }
  }
  if (have) {
    *x = px;
    *y = py;
  }
  return have;
}

}  // namespace proxy
}  // namespace libqeld

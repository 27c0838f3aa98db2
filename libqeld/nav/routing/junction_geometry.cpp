// Junction geometry of the instructions factory: the direction records of
// a junction's roads and the helpers that measure and compare polylines.
#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/routing/route_instructions_factory.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

// Reduces the polylines around a junction to unit vectors that can be compared by dot and cross
// products. ComputeJunctionDirections drives the work and fills directions_ in a fixed order:
// predecessor, successor, the remaining roads, then the far vectors, because the later steps read
// the earlier records. The two bifurcation tests look one junction back or ahead on a temporary
// junction, to replace a short link beside a roundabout with the road beyond it. The remaining
// methods answer small questions about length, side, shared names and the road that continues
// another.
struct Piece {
  float x;
  float y;
};

// The latitude-corrected vector between two points (ground units).
Piece GroundDelta(const geometry::Point3D<int>& a, const geometry::Point3D<int>& b) {
  // The sum is taken in 64 bits because two large latitudes could overflow 32.
  const int32_t mean = static_cast<int32_t>((int64_t{a.y} + int64_t{b.y}) / 2);
  const float f = static_cast<float>(map::units::GetLatitudeScaleFactor(mean)) / 1024.0f;
  return {static_cast<float>(int64_t{b.x} - a.x) * f, static_cast<float>(int64_t{b.y} - a.y) * f};
}

// Both axes of GroundDelta share one factor, so leaving it out changes the length but not the
// direction; this form suffices wherever the result goes through Unit.
Piece RawDelta(const geometry::Point3D<int>& a, const geometry::Point3D<int>& b) {
  return {static_cast<float>(int64_t{b.x} - a.x), static_cast<float>(int64_t{b.y} - a.y)};
}

float Length(const Piece& p) { return std::sqrt(p.x * p.x + p.y * p.y); }

// Coinciding points give the zero vector instead of a division by zero. Its dot product with
// anything is 0, so it fails tests that ask for a small angle.
Vector2F Unit(const Piece& p) {
  const float l = Length(p);
  if (l == 0.0f) return {0.0f, 0.0f};
  return {p.x / l, p.y / l};
}

}  // namespace

// Each piece is scaled at its own mean latitude before summing, and the result is in metres. A
// path of fewer than two points has length 0.
float RouteInstructionsFactory::GetPathLength(const geometry::Path<int>& path) {
  float sum = 0.0f;
  for (uint32_t i = 1; i < path.GetPointCount(); ++i) {
    sum += Length(GroundDelta(path.GetPoint(i - 1), path.GetPoint(i))) * map::units::kMetersPerUnit;
  }
  return sum;
}

// Tells on which side of a the vector b lies: 1 for right, -1 for left, 0 when b equals a or its
// exact opposite. For a = (0, 1) and b = (1, 0) the cross product is -1, which gives 1.
int8_t RouteInstructionsFactory::GetSide(const Vector2F& a, const Vector2F& b) {
  if ((b.x == a.x && b.y == a.y) || (b.x == -a.x && b.y == -a.y)) return 0;
  const float cross = a.x * b.y - a.y * b.x;
  if (cross < 0.0f) return 1;
  if (cross > 0.0f) return -1;
  // A zero cross product with unequal vectors still needs a definite side, so a's own heading
  // decides: a = (1, 0) with b = (0.5, 0) gives 1, while a = (0, 1) with b = (0, 0.5) gives -1.
  return (a.x > 0.0f || (a.x == 0.0f && a.y < 0.0f)) ? 1 : -1;
}

// Side 0 counts as left here, so a caller that cares about straight ahead must test for 0 first.
int32_t RouteInstructionsFactory::SideDirection(int8_t side) {
  return side > 0 ? RouteInstruction::kDirectionRight : RouteInstruction::kDirectionLeft;
}

bool RouteInstructionsFactory::ShareStreetName(const container::List<uint32_t>& a,
                                               const container::List<uint32_t>& b) {
  for (uint32_t x : a) {
    for (uint32_t y : b) {
      if (x == y) return true;
    }
  }
  return false;
}

// Finds the one road that carries on the given road, by shared street name first and by equal
// GetFrc value second. The junction's road count serves as the answer for none, so callers must
// compare with it before indexing.
uint8_t RouteInstructionsFactory::FindContinuationRoad(const RouteJunction& junction, uint32_t road) {
  const uint8_t none = static_cast<uint8_t>(junction.count);
  const RouteJunction::Neighbor* k = junction.Road(road);
  if (k == nullptr) return none;
  if (!k->streetNameIds.IsEmpty()) {
    uint32_t candidate = junction.count;
    for (uint32_t j = 0; j < junction.count; ++j) {
      if (j == road || !ShareStreetName(k->streetNameIds, junction.neighbors[j].streetNameIds)) continue;
      // Two roads sharing the name make the answer ambiguous, and the class comparison is not
      // tried: with four roads, if roads 1 and 3 both share road 0's name, the result is 4.
      if (candidate != junction.count) return none;
      candidate = j;
    }
    if (candidate != junction.count) return static_cast<uint8_t>(candidate);
  }
  uint32_t found = junction.count;
  for (uint32_t j = 0; j < junction.count; ++j) {
    if (j == road || junction.neighbors[j].GetFrc() != k->GetFrc()) continue;
    if (found != junction.count) return none;
    found = j;
  }
  return static_cast<uint8_t>(found);
}

// Takes the direction as the straight line from the path's first point to a point about one limit
// further on, which smooths out small bends. A path shorter than the limit uses its last point.
// With look_ahead, a sharp bend ends the measurement early.
void RouteInstructionsFactory::ComputeRoadDirection(const geometry::Path<int>& path, DirectionRecord* record,
                                                    bool look_ahead, RouteSegmentIterator segment) {
  record->parallel = 0;
  const uint32_t n = path.GetPointCount();
  if (n < 2) {
    record->near = record->far = Vector2F();
    return;
  }
  float limit = kLength20;
  bool look_back = false;
  if (look_ahead) {
    const RouteJunction::Neighbor* p = junction_->Predecessor();
    const RouteJunction::Neighbor* s = junction_->Successor();
    // Entering a roundabout from an ordinary road doubles the measured stretch and allows it to
    // run on into the previous segment.
    if (p != nullptr && s != nullptr && p->GetFormOfWay() != kFowRoundabout && s->GetFormOfWay() == kFowRoundabout) {
      limit = kLength40;
      look_back = true;
    }
  }
  const Vector2F first = Unit(RawDelta(path.GetPoint(0), path.GetPoint(1)));
  geometry::Point3D<int> end = path.GetPoint(n - 1);
  float sum = 0.0f;
  bool reached = false;
  for (uint32_t i = 1; i < n; ++i) {
    const Piece piece = GroundDelta(path.GetPoint(i - 1), path.GetPoint(i));
    // A piece turning more than 45 degrees from the first one no longer describes the approach, so
    // the measurement stops where that piece starts.
    if (look_ahead && Dot(Unit(piece), first) < kCos45) {
      end = path.GetPoint(i - 1);
      reached = true;
      break;
    }
    sum += Length(piece);
    // The end is a real point of the path, not an interpolated one: pieces of 0.6, 0.3 and 0.5
    // limits sum to 1.4 at the third, and its end point is taken.
    if (sum > limit) {
      end = path.GetPoint(i);
      reached = true;
      break;
    }
  }
  // Runs on only when neither a bend nor the limit ended the first loop. The test against First
  // must precede the reads through prev; sum carries over, so both paths share one limit.
  if (look_back && !reached && segment != nullptr && segment != routePath_->First() &&
      segment->prev->element.geometry != nullptr && segment->prev->element.geometry->GetPointCount() >= 2) {
    const geometry::Path<int>& back = *segment->prev->element.geometry;
    if (Dot(Unit(RawDelta(back.GetPoint(0), back.GetPoint(1))), first) > kCos45) {
      end = back.GetPoint(back.GetPointCount() - 1);
      for (uint32_t i = 1; i < back.GetPointCount(); ++i) {
        const Piece piece = GroundDelta(back.GetPoint(i - 1), back.GetPoint(i));
        if (Dot(Unit(piece), first) <= kCos45) {
          end = back.GetPoint(i - 1);
          break;
        }
        sum += Length(piece);
        if (sum > limit) {
          end = back.GetPoint(i);
          break;
        }
      }
    }
  }
  record->near = record->far = Unit(RawDelta(path.GetPoint(0), end));
}

// Uses the first piece that differs from the successor's line by at least 5 degrees, so a road
// that starts alongside the successor is judged where it separates. The successor's near vector
// must already be set.
void RouteInstructionsFactory::ComputeNeighborDirection(const geometry::Path<int>& path, DirectionRecord* record) {
  record->parallel = 0;
  const uint32_t n = path.GetPointCount();
  if (n < 2) {
    record->near = record->far = Vector2F();
    return;
  }
  const Vector2F s = directions_[junction_->successor].near;
  for (uint32_t i = 1; i < n; ++i) {
    const Vector2F u = Unit(RawDelta(path.GetPoint(i - 1), path.GetPoint(i)));
    // The absolute value treats a piece running opposite to the successor as parallel too. Pieces
    // at 2, 3 and 12 degrees give the third one's direction.
    if (std::fabs(Dot(u, s)) <= kCos5) {
      record->near = record->far = u;
      return;
    }
  }
  record->near = record->far = Unit(RawDelta(path.GetPoint(0), path.GetPoint(n - 1)));
}

// Follows a road while it bends steadily away from the predecessor's direction and keeps the last
// accepted piece as far; near is left alone. A road starting more than 45 degrees off keeps its
// first piece.
void RouteInstructionsFactory::RefineFarDirection(const DirectionRecord& p, const geometry::Path<int>& path,
                                                  DirectionRecord* record) {
  record->parallel = 0;
  const uint32_t n = path.GetPointCount();
  if (n < 2) return;
  const Piece first = RawDelta(path.GetPoint(0), path.GetPoint(1));
  float d = Length(first);
  record->far = Unit(first);
  if (n == 2) return;
  float l = Dot(record->far, p.far);
  if (l < kCos45) return;
  for (uint32_t i = 2; i < n; ++i) {
    if (d >= kLength40) break;
    // The flag records that the road has run for the shorter length while still within 45 degrees
    // of the predecessor's direction.
    if (d >= kLength20 && record->parallel == 0 && l >= kCos45) record->parallel = 1;
    const Piece piece = RawDelta(path.GetPoint(i - 1), path.GetPoint(i));
    const Vector2F v = Unit(piece);
    const float along = Dot(v, p.far);
    // A piece must turn at most 45 degrees from the last one and not swing back towards p.far.
    // Pieces at 10, 25 and 50 degrees end with far at 50; with 15 as the third, far stays at 25.
    if (Dot(v, record->far) >= kCos45 && along > 0.0f && along <= l) {
      record->far = v;
      if (along < kCos45) break;
      d += Length(piece);
      l = along;
    } else {
      break;
    }
  }
}

ErrorType RouteInstructionsFactory::ComputeJunctionDirections(RouteSegmentIterator segment) {
  RouteJunction& j = *junction_;
  const uint32_t p = j.predecessor;
  const uint32_t s = j.successor;
  // Without both route roads there is nothing to compare against, so directions_ is left untouched
  // and the call still succeeds.
  if (p >= j.count || s >= j.count) return kErrNone;
  // The First check comes before the test because EntranceRoundaboutBifurcation loads the junction
  // at segment->prev.
  if (segment != routePath_->First() && EntranceRoundaboutBifurcation(segment) &&
      segment->prev->element.geometry != nullptr) {
    ComputeRoadDirection(*segment->prev->element.geometry, &directions_[p], false, segment);
  } else {
    ComputeRoadDirection(*j.neighbors[p].geometry, &directions_[p], true, segment);
    // The predecessor's path starts at the junction and leads away from it; negating turns the
    // vector into the travel direction, so going straight on gives a dot product near 1.
    directions_[p].near = {-directions_[p].near.x, -directions_[p].near.y};
    directions_[p].far = {-directions_[p].far.x, -directions_[p].far.y};
  }
  RouteJunction* temporary = nullptr;
  // The test leaves the junction it loaded in temporary, whose successor then stands in for the
  // short exit road. This method owns temporary and deletes it on both branches.
  if (NewTemporaryJunction(&temporary) == kErrNone && ExitRoundaboutBifurcation(segment, temporary) &&
      temporary->Successor() != nullptr) {
    ComputeRoadDirection(*temporary->Successor()->geometry, &directions_[s], false, segment);
  } else {
    ComputeRoadDirection(*j.neighbors[s].geometry, &directions_[s], false, segment);
  }
  delete temporary;
  for (uint32_t i = 0; i < j.count; ++i) {
    if (i != p && i != s) ComputeNeighborDirection(*j.neighbors[i].geometry, &directions_[i]);
  }
  // A second pass is needed because it overwrites far for the successor as well, measured against
  // the finished predecessor record.
  for (uint32_t i = 0; i < j.count; ++i) {
    if (i != p) RefineFarDirection(directions_[p], *j.neighbors[i].geometry, &directions_[i]);
  }
  return kErrNone;
}

namespace {

// The first other roundabout road's far node (invalid when none).
map::NodeId OtherRoundaboutTarget(const RouteJunction& j) {
  for (uint32_t i = 0; i < j.count; ++i) {
    if (i != j.predecessor && i != j.successor &&
        j.neighbors[i].GetFormOfWay() == RouteInstructionsFactory::kFowRoundabout) {
      return j.neighbors[i].edge->target;
    }
  }
  return map::NodeId();
}

// Steps 3-4 of both bifurcation tests on a loaded junction `t`: the two
// vectors within 60 degrees, then the road of `t` towards `target`.
bool SplitApproach(const RouteJunction& t, const Vector2F& a, const Vector2F& b, const map::NodeId& target,
                   uint32_t compare_direction) {
  if (Dot(a, b) < RouteInstructionsFactory::kCos60) return false;
  for (uint32_t i = 0; i < t.count; ++i) {
    if (i == t.predecessor || i == t.successor || t.neighbors[i].edge->target != target) continue;
    // The first road leading to the target settles the answer: its direction value must differ
    // from that of the route's own link, and 3 is refused outright.
    const uint32_t d = t.neighbors[i].GetDirection();
    if (d == 3) return false;
    return d != compare_direction;
  }
  return false;
}

}  // namespace

// Recognises a short approach that is one arm of a road splitting before a roundabout: the
// previous junction must have another road leading to the node that this junction's other
// roundabout road reaches. The caller must ensure that segment has a predecessor.
bool RouteInstructionsFactory::EntranceRoundaboutBifurcation(RouteSegmentIterator segment) {
  const RouteJunction& j = *junction_;
  const RouteJunction::Neighbor* p = j.Predecessor();
  const RouteJunction::Neighbor* s = j.Successor();
  if (p == nullptr || s == nullptr || p->GetFormOfWay() == kFowRoundabout || s->GetFormOfWay() != kFowRoundabout ||
      segmentLength_ >= kLength40 || p->GetDirection() == 3) {
    return false;
  }
  const map::NodeId target = OtherRoundaboutTarget(j);
  RouteJunction* t = nullptr;
  if (NewTemporaryJunction(&t) != kErrNone) return false;
  bool answer = false;
  const ErrorType error_ck = t->Load(routePath_, segment->prev);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
  } else if (t->Predecessor() != nullptr && t->Successor() != nullptr &&
             t->Predecessor()->geometry->GetPointCount() >= 2 && t->Successor()->geometry->GetPointCount() >= 2) {
    const geometry::Path<int>& tp = *t->Predecessor()->geometry;
    const geometry::Path<int>& ts = *t->Successor()->geometry;
    // The first vector is reversed so that both point in the travel direction, into the previous
    // junction and out of it.
    answer = SplitApproach(*t, Unit(RawDelta(tp.GetPoint(1), tp.GetPoint(0))),
                           Unit(RawDelta(ts.GetPoint(0), ts.GetPoint(1))), target, t->Successor()->GetDirection());
  }
  delete t;
  return answer;
}

// The mirror of the entrance test, made at the next junction. The caller owns t and may rely on
// its contents only when the answer is true, since a failed load also returns false.
bool RouteInstructionsFactory::ExitRoundaboutBifurcation(RouteSegmentIterator segment, RouteJunction* t) {
  const RouteJunction& j = *junction_;
  const RouteJunction::Neighbor* p = j.Predecessor();
  const RouteJunction::Neighbor* s = j.Successor();
  // The last comparison keeps the end-of-route marker from being loaded as a segment.
  if (p == nullptr || s == nullptr || p->GetFormOfWay() != kFowRoundabout || s->GetFormOfWay() == kFowRoundabout ||
      successorLength_ >= kLength40 || s->GetDirection() == 3 || segment->next == routePath_->Zero()) {
    return false;
  }
  const map::NodeId target = OtherRoundaboutTarget(j);
  if (t->Load(routePath_, segment->next) != kErrNone) return false;
  if (t->Successor() == nullptr || t->Predecessor() == nullptr || s->geometry->GetPointCount() < 2 ||
      t->Successor()->geometry->GetPointCount() < 2) {
    return false;
  }
  const geometry::Path<int>& ts = *t->Successor()->geometry;
  return SplitApproach(*t, Unit(RawDelta(s->geometry->GetPoint(0), s->geometry->GetPoint(1))),
                       Unit(RawDelta(ts.GetPoint(0), ts.GetPoint(1))), target, t->Predecessor()->GetDirection());
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

// The special maneuvers of the instructions factory: roundabouts (for cars
// and pedestrians), motorway entrances, exits and splits, forks marked in
// the map, plural junctions and the pedestrian turn rules. Roundabouts,
// motorway entrances and plural junctions are held in the factory's pending
// list until a later junction decides them.
#include <cmath>
#include <cstdio>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/nav/routing/route_instructions_factory.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

using RI = RouteInstruction;
using Factory = RouteInstructionsFactory;
// About 0.94. RoundaboutManeuver calls an exit straight ahead when it lies within 20 degrees of
// the entry heading.
const float kCos20 = std::cos(20.0f * Factory::kDegrees);

Vector2F Negated(const Vector2F& v) { return {-v.x, -v.y}; }

Vector2F UnitBetween(const geometry::Point3D<int>& a, const geometry::Point3D<int>& b) {
  // Widened to 64 bits before subtracting, because the difference of two far-apart int coordinates
  // can overflow an int.
  const float x = static_cast<float>(int64_t{b.x} - a.x);
  const float y = static_cast<float>(int64_t{b.y} - a.y);
  const float l = std::sqrt(x * x + y * y);
  // Coinciding points have no direction. The zero vector avoids a division by zero, and its dot
  // product with any finite vector is 0.
  if (l == 0.0f) return {0.0f, 0.0f};
  return {x / l, y / l};
}

// The unit vector of a polyline's first piece (zero without one).
Vector2F FirstPiece(const geometry::Path<int>* path) {
  if (path == nullptr || path->GetPointCount() < 2) return {0.0f, 0.0f};
  return UnitBetween(path->GetPoint(0), path->GetPoint(1));
}

geometry::Point3D<int> LastPoint(const geometry::Path<int>& path) { return path.GetPoint(path.GetPointCount() - 1); }

bool IsRoundabout(const RouteJunction::Neighbor* road) {
  return road != nullptr && road->GetFormOfWay() == Factory::kFowRoundabout;
}

bool IsRoundaboutRecord(const PendingInstruction& record) { return record.instruction.IsRoundaboutObject(); }

// Records of passed exits also carry a roundabout object, so the action has to be tested too.
bool IsEntryRecord(const PendingInstruction& record) {
  return record.instruction.action == RI::kActionEnter && record.instruction.IsRoundaboutObject();
}

uint32_t CappedTurnNumber(uint32_t n) {
  return n > SpecialManeuvers::kMaxTurnNumber ? SpecialManeuvers::kMaxTurnNumber : n;
}

}  // namespace

// An edge stores one fork kind for each way it can be travelled, so the kind is read for the way
// the route arrives. Without edge data the result is 0, which matches neither kind 1 nor kind 2 in
// the callers.
uint32_t SpecialManeuvers::ForkKind(const RouteJunction::Neighbor& predecessor) {
  if (predecessor.extendedEdge == nullptr || predecessor.edge == nullptr) return 0;
  return predecessor.edge->IsReversed() ? predecessor.extendedEdge->forkKindReversed
                                        : predecessor.extendedEdge->forkKind;
}

// ---------------------------------------------------------------------------
// Roundabouts

bool SpecialManeuvers::NextRoundaboutExit(RouteInstructionsFactory* f, const RouteInstruction& g, Vector2F* d,
                                          ErrorType* status) {
  // Finds the first road leaving the ring beyond the route's exit: starts on a ring road the route
  // does not use here, then goes from node to node until one has a leaving road that is not part
  // of the ring. Its first piece goes to *d. False with kErrNone in *status means there is no such
  // exit; a failure also returns false but leaves its error in *status.
  const RouteJunction& j = *f->junction_;
  const RouteJunction::Neighbor* ring = nullptr;
  for (uint32_t i = 0; i < j.count && ring == nullptr; ++i) {
    if (i != j.predecessor && i != j.successor && IsRoundabout(&j.neighbors[i])) ring = &j.neighbors[i];
  }
  if (ring == nullptr || ring->edge == nullptr || g.fromSegment == nullptr) return false;
  // The node where the route entered the ring. Reaching it ends the search, so the entry junction
  // itself is not examined.
  const map::NodeId entry = g.fromSegment->element.endNode;
  map::NodeId node = ring->edge->target;
  // The walk stops at the entry node, at a node already seen (a ring road
  // that runs both ways or never closes would otherwise be walked forever)
  // and where no ring road goes on.
  map::NodeId seen[kMaxRingWalk];
  uint32_t seen_count = 0;
  map::graph::SmartEdgeIterator edges;
  *status = edges.Construct();
  if (*status != kErrNone) {
    QELD_ERROR_LINE(*status);
    return false;
  }
  while (node.GetValue() != entry.GetValue()) {
    for (uint32_t i = 0; i < seen_count; ++i) {
      if (seen[i].GetValue() == node.GetValue()) return false;
    }
    // Tested before the store below, so the array cannot overrun and the walk visits at most
    // kMaxRingWalk nodes.
    if (seen_count == kMaxRingWalk) return false;
    seen[seen_count++] = node;
    *status = edges.Prepare(node, static_cast<map::graph::Profile>(f->routePath_->profile), RouteJunction::kLoadFlags,
                            false);
    if (*status == kErrNone) *status = edges.Begin(0);
    if (*status != kErrNone) {
      QELD_ERROR_LINE(*status);
      return false;
    }
    // An exit at the node decides, whatever the order of its edges; else
    // the ring road leaving it leads on.
    bool moved = false;
    map::NodeId on_ring;
    while (edges.HasNext()) {
      const map::graph::Edge* edge = nullptr;
      edges.Next(&edge);
      if (edge == nullptr) continue;
      const uint32_t direction = edge->GetDirection();
      // Edges with another direction value count neither as an exit nor as the way on round the
      // ring.
      if (direction != 1 && direction != 3) continue;
      map::graph::LeafGraph* graph =
          edges.GetLastHandle() != nullptr ? edges.GetLastHandle()->GetCurrentGraph() : nullptr;
      if (graph == nullptr) continue;
      const map::graph::ExtendedEdge* extended =
          graph->HasData(map::graph::LeafGraph::kExtendedData) ? graph->GetExtendedEdge(edge) : nullptr;
      const bool ring_road = extended != nullptr && extended->formOfWay == Factory::kFowRoundabout;
      // An edge without extended data is not known to be a ring road and is therefore taken as an
      // exit.
      if (!ring_road) {
        map::MapFile* file = graph->GetMapFile();
        // Room for the polyline: the file's largest point count, raised to the edge's own count if
        // that is higher, and at least the 2 points FirstPiece needs.
        uint32_t points = file != nullptr ? file->GetMaxEdgePointCount() : 0;
        if (extended != nullptr && extended->pointCount > points) points = extended->pointCount;
        if (points < 2) points = 2;
        geometry::Path<int> polyline;
        *status = polyline.Construct(points);
        if (*status == kErrNone) *status = graph->GetEdgeGeometry(edge, &polyline, edge->IsReversed());
        if (*status != kErrNone) {
          QELD_ERROR_LINE(*status);
          return false;
        }
        *d = FirstPiece(&polyline);
        return true;
      }
      // The first ring road found is the way on; later ones do not replace it. The loop still runs
      // to the end, since an exit may follow among the remaining edges.
      if (!moved) on_ring = edge->target;
      moved = true;
    }
    if (!moved) return false;
    node = on_ring;
  }
  return false;
}

// Refines a soft or sharp turn in place by comparing the exit with its neighbours on the ring. e
// is the entry heading and w its dot product with the exit direction, so a larger value means a
// smaller angle. Every early return leaves g as RoundaboutManeuver set it; an error is passed on
// in *status.
void SpecialManeuvers::ImproveRoundaboutInstruction(RouteInstructionsFactory* f, RouteInstruction* g,
                                                    const Vector2F& e, RouteSegmentIterator segment, float w,
                                                    ErrorType* status) {
  *status = kErrNone;
  if (g->action != RI::kActionGo) return;
  const bool right = g->direction == RI::kDirectionRight;
  const bool left = g->direction == RI::kDirectionLeft;
  const bool soft = g->modifier == RI::kModifierSoft;
  const bool sharp = g->modifier == RI::kModifierSharp;
  if (!(right || left) || !(soft || sharp)) return;
  // The right roundabout object stands for driving on the right, where traffic circles
  // counterclockwise.
  const bool ccw = g->object == RI::kObjectRightRoundabout;
  const RouteJunction& j = *f->junction_;
  // T: the roundabout's outward direction at the junction before the exit.
  Vector2F t_dir;
  RouteSegmentIterator before = segment->prev;
  // Zero() is the end mark of the segment list, so there is no earlier junction to compare with.
  if (before == f->routePath_->Zero()) return;
  // The preceding junction is the entry itself, where outward is simply the way back along the
  // entry road.
  if (before == g->fromSegment) {
    t_dir = Negated(e);
  } else {
    RouteJunction* temporary = nullptr;
    *status = f->NewTemporaryJunction(&temporary);
    if (*status != kErrNone) return;
    *status = temporary->Load(f->routePath_, before);
    if (*status != kErrNone || temporary->Successor() == nullptr) {
      if (*status != kErrNone) QELD_ERROR_LINE(*status);
      delete temporary;
      return;
    }
    // Taken before the junction is deleted, because the geometry is reached through it.
    const Vector2F v = FirstPiece(temporary->Successor()->geometry);
    delete temporary;
    // Outward is the ring's travel direction turned by 90 degrees, to the right when circling
    // counterclockwise and to the left otherwise. For v = (0, 1) this gives (1, 0) and (-1, 0).
    t_dir = ccw ? Vector2F{v.y, -v.x} : Vector2F{-v.y, v.x};
  }
  Vector2F d_dir;
  // No next exit is not an error: has_d is false and only the first group of rules below needs it.
  const bool has_d = NextRoundaboutExit(f, *g, &d_dir, status);
  if (*status != kErrNone) return;
  const Vector2F x = f->directions_[j.successor].far;
  const float t = Dot(e, t_dir);
  const float u = Dot(e, d_dir);
  const int8_t sx = Factory::GetSide(e, x);
  const int8_t sd = Factory::GetSide(e, d_dir);
  const int8_t st = Factory::GetSide(e, t_dir);
  if (soft && ((right && ccw) || (left && !ccw))) {
    // The soft exit on the side the roundabout turns to. Without a next
    // exit the rules that compare with it do not apply.
    if (!has_d) return;
    // The outward direction at the preceding junction is within 120 degrees of the entry heading.
    // The exit then becomes straight ahead only if the next exit is on the other side, more than
    // 45 degrees off the heading and farther from it than this exit.
    if (t >= Factory::kCos120) {
      if (sx != sd && u < Factory::kCos45 && u < w) {
        g->direction = RI::kDirectionAhead;
        g->modifier = 0;
      }
    } else if (sx == sd) {
      // Both exits lie on the same side. If the next one is also within 60 degrees of the heading,
      // "soft" would fit both, so this one becomes a plain turn.
      if (u > Factory::kCos60) g->modifier = 0;
    } else {
      g->modifier = 0;
      // Ahead is used if this exit is within 45 degrees of the heading and the next one is neither
      // that close nor as close as this one. With w = 0.8 and u = 0.3 the result is ahead; with u
      // = 0.75 it stays a plain turn.
      if (!(u > Factory::kCos45 || u >= w) && w > Factory::kCos45) g->direction = RI::kDirectionAhead;
    }
  } else if (soft) {
    // A soft exit on the opposite side is compared with the preceding junction instead of the next
    // exit. It becomes ahead if that junction's outward direction is on the other side, more than
    // 45 degrees off and farther from the heading.
    if (sx != st && t < Factory::kCos45 && t < w) {
      g->direction = RI::kDirectionAhead;
      g->modifier = 0;
    }
  } else if ((left && ccw) || (right && !ccw)) {
    // A sharp turn becomes a plain one when the outward direction at the preceding junction is
    // within 45 degrees of the entry heading.
    if (t > Factory::kCos45) g->modifier = 0;
  }
}

// Sums up the whole roundabout as one go or go-back instruction, from the angle between the
// heading at the entry and the far direction of the exit road. The factory's junction must be the
// one where the route leaves the ring. The pending record is only copied, not changed; the caller
// must check *status before using the result.
RouteInstruction SpecialManeuvers::RoundaboutManeuver(RouteInstructionsFactory* f, const PendingInstruction& entry,
                                                      RouteSegmentIterator segment, ErrorType* status) {
  *status = kErrNone;
  RouteInstruction g = entry.instruction;
  g.action = RI::kActionGo;
  const int32_t object = g.object;
  const Vector2F& e = entry.entryHeading;
  const Vector2F x = f->directions_[f->junction_->successor].far;
  const float w = Dot(e, x);
  const int8_t sx = Factory::GetSide(e, x);
  bool back = false;
  // The exit points forward, so its own side decides. At 10 degrees off (w = 0.98) it is ahead, at
  // 40 degrees (0.77) a soft turn and at 70 degrees (0.34) a plain turn.
  if (w >= 0.0f) {
    if (w >= kCos20) {
      g.direction = RI::kDirectionAhead;
    } else {
      g.direction = Factory::SideDirection(sx);
      if (w > Factory::kCos60) g.modifier = RI::kModifierSoft;
    }
  } else {
    Vector2F in;
    const geometry::Path<int>* from = entry.instruction.fromSegment != nullptr
                                          ? entry.instruction.fromSegment->element.geometry
                                          : nullptr;
    const geometry::Path<int>* here = segment->element.geometry;
    // The exit points backward, where its own direction says little about the side. The line from
    // the entry point to the exit point is used instead: the entry segment ends at the first, the
    // segment before the exit at the second.
    if (from != nullptr && here != nullptr && from->GetPointCount() > 0 && here->GetPointCount() > 0) {
      in = UnitBetween(LastPoint(*from), LastPoint(*here));
    }
    const int8_t si = Factory::GetSide(e, in);
    if (si < 1) {
      // The exit point lies left of or in line with the heading while the road leads off to the
      // right. On a counterclockwise ring that is turning round, not a left turn.
      if (sx >= 1 && object == RI::kObjectRightRoundabout) {
        back = true;
      } else {
        g.direction = RI::kDirectionLeft;
      }
    } else {
      // The mirror case for a clockwise ring.
      if (sx < 0 && object == RI::kObjectLeftRoundabout) {
        back = true;
      } else {
        g.direction = RI::kDirectionRight;
      }
    }
    if (back) {
      g.action = RI::kActionGoBack;
      g.direction = 0;
      g.modifier = 0;
    } else {
      // w is negative here, so this means more than 120 degrees off the heading. At 135 degrees (w
      // = -0.71) the turn is sharp; at 100 degrees (-0.17) it stays plain.
      if (std::fabs(w) >= Factory::kCos60) g.modifier = RI::kModifierSharp;
      // Within 15 degrees of fully backward (w = -0.97 or less), the turn becomes a go-back if the
      // exit point lies on the side the ring's sense leads to: left for a right roundabout, right
      // for a left one.
      if (std::fabs(w) >= Factory::kCos15 &&
          ((object == RI::kObjectRightRoundabout && si < 0) || (object == RI::kObjectLeftRoundabout && si > 0))) {
        g.action = RI::kActionGoBack;
        g.direction = 0;
        g.modifier = 0;
      }
    }
  }
  // A go-back set by the angle test above also gets here, but ImproveRoundaboutInstruction returns
  // at once unless the action is go.
  if (!back) ImproveRoundaboutInstruction(f, &g, e, segment, w, status);
  return g;
}

// Follows a driven roundabout over several calls, one for each junction. Entering stores an entry
// record, each junction inside adds an exit record, and leaving turns the stored records into a go
// (or go-back) and an exit instruction. True means the junction was handled, even if the result is
// only a pending record.
bool SpecialManeuvers::AddRoundaboutInstruction(RouteInstructionsFactory* f, RouteSegmentIterator segment,
                                                RouteSegmentIterator next, ErrorType* status) {
  *status = kErrNone;
  if ((f->detectorMask_ & Factory::kDetectRoundabout) == 0) return false;
  const RouteJunction& j = *f->junction_;
  const RouteJunction::Neighbor* p = j.Predecessor();
  const RouteJunction::Neighbor* s = j.Successor();
  if (p == nullptr || s == nullptr) return false;
  const bool p_ring = IsRoundabout(p);
  const bool s_ring = IsRoundabout(s);
  const int32_t object = p->drivesOnLeft != 0 ? RI::kObjectLeftRoundabout : RI::kObjectRightRoundabout;
  container::List<PendingInstruction>& pending = f->pendingInstructions_;
  if (!p_ring && s_ring) {
    // Leftovers of an earlier maneuver are dropped, so the entry record comes first in the list,
    // where the leaving branch looks for it.
    pending.Clear();
    PendingInstruction record;
    record.instruction = RI(RI::kActionEnter, 0, 0, object);
    record.instruction.fromSegment = segment;
    record.instruction.toSegment = next;
    record.entryHeading = f->directions_[j.predecessor].near;
    *status = f->AddPendingInstruction(record);
    return *status == kErrNone;
  }
  if (p_ring && s_ring) {
    PendingInstruction record;
    record.instruction = RI(RI::kActionExit, 0, 0, object);
    record.instruction.fromSegment = segment;
    record.instruction.toSegment = next;
    // Only the first road that is off the ring and not on the route decides whether this junction
    // counts as an exit. One that cannot be left over does not count.
    for (uint32_t i = 0; i < j.count; ++i) {
      if (i == j.predecessor || i == j.successor || IsRoundabout(&j.neighbors[i])) continue;
      record.hasExit = j.neighbors[i].CanLeave() ? 1 : 0;
      break;
    }
    *status = f->AddPendingInstruction(record);
    return *status == kErrNone;
  }
  if (!p_ring) return false;
  // Leaving the roundabout.
  segment->element.SetTurnNumber(1);
  // The exit taken counts as one, and each passed junction with a usable exit adds one.
  uint32_t total = 1;
  RouteSegmentIterator start = segment;
  // When the records belong to a roundabout, the exit instruction reaches back to the first of
  // them. Otherwise it covers the current segment only.
  if (!pending.IsEmpty() && IsRoundaboutRecord(pending.First()->element) &&
      IsRoundaboutRecord(pending.Last()->element)) {
    for (const PendingInstruction& record : pending) total += record.hasExit != 0 ? 1 : 0;
    uint32_t n = total;
    for (const PendingInstruction& record : pending) {
      // Each segment gets the number of exits from its end up to and including the one taken. The
      // count drops after the store, so an exit at the end of a segment is still included. With
      // hasExit flags 0, 1, 0, 1 the total is 3, the segments get 3, 3, 2, 2, and the last one on
      // the ring keeps its 1.
      record.instruction.fromSegment->element.SetTurnNumber(CappedTurnNumber(n));
      if (record.hasExit != 0) --n;
    }
    start = pending.First()->element.instruction.fromSegment;
  }
  int32_t exit_object = object;
  // A route that starts on the ring has no entry record. It gets only the exit instruction,
  // without a go.
  if (!pending.IsEmpty() && IsEntryRecord(pending.First()->element)) {
    const PendingInstruction entry = pending.First()->element;
    RouteInstruction g = RoundaboutManeuver(f, entry, segment, status);
    if (*status != kErrNone) return false;
    RouteInstruction* added = nullptr;
    *status = f->AddRouteInstruction(g, &added);
    if (*status != kErrNone) return false;
    // Walks back over the segments that carry the new instruction, so the approach to the
    // roundabout shows the full exit count too.
    for (RouteSegmentIterator at = added->fromSegment;
         at != f->routePath_->Zero() && at->element.instruction == added; at = at->prev) {
      at->element.SetTurnNumber(CappedTurnNumber(total));
    }
    // The exit keeps the roundabout kind recorded at the entry, so both instructions name the same
    // one.
    exit_object = entry.instruction.object;
  }
  RouteInstruction exit(RI::kActionExit, 0, 0, exit_object);
  exit.fromSegment = start;
  exit.toSegment = next;
  *status = f->AddRouteInstruction(exit, nullptr);
  if (*status != kErrNone) return false;
  // Cleared only after both instructions were added; an error above returns with the records still
  // in place.
  pending.Clear();
  return true;
}

bool SpecialManeuvers::AddRoundaboutPedestrianInstruction(RouteInstructionsFactory* f, RouteSegmentIterator segment,
                                                          RouteSegmentIterator next, ErrorType* status) {
  *status = kErrNone;
  // Works like AddRoundaboutInstruction, but does not consult the detector mask, stores no records
  // for junctions inside the ring and sets no turn numbers.
  const RouteJunction& j = *f->junction_;
  const RouteJunction::Neighbor* p = j.Predecessor();
  const RouteJunction::Neighbor* s = j.Successor();
  if (p == nullptr || s == nullptr) return false;
  container::List<PendingInstruction>& pending = f->pendingInstructions_;
  if (IsRoundabout(p) && IsRoundabout(s)) return true;
  if (IsRoundabout(p)) {
    RouteSegmentIterator start = segment;
    int32_t object = 0;
    if (!pending.IsEmpty()) {
      if (IsRoundaboutRecord(pending.First()->element) && IsRoundaboutRecord(pending.Last()->element)) {
        start = pending.First()->element.instruction.fromSegment;
      }
      object = pending.First()->element.instruction.object;
      if (IsEntryRecord(pending.First()->element)) {
        const PendingInstruction entry = pending.First()->element;
        RouteInstruction g = RoundaboutManeuver(f, entry, segment, status);
        if (*status != kErrNone) return false;
        *status = f->AddRouteInstruction(g, nullptr);
        if (*status != kErrNone) return false;
        object = g.object;
      }
    } else {
      // Nothing was recorded at an entry, so the sense comes from the exit: a is the heading into
      // the junction, b the road taken. Leaving to the left means the ring was walked clockwise,
      // which is the left roundabout.
      const Vector2F a = Negated(FirstPiece(p->geometry));
      const Vector2F b = FirstPiece(s->geometry);
      object = Factory::GetSide(a, b) < 1 ? RI::kObjectLeftRoundabout : RI::kObjectRightRoundabout;
    }
    // The first pending record may belong to another maneuver, such as a plural junction with its
    // road object. The right roundabout is the fallback then.
    if (object != RI::kObjectLeftRoundabout && object != RI::kObjectRightRoundabout) {
      object = RI::kObjectRightRoundabout;
    }
    RouteInstruction exit(RI::kActionExit, 0, 0, object);
    exit.fromSegment = start;
    exit.toSegment = next;
    *status = f->AddRouteInstruction(exit, nullptr);
    if (*status != kErrNone) return false;
    pending.Clear();
    return true;
  }
  if (!IsRoundabout(s)) return false;
  // Pedestrians may walk either way round: the sense comes from the ring.
  uint32_t r = 0;
  for (uint32_t i = 0; i < j.count; ++i) {
    if (i != j.successor && i != j.predecessor && IsRoundabout(&j.neighbors[i])) {
      r = i;
      break;
    }
  }
  // The ring road taken is compared with the other one at the entry. If it lies left of that road
  // or in line with it, the walk is clockwise.
  const int32_t object = Factory::GetSide(FirstPiece(j.neighbors[r].geometry), FirstPiece(s->geometry)) < 1
                             ? RI::kObjectLeftRoundabout
                             : RI::kObjectRightRoundabout;
  pending.Clear();
  PendingInstruction record;
  record.instruction = RI(RI::kActionEnter, 0, 0, object);
  record.instruction.fromSegment = segment;
  record.instruction.toSegment = next;
  record.entryHeading = f->directions_[j.predecessor].near;
  *status = f->AddPendingInstruction(record);
  return *status == kErrNone;
}

// ---------------------------------------------------------------------------
// Motorways, forks, plural junctions

bool SpecialManeuvers::AddMotorwayInstruction(RouteInstructionsFactory* f, RouteSegmentIterator segment,
                                              RouteSegmentIterator next, ErrorType* status) {
  *status = kErrNone;
  // Handles junctions where the route is on, leaves or joins a motorway. Joining only stores a
  // pending record; the next junction on the motorway decides whether it is announced, replaced by
  // a keep or dropped. A true result can also mean that nothing needs saying.
  if ((f->detectorMask_ & Factory::kDetectMotorway) == 0) return false;
  const RouteJunction& j = *f->junction_;
  const RouteJunction::Neighbor* p = j.Predecessor();
  const RouteJunction::Neighbor* s = j.Successor();
  if (p == nullptr || s == nullptr) return false;
  const bool p_motorway = p->GetFormOfWay() == Factory::kFowMotorway;
  const bool s_motorway = s->GetFormOfWay() == Factory::kFowMotorway;
  const Vector2F& pv = f->directions_[j.predecessor].near;
  const Vector2F& sv = f->directions_[j.successor].near;
  container::List<PendingInstruction>& pending = f->pendingInstructions_;
  if (p_motorway) {
    bool has_candidate = !pending.IsEmpty();
    // Copied before the list is cleared, because the entry may still be announced below. The list
    // is emptied in every case, so an entry gets one chance only.
    const RouteInstruction candidate = has_candidate ? pending.Last()->element.instruction : RouteInstruction();
    pending.Clear();
    const uint32_t fork = ForkKind(*p);
    if (fork == 1) {
      *status = f->AddRouteInstruction(
          f->CreateTurnInstruction(RI::kActionKeep, segment, next, false, RI::kModifierBifurcation), nullptr);
      return *status == kErrNone;
    }
    if (!s_motorway) {
      for (uint32_t i = 0; i < j.count; ++i) {
        if (i == j.predecessor || i == j.successor || !j.neighbors[i].CanLeave()) continue;
        // The first other road that can be taken gives the side: if the route lies to the right of
        // it, this is a right exit.
        const int32_t side = Factory::GetSide(f->directions_[i].near, sv) > 0 ? RI::kDirectionRight
                                                                              : RI::kDirectionLeft;
        RouteInstruction exit(RI::kActionExit, side, 0, RI::kObjectMotorway);
        exit.fromSegment = segment;
        exit.toSegment = next;
        *status = f->AddRouteInstruction(exit, nullptr);
        return *status == kErrNone;
      }
      // No other road can be taken here, so there is no choice to announce.
      return true;
    }
    if (has_candidate && candidate.action == RI::kActionEnter && candidate.object == RI::kObjectMotorway &&
        candidate.toSegment != nullptr && candidate.toSegment != f->routePath_->Zero() &&
        segment->prev != f->routePath_->Zero()) {
      // The distance travelled since the entry, up to this junction. With 1000 at the entry's
      // first motorway segment, 1300 at the previous segment and a current length of 200, this
      // gives 500. Directly after the entry, values of 800, 1000 and 200 give 0.
      const float behind =
          segment->prev->element.distance - candidate.toSegment->element.distance + f->segmentLength_;
      if (behind <= Factory::kMotorwayLookBack) {
        const uint32_t p_lanes = p->extendedEdge != nullptr ? p->extendedEdge->laneCount : 0;
        const uint32_t s_lanes = s->extendedEdge != nullptr ? s->extendedEdge->laneCount : 0;
        // A fork of kind 2 or a loss of lanes, say from 3 to 2, makes keeping to the right road
        // matter more than the entry itself. Otherwise the stored entry is announced. Missing data
        // counts as 0 lanes.
        if (fork == 2 || s_lanes < p_lanes) {
          *status = f->AddRouteInstruction(f->CreateTurnInstruction(RI::kActionKeep, segment, next, false, 0),
                                           nullptr);
        } else {
          *status = f->AddRouteInstruction(candidate, nullptr);
        }
        return *status == kErrNone;
      }
    }
    return true;
  }
  if (!s_motorway) return false;
  for (uint32_t i = 0; i < j.count; ++i) {
    if (i == j.predecessor || i == j.successor) continue;
    const RouteJunction::Neighbor& n = j.neighbors[i];
    // Looks for a motorway that cannot be left over from here, such as the carriageway being
    // joined.
    if (n.GetFormOfWay() != Factory::kFowMotorway || n.CanLeave()) continue;
    int32_t side = 0;
    // The first other road with direction 2 or 3 serves as the reference for the side of the
    // approach road, given by the negated heading. Without one, side stays 0.
    for (uint32_t k = 0; k < j.count; ++k) {
      if (k == j.predecessor || k == j.successor) continue;
      const uint32_t d = j.neighbors[k].GetDirection();
      if (d != 2 && d != 3) continue;
      side = Factory::GetSide(f->directions_[k].near, Negated(pv)) >= 0 ? RI::kDirectionRight : RI::kDirectionLeft;
      break;
    }
    PendingInstruction record;
    record.instruction = RI(RI::kActionEnter, side, 0, RI::kObjectMotorway);
    record.instruction.fromSegment = segment;
    record.instruction.toSegment = next;
    record.entryHeading = pv;
    pending.Clear();
    *status = f->AddPendingInstruction(record);
    return *status == kErrNone;
  }
  // No joining motorway was found. Running onto the motorway within 45 degrees needs no
  // instruction; a sharper turn is reported as not handled.
  return Dot(pv, sv) >= Factory::kCos45;
}

// Looks for a slip road on the current segment, then backward along the route. The distance counts
// from the previous segment and is tested before the road type: with 900 there and a limit of 500,
// a segment at 500 is still checked, one at 400 ends the search.
bool SpecialManeuvers::HasRoadTypeBehind(const RoutePath& route, RouteSegmentIterator segment, float limit) {
  if (segment->element.GetFormOfWay() == Factory::kFowSlipRoad) return true;
  RouteSegmentIterator previous = segment->prev;
  if (previous == route.Zero()) return false;
  const float from = previous->element.distance;
  for (RouteSegmentIterator at = previous; at != route.Zero(); at = at->prev) {
    if (from - at->element.distance >= limit) return false;
    if (at->element.GetFormOfWay() == Factory::kFowSlipRoad) return true;
  }
  return false;
}

// Acts on the fork kind that the map gives the arriving road: kind 1 yields a bifurcation turn,
// kind 2 an exit or a keep.
bool SpecialManeuvers::AddForkInstruction(RouteInstructionsFactory* f, RouteSegmentIterator segment,
                                          RouteSegmentIterator next, ErrorType* status) {
  *status = kErrNone;
  if ((f->detectorMask_ & Factory::kDetectFork) == 0) return false;
  const RouteJunction& j = *f->junction_;
  const RouteJunction::Neighbor* p = j.Predecessor();
  const RouteJunction::Neighbor* s = j.Successor();
  if (p == nullptr || s == nullptr) return false;
  const uint32_t fork = ForkKind(*p);
  const Vector2F& pv = f->directions_[j.predecessor].near;
  const Vector2F& sv = f->directions_[j.successor].near;
  if (fork == 1) {
    if (j.count == 3) {
      // With three roads, two of them on the route, exactly one index is left, so the search ends
      // within the array.
      uint32_t o = 0;
      while (o == j.predecessor || o == j.successor) ++o;
      RouteInstruction go(RI::kActionGo,
                          Factory::GetSide(sv, f->directions_[o].near) < 1 ? RI::kDirectionRight
                                                                           : RI::kDirectionLeft,
                          RI::kModifierBifurcation, 0);
      go.fromSegment = segment;
      go.toSegment = next;
      *status = f->AddRouteInstruction(go, nullptr);
      return *status == kErrNone;
    }
    // With another number of roads, only a route staying within 45 degrees of its heading is
    // described as a fork. Sharper ones are left unhandled.
    if (Dot(pv, sv) > Factory::kCos45) {
      *status = f->AddRouteInstruction(
          f->CreateTurnInstruction(RI::kActionGo, segment, next, false, RI::kModifierBifurcation), nullptr);
      return *status == kErrNone;
    }
    return false;
  }
  if (fork == 2) {
    const uint32_t form = s->GetFormOfWay();
    // The road's form decides first: taking a slip or service road is an exit. Staying on another
    // road is a keep, but only if a slip road was used a short way back.
    if (form == Factory::kFowSlipRoad || form == Factory::kFowService) {
      *status = f->AddRouteInstruction(f->CreateTurnInstruction(RI::kActionExit, segment, next, false, 0), nullptr);
    } else if (HasRoadTypeBehind(*f->routePath_, segment, Factory::kMotorwayLookBack)) {
      *status = f->AddRouteInstruction(f->CreateTurnInstruction(RI::kActionKeep, segment, next, false, 0), nullptr);
    }
    // Also true when neither case applied, so a kind 2 fork can be settled without an instruction.
    return *status == kErrNone;
  }
  return false;
}

// Treats several linked junctions as one turn. The first stores a pending go, those inside may
// adjust its direction, and the one leading out fixes the final turn against the original heading
// and emits it.
bool SpecialManeuvers::AddManeuverPJInstruction(RouteInstructionsFactory* f, RouteSegmentIterator segment,
                                                RouteSegmentIterator next, ErrorType* status) {
  *status = kErrNone;
  if ((f->detectorMask_ & Factory::kDetectManeuverPluralJunction) == 0) return false;
  const RouteJunction& j = *f->junction_;
  const RouteJunction::Neighbor* p = j.Predecessor();
  const RouteJunction::Neighbor* s = j.Successor();
  if (p == nullptr || s == nullptr) return false;
  const Vector2F& pv = f->directions_[j.predecessor].near;
  const Vector2F& sv = f->directions_[j.successor].near;
  container::List<PendingInstruction>& pending = f->pendingInstructions_;
  if (p->GetPluralJunction() == 0) {
    const uint32_t kind = s->GetPluralJunction();
    // Other plural junction values do not start a maneuver.
    if (kind != 2 && kind != 3) return false;
    PendingInstruction record;
    record.instruction = f->CreateTurnInstruction(RI::kActionGo, segment, next, true, 0);
    record.instruction.object = RI::kObjectRoad;
    record.entryHeading = pv;
    pending.Clear();
    *status = f->AddPendingInstruction(record);
    return *status == kErrNone;
  }
  // Already inside the plural junction: only a record stored at its start can be continued,
  // recognised by its road object.
  if (pending.IsEmpty() || pending.Last()->element.instruction.object != RI::kObjectRoad) return false;
  PendingInstruction& record = pending.Last()->element;
  const Vector2F e = record.entryHeading;
  // A reference into the pending list, so changes made here last until the next junction.
  RouteInstruction& g = record.instruction;
  if (s->GetPluralJunction() != 0) {
    // An ahead gets a side as soon as the route bends more than 15 degrees from the heading. A
    // side once set is kept until the route leaves the plural junction.
    if (g.direction == RI::kDirectionAhead && Dot(e, sv) < Factory::kCos15) {
      g.direction = Factory::SideDirection(Factory::GetSide(e, sv));
    }
    return true;
  }
  g.toSegment = next;
  g.modifier = 0;
  const float h = Dot(e, sv);
  const int8_t side = Factory::GetSide(e, sv);
  // The final turn is graded by the angle between the original heading and the road out. At 170
  // degrees (h = -0.98) it is a go-back, at 90 degrees (0) a plain turn, at 30 degrees (0.87) a
  // soft one. At 10 degrees (0.98) it stays ahead, unless a side was set on the way, which gives a
  // soft turn to that side.
  if (h < 0.0f && std::fabs(h) >= Factory::kCos30) {
    g.action = RI::kActionGoBack;
  } else if (h < Factory::kCos45) {
    g.direction = side < 1 ? RI::kDirectionLeft : RI::kDirectionRight;
  } else if (g.direction != RI::kDirectionAhead) {
    g.modifier = RI::kModifierSoft;
  } else if (h < Factory::kCos15) {
    g.direction = Factory::SideDirection(side);
    g.modifier = RI::kModifierSoft;
  }
  const RouteInstruction emitted = g;
  if (f->AddRouteInstruction(emitted, nullptr) == kErrNone) pending.Clear();
  return true;
}

// ---------------------------------------------------------------------------
// Pedestrian turns

bool SpecialManeuvers::AddTurnPedestrianInstruction(RouteInstructionsFactory* f, RouteSegmentIterator segment,
                                                    RouteSegmentIterator next, ErrorType* status) {
  *status = kErrNone;
  // Decides whether a walker needs a turn instruction. It first looks past very short roads to
  // find where the route really leads, then checks the other roads until one could be confused
  // with the route.
  RouteJunction& j = *f->junction_;
  const RouteJunction::Neighbor* p = j.Predecessor();
  const RouteJunction::Neighbor* s = j.Successor();
  if (p == nullptr || s == nullptr) return false;
  // The route follows its street if the continuation of the arriving road is the road it takes.
  const uint8_t c = Factory::FindContinuationRoad(j, j.predecessor);
  bool follows_main = c == j.successor;
  const Vector2F pv = f->directions_[j.predecessor].near;
  uint8_t worst = p->GetFrc() > s->GetFrc() ? p->GetFrc() : s->GetFrc();
  const bool two_way = p->GetDirection() == 3 && s->GetDirection() == 3;
  bool pj = p->GetPluralJunction() != 0 || s->GetPluralJunction() != 0;
  RouteSegmentIterator to = next;
  // A very short road says little about the direction after the turn. The following junctions are
  // loaded and skipped until enough length is covered: with a limit of 15 and lengths 6, 5 and 7,
  // the sum goes 6, 11, 18 and two junctions are skipped.
  if (f->successorLength_ < Factory::kLength15 && to != f->routePath_->Zero()) {
    f->skipCount_ = 0;
    RouteJunction* t = nullptr;
    *status = f->NewTemporaryJunction(&t);
    if (*status != kErrNone) return false;
    float accumulated = f->successorLength_;
    while (to != f->routePath_->Zero() && accumulated < Factory::kLength15) {
      *status = t->Load(f->routePath_, to);
      if (*status != kErrNone) break;
      const RouteJunction::Neighbor* ts = t->Successor();
      if (ts == nullptr || IsRoundabout(ts) || ts->geometry == nullptr) break;
      ++f->skipCount_;
      accumulated += Factory::GetPathLength(*ts->geometry);
      // Overwrites the factory's stored direction of the successor, which is why sv is read only
      // after this loop.
      f->ComputeRoadDirection(*ts->geometry, &f->directions_[j.successor], false, nullptr);
      const uint8_t further = ts->GetFrc();
      // Compares the arriving road with the latest road reached; classes of the short roads in
      // between do not accumulate.
      worst = p->GetFrc() > further ? p->GetFrc() : further;
      if (ts->GetPluralJunction() != 0) pj = true;
      to = to->next;
      const uint8_t tc = Factory::FindContinuationRoad(*t, t->predecessor);
      // One skipped junction where the street continues along another usable road is enough: the
      // route no longer counts as staying on its street.
      if (tc < t->count && tc != t->successor && t->neighbors[tc].CanLeave()) follows_main = false;
    }
    // Deleted before the status check, so the failing path releases it as well.
    delete t;
    if (*status != kErrNone) {
      QELD_ERROR_LINE(*status);
      return false;
    }
  }
  const Vector2F sv = f->directions_[j.successor].near;
  const float d = Dot(pv, sv);
  char message[256];
  const auto trace = [&](const char* text) {
    // text is itself the format string, so each message must contain exactly one conversion, the
    // %u for the junction counter.
    std::snprintf(message, sizeof(message), text, f->junctionCounter_);
    QELD_TRACE(Factory::kTurnChannel, "%s", message);
    if (f->kmlWriter_ != nullptr && debug::DebugTrace::GetInstance()->IsEnabled("ExportTurnInstructionsToKml")) {
      f->ExportTurnInstructionDetectorMsg(0, j.predecessor, message);
    }
  };
  // Straight on along the same street needs no instruction, whatever roads branch off.
  if (follows_main && d >= Factory::kCos15) {
    trace("[%u] SKIPPING INSTRUCTION: Going straight ahead on same street.");
    return false;
  }
  // The road class and two-way rules are left out of the common filter; the class is weighed below
  // instead.
  const uint32_t filter = Factory::kFilterAll & ~(Factory::kFilterFrc | Factory::kFilterBidirectional);
  bool detected = false;
  for (uint32_t b = 0; b < j.count && !detected; ++b) {
    Factory::NeighborContext context{p, s, pv, sv, d, b, f->directions_[b].near, 0.0f, worst, two_way,
                                     follows_main, filter};
    // Set after the context is built, as it depends on the neighbour direction stored there, and
    // before FilterNeighborRoad receives it.
    context.pn = Dot(pv, context.n);
    if (!f->FilterNeighborRoad(context)) continue;
    const RouteJunction::Neighbor& n = j.neighbors[b];
    // Signed, since either class may be larger. Positive means the neighbour has the lower class
    // number: 6 against 3 gives 3 and leads to the last branch, 2 against 5 gives -3 and can rule
    // the neighbour out.
    const int32_t difference = static_cast<int32_t>(worst) - static_cast<int32_t>(n.GetFrc());
    const float e = context.pn;
    const float sn = Dot(sv, context.n);
    if (difference < -2 && (follows_main || d >= Factory::kCos15)) {
      trace("[%u] SKIPPING NEIGHBOR: FRC DIFFERENCE > 2 and Route Keeps Same Street");
    } else if (n.GetPluralJunction() != 0 && !pj) {
      trace("[%u] SKIPPING NEIGHBOR: Neighbour is part of plural junction");
    } else if (d >= Factory::kCos45 && sn < Factory::kCos90) {
      trace("[%u] SKIPPING NEIGHBOR: Route soft turn and dot product between successor and neighbour > 90");
    } else if (difference <= 2) {
      // With similar classes, a bend of more than 15 degrees is enough to need an instruction.
      if (d < Factory::kCos15) {
        trace("[%u] INSTRUCTION DETECTED: Junction with possibilities to turn");
        detected = true;
      } else if (sn < Factory::kCos30) {
        if (e < Factory::kCos60) {
          trace("[%u] SKIPPING NEIGHBOR: Keep ahead but neighbour not close enough");
        } else {
          trace("[%u] INSTRUCTION DETECTED: Keep ahead and neighbour less than turn");
          RouteInstruction keep(RI::kActionKeep, RI::kDirectionAhead, 0, 0);
          keep.fromSegment = segment;
          keep.toSegment = next;
          *status = f->AddRouteInstruction(keep, nullptr);
          return false;
        }
      } else {
        trace("[%u] INSTRUCTION DETECTED: Route ahead and close neighbour");
        detected = true;
      }
    } else {
      trace("[%u] INSTRUCTION DETECTED: Route with worst FRC than neighbour");
      detected = true;
    }
  }
  if (!detected) {
    trace("[%u] SKIPPING INSTRUCTION: all neighbors filtered.");
    return false;
  }
  RouteInstruction go = f->CreateTurnInstruction(RI::kActionGo, segment, next, true, 0);
  // The instruction ends after the skipped short roads, or at the last segment if the look-ahead
  // ran off the end of the route.
  go.toSegment = to != f->routePath_->Zero() ? to : f->routePath_->Last();
  *status = f->AddRouteInstruction(go, nullptr);
  return true;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

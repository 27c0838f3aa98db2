/*
 * Answers questions about a calculated route and cuts off its front. Each segment stores the
 * distance and time at its start, counted from the start of the route, so a segment's own length
 * or time is the difference to the next one, or to the route's total for the last. Instructions
 * and leaf indexes point into the segment list, which is why Cut mends them before it unlinks
 * segments. Zero() is the end of a list and also the answer for "not found". Road properties are
 * not stored here but read again from the map graph.
 */
#include "libqeld/nav/routing/route_path.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/nav/routing/street_names.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

constexpr const char* kTraceChannel = "FindRouteSegment";

void TraceNode(const char* format, const map::NodeId& node) {
  QELD_TRACE(kTraceChannel, format, node.GetNodeIndex(), node.GetLeafId(),
             static_cast<uint32_t>(node.GetMapId()));
}

}  // namespace

RoutePath::RoutePath() : nameIds(kNameIdCapacity, kNameIdCapacity) { Reset(); }

RoutePath::~RoutePath() = default;

ErrorType RoutePath::Construct() {
  ErrorType error_ck = RouteSegmentList::Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = leafIndexes.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = instructions.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // kErrAlreadyExists is accepted because the map may come into being between the test and the
  // call; it then serves this route as well.
  if (!ValidInstructionsMapExists()) {
    error_ck = CreateValidInstructionsMap();
    if (error_ck != kErrNone && error_ck != kErrAlreadyExists) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Leaves the segments, profile, startNode and startPoint alone, so after Clear these last three
// still hold the former route's values until they are set again.
void RoutePath::Reset() {
  weight = 0;
  avoidedWeight = 0;
  settledNodes = 0;
  visitedNodes = 0;
  maxSegmentPoints = 0;
  calculationTime = 0.0;
  length = 0.0f;
  duration = 0.0f;
  startOffset = 0.0f;
  endInsideEdge = false;
  leafIndexes.Clear();
  instructions.Clear();
}

void RoutePath::Clear() {
  RouteSegmentList::Clear();
  Reset();
}

ErrorType RoutePath::AddRouteLeafIndex(const RouteLeafIndex& index) {
  ErrorType error_ck = leafIndexes.PushBack(index);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Expects a real segment; it has no test for null or Zero() as the next methods do. With starts at
// 0, 120 and 300 and a route length of 450, the second segment ends at 300 and is 180 long, the
// last ends at 450 and is 150 long.
float RoutePath::GetSegmentEndDistance(Segment segment) const {
  return segment->next == Zero() ? length : segment->next->element.distance;
}

float RoutePath::GetSegmentLength(Segment segment) const {
  if (segment == nullptr || segment == Zero()) return 0.0f;
  return GetSegmentEndDistance(segment) - segment->element.distance;
}

float RoutePath::GetSegmentTime(Segment segment) const {
  if (segment == nullptr || segment == Zero()) return 0.0f;
  const float end = segment->next == Zero() ? duration : segment->next->element.time;
  return end - segment->element.time;
}

// A time below 1 counts as 1, which avoids a division by zero and keeps very short segments from
// giving huge speeds: length 30 in time 0.5 gives 30, not 60. Pedestrian routes get a constant and
// ignore the time.
float RoutePath::GetSegmentSpeed(Segment segment) const {
  if (segment == nullptr || segment == Zero()) return 0.0f;
  if (profile == kProfilePedestrian) return kPedestrianSpeed;
  float time = GetSegmentTime(segment);
  if (time < 1.0f) time = 1.0f;
  return GetSegmentLength(segment) / time;
}

// A maneuver normally lies where its fromSegment ends. A roundabout exit is placed where its
// toSegment starts instead, and the destination at the end of the route.
float RoutePath::GetInstructionDistance(Instruction instruction) const {
  const RouteInstruction& i = instruction->element;
  if (i.IsDestination()) return length;
  if (i.action == RouteInstruction::kActionExit && i.IsRoundaboutObject()) {
    return i.toSegment->element.distance;
  }
  return GetSegmentEndDistance(i.fromSegment);
}

// Measures from the start of the road after the first maneuver to the end of the road before the
// second: a toSegment starting at 200 and a fromSegment ending at 950 give 750.
float RoutePath::GetDistanceBetweenInstructions(Instruction from, Instruction to) const {
  const RouteInstruction& t = to->element;
  const RouteInstruction& f = from->element;
  const float d_to = t.IsDestination() ? length : GetSegmentEndDistance(t.fromSegment);
  const float d_from = f.IsDestination() ? length : f.toSegment->element.distance;
  return d_to - d_from;
}

// Taken at the start of toSegment. If segments lie between fromSegment and toSegment, their time
// therefore counts towards the time between instructions, while the distance above stops at the
// end of fromSegment.
float RoutePath::GetInstructionTime(Instruction instruction) const {
  const RouteInstruction& i = instruction->element;
  return i.IsDestination() ? duration : i.toSegment->element.time;
}

float RoutePath::GetTimeBetweenInstructions(Instruction from, Instruction to) const {
  return GetInstructionTime(to) - GetInstructionTime(from);
}

// Finds the first instruction whose toSegment starts at or after `d`. With toSegments at 100, 400
// and 900 and the last fromSegment at 700, 250 gives index 1, and 750 goes straight to the last,
// index 2. Beyond the route's length, or without instructions, the result is Zero() with index 0,
// so the index alone does not tell a miss from the first instruction.
RoutePath::Instruction RoutePath::FindInstructionAtDistance(float d, uint32_t* index) const {
  uint32_t found = 0;
  Instruction result = instructions.Zero();
  if (d > length || instructions.IsEmpty()) {
    found = 0;
  } else if (d > instructions.Last()->element.fromSegment->element.distance) {
    result = instructions.Last();
    found = instructions.Count() - 1;
  } else {
    found = 0;
    Instruction i = instructions.First();
    while (i != instructions.Zero() && i->element.toSegment->element.distance < d) {
      i = i->next;
      ++found;
    }
    result = i;
  }
  if (index != nullptr) *index = found;
  return result;
}

// The edge number is counted at node `a` in both cases: driven from a to b it is the number by
// which `y` starts, driven from b to a the number by which `y` ends.
bool RoutePath::PairMatches(Segment x, Segment y, const map::NodeId& a, const map::NodeId& b,
                            uint8_t edge, bool forward, bool backward) {
  const RouteSegment& sx = x->element;
  const RouteSegment& sy = y->element;
  if (forward && sx.endNode == a && sy.endNode == b && sy.GetStartEdgeNumber() == edge) return true;
  return backward && sx.endNode == b && sy.endNode == a && sy.GetEndEdgeNumber() == edge;
}

// Finds the segment that drives edge number `edge` of node `a`, whose other end is `b`. 'F'
// accepts driving from a to b, 'T' from b to a, 'B' either. The start node is no segment's end
// node, so edges touching it cannot show up as a pair of segments and are handled separately
// before the pair search.
RoutePath::Segment RoutePath::FindRouteSegment(const map::NodeId& a, const map::NodeId& b,
                                               uint8_t edge, char direction) const {
  QELD_TRACE(kTraceChannel, "Search [(%u,%u,%u),(%u,%u,%u),%c]", a.GetNodeIndex(), a.GetLeafId(),
             static_cast<uint32_t>(a.GetMapId()), b.GetNodeIndex(), b.GetLeafId(),
             static_cast<uint32_t>(b.GetMapId()), static_cast<char>(edge));
  const bool forward = direction == 'F' || direction == 'B';
  const bool backward = direction == 'T' || direction == 'B';
  if (IsEmpty()) {
    QELD_TRACE(kTraceChannel, "! not found !");
    return Zero();
  }
  const Segment first = First();
  const map::NodeId& start = startNode;
  // Asked once: the walk below must not pay for a disabled channel per step.
  static debug::TraceChannelCache trace_cache;
  const bool tracing = debug::DebugTrace::GetInstance()->IsEnabled(kTraceChannel, &trace_cache);
  if (tracing) TraceNode("\t+trying (%u,%u,%u)", start);
  Segment x = Zero();
  if (start == a) {
    x = first;
  } else {
    for (Segment s = first; s != Zero(); s = s->next) {
      if (tracing) TraceNode("\t+trying (%u,%u,%u)", s->element.endNode);
      if (s->element.endNode == a) {
        x = s;
        break;
      }
    }
  }
  // Node `a` is nowhere on the route. The first segment still answers when `b` is one of its two
  // nodes; the edge number is not compared here.
  if (x == Zero()) {
    if (b == start || b == first->element.endNode) {
      QELD_TRACE(kTraceChannel, "* found *");
      return first;
    }
    QELD_TRACE(kTraceChannel, "! not found !");
    return Zero();
  }
  if (x == first) {
    const RouteSegment& f = first->element;
    if (start == a) {
      // A first segment that ends elsewhere than `b` is accepted without comparing edge numbers.
      // One that ends at `b` must also leave by the right edge, since two edges may join the same
      // two nodes; if it does not, the pair search goes on.
      if (!(f.endNode == b) || (forward && f.GetStartEdgeNumber() == edge)) {
        QELD_TRACE(kTraceChannel, "* found *");
        return first;
      }
    } else if (!(start == b)) {
      // The edge leaves the first segment's end: the second segment drives
      // it when the pair matches; else the first segment runs part of it
      // from a start inside the edge.
      if (first->next != Zero() && PairMatches(first, first->next, a, b, edge, forward, backward)) {
        QELD_TRACE(kTraceChannel, "* found *");
        return first->next;
      }
      QELD_TRACE(kTraceChannel, "??? * found * ???");
      return first;
    } else if (backward && f.GetEndEdgeNumber() == edge) {
      // Here the route starts at `b` and its first segment ends at `a`, so that segment itself
      // drives the edge backward.
      QELD_TRACE(kTraceChannel, "* found *");
      return first;
    }
  }
  // Every consecutive pair in driving order, the first match wins. Pairs
  // before X's own cannot match: a forward pair starts at a segment ending
  // at A, a backward pair ends at one, and X is the first of those unless
  // the route starts at A.
  const Segment pairs = x == first ? first : x->prev;
  for (Segment s = pairs; s != Zero() && s->next != Zero(); s = s->next) {
    if (PairMatches(s, s->next, a, b, edge, forward, backward)) {
      QELD_TRACE(kTraceChannel, "* found *");
      return s->next;
    }
  }
  QELD_TRACE(kTraceChannel, "! not found !");
  return Zero();
}

ErrorType RoutePath::GetRouteInstructionDestinationStreetName(Instruction instruction,
                                                              libutils::VornString<>* out) const {
  ErrorType error_ck = instruction->element.GetDestinationStreetName(out, *this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

namespace {

// Base graph and extended data.
constexpr uint8_t kRoadPropertyLoadFlags = 9;

}  // namespace

// `weight` and `speed_limit` may be null, `name` may not. `name` is emptied once the segment is
// accepted, and a road without name ids succeeds with it still empty.
ErrorType RoutePath::GetRouteSegmentRoadProperties(Segment segment, libutils::VornString<>* name,
                                                   float* weight, float* speed_limit) const {
  if (segment == nullptr || segment == Zero()) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  name->Clear();
  const RouteSegment& s = segment->element;
  map::NodeId node = s.endNode;
  uint8_t number = s.GetEndEdgeNumber();
  // An edge number only makes sense together with its node. If the end node is not valid, the
  // start node is used and the number must change with it.
  if (!node.IsValid()) {
    node = segment->prev == Zero() ? startNode : segment->prev->element.endNode;
    number = s.GetStartEdgeNumber();
  }
  map::graph::SmartEdgeIterator edges;
  ErrorType error_ck = edges.Construct();
  if (error_ck == kErrNone) {
    error_ck = edges.Prepare(node, static_cast<map::graph::Profile>(profile), kRoadPropertyLoadFlags,
                             false);
  }
  if (error_ck == kErrNone) error_ck = edges.Begin(0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const map::graph::Edge* edge = nullptr;
  // Numbers count from 0, so number 2 takes three calls of Next. The graph is asked for only after
  // the last one, because it has to be the graph of the edge just returned.
  for (uint32_t count = 0; count <= number; ++count) {
    if (!edges.HasNext()) {
      QELD_ERROR_LINE(kErrNotFound);
      return kErrNotFound;
    }
    edges.Next(&edge);
  }
  map::graph::LeafGraph* graph =
      edges.GetLastHandle() != nullptr ? edges.GetLastHandle()->GetCurrentGraph() : nullptr;
  if (edge == nullptr || graph == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // Without the extended record there is no speed limit to give: refused
  // before anything is written.
  const map::graph::ExtendedEdge* extended = graph->GetExtendedEdge(edge);
  if (extended == nullptr) {
    QELD_ERROR_LINE(kErrNoGeometryForEdge);
    return kErrNoGeometryForEdge;
  }
  container::List<uint32_t> ids;
  error_ck = ids.Construct();
  if (error_ck == kErrNone) error_ck = graph->GetEdgeStreetNameIds(edge, &ids);
  if (error_ck == kErrNone && !ids.IsEmpty()) {
    error_ck = ReadPrimaryStreetName(graph->GetMapFile(), ids, name);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Stored in hundredths: 5000 becomes 50.0.
  if (weight != nullptr) *weight = static_cast<float>(edge->auxWeight) * 0.01f;
  if (speed_limit != nullptr) {
    // The extended record has one value per direction of the edge, so the way the segment drives
    // it picks the value.
    const uint16_t value = s.IsAgainstEdge() ? extended->backwardValue : extended->forwardValue;
    *speed_limit = static_cast<float>(value) * 0.01f;
  }
  return kErrNone;
}

// Removes everything up to and including `segment` and makes the next one, `q`, the start. With
// segments at 0, 100, 250 and 400 and a length of 600, cutting at the second leaves starts 0 and
// 150 and a length of 350. The order matters: marks first, then the instructions and leaf chains
// that read them through their pointers, and only then the unlinking.
ErrorType RoutePath::Cut(Segment segment) {
  if (segment == nullptr || segment == Zero()) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  Segment q = segment->next;
  // Nothing would remain after the last segment, so the whole route is cleared, instructions and
  // leaf indexes included.
  if (q == Zero()) {
    Clear();
    return kErrNone;
  }
  // Copied by value, because the loop that shifts the remaining segments also sets q's own
  // distance and time to zero.
  const float a = q->element.distance;
  const float b = q->element.time;
  // Decided by position, not by distance: a segment goes when it lies at or
  // before the cut, whatever its length (zero-length segments included).
  for (Segment s = First(); s != q; s = s->next) s->element.flags |= RouteSegment::kCutMark;
  auto goes = [](Segment s) { return (s->element.flags & RouteSegment::kCutMark) != 0; };

  // Instructions whose maneuver lies at or before Q.
  while (!instructions.IsEmpty()) {
    // Stops at the first instruction that stays, so this relies on the instructions being in
    // driving order. One without a toSegment is kept.
    Instruction first = instructions.First();
    Segment to = first->element.toSegment;
    if (to == nullptr || to == Zero() || !(to == q || goes(to))) break;
    // A segment that stays may still point back at this instruction; the pointer is cleared before
    // the instruction goes, but only if it is this one.
    Segment from = first->element.fromSegment;
    if (from != nullptr && from != Zero() && !goes(from) &&
        from->element.instruction == &first->element) {
      from->element.instruction = nullptr;
    }
    instructions.Unlink(first);
  }
  // The road leading to the first kept maneuver may have begun in the removed part; it now begins
  // at `q`.
  if (!instructions.IsEmpty()) {
    RouteInstruction& kept = instructions.First()->element;
    if (kept.fromSegment != nullptr && kept.fromSegment != Zero() && goes(kept.fromSegment)) {
      kept.fromSegment = q;
    }
  }

  // Leaf index chains: kept whole, dropped, or cut after the removed part.
  for (LeafIndexList::Node* node = leafIndexes.First(); node != leafIndexes.Zero();) {
    // Read before the node may be unlinked.
    LeafIndexList::Node* next = node->next;
    RouteLeafIndex& index = node->element;
    // A chain runs in driving order, so its two ends decide: if the first segment stays the chain
    // is untouched, if the last goes the whole entry is dropped, and otherwise the cut runs
    // through it.
    const bool first_goes = index.first != nullptr && (index.first->flags & RouteSegment::kCutMark);
    const bool last_goes = index.last != nullptr && (index.last->flags & RouteSegment::kCutMark);
    if (!first_goes) {
      // Unchanged.
    } else if (last_goes) {
      leafIndexes.Unlink(node);
    } else {
      RouteSegment* s = index.first;
      while (s != nullptr && (s->flags & RouteSegment::kCutMark)) s = s->nextInLeaf;
      // Chain s1, s2, s3 with s1 cut now begins at s2. A bounding box cannot be shrunk by taking a
      // segment out, so it is emptied and built again from the segments left.
      index.first = s;
      index.bounds = math::Aabb2D<int32_t>();
      for (; s != nullptr; s = s->nextInLeaf) index.AddSegment(*s);
    }
    node = next;
  }

  // Must be read before the next loop, which unlinks `segment` itself.
  startNode = segment->element.endNode;
  while (First() != q) Unlink(First());
  for (Segment s = First(); s != Zero(); s = s->next) {
    s->element.distance -= a;
    s->element.time -= b;
  }
  length -= a;
  duration -= b;
  const geometry::Path<int>* geometry = q->element.geometry;
  // The polyline of `q` begins at the new start, hence the zero offset. Without geometry,
  // startPoint and startOffset keep their values.
  if (geometry != nullptr && geometry->GetPointCount() > 0) {
    startPoint.x = geometry->GetPoint(0).x;
    startPoint.y = geometry->GetPoint(0).y;
    startOffset = 0.0f;
  }
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

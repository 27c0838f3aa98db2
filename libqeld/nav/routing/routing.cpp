/*
 * Prepares route requests and works out the simplest route, one that stays on a single edge. A
 * prepare call turns origin and destination into waypoints, creates an empty solution and stores
 * the flags and offsets that its kind of request needs; prepared_ becomes 1 only once all its
 * steps have succeeded. The same-street calculation reads start_, end_, profile_ and solution_
 * without checking them, so a successful prepare that snapped both ends to one edge has to come
 * first.
 */
#include "libqeld/nav/routing/routing.h"

#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/location_data.h"
#include "libqeld/nav/road_interpolation.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

constexpr uint32_t kNoNode = map::NodeId::kInvalidNodeIndex;

}  // namespace

// The null solution makes the delete in the first NewSolution call harmless.
Routing::Routing()
    : profile_(0),
      estimate_(0.0f),
      solution_(nullptr),
      prepared_(0),
      alternatives_(0),
      startOffsets_{0.0f, 0.0f},
      endOffsets_{0.0f, 0.0f},
      avoidFlags_(0),
      testMode_(0) {}

Routing::~Routing() {
  delete solution_;
  solution_ = nullptr;
}

ErrorType Routing::Construct() {
  const ErrorType error_ck = Worker::Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Both the id and the source node have to agree, and a waypoint without an edge matches nothing.
bool Routing::SameEdge(const map::SnapCandidate& a, const map::SnapCandidate& b) {
  return a.edge.Get() != nullptr && b.edge.Get() != nullptr && a.edge->id == b.edge->id &&
         a.edge->source == b.edge->source;
}

ErrorType Routing::SnapWaypoint(const SupplierPosition& point, int32_t profile, ErrorType not_found,
                                map::SnapCandidate* out) {
  map::LeafGraphManager* manager = map::LeafGraphManager::GetInstance();
  if (manager == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  map::units::Point2D at;
  at.x = point.x;
  at.y = point.y;
  using map::geometry::edges::Traffic;
  // Pedestrians and vehicles snap only to candidates found for their kind of traffic. An unknown
  // profile is not refused here; CheckRequest does that afterwards.
  const Traffic traffic = profile == 3                  ? Traffic::kWalkers
                          : profile == 1 || profile == 2 ? Traffic::kVehicles
                                                         : Traffic::kAny;
  // The far radius is tried only when the near one finds nothing, so a close road wins over a
  // distant one. A real error ends the search at once; not_found lets the caller say which end of
  // the route failed. The radius is converted at the point's latitude because the size of a map
  // unit on the ground depends on it.
  for (uint32_t metres : {kSnapRadiusNear, kSnapRadiusFar}) {
    const uint32_t radius = map::units::MetersToUnitsAtLatitude(&metres, &at.y);
    const uint32_t capacity = 1;
    uint32_t count = 0;
    const ErrorType error_ck = manager->GetMapManager()->FindSnapCandidatesWithoutNames(
        at, &radius, &kSnapLevelMask, out, &capacity, &count, traffic);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (count > 0 && out->edge.Get() != nullptr) return kErrNone;
  }
  QELD_ERROR_LINE_AT_IN(not_found, __LINE__, "Prepare");
  return not_found;
}

// Splits the edge at the snapped point: on an edge 100 m long with the point 30 m along it, the
// results are 30 and 70. The waypoint must have an edge, and the output is written only on
// success.
ErrorType Routing::EdgeOffsets(const map::SnapCandidate& waypoint, float out[2]) {
  const map::geometry::edges::Edge& edge = *waypoint.edge;
  RoadInterpolation road;
  ErrorType error_ck = road.Construct(edge.GetPointCount());
  if (error_ck == kErrNone) error_ck = road.AddPath(edge, false);
  float distance = 0.0f;
  if (error_ck == kErrNone) error_ck = road.DistanceTo(waypoint.snapPoint.x, waypoint.snapPoint.y, &distance);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const uint32_t n = road.GetPointCount();
  const float length = n == 0 ? 0.0f : road.GetControlPointDistance(n - 1);
  out[0] = distance;
  out[1] = length - distance;
  return kErrNone;
}

// Tests run from connection to closeness to profile, and the first failure decides the code. The
// kilometres are written only on success.
ErrorType Routing::CheckRequest(bool same_edge_test, float* kilometres) {
  map::LeafGraphManager* manager = map::LeafGraphManager::GetInstance();
  if (manager == nullptr || !manager->AreMapsConnected(start_.mapId, end_.mapId)) {
    return kErrRoutingWaypointsNotConnected;
  }
  const float d = CalculateGreatCircleDistance(start_.snapPoint.x, start_.snapPoint.y, end_.snapPoint.x,
                                               end_.snapPoint.y);
  // Kilometres become centimetres, so the limit of 2000 below is 20 m. That test has to come
  // before the division for profile 1, after which the estimate is a time: 10 km is 1000000 cm,
  // and divided by 22.222223 m/s gives about 45000 hundredths of a second, or 450 s.
  estimate_ = d * 100000.0f;
  if (same_edge_test && estimate_ < 2000.0f && start_.edge.Get() != nullptr && end_.edge.Get() != nullptr &&
      start_.edge->id == end_.edge->id) {
    return kErrRoutingEndpointsTooClose;
  }
  if (profile_ == 1) estimate_ = estimate_ / 22.222223f;
  if (profile_ < 1 || profile_ > 3) return kErrRoutingInvalidProfile;
  *kilometres = d;
  return kErrNone;
}

ErrorType Routing::NewSolution(uint32_t capacity, const char* function) {
  // The previous solution goes before the new one exists, so pointers into it must no longer be
  // used once a new request is prepared.
  delete solution_;
  solution_ = new Solution();
  if (solution_ == nullptr) {
    QELD_ERROR_LINE_AT_IN(kErrNoMemory, __LINE__, function);
    return kErrNoMemory;
  }
  const ErrorType error_ck = solution_->Construct(&capacity);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, function);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Routing::Prepare(ItinerarySupplierInterface* itinerary, LocationDataSupplierInterface* location,
                           const uint32_t* alternatives) {
  if (!IsIdle()) return kErrRoutingNotReady;
  // Cleared first, so that any early return below leaves the request unprepared.
  prepared_ = 0;
  start_.Reset();
  end_.Reset();
  ErrorType error_ck = kErrNone;
  SupplierPosition origin;
  SupplierPosition destination;
  if (location != nullptr) {
    bool forward = true;
    error_ck = location->GetActiveSnappedRoad(&start_, &forward);
    // Having no active road is reported as a bad start point, while other errors pass through
    // unchanged.
    if (error_ck == kErrNotFound) return kErrRoutingInvalidStartPoint;
    if (error_ck != kErrNone) return error_ck;
  } else {
    error_ck = itinerary->GetOrigin(&origin);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  error_ck = itinerary->GetDestination(&destination);
  // The profile has to be known before snapping, because it selects the kind of traffic.
  if (error_ck == kErrNone) error_ck = itinerary->GetProfile(&profile_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A start that came with its edge from the location supplier is not snapped a second time.
  if (start_.edge.Get() == nullptr) {
    error_ck = SnapWaypoint(origin, profile_, kErrRoutingInvalidStartPoint, &start_);
    if (error_ck != kErrNone) return error_ck;
  }
  error_ck = SnapWaypoint(destination, profile_, kErrRoutingInvalidEndPoint, &end_);
  if (error_ck != kErrNone) return error_ck;
  // Two points on one edge are refused here however far apart they are; PrepareSameEdge accepts
  // them.
  if (SameEdge(start_, end_)) return kErrRoutingEndpointsTooClose;
  float d = 0.0f;
  error_ck = CheckRequest(true, &d);
  if (error_ck != kErrNone) return error_ck;
  // Alternatives are offered only below the distance limit. The solution needs one place more than
  // that for the main route: 2 alternatives make a capacity of 3, and a long route gets 1.
  alternatives_ = d < kAlternativesLimitKm ? *alternatives : 0;
  if (d < kImmediateProgressKm) {
    SelectImmediateProgress();
  } else {
    SelectThrottledProgress();
  }
  error_ck = NewSolution(alternatives_ + 1, "Prepare");
  if (error_ck != kErrNone) return error_ck;
  error_ck = EdgeOffsets(start_, startOffsets_);
  if (error_ck == kErrNone) error_ck = EdgeOffsets(end_, endOffsets_);
  if (error_ck == kErrNone) error_ck = itinerary->GetAvoidFlags(&avoidFlags_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  testMode_ = itinerary->IsTestMode() ? 1 : 0;
  prepared_ = 1;
  return kErrNone;
}

ErrorType Routing::PrepareTest(ItinerarySupplierInterface* itinerary, const map::NodeId* start,
                               const map::NodeId* end) {
  if (!IsIdle()) return kErrRoutingNotReady;
  prepared_ = 0;
  SupplierPosition origin;
  SupplierPosition destination;
  ErrorType error_ck = itinerary->GetOrigin(&origin);
  if (error_ck == kErrNone) error_ck = itinerary->GetDestination(&destination);
  if (error_ck == kErrNone) error_ck = itinerary->GetProfile(&profile_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  start_.Reset();
  end_.Reset();
  // The positions are taken over without snapping. They serve the distance estimate, and the map
  // ids from the given nodes serve the connection test.
  start_.snapPoint.x = origin.x;
  start_.snapPoint.y = origin.y;
  end_.snapPoint.x = destination.x;
  end_.snapPoint.y = destination.y;
  start_.mapId = start->GetMapId();
  end_.mapId = end->GetMapId();
  for (int i = 0; i < 2; ++i) {
    map::SnapCandidate& waypoint = i == 0 ? start_ : end_;
    map::geometry::edges::Edge* edge = new map::geometry::edges::Edge();
    if (edge == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    edge->source = i == 0 ? *start : *end;
    edge->target = edge->source;
    edge->id = 0;
    error_ck = waypoint.edge.Reset(edge);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  float d = 0.0f;
  // The closeness test is off because both edges carry id 0 and would count as the same edge.
  error_ck = CheckRequest(false, &d);
  if (error_ck != kErrNone) return error_ck;
  alternatives_ = 0;
  error_ck = NewSolution(1, "PrepareTest");
  if (error_ck != kErrNone) return error_ck;
  error_ck = itinerary->GetAvoidFlags(&avoidFlags_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  testMode_ = itinerary->IsTestMode() ? 1 : 0;
  prepared_ = 1;
  return kErrNone;
}

// Runs as a chain in which the first failure skips the remaining steps and is returned. It makes
// neither the same-edge test nor those of CheckRequest, and the solution has room for one route.
ErrorType Routing::PrepareSameEdge(ItinerarySupplierInterface* itinerary) {
  SupplierPosition origin{};
  SupplierPosition destination{};
  ErrorType error_ck = itinerary->GetOrigin(&origin);
  if (error_ck == kErrNone) error_ck = itinerary->GetDestination(&destination);
  if (error_ck == kErrNone) error_ck = itinerary->GetProfile(&profile_);
  if (error_ck == kErrNone) error_ck = SnapWaypoint(origin, profile_, kErrRoutingInvalidStartPoint, &start_);
  if (error_ck == kErrNone) error_ck = SnapWaypoint(destination, profile_, kErrRoutingInvalidEndPoint, &end_);
  if (error_ck == kErrNone) error_ck = NewSolution(1, "PrepareSameEdge");
  if (error_ck == kErrNone) error_ck = EdgeOffsets(start_, startOffsets_);
  if (error_ck == kErrNone) error_ck = EdgeOffsets(end_, endOffsets_);
  prepared_ = error_ck == kErrNone ? 1 : 0;
  return error_ck;
}

// Both points are measured along the start's edge, so the end must have been snapped to that same
// edge.
ErrorType Routing::CalculateSameStreetRoute() {
  const map::geometry::edges::Edge& edge = *start_.edge;
  RoadInterpolation road;
  ErrorType error_ck = road.Construct(edge.GetPointCount());
  if (error_ck == kErrNone) error_ck = road.AddPath(edge, false);
  float d_start = 0.0f;
  float d_end = 0.0f;
  if (error_ck == kErrNone) error_ck = road.DistanceTo(start_.snapPoint.x, start_.snapPoint.y, &d_start);
  if (error_ck == kErrNone) error_ck = road.DistanceTo(end_.snapPoint.x, end_.snapPoint.y, &d_end);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const char direction = static_cast<char>(edge.type.direction);
  // A road open only in direction 'F' cannot be driven towards smaller distances, nor one in
  // direction 'T' towards larger ones: with 'F', a start at 80 m and an end at 30 m give no route.
  if ((d_start < d_end && direction == 'T') || (d_start > d_end && direction == 'F')) {
    return kErrRoutingNoRouteFound;
  }
  map::graph::SmartEdgeIterator it;
  error_ck = it.Construct();
  if (error_ck == kErrNone) {
    error_ck = it.Prepare(edge.source, static_cast<map::graph::Profile>(profile_), map::graph::LeafGraph::kBaseGraph,
                          false);
  }
  if (error_ck == kErrNone) error_ck = it.Begin(0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The low byte of the edge id is the edge's position among the edges of its source node, so the
  // record is found by counting. A node with too few edges ends in kErrNotFound.
  const uint32_t wanted = static_cast<uint32_t>(edge.id & 0xFFu);
  const map::graph::Edge* record = nullptr;
  for (uint32_t count = 0; it.HasNext(); ++count) {
    const map::graph::Edge* next = nullptr;
    it.Next(&next);
    if (count == wanted) {
      record = next;
      break;
    }
  }
  if (record == nullptr) return kErrNotFound;
  // The number of the same edge as seen from its target node; 0xFF remains when the target has no
  // node index.
  uint16_t back = 0xFF;
  if (record->target.GetNodeIndex() != kNoNode) {
    error_ck = it.GetInfoFromEdgeTarget(record, &back, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  RoutePath* path = new RoutePath();
  if (path == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = path->Construct();
  RouteSegment segment;
  // Each edge number belongs to the node at that end of the segment. Driven against the edge, the
  // segment ends at the source, where the edge has the number wanted, and starts at the target,
  // where it has the number back; driven forward, the two change places.
  if (d_end <= d_start) {
    segment.endNode = edge.source;
    path->startNode = edge.target;
    segment.SetEndEdgeNumber(static_cast<uint8_t>(wanted));
    segment.SetStartEdgeNumber(static_cast<uint8_t>(back));
    segment.SetFlag(RouteSegment::kAgainstEdge, true);
  } else {
    segment.endNode = edge.target;
    path->startNode = edge.source;
    segment.SetEndEdgeNumber(static_cast<uint8_t>(back));
    segment.SetStartEdgeNumber(static_cast<uint8_t>(wanted));
  }
  // Copying the segment into the list loses nothing, as it has no geometry yet. Its distance and
  // time stay 0, which is right for the first segment of a route.
  if (error_ck == kErrNone) error_ck = path->PushBack(segment);
  if (error_ck != kErrNone) {
    delete path;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const uint32_t n = road.GetPointCount();
  const float length = n < 2 ? 0.0f : road.GetControlPointDistance(n - 1);
  // A degenerate edge (no length) costs nothing rather than dividing by 0.
  const float covered = d_start > d_end ? d_start - d_end : d_end - d_start;
  // The edge's weight is shared out by the part driven: a weight of 500 on a 100 m edge with 40 m
  // covered gives 200.
  path->weight = length > 0.0f ? SaturatingTruncate<uint32_t>(static_cast<float>(record->weight) * covered / length)
                               : 0u;
  path->profile = profile_;
  path->startPoint.x = start_.snapPoint.x;
  path->startPoint.y = start_.snapPoint.y;
  path->endPoint.x = end_.snapPoint.x;
  path->endPoint.y = end_.snapPoint.y;
  // The one segment drives towards its end node and stops short of it.
  path->endInsideEdge = (d_end <= d_start ? d_end : length - d_end) > kAtNodeDistance;
  // No search runs here, so the counters get fixed values.
  path->settledNodes = 2;
  path->visitedNodes = 2;
  path->searchFlag = avoidFlags_;
  // Nothing is left to wait for, so progress goes from 0 to 1 in one step.
  SetProgressPhase(1, 1, 1.0f, "");
  ReportProgress(0.0f);
  ReportProgress(1.0f);
  // Until this succeeds the path belongs to this method, which deletes it on failure; afterwards
  // the solution holds it.
  error_ck = solution_->AddRoutePath(path);
  if (error_ck != kErrNone) {
    delete path;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

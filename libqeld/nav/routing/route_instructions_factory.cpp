/*
 * Walks a found route segment by segment and turns it into guidance: geometry, running distance
 * and time, lanes, street names, and the instructions that the detectors find at the junctions.
 * For each segment the shared junction_ is loaded first, and the later steps read the roads in and
 * out from it, so a step must not reload it midway. After the walk the start is cut, totals are
 * written, a patch is joined to the old route and the leaf chains are rebuilt. The order of use is
 * Construct, Prepare, then one run, since a run frees its working buffers.
 */
#include "libqeld/nav/routing/route_instructions_factory.h"

#include <cmath>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/geometry/header.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/nav/road_interpolation.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

// The largest number of edges at one node over the registry's road maps.
uint32_t RegistryMaxNodeEdgeCount() {
  // Finds the size the working arrays need for the busiest node. The registry stays locked during
  // the walk; a layer may be missing or have no geometry header, and then adds nothing. Without a
  // manager the answer is 0.
  map::LeafGraphManager* manager = map::LeafGraphManager::GetInstance();
  if (manager == nullptr) return 0;
  map::LeafGraphManager::Registry* registry = manager->GetMapManager();
  uint32_t largest = 0;
  registry->Lock();
  for (map::MapFile* file : registry->GetMapFiles()) {
    for (map::RoadMapLayer* layer : {file->GetComplexLayer(), file->GetSimplexLayer()}) {
      if (layer == nullptr || layer->GetGeometryHeader() == nullptr) continue;
      const uint32_t value = layer->GetGeometryHeader()->maxNodeEdgeCount;
      if (value > largest) largest = value;
    }
  }
  registry->Unlock();
  return largest;
}

}  // namespace

const float RouteInstructionsFactory::kCos5 = std::cos(5.0f * kDegrees);
const float RouteInstructionsFactory::kCos15 = std::cos(15.0f * kDegrees);
const float RouteInstructionsFactory::kCos30 = std::cos(30.0f * kDegrees);
const float RouteInstructionsFactory::kCos45 = std::cos(45.0f * kDegrees);
const float RouteInstructionsFactory::kCos60 = std::cos(60.0f * kDegrees);
const float RouteInstructionsFactory::kCos90 = std::cos(90.0f * kDegrees);
const float RouteInstructionsFactory::kCos120 = std::cos(120.0f * kDegrees);

// The default detectors find nothing. The contract for the whole family is: true ends the chain
// for this junction, false with kErrNone passes it to the next detector, and a status other than
// kErrNone ends the walk whatever is returned.
bool SpecialManeuverDetectors::AddRoundaboutInstruction(RouteInstructionsFactory*, RouteSegmentIterator,
                                                        RouteSegmentIterator, ErrorType* status) {
  *status = kErrNone;
  return false;
}
bool SpecialManeuverDetectors::AddMotorwayInstruction(RouteInstructionsFactory*, RouteSegmentIterator,
                                                      RouteSegmentIterator, ErrorType* status) {
  *status = kErrNone;
  return false;
}
bool SpecialManeuverDetectors::AddForkInstruction(RouteInstructionsFactory*, RouteSegmentIterator,
                                                  RouteSegmentIterator, ErrorType* status) {
  *status = kErrNone;
  return false;
}
bool SpecialManeuverDetectors::AddManeuverPJInstruction(RouteInstructionsFactory*, RouteSegmentIterator,
                                                        RouteSegmentIterator, ErrorType* status) {
  *status = kErrNone;
  return false;
}
bool SpecialManeuverDetectors::AddLaneInfoInstruction(RouteInstructionsFactory*, RouteSegmentIterator,
                                                      RouteSegmentIterator, ErrorType* status) {
  *status = kErrNone;
  return false;
}
bool SpecialManeuverDetectors::AddRoundaboutPedestrianInstruction(RouteInstructionsFactory*, RouteSegmentIterator,
                                                                  RouteSegmentIterator, ErrorType* status) {
  *status = kErrNone;
  return false;
}
bool SpecialManeuverDetectors::AddTurnPedestrianInstruction(RouteInstructionsFactory*, RouteSegmentIterator,
                                                            RouteSegmentIterator, ErrorType* status) {
  *status = kErrNone;
  return false;
}
ErrorType SpecialManeuverDetectors::ActivateLanes(RouteInstructionsFactory*, RouteSegmentIterator,
                                                  const NeighborPath&) {
  return kErrNone;
}
ErrorType SpecialManeuverDetectors::UpdateLastRouteInstructionLaneInfo(RouteInstructionsFactory*,
                                                                       RouteSegmentIterator) {
  return kErrNone;
}
ErrorType SpecialManeuverDetectors::PropagateLanesBackward(RouteInstructionsFactory*, RouteSegmentIterator) {
  return kErrNone;
}

RouteInstructionsFactory::RouteInstructionsFactory()
    : routePath_(nullptr), mode_(kModeFull), patchInsertionPoint_(nullptr), joinSegment_(nullptr),
      junction_(nullptr), directions_(nullptr), segmentLength_(0.0f), successorLength_(0.0f), junctionCounter_(0),
      detectorMask_(0xFFF), kmlWriter_(nullptr), skipCount_(0), capacity_(0), detectors_(&defaultDetectors_),
      candidates_(nullptr) {
  SelectImmediateProgress();
}

// The worker must be stopped first, since it may still be using the buffers that Reset frees.
RouteInstructionsFactory::~RouteInstructionsFactory() {
  StopAndJoin();
  Reset();
  DeleteKmlWriter();
}

ErrorType RouteInstructionsFactory::Construct() {
  ErrorType error_ck = Worker::Construct();
  if (error_ck == kErrNone) error_ck = pendingInstructions_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Null brings back the built-in detectors. The factory does not delete the object it is given, so
// the caller must keep it alive for as long as a run may use it.
void RouteInstructionsFactory::SetSpecialManeuverDetectors(SpecialManeuverDetectors* detectors) {
  detectors_ = detectors != nullptr ? detectors : &defaultDetectors_;
}

// Frees the buffers of a run and can be called repeatedly, because the pointers are nulled. It
// runs from PrepareWithCapacity, at the end of a run and from the destructor; the test of Zero
// guards a list that was never constructed.
void RouteInstructionsFactory::Reset() {
  delete junction_;
  junction_ = nullptr;
  delete[] directions_;
  directions_ = nullptr;
  if (pendingInstructions_.Zero() != nullptr) pendingInstructions_.Clear();
}

// The capacity is taken from the maps registered at this moment, so the maps of the route must be
// there before this call.
ErrorType RouteInstructionsFactory::Prepare(RoutePath* route) {
  if (route == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  return PrepareWithCapacity(route, RegistryMaxNodeEdgeCount());
}

// Puts the run state back to a full run and drops the last run's buffers before new ones are made.
// What was allocated before a failure stays in the members and is freed by the next Reset.
ErrorType RouteInstructionsFactory::PrepareWithCapacity(RoutePath* route, uint32_t capacity) {
  if (route == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  routePath_ = route;
  mode_ = kModeFull;
  junctionCounter_ = 0;
  skipCount_ = 0;
  joinSegment_ = nullptr;
  patchInsertionPoint_ = nullptr;
  Reset();
  capacity_ = capacity;
  junction_ = new RouteJunction();
  if (junction_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = junction_->Construct(capacity);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  directions_ = new (std::nothrow) DirectionRecord[capacity];
  if (directions_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Prepares a run that rebuilds the segments before `join` and keeps the rest. The patch settings
// come after the general Prepare, which would reset them. The insertion point is the old route's
// first instruction: new instructions go in front of it.
ErrorType RouteInstructionsFactory::Prepare(RoutePath* route, RouteSegmentIterator join) {
  ErrorType error_ck = Prepare(route);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  mode_ = kModePatch;
  joinSegment_ = join;
  patchInsertionPoint_ = route->instructions.First();
  return kErrNone;
}

// Turns the mode and the profile, known only at run time, into template arguments, so that the
// segment loop has their tests settled at compile time. A profile that is neither fastest nor
// pedestrian runs as shortest. As a run ends with Reset, a second call without a new Prepare
// returns kErrNotConstructed.
ErrorType RouteInstructionsFactory::Perform() {
  if (routePath_ == nullptr || junction_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = kErrNone;
  const int32_t profile = routePath_->profile;
  if (mode_ == kModeFull) {
    if (profile == RoutePath::kProfileFastest) {
      error_ck = PrepareRouteForNavigation<kModeFull, RoutePath::kProfileFastest>();
    } else if (profile == RoutePath::kProfilePedestrian) {
      error_ck = PrepareRouteForNavigation<kModeFull, RoutePath::kProfilePedestrian>();
    } else {
      error_ck = PrepareRouteForNavigation<kModeFull, RoutePath::kProfileShortest>();
    }
  } else {
    if (profile == RoutePath::kProfileFastest) {
      error_ck = PrepareRouteForNavigation<kModePatch, RoutePath::kProfileFastest>();
    } else if (profile == RoutePath::kProfilePedestrian) {
      error_ck = PrepareRouteForNavigation<kModePatch, RoutePath::kProfilePedestrian>();
    } else {
      error_ck = PrepareRouteForNavigation<kModePatch, RoutePath::kProfileShortest>();
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

RouteSegmentIterator RouteInstructionsFactory::Next(RouteSegmentIterator segment) const {
  return segment == routePath_->Zero() ? segment : segment->next;
}

bool RouteInstructionsFactory::IsLastSegment(RouteSegmentIterator segment) const {
  return segment != routePath_->Zero() && segment->next == routePath_->Zero();
}

// The loop writes each segment's start distance and time, then adds its own length and time:
// lengths of 100, 50 and 25 give distances 0, 100 and 150 and a total of 175. An error or a cancel
// leaves the loop with error_ck set, the closing steps are skipped by their tests, and the cleanup
// at the end still runs.
template <uint8_t kMode, int32_t kProfile>
ErrorType RouteInstructionsFactory::PrepareRouteForNavigation() {
  static const char* const kLabels[] = {"DestinationInstructionDetector",
                                        "GoBackWhenPossible",
                                        "RoundaboutInstruction",
                                        "MotorwayInstruction",
                                        "ForkInstruction",
                                        "ManeuverPluralJunctionInstruction",
                                        "IntersectionInternalPluralJunctionInstruction",
                                        "LaneInfoInstruction",
                                        "TurnInstruction"};
  for (uint32_t i = 0; i < 9; ++i) {
    QELD_TRACE("RouteInstructionDetection", "%-47s: %s", kLabels[i], (detectorMask_ & (1u << i)) != 0 ? "YES" : "NO");
  }
  if (debug::DebugTrace::GetInstance()->IsEnabled("ExportToKml") && kmlWriter_ == nullptr) {
    if (PrepareKmlToExport() != kErrNone) DeleteKmlWriter();
  }
  RoutePath* route = routePath_;
  ErrorType error_ck = kErrNone;
  CandidateList candidates;
  // Names are gathered over a whole route only, so a patch leaves the route's name as it was.
  // candidates_ points at a local list and must be nulled before this method returns.
  if (kMode == kModeFull) {
    error_ck = candidates.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      Reset();
      return error_ck;
    }
    candidates_ = &candidates;
  }
  RouteNameCandidate* current = nullptr;
  const uint32_t segment_count = route->Count();
  const float step = segment_count != 0 ? 1.0f / static_cast<float>(segment_count) : 1.0f;
  float progress = 0.0f;
  float distance = 0.0f;
  float time = 0.0f;
  NeighborPath history;
  bool uses_form1 = false;
  bool uses_toll = false;
  uint8_t ferry = 0;
  bool joined = false;
  const bool names_trace = debug::DebugTrace::GetInstance()->IsEnabled("RouteNames");
  for (RouteSegmentIterator segment = route->First(); segment != route->Zero(); segment = segment->next) {
    progress += step;
    ReportProgress(progress);
    if (IsCancelRequested()) {
      error_ck = kErrRoutingCancelled;
      break;
    }
    float length = 0.0f;
    float segment_time = 0.0f;
    // From the join on, the segments keep their geometry and instructions; just their length and
    // time are taken, before the running totals overwrite their old distance and time. No junction
    // is loaded and `history` is not extended.
    if (kMode == kModePatch && segment == joinSegment_) joined = true;
    if (kMode == kModePatch && joined) {
      length = route->GetSegmentLength(segment);
      segment_time = route->GetSegmentTime(segment);
    } else {
      error_ck = junction_->Load(route, segment);
      if (error_ck != kErrNone) break;
      if (names_trace) DebugRouteJunctionNames();
      const RouteJunction::Neighbor* predecessor = junction_->Predecessor();
      if (predecessor == nullptr) {
        error_ck = kErrNotFound;
        break;
      }
      uses_form1 = uses_form1 || predecessor->GetFormOfWay() == 1;
      const uint32_t toll = predecessor->edge->GetTollDirection();
      uses_toll = uses_toll || toll == 2 || toll == 3;
      if (ferry == 0 && predecessor->extendedEdge != nullptr && predecessor->extendedEdge->ferry) ferry = 1;
      if (kMode == kModeFull) UpdateRouteNamesCandidateList(&current, &candidates);
      RouteSegment& s = segment->element;
      // Two neighbours are the road in and the road out, so there is nothing to choose at this
      // node.
      s.SetFlag(RouteSegment::kPassThrough, junction_->count == 2);
      error_ck = CopyGeometryToRouteSegment(segment);
      if (error_ck != kErrNone) break;
      s.SetFormOfWay(predecessor->GetFormOfWay() & 0x1F);
      if (predecessor->extendedEdge != nullptr && predecessor->extendedEdge->laneCount != 0 &&
          predecessor->extendedEdge->lanes != nullptr) {
        error_ck = s.AddLanes(predecessor->extendedEdge->lanes, predecessor->extendedEdge->laneCount);
        if (error_ck != kErrNone) break;
      }
      // Measured on the copied polyline, so a last segment cut at the destination counts just its
      // driven part. A first segment still includes the piece behind the start here.
      segmentLength_ = GetPathLength(*s.geometry);
      const RouteJunction::Neighbor* successor = junction_->Successor();
      if (successor != nullptr && successor->geometry != nullptr) successorLength_ = GetPathLength(*successor->geometry);
      if (kProfile == RoutePath::kProfileFastest) {
        // The weight is in hundredths: 1250 gives 12.5.
        segment_time = static_cast<float>(predecessor->edge->weight) * 0.01f;
        // An end edge is driven in part: its share of the edge's time, as
        // the search costs it (the start edge's share is taken once the
        // start is cut, below).
        if (IsLastSegment(segment)) {
          // A road 200 long of which 50 are driven turns a time of 12.5 into 3.125. The test
          // leaves an uncut road's time unchanged and also ensures that `whole` is above zero.
          const float whole = GetPathLength(*predecessor->geometry);
          if (whole > segmentLength_) segment_time *= segmentLength_ / whole;
        }
      } else if (kProfile == RoutePath::kProfilePedestrian) {
        segment_time = segmentLength_ / kPedestrianSpeed;
      } else {
        // An edge without a speed would divide by zero: it takes no time.
        const float speed = static_cast<float>(predecessor->edge->auxWeight) * 0.01f;
        segment_time = speed > 0.0f ? segmentLength_ / speed : 0.0f;
      }
      // The detectors look back along the route by cumulative distance:
      // this segment's values are written before they run (the search left
      // its own numbers there), and again below with the same values.
      s.distance = distance;
      s.time = time;
      const uint8_t edge_number = s.GetEndEdgeNumber();
      // An edge number of 15 or more, 255 included, is no valid neighbour for the history and is
      // left out.
      if (edge_number != 255 && edge_number < 15) history.Shift(edge_number);
      error_ck = detectors_->ActivateLanes(this, segment, history);
      if (error_ck != kErrNone) break;
      error_ck = kProfile == RoutePath::kProfilePedestrian ? CalculatePedestrianRouteInstruction(segment)
                                                           : CalculateRouteInstruction(segment);
      if (error_ck != kErrNone) break;
      if (s.instruction != nullptr) {
        error_ck = detectors_->UpdateLastRouteInstructionLaneInfo(this, segment);
        if (error_ck != kErrNone) break;
      }
      length = segmentLength_;
    }
    segment->element.distance = distance;
    segment->element.time = time;
    distance += length;
    time += segment_time;
  }
  // The route begins at its start point: the piece of the start edge
  // behind it is not driven and counts in no total, as the search does not
  // count it either. It is cut off once the instructions are made, since
  // their rules read the start road whole, as they always have.
  if (error_ck == kErrNone && !(kMode == kModePatch && route->First() == joinSegment_)) {
    float cut_length = 0.0f;
    float cut_time = 0.0f;
    error_ck = CutFirstSegmentAtStart(time, &cut_length, &cut_time);
    // The first segment still begins at 0; the later ones lose the cut. With 30 cut from the
    // lengths 100, 50 and 25, the distances become 0, 70 and 120 and the total 145.
    for (RouteSegmentIterator s = route->First(); error_ck == kErrNone && s != route->Zero(); s = s->next) {
      if (s == route->First()) continue;
      s->element.distance -= cut_length;
      s->element.time -= cut_time;
    }
    distance -= cut_length;
    time -= cut_time;
  }
  if (error_ck == kErrNone) {
    route->length = distance;
    route->duration = time;
    if (kMode == kModePatch) error_ck = JoinPatch(history);
  }
  if (error_ck == kErrNone) {
    float offset = 0.0f;
    // A failed offset does not fail the route; the old value stays.
    if (StartOffset(&offset) == kErrNone) route->startOffset = offset;
    route->usesTollRoad = uses_toll ? 1 : 0;
    route->routeFlag = ferry;
    route->usesFormOfWay1 = uses_form1 ? 1 : 0;
    if (kMode == kModeFull) UpdateRouteName(candidates, &route->routeName);
    error_ck = CreateRouteLeafIndexes();
  }
  if (error_ck == kErrNone) {
    if (debug::DebugTrace::GetInstance()->IsEnabled("ExportToKml")) FinishKmlExport();
    if (debug::DebugTrace::GetInstance()->IsEnabled("RoutePathDebug")) DumpRoutePath();
  }
  if (error_ck != kErrNone && error_ck != kErrRoutingCancelled) QELD_ERROR_LINE(error_ck);
  Reset();
  if (kMode == kModeFull) {
    DestroyCandidates(&candidates);
    candidates_ = nullptr;
  }
  return error_ck;
}

// Cuts the first polyline at the start point and reports what was removed, leaving the caller to
// correct the other segments and the totals. Both results stay 0 if there is no geometry or the
// cut shortens nothing.
ErrorType RouteInstructionsFactory::CutFirstSegmentAtStart(float route_time, float* length, float* time) {
  *length = 0.0f;
  *time = 0.0f;
  RouteSegmentIterator first = routePath_->First();
  if (first == routePath_->Zero() || first->element.geometry == nullptr) return kErrNone;
  RouteSegment& s = first->element;
  // An alias of the segment's own geometry, so the old length must be measured before the storage
  // is allocated anew below.
  const geometry::Path<int>& path = *s.geometry;
  RoadInterpolation cut;
  ErrorType error_ck = cut.Construct(path.GetPointCount() + 2);
  if (error_ck == kErrNone) error_ck = cut.AddPath(path, false);
  if (error_ck == kErrNone) error_ck = cut.MoveTo(routePath_->startPoint.x, routePath_->startPoint.y);
  if (error_ck == kErrNone) error_ck = cut.CutBack();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const float before = GetPathLength(path);
  // The segment's time: up to the next segment's, or the whole route's.
  const float segment_time = (first->next != routePath_->Zero() ? first->next->element.time : route_time) - s.time;
  geometry::Path<int> kept;
  error_ck = kept.Construct(cut.GetPointCount() > 0 ? cut.GetPointCount() : 1);
  for (uint32_t i = 0; error_ck == kErrNone && i < cut.GetPointCount(); ++i) error_ck = kept.AddPoint(cut.GetPoint(i));
  if (error_ck == kErrNone) error_ck = s.AllocateStorageForGeometry(kept.GetPointCount() > 0 ? kept.GetPointCount() : 1);
  for (uint32_t i = 0; error_ck == kErrNone && i < kept.GetPointCount(); ++i) {
    error_ck = s.geometry->AddPoint(kept.GetPoint(i));
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const float after = GetPathLength(*s.geometry);
  // With 200 before, 150 after and a segment time of 12, the length is 50 and the time 12 * 50 /
  // 200 = 3. Since `before` is larger than another length, the division is not by zero.
  if (before > after) {
    *length = before - after;
    *time = segment_time > 0.0f ? segment_time * (*length / before) : 0.0f;
  }
  return kErrNone;
}

// Reads the first polyline as it stands when called, which in a run is after the start cut.
// Without geometry it returns kErrNotFound and leaves `out` alone.
ErrorType RouteInstructionsFactory::StartOffset(float* out) const {
  RouteSegmentIterator first = routePath_->First();
  if (first == routePath_->Zero() || first->element.geometry == nullptr) return kErrNotFound;
  const geometry::Path<int>& path = *first->element.geometry;
  RoadInterpolation road;
  ErrorType error_ck = road.Construct(path.GetPointCount() + 1);
  if (error_ck == kErrNone) error_ck = road.AddPath(path, false);
  if (error_ck == kErrNone) error_ck = road.DistanceTo(routePath_->startPoint.x, routePath_->startPoint.y, out);
  return error_ck;
}

// Copies the junction's road into the segment in the direction of travel. Inner segments are
// copied point by point; the first and the last go through RoadInterpolation, where the last is
// cut at the end point.
ErrorType RouteInstructionsFactory::CopyGeometryToRouteSegment(RouteSegmentIterator segment) {
  const RouteJunction::Neighbor* predecessor = junction_->Predecessor();
  if (predecessor == nullptr || predecessor->geometry == nullptr) {
    QELD_ERROR_LINE(kErrNoGeometryForEdge);
    return kErrNoGeometryForEdge;
  }
  RouteSegment& s = segment->element;
  const geometry::Path<int>& road = *predecessor->geometry;
  const uint32_t points = road.GetPointCount();
  ErrorType error_ck = s.AllocateStorageForGeometry(points > 0 ? points : 1);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const bool on_node = s.endNode.IsValid();
  const bool first = segment == routePath_->First();
  const bool last = IsLastSegment(segment);
  if (!first && !last) {
    // The junction's polyline runs away from the node: reversed, it is the
    // way of travel into the node.
    for (uint32_t i = 0; i < points; ++i) {
      // With 4 points, a segment that ends on a node reads indexes 3, 2, 1, 0; one without a valid
      // end node reads 0 to 3.
      error_ck = s.geometry->AddPoint(road.GetPoint(on_node ? points - 1 - i : i));
      if (error_ck != kErrNone) break;
    }
  } else {
    RoadInterpolation cut;
    error_ck = cut.Construct(points + 2);
    if (error_ck == kErrNone) error_ck = cut.AddPath(road, on_node);
    if (error_ck == kErrNone && last) {
      error_ck = cut.MoveTo(routePath_->endPoint.x, routePath_->endPoint.y);
      if (error_ck == kErrNone) error_ck = cut.CutForward();
    }
    // The cut line may have more points than the road had, so the storage is allocated again when
    // it is too small.
    if (error_ck == kErrNone && cut.GetPointCount() > s.geometry->GetCapacity()) {
      error_ck = s.AllocateStorageForGeometry(cut.GetPointCount());
    }
    for (uint32_t i = 0; error_ck == kErrNone && i < cut.GetPointCount(); ++i) {
      error_ck = s.geometry->AddPoint(cut.GetPoint(i));
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (points > routePath_->maxSegmentPoints) routePath_->maxSegmentPoints = points;
  return kErrNone;
}

// Chains the route's segments by leaf and map through nextInLeaf, with one index entry per pair. A
// route that visits leaves A, A, B, A gets two entries, and A's chain joins segments 1, 2 and 4.
// The entries point into the route's own segments, so they must be rebuilt when segments are
// replaced.
ErrorType RouteInstructionsFactory::CreateRouteLeafIndexes() {
  RoutePath* route = routePath_;
  route->leafIndexes.Clear();
  RoutePath::LeafIndexList::Node* current = nullptr;
  for (RouteSegmentIterator segment = route->First(); segment != route->Zero(); segment = segment->next) {
    RouteSegment& s = segment->element;
    s.nextInLeaf = nullptr;
    const uint32_t leaf = s.endNode.GetLeafId();
    const uint16_t map_id = s.endNode.GetMapId();
    if (current == nullptr || current->element.leafId != leaf || current->element.mapId != map_id) {
      current = nullptr;
      for (auto* node = route->leafIndexes.First(); node != route->leafIndexes.Zero(); node = node->next) {
        if (node->element.leafId == leaf && node->element.mapId == map_id) {
          current = node;
          break;
        }
      }
      if (current == nullptr) {
        RouteLeafIndex index;
        index.first = &s;
        index.last = &s;
        index.leafId = leaf;
        index.mapId = map_id;
        index.AddSegment(s);
        const ErrorType error_ck = route->AddRouteLeafIndex(index);
        if (error_ck != kErrNone) {
          QELD_ERROR_LINE(error_ck);
          return error_ck;
        }
        current = route->leafIndexes.Last();
        // The new entry already has this segment as first and last; going on would link the
        // segment to itself.
        continue;
      }
    }
    current->element.last->nextInLeaf = &s;
    current->element.last = &s;
    current->element.AddSegment(s);
  }
  return kErrNone;
}

// Fits the rebuilt start to the kept rest. New segments with no maneuver of their own get the old
// route's first instruction, and lanes marked from the join on are worked out again with the new
// history. It does nothing if the join is missing or if the segment before it already has an
// instruction.
ErrorType RouteInstructionsFactory::JoinPatch(const NeighborPath& history) {
  RoutePath* route = routePath_;
  if (joinSegment_ == nullptr || joinSegment_ == route->Zero()) return kErrNone;
  RouteSegmentIterator before = joinSegment_->prev;
  if (before == route->Zero() || before->element.instruction != nullptr) return kErrNone;
  if (patchInsertionPoint_ == nullptr || patchInsertionPoint_ == route->instructions.Zero()) return kErrNone;
  RouteInstruction* instruction = &patchInsertionPoint_->element;
  const uint32_t turns = instruction->IsRoundaboutObject() && instruction->fromSegment != nullptr
                             ? instruction->fromSegment->element.GetTurnNumber()
                             : 0;
  // Walks back from the join and stops at the first segment that already leads to a new maneuver.
  // For a roundabout the turn number is carried along too.
  for (RouteSegmentIterator s = before; s != route->Zero() && s->element.instruction == nullptr; s = s->prev) {
    s->element.instruction = instruction;
    s->element.SetTurnNumber(turns);
  }
  if ((joinSegment_->element.flags & RouteSegment::kLanesActive) == 0) return kErrNone;
  // The history ends at the join, because the walk does not extend it over kept segments; a copy
  // is extended here up to the next maneuver.
  NeighborPath lanes = history;
  RouteSegmentIterator to = joinSegment_->element.instruction != nullptr ? joinSegment_->element.instruction->toSegment
                                                                         : route->Zero();
  RouteSegmentIterator s = joinSegment_;
  for (; s != route->Zero() && s != to; s = s->next) {
    s->element.SetFlag(RouteSegment::kLanesActive, false);
    const uint8_t edge = s->element.GetEndEdgeNumber();
    if (edge > 14) {
      QELD_ERROR_LINE(kErrNeighborPathInvalidNeighbor);
      return kErrNeighborPathInvalidNeighbor;
    }
    lanes.Shift(edge);
  }
  // The segment that ends at the maneuver, or the last of the route if there is none; its junction
  // is loaded before the lane detector is asked, as in the main walk.
  RouteSegmentIterator at = to != route->Zero() ? to->prev : route->Last();
  if (at == route->Zero()) return kErrNone;
  ErrorType error_ck = junction_->Load(route, at);
  if (error_ck == kErrNone) error_ck = detectors_->ActivateLanes(this, at, lanes);
  if (error_ck == kErrNone && (at->element.flags & RouteSegment::kLanesActive) != 0) {
    error_ck = detectors_->PropagateLanesBackward(this, at);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType RouteInstructionsFactory::AddPendingInstruction(const PendingInstruction& record) {
  const ErrorType error_ck = pendingInstructions_.PushBack(record);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// A second junction lets a caller look at other nodes while junction_ keeps the current one. The
// caller deletes it; if its Construct fails, `out` is null and nothing is left to free.
ErrorType RouteInstructionsFactory::NewTemporaryJunction(RouteJunction** out) const {
  *out = new RouteJunction();
  if (*out == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  const ErrorType error_ck = (*out)->Construct(capacity_);
  if (error_ck != kErrNone) {
    delete *out;
    *out = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Collects the street name ids of the road an instruction leads to; for the destination that is
// the current junction's road in. Otherwise roundabouts, slip roads and service roads are passed
// over. The choice is, in order: the road where the walk ended, the last named slip or service
// road, the road after fromSegment. The list may stay empty.
ErrorType RouteInstructionsFactory::InstructionStreetNames(const RouteInstruction& instruction,
                                                          container::List<uint32_t>* ids) {
  if (instruction.IsDestination()) {
    const RouteJunction::Neighbor* predecessor = junction_->Predecessor();
    if (predecessor != nullptr) {
      for (uint32_t id : predecessor->streetNameIds) ids->PushBack(id);
    }
    return kErrNone;
  }
  RouteJunction* temporary = nullptr;
  ErrorType error_ck = NewTemporaryJunction(&temporary);
  if (error_ck != kErrNone) return error_ck;
  container::List<uint32_t> remembered;
  error_ck = remembered.Construct();
  RouteSegmentIterator at = instruction.toSegment;
  const RouteJunction::Neighbor* road = nullptr;
  while (error_ck == kErrNone && at != nullptr && at != routePath_->Zero()) {
    error_ck = temporary->Load(routePath_, at);
    if (error_ck != kErrNone) break;
    road = temporary->Predecessor();
    if (road == nullptr) break;
    const uint32_t form = road->GetFormOfWay();
    if (form != kFowRoundabout && form != kFowSlipRoad && form != kFowService) break;
    // Roundabout names are not remembered. A later named ramp replaces an earlier one, so ramps
    // with the ids 7 and 9 before an unnamed road give 9.
    if ((form == kFowSlipRoad || form == kFowService) && !road->streetNameIds.IsEmpty()) {
      remembered.Clear();
      for (uint32_t id : road->streetNameIds) remembered.PushBack(id);
    }
    if (at->next == routePath_->Zero()) break;
    at = at->next;
  }
  if (error_ck == kErrNone) {
    if (road != nullptr && !road->streetNameIds.IsEmpty()) {
      for (uint32_t id : road->streetNameIds) ids->PushBack(id);
    } else if (!remembered.IsEmpty()) {
      for (uint32_t id : remembered) ids->PushBack(id);
    } else if (instruction.fromSegment != nullptr && instruction.fromSegment != routePath_->Zero() &&
               instruction.fromSegment->next != routePath_->Zero()) {
      error_ck = temporary->Load(routePath_, instruction.fromSegment->next);
      if (error_ck == kErrNone && temporary->Predecessor() != nullptr) {
        for (uint32_t id : temporary->Predecessor()->streetNameIds) ids->PushBack(id);
      }
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  // Reached on each path after the allocation, which is why the loop above leaves with break.
  delete temporary;
  return error_ck;
}

// Stores a copy of the instruction in the route, with its name ids, and points the segments before
// the maneuver at the stored copy. Those pointers reach into the list, so its elements must stay
// in place. An instruction other than the destination must have a toSegment.
ErrorType RouteInstructionsFactory::AddRouteInstruction(const RouteInstruction& instruction, RouteInstruction** out) {
  RoutePath* route = routePath_;
  if (debug::DebugTrace::GetInstance()->IsEnabled("RouteInstructionDetection")) {
    libutils::VornString<> name;
    instruction.GetName(&name);
    QELD_TRACE("RouteInstructionDetection", "[%u] %s route instruction detected!", junctionCounter_,
               name.GetText());
  }
  RouteInstruction stored = instruction;
  // The ids are appended in one run at the end of nameIds: with 5 ids present and 2 added, the
  // index is 5 and the count 2.
  stored.firstNameIndex = route->nameIds.Count();
  stored.nameCount = 0;
  container::List<uint32_t> ids;
  ErrorType error_ck = ids.Construct();
  // A failure to find names does not stop the instruction; it is stored with a count of 0.
  if (error_ck == kErrNone && InstructionStreetNames(instruction, &ids) == kErrNone) {
    for (uint32_t id : ids) {
      if (route->nameIds.Add(id) < 0) {
        error_ck = kErrNoMemory;
        break;
      }
      ++stored.nameCount;
    }
  }
  if (error_ck == kErrNone) {
    if (mode_ == kModePatch && patchInsertionPoint_ != nullptr) {
      // Each new instruction lands directly before the old first one, so several keep the order in
      // which they were found, and the new node is the insertion point's prev.
      error_ck = route->instructions.Insert(stored, patchInsertionPoint_);
    } else {
      error_ck = route->instructions.PushBack(stored);
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  RoutePath::Instruction node = mode_ == kModePatch && patchInsertionPoint_ != nullptr
                                    ? patchInsertionPoint_->prev
                                    : route->instructions.Last();
  RouteInstruction* added = &node->element;
  if (out != nullptr) *out = added;
  // Every segment up to the maneuver points at it; the walk stops at an
  // earlier maneuver's segments.
  RouteSegmentIterator s = added->IsDestination() ? route->Last() : added->toSegment->prev;
  for (; s != route->Zero() && s->element.instruction == nullptr; s = s->prev) s->element.instruction = added;
  return kErrNone;
}

// Does what both chains do first at a junction. True means that detection should go on; false
// means that this junction is finished, and `status` tells whether by an error. A segment that
// already has an instruction is finished, as is one inside the route without a road out.
bool RouteInstructionsFactory::CommonChainHead(RouteSegmentIterator segment, RouteSegmentIterator next,
                                               ErrorType* status) {
  *status = kErrNone;
  if (segment->element.instruction != nullptr) return false;
  if (next != routePath_->Zero() && junction_->Successor() == nullptr) return false;
  ++junctionCounter_;
  if (AddDestinationInstruction(segment, next, status) || *status != kErrNone) return false;
  if (AddGoBackWhenPossibleInstruction(segment, next, status) || *status != kErrNone) return false;
  return true;
}

// Runs the detectors in a fixed order until one claims the junction or fails. A skip count is only
// run down here, without skipping the junction, unlike in the pedestrian version.
ErrorType RouteInstructionsFactory::CalculateRouteInstruction(RouteSegmentIterator segment) {
  if (skipCount_ > 0) --skipCount_;
  const RouteSegmentIterator next = segment->next;
  ErrorType status = kErrNone;
  if (!CommonChainHead(segment, next, &status)) return status;
  if (junction_->count < 3) return kErrNone;
  // Must come before the export and the detectors, so that the directions belong to this junction.
  status = ComputeJunctionDirections(segment);
  if (status != kErrNone) return status;
  if (kmlWriter_ != nullptr && debug::DebugTrace::GetInstance()->IsEnabled("ExportVectorsToKml") &&
      ExportInstructionsVectorToKml() != kErrNone) {
    DeleteKmlWriter();
  }
  using Detector = bool (SpecialManeuverDetectors::*)(RouteInstructionsFactory*, RouteSegmentIterator,
                                                       RouteSegmentIterator, ErrorType*);
  // The order is the priority: the roundabout detector is offered the junction before the motorway
  // one, and the plain turn comes last, after the U-turn.
  static const Detector kSpecial[] = {
      &SpecialManeuverDetectors::AddRoundaboutInstruction, &SpecialManeuverDetectors::AddMotorwayInstruction,
      &SpecialManeuverDetectors::AddForkInstruction, &SpecialManeuverDetectors::AddManeuverPJInstruction,
      &SpecialManeuverDetectors::AddLaneInfoInstruction};
  for (Detector detector : kSpecial) {
    if ((detectors_->*detector)(this, segment, next, &status) || status != kErrNone) return status;
  }
  if (AddUTurnInstruction(segment, next, &status) || status != kErrNone) return status;
  AddTurnInstruction(segment, next, &status);
  return status;
}

// A skipped segment gets no check at all here, not even for the destination. At the others,
// detection beyond the common checks needs a further road that can actually be entered.
ErrorType RouteInstructionsFactory::CalculatePedestrianRouteInstruction(RouteSegmentIterator segment) {
  if (skipCount_ > 0) {
    --skipCount_;
    return kErrNone;
  }
  const RouteSegmentIterator next = segment->next;
  ErrorType status = kErrNone;
  if (!CommonChainHead(segment, next, &status)) return status;
  if (junction_->count < 3) return kErrNone;
  bool enterable = false;
  // With 4 roads, 0 in and 2 out, roads 1 and 3 are looked at; if neither can be taken, there is
  // no choice and nothing is announced.
  for (uint32_t i = 0; i < junction_->count; ++i) {
    if (i != junction_->predecessor && i != junction_->successor && junction_->neighbors[i].CanLeave()) {
      enterable = true;
    }
  }
  if (!enterable) return kErrNone;
  status = ComputeJunctionDirections(segment);
  if (status != kErrNone) return status;
  if (kmlWriter_ != nullptr && debug::DebugTrace::GetInstance()->IsEnabled("ExportVectorsToKml") &&
      ExportInstructionsVectorToKml() != kErrNone) {
    DeleteKmlWriter();
  }
  if (detectors_->AddRoundaboutPedestrianInstruction(this, segment, next, &status) || status != kErrNone) {
    return status;
  }
  if (detectors_->AddForkInstruction(this, segment, next, &status) || status != kErrNone) return status;
  if (AddUTurnInstruction(segment, next, &status) || status != kErrNone) return status;
  detectors_->AddTurnPedestrianInstruction(this, segment, next, &status);
  return status;
}

// The factory lives only for this call and runs with its default detectors; the result stays in
// `route`. Each step needs the one before it, so the first error stops the sequence.
ErrorType BuildRouteInstructions(RoutePath* route) {
  RouteInstructionsFactory factory;
  ErrorType error_ck = factory.Construct();
  if (error_ck == kErrNone) error_ck = factory.Prepare(route);
  if (error_ck == kErrNone) error_ck = factory.Run();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

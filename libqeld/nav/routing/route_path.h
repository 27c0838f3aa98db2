// RoutePath: a calculated route. It is the list of its segments in driving
// order (a list node is a segment iterator, the zero node stands for none and
// for the end), with the instructions that lie on it, the index of its
// segments by map leaf, its totals (length, duration), its start and end and
// the street name ids its instructions refer to.
//
// The route search builds the segments, the instructions factory adds
// geometry, distances, lanes, instructions and the leaf indexes, the route
// patch cuts it at the vehicle; readers (route interpolation, snap engine,
// simulator, proxies) only query it. Distances are metres and times seconds,
// cumulative at each segment's start.
//
// No lock: written by one worker at a time and handed on when it finishes;
// readers use it while no worker writes it.
#ifndef LIBQELD_NAV_ROUTING_ROUTE_PATH_H_
#define LIBQELD_NAV_ROUTING_ROUTE_PATH_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/node_id.h"
#include "libqeld/nav/routing/route_instruction.h"
#include "libqeld/nav/routing/route_segment.h"
#include "support/libcollection/dyn_array.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace nav {
namespace routing {

struct RoutePoint {
  int32_t x = 0;
  int32_t y = 0;
};

class RoutePath : public libcommon::base::Base<>, public RouteSegmentList {
 public:
  using Segment = RouteSegmentIterator;
  using InstructionList = container::List<RouteInstruction>;
  using Instruction = InstructionList::Node*;
  using LeafIndexList = container::List<RouteLeafIndex>;

  enum Profile : int32_t { kProfileFastest = 1, kProfileShortest = 2, kProfilePedestrian = 3 };

  // Walking speed of every segment of a pedestrian route: 5 km/h.
  static constexpr float kPedestrianSpeed = 1.388889f;
  static constexpr uint32_t kNameIdCapacity = 10;

  RoutePath();
  ~RoutePath() override;

  // The zero nodes of the segment, leaf index and instruction lists, then
  // the instruction icon table when it does not exist yet.
  ErrorType Construct();
  // Zeroes the totals and statistics and clears the leaf indexes and the
  // instructions; keeps the segments, profile, start node, points, name ids,
  // flags and name.
  void Reset();
  // Destroys every segment, then Reset.
  void Clear();
  ErrorType AddRouteLeafIndex(const RouteLeafIndex& index);

  float GetSegmentLength(Segment segment) const;
  float GetSegmentTime(Segment segment) const;
  float GetSegmentSpeed(Segment segment) const;
  float GetInstructionDistance(Instruction instruction) const;
  float GetDistanceBetweenInstructions(Instruction from, Instruction to) const;
  float GetInstructionTime(Instruction instruction) const;
  float GetTimeBetweenInstructions(Instruction from, Instruction to) const;
  // The instruction at route distance d; `index` (may be null) gets its
  // position.
  Instruction FindInstructionAtDistance(float d, uint32_t* index) const;
  // The segment that drives the edge numbered `edge` between `a` and `b`:
  // 'F' from a to b, 'T' from b to a, 'B' either way; the zero node when the
  // route does not use it so.
  Segment FindRouteSegment(const map::NodeId& a, const map::NodeId& b, uint8_t edge,
                           char direction) const;
  ErrorType GetRouteInstructionDestinationStreetName(Instruction instruction,
                                                     libutils::VornString<>* out) const;
  // The road data of the segment's edge, read from its leaf graph (base
  // graph and extended data of the route's profile): the first primary
  // street name (empty without one), the edge's auxWeight x 0.01 and its
  // speed limit value in the driven direction x 0.01. kErrArgument for the
  // zero node, kErrNotFound when the node has fewer edges than the segment's
  // number, kErrNoGeometryForEdge without extended data; on any failure
  // neither number is written.
  ErrorType GetRouteSegmentRoadProperties(Segment segment, libutils::VornString<>* name,
                                          float* weight, float* speed_limit) const;

  // Removes `segment` and every segment before it, the instructions whose
  // maneuvers lie there and the leaf index chains' parts there; distances
  // and times count from the new first segment.
  ErrorType Cut(Segment segment);

  // The end of a segment: the next one's distance, or the route's length
  // after the last.
  float GetSegmentEndDistance(Segment segment) const;

  uint32_t weight = 0;
  // The weight of avoided roads on the route (the search's upper half).
  uint32_t avoidedWeight = 0;
  uint32_t settledNodes = 0;
  uint32_t visitedNodes = 0;
  uint32_t maxSegmentPoints = 0;
  int32_t profile = kProfileFastest;
  double calculationTime = 0.0;
  LeafIndexList leafIndexes;
  float length = 0.0f;
  float duration = 0.0f;
  float startOffset = 0.0f;
  InstructionList instructions;
  map::NodeId startNode;
  RoutePoint startPoint;
  RoutePoint endPoint;
  // The end lies inside the last segment's edge: that segment drives only a
  // piece of it, and its end node lies beyond the end, so it is no place
  // to end the route at (a patch rejoins before that segment, never at its
  // end node). Clear when the route ends at a node.
  bool endInsideEdge = false;
  libcollection::DynArray<uint32_t> nameIds;
  uint8_t searchFlag = 0;      // carried from the route search
  uint8_t usesTollRoad = 0;    // the route uses a toll road
  uint8_t routeFlag = 0;       // first non-zero route flag of an extended edge on it
  uint8_t usesFormOfWay1 = 0;  // the route uses a road of form of way 1
  libutils::VornString<> routeName;

 private:
  // Whether `segment` matches the edge as the step-5 pair after `x`.
  static bool PairMatches(Segment x, Segment y, const map::NodeId& a, const map::NodeId& b,
                          uint8_t edge, bool forward, bool backward);
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_PATH_H_

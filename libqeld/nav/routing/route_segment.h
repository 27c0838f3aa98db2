// RouteSegment: one road edge (or part of one) of a calculated route, driven
// in one direction: the graph node where it ends, the cumulative distance
// and time at its start, its flag word, its shape points, its lane records
// and the instruction whose maneuver follows it. RouteLeafIndex: the chain
// of a route's segments that end in one leaf of one map, with the box of
// their points.
//
// Segments live in the route path's list (route_path.h); a list node pointer
// is a segment iterator, the list's zero node stands for no segment and the
// end. A segment owns its geometry and shares its lanes (a counted pointer).
// Copying a segment shares the lanes and takes neither the geometry nor its
// ownership: segments are copied while a route is assembled, before any
// geometry is attached, and a copy that took the pointer would free it twice.
//
// Plain data, one thread at a time (the worker that writes the route, then
// its readers).
#ifndef LIBQELD_NAV_ROUTING_ROUTE_SEGMENT_H_
#define LIBQELD_NAV_ROUTING_ROUTE_SEGMENT_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/shared_ptr.h"
#include "libqeld/container/list.h"
#include "libqeld/geometry/path.h"
#include "libqeld/map/navigation/navigation_records.h"
#include "libqeld/map/node_id.h"
#include "libqeld/math/aabb2d.h"
#include "support/libcollection/dyn_array.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace nav {
namespace routing {

struct RouteInstruction;

// The 6-byte lane record of the navigation attributes: the lane value, the
// direction character ('F', 'T', 'B', ...) as its third byte, the lane code
// in the low four bits of its fourth byte.
using RouteLane = map::navigation::BaseLane;
static_assert(sizeof(RouteLane) == 6, "lane records are 6 bytes");
using RouteLaneArray = libcollection::DynArray<RouteLane>;
using RouteLanes = base::SharedPtr<RouteLaneArray>;

struct RouteSegment {
  // Flag word fields.
  static constexpr uint32_t kEndEdgeNumberMask = 0x000000FFu;
  static constexpr uint32_t kStartEdgeNumberShift = 8;
  static constexpr uint32_t kStartEdgeNumberMask = 0x0000FF00u;
  static constexpr uint32_t kFormOfWayShift = 16;
  static constexpr uint32_t kFormOfWayMask = 0x001F0000u;
  static constexpr uint32_t kTurnNumberShift = 21;
  static constexpr uint32_t kTurnNumberMask = 0x03E00000u;
  static constexpr uint32_t kAgainstEdge = 1u << 26;
  static constexpr uint32_t kFromPatch = 1u << 27;
  static constexpr uint32_t kLanesActive = 1u << 28;
  static constexpr uint32_t kPassThrough = 1u << 29;
  static constexpr uint32_t kHasRestrictions = 1u << 30;
  // Set only while the route path cuts itself: the segment goes.
  static constexpr uint32_t kCutMark = 1u << 31;

  // A connecting road (ramp); destination street names look through it.
  static constexpr uint32_t kFormOfWayConnectingRoad = 10;

  // Growth step of a lane array.
  static constexpr uint32_t kLaneGrowth = 10;

  RouteSegment() = default;
  RouteSegment(const RouteSegment& other);
  RouteSegment& operator=(const RouteSegment& other);
  ~RouteSegment();

  uint8_t GetEndEdgeNumber() const { return static_cast<uint8_t>(flags & kEndEdgeNumberMask); }
  uint8_t GetStartEdgeNumber() const {
    return static_cast<uint8_t>((flags & kStartEdgeNumberMask) >> kStartEdgeNumberShift);
  }
  uint32_t GetFormOfWay() const { return (flags & kFormOfWayMask) >> kFormOfWayShift; }
  uint32_t GetTurnNumber() const { return (flags & kTurnNumberMask) >> kTurnNumberShift; }
  bool IsAgainstEdge() const { return (flags & kAgainstEdge) != 0; }
  void SetEndEdgeNumber(uint8_t number) { flags = (flags & ~kEndEdgeNumberMask) | number; }
  void SetStartEdgeNumber(uint8_t number) {
    flags = (flags & ~kStartEdgeNumberMask) | (uint32_t{number} << kStartEdgeNumberShift);
  }
  void SetFormOfWay(uint32_t form) {
    flags = (flags & ~kFormOfWayMask) | ((form << kFormOfWayShift) & kFormOfWayMask);
  }
  void SetTurnNumber(uint32_t turns) {
    flags = (flags & ~kTurnNumberMask) | ((turns << kTurnNumberShift) & kTurnNumberMask);
  }
  void SetFlag(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }

  // A new path for `point_count` points replaces the geometry (the old one is
  // deleted only once the new one exists). kErrNoMemory, or the path's code.
  ErrorType AllocateStorageForGeometry(uint32_t point_count);

  // Replaces the lanes with a copy of `count` records: in order, or, against
  // the edge, reversed with 'F' and 'T' swapped and each record's lane code
  // (low four bits of the fourth byte) taken from the source record copied
  // just before it (0 for the first). kErrArgument without records,
  // kErrNoMemory when the array cannot be had (the lanes are then unchanged).
  ErrorType AddLanes(const RouteLane* records, uint32_t count);

  // The lane text: with lanes and kLanesActive set, each lane as "%02X%X%X"
  // (its flags mapped to the arrow code, 2 for kind 'T' or-ed with 1 for a
  // set flag byte, the value's low four bits), joined by single spaces;
  // otherwise empty.
  libutils::VornString<> GetLaneText() const;

  map::NodeId endNode;
  float distance = 0.0f;  // metres from the route start to this segment's start
  float time = 0.0f;      // seconds from the route start to this segment's start
  uint32_t flags = 0;
  RouteSegment* nextInLeaf = nullptr;
  geometry::Path<int>* geometry = nullptr;  // owned
  RouteLanes lanes;
  RouteInstruction* instruction = nullptr;
};

using RouteSegmentList = container::List<RouteSegment>;
// A segment iterator: a node of the route path's segment list.
using RouteSegmentIterator = RouteSegmentList::Node*;

struct RouteLeafIndex {
  // Extends the box by the segment's geometry (nothing without one). An unset
  // box (a point, or the empty marker) first becomes the geometry's point 0.
  void AddSegment(const RouteSegment& segment);

  RouteSegment* first = nullptr;
  RouteSegment* last = nullptr;
  math::Aabb2D<int32_t> bounds;
  uint32_t leafId = map::NodeId::kInvalidLeafId;
  uint16_t mapId = map::NodeId::kInvalidMapId;
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_SEGMENT_H_

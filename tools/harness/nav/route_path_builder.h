// RoutePathBuilder: a route path for tests and tools from a short description,
// the way the route search and the instructions factory would leave it.
//
//   harness::RoutePathBuilder route;
//   route.Start(Node(1)).Segment(Node(2), 100, 10).Edges(3, 0)
//        .Segment(Node(3), 50, 5).FormOfWay(10)
//        .Instruction(Go, Right, 0, 0, /*from*/ 0, /*to*/ 1, {7, 8})
//        .Destination();
//   ASSERT_EQ(kErrNone, route.Build(&path));
//
// Segments get their cumulative distance and time from the lengths and
// times given; the route's length and duration are the totals. Geometry is
// either given point by point (Geometry) or laid out for every segment along
// a line of the equator so that each segment's ground length is its length
// (Straight); with geometry the builder sets maxSegmentPoints and builds the
// leaf indexes as the instructions factory does (consecutive segments of one
// leaf and map join an index, a leaf met again extends its index). Lanes,
// flags, form of way and edge numbers go to the last segment added.
// Instructions name segments by their index (the destination's from- and
// to-segment are the last segment) and append their street name ids to the
// route's name id array.
//
// Class: plain heap, one thread at a time. The route path it fills
// uses engine memory (a memory manager must exist).
#ifndef TOOLS_HARNESS_NAV_ROUTE_PATH_BUILDER_H_
#define TOOLS_HARNESS_NAV_ROUTE_PATH_BUILDER_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "libqeld/map/node_id.h"
#include "libqeld/nav/routing/route_path.h"

namespace harness {

// A node of leaf `leaf` of map `map`.
libqeld::map::NodeId RouteNode(uint32_t index, uint32_t leaf = 1, uint16_t map = 1);
// A segment end that is no graph node (index 0x7FFFFFFF) in that leaf.
libqeld::map::NodeId RouteEndPoint(uint32_t leaf = 1, uint16_t map = 1);

// A lane record: value, direction character, the fourth byte whole.
libqeld::nav::routing::RouteLane MakeRouteLane(uint16_t value, char direction, uint8_t fourth);
// Its third and fourth bytes.
std::pair<char, uint8_t> RouteLaneBytes(const libqeld::nav::routing::RouteLane& lane);

class RoutePathBuilder {
 public:
  using Point = std::pair<int32_t, int32_t>;

  RoutePathBuilder& Start(const libqeld::map::NodeId& node);
  RoutePathBuilder& Profile(int32_t profile);
  // A segment ending at `end`, `length` metres and `time` seconds long.
  RoutePathBuilder& Segment(const libqeld::map::NodeId& end, float length, float time);
  RoutePathBuilder& Edges(uint8_t start_edge, uint8_t end_edge);
  RoutePathBuilder& FormOfWay(uint32_t form);
  RoutePathBuilder& Flags(uint32_t flags);
  RoutePathBuilder& Geometry(const std::vector<Point>& points);
  RoutePathBuilder& Lanes(const std::vector<libqeld::nav::routing::RouteLane>& lanes);
  // Every segment without its own geometry gets one along the equator from
  // x = `x0`, its points `step` metres apart (its ends always included).
  RoutePathBuilder& Straight(int32_t x0 = 0, float step = 0.0f);
  RoutePathBuilder& Instruction(int32_t action, int32_t direction, int32_t modifier,
                                int32_t object, uint32_t from, uint32_t to,
                                const std::vector<uint32_t>& name_ids = {});
  // The destination instruction on the last segment.
  RoutePathBuilder& Destination(const std::vector<uint32_t>& name_ids = {});
  RoutePathBuilder& StartOffset(float offset);

  // Constructs `route` when it is not yet and fills it (after Clear).
  libqeld::ErrorType Build(libqeld::nav::routing::RoutePath* route) const;

  size_t SegmentCount() const { return segments_.size(); }

 private:
  struct SegmentModel {
    libqeld::map::NodeId end;
    float length = 0.0f;
    float time = 0.0f;
    uint32_t flags = 0;
    std::vector<Point> points;
    std::vector<libqeld::nav::routing::RouteLane> lanes;
  };
  struct InstructionModel {
    libqeld::nav::routing::RouteInstruction codes;
    uint32_t from = 0;
    uint32_t to = 0;
    bool destination = false;
    std::vector<uint32_t> names;
  };

  SegmentModel& Last();

  libqeld::map::NodeId start_;
  int32_t profile_ = libqeld::nav::routing::RoutePath::kProfileFastest;
  float start_offset_ = 0.0f;
  bool straight_ = false;
  int32_t straight_x0_ = 0;
  float straight_step_ = 0.0f;
  std::vector<SegmentModel> segments_;
  std::vector<InstructionModel> instructions_;
};

// The segment at `index` (the zero node past the end).
libqeld::nav::routing::RouteSegmentIterator SegmentAt(const libqeld::nav::routing::RoutePath& route,
                                                     uint32_t index);
// The position of a segment (the count for the zero node).
uint32_t SegmentIndex(const libqeld::nav::routing::RoutePath& route,
                      libqeld::nav::routing::RouteSegmentIterator segment);
libqeld::nav::routing::RoutePath::Instruction InstructionAt(
    const libqeld::nav::routing::RoutePath& route, uint32_t index);

}  // namespace harness

#endif  // TOOLS_HARNESS_NAV_ROUTE_PATH_BUILDER_H_

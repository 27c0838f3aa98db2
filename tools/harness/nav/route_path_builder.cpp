/*
 * Builds a RoutePath from a description collected through chained calls. The calls only record
 * segments, instructions and route-wide values in the builder; Build then turns them into the
 * linked segments, leaf indexes, names and instructions of a real route. Setters that describe a
 * segment act on the one added last, while instructions refer to segments by index and are
 * resolved in Build, once the segments exist. The free functions make node ids and lanes and
 * convert between list positions and indexes.
 */
#include "tools/harness/nav/route_path_builder.h"

#include <cmath>
#include <cstring>

#include "libqeld/map/units.h"

namespace harness {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::map::NodeId;
using libqeld::nav::routing::RouteInstruction;
using libqeld::nav::routing::RouteLane;
using libqeld::nav::routing::RouteLeafIndex;
using libqeld::nav::routing::RoutePath;
using libqeld::nav::routing::RouteSegment;
using libqeld::nav::routing::RouteSegmentIterator;

NodeId RouteNode(uint32_t index, uint32_t leaf, uint16_t map) {
  NodeId node;
  node.Set(index, leaf, map);
  return node;
}

// Names a leaf and map but no node: the index is the invalid marker.
NodeId RouteEndPoint(uint32_t leaf, uint16_t map) {
  return RouteNode(NodeId::kInvalidNodeIndex, leaf, map);
}

// Fills the lane through its raw bytes, the value low byte first: 0x0102 is stored as 02 01,
// followed by the direction and the fourth byte.
RouteLane MakeRouteLane(uint16_t value, char direction, uint8_t fourth) {
  uint8_t bytes[sizeof(RouteLane)] = {static_cast<uint8_t>(value & 0xFF),
                                      static_cast<uint8_t>(value >> 8),
                                      static_cast<uint8_t>(direction), fourth, 0, 0};
  RouteLane lane;
  std::memcpy(&lane, bytes, sizeof(bytes));
  return lane;
}

std::pair<char, uint8_t> RouteLaneBytes(const RouteLane& lane) {
  uint8_t bytes[sizeof(RouteLane)];
  std::memcpy(bytes, &lane, sizeof(bytes));
  return {static_cast<char>(bytes[2]), bytes[3]};
}

// Needs an earlier Segment call, since back() on an empty vector is undefined.
RoutePathBuilder::SegmentModel& RoutePathBuilder::Last() { return segments_.back(); }

RoutePathBuilder& RoutePathBuilder::Start(const NodeId& node) {
  start_ = node;
  return *this;
}

RoutePathBuilder& RoutePathBuilder::Profile(int32_t profile) {
  profile_ = profile;
  return *this;
}

RoutePathBuilder& RoutePathBuilder::Segment(const NodeId& end, float length, float time) {
  SegmentModel model;
  model.end = end;
  model.length = length;
  model.time = time;
  segments_.push_back(model);
  return *this;
}

// Borrows a temporary RouteSegment for its bit setters. The flags collected so far are loaded
// first and stored back afterwards, so this combines with FormOfWay and Flags.
RoutePathBuilder& RoutePathBuilder::Edges(uint8_t start_edge, uint8_t end_edge) {
  RouteSegment flags;
  flags.flags = Last().flags;
  flags.SetStartEdgeNumber(start_edge);
  flags.SetEndEdgeNumber(end_edge);
  Last().flags = flags.flags;
  return *this;
}

RoutePathBuilder& RoutePathBuilder::FormOfWay(uint32_t form) {
  RouteSegment flags;
  flags.flags = Last().flags;
  flags.SetFormOfWay(form);
  Last().flags = flags.flags;
  return *this;
}

// Adds bits only; it cannot clear any set before.
RoutePathBuilder& RoutePathBuilder::Flags(uint32_t flags) {
  Last().flags |= flags;
  return *this;
}

RoutePathBuilder& RoutePathBuilder::Geometry(const std::vector<Point>& points) {
  Last().points = points;
  return *this;
}

RoutePathBuilder& RoutePathBuilder::Lanes(const std::vector<RouteLane>& lanes) {
  Last().lanes = lanes;
  return *this;
}

// Only recorded here. Build lays out the points, so this may come before or after the Segment
// calls.
RoutePathBuilder& RoutePathBuilder::Straight(int32_t x0, float step) {
  straight_ = true;
  straight_x0_ = x0;
  straight_step_ = step;
  return *this;
}

RoutePathBuilder& RoutePathBuilder::Instruction(int32_t action, int32_t direction,
                                                int32_t modifier, int32_t object, uint32_t from,
                                                uint32_t to, const std::vector<uint32_t>& name_ids) {
  InstructionModel model;
  model.codes = RouteInstruction(action, direction, modifier, object);
  model.from = from;
  model.to = to;
  model.names = name_ids;
  instructions_.push_back(model);
  return *this;
}

RoutePathBuilder& RoutePathBuilder::Destination(const std::vector<uint32_t>& name_ids) {
  InstructionModel model;
  model.codes = RouteInstruction(RouteInstruction::kActionDestination, 0, 0, 0);
  model.destination = true;
  model.names = name_ids;
  instructions_.push_back(model);
  return *this;
}

RoutePathBuilder& RoutePathBuilder::StartOffset(float offset) {
  start_offset_ = offset;
  return *this;
}

// An index past the end gives Zero(), the list's end marker, which has to be checked before its
// element is used.
RouteSegmentIterator SegmentAt(const RoutePath& route, uint32_t index) {
  RouteSegmentIterator s = route.First();
  for (uint32_t i = 0; i < index && s != route.Zero(); ++i) s = s->next;
  return s;
}

// A segment that is not in the route, Zero() included, gives the number of segments.
uint32_t SegmentIndex(const RoutePath& route, RouteSegmentIterator segment) {
  uint32_t index = 0;
  for (RouteSegmentIterator s = route.First(); s != route.Zero() && s != segment; s = s->next) {
    ++index;
  }
  return index;
}

RoutePath::Instruction InstructionAt(const RoutePath& route, uint32_t index) {
  RoutePath::Instruction i = route.instructions.First();
  for (uint32_t k = 0; k < index && i != route.instructions.Zero(); ++k) i = i->next;
  return i;
}

// Stops at the first error and returns it, leaving the route partly filled.
ErrorType RoutePathBuilder::Build(RoutePath* route) const {
  // A null Zero() means the list was never constructed; a route built before is emptied and
  // reused.
  if (route->Zero() == nullptr) {
    ErrorType error_ck = route->Construct();
    if (error_ck != kErrNone) return error_ck;
  }
  route->Clear();
  route->nameIds.Clear();
  route->startNode = start_;
  route->profile = profile_;

  // Straight layout: whole map units along the equator, the lengths those of
  // the geometry.
  std::vector<SegmentModel> segments = segments_;
  // Works on a copy, so the builder keeps its own description and can build again.
  if (straight_) {
    double metres = 0.0;
    int32_t x = straight_x0_;
    for (SegmentModel& model : segments) {
      // Segments with their own geometry keep their points and length, and do not move the
      // straight line on.
      if (!model.points.empty()) continue;
      // Each end is rounded from the running total, so rounding errors do not add up. Three
      // segments of 1.4 units each end at 1, 3 and 4, whereas rounding each length alone would end
      // at 3.
      metres += model.length;
      const int32_t end_x =
          straight_x0_ + static_cast<int32_t>(std::lround(metres * libqeld::map::units::kUnitsPerMeter));
      model.points.push_back({x, 0});
      if (straight_step_ > 0.0f) {
        // At least one unit, or the loop below would never advance. From 0 to 10 with step 4 the
        // points are 0, 4, 8 and 10.
        const int32_t step_units = std::max<int32_t>(
            1, static_cast<int32_t>(std::lround(straight_step_ * libqeld::map::units::kUnitsPerMeter)));
        for (int32_t p = x + step_units; p < end_x; p += step_units) model.points.push_back({p, 0});
      }
      // A segment that rounds to zero length keeps a single point.
      if (end_x != x) model.points.push_back({end_x, 0});
      model.length = static_cast<float>(end_x - x) * libqeld::map::units::kMetersPerUnit;
      x = end_x;
    }
  }

  float distance = 0.0f;
  float time = 0.0f;
  // Distance and time are those at the segment's start: lengths 100 and 50 give 0 and 100, and a
  // route length of 150.
  for (const SegmentModel& model : segments) {
    RouteSegment segment;
    segment.endNode = model.end;
    segment.distance = distance;
    segment.time = time;
    segment.flags = model.flags;
    ErrorType error_ck = route->PushBack(segment);
    if (error_ck != kErrNone) return error_ck;
    // Geometry and lanes go to the element inside the list, not to the local `segment`.
    RouteSegment& added = route->Last()->element;
    if (!model.points.empty()) {
      error_ck = added.AllocateStorageForGeometry(static_cast<uint32_t>(model.points.size()));
      if (error_ck != kErrNone) return error_ck;
      for (const Point& p : model.points) {
        error_ck = added.geometry->AddPoint(libqeld::geometry::Point3D<int>{p.first, p.second, 0});
        if (error_ck != kErrNone) return error_ck;
      }
      if (model.points.size() > route->maxSegmentPoints) {
        route->maxSegmentPoints = static_cast<uint32_t>(model.points.size());
      }
    }
    if (!model.lanes.empty()) {
      error_ck = added.AddLanes(model.lanes.data(), static_cast<uint32_t>(model.lanes.size()));
      if (error_ck != kErrNone) return error_ck;
    }
    distance += model.length;
    time += model.time;
  }
  route->length = distance;
  route->duration = time;
  route->startOffset = start_offset_;
  // The end points come from the first and last segments alone, and are not touched where those
  // have no geometry.
  if (!route->IsEmpty()) {
    const RouteSegment& first = route->First()->element;
    if (first.geometry != nullptr && first.geometry->GetPointCount() > 0) {
      route->startPoint.x = first.geometry->GetPoint(0).x;
      route->startPoint.y = first.geometry->GetPoint(0).y;
    }
    const RouteSegment& last = route->Last()->element;
    if (last.geometry != nullptr && last.geometry->GetPointCount() > 0) {
      const auto& p = last.geometry->GetPoint(last.geometry->GetPointCount() - 1);
      route->endPoint.x = p.x;
      route->endPoint.y = p.y;
    }
  }

  // Leaf indexes over the segments with geometry.
  RouteLeafIndex* current = nullptr;
  // One index per pair of leaf and map, taken from the segment's end node. A route that returns to
  // a leaf finds its earlier index again: for leaves A, A, B, A, the chain of A links segments 0,
  // 1 and 3.
  for (RouteSegmentIterator s = route->First(); s != route->Zero(); s = s->next) {
    RouteSegment& segment = s->element;
    if (segment.geometry == nullptr) continue;
    const uint32_t leaf = segment.endNode.GetLeafId();
    const uint16_t map = segment.endNode.GetMapId();
    if (current == nullptr || current->leafId != leaf || current->mapId != map) {
      current = nullptr;
      for (auto* node = route->leafIndexes.First(); node != route->leafIndexes.Zero();
           node = node->next) {
        if (node->element.leafId == leaf && node->element.mapId == map) current = &node->element;
      }
      if (current == nullptr) {
        RouteLeafIndex index;
        index.leafId = leaf;
        index.mapId = map;
        ErrorType error_ck = route->AddRouteLeafIndex(index);
        if (error_ck != kErrNone) return error_ck;
        current = &route->leafIndexes.Last()->element;
      }
    }
    if (current->first == nullptr) {
      current->first = &segment;
    } else {
      current->last->nextInLeaf = &segment;
    }
    current->last = &segment;
    current->AddSegment(segment);
  }

  for (const InstructionModel& model : instructions_) {
    RouteInstruction instruction = model.codes;
    // On an empty route this is 0, which SegmentAt resolves to Zero().
    const uint32_t last = route->Count() > 0 ? route->Count() - 1 : 0;
    instruction.fromSegment = SegmentAt(*route, model.destination ? last : model.from);
    instruction.toSegment = SegmentAt(*route, model.destination ? last : model.to);
    // Names of all instructions share one array, each instruction owning a run of it. Two names
    // followed by one give first index 0 with count 2, then first index 2 with count 1.
    instruction.firstNameIndex = route->nameIds.Count();
    instruction.nameCount = static_cast<uint32_t>(model.names.size());
    for (uint32_t id : model.names) {
      if (route->nameIds.Add(id) < 0) return libqeld::kErrNoMemory;
    }
    ErrorType error_ck = route->instructions.PushBack(instruction);
    if (error_ck != kErrNone) return error_ck;
    RouteInstruction& added = route->instructions.Last()->element;
    // The segment points back to the instruction stored in the list, which outlives the local one.
    // Destinations set no such link, and the end marker must not be written to. If two
    // instructions start at the same segment, the later one stays linked.
    if (!model.destination && added.fromSegment != route->Zero()) {
      added.fromSegment->element.instruction = &added;
    }
  }
  return kErrNone;
}

}  // namespace harness

/*
 * Implements what a route segment needs beyond plain field access: copying, owning its shape,
 * taking over lane records and printing them, and growing a leaf's box. The direction flag in the
 * flag word steers the lane copy, so it must be set before lanes are added. The lane text also
 * needs the active-lanes flag, which adding lanes does not set.
 */
#include "libqeld/nav/routing/route_segment.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

// Byte offsets in the lane record, needed because lanes are edited as raw bytes.
constexpr uint32_t kDirectionByte = 2;
constexpr uint32_t kLaneCodeByte = 3;

}  // namespace

// The chain and instruction pointers are copied as they are, so nothing links the copy itself into
// the leaf chain.
RouteSegment::RouteSegment(const RouteSegment& other)
    : endNode(other.endNode),
      distance(other.distance),
      time(other.time),
      flags(other.flags),
      nextInLeaf(other.nextInLeaf),
      geometry(nullptr),
      lanes(other.lanes),
      instruction(other.instruction) {}

// The target keeps its own geometry, which is neither freed nor replaced.
RouteSegment& RouteSegment::operator=(const RouteSegment& other) {
  if (this == &other) return *this;
  endNode = other.endNode;
  distance = other.distance;
  time = other.time;
  flags = other.flags;
  nextInLeaf = other.nextInLeaf;
  lanes = other.lanes;
  instruction = other.instruction;
  return *this;
}

RouteSegment::~RouteSegment() { delete geometry; }

ErrorType RouteSegment::AllocateStorageForGeometry(uint32_t point_count) {
  geometry::Path<int>* path = new geometry::Path<int>();
  if (path == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = path->Construct(point_count);
  if (error_ck != kErrNone) {
    delete path;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  delete geometry;
  geometry = path;
  return kErrNone;
}

ErrorType RouteSegment::AddLanes(const RouteLane* records, uint32_t count) {
  if (records == nullptr || count == 0) return kErrArgument;
  RouteLaneArray* array = new (std::nothrow) RouteLaneArray(count, kLaneGrowth);
  if (array == nullptr || !array->Reserve(count)) {
    delete array;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  const bool against = IsAgainstEdge();
  uint8_t previous_code = 0;
  // Against the edge, records with lane codes 1, 2, 3 are read last to first and leave with codes
  // 0, 3, 2, each taking the code read one step earlier.
  for (uint32_t i = 0; i < count; ++i) {
    const RouteLane& source = records[against ? count - 1 - i : i];
    // Byte-wise, so that every bit of the record travels, padding included.
    uint8_t bytes[sizeof(RouteLane)];
    std::memcpy(bytes, &source, sizeof(bytes));
    if (against) {
      // Read before the byte is overwritten below, because the next record needs the source's
      // code.
      const uint8_t source_code = bytes[kLaneCodeByte] & 0x0F;
      if (bytes[kDirectionByte] == RouteLane::kDirectionF) {
        bytes[kDirectionByte] = RouteLane::kDirectionT;
      } else if (bytes[kDirectionByte] == RouteLane::kDirectionT) {
        bytes[kDirectionByte] = RouteLane::kDirectionF;
      }
      bytes[kLaneCodeByte] = static_cast<uint8_t>((bytes[kLaneCodeByte] & 0xF0) | previous_code);
      previous_code = source_code;
    }
    array->Add(RouteLane());
    std::memcpy(&(*array)[i], bytes, sizeof(bytes));
  }
  ErrorType error_ck = lanes.Reset(array);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void RouteLeafIndex::AddSegment(const RouteSegment& segment) {
  const geometry::Path<int>* path = segment.geometry;
  if (path == nullptr) return;
  const uint32_t count = path->GetPointCount();
  // Starting from point 0 keeps the unset box's own coordinates out of the result: points (5, 9)
  // and (2, 12) give x 2 to 5 and y 9 to 12.
  if (count > 0 && (bounds.IsPoint() || bounds.IsEmptyMarker())) {
    const geometry::Point3D<int>& p = path->GetPoint(0);
    bounds = math::Aabb2D<int32_t>(p.x, p.y, p.x, p.y);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const geometry::Point3D<int>& p = path->GetPoint(i);
    bounds.AddPoint(p.x, p.y);
  }
}

libutils::VornString<> RouteSegment::GetLaneText() const {
  libutils::VornString<> text;
  if ((flags & kLanesActive) == 0 || lanes.Get() == nullptr) return text;
  const RouteLaneArray& records = *lanes;
  for (uint32_t i = 0; i < records.Count(); ++i) {
    const RouteLane& lane = records[i];
    const uint32_t f = lane.laneValue;
    // A lane value of 0x811 starts as 0x01, becomes 0x51 through bit 0x10 and 0x53 through bit
    // 0x800. With direction 'T', active set and lane code 4 the lane prints as 5334.
    uint32_t code = f & 0x0F;
    if ((f & 0x10) != 0) code |= 0x50;
    code |= f & 0xE0;
    if ((f & 0x800) != 0) code |= 0x12;
    const uint32_t kind = (lane.direction == 'T' ? 2u : 0u) | (lane.active != 0 ? 1u : 0u);
    char one[16];
    std::snprintf(one, sizeof(one), "%02X%X%X", code, kind, static_cast<unsigned>(lane.laneCode & 0x0F));
    if (i == 0) {
      text.Assign(one);
    } else {
      libutils::VornString<> joined;
      joined.Format("%s %s", text.GetText(), one);
      text.Swap(joined);
    }
  }
  return text;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

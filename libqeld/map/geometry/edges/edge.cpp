/*
 * Stores a road edge as a polyline with its attributes and converts between a fraction of its
 * length and a point on it. CalculatePositionOnEdge turns a fraction into a point;
 * CalculatePercentageAndSideOnEdge turns a point back into a fraction and tells on which side of
 * the road a reference lies. Both walk the points in order and measure segments through
 * SquaredGroundLength. Point storage is reused where it is large enough, so filling an edge again
 * need not allocate.
 */
#include "libqeld/map/geometry/edges/edge.h"

#include <cmath>
#include <cstring>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/units.h"
#include "libqeld/math/vector_angle.h"
#include "libqeld/nav/routing/route_instruction.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {

namespace {

typedef libqeld::geometry::Point3D<int32_t> Point;

// Metres on the Web Mercator plane per map unit of a coordinate.
constexpr float kCoordinateMetersPerUnit = 40075016.0f * 2.9802322e-8f;

void TraceSegment(const Point& a, const Point& b) {
  float from[2];
  float to[2];
  MapPointToGeographic(Edge::MapPoint{a.x, a.y}, from);
  MapPointToGeographic(Edge::MapPoint{b.x, b.y}, to);
  QELD_TRACE("Ranges", "(x=%f, y=%f) -> (x=%f, y=%f)", from[0], from[1], to[0], to[1]);
}

// Callers that loop over points ask once beforehand, so the coordinate conversions are skipped
// while the trace is off.
bool RangesEnabled() { return debug::DebugTrace::GetInstance()->IsEnabled("Ranges"); }

// Start plus the truncated product of the difference and `e`.
int32_t Interpolate(int32_t from, int32_t to, float e) {
  // The 64-bit difference cannot overflow, and only the step passes through float. From 100 to 50
  // with e = 0.25 the step -12.5 is cut to -12, giving 88.
  const float step = static_cast<float>(int64_t{to} - from) * e;
  return static_cast<int32_t>(static_cast<int64_t>(from) + static_cast<int64_t>(step));
}

}  // namespace

// The components are widened before squaring: 50000 squared is already 2500000000, more than a
// signed 32-bit value holds.
uint64_t SquaredGroundLength(const Point& a, const Point& b) {
  nav::routing::IntVector2D v;
  nav::routing::CalculateDirectionVector(&v, a.x, a.y, b.x, b.y, true);
  const int64_t dx = v.x;
  const int64_t dy = v.y;
  return static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
}

// Estimates 1/sqrt(q) from the float's bit pattern, refines it with one Newton step and multiplies
// by q. The result is approximate, about 2 for q = 4, but exactly 0 for q = 0, with no division.
// `q` must not be negative.
float FastSquareRoot(float q) {
  uint32_t bits = 0;
  std::memcpy(&bits, &q, sizeof(bits));
  bits = 0x5F375A85u - (bits >> 1);
  float t = 0.0f;
  std::memcpy(&t, &bits, sizeof(t));
  t = t * (1.5f - q * 0.5f * t * t);
  return q * t;
}

// The result is a two-bit mask, 0 meaning no travel. Walkers ignore the direction letter: an edge
// with an attribute mask of 2 gives them 3, while traffic that is neither kWalkers nor kAny gets
// 0. Without a mask, only the letter limits that other traffic.
uint32_t TravelDirections(const Edge& edge, Traffic traffic) {
  const bool has_mask = edge.extraType.HasAttributeMask();
  if (traffic == Traffic::kWalkers) return has_mask && (edge.attributeMask & 2u) == 0 ? 0u : 3u;
  if (traffic == Traffic::kAny) return 3u;
  if (has_mask && (edge.attributeMask & 1u) == 0) return 0u;
  switch (edge.type.direction) {
    case 'F':
      return 1u;
    case 'T':
      return 2u;
    case 'B':
      return 3u;
    default:
      return 0u;
  }
}

// `out` is longitude, then latitude. It is written even when the conversion fails, so tracing can
// ignore the result.
ErrorType MapPointToGeographic(const Edge::MapPoint& point, float out[2]) {
  WgsPoint2D wgs{0.0f, 0.0f};
  ErrorType result = units::ConvertMercatorMetersToWgs(static_cast<float>(point.x) * kCoordinateMetersPerUnit,
                                                       static_cast<float>(point.y) * kCoordinateMetersPerUnit, &wgs);
  out[0] = wgs.lon;
  out[1] = wgs.lat;
  return result;
}

Edge::Edge()
    : type{0, 0, 0, 0},
      extraType{},
      id(0),
      fullPointCount(0),
      forwardValue(0),
      backwardValue(0),
      attributeMask(0),
      sourceNodeFlag(0),
      targetNodeFlag(0) {
  std::memset(&extraType, 0, sizeof(extraType));
}

Edge::~Edge() = default;

ErrorType Edge::Construct(uint32_t capacity) {
  ErrorType error_ck = Path<int32_t>::Construct(capacity);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A null Zero() means the list was never constructed. Reconstruct comes through here again, and
  // the test keeps the existing list and its ids.
  if (streetIds.Zero() == nullptr) {
    error_ck = streetIds.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType Edge::Reconstruct(uint32_t capacity) {
  ReleasePoints();
  ErrorType error_ck = Construct(capacity);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Drops the points but keeps their storage when it suffices: with a capacity of 16, a count of 10
// reuses it and 20 reconstructs.
ErrorType Edge::EnsureCapacity(uint32_t count) {
  if (count == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  SetPointCount(0);
  if (GetCapacity() >= count) return kErrNone;
  ErrorType error_ck = Reconstruct(count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Edge::DeepCopy(const Edge& other) {
  // Without this test EnsureCapacity would set the point count to 0 and wipe the very points to be
  // copied.
  if (&other == this) return kErrNone;
  // A source without points fails here with kErrArgument, before any attribute is changed.
  ErrorType error_ck = EnsureCapacity(other.GetPointCount());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (uint32_t i = 0; i < other.GetPointCount(); ++i) {
    error_ck = AddPoint(other.GetPoint(i));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  type = other.type;
  extraType = other.extraType;
  source = other.source;
  target = other.target;
  id = other.id;
  fullPointCount = other.fullPointCount;
  forwardValue = other.forwardValue;
  backwardValue = other.backwardValue;
  attributeMask = other.attributeMask;
  sourceNodeFlag = other.sourceNodeFlag;
  targetNodeFlag = other.targetNodeFlag;
  // EnsureCapacity reaches Construct only when the storage must grow, so the list is checked here
  // as well.
  if (streetIds.Zero() == nullptr) {
    error_ck = streetIds.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  streetIds.Clear();
  if (other.streetIds.Zero() != nullptr) {
    error_ck = streetIds.Append(other.streetIds);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

bool Edge::PositionsTraced() { return RangesEnabled(); }

// The first pass sums the length, the second uses up fraction * total segment by segment. With
// segments of 30 and 70 and fraction 0.5, 50 - 30 leaves 20, so the point lies 20/70 along the
// second. Both passes use the same approximate root, so their lengths agree. If a remainder is
// left after the last segment, the last point is returned.
ErrorType Edge::CalculatePositionOnEdge(float fraction, MapPoint* out) const {
  const uint32_t count = GetPointCount();
  if (count == 0) return kErrEmpty;
  if (count < 2) {
    *out = MapPoint{GetPoint(0).x, GetPoint(0).y};
    return kErrNone;
  }
  const bool trace = RangesEnabled();
  float total = 0.0f;
  for (uint32_t k = 1; k < count; ++k) {
    if (trace) TraceSegment(GetPoint(k - 1), GetPoint(k));
    total += FastSquareRoot(static_cast<float>(SquaredGroundLength(GetPoint(k - 1), GetPoint(k))));
  }
  float remaining = fraction * total;
  for (uint32_t k = 1; k < count; ++k) {
    const Point& a = GetPoint(k - 1);
    const Point& b = GetPoint(k);
    const float length = FastSquareRoot(static_cast<float>(SquaredGroundLength(a, b)));
    if (remaining - length <= 0.0f) {
      // A zero-length segment (or edge) is found at its start.
      const float e = length > 0.0f ? remaining / length : 0.0f;
      if (trace) {
        float from[2];
        float to[2];
        MapPointToGeographic(MapPoint{a.x, a.y}, from);
        MapPointToGeographic(MapPoint{b.x, b.y}, to);
        QELD_TRACE("Ranges", "interpolate -> (x=%f, y=%f) -> (x=%f, y=%f)", from[0], from[1], to[0], to[1]);
      }
      out->x = Interpolate(a.x, b.x, e);
      out->y = Interpolate(a.y, b.y, e);
      return kErrNone;
    }
    remaining -= length;
  }
  *out = MapPoint{GetPoint(count - 1).x, GetPoint(count - 1).y};
  return kErrNone;
}

// `point` is taken to lie on segment `segment`, counted from 0. With segments of 30 and 70, a
// point 35 into segment 1 gives (30 + 35) / 100 = 0.65. Where kErrNotFound is returned, `side` is
// kSideNone and `fraction` is not written.
ErrorType Edge::CalculatePercentageAndSideOnEdge(uint32_t segment, const MapPoint& point, const MapPoint& reference,
                                                 float* fraction, uint8_t* side) const {
  *side = kSideNone;
  const uint32_t count = GetPointCount();
  // The road direction reads point segment + 1.
  if (count < 2 || segment >= count - 1) return kErrNotFound;
  const bool trace = RangesEnabled();
  float total = 0.0f;
  float part = 0.0f;
  for (uint32_t k = 1; k < count; ++k) {
    if (trace) TraceSegment(GetPoint(k - 1), GetPoint(k));
    const float length = std::sqrt(static_cast<float>(SquaredGroundLength(GetPoint(k - 1), GetPoint(k))));
    total += length;
    // Segment k - 1 ends at point k, so this adds just the segments that lie wholly before
    // `segment`.
    if (k <= segment) part += length;
  }
  const Point on{point.x, point.y, 0};
  part += std::sqrt(static_cast<float>(SquaredGroundLength(GetPoint(segment), on)));
  *fraction = total > 0.0f ? part / total : 0.0f;

  if (reference.x == point.x && reference.y == point.y) {
    QELD_TRACE("RoadSide", "NO SIDE (Both)");
    *side = kSideBoth;
    return kErrNone;
  }
  nav::routing::IntVector2D to_reference;
  nav::routing::CalculateDirectionVector(&to_reference, point.x, point.y, reference.x, reference.y, true);
  const float g = math::VectorAngleDegrees(to_reference.x, to_reference.y);
  const Point& next = GetPoint(segment + 1);
  nav::routing::IntVector2D road;
  // At the segment's end the vector to the next point would be zero and have no angle, so the
  // direction from the segment's start is used.
  if (next.x == point.x && next.y == point.y) {
    const Point& start = GetPoint(segment);
    nav::routing::CalculateDirectionVector(&road, start.x, start.y, point.x, point.y, false);
  } else {
    nav::routing::CalculateDirectionVector(&road, point.x, point.y, next.x, next.y, false);
  }
  const float k = math::VectorAngleDegrees(road.x, road.y);
  // Brings a negative difference back into one turn: k = 10 and g = 350 give -340, then 20, which
  // is right; k = 350 and g = 10 give 340, which is left.
  float delta = k - g;
  if (delta < 0.0f) delta += 360.0f;
  if (delta < 180.0f) {
    QELD_TRACE("RoadSide", "%f %f delta=%f -> RIGHT ", g, k, delta);
    *side = kSideRight;
  } else if (delta > 180.0f) {
    QELD_TRACE("RoadSide", "%f %f delta=%f -> LEFT ", g, k, delta);
    *side = kSideLeft;
  } else {
    QELD_TRACE("RoadSide", "NO SIDE (Both)");
    *side = kSideBoth;
  }
  return kErrNone;
}

}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

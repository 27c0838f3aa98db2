/*
 * Measures where a point meets a road edge and answers questions about the snap found.
 * NearestPointOfEdge projects the point on each segment and keeps the closest result; a
 * SnapCandidate holds such a result together with its edge, from which heading and distance along
 * the road are derived. Distances and directions are computed on deltas scaled for latitude, while
 * the points themselves stay in map coordinates.
 */
#include "libqeld/map/snap_candidate.h"

#include <cmath>
#include <limits>

#include "libqeld/debug/error_line.h"
#include "libqeld/nav/road_interpolation.h"

namespace libqeld {
namespace map {

namespace {

// A named constant because GetDeltaVector takes the flag by pointer.
constexpr bool kScaled = true;

units::Point2D PointOf(const geometry::edges::Edge& edge, uint32_t index) {
  const auto& point = edge.GetPoint(index);
  return units::Point2D{point.x, point.y};
}

units::Point2D ScaledDelta(const units::Point2D& from, const units::Point2D& to) {
  units::Point2D delta{0, 0};
  units::GetDeltaVector(&delta, from, to, &kScaled);
  return delta;
}

uint64_t SquaredLength(const units::Point2D& v) {
  return static_cast<uint64_t>(int64_t{v.x} * v.x) + static_cast<uint64_t>(int64_t{v.y} * v.y);
}

// floor(dot x 4096 / len2) for 0 < dot < len2, by long division so that
// no product can leave 64 bits whatever the coordinates.
int64_t ProjectionFraction(int64_t dot, int64_t len2) {
  int64_t t = 0;
  uint64_t rest = static_cast<uint64_t>(dot);
  // Each step yields one of the 12 fraction bits. The remainder is below len2 before each
  // doubling, so one subtraction is enough. For dot 1 and len2 4 the second step sets a bit, and
  // ten more shifts make it 1024, a quarter of 4096.
  for (int bit = 0; bit < 12; ++bit) {
    rest <<= 1;
    t <<= 1;
    if (rest >= static_cast<uint64_t>(len2)) {
      rest -= static_cast<uint64_t>(len2);
      t |= 1;
    }
  }
  return t;
}

}  // namespace

SnapCandidate::SnapCandidate() : squaredDistance(0), segmentIndex(-1), snapPoint{0, 0}, mapId(0) {}

// snapPoint keeps its old value; segmentIndex -1 is what marks the candidate as empty.
void SnapCandidate::Reset() {
  squaredDistance = 0;
  segmentIndex = -1;
  edge.Release();
  mapId = 0;
}

ErrorType SnapCandidate::DeepCopy(const SnapCandidate& other) {
  if (&other == this) return kErrNone;
  squaredDistance = other.squaredDistance;
  segmentIndex = other.segmentIndex;
  snapPoint = other.snapPoint;
  mapId = other.mapId;
  // An edge object already held is reused and overwritten; one is allocated only when there is
  // none.
  if (!edge) {
    geometry::edges::Edge* copy = new geometry::edges::Edge();
    if (copy == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    ErrorType error_ck = edge.Reset(copy);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (!other.edge) return kErrNone;
  ErrorType error_ck = edge->DeepCopy(*other.edge);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType SnapCandidate::GetOrientationVector(float out[2]) const {
  // Segment i needs points i and i + 1, so 5 points allow segments 0 to 3. The 64-bit sum cannot
  // overflow for the largest index.
  if (!edge || segmentIndex < 0 || static_cast<int64_t>(segmentIndex) + 1 >= int64_t{edge->GetPointCount()}) {
    QELD_ERROR_LINE(kErrInvalidSnapObject);
    return kErrInvalidSnapObject;
  }
  const uint32_t index = static_cast<uint32_t>(segmentIndex);
  const units::Point2D delta = ScaledDelta(PointOf(*edge, index), PointOf(*edge, index + 1));
  const int32_t vector[2] = {delta.x, delta.y};
  NormalizeVector2D(vector, out);
  return kErrNone;
}

ErrorType SnapCandidate::GetRoadDistanceToSnapPoint(float* distance, float* remaining) const {
  const uint32_t count = edge ? edge->GetPointCount() : 0;
  nav::RoadInterpolation road;
  ErrorType error_ck = road.Construct(count);
  if (error_ck == kErrNone && count > 0) error_ck = road.AddPath(*edge, false);
  // The last control point's distance is the length of the whole road; with fewer than two points
  // it is 0.
  const float total = error_ck == kErrNone && road.GetPointCount() >= 2
                          ? road.GetControlPointDistance(road.GetPointCount() - 1)
                          : 0.0f;
  if (error_ck == kErrNone) error_ck = road.MoveTo(snapPoint.x, snapPoint.y);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *distance = road.GetCurrentDistance();
  // `remaining` is optional, and both outputs are written only on success.
  if (remaining != nullptr) *remaining = total - *distance;
  return kErrNone;
}

float SnapCandidate::GetDistanceInMeters() const {
  return std::sqrt(static_cast<float>(squaredDistance)) * units::kMetersPerUnit;
}

void SnapCandidate::NormalizeVector2D(const int32_t vector[2], float out[2]) {
  // Unsigned: two squares of the most negative component reach 2^63.
  const uint64_t sum = static_cast<uint64_t>(int64_t{vector[0]} * vector[0]) +
                       static_cast<uint64_t>(int64_t{vector[1]} * vector[1]);
  const float length = std::sqrt(static_cast<float>(sum));
  // A zero vector has no direction and gives (0, 0) instead of a division by zero; (3, 4) gives
  // (0.6, 0.8).
  if (length == 0.0f) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    return;
  }
  out[0] = static_cast<float>(vector[0]) / length;
  out[1] = static_cast<float>(vector[1]) / length;
}

namespace snap {

uint64_t SquaredScaledDistance(const units::Point2D& a, const units::Point2D& b) {
  return SquaredLength(ScaledDelta(a, b));
}

// With fewer than two points the loop does not run: `*segment` stays -1, the distance stays at its
// maximum and `*nearest` is not written, so callers must check the segment first.
void NearestPointOfEdge(const geometry::edges::Edge& edge, const units::Point2D& point, units::Point2D* nearest,
                        int32_t* segment, uint64_t* squared_distance) {
  *segment = -1;
  *squared_distance = std::numeric_limits<uint64_t>::max();
  const uint32_t count = edge.GetPointCount();
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const units::Point2D a = PointOf(edge, i);
    const units::Point2D b = PointOf(edge, i + 1);
    const units::Point2D v = ScaledDelta(a, b);
    const units::Point2D w = ScaledDelta(a, point);
    const int64_t dot = int64_t{v.x} * w.x + int64_t{v.y} * w.y;
    units::Point2D candidate = a;
    uint64_t d2 = 0;
    // The point projects at or before a. A segment of zero length also ends here, its dot being 0,
    // so len2 is positive in the other branch.
    if (dot <= 0) {
      d2 = SquaredLength(w);
    } else {
      const int64_t len2 = static_cast<int64_t>(SquaredLength(v));
      if (dot >= len2) {
        candidate = b;
      } else {
        const int64_t t = ProjectionFraction(dot, len2);
        const int64_t c = units::GetLatitudeScaleFactor(a.y);
        // v is scaled, so 1024 / c turns it back into map units before the 4096ths are taken. With
        // v.x 100, t 2048 and c 512 the step from a.x is 100.
        candidate.x = static_cast<int32_t>(a.x + (v.x * t * 1024 / c) / 4096);
        candidate.y = static_cast<int32_t>(a.y + (v.y * t * 1024 / c) / 4096);
        // A projection almost at b becomes b itself, so rounding does not leave a point just short
        // of the vertex: an offset of (1, 1), squared 2, is moved, while (2, 0), squared 4, is
        // not.
        if (SquaredScaledDistance(candidate, b) <= 3) candidate = b;
      }
      d2 = SquaredScaledDistance(candidate, point);
    }
    // Strictly less, so a tie keeps the earlier segment: when a shared vertex is nearest, the
    // segment ending there is reported.
    if (d2 < *squared_distance) {
      *squared_distance = d2;
      *segment = static_cast<int32_t>(i);
      *nearest = candidate;
    }
  }
}

}  // namespace snap
}  // namespace map
}  // namespace libqeld

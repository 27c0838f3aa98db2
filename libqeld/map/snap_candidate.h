// SnapCandidate and BorderNodeCandidate: the results of the snap searches
// that the road layers run (and the map file and the map registry forward):
// which road edges, or which border nodes of the road graph, lie nearest a
// point.
//
// An edge result keeps a private copy of the edge, the point of the edge
// nearest the query point (snapPoint), the segment that holds it (points
// segmentIndex and segmentIndex + 1), the squared distance to it and the map
// id of the edge's map. Squared distances are compared on latitude-scaled
// delta vectors (units::GetDeltaVector): equator-scale map units squared.
//
// The searches keep the k nearest results in the caller's array, unsorted:
// below capacity a result takes the next slot; then it replaces the first of
// the farthest slots when strictly nearer. `count` is shared by the calls of
// one query (over several maps) and starts at 0.
//
// Owns its edge copy. One thread at a time.
#ifndef LIBQELD_MAP_SNAP_CANDIDATE_H_
#define LIBQELD_MAP_SNAP_CANDIDATE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/shared_ptr.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/node_id.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace map {

class SnapCandidate {
 public:
  SnapCandidate();
  ~SnapCandidate() = default;
  SnapCandidate(const SnapCandidate&) = delete;
  SnapCandidate& operator=(const SnapCandidate&) = delete;

  // Distance 0, segment -1, no edge (the old one released), map id 0; the
  // snap point stays.
  void Reset();
  // The other's values and a private copy of its edge (an edge is
  // allocated when this candidate has none): kErrNoMemory, the edge copy's
  // code.
  ErrorType DeepCopy(const SnapCandidate& other);
  // The unit direction of the snap segment (latitude-scaled);
  // kErrInvalidSnapObject without a segment of the edge.
  ErrorType GetOrientationVector(float out[2]) const;
  // Metres along the edge from its first point to the snap point, and (when
  // `remaining` is given) from there to the edge's end.
  ErrorType GetRoadDistanceToSnapPoint(float* distance, float* remaining) const;
  // The straight distance to the query point in metres.
  float GetDistanceInMeters() const;

  // The unit vector of (x, y); (0, 0) for the null vector.
  static void NormalizeVector2D(const int32_t vector[2], float out[2]);

  base::SharedPtr<geometry::edges::Edge> edge;
  uint64_t squaredDistance;
  int32_t segmentIndex;
  units::Point2D snapPoint;
  uint16_t mapId;
};

struct BorderNodeCandidate {
  uint64_t squaredDistance = 0;
  NodeId nodeId;
};

namespace snap {

// The squared scaled length of the delta between two points.
uint64_t SquaredScaledDistance(const units::Point2D& a, const units::Point2D& b);

// The point of the polyline nearest `point`: over the segments in order,
// the first with the smallest squared scaled distance. A projection within
// a squared scaled distance of 3 of the segment's end point snaps to that
// end point. An edge without segments leaves the outputs at segment -1 and
// the largest distance.
void NearestPointOfEdge(const geometry::edges::Edge& edge, const units::Point2D& point, units::Point2D* nearest,
                        int32_t* segment, uint64_t* squared_distance);

// The slot of the k-nearest array a result of `squared_distance` goes to,
// or -1 when it is dropped: the next free slot below capacity, else the
// first of the farthest slots when it is strictly farther.
template <class Candidate>
int64_t KNearestSlot(const Candidate* candidates, uint32_t capacity, uint32_t count, uint64_t squared_distance) {
  if (count < capacity) return count;
  uint32_t farthest = 0;
  for (uint32_t i = 1; i < count; ++i) {
    if (candidates[i].squaredDistance > candidates[farthest].squaredDistance) farthest = i;
  }
  return squared_distance < candidates[farthest].squaredDistance ? static_cast<int64_t>(farthest) : -1;
}

}  // namespace snap
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SNAP_CANDIDATE_H_

// RoadInterpolation: moves a position along a polyline of control points
// by distances in metres (forward, backward, to a distance from the start,
// to the polyline point nearest a map point), measures the distance along
// it to a map point, and cuts it before or after the current position.
//
// Each control point carries its distance in metres from the first one:
// the ground length of each step is the latitude-scaled vector's length
// times the metres per map unit. The storage is sized by Construct /
// EnsureCapacity and never grows implicitly (kErrNoMemory when full).
//
// The nearest-point search compares every candidate by its unscaled squared
// distance, so an end point never beats a nearer point of a segment at high
// latitudes. A polyline of one point: moves stay on it, FindPoint answers
// it (index 0, distance 0), GetStartDirection gives kErrNotFound.
//
// One thread at a time.
#ifndef LIBQELD_NAV_ROAD_INTERPOLATION_H_
#define LIBQELD_NAV_ROAD_INTERPOLATION_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/geometry/path.h"
#include "libqeld/nav/routing/route_instruction.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace nav {

class RoadInterpolation : public libcommon::base::Base<>, public geometry::PathInterface<int> {
 public:
  struct ControlPoint {
    geometry::Point3D<int> point;
    float distance;
  };

  RoadInterpolation();
  ~RoadInterpolation() override;
  RoadInterpolation(const RoadInterpolation&) = delete;
  RoadInterpolation& operator=(const RoadInterpolation&) = delete;

  ErrorType Construct(uint32_t capacity);
  ErrorType EnsureCapacity(uint32_t capacity);
  void Clear();
  ErrorType AddControlPoint(int32_t x, int32_t y, int32_t z);
  ErrorType AddPath(const geometry::PathInterface<int>& path, bool backwards);
  ErrorType CutForward();
  ErrorType CutBack();
  ErrorType GetStartDirection(routing::IntVector2D* out) const;

  const geometry::Point3D<int>& GetPoint(uint32_t index) const override { return points_[index].point; }
  uint32_t GetPointCount() const override { return count_; }
  void Translate(const geometry::Point3D<int>& offset) override;
  void Scale(const geometry::Point3D<int>& factors) override;
  void GetBoundingBox(geometry::Box3D<int>* out) const override;

  virtual ErrorType Forward(float distance);
  virtual ErrorType Backward(float distance);
  virtual ErrorType MoveTo(float distance);
  virtual ErrorType MoveTo(int32_t x, int32_t y);
  virtual ErrorType DistanceTo(int32_t x, int32_t y, float* distance);
  // The polyline point nearest (x, y), written back; its segment index and
  // its distance from the start.
  virtual ErrorType FindPoint(int32_t* x, int32_t* y, uint32_t* index, float* distance);

  float GetControlPointDistance(uint32_t index) const { return points_[index].distance; }
  uint32_t GetCapacity() const { return capacity_; }
  int32_t GetCurrentIndex() const { return currentIndex_; }
  float GetCurrentDistance() const { return currentDistance_; }
  double GetX() const { return positionX_; }
  double GetY() const { return positionY_; }
  double GetZ() const { return positionZ_; }
  routing::IntVector2D GetCurrentDirection() const { return currentDirection_; }

 private:
  static float GroundLength(const geometry::Point3D<int>& a, const geometry::Point3D<int>& b);
  // The position f of the way from control point i to i + 1.
  void Interpolate(uint32_t i, float f);
  void SetPosition(const geometry::Point3D<int>& point);
  routing::IntVector2D Segment(uint32_t i) const;

  ControlPoint* points_;
  uint32_t count_;
  uint32_t capacity_;
  int32_t currentIndex_;
  double positionX_;
  double positionY_;
  double positionZ_;
  routing::IntVector2D currentDirection_;
  float currentDistance_;
};

}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROAD_INTERPOLATION_H_

// CatmullRomSpline: a smooth path through control points, uniform
// Catmull-Rom between each pair of inner points; the first and last control
// points only shape the ends. lk = 0 gives control point 1, lk = 1 control
// point n - 2. The owner fills it, then evaluates it; one thread at a time.
#ifndef LIBQELD_GEOMETRY_CATMULL_ROM_SPLINE_H_
#define LIBQELD_GEOMETRY_CATMULL_ROM_SPLINE_H_

#include <cstdint>

#include "libqeld/geometry/interpolation_interface.h"
#include "libqeld/math/matrix4d.h"
#include "support/libcollection/dyn_array.h"

namespace libqeld {
namespace geometry {

class CatmullRomSpline : public InterpolationInterface<float> {
 public:
  CatmullRomSpline() : points_(10, 10) {}
  ~CatmullRomSpline() override = default;

  // False when the point list cannot grow.
  bool AddPoint(const math::Vector3D<float>& point) { return points_.Add(point) >= 0; }
  uint32_t GetPointCount() const { return points_.Count(); }

  // kErrEmpty with fewer than four control points, kErrArgument for a NaN
  // parameter; a parameter outside [0, 1] is held to the nearest end
  // segment's range.
  ErrorType GetInterpolatedPoint(float lk, math::Vector3D<float>* out) override;

 private:
  libcollection::DynArray<math::Vector3D<float>> points_;
  // The current segment's four control points, one per column.
  math::Matrix4D geometry_;
};

}  // namespace geometry
}  // namespace libqeld

#endif  // LIBQELD_GEOMETRY_CATMULL_ROM_SPLINE_H_

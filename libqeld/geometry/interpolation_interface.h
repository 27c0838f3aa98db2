// InterpolationInterface<T>: a curve that gives a point for a parameter in
// [0, 1] over its whole length; the camera's position animation follows one.
#ifndef LIBQELD_GEOMETRY_INTERPOLATION_INTERFACE_H_
#define LIBQELD_GEOMETRY_INTERPOLATION_INTERFACE_H_

#include "libqeld/base/error_type.h"
#include "libqeld/math/vector3d.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace geometry {

template <class T>
class InterpolationInterface : public libcommon::base::Base<> {
 public:
  virtual ~InterpolationInterface() = default;
  // The curve's point at `lk` into `out`; `out` is untouched on failure.
  virtual ErrorType GetInterpolatedPoint(T lk, math::Vector3D<T>* out) = 0;
};

}  // namespace geometry
}  // namespace libqeld

#endif  // LIBQELD_GEOMETRY_INTERPOLATION_INTERFACE_H_

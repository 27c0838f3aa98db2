#include "libqeld/geometry/catmull_rom_spline.h"

#include <cmath>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace geometry {

ErrorType CatmullRomSpline::GetInterpolatedPoint(float lk, math::Vector3D<float>* out) {
  const uint32_t n = points_.Count();
  if (n < 4) {
    QELD_ERROR_LINE(kErrEmpty);
    return kErrEmpty;
  }
  if (std::isnan(lk)) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // The segment index comes from truncating b: hold b inside the spline's
  // range first so that the conversion is defined for any parameter.
  float b = lk * static_cast<float>(n - 3);
  if (!(b > 0)) b = 0;
  if (b > static_cast<float>(n - 3)) b = static_cast<float>(n - 3);
  uint32_t p = static_cast<uint32_t>(b);
  if (p > n - 4) p = n - 4;
  const float t = b - static_cast<float>(p);
  for (int column = 0; column < 4; ++column) {
    const math::Vector3D<float>& point = points_[p + column];
    geometry_(0, column) = point.x;
    geometry_(1, column) = point.y;
    geometry_(2, column) = point.z;
    geometry_(3, column) = 0;
  }
  math::Matrix4D basis;
  basis.CatmullRomBasis();
  // (t^3, t^2, t, 1) x basis gives the four weights.
  const math::Vector4D weights = math::Matrix4D::RowMultiply(math::Vector4D(t * t * t, t * t, t, 1), basis);
  const math::Vector4D point = geometry_ * weights;
  *out = math::Vector3D<float>(point.x, point.y, point.z);
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  if (trace->IsEnabled("catmull_rom_spline")) {
    trace->Print("catmull_rom_spline", __FILE__, __func__, __LINE__,
                 "Interpolating k = %f | lk = %f | p = %u | points = [%f,%f,%f]", static_cast<double>(t),
                 static_cast<double>(lk), p, static_cast<double>(out->x), static_cast<double>(out->y),
                 static_cast<double>(out->z));
  }
  return kErrNone;
}

}  // namespace geometry
}  // namespace libqeld

#include "libqeld/math/vector3d.h"

#include <cmath>

#include "libqeld/debug/assertion.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace math {

template <>
float Vector3D<float>::Length() const {
  return std::sqrt(LengthSquared());
}

template <>
void Vector3D<float>::Normalize() {
  const float squared = LengthSquared();
  if (!(squared > OsalFloatEpsilon())) {
    // The logged line number is part of the message callers look for.
    QELD_ASSERT_AT(482, false, "Normalize failed!");
    return;
  }
  const float inverse = 1.0f / std::sqrt(squared);
  x *= inverse;
  y *= inverse;
  z *= inverse;
}

}  // namespace math
}  // namespace libqeld

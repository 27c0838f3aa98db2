#include "libqeld/math/vector4d.h"

#include <cmath>

#include "libqeld/debug/assertion.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace math {

float Vector4D::Length() const { return std::sqrt(LengthSquared()); }

void Vector4D::Normalize() {
  const float squared = LengthSquared();
  if (!(squared > OsalFloatEpsilon())) {
    // The logged line number is part of the message callers look for.
    QELD_ASSERT_AT(81, false, "Normalize failed!");
    return;
  }
  const float inverse = 1.0f / std::sqrt(squared);
  x *= inverse;
  y *= inverse;
  z *= inverse;
  w *= inverse;
}

}  // namespace math
}  // namespace libqeld

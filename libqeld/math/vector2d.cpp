/*
 * Normalises a float vector in place: (3, 4) has squared length 25 and becomes (0.6, 0.8).
 */
#include "libqeld/math/vector2d.h"

#include <cmath>

#include "libqeld/debug/assertion.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace math {

template <>
void Vector2D<float>::Normalize() {
  const float squared = x * x + y * y;
  // Negated so that a NaN length also ends here.
  if (!(squared > OsalFloatEpsilon())) {
    QELD_ASSERT(false, "Normalize failed!");
    return;
  }
  const float length = std::sqrt(squared);
  x /= length;
  y /= length;
}

}  // namespace math
}  // namespace libqeld

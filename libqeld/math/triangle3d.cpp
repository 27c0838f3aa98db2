/*
 * Tests a ray against a triangle by solving for the hit's weights and distance, giving up at the
 * first value out of range.
 */
#include "libqeld/math/triangle3d.h"

#include <cmath>

#include "osal/osal_mem.h"

namespace libqeld {
namespace math {

bool Triangle3DF::Intersects(const Ray& ray) const {
  const Vector3D<float> edge1 = b_ - a_;
  const Vector3D<float> edge2 = c_ - a_;
  const Vector3D<float> p = ray.direction.Cross(edge2);
  const float det = edge1.Dot(p);
  if (!(std::fabs(det) > OsalFloatEpsilon())) return false;  // parallel to the plane
  const float inverse = 1.0f / det;
  const Vector3D<float> s = ray.origin - a_;
  // u is the weight of b_ and w that of c_; a_ takes the rest, hence the limit on u + w.
  const float u = s.Dot(p) * inverse;
  if (u < 0.0f || u > 1.0f) return false;
  const Vector3D<float> q = s.Cross(edge1);
  const float w = ray.direction.Dot(q) * inverse;
  if (w < 0.0f || u + w > 1.0f) return false;
  const float t = edge2.Dot(q) * inverse;
  return t >= 0.0f;
}

}  // namespace math
}  // namespace libqeld

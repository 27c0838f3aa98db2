/*
 * Turns a view-projection matrix into six inward-facing planes and tests points, spheres and boxes
 * against them. Each test stops at the first plane that excludes the shape. Extract must run
 * first, because the zero planes of a new frustum exclude no point or box.
 */
#include "libqeld/math/frustum.h"

#include <cmath>

namespace libqeld {
namespace math {

void Frustum::Extract(const Matrix4D& m) {
  // row k of the matrix: elements k, 4 + k, 8 + k, 12 + k
  auto row = [&m](int k, int i) { return m[4 * i + k]; };
  // A clip-space point is inside when -w <= x <= w, so row 3 plus row 0 gives the left plane. The
  // identity matrix yields (1, 0, 0, 1), that is x >= -1.
  auto combine = [&](Plane* plane, int k, float sign) {
    plane->a = row(3, 0) + sign * row(k, 0);
    plane->b = row(3, 1) + sign * row(k, 1);
    plane->c = row(3, 2) + sign * row(k, 2);
    plane->d = row(3, 3) + sign * row(k, 3);
  };
  combine(&planes_[kLeft], 0, 1.0f);
  combine(&planes_[kRight], 0, -1.0f);
  combine(&planes_[kFar], 2, -1.0f);
  combine(&planes_[kNear], 2, 1.0f);
  combine(&planes_[kTop], 1, -1.0f);
  combine(&planes_[kBottom], 1, 1.0f);
  for (Plane& plane : planes_) {
    // Unit normals make Distance a true length, which the sphere test compares with its radius.
    const float length = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
    if (length == 0.0f) continue;  // a degenerate matrix keeps its raw plane
    plane.a /= length;
    plane.b /= length;
    plane.c /= length;
    plane.d /= length;
  }
}

bool Frustum::Contains(float x, float y) const {
  for (const Plane& plane : planes_) {
    if (plane.a * x + plane.b * y + plane.d < 0) return false;
  }
  return true;
}

bool Frustum::Contains(const Vector3D<float>& p) const {
  for (const Plane& plane : planes_) {
    if (plane.Distance(p.x, p.y, p.z) < 0) return false;
  }
  return true;
}

bool Frustum::Contains(const Vector3D<float>& center, float radius) const {
  for (const Plane& plane : planes_) {
    if (plane.Distance(center.x, center.y, center.z) < -radius) return false;
  }
  return true;
}

bool Frustum::Intersects(const Aabb3D<float>& box) const {
  for (const Plane& plane : planes_) {
    // This corner lies farthest along the normal, so if it is outside, the whole box is: against x
    // >= -1, a box from x = -3 to -2 tests -2 and gets -1.
    const Vector3D<float> p = box.PositiveVertex(plane.Normal());
    if (plane.Distance(p.x, p.y, p.z) < 0) return false;
  }
  return true;
}

}  // namespace math
}  // namespace libqeld

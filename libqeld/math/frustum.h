// Frustum: the six planes of a view volume, extracted from a view-projection
// matrix, with containment tests for points, spheres and boxes. Planes are
// (a, b, c, d) for a x + b y + c z + d with (a, b, c) pointing inside, in the
// order left, right, far, near, top, bottom; a new frustum has all planes
// zero. Plain value type; one thread at a time per object.
#ifndef LIBQELD_MATH_FRUSTUM_H_
#define LIBQELD_MATH_FRUSTUM_H_

#include "libqeld/math/aabb3d.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace math {

struct Plane {
  float a = 0;
  float b = 0;
  float c = 0;
  float d = 0;

  Vector3D<float> Normal() const { return Vector3D<float>(a, b, c); }
  float Distance(float x, float y, float z) const { return a * x + b * y + c * z + d; }
};

class Frustum {
 public:
  enum PlaneIndex { kLeft = 0, kRight = 1, kFar = 2, kNear = 3, kTop = 4, kBottom = 5, kPlaneCount = 6 };

  // Planes of `view_projection` (column-major), each divided by the length
  // of its normal.
  void Extract(const Matrix4D& view_projection);

  const Plane& GetPlane(int index) const { return planes_[index]; }
  const Plane& Left() const { return planes_[kLeft]; }
  const Plane& Right() const { return planes_[kRight]; }
  const Plane& Far() const { return planes_[kFar]; }
  const Plane& Near() const { return planes_[kNear]; }
  const Plane& Top() const { return planes_[kTop]; }
  const Plane& Bottom() const { return planes_[kBottom]; }

  // (x, y, 0) is on the inner side of every plane.
  bool Contains(float x, float y) const;
  bool Contains(const Vector3D<float>& point) const;
  // False as soon as the center lies farther than `radius` outside a plane.
  bool Contains(const Vector3D<float>& center, float radius) const;
  // False only when the box lies wholly outside one plane (a box across a
  // plane counts as visible).
  bool Intersects(const Aabb3D<float>& box) const;

 private:
  Plane planes_[kPlaneCount];
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_FRUSTUM_H_

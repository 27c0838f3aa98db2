// Triangle3DF: three float vertices (zero after construction) that a ray can
// hit, for picking in the scene. IntersectionInterface is what a picking ray
// asks of anything it may hit; Ray is that ray: an origin and a direction,
// unbounded forward. Plain value types; one thread at a time per object.
#ifndef LIBQELD_MATH_TRIANGLE3D_H_
#define LIBQELD_MATH_TRIANGLE3D_H_

#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace math {

struct Ray {
  Ray() = default;
  Ray(const Vector3D<float>& from, const Vector3D<float>& toward) : origin(from), direction(toward) {}
  Vector3D<float> origin;
  Vector3D<float> direction;
};

class IntersectionInterface {
 public:
  virtual ~IntersectionInterface() = default;
  virtual bool Intersects(const Ray& ray) const = 0;

 protected:
  IntersectionInterface() = default;
  IntersectionInterface(const IntersectionInterface&) = default;
  IntersectionInterface& operator=(const IntersectionInterface&) = default;
};

class Triangle3DF : public IntersectionInterface {
 public:
  Triangle3DF() = default;
  Triangle3DF(const Vector3D<float>& a, const Vector3D<float>& b, const Vector3D<float>& c)
      : a_(a), b_(b), c_(c) {}

  void Set(const Vector3D<float>& a, const Vector3D<float>& b, const Vector3D<float>& c) {
    a_ = a;
    b_ = b;
    c_ = c;
  }
  const Vector3D<float>& A() const { return a_; }
  const Vector3D<float>& B() const { return b_; }
  const Vector3D<float>& C() const { return c_; }

  // Moeller-Trumbore without back-face culling: a hit at distance t >= 0
  // inside the triangle (borders included).
  bool Intersects(const Ray& ray) const override;

 private:
  Vector3D<float> a_;
  Vector3D<float> b_;
  Vector3D<float> c_;
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_TRIANGLE3D_H_

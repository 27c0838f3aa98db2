#include "libqeld/math/matrix3d.h"

#include <cmath>

#include "libqeld/debug/assertion.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace math {

Vector3D<float> Matrix3D::operator*(const Vector3D<float>& v) const {
  const Matrix3D& m = *this;
  return Vector3D<float>(m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
                         m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
                         m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z);
}

namespace {

// The cofactor of element (r, c).
float Cofactor(const Matrix3D& m, int r, int c) {
  const int r0 = (r + 1) % 3, r1 = (r + 2) % 3;
  const int c0 = (c + 1) % 3, c1 = (c + 2) % 3;
  // Cyclic index choice gives the sign of the cofactor without (-1)^(r+c).
  return m(r0, c0) * m(r1, c1) - m(r0, c1) * m(r1, c0);
}

}  // namespace

float Matrix3D::Determinant() const {
  // Expansion along the first column.
  return (*this)(0, 0) * Cofactor(*this, 0, 0) + (*this)(1, 0) * Cofactor(*this, 1, 0) +
         (*this)(2, 0) * Cofactor(*this, 2, 0);
}

void Matrix3D::Inverse(const Matrix3D& other) {
  const Matrix3D source(other);  // `other` may be this matrix
  SetZero();
  const float det = source.Determinant();
  if (!(std::fabs(det) > OsalFloatEpsilon())) {
    // The logged line number is part of the message callers look for.
    QELD_ASSERT_AT(135, false, "Inverse() failed!");
    return;
  }
  const float scale = 1.0f / det;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) (*this)(r, c) = Cofactor(source, c, r) * scale;
  }
}

}  // namespace math
}  // namespace libqeld

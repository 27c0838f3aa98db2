// Matrix3D: a 3x3 float matrix stored column by column (element (r, c) at
// index 3 c + r); the normal matrix of the scene graph. Plain value type.
#ifndef LIBQELD_MATH_MATRIX3D_H_
#define LIBQELD_MATH_MATRIX3D_H_

#include "libqeld/math/square_matrix.h"
#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace math {

class Matrix3D : public SquareMatrix<3, Matrix3D> {
 public:
  using SquareMatrix<3, Matrix3D>::operator*;

  Vector3D<float> operator*(const Vector3D<float>& v) const;

  float Determinant() const;
  // This matrix becomes the inverse of `other`. A determinant not above the
  // float epsilon leaves the zero matrix and logs a non-fatal assertion.
  void Inverse(const Matrix3D& other);
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_MATRIX3D_H_

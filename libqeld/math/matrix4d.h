// Matrix4D: a 4x4 float matrix stored column by column (element (r, c) at
// index 4 c + r, the translation in elements 12, 13, 14), with the builders of
// the classic OpenGL and GLU projection and view calls and the spline bases of
// the camera paths. Every builder starts from the identity. Plain value type.
#ifndef LIBQELD_MATH_MATRIX4D_H_
#define LIBQELD_MATH_MATRIX4D_H_

#include "libqeld/math/square_matrix.h"
#include "libqeld/math/vector3d.h"
#include "libqeld/math/vector4d.h"

namespace libqeld {
namespace math {

class Matrix4D : public SquareMatrix<4, Matrix4D> {
 public:
  using SquareMatrix<4, Matrix4D>::operator*;

  // M . v, v a column vector.
  Vector4D operator*(const Vector4D& v) const;
  // M . (x, y, z, 1), without the division by w.
  Vector3D<float> operator*(const Vector3D<float>& v) const;
  // v . M, v a row vector.
  static Vector4D RowMultiply(const Vector4D& v, const Matrix4D& m);

  float Determinant() const;
  // This matrix becomes the inverse of `other`. A determinant of exactly 0
  // leaves the unscaled adjugate and logs a non-fatal assertion.
  void Inverse(const Matrix4D& other);

  void Translation(const Vector3D<float>& v);
  void Scaling(const Vector3D<float>& v);
  // The identity with the other's last column.
  void TranslationPart(const Matrix4D& other);
  // Rotation by `degrees` about `axis` (normalised first), as glRotate.
  void Rotation(float degrees, const Vector3D<float>& axis);
  // glOrtho; a range of zero width gives 0 in each term divided by it.
  void Orthographic(float left, float right, float bottom, float top, float near_plane,
                    float far_plane);
  void Orthographic2D(float left, float right, float bottom, float top);
  // glFrustum; zero-width ranges as in Orthographic.
  void PerspectiveFrustum(float left, float right, float bottom, float top, float near_plane,
                          float far_plane);
  // gluPerspective: vertical field of view in degrees.
  void Perspective(float fov_degrees, float aspect, float near_plane, float far_plane);
  // gluLookAt.
  void LookAt(const Vector3D<float>& eye, const Vector3D<float>& center, const Vector3D<float>& up);
  void HermiteBasis();
  void CatmullRomBasis();

 private:
  // Fills from rows given in reading order.
  void SetRows(const float rows[16]);
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_MATRIX4D_H_

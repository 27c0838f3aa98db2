/*
 * Builds, applies and inverts 4x4 transforms: translation, scaling, rotation, projections, a
 * camera view and two spline bases. Storage is column by column, element (r, c) at index 4 c + r,
 * so a translation sits at 12 to 14. Vectors stand on the right of the matrix, except in
 * RowMultiply. The builders overwrite the whole matrix, and angles are in degrees.
 */
#include "libqeld/math/matrix4d.h"

#include <cmath>

#include "libqeld/debug/assertion.h"

namespace libqeld {
namespace math {

namespace {

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

// a / b, or 0 when b is 0 (a range of zero width).
float DivideOrZero(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

}  // namespace

Vector4D Matrix4D::operator*(const Vector4D& v) const {
  const Matrix4D& m = *this;
  return Vector4D(m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z + m(0, 3) * v.w,
                  m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z + m(1, 3) * v.w,
                  m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z + m(2, 3) * v.w,
                  m(3, 0) * v.x + m(3, 1) * v.y + m(3, 2) * v.z + m(3, 3) * v.w);
}

// The point gets w = 1, so translation applies. The resulting w is dropped without a division, so
// a projection needs the Vector4D form.
Vector3D<float> Matrix4D::operator*(const Vector3D<float>& v) const {
  const Vector4D result = *this * Vector4D(v.x, v.y, v.z, 1.0f);
  return Vector3D<float>(result.x, result.y, result.z);
}

Vector4D Matrix4D::RowMultiply(const Vector4D& v, const Matrix4D& m) {
  return Vector4D(v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0) + v.w * m(3, 0),
                  v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1) + v.w * m(3, 1),
                  v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2) + v.w * m(3, 2),
                  v.x * m(0, 3) + v.y * m(1, 3) + v.z * m(2, 3) + v.w * m(3, 3));
}

namespace {

// The 3x3 minor of `m` without row `skip_row` and column `skip_column`.
float Minor(const Matrix4D& m, int skip_row, int skip_column) {
  int rows[3], columns[3];
  for (int i = 0, k = 0; i < 4; ++i) {
    if (i != skip_row) rows[k++] = i;
  }
  for (int i = 0, k = 0; i < 4; ++i) {
    if (i != skip_column) columns[k++] = i;
  }
  auto e = [&](int r, int c) { return m(rows[r], columns[c]); };
  return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
         e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
         e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

// The adjugate: element (r, c) is the cofactor of (c, r).
void Adjugate(const Matrix4D& m, Matrix4D* adjugate) {
  // m and adjugate must be different matrices, since each minor reads elements that earlier writes
  // would have replaced.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const float sign = ((r + c) % 2 == 0) ? 1.0f : -1.0f;
      (*adjugate)(r, c) = sign * Minor(m, c, r);
    }
  }
}

}  // namespace

float Matrix4D::Determinant() const {
  Matrix4D adjugate;
  Adjugate(*this, &adjugate);
  return m_[0] * adjugate[0] + m_[1] * adjugate[4] + m_[2] * adjugate[8] + m_[3] * adjugate[12];
}

void Matrix4D::Inverse(const Matrix4D& other) {
  const Matrix4D source(other);  // `other` may be this matrix
  Adjugate(source, this);
  const float det = source[0] * m_[0] + source[1] * m_[4] + source[2] * m_[8] + source[3] * m_[12];
  // Only an exact zero stops here, and this matrix then holds the unscaled adjugate.
  if (det == 0.0f) {
    // The logged line number is part of the message callers look for.
    QELD_ASSERT_AT(175, false, "Inverse() failed!");
    return;
  }
  *this *= 1.0f / det;
}

void Matrix4D::Translation(const Vector3D<float>& v) {
  SetIdentity();
  m_[12] = v.x;
  m_[13] = v.y;
  m_[14] = v.z;
}

void Matrix4D::Scaling(const Vector3D<float>& v) {
  SetIdentity();
  m_[0] = v.x;
  m_[5] = v.y;
  m_[10] = v.z;
}

void Matrix4D::TranslationPart(const Matrix4D& other) {
  // Copied out before SetIdentity because other may be this matrix.
  const float column[4] = {other[12], other[13], other[14], other[15]};
  SetIdentity();
  for (int i = 0; i < 4; ++i) m_[12 + i] = column[i];
}

void Matrix4D::Rotation(float degrees, const Vector3D<float>& axis) {
  SetIdentity();
  Vector3D<float> unit(axis);
  unit.Normalize();
  const float radians = degrees * kDegreesToRadians;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const float t = 1.0f - c;
  const float x = unit.x, y = unit.y, z = unit.z;
  // The formula needs a unit axis. For 90 degrees about z, c = 0 and s = 1, so m_[1] = 1 and m_[4]
  // = -1, and (1, 0, 0) turns to (0, 1, 0).
  m_[0] = c + t * x * x;
  m_[1] = t * x * y + s * z;
  m_[2] = t * x * z - s * y;
  m_[4] = t * x * y - s * z;
  m_[5] = c + t * y * y;
  m_[6] = t * y * z + s * x;
  m_[8] = t * x * z + s * y;
  m_[9] = t * y * z - s * x;
  m_[10] = c + t * z * z;
}

void Matrix4D::Orthographic(float left, float right, float bottom, float top, float near_plane,
                            float far_plane) {
  SetIdentity();
  const float width = right - left, height = top - bottom, depth = far_plane - near_plane;
  // Each range maps to -1 to 1: left 0 and right 800 give scale 0.0025 and offset -1, so x = 800
  // ends at 1. A range of zero width gets 0 for both, so that coordinate collapses to 0.
  m_[0] = DivideOrZero(2.0f, width);
  m_[5] = DivideOrZero(2.0f, height);
  m_[10] = DivideOrZero(-2.0f, depth);
  m_[12] = DivideOrZero(-(right + left), width);
  m_[13] = DivideOrZero(-(top + bottom), height);
  m_[14] = DivideOrZero(-(far_plane + near_plane), depth);
}

void Matrix4D::Orthographic2D(float left, float right, float bottom, float top) {
  Orthographic(left, right, bottom, top, -1.0f, 1.0f);
}

void Matrix4D::PerspectiveFrustum(float left, float right, float bottom, float top,
                                  float near_plane, float far_plane) {
  SetIdentity();
  const float width = right - left, height = top - bottom, depth = far_plane - near_plane;
  m_[0] = DivideOrZero(2.0f * near_plane, width);
  m_[5] = DivideOrZero(2.0f * near_plane, height);
  m_[8] = DivideOrZero(right + left, width);
  m_[9] = DivideOrZero(top + bottom, height);
  m_[10] = DivideOrZero(-(far_plane + near_plane), depth);
  // This makes w = -z for the later divide. With near 1 and far 3, m_[10] = -2 and m_[14] = -3: z
  // = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1.
  m_[11] = -1.0f;
  m_[14] = DivideOrZero(-2.0f * far_plane * near_plane, depth);
  m_[15] = 0.0f;
}

void Matrix4D::Perspective(float fov_degrees, float aspect, float near_plane, float far_plane) {
  // The angle is the full vertical one, hence the half: 90 degrees with near 1 gives top 1, and
  // aspect 2 puts the sides at -2 and 2.
  const float top = near_plane * std::tan(fov_degrees * kDegreesToRadians / 2.0f);
  PerspectiveFrustum(-top * aspect, top * aspect, -top, top, near_plane, far_plane);
}

void Matrix4D::LookAt(const Vector3D<float>& eye, const Vector3D<float>& center,
                      const Vector3D<float>& up) {
  // f points from the center back to the eye, so the camera looks along its negative z axis. up
  // must not be parallel to f, or their cross product is zero and gives no side axis.
  Vector3D<float> f = eye - center;
  f.Normalize();
  Vector3D<float> s = up.Cross(f);
  s.Normalize();
  Vector3D<float> u = f.Cross(s);
  u.Normalize();
  Matrix4D rotation;
  const float rows[16] = {s.x, s.y, s.z, 0, u.x, u.y, u.z, 0, f.x, f.y, f.z, 0, 0, 0, 0, 1};
  rotation.SetRows(rows);
  Matrix4D translation;
  translation.Translation(-eye);
  Multiply(rotation, translation);
}

void Matrix4D::HermiteBasis() {
  // Rows stand for t cubed, t squared, t and 1, columns for start point, end point, start tangent
  // and end tangent. At t = 1 the columns sum to 0, 1, 0, 0: the end point alone.
  const float rows[16] = {2, -2, 1, 1, -3, 3, -2, -1, 0, 0, 1, 0, 1, 0, 0, 0};
  SetRows(rows);
}

void Matrix4D::CatmullRomBasis() {
  // Same powers per row, with four consecutive points as columns; the curve runs from the second
  // (t = 0, last row) to the third (t = 1, column sums 0, 0, 1, 0).
  const float rows[16] = {-0.5f, 1.5f, -1.5f, 0.5f, 1, -2.5f, 2, -0.5f,
                          -0.5f, 0,    0.5f,  0,    0, 1,     0, 0};
  SetRows(rows);
}

// Takes the table in reading order: rows[1] goes to (0, 1), stored at index 4.
void Matrix4D::SetRows(const float rows[16]) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) (*this)(r, c) = rows[4 * r + c];
  }
}

}  // namespace math
}  // namespace libqeld

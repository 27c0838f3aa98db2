// Matrices and vectors: the fixed cases, the logged assertions, and random
// comparisons with GLM (the reference of the OpenGL conventions) in float.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "libqeld/math/matrix3d.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/math/vector2d.h"
#include "libqeld/math/vector3d.h"
#include "libqeld/math/vector4d.h"
#include "platform/android/log_capture.h"

namespace libqeld {
namespace math {
namespace {

using platform::android::LogCapture;
using V3 = Vector3D<float>;

// Relative difference with a floor of 1 on the magnitude, so near-zero
// elements compare absolutely.
void ExpectNear(const float* expected, const float* actual, int count, float tolerance,
                const std::string& what) {
  // Uses EXPECT, so one call reports every differing element and not just the first.
  for (int i = 0; i < count; ++i) {
    // An expected 200 allows a difference of 0.002 at tolerance 1e-5, while an expected 0.001 is
    // held to 1e-5 itself.
    const float scale = std::max(1.0f, std::fabs(expected[i]));
    EXPECT_LE(std::fabs(expected[i] - actual[i]) / scale, tolerance)
        << what << " element " << i << ": " << expected[i] << " vs " << actual[i];
  }
}

// The call operator takes row and column, the index operator the storage position, column * rows +
// row: (2, 3) is 3 * 4 + 2 = 14, and in the 3x3 matrix (1, 2) is 2 * 3 + 1 = 7.
TEST(MatrixTest, NewMatricesAreTheIdentityStoredColumnByColumn) {
  Matrix4D m;
  EXPECT_TRUE(m.IsIdentity());
  m(2, 3) = 7.0f;  // row 2, column 3
  EXPECT_EQ(7.0f, m[14]);
  Matrix3D n;
  EXPECT_TRUE(n.IsIdentity());
  n(1, 2) = 5.0f;
  EXPECT_EQ(5.0f, n[7]);
}

TEST(MatrixTest, TranslationTimesScalingMovesThePoint) {
  Matrix4D t, s, product;
  t.Translation(V3(1, 2, 3));
  s.Scaling(V3(2, 2, 2));
  // The right factor acts first: (1, 1, 1) is scaled to (2, 2, 2) and then moved to (3, 4, 5). The
  // other order would give (4, 6, 8).
  product.Multiply(t, s);
  EXPECT_EQ(Vector4D(3, 4, 5, 1), product * Vector4D(1, 1, 1, 1));
  // *= multiplies from the right: t . s again.
  t *= s;
  EXPECT_EQ(product, t);
  // Row vector times matrix is the transpose applied as a column.
  Matrix4D transposed;
  transposed.Transposed(product);
  EXPECT_EQ(transposed * Vector4D(1, 2, 3, 4), Matrix4D::RowMultiply(Vector4D(1, 2, 3, 4), product));
}

// Terms divided by right - left or top - bottom become 0 when that width is 0, instead of infinity
// or NaN. The other axis is unaffected: 2 / (1 - -1) = 1 for m[5], and 2 * 1 / (1 - -1) = 1 for
// m[0] of the frustum.
TEST(MatrixTest, ZeroWidthRangesGiveZeroTerms) {
  Matrix4D m;
  m.Orthographic(2, 2, -1, 1, 1, 10);
  EXPECT_EQ(0.0f, m[0]);
  EXPECT_EQ(0.0f, m[12]);
  EXPECT_EQ(1.0f, m[5]);
  m.PerspectiveFrustum(-1, 1, 3, 3, 1, 10);
  EXPECT_EQ(0.0f, m[5]);
  EXPECT_EQ(0.0f, m[9]);
  EXPECT_EQ(1.0f, m[0]);
}

TEST(MatrixTest, PerspectiveOfNinetyDegrees) {
  Matrix4D m;
  // Half of 90 degrees has tangent 1, so both scale terms are 1. Elements 11 and 15 make the
  // resulting w equal to -z, the divisor of the perspective.
  m.Perspective(90, 1, 1, 100);
  EXPECT_NEAR(1.0f, m[0], 1e-6);
  EXPECT_NEAR(1.0f, m[5], 1e-6);
  EXPECT_EQ(-1.0f, m[11]);
  EXPECT_EQ(0.0f, m[15]);
}

// Fixes the angle's unit as degrees and its sense as counterclockwise seen from positive z.
TEST(MatrixTest, RotationAboutZTakesXToY) {
  Matrix4D m;
  m.Rotation(90, V3(0, 0, 5));  // the axis is normalised first
  const Vector4D v = m * Vector4D(1, 0, 0, 1);
  EXPECT_NEAR(0.0f, v.x, 1e-6);
  EXPECT_NEAR(1.0f, v.y, 1e-6);
  EXPECT_NEAR(0.0f, v.z, 1e-6);
  EXPECT_EQ(1.0f, v.w);
}

// The chosen elements differ from their mirror positions, so a transposed basis fails: h(0, 1) is
// -2 but h(1, 0) is -3. The Catmull-Rom values already include the factor one half.
TEST(MatrixTest, SplineBasesByRows) {
  Matrix4D h;
  h.HermiteBasis();
  EXPECT_EQ(-2.0f, h(0, 1));
  EXPECT_EQ(-3.0f, h(1, 0));
  EXPECT_EQ(1.0f, h(3, 0));
  Matrix4D c;
  c.CatmullRomBasis();
  EXPECT_EQ(1.5f, c(0, 1));
  EXPECT_EQ(-2.5f, c(1, 1));
  EXPECT_EQ(1.0f, c(3, 1));
}

TEST(MatrixTest, TranslationPartKeepsTheLastColumn) {
  Matrix4D m;
  m.Rotation(30, V3(1, 1, 0));
  // Elements 12 to 14 are the first three rows of the last column. The rotation set before must
  // not show up in the extracted part.
  m[12] = 4;
  m[13] = 5;
  m[14] = 6;
  Matrix4D part;
  part.TranslationPart(m);
  Matrix4D expected;
  expected.Translation(V3(4, 5, 6));
  EXPECT_EQ(expected, part);
}

TEST(MatrixTest, PredicatesAndElementArithmetic) {
  // Built by hand because a computed quarter turn leaves a tiny cosine instead of an exact 0.
  Matrix4D r = Matrix4D::Zero();  // a quarter turn about z, exactly
  r(0, 1) = -1;
  r(1, 0) = 1;
  r(2, 2) = 1;
  r(3, 3) = 1;
  EXPECT_TRUE(r.IsOrthogonal());
  Matrix4D s;
  s.Scaling(V3(2, 1, 1));
  // Scaling x by 2 gives the first column length 2, so the transpose is no longer the inverse.
  EXPECT_FALSE(s.IsOrthogonal());
  EXPECT_FALSE(Matrix4D::Zero().IsNotZero());
  EXPECT_TRUE(s.IsNotZero());
  Matrix4D sum = s + s;
  EXPECT_EQ(s * 2.0f, sum);
  sum -= s;
  EXPECT_EQ(s, sum);
  Matrix3D a;
  a.Fill(2.0f);
  EXPECT_EQ(0.0f, (a - a)[8]);
}

// All ones means three equal rows and a determinant of 0. The target starts as the identity, so
// the zero result shows that Inverse writes it even on failure.
TEST(MatrixTest, SingularThreeByThreeLogsAndGivesZero) {
  Matrix3D singular;
  singular.Fill(1.0f);
  Matrix3D inverse;
  // The capture has to exist before the call that logs. The whole text is compared, including the
  // number in parentheses, so a change to the logged message must be matched here.
  LogCapture capture;
  inverse.Inverse(singular);
  EXPECT_EQ("\nAssert failed at libqeld/math/matrix3d(135):\nInverse() failed!", capture.Texts());
  EXPECT_FALSE(inverse.IsNotZero());
}

// Unlike the 3x3 version, a failed 4x4 inverse leaves the adjugate without dividing it by the
// determinant. Only its last diagonal element, 1 * 1 * 1, avoids the zero factor.
TEST(MatrixTest, SingularFourByFourLogsAndKeepsTheAdjugate) {
  Matrix4D singular;
  singular[15] = 0.0f;  // diag(1, 1, 1, 0): adjugate diag(0, 0, 0, 1)
  Matrix4D inverse;
  LogCapture capture;
  inverse.Inverse(singular);
  EXPECT_EQ("\nAssert failed at libqeld/math/matrix4d(175):\nInverse() failed!", capture.Texts());
  Matrix4D adjugate = Matrix4D::Zero();
  adjugate[15] = 1.0f;
  EXPECT_EQ(adjugate, inverse);
}

// Source and target are the same object, so Inverse must not read elements it has already
// overwritten. The determinant is 1, and the results are compared exactly because both calls do
// the same arithmetic.
TEST(MatrixTest, InverseInPlace) {
  Matrix3D m;
  m(0, 1) = 2.0f;
  m(2, 0) = -1.0f;
  Matrix3D inverse;
  inverse.Inverse(m);
  m.Inverse(m);
  EXPECT_EQ(inverse, m);
}

TEST(VectorTest, ZeroNormalizeLogsAndKeepsTheVector) {
  struct Case {
    const char* expected;
    bool four;
  } cases[] = {
      {"\nAssert failed at libqeld/math/vector4d(81):\nNormalize failed!", true},
      {"\nAssert failed at libqeld/math/vector3d(482):\nNormalize failed!", false},
  };
  for (const Case& c : cases) {
    // Created anew for each case, so that the text holds only the message of this one call.
    LogCapture capture;
    if (c.four) {
      Vector4D v;
      v.Normalize();
      EXPECT_EQ(Vector4D(), v);
    } else {
      V3 v;
      v.Normalize();
      EXPECT_EQ(V3(), v);
    }
    EXPECT_EQ(c.expected, capture.Texts());
  }
}

// A plane direction keeps its heading at unit length; one whose squared
// length is not above the float epsilon (a short vector too, not only the
// null one) stays as it is and the failed check is logged.
TEST(VectorTest, PlaneNormalizeDividesByTheLengthOrLogs) {
  using V2 = Vector2D<float>;
  // The squared length decides: (1e-4, -1e-4) gives 2e-8, below the float epsilon of about 1.2e-7,
  // so it is logged and kept. (3, 4) has length 5 and becomes (0.6, 0.8).
  struct Case {
    V2 in;
    V2 out;
    bool logged;
  } const cases[] = {
      {V2(3, 4), V2(0.6f, 0.8f), false},
      {V2(-5, 0), V2(-1, 0), false},
      {V2(0, 0), V2(0, 0), true},
      {V2(1e-4f, -1e-4f), V2(1e-4f, -1e-4f), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.x << "," << c.in.y);
    LogCapture capture;
    V2 v = c.in;
    v.Normalize();
    EXPECT_FLOAT_EQ(c.out.x, v.x);
    EXPECT_FLOAT_EQ(c.out.y, v.y);
    const std::string logged = capture.Texts();
    if (c.logged) {
      // Checks the start and the end of the message and leaves the number between them open.
      EXPECT_EQ(0u, logged.find("\nAssert failed at libqeld/math/vector2d(")) << logged;
      EXPECT_NE(std::string::npos, logged.find("):\nNormalize failed!")) << logged;
    } else {
      EXPECT_EQ("", logged);
    }
  }
}

TEST(VectorTest, Arithmetic) {
  const Vector4D a(1, 2, 3, 4), b(4, 3, 2, 1);
  // Constructing from two points gives the vector from the first to the second, b - a: 4 - 1 = 3
  // in x.
  EXPECT_EQ(Vector4D(3, 1, -1, -3), Vector4D(a, b));
  EXPECT_EQ(Vector4D(5, 5, 5, 5), a + b);
  EXPECT_EQ(Vector4D(4, 6, 6, 4), a * b);
  EXPECT_EQ(Vector4D(0.5f, 1, 1.5f, 2), a / 2.0f);
  // 4 + 6 + 6 + 4 = 20 for the dot product, and 9 + 1 + 1 + 9 = 20 for the squared distance, an
  // accidental match.
  EXPECT_EQ(20.0f, a.Dot(b));
  EXPECT_EQ(30.0f, a.LengthSquared());
  EXPECT_EQ(20.0f, a.DistanceSquared(b));
  Vector4D c = a;
  c -= 1.0f;
  c *= Vector4D(2, 2, 2, 2);
  EXPECT_EQ(Vector4D(0, 2, 4, 6), c);
  // The length is 5, from 9 + 16, with w counted like the other components.
  const Vector4D unit = Vector4D(0, 3, 0, 4).Normalized();
  EXPECT_FLOAT_EQ(0.6f, unit.y);
  EXPECT_FLOAT_EQ(0.8f, unit.w);
  EXPECT_FLOAT_EQ(1.0f, unit.Length());
}

// Random well-conditioned input against GLM, to float precision.
class GlmComparison : public ::testing::Test {
 protected:
  float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng_); }
  V3 RandomVector(float range) { return V3(Uniform(-range, range), Uniform(-range, range), Uniform(-range, range)); }
  static glm::vec3 ToGlm(const V3& v) { return glm::vec3(v.x, v.y, v.z); }
  // The fixed seed makes runs repeatable. Each test gets its own fixture object and so starts the
  // sequence from the beginning, independent of test order.
  std::mt19937 rng_{20261212};
};

constexpr float kTolerance = 1e-5f;

TEST_F(GlmComparison, BuildersEqualTheClassicMatrices) {
  for (int i = 0; i < 200; ++i) {
    const float angle = Uniform(-360, 360);
    V3 axis = RandomVector(1);
    // Leaves out axes shorter than 0.1, and with them the near-zero ones that cannot be normalised
    // reliably.
    if (axis.LengthSquared() < 0.01f) continue;
    Matrix4D ours;
    ours.Rotation(angle, axis);
    // GLM takes radians where Rotation takes degrees.
    glm::mat4 theirs = glm::rotate(glm::mat4(1.0f), glm::radians(angle), ToGlm(axis));
    ExpectNear(glm::value_ptr(theirs), ours.Data(), 16, kTolerance, "rotate");

    // The ranges keep right - left and top - bottom at 2 or more and far well beyond near, so the
    // zero-width handling is not involved here.
    const float l = Uniform(-10, -1), r = Uniform(1, 10), b = Uniform(-10, -1), t = Uniform(1, 10);
    const float n = Uniform(0.5f, 2), f = Uniform(10, 1000);
    ours.Orthographic(l, r, b, t, n, f);
    theirs = glm::ortho(l, r, b, t, n, f);
    ExpectNear(glm::value_ptr(theirs), ours.Data(), 16, kTolerance, "ortho");
    ours.PerspectiveFrustum(l, r, b, t, n, f);
    theirs = glm::frustum(l, r, b, t, n, f);
    ExpectNear(glm::value_ptr(theirs), ours.Data(), 16, kTolerance, "frustum");
    const float fov = Uniform(20, 120), aspect = Uniform(0.5f, 2);
    ours.Perspective(fov, aspect, n, f);
    theirs = glm::perspective(glm::radians(fov), aspect, n, f);
    ExpectNear(glm::value_ptr(theirs), ours.Data(), 16, kTolerance, "perspective");

    const V3 eye = RandomVector(100), center = RandomVector(100);
    V3 up = RandomVector(1);
    V3 forward = center - eye;
    const V3 side = forward.Cross(up);
    // The squared cross product is the product of the squared lengths and the squared sine, so
    // 0.05 rejects an up vector within about 13 degrees of the viewing line, where the side vector
    // is poorly defined. The comparisons above have already run for this round.
    if (forward.LengthSquared() < 1 || side.LengthSquared() < 0.05f * up.LengthSquared() * forward.LengthSquared()) continue;
    ours.LookAt(eye, center, up);
    theirs = glm::lookAt(ToGlm(eye), ToGlm(center), ToGlm(up));
    // Translation terms scale with the eye's distance: compare relative to it.
    for (int e = 0; e < 16; ++e) {
      // Elements 12 to 14 hold the translation, so they may differ by 1e-5 * 100 * 4 = 0.004, the
      // others by 0.00004.
      const float scale = (e >= 12) ? 100.0f : 1.0f;
      EXPECT_NEAR(glm::value_ptr(theirs)[e], ours[e], kTolerance * scale * 4) << "lookAt element " << e;
    }
  }
}

TEST_F(GlmComparison, ProductsInversesAndDeterminants) {
  for (int i = 0; i < 200; ++i) {
    Matrix4D a, b;
    glm::mat4 ga, gb;
    // Well conditioned: rotation, scaling in [0.5, 2] and a translation.
    Matrix4D rotation, scaling, translation;
    rotation.Rotation(Uniform(-180, 180), V3(Uniform(0.1f, 1), Uniform(-1, 1), Uniform(-1, 1)));
    scaling.Scaling(V3(Uniform(0.5f, 2), Uniform(0.5f, 2), Uniform(0.5f, 2)));
    translation.Translation(RandomVector(10));
    a.Multiply(rotation, scaling);
    // The target is also the right operand, so Multiply must work in place. The result scales
    // first, then rotates, then translates.
    a.Multiply(translation, a);
    // This matrix is only multiplied, never inverted, so it may be arbitrary.
    for (int e = 0; e < 16; ++e) b[e] = Uniform(-2, 2);
    // Both libraries store columns one after the other, so the elements are copied without
    // transposing.
    std::copy(a.Data(), a.Data() + 16, glm::value_ptr(ga));
    std::copy(b.Data(), b.Data() + 16, glm::value_ptr(gb));

    Matrix4D product;
    product.Multiply(a, b);
    const glm::mat4 gproduct = ga * gb;
    ExpectNear(glm::value_ptr(gproduct), product.Data(), 16, kTolerance * 10, "product");

    const Vector4D v(Uniform(-5, 5), Uniform(-5, 5), Uniform(-5, 5), 1);
    const glm::vec4 gv = ga * glm::vec4(v.x, v.y, v.z, v.w);
    const Vector4D ov = a * v;
    const float got[4] = {ov.x, ov.y, ov.z, ov.w};
    ExpectNear(glm::value_ptr(gv), got, 4, kTolerance * 10, "matrix times vector");

    Matrix4D inverse;
    inverse.Inverse(a);
    const glm::mat4 ginverse = glm::inverse(ga);
    ExpectNear(glm::value_ptr(ginverse), inverse.Data(), 16, kTolerance * 10, "inverse");
    // Rotation and translation leave the determinant alone, so it is the product of the three
    // scale factors, between 0.125 and 8 before rounding.
    const float det = a.Determinant();
    EXPECT_NEAR(glm::determinant(ga), det, kTolerance * 10 * std::max(1.0f, std::fabs(det)));

    Matrix3D a3;
    glm::mat3 g3;
    for (int c = 0; c < 3; ++c) {
      // GLM indexes the column first, hence the swapped order. Taking the upper left block drops
      // the translation and leaves rotation times scaling, which stays invertible.
      for (int r = 0; r < 3; ++r) a3(r, c) = g3[c][r] = a(r, c);
    }
    Matrix3D inverse3;
    inverse3.Inverse(a3);
    const glm::mat3 ginverse3 = glm::inverse(g3);
    ExpectNear(glm::value_ptr(ginverse3), inverse3.Data(), 9, kTolerance * 10, "inverse 3x3");
    EXPECT_NEAR(glm::determinant(g3), a3.Determinant(), kTolerance * 10 * std::max(1.0f, std::fabs(a3.Determinant())));
  }
}

}  // namespace
}  // namespace math
}  // namespace libqeld

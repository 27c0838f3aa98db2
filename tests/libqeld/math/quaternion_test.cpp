// The quaternion against GLM: products and rotation matrices of random unit
// quaternions, slerp along the shorter arc, and the Euler angles of the
// camera's heading-then-tilt orientation.
#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "libqeld/math/quaternion.h"

namespace libqeld {
namespace math {
namespace {

glm::quat ToGlm(const Quaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); }

Quaternion RandomUnit(std::mt19937* random) {
  std::normal_distribution<float> normal;
  Quaternion q(normal(*random), normal(*random), normal(*random), normal(*random));
  q.Normalize();
  return q;
}

TEST(QuaternionTest, ProductAndMatrixAgreeWithGlm) {
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    const Quaternion a = RandomUnit(&random);
    const Quaternion b = RandomUnit(&random);
    const Quaternion ours = a * b;
    const glm::quat theirs = ToGlm(a) * ToGlm(b);
    EXPECT_NEAR(theirs.w, ours.w, 1e-6);
    EXPECT_NEAR(theirs.x, ours.x, 1e-6);
    EXPECT_NEAR(theirs.y, ours.y, 1e-6);
    EXPECT_NEAR(theirs.z, ours.z, 1e-6);
    const Matrix4D m = a.ToMatrix();
    const glm::mat4 g = glm::mat4_cast(ToGlm(a));
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) EXPECT_NEAR(g[column][row], m(row, column), 1e-6) << row << "," << column;
    }
  }
}

TEST(QuaternionTest, SlerpFollowsTheShorterArc) {
  // Two unit quaternions with dot -0.2: negating the start (as the rotation
  // animator does) makes our slerp follow glm's shorter arc.
  Quaternion a(1, 0, 0, 0);
  const float c = -0.2f;
  Quaternion b(c, std::sqrt(1 - c * c), 0, 0);
  ASSERT_NEAR(-0.2f, a.Dot(b), 1e-6);
  const Quaternion start = -a;
  for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    const Quaternion ours = Quaternion::Slerp(start, b, t);
    const glm::quat theirs = glm::slerp(ToGlm(a), ToGlm(b), t);
    // Same rotation: equal up to sign.
    const float sign = ours.Dot(Quaternion(theirs.w, theirs.x, theirs.y, theirs.z)) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(theirs.w, sign * ours.w, 1e-5) << t;
    EXPECT_NEAR(theirs.x, sign * ours.x, 1e-5) << t;
  }
}

TEST(QuaternionTest, EulerAnglesOfHeadingThenTilt) {
  const Vector3D<float> up(0, 0, 1);
  const Vector3D<float> right(1, 0, 0);
  struct Case {
    float tilt;
    float heading;
  } cases[] = {{30, 120}, {0, 0}, {80, -45}, {10, 179}, {60, 5}};
  for (const Case& c : cases) {
    Quaternion q = Quaternion::FromAxisAngle(c.heading, up) * Quaternion::FromAxisAngle(c.tilt, right);
    q.Normalize();
    float heading = 0;
    float attitude = 0;
    float bank = 0;
    q.ToEuler(&heading, &attitude, &bank);
    EXPECT_NEAR(c.heading, heading, 1e-3);
    EXPECT_NEAR(c.tilt, attitude, 1e-3);
  }
  // Near the pole (sin(2 x 44 deg) / 2 above 0.499 from about 87.4 deg of
  // tilt) the attitude snaps to 90 and the bank to 0.
  float heading = 0, attitude = 0, bank = 1;
  Quaternion::FromAxisAngle(89, right).ToEuler(&heading, &attitude, &bank);
  EXPECT_EQ(90, attitude);
  EXPECT_EQ(0, bank);
}

}  // namespace
}  // namespace math
}  // namespace libqeld

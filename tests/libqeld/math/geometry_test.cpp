// 3D boxes, the view frustum and the ray-triangle test, against the
// definitions computed independently in double precision.
#include <array>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/math/aabb2d.h"
#include "libqeld/math/aabb3d.h"
#include "libqeld/math/frustum.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/math/triangle3d.h"

namespace libqeld {
namespace math {
namespace {

using V3 = Vector3D<float>;
using V3i = Vector3D<int>;

// A box made from one 2D point has equal corners at z = 0, which is what HasVolume reports as
// false. Adding (-1, 9) moves min x and max y only, since each axis grows on its own.
TEST(Aabb3DTest, ConstructionAndGrowth) {
  Aabb3D<int> flat(3, 4);
  EXPECT_EQ(V3i(3, 4, 0), flat.Min());
  EXPECT_FALSE(flat.HasVolume());
  flat.AddPoint(-1, 9);
  EXPECT_EQ(V3i(-1, 4, 0), flat.Min());
  EXPECT_EQ(V3i(3, 9, 0), flat.Max());
  Aabb3D<int> high(V3i(0, 0, 5), V3i(1, 1, 7));
  high.AddPoint(0, 0);  // a 2D point keeps 0 inside the z range
  EXPECT_EQ(0, high.Min().z);
  EXPECT_EQ(7, high.Max().z);
}

// A box whose min equals its max is skipped by Extend; otherwise the max would become (5, 5, 5)
// here. The second box is flat in z but its corners differ, so it does count and moves min x to -1
// and max y to 3.
TEST(Aabb3DTest, ExtendBySinglePointChangesNothing) {
  Aabb3D<float> box(V3(0, 0, 0), V3(1, 1, 1));
  box.Extend(Aabb3D<float>(V3(5, 5, 5)));
  EXPECT_EQ(Aabb3D<float>(V3(0, 0, 0), V3(1, 1, 1)), box);
  box.Extend(Aabb3D<float>(V3(-1, 0, 0), V3(0, 3, 0)));
  EXPECT_EQ(Aabb3D<float>(V3(-1, 0, 0), V3(1, 3, 1)), box);
}

TEST(Aabb3DTest, CornersInOrderAndOddIntegerExtents) {
  std::vector<V3> corners;
  Aabb3D<float>(V3(0, 0, 0), V3(1, 1, 1)).GetCorners(&corners);
  // The order is fixed: y changes fastest, then z, then x, with the maximum before the minimum on
  // each axis.
  const std::vector<V3> expected = {V3(1, 1, 1), V3(1, 0, 1), V3(1, 1, 0), V3(1, 0, 0),
                                    V3(0, 1, 1), V3(0, 0, 1), V3(0, 1, 0), V3(0, 0, 0)};
  EXPECT_EQ(expected, corners);
  // 0..3 has its center at 1: reflecting the min would give 2, not 3.
  std::vector<V3i> int_corners;
  Aabb3D<int>(V3i(0, 0, 0), V3i(3, 3, 3)).GetCorners(&int_corners);
  EXPECT_EQ(V3i(3, 3, 3), int_corners.front());
  EXPECT_EQ(V3i(0, 0, 0), int_corners.back());
}

TEST(Aabb3DTest, CenterSizeAndVertices) {
  // Twice this value is 4000000000, above the 32-bit signed maximum of 2147483647, so the sum
  // behind Center needs a wider type.
  const int big = 2000000000;
  Aabb3D<int> box(V3i(big, -3, 0), V3i(big, 4, 0));
  EXPECT_EQ(V3i(big, 0, 0), box.Center());  // no 32-bit overflow; -3 + 4 rounds toward zero
  EXPECT_EQ(V3i(0, 7, 0), box.Size());
  EXPECT_TRUE(box.HasVolume());
  Aabb3D<float> f(V3(-1, -2, -3), V3(1, 2, 3));
  // The positive vertex is the corner farthest along the normal: max where the component is zero
  // or above, min where it is negative. Normal (0, -1, 0.5) therefore picks max x, min y and max
  // z. The negative vertex is the opposite corner.
  EXPECT_EQ(V3(1, -2, 3), f.PositiveVertex(V3(0, -1, 0.5f)));
  EXPECT_EQ(V3(-1, 2, -3), f.NegativeVertex(V3(0, -1, 0.5f)));
}

// The bounds are closed: boxes that share only the corner (2, 2) intersect, and a point on the
// edge x = 2 is contained.
TEST(Aabb2DTest, EmptyMarkerAndTouchingBoxes) {
  Aabb2D<int> box(0, 0, 2, 2);
  EXPECT_TRUE(box.Intersects(Aabb2D<int>(2, 2, 4, 4)));
  EXPECT_TRUE(box.Contains(2, 1));
  box.AddBox(Aabb2D<int>(-5, -5, 5, 5));
  EXPECT_EQ(Aabb2D<int>(0, 0, 2, 2), box);
  // A default box takes over the added bounds whole. If it counted as a point at the origin, the
  // min would be (0, 0) instead of (1, 1).
  Aabb2D<float> empty;
  empty.AddBox(Aabb2D<float>(1, 1, 3, 4));
  EXPECT_EQ(Aabb2D<float>(1, 1, 3, 4), empty);
}

// Until Extract has run, the planes hold zeros and describe no volume.
TEST(FrustumTest, NewFrustumHasZeroPlanes) {
  Frustum frustum;
  for (int i = 0; i < Frustum::kPlaneCount; ++i) {
    EXPECT_EQ(0.0f, frustum.GetPlane(i).a);
    EXPECT_EQ(0.0f, frustum.GetPlane(i).d);
  }
}

TEST(FrustumTest, IdentityGivesTheUnitCube) {
  Frustum frustum;
  // Each plane is the matrix's last row plus or minus another row. For the identity, left is (0,
  // 0, 0, 1) + (1, 0, 0, 0), meaning x + 1 >= 0, and right is 1 - x >= 0. Normals point inward.
  frustum.Extract(Matrix4D());
  struct Expected {
    int index;
    float a, b, c, d;
  } planes[] = {
      {Frustum::kLeft, 1, 0, 0, 1},  {Frustum::kRight, -1, 0, 0, 1}, {Frustum::kFar, 0, 0, -1, 1},
      {Frustum::kNear, 0, 0, 1, 1},  {Frustum::kTop, 0, -1, 0, 1},   {Frustum::kBottom, 0, 1, 0, 1},
  };
  for (const Expected& e : planes) {
    const Plane& p = frustum.GetPlane(e.index);
    EXPECT_EQ(e.a, p.a) << e.index;
    EXPECT_EQ(e.b, p.b) << e.index;
    EXPECT_EQ(e.c, p.c) << e.index;
    EXPECT_EQ(e.d, p.d) << e.index;
  }
  EXPECT_TRUE(frustum.Contains(V3(0, 0, 0)));
  EXPECT_FALSE(frustum.Contains(V3(2, 0, 0)));
  // A 2D point is tested here with y = -1, exactly on the bottom plane: distance 0 still counts as
  // inside.
  EXPECT_TRUE(frustum.Contains(0.5f, -1.0f));
  EXPECT_FALSE(frustum.Contains(0.0f, 1.5f));
  // With a radius, a point may lie outside a plane by up to that radius. At x = 2 the right
  // plane's distance is -1, within 1.5; at x = 3 it is -2 and the sphere is out.
  EXPECT_TRUE(frustum.Contains(V3(2, 0, 0), 1.5f));
  EXPECT_FALSE(frustum.Contains(V3(3, 0, 0), 1.5f));
  EXPECT_TRUE(frustum.Intersects(Aabb3D<float>(V3(0.5f, 0.5f, 0.5f), V3(3, 3, 3))));  // straddles
  // Even the corner nearest to the volume, at x = 1.5, is 0.5 outside the right plane, so the
  // whole box is rejected.
  EXPECT_FALSE(frustum.Intersects(Aabb3D<float>(V3(1.5f, 0, 0), V3(3, 1, 1))));
}

// The clip-space test in double: -w <= x, y, z <= w.
struct ClipTest {
  double m[16];
  explicit ClipTest(const Matrix4D& matrix) {
    for (int i = 0; i < 16; ++i) m[i] = matrix[i];
  }
  // Returns the smallest margin of the six inequalities, normalised by w.
  double Margin(const V3& p) const {
    double clip[4];
    // Storage is column by column, so row r consists of the elements r, 4 + r, 8 + r and 12 + r.
    for (int r = 0; r < 4; ++r) clip[r] = m[r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r];
    const double w = clip[3];
    double margin = 1e300;
    // Behind the eye w is negative, and w - c and w + c add up to 2w, so at least one is negative
    // and the point counts as outside.
    for (int k = 0; k < 3; ++k) margin = std::min({margin, w - clip[k], w + clip[k]});
    // The floor avoids dividing by zero when w vanishes, and the absolute value keeps the margin's
    // sign, which is the inside or outside answer.
    return margin / std::max(1e-9, std::fabs(w));
  }
};

TEST(FrustumTest, ContainsAgreesWithTheClipTestOfAPerspectiveView) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coordinate(-60, 60);
  int agreed = 0, inside = 0;
  for (int round = 0; round < 20; ++round) {
    Matrix4D projection, view, view_projection;
    projection.Perspective(40 + 10 * (round % 5), 1.0f + 0.1f * round, 1, 100);
    // The eye stays within 15 of the z axis at height 30, so the viewing direction always has a z
    // part and is never parallel to the up vector.
    view.LookAt(V3(coordinate(rng) / 4, coordinate(rng) / 4, 30), V3(0, 0, 0), V3(0, 1, 0));
    // Projection times view takes world points straight to clip space, so the extracted planes are
    // in world coordinates and p needs no transformation.
    view_projection.Multiply(projection, view);
    Frustum frustum;
    frustum.Extract(view_projection);
    const ClipTest clip(view_projection);
    for (int i = 0; i < 2000; ++i) {
      const V3 p(coordinate(rng), coordinate(rng), coordinate(rng));
      const double margin = clip.Margin(p);
      if (std::fabs(margin) < 1e-3) continue;  // a thin shell at the planes
      EXPECT_EQ(margin >= 0, frustum.Contains(p)) << p.x << " " << p.y << " " << p.z;
      ++agreed;
      if (margin >= 0) {
        ++inside;
        // A box holding an inside point is never culled.
        const float half = 0.01f + (i % 7);
        EXPECT_TRUE(frustum.Intersects(Aabb3D<float>(V3(p.x - half, p.y - half, p.z - half),
                                                     V3(p.x + half, p.y + half, p.z + half))));
      }
    }
  }
  EXPECT_GT(inside, 100);  // the sample reaches inside the volume
  EXPECT_GT(agreed - inside, 100);
}

TEST(TriangleTest, RaysThroughTheUnitTriangle) {
  const Triangle3DF triangle(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0));
  struct Case {
    V3 origin, direction;
    bool hit;
  } cases[] = {
      {V3(0.2f, 0.2f, 1), V3(0, 0, -1), true},
      {V3(0.2f, 0.2f, 1), V3(0, 0, 1), false},      // behind the origin
      {V3(0.2f, 0.2f, -1), V3(0, 0, 1), true},      // from the back: no culling
      {V3(0.8f, 0.8f, 1), V3(0, 0, -1), false},     // outside u + w <= 1
      {V3(-0.1f, 0.2f, 1), V3(0, 0, -1), false},    // u < 0
      {V3(0.2f, 0.2f, 1), V3(1, 0, 0), false},      // parallel to the plane
      {V3(0.2f, 0.2f, 0), V3(0, 0, -1), true},      // origin on the triangle: t = 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.hit, triangle.Intersects(Ray(c.origin, c.direction)))
        << c.origin.x << "," << c.origin.y << "," << c.origin.z;
  }
  // The call through the base reference must reach the same test, and the direction of length 2
  // shows that rays need not be normalised.
  const IntersectionInterface& as_interface = triangle;
  EXPECT_TRUE(as_interface.Intersects(Ray(V3(0.1f, 0.1f, 5), V3(0, 0, -2))));
  EXPECT_FALSE(Triangle3DF().Intersects(Ray(V3(0, 0, 1), V3(0, 0, -1))));  // zero triangle
}

// Barycentric hit test in double, with the margin to the nearest edge.
bool ReferenceHit(const V3& a, const V3& b, const V3& c, const V3& o, const V3& d, double* margin) {
  // Widens to double before subtracting, so the reference does not inherit float rounding from the
  // differences.
  auto sub = [](const V3& p, const V3& q) { return std::array<double, 3>{double(p.x) - q.x, double(p.y) - q.y, double(p.z) - q.z}; };
  auto cross = [](const std::array<double, 3>& p, const std::array<double, 3>& q) {
    return std::array<double, 3>{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
  };
  auto dot = [](const std::array<double, 3>& p, const std::array<double, 3>& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  const std::array<double, 3> dir{d.x, d.y, d.z};
  const auto e1 = sub(b, a), e2 = sub(c, a), p = cross(dir, e2);
  // The determinant approaches zero when the ray is nearly parallel to the triangle or the
  // triangle is nearly flat. It is part of the margin, so the caller can leave such cases out.
  const double det = dot(e1, p);
  const auto s = sub(o, a);
  // u and w weigh the edges e1 and e2, and t is the distance in units of the direction. For the
  // unit triangle and a ray from (0.2, 0.2, 1) straight down, det = 1, u = 0.2, w = 0.2 and t = 1:
  // a hit.
  const double u = dot(s, p) / det;
  const auto q = cross(s, e1);
  const double w = dot(dir, q) / det;
  const double t = dot(e2, q) / det;
  *margin = std::min({std::fabs(u), std::fabs(w), std::fabs(1 - u - w), std::fabs(t), std::fabs(det)});
  return u >= 0 && u <= 1 && w >= 0 && u + w <= 1 && t >= 0;
}

TEST(TriangleTest, AgreesWithADoubleReferenceOffTheEdges) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coordinate(-10, 10);
  auto random_point = [&]() { return V3(coordinate(rng), coordinate(rng), coordinate(rng)); };
  int hits = 0, compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const V3 a = random_point(), b = random_point(), c = random_point(), o = random_point();
    // Aim near the triangle half of the time so both answers occur.
    const V3 target = (i % 2 == 0) ? (a + b + c) * (1.0f / 3) + random_point() * 0.2f : random_point();
    // Not normalised: the ray reaches the target at t = 1.
    const V3 d = target - o;
    double margin;
    const bool expected = ReferenceHit(a, b, c, o, d, &margin);
    if (margin < 1e-3) continue;  // a band at the edges where float rounding decides
    EXPECT_EQ(expected, Triangle3DF(a, b, c).Intersects(Ray(o, d))) << i;
    ++compared;
    hits += expected;
  }
  // Both answers must occur often; otherwise an Intersects with a constant result could pass
  // unnoticed.
  EXPECT_GT(hits, 1000);
  EXPECT_GT(compared - hits, 1000);
}

}  // namespace
}  // namespace math
}  // namespace libqeld

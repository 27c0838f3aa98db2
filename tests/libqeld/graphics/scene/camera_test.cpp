// The camera: its tilt, heading and position rules, movements, context
// stack, and its projection and culling against libGLU's gluProject and
// gluUnProject and a clip test in double.
#include "libqeld/graphics/scene/camera_scene_node.h"

#include <GL/glu.h>

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/graphics/scene/rtc_rendering_node.h"
#include "libqeld/map/quad_tree_leaf.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

// Brings a camera into a known state and compares what it reports with values worked out by hand,
// with libGLU, or with a clip test in double. Setters for tilt, heading and position show at once
// in GetContext(), whereas the tests of projection, picking and culling call UpdateCamera() after
// the last change of pose, since the matrices and the frustum come from there. MakeMapCamera()
// gives those tests a common perspective set-up. The reference calculations work with offsets from
// the camera, not with world coordinates.
class CameraTest : public memory::testing::MemoryManagerFixture {
 protected:
  // A map-view camera: viewport flag, replaced transformation, perspective.
  static void MakeMapCamera(CameraSceneNode* camera, double x, double y, double z, int width = 320,
                            int height = 240) {
    ASSERT_EQ(kErrNone, camera->Construct());
    camera->SetPerspective(true);
    camera->SetFieldOfView(52);
    camera->SetDistances(1, static_cast<float>(20 * z));
    Rectangle viewport;
    viewport.width = width;
    viewport.height = height;
    camera->SetViewport(viewport);
    math::Matrix4D projection;
    // The projection repeats the field of view and the distances given to the setters above; both
    // sets must stay equal. The far distance grows with the altitude, for example 20 x 400 = 8000.
    projection.Perspective(52, static_cast<float>(width) / static_cast<float>(height), 1, static_cast<float>(20 * z));
    camera->SetProjection(projection);
    camera->SetPosition(x, y, z);
  }
};

TEST_F(CameraTest, TiltAndHeadingRules) {
  CameraSceneNode camera(11);
  ASSERT_EQ(kErrNone, camera.Construct());
  camera.SetTilt(120);
  EXPECT_EQ(89, camera.GetContext().tilt);
  camera.SetTilt(-5);
  EXPECT_EQ(0, camera.GetContext().tilt);
  camera.SetAutoTiltMode(CameraSceneNode::kAutoTiltOff);
  camera.SetTilt(40);
  // The result is 10 and not 50: the argument is not added to the stored 40.
  camera.Tilt(10);
  EXPECT_EQ(10, camera.GetContext().tilt);
  // Mode 1 caps the user's tilt: min(30, 89 x (1 - 99/600)).
  camera.SetAutoTiltMode(CameraSceneNode::kAutoTiltCapped);
  camera.SetTilt(30);
  camera.SetPosition(0, 0, 100);
  EXPECT_EQ(30, camera.GetAutoTilt());
  camera.SetAutoTiltMode(CameraSceneNode::kAutoTiltOnly);
  // With the cap gone the altitude alone decides: 89 x 0.835 is about 74.3, well above the 30 set
  // earlier.
  EXPECT_NEAR(89 * (1 - 99.0 / 600), camera.GetAutoTilt(), 1e-4);
  camera.SetPosition(0, 0, 1);
  EXPECT_EQ(89, camera.GetAutoTilt());
  camera.SetPosition(0, 0, 700);
  EXPECT_EQ(0, camera.GetAutoTilt());
  // Heading 370 at 2250: fmod 10, half faded.
  camera.SetRotation(370);
  camera.SetPosition(0, 0, 2250);
  EXPECT_NEAR(5, camera.GetAutoRotation(), 1e-5);
  // Below the fade the whole remainder of 370 degrees, 10, is left.
  camera.SetPosition(0, 0, 1000);
  EXPECT_NEAR(10, camera.GetAutoRotation(), 1e-5);
  camera.SetRotation(-30);
  camera.SetPosition(0, 0, 5000);
  EXPECT_EQ(0, camera.GetAutoRotation());
  // The stored heading is -30, so a plain sum would give -15. At this altitude the effective
  // heading is 0, and the result is 15.
  camera.Rotate(15);
  EXPECT_EQ(15, camera.GetContext().rotation);
  // Equal low and high altitudes: a step, never a division by zero.
  camera.SetAutoTilt(300, 300, 0, 89, easing::Linear);
  camera.SetAutoRotation(true, 300, 300, easing::Linear);
  camera.SetRotation(40);
  camera.SetPosition(0, 0, 300);
  // The shared altitude belongs to the low side: at 300 the tilt is full and the heading unfaded,
  // while at 301 both are 0.
  EXPECT_EQ(89, camera.GetAutoTilt());
  EXPECT_EQ(40, camera.GetAutoRotation());
  camera.SetPosition(0, 0, 301);
  EXPECT_EQ(0, camera.GetAutoTilt());
  EXPECT_EQ(0, camera.GetAutoRotation());
}

TEST_F(CameraTest, PositionBoundsAndContextStack) {
  CameraSceneNode camera(11);
  ASSERT_EQ(kErrNone, camera.Construct());
  // Even before a test sets bounds, positions are limited: 3e9 comes back as 2147483647, the
  // largest 32-bit integer.
  camera.SetPosition(2147483647.0, -5, 3e9);
  EXPECT_EQ(2147483647.0, camera.GetContext().x);
  EXPECT_EQ(2147483647.0, camera.GetContext().z);
  const double minimum[3] = {0, 0, 10};
  const double maximum[3] = {100, 100, 1000};
  camera.SetPositionBounds(minimum, maximum);
  EXPECT_EQ(2147483647.0, camera.GetContext().x);  // no re-clamp
  // Bounds act on each axis by itself: x goes from -3 up to 0 and z from 5 up to 10.
  camera.SetPosition(-3, 50, 5);
  EXPECT_EQ(0, camera.GetContext().x);
  EXPECT_EQ(10, camera.GetContext().z);
  // Relative moves are clamped as well: 0 + 500 ends at the upper bound of 100.
  camera.MoveBy(500, 0, 0);
  EXPECT_EQ(100, camera.GetContext().x);
  camera.SetTilt(20);
  camera.SetRotation(33);
  ASSERT_EQ(kErrNone, camera.PushContext());
  // This must be a copy. GetContext() returns a reference to the live context, which would change
  // along with the setters below and make the comparison pass whatever happened.
  const CameraSceneNode::Context saved = camera.GetContext();
  camera.SetPosition(7, 8, 9);
  camera.SetRotation(1);
  camera.SetTilt(2);
  camera.SetTiltLimits(5, 6);
  ASSERT_EQ(kErrNone, camera.PopContext());
  const CameraSceneNode::Context& now = camera.GetContext();
  EXPECT_TRUE(now == saved);
  // The limits are compared one by one, so the check does not depend on which members operator==
  // looks at.
  EXPECT_EQ(saved.maxTilt, now.maxTilt);
  EXPECT_EQ(saved.minTilt, now.minTilt);
  EXPECT_EQ(saved.maxPosition[2], now.maxPosition[2]);
  // The one saved context is already used up. The second pop reports kErrEmpty and must leave the
  // current context as it is.
  EXPECT_EQ(kErrEmpty, camera.PopContext());
  // The numeric value of the error code is pinned too, so renumbering the codes fails here.
  EXPECT_EQ(30, static_cast<int>(kErrEmpty));
  EXPECT_TRUE(now == saved);
  // Reset keeps the viewport and flags.
  Rectangle viewport;
  viewport.width = 9;
  camera.SetViewport(viewport);
  camera.ResetContext();
  EXPECT_EQ(9, camera.GetContext().viewport.width);
  // 11 is the flags value given to the constructor.
  EXPECT_EQ(11, camera.GetContext().flags);
  EXPECT_EQ(0, camera.GetContext().x);
}

TEST_F(CameraTest, MovementsInTheUnscaledAndScaledModes) {
  for (bool scaled : {false, true}) {
    CameraSceneNode camera(11);
    MakeMapCamera(&camera, 1000, 1000, 200);
    camera.SetScaled(scaled);
    ASSERT_EQ(kErrNone, camera.UpdateCamera(nullptr));
    camera.MoveRight(0.5f);
    // Sideways, 0.5 moves the unscaled camera by 100, which is 0.5 times its altitude of 200, and
    // the scaled one by just 0.5. Forward, both modes move by 0.5.
    EXPECT_NEAR(scaled ? 1000.5 : 1100, camera.GetContext().x, 1e-3) << scaled;
    EXPECT_NEAR(1000, camera.GetContext().y, 1e-3);
    EXPECT_EQ(200, camera.GetContext().z);
    camera.MoveForward(0.5f);
    EXPECT_NEAR(1000.5, camera.GetContext().y, 1e-4) << scaled;
    camera.MoveBackward(0.5f);
    camera.MoveLeft(0.5f);
    EXPECT_NEAR(1000, camera.GetContext().x, 1e-3);
    // The amount is taken off the altitude: -50 raises the camera from 200 to 250, and 50 brings
    // it back.
    camera.Zoom(-50);
    EXPECT_NEAR(250, camera.GetContext().z, 1e-4);
    camera.Zoom(50);
    EXPECT_NEAR(200, camera.GetContext().z, 1e-4);
  }
  // The scaled mode at altitude 0 cannot divide by it.
  CameraSceneNode camera(11);
  MakeMapCamera(&camera, 0, 0, 0);
  camera.SetScaled(true);
  // Copied before the update, to show that the failing update leaves the old matrix in place.
  const math::Matrix4D before = camera.GetTransformation();
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrUnderflow, camera.UpdateCamera(nullptr));
  EXPECT_EQ(before, camera.GetTransformation());
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [kErrUnderflow]")) << capture.Texts();
  EXPECT_NE(std::string::npos, capture.Texts().find(" in UpdateTransformation")) << capture.Texts();
}

TEST_F(CameraTest, OrientationFromHeadingAndTilt) {
  float heading = 0, attitude = 0, bank = 0;
  // The order differs between the two calls: MakeOrientation takes tilt, then heading, while
  // ToEuler gives the heading first and the tilt as the attitude.
  CameraSceneNode::MakeOrientation(30, 120).ToEuler(&heading, &attitude, &bank);
  EXPECT_NEAR(120, heading, 1e-3);
  EXPECT_NEAR(30, attitude, 1e-3);
  // Without a field of view the stored tilt is used.
  CameraSceneNode camera(11);
  ASSERT_EQ(kErrNone, camera.Construct());
  camera.SetAutoRotation(false, 1500, 3000, easing::Linear);
  camera.SetTilt(45);
  camera.SetRotation(90);
  camera.GetOrientation().ToEuler(&heading, &attitude, &bank);
  EXPECT_NEAR(90, heading, 1e-3);
  EXPECT_NEAR(45, attitude, 1e-3);
}

void ToDouble(const math::Matrix4D& m, double out[16]) {
  // The elements keep their stored order, with the translation at 12 to 14. That is the
  // column-major order GLU expects, so no transposing is needed.
  for (int i = 0; i < 16; ++i) out[i] = m[i];
}

TEST_F(CameraTest, ProjectionAgreesWithGlu) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> tilt(0, 60);
  std::uniform_real_distribution<float> heading(-180, 180);
  std::uniform_real_distribution<double> offset(-300, 300);
  for (int k = 0; k < 20; ++k) {
    CameraSceneNode camera(11);
    MakeMapCamera(&camera, 500000, 700000, 400);
    camera.SetAutoTiltMode(CameraSceneNode::kAutoTiltOnly);
    // At altitude 400, the middle of the range from 0 to 800, about half of the drawn tilt is in
    // effect, so the camera leans by up to some 30 degrees.
    camera.SetAutoTilt(0, 800, 0, tilt(random), easing::Linear);
    camera.SetRotation(heading(random));
    ASSERT_EQ(kErrNone, camera.UpdateCamera(nullptr));
    double model[16];
    double projection[16];
    ToDouble(camera.GetTransformation(), model);
    ToDouble(camera.GetContext().projection, projection);
    const GLint origin_viewport[4] = {0, 0, 320, 240};
    for (int i = 0; i < 50; ++i) {
      const double dx = offset(random);
      const double dy = offset(random);
      float sx = 0, sy = 0;
      ASSERT_TRUE(camera.Project(500000 + dx, 700000 + dy, 0, &sx, &sy));
      double gx = 0, gy = 0, gz = 0;
      // Project() gets world coordinates, but GLU gets the offset from the camera, with the ground
      // at 0 - 400. The camera's transformation does not contain its position; a float near 700000
      // can only be stored in steps of 1/16, too coarse for the tolerance below.
      ASSERT_EQ(GL_TRUE, gluProject(dx, dy, -400, model, projection, origin_viewport, &gx, &gy, &gz));
      EXPECT_NEAR(gx, sx, 0.01);
      EXPECT_NEAR(gy, sy, 0.01);
    }
    // Unproject with a viewport away from the origin: y from the top.
    Rectangle moved = camera.GetContext().viewport;
    moved.x = 17;
    moved.y = 9;
    camera.SetViewport(moved);
    const GLint viewport[4] = {17, 9, 320, 240};
    for (int sy = 0; sy <= 240; sy += 60) {
      for (int sx = 0; sx <= 320; sx += 80) {
        // Depth is far from linear. With distances 1 and 8000, depth 0 lies at distance 1, 0.5 at
        // about 2 and 0.9 at about 10.
        for (float depth : {0.0f, 0.5f, 0.9f}) {
          math::Vector3D<float> ours;
          ASSERT_TRUE(camera.Unproject(sx, sy, depth, &ours));
          double gx = 0, gy = 0, gz = 0;
          // GLU counts y from the bottom, hence 240 - sy. The flip uses the height alone; the
          // viewport's own offset of 17 and 9 goes in through the viewport array.
          ASSERT_EQ(GL_TRUE, gluUnProject(sx, 240 - sy, depth, model, projection, viewport, &gx, &gy, &gz));
          // The tolerance grows with the length of the result, but is based on at least 1, so that
          // tiny vectors are not held to an impossible precision.
          const double scale = std::max(1.0, std::sqrt(gx * gx + gy * gy + gz * gz));
          EXPECT_NEAR(gx, ours.x, 1e-3 * scale);
          EXPECT_NEAR(gy, ours.y, 1e-3 * scale);
          EXPECT_NEAR(gz, ours.z, 1e-3 * scale);
        }
      }
    }
  }
}

TEST_F(CameraTest, ScreenToWorldProjectsBack) {
  CameraSceneNode camera(11);
  MakeMapCamera(&camera, 123456, 654321, 300);
  camera.SetRotation(25);
  camera.SetAutoTilt(0, 600, 0, 89, easing::Linear);  // tilt about 44 degrees
  ASSERT_EQ(kErrNone, camera.UpdateCamera(nullptr));
  for (int sy = 20; sy <= 240; sy += 40) {
    for (int sx = 0; sx <= 320; sx += 40) {
      double world[3];
      ASSERT_EQ(kErrNone, camera.ScreenToWorld(sx, sy, world));
      float px = 0, py = 0;
      ASSERT_TRUE(camera.Project(world[0], world[1], world[2], &px, &py));
      EXPECT_NEAR(sx, px, 0.05) << sx << "," << sy;
      // ScreenToWorld() takes y from the top and Project() returns it from the bottom, so row 20
      // must come back as 220.
      EXPECT_NEAR(240 - sy, py, 0.05) << sx << "," << sy;
    }
  }
  // The ground rectangle holds the view's corners.
  const math::Aabb2D<float>& ground = camera.GetVisibleGround();
  EXPECT_LT(ground.minX, 123456);
  EXPECT_GT(ground.maxY, 654321);
  math::Aabb2D<int32_t> rounded;
  camera.GetBoundingBox(&rounded);
  // The integer box is rounded outwards and so still covers the exact one: a minimum of 10.4 must
  // become 10 or less, a maximum of 10.4 at least 11.
  EXPECT_LE(rounded.minX, ground.minX);
  EXPECT_GE(rounded.maxX, ground.maxX);
}

TEST_F(CameraTest, ScreenToGroundReportsAMiss) {
  // A camera never updated has no frustum: the ray meets no plane.
  CameraSceneNode camera(11);
  ASSERT_EQ(kErrNone, camera.Construct());
  Rectangle viewport;
  viewport.width = 10;
  viewport.height = 10;
  camera.SetViewport(viewport);
  // The miss itself is printed on standard output, not logged, and leaves
  // the output as the caller set it.
  math::Vector3D<float> ground(7, 8, 9);
  std::string printed;
  std::string logged;
  {
    // The block ends the log capture before the checks. Both texts are therefore copied into
    // strings declared outside it.
    platform::android::LogCapture log;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(kErrNotFound, camera.ScreenToGround(5, 5, -1, &ground));
    printed = ::testing::internal::GetCapturedStdout();
    logged = log.Texts();
  }
  EXPECT_EQ("Error ", printed);
  EXPECT_EQ("", logged);
  // The caller's 7, 8 and 9 are markers: a write before the miss was noticed would change them.
  EXPECT_EQ(7, ground.x);
  EXPECT_EQ(8, ground.y);
  EXPECT_EQ(9, ground.z);
  // Its callers pass the miss on.
  double world[3] = {7, 7, 7};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(kErrNotFound, camera.ScreenToWorld(5, 5, world));
  EXPECT_EQ(7, world[0]);
  EXPECT_EQ(kErrNotFound, camera.GetVisibleArea());
  // Two calls, two messages: GetVisibleArea() gives up at the first corner that misses instead of
  // trying the others.
  EXPECT_EQ("Error Error ", ::testing::internal::GetCapturedStdout());
}

TEST_F(CameraTest, AViewportAtTheEndOfTheIntRangeHasItsCornersSaturated) {
  // A client may place the viewport anywhere; its far corners must not
  // overflow (the sanitizers stop on it), the area is just not found.
  CameraSceneNode camera(11);
  ASSERT_EQ(kErrNone, camera.Construct());
  Rectangle viewport;
  // With width 1 the right edge would be 2147483647 + 1, which no 32-bit integer can hold; signed
  // overflow is undefined behaviour. The y axis goes further still, adding the largest value to
  // itself.
  viewport.x = INT32_MAX;
  viewport.y = INT32_MAX;
  viewport.width = 1;
  viewport.height = INT32_MAX;
  camera.SetViewport(viewport);
  EXPECT_EQ(kErrNotFound, camera.GetVisibleArea());
}

TEST_F(CameraTest, PointCullingAgreesWithTheClipTest) {
  std::mt19937 random(8);
  std::uniform_real_distribution<double> offset(-2000, 2000);
  CameraSceneNode camera(11);
  MakeMapCamera(&camera, 10000, 20000, 500);
  camera.SetRotation(70);
  // At altitude 500 the tilt is about 89 x (1 - 500/1200), or 52 degrees.
  camera.SetAutoTilt(0, 1200, 0, 89, easing::Linear);
  ASSERT_EQ(kErrNone, camera.UpdateCamera(nullptr));
  double vp[16];
  ToDouble(camera.GetViewProjection(), vp);
  int inside = 0;
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const double px = offset(random);
    const double py = offset(random);
    double c[4];
    // This is the matrix times (px, py, 0, 1), written out by row. The third column is left out
    // because z is 0; unlike in the gluProject comparison, no height below the camera is put in.
    for (int row = 0; row < 4; ++row) c[row] = vp[row] * px + vp[4 + row] * py + vp[12 + row];
    // A point with w at or below 0 is not in front of the camera and would otherwise need separate
    // treatment in the comparisons with w.
    bool theirs = c[3] > 0;
    double margin = 1;
    for (int axis = 0; axis < 3; ++axis) {
      theirs = theirs && std::fabs(c[axis]) <= c[3];
      margin = std::min(margin, std::fabs(std::fabs(c[axis]) - std::fabs(c[3])) / std::fabs(c[3]));
    }
    // Points within a relative 1e-4 of a clip plane are skipped. The camera gets the point as
    // floats, which near 20000 have steps of about 0.002, so rounding could decide such a point
    // either way.
    if (margin < 1e-4) continue;
    ++compared;
    inside += theirs ? 1 : 0;
    const math::Point2D<float> point{static_cast<float>(10000 + px), static_cast<float>(20000 + py)};
    EXPECT_EQ(theirs, camera.IsVisible(point))
        << px << "," << py;
  }
  // Agreement means little if all points fall on one side, so both outcomes must have occurred
  // more than 100 times.
  EXPECT_GT(inside, 100);
  EXPECT_GT(compared - inside, 100);
}

TEST_F(CameraTest, RelativeToCentreNodes) {
  CameraSceneNode camera(11);
  MakeMapCamera(&camera, 1000.5, 2000.25, 300);
  ASSERT_EQ(kErrNone, camera.UpdateCamera(nullptr));
  RTCRenderingNode node(1000, 2000, 77);
  node.UpdateTransformation(&camera, nullptr);
  const math::Matrix4D& t = node.GetTransformation();
  // The translation is the node's centre minus the camera's position: 1000 - 1000.5 and 2000 -
  // 2000.25. These fractions are exact in binary, which allows exact comparison. The node's 77 and
  // the camera's altitude of 300 do not show up in z.
  EXPECT_EQ(-0.5f, t[12]);
  EXPECT_EQ(-0.25f, t[13]);
  EXPECT_EQ(0.0f, t[14]);
  // The comparison above treats 0 and -0 as equal, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(t[14]));
  node.UpdateTransformation(&camera, &camera);
  math::Matrix4D translation;
  translation.Translation(math::Vector3D<float>(-0.5f, -0.25f, -0.0f));
  // With a parent, the parent's matrix stands on the left of the node's translation; matrix
  // products do not commute, so the order matters.
  EXPECT_EQ(camera.GetTransformation() * translation, node.GetTransformation());
  // Culled nodes: in view, and far off the ground rectangle.
  CulledRTCRenderingNode near_node(1000, 2000, 0, math::Aabb2D<int32_t>(990, 1990, 1010, 2010));
  // This box is about 89000 units away in x, while the camera sees no further than 20 x 300 =
  // 6000.
  CulledRTCRenderingNode far_node(90000, 90000, 0, math::Aabb2D<int32_t>(90000, 90000, 90010, 90010));
  // UpdateVisibility() stores the answer that IsVisible() then returns, so it has to run first.
  near_node.UpdateVisibility(&camera);
  far_node.UpdateVisibility(&camera);
  EXPECT_TRUE(near_node.IsVisible());
  EXPECT_FALSE(far_node.IsVisible());
  // Leaf nodes: by their leaf's box.
  map::QuadTreeLeaf near_leaf;
  near_leaf.box = math::Aabb2D<int32_t>(990, 1990, 1010, 2010);
  map::QuadTreeLeaf far_leaf;
  far_leaf.box = math::Aabb2D<int32_t>(90000, 90000, 90010, 90010);
  QtObjectRenderingNode<map::QuadTreeLeaf> near_cell(1000, 2000, 0, near_leaf);
  QtObjectRenderingNode<map::QuadTreeLeaf> far_cell(90005, 90005, 0, far_leaf);
  near_cell.UpdateVisibility(&camera);
  far_cell.UpdateVisibility(&camera);
  EXPECT_TRUE(near_cell.IsVisible());
  EXPECT_FALSE(far_cell.IsVisible());
  EXPECT_TRUE(camera.IsVisible(math::Aabb2D<float>(990, 1990, 1010, 2010)));
  EXPECT_FALSE(camera.IsVisible(math::Point2D<int32_t>{90000, 90000}));
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

// The camera animators on an injected clock: zoom, distance, a spline
// flight and a rotation, and their refusal of other nodes.
#include <random>

#include <gtest/gtest.h>

#include "libqeld/geometry/catmull_rom_spline.h"
#include "libqeld/graphics/scene/animator.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "tests/libqeld/graphics/scene/animator_clock_fixture.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

using testing::g_test_now;

// Steps g_test_now by hand and calls Animate() on a camera, then reads the outcome from
// GetContext(). The timed tests set an animator up, hand it over through Attach(), animate once at
// the start time and only then move the clock, so elapsed time is counted from that first update.
// They go past the duration before checking the end state. The last test gives a camera animator
// to a plain node instead.
class CameraAnimatorTest : public testing::AnimatorClockFixture {
 protected:
  CameraAnimatorTest() : AnimatorClockFixture(5000000) {}
  void SetUp() override {
    AnimatorClockFixture::SetUp();
    // The camera is created after the base SetUp and deleted before the base TearDown, so it lives
    // wholly within the memory manager and the test clock.
    camera_ = new CameraSceneNode(11);
    ASSERT_EQ(kErrNone, camera_->Construct());
  }
  void TearDown() override {
    delete camera_;
    AnimatorClockFixture::TearDown();
  }
  // Attaches, then drops the creator's reference.
  void Attach(Animator* animator) {
    ASSERT_EQ(kErrNone, camera_->AddAnimator(animator));
    animator->Release();
  }

  CameraSceneNode* camera_ = nullptr;
};

TEST_F(CameraAnimatorTest, ZoomSetsTheAltitudeOutsideTheBounds) {
  const double minimum[3] = {-10, -10, 0};
  const double maximum[3] = {10, 10, 600};
  camera_->SetPositionBounds(minimum, maximum);
  auto* zoom = new ZoomAnimator();
  // The start altitude of 1000 lies above the bound of 600 and must still be reached. Half a
  // second into the one-second linear zoom gives 1000 + 0.5 x (500 - 1000) = 750; at 1.1 seconds
  // the value stays at the end, 500.
  ASSERT_EQ(kErrNone, zoom->Set(1000, 500, 1, easing::Linear, false));
  Attach(zoom);
  ASSERT_EQ(kErrNone, camera_->Animate());
  EXPECT_EQ(1000, camera_->GetContext().z);
  g_test_now += 500000;
  ASSERT_EQ(kErrNone, camera_->Animate());
  EXPECT_EQ(750, camera_->GetContext().z);
  g_test_now += 600000;
  ASSERT_EQ(kErrNone, camera_->Animate());
  EXPECT_EQ(500, camera_->GetContext().z);
  EXPECT_FALSE(camera_->HasRunningAnimators());
}

TEST_F(CameraAnimatorTest, DistanceAddsUpUnderRandomFrameTimes) {
  std::mt19937 random(4);
  std::uniform_int_distribution<uint64_t> frame(1000, 90000);
  for (Easing easing : {easing::Linear, easing::QuadraticInOut, easing::CubicOut}) {
    camera_->SetPosition(100, 200, 300);
    auto* move = new DistanceAnimator();
    ASSERT_EQ(kErrNone, move->Set(math::Vector3D<float>(10, 0, 0), 0.7f, easing));
    Attach(move);
    // Frames last 1 to 90 ms, so 0.7 seconds are cut into at least eight uneven steps, and the
    // last one overshoots. The steps must still add up to the full 10 units: x goes from 100 to
    // 110.
    while (camera_->HasRunningAnimators()) {
      ASSERT_EQ(kErrNone, camera_->Animate());
      g_test_now += frame(random);
    }
    EXPECT_NEAR(110, camera_->GetContext().x, 1e-5);
    EXPECT_EQ(200, camera_->GetContext().y);
  }
}

TEST_F(CameraAnimatorTest, SplineFlightEndsAtTheLastInnerControlPoint) {
  auto* spline = new geometry::CatmullRomSpline();
  const math::Vector3D<float> points[] = {{0, 0, 0}, {10, 0, 5}, {20, 30, 5}, {40, 10, 0}, {50, 50, 50}};
  for (const auto& p : points) ASSERT_TRUE(spline->AddPoint(p));
  auto* flight = new PositionAnimator();
  const double origin[3] = {1000, 2000, 300};
  // The curve passes through the inner control points only. Of five points the flight runs from
  // point 1 to point 3, each added to the origin: 1000 + 10 at the start, and (1000 + 40, 2000 +
  // 10, 300 + 0) at the end.
  ASSERT_EQ(kErrNone, flight->Set(spline, origin, 2));
  Attach(flight);
  ASSERT_EQ(kErrNone, camera_->Animate());
  EXPECT_EQ(1010, camera_->GetContext().x);  // control point 1
  g_test_now += 900000;
  ASSERT_EQ(kErrNone, camera_->Animate());
  g_test_now += 5000000;
  ASSERT_EQ(kErrNone, camera_->Animate());
  EXPECT_EQ(1040, camera_->GetContext().x);  // control point n - 2
  EXPECT_EQ(2010, camera_->GetContext().y);
  EXPECT_EQ(300, camera_->GetContext().z);
}

TEST_F(CameraAnimatorTest, RotationEndsAtTheOrientationsHeadingAndTilt) {
  camera_->SetAutoRotation(false, 1500, 3000, easing::Linear);
  auto* turn = new RotationAnimator();
  // MakeOrientation takes the tilt first and the heading second.
  ASSERT_EQ(kErrNone, turn->Set(CameraSceneNode::MakeOrientation(0, -100), CameraSceneNode::MakeOrientation(30, 120),
                                1));
  Attach(turn);
  // The twelfth update falls at 1.1 seconds, just past the one-second turn.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(kErrNone, camera_->Animate());
    g_test_now += 100000;
  }
  EXPECT_NEAR(30, camera_->GetContext().tilt, 1e-3);
  EXPECT_NEAR(120, camera_->GetContext().rotation, 1e-3);
}

TEST_F(CameraAnimatorTest, CameraKindsRefuseOtherNodes) {
  SceneNode plain(kSceneNodeTypeRendering);
  auto* zoom = new ZoomAnimator();
  ASSERT_EQ(kErrNone, zoom->Set(1, 2, 1, easing::Linear, false));
  // The node accepts the animator here; the refusal comes only from Animate().
  ASSERT_EQ(kErrNone, plain.AddAnimator(zoom));
  zoom->Release();
  EXPECT_EQ(kErrNotSupported, plain.Animate());
  EXPECT_EQ(kErrNotSupported, plain.Animate());  // every update
  auto* move = new DistanceAnimator();
  EXPECT_EQ(kErrArgument, move->Set(math::Vector3D<float>(1, 0, 0), 0, easing::Linear));
  move->Release();
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

// The position marker over the locator model product built by the test kit:
// loading and releasing its models and light in the engine, the accuracy
// circle, the marker types, and the constant on-screen size.
#include "libqeld/graphics/scene/locator.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/light_scene_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/models/file.h"
#include "libqeld/map/units.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/graphics/renderer/gl_test_support.h"
#include "tools/formats/content_products.h"
#include "tools/formats/pvr_writer.h"

namespace libqeld {
namespace graphics {
namespace testing {
namespace {

using scene::CameraSceneNode;
using scene::Locator;

// A flat triangle of half-width `half` model units (the lower left half of
// its square), with a small texture: PVRTC by default (it does not upload
// here), else 2 x 2 and 1 x 1 RGBA levels of `colour`.
formats::ModelRecord Triangle(int32_t half, const std::vector<uint8_t>& colour = {}) {
  formats::ModelRecord model;
  model.vertices = {{{-half, -half, 0}, {0, 0, 65536}, {0, 0}},
                    {{half, -half, 0}, {0, 0, 65536}, {65536, 0}},
                    {{-half, half, 0}, {0, 0, 65536}, {0, 65536}}};
  model.index_deltas = {0, 1, 1};
  formats::PvrImage image;
  image.pixel_format = 3;
  image.width = 8;
  image.height = 8;
  image.levels.emplace_back(32, 0x11);
  if (!colour.empty()) {
    image.pixel_format = 0x0808080861626772ull;  // r, g, b, a: 8 bits each
    image.width = 2;
    image.height = 2;
    image.levels.clear();
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    image.levels.push_back(pixels);
    // The full chain: a model's texture samples with mipmaps.
    image.levels.push_back(colour);
    image.mip_count = 2;
  }
  model.texture = formats::WritePvr(image);
  return model;
}

class LocatorTest : public GlTest {
 protected:
  // A locator product with the circle (half-width 2 units), the four shapes
  // and, unless left out, the compass.
  map::models::File* Models(bool with_compass) {
    formats::LocatorProductBuilder builder;
    builder.Model("locator_base.obj.bin", Triangle(2 * 65536));
    for (const char* shape : {"locator_pointer.obj.bin", "locator_pointer_grayscale.obj.bin",
                              "locator_round.obj.bin", "locator_round_grayscale.obj.bin"}) {
      builder.Model(shape, Triangle(65536));
    }
    if (with_compass) builder.Model("compass.obj.bin", Triangle(65536));
    return static_cast<map::models::File*>(CreateOk(Write(builder.Product("locator")), 13));
  }
  static bool AnyBuffer() {
    for (GLuint name = 1; name < 256; ++name) {
      if (glIsBuffer(name)) return true;
    }
    return false;
  }
};

TEST_F(LocatorTest, LoadsEveryModelAndTheLightAndReleasesThem) {
  Locator locator;
  ASSERT_EQ(kErrNone, locator.Construct());
  EXPECT_EQ(2u, locator.GetType());
  map::models::File* models = Models(true);
  ASSERT_NE(nullptr, models);
  platform::android::LogCapture quiet;  // the PVRTC textures do not upload here
  ASSERT_EQ(kErrNone, locator.LoadGraphics(models));
  for (uint32_t type = 0; type < Locator::kShapeCount; ++type) EXPECT_NE(nullptr, locator.GetShape(type));
  ASSERT_NE(nullptr, locator.GetAccuracyCircle());
  EXPECT_NE(nullptr, locator.GetCompass());
  ASSERT_NE(nullptr, locator.GetLight());
  EXPECT_FLOAT_EQ(2 * Locator::kModelScale, locator.GetBaseHalfWidth()) << "half the scaled circle's width";
  EXPECT_FALSE(locator.GetAccuracyCircle()->IsVisible()) << "no accuracy known yet";
  EXPECT_TRUE(AnyBuffer());
  // Loading again replaces everything.
  ASSERT_EQ(kErrNone, locator.LoadGraphics(models));
  locator.ReleaseGraphics();
  EXPECT_EQ(nullptr, locator.GetShape(2));
  EXPECT_EQ(nullptr, locator.GetLight());
  EXPECT_FALSE(AnyBuffer());
  models->Release();
}

TEST_F(LocatorTest, WithoutTheCompassNothingStaysAndNothingIsDrawn) {
  Locator locator;
  ASSERT_EQ(kErrNone, locator.Construct());
  map::models::File* models = Models(false);
  ASSERT_NE(nullptr, models);
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotFound, locator.LoadGraphics(models));
  EXPECT_NE(std::string::npos, capture.Texts().find("[rv] at \"libqeld/graphics/scene/locator\""));
  for (uint32_t type = 0; type < Locator::kShapeCount; ++type) EXPECT_EQ(nullptr, locator.GetShape(type));
  EXPECT_EQ(nullptr, locator.GetAccuracyCircle());
  EXPECT_EQ(nullptr, locator.GetLight());
  EXPECT_FALSE(AnyBuffer()) << "every GL buffer released";
  CameraSceneNode camera(0);
  ASSERT_EQ(kErrNone, camera.Construct());
  Record().Clear();
  EXPECT_EQ(kErrNone, locator.Update(&camera, 30));
  EXPECT_EQ(kErrNone, locator.Render(&camera));
  EXPECT_EQ(0, Record().Count("glDrawElements") + Record().Count("glDrawArrays"));
  models->Release();
}

TEST_F(LocatorTest, AccuracyTypeAndConstantSize) {
  Locator locator;
  ASSERT_EQ(kErrNone, locator.Construct());
  map::models::File* models = Models(true);
  ASSERT_NE(nullptr, models);
  platform::android::LogCapture quiet;
  ASSERT_EQ(kErrNone, locator.LoadGraphics(models));
  locator.SetPosition(1000, 400000, 0);

  locator.SetHorizontalAccuracy(-1);
  EXPECT_TRUE(locator.GetAccuracyCircle()->IsVisible());
  const float metres = 1000;
  const uint32_t y = 400000;
  EXPECT_FLOAT_EQ(map::units::MetersToUnitsAtLatitudeF(&metres, &y) / locator.GetBaseHalfWidth(), locator.GetAccuracyScale());
  locator.SetHorizontalAccuracy(0.5f);
  EXPECT_FALSE(locator.GetAccuracyCircle()->IsVisible());

  EXPECT_EQ(kErrUnknownOperation, locator.SetType(4));
  EXPECT_EQ(2u, locator.GetType());
  EXPECT_EQ(kErrNone, locator.SetType(0));

  CameraSceneNode camera(0);
  ASSERT_EQ(kErrNone, camera.Construct());
  for (double altitude : {2000.0, 4000.0}) {
    camera.SetPosition(1000, 400000, altitude);
    ASSERT_EQ(kErrNone, camera.Update(&camera, nullptr));
    ASSERT_EQ(kErrNone, locator.Update(&camera, 0));
    // The shape's size against the camera's own: the extra scale is the
    // altitude over the general scale.
    math::Matrix4D camera_inverse;
    camera_inverse.Inverse(camera.GetTransformation());
    const math::Matrix4D relative = camera_inverse * locator.GetShape(0)->GetTransformation();
    const math::Vector3D<float> a = relative * math::Vector3D<float>(0, 0, 0);
    const math::Vector3D<float> b = relative * math::Vector3D<float>(1, 0, 0);
    EXPECT_NEAR(altitude, std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z)),
                altitude * 1e-4);
  }
  locator.ReleaseGraphics();
  models->Release();
}

TEST_F(LocatorTest, CircleIsDrawnFirstAndTheMarkerStaysOnTop) {
  // A red circle, blue shapes and compass, all at the same depth: a circle
  // that wrote depth, or came after the marker, would hide it.
  formats::LocatorProductBuilder builder;
  builder.Model("locator_base.obj.bin", Triangle(2 * 65536, {255, 0, 0, 255}));
  for (const char* shape : {"locator_pointer.obj.bin", "locator_pointer_grayscale.obj.bin",
                            "locator_round.obj.bin", "locator_round_grayscale.obj.bin"}) {
    builder.Model(shape, Triangle(65536, {0, 0, 255, 255}));
  }
  builder.Model("compass.obj.bin", Triangle(65536, {0, 0, 255, 255}));
  auto* models = static_cast<map::models::File*>(CreateOk(Write(builder.Product("locator")), 13));
  ASSERT_NE(nullptr, models);
  Locator locator;
  ASSERT_EQ(kErrNone, locator.Construct());
  ASSERT_EQ(kErrNone, locator.LoadGraphics(models));

  // A flat camera over the marker, identity projection: view space is clip
  // space, the models 0.5 in front.
  CameraSceneNode camera(0);
  ASSERT_EQ(kErrNone, camera.Construct());
  camera.SetAutoTiltMode(CameraSceneNode::kAutoTiltOff);
  camera.GetMutableContext().autoRotation = false;
  camera.SetPosition(0, 0, 0.5);
  camera.SetProjection(math::Matrix4D());
  ASSERT_EQ(kErrNone, camera.Update(&camera, nullptr));
  locator.SetPosition(0, 0, 0);
  locator.SetHorizontalAccuracy(2);
  ASSERT_GT(locator.GetAccuracyScale(), 1.0f);
  ASSERT_EQ(kErrNone, locator.Update(&camera, 0));

  scene::FogSceneNode fog(scene::FogSceneNode::kModeLinear);
  fog.SetStart(1000);
  fog.SetEnd(2000);
  engine()->Clear({0, 0, 0, 255});
  engine()->BeginRendering();
  ASSERT_EQ(kErrNone, engine()->Render(&fog));
  ASSERT_EQ(kErrNone, locator.Render(&camera));
  engine()->EndRendering();
  KeepFrame();
  // Both triangles cover the lower left half of their squares; the marker's
  // reaches 0.275 from the centre, the circle's far beyond the frame.
  const std::vector<uint8_t> marker = Environment().PixelAt(kSize / 2 - 5, kSize / 2);
  const std::vector<uint8_t> circle = Environment().PixelAt(6, kSize / 2);
  EXPECT_GT(marker[2], 40) << "the marker shows blue";
  EXPECT_EQ(0, marker[0]) << "no circle red left under the marker";
  EXPECT_GT(circle[0], 200) << "the circle around it";
  EXPECT_EQ(0, circle[2]);
  locator.ReleaseGraphics();
  models->Release();
}

}  // namespace
}  // namespace testing
}  // namespace graphics
}  // namespace libqeld

// The speed camera layer on Mesa llvmpipe over speed camera products the
// test kit writes and the icon "safety_camera_map" of a textures product:
// every camera in the view gets an icon (two at one place too), standing
// on the camera; one that leaves the view loses it; any product going
// takes them all until the next pass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/proxy/speedcamera_layer_proxy.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tools/formats/content_products.h"
#include "tools/formats/pvr_writer.h"

namespace libqeld {
namespace proxy {
namespace {

using testing::HeldProducts;
using graphics::scene::TextureManager;

constexpr int32_t kCell = 4096;

class SpeedCameraLayerProxyTest : public testing::ContentLayerFixture<SpeedCameraLayerProxy> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    const formats::ProductBuilder icon = formats::TexturesProduct(
        "textures", "1,Map.SetTextureResources {safety_camera_map:[\"cam.pvr\",[0,0,8,8,0,0]]}",
        {{"cam.pvr", formats::SolidRgbaImage(8, 8, 255)}});
    products::File* textures = CreateOk(Write(icon, "textures.epa"), 10);
    ASSERT_NE(nullptr, textures);
    textures_.held.push_back(textures);
    ASSERT_EQ(kErrNone, TextureManager::GetInstance()->Construct(&textures_));
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
  }
  void ReleaseServices() override {
    TextureManager::DestroyInstance();
    for (products::File* file : textures_.held) file->Release();
  }

  void AddCameras(const std::vector<formats::CameraRecord>& cameras, uint16_t id) {
    formats::SpeedCameraProductBuilder builder(kCell, kCell, 0, 0, 1, 1);
    builder.Leaf(0, 0, "", 3, cameras);
    ASSERT_NE(nullptr, AddProduct(builder.Product("cameras"), id));
  }

  std::vector<std::pair<int32_t, int32_t>> Shown() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const SpeedCameraLayerProxy::Icon* icon : layer_->GetIcons()) {
      if (icon->visible) out.emplace_back(icon->camera.positionX, icon->camera.positionY);
    }
    return out;
  }

  HeldProducts textures_;
};

TEST_F(SpeedCameraLayerProxyTest, EveryCameraGetsAnIconTwoAtOnePlaceToo) {
  AddCameras({{1000, 1000, 1, 50, 0}, {1000, 1000, 2, 30, 90}, {1200, 1000, 1, 80, 0}}, 12);
  LookAt(1000, 1000, 40);
  Frame();
  const std::vector<std::pair<int32_t, int32_t>> expected = {{1000, 1000}, {1000, 1000}, {1200, 1000}};
  ASSERT_EQ(expected, Shown());
  // Identifiers keep the camera's index and the product.
  EXPECT_EQ(12u, layer_->GetIcons()[1]->id >> 48);
  EXPECT_EQ(1u, layer_->GetIcons()[1]->id & 0xFFFFF);
  // After the fade the icon stands centred on the camera, its bottom on it.
  testing::Now() += 1000000;
  Frame();
  float sx = 0;
  float sy = 0;
  ASSERT_TRUE(view_->GetCamera()->Project(1000, 1000, 0, &sx, &sy));
  const int left = static_cast<int>(std::trunc(sx - 4));
  const int bottom = static_cast<int>(std::trunc(sy));
  EXPECT_EQ((std::vector<int>{255, 255, 255}), Pixel(left, bottom));
  EXPECT_EQ((std::vector<int>{255, 255, 255}), Pixel(left + 7, bottom + 7));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Pixel(left + 3, bottom - 1));
}

TEST_F(SpeedCameraLayerProxyTest, CamerasLeavingTheViewLoseTheirIconsUntilTheNextPass) {
  AddCameras({{1000, 1000, 1, 50, 0}, {3000, 3000, 1, 50, 0}}, 12);
  LookAt(1000, 1000, 40);
  Frame();
  ASSERT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1000, 1000}}), Shown());
  LookAt(3000, 3000, 40);
  Frame();
  ASSERT_EQ((std::vector<std::pair<int32_t, int32_t>>{{3000, 3000}}), Shown());
  LookAt(1000, 1000, 40);
  Frame();
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1000, 1000}}), Shown());
}

TEST_F(SpeedCameraLayerProxyTest, AnyProductGoingTakesEveryIcon) {
  AddCameras({{1000, 1000, 1, 50, 0}}, 12);
  AddCameras({{1010, 1000, 1, 50, 0}}, 13);
  LookAt(1000, 1000, 40);
  Frame();
  ASSERT_EQ(2u, Shown().size());
  // The textures product is not the layer's, yet its icons go.
  ASSERT_EQ(kErrNone, layer_->Unload(textures_.held.front()));
  EXPECT_TRUE(layer_->GetIcons().empty());
  layer_->MarkNeedsUpdate();
  Frame();
  EXPECT_EQ(2u, Shown().size());
}

// The pass builds the icons on the map view's task thread: the frame that
// posts it shows none, the first frame after the pass's end shows them.
// Icons a pass hands over after the graphics went are dropped.
TEST_F(SpeedCameraLayerProxyTest, IconsAreBuiltOffTheFrameAndPlacedAfterThePass) {
  AddCameras({{1000, 1000, 1, 50, 0}}, 12);
  LookAt(1000, 1000, 40);
  ASSERT_TRUE(UpdateAndAwaitPass());
  EXPECT_TRUE(layer_->GetIcons().empty());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1000, 1000}}), Shown());

  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_TRUE(layer_->GetIcons().empty());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  Frame();
  EXPECT_EQ(1u, Shown().size());
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

// The landmarks layer on Mesa llvmpipe over landmark products the test kit
// writes (uncompressed PVR textures: llvmpipe has no PVRTC): landmarks
// leaving the view go while their leaf stays, and identifiers keep the
// whole countdown of leaves with more than 256 landmarks.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "libqeld/graphics/scene/animator.h"
#include "libqeld/proxy/landmarks_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "tests/libqeld/graphics/renderer/gl_test_support.h"
#include "tools/testkit/content_products.h"
#include "tools/testkit/pvr_writer.h"

namespace libqeld {
namespace proxy {
namespace {

using graphics::testing::GlTest;

constexpr int32_t kCell = 4096;

// A 20 x 20 box at (x, y) with a one-triangle model and a 4 x 4 texture.
testkit::LandmarkRecord Sight(int32_t x, int32_t y) {
  testkit::LandmarkRecord record;
  record.box_dx = x;
  record.box_dy = y;
  record.width = 20;
  record.height = 20;
  record.anchor_dx = 10;
  record.anchor_dy = 10;
  record.model.vertices = {{{-5 * 65536, -5 * 65536, 0}, {0, 0, 65536}, {0, 0}},
                           {{5 * 65536, -5 * 65536, 0}, {0, 0, 65536}, {65536, 0}},
                           {{0, 5 * 65536, 0}, {0, 0, 65536}, {0, 65536}}};
  record.model.index_deltas = {0, 1, 1};
  record.model.texture = testkit::WritePvr(testkit::SolidRgbaImage(4, 4, 220));
  return record;
}

class LandmarksLayerProxyTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    view_ = std::make_unique<MapProxyST>();
    layer_ = std::make_unique<LandmarksLayerProxy>();
    ASSERT_EQ(kErrNone, view_->Construct(nullptr));
    ASSERT_EQ(kErrNone, view_->SetViewport(0, 0, kSize, kSize, true));
    ASSERT_EQ(kErrNone, view_->SetPerspective3d(false));
    ASSERT_EQ(kErrNone, view_->InitGraphics());
    ASSERT_EQ(kErrNone, layer_->Construct(nullptr, view_.get()));
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
  }
  void TearDown() override {
    if (layer_ != nullptr) layer_->ReleaseGraphics();
    for (products::File* file : files_) {
      view_->GetMapManager()->Unload(file);
      file->Release();
    }
    layer_.reset();
    view_.reset();
    GlTest::TearDown();
  }

  void AddSights(const std::vector<testkit::LandmarkRecord>& sights) {
    testkit::LandmarksProductBuilder builder(kCell, kCell, 0, 0, 1, 1);
    testkit::LandmarksHeaderValues header;
    header.max_texture_bytes = 256;
    header.max_vertices = 8;
    header.max_indices = 8;
    builder.Header(header);
    builder.Leaf(0, 0, "", 1, sights);
    products::File* file = CreateOk(Write(builder.Product("sights")), 4);
    ASSERT_NE(nullptr, file);
    files_.push_back(file);
    ASSERT_EQ(kErrNone, view_->GetMapManager()->Load(file));
    ASSERT_EQ(kErrNone, layer_->Load(file));
  }

  void LookAt(double x, double y) {
    const double target[3] = {x, y, 40};
    ASSERT_EQ(kErrNone, view_->SetupPositionAnimation(0, target, 0));
    ASSERT_EQ(kErrNone, view_->Update());
    ASSERT_EQ(kErrNone, layer_->Update());
    engine()->Clear({0, 0, 0, 255});
    engine()->BeginRendering();
    ASSERT_EQ(kErrNone, layer_->Render());
    engine()->EndRendering();
  }

  std::set<uint16_t> LoadedIndices() const {
    std::set<uint16_t> out;
    for (uint64_t key : layer_->GetLoaded()) out.insert(static_cast<uint16_t>(key & 0xFFFF));
    return out;
  }

  std::unique_ptr<MapProxyST> view_;
  std::unique_ptr<LandmarksLayerProxy> layer_;
  std::vector<products::File*> files_;
};

TEST_F(LandmarksLayerProxyTest, LandmarksLeavingTheViewGoTheirLeafStays) {
  AddSights({Sight(100, 100), Sight(3900, 3900)});
  LookAt(110, 110);
  ASSERT_EQ(1u, layer_->GetLeaves().size());
  // The first of two is index 2; the far one is out of view.
  EXPECT_EQ((std::set<uint16_t>{2}), LoadedIndices());
  EXPECT_EQ(1u, layer_->GetLeaves().front()->landmarks.size());
  const uint64_t key = *layer_->GetLoaded().begin();
  EXPECT_EQ(4u, key >> 48);  // the product's id
  EXPECT_EQ(1u, (key >> 16) & 0xFFFFFFFF);  // the leaf's

  LookAt(3910, 3910);
  ASSERT_EQ(1u, layer_->GetLeaves().size());
  EXPECT_EQ((std::set<uint16_t>{1}), LoadedIndices());
  // And back: the first is built again.
  LookAt(110, 110);
  EXPECT_EQ((std::set<uint16_t>{2}), LoadedIndices());
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_TRUE(layer_->GetLoaded().empty());
  EXPECT_TRUE(layer_->GetLeaves().empty());
}

TEST_F(LandmarksLayerProxyTest, LeavesOfMoreThan256LandmarksKeepThemApart) {
  // 257 landmarks: the first (countdown 257) and the last (countdown 1)
  // stand in view, the others far away. Eight bits of the countdown would
  // name both 1.
  std::vector<testkit::LandmarkRecord> sights;
  sights.push_back(Sight(100, 100));
  for (int i = 0; i < 255; ++i) sights.push_back(Sight(3900, 3900));
  sights.push_back(Sight(130, 100));
  AddSights(sights);
  LookAt(125, 110);
  EXPECT_EQ((std::set<uint16_t>{1, 257}), LoadedIndices());
  EXPECT_EQ(2u, layer_->GetLeaves().front()->landmarks.size());
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

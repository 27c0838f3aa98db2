// The landmarks layer on Mesa llvmpipe over landmark products the test kit
// writes (uncompressed PVR textures: llvmpipe has no PVRTC): landmarks
// leaving the view go while their leaf stays, and identifiers keep the
// whole countdown of leaves with more than 256 landmarks.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "libqeld/proxy/landmarks_layer_proxy.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tools/formats/content_products.h"
#include "tools/formats/pvr_writer.h"

namespace libqeld {
namespace proxy {
namespace {

constexpr int32_t kCell = 4096;

// A 20 x 20 box at (x, y) with a one-triangle model and a 4 x 4 texture.
formats::LandmarkRecord Sight(int32_t x, int32_t y) {
  formats::LandmarkRecord record;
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
  record.model.texture = formats::WritePvr(formats::SolidRgbaImage(4, 4, 220));
  return record;
}

class LandmarksLayerProxyTest : public testing::ContentLayerFixture<LandmarksLayerProxy> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
  }

  void AddSights(const std::vector<formats::LandmarkRecord>& sights) {
    formats::LandmarksProductBuilder builder(kCell, kCell, 0, 0, 1, 1);
    formats::LandmarksHeaderValues header;
    header.max_texture_bytes = 256;
    header.max_vertices = 8;
    header.max_indices = 8;
    builder.Header(header);
    builder.Leaf(0, 0, "", 1, sights);
    ASSERT_NE(nullptr, AddProduct(builder.Product("sights"), 4));
  }

  // The view on (x, y) close up, and one frame.
  void Visit(double x, double y) {
    LookAt(x, y, 40);
    Frame();
  }

  std::set<uint16_t> LoadedIndices() const {
    std::set<uint16_t> out;
    for (uint64_t key : layer_->GetLoaded()) out.insert(static_cast<uint16_t>(key & 0xFFFF));
    return out;
  }

};

TEST_F(LandmarksLayerProxyTest, LandmarksLeavingTheViewGoTheirLeafStays) {
  AddSights({Sight(100, 100), Sight(3900, 3900)});
  Visit(110, 110);
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  // The first of two is index 2; the far one is out of view.
  EXPECT_EQ((std::set<uint16_t>{2}), LoadedIndices());
  EXPECT_EQ(1u, layer_->LandmarksOf(layer_->GetLeafNodes().front()).size());
  const uint64_t key = *layer_->GetLoaded().begin();
  EXPECT_EQ(4u, key >> 48);  // the product's id
  EXPECT_EQ(1u, (key >> 16) & 0xFFFFFFFF);  // the leaf's

  Visit(3910, 3910);
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  EXPECT_EQ((std::set<uint16_t>{1}), LoadedIndices());
  // And back: the first is built again.
  Visit(110, 110);
  EXPECT_EQ((std::set<uint16_t>{2}), LoadedIndices());
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_TRUE(layer_->GetLoaded().empty());
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
}

TEST_F(LandmarksLayerProxyTest, LeavesOfMoreThan256LandmarksKeepThemApart) {
  // 257 landmarks: the first (countdown 257) and the last (countdown 1)
  // stand in view, the others far away. Eight bits of the countdown would
  // name both 1.
  std::vector<formats::LandmarkRecord> sights;
  sights.push_back(Sight(100, 100));
  for (int i = 0; i < 255; ++i) sights.push_back(Sight(3900, 3900));
  sights.push_back(Sight(130, 100));
  AddSights(sights);
  Visit(125, 110);
  EXPECT_EQ((std::set<uint16_t>{1, 257}), LoadedIndices());
  EXPECT_EQ(2u, layer_->LandmarksOf(layer_->GetLeafNodes().front()).size());
}

// The pass decodes on the map view's task thread: the frame that posts it
// has the leaf's node but no landmark yet; the first frame after the pass's
// end has the landmark under it.
TEST_F(LandmarksLayerProxyTest, LandmarksAreBuiltOffTheFrameAndPlacedAfterThePass) {
  AddSights({Sight(100, 100)});
  LookAt(110, 110, 40);
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  EXPECT_TRUE(layer_->GetLoaded().empty());
  EXPECT_TRUE(layer_->LandmarksOf(layer_->GetLeafNodes().front()).empty());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ((std::set<uint16_t>{1}), LoadedIndices());
  EXPECT_EQ(1u, layer_->LandmarksOf(layer_->GetLeafNodes().front()).size());
}

// What a pass hands over after graphics were released is dropped, never
// hung under a node.
TEST_F(LandmarksLayerProxyTest, LandmarksHandedOverAfterReleaseAreDropped) {
  AddSights({Sight(100, 100)});
  LookAt(110, 110, 40);
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_TRUE(layer_->GetLoaded().empty());
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
  // Back again: the next pass builds it anew.
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  Frame();
  EXPECT_EQ((std::set<uint16_t>{1}), LoadedIndices());
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

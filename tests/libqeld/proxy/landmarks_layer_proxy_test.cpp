// The landmarks layer on Mesa llvmpipe over landmark products the test kit
// writes (uncompressed PVR textures: llvmpipe has no PVRTC): landmarks
// leaving the view go while their leaf stays, leaves in the fog band keep
// their nodes without landmarks, and identifiers keep the whole countdown
// of leaves with more than 256 landmarks.
#include <gtest/gtest.h>

#include <set>
#include <utility>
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

  // A column of `rows` square cells from (x, y), with room for Sight
  // records.
  static formats::LandmarksProductBuilder SightsGrid(int32_t cell, int32_t x, int32_t y, int32_t rows) {
    formats::LandmarksProductBuilder builder(cell, cell, x, y, 1, rows);
    formats::LandmarksHeaderValues header;
    header.max_texture_bytes = 256;
    header.max_vertices = 8;
    header.max_indices = 8;
    builder.Header(header);
    return builder;
  }
  void AddSights(const std::vector<formats::LandmarkRecord>& sights) {
    formats::LandmarksProductBuilder builder = SightsGrid(kCell, 0, 0, 1);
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

// A tilted view keeps the leaves of its whole depth: a leaf in the fog band
// (in view, beyond the shortened distance) has its node, but no landmark is
// built there; the leaf in front has both.
TEST_F(LandmarksLayerProxyTest, ALeafInTheFogBandKeepsItsNodeButShowsNoLandmark) {
  LookTilted(20000, 20000, 4.5, 70);
  // A column of 40-unit cells northwards from the view's centre: the near
  // leaf (cell 0) and one four cells further, both with a sight in the
  // middle.
  formats::LandmarksProductBuilder builder = SightsGrid(40, 19980, 19980, 6);
  builder.Leaf(0, 0, "", 1, {Sight(10, 10)});
  builder.Leaf(0, 4, "", 2, {Sight(10, 10)});
  ASSERT_NE(nullptr, AddProduct(builder.Product("sights"), 4));
  Frame();
  ASSERT_EQ(2u, layer_->GetLeafNodes().size());
  const LandmarksLayerProxy::Node* near = layer_->GetLeafNodes()[0];
  const LandmarksLayerProxy::Node* far = layer_->GetLeafNodes()[1];
  if (near->GetCell().id != 1) std::swap(near, far);
  ASSERT_EQ(1u, near->GetCell().id);
  ASSERT_EQ(2u, far->GetCell().id);
  EXPECT_EQ(1u, layer_->LandmarksOf(near).size());
  EXPECT_TRUE(layer_->LandmarksOf(far).empty());
  EXPECT_EQ(1u, layer_->GetLoaded().size());
  // The far leaf does lie in the fog band.
  ASSERT_EQ(kErrNone, layer_->ShortenView());
  EXPECT_TRUE(view_->GetCamera()->IsVisible(far->GetCell().box));
  EXPECT_FALSE(layer_->GetAuxiliaryCamera()->IsVisible(far->GetCell().box));
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

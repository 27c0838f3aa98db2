// The points-of-interest layer on Mesa llvmpipe over a POI product and a POI
// resources product the test kit writes, with PNG icons from the test kit's
// own PNG writer (decoded by libpng in the layer): icons land pixel for
// pixel where the truncated projection puts them, classes follow the
// altitude limits, categories switch by main category, highlighted POIs
// show regardless, and picks return every icon under the point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/map/pois/iterator.h"
#include "libqeld/proxy/pois_layer_proxy.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tools/testkit/bit_ostream.h"
#include "tools/testkit/code_writer.h"
#include "tools/testkit/images/image_writers.h"
#include "tools/testkit/poi_product_builder.h"
#include "tools/testkit/poi_resources_builder.h"

namespace libqeld {
namespace proxy {
namespace {

constexpr int32_t kCell = 1 << 16;
constexpr uint16_t kPoiProductId = 5;
constexpr uint32_t kLeafId = 1;
// Main categories 1 and 3; 2 belongs to 1, 4 to 3.
constexpr uint32_t kFood = 1;
constexpr uint32_t kCafe = 2;
constexpr uint32_t kFuel = 3;
constexpr uint32_t kStation = 4;

// An opaque icon of `side` pixels whose every pixel differs from its
// neighbours: red from x, green from y, blue from the category.
std::vector<uint8_t> IconPng(uint32_t side, uint8_t blue) {
  std::vector<uint8_t> samples;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      samples.push_back(static_cast<uint8_t>(8 * x + 3));
      samples.push_back(static_cast<uint8_t>(8 * y + 5));
      samples.push_back(blue);
      samples.push_back(255);
    }
  }
  return testkit::PngWriter(side, side, testkit::PngWriter::kRgba, 8).SetSamples(samples).Build();
}

class PoisLayerProxyTest : public testing::ContentLayerFixture<PoisLayerProxy> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
    testkit::PoiResourcesBuilder resources;
    resources.Category(0, 1, 0, "food.png", "food_map.png");
    resources.Category(kFood, 1, 1, "cafe.png", "cafe_map.png");
    resources.Category(0, 1, 0, "fuel.png", "fuel_map.png");
    resources.Category(kFuel, 1, 1, "station.png", "station_map.png");
    for (uint32_t side : {20u, 30u}) {
      resources.Icon("map", side, "cafe_map.png", IconPng(side, 100));
      resources.Icon("map", side, "station_map.png", IconPng(side, 200));
    }
    ASSERT_NE(nullptr, AddProduct(resources.Product("poi resources"), 9));
  }

  // One leaf of POIs (in group order) in product kPoiProductId.
  void AddPois(const std::vector<testkit::PoiPointModel>& pois) {
    testkit::PoiProductBuilder builder(kCell, kCell, 0, 0, 1, 1);
    uint16_t mask = 0;
    const std::vector<uint8_t> data = testkit::PoiLeafData(pois, &mask);
    builder.Header(kLeafId, 0).Leaf(0, 0, "", kLeafId, mask, data);
    testkit::BitOStream loi;
    testkit::CodeWriter(&loi).U32(0).U16(mask);
    builder.Entry("loi", loi.Bytes());
    ASSERT_NE(nullptr, AddProduct(builder.Product("pois"), kPoiProductId));
  }

  static map::PoiId Id(uint32_t index) { return map::MakePoiId(kPoiProductId, kLeafId, index); }

  // Identifiers of the icons on the screen, in attachment order.
  std::vector<map::PoiId> Shown() const {
    std::vector<map::PoiId> out;
    for (const PoisLayerProxy::Icon* icon : layer_->GetIcons()) {
      if (icon->visible) out.push_back(icon->data.id);
    }
    return out;
  }

  // Where the layer projects a map point, in pixels from the lower left.
  void Project(int32_t x, int32_t y, float* sx, float* sy) const {
    ASSERT_TRUE(view_->GetCamera()->Project(x, y, 0, sx, sy));
  }
};

TEST_F(PoisLayerProxyTest, IconEqualsItsPngAtTheTruncatedProjection) {
  AddPois({{1, kCafe, 1000, 1000}});
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  LookAt(1003.4, 997.7, 40);
  Frame();
  ASSERT_EQ(std::vector<map::PoiId>{Id(0)}, Shown());
  // After the fade the icon is opaque.
  testing::Now() += 1000000;
  Frame();
  float sx = 0;
  float sy = 0;
  Project(1000, 1000, &sx, &sy);
  const int left = static_cast<int>(std::trunc(sx - 10.0f));
  const int bottom = static_cast<int>(std::trunc(sy - 0.093f * 20));
  for (int row = 0; row < 20; ++row) {
    for (int column = 0; column < 20; ++column) {
      // Row 0 of the image is the icon's top.
      const std::vector<int> expected = {8 * column + 3, 8 * row + 5, 100};
      ASSERT_EQ(expected, Pixel(left + column, bottom + 19 - row)) << column << "," << row;
    }
  }
  // Nothing beside it.
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Pixel(left - 1, bottom));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Pixel(left + 20, bottom + 19));
}

TEST_F(PoisLayerProxyTest, ClassesFollowTheirAltitudeLimits) {
  AddPois({{9, kCafe, 1000, 1000}});
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  const struct {
    double altitude;
    bool shown;
  } kCases[] = {{50.0, true}, {50.01, false}, {10.0, true}, {49.99, true}, {120.0, false}};
  for (const auto& c : kCases) {
    LookAt(1000, 1000, c.altitude);
    Frame();
    EXPECT_EQ(c.shown, !Shown().empty()) << c.altitude;
  }
  EXPECT_TRUE(layer_->IsClassVisible(13, 10.0f));
  EXPECT_FALSE(layer_->IsClassVisible(13, 10.01f));
  EXPECT_EQ(0, layer_->WantedClassMask(700.0f));
}

TEST_F(PoisLayerProxyTest, CategoriesSwitchByMainCategory) {
  AddPois({{1, kCafe, 750, 1000}, {1, kStation, 1220, 1000}});
  LookAt(1000, 1000, 40);
  Frame();
  EXPECT_TRUE(Shown().empty());
  // A sub-category's own id switches nothing.
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kCafe, true));
  Frame();
  EXPECT_TRUE(Shown().empty());
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFuel, true));
  Frame();
  EXPECT_EQ(std::vector<map::PoiId>{Id(1)}, Shown());
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  Frame();
  EXPECT_EQ((std::vector<map::PoiId>{Id(1), Id(0)}), Shown());
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFuel, false));
  Frame();
  EXPECT_EQ(std::vector<map::PoiId>{Id(0)}, Shown());
}

TEST_F(PoisLayerProxyTest, HighlightedPoisShowWithoutCategoryAtTheLargerSize) {
  AddPois({{1, kCafe, 900, 1000}, {1, kStation, 1100, 1000}});
  LookAt(1000, 1000, 40);
  ASSERT_EQ(kErrNone, layer_->HighlightPoi(Id(1)));
  EXPECT_EQ(kErrAlreadyExists, layer_->HighlightPoi(Id(1)));
  Frame();
  ASSERT_EQ(std::vector<map::PoiId>{Id(1)}, Shown());
  const PoisLayerProxy::Icon* icon = layer_->GetIcons().front();
  EXPECT_TRUE(icon->highlighted);
  EXPECT_EQ(30, icon->node->GetTexture()->image_width);
  // Its box grows with the icon.
  math::Aabb2D<int32_t> highlighted;
  ASSERT_EQ(kErrNone, layer_->GetPoiBBox(Id(1), &highlighted));
  ASSERT_EQ(kErrNone, layer_->ResetHighlight());
  Frame();
  EXPECT_TRUE(Shown().empty());
  math::Aabb2D<int32_t> plain;
  ASSERT_EQ(kErrNone, layer_->GetPoiBBox(Id(1), &plain));
  EXPECT_GT(highlighted.maxX - highlighted.minX, plain.maxX - plain.minX);
  EXPECT_GT(highlighted.maxY - highlighted.minY, plain.maxY - plain.minY);
  // The box stands on the POI, centred across it (each side rounded).
  EXPECT_EQ(1000, plain.minY);
  EXPECT_NEAR(2200, plain.minX + plain.maxX, 1);
}

TEST_F(PoisLayerProxyTest, PickReturnsEveryIconUnderThePointInAttachmentOrder) {
  // Two highlighted POIs a few pixels apart: both stay, overlapping.
  AddPois({{1, kCafe, 750, 1000}, {1, kStation, 790, 1000}, {1, kCafe, 1220, 1000}});
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  ASSERT_EQ(kErrNone, layer_->HighlightPoi(Id(0)));
  ASSERT_EQ(kErrNone, layer_->HighlightPoi(Id(1)));
  LookAt(1000, 1000, 40);
  Frame();
  ASSERT_EQ((std::vector<map::PoiId>{Id(0), Id(1), Id(2)}), Shown());
  float ax = 0;
  float ay = 0;
  float bx = 0;
  float by = 0;
  Project(750, 1000, &ax, &ay);
  Project(790, 1000, &bx, &by);
  ASSERT_LT(bx - ax, 20.0f);
  // Screen y from the top; the icons' centres stand above their POIs.
  const int32_t x = static_cast<int32_t>((ax + bx) / 2);
  const int32_t y = kSize - static_cast<int32_t>(ay + 10);
  std::vector<PoisLayerProxy::PoiDisplayData> picked;
  ASSERT_EQ(kErrNone, layer_->GetPickedPois(x, y, &picked));
  ASSERT_EQ(2u, picked.size());
  EXPECT_EQ(Id(0), picked[0].id);
  EXPECT_EQ(Id(1), picked[1].id);
  EXPECT_EQ(kPoiProductId, picked[1].id >> 48);
  EXPECT_EQ(kStation, picked[1].record.category);
  picked.clear();
  ASSERT_EQ(kErrNone, layer_->GetPickedPois(kSize - 1, kSize - 1, &picked));
  EXPECT_TRUE(picked.empty());
}

TEST_F(PoisLayerProxyTest, OrdinaryIconsGiveWayAndComeBackAtANewSize) {
  // The second overlaps the first and waits; the third stands apart.
  AddPois({{1, kCafe, 720, 1000}, {1, kCafe, 750, 1000}, {1, kCafe, 1250, 1000}});
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  LookAt(1000, 1000, 40);
  Frame();
  EXPECT_EQ((std::vector<map::PoiId>{Id(0), Id(2)}), Shown());
  ASSERT_EQ(kErrNone, layer_->SetIconSizes(30, 30));
  // The next frame drops every icon; no pass was asked for.
  Frame();
  EXPECT_TRUE(Shown().empty());
  layer_->MarkNeedsUpdate();
  Frame();
  ASSERT_EQ((std::vector<map::PoiId>{Id(0), Id(2)}), Shown());
  EXPECT_EQ(30, layer_->GetIcons().front()->node->GetTexture()->image_width);
}

TEST_F(PoisLayerProxyTest, DisplayDataOfMissingPoisIsNotFound) {
  AddPois({{1, kCafe, 1000, 1000}});
  PoisLayerProxy::PoiDisplayData data;
  ASSERT_EQ(kErrNone, layer_->GetPoiDisplayData(Id(0), &data));
  EXPECT_EQ(1000, data.record.x);
  EXPECT_EQ(kErrNotFound, layer_->GetPoiDisplayData(Id(1), &data));
  EXPECT_EQ(kErrNotFound, layer_->GetPoiDisplayData(map::MakePoiId(6, kLeafId, 0), &data));
  math::Aabb2D<int32_t> box(1, 2, 3, 4);
  EXPECT_EQ(kErrNotFound, layer_->GetPoiBBox(Id(1), &box));
  EXPECT_EQ(1, box.minX);
}

TEST_F(PoisLayerProxyTest, RemovingThePoiProductTakesEveryIcon) {
  AddPois({{1, kCafe, 1000, 1000}});
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  LookAt(1000, 1000, 40);
  Frame();
  ASSERT_EQ(1u, Shown().size());
  products::File* pois = files_.back();
  ASSERT_EQ(kErrNone, layer_->Unload(pois));
  EXPECT_TRUE(layer_->GetIcons().empty());
  ASSERT_EQ(kErrNone, view_->GetMapManager()->Unload(pois));
  files_.pop_back();
  pois->Release();
  Frame();
  EXPECT_TRUE(Shown().empty());
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

// The points-of-interest layer on Mesa llvmpipe over a POI product and a POI
// resources product the test kit writes, with PNG icons from the test kit's
// own PNG writer (decoded by libpng in the layer): icons land pixel for
// pixel where the truncated projection puts them, classes follow the
// altitude limits, categories switch by main category, highlighted POIs
// show regardless, and picks return every icon under the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/map/pois/iterator.h"
#include "libqeld/proxy/pois_layer_proxy.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/testkit/images/image_writers.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_resources_builder.h"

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
    // The label class the map view's POI layer gives its proxy.
    layer_->SetLayerType(kPoiLabelClass);
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
    ASSERT_NE(nullptr, AddProduct(Resources(100, 200).Product("poi resources"), 9));
  }

  static constexpr int32_t kPoiLabelClass = 1;

  // The category table (cafes under food, stations under fuel) with map
  // icons of 20 and 30 pixels, told apart by their blue.
  static formats::PoiResourcesBuilder Resources(uint8_t cafe_blue, uint8_t station_blue) {
    formats::PoiResourcesBuilder resources;
    resources.Category(0, 1, 0, "food.png", "food_map.png");
    resources.Category(kFood, 1, 1, "cafe.png", "cafe_map.png");
    resources.Category(0, 1, 0, "fuel.png", "fuel_map.png");
    resources.Category(kFuel, 1, 1, "station.png", "station_map.png");
    for (uint32_t side : {20u, 30u}) {
      resources.Icon("map", side, "cafe_map.png", IconPng(side, cafe_blue));
      resources.Icon("map", side, "station_map.png", IconPng(side, station_blue));
    }
    return resources;
  }

  // One leaf of POIs (in group order) in product kPoiProductId.
  void AddPois(const std::vector<formats::PoiPointModel>& pois) {
    formats::PoiProductBuilder builder(kCell, kCell, 0, 0, 1, 1);
    uint16_t mask = 0;
    const std::vector<uint8_t> data = formats::PoiLeafData(pois, &mask);
    builder.Header(kLeafId, 0).Leaf(0, 0, "", kLeafId, mask, data);
    formats::BitOStream loi;
    formats::CodeWriter(&loi).U32(0).U16(mask);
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

// An icon gives way to a label another layer placed over it when that
// layer's label class is one the icons avoid (street names, other POIs),
// and to no other: in its pass and in every frame.
TEST_F(PoisLayerProxyTest, IconsAvoidStreetNamesAndNoOtherLabels) {
  struct Case {
    const char* name;
    int32_t other_class;
    bool shown;
  };
  const Case cases[] = {
      {"street names", 16, false}, {"points of interest", 1, false}, {"settlements", 4, true},
      {"world names", 64, true},   {"route", 32, true},              {"unclassed", 0, true},
  };
  AddPois({{1, kCafe, 1000, 1000}});
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  LookAt(1000, 1000, 40);
  float sx = 0;
  float sy = 0;
  Project(1000, 1000, &sx, &sy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseLayerProxy other;
    ASSERT_EQ(kErrNone, other.Construct(nullptr, view_.get()));
    other.SetLayerType(c.other_class);
    ASSERT_EQ(kErrNone, other.InitGraphics());
    ASSERT_EQ(kErrNone, other.GetPlacedLabelGrid()->Add(math::Obb2D<float>(sx, sy, 1, 0, 0, 1, 4, 4)));
    // Placed before the icons' pass, and again once the icon is up.
    layer_->MarkNeedsUpdate();
    Frame();
    EXPECT_EQ(c.shown, !Shown().empty());
    ASSERT_EQ(kErrNone, other.ReleaseGraphics());
    layer_->MarkNeedsUpdate();
    Frame();
    ASSERT_EQ(std::vector<map::PoiId>{Id(0)}, Shown());
    ASSERT_EQ(kErrNone, other.InitGraphics());
    Frame();
    EXPECT_EQ(c.shown, !Shown().empty());
    ASSERT_EQ(kErrNone, other.ReleaseGraphics());
    layer_->MarkNeedsUpdate();
    Frame();
  }
}

// In a tilted view icons stand within the shortened view distance only: a
// POI on the farthest ground the view shows (in the fog band) gets no icon,
// one on the near ground does.
TEST_F(PoisLayerProxyTest, ATiltedViewShowsNoIconInTheFog) {
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  LookTilted(20000, 20000, 4.5, 70);
  const graphics::scene::CameraSceneNode* camera = view_->GetCamera();
  // The farthest ground in view: the topmost row (y from the top) whose
  // ground point the view still shows.
  double far[3] = {0, 0, 0};
  bool found = false;
  for (int32_t row = 0; row < kSize / 2 && !found; ++row) {
    double ground[3];
    // Rays that miss the ground end on the far plane, above it.
    if (camera->ScreenToWorld(kSize / 2, row, ground) != kErrNone || std::fabs(ground[2] - 4.5) > 0.01) continue;
    const math::Point2D<int32_t> point{static_cast<int32_t>(ground[0]), static_cast<int32_t>(ground[1])};
    if (!camera->IsVisible(point)) continue;
    std::copy(ground, ground + 3, far);
    found = true;
  }
  ASSERT_TRUE(found);
  double near[3] = {0, 0, 0};
  ASSERT_EQ(kErrNone, camera->ScreenToWorld(kSize / 2, kSize * 3 / 4, near));
  AddPois({{1, kCafe, static_cast<int32_t>(near[0]), static_cast<int32_t>(near[1])},
           {1, kCafe, static_cast<int32_t>(far[0]), static_cast<int32_t>(far[1])}});
  Frame();
  EXPECT_EQ(std::vector<map::PoiId>{Id(0)}, Shown()) << "far POI at " << far[0] << "," << far[1];
}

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

// The pass builds the icons on the map view's task thread: the frame that
// posts it shows none, the first frame after the pass's end shows them. An
// icon a pass made at a default size no longer in use is dropped when it is
// handed over; the next pass makes it at the new size.
TEST_F(PoisLayerProxyTest, IconsAreBuiltOffTheFrameAndPlacedAfterThePass) {
  AddPois({{1, kCafe, 1000, 1000}});
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  LookAt(1000, 1000, 40);
  ASSERT_TRUE(UpdateAndAwaitPass());
  EXPECT_TRUE(layer_->GetIcons().empty());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(std::vector<map::PoiId>{Id(0)}, Shown());

  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_EQ(kErrNone, layer_->SetIconSizes(30, 30));
  // The frame takes the new size before the pass's icon arrives.
  ASSERT_EQ(kErrNone, layer_->UpdateLayerTransformations());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_TRUE(layer_->GetIcons().empty());
  while (!layer_->IsBackgroundIdle()) std::this_thread::yield();
  layer_->MarkNeedsUpdate();
  Frame();
  ASSERT_EQ(std::vector<map::PoiId>{Id(0)}, Shown());
  EXPECT_EQ(30u, layer_->GetIcons().front()->size);
}

// A highlight places what the last pass handed over first, then replaces
// the POI's ordinary icon: the next pass brings it back highlighted (an
// ordinary icon placed after the highlight would keep it ordinary).
TEST_F(PoisLayerProxyTest, AHighlightPlacesWhatThePassHandedOverFirst) {
  AddPois({{1, kCafe, 1000, 1000}});
  ASSERT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
  LookAt(1000, 1000, 40);
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_TRUE(layer_->GetIcons().empty());
  ASSERT_EQ(kErrNone, layer_->HighlightPoi(Id(0)));
  Frame();
  ASSERT_EQ(std::vector<map::PoiId>{Id(0)}, Shown());
  EXPECT_TRUE(layer_->GetIcons().front()->highlighted);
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

// What a frame of the icon-cache scenario showed: the whole frame and the
// icons as the layer holds them.
struct Snapshot {
  std::vector<uint8_t> pixels;
  std::vector<std::vector<int64_t>> icons;
  bool operator==(const Snapshot& other) const { return pixels == other.pixels && icons == other.icons; }
};

class PoisLayerIconCacheTest : public PoisLayerProxyTest {
 protected:
  // A second resources product (another style): the same categories with
  // other icons.
  products::File* OtherStyle() {
    // A file of its own: the first style's stays open beside it.
    return CreateOk(Write(Resources(40, 240).Product("poi resources"), "poi_resources_night.epa"), 10);
  }

  // The view and the layer change from one resources product to another,
  // the layer first, as the map view does.
  void SwitchResources(products::File* from, products::File* to) {
    ASSERT_EQ(kErrNone, layer_->Unload(from));
    ASSERT_EQ(kErrNone, view_->GetMapManager()->Unload(from));
    ASSERT_EQ(kErrNone, view_->GetMapManager()->Load(to));
    ASSERT_EQ(kErrNone, layer_->Load(to));
  }

  // A frame, a third of a fade later, and what it showed.
  void Step(std::vector<Snapshot>* out) {
    testing::Now() += 300000;
    Frame();
    Snapshot shot;
    shot.pixels = graphics::testing::Environment().ReadPixels();
    for (const PoisLayerProxy::Icon* icon : layer_->GetIcons()) {
      const graphics::scene::Texture* texture = icon->node->GetTexture();
      shot.icons.push_back({static_cast<int64_t>(icon->data.id), icon->highlighted, icon->visible,
                            texture->image_width, texture->image_height});
    }
    out->push_back(shot);
  }

  // The scenario on a new layer with the cache on or off: two styles
  // switched back and forth, the POI product taken out and given back, a
  // highlight, a new icon size, a new colour scheme, the graphics released
  // and made again, the camera moved.
  std::vector<Snapshot> Run(bool cached, products::File* style_a, products::File* style_b, products::File* pois) {
    std::vector<Snapshot> shots;
    layer_->ReleaseGraphics();
    layer_->Unload(pois);
    layer_->Unload(style_a);
    layer_ = std::make_unique<PoisLayerProxy>();
    testing::Now() = 1000000;
    EXPECT_EQ(kErrNone, layer_->Construct(nullptr, view_.get()));
    // Its icons avoid each other from pass to pass, as the map view's own
    // POI layer's do.
    layer_->SetLayerType(kPoiLabelClass);
    EXPECT_EQ(kErrNone, layer_->InitGraphics());
    layer_->SetIconCacheEnabled(cached);
    EXPECT_EQ(kErrNone, layer_->Load(style_a));
    EXPECT_EQ(kErrNone, layer_->Load(pois));
    EXPECT_EQ(kErrNone, layer_->SetCategoryVisibility(kFood, true));
    EXPECT_EQ(kErrNone, layer_->SetCategoryVisibility(kFuel, true));
    LookAt(1000, 1000, 40);
    Step(&shots);
    // Icons of the default size, each a 32 x 32 texture.
    EXPECT_EQ(cached, layer_->GetCachedIconCount() > 0);
    EXPECT_EQ(layer_->GetCachedIconCount() * 32 * 32 * 4, layer_->GetCachedIconBytes());
    Step(&shots);
    EXPECT_EQ(kErrNone, layer_->HighlightPoi(Id(3)));
    Step(&shots);
    SwitchResources(style_a, style_b);
    EXPECT_EQ(0u, layer_->GetCachedIconCount());
    Step(&shots);
    Step(&shots);
    // Every icon made again, now in the second style; opaque by frame 9.
    EXPECT_EQ(kErrNone, layer_->Unload(pois));
    EXPECT_EQ(kErrNone, layer_->Load(pois));
    for (int i = 0; i < 5; ++i) Step(&shots);
    EXPECT_EQ(kErrNone, layer_->OnColorsChanged());
    layer_->MarkNeedsUpdate();
    Step(&shots);
    EXPECT_EQ(kErrNone, layer_->SetIconSizes(30, 30));
    layer_->MarkNeedsUpdate();
    Step(&shots);
    SwitchResources(style_b, style_a);
    Step(&shots);
    Step(&shots);
    EXPECT_EQ(kErrNone, layer_->ReleaseGraphics());
    EXPECT_EQ(0u, layer_->GetCachedIconCount());
    EXPECT_EQ(kErrNone, layer_->InitGraphics());
    Step(&shots);
    LookAt(960, 930, 40);
    Step(&shots);
    return shots;
  }
};

TEST_F(PoisLayerIconCacheTest, CachedIconsDrawWhatDecodingEachIconDraws) {
  std::vector<formats::PoiPointModel> pois;
  for (int32_t i = 0; i < 24; ++i) {
    pois.push_back({1, i % 3 == 0 ? kStation : kCafe, 760 + 61 * (i % 8) + 3 * i, 800 + 137 * (i / 8)});
  }
  AddPois(pois);
  products::File* style_a = files_.front();
  products::File* style_b = OtherStyle();
  ASSERT_NE(nullptr, style_b);
  const std::vector<Snapshot> cached = Run(true, style_a, style_b, files_.back());
  const std::vector<Snapshot> plain = Run(false, style_a, style_b, files_.back());
  style_b->Release();
  ASSERT_EQ(plain.size(), cached.size());
  // As many icons as the small frame has room for.
  EXPECT_EQ(2u, plain[0].icons.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_FALSE(plain[i].icons.empty()) << "frame " << i;
    EXPECT_EQ(plain[i].icons, cached[i].icons) << "frame " << i;
    EXPECT_TRUE(plain[i].pixels == cached[i].pixels) << "frame " << i;
  }
  // Frame 9 shows the second style's stations (blue 240), none of the
  // first's (blue 200).
  ASSERT_LT(9u, plain.size());
  int second = 0;
  int first = 0;
  for (size_t i = 2; i < plain[9].pixels.size(); i += 4) {
    second += plain[9].pixels[i] == 240 ? 1 : 0;
    first += plain[9].pixels[i] == 200 ? 1 : 0;
  }
  EXPECT_GT(second, 0);
  EXPECT_EQ(0, first);
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

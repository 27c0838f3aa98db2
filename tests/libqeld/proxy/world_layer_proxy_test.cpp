// The world layer on Mesa llvmpipe over a world map written by the test
// kit: the ocean, the cells' polygons in their class colours (the detailed
// layer below 40000, the simplified one from there), the boundary kinds in
// their altitude ranges and rebuilt when their width drifts, the sky by day
// and by night, the sea plane, far land fading into the fog, and the
// highlight, state and box operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libqeld/graphics/scene/cloud_fade_texture.h"
#include "libqeld/graphics/scene/geometry_manager.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/geometry/lines/line.h"
#include "libqeld/proxy/world_layer_proxy.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tests/libqeld/proxy/pass_clock.h"
#include "tools/formats/pvr_writer.h"
#include "tools/formats/world_map_builder.h"

namespace libqeld {
namespace proxy {
namespace {

using graphics::scene::CameraSceneNode;
using graphics::scene::GeometryManager;
using graphics::scene::TextureManager;

constexpr int32_t kCell = 1000000;
constexpr int32_t kOrigin = -2000000;

// Square outline of half side `half` around (x, y).
formats::MapPoints Square(int32_t x, int32_t y, int32_t half) {
  return {{x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}};
}

// The layer, with the cells of the nodes it was told to remove.
class RecordingWorldLayer : public WorldLayerProxy {
 public:
  ErrorType OnLeafNodeRemove(Node* node) override {
    removed.push_back(node->GetCell().cellEntry);
    return WorldLayerProxy::OnLeafNodeRemove(node);
  }
  std::vector<uint32_t> removed;
};

class WorldLayerProxyTest : public testing::ContentLayerFixture<RecordingWorldLayer> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    ASSERT_EQ(kErrNone, GeometryManager::GetInstance()->Construct());
  }
  void ReleaseServices() override {
    TextureManager::DestroyInstance();
    for (products::File* file : textures_.held) file->Release();
    textures_.held.clear();
    GeometryManager::DestroyInstance();
  }

  // Texture resources with the day's clouds (8 x 8, value 200), or under
  // another name.
  void AddTextureResources(const std::string& name = "sky_clouds") {
    const formats::ProductBuilder textures = formats::TexturesProduct(
        "textures", ("1,Map.SetTextureResources {" + name + ":[\"s.pvr\",[0,0,8,8,0,0]]}").c_str(),
        {{"s.pvr", formats::SolidRgbaImage(8, 8, 200)}});
    products::File* file = CreateOk(Write(textures, "textures.epa"), 10);
    ASSERT_NE(nullptr, file);
    textures_.held.push_back(file);
    ASSERT_EQ(kErrNone, TextureManager::GetInstance()->Construct(&textures_));
  }

  // Layer 0: country 7 (class 1) around (-500000, -500000) in cell (1, 1),
  // a forest (class 3) around (500000, -500000) in cell (2, 1), and a line
  // of each boundary kind through cell (1, 1). Layer 1: the same square as
  // country 8 in class 4.
  void AddWorldMap() {
    formats::WorldMapBuilder builder("worldmap");
    const formats::MapPoints country = Square(-500000, -500000, 200000);
    const formats::MapPoints forest = Square(500000, -500000, 200000);
    builder.LayerAt(0)
        .Grid(kCell, kCell, kOrigin, kOrigin, 4, 4)
        .AddPolygon(1, 1, 1, 7, formats::kPolygonFan, formats::TriangulateStar({-500000, -500000}, country, 1))
        .AddPolygon(2, 1, 3, 0, formats::kPolygonStrip, formats::TriangulateStar({500000, -500000}, forest, 0));
    for (uint32_t kind = 0; kind < 4; ++kind) {
      const int32_t y = -900000 + static_cast<int32_t>(kind) * 10000;
      builder.LayerAt(0).AddLine(1, 1, kind, {{-900000, y}, {-100000, y}});
    }
    builder.LayerAt(1)
        .Grid(kCell, kCell, kOrigin, kOrigin, 4, 4)
        .AddPolygon(1, 1, 4, 0, formats::kPolygonTriangles, formats::TriangulateStar({-500000, -500000}, country, 2))
        .AddPolygon(1, 1, 1, 8, formats::kPolygonFan, formats::TriangulateStar({-500000, -500000}, Square(-500000, -500000, 100000), 1));
    for (uint32_t kind = 0; kind < 4; ++kind) {
      builder.LayerAt(1).AddLine(1, 1, kind, {{-900000, -900000}, {-100000, -900000}});
    }
    world_ = AddProduct(builder.Product(), 1);
    ASSERT_NE(nullptr, world_);
    ASSERT_TRUE(layer_->HasWorldMap());
  }

  // The view turned `tilt` degrees up from looking straight down.
  void Tilt(float tilt) {
    CameraSceneNode::Context& c = view_->GetCamera()->GetMutableContext();
    c.autoTiltMode = CameraSceneNode::kAutoTiltOnly;
    c.highAltitudeTilt = tilt;
    c.lowAltitudeTilt = tilt;
  }

  std::vector<int> Middle() const { return Pixel(kSize / 2, kSize / 2); }
  std::vector<int> Corner() const { return Pixel(1, 1); }
  static std::vector<int> Rgb(const graphics::Color& c) { return {c.red, c.green, c.blue}; }
  static void ExpectNear(const std::vector<int>& expected, const std::vector<int>& actual) {
    ASSERT_EQ(3u, actual.size());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], actual[i], 1) << i;
  }
  graphics::Color ClassColor(uint32_t polygon_class) const {
    return view_->GetColorScheme()->GetPrimary(map::ColorScheme::kPolygonGeometry,
                                               static_cast<int32_t>(polygon_class));
  }
  // The line slots of the cell at (-500000, -500000) that hold lines.
  std::vector<uint32_t> LineKindsShown() const {
    std::vector<uint32_t> kinds;
    for (const WorldLayerProxy::Node* node : layer_->GetNodes()) {
      if (node->GetOriginX() != -500000 || node->GetOriginY() != -500000) continue;
      for (uint32_t kind = 0; kind < 4; ++kind) {
        if (node->GetSlot(WorldLayerProxy::kLineGroup + kind) != nullptr) kinds.push_back(kind);
      }
    }
    return kinds;
  }
  const graphics::scene::SceneNode* LineNode(uint32_t kind) const {
    for (const WorldLayerProxy::Node* node : layer_->GetNodes()) {
      if (node->GetOriginX() == -500000 && node->GetOriginY() == -500000) {
        return node->GetSlot(WorldLayerProxy::kLineGroup + kind);
      }
    }
    return nullptr;
  }

  testing::HeldProducts textures_;
  products::File* world_ = nullptr;
};

// The view's second line, into which boundary lines decode, is a line
// sized as the first: for the longest line of any product, the world map's
// among them (a road map's polygon paths say nothing of world lines).
TEST_F(WorldLayerProxyTest, BoundaryLinesDecodeIntoTheViewsSecondLine) {
  AddWorldMap();
  const uint32_t longest = view_->GetMapManager()->GetLinePointCapacity();
  ASSERT_GT(longest, 0u);
  ASSERT_NE(nullptr, view_->GetGlobalLine());
  ASSERT_NE(nullptr, view_->GetGlobalWorldLine());
  EXPECT_EQ(longest, view_->GetGlobalLine()->GetCapacity());
  EXPECT_EQ(longest, view_->GetGlobalWorldLine()->GetCapacity());
}

TEST_F(WorldLayerProxyTest, CellsShowTheirClassesOverTheOcean) {
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  struct Case {
    double altitude;
    uint32_t middle_class;
  };
  // 10000 units a pixel at 40000: the 400000-unit squares cover 40 pixels
  // of the middle, the corners lie in the open sea.
  const Case cases[] = {{39999, 1}, {40000, 4}, {30000, 1}, {45000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.altitude);
    LookAt(-500000, -500000, c.altitude);
    Frame();
    ExpectNear(Rgb(ClassColor(c.middle_class)), Pixel(kSize / 2 + 10, kSize / 2 + 10));
    ExpectNear(Rgb(ClassColor(0)), Corner());
  }
  // The forest of the next cell.
  LookAt(500000, -500000, 39999);
  Frame();
  ExpectNear(Rgb(ClassColor(3)), Middle());
  KeepFrame();
}

// Seen from low over the sea south of the country and tilted towards it,
// the country reaches into the far distance of the view: there its
// polygons fade into the fog (made black here to show it) while the near
// ones keep their class colour.
TEST_F(WorldLayerProxyTest, FarLandFadesIntoTheFog) {
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  const graphics::Color black = {0, 0, 0, 255};
  ASSERT_EQ(kErrNone, view_->SetDayStyle(libutils::VornString<>("Sky_kSkyGradient"), black, &black));
  const float tilts[2] = {70, 70};
  const float altitudes[2] = {0, 60};
  ASSERT_EQ(kErrNone, view_->SetPerspectiveSettings(tilts, altitudes, 1));
  ASSERT_EQ(kErrNone, view_->SetPerspective3d(true));
  LookAt(-500000, -800000, 10000);
  ASSERT_EQ(kErrNone, view_->SetupRotationAnimation(0, 0, 70, 0));
  Frame();
  KeepFrame();
  ASSERT_EQ(Rgb(black), Rgb(view_->GetFog()->GetColor()));
  const std::vector<int> land = Rgb(ClassColor(1));
  const std::vector<int> sea = Rgb(ClassColor(0));
  // Up the centre column: the land's rows (redder than the sea).
  int near = -1;
  int far = -1;
  for (int y = 0; y < kSize; ++y) {
    if (Pixel(kSize / 2, y)[0] < (land[0] + sea[0]) / 2) continue;
    if (near < 0) near = y;
    far = y;
  }
  ASSERT_GE(near, 0) << "no land drawn";
  ASSERT_GT(far, near + 4);
  ExpectNear(land, Pixel(kSize / 2, near));
  const std::vector<int> faded = Pixel(kSize / 2, far);
  for (int i = 0; i < 3; ++i) EXPECT_LT(faded[i], land[i] - 6) << i << ": " << faded[i];
}

// Without the clouds' texture there is no sky, and a colour change still
// takes and answers no error.
TEST_F(WorldLayerProxyTest, ColourChangesTakeWithoutTheSkyTextures) {
  AddWorldMap();
  AddTextureResources("road_name_triangle_day");
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(-500000, -500000, 39999);
  Frame();
  EXPECT_EQ(nullptr, layer_->GetSky());
  ASSERT_EQ(kErrNone, view_->SetDayStyle(libutils::VornString<>("PolygonGeometry_kCountry"), {255, 0, 0, 255},
                                         nullptr));
  EXPECT_EQ(kErrNone, layer_->OnColorsChanged());
  EXPECT_EQ(nullptr, layer_->GetSky());
  Frame();
  ExpectNear({255, 0, 0}, Pixel(kSize / 2 + 10, kSize / 2 + 10));
}

TEST_F(WorldLayerProxyTest, ColourChangesRebuildTheCells) {
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(-500000, -500000, 39999);
  Frame();
  ASSERT_EQ(kErrNone, view_->SetDayStyle(libutils::VornString<>("PolygonGeometry_kCountry"), {255, 0, 0, 255},
                                         nullptr));
  ASSERT_EQ(kErrNone, view_->SetDayStyle(libutils::VornString<>("PolygonGeometry_kOcean"), {0, 0, 255, 255},
                                         nullptr));
  ASSERT_EQ(kErrNone, layer_->OnColorsChanged());
  Frame();
  ExpectNear({255, 0, 0}, Pixel(kSize / 2 + 10, kSize / 2 + 10));
  ExpectNear({0, 0, 255}, Corner());
}

TEST_F(WorldLayerProxyTest, BoundaryKindsFollowTheirAltitudeRanges) {
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  struct Case {
    double altitude;
    std::vector<uint32_t> kinds;
  };
  // Land from 1 up, coastlines never (0 to 0), disputed up to 40000,
  // states up to 100000.
  const Case cases[] = {{39999, {0, 2, 3}}, {40000, {0, 2, 3}}, {40001, {0, 3}},
                        {100000, {0, 3}},   {100001, {0}},      {20000, {0, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.altitude);
    LookAt(-500000, -500000, c.altitude);
    Frame();
    EXPECT_EQ(c.kinds, LineKindsShown());
  }
}

TEST_F(WorldLayerProxyTest, LinesAreRebuiltWhenTheirWidthDrifts) {
  ASSERT_EQ(kErrNone, view_->SetDpi(360));
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(-500000, -500000, 20000);
  Frame();
  const graphics::scene::SceneNode* line = LineNode(0);
  ASSERT_NE(nullptr, line);
  // 10 % further: within the 20 % tolerance, the same line.
  LookAt(-500000, -500000, 22000);
  Frame();
  EXPECT_EQ(line, LineNode(0));
  // 50 % further: built again for the new width on the next frame.
  LookAt(-500000, -500000, 30000);
  Frame();
  Frame();
  ASSERT_NE(nullptr, LineNode(0));
  EXPECT_NE(line, LineNode(0));
  const auto* rebuilt = static_cast<const BoundaryLine*>(LineNode(0));
  EXPECT_FLOAT_EQ(static_cast<float>(layer_->GetLineLayer().Pixels(0) * view_->GetUnitsPerPixel()),
                  rebuilt->GetBuiltWidth());
}

TEST_F(WorldLayerProxyTest, LandBoundaryDrawnInItsColour) {
  // 0.4 points at 360 dpi: 2 pixels.
  ASSERT_EQ(kErrNone, view_->SetDpi(360));
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  ASSERT_EQ(2u, layer_->GetLineLayer().Pixels(0));
  // The land boundary runs along y = -900000 from x -900000 to -100000.
  LookAt(-500000, -900000, 39999);
  Frame();
  KeepFrame();
  const graphics::Color land = view_->GetColorScheme()->GetPrimary(map::ColorScheme::kWorldLine, 0);
  bool found = false;
  for (int y = kSize / 2 - 2; y <= kSize / 2 + 1; ++y) {
    const std::vector<int> p = Pixel(kSize / 2, y);
    if (std::abs(p[0] - land.red) <= 1 && std::abs(p[1] - land.green) <= 1 && std::abs(p[2] - land.blue) <= 1) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // Away from the lines: the ocean.
  ExpectNear(Rgb(ClassColor(0)), Pixel(kSize / 2, kSize / 2 + 20));
}

TEST_F(WorldLayerProxyTest, NightSkyUsesTheSecondGradientColourAndTheCloudFade) {
  AddTextureResources();
  const graphics::Color blue = {0, 0, 255, 255};
  ASSERT_EQ(kErrNone, view_->SetNightStyle(libutils::VornString<>("Sky_kSkyGradient"), {255, 0, 0, 255}, &blue));
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  // By day the clouds are the texture resource's.
  ASSERT_NE(nullptr, layer_->GetSky());
  ASSERT_NE(nullptr, layer_->GetClouds()->GetTexture());
  EXPECT_EQ(8, layer_->GetClouds()->GetTexture()->image_width);

  // The view's next frame switches the scheme and tells the layer.
  ASSERT_EQ(kErrNone, view_->SetStyle(MapProxyST::kStyleNight));
  ASSERT_EQ(kErrNone, view_->Update());
  ASSERT_NE(nullptr, layer_->GetSky());
  const graphics::scene::Texture* fade = layer_->GetClouds()->GetTexture();
  ASSERT_NE(nullptr, fade);
  EXPECT_EQ(graphics::scene::kPixelFormatAlpha8, fade->GetPixelFormat());
  EXPECT_EQ(graphics::scene::kCloudFadeTextureWidth, fade->GetResource()->width);
  EXPECT_EQ(graphics::scene::kCloudFadeTextureHeight, fade->GetResource()->height);
  EXPECT_EQ(Rgb({255, 0, 0, 255}), Rgb(layer_->GetClouds()->GetGeometryInstance()->GetColor()));

  // Looking at the horizon: high up the night's clouds (the first
  // colour), lower down, where the fade takes them away, the sky's second
  // colour; nothing of the day's colours. Below the horizon the sea plane.
  LookAt(0, 0, 1000);
  Tilt(85);
  // No world map: the sky and the sea plane alone.
  frame_code_ = kErrNotInitialized;
  Frame();
  KeepFrame();
  ExpectNear({255, 0, 0}, Pixel(kSize / 2, kSize - 2));
  const std::vector<int> ocean = Rgb(ClassColor(0));
  int y = kSize - 2;
  int bluest = 0;
  for (; y > 0 && Pixel(kSize / 2, y) != ocean; --y) {
    const std::vector<int> p = Pixel(kSize / 2, y);
    EXPECT_LE(p[1], 1) << y;
    EXPECT_NEAR(255, p[0] + p[2], 2) << y;
    bluest = std::max(bluest, p[2]);
  }
  EXPECT_GT(bluest, 128);
  EXPECT_GT(y, 0);
  ExpectNear(ocean, Pixel(kSize / 2, 1));
}

TEST_F(WorldLayerProxyTest, SkyComesAndGoesWithTheTextureResources) {
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  EXPECT_EQ(nullptr, layer_->GetSky());
  EXPECT_TRUE(layer_->HasSeaPlane());
  AddTextureResources();
  ASSERT_EQ(kErrNone, layer_->Load(textures_.held[0]));
  EXPECT_NE(nullptr, layer_->GetSky());
  ASSERT_EQ(kErrNone, layer_->Unload(textures_.held[0]));
  EXPECT_EQ(nullptr, layer_->GetSky());
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_FALSE(layer_->HasSeaPlane());
}

TEST_F(WorldLayerProxyTest, HighlightsStatesAndBoxes) {
  math::Aabb2D<int32_t> box(1, 2, 3, 4);
  // Without the product: kept, the box untouched.
  EXPECT_EQ(kErrNone, layer_->GetCountryBBox(7, &box));
  EXPECT_EQ(math::Aabb2D<int32_t>(1, 2, 3, 4), box);
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  ASSERT_EQ(kErrNone, layer_->HighlightCountry(7));
  ASSERT_EQ(kErrNone, layer_->HighlightCountry(7));
  EXPECT_EQ(std::vector<uint32_t>{7}, layer_->GetHighlightedCountries());
  ASSERT_EQ(kErrNone, layer_->ResetHighlight());
  EXPECT_TRUE(layer_->GetHighlightedCountries().empty());

  EXPECT_EQ(kErrNotFound, layer_->SetCountryCodeState(7, libutils::VornString<>("red")));
  ASSERT_EQ(kErrNone, view_->SetStoreColors(libutils::VornString<>("red"), {255, 0, 0, 255}));
  ASSERT_EQ(kErrNone, layer_->SetCountryCodeState(7, libutils::VornString<>("red")));
  std::string state;
  ASSERT_TRUE(layer_->GetCountryCodeState(7, &state));
  EXPECT_EQ("red", state);
  ASSERT_EQ(kErrNone, layer_->ResetCountryCodeStates());
  EXPECT_FALSE(layer_->GetCountryCodeState(7, &state));

  // The box in the layer of the altitude.
  LookAt(-500000, -500000, 39999);
  ASSERT_EQ(kErrNone, layer_->GetCountryBBox(7, &box));
  EXPECT_EQ(math::Aabb2D<int32_t>(-700000, -700000, -300000, -300000), box);
  LookAt(-500000, -500000, 40000);
  ASSERT_EQ(kErrNone, layer_->GetCountryBBox(8, &box));
  EXPECT_EQ(math::Aabb2D<int32_t>(-600000, -600000, -400000, -400000), box);
  // Country 7 is not in the simplified layer.
  const math::Aabb2D<int32_t> kept = box;
  ASSERT_EQ(kErrNone, layer_->GetCountryBBox(7, &box));
  EXPECT_EQ(kept, box);
}

// A cell is its id and its layer: crossing the altitude where the
// simplified layer takes over, every node of the detailed layer goes (told
// through OnLeafNodeRemove, in list order) and the simplified layer's cells
// get nodes of their own.
TEST_F(WorldLayerProxyTest, CellsOfTheOtherLayerReplaceEveryNode) {
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(-500000, -500000, 39999);
  Frame();
  std::vector<uint32_t> before;
  for (const WorldLayerProxy::Node* node : layer_->GetNodes()) before.push_back(node->GetCell().cellEntry);
  ASSERT_FALSE(before.empty());
  const map::WorldMapLayer* detailed = layer_->GetNodes().front()->GetCell().layer;
  EXPECT_TRUE(layer_->removed.empty());
  LookAt(-500000, -500000, 40000);
  Frame();
  EXPECT_EQ(before, layer_->removed);
  ASSERT_FALSE(layer_->GetNodes().empty());
  for (const WorldLayerProxy::Node* node : layer_->GetNodes()) {
    EXPECT_NE(detailed, node->GetCell().layer);
    EXPECT_NE(nullptr, node->GetSlot(WorldLayerProxy::kPolygonGroup));
  }
}

TEST_F(WorldLayerProxyTest, RemovedProductTakesItsCells) {
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(-500000, -500000, 39999);
  Frame();
  ASSERT_FALSE(layer_->GetNodes().empty());
  ASSERT_EQ(kErrNone, layer_->Unload(world_));
  EXPECT_FALSE(layer_->HasWorldMap());
  EXPECT_TRUE(layer_->GetNodes().empty());
  frame_code_ = kErrNotInitialized;
  Frame();
  ExpectNear(Rgb(ClassColor(0)), Middle());
  EXPECT_EQ(WorldLayerProxy::kNoCountry, layer_->Pick(kSize / 2, kSize / 2));
}

// Without a world map the pass fails in every frame, logged and answered
// with kErrNotInitialized, while the sea plane is still drawn; once the map
// comes the next frame loads its cells.
TEST_F(WorldLayerProxyTest, WithoutAWorldMapEveryFrameFailsNotInitialized) {
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(-500000, -500000, 39999);
  frame_code_ = kErrNotInitialized;
  for (int frame = 0; frame < 2; ++frame) {
    platform::android::LogCapture capture;
    Frame();
    EXPECT_NE(std::string::npos,
              capture.Texts().find("Error [kErrNotInitialized] at \"libqeld/proxy/world_layer_proxy\""))
        << frame;
    ExpectNear(Rgb(ClassColor(0)), Middle());
  }
  AddWorldMap();
  frame_code_ = kErrNone;
  Frame();
  EXPECT_FALSE(layer_->GetNodes().empty());
  ExpectNear(Rgb(ClassColor(1)), Middle());
}

// A colour change first runs what waits for the GL thread (the base's
// stop and queue run).
TEST_F(WorldLayerProxyTest, ColourChangesRunTheGlThreadQueueFirst) {
  EXPECT_TRUE(StepRunsGlThreadQueue([this] { return layer_->OnColorsChanged(); }));
}

// The cells follow every move of the camera in its own frame, however soon
// after the last pass it comes.
TEST_F(WorldLayerProxyTest, EveryMoveLoadsItsCellsInItsFrame) {
  testing::ManualPassClock clock;
  AddWorldMap();
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(-500000, -500000, 39999);
  Frame();
  ExpectNear(Rgb(ClassColor(1)), Middle());
  for (const double x : {500000.0, -500000.0}) {
    SCOPED_TRACE(x);
    clock.Advance(1000);
    LookAt(x, -500000, 39999);
    Frame();
    ExpectNear(Rgb(ClassColor(x > 0 ? 3 : 1)), Middle());
  }
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

// The road network of a map view drawn by the real rendering engine on Mesa
// llvmpipe (480 x 800): a synthetic road map written by the test kit is
// added through the product registry, the camera looks straight down, and
// the frame is read back. Class colours come from the geo layer's style.
#include <GLES2/gl2.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/api/map.h"
#include "libqeld/api/edge_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/proxy/geo_layer_proxy.h"
#include "libqeld/proxy/names_layer_proxy.h"
#include "libqeld/proxy/pois_layer_proxy.h"
#include "libqeld/qeld.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tests/libqeld/graphics/scene/animator_clock_fixture.h"
#include "tools/harness/gl/gl_environment.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/testkit/images/image_writers.h"
#include "tools/testkit/map/map_set_builder.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/poi_resources_builder.h"
#include "tools/formats/pvr_writer.h"
#include "tools/formats/road_geometry_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/road_network_builder.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/formats/search_content_builder.h"
#include "tools/testkit/gl/shield_lib_builder.h"
#include "tools/testkit/gl/vector_graphic_writer.h"
#include "tests/libqeld/proxy/layer_settle.h"
#include "tests/libqeld/proxy/pass_clock.h"

namespace libqeld {
namespace api {
namespace {

using graphics::Color;
using proxy::GeoLayerProxy;
using testing::Ask;
using testing::CollectReply;
using testing::Drain;
using formats::EdgeModel;
using formats::LeafModel;
using formats::NodeModel;
using formats::RoadMapBuilder;

constexpr int32_t kCentre = 1 << 15;
constexpr uint8_t kTunnel = map::geometry::edges::Edge::ExtraType::kTunnelFlag;
// Horizontal roads of classes 0-8, 150 units apart, from kCentre - 400 to
// kCentre + 400; a vertical class-0 road crosses them at kCentre + 300.
constexpr int32_t kRoadHalfLength = 400;
constexpr int32_t kRoadSpacing = 150;
constexpr int32_t kCrossingX = kCentre + 300;

int32_t RoadY(int display_class) { return kCentre - 600 + kRoadSpacing * display_class; }

const Color kFills[9] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                         {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255},
                         {255, 128, 0, 255}, {128, 0, 255, 255}, {0, 128, 64, 255}};

Color Half(const Color& c) {
  return Color{static_cast<uint8_t>(c.red / 2), static_cast<uint8_t>(c.green / 2), static_cast<uint8_t>(c.blue / 2),
               255};
}

const Color kArrowColor = {255, 255, 255, 255};
const Color kFerryColor = {255, 160, 0, 255};

// The test's colours into a style block.
void PutTestColours(std::vector<uint8_t>* block, const Color fills[9]) {
  for (int i = 0; i < 9; ++i) {
    const Color border = Half(fills[i]);
    std::memcpy(&(*block)[8 * i], &fills[i], 4);
    std::memcpy(&(*block)[8 * i + 4], &border, 4);
    std::memcpy(&(*block)[map::ColorScheme::kRoadDirection + 8 * i], &kArrowColor, 4);
  }
  std::memcpy(&(*block)[map::ColorScheme::kFerry], &kFerryColor, 4);
}

// The style block with the test's class colours (fill, border = half fill).
std::vector<uint8_t> TestStyle() {
  map::ColorScheme scheme;
  EXPECT_EQ(kErrNone, scheme.Construct());
  std::vector<uint8_t> block(scheme.GetStyleBlock(), scheme.GetStyleBlock() + map::ColorScheme::kStyleBlockSize);
  PutTestColours(&block, kFills);
  return block;
}

// Each edge its own two nodes, nodes in level order.
struct RoadSpec {
  int32_t x0, y0, x1, y1;
  uint8_t level;
  uint8_t direction;
  uint8_t extra;  // 0x10 ferry, 0x08 tunnel (drawn flagged)
};

RoadMapBuilder NetworkOf(std::vector<RoadSpec> roads) {
  std::stable_sort(roads.begin(), roads.end(), [](const RoadSpec& a, const RoadSpec& b) { return a.level < b.level; });
  LeafModel leaf(0);
  leaf.Box(0, 0, 16, 16);
  for (const RoadSpec& road : roads) {
    leaf.Node(NodeModel::At(road.x0, road.y0).Level(road.level));
    leaf.Node(NodeModel::At(road.x1, road.y1).Level(road.level));
  }
  for (uint32_t i = 0; i < roads.size(); ++i) {
    EdgeModel edge = EdgeModel::InLeaf(2 * i, 2 * i + 1).Level(roads[i].level).Direction(roads[i].direction);
    edge.extra.flags = roads[i].extra;
    leaf.Edge(edge);
  }
  // The default extra types and the tunnel's, which the edges here carry
  // alone (the generator's writer adds what its edges use).
  std::vector<uint32_t> extra = formats::DefaultExtraTypes();
  formats::ExtraTypeModel tunnel;
  tunnel.flags = kTunnel;
  extra.push_back(tunnel.Packed());
  formats::HuffmanCodebookWriter book;
  for (size_t k = 0; k < extra.size(); ++k) book.AddU32(extra[k], 1 + static_cast<uint32_t>(k % 4));
  formats::GeometryHeaderWriter header;
  header.ExtraTypeBook(book);
  RoadMapBuilder builder("synthetic roads");
  builder.Grid(RoadMapBuilder::kComplex, 1 << 16, 1 << 16, 0, 0, 1, 1);
  builder.LayerHeader(RoadMapBuilder::kComplex, header);
  builder.Leaf(RoadMapBuilder::kComplex, 0, 0, "", leaf);
  return builder;
}

std::vector<RoadSpec> ClassRoads() {
  std::vector<RoadSpec> roads;
  for (uint8_t i = 0; i < 9; ++i) {
    roads.push_back({kCentre - kRoadHalfLength, RoadY(i), kCentre + kRoadHalfLength, RoadY(i), i, 'B', 0});
  }
  roads.push_back({kCrossingX, RoadY(0) - 100, kCrossingX, RoadY(8) + 100, 0, 'B', 0});
  return roads;
}

bool Near(const std::vector<uint8_t>& pixel, const Color& c, int tolerance) {
  return std::abs(pixel[0] - c.red) <= tolerance && std::abs(pixel[1] - c.green) <= tolerance &&
         std::abs(pixel[2] - c.blue) <= tolerance;
}

// The two ways a screen resolution reaches the map view's display settings:
// through the map view (its dpi, every layer told; answered in the frame),
// or set in the display settings themselves (the passes stopped first, as
// every change of what they read does).
struct ResolutionChange {
  const char* how;
  void (*set)(proxy::MapProxyST* view, uint32_t dpi);
  const char* answer;
};
const ResolutionChange kResolutionChanges[] = {
    {"the map view's dpi",
     [](proxy::MapProxyST*, uint32_t dpi) {
       QeldProcessMessage(("5,Map.SetDpi " + std::to_string(dpi) + "\n").c_str());
     },
     "5,S,kErrNone\n"},
    {"the view's display settings",
     [](proxy::MapProxyST* view, uint32_t dpi) {
       ASSERT_EQ(kErrNone, view->StopAllLayersBackgroundTasks());
       view->GetDisplaySettings()->SetResolution(dpi);
     },
     ""},
};

// Whole pixels of a size in points at a resolution.
int PointPixels(float points, uint32_t dpi) { return static_cast<int>(points * static_cast<float>(dpi) / 72 + 0.5f); }

class RoadLayersGlTest : public ::testing::Test {
 protected:
  // Every camera move gets its pass in the frame (the pacing has run out).
  libqeld::proxy::testing::SteppingPassClock pass_clock_;
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 800;

  // Fades are stepped, never waited for.
  graphics::scene::testing::ManualAnimatorClock animator_clock_;

  void SetUp() override {
    ASSERT_EQ("", environment_.Open(kWidth, kHeight));
    char pattern[] = "/tmp/qeld_road_gl_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    Drain();
    ASSERT_EQ(1, QeldInternalInitialize(&CollectReply, nullptr, dir_.c_str(), 32));
    ASSERT_EQ(1, QeldInitGraphics());
    ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,480,800]"));
    Frame();
    map_ = dynamic_cast<Map*>(Qeld::GetInstance()->GetRoot()->FindObject("Map"));
    ASSERT_NE(nullptr, map_);
    // Roads over a black frame: the world layer's ocean stays out.
    auto* world = dynamic_cast<WorldLayer*>(Qeld::GetInstance()->GetRoot()->FindObject("Map.WorldLayer"));
    ASSERT_NE(nullptr, world);
    world->SetVisibleDirectly(false);
    geo_ = dynamic_cast<GeoLayer*>(Qeld::GetInstance()->GetRoot()->FindObject("Map.GeoLayer"));
    ASSERT_NE(nullptr, geo_);
    const std::vector<uint8_t> style = TestStyle();
    ASSERT_EQ(kErrNone, geo_->proxy()->SetDayStyle(style.data()));
  }
  void TearDown() override {
    QeldReleaseGraphics();
    QeldInternalRelease();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  void AddMap(const RoadMapBuilder& builder) { AddProduct("roads", builder.Product()); }
  void AddProduct(const std::string& name, const formats::ProductBuilder& product) {
    const std::string path = dir_ + "/" + name + ".product";
    ASSERT_TRUE(product.WriteFile(path));
    ASSERT_EQ("2,S,kErrNone [kErrNone]\n",
              Ask("2,ProductRegistry.AddProducts [[\"" + name + "\",\"" + path + "\"]]"));
  }
  // The camera straight down over (x, y) at altitude a, then one frame.
  void LookAt(double x, double y, double a) {
    proxy::MapProxyST* view = map_->GetProxy();
    ASSERT_EQ(kErrNone, view->SetPerspective3d(false));
    const double target[3] = {x, y, a};
    ASSERT_EQ(kErrNone, view->SetupPositionAnimation(0, target, 0));
    Frame();
  }
  // Frames until the layers' background passes have settled; the last one
  // is read back.
  void Frame() {
    if (map_ == nullptr) {
      FrameOnce();
      return;
    }
    proxy::testing::SettleLayers(map_->GetProxy(), [this] { FrameOnce(); });
  }
  // One frame, read back.
  void FrameOnce() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    QeldRender();
    pixels_ = environment_.ReadPixels();
  }
  // The pixel of a map point (GL rows, bottom first).
  bool Project(double x, double y, int32_t* px, int32_t* py, float* exact_y = nullptr) const {
    float fx = 0;
    float fy = 0;
    // Drawn content sits at the camera's own height in the view (its
    // relative-to-centre nodes do not move in z), so it is projected there.
    const graphics::scene::CameraSceneNode* camera = map_->GetProxy()->GetCamera();
    if (!camera->Project(x, y, camera->GetContext().z, &fx, &fy)) return false;
    *px = static_cast<int32_t>(std::floor(fx));
    *py = static_cast<int32_t>(std::floor(fy));
    if (exact_y != nullptr) *exact_y = fy;
    return true;
  }
  std::vector<uint8_t> Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return {0, 0, 0, 0};
    const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
    return {pixels_[at], pixels_[at + 1], pixels_[at + 2], pixels_[at + 3]};
  }
  void SavePng(const std::string& name) {
    if (const char* frames = std::getenv("QELD_TEST_FRAMES")) environment_.WritePng(std::string(frames) + "/" + name);
  }
  double UnitsPerPixel() const { return map_->GetProxy()->GetUnitsPerPixel(); }
  // Every way of changing the resolution, to 432 dpi and back to 72, each
  // time followed by frames until the passes settled and then `check` (dpi).
  template <class Check>
  void AcrossResolutions(Check check) {
    for (const ResolutionChange& change : kResolutionChanges) {
      for (uint32_t dpi : {432u, 72u}) {
        SCOPED_TRACE(std::string(change.how) + " " + std::to_string(dpi));
        Drain();
        change.set(map_->GetProxy(), dpi);
        Frame();
        EXPECT_EQ(change.answer, Drain());
        check(dpi);
      }
    }
  }

  harness::GlEnvironment environment_;
  std::string dir_;
  Map* map_ = nullptr;
  GeoLayer* geo_ = nullptr;
  std::vector<uint8_t> pixels_;
};

TEST_F(RoadLayersGlTest, ClassesShowTheirColoursAndWidthsWithClassZeroOnTop) {
  AddMap(NetworkOf(ClassRoads()));
  LookAt(kCentre, kCentre, 8);
  SavePng("roads_altitude_8.png");
  const map::LineLayer& widths = geo_->proxy()->GetLineLayer();
  const double a = 8;
  const float s = map_->GetProxy()->GetCamera()->GetContext().scale[1];
  // Class 0's fill: 15 m x m x s / a.
  EXPECT_NEAR(15 * 0.8372875 * 4 / 8, widths.RoadFillPixels(0, a, s), 0.01);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const float fill = widths.RoadFillPixels(i, a, s);
    const float casing = widths.RoadCasingPixels(i, a, s);
    for (int32_t x : {kCentre - 300, kCentre - 100, kCentre + 100}) {
      int32_t px = 0;
      int32_t py = 0;
      float fy = 0;
      ASSERT_TRUE(Project(x, RoadY(i), &px, &py, &fy));
      EXPECT_TRUE(Near(Pixel(px, py), kFills[i], 2)) << px << "," << py;
      // Across the road: the fill's run of pixels and nothing of the class
      // farther than the casing's half width and a pixel from the road.
      int run = 0;
      for (int dy = -36; dy <= 36; ++dy) {
        const std::vector<uint8_t> p = Pixel(px, py + dy);
        if (Near(p, kFills[i], 8)) ++run;
        if (Near(p, kFills[i], 8) || Near(p, Half(kFills[i]), 8)) {
          EXPECT_LE(std::fabs(py + dy + 0.5f - fy), casing / 2 + 1) << "dy " << dy;
        }
      }
      EXPECT_NEAR(fill, run, 1.0) << px;
    }
    if (i > 0) {
      int32_t px = 0;
      int32_t py = 0;
      ASSERT_TRUE(Project(kCrossingX, RoadY(i), &px, &py));
      EXPECT_TRUE(Near(Pixel(px, py), kFills[0], 2)) << "crossing of class " << i;
    }
  }
}

// Roads take their colours from the map view's scheme in use: a night
// colour given through the map view's API shows once the style turns to
// night, and the day colour again after the turn back.
// The roads are decoded and tessellated on the map view's task thread: while
// a gate holds that thread, frames after the road map came show nothing of
// it, and the roads appear once the pass has run and handed its nodes back.
TEST_F(RoadLayersGlTest, RoadsAreBuiltOnTheTaskThreadAndShownOnceHandedBack) {
  LookAt(kCentre, kCentre, 8);
  proxy::MapProxyST* view = map_->GetProxy();
  GeoLayerProxy* geo = geo_->proxy();
  int32_t px = 0;
  int32_t py = 0;
  {
    proxy::testing::TaskThreadGate gate;
    gate.Close(view);
    const uint64_t posted = geo->GetPostedPassCount();
    AddMap(NetworkOf(ClassRoads()));
    FrameOnce();
    FrameOnce();
    EXPECT_EQ(posted + 1, geo->GetPostedPassCount());
    EXPECT_FALSE(geo->IsBackgroundIdle());
    for (GeoLayerProxy::LeafNode* node : geo->GetLeafNodes()) {
      for (uint32_t slot = 0; slot < GeoLayerProxy::LeafNode::kSlotCount; ++slot) {
        EXPECT_EQ(nullptr, node->GetSlot(slot)) << slot;
      }
    }
    ASSERT_TRUE(Project(kCentre - 100, RoadY(2), &px, &py));
    EXPECT_TRUE(Near(Pixel(px, py), {0, 0, 0, 255}, 0)) << "drawn before the pass ran";
    gate.Open();
  }
  Frame();
  ASSERT_TRUE(Project(kCentre - 100, RoadY(2), &px, &py));
  EXPECT_TRUE(Near(Pixel(px, py), kFills[2], 2));
}

TEST_F(RoadLayersGlTest, RoadsFollowTheMapViewsDayAndNightColours) {
  AddMap(NetworkOf(ClassRoads()));
  LookAt(kCentre, kCentre, 8);
  int32_t px = 0;
  int32_t py = 0;
  ASSERT_TRUE(Project(kCentre - 300, RoadY(0), &px, &py));
  EXPECT_TRUE(Near(Pixel(px, py), kFills[0], 2));
  // The map view carries out its requests in the frame.
  Drain();
  QeldProcessMessage("3,Map.SetNightStyle {RoadGeometry_kDisplayClass0:[#20C0A0FF,#10604FFF]}\n");
  QeldProcessMessage("4,Map.Set {style:night}\n");
  Frame();
  EXPECT_EQ("3,S,kErrNone [kErrNone]\n4,S,kErrNone\n", Drain());
  Frame();
  EXPECT_TRUE(Near(Pixel(px, py), Color{0x20, 0xC0, 0xA0, 255}, 2));
  QeldProcessMessage("5,Map.Set {style:day}\n");
  Frame();
  Frame();
  EXPECT_EQ("5,S,kErrNone\n", Drain());
  EXPECT_TRUE(Near(Pixel(px, py), kFills[0], 2));
}

// Road widths in points follow the screen resolution the map view's display
// settings hold, from the next frame on, however it came there.
TEST_F(RoadLayersGlTest, WidthsFollowTheMapViewsDisplaySettings) {
  // One class-0 road; high enough that its widths are the point widths.
  AddMap(NetworkOf({{kCentre - kRoadHalfLength, kCentre, kCentre + kRoadHalfLength, kCentre, 0, 'B', 0}}));
  LookAt(kCentre, kCentre, 100);
  AcrossResolutions([this](uint32_t dpi) {
    int32_t px = 0;
    int32_t py = 0;
    ASSERT_TRUE(Project(kCentre - 100, kCentre, &px, &py));
    int fill = 0;
    int casing = 0;
    for (int dy = -12; dy <= 12; ++dy) {
      const std::vector<uint8_t> p = Pixel(px, py + dy);
      if (Near(p, kFills[0], 8)) ++fill;
      if (Near(p, kFills[0], 8) || Near(p, Half(kFills[0]), 8)) ++casing;
    }
    // pt(0.75) and pt(0.75) + pt(0.5): 5 and 8 px at 432 dpi, 1 and 2 at 72.
    EXPECT_NEAR(PointPixels(0.75f, dpi), fill, 1.0);
    EXPECT_NEAR(PointPixels(0.75f, dpi) + PointPixels(0.5f, dpi), casing, 1.0);
  });
}

TEST_F(RoadLayersGlTest, ClassesAboveTheirAltitudeLimitDrawNothing) {
  AddMap(NetworkOf(ClassRoads()));
  LookAt(kCentre, kCentre, 80);
  int shown[9] = {};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::vector<uint8_t> p = Pixel(x, y);
      for (int i = 0; i < 9; ++i) {
        if (Near(p, kFills[i], 3) || Near(p, Half(kFills[i]), 3)) ++shown[i];
      }
    }
  }
  for (int i = 0; i < 9; ++i) {
    if (i < 6) {
      EXPECT_GT(shown[i], 0) << i;
    } else {
      EXPECT_EQ(0, shown[i]) << i;
    }
  }
}

// One-way roads of class 2 ('F', 'T' and both ways), a ferry of class 3
// and a tunnel of class 1 (drawn flagged), 400 units long around the centre.
std::vector<RoadSpec> KindRoads() {
  const int32_t x0 = kCentre - 200;
  const int32_t x1 = kCentre + 200;
  return {{x0, kCentre - 300, x1, kCentre - 300, 2, 'F', 0},
          {x0, kCentre - 150, x1, kCentre - 150, 2, 'T', 0},
          {x0, kCentre, x1, kCentre, 2, 'B', 0},
          {x0, kCentre + 150, x1, kCentre + 150, 3, 'B', 0x10},
          {x0, kCentre + 300, x1, kCentre + 300, 1, 'B', kTunnel}};
}

class RoadKindsGlTest : public RoadLayersGlTest {
 protected:
  // The arrows' fade-in run out, one frame.
  void PastFades() {
    animator_clock_.Advance(500000);
    FrameOnce();
  }
  // Pixels of the arrow colour (red over the blue class-2 fill) within
  // `reach` pixels of the road at y, along its middle.
  int ArrowPixels(int32_t y, int reach) {
    int32_t px = 0;
    int32_t py = 0;
    EXPECT_TRUE(Project(kCentre, y, &px, &py));
    int count = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
      for (int dx = -30; dx <= 30; ++dx) {
        if (Pixel(px + dx, py + dy)[0] > 60) ++count;
      }
    }
    return count;
  }
};

TEST_F(RoadKindsGlTest, ArrowsOnlyOnOneWayRoadsBelowAltitudeFive) {
  AddMap(NetworkOf(KindRoads()));
  LookAt(kCentre, kCentre, 4);
  PastFades();
  SavePng("road_kinds_altitude_4.png");
  EXPECT_GT(ArrowPixels(kCentre - 300, 4), 0);
  EXPECT_GT(ArrowPixels(kCentre - 150, 4), 0);
  EXPECT_EQ(0, ArrowPixels(kCentre, 4));
  // Above 5 the arrows go, the roads stay.
  LookAt(kCentre, kCentre, 6);
  EXPECT_EQ(0, ArrowPixels(kCentre - 300, 4));
  int32_t px = 0;
  int32_t py = 0;
  ASSERT_TRUE(Project(kCentre - 100, kCentre - 300, &px, &py));
  EXPECT_TRUE(Near(Pixel(px, py), kFills[2], 2));
  for (GeoLayerProxy::LeafNode* node : geo_->proxy()->GetLeafNodes()) {
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(nullptr, node->GetSlot(GeoLayerProxy::kArrows + i)) << i;
  }
}

TEST_F(RoadKindsGlTest, FerriesAreDashedAndFlaggedFillsTranslucent) {
  AddMap(NetworkOf(KindRoads()));
  LookAt(kCentre, kCentre, 4);
  // The ferry: along its line, lit dashes and gaps.
  int lit = 0;
  int dark = 0;
  for (int32_t x = kCentre - 150; x <= kCentre + 150; x += 1) {
    int32_t px = 0;
    int32_t py = 0;
    ASSERT_TRUE(Project(x, kCentre + 150, &px, &py));
    int strongest = 0;
    for (int dy = -1; dy <= 1; ++dy) strongest = std::max<int>(strongest, Pixel(px, py + dy)[0]);
    if (strongest > 150) ++lit;
    if (strongest < 40) ++dark;
  }
  EXPECT_GT(lit, 20);
  EXPECT_GT(dark, 20);
  // The flagged edge's fill at alpha 100 over the black ground.
  int32_t px = 0;
  int32_t py = 0;
  ASSERT_TRUE(Project(kCentre, kCentre + 300, &px, &py));
  const Color translucent = {0, static_cast<uint8_t>(255 * 100 / 255), 0, 255};
  EXPECT_TRUE(Near(Pixel(px, py), translucent, 3)) << int(Pixel(px, py)[1]);
}

// The map generator's tunnels: a one-way tunnel and a one-way open road of
// class 2, side by side. The tunnel is drawn as a flagged edge (dashed
// borders over the translucent fill) and carries no arrows; the open road
// gets its casing, fill and arrows.
TEST_F(RoadKindsGlTest, GeneratedTunnelsAreFlaggedAndWithoutArrows) {
  const int32_t x0 = kCentre - 200;
  const int32_t x1 = kCentre + 200;
  const int32_t open_y = kCentre - 150;
  const int32_t tunnel_y = kCentre + 150;
  roadmapgen::Network network;
  for (int32_t y : {open_y, tunnel_y}) {
    network.nodes.push_back({{x0, y}, false});
    network.nodes.push_back({{x1, y}, false});
  }
  for (uint32_t k = 0; k < 2; ++k) {
    roadmapgen::Edge edge;
    edge.from = 2 * k;
    edge.to = 2 * k + 1;
    edge.level = 2;
    edge.direction = 'F';
    edge.tunnel = k == 1;
    network.edges.push_back(edge);
  }
  roadmapgen::AssemblyOptions options;
  formats::RoadMapBuilder builder("");
  roadmapgen::Placement placement;
  ASSERT_EQ(kErrNone, roadmapgen::Assemble(network, options, &builder, &placement));
  AddMap(builder);
  LookAt(kCentre, kCentre, 4);
  PastFades();
  SavePng("generated_tunnel.png");
  bool flagged_border = false;
  bool flagged_fill = false;
  for (GeoLayerProxy::LeafNode* node : geo_->proxy()->GetLeafNodes()) {
    flagged_border = flagged_border || node->GetSlot(GeoLayerProxy::kFlaggedBorders + 2) != nullptr;
    flagged_fill = flagged_fill || node->GetSlot(GeoLayerProxy::kFlaggedFills + 2) != nullptr;
  }
  EXPECT_TRUE(flagged_border);
  EXPECT_TRUE(flagged_fill);
  int32_t px = 0;
  int32_t py = 0;
  // Between the arrows' tips: the open road's fill, the tunnel's fill at
  // alpha 100 over the black ground.
  ASSERT_TRUE(Project(kCentre - 100, open_y, &px, &py));
  EXPECT_TRUE(Near(Pixel(px, py), kFills[2], 2));
  ASSERT_TRUE(Project(kCentre - 100, tunnel_y, &px, &py));
  const Color translucent = {0, 0, static_cast<uint8_t>(255 * 100 / 255), 255};
  EXPECT_TRUE(Near(Pixel(px, py), translucent, 3)) << int(Pixel(px, py)[2]);
  EXPECT_GT(ArrowPixels(open_y, 4), 0);
  EXPECT_EQ(0, ArrowPixels(tunnel_y, 4));
}

// Flagged fills that cross blend once: the crossing shows the same
// translucent fill as either strip alone.
TEST_F(RoadKindsGlTest, CrossingFlaggedFillsBlendOnce) {
  const int32_t x0 = kCentre - 200;
  const int32_t x1 = kCentre + 200;
  AddMap(NetworkOf({{x0, kCentre, x1, kCentre, 1, 'B', kTunnel}, {kCentre, x0, kCentre, x1, 1, 'B', kTunnel}}));
  LookAt(kCentre, kCentre, 4);
  SavePng("flagged_crossing.png");
  EXPECT_TRUE(geo_->proxy()->HasEdgesTarget());
  const Color translucent = {0, static_cast<uint8_t>(255 * 100 / 255), 0, 255};
  int32_t px = 0;
  int32_t py = 0;
  ASSERT_TRUE(Project(kCentre - 100, kCentre, &px, &py));
  EXPECT_TRUE(Near(Pixel(px, py), translucent, 3)) << "one strip: " << int(Pixel(px, py)[1]);
  ASSERT_TRUE(Project(kCentre, kCentre, &px, &py));
  EXPECT_TRUE(Near(Pixel(px, py), translucent, 3)) << "the crossing: " << int(Pixel(px, py)[1]);
}

TEST_F(RoadKindsGlTest, NewColoursShowAtOnceAndArrowsComeBackWithThePass) {
  AddMap(NetworkOf(KindRoads()));
  LookAt(kCentre, kCentre, 4);
  Color fills[9];
  for (int i = 0; i < 9; ++i) fills[i] = kFills[(i + 1) % 9];
  map::ColorScheme scheme;
  ASSERT_EQ(kErrNone, scheme.Construct());
  std::vector<uint8_t> block(scheme.GetStyleBlock(), scheme.GetStyleBlock() + map::ColorScheme::kStyleBlockSize);
  PutTestColours(&block, fills);
  const uint32_t passes = geo_->proxy()->GetPassCount();
  ASSERT_EQ(kErrNone, geo_->proxy()->SetDayStyle(block.data()));
  // Recoloured in place; the arrows wait for the pass.
  for (GeoLayerProxy::LeafNode* node : geo_->proxy()->GetLeafNodes()) {
    EXPECT_EQ(nullptr, node->GetSlot(GeoLayerProxy::kArrows + 2));
    ASSERT_NE(nullptr, node->GetSlot(GeoLayerProxy::kFill + 2));
  }
  Frame();
  EXPECT_LT(passes, geo_->proxy()->GetPassCount());
  PastFades();
  int32_t px = 0;
  int32_t py = 0;
  ASSERT_TRUE(Project(kCentre - 100, kCentre, &px, &py));
  EXPECT_TRUE(Near(Pixel(px, py), fills[2], 2));
  EXPECT_GT(ArrowPixels(kCentre - 300, 4), 0);
}

// New one-way arrows are clear when they first show and take their colour
// over half a second of the animators' clock.
TEST_F(RoadKindsGlTest, NewArrowsFadeInOverHalfASecond) {
  AddMap(NetworkOf(KindRoads()));
  LookAt(kCentre, kCentre, 4);
  graphics::scene::VisualSceneNode<float>* arrows = nullptr;
  for (GeoLayerProxy::LeafNode* node : geo_->proxy()->GetLeafNodes()) {
    for (uint32_t i = 0; i < 9 && arrows == nullptr; ++i) {
      arrows = dynamic_cast<graphics::scene::VisualSceneNode<float>*>(node->GetSlot(GeoLayerProxy::kArrows + i));
    }
  }
  ASSERT_NE(nullptr, arrows);
  const auto alpha = [arrows] { return static_cast<int>(arrows->GetGeometryInstance()->GetColor().alpha); };
  EXPECT_EQ(0, alpha());
  EXPECT_EQ(0, ArrowPixels(kCentre - 300, 4));
  animator_clock_.Advance(250000);
  FrameOnce();
  EXPECT_NEAR(128, alpha(), 2);
  animator_clock_.Advance(250000);
  FrameOnce();
  EXPECT_EQ(255, alpha());
  EXPECT_GT(ArrowPixels(kCentre - 300, 4), 0);
}

// A street grid (4 x 4 nodes 300 units apart): rows are streets 1-4 of
// class 0, columns unnamed roads of class 2.
class RoadPickGlTest : public RoadLayersGlTest {
 protected:
  static constexpr int32_t kSpacing = 300;
  void SetUp() override {
    RoadLayersGlTest::SetUp();
    if (HasFatalFailure()) return;
    // Streets and edges are placed by the street searches.
    set_.SetSearchAreas(true);
    AddMap(set_.Map(testkit::MapSetBuilder::kP));
    const formats::PointModel low = set_.NodeAt(0, 0, 0);
    const formats::PointModel high = set_.NodeAt(0, 3, 3);
    LookAt((low.x + high.x) / 2.0, (low.y + high.y) / 2.0, 8);
    // The highlights' pulse is stepped by hand.
    graphics::scene::testing::g_test_now = 1000000;
    graphics::scene::Animator::SetClock(&graphics::scene::testing::TestClock);
  }
  void TearDown() override {
    graphics::scene::Animator::SetClock(nullptr);
    RoadLayersGlTest::TearDown();
  }
  // The screen point (y from the top) of a map point.
  void ScreenOf(double x, double y, int32_t* sx, int32_t* sy) {
    float fx = 0;
    float fy = 0;
    const graphics::scene::CameraSceneNode* camera = map_->GetProxy()->GetCamera();
    ASSERT_TRUE(camera->Project(x, y, camera->GetContext().z, &fx, &fy));
    *sx = static_cast<int32_t>(fx);
    *sy = static_cast<int32_t>(kHeight - fy);
  }
  std::vector<ItemIdentifier*> PickAt(int32_t sx, int32_t sy) {
    std::vector<ItemIdentifier*> items;
    EXPECT_EQ(kErrNone, geo_->Pick(sx, sy, &items));
    return items;
  }
  // The column edge from grid node (1, 0) to (1, 1), picked two pixels left
  // of its middle (`middle` gets that map point's y).
  std::vector<ItemIdentifier*> PickColumnEdge(double* middle) {
    const formats::PointModel from = set_.NodeAt(0, 1, 0);
    const formats::PointModel to = set_.NodeAt(0, 1, 1);
    *middle = (from.y + to.y) / 2.0;
    int32_t sx = 0;
    int32_t sy = 0;
    ScreenOf(from.x, *middle, &sx, &sy);
    std::vector<ItemIdentifier*> items = PickAt(sx - 2, sy);
    EXPECT_EQ(1u, items.size());
    return items;
  }
  // The edges picked at grid node (1, 1): one of street 2 (row 1), one of
  // the unnamed column.
  std::vector<GeoLayerProxy::PickedEdge> EdgesAtNode() {
    const formats::PointModel node = set_.NodeAt(0, 1, 1);
    int32_t sx = 0;
    int32_t sy = 0;
    ScreenOf(node.x, node.y, &sx, &sy);
    std::vector<GeoLayerProxy::PickedEdge> picked;
    EXPECT_EQ(kErrNone, geo_->proxy()->GetPickedEdges(sx, sy, &picked));
    return picked;
  }
  static void Free(std::vector<ItemIdentifier*>* items) {
    for (ItemIdentifier* item : *items) delete item;
    items->clear();
  }

  testkit::MapSetBuilder set_{4, 4, kSpacing};
};

TEST_F(RoadPickGlTest, PickGivesTheEdgeWithItsPositionAndSide) {
  // Column 1's road from row 0 to row 1, picked 2 px west of 30 % along.
  const formats::PointModel from = set_.NodeAt(0, 1, 0);
  const formats::PointModel to = set_.NodeAt(0, 1, 1);
  const double y = from.y + 0.3 * (to.y - from.y);
  int32_t sx = 0;
  int32_t sy = 0;
  ScreenOf(from.x, y, &sx, &sy);
  std::vector<ItemIdentifier*> items = PickAt(sx - 2, sy);
  ASSERT_EQ(1u, items.size());
  ASSERT_EQ(static_cast<uint32_t>(ItemIdentifier::kEdge), items[0]->GetType());
  auto* edge = static_cast<EdgeItemIdentifier*>(items[0]);
  EXPECT_NEAR(0.3, edge->GetPosition(), 0.01);
  EXPECT_EQ(1u, edge->GetSide());  // left of the northbound edge
  // The box: 2 x 2 units around the point at that position.
  math::Aabb2D<int32_t> box;
  ASSERT_EQ(kErrNone, geo_->GetItemBBox(edge, &box));
  EXPECT_EQ(2, box.maxX - box.minX);
  EXPECT_EQ(2, box.maxY - box.minY);
  EXPECT_NEAR(from.x, (box.minX + box.maxX) / 2.0, 1);
  EXPECT_NEAR(y, (box.minY + box.maxY) / 2.0, 4);
  Free(&items);

  // At a node: one edge per road (the street's two edges count once, the
  // unnamed column's once).
  const formats::PointModel node = set_.NodeAt(0, 1, 1);
  ScreenOf(node.x, node.y, &sx, &sy);
  items = PickAt(sx, sy);
  EXPECT_EQ(2u, items.size());
  Free(&items);
  // Farther than a class-0 road's width from every road: nothing.
  ScreenOf(node.x + kSpacing / 2, node.y + kSpacing / 2, &sx, &sy);
  items = PickAt(sx, sy);
  EXPECT_TRUE(items.empty());
  Free(&items);
}

// A pick reaches as far as a class-0 fill is wide at the resolution the map
// view's display settings hold: 3 px off the column road is within 5 px
// (432 dpi), not within 1 (72 dpi).
TEST_F(RoadPickGlTest, PicksReachAsFarAsTheMapViewsDisplaySettingsSay) {
  const formats::PointModel from = set_.NodeAt(0, 1, 0);
  const formats::PointModel to = set_.NodeAt(0, 1, 1);
  const double middle = (from.y + to.y) / 2.0;
  LookAt(from.x, middle, 100);
  AcrossResolutions([this, &from, middle](uint32_t dpi) {
    float fx = 0;
    float fy = 0;
    const graphics::scene::CameraSceneNode* camera = map_->GetProxy()->GetCamera();
    ASSERT_TRUE(camera->Project(from.x, middle, camera->GetContext().z, &fx, &fy));
    std::vector<GeoLayerProxy::PickedEdge> picked;
    ASSERT_EQ(kErrNone, geo_->proxy()->GetPickedEdges(static_cast<int32_t>(std::lround(fx)) - 3,
                                                      static_cast<int32_t>(std::lround(kHeight - fy)), &picked));
    EXPECT_EQ(dpi == 432u ? 1u : 0u, picked.size());
  });
}

// A highlighted edge is decoded and tessellated by the pass on the map
// view's task thread: while a gate holds it, frames show the edge as
// before; once the pass has run, the highlight shows.
TEST_F(RoadPickGlTest, HighlightsAreBuiltOnTheTaskThread) {
  const formats::PointModel from = set_.NodeAt(0, 1, 0);
  double middle = 0;
  std::vector<ItemIdentifier*> items = PickColumnEdge(&middle);
  ASSERT_EQ(1u, items.size());
  int32_t px = 0;
  int32_t py = 0;
  ASSERT_TRUE(Project(from.x, middle, &px, &py));
  const std::vector<uint8_t> before = Pixel(px, py);
  {
    proxy::testing::TaskThreadGate gate;
    gate.Close(map_->GetProxy());
    ASSERT_EQ(kErrNone, geo_->Highlight(items[0]));
    FrameOnce();
    FrameOnce();
    EXPECT_FALSE(geo_->proxy()->IsBackgroundIdle());
    EXPECT_EQ(1u, geo_->proxy()->GetHighlightNodeCount());
    EXPECT_EQ(before, Pixel(px, py)) << "highlighted before the pass ran";
    gate.Open();
  }
  Frame();
  EXPECT_NE(before, Pixel(px, py));
  Free(&items);
}

TEST_F(RoadPickGlTest, HighlightedEdgeTakesThePulsingColourAndNothingElseChanges) {
  const formats::PointModel from = set_.NodeAt(0, 1, 0);
  const formats::PointModel to = set_.NodeAt(0, 1, 1);
  double middle = 0;
  std::vector<ItemIdentifier*> items = PickColumnEdge(&middle);
  ASSERT_EQ(1u, items.size());
  const std::vector<uint8_t> before = pixels_;
  ASSERT_EQ(kErrNone, geo_->Highlight(items[0]));
  Frame();
  SavePng("highlight.png");
  const Color highlight = geo_->proxy()->GetColorScheme().GetPrimary(map::ColorScheme::kHighlight, 0);
  int32_t px = 0;
  int32_t py = 0;
  ASSERT_TRUE(Project(from.x, middle, &px, &py));
  const std::vector<uint8_t> lit = Pixel(px, py);
  const Color blended = {static_cast<uint8_t>((highlight.red * highlight.alpha + kFills[2].red * (255 - highlight.alpha)) / 255),
                         static_cast<uint8_t>((highlight.green * highlight.alpha + kFills[2].green * (255 - highlight.alpha)) / 255),
                         static_cast<uint8_t>((highlight.blue * highlight.alpha + kFills[2].blue * (255 - highlight.alpha)) / 255), 255};
  EXPECT_TRUE(Near(lit, blended, 3)) << int(lit[0]) << "," << int(lit[1]) << "," << int(lit[2]);
  // Only pixels along the edge changed.
  float fx0 = 0;
  float fy0 = 0;
  float fx1 = 0;
  float fy1 = 0;
  const graphics::scene::CameraSceneNode* camera = map_->GetProxy()->GetCamera();
  ASSERT_TRUE(camera->Project(from.x, from.y, camera->GetContext().z, &fx0, &fy0));
  ASSERT_TRUE(camera->Project(to.x, to.y, camera->GetContext().z, &fx1, &fy1));
  const float reach = geo_->proxy()->GetLineLayer().HighlightPixels(8, 4) / 2 + 1.5f;
  int changed = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
      if (std::abs(before[at] - pixels_[at]) + std::abs(before[at + 1] - pixels_[at + 1]) +
              std::abs(before[at + 2] - pixels_[at + 2]) <= 6) {
        continue;
      }
      ++changed;
      const float cx = x + 0.5f;
      const float cy = y + 0.5f;
      const float t = std::clamp((cy - fy0) / (fy1 - fy0), 0.0f, 1.0f);
      EXPECT_LE(std::hypot(cx - fx0, cy - (fy0 + t * (fy1 - fy0))), reach) << x << "," << y;
    }
  }
  EXPECT_GT(changed, 0);
  // Half the alpha after 1.5 s.
  graphics::scene::testing::g_test_now += 1500000;
  Frame();
  const uint8_t half = static_cast<uint8_t>(std::lround(highlight.alpha * 0.5));
  const Color pulsed = {static_cast<uint8_t>((highlight.red * half + kFills[2].red * (255 - half)) / 255),
                        static_cast<uint8_t>((highlight.green * half + kFills[2].green * (255 - half)) / 255),
                        static_cast<uint8_t>((highlight.blue * half + kFills[2].blue * (255 - half)) / 255), 255};
  EXPECT_TRUE(Near(Pixel(px, py), pulsed, 3));
  // Again: already highlighted.
  EXPECT_EQ(kErrAlreadyExists, geo_->Highlight(items[0]));
  Free(&items);
}

TEST_F(RoadPickGlTest, AStreetHighlightsExactlyItsEdges) {
  const formats::PointModel node = set_.NodeAt(0, 1, 2);
  int32_t sx = 0;
  int32_t sy = 0;
  ScreenOf(node.x, node.y, &sx, &sy);
  std::vector<ItemIdentifier*> items = PickAt(sx, sy);
  ASSERT_FALSE(items.empty());
  const uint16_t map_id = static_cast<EdgeItemIdentifier*>(items[0])->GetMapId();
  Free(&items);
  // Street 3: row 2's three edges.
  GenericMapItemIdentifier street(ItemIdentifier::kStreet);
  street.SetMapId(map_id);
  street.SetElementId(3);
  ASSERT_EQ(kErrNone, geo_->Highlight(&street));
  const std::vector<GeoLayerProxy::HighlightedEdge> edges = geo_->proxy()->GetHighlightedEdges();
  ASSERT_EQ(3u, edges.size());
  for (const GeoLayerProxy::HighlightedEdge& edge : edges) {
    GeoLayerProxy::PickedEdge record;
    record.mapId = edge.mapId;
    record.edgeId = edge.edgeId;
    record.position = 0;
    math::Aabb2D<int32_t> box;
    ASSERT_EQ(kErrNone, geo_->proxy()->GetEdgeBBox(record, &box));
    EXPECT_EQ(node.y, box.minY + 1);
  }
  EXPECT_EQ(kErrAlreadyExists, geo_->Highlight(&street));
  // Its box: 2 x 2 units on the street (between its row and the rise of its
  // middle point).
  math::Aabb2D<int32_t> box;
  ASSERT_EQ(kErrNone, geo_->GetItemBBox(&street, &box));
  EXPECT_EQ(2, box.maxX - box.minX);
  EXPECT_EQ(2, box.maxY - box.minY);
  EXPECT_GE(box.minY + 1, node.y);
  EXPECT_LE(box.minY + 1, node.y + kSpacing / 8);
  // A house number on it: no error; of an address point: nothing at all.
  HouseNumberItemIdentifier number;
  number.road.SetMapId(map_id);
  number.road.SetElementId(3);
  EXPECT_EQ(kErrNone, geo_->Highlight(&number));
  number.SetHouseNumberKind(3);
  number.road.SetElementId(4);
  EXPECT_EQ(kErrNone, geo_->Highlight(&number));
  EXPECT_EQ(3u, geo_->proxy()->GetHighlightedEdges().size());
  Frame();
  EXPECT_EQ(3u, geo_->proxy()->GetHighlightNodeCount());
  // Reset: gone with the next pass, and the street can come back.
  ASSERT_EQ(kErrNone, geo_->ResetHighlight());
  Frame();
  EXPECT_EQ(0u, geo_->proxy()->GetHighlightNodeCount());
  EXPECT_EQ(kErrNone, geo_->Highlight(&street));
}

// The point at `position` along a highlighted or picked edge.
void PointOnEdge(GeoLayerProxy* geo, uint16_t map_id, uint64_t edge_id, float position, double* x, double* y) {
  GeoLayerProxy::PickedEdge record;
  record.mapId = map_id;
  record.edgeId = edge_id;
  record.position = position;
  math::Aabb2D<int32_t> box;
  ASSERT_EQ(kErrNone, geo->GetEdgeBBox(record, &box));
  *x = (box.minX + box.maxX) / 2.0;
  *y = (box.minY + box.maxY) / 2.0;
}

// A translucent highlight of a whole street: where its edges' strips
// overlap (at the nodes between them) the street shows the same colour as
// along one edge, and nothing shows once the highlight is reset.
TEST_F(RoadPickGlTest, OverlappingHighlightStripsBlendOnce) {
  std::vector<uint8_t> style = TestStyle();
  const Color translucent = {255, 255, 0, 128};
  std::memcpy(&style[map::ColorScheme::kHighlight], &translucent, 4);
  ASSERT_EQ(kErrNone, geo_->proxy()->SetDayStyle(style.data()));
  const formats::PointModel node = set_.NodeAt(0, 1, 1);
  const std::vector<GeoLayerProxy::PickedEdge> at_node = EdgesAtNode();
  ASSERT_FALSE(at_node.empty());
  GenericMapItemIdentifier street(ItemIdentifier::kStreet);
  street.SetMapId(at_node[0].mapId);
  street.SetElementId(2);
  EXPECT_FALSE(geo_->proxy()->HasHighlightTarget());
  ASSERT_EQ(kErrNone, geo_->Highlight(&street));
  EXPECT_TRUE(geo_->proxy()->HasHighlightTarget());
  const std::vector<GeoLayerProxy::HighlightedEdge> edges = geo_->proxy()->GetHighlightedEdges();
  ASSERT_EQ(3u, edges.size());
  const std::vector<uint8_t> before = pixels_;
  Frame();
  SavePng("highlight_street.png");
  int32_t px = 0;
  int32_t py = 0;
  ASSERT_TRUE(Project(node.x, node.y, &px, &py));
  const std::vector<uint8_t> overlap = Pixel(px, py);
  // Under the street's class-0 fill, half yellow.
  const Color once = {255, 128, 0, 255};
  EXPECT_TRUE(Near(overlap, once, 3)) << int(overlap[0]) << "," << int(overlap[1]) << "," << int(overlap[2]);
  for (const GeoLayerProxy::HighlightedEdge& edge : edges) {
    double x = 0;
    double y = 0;
    PointOnEdge(geo_->proxy(), edge.mapId, edge.edgeId, 0.25f, &x, &y);
    ASSERT_TRUE(Project(x, y, &px, &py));
    const std::vector<uint8_t> single = Pixel(px, py);
    EXPECT_TRUE(Near(single, once, 3)) << int(single[0]) << "," << int(single[1]) << "," << int(single[2]);
    EXPECT_TRUE(Near(single, Color{overlap[0], overlap[1], overlap[2], 255}, 2));
  }
  // A new highlight colour shows at once; the strips stay summed in white.
  const Color cyan = {0, 255, 255, 128};
  std::memcpy(&style[map::ColorScheme::kHighlight], &cyan, 4);
  ASSERT_EQ(kErrNone, geo_->proxy()->SetDayStyle(style.data()));
  Frame();
  ASSERT_TRUE(Project(node.x, node.y, &px, &py));
  EXPECT_TRUE(Near(Pixel(px, py), Color{127, 128, 128, 255}, 3))
      << int(Pixel(px, py)[0]) << "," << int(Pixel(px, py)[1]) << "," << int(Pixel(px, py)[2]);
  std::memcpy(&style[map::ColorScheme::kHighlight], &translucent, 4);
  ASSERT_EQ(kErrNone, geo_->proxy()->SetDayStyle(style.data()));
  // Graphics go and come back: the target with them, while the street stays
  // highlighted, and the overlap is drawn as before.
  ASSERT_EQ(1, QeldReleaseGraphics());
  EXPECT_FALSE(geo_->proxy()->HasHighlightTarget());
  EXPECT_FALSE(geo_->proxy()->HasEdgesTarget());
  ASSERT_EQ(1, QeldInitGraphics());
  EXPECT_TRUE(geo_->proxy()->HasHighlightTarget());
  EXPECT_TRUE(geo_->proxy()->HasEdgesTarget());
  Frame();
  ASSERT_TRUE(Project(node.x, node.y, &px, &py));
  EXPECT_TRUE(Near(Pixel(px, py), once, 3));
  // Reset: the target goes at once, the strips with the next pass.
  ASSERT_EQ(kErrNone, geo_->ResetHighlight());
  EXPECT_FALSE(geo_->proxy()->HasHighlightTarget());
  Frame();
  EXPECT_EQ(before, pixels_);
}

// The roads under a screen point: every road as near as the nearest, each
// once, after what the list already holds.
TEST_F(RoadPickGlTest, PickedRoadsAreTheNearestRoadsEachOnce) {
  const formats::PointModel node = set_.NodeAt(0, 1, 1);
  const std::vector<GeoLayerProxy::PickedEdge> at_node = EdgesAtNode();
  ASSERT_EQ(2u, at_node.size());
  const uint16_t map_id = at_node[0].mapId;
  // A point along the street's edge and one along the unnamed column's.
  double street_x = 0;
  double street_y = 0;
  double column_x = 0;
  double column_y = 0;
  for (const GeoLayerProxy::PickedEdge& edge : at_node) {
    PointOnEdge(geo_->proxy(), edge.mapId, edge.edgeId, 0.4f, edge.roadId == 2 ? &street_x : &column_x,
                edge.roadId == 2 ? &street_y : &column_y);
  }
  using Road = GeoLayerProxy::PickedRoad;
  const Road street{map_id, 2};
  const Road column{map_id, 0};
  struct Case {
    const char* what;
    double x, y;
    std::vector<Road> held;
    std::vector<Road> expected;  // in any order
  } cases[] = {
      {"along the street", street_x, street_y, {}, {street}},
      {"along the column", column_x, column_y, {}, {column}},
      // Four edges meet: two roads.
      {"at the node", static_cast<double>(node.x), static_cast<double>(node.y), {}, {street, column}},
      {"at the node, the street held", static_cast<double>(node.x), static_cast<double>(node.y), {street},
       {street, column}},
      {"between the roads", node.x + kSpacing / 2.0, node.y + kSpacing / 2.0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t sx = 0;
    int32_t sy = 0;
    ScreenOf(c.x, c.y, &sx, &sy);
    std::vector<Road> roads = c.held;
    ASSERT_EQ(kErrNone, geo_->proxy()->GetPickedRoads(sx, sy, &roads));
    ASSERT_EQ(c.expected.size(), roads.size());
    for (const Road& road : c.expected) {
      EXPECT_EQ(1, std::count(roads.begin(), roads.end(), road)) << road.roadId;
    }
  }
}

// Street names over the grid, with the system's DejaVu and Liberation
// fonts and a textures product holding the road-name triangle.
class NamesGlTest : public RoadPickGlTest {
 protected:
  static constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  static constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  NamesLayer* Names() {
    return dynamic_cast<NamesLayer*>(Qeld::GetInstance()->GetRoot()->FindObject("Map.NamesLayer"));
  }
  void LoadFonts() {
    ASSERT_EQ("2,S,kErrNone [kErrNone,kErrNone,kErrNone]\n",
              Ask(std::string("2,Environment.LoadFonts [\"") + kDejaVu + "\",\"" + kLiberation + "\",\"" + kDejaVu +
                  "\"]"));
  }
  void AddTriangles() {
    AddProduct("textures", formats::RoadNameTrianglesProduct("textures"));
  }
  // Fonts and triangles, and the view near enough for the grid's four
  // streets to get labels, with one frame.
  void ShowLabels() {
    LoadFonts();
    AddTriangles();
    const formats::PointModel low = set_.NodeAt(0, 0, 0);
    const formats::PointModel high = set_.NodeAt(0, 3, 3);
    LookAt((low.x + high.x) / 2.0, (low.y + high.y) / 2.0, 4);
    Frame();
  }
};

TEST_F(NamesGlTest, NoNamesWithoutBothFonts) {
  ASSERT_NE(nullptr, Names());
  proxy::NamesLayerProxy* names = Names()->proxy();
  EXPECT_EQ(kErrFontNotFound, names->Update());
  // The first font alone.
  EXPECT_EQ("1,S,kErrNone [kErrNone,kErrFontInvalid,kErrFontInvalid]\n",
            Ask(std::string("1,Environment.LoadFonts [\"") + kDejaVu + "\",\"" + dir_ + "/none.ttf\",\"" + dir_ +
                "/none.ttf\"]"));
  EXPECT_EQ(kErrFontNotFound, names->Update());
  LoadFonts();
  EXPECT_EQ(kErrNone, names->Update());
  // Fonts without the triangle textures: no labels.
  Frame();
  EXPECT_TRUE(names->GetLabels().empty());
}

// Street names are chosen, measured and drawn on the map view's task
// thread: while a gate holds it, a frame after the camera moved attaches no
// label; once the pass has run, its labels come.
TEST_F(NamesGlTest, LabelsAreMadeOnTheTaskThread) {
  AddTriangles();
  Frame();
  proxy::NamesLayerProxy* names = Names()->proxy();
  ASSERT_TRUE(names->GetLabels().empty());
  proxy::MapProxyST* view = map_->GetProxy();
  {
    proxy::testing::TaskThreadGate gate;
    gate.Close(view);
    LoadFonts();
    const formats::PointModel low = set_.NodeAt(0, 0, 0);
    const formats::PointModel high = set_.NodeAt(0, 3, 3);
    const double target[3] = {(low.x + high.x) / 2.0, (low.y + high.y) / 2.0, 4};
    ASSERT_EQ(kErrNone, view->SetupPositionAnimation(0, target, 0));
    const uint64_t posted = names->GetPostedPassCount();
    FrameOnce();
    FrameOnce();
    EXPECT_EQ(posted + 1, names->GetPostedPassCount());
    EXPECT_FALSE(names->IsBackgroundIdle());
    EXPECT_TRUE(names->GetLabels().empty());
    gate.Open();
  }
  Frame();
  EXPECT_FALSE(names->GetLabels().empty());
  EXPECT_GT(names->GetCountedNames(), 0u);
}

TEST_F(NamesGlTest, LabelsKeepApartAndGoWithTheGraphics) {
  ShowLabels();
  SavePng("names.png");
  proxy::NamesLayerProxy* names = Names()->proxy();
  std::vector<const proxy::NamesLayerProxy::Label*> shown;
  for (const proxy::NamesLayerProxy::Label* label : names->GetLabels()) {
    if (label->shown) shown.push_back(label);
  }
  ASSERT_GE(shown.size(), 4u);
  const float spacing = names->Points(100);
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const math::Aabb2D<float>& a = shown[i]->box;
      const math::Aabb2D<float>& b = shown[j]->box;
      // Apart by at least the gap their names ask for.
      const float gap = shown[i]->nameKey == shown[j]->nameKey ? spacing : 0;
      const bool apart = b.maxX + gap <= a.minX + 0.01f || a.maxX + gap <= b.minX + 0.01f ||
                         b.maxY + gap <= a.minY + 0.01f || a.maxY + gap <= b.minY + 0.01f;
      EXPECT_TRUE(apart) << i << " " << j;
    }
  }
  EXPECT_GT(names->GetCountedNames(), 0u);
  // Graphics go: every label and every count with them.
  ASSERT_EQ(1, QeldReleaseGraphics());
  EXPECT_TRUE(names->GetLabels().empty());
  EXPECT_EQ(0u, names->GetCountedNames());
  EXPECT_FALSE(names->HasLabelsCamera());
  // With the graphics back, a new screen camera shows the labels again.
  ASSERT_EQ(1, QeldInitGraphics());
  EXPECT_TRUE(names->HasLabelsCamera());
  Frame();
  EXPECT_TRUE(std::any_of(names->GetLabels().begin(), names->GetLabels().end(),
                          [](const proxy::NamesLayerProxy::Label* label) { return label->shown; }));
}

// The triangle is drawn pixel for pixel into each label: its texture is
// clamped at the edges and sampled without filtering.
TEST_F(NamesGlTest, TheTriangleTexturesAreClampedAndUnfiltered) {
  ShowLabels();
  ASSERT_FALSE(Names()->proxy()->GetLabels().empty());
  for (uint32_t c = 0; c < proxy::NamesLayerProxy::kClassCount; ++c) {
    const graphics::scene::Texture* triangle = Names()->proxy()->GetTriangleTexture(c);
    ASSERT_NE(nullptr, triangle) << c;
    EXPECT_EQ(graphics::scene::kWrapClampToEdge, triangle->wrap_s) << c;
    EXPECT_EQ(graphics::scene::kWrapClampToEdge, triangle->wrap_t) << c;
    EXPECT_EQ(graphics::scene::kFilterNearest, triangle->mag_filter) << c;
    EXPECT_EQ(graphics::scene::kFilterNearest, triangle->min_filter) << c;
  }
}

// With their channels on, the layer traces each label it places (its name and
// name id), every change of a name's count of shown labels (as the count
// reached), and the time each leaf's labelling took.
TEST_F(NamesGlTest, LabellingIsTraced) {
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  const char* channels = "StreetName,NamesLayerProxy,names_layer_proxy";
  trace->RegisterTokens(channels);
  platform::android::LogCapture capture;
  ShowLabels();
  const int released = QeldReleaseGraphics();
  trace->UnregisterTokens(channels);
  ASSERT_EQ(1, released);
  // Each placed label: its street's name and name id.
  std::map<uint32_t, std::string> streets;
  for (uint32_t street = 1; street <= 4; ++street) {
    streets[street] = set_.StreetName(testkit::MapSetBuilder::kP, street);
  }
  const std::vector<std::string> loading = capture.TraceMessages("StreetName");
  ASSERT_FALSE(loading.empty());
  std::vector<uint32_t> placed;
  for (const std::string& line : loading) {
    char text[64] = {};
    uint32_t id = 0;
    ASSERT_EQ(2, std::sscanf(line.c_str(), "Loading [%63[^]]] with id [%u]", text, &id)) << line;
    EXPECT_EQ("Loading [" + streets[id] + "] with id [" + std::to_string(id) + "]", line);
    placed.push_back(id);
  }
  // The counts go up with each label, in the order of the labels, and down
  // to none as the graphics go.
  std::map<uint64_t, uint32_t> counts;
  std::vector<uint32_t> increments;
  for (const std::string& line : capture.TraceMessages("NamesLayerProxy")) {
    const bool up = line.compare(0, 9, "Increment") == 0;
    const std::string head = up ? "IncrementNameIdCount for " : "DecrementNameIdCount for ";
    unsigned long long key = 0;
    uint32_t count = 0;
    ASSERT_EQ(2, std::sscanf(line.c_str() + std::min(head.size(), line.size()), "%llu with count %u", &key, &count))
        << line;
    EXPECT_EQ(head + std::to_string(key) + " with count " + std::to_string(count) + "= ", line);
    EXPECT_EQ(1u, key >> 48) << line;  // the map's product id
    if (up) {
      increments.push_back(static_cast<uint32_t>(key));
      EXPECT_EQ(++counts[key], count) << line;
    } else {
      EXPECT_EQ(--counts[key], count) << line;
    }
  }
  EXPECT_EQ(placed, increments);
  for (const auto& entry : counts) EXPECT_EQ(0u, entry.second) << entry.first;
  // One time per leaf labelled.
  const std::vector<std::string> times = capture.TraceMessages("names_layer_proxy");
  ASSERT_FALSE(times.empty());
  for (const std::string& line : times) {
    int ms = -1;
    ASSERT_EQ(1, std::sscanf(line.c_str(), "Labelling took = %d ms", &ms)) << line;
    EXPECT_EQ("Labelling took = " + std::to_string(ms) + " ms", line);
    EXPECT_GE(ms, 0);
  }
}

// A new label is transparent when it first shows and takes its full colour
// over half a second of the animators' clock.
TEST_F(NamesGlTest, NewLabelsFadeInOverHalfASecond) {
  ShowLabels();
  proxy::NamesLayerProxy* names = Names()->proxy();
  ASSERT_FALSE(names->GetLabels().empty());
  const proxy::NamesLayerProxy::Label* label = names->GetLabels().front();
  const auto alpha = [label] { return static_cast<int>(label->GetGeometryInstance()->GetColor().alpha); };
  EXPECT_EQ(0, alpha());
  animator_clock_.Advance(250000);
  Frame();
  ASSERT_FALSE(names->GetLabels().empty());
  ASSERT_EQ(label, names->GetLabels().front());
  EXPECT_NEAR(128, alpha(), 2);
  animator_clock_.Advance(250000);
  Frame();
  ASSERT_EQ(label, names->GetLabels().front());
  EXPECT_EQ(255, alpha());
}

// Each road-map leaf of the view has one leaf node, kept while its leaf
// stays in view and dropped when it leaves; a leaf coming into view gets a
// new node after those already held. The streets labelled are those of the
// nodes' leaves, and the nodes of a map go with its product.
TEST_F(NamesGlTest, LeafNodesFollowTheView) {
  using testkit::MapSetBuilder;
  AddProduct("roads_f", set_.Map(MapSetBuilder::kF).Product());
  ShowLabels();
  proxy::NamesLayerProxy* names = Names()->proxy();
  using Node = proxy::NamesLayerProxy::LeafNode;
  // The map of every node, in list order, and the maps of the labels shown.
  const auto node_maps = [names] {
    std::vector<uint16_t> maps;
    for (const Node* node : names->GetLeafNodes()) maps.push_back(node->GetCell().layer->GetMapId());
    return maps;
  };
  const auto labelled_maps = [names] {
    std::set<uint16_t> maps;
    for (const proxy::NamesLayerProxy::Label* label : names->GetLabels()) {
      if (label->shown) maps.insert(static_cast<uint16_t>(label->nameKey >> 48));
    }
    return maps;
  };
  ASSERT_EQ(1u, names->GetLeafNodes().size());
  const Node* p_node = names->GetLeafNodes().front();
  const uint16_t p = p_node->GetCell().layer->GetMapId();
  EXPECT_TRUE(p_node->IsVisible());
  EXPECT_EQ(std::set<uint16_t>{p}, labelled_maps());
  // The middle of the two maps' grids, and of F's grid.
  const formats::PointModel p_low = set_.NodeAt(MapSetBuilder::kP, 0, 0);
  const formats::PointModel p_high = set_.NodeAt(MapSetBuilder::kP, 3, 3);
  const formats::PointModel f_low = set_.NodeAt(MapSetBuilder::kF, 0, 0);
  const formats::PointModel f_high = set_.NodeAt(MapSetBuilder::kF, 3, 3);
  const double p_x = (p_low.x + p_high.x) / 2.0;
  const double p_y = (p_low.y + p_high.y) / 2.0;
  const double f_x = (f_low.x + f_high.x) / 2.0;
  const double f_y = (f_low.y + f_high.y) / 2.0;
  // Both grids in view, at a distance that still labels them.
  const double both = std::max(4.0, (f_x - p_x) * 1.2 / (kWidth * UnitsPerPixel() / 4));

  // A pan within P: the same node. Both maps: P's node first, kept, F's
  // after it. F alone: F's node kept, P's gone. P again: a new node.
  LookAt(p_x + kSpacing / 2.0, p_y, 4);
  ASSERT_EQ(std::vector<uint16_t>{p}, node_maps());
  EXPECT_EQ(p_node, names->GetLeafNodes().front());
  LookAt((p_x + f_x) / 2, (p_y + f_y) / 2, both);
  ASSERT_EQ(2u, names->GetLeafNodes().size());
  EXPECT_EQ(p_node, names->GetLeafNodes()[0]);
  const Node* f_node = names->GetLeafNodes()[1];
  const uint16_t f = f_node->GetCell().layer->GetMapId();
  ASSERT_NE(p, f);
  LookAt(f_x, f_y, 4);
  ASSERT_EQ(std::vector<uint16_t>{f}, node_maps());
  EXPECT_EQ(f_node, names->GetLeafNodes().front());
  EXPECT_EQ(std::set<uint16_t>{f}, labelled_maps());
  LookAt(p_x, p_y, 4);
  ASSERT_EQ(std::vector<uint16_t>{p}, node_maps());
  // Above every class's altitude limit no leaf is wanted.
  LookAt(p_x, p_y, 1000);
  EXPECT_TRUE(names->GetLeafNodes().empty());

  // F's product goes while F is in view: its node and its labels with it.
  LookAt(f_x, f_y, 4);
  ASSERT_EQ(std::vector<uint16_t>{f}, node_maps());
  std::string reply = Ask("3,ProductRegistry.RemoveProducts [\"roads_f\"]");
  Frame();
  reply += Drain();
  EXPECT_EQ("3,S,kErrNone  [kErrNone]\n", reply);
  EXPECT_TRUE(names->GetLeafNodes().empty());
  EXPECT_TRUE(labelled_maps().empty());
}

// The names layer reads the map view's display settings: a resolution the
// view takes is the names' at once, and the labels of the next pass are
// measured at it.
TEST_F(NamesGlTest, TheViewsResolutionReachesStreetNames) {
  ShowLabels();
  proxy::NamesLayerProxy* names = Names()->proxy();
  // The widest label: its text's width.
  const auto widest = [names] {
    float width = 0;
    for (const proxy::NamesLayerProxy::Label* label : names->GetLabels()) width = std::max(width, label->width);
    return width;
  };
  const float at_72 = widest();
  ASSERT_GT(at_72, 0);
  EXPECT_EQ(100.0f, names->Points(100));
  ASSERT_EQ(kErrNone, map_->GetProxy()->SetDpi(144));
  EXPECT_EQ(200.0f, names->Points(100));
  EXPECT_EQ(&names->GetDisplayScheme(), map_->GetProxy()->GetDisplaySettings());
  // The map view tells its layers (answered in the frame).
  std::string reply = Ask("4,Map.SetDpi 144");
  Frame();
  reply += Drain();
  EXPECT_EQ("4,S,kErrNone\n", reply);
  ASSERT_FALSE(names->GetLabels().empty());
  EXPECT_GT(widest(), 1.7f * at_72);
}

// Route numbers on shields: street 1 on a plain shield (red, blue border,
// white number), street 2 on a graphic whose text box is far narrower than
// its number, street 3 on a graphic whose text box has no width, street 4 an
// ordinary name.
class ShieldsGlTest : public NamesGlTest {
 protected:
  void SetUp() override {
    set_.SetRouteNumber(1, 0);
    set_.SetRouteNumber(2, 1);
    set_.SetRouteNumber(3, 2);
    NamesGlTest::SetUp();
  }
  static testkit::VectorGraphic Graphic(const char* text_box) {
    testkit::VectorGraphic graphic;
    std::string error;
    EXPECT_TRUE(testkit::ConvertSvgToVectorGraphic(
        std::string("<svg width=\"40\" height=\"20\"><rect x=\"0\" y=\"0\" width=\"40\" height=\"20\" "
                    "fill=\"#00ff00\"/>") +
            text_box + "</svg>",
        &graphic, &error))
        << error;
    return graphic;
  }
  void AddShields() {
    testkit::ShieldLibBuilder shields;
    shields.Shield(0xFF0000FF, 0xFFFFFFFF, 0x0000FFFF);
    shields.ShieldWithGraphic(0x000000FF, 0xFFFFFFFF, 0x000000FF,
                              Graphic("<rect id=\"TEXTBOX\" x=\"15\" y=\"5\" width=\"10\" height=\"10\"/>"));
    shields.ShieldWithGraphic(0x000000FF, 0xFFFFFFFF, 0x000000FF,
                              Graphic("<rect id=\"TEXTBOX\" x=\"15\" y=\"5\" width=\"0\" height=\"10\"/>"));
    AddProduct("shields", shields.Product("shields"));
    // Products reach the layers on the next frame.
    Frame();
  }
  void ShowGrid() {
    const formats::PointModel low = set_.NodeAt(0, 0, 0);
    const formats::PointModel high = set_.NodeAt(0, 3, 3);
    // All four streets in view.
    LookAt((low.x + high.x) / 2.0, (low.y + high.y) / 2.0, 8);
    Frame();
  }
  // The shown labels of street `street` (nearer its row than any other:
  // the streets zigzag about their rows).
  std::vector<const proxy::NamesLayerProxy::Label*> Shown(uint32_t street) {
    std::vector<const proxy::NamesLayerProxy::Label*> found;
    const int32_t y = set_.NodeAt(0, 0, street - 1).y;
    for (const proxy::NamesLayerProxy::Label* label : Names()->proxy()->GetLabels()) {
      if (label->shown && std::abs(label->y - y) < kSpacing / 2) found.push_back(label);
    }
    return found;
  }
  // How many pixels inside the label's drawn box (its edge left out) pass
  // `test`; `total` gets how many there are.
  template <typename Test>
  int CountInside(const proxy::NamesLayerProxy::Label& label, const Test& test, int* total) {
    const int x0 = static_cast<int>(std::trunc(label.box.minX));
    const int y0 = static_cast<int>(std::trunc(label.box.minY));
    int count = 0;
    *total = 0;
    for (int y = y0 + 1; y < y0 + static_cast<int>(label.height) - 1; ++y) {
      for (int x = x0 + 1; x < x0 + static_cast<int>(label.width) - 1; ++x) {
        ++*total;
        if (test(Pixel(x, y))) ++count;
      }
    }
    return count;
  }
  int CountNear(const proxy::NamesLayerProxy::Label& label, const Color& colour, int* total) {
    return CountInside(label, [&](const std::vector<uint8_t>& p) { return Near(p, colour, 8); }, total);
  }
};

TEST_F(ShieldsGlTest, RouteNumbersGoOnTheirShields) {
  LoadFonts();
  AddTriangles();
  AddShields();
  ASSERT_TRUE(Names()->proxy()->HasShieldLibrary());
  ShowGrid();
  // Past the labels' fade-in.
  animator_clock_.Advance(500000);
  Frame();
  SavePng("shields.png");
  const Color red{255, 0, 0, 255};
  const Color blue{0, 0, 255, 255};
  const Color green{0, 255, 0, 255};

  // The plain shield: its fill inside, its border on the left edge, the
  // number in white, centred on the label point.
  const auto plain = Shown(1);
  ASSERT_FALSE(plain.empty());
  for (const auto* label : plain) {
    EXPECT_TRUE(label->centred);
    // Inside, the red fill and the white number over it, antialiased: full
    // red, green and blue alike. Nothing else shows through.
    int total = 0;
    EXPECT_GT(CountNear(*label, red, &total), 0);
    const int fill_or_number = CountInside(
        *label, [](const std::vector<uint8_t>& p) { return p[0] >= 247 && std::abs(p[1] - p[2]) <= 8; }, &total);
    EXPECT_EQ(fill_or_number, total);
    // The number: small antialiased glyphs, so only nearly white.
    int drawn = 0;
    for (int y = static_cast<int>(label->box.minY); y < static_cast<int>(label->box.maxY); ++y) {
      for (int x = static_cast<int>(label->box.minX); x < static_cast<int>(label->box.maxX); ++x) {
        const std::vector<uint8_t> p = Pixel(x, y);
        if (p[1] > 150 && p[2] > 150) ++drawn;
      }
    }
    EXPECT_GT(drawn, 0);
    const int x0 = static_cast<int>(std::trunc(label->box.minX));
    const int y0 = static_cast<int>(std::trunc(label->box.minY));
    for (int y = y0 + 1; y < y0 + static_cast<int>(label->height) - 1; ++y) {
      EXPECT_TRUE(Near(Pixel(x0, y), blue, 8)) << y;
    }
    int32_t px = 0;
    int32_t py = 0;
    ASSERT_TRUE(Project(label->x, label->y, &px, &py));
    EXPECT_NEAR((label->box.minX + label->box.maxX) / 2, px, 1.0);
    EXPECT_NEAR((label->box.minY + label->box.maxY) / 2, py, 1.0);
  }

  // The graphic of 40 x 20 whose text box is a quarter of its width: the
  // long number widens it well past its own aspect; the graphic fills it.
  const auto widened = Shown(2);
  ASSERT_FALSE(widened.empty());
  for (const auto* label : widened) {
    EXPECT_TRUE(label->centred);
    EXPECT_GT(label->width / label->height, 4.0f);
    int total = 0;
    const int filled = CountNear(*label, green, &total);
    EXPECT_GT(filled, total / 2);
  }

  // A text box without width: that number is not labelled.
  EXPECT_TRUE(Shown(3).empty());
  // An ordinary name stays a name.
  const auto named = Shown(4);
  ASSERT_FALSE(named.empty());
  for (const auto* label : named) EXPECT_FALSE(label->centred);
}

TEST_F(ShieldsGlTest, NoShieldsWithoutTheLibraryOrWhenTheFontIsTooLarge) {
  LoadFonts();
  AddTriangles();
  ShowGrid();
  // Without a library route numbers are left out; names are not.
  EXPECT_TRUE(Shown(1).empty());
  EXPECT_TRUE(Shown(2).empty());
  EXPECT_FALSE(Shown(4).empty());

  AddShields();
  ShowGrid();
  EXPECT_FALSE(Shown(1).empty());

  // A resolution at which the shield font reaches 256 px: every label is
  // skipped, nothing aborts.
  ASSERT_EQ(kErrNone, map_->GetProxy()->SetDpi(4000));
  ShowGrid();
  EXPECT_TRUE(Shown(1).empty());
  EXPECT_TRUE(Shown(2).empty());
  ASSERT_EQ(kErrNone, map_->GetProxy()->SetDpi(72));
  ShowGrid();
  EXPECT_FALSE(Shown(1).empty());

  // The library goes with its product.
  // Answered once the map view has let go of it, on the GL thread.
  std::string reply = Ask("3,ProductRegistry.RemoveProducts [\"shields\"]");
  Frame();
  reply += Drain();
  EXPECT_EQ("3,S,kErrNone  [kErrNone]\n", reply);
  EXPECT_FALSE(Names()->proxy()->HasShieldLibrary());
}


// Street names together with the layers they share the screen with: the
// names layer and the points-of-interest layer of one map view, each
// settled on the handshake of its pass (the idle flag), never on time.
class LabelsTogetherGlTest : public NamesGlTest {
 protected:
  static constexpr uint32_t kFood = 1;
  static constexpr uint32_t kCafe = 2;

  proxy::PoisLayerProxy* Pois() const { return map_->GetPoisLayer()->proxy(); }

  // Frames until the names and POI layers are idle and what they show
  // stayed the same over three frames.
  void Settle() {
    std::vector<const void*> last;
    int quiet = 0;
    for (int i = 0; i < 200 && quiet < 3; ++i) {
      Frame();
      for (proxy::BaseLayerProxy* layer : {static_cast<proxy::BaseLayerProxy*>(Names()->proxy()),
                                           static_cast<proxy::BaseLayerProxy*>(Pois())}) {
        while (!layer->IsBackgroundIdle()) std::this_thread::yield();
      }
      std::vector<const void*> shown;
      for (const proxy::NamesLayerProxy::Label* label : Names()->proxy()->GetLabels()) {
        if (label->shown) shown.push_back(label);
      }
      for (const proxy::PoisLayerProxy::Icon* icon : Pois()->GetIcons()) {
        if (icon->visible) shown.push_back(icon);
      }
      quiet = shown == last ? quiet + 1 : 0;
      last = shown;
    }
    ASSERT_EQ(3, quiet) << "the labels did not settle";
  }

  // A cafe (main category food) with a 20-pixel map icon at (x, y).
  void AddCafe(int32_t x, int32_t y) {
    formats::PoiResourcesBuilder resources;
    resources.Category(0, 1, 0, "food.png", "food_map.png");
    resources.Category(kFood, 1, 1, "cafe.png", "cafe_map.png");
    std::vector<uint8_t> samples;
    for (int i = 0; i < 20 * 20; ++i) samples.insert(samples.end(), {255, 0, 255, 255});
    resources.Icon("map", 20, "cafe_map.png",
                   testkit::PngWriter(20, 20, testkit::PngWriter::kRgba, 8).SetSamples(samples).Build());
    // The search engine takes the product too, and wants its address formats.
    formats::AddressFormatsWriter formats;
    formats.Format(620, "por", "{ST}$");
    AddProduct("poi_resources", resources.Formats(formats).Product("poi resources"));
    constexpr int32_t kCell = 1 << 16;
    formats::PoiProductBuilder pois(kCell, kCell, 0, 0, 1, 1);
    uint16_t mask = 0;
    const std::vector<uint8_t> data = formats::PoiLeafData({{1, kCafe, x, y}}, &mask);
    pois.Header(1, 0).Leaf(0, 0, "", 1, mask, data);
    formats::BitOStream loi;
    formats::CodeWriter(&loi).U32(0).U16(mask);
    pois.Entry("loi", loi.Bytes());
    AddProduct("pois", pois.Product("pois"));
    ASSERT_EQ(kErrNone, Pois()->SetCategoryVisibility(kFood, true));
  }

  // The shown labels and visible icons.
  std::vector<const proxy::NamesLayerProxy::Label*> ShownLabels() {
    std::vector<const proxy::NamesLayerProxy::Label*> out;
    for (const proxy::NamesLayerProxy::Label* label : Names()->proxy()->GetLabels()) {
      if (label->shown) out.push_back(label);
    }
    return out;
  }
  std::vector<const proxy::PoisLayerProxy::Icon*> VisibleIcons() const {
    std::vector<const proxy::PoisLayerProxy::Icon*> out;
    for (const proxy::PoisLayerProxy::Icon* icon : Pois()->GetIcons()) {
      if (icon->visible) out.push_back(icon);
    }
    return out;
  }
};

// A POI under a street name: its icon and the name would overlap, so only
// one of them is drawn. With the names gone the icon shows: it was the
// name that kept it off.
TEST_F(LabelsTogetherGlTest, AnIconAndAStreetNameThatWouldOverlapDrawOnlyOne) {
  ShowLabels();
  Settle();
  const std::vector<const proxy::NamesLayerProxy::Label*> before = ShownLabels();
  ASSERT_FALSE(before.empty());
  const proxy::NamesLayerProxy::Label* name = before.front();
  const int32_t x = name->x;
  const int32_t y = name->y;
  AddCafe(x, y);
  Settle();
  animator_clock_.Advance(1000000);
  Frame();
  SavePng("icon_and_name.png");
  // The icon's box and the name's box at the same point meet.
  const auto name_there = [x, y](const proxy::NamesLayerProxy::Label* label) {
    return label->x == x && label->y == y;
  };
  const std::vector<const proxy::NamesLayerProxy::Label*> labels = ShownLabels();
  const std::vector<const proxy::PoisLayerProxy::Icon*> icons = VisibleIcons();
  const size_t names_drawn = static_cast<size_t>(std::count_if(labels.begin(), labels.end(), name_there));
  EXPECT_EQ(1u, names_drawn + icons.size());
  for (const proxy::NamesLayerProxy::Label* label : labels) {
    const math::Obb2D<float> box((label->box.minX + label->box.maxX) / 2, (label->box.minY + label->box.maxY) / 2, 1,
                                 0, 0, 1, (label->box.maxX - label->box.minX) / 2,
                                 (label->box.maxY - label->box.minY) / 2);
    for (const proxy::PoisLayerProxy::Icon* icon : icons) {
      EXPECT_FALSE(box.Intersects(icon->box, 0)) << "a name and an icon drawn over each other";
    }
  }

  // Without the names the icon is drawn (at the next pass, which nothing
  // else would ask for with the camera still).
  Names()->SetVisibleDirectly(false);
  Frame();
  Pois()->MarkNeedsUpdate();
  Settle();
  EXPECT_EQ(1u, VisibleIcons().size());
}

// A tilted view (altitude 4.5, tilt 70) over streets that run from the
// foot of the screen to beyond the far plane: every street name drawn
// stands in front of the fog band (nearer than where the fog starts), while
// streets do run through the band.
TEST_F(LabelsTogetherGlTest, ATiltedViewDrawsNoStreetNameInTheFogBand) {
  LoadFonts();
  AddTriangles();
  proxy::MapProxyST* view = map_->GetProxy();
  const auto look_tilted = [&](double x, double y) {
    const float tilts[2] = {70, 70};
    const float altitudes[2] = {0, 60};
    ASSERT_EQ(kErrNone, view->SetPerspectiveSettings(tilts, altitudes, 1));
    ASSERT_EQ(kErrNone, view->SetPerspective3d(true));
    const double target[3] = {x, y, 4.5};
    ASSERT_EQ(kErrNone, view->SetupPositionAnimation(0, target, 0));
    ASSERT_EQ(kErrNone, view->SetupRotationAnimation(0, 0, 70, 0));
    ASSERT_EQ(kErrNone, view->Update());
  };
  // The camera where the fog starts: the view's, its far plane drawn in to
  // the start of the fog band.
  graphics::scene::CameraSceneNode fog_start(10);
  ASSERT_EQ(kErrNone, fog_start.Construct());
  const auto update_fog_start = [&] {
    fog_start.CopyViewFrom(*view->GetCamera());
    proxy::MapProxyST::SetPerspective(&fog_start, 1.0f, view->GetFog()->GetStart());
    ASSERT_EQ(kErrNone, fog_start.UpdateCamera(nullptr));
  };
  const auto in_fog_band = [&](double x, double y) {
    const math::Point2D<int32_t> point{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    return view->GetCamera()->IsVisible(point) && !fog_start.IsVisible(point);
  };

  // Where the ground near the foot of the screen and the farthest ground
  // shown lie, seen from (0, 0): rows from the top, along the middle.
  look_tilted(0, 0);
  update_fog_start();
  ASSERT_LT(view->GetFog()->GetStart(), view->GetFog()->GetEnd());
  double near[3] = {0, 0, 0};
  ASSERT_EQ(kErrNone, view->GetCamera()->ScreenToWorld(kWidth / 2, kHeight * 7 / 8, near));
  double far[3] = {0, 0, 0};
  bool found = false;
  for (int32_t row = 0; row < kHeight && !found; ++row) {
    double ground[3];
    // Rays that miss the ground end on the far plane, above it.
    if (view->GetCamera()->ScreenToWorld(kWidth / 2, row, ground) != kErrNone || std::fabs(ground[2] - 4.5) > 0.01) {
      continue;
    }
    if (!view->GetCamera()->IsVisible(math::Point2D<int32_t>{static_cast<int32_t>(ground[0]),
                                                            static_cast<int32_t>(ground[1])})) {
      continue;
    }
    std::copy(ground, ground + 3, far);
    found = true;
  }
  ASSERT_TRUE(found);
  ASSERT_GT(far[1], near[1]);

  // Sixteen named streets across the view from the near ground on, eight
  // of them before the farthest ground, the others beyond it.
  const int32_t spacing = std::max<int32_t>(8, static_cast<int32_t>((far[1] - near[1]) / 8));
  testkit::MapSetBuilder streets(2, 16, spacing);
  AddProduct("tilted", streets.Map(testkit::MapSetBuilder::kE).Product());
  const formats::PointModel first = streets.NodeAt(testkit::MapSetBuilder::kE, 0, 0);
  const double camera_x = first.x + spacing / 2.0;
  const double camera_y = first.y - near[1];
  look_tilted(camera_x, camera_y);
  update_fog_start();
  int streets_in_band = 0;
  for (uint32_t row = 0; row < 16; ++row) {
    const formats::PointModel node = streets.NodeAt(testkit::MapSetBuilder::kE, 0, row);
    if (in_fog_band(camera_x, node.y)) ++streets_in_band;
  }
  ASSERT_GT(streets_in_band, 0);

  Settle();
  update_fog_start();
  // Past the fade-in, for the picture.
  animator_clock_.Advance(500000);
  Frame();
  SavePng("tilted_names.png");
  const std::vector<const proxy::NamesLayerProxy::Label*> labels = ShownLabels();
  ASSERT_FALSE(labels.empty());
  for (const proxy::NamesLayerProxy::Label* label : labels) {
    EXPECT_TRUE(fog_start.IsVisible(math::Point2D<int32_t>{label->x, label->y}))
        << "a name at " << label->x << "," << label->y << " stands in the fog band";
  }
}


// A street is looked for only in the road leaves of its areas' box: edges
// that name it in a leaf far from its areas are not read, and so not
// highlighted (a walk of every leaf of the map found them too). The
// street's box lies on its first edge in that walk.
TEST_F(RoadLayersGlTest, AStreetIsLookedForInTheLeavesOfItsAreas) {
  formats::SearchContentBuilder content;
  const size_t country = content.Area(formats::SearchContentBuilder::kRoot, "Portugal", false, 620);
  const uint32_t street = content.Street(country, "Rua Augusta");
  const uint32_t area = content.AreaId(country);
  formats::RoadNetworkBuilder net("streets");
  formats::RoadLeafBuilder& near = net.Leaf(10).Box(0, 0, 12, 12);
  const uint32_t a = near.Node(100, 100);
  const uint32_t b = near.Node(400, 100);
  const uint32_t c = near.Node(700, 100);
  near.Edge(EdgeModel::InLeaf(a, b)).Streets({street}).Area(area);
  near.Edge(EdgeModel::InLeaf(b, c)).Streets({street}).Area(area);
  formats::RoadLeafBuilder& far = net.Leaf(11).Box(1 << 16, 1 << 16, 12, 12);
  const uint32_t p = far.Node((1 << 16) + 100, (1 << 16) + 100);
  const uint32_t q = far.Node((1 << 16) + 400, (1 << 16) + 100);
  far.Edge(EdgeModel::InLeaf(p, q)).Streets({street}).Area(area);
  RoadMapBuilder builder = net.Build();
  content.Apply(&builder);
  formats::PostalDictionaryWriter().Apply(&builder);
  AddMap(builder);
  LookAt(400, 100, 8);
  float fx = 0;
  float fy = 0;
  const graphics::scene::CameraSceneNode* camera = map_->GetProxy()->GetCamera();
  ASSERT_TRUE(camera->Project(250, 100, camera->GetContext().z, &fx, &fy));
  std::vector<GeoLayerProxy::PickedRoad> picked;
  ASSERT_EQ(kErrNone, geo_->proxy()->GetPickedRoads(static_cast<int32_t>(fx), static_cast<int32_t>(kHeight - fy),
                                                   &picked));
  ASSERT_EQ(1u, picked.size());
  ASSERT_EQ(street, picked[0].roadId);

  ASSERT_EQ(kErrNone, geo_->proxy()->AddAndHighlightRoad(picked[0]));
  const std::vector<GeoLayerProxy::HighlightedEdge> edges = geo_->proxy()->GetHighlightedEdges();
  ASSERT_EQ(2u, edges.size());
  for (const GeoLayerProxy::HighlightedEdge& edge : edges) EXPECT_EQ(10u, edge.edgeId >> 32);
  math::Aabb2D<int32_t> box;
  ASSERT_EQ(kErrNone, geo_->proxy()->GetRoadBBox(picked[0], &box));
  EXPECT_EQ(math::Aabb2D<int32_t>(249, 99, 251, 101), box);
  // A street the map does not have, and an edge its leaf does not hold.
  GeoLayerProxy::PickedRoad unknown = picked[0];
  unknown.roadId = street + 1;
  EXPECT_NE(kErrNone, geo_->proxy()->GetRoadBBox(unknown, &box));
  GeoLayerProxy::PickedEdge missing;
  missing.mapId = picked[0].mapId;
  missing.edgeId = (uint64_t{10} << 32) | 0xFFFF;
  EXPECT_EQ(kErrNotFound, geo_->proxy()->GetEdgeBBox(missing, &box));
}

}  // namespace
}  // namespace api
}  // namespace libqeld

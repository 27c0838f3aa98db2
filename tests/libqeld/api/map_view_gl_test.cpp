// The map view drawn by the real rendering engine on Mesa llvmpipe through
// the engine's entry points: wrapped operations wait for the next frame,
// the smoke layer's veil blends over the frame in its colour, the store mode
// shows the store map of a test-kit "world" product.
#include <GLES2/gl2.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/graphics/glu_tessellator.h"
#include "libqeld/graphics/scene/geometry_manager.h"
#include "tools/formats/world_map_builder.h"
#include "libqeld/graphics/scene/material_manager.h"
#include "libqeld/qeld.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tools/harness/gl/gl_environment.h"
#include "tests/libqeld/proxy/pass_clock.h"

namespace libqeld {
namespace api {
namespace {

using testing::Ask;
using testing::CollectReply;
using testing::Drain;

class MapViewGlTest : public ::testing::Test {
 protected:
  // Every camera move gets its pass in the frame (the pacing has run out).
  libqeld::proxy::testing::SteppingPassClock pass_clock_;
  static constexpr int kWidth = 48;
  static constexpr int kHeight = 64;

  void SetUp() override {
    ASSERT_EQ("", environment_.Open(kWidth, kHeight));
    char pattern[] = "/tmp/qeld_map_gl_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    Drain();
    ASSERT_EQ(1, QeldInternalInitialize(&CollectReply, nullptr, dir_.c_str(), 32));
  }
  void TearDown() override {
    QeldInternalRelease();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // One frame over a black picture.
  void Frame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    QeldRender();
  }
  void ExpectEverywhere(int red, int green, int blue) {
    for (int y : {0, kHeight / 2, kHeight - 1}) {
      for (int x : {0, kWidth / 2, kWidth - 1}) {
        const std::vector<uint8_t> p = environment_.PixelAt(x, y);
        EXPECT_NEAR(red, p[0], 1) << x << "," << y;
        EXPECT_NEAR(green, p[1], 1) << x << "," << y;
        EXPECT_NEAR(blue, p[2], 1) << x << "," << y;
      }
    }
  }

  harness::GlEnvironment environment_;
  std::string dir_;
};

TEST_F(MapViewGlTest, WrappedOperationsWaitForTheFrameAndTheVeilBlends) {
  ASSERT_EQ(1, QeldInitGraphics());
  // The root answers at once; the new map's graphics come with the frame.
  ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,48,64]"));
  // The veil over a black frame: the world layer's ocean stays out.
  auto* world = dynamic_cast<WorldLayer*>(Qeld::GetInstance()->GetRoot()->FindObject("Map.WorldLayer"));
  ASSERT_NE(nullptr, world);
  world->SetVisibleDirectly(false);
  Frame();
  ExpectEverywhere(0, 0, 0);

  // Redirected: answered by the next frame, in the order sent.
  QeldProcessMessage("2,Map.SmokeLayer.Set {visible:yes}\n");
  QeldProcessMessage("3,Map.Zoom 0.5,None,0\n");
  EXPECT_EQ("", Drain());
  // Direct: at once.
  const std::string position = Ask("4,Map.GetWorldPosition");
  EXPECT_EQ(0u, position.rfind("4,S,kErrNone [C,", 0)) << position;
  Frame();
  EXPECT_EQ("2,S,kErrNone\n3,S,kErrNone\n", Drain());
  ExpectEverywhere(128, 0, 128);

  QeldProcessMessage("5,Map.SmokeLayer.SetSmokeColor #00FF0080\n");
  Frame();
  EXPECT_EQ("5,S,kErrNone\n", Drain());
  ExpectEverywhere(0, 128, 0);
  if (const char* frames = std::getenv("QELD_TEST_FRAMES")) {
    environment_.WritePng(std::string(frames) + "/map_view_veil.png");
  }

  // Hidden: released at the next frame, nothing drawn.
  QeldProcessMessage("6,Map.SmokeLayer.Set {visible:no}\n");
  Frame();
  EXPECT_EQ("6,S,kErrNone\n", Drain());
  Map* map = dynamic_cast<Map*>(Qeld::GetInstance()->GetRoot()->FindObject("Map"));
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(AbstractLayer::kGraphicsReleased, map->GetSmokeLayer()->GetGraphicsState());
  ExpectEverywhere(0, 0, 0);

  // A colour set while hidden shows when the layer comes back.
  QeldProcessMessage("7,Map.SmokeLayer.SetSmokeColor #0000FF\n");
  QeldProcessMessage("8,Map.SmokeLayer.Set {visible:yes}\n");
  Frame();
  EXPECT_EQ("7,S,kErrNone\n8,S,kErrNone\n", Drain());
  ExpectEverywhere(0, 0, 255);

  // Graphics go and come back: the veil is built again.
  ASSERT_EQ(1, QeldReleaseGraphics());
  EXPECT_EQ(AbstractLayer::kGraphicsReleased, map->GetSmokeLayer()->GetGraphicsState());
  EXPECT_EQ("9,S,kErrNone\n", Ask("9,Map.SmokeLayer.SetSmokeColor #FF0000"));
  ASSERT_EQ(1, QeldInitGraphics());
  Frame();
  ExpectEverywhere(255, 0, 0);

  // Destroyed while live: out of the frames at once, its graphics released
  // on the GL thread at the next frame, which answers.
  EXPECT_EQ("", Ask("10,DestroyMap Map"));
  EXPECT_TRUE(Qeld::GetInstance()->GetRoot()->GetMaps().empty());
  Frame();
  EXPECT_EQ("10,S,kErrNone\n", Drain());
  EXPECT_EQ(nullptr, Qeld::GetInstance()->GetRoot()->FindObject("Map"));
  ExpectEverywhere(0, 0, 0);
  ASSERT_EQ(1, QeldReleaseGraphics());
}

// The root's graphics bring up the geometry manager, the material manager
// and the GLU tessellator, and a release of graphics deletes them; the next
// initialisation makes working ones again.
TEST_F(MapViewGlTest, GraphicsManagersLiveWhileGraphicsAreUp) {
  using graphics::GluTessellator;
  using graphics::scene::GeometryManager;
  using graphics::scene::MaterialManager;
  const auto managers = [] {
    return std::vector<bool>{GeometryManager::HasInstance(), MaterialManager::HasInstance(),
                             GluTessellator::HasInstance()};
  };
  EXPECT_EQ(std::vector<bool>(3, false), managers());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(1, QeldInitGraphics());
    EXPECT_EQ(std::vector<bool>(3, true), managers());
    EXPECT_EQ(0u, MaterialManager::GetInstance()->GetCount());
    // Constructed: a second Construct is refused.
    EXPECT_EQ(kErrAlreadyConstructed, GluTessellator::GetInstance()->Construct());
    ASSERT_EQ(1, QeldReleaseGraphics());
    EXPECT_EQ(std::vector<bool>(3, false), managers());
  }
}

TEST_F(MapViewGlTest, StoreModeShowsTheStoreMapOverItsBackground) {
  // One country over a quarter of the world: the cell west of the prime
  // meridian and north of the equator, where the view starts.
  const int32_t kCell = 16777216;
  formats::StoreMapBuilder builder("world", kCell, kCell, -2 * kCell, -2 * kCell, 4, 4);
  const formats::MapPoints square = {{-16000000, 100000}, {-100000, 100000}, {-100000, 16000000}, {-16000000, 16000000}};
  builder.AddPolygon(1, 2, 7, formats::kPolygonFan,
                     formats::TriangulateStar({-8050000, 8050000}, square, formats::kPolygonFan));
  const std::string path = dir_ + "/world.product";
  ASSERT_TRUE(builder.Product().WriteFile(path));
  ASSERT_EQ(1, QeldInitGraphics());
  ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,48,64]"));
  ASSERT_EQ("2,S,kErrNone [kErrNone]\n", Ask("2,ProductRegistry.AddProducts [[\"world\",\"" + path + "\"]]"));
  QeldProcessMessage("3,Map.EnableMode store\n");
  Frame();
  Frame();
  EXPECT_EQ("3,S,kErrNone\n", Drain());
  const auto expect_pixel = [this](int x, int y, int red, int green, int blue) {
    const std::vector<uint8_t> p = environment_.PixelAt(x, y);
    EXPECT_NEAR(red, p[0], 1) << x << "," << y;
    EXPECT_NEAR(green, p[1], 1) << x << "," << y;
    EXPECT_NEAR(blue, p[2], 1) << x << "," << y;
  };
  // A country without a state at alpha 102 over "store_background".
  expect_pixel(kWidth / 2, kHeight / 2, 133, 133, 135);
  expect_pixel(0, 0, 88, 89, 91);
  expect_pixel(kWidth - 1, kHeight - 1, 88, 89, 91);
  QeldProcessMessage("4,Map.Highlight [C7]\n");
  Frame();
  EXPECT_EQ("4,S,kErrNone [kErrNone]\n", Drain());
  expect_pixel(kWidth / 2, kHeight / 2, 200, 200, 200);
  if (const char* frames = std::getenv("QELD_TEST_FRAMES")) {
    environment_.WritePng(std::string(frames) + "/map_view_store.png");
  }
  // The road map again: the store layer goes, nothing of it is drawn; the
  // world layer's ocean (no world map yet) is the frame.
  QeldProcessMessage("5,Map.EnableMode default\n");
  Frame();
  Frame();
  EXPECT_EQ("5,S,kErrNone\n", Drain());
  expect_pixel(kWidth / 2, kHeight / 2, 183, 207, 219);
  expect_pixel(0, 0, 183, 207, 219);
  ASSERT_EQ(1, QeldReleaseGraphics());
}

}  // namespace
}  // namespace api
}  // namespace libqeld

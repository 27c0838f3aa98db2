// The demo's map view frame as the phone shows it, drawn on Mesa llvmpipe
// through the engine's entry points with the very requests kj8host sends
// (tools/kj8host/phone_view): the Andorra road map at the demo's place on a
// 480 x 800 screen of the phone's dpi. Street names must be readable there:
// every name shown has a text box at least 10 pixels high, and the name's
// letters drawn in the frame reach over that height. The land under the
// roads is the day scheme's land colour, not its sea.
#include <GLES2/gl2.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/proxy/names_layer_proxy.h"
#include "libqeld/qeld.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tools/kj8host/phone_view.h"
#include "tools/harness/gl/gl_environment.h"
#include "tests/libqeld/graphics/scene/animator_clock_fixture.h"
#include "tests/libqeld/proxy/pass_clock.h"

namespace libqeld {
namespace api {
namespace {

using testing::CollectReply;
using testing::Drain;

// The place of the demo's map view frame (kj8host): Andorra la Vella.
constexpr double kLongitude = 1.5218;
constexpr double kLatitude = 42.5075;
// Height of the road-name triangle under each name (the textures product
// the phone view writes).
constexpr int kTriangleHeight = 4;
constexpr int kMinimumTextHeight = 10;

class PhoneFrameGlTest : public ::testing::Test {
 protected:
  // Every camera move gets its pass in the frame (the pacing has run out).
  libqeld::proxy::testing::SteppingPassClock pass_clock_;
  // Fades are stepped, never waited for.
  graphics::scene::testing::ManualAnimatorClock animator_clock_;
  static constexpr int kWidth = kj8host::kPhoneWidth;
  static constexpr int kHeight = kj8host::kPhoneHeight;

  void SetUp() override {
    ASSERT_EQ("", environment_.Open(kWidth, kHeight));
    char pattern[] = "/tmp/qeld_phone_gl_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    Drain();
    ASSERT_EQ(1, QeldInternalInitialize(&CollectReply, nullptr, dir_.c_str(), 64));
    ASSERT_EQ(1, QeldInitGraphics());
  }
  void TearDown() override {
    QeldReleaseGraphics();
    QeldInternalRelease();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  void Frame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    QeldRender();
  }
  proxy::NamesLayerProxy* Names() const {
    auto* layer = dynamic_cast<NamesLayer*>(Qeld::GetInstance()->GetRoot()->FindObject("Map.NamesLayer"));
    return layer != nullptr ? layer->proxy() : nullptr;
  }
  // Frames until the names layer is idle with names placed and no pass
  // started by the last frames.
  void Settle() {
    uint32_t passes = ~0u;
    int quiet = 0;
    for (int i = 0; i < 3000 && quiet < 3; ++i) {
      Frame();
      proxy::NamesLayerProxy* names = Names();
      ASSERT_NE(nullptr, names);
      const bool idle = names->IsBackgroundIdle();
      quiet = idle && names->GetPassCount() == passes && !names->GetLabels().empty() ? quiet + 1 : 0;
      passes = names->GetPassCount();
      if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(3, quiet) << "the names did not settle";
  }

  harness::GlEnvironment environment_;
  std::string dir_;
};

TEST_F(PhoneFrameGlTest, StreetNamesAreReadableOnLand) {
  kj8host::PhoneView phone;
  phone.road_map = ANDORRA_VIEW_MAP;
  phone.data_dir = dir_;
  phone.lon = kLongitude;
  phone.lat = kLatitude;
  phone.fonts = kj8host::PhoneFonts();
  if (phone.fonts.empty()) GTEST_SKIP() << "the DejaVu and Liberation fonts are not installed";
  const std::vector<std::string> requests = kj8host::PhoneViewRequests(phone);
  ASSERT_FALSE(requests.empty());
  for (const std::string& request : requests) {
    QeldProcessMessage((request + "\n").c_str());
    Frame();
    const std::string answer = Drain();
    EXPECT_NE(std::string::npos, answer.find(",S,kErrNone")) << request << " -> " << answer;
    EXPECT_EQ(std::string::npos, answer.find("[kErr", answer.find("[kErrNone") + 1)) << answer;
  }
  Map* map = dynamic_cast<Map*>(Qeld::GetInstance()->GetRoot()->FindObject("Map"));
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(kj8host::kPhoneDpi, map->GetProxy()->GetDpi());
  EXPECT_EQ(13.0f, map->GetProxy()->GetCamera()->GetContext().scale[1]);
  Settle();
  // Past the labels' fade-in.
  animator_clock_.Advance(500000);
  Frame();
  if (const char* frames = std::getenv("QELD_TEST_FRAMES")) {
    environment_.WritePng(std::string(frames) + "/phone_map_view.png");
  }
  const std::vector<uint8_t> pixels = environment_.ReadPixels();
  const auto pixel = [&pixels](int x, int y) {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
    return std::vector<int>{p[0], p[1], p[2]};
  };

  const map::ColorScheme* scheme = map->GetProxy()->GetColorScheme();
  int shown = 0;
  for (const proxy::NamesLayerProxy::Label* label : Names()->GetLabels()) {
    if (!label->shown || label->centred) continue;
    ++shown;
    SCOPED_TRACE(label->nameKey);
    // The text box: the label's box above the triangle.
    const int text_height = static_cast<int>(label->height) - kTriangleHeight;
    EXPECT_GE(text_height, kMinimumTextHeight);
    // The name's letters in the frame: the rows of the text box that hold
    // the class's text colour.
    const graphics::Color ink =
        scheme->GetPrimary(map::ColorScheme::kRoadName, static_cast<int32_t>(label->displayClass));
    const int x0 = std::max(0, static_cast<int>(label->box.minX));
    const int x1 = std::min(kWidth - 1, static_cast<int>(label->box.maxX));
    const int y0 = std::max(0, static_cast<int>(label->box.minY) + kTriangleHeight);
    const int y1 = std::min(kHeight - 1, static_cast<int>(label->box.maxY));
    int lowest = kHeight;
    int highest = -1;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const std::vector<int> p = pixel(x, y);
        if (std::abs(p[0] - ink.red) + std::abs(p[1] - ink.green) + std::abs(p[2] - ink.blue) > 60) continue;
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
      }
    }
    ASSERT_GE(highest, 0) << "no letters drawn";
    // The names start with a capital: the letters drawn span the height too.
    EXPECT_GE(highest - lowest + 1, kMinimumTextHeight);
  }
  EXPECT_GE(shown, 3) << "street names are shown";

  // Land, not sea, where no road is: the corners show the day scheme's land
  // colour (roads may cross one of them, not all four).
  const graphics::Color land = scheme->GetPrimary(map::ColorScheme::kPolygonGeometry, 1);
  int land_corners = 0;
  for (int y : {2, kHeight - 3}) {
    for (int x : {2, kWidth - 3}) {
      const std::vector<int> p = pixel(x, y);
      land_corners += p == std::vector<int>{land.red, land.green, land.blue} ? 1 : 0;
    }
  }
  EXPECT_GE(land_corners, 2);
}

}  // namespace
}  // namespace api
}  // namespace libqeld

// The settlements layer on Mesa llvmpipe over the test kit's town (Lisboa,
// class 2, and Bairro Alto, class 5), with DejaVu Sans as the first font and
// class symbols from a textures product: the class tables, labels placed
// class by class without overlaps, and what takes them away.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/map/map_file.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/settlements_layer_proxy.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tools/formats/pvr_writer.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace proxy {
namespace {

using testing::HeldProducts;
using graphics::scene::TextureManager;
using testing::Now;
using graphics::text::FontServer;

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class SettlementsLayerProxyTest : public testing::ContentLayerFixture<SettlementsLayerProxy> {
 protected:
  void ReleaseServices() override {
    TextureManager::DestroyInstance();
    for (products::File* file : textures_.held) file->Release();
    FontServer::DestroyInstance();
  }

  // Fonts, symbols (8 x 8, one value per prefix; the night ones darker;
  // without `all_symbols` no day symbol of the other settlements) and the
  // town; graphics up when every symbol is there.
  void Populate(bool all_symbols = true) {
    ASSERT_EQ(kErrNone, FontServer::GetInstance()->Construct());
    ASSERT_EQ(kErrNone, FontServer::GetInstance()->LoadFont(0, kDejaVuSans));
    ASSERT_EQ(kErrNone, FontServer::GetInstance()->LoadFont(1, kDejaVuSans));
    const std::string defaults =
        std::string("1,Map.SetTextureResources {st_capital_day:[\"c.pvr\",[0,0,8,8,0,0]],"
                    "st_municipality_day:[\"m.pvr\",[0,0,8,8,0,0]],") +
        (all_symbols ? "st_others_day:[\"o.pvr\",[0,0,8,8,0,0]]," : "") +
        "st_capital_night:[\"cn.pvr\",[0,0,8,8,0,0]],st_municipality_night:[\"mn.pvr\",[0,0,8,8,0,0]],"
        "st_others_night:[\"on.pvr\",[0,0,8,8,0,0]]}";
    const formats::ProductBuilder symbols = formats::TexturesProduct(
        "textures", defaults.c_str(),
        {{"c.pvr", formats::SolidRgbaImage(8, 8, 200)},
         {"m.pvr", formats::SolidRgbaImage(8, 8, 150)},
         {"o.pvr", formats::SolidRgbaImage(8, 8, 100)},
         {"cn.pvr", formats::SolidRgbaImage(8, 8, 60)},
         {"mn.pvr", formats::SolidRgbaImage(8, 8, 50)},
         {"on.pvr", formats::SolidRgbaImage(8, 8, 40)}});
    products::File* textures = CreateOk(Write(symbols, "textures.epa"), 10);
    ASSERT_NE(nullptr, textures);
    textures_.held.push_back(textures);
    ASSERT_EQ(kErrNone, TextureManager::GetInstance()->Construct(&textures_));
    testkit::TownScenario town;
    ASSERT_NE(nullptr, AddProduct(town.Build().Product(), 1));
    // The label class the map view's settlements layer gives its proxy.
    layer_->SetLayerType(4);
    if (all_symbols) {
      ASSERT_EQ(kErrNone, layer_->InitGraphics());
    }
  }

  std::vector<std::string> PlacedNames() const {
    std::vector<std::string> names;
    for (const SettlementsLayerProxy::Label* label : layer_->GetPlacedLabels()) {
      names.push_back(label->name.GetText());
    }
    return names;
  }

  testing::HeldProducts textures_;
};

TEST_F(SettlementsLayerProxyTest, ClassesShownByAltitude) {
  struct Case {
    float altitude;
    std::vector<uint32_t> classes;
  };
  const std::vector<Case> cases = {
      {300, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {9000, {1, 2, 3, 4, 5, 6, 7, 8, 10}},
      {12000, {1, 2, 3, 4, 5, 6, 7, 8}},
      {40000, {1, 2, 3, 4, 5, 6, 7}},
      {40001, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> shown;
    for (uint32_t k = 0; k <= 13; ++k) {
      if (layer_->IsClassVisible(k, c.altitude)) shown.push_back(k);
    }
    EXPECT_EQ(c.classes, shown) << c.altitude;
    uint16_t mask = 0;
    for (uint32_t k : c.classes) mask = static_cast<uint16_t>(mask | (1u << k));
    EXPECT_EQ(mask, layer_->WantedClassMask(c.altitude)) << c.altitude;
  }
}

TEST_F(SettlementsLayerProxyTest, SizesFollowTheDensity) {
  struct Case {
    uint32_t dpi;
    uint32_t class1_font, class9_font, outline, point;
  };
  for (const Case& c : {Case{72, 7, 5, 1, 1}, Case{160, 16, 11, 2, 2}, Case{320, 31, 22, 4, 4}}) {
    ASSERT_EQ(kErrNone, view_->SetDpi(c.dpi));
    EXPECT_EQ(c.class1_font, layer_->FontPixelSize(1)) << c.dpi;
    EXPECT_EQ(c.class9_font, layer_->FontPixelSize(9)) << c.dpi;
    EXPECT_EQ(c.outline, layer_->OutlineWidth()) << c.dpi;
    EXPECT_EQ(c.point, layer_->PointSize()) << c.dpi;
  }
  graphics::Color color;
  ASSERT_EQ(kErrNone, layer_->GetFillColor(12, &color));
  EXPECT_EQ((std::vector<int>{128, 128, 128, 255}),
            (std::vector<int>{color.red, color.green, color.blue, color.alpha}));
  ASSERT_EQ(kErrNone, layer_->GetBorderColor(1, &color));
  EXPECT_EQ((std::vector<int>{255, 255, 255, 255}),
            (std::vector<int>{color.red, color.green, color.blue, color.alpha}));
  EXPECT_EQ(kErrNotFound, layer_->GetFillColor(0, &color));
  EXPECT_EQ(kErrNotFound, layer_->GetBorderColor(13, &color));
  EXPECT_STREQ("st_capital_", SettlementsLayerProxy::SymbolPrefix(2));
  EXPECT_STREQ("st_municipality_", SettlementsLayerProxy::SymbolPrefix(8));
  EXPECT_STREQ("st_others_", SettlementsLayerProxy::SymbolPrefix(9));
}

TEST_F(SettlementsLayerProxyTest, LabelsArePlacedClassByClassWithoutOverlap) {
  Populate();
  // Close: both towns apart, both labelled (the town's dictionary holds its
  // words in lower case).
  LookAt(550, 475, 40);
  Frame();
  Now() += 600000;  // past the labels' fade-in
  Frame();
  KeepFrame();
  EXPECT_EQ((std::vector<std::string>{"lisboa", "bairro alto"}), PlacedNames());
  const auto& placed = layer_->GetPlacedLabels();
  for (size_t i = 0; i < placed.size(); ++i) {
    for (size_t j = i + 1; j < placed.size(); ++j) EXPECT_FALSE(placed[i]->box.Intersects(placed[j]->box, 0));
  }
  EXPECT_EQ(2u, layer_->GetIdentifierCount());
  // Something of the label shows where it stands: its symbol is centred on
  // the town's point.
  float sx = 0, sy = 0;
  ASSERT_TRUE(view_->GetCamera()->Project(400, 250, 0, &sx, &sy));
  const std::vector<uint8_t> pixel = graphics::testing::Environment().PixelAt(static_cast<int>(sx), static_cast<int>(sy));
  EXPECT_GT(pixel[0] + pixel[1] + pixel[2], 0);

  // Far: the towns' labels would overlap; the capital, placed first, stays.
  LookAt(550, 475, 3000);
  Frame();
  Frame();
  EXPECT_EQ((std::vector<std::string>{"lisboa"}), PlacedNames());

  // Out of every class's range: nothing.
  LookAt(550, 475, 50000);
  Frame();
  EXPECT_TRUE(PlacedNames().empty());
  EXPECT_EQ(0u, layer_->GetIdentifierCount());
}

// The symbols follow the scheme the map view shows: the automatic style
// at night draws the night symbols, as the night style does.
TEST_F(SettlementsLayerProxyTest, SymbolsFollowTheSchemeShown) {
  Populate();
  SunTimes polar_night = {};
  polar_night.status = SunTimes::kPolarNight;
  SunTimes midnight_sun = {};
  midnight_sun.status = SunTimes::kMidnightSun;
  struct Case {
    const char* name;
    int32_t style;
    SunTimes sun;
    int value;
  };
  const Case cases[] = {
      {"day", MapProxyST::kStyleDay, polar_night, 200},
      {"automatic at night", MapProxyST::kStyleAutomatic, polar_night, 60},
      {"night", MapProxyST::kStyleNight, midnight_sun, 60},
      {"automatic by day", MapProxyST::kStyleAutomatic, midnight_sun, 200},
  };
  float sx = 0;
  float sy = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->SetSunTimes(c.sun);
    ASSERT_EQ(kErrNone, view_->SetStyle(c.style));
    // As the map view API object does after setting the style.
    ASSERT_EQ(kErrNone, layer_->OnColorsChanged());
    LookAt(550, 475, 40);
    Frame();
    Now() += 600000;  // past the labels' fade-in
    Frame();
    ASSERT_TRUE(view_->GetCamera()->Project(400, 250, 0, &sx, &sy));
    const std::vector<int> pixel = Pixel(static_cast<int>(sx), static_cast<int>(sy));
    // The symbol's alpha is its value too: value x value / 255 over black.
    EXPECT_NEAR(c.value * c.value / 255, pixel[0], 3);
  }
}

// The pass rasterises the labels on the map view's task thread: the frame
// that posts it has the leaves' nodes but no label yet; the first frame
// after the pass's end has them hung under their nodes. Labels a pass
// hands over after the graphics went are dropped.
TEST_F(SettlementsLayerProxyTest, LabelsAreBuiltOffTheFrameAndHungAfterThePass) {
  Populate();
  LookAt(550, 475, 40);
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_FALSE(layer_->GetLeafNodes().empty());
  EXPECT_EQ(0u, layer_->GetIdentifierCount());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(2u, layer_->GetIdentifierCount());
  size_t hung = 0;
  for (const SettlementsLayerProxy::Node* node : layer_->GetLeafNodes()) hung += layer_->LabelsOf(node).size();
  EXPECT_EQ(2u, hung);

  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_EQ(0u, layer_->GetIdentifierCount());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  Frame();
  EXPECT_EQ(2u, layer_->GetIdentifierCount());
}

// A colour change places what the last pass handed over before it drops
// every label: no label rasterised in the old colours comes in afterwards
// (the frame after it has only a new pass's labels to come).
TEST_F(SettlementsLayerProxyTest, AColourChangeDropsWhatThePassHandedOverToo) {
  Populate();
  LookAt(550, 475, 40);
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_EQ(kErrNone, layer_->OnColorsChanged());
  EXPECT_EQ(0u, layer_->GetIdentifierCount());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(0u, layer_->GetIdentifierCount());
  // The new pass, posted by that frame, brings them back.
  while (!layer_->IsBackgroundIdle()) std::this_thread::yield();
  Frame();
  EXPECT_EQ(2u, layer_->GetIdentifierCount());
}

// With its trace channel on, the pass traces the settlements it takes up, why
// it skips one and the end of each class of a leaf; the frame traces the
// labels it cannot place.
TEST_F(SettlementsLayerProxyTest, PassAndFrameTraceTheirChoices) {
  Populate();
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  {
    // Far: Bairro Alto's label would overlap the capital's.
    LookAt(550, 475, 3000);
    trace->RegisterTokens("settlements_layer_proxy");
    platform::android::LogCapture capture;
    const bool passed = UpdateAndAwaitPass();
    trace->UnregisterTokens("settlements_layer_proxy");
    ASSERT_TRUE(passed);
    EXPECT_EQ((std::vector<std::string>{"Processing lisboa", "Success!", "Processing bairro alto",
                                        "Collision detected", "Success!"}),
              capture.TraceMessages("settlements_layer_proxy"));
  }
  ASSERT_EQ(kErrNone, layer_->OnColorsChanged());
  // Close, both labelled; then far again, where the frame keeps the capital.
  LookAt(550, 475, 40);
  Frame();
  ASSERT_EQ(2u, layer_->GetIdentifierCount());
  LookAt(550, 475, 3000);
  trace->RegisterTokens("settlements_layer_proxy");
  platform::android::LogCapture capture;
  const ErrorType placed = layer_->UpdateLayerTransformations();
  trace->UnregisterTokens("settlements_layer_proxy");
  ASSERT_EQ(kErrNone, placed);
  EXPECT_EQ(std::vector<std::string>{"Collision detected"}, capture.TraceMessages("settlements_layer_proxy"));
  EXPECT_EQ((std::vector<std::string>{"lisboa"}), PlacedNames());
}

TEST_F(SettlementsLayerProxyTest, WithoutSymbolsNothingIsLabelled) {
  // No texture resources: no pass at all.
  ASSERT_EQ(kErrNone, FontServer::GetInstance()->Construct());
  ASSERT_EQ(kErrNone, FontServer::GetInstance()->LoadFont(0, kDejaVuSans));
  ASSERT_EQ(kErrNone, FontServer::GetInstance()->LoadFont(1, kDejaVuSans));
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(550, 475, 40);
  Frame();
  EXPECT_TRUE(PlacedNames().empty());
}

// One symbol missing from the textures: none is kept, the failure is
// reported, and no class is labelled, not even those whose symbol is there.
TEST_F(SettlementsLayerProxyTest, AMissingSymbolReleasesThemAll) {
  Populate(false);
  {
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrNotFound, layer_->InitGraphics());
    EXPECT_NE(std::string::npos, capture.Texts().find("in LoadSettlementsNamesTextures"));
  }
  LookAt(550, 475, 40);
  // Each pass ends without a symbol and asks for the next: a few frames.
  for (int frame = 0; frame < 3; ++frame) {
    layer_->Update();
    while (!layer_->IsBackgroundIdle()) std::this_thread::yield();
  }
  EXPECT_TRUE(PlacedNames().empty());
  EXPECT_EQ(0u, layer_->GetIdentifierCount());
}

// The frame answers kErrFontNotFound until the font server holds its first
// and second font.
TEST_F(SettlementsLayerProxyTest, TheFrameNeedsTheFirstAndSecondFont) {
  ASSERT_EQ(kErrNone, FontServer::GetInstance()->Construct());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  struct Case {
    const char* name;
    uint32_t slot;
    ErrorType update;
  };
  const Case cases[] = {{"no font", 2, kErrFontNotFound},
                        {"first font", 0, kErrFontNotFound},
                        {"first and second font", 1, kErrNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.slot < 2) {
      ASSERT_EQ(kErrNone, FontServer::GetInstance()->LoadFont(c.slot, kDejaVuSans));
    }
    EXPECT_EQ(c.update, layer_->Update());
  }
}

TEST_F(SettlementsLayerProxyTest, ReleaseAndDensityChangesDropTheLabels) {
  Populate();
  LookAt(550, 475, 40);
  Frame();
  ASSERT_EQ(2u, layer_->GetIdentifierCount());
  ASSERT_EQ(kErrNone, layer_->OnDpiChanged());
  EXPECT_EQ(0u, layer_->GetIdentifierCount());
  Frame();
  EXPECT_EQ(2u, layer_->GetIdentifierCount());
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_EQ(0u, layer_->GetIdentifierCount());
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

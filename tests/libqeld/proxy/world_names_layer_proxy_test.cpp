// The world names layer on Mesa llvmpipe over a world map with named
// points written by the test kit: which kinds and display classes show at
// an altitude, full state names below the abbreviation threshold and
// abbreviations from it on, labels placed without overlaps, the font size
// limit, and the names reader's life with the product.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/proxy/world_names_layer_proxy.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tests/libqeld/proxy/layer_settle.h"
#include "tools/formats/world_map_builder.h"

namespace libqeld {
namespace proxy {
namespace {

using graphics::text::FontServer;
using testing::Now;

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint16_t kEnglish = 27;
constexpr uint16_t kNeutral = 0xFFFF;

map::WorldNamedPoint Point(uint32_t kind, uint8_t display_class, bool abbreviation = false, int32_t layer = 0) {
  map::WorldNamedPoint point;
  point.level = static_cast<int32_t>(kind);
  point.pointClass = display_class;
  point.layerId = layer;
  point.name.flags = abbreviation ? map::AbstractName::kFlagAbbreviation : 0;
  return point;
}

class WorldNamesLayerProxyTest : public testing::ContentLayerFixture<WorldNamesLayerProxy> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    ASSERT_EQ(kErrNone, FontServer::GetInstance()->Construct());
    ASSERT_EQ(kErrNone, FontServer::GetInstance()->LoadFont(0, kDejaVuSans));
    ASSERT_EQ(kErrNone, FontServer::GetInstance()->LoadFont(1, kDejaVuSans));
  }
  void ReleaseServices() override { FontServer::DestroyInstance(); }

  // Named points of both layers, one above the other from (500000,
  // 100000) up, `step` map units apart, in the cell from (0, 0) to
  // (1000000, 1000000).
  struct Named {
    uint32_t kind;
    uint8_t display_class;
    uint32_t id;
  };
  products::File* AddNames(const std::vector<Named>& points, int32_t step) {
    formats::WorldMapBuilder builder("worldmap");
    builder.AddName(1, {{kEnglish, "Andorra"}})
        .AddName(2, {{kEnglish, "Smallland"}})
        .AddName(3, {{kEnglish, "Catalonia"}, {kNeutral, "CAT"}})
        .AddName(4, {{kEnglish, "Atlantic"}, {kNeutral, "ATL"}})
        .AddName(5, {{kEnglish, "Europe"}})
        .AddName(6, {{kEnglish, "Vaduz"}})
        .AddName(7, {{kEnglish, "\xE4\xB8\x80"}});
    for (int32_t layer = 0; layer < 2; ++layer) {
      builder.LayerAt(layer).Grid(1000000, 1000000, -2000000, -2000000, 4, 4);
      int32_t y = 100000;
      for (const Named& p : points) {
        builder.LayerAt(layer).AddPoint(2, 2, p.kind, p.display_class, p.id, {500000, y});
        y += step;
      }
    }
    products::File* file = AddProduct(builder.Product(), 1);
    EXPECT_TRUE(layer_->HasNamesReader());
    return file;
  }
  std::vector<std::string> Placed() const {
    std::vector<std::string> names;
    for (const WorldNamesLayerProxy::Label* label : layer_->GetPlacedLabels()) names.push_back(label->name.GetText());
    return names;
  }
};

TEST_F(WorldNamesLayerProxyTest, KindsAndClassesByAltitude) {
  struct Case {
    double altitude;
    map::WorldNamedPoint point;
    bool shown;
  };
  const Case cases[] = {
      // Country classes 0 to 2 from 600 to 100000, 3 to 5 up to 40000.
      {50000, Point(0, 0), true},
      {50000, Point(0, 2), true},
      {50000, Point(0, 3), false},
      {40000, Point(0, 5), true},
      {599, Point(0, 0), false},
      {100001, Point(0, 0), false},
      // Capitals only at exactly 40000.
      {40000, Point(1, 0), true},
      {39999, Point(1, 0), false},
      {40001, Point(1, 0), false},
      // States: full names below 27500, abbreviations of the layer in use
      // from there.
      {27499, Point(2, 0, false), true},
      {27499, Point(2, 0, true), false},
      {27500, Point(2, 0, false), false},
      {27500, Point(2, 0, true, 0), true},
      {50000, Point(2, 0, true, 1), true},
      {50000, Point(2, 0, true, 0), false},
      // Continents from 100000.
      {100000, Point(3, 0), true},
      {99999, Point(3, 0), false},
      // Waters: class 0 everywhere, 1 to 3 up to 40000, 4 and 5 up to 600.
      {50000, Point(4, 0), true},
      {50000, Point(4, 1), false},
      {40000, Point(4, 3), true},
      {600, Point(4, 5), true},
      {601, Point(4, 5), false},
      // Classes the settings do not hold, kinds past the last.
      {50000, Point(0, 6), false},
      {50000, Point(5, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown, layer_->IsPointShown(c.point, c.altitude))
        << c.altitude << " kind " << c.point.level << " class " << int{c.point.pointClass};
  }
  // Sizes at 72 and 160 dpi: per class for countries, per kind for states
  // and continents; outline 0.8 points.
  EXPECT_EQ(7u, layer_->FontPixelSize(0, 0));
  EXPECT_EQ(5u, layer_->FontPixelSize(0, 5));
  EXPECT_EQ(7u, layer_->FontPixelSize(2, 0));
  EXPECT_EQ(9u, layer_->FontPixelSize(3, 4));
  EXPECT_EQ(0u, layer_->FontPixelSize(4, 6));
  ASSERT_EQ(kErrNone, view_->SetDpi(160));
  EXPECT_EQ(16u, layer_->FontPixelSize(0, 0));
  EXPECT_EQ(2u, layer_->OutlineWidth());
  // Colours of the scheme; none past the last kind.
  graphics::Color color;
  ASSERT_EQ(kErrNone, layer_->GetFillColor(4, &color));
  EXPECT_EQ((graphics::Color{0, 0, 255, 255}), color);
  ASSERT_EQ(kErrNone, layer_->GetBorderColor(0, &color));
  EXPECT_EQ((graphics::Color{255, 255, 255, 255}), color);
  EXPECT_EQ(kErrNotFound, layer_->GetFillColor(5, &color));
}

TEST_F(WorldNamesLayerProxyTest, NamesOfTheAltitudeInKindOrder) {
  // A view wider than the frame drawn: room for four labels well apart.
  ASSERT_EQ(kErrNone, view_->SetViewport(0, 0, 512, 512, true));
  ASSERT_EQ(kErrNone, view_->SetPerspective3d(false));
  // Listed bottom to top; labels come kind by kind.
  AddNames({{4, 0, 4}, {2, 0, 3}, {0, 4, 2}, {0, 0, 1}}, 250000);
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  struct Case {
    double altitude;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      // Abbreviations: the state's and then, in the same pass, the water's.
      {50000, {"Andorra", "CAT", "ATL"}},
      {27500, {"Andorra", "Smallland", "CAT", "ATL"}},
      // Below the threshold the full names.
      {27499, {"Andorra", "Smallland", "Catalonia", "Atlantic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.altitude);
    // A new camera height: the labels of the last one go with the colours.
    ASSERT_EQ(kErrNone, layer_->OnColorsChanged());
    LookAt(500000, 500000, c.altitude);
    Frame();
    EXPECT_EQ(c.names, Placed());
    EXPECT_EQ(c.names.size(), layer_->GetIdentifierCount());
  }
}

// A state's label stays only while its form is the altitude's: crossing
// the abbreviation threshold, or the altitude where the simplified map
// layer takes over, the label read before gives way to the one of the new
// altitude, without anything else clearing the labels.
TEST_F(WorldNamesLayerProxyTest, StateLabelsFollowTheAltitudeAcrossTheThresholds) {
  AddNames({{2, 0, 3}}, 150000);
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  struct Case {
    double altitude;
    const char* name;
    int32_t layer;
  };
  const Case cases[] = {
      {27499, "Catalonia", 0}, {27500, "CAT", 0}, {50000, "CAT", 1}, {39999, "CAT", 0}, {27499, "Catalonia", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.altitude);
    LookAt(500000, 100000, c.altitude);
    Frame();
    EXPECT_EQ((std::vector<std::string>{c.name}), Placed());
    ASSERT_EQ(1u, layer_->GetLabels().size());
    EXPECT_EQ(c.layer, layer_->GetLabels()[0]->layer);
    EXPECT_EQ(1u, layer_->GetIdentifierCount());
  }
}

TEST_F(WorldNamesLayerProxyTest, OverlapsRepeatsAndUndrawableNamesGiveNoLabel) {
  // Two countries at one place, the same name twice, a name the font
  // cannot draw.
  AddNames({{0, 0, 6}, {0, 0, 7}, {0, 0, 1}, {0, 0, 1}}, 150000);
  ASSERT_EQ(kErrNone, view_->SetViewport(0, 0, 512, 512, true));
  ASSERT_EQ(kErrNone, view_->SetPerspective3d(false));
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(500000, 500000, 50000);
  Frame();
  EXPECT_EQ((std::vector<std::string>{"Vaduz", "Andorra"}), Placed());
  // Close together: the later one keeps out of the first's margin.
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  for (products::File* file : files_) ASSERT_EQ(kErrNone, layer_->Unload(file));
  EXPECT_FALSE(layer_->HasNamesReader());
  EXPECT_TRUE(layer_->GetLabels().empty());
}

// With the channels on, the pass traces every point it decodes in view, and
// why it leaves one out.
TEST_F(WorldNamesLayerProxyTest, ThePassTracesThePointsItDecodesAndWhyItSkipsOne) {
  // A name the font cannot draw, then two countries too close together.
  AddNames({{0, 0, 7}, {0, 0, 6}, {0, 0, 1}}, 20000);
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(500000, 110000, 50000);
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  trace->RegisterTokens("WorldNamesLayerProxy,settlements_layer_proxy");
  platform::android::LogCapture capture;
  const bool passed = UpdateAndAwaitPass();
  trace->UnregisterTokens("WorldNamesLayerProxy,settlements_layer_proxy");
  ASSERT_TRUE(passed);
  EXPECT_EQ((std::vector<std::string>{"Decoded \xE4\xB8\x80 | dc = 0", "Decoded Vaduz | dc = 0",
                                      "Decoded Andorra | dc = 0"}),
            capture.TraceMessages("WorldNamesLayerProxy"));
  EXPECT_EQ((std::vector<std::string>{"Name string not supported by the installed fonts", "Text not supported",
                                      "Collision detected"}),
            capture.TraceMessages("settlements_layer_proxy"));
}

TEST_F(WorldNamesLayerProxyTest, CrowdedNamesKeepTheirDistance) {
  AddNames({{0, 0, 6}, {0, 0, 1}}, 20000);
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(500000, 110000, 50000);
  Frame();
  EXPECT_EQ((std::vector<std::string>{"Vaduz"}), Placed());
}

TEST_F(WorldNamesLayerProxyTest, LabelsLeavingTheViewGoAtTheNextPass) {
  AddNames({{0, 0, 1}}, 150000);
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(500000, 100000, 50000);
  Frame();
  ASSERT_EQ(1u, layer_->GetIdentifierCount());
  // Drawn centred on its point: white outlines around the middle, the
  // corners clear.
  Now() += 600000;  // past the fade-in
  Frame();
  KeepFrame();
  int white = 0;
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -20; dx <= 20; ++dx) {
      if (Pixel(kSize / 2 + dx, kSize / 2 + dy) == std::vector<int>{255, 255, 255}) ++white;
    }
  }
  EXPECT_GT(white, 0);
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Pixel(1, 1));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Pixel(kSize / 2, kSize - 2));
  // Out of view: not placed in the frame, and gone with the pass that the
  // frame prepares right after the placement.
  LookAt(1500000, 1500000, 50000);
  Frame();
  EXPECT_TRUE(Placed().empty());
  EXPECT_TRUE(layer_->GetLabels().empty());
  EXPECT_EQ(0u, layer_->GetIdentifierCount());
  // Back: made again.
  LookAt(500000, 100000, 50000);
  Frame();
  EXPECT_EQ((std::vector<std::string>{"Andorra"}), Placed());
}

// The names are decoded and drawn on the map view's task thread: while a
// gate holds it, the update that posted the pass has made the nodes of the
// cells in view but attached no label; once the pass has run, the next
// update attaches its label.
TEST_F(WorldNamesLayerProxyTest, LabelsAreMadeOnTheTaskThread) {
  AddNames({{0, 0, 1}}, 150000);
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  {
    testing::TaskThreadGate gate;
    gate.Close(view_.get());
    LookAt(500000, 100000, 50000);
    const uint64_t posted = layer_->GetPostedPassCount();
    ASSERT_EQ(kErrNone, layer_->Update());
    ASSERT_EQ(kErrNone, layer_->Update());
    EXPECT_EQ(posted + 1, layer_->GetPostedPassCount());
    EXPECT_FALSE(layer_->IsBackgroundIdle());
    EXPECT_TRUE(layer_->GetLabels().empty());
    EXPECT_EQ(0u, layer_->GetIdentifierCount());
    // The point's cell, from (0, 0) to (1000000, 1000000), has its node.
    int with_point = 0;
    for (const WorldNamesLayerProxy::Node* node : layer_->GetLeafNodes()) {
      const math::Aabb2D<int>& box = node->GetCell().box;
      if (box.minX <= 500000 && 500000 <= box.maxX && box.minY <= 100000 && 100000 <= box.maxY) ++with_point;
    }
    EXPECT_EQ(1, with_point);
    gate.Open();
  }
  while (!layer_->IsBackgroundIdle()) std::this_thread::yield();
  ASSERT_EQ(kErrNone, layer_->Update());
  ASSERT_EQ(1u, layer_->GetLabels().size());
  EXPECT_EQ(1u, layer_->GetIdentifierCount());
}

TEST_F(WorldNamesLayerProxyTest, FontsOf256PixelsDrawNoLabel) {
  AddNames({{0, 0, 1}}, 150000);
  // A view of some thousand pixels, as screens of such density have.
  ASSERT_EQ(kErrNone, view_->SetViewport(0, 0, 2048, 2048, true));
  ASSERT_EQ(kErrNone, view_->SetPerspective3d(false));
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  // 7 points at 2634 dpi: 256 pixels; at 2627 dpi 255.
  ASSERT_EQ(kErrNone, view_->SetDpi(2634));
  ASSERT_EQ(256u, layer_->FontPixelSize(0, 0));
  LookAt(500000, 100000, 50000);
  Frame();
  EXPECT_TRUE(layer_->GetLabels().empty());
  ASSERT_EQ(kErrNone, view_->SetDpi(2627));
  ASSERT_EQ(255u, layer_->FontPixelSize(0, 0));
  layer_->MarkNeedsUpdate();
  Frame();
  EXPECT_EQ(1u, layer_->GetLabels().size());
}

TEST_F(WorldNamesLayerProxyTest, NamesReaderLivesWithItsProduct) {
  products::File* file = AddNames({{0, 0, 1}}, 150000);
  ASSERT_NE(nullptr, file);
  // A second load while the reader is there.
  EXPECT_EQ(kErrAlreadyConstructed, layer_->Load(file));
  // Another world map's removal keeps it.
  formats::WorldMapBuilder other("worldmap");
  other.LayerAt(0).Grid(1000, 1000, 0, 0, 1, 1);
  other.LayerAt(1).Grid(1000, 1000, 0, 0, 1, 1);
  products::File* stranger = CreateOk(Write(other.Product(), "other.epa"), 2);
  ASSERT_NE(nullptr, stranger);
  EXPECT_EQ(kErrNotFound, layer_->Unload(stranger));
  stranger->Release();
  EXPECT_TRUE(layer_->HasNamesReader());
  ASSERT_EQ(kErrNone, layer_->Unload(file));
  EXPECT_FALSE(layer_->HasNamesReader());
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

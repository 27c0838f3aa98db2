// The store layer on Mesa llvmpipe over a store map written by the test
// kit: the frame in the background colour, countries in their state colours
// at alpha 102 over it, a highlighted one opaque, and every change of state,
// highlight or colour seen on the next frame.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "libqeld/graphics/scene/geometry_manager.h"
#include "libqeld/proxy/store_layer_proxy.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tests/libqeld/proxy/pass_clock.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/world_map_builder.h"

namespace libqeld {
namespace proxy {
namespace {

// 88 + (200 - 88) x 0.4 and so on: "default_state" at alpha 102 over
// "store_background".
int Blend(int over, int under) { return static_cast<int>(under + (over - under) * 102 / 255.0 + 0.5); }

// The layer, with the cells of the nodes it was told to remove.
class RecordingStoreLayer : public StoreLayerProxy {
 public:
  ErrorType OnLeafNodeRemove(Node* node) override {
    removed.push_back(node->GetCell().cellEntry);
    return StoreLayerProxy::OnLeafNodeRemove(node);
  }
  std::vector<uint32_t> removed;
};

class StoreLayerProxyTest : public testing::ContentLayerFixture<RecordingStoreLayer> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(Open(Countries()));
  }
  // Country 7: a square of 800 units in cell (1, 1); country 9 in the
  // next cell.
  static formats::StoreMapBuilder Countries() {
    formats::StoreMapBuilder builder("world", 1000, 1000, -2000, -2000, 4, 4);
    const formats::MapPoints square = {{-900, -900}, {-100, -900}, {-100, -100}, {-900, -100}};
    builder.AddPolygon(1, 1, 7, formats::kPolygonFan, formats::TriangulateStar({-500, -500}, square, 1));
    const formats::MapPoints other = {{100, -900}, {900, -900}, {900, -100}, {100, -100}};
    builder.AddPolygon(2, 1, 9, formats::kPolygonStrip, formats::TriangulateStar({500, -500}, other, 0));
    return builder;
  }
  void Open(const formats::StoreMapBuilder& builder) {
    ASSERT_NE(nullptr, AddProduct(builder.Product(), 1));
    ASSERT_TRUE(layer_->HasStoreMap());
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
    // 20 units a pixel on country 7: its square covers the middle, the
    // frame's corners lie outside it.
    LookAt(-500, -500, 80);
  }
  std::vector<int> Middle() const { return Pixel(kSize / 2, kSize / 2); }
  std::vector<int> Corner() const { return Pixel(1, 1); }
  static void ExpectNear(const std::vector<int>& expected, const std::vector<int>& actual) {
    ASSERT_EQ(3u, actual.size());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], actual[i], 1) << i;
  }
};

TEST_F(StoreLayerProxyTest, CountriesShowTheirStatesOverTheBackground) {
  Frame();
  KeepFrame();
  ExpectNear({88, 89, 91}, Corner());
  const std::vector<int> dim = {Blend(200, 88), Blend(200, 89), Blend(200, 91)};
  ExpectNear({133, 133, 135}, dim);
  ExpectNear(dim, Middle());

  // Highlighted: opaque.
  ASSERT_EQ(kErrNone, layer_->HighlightCountry(7));
  Frame();
  ExpectNear({200, 200, 200}, Middle());
  ExpectNear({88, 89, 91}, Corner());

  // A state the scheme in use lacks changes nothing; a known one colours
  // the country.
  EXPECT_EQ(kErrNotFound, layer_->SetCountryCodeState(7, libutils::VornString<>("red")));
  ASSERT_EQ(kErrNone, view_->SetStoreColors(libutils::VornString<>("red"), {255, 0, 0, 255}));
  ASSERT_EQ(kErrNone, layer_->SetCountryCodeState(7, libutils::VornString<>("red")));
  Frame();
  ExpectNear({255, 0, 0}, Middle());
  // Back to translucent with the highlight gone.
  ASSERT_EQ(kErrNone, layer_->ResetHighlight());
  Frame();
  ExpectNear({Blend(255, 88), Blend(0, 89), Blend(0, 91)}, Middle());
  // A new background colour reaches the frame after the colour change.
  ASSERT_EQ(kErrNone, view_->SetStoreColors(libutils::VornString<>("store_background"), {0, 0, 255, 255}));
  ASSERT_EQ(kErrNone, layer_->OnColorsChanged());
  ASSERT_EQ(kErrNone, layer_->ResetCountryCodeStates());
  Frame();
  ExpectNear({0, 0, 255}, Corner());
  ExpectNear({Blend(200, 0), Blend(200, 0), Blend(200, 255)}, Middle());
}

TEST_F(StoreLayerProxyTest, CellsComeWithTheViewAndGoWithTheProduct) {
  Frame();
  // Every cell in view that holds content has its mesh.
  ASSERT_FALSE(layer_->GetNodes().empty());
  for (const StoreLayerProxy::Node* node : layer_->GetNodes()) {
    EXPECT_NE(nullptr, node->GetSlot(StoreLayerProxy::kPolygonSlot));
  }
  // Country 9 lies in the next cell: in view from (500, -500).
  LookAt(500, -500, 80);
  Frame();
  ExpectNear({Blend(200, 88), Blend(200, 89), Blend(200, 91)}, Middle());
  // The product goes: its cells with it, and the frame is background only.
  for (products::File* file : files_) ASSERT_EQ(kErrNone, layer_->Unload(file));
  EXPECT_FALSE(layer_->HasStoreMap());
  EXPECT_TRUE(layer_->GetNodes().empty());
  Frame();
  ExpectNear({88, 89, 91}, Middle());
}

// A cell that leaves the view loses its node, told through OnLeafNodeRemove;
// the cells that stay keep theirs with their meshes.
TEST_F(StoreLayerProxyTest, CellsLeavingTheViewLoseTheirNodes) {
  Frame();
  std::vector<uint32_t> before;
  for (const StoreLayerProxy::Node* node : layer_->GetNodes()) before.push_back(node->GetCell().cellEntry);
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(layer_->removed.empty());
  // Far outside the grid: no cell is wanted.
  LookAt(500000, 500000, 80);
  Frame();
  EXPECT_TRUE(layer_->GetNodes().empty());
  EXPECT_EQ(before, layer_->removed);
  // Back: the cells come again, with their meshes.
  layer_->removed.clear();
  LookAt(-500, -500, 80);
  Frame();
  std::vector<uint32_t> again;
  for (const StoreLayerProxy::Node* node : layer_->GetNodes()) again.push_back(node->GetCell().cellEntry);
  EXPECT_EQ(before, again);
  EXPECT_TRUE(layer_->removed.empty());
}

// A state change rebuilds the cells that hold the country and no other; a
// highlight rebuilds every cell, since every other country's translucency
// changes with it. The rebuilt cells show the new state on the next frame.
TEST_F(StoreLayerProxyTest, AStateChangeRebuildsOnlyTheCellsOfItsCountry) {
  ASSERT_EQ(kErrNone, view_->SetStoreColors(libutils::VornString<>("red"), {255, 0, 0, 255}));
  // Both countries in view: 7 left of the middle, 9 right of it.
  LookAt(0, -500, 80);
  Frame();
  std::map<int32_t, uint32_t> cell_at;
  for (const StoreLayerProxy::Node* node : layer_->GetNodes()) cell_at[node->GetOriginX()] = node->GetCell().cellEntry;
  ASSERT_EQ(2u, cell_at.size());
  const int left = kSize / 2 - 25;
  const int right = kSize / 2 + 25;
  const std::vector<int> dim = {Blend(200, 88), Blend(200, 89), Blend(200, 91)};
  const std::vector<int> red = {Blend(255, 88), Blend(0, 89), Blend(0, 91)};
  const libutils::VornString<> kRed("red");
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<ErrorType()> change;
    std::vector<int32_t> rebuilt;  // origins of the cells
    std::vector<int> left;
    std::vector<int> right;
  };
  const std::vector<Case> cases = {
      {"state of 7", [] {}, [&] { return layer_->SetCountryCodeState(7, kRed); }, {-500}, red, dim},
      {"state of 9", [] {}, [&] { return layer_->SetCountryCodeState(9, kRed); }, {500}, dim, red},
      {"state of a country without polygons", [] {}, [&] { return layer_->SetCountryCodeState(5, kRed); }, {}, dim,
       dim},
      {"reset of the states of 9 and 5",
       [&] {
         ASSERT_EQ(kErrNone, layer_->SetCountryCodeState(9, kRed));
         ASSERT_EQ(kErrNone, layer_->SetCountryCodeState(5, kRed));
       },
       [&] { return layer_->ResetCountryCodeStates(); }, {500}, dim, dim},
      {"highlight of 9", [] {}, [&] { return layer_->HighlightCountry(9); }, {-500, 500}, dim, {200, 200, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kErrNone, layer_->ResetCountryCodeStates());
    ASSERT_EQ(kErrNone, layer_->ResetHighlight());
    c.before();
    Frame();
    ASSERT_EQ(2u, layer_->GetNodes().size());
    layer_->removed.clear();
    ASSERT_EQ(kErrNone, c.change());
    std::vector<uint32_t> expected;
    for (int32_t origin : c.rebuilt) expected.push_back(cell_at[origin]);
    EXPECT_EQ(expected, layer_->removed);
    // The next frame makes their nodes again and rebuilds nothing else.
    Frame();
    EXPECT_EQ(expected, layer_->removed);
    EXPECT_EQ(2u, layer_->GetNodes().size());
    for (const StoreLayerProxy::Node* node : layer_->GetNodes()) {
      EXPECT_NE(nullptr, node->GetSlot(StoreLayerProxy::kPolygonSlot));
    }
    ExpectNear(c.left, Pixel(left, kSize / 2));
    ExpectNear(c.right, Pixel(right, kSize / 2));
  }
}

// A state the scheme in use lacks is refused with an error line, and
// nothing changes.
TEST_F(StoreLayerProxyTest, AnUnknownStateIsRefusedWithAnErrorLine) {
  Frame();
  layer_->removed.clear();
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotFound, layer_->SetCountryCodeState(7, libutils::VornString<>("red")));
  const std::vector<platform::android::LogRecord> records = capture.Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(0u, records[0].text.find("Error [kErrNotFound] at \"libqeld/proxy/store_layer_proxy\":"))
      << records[0].text;
  ASSERT_LE(2u, records.size());
  EXPECT_EQ("SetCountryCodeState", records[1].text);
  EXPECT_EQ(0u, layer_->GetCountryCodeStateCount());
  EXPECT_TRUE(layer_->removed.empty());
}

// A colour change first runs what waits for the GL thread (the base's
// stop and queue run).
TEST_F(StoreLayerProxyTest, ColourChangesRunTheGlThreadQueueFirst) {
  EXPECT_TRUE(StepRunsGlThreadQueue([this] { return layer_->OnColorsChanged(); }));
}

// The cells follow every move of the camera in its own frame, however soon
// after the last pass it comes.
TEST_F(StoreLayerProxyTest, EveryMoveLoadsItsCellsInItsFrame) {
  testing::ManualPassClock clock;
  Frame();
  const std::vector<int> dim = {Blend(200, 88), Blend(200, 89), Blend(200, 91)};
  ExpectNear(dim, Middle());
  LookAt(500000, 500000, 80);
  clock.Advance(1000);
  Frame();
  EXPECT_TRUE(layer_->GetNodes().empty());
  ExpectNear({88, 89, 91}, Middle());
  LookAt(500, -500, 80);
  clock.Advance(1000);
  Frame();
  ExpectNear(dim, Middle());
}

// A pass that fails is answered after the nodes were updated, and tried
// again in every frame until it succeeds.
TEST_F(StoreLayerProxyTest, AFailedPassIsTheFramesAnswerAndTriedAgain) {
  // Away from every cell, then back without the view's decoding polygon:
  // no cell can be decoded.
  LookAt(500000, 500000, 80);
  Frame();
  ASSERT_TRUE(layer_->GetNodes().empty());
  ASSERT_EQ(kErrNone, view_->ReleaseGraphics());
  LookAt(500, -500, 80);
  frame_code_ = kErrNoMemory;
  Frame();
  Frame();
  ASSERT_EQ(kErrNone, view_->InitGraphics());
  frame_code_ = kErrNone;
  Frame();
  ExpectNear({Blend(200, 88), Blend(200, 89), Blend(200, 91)}, Middle());
}

// Country 7's index entry lists cell 100, beyond the 4 x 4 grid, before
// its real cell 5 (the deltas are running sums that wrap).
class StoreDamagedIndexTest : public StoreLayerProxyTest {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    formats::BitOStream out;
    formats::CodeWriter writer(&out);
    writer.MbUnsigned(2).MbUnsigned(100).MbUnsigned(5u - 100u);
    ASSERT_EQ(kErrNone, writer.Status());
    ASSERT_NO_FATAL_FAILURE(Open(Countries().SetCountryIndexPayload(7, out.Bytes())));
  }
};

// The damaged entry holds nothing, and the country's real cell still
// counts: for its box and for the cells its state change rebuilds.
TEST_F(StoreDamagedIndexTest, ACellBeyondTheGridLeavesTheCountrysOtherCells) {
  math::Aabb2D<int32_t> box;
  ASSERT_EQ(kErrNone, layer_->GetCountryBBox(7, &box));
  EXPECT_EQ(math::Aabb2D<int32_t>(-900, -900, -100, -100), box);

  ASSERT_EQ(kErrNone, view_->SetStoreColors(libutils::VornString<>("red"), {255, 0, 0, 255}));
  Frame();
  std::vector<uint32_t> cells;
  for (const StoreLayerProxy::Node* node : layer_->GetNodes()) {
    if (node->GetOriginX() == -500 && node->GetOriginY() == -500) cells.push_back(node->GetCell().cellEntry);
  }
  ASSERT_EQ(1u, cells.size());
  layer_->removed.clear();
  ASSERT_EQ(kErrNone, layer_->SetCountryCodeState(7, libutils::VornString<>("red")));
  EXPECT_EQ(cells, layer_->removed);
  Frame();
  ExpectNear({Blend(255, 88), Blend(0, 89), Blend(0, 91)}, Middle());
}

class StoreLinesTest : public StoreLayerProxyTest {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    ASSERT_EQ(kErrNone, graphics::scene::GeometryManager::GetInstance()->Construct());
    // 0.4 points at 360 dpi: lines 2 pixels wide.
    ASSERT_EQ(kErrNone, view_->SetDpi(360));
    formats::StoreMapBuilder builder("world", 1000, 1000, -2000, -2000, 4, 4);
    const formats::MapPoints square = {{-900, -900}, {-100, -900}, {-100, -100}, {-900, -100}};
    builder.AddPolygon(1, 1, 7, formats::kPolygonFan, formats::TriangulateStar({-500, -500}, square, 1));
    // A border across the middle of country 7.
    builder.AddLine(1, 1, {{-900, -500}, {-100, -500}});
    ASSERT_NE(nullptr, AddProduct(builder.Product(), 1));
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
  }
  void ReleaseServices() override { graphics::scene::GeometryManager::DestroyInstance(); }
  const BoundaryLine* Line() const {
    for (const StoreLayerProxy::Node* node : layer_->GetNodes()) {
      if (node->GetOriginX() == -500 && node->GetOriginY() == -500) {
        return static_cast<const BoundaryLine*>(node->GetSlot(StoreLayerProxy::kLineSlot));
      }
    }
    return nullptr;
  }
};

TEST_F(StoreLinesTest, BordersDrawnInTheirColourOverTheCountries) {
  LookAt(-500, -500, 80);
  Frame();
  KeepFrame();
  const std::vector<int> line = {88, 89, 91};
  bool found = false;
  for (int y = kSize / 2 - 2; y <= kSize / 2 + 1; ++y) found = found || Pixel(kSize / 2, y) == line;
  EXPECT_TRUE(found);
  ExpectNear({133, 133, 135}, Pixel(kSize / 2, kSize / 2 + 10));
  // Their own colour key.
  ASSERT_EQ(kErrNone, view_->SetStoreColors(libutils::VornString<>("store_boundary_line"), {255, 0, 0, 255}));
  ASSERT_EQ(kErrNone, layer_->OnColorsChanged());
  Frame();
  found = false;
  for (int y = kSize / 2 - 2; y <= kSize / 2 + 1; ++y) found = found || Pixel(kSize / 2, y) == std::vector<int>{255, 0, 0};
  EXPECT_TRUE(found);
}

TEST_F(StoreLinesTest, BordersAtEveryAltitudeRebuiltWhenTheirWidthDrifts) {
  for (double altitude : {2.0, 80.0, 50000.0, 3495248.0}) {
    SCOPED_TRACE(altitude);
    LookAt(-500, -500, altitude);
    Frame();
    EXPECT_NE(nullptr, Line());
  }
  LookAt(-500, -500, 80);
  Frame();
  const BoundaryLine* line = Line();
  ASSERT_NE(nullptr, line);
  LookAt(-500, -500, 88);
  Frame();
  Frame();
  EXPECT_EQ(line, Line());
  LookAt(-500, -500, 120);
  Frame();
  Frame();
  ASSERT_NE(nullptr, Line());
  EXPECT_NE(line, Line());
  EXPECT_FLOAT_EQ(static_cast<float>(2 * view_->GetUnitsPerPixel()), Line()->GetBuiltWidth());
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

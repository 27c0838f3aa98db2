// The map view's item operations ("Pick", "Highlight") and the POI layer's
// wire operations through the engine's C entry points, without graphics:
// every operation runs at once on the caller's thread. The picked
// coordinate is checked against proj's cs2cs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/pois_layer.h"
#include "libqeld/graphics/scene/animator.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/api/engine_fixture.h"

namespace libqeld {
namespace api {
namespace {

using testing::Ask;

class MapItemsTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,480,800]"));
    map_ = dynamic_cast<Map*>(root_->FindObject("Map"));
    ASSERT_NE(nullptr, map_);
    pois_ = dynamic_cast<PoisLayer*>(root_->FindObject("Map.PoisLayer"));
    ASSERT_NE(nullptr, pois_);
  }

  proxy::PoisLayerProxy* Pois() { return pois_->proxy(); }

  std::set<uint32_t> ShownCategories() {
    std::set<uint32_t> out;
    for (uint32_t c = 0; c < 64; ++c) {
      if (Pois()->IsCategoryShown(c)) out.insert(c);
    }
    return out;
  }

  Map* map_ = nullptr;
  PoisLayer* pois_ = nullptr;
};

TEST_F(MapItemsTest, CategoriesVisibilityReadsTheWholeDictionaryFirst) {
  const struct {
    std::set<uint32_t> before;
    const char* argument;
    const char* status;
    std::set<uint32_t> after;
  } kCases[] = {
      {{}, "{}", "kErrNone", {}},
      {{}, "{T1}", "kErrNone", {}},
      {{}, "{T1,T2:yes}", "kErrEmpty", {}},
      {{}, "{T5:yes,}", "kErrNone", {5}},
      {{}, "{T12:yes}", "kErrNone", {12}},
      {{}, "{12:yes}", "kErrNone", {12}},
      {{}, "{1T2:yes}", "kErrNone", {12}},
      {{}, "{T:yes}", "kErrNone", {0}},
      {{}, "{t12:yes}", "kErrArgument", {}},
      {{}, "{T-1:yes}", "kErrArgument", {}},
      {{1}, "{T1:no,T2:maybe}", "kErrEmpty", {1}},
      {{}, "{T1:yes", "kErrEmpty", {}},
      {{4}, "{T4:yes,T4:no}", "kErrNone", {}},
      {{3}, "{ T3 : no , T7 : yes }", "kErrNone", {7}},
      {{}, "T1:yes", "kErrEmpty", {}},
  };
  for (const auto& c : kCases) {
    for (uint32_t category : ShownCategories()) Pois()->SetCategoryVisibility(category, false);
    for (uint32_t category : c.before) Pois()->SetCategoryVisibility(category, true);
    EXPECT_EQ(std::string("2,S,") + c.status + "\n",
              Ask(std::string("2,Map.PoisLayer.SetCategoriesVisibility ") + c.argument))
        << c.argument;
    EXPECT_EQ(c.after, ShownCategories()) << c.argument;
  }
}

TEST_F(MapItemsTest, IconSizesTakeTheNamedKeysOnly) {
  const struct {
    const char* argument;
    const char* status;
    uint32_t default_size;
    uint32_t highlighted_size;
  } kCases[] = {
      {"{default:24}", "kErrNone", 24, 30},
      {"{highlight:36}", "kErrNone", 20, 36},
      {"{default:24,highlight:36}", "kErrNone", 24, 36},
      {"{default:24", "kErrNone", 24, 30},
      {"{default:24} and more", "kErrNone", 24, 30},
      {"{default:24 highlight:36}", "kErrNone", 24, 30},
      {"{size:24}", "kErrInvalidDictionaryKey", 20, 30},
      {"{Default:24}", "kErrInvalidDictionaryKey", 20, 30},
      {"{default:24,highlight:x}", "kErrEmpty", 20, 30},
      {"{default:-3}", "kErrEmpty", 20, 30},
      {"default:24", "kErrEmpty", 20, 30},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(kErrNone, Pois()->SetIconSizes(20, 30));
    EXPECT_EQ(std::string("2,S,") + c.status + "\n", Ask(std::string("2,Map.PoisLayer.SetIconSizes ") + c.argument))
        << c.argument;
    EXPECT_EQ(c.default_size, Pois()->GetDefaultIconSize()) << c.argument;
    EXPECT_EQ(c.highlighted_size, Pois()->GetHighlightedIconSize()) << c.argument;
  }
}

TEST_F(MapItemsTest, PoisLayerStartsAtTheLargestClassMaximum) {
  EXPECT_EQ("2,S,kErrNone,[600.00000]\n", Ask("2,Map.PoisLayer.Get [max_scale]"));
}

TEST_F(MapItemsTest, HighlightAnswersOneStatusPerIdentifier) {
  const struct {
    const char* request;
    const char* reply;
  } kCases[] = {
      {"2,Map.Highlight [P5I1407374883553281]", "2,S,kErrNone [kErrNone]\n"},
      {"3,Map.Highlight [P5I1407374883553281,P5I4]", "3,S,kErrNone [kErrAlreadyExists,kErrNone]\n"},
      // Coordinates and categories belong to no layer.
      {"4,Map.Highlight [WE1000000N2000000,T3]", "4,S,kErrNone [kErrNotSupported,kErrNotSupported]\n"},
      {"5,Map.Highlight []", "5,S,kErrEmpty\n"},
      {"6,Map.Highlight P5I1", "6,S,kErrEmpty\n"},
      {"7,Map.Highlight [P5I1", "7,S,kErrEmpty\n"},
      // A token that fails to read ends the list where it stopped.
      {"8,Map.Highlight [P5I2,P5X]", "8,S,kErrNone [kErrNone]\n"},
      {"9,Map.Highlight [P5I3,P5]", "9,S,kErrEmpty\n"},
      {"10,Map.Highlight [P5I3 P5I3]", "10,S,kErrEmpty\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  EXPECT_TRUE(Pois()->IsHighlighted((uint64_t{5} << 48) | 1));
  EXPECT_TRUE(Pois()->IsHighlighted(2));
  EXPECT_TRUE(Pois()->IsHighlighted(4));
  EXPECT_FALSE(Pois()->IsHighlighted(3));
  EXPECT_EQ("12,S,kErrNone\n", Ask("12,Map.ResetHighlight"));
  EXPECT_EQ("11,S,kErrNone [kErrNone]\n", Ask("11,Map.Highlight [P5I1407374883553281]"));
}

// Without a road map no item can be placed: every kind's proxy call fails,
// and each layer logs the failure at the line of the item's kind, under the
// operation the map view called (Highlight for "Highlight", GetItemBBox for
// "ZoomTo"); a street or edge highlighted twice is refused the second time.
TEST_F(MapItemsTest, ItemFailuresAreLoggedAtTheKindsLines) {
  const std::string flags = "Error [error_ck] at \"libqeld/api/highlight_flags_layer\":";
  const std::string geo = "Error [error_ck] at \"libqeld/api/geo_layer\":";
  const struct {
    const char* request;
    std::vector<std::string> lines;
  } kCases[] = {
      {"2,Map.Highlight [H3I7S12,X12I90R12I4711R12I4712,Z7I1,A0I0,L1I2]",
       {flags + "76 in Highlight\n", flags + "88 in Highlight\n", flags + "101 in Highlight\n",
        flags + "114 in Highlight\n", flags + "127 in Highlight\n"}},
      {"3,Map.ZoomTo [H3I7S12,X12I90R12I4711R12I4712,Z7I1,A0I0,L1I2],[0,0,480,800],None,0",
       {flags + "163 in GetItemBBox\n", flags + "175 in GetItemBBox\n", flags + "188 in GetItemBBox\n",
        flags + "201 in GetItemBBox\n", flags + "214 in GetItemBBox\n"}},
      {"4,Map.Highlight [R3I99,R3I99]", {geo + "92 in Highlight\n"}},
      {"5,Map.Highlight [E12I4711P2500R,E12I4711P2500R]", {geo + "107 in Highlight\n"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request);
    platform::android::LogCapture capture;
    Ask(c.request);
    const std::string logged = capture.Texts();
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, logged.find(line)) << logged;
  }
}

// An item of a kind the layer does not accept breaks the precondition the
// map view keeps (it asks AcceptsItemType first): the layer stops the process
// with the assertion at its fixed line, before it touches its proxy, so a
// layer that was never constructed shows it. The point-of-interest layer's
// box check has always written its message with a leading blank.
TEST(LayerItemsDeathTest, ItemOfAnotherKindStopsAtTheLayersAssertion) {
  GenericMapItemIdentifier street(ItemIdentifier::kStreet);
  CountryItemIdentifier country;
  math::Aabb2D<int32_t> box;
  const struct {
    const char* name;
    std::function<void()> call;
    const char* message;
  } kCases[] = {
      {"pois Highlight", [&]() { PoisLayer().Highlight(&street); },
       "Assert failed at libqeld/api/pois_layer\\(77\\):\nInvalid type"},
      {"pois GetItemBBox", [&]() { PoisLayer().GetItemBBox(&street, &box); },
       "Assert failed at libqeld/api/pois_layer\\(86\\):\n Invalid type"},
      {"store Highlight", [&]() { StoreLayer().Highlight(&street); },
       "Assert failed at libqeld/api/store_layer\\(57\\):\nInvalid type"},
      {"geo Highlight", [&]() { GeoLayer().Highlight(&country); },
       "Assert failed at libqeld/api/geo_layer\\(81\\):\nInvalid type"},
      {"highlight flags GetItemBBox", [&]() { HighlightFlagsLayer().GetItemBBox(&street, &box); },
       "Assert failed at libqeld/api/highlight_flags_layer\\(148\\):\nInvalid type"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.call(), c.message);
  }
}

TEST_F(MapItemsTest, PickWithoutGraphicsAnswersThePointsCoordinate) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.SetWorldPosition 1.5218,42.5063,None,0"));
  ASSERT_EQ(kErrNone, map_->GetProxy()->Update());
  const graphics::scene::CameraSceneNode* camera = map_->GetProxy()->GetCamera();
  const struct {
    int32_t x;
    int32_t y;
  } kPoints[] = {{240, 400}, {10, 790}, {470, 20}};
  for (const auto& p : kPoints) {
    char request[64];
    std::snprintf(request, sizeof request, "3,Map.Pick %d,%d", p.x, p.y);
    const std::string reply = Ask(request);
    long east = 0;
    long north = 0;
    char tail[8] = {};
    ASSERT_EQ(3, std::sscanf(reply.c_str(), "3,S,kErrNone [WE%ldN%ld%7s", &east, &north, tail)) << reply;
    EXPECT_EQ(std::string("]"), tail) << reply;
    double world[3] = {0, 0, 0};
    ASSERT_EQ(kErrNone, camera->ScreenToWorld(p.x, p.y, world));
    const double kMetersPerUnit = 40075016.0 / 33554432.0;
    char command[256];
    std::snprintf(command, sizeof command, "echo %.6f %.6f | cs2cs -f %%.9f EPSG:3857 EPSG:4326",
                  std::trunc(world[0]) * kMetersPerUnit, std::trunc(world[1]) * kMetersPerUnit);
    FILE* pipe = popen(command, "r");
    ASSERT_NE(nullptr, pipe);
    double lat = 0;
    double lon = 0;
    ASSERT_EQ(2, std::fscanf(pipe, "%lf %lf", &lat, &lon)) << command;
    pclose(pipe);
    // The identifier holds floats (half a step at 42 degrees: 1.9e-6),
    // written as millionths cut toward zero (1e-6).
    EXPECT_NEAR(lon, east / 1e6, 3e-6) << reply;
    EXPECT_NEAR(lat, north / 1e6, 3e-6) << reply;
  }
  EXPECT_EQ("4,S,kErrEmpty\n", Ask("4,Map.Pick 1"));
}

}  // namespace
}  // namespace api
}  // namespace libqeld

// How the map view looks, through the engine's C entry points without
// graphics: the day and night colours, the store map's named colours and
// country states, the two map modes, texture resources, and the automatic
// style switching at the sunrise and sunset of the followed position on an
// injected clock. The store and world layers' countries over overview maps
// written by the test kit.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/store_layer_proxy.h"
#include "osal/osal_time.h"
#include "libqeld/proxy/product_registry_proxy.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tools/formats/world_map_builder.h"

namespace libqeld {
namespace api {
namespace {

using graphics::Color;
using testing::Ask;

OsalTime g_osal_now = 0;
OsalTime TestOsalClock() { return g_osal_now; }

// Seconds since 1970 of a UTC date and time.
OsalTime UtcMicroseconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<OsalTime>(timegm(&t)) * 1000000u;
}

// A layer proxy counting the colour changes it is told of.
class CountingLayerProxy : public proxy::BaseLayerProxy {
 public:
  ErrorType OnColorsChanged() override {
    ++changes;
    return kErrNone;
  }
  int changes = 0;
};

class MapStylesTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,480,800]"));
    map_ = dynamic_cast<Map*>(root_->FindObject("Map"));
    ASSERT_NE(nullptr, map_);
  }
  void TearDown() override {
    OsalTimeSetSourceForTesting(nullptr);
    EngineFixture::TearDown();
  }
  proxy::MapProxyST* Proxy() { return map_->GetProxy(); }
  const graphics::scene::CameraSceneNode::Context& Camera() { return Proxy()->GetCamera()->GetContext(); }
  // The pair of a feature-type key in a scheme.
  static void Pair(map::ColorScheme* scheme, const char* key, Color* first, Color* second) {
    int32_t offset = 0;
    ASSERT_EQ(kErrNone, map::ColorScheme::FindFeatureType(libutils::VornString<>(key), &offset)) << key;
    *first = scheme->GetPrimary(offset, 0);
    *second = scheme->GetSecondary(offset, 0);
  }
  proxy::StoreLayerProxy* Store() {
    auto* layer = dynamic_cast<StoreLayer*>(root_->FindObject("Map.StoreLayer"));
    return layer != nullptr ? layer->proxy() : nullptr;
  }
  std::string Visible(const char* layer) {
    const std::string reply = Ask(std::string("50,Map.") + layer + ".Get [visible]");
    return reply.substr(reply.find('[') + 1, reply.find(']') - reply.find('[') - 1);
  }

  Map* map_ = nullptr;
};

constexpr Color kRed = {255, 0, 0, 255};
constexpr Color kGreen = {0, 255, 0, 255};
constexpr Color kBlack = {0, 0, 0, 255};

TEST_F(MapStylesTest, StyleColoursAnswerOneStatusPerKey) {
  map::ColorScheme* day = Proxy()->GetDayColorScheme();
  map::ColorScheme* night = Proxy()->GetNightColorScheme();
  Color night_before[2];
  Pair(night, "RoadGeometry_kDisplayClass0", &night_before[0], &night_before[1]);
  const struct {
    const char* request;
    const char* reply;
  } kCases[] = {
      {"2,Map.SetDayStyle {RoadGeometry_kDisplayClass0:[#FF0000,#00FF00],X:[#000000]}",
       "2,S,kErrNone [kErrNone,kErrNotFound]\n"},
      {"3,Map.SetDayStyle {kFeatureTypeRoadGeometry_kDisplayClass1:[#FF0000]}", "3,S,kErrNone [kErrNotFound]\n"},
      // Entries without "," between them: no "," between their names.
      {"4,Map.SetDayStyle {Line_kRiver:[#FF0000]Line_kRailway:[#00FF00,#FF0000]}",
       "4,S,kErrNone [kErrNonekErrNone]\n"},
      {"5,Map.SetDayStyle {Line_kRoad:[#ff0000]}", "5,S,kErrSyntax\n"},
      {"6,Map.SetDayStyle {Line_kRoad:[#FF0000}", "6,S,kErrEmpty\n"},
      {"7,Map.SetDayStyle [", "7,S,kErrEmpty\n"},
      {"8,Map.SetDayStyle {}", "8,S,kErrNone []\n"},
      {"9,Map.SetNightStyle {Sky_kSkyGradient:[#000000,#000000]}", "9,S,kErrNone [kErrNone]\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  Color pair[2];
  Pair(day, "RoadGeometry_kDisplayClass0", &pair[0], &pair[1]);
  EXPECT_EQ(kRed, pair[0]);
  EXPECT_EQ(kGreen, pair[1]);
  // The day scheme's change stays out of the night scheme.
  Pair(night, "RoadGeometry_kDisplayClass0", &pair[0], &pair[1]);
  EXPECT_EQ(night_before[0], pair[0]);
  EXPECT_EQ(night_before[1], pair[1]);
  Pair(night, "Sky_kSkyGradient", &pair[0], &pair[1]);
  EXPECT_EQ(kBlack, pair[1]);
  // Lower-case digits and the missing "]" came after nothing was set.
  Color road_before[2];
  Pair(day, "Line_kRoad", &road_before[0], &road_before[1]);
  EXPECT_NE(kRed, road_before[0]);
}

TEST_F(MapStylesTest, OneColourKeepsTheSlotsSecondColour) {
  map::ColorScheme* day = Proxy()->GetDayColorScheme();
  Color before[2];
  Pair(day, "RoadName_kDisplayClass3", &before[0], &before[1]);
  ASSERT_NE(kBlack, before[1]);
  EXPECT_EQ("2,S,kErrNone [kErrNone]\n", Ask("2,Map.SetDayStyle {RoadName_kDisplayClass3:[#00FF0080]}"));
  Color after[2];
  Pair(day, "RoadName_kDisplayClass3", &after[0], &after[1]);
  EXPECT_EQ((Color{0, 255, 0, 128}), after[0]);
  EXPECT_EQ(before[1], after[1]);
}

TEST_F(MapStylesTest, StoreColoursNameTheCountryStates) {
  const struct {
    const char* request;
    const char* reply;
  } kCases[] = {
      {"2,Map.SetCountryCodeState {red:[276,40],blue:[9]}",
       "2,S,kErrNone {[kErrNotFound,kErrNotFound],[kErrNotFound]}\n"},
      {"3,Map.SetStoreColors {red:#FF0000}", "3,S,kErrNone [kErrNone]\n"},
      {"4,Map.SetCountryCodeState {red:[276,40],blue:[9]}", "4,S,kErrNone {[kErrNone,kErrNone],[kErrNotFound]}\n"},
      {"5,Map.SetStoreColors {}", "5,S,kErrNone []\n"},
      // A dictionary cut short answers what was done; none at all, nothing.
      {"6,Map.SetStoreColors {blue:#0000FF,green:#00FF00", "6,S,kErrNone [kErrNone,kErrNone]\n"},
      {"7,Map.SetStoreColors", "7,S,kErrNone \n"},
      {"8,Map.SetStoreColors {x:#00ff00}", "8,S,kErrSyntax\n"},
      {"9,Map.SetCountryCodeState {blue:[9],green:[1,2]}", "9,S,kErrNone {[kErrNone],[kErrNone,kErrNone]}\n"},
      {"10,Map.SetCountryCodeState {blue:[9}", "10,S,kErrEmpty\n"},
      {"11,Map.SetCountryCodeState {blue:[-1]}", "11,S,kErrEmpty\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  proxy::StoreLayerProxy* store = Store();
  ASSERT_NE(nullptr, store);
  std::string state;
  const struct {
    uint32_t code;
    const char* state;
  } kStates[] = {{276, "red"}, {40, "red"}, {9, "blue"}, {1, "green"}, {2, "green"}};
  for (const auto& s : kStates) {
    ASSERT_TRUE(store->GetCountryCodeState(s.code, &state)) << s.code;
    EXPECT_EQ(s.state, state) << s.code;
  }
  // The named colours live in the day scheme: at night (from the frame
  // after the style was set) they are unknown.
  ASSERT_EQ("12,S,kErrNone\n", Ask("12,Map.Set {style:night}"));
  ASSERT_EQ(kErrNone, Proxy()->Update());
  EXPECT_EQ("13,S,kErrNone {[kErrNotFound]}\n", Ask("13,Map.SetCountryCodeState {red:[9]}"));
  ASSERT_TRUE(store->GetCountryCodeState(9, &state));
  EXPECT_EQ("blue", state);
  EXPECT_EQ("14,S,kErrNone\n", Ask("14,Map.ResetCountryCodeStates"));
  EXPECT_EQ(0u, store->GetCountryCodeStateCount());
}

TEST_F(MapStylesTest, StoreModeShowsTheWholeWorldAndDefaultBringsTheViewBack) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.SetWorldPosition 1.5218,42.5063,None,0"));
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.Rotate 30,None,0"));
  ASSERT_EQ("4,S,kErrNone\n", Ask("4,Map.Set {perspective3d:no}"));
  ASSERT_EQ("5,S,kErrNone\n", Ask("5,Map.Tilt 20,None,0"));
  const auto before = Camera();
  const uint32_t depth = Proxy()->GetCamera()->GetContextDepth();

  EXPECT_EQ("6,S,kErrNone\n", Ask("6,Map.EnableMode default"));
  EXPECT_EQ(depth, Proxy()->GetCamera()->GetContextDepth());
  EXPECT_EQ("7,S,kErrNone\n", Ask("7,Map.EnableMode store"));
  EXPECT_EQ("8,S,kErrNone\n", Ask("8,Map.EnableMode store"));
  // One saved view however often "store" is asked for.
  EXPECT_EQ(depth + 1, Proxy()->GetCamera()->GetContextDepth());
  EXPECT_EQ("store", map_->GetMode());
  EXPECT_FLOAT_EQ(0.0f, Camera().rotation);
  EXPECT_FLOAT_EQ(0.0f, Camera().tilt);
  // The world's 2^25 map units over the shorter side, in screen-scale steps.
  EXPECT_DOUBLE_EQ(33554432.0 / 480 * Camera().scale[1], Camera().z);
  const struct {
    const char* layer;
    const char* store;
  } kLayers[] = {
      {"StoreLayer", "yes"},     {"WorldLayer", "no"},       {"WorldNamesLayer", "no"}, {"GeoLayer", "no"},
      {"NamesLayer", "no"},      {"SettlementsLayer", "no"}, {"PolygonsLayer", "no"},   {"PoisLayer", "no"},
      {"BuildingsLayer", "no"},  {"LandmarksLayer", "no"},   {"SearchLayer", "yes"},   {"SpeedCameraLayer", "yes"},
      {"HighlightFlagsLayer", "yes"}, {"RealNavigationLayer", "yes"}, {"SmokeLayer", "no"},
  };
  for (const auto& l : kLayers) EXPECT_EQ(l.store, Visible(l.layer)) << l.layer;

  // An unknown mode changes nothing, so "default" still finds its view.
  EXPECT_EQ("9,S,kErrNotSupported\n", Ask("9,Map.EnableMode night"));
  EXPECT_EQ("store", map_->GetMode());
  EXPECT_EQ("10,S,kErrNone\n", Ask("10,Map.EnableMode default"));
  EXPECT_EQ(before.x, Camera().x);
  EXPECT_EQ(before.y, Camera().y);
  EXPECT_EQ(before.z, Camera().z);
  EXPECT_EQ(before.rotation, Camera().rotation);
  EXPECT_EQ(before.tilt, Camera().tilt);
  EXPECT_EQ(depth, Proxy()->GetCamera()->GetContextDepth());
  for (const auto& l : kLayers) {
    const bool flips = std::string(l.layer) != "SearchLayer" && std::string(l.layer) != "SpeedCameraLayer" &&
                       std::string(l.layer) != "HighlightFlagsLayer" &&
                       std::string(l.layer) != "RealNavigationLayer" && std::string(l.layer) != "SmokeLayer";
    const std::string expected = flips ? (std::string(l.store) == "yes" ? "no" : "yes") : l.store;
    EXPECT_EQ(expected, Visible(l.layer)) << l.layer;
  }
}

TEST_F(MapStylesTest, DefaultModeKeepsBuildingsHiddenWithoutBuildings3d) {
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.Set {buildings3d:no}"));
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.EnableMode store"));
  ASSERT_EQ("4,S,kErrNone\n", Ask("4,Map.EnableMode default"));
  EXPECT_EQ("no", Visible("BuildingsLayer"));
  EXPECT_EQ("no", Visible("LandmarksLayer"));
  EXPECT_EQ("yes", Visible("PolygonsLayer"));
}

TEST_F(MapStylesTest, TextureResourcesTakeTheLastDefinition) {
  EXPECT_EQ("2,S,kErrNone [kErrNone,kErrNone]\n",
            Ask("2,Map.SetTextureResources {glow:[\"a.pvr\",[1,2,3,4,5,6]],glow:[\"b.pvr\",[65537,7,8,9,10,11]]}"));
  graphics::scene::TextureManager::TextureResourceDef def;
  ASSERT_TRUE(graphics::scene::TextureManager::GetInstance()->GetTextureResource(libutils::VornString<>("glow"), &def));
  EXPECT_EQ(std::string("b.pvr"), std::string(def.file.GetText(), def.file.GetByteLength()));
  // Width and height are the third and fourth values; numbers keep 16 bits.
  EXPECT_EQ(8, def.width);
  EXPECT_EQ(9, def.height);
  EXPECT_EQ(1, def.value1);
  EXPECT_EQ(7, def.value2);
  EXPECT_EQ(10, def.value5);
  EXPECT_EQ(11, def.value6);
  EXPECT_EQ("3,S,kErrEmpty\n", Ask("3,Map.SetTextureResources {x:[\"c.pvr\",[1,2,3,4,5]]}"));
  EXPECT_FALSE(graphics::scene::TextureManager::GetInstance()->GetTextureResource(libutils::VornString<>("x"), &def));
}

TEST_F(MapStylesTest, MapStyleNamesCompareExactly) {
  const struct {
    const char* name;
    ErrorType result;
    int32_t style;
  } kNames[] = {{"day", kErrNone, 0},         {"night", kErrNone, 1},        {"automatic", kErrNone, 2},
                {"Day", kErrNotSupported, -1}, {"nigh", kErrNotSupported, -1}, {"automatic2", kErrNotSupported, -1}};
  for (const auto& n : kNames) {
    int32_t style = -1;
    EXPECT_EQ(n.result, Map::FindMapStyle(libutils::VornString<>(n.name), &style)) << n.name;
    EXPECT_EQ(n.style, style) << n.name;
  }
}

// The automatic style follows the sun at the last followed position: the
// scheme switches at sunrise and sunset, and each layer holding graphics
// hears of each switch once.
TEST_F(MapStylesTest, AutomaticStyleSwitchesAtSunriseAndSunset) {
  CountingLayerProxy layers[2];
  for (auto& layer : layers) {
    ASSERT_EQ(kErrNone, layer.Construct(nullptr, Proxy()));
    ASSERT_EQ(kErrNone, layer.InitGraphics());
  }
  OsalTimeSetSourceForTesting(&TestOsalClock);
  g_osal_now = UtcMicroseconds(2026, 6, 21, 12, 0, 0);
  ASSERT_EQ(proxy::MapProxyST::kStyleAutomatic, Proxy()->GetStyle());
  // Nothing followed yet: day.
  ASSERT_EQ(kErrNone, Proxy()->Update());
  EXPECT_FALSE(Proxy()->IsNightSchemeShown());
  ASSERT_EQ(kErrNone, Proxy()->UpdateDayNightSettings(1.5218f, 42.5063f));
  const SunTimes& sun = Proxy()->GetSunTimes();
  ASSERT_EQ(SunTimes::kNormalDay, sun.status);
  // Civil dawn in the Pyrenees at midsummer comes before 05:00 UTC, dusk
  // after 20:00.
  EXPECT_LT(sun.rise_hour, 5);
  EXPECT_GE(sun.set_hour, 20);
  const OsalTime rise = UtcMicroseconds(2026, 6, 21, sun.rise_hour, sun.rise_minute, 0);
  const OsalTime set = UtcMicroseconds(2026, 6, 21, sun.set_hour, sun.set_minute, 0);
  const OsalTime kTwoMinutes = 120000000u;
  const struct {
    OsalTime now;
    bool night;
    int changes;
  } kSteps[] = {
      {UtcMicroseconds(2026, 6, 21, 12, 0, 0), false, 0},
      {rise - kTwoMinutes, true, 1},
      {rise - kTwoMinutes / 2, true, 1},
      {rise + kTwoMinutes, false, 2},
      {set - kTwoMinutes, false, 2},
      {set + kTwoMinutes, true, 3},
      {set + 2 * kTwoMinutes, true, 3},
  };
  for (const auto& step : kSteps) {
    g_osal_now = step.now;
    ASSERT_EQ(kErrNone, Proxy()->Update());
    EXPECT_EQ(step.night, Proxy()->IsNightSchemeShown()) << step.now;
    for (const auto& layer : layers) EXPECT_EQ(step.changes, layer.changes) << step.now;
  }
  // A fixed style holds whatever the clock says. Setting it only stores it:
  // the next frame switches the scheme and tells each layer once.
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.Set {style:day}"));
  EXPECT_TRUE(Proxy()->IsNightSchemeShown());
  for (const auto& layer : layers) EXPECT_EQ(3, layer.changes);
  ASSERT_EQ(kErrNone, Proxy()->Update());
  EXPECT_FALSE(Proxy()->IsNightSchemeShown());
  for (const auto& layer : layers) EXPECT_EQ(4, layer.changes);
  ASSERT_EQ(kErrNone, Proxy()->Update());
  for (const auto& layer : layers) EXPECT_EQ(4, layer.changes);
  for (auto& layer : layers) ASSERT_EQ(kErrNone, layer.ReleaseGraphics());
}

// The store layer over a store map written by the test kit: four countries
// in a 4 x 4 grid of 1000-unit cells around the origin, one of them in two
// cells.
class StoreLayerItemsTest : public MapStylesTest {
 protected:
  struct Country {
    uint32_t id;
    int32_t column;
    int32_t row;
    formats::MapPoints outline;
  };
  void WriteStoreMap() {
    formats::StoreMapBuilder builder("world", 1000, 1000, -2000, -2000, 4, 4);
    for (const Country& c : countries_) {
      int64_t sx = 0;
      int64_t sy = 0;
      for (const auto& p : c.outline) {
        sx += p.x;
        sy += p.y;
      }
      const formats::MapPoint centre = {static_cast<int32_t>(sx / static_cast<int64_t>(c.outline.size())),
                                        static_cast<int32_t>(sy / static_cast<int64_t>(c.outline.size()))};
      builder.AddPolygon(c.column, c.row, c.id, formats::kPolygonFan,
                         formats::TriangulateStar(centre, c.outline, formats::kPolygonFan));
    }
    const std::string path = dir_ + "/world.product";
    ASSERT_TRUE(builder.Product().WriteFile(path));
    ASSERT_EQ(kErrNone, root_->GetProductRegistryProxy()->AddProduct("world", path.c_str()));
  }
  StoreLayer* Layer() { return dynamic_cast<StoreLayer*>(root_->FindObject("Map.StoreLayer")); }
  // The countries whose outline holds (x, y); -1 near an edge (undecided).
  int64_t CountryAt(double x, double y) {
    for (const Country& c : countries_) {
      if (formats::DistanceToOutline(c.outline, x, y) < 1.0) return -1;
      if (formats::EvenOddContains(c.outline, x, y)) return c.id;
    }
    return kBackground;
  }
  static constexpr int64_t kBackground = 0xFFFFFFFF;

  const std::vector<Country> countries_ = {
      {7, 1, 1, {{-900, -900}, {-100, -900}, {-100, -100}, {-900, -100}}},
      {9, 2, 2, {{100, 100}, {900, 100}, {900, 900}, {100, 900}}},
      {9, 3, 2, {{1100, 200}, {1600, 300}, {1400, 800}}},
      {12, 2, 1, {{100, -900}, {800, -500}, {300, -150}}},
  };
};

TEST_F(StoreLayerItemsTest, CountriesAreBoxedAndHighlightedOnlyWithAStoreMap) {
  StoreLayer* layer = Layer();
  ASSERT_NE(nullptr, layer);
  // Before a "world" product: states and highlights are kept, a box is
  // left as it was.
  CountryItemIdentifier nine;
  nine.SetCountryId(9);
  math::Aabb2D<int32_t> box(1, 2, 3, 4);
  EXPECT_EQ(kErrNone, layer->GetItemBBox(&nine, &box));
  EXPECT_EQ(math::Aabb2D<int32_t>(1, 2, 3, 4), box);
  EXPECT_EQ("2,S,kErrNone [kErrNone,kErrNone]\n", Ask("2,Map.Highlight [C9,C9]"));
  EXPECT_EQ(std::vector<uint32_t>{9}, layer->proxy()->GetHighlightedCountries());
  EXPECT_EQ("3,S,kErrNone {[kErrNone]}\n", Ask("3,Map.SetCountryCodeState {default_state:[9]}"));

  WriteStoreMap();
  ASSERT_TRUE(layer->proxy()->HasStoreMap());
  // Both cells of country 9; a country without polygons leaves the box.
  EXPECT_EQ(kErrNone, layer->GetItemBBox(&nine, &box));
  EXPECT_EQ(math::Aabb2D<int32_t>(100, 100, 1600, 900), box);
  CountryItemIdentifier missing;
  missing.SetCountryId(5);
  box = math::Aabb2D<int32_t>(1, 2, 3, 4);
  EXPECT_EQ(kErrNone, layer->GetItemBBox(&missing, &box));
  EXPECT_EQ(math::Aabb2D<int32_t>(1, 2, 3, 4), box);
  // "ZoomTo" reaches the store layer's box even while it is hidden.
  EXPECT_EQ("4,S,kErrNone [kErrNone]\n", Ask("4,Map.ZoomTo [C9],[0,0,480,800],None,0"));
  EXPECT_NEAR(850.0, Camera().x, 0.5);
  EXPECT_NEAR(500.0, Camera().y, 0.5);
  EXPECT_EQ("5,S,kErrNone\n", Ask("5,Map.ResetHighlight"));
  EXPECT_TRUE(layer->proxy()->GetHighlightedCountries().empty());

  // The product's removal takes the store map away.
  EXPECT_EQ("6,S,kErrNone  [kErrNone]\n", Ask("6,ProductRegistry.RemoveProducts [\"world\"]"));
  EXPECT_FALSE(layer->proxy()->HasStoreMap());
  box = math::Aabb2D<int32_t>(1, 2, 3, 4);
  EXPECT_EQ(kErrNone, layer->GetItemBBox(&nine, &box));
  EXPECT_EQ(math::Aabb2D<int32_t>(1, 2, 3, 4), box);
}

TEST_F(StoreLayerItemsTest, PickGivesTheCountryUnderThePointAboveTheCoordinate) {
  WriteStoreMap();
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.EnableMode store"));
  // Five map units a pixel around the origin: the view spans the grid.
  const double target[3] = {0, 0, 20};
  ASSERT_EQ(kErrNone, Proxy()->SetupPositionAnimation(0, target, 0));
  ASSERT_EQ(kErrNone, Proxy()->Update());
  StoreLayer* layer = Layer();
  ASSERT_EQ(kErrNone, layer->InitGraphics());
  int countries_seen = 0;
  int background_seen = 0;
  for (int32_t y = 20; y < 800; y += 19) {
    for (int32_t x = 10; x < 480; x += 13) {
      double world[3] = {0, 0, 0};
      ASSERT_EQ(kErrNone, Proxy()->GetCamera()->ScreenToWorld(x, y, world));
      const int64_t expected = CountryAt(world[0], world[1]);
      if (expected < 0) continue;
      const std::string reply = Ask("3,Map.Pick " + std::to_string(x) + "," + std::to_string(y));
      SCOPED_TRACE(reply);
      ASSERT_EQ(0u, reply.find("3,S,kErrNone [")) << x << "," << y;
      if (expected == kBackground) {
        ++background_seen;
        EXPECT_EQ(std::string::npos, reply.find("C")) << x << "," << y;
        EXPECT_EQ(0u, reply.find("3,S,kErrNone [W")) << x << "," << y;
      } else {
        ++countries_seen;
        EXPECT_EQ(0u, reply.find("3,S,kErrNone [C" + std::to_string(expected) + ",W")) << x << "," << y;
      }
    }
  }
  // The samples met countries and background alike.
  EXPECT_GT(countries_seen, 100);
  EXPECT_GT(background_seen, 100);
  // Highlights end with the graphics.
  ASSERT_EQ("4,S,kErrNone [kErrNone]\n", Ask("4,Map.Highlight [C7]"));
  ASSERT_EQ(kErrNone, layer->ReleaseGraphics());
  EXPECT_TRUE(layer->proxy()->GetHighlightedCountries().empty());
}

// The world layer over a world map written by the test kit: the same square
// is country 3 in the detailed layer and country 4 in the simplified one.
TEST_F(MapStylesTest, WorldLayerPicksInTheLayerOfTheAltitude) {
  formats::WorldMapBuilder builder("worldmap");
  const formats::MapPoints square = {{0, 0}, {500000, 0}, {500000, 500000}, {0, 500000}};
  const formats::MapPoints fan = formats::TriangulateStar({250000, 250000}, square, formats::kPolygonFan);
  builder.LayerAt(0).Grid(1000000, 1000000, -2000000, -2000000, 4, 4).AddPolygon(2, 2, 1, 3, formats::kPolygonFan, fan);
  builder.LayerAt(1).Grid(1000000, 1000000, -2000000, -2000000, 4, 4).AddPolygon(2, 2, 1, 4, formats::kPolygonFan, fan);
  auto* layer = dynamic_cast<WorldLayer*>(root_->FindObject("Map.WorldLayer"));
  ASSERT_NE(nullptr, layer);
  ASSERT_EQ(kErrNone, layer->InitGraphics());
  const auto pick_at = [&](double altitude, int32_t x, int32_t y) {
    const double target[3] = {250000, 250000, altitude};
    EXPECT_EQ(kErrNone, Proxy()->SetupPositionAnimation(0, target, 0));
    EXPECT_EQ(kErrNone, Proxy()->Update());
    const std::string reply = Ask("2,Map.Pick " + std::to_string(x) + "," + std::to_string(y));
    // The layers' items, up to the coordinate identifier that ends them.
    return reply.substr(0, reply.find('W'));
  };
  // Before the product nothing is picked.
  EXPECT_EQ("2,S,kErrNone [", pick_at(39999, 240, 400));
  const std::string path = dir_ + "/worldmap.product";
  ASSERT_TRUE(builder.Product().WriteFile(path));
  ASSERT_EQ(kErrNone, root_->GetProductRegistryProxy()->AddProduct("worldmap", path.c_str()));
  ASSERT_TRUE(layer->proxy()->HasWorldMap());
  const struct {
    double altitude;
    int32_t x;
    int32_t y;
    const char* items;
  } kPicks[] = {
      {1000, 240, 400, "2,S,kErrNone [C3,"},
      {39999, 240, 400, "2,S,kErrNone [C3,"},
      {40000, 240, 400, "2,S,kErrNone [C4,"},
      {100000, 240, 400, "2,S,kErrNone [C4,"},
      // The ocean beside the square (over 10000 units a pixel at 40000).
      {40000, 100, 400, "2,S,kErrNone ["},
      {39999, 100, 400, "2,S,kErrNone ["},
  };
  for (const auto& p : kPicks) EXPECT_EQ(p.items, pick_at(p.altitude, p.x, p.y)) << p.altitude << " " << p.x;
  // The world layer neither highlights nor boxes a country.
  EXPECT_FALSE(layer->AcceptsItemType(ItemIdentifier::kCountry));
  EXPECT_EQ("3,S,kErrNone  [kErrNone]\n", Ask("3,ProductRegistry.RemoveProducts [\"worldmap\"]"));
  EXPECT_FALSE(layer->proxy()->HasWorldMap());
  EXPECT_EQ("2,S,kErrNone [", pick_at(39999, 240, 400));
  ASSERT_EQ(kErrNone, layer->ReleaseGraphics());
}

}  // namespace
}  // namespace api
}  // namespace libqeld

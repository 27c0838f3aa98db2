// The highlight flags layer on Mesa llvmpipe over the test kit's town (road
// map with its search data) and the flag texture of a textures product:
// items resolve to their places through the address searcher, the same
// item twice is kErrAlreadyExists, boxes are the flag's when flagged and
// one map unit around the item otherwise, and flags stand on their items.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/map/node_id.h"
#include "libqeld/proxy/highlight_flags_layer_proxy.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tools/formats/apt_product_builder.h"
#include "tools/formats/poi_resources_builder.h"
#include "tools/formats/pvr_writer.h"
#include "tools/testkit/map/house_number_town.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace proxy {
namespace {

using graphics::scene::TextureManager;
using testing::HeldProducts;
using Item = HighlightFlagsLayerProxy::GenericItemInfo;
using Crossroad = HighlightFlagsLayerProxy::CrossroadInfo;

// The town product is opened under this id and the items name it as their mapId; an item with
// another id, such as 2, does not resolve while only the town is loaded.
constexpr uint16_t kTownMap = 1;

// SetUp does not give the layer a surface, so most tests here exercise only the resolving of items
// and boxes; the one test that draws calls InitGraphics itself.
class HighlightFlagsLayerProxyTest : public testing::ContentLayerFixture<HighlightFlagsLayerProxy> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    // An 8 x 16 flag.
    const formats::ProductBuilder flag = formats::TexturesProduct(
        "textures", "1,Map.SetTextureResources {point_on_map_flag:[\"flag.pvr\",[0,0,8,16,0,0]]}",
        {{"flag.pvr", formats::SolidRgbaImage(8, 16, 255)}});
    // This file is kept in textures_ and not in the base's files_, so the base TearDown neither
    // unloads nor releases it; ReleaseServices has to.
    products::File* textures = CreateOk(Write(flag, "textures.epa"), 10);
    ASSERT_NE(nullptr, textures);
    // HeldProducts replays only what it holds at the moment a listener registers, so the file must
    // be in the list before the texture manager gets the registry.
    textures_.held.push_back(textures);
    ASSERT_EQ(kErrNone, TextureManager::GetInstance()->Construct(&textures_));
    ASSERT_NE(nullptr, AddProduct(testkit::HouseNumberTown(&town_).Product(), kTownMap));
  }
  // The base TearDown calls this once the layer and the view are gone. The texture manager goes
  // first, as it was given both the registry and these files; only then are the files released.
  void ReleaseServices() override {
    TextureManager::DestroyInstance();
    for (products::File* file : textures_.held) file->Release();
  }

  // Needed by tests that ask for the box of a flagged item, which otherwise answers kErrNotLoaded.
  // The product goes through AddProduct, so the base TearDown unloads and releases it.
  void AddPoiResources() {
    formats::PoiResourcesBuilder resources;
    resources.Category(0, 1, 0, "any.png");
    ASSERT_NE(nullptr, AddProduct(resources.Product("poi resources"), 9));
  }

  // Takes the scenario's index of a settlement and turns it into the id the product uses; the two
  // need not be the same number.
  Item Settlement(size_t index) const {
    Item item;
    item.mapId = kTownMap;
    item.id = town_.content.SettlementId(index);
    return item;
  }

  testkit::TownScenario town_;
  // Passed by address to the texture manager, so it must outlive that instance; as a member it
  // does, since TearDown destroys the instance before the fixture goes.
  HeldProducts textures_;
};

TEST_F(HighlightFlagsLayerProxyTest, ItemsResolveOnceAndOnlyOnce) {
  ASSERT_EQ(kErrNone, layer_->AddAndHighlightSettlement(Settlement(town_.bairro)));
  EXPECT_EQ(kErrAlreadyExists, layer_->AddAndHighlightSettlement(Settlement(town_.bairro)));
  Item postal;
  postal.mapId = kTownMap;
  postal.id = town_.postal.Id("1200");
  ASSERT_EQ(kErrNone, layer_->AddAndHighlightPostalCode(postal));
  // The same number as a settlement is another item.
  Item same_number = Settlement(town_.bairro);
  same_number.id = postal.id;
  // Only the "already exists" answer is ruled out here. The item is not added either: the list
  // checked below still holds just two entries.
  EXPECT_NE(kErrAlreadyExists, layer_->AddAndHighlightSettlement(same_number));
  Crossroad e;
  e.mapId = kTownMap;
  // A node id carries the leaf in its upper 32 bits and the node within the leaf in its lower 32.
  // The leaf is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  e.nodeId = uint64_t{testkit::TownScenario::kLeaf} << 32 | testkit::TownScenario::e;
  ASSERT_EQ(kErrNone, layer_->AddAndHighlightCrossroad(e));
  EXPECT_EQ(kErrAlreadyExists, layer_->AddAndHighlightCrossroad(e));
  Item unknown = Settlement(town_.bairro);
  unknown.id = 99;
  EXPECT_NE(kErrNone, layer_->AddAndHighlightSettlement(unknown));
  Item other_map = Settlement(town_.bairro);
  other_map.mapId = 2;
  EXPECT_NE(kErrNone, layer_->AddAndHighlightSettlement(other_map));

  // Rows follow the order of adding. The duplicate and the items that failed to resolve must have
  // left no entry behind, or the size check below fails before the loop indexes the list.
  const struct {
    uint32_t kind;
    int32_t x;
    int32_t y;
  } kExpected[] = {{HighlightFlagsLayerProxy::kSettlement, 700, 700},
                   {HighlightFlagsLayerProxy::kPostalCode, 100, 550}};
  ASSERT_EQ(2u, layer_->GetGenericItems().size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(kExpected[i].kind, layer_->GetGenericItems()[i].kind);
    EXPECT_EQ(kExpected[i].x, layer_->GetGenericItems()[i].x);
    EXPECT_EQ(kExpected[i].y, layer_->GetGenericItems()[i].y);
  }
  ASSERT_EQ(1u, layer_->GetCrossroads().size());
  EXPECT_EQ(400, layer_->GetCrossroads()[0].x);
  EXPECT_EQ(400, layer_->GetCrossroads()[0].y);
}

TEST_F(HighlightFlagsLayerProxyTest, HouseNumbersStandAlongTheirElement) {
  using Town = testkit::TownScenario;
  HighlightFlagsLayerProxy::HouseNumberInfo number;
  number.mapId = kTownMap;
  number.kind = 1;
  number.elementId = map::MakeEdgeId(Town::kLeaf, Town::a, 1);  // a-h
  // With this position on edge a-h the item is expected at (100, 250), as checked below.
  number.position = 0.5f;
  number.houseNumber = 7;
  ASSERT_EQ(kErrNone, layer_->AddAndHighlightHouseNumber(number));
  EXPECT_EQ(kErrAlreadyExists, layer_->AddAndHighlightHouseNumber(number));
  ASSERT_EQ(1u, layer_->GetHouseNumbers().size());
  EXPECT_EQ(100, layer_->GetHouseNumbers()[0].x);
  EXPECT_EQ(250, layer_->GetHouseNumbers()[0].y);
  const struct {
    uint64_t element;
    uint32_t kind;
    ErrorType status;
  } kCases[] = {
      // An element its leaf does not hold: no place, no flag.
      {map::MakeEdgeId(Town::kLeaf, Town::a, 9), 1, kErrNotFound},
      // Address points need the map's address-point product.
      {map::MakeEdgeId(Town::kLeaf, Town::a, 0), 2, kErrNotFound},
      {map::MakeEdgeId(Town::kLeaf, Town::a, 1), 4, kErrNotSupported},
  };
  for (const auto& c : kCases) {
    // Each case starts from the item that was accepted and changes only element and kind, so the
    // status can be put down to those two.
    HighlightFlagsLayerProxy::HouseNumberInfo other = number;
    other.elementId = c.element;
    other.kind = c.kind;
    EXPECT_EQ(c.status, layer_->AddAndHighlightHouseNumber(other)) << c.element << " " << c.kind;
    // The odd starting values are a marker: minX still being 1 after the call shows that a failed
    // lookup did not write to the box.
    math::Aabb2D<int32_t> box(1, 2, 3, 4);
    EXPECT_EQ(c.status, layer_->GetHouseNumberBBox(other, &box));
    EXPECT_EQ(1, box.minX);
  }
  EXPECT_EQ(1u, layer_->GetHouseNumbers().size());
}

TEST_F(HighlightFlagsLayerProxyTest, StreetAddressPointsCountFromOne) {
  using Town = testkit::TownScenario;
  // Rua Augusta's three address points on a-b; the leaf's other edges none.
  formats::AptProductBuilder apt;
  apt.standard = true;
  formats::AptEntryModel augusta;
  // Three points with the numbers 12, 12A and 14. The cases below address them by their place in
  // this order, 1 to 3, and not by these printed numbers.
  augusta.points = {testkit::TownPoint(1, 12, "", 30), testkit::TownPoint(3, 12, "A", 40),
                    testkit::TownPoint(1, 14, "", 60)};
  const formats::AptEntryModel none;
  // The list is indexed by edge: entry 0 is a-b and carries the points, entry 1 has street entries
  // without points, and the other eight are empty.
  apt.leaves[Town::kLeaf].edges = {{true, {augusta}}, {true, {none, none}}, {}, {}, {}, {}, {}, {}, {}, {}};
  apt.streets_with_points = {town_.augusta};
  apt.leaf_count = Town::kLeaf + 1;
  // Starts as an error, so the check after Product passes only if the builder really reported
  // success.
  ErrorType built = kErrGeneral;
  const formats::ProductBuilder points = apt.Product("town points", "town", &built);
  ASSERT_EQ(kErrNone, built);
  ASSERT_NE(nullptr, AddProduct(points, 2));
  HighlightFlagsLayerProxy::HouseNumberInfo number;
  number.mapId = kTownMap;
  number.kind = 2;
  number.elementId = map::MakeEdgeId(Town::kLeaf, Town::a, 0);
  number.roadKey = town_.augusta;
  const struct {
    uint32_t number;
    ErrorType status;
  } kCases[] = {{0, kErrNotFound}, {4, kErrNotFound}, {1, kErrNone}, {3, kErrNone}};
  for (const auto& c : kCases) {
    number.houseNumber = c.number;
    EXPECT_EQ(c.status, layer_->AddAndHighlightHouseNumber(number)) << c.number;
  }
  ASSERT_EQ(2u, layer_->GetHouseNumbers().size());
  // Two different points: two different places.
  EXPECT_NE(layer_->GetHouseNumbers()[0].x, layer_->GetHouseNumbers()[1].x);
  // Another street's key finds nothing on the element (the key is no part
  // of an item's identity: number 2 is new).
  number.roadKey = town_.aurea;
  number.houseNumber = 2;
  EXPECT_EQ(kErrNotFound, layer_->AddAndHighlightHouseNumber(number));
}

TEST_F(HighlightFlagsLayerProxyTest, GenericAddressPointsStandWhereTheProductPutsThem) {
  // Feature 1 a country without points (reached at its own position),
  // feature 2 a street with two points.
  formats::AptProductBuilder apt;
  apt.generic = true;
  apt.formats = {{{1, "Country"}, {3, "Street"}, {4, ""}}};
  formats::AptFeatureModel country;
  country.level = 1;
  country.name_source = 1;
  country.name_id = 77;
  country.x = 900;
  country.y = 950;
  formats::AptFeatureModel street;
  street.lowest_id = 1;
  street.parent_id = 1;
  street.level = 3;
  street.format_id = 1;
  street.name_source = 2;
  street.name_id = 12;
  street.x = 100;
  street.y = 200;
  formats::AptPointModel first;
  first.integer1 = 93;
  first.x = 103;
  first.y = 204;
  formats::AptPointModel second = first;
  second.integer1 = 95;
  second.x = 140;
  second.y = 260;
  street.points = {first, second};
  // Feature ids follow this order, starting at 1: the country is 1, which the street names as its
  // parent, and the street is 2.
  apt.features = {country, street};
  ErrorType built = kErrGeneral;
  const formats::ProductBuilder points = apt.Product("town points", "town", &built);
  ASSERT_EQ(kErrNone, built);
  ASSERT_NE(nullptr, AddProduct(points, 2));
  // For kind 3 elementId holds the feature and houseNumber a point index that starts at zero,
  // unlike the street points of kind 2: feature 2 with index 1 is the second point, (140, 260).
  const struct {
    uint64_t feature;
    uint32_t index;
    ErrorType status;
    int32_t x;
    int32_t y;
  } kCases[] = {
      {2, 1, kErrNone, 140, 260},
      {2, 0, kErrNone, 103, 204},
      {1, 0, kErrNone, 900, 950},
      // Past the street's points, or a feature the product lacks.
      {2, 2, kErrNotFound, 0, 0},
      {9, 0, kErrNotFound, 0, 0},
  };
  HighlightFlagsLayerProxy::HouseNumberInfo number;
  number.mapId = kTownMap;
  number.kind = 3;
  size_t flagged = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.feature << "/" << c.index);
    number.elementId = c.feature;
    number.houseNumber = c.index;
    math::Aabb2D<int32_t> box(1, 2, 3, 4);
    // The box is asked for before the item is added. Once flagged, the item would need the POI
    // resources, which this test does not load.
    EXPECT_EQ(c.status, layer_->GetHouseNumberBBox(number, &box));
    if (c.status == kErrNone) {
      // Unflagged: one map unit around the point.
      EXPECT_EQ(math::Aabb2D<int32_t>(c.x - 1, c.y - 1, c.x + 1, c.y + 1), box);
    } else {
      EXPECT_EQ(math::Aabb2D<int32_t>(1, 2, 3, 4), box);
    }
    EXPECT_EQ(c.status, layer_->AddAndHighlightHouseNumber(number));
    // A refused item has no entry, so the checks below would read the entry of an earlier case.
    if (c.status != kErrNone) continue;
    EXPECT_EQ(kErrAlreadyExists, layer_->AddAndHighlightHouseNumber(number));
    ++flagged;
    ASSERT_EQ(flagged, layer_->GetHouseNumbers().size());
    EXPECT_EQ(c.x, layer_->GetHouseNumbers().back().x);
    EXPECT_EQ(c.y, layer_->GetHouseNumbers().back().y);
  }
}

TEST_F(HighlightFlagsLayerProxyTest, BoxesAreTheFlagsOrOneUnitAround) {
  AddPoiResources();
  ASSERT_EQ(kErrNone, layer_->AddAndHighlightSettlement(Settlement(town_.bairro)));
  // Unflagged: one unit around the postal code's place.
  Item postal;
  postal.mapId = kTownMap;
  postal.id = town_.postal.Id("1200");
  math::Aabb2D<int32_t> box;
  ASSERT_EQ(kErrNone, layer_->GetPostalCodeBBox(postal, &box));
  EXPECT_EQ((std::vector<int32_t>{99, 549, 101, 551}), (std::vector<int32_t>{box.minX, box.minY, box.maxX, box.maxY}));
  // Flagged: the 8 x 16 flag at four units a pixel (72 dpi), standing on it.
  ASSERT_EQ(kErrNone, layer_->GetSettlementBBox(Settlement(town_.bairro), &box));
  // The flag covers 2 x 4 map units: centred on x 700 it runs from 699 to 701, and it rises from
  // its foot at y 700 to 704.
  EXPECT_EQ((std::vector<int32_t>{699, 700, 701, 704}), (std::vector<int32_t>{box.minX, box.minY, box.maxX, box.maxY}));
  // A failed resolution leaves the box alone.
  Item unknown = Settlement(town_.bairro);
  unknown.id = 99;
  EXPECT_NE(kErrNone, layer_->GetSettlementBBox(unknown, &box));
  EXPECT_EQ(699, box.minX);
  // Reset: the item is unflagged again.
  ASSERT_EQ(kErrNone, layer_->ResetHighlight());
  EXPECT_TRUE(layer_->GetGenericItems().empty());
  ASSERT_EQ(kErrNone, layer_->GetSettlementBBox(Settlement(town_.bairro), &box));
  // The same settlement now gets the plain box, 700 minus and plus 1 on both axes, so its foot is
  // back at 699 instead of 700.
  EXPECT_EQ((std::vector<int32_t>{699, 699, 701, 701}), (std::vector<int32_t>{box.minX, box.minY, box.maxX, box.maxY}));
}

TEST_F(HighlightFlagsLayerProxyTest, FlaggedBoxesNeedPoiResources) {
  ASSERT_EQ(kErrNone, layer_->AddAndHighlightSettlement(Settlement(town_.bairro)));
  math::Aabb2D<int32_t> box(1, 2, 3, 4);
  // The item is flagged but there are no POI resources, so the call fails and, as the next check
  // shows, leaves the box untouched.
  EXPECT_EQ(kErrNotLoaded, layer_->GetSettlementBBox(Settlement(town_.bairro), &box));
  EXPECT_EQ(1, box.minX);
}

TEST_F(HighlightFlagsLayerProxyTest, FlagsComeWithTheSurfaceAndStandOnTheirItems) {
  // Added before there is a surface: flagged when it comes.
  ASSERT_EQ(kErrNone, layer_->AddAndHighlightSettlement(Settlement(town_.bairro)));
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(700, 700, 40);
  Frame();
  const std::vector<map::units::Point2D> shown = layer_->GetShownFlags();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(700, shown[0].x);
  float sx = 0;
  float sy = 0;
  ASSERT_TRUE(view_->GetCamera()->Project(700, 700, 0, &sx, &sy));
  // The flag is 8 pixels wide and centred on the projected point, so its left edge is 4 pixels
  // before it; its bottom row is at the point itself.
  const int left = static_cast<int>(std::trunc(sx - 4));
  const int bottom = static_cast<int>(std::trunc(sy));
  EXPECT_EQ((std::vector<int>{255, 255, 255}), Pixel(left, bottom));
  // Left + 7 and bottom + 15 is the opposite corner, the last pixel of the 8 x 16 flag. The two
  // black pixels checked next lie one step outside, to the right and below, which pins down
  // position and width.
  EXPECT_EQ((std::vector<int>{255, 255, 255}), Pixel(left + 7, bottom + 15));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Pixel(left + 8, bottom));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Pixel(left, bottom - 1));
  // Out of the view: not drawn; a new surface brings the flag back.
  LookAt(3000, 3000, 40);
  Frame();
  EXPECT_TRUE(layer_->GetShownFlags().empty());
  // Releasing the surface does not drop the highlighted items: nothing is added again below, yet
  // the flag is shown once the camera is back over the settlement.
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(700, 700, 40);
  Frame();
  EXPECT_EQ(1u, layer_->GetShownFlags().size());
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

// Colour and visibility schemes: the built-in tables and the operations on
// them.
#include "libqeld/map/color_scheme.h"

#include <cstring>

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {

namespace {

using graphics::Color;
using FeatureRow = ColorScheme::FeatureTypeRow;

// Every feature kind's default pair. Road geometry classes 0, 1 and 5, road
// name class 0, the ocean, building, active route, sky and accuracy-end rows
// are the engine's reference colours; the navigation, overview, compass,
// world line, world point, settlement name and area polygon rows are the
// colours the map view's layers assume. The rest (road classes 2-4 and 6-8,
// road direction arrows, railway, river and road lines, highlight, ferry)
// are this scheme's own choice. Polygon rows run in drawing-table order, not
// by class index, so a row's place never tells its pair.
const FeatureRow kFeatureTypeRows[ColorScheme::kFeatureTypeRowCount] = {
    {ColorScheme::kRoadGeometry, "kFeatureTypeRoadGeometry_kDisplayClass0", {130, 160, 170, 255}, {99, 122, 130, 255}, 0},
    {ColorScheme::kRoadGeometry, "kFeatureTypeRoadGeometry_kDisplayClass1", {120, 189, 153, 255}, {89, 140, 114, 255}, 1},
    {ColorScheme::kRoadGeometry, "kFeatureTypeRoadGeometry_kDisplayClass2", {250, 200, 110, 255}, {190, 150, 80, 255}, 2},
    {ColorScheme::kRoadGeometry, "kFeatureTypeRoadGeometry_kDisplayClass3", {255, 230, 150, 255}, {200, 175, 110, 255}, 3},
    {ColorScheme::kRoadGeometry, "kFeatureTypeRoadGeometry_kDisplayClass4", {255, 245, 200, 255}, {190, 185, 160, 255}, 4},
    {ColorScheme::kRoadGeometry, "kFeatureTypeRoadGeometry_kDisplayClass5", {255, 255, 255, 255}, {182, 182, 172, 255}, 5},
    {ColorScheme::kRoadGeometry, "kFeatureTypeRoadGeometry_kDisplayClass6", {250, 250, 250, 255}, {190, 190, 182, 255}, 6},
    {ColorScheme::kRoadGeometry, "kFeatureTypeRoadGeometry_kDisplayClass7", {245, 245, 240, 255}, {200, 200, 192, 255}, 7},
    {ColorScheme::kRoadGeometry, "kFeatureTypeRoadGeometry_kDisplayClass8", {235, 235, 230, 255}, {205, 205, 198, 255}, 8},
    {ColorScheme::kRoadDirection, "kFeatureTypeRoadDirection_kDisplayClass0", {255, 255, 255, 255}, {120, 120, 120, 255}, 0},
    {ColorScheme::kRoadDirection, "kFeatureTypeRoadDirection_kDisplayClass1", {255, 255, 255, 255}, {120, 120, 120, 255}, 1},
    {ColorScheme::kRoadDirection, "kFeatureTypeRoadDirection_kDisplayClass2", {255, 255, 255, 255}, {120, 120, 120, 255}, 2},
    {ColorScheme::kRoadDirection, "kFeatureTypeRoadDirection_kDisplayClass3", {255, 255, 255, 255}, {120, 120, 120, 255}, 3},
    {ColorScheme::kRoadDirection, "kFeatureTypeRoadDirection_kDisplayClass4", {255, 255, 255, 255}, {120, 120, 120, 255}, 4},
    {ColorScheme::kRoadDirection, "kFeatureTypeRoadDirection_kDisplayClass5", {255, 255, 255, 255}, {120, 120, 120, 255}, 5},
    {ColorScheme::kRoadDirection, "kFeatureTypeRoadDirection_kDisplayClass6", {255, 255, 255, 255}, {120, 120, 120, 255}, 6},
    {ColorScheme::kRoadDirection, "kFeatureTypeRoadDirection_kDisplayClass7", {255, 255, 255, 255}, {120, 120, 120, 255}, 7},
    {ColorScheme::kRoadDirection, "kFeatureTypeRoadDirection_kDisplayClass8", {255, 255, 255, 255}, {120, 120, 120, 255}, 8},
    {ColorScheme::kRoadName, "kFeatureTypeRoadName_kDisplayClass0", {0, 0, 0, 255}, {255, 255, 255, 255}, 0},
    {ColorScheme::kRoadName, "kFeatureTypeRoadName_kDisplayClass1", {0, 0, 0, 255}, {255, 255, 255, 255}, 1},
    {ColorScheme::kRoadName, "kFeatureTypeRoadName_kDisplayClass2", {0, 0, 0, 255}, {255, 255, 255, 255}, 2},
    {ColorScheme::kRoadName, "kFeatureTypeRoadName_kDisplayClass3", {0, 0, 0, 255}, {255, 255, 255, 255}, 3},
    {ColorScheme::kRoadName, "kFeatureTypeRoadName_kDisplayClass4", {0, 0, 0, 255}, {255, 255, 255, 255}, 4},
    {ColorScheme::kRoadName, "kFeatureTypeRoadName_kDisplayClass5", {0, 0, 0, 255}, {255, 255, 255, 255}, 5},
    {ColorScheme::kRoadName, "kFeatureTypeRoadName_kDisplayClass6", {0, 0, 0, 255}, {255, 255, 255, 255}, 6},
    {ColorScheme::kRoadName, "kFeatureTypeRoadName_kDisplayClass7", {0, 0, 0, 255}, {255, 255, 255, 255}, 7},
    {ColorScheme::kRoadName, "kFeatureTypeRoadName_kDisplayClass8", {0, 0, 0, 255}, {255, 255, 255, 255}, 8},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kOcean", {183, 207, 219, 255}, {0, 0, 0, 0}, 0},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kMajorWater", {183, 207, 219, 255}, {0, 0, 0, 0}, 2},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kCountry", {252, 251, 250, 255}, {0, 0, 0, 0}, 1},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kAirport", {228, 230, 228, 255}, {0, 0, 0, 0}, 9},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kRunways", {207, 209, 209, 255}, {0, 0, 0, 0}, 10},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kIndustrial", {222, 222, 224, 255}, {0, 0, 0, 0}, 11},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kGreen", {0, 222, 0, 255}, {0, 0, 0, 0}, 4},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kForest", {88, 194, 89, 255}, {0, 0, 0, 0}, 3},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kVegetation", {0, 195, 255, 255}, {0, 0, 0, 0}, 15},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kMinorBuiltUp", {245, 243, 239, 255}, {0, 0, 0, 0}, 12},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kMajorBuiltUp", {245, 243, 239, 255}, {0, 0, 0, 0}, 6},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kShopping", {237, 222, 213, 255}, {0, 0, 0, 0}, 13},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kPedestrian", {208, 215, 177, 255}, {0, 0, 0, 0}, 18},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kMinorWater", {183, 207, 219, 255}, {0, 0, 0, 0}, 7},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kSport", {237, 222, 213, 255}, {0, 0, 0, 0}, 14},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kBeach", {250, 248, 240, 255}, {0, 0, 0, 0}, 8},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kHealth", {235, 226, 207, 255}, {0, 0, 0, 0}, 16},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kGlacier", {255, 255, 255, 255}, {0, 0, 0, 0}, 5},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kEducation", {230, 229, 219, 255}, {0, 0, 0, 0}, 17},
    {ColorScheme::kPolygonGeometry, "kFeatureTypePolygonGeometry_kBuilding", {235, 233, 229, 127}, {0, 0, 0, 0}, 19},
    {ColorScheme::kLine, "kFeatureTypeLine_kRailway", {140, 140, 140, 255}, {255, 255, 255, 255}, 0},
    {ColorScheme::kLine, "kFeatureTypeLine_kRiver", {183, 207, 219, 255}, {150, 180, 200, 255}, 1},
    {ColorScheme::kLine, "kFeatureTypeLine_kRoad", {200, 200, 200, 255}, {160, 160, 160, 255}, 2},
    {ColorScheme::kWorldLine, "kFeatureTypeWorldLine_kLandBoundary", {167, 168, 170, 255}, {0, 0, 0, 0}, 0},
    {ColorScheme::kWorldLine, "kFeatureTypeWorldLine_kCoastlineBoundary", {0, 0, 0, 255}, {0, 0, 0, 0}, 1},
    {ColorScheme::kWorldLine, "kFeatureTypeWorldLine_kDisputedBoundary", {0, 0, 0, 255}, {0, 0, 0, 0}, 2},
    {ColorScheme::kWorldLine, "kFeatureTypeWorldLine_kStateBoundary", {0, 0, 0, 255}, {0, 0, 0, 0}, 3},
    {ColorScheme::kWorldPoint, "kFeatureTypeWorldPoint_kWorldCountry", {128, 128, 128, 255}, {255, 255, 255, 255}, 0},
    {ColorScheme::kWorldPoint, "kFeatureTypeWorldPoint_kWorldCapital", {128, 128, 128, 255}, {255, 255, 255, 255}, 1},
    {ColorScheme::kWorldPoint, "kFeatureTypeWorldPoint_kWorldState", {128, 128, 128, 255}, {255, 255, 255, 255}, 2},
    {ColorScheme::kWorldPoint, "kFeatureTypeWorldPoint_kWorldContinent", {128, 128, 128, 255}, {255, 255, 255, 255}, 3},
    {ColorScheme::kWorldPoint, "kFeatureTypeWorldPoint_kWorldWater", {0, 0, 255, 255}, {255, 255, 255, 255}, 4},
    {ColorScheme::kNavigation, "kFeatureTypeNavigation_kActiveRoute", {0, 195, 255, 255}, {31, 48, 58, 255}, 0},
    {ColorScheme::kNavigation, "kFeatureTypeNavigation_kInactiveRoute", {179, 198, 212, 255}, {31, 48, 58, 255}, 1},
    {ColorScheme::kNavigation, "kFeatureTypeNavigation_kActiveInstruction", {0, 222, 0, 255}, {31, 48, 58, 255}, 2},
    {ColorScheme::kNavigation, "kFeatureTypeNavigation_kInactiveInstruction", {88, 194, 89, 255}, {31, 48, 58, 255}, 3},
    {ColorScheme::kOverview, "kFeatureTypeOverview_kActiveRoute", {0, 195, 255, 255}, {31, 48, 58, 255}, 0},
    {ColorScheme::kOverview, "kFeatureTypeOverview_kInactiveRoute", {179, 198, 212, 255}, {31, 48, 58, 255}, 1},
    {ColorScheme::kOverview, "kFeatureTypeOverview_kActiveInstruction", {0, 222, 0, 255}, {31, 48, 58, 255}, 2},
    {ColorScheme::kOverview, "kFeatureTypeOverview_kInactiveInstruction", {88, 194, 89, 255}, {31, 48, 58, 255}, 3},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass1", {128, 128, 128, 255}, {255, 255, 255, 255}, 1},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass2", {128, 128, 128, 255}, {255, 255, 255, 255}, 2},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass3", {128, 128, 128, 255}, {255, 255, 255, 255}, 3},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass4", {128, 128, 128, 255}, {255, 255, 255, 255}, 4},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass5", {128, 128, 128, 255}, {255, 255, 255, 255}, 5},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass6", {128, 128, 128, 255}, {255, 255, 255, 255}, 6},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass7", {128, 128, 128, 255}, {255, 255, 255, 255}, 7},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass8", {128, 128, 128, 255}, {255, 255, 255, 255}, 8},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass9", {128, 128, 128, 255}, {255, 255, 255, 255}, 9},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass10", {128, 128, 128, 255}, {255, 255, 255, 255}, 10},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass11", {128, 128, 128, 255}, {255, 255, 255, 255}, 11},
    {ColorScheme::kSettlementName, "kFeatureTypeSettlementName_kSettlementDisplayClass12", {128, 128, 128, 255}, {255, 255, 255, 255}, 12},
    {ColorScheme::kHighlight, "kFeatureTypeHighlight_kHighlightRoad", {255, 140, 0, 255}, {255, 255, 255, 255}, 0},
    {ColorScheme::kFerry, "kFeatureTypeFerry_kBoatFerry", {80, 120, 200, 255}, {255, 255, 255, 255}, 0},
    {ColorScheme::kSky, "kFeatureTypeSky_kSkyGradient", {108, 182, 240, 255}, {197, 224, 240, 255}, 0},
    {ColorScheme::kCompass, "kFeatureTypeCompass_kAccuracyShapeStart", {255, 255, 0, 255}, {255, 0, 0, 255}, 0},
    {ColorScheme::kCompass, "kFeatureTypeCompass_kAccuracyShapeEnd", {255, 255, 0, 0}, {255, 0, 0, 0}, 1},
};

// Every key of kFeatureTypeRows begins with this text, while FindFeatureType takes names without
// it: "Sky_kSkyGradient" stands for the key "kFeatureTypeSky_kSkyGradient".
constexpr char kFeatureTypePrefix[] = "kFeatureType";
// sizeof counts the closing zero too, so this is 13 - 1 = 12 and follows a change of the prefix by
// itself.
constexpr uint32_t kFeatureTypePrefixLength = sizeof(kFeatureTypePrefix) - 1;

using VisibilityRow = VisibilityScheme::Row;

// Default float pairs, one row per class: the block, the name, the two values and the class's
// index in the block. The second value is 0 in every row. Polygon and line classes have the same
// index here as in kFeatureTypeRows (kMajorWater is 2 in both), so the two tables must stay in
// step. Names repeat between blocks, kDisplayClass0 being in both kRoadClasses and kRoadDetail, so
// a name alone does not identify a row. Settlement and POI classes count from 1, which leaves
// index 0 of those blocks without a row.
const VisibilityRow kVisibilityRows[VisibilityScheme::kRowCount] = {
    {VisibilityScheme::kRoadClasses, "kDisplayClass0", 1500.0f, 0.0f, 0},
    {VisibilityScheme::kRoadClasses, "kDisplayClass1", 800.0f, 0.0f, 1},
    {VisibilityScheme::kRoadClasses, "kDisplayClass2", 700.0f, 0.0f, 2},
    {VisibilityScheme::kRoadClasses, "kDisplayClass3", 600.0f, 0.0f, 3},
    {VisibilityScheme::kRoadClasses, "kDisplayClass4", 500.0f, 0.0f, 4},
    {VisibilityScheme::kRoadClasses, "kDisplayClass5", 400.0f, 0.0f, 5},
    {VisibilityScheme::kRoadClasses, "kDisplayClass6", 300.0f, 0.0f, 6},
    {VisibilityScheme::kRoadClasses, "kDisplayClass7", 200.0f, 0.0f, 7},
    {VisibilityScheme::kRoadClasses, "kDisplayClass8", 100.0f, 0.0f, 8},
    {VisibilityScheme::kPolygonClasses, "kOcean", kAnyScale, 0.0f, 0},
    {VisibilityScheme::kPolygonClasses, "kCountry", kAnyScale, 0.0f, 1},
    {VisibilityScheme::kPolygonClasses, "kMajorWater", 600.0f, 0.0f, 2},
    {VisibilityScheme::kPolygonClasses, "kForest", 64.0f, 0.0f, 3},
    {VisibilityScheme::kPolygonClasses, "kGreen", 64.0f, 0.0f, 4},
    {VisibilityScheme::kPolygonClasses, "kGlacier", kAnyScale, 0.0f, 5},
    {VisibilityScheme::kPolygonClasses, "kMajorBuiltUp", 400.0f, 0.0f, 6},
    {VisibilityScheme::kPolygonClasses, "kMinorWater", 60.0f, 0.0f, 7},
    {VisibilityScheme::kPolygonClasses, "kBeach", 60.0f, 0.0f, 8},
    {VisibilityScheme::kPolygonClasses, "kAirport", 240.0f, 0.0f, 9},
    {VisibilityScheme::kPolygonClasses, "kRunways", 64.0f, 0.0f, 10},
    {VisibilityScheme::kPolygonClasses, "kIndustrial", 60.0f, 0.0f, 11},
    {VisibilityScheme::kPolygonClasses, "kMinorBuiltUp", 800.0f, 0.0f, 12},
    {VisibilityScheme::kPolygonClasses, "kShopping", 60.0f, 0.0f, 13},
    {VisibilityScheme::kPolygonClasses, "kSport", 60.0f, 0.0f, 14},
    {VisibilityScheme::kPolygonClasses, "kVegetation", kAnyScale, 0.0f, 15},
    {VisibilityScheme::kPolygonClasses, "kHealth", 60.0f, 0.0f, 16},
    {VisibilityScheme::kPolygonClasses, "kEducation", 60.0f, 0.0f, 17},
    {VisibilityScheme::kPolygonClasses, "kPedestrian", 60.0f, 0.0f, 18},
    {VisibilityScheme::kPolygonClasses, "kBuilding", 10.0f, 0.0f, 19},
    {VisibilityScheme::kLines, "kRailway", 400.0f, 0.0f, 0},
    {VisibilityScheme::kLines, "kRiver", 400.0f, 0.0f, 1},
    {VisibilityScheme::kLines, "kRoad", 40000.0f, 0.0f, 2},
    {VisibilityScheme::kRoadDetail, "kDisplayClass0", 600.0f, 0.0f, 0},
    {VisibilityScheme::kRoadDetail, "kDisplayClass1", 600.0f, 0.0f, 1},
    {VisibilityScheme::kRoadDetail, "kDisplayClass2", 600.0f, 0.0f, 2},
    {VisibilityScheme::kRoadDetail, "kDisplayClass3", 240.0f, 0.0f, 3},
    {VisibilityScheme::kRoadDetail, "kDisplayClass4", 80.0f, 0.0f, 4},
    {VisibilityScheme::kRoadDetail, "kDisplayClass5", 50.0f, 0.0f, 5},
    {VisibilityScheme::kRoadDetail, "kDisplayClass6", 40.0f, 0.0f, 6},
    {VisibilityScheme::kRoadDetail, "kDisplayClass7", 30.0f, 0.0f, 7},
    {VisibilityScheme::kRoadDetail, "kDisplayClass8", 0.0f, 0.0f, 8},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass1", kAnyScale, 0.0f, 1},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass2", kAnyScale, 0.0f, 2},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass3", 8000.0f, 0.0f, 3},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass4", 5600.0f, 0.0f, 4},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass5", 4800.0f, 0.0f, 5},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass6", 4000.0f, 0.0f, 6},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass7", 3200.0f, 0.0f, 7},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass8", 2400.0f, 0.0f, 8},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass9", 1600.0f, 0.0f, 9},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass10", 800.0f, 0.0f, 10},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass11", 400.0f, 0.0f, 11},
    {VisibilityScheme::kSettlementClasses, "kSettlementDisplayClass12", 120.0f, 0.0f, 12},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass1", kAnyScale, 0.0f, 1},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass2", kAnyScale, 0.0f, 2},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass3", 8000.0f, 0.0f, 3},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass4", 5600.0f, 0.0f, 4},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass5", 4800.0f, 0.0f, 5},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass6", 4000.0f, 0.0f, 6},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass7", 3200.0f, 0.0f, 7},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass8", 2400.0f, 0.0f, 8},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass9", 1600.0f, 0.0f, 9},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass10", 800.0f, 0.0f, 10},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass11", 400.0f, 0.0f, 11},
    {VisibilityScheme::kPoiClasses, "kPoiDisplayClass12", 120.0f, 0.0f, 12},
};

// Stores one colour pair in a style block. A pair takes 8 bytes, the primary colour in bytes 0 to
// 3 and the secondary in 4 to 7, and `offset` is where the pairs of a feature kind start. Road
// geometry class 3 thus lands 24 bytes after kRoadGeometry, with its secondary colour at 28. The
// result is not checked against the block's size, so offset and index must come from a table row
// or from FindFeatureType.
void WritePair(uint8_t* block, int32_t offset, int32_t index, const Color& primary, const Color& secondary) {
  uint8_t* pair = block + offset + index * 8;
  // Copied as bytes, so the pair needs no alignment in the block and keeps the component order
  // Color has in memory. ColorAt reads colours back the same way, so the two must change together
  // if the size of a colour does.
  std::memcpy(pair, &primary, 4);
  std::memcpy(pair + 4, &secondary, 4);
}

}  // namespace

// Until Construct fills the block, every colour reads as zero in all components. A pair without a
// table row gets no default later either: the settlement name rows, for instance, start at index
// 1. style_ has to remain an array member, because sizeof of a pointer would clear only the first
// few bytes.
ColorScheme::ColorScheme() { std::memset(style_, 0, sizeof(style_)); }

// Runs also for a scheme whose Construct failed or was not called, so MakeEmpty has to accept the
// map in that state.
ColorScheme::~ColorScheme() { named_colors_.MakeEmpty(); }

// Sets up the map of named colours, then copies the default pairs into style_. A further call that
// gets past the map writes every default again, over colours changed in style_ since.
ErrorType ColorScheme::Construct() {
  ErrorType error_ck = named_colors_.Construct();
  // Leaves before the table is copied: on a new scheme style_ is then still all zero, and the
  // caller gets the map's own code.
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Each row carries its own index, so the order of the rows does not matter: kMajorWater is the
  // second polygon row but goes to pair 2, 16 bytes into the polygon block, and kCountry, the
  // third, goes to pair 1, 8 bytes in. If two rows had the same offset and index, the later one
  // would win.
  for (const FeatureRow& row : kFeatureTypeRows) WritePair(style_, row.offset, row.index, row.primary, row.secondary);
  return kErrNone;
}

// Searches the named colours only. Construct puts the default pairs into style_ and not into this
// map, so a feature type's name is found here only if LoadDynamic has stored a colour under it.
ErrorType ColorScheme::GetColorByKey(const String& key, Color* out) {
  NamedColors::Node* node = named_colors_.Find(key);
  // A missing key leaves *out as it was, so the caller must test the code before using the colour.
  if (node == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = node->value;
  return kErrNone;
}

// Adds a named colour, or replaces the one held under the same key, so the last colour given wins
// and GetColorByKey returns it. style_ is not touched: to change a feature type's pair, use
// SetFeatureTypeColors.
ErrorType ColorScheme::LoadDynamic(const String& key, const Color& color) {
  NamedColors::Node* node = named_colors_.Find(key);
  // The value is changed inside its node, so replacing a colour inserts nothing and cannot fail.
  if (node != nullptr) {
    node->value = color;
    return kErrNone;
  }
  ErrorType error_ck = named_colors_.Insert(key, color);
  if (error_ck != kErrNone) {
    // Insert's own code is not passed on; both the error line and the caller get kErrNoMemory
    // whatever it was.
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Turns a feature type's name, given without the prefix, into the byte offset of its pair in a
// style block. It compares the name with each row in turn, byte for byte, so upper and lower case
// differ. A full key with its prefix finds nothing, and neither does an empty name, since no key
// consists of the prefix alone.
ErrorType ColorScheme::FindFeatureType(const String& name, int32_t* byte_offset) {
  // Compared with strlen below, so it has to be a count of bytes that leaves out any closing zero.
  const uint32_t length = name.GetByteLength();
  for (const FeatureRow& row : kFeatureTypeRows) {
    // Skips 12 characters without looking at them, so every key in the table must start with the
    // prefix: a shorter one would be read past its end. For the same reason kFeatureTypeRowCount
    // must equal the number of rows written, as surplus rows would be zero-filled and have no such
    // key.
    const char* entry = row.key + kFeatureTypePrefixLength;
    // Testing the length first keeps memcmp inside both texts and rules out a match on a mere
    // beginning: "RoadName_kDisplayClass" with 22 bytes fails against "RoadName_kDisplayClass1"
    // with 23.
    if (std::strlen(entry) == length && std::memcmp(entry, name.GetText(), length) == 0) {
      *byte_offset = row.offset + row.index * 8;
      // The offset just stored is that of the primary colour, and the secondary lies 4 bytes
      // further on. "Line_kRoad", with index 2, gives kLine + 16.
      return kErrNone;
    }
  }
  // No error line is written, unlike in GetColorByKey. The caller learns of an unknown name only
  // from the code, and *byte_offset keeps its earlier value.
  return kErrNotFound;
}

// Sets both colours of one feature type in the block it is given, which must be laid out like
// style_; the scheme's own style_ changes only if it is that block. The name comes without the
// prefix, as FindFeatureType expects. Classes are set one at a time: "RoadName_kDisplayClass0"
// leaves the other eight road name classes as they were.
ErrorType ColorScheme::SetFeatureTypeColors(uint8_t* style_block, const String& name, const Color& primary,
                                            const Color& secondary) {
  int32_t offset = 0;
  // Returning here, before anything is written, leaves the block unchanged for an unknown name.
  if (FindFeatureType(name, &offset) != kErrNone) return kErrNotFound;
  // The index is 0 because `offset` already includes it. "Compass_kAccuracyShapeEnd" has index 1
  // and comes back as kCompass + 8; passing that index again would add 8 more and write to
  // kCompass + 16.
  WritePair(style_block, offset, 0, primary, secondary);
  return kErrNone;
}

// Reads a single colour, not a pair: the offset of a pair gives its primary colour, and that
// offset plus 4 its secondary. After Construct, kSky gives 108, 182, 240, 255 and kSky + 4 gives
// 197, 224, 240, 255. The offset is not checked, so it must be at least 0 and leave 4 bytes before
// the end of style_. The result is a copy, which later changes to the block do not reach.
Color ColorScheme::ColorAt(int32_t byte_offset) const {
  Color color;
  // memcpy reads the colour from any byte position, where a cast to Color would depend on
  // alignment.
  std::memcpy(&color, style_ + byte_offset, 4);
  return color;
}

// Gives every pair a defined value before Construct runs, and leaves zeros in those the table does
// not name. As with style_, this relies on pairs_ being an array, so that sizeof covers all of it.
VisibilityScheme::VisibilityScheme() { std::memset(pairs_, 0, sizeof(pairs_)); }

// Loads the default visibility pairs. It returns kErrNone on every call, so the code it gives says
// nothing about the table or the pairs.
ErrorType VisibilityScheme::Construct() {
  // The row count goes along with the table and must match it: a larger kRowCount would add
  // zero-filled rows at its end, and a smaller one would not compile.
  WriteFloatPairs(kVisibilityRows, VisibilityScheme::kRowCount, pairs_);
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

// Display scheme: the built-in default table and the block it fills.
#include "libqeld/map/display_scheme.h"

#include <cstring>

namespace libqeld {
namespace map {

namespace {

using DisplayRow = DisplayScheme::Row;

// The default table, group by group in storage order. The single values and
// the resolution have no group key of their own in the layers; their rows
// carry names of this table's choosing.
const DisplayRow kDefaultRows[DisplayScheme::kRowCount] = {
    {DisplayScheme::kRoadAltitudeLimits, "kDisplayClass0", 600.0f, 0.0f, 0},
    {DisplayScheme::kRoadAltitudeLimits, "kDisplayClass1", 600.0f, 0.0f, 1},
    {DisplayScheme::kRoadAltitudeLimits, "kDisplayClass2", 400.0f, 0.0f, 2},
    {DisplayScheme::kRoadAltitudeLimits, "kDisplayClass3", 250.0f, 0.0f, 3},
    {DisplayScheme::kRoadAltitudeLimits, "kDisplayClass4", 200.0f, 0.0f, 4},
    {DisplayScheme::kRoadAltitudeLimits, "kDisplayClass5", 100.0f, 0.0f, 5},
    {DisplayScheme::kRoadAltitudeLimits, "kDisplayClass6", 50.0f, 0.0f, 6},
    {DisplayScheme::kRoadAltitudeLimits, "kDisplayClass7", 20.0f, 0.0f, 7},
    {DisplayScheme::kRoadAltitudeLimits, "kDisplayClass8", 10.0f, 0.0f, 8},
    {DisplayScheme::kRoadFillWidths, "kDisplayClass0", 0.75f, 0.0f, 0},
    {DisplayScheme::kRoadFillWidths, "kDisplayClass1", 0.75f, 0.0f, 1},
    {DisplayScheme::kRoadFillWidths, "kDisplayClass2", 0.5f, 0.0f, 2},
    {DisplayScheme::kRoadFillWidths, "kDisplayClass3", 0.5f, 0.0f, 3},
    {DisplayScheme::kRoadFillWidths, "kDisplayClass4", 0.25f, 0.0f, 4},
    {DisplayScheme::kRoadFillWidths, "kDisplayClass5", 0.25f, 0.0f, 5},
    {DisplayScheme::kRoadFillWidths, "kDisplayClass6", 0.25f, 0.0f, 6},
    {DisplayScheme::kRoadFillWidths, "kDisplayClass7", 0.25f, 0.0f, 7},
    {DisplayScheme::kRoadFillWidths, "kDisplayClass8", 0.25f, 0.0f, 8},
    {DisplayScheme::kRoadBorderWidths, "kDisplayClass0", 0.5f, 0.0f, 0},
    {DisplayScheme::kRoadBorderWidths, "kDisplayClass1", 0.5f, 0.0f, 1},
    {DisplayScheme::kRoadBorderWidths, "kDisplayClass2", 0.5f, 0.0f, 2},
    {DisplayScheme::kRoadBorderWidths, "kDisplayClass3", 0.5f, 0.0f, 3},
    {DisplayScheme::kRoadBorderWidths, "kDisplayClass4", 0.5f, 0.0f, 4},
    {DisplayScheme::kRoadBorderWidths, "kDisplayClass5", 0.5f, 0.0f, 5},
    {DisplayScheme::kRoadBorderWidths, "kDisplayClass6", 0.5f, 0.0f, 6},
    {DisplayScheme::kRoadBorderWidths, "kDisplayClass7", 0.5f, 0.0f, 7},
    {DisplayScheme::kRoadBorderWidths, "kDisplayClass8", 0.5f, 0.0f, 8},
    {DisplayScheme::kPolygonRanges, "kOcean", kAnyScale, 0.0f, 0},
    {DisplayScheme::kPolygonRanges, "kCountry", kAnyScale, 0.0f, 1},
    {DisplayScheme::kPolygonRanges, "kMajorWater", 40000.0f, 0.0f, 2},
    {DisplayScheme::kPolygonRanges, "kForest", 600.0f, 0.0f, 3},
    {DisplayScheme::kPolygonRanges, "kGreen", 40000.0f, 0.0f, 4},
    {DisplayScheme::kPolygonRanges, "kGlacier", 40000.0f, 0.0f, 5},
    {DisplayScheme::kPolygonRanges, "kMajorBuiltUp", 40000.0f, 0.0f, 6},
    {DisplayScheme::kPolygonRanges, "kMinorWater", 100.0f, 0.0f, 7},
    {DisplayScheme::kPolygonRanges, "kBeach", 200.0f, 0.0f, 8},
    {DisplayScheme::kPolygonRanges, "kAirport", 250.0f, 0.0f, 9},
    {DisplayScheme::kPolygonRanges, "kRunways", 200.0f, 0.0f, 10},
    {DisplayScheme::kPolygonRanges, "kIndustrial", 200.0f, 0.0f, 11},
    {DisplayScheme::kPolygonRanges, "kMinorBuiltUp", 250.0f, 0.0f, 12},
    {DisplayScheme::kPolygonRanges, "kShopping", 200.0f, 0.0f, 13},
    {DisplayScheme::kPolygonRanges, "kSport", 100.0f, 0.0f, 14},
    {DisplayScheme::kPolygonRanges, "kVegetation", 10.0f, 0.0f, 15},
    {DisplayScheme::kPolygonRanges, "kHealth", 200.0f, 0.0f, 16},
    {DisplayScheme::kPolygonRanges, "kEducation", 200.0f, 0.0f, 17},
    {DisplayScheme::kPolygonRanges, "kPedestrian", 200.0f, 0.0f, 18},
    {DisplayScheme::kPolygonRanges, "kBuilding", 10.0f, 0.0f, 19},
    {DisplayScheme::kLineRanges, "kRailway", 200.0f, 0.0f, 0},
    {DisplayScheme::kLineRanges, "kRiver", 100.0f, 0.0f, 1},
    {DisplayScheme::kLineRanges, "kRoad", 40000.0f, 600.0f, 2},
    {DisplayScheme::kRoadDetailLimits, "kDisplayClass0", 600.0f, 0.0f, 0},
    {DisplayScheme::kRoadDetailLimits, "kDisplayClass1", 600.0f, 0.0f, 1},
    {DisplayScheme::kRoadDetailLimits, "kDisplayClass2", 400.0f, 0.0f, 2},
    {DisplayScheme::kRoadDetailLimits, "kDisplayClass3", 250.0f, 0.0f, 3},
    {DisplayScheme::kRoadDetailLimits, "kDisplayClass4", 200.0f, 0.0f, 4},
    {DisplayScheme::kRoadDetailLimits, "kDisplayClass5", 100.0f, 0.0f, 5},
    {DisplayScheme::kRoadDetailLimits, "kDisplayClass6", 50.0f, 0.0f, 6},
    {DisplayScheme::kRoadDetailLimits, "kDisplayClass7", 20.0f, 0.0f, 7},
    {DisplayScheme::kRoadDetailLimits, "kDisplayClass8", 10.0f, 0.0f, 8},
    {DisplayScheme::kWorldLineRanges, "kLandBoundary", kAnyScale, 1.0f, 0},
    {DisplayScheme::kWorldLineRanges, "kCoastlineBoundary", 0.0f, 0.0f, 1},
    {DisplayScheme::kWorldLineRanges, "kDisputedBoundary", 40000.0f, 1.0f, 2},
    {DisplayScheme::kWorldLineRanges, "kStateBoundary", 100000.0f, 1.0f, 3},
    {DisplayScheme::kWorldLineWidths, "kLandBoundary", 0.4f, 0.0f, 0},
    {DisplayScheme::kWorldLineWidths, "kCoastlineBoundary", 0.4f, 0.0f, 1},
    {DisplayScheme::kWorldLineWidths, "kDisputedBoundary", 0.4f, 0.0f, 2},
    {DisplayScheme::kWorldLineWidths, "kStateBoundary", 0.4f, 0.0f, 3},
    {DisplayScheme::kWorldPointRanges, "kWorldCountry", 100000.0f, 600.0f, 0},
    {DisplayScheme::kWorldPointRanges, "kWorldCapital", 40000.0f, 600.0f, 1},
    {DisplayScheme::kWorldPointRanges, "kWorldState", 100000.0f, 600.0f, 2},
    {DisplayScheme::kWorldPointRanges, "kWorldContinent", kAnyScale, 100000.0f, 3},
    {DisplayScheme::kWorldPointRanges, "kWorldWater", kAnyScale, 1.0f, 4},
    {DisplayScheme::kWorldCountryRanges, "kWorldCountryDisplayClass0", kAnyScale, 600.0f, 0},
    {DisplayScheme::kWorldCountryRanges, "kWorldCountryDisplayClass1", kAnyScale, 600.0f, 1},
    {DisplayScheme::kWorldCountryRanges, "kWorldCountryDisplayClass2", kAnyScale, 600.0f, 2},
    {DisplayScheme::kWorldCountryRanges, "kWorldCountryDisplayClass3", 40000.0f, 600.0f, 3},
    {DisplayScheme::kWorldCountryRanges, "kWorldCountryDisplayClass4", 40000.0f, 600.0f, 4},
    {DisplayScheme::kWorldCountryRanges, "kWorldCountryDisplayClass5", 40000.0f, 600.0f, 5},
    {DisplayScheme::kWorldCountrySizes, "kWorldCountryDisplayClass0", 7.0f, 6.0f, 0},
    {DisplayScheme::kWorldCountrySizes, "kWorldCountryDisplayClass1", 6.0f, 6.0f, 1},
    {DisplayScheme::kWorldCountrySizes, "kWorldCountryDisplayClass2", 6.0f, 6.0f, 2},
    {DisplayScheme::kWorldCountrySizes, "kWorldCountryDisplayClass3", 5.0f, 6.0f, 3},
    {DisplayScheme::kWorldCountrySizes, "kWorldCountryDisplayClass4", 5.0f, 6.0f, 4},
    {DisplayScheme::kWorldCountrySizes, "kWorldCountryDisplayClass5", 5.0f, 6.0f, 5},
    {DisplayScheme::kWorldCapitalRanges, "kWorldCapitalDisplayClass0", kAnyScale, 40000.0f, 0},
    {DisplayScheme::kWorldCapitalRanges, "kWorldCapitalDisplayClass1", kAnyScale, 40000.0f, 1},
    {DisplayScheme::kWorldCapitalRanges, "kWorldCapitalDisplayClass2", kAnyScale, 40000.0f, 2},
    {DisplayScheme::kWorldCapitalRanges, "kWorldCapitalDisplayClass3", kAnyScale, 40000.0f, 3},
    {DisplayScheme::kWorldCapitalRanges, "kWorldCapitalDisplayClass4", kAnyScale, 40000.0f, 4},
    {DisplayScheme::kWorldCapitalRanges, "kWorldCapitalDisplayClass5", kAnyScale, 40000.0f, 5},
    {DisplayScheme::kWorldCapitalSizes, "kWorldCapitalDisplayClass0", 6.0f, 6.0f, 0},
    {DisplayScheme::kWorldCapitalSizes, "kWorldCapitalDisplayClass1", 6.0f, 6.0f, 1},
    {DisplayScheme::kWorldCapitalSizes, "kWorldCapitalDisplayClass2", 6.0f, 6.0f, 2},
    {DisplayScheme::kWorldCapitalSizes, "kWorldCapitalDisplayClass3", 5.0f, 6.0f, 3},
    {DisplayScheme::kWorldCapitalSizes, "kWorldCapitalDisplayClass4", 5.0f, 6.0f, 4},
    {DisplayScheme::kWorldCapitalSizes, "kWorldCapitalDisplayClass5", 5.0f, 6.0f, 5},
    {DisplayScheme::kWorldWaterRanges, "kWorldWaterDisplayClass0", kAnyScale, 1.0f, 0},
    {DisplayScheme::kWorldWaterRanges, "kWorldWaterDisplayClass1", 40000.0f, 1.0f, 1},
    {DisplayScheme::kWorldWaterRanges, "kWorldWaterDisplayClass2", 40000.0f, 1.0f, 2},
    {DisplayScheme::kWorldWaterRanges, "kWorldWaterDisplayClass3", 40000.0f, 1.0f, 3},
    {DisplayScheme::kWorldWaterRanges, "kWorldWaterDisplayClass4", 600.0f, 1.0f, 4},
    {DisplayScheme::kWorldWaterRanges, "kWorldWaterDisplayClass5", 600.0f, 1.0f, 5},
    {DisplayScheme::kWorldWaterSizes, "kWorldWaterDisplayClass0", 7.0f, 5.0f, 0},
    {DisplayScheme::kWorldWaterSizes, "kWorldWaterDisplayClass1", 6.0f, 5.0f, 1},
    {DisplayScheme::kWorldWaterSizes, "kWorldWaterDisplayClass2", 6.0f, 5.0f, 2},
    {DisplayScheme::kWorldWaterSizes, "kWorldWaterDisplayClass3", 6.0f, 5.0f, 3},
    {DisplayScheme::kWorldWaterSizes, "kWorldWaterDisplayClass4", 5.0f, 5.0f, 4},
    {DisplayScheme::kWorldWaterSizes, "kWorldWaterDisplayClass5", 5.0f, 5.0f, 5},
    {DisplayScheme::kWorldPointSizes, "kWorldCountry", 8.0f, 0.0f, 0},
    {DisplayScheme::kWorldPointSizes, "kWorldCapital", 8.0f, 0.0f, 1},
    {DisplayScheme::kWorldPointSizes, "kWorldState", 7.0f, 0.0f, 2},
    {DisplayScheme::kWorldPointSizes, "kWorldContinent", 9.0f, 0.0f, 3},
    {DisplayScheme::kWorldPointSizes, "kWorldWater", 7.0f, 0.0f, 4},
    {DisplayScheme::kRoadNameSizes, "kDisplayClass0", 6.0f, 0.0f, 0},
    {DisplayScheme::kRoadNameSizes, "kDisplayClass1", 6.0f, 0.0f, 1},
    {DisplayScheme::kRoadNameSizes, "kDisplayClass2", 6.0f, 0.0f, 2},
    {DisplayScheme::kRoadNameSizes, "kDisplayClass3", 6.0f, 0.0f, 3},
    {DisplayScheme::kRoadNameSizes, "kDisplayClass4", 6.0f, 0.0f, 4},
    {DisplayScheme::kRoadNameSizes, "kDisplayClass5", 6.0f, 0.0f, 5},
    {DisplayScheme::kRoadNameSizes, "kDisplayClass6", 5.0f, 0.0f, 6},
    {DisplayScheme::kRoadNameSizes, "kDisplayClass7", 5.0f, 0.0f, 7},
    {DisplayScheme::kRoadNameSizes, "kDisplayClass8", 5.0f, 0.0f, 8},
    {DisplayScheme::kRoadShieldSizes, "kDisplayClass0", 5.0f, 0.0f, 0},
    {DisplayScheme::kRoadShieldSizes, "kDisplayClass1", 5.0f, 0.0f, 1},
    {DisplayScheme::kRoadShieldSizes, "kDisplayClass2", 5.0f, 0.0f, 2},
    {DisplayScheme::kRoadShieldSizes, "kDisplayClass3", 5.0f, 0.0f, 3},
    {DisplayScheme::kRoadShieldSizes, "kDisplayClass4", 5.0f, 0.0f, 4},
    {DisplayScheme::kRoadShieldSizes, "kDisplayClass5", 5.0f, 0.0f, 5},
    {DisplayScheme::kRoadShieldSizes, "kDisplayClass6", 5.0f, 0.0f, 6},
    {DisplayScheme::kRoadShieldSizes, "kDisplayClass7", 5.0f, 0.0f, 7},
    {DisplayScheme::kRoadShieldSizes, "kDisplayClass8", 5.0f, 0.0f, 8},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass1", 7.0f, 0.0f, 1},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass2", 7.0f, 0.0f, 2},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass3", 7.0f, 0.0f, 3},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass4", 6.0f, 0.0f, 4},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass5", 6.0f, 0.0f, 5},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass6", 6.0f, 0.0f, 6},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass7", 6.0f, 0.0f, 7},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass8", 6.0f, 0.0f, 8},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass9", 5.0f, 0.0f, 9},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass10", 5.0f, 0.0f, 10},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass11", 5.0f, 0.0f, 11},
    {DisplayScheme::kSettlementSizes, "kSettlementDisplayClass12", 5.0f, 0.0f, 12},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass1", 40000.0f, 0.0f, 1},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass2", 40000.0f, 0.0f, 2},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass3", 40000.0f, 0.0f, 3},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass4", 40000.0f, 0.0f, 4},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass5", 40000.0f, 0.0f, 5},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass6", 40000.0f, 0.0f, 6},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass7", 40000.0f, 0.0f, 7},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass8", 15000.0f, 0.0f, 8},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass9", 7500.0f, 0.0f, 9},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass10", 10000.0f, 0.0f, 10},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass11", 400.0f, 0.0f, 11},
    {DisplayScheme::kSettlementRanges, "kSettlementDisplayClass12", 250.0f, 0.0f, 12},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass1", 600.0f, 0.0f, 1},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass2", 600.0f, 0.0f, 2},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass3", 600.0f, 0.0f, 3},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass4", 600.0f, 0.0f, 4},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass5", 600.0f, 0.0f, 5},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass6", 250.0f, 0.0f, 6},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass7", 200.0f, 0.0f, 7},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass8", 100.0f, 0.0f, 8},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass9", 50.0f, 0.0f, 9},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass10", 20.0f, 0.0f, 10},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass11", 20.0f, 0.0f, 11},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass12", 20.0f, 0.0f, 12},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass13", 10.0f, 0.0f, 13},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass14", 10.0f, 0.0f, 14},
    {DisplayScheme::kPoiRanges, "kPoiDisplayClass15", 10.0f, 0.0f, 15},
    {DisplayScheme::kSingleValue0, "kSingleValue0", 10.0f, 0.0f, 0},
    {DisplayScheme::kAbbreviationThreshold, "kAbbreviationThreshold", 27500.0f, 0.0f, 0},
    {DisplayScheme::kLineWidths, "kRailway", 1.0f, 1.0f, 0},
    {DisplayScheme::kLineWidths, "kRiver", 2.5f, 2.5f, 1},
    {DisplayScheme::kLineWidths, "kRoad", 1.0f, 0.5f, 2},
    {DisplayScheme::kLineNearWidthLimits, "kRailway", 7500.0f, 0.0f, 0},
    {DisplayScheme::kLineNearWidthLimits, "kRiver", 7500.0f, 0.0f, 1},
    {DisplayScheme::kLineNearWidthLimits, "kRoad", 7500.0f, 0.0f, 2},
    {DisplayScheme::kSingleValue1, "kSingleValue1", 20.0f, 0.0f, 0},
    {DisplayScheme::kSingleValue2, "kSingleValue2", 50.0f, 0.0f, 0},
    {DisplayScheme::kFlaggedBorderThreshold, "kFlaggedBorderThreshold", 10.0f, 0.0f, 0},
};

}  // namespace

// Leaves a block that can already be read, though nothing in it is useful for drawing yet. A zero
// pair used as a visibility range asks for 0 <= scale <= 0, so it admits no scale but 0, and a
// zero pair used as a size gives 0 points. PointsToPixels works from here on, at one pixel per
// point. Construct has to follow before the thresholds mean anything.
DisplayScheme::DisplayScheme() {
  // Clears all 1476 bytes, as words_ is an array member and sizeof covers the whole of it; with a
  // pointer in its place this would clear only the pointer's own size. Zero bits read back as
  // 0.0f. Construct does not make this step redundant: its 181 rows cover 181 of the 184 pairs,
  // and the pairs at bytes 1048, 1152 and 1256 get their zeros from here alone.
  std::memset(words_, 0, sizeof(words_));
  // Must come after the memset, which clears the resolution word along with the pairs. Left at 0,
  // the resolution would make PointsToPixels return 0 for every finite size, since size x 0 / 72 +
  // 0.5 truncates to 0.
  SetResolution(kDefaultResolution);
}

// Needs no particular state and may run again: it puts back the default of every pair that a row
// names, undoing earlier SetPair calls on them. The resolution survives, because no row reaches
// byte 1400; the nearest ones end at 1399 (the abbreviation threshold) and start at 1404 (the
// railway line width). A value that SetPair wrote into one of the three unnamed pairs survives as
// well.
ErrorType DisplayScheme::Construct() {
  // Each row names its own target, so the table's order carries no meaning, and no two rows share
  // a pair. For example, settlement range 9 goes to 1152 + 9 x 8 = 1224, with 7500 there and 0 at
  // 1228. kRowCount is also the array's bound: when a row is added or removed it has to change
  // too. A bound that is too large compiles, but fills the tail with zero rows that address offset
  // 0, index 0, the first road altitude limit.
  WriteFloatPairs(kDefaultRows, kRowCount, words_);
  // No step above reports a failure: the table is constant and the block is part of the object, so
  // nothing is allocated. A step added here that can fail needs its own error return.
  return kErrNone;
}

// Byte 1400 is word 350 of the block. It holds an integer, so it is read directly and not through
// GetFirst, which would take the same bits for a float: 72 would come back as about 1e-43. This
// one word also shifts what follows it: the groups from 1404 on start 4 bytes off a multiple of 8,
// so the block cannot be walked as one unbroken run of pairs.
uint32_t DisplayScheme::GetResolution() const { return words_[kResolution / 4]; }

// Stores the value unchecked; 0 is accepted and turns every later PointsToPixels result into 0.
// Sizes are kept in points, so no pair has to be rescaled when the density changes: the next
// PointsToPixels call uses the new value. Pixel sizes that a caller worked out before the change
// are not updated and have to be computed again.
void DisplayScheme::SetResolution(uint32_t dots_per_inch) { words_[kResolution / 4] = dots_per_inch; }

// Replaces both halves of the pair; to change one, pass the other back from GetFirst or GetSecond.
// In a range group `first` is the largest scale: with 600 and 40000 in the wrong order, a scale
// would have to be at least 40000 and at most 600, and the class would vanish at every scale.
// Index 1 of the abbreviation threshold lands on byte 1400, so it would overwrite the resolution
// with float bits and the railway's near width at 1404 with `second`. The change lasts until
// Construct runs again.
void DisplayScheme::SetPair(int32_t offset, int32_t index, float first, float second) {
  // The initialisers follow the field order of FloatPairRow, and the two floats stand side by
  // side, so swapping them would compile without a word. The index is narrowed to 16 bits; that
  // loses nothing for a pair inside the block, which holds just 184 of them, but a far larger
  // index would turn into a different one.
  const Row row = {offset, "", first, second, static_cast<int16_t>(index)};
  // A table of one row, sent through the same writer as the defaults, so both follow one address
  // rule. Forest, polygon class 3, goes to 216 + 3 x 8 = 240 here just as it does in Construct.
  WriteFloatPairs(&row, 1, words_);
}

// Rounds to the nearest pixel, with halves going up: 6 points at 160 dots per inch are 13.33, plus
// 0.5 is 13.83, so 13. Thin lines can come out as 0: a road fill of 0.25 points gives 0.75 and
// then 0 at 72 dots per inch, but 1 at 144. A caller that needs a visible line has to set its own
// minimum. Sizes should not be negative, as the result is unsigned and a sum of -1 or less has no
// defined conversion.
uint32_t DisplayScheme::PointsToPixels(float points) const {
  // The resolution becomes a float before the division, which keeps the fraction: in integers 160
  // / 72 would be 2, and 6 points would give 12 pixels instead of 13. The conversion is exact up
  // to 16777216 dots per inch. The cast drops the fraction, so the 0.5 has to be added before it.
  return static_cast<uint32_t>(points * static_cast<float>(GetResolution()) / 72.0f + 0.5f);
}

}  // namespace map
}  // namespace libqeld

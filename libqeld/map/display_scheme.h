// DisplayScheme: the map view's fixed block of drawing thresholds, the view
// scales at which each class of features is drawn and the sizes (in points)
// at which lines and labels are drawn. 1476 bytes: 28 groups of float pairs
// (first, second), with the screen resolution, an unsigned 32-bit value in
// dots per inch, between groups 23 and 24. The layers read a pair at its
// group's byte offset + index x 8. A group used as a visibility range holds
// (largest scale, smallest scale); the class is drawn when
// smallest <= view scale <= largest.
//
// The constructor zeroes the block and sets the resolution to 72; Construct
// writes the 181 rows of the built-in default table. Pairs that no row names
// (pair 0 of the two settlement groups and of the point-of-interest group)
// stay zero. The map view overwrites the resolution when the application
// reports the screen's density; nothing else changes after Construct.
//
// Owned by the map view proxy and used on its thread only: no lock.
#ifndef LIBQELD_MAP_DISPLAY_SCHEME_H_
#define LIBQELD_MAP_DISPLAY_SCHEME_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/float_pair_rows.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class DisplayScheme : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kSize = 1476;
  static constexpr uint32_t kRowCount = 181;
  static constexpr uint32_t kDefaultResolution = 72;

  // Byte offsets of the groups, in storage order.
  static constexpr int32_t kRoadAltitudeLimits = 0;        // 9 road display classes
  static constexpr int32_t kRoadFillWidths = 72;           // 9, points
  static constexpr int32_t kRoadBorderWidths = 144;        // 9, points
  static constexpr int32_t kPolygonRanges = 216;           // 20 area polygon classes
  static constexpr int32_t kLineRanges = 376;              // railway, river, road
  static constexpr int32_t kRoadDetailLimits = 400;        // 9
  static constexpr int32_t kWorldLineRanges = 472;         // 4 boundary kinds
  static constexpr int32_t kWorldLineWidths = 504;         // 4, points
  static constexpr int32_t kWorldPointRanges = 536;        // 5 world label kinds
  static constexpr int32_t kWorldCountryRanges = 576;      // 6 display classes
  static constexpr int32_t kWorldCountrySizes = 624;       // 6, points
  static constexpr int32_t kWorldCapitalRanges = 672;      // 6
  static constexpr int32_t kWorldCapitalSizes = 720;       // 6, points
  static constexpr int32_t kWorldWaterRanges = 768;        // 6
  static constexpr int32_t kWorldWaterSizes = 816;         // 6, points
  static constexpr int32_t kWorldPointSizes = 864;         // 5 world label kinds, points
  static constexpr int32_t kRoadNameSizes = 904;           // 9, points
  static constexpr int32_t kRoadShieldSizes = 976;         // 9, points
  static constexpr int32_t kSettlementSizes = 1048;        // pairs 1-12, points
  static constexpr int32_t kSettlementRanges = 1152;       // pairs 1-12
  static constexpr int32_t kPoiRanges = 1256;              // pairs 1-15
  static constexpr int32_t kSingleValue0 = 1384;
  // First value: the camera altitude below which a route's instruction
  // arrows are drawn.
  static constexpr int32_t kInstructionArrowAltitude = kSingleValue0;
  static constexpr int32_t kAbbreviationThreshold = 1392;
  static constexpr int32_t kResolution = 1400;             // unsigned 32-bit, dots per inch
  static constexpr int32_t kLineWidths = 1404;             // railway, river, road: (near, far) points
  static constexpr int32_t kLineNearWidthLimits = 1428;    // railway, river, road
  static constexpr int32_t kSingleValue1 = 1452;
  static constexpr int32_t kSingleValue2 = 1460;
  static constexpr int32_t kFlaggedBorderThreshold = 1468;

  // One row of the default table: `first` and `second` go into the pair at
  // offset + index x 8 (index -1 would address the offset itself).
  using Row = FloatPairRow;

  DisplayScheme();
  ~DisplayScheme() = default;
  DisplayScheme(const DisplayScheme&) = delete;
  DisplayScheme& operator=(const DisplayScheme&) = delete;

  // Writes every default row; always kErrNone.
  ErrorType Construct();

  // The pair at `offset` + `index` x 8 (the caller keeps it inside the block).
  float GetFirst(int32_t offset, int32_t index) const { return ReadFloatAt(words_, offset + index * 8); }
  float GetSecond(int32_t offset, int32_t index) const { return ReadFloatAt(words_, offset + index * 8 + 4); }
  // Writes the pair at `offset` + `index` x 8 (the caller keeps it inside
  // the block, and stops the map view's passes first).
  void SetPair(int32_t offset, int32_t index, float first, float second);

  uint32_t GetResolution() const;
  void SetResolution(uint32_t dots_per_inch);

  // Pixels of a size in points at the current resolution:
  // size x resolution / 72 + 0.5, truncated.
  uint32_t PointsToPixels(float points) const;

  // The whole block, as the layers address it.
  const uint8_t* GetBlock() const { return reinterpret_cast<const uint8_t*>(words_); }

 private:
  uint32_t words_[kSize / 4];
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_DISPLAY_SCHEME_H_

// ColorScheme and VisibilityScheme: the colours in which the map view draws
// each feature kind, and the view-scale limit up to which each display class
// is shown.
//
// A ColorScheme holds a style block of 85 colour pairs (680 bytes) and a map
// of named colours. A pair is a primary colour (fill, text) followed by a
// secondary one (outline, halo); the pair of entry `index` of a group lies at
// the group's byte offset + index x 8. Construct fills the block from the
// built-in feature-type table; the client changes pairs by feature name
// through SetFeatureTypeColors and adds named colours (the store map's state
// colours) through LoadDynamic. Pairs that no row of the table names (the
// settlement group's pair 0) stay zero.
//
// A VisibilityScheme is a block of float pairs (scale limit, 0) in the same
// group + index x 8 addressing, filled by Construct from the built-in
// visibility table.
//
// Both belong to the map view proxy and are used on its thread only: no lock.
#ifndef LIBQELD_MAP_COLOR_SCHEME_H_
#define LIBQELD_MAP_COLOR_SCHEME_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/map.h"
#include "libqeld/graphics/color.h"
#include "libqeld/map/float_pair_rows.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

// Orders VornStrings by code point, then by length (VornString::Compare).
struct VornStringOrder {
  template <class String>
  static bool IsLess(const String& a, const String& b) {
    return a.Compare(b) < 0;
  }
  template <class String>
  static bool IsEqual(const String& a, const String& b) {
    return a.Compare(b) == 0;
  }
};

class ColorScheme : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;
  using NamedColors = container::Map<String, graphics::Color, VornStringOrder>;

  static constexpr uint32_t kPairCount = 85;
  static constexpr uint32_t kStyleBlockSize = kPairCount * 8;
  static constexpr uint32_t kFeatureTypeRowCount = 84;

  // Byte offsets of the style block's groups.
  static constexpr int32_t kRoadGeometry = 0;
  static constexpr int32_t kRoadName = 72;
  static constexpr int32_t kPolygonGeometry = 144;
  static constexpr int32_t kLine = 304;
  static constexpr int32_t kWorldLine = 328;
  static constexpr int32_t kWorldPoint = 360;
  static constexpr int32_t kRoadDirection = 400;
  static constexpr int32_t kNavigation = 472;
  static constexpr int32_t kOverview = 504;
  static constexpr int32_t kSettlementName = 536;
  static constexpr int32_t kHighlight = 640;
  static constexpr int32_t kFerry = 648;
  static constexpr int32_t kSky = 656;
  static constexpr int32_t kCompass = 664;

  // One row of the feature-type table: the key is "kFeatureType" + group
  // name + entry name; its pair lies at offset + index x 8.
  struct FeatureTypeRow {
    int32_t offset;
    const char* key;
    graphics::Color primary;
    graphics::Color secondary;
    int16_t index;
  };

  ColorScheme();
  ~ColorScheme();
  ColorScheme(const ColorScheme&) = delete;
  ColorScheme& operator=(const ColorScheme&) = delete;

  // Makes the named-colour map and copies every row's default pair into the
  // style block. A failing map gives its code (error line); the block then
  // keeps the zeros of the constructor.
  ErrorType Construct();

  // The named colour `key` into `out`; kErrNotFound (error line) when no
  // such key was loaded, `out` untouched.
  ErrorType GetColorByKey(const String& key, graphics::Color* out);

  // Sets the named colour `key`, adding the key when it is new; kErrNoMemory
  // (error line) when it cannot be added.
  ErrorType LoadDynamic(const String& key, const graphics::Color& color);

  // Writes `primary` then `secondary` into the pair of the first table row
  // whose key, after its "kFeatureType" prefix, equals `name` exactly (such
  // as "RoadGeometry_kDisplayClass3" or "Sky_kSkyGradient"). kErrNotFound,
  // without an error line, when no row has that name. `style_block` holds
  // kStyleBlockSize bytes.
  static ErrorType SetFeatureTypeColors(uint8_t* style_block, const String& name,
                                        const graphics::Color& primary, const graphics::Color& secondary);
  // The byte offset of the pair named `name` as above; kErrNotFound.
  static ErrorType FindFeatureType(const String& name, int32_t* byte_offset);
  // The same on this scheme's own block.
  ErrorType SetFeatureTypeColors(const String& name, const graphics::Color& primary,
                                 const graphics::Color& secondary) {
    return SetFeatureTypeColors(style_, name, primary, secondary);
  }

  const uint8_t* GetStyleBlock() const { return style_; }
  uint8_t* GetStyleBlock() { return style_; }
  // The primary and secondary colour of the pair at `offset` + `index` x 8
  // (the caller keeps the pair inside the block).
  graphics::Color GetPrimary(int32_t offset, int32_t index) const { return ColorAt(offset + index * 8); }
  graphics::Color GetSecondary(int32_t offset, int32_t index) const { return ColorAt(offset + index * 8 + 4); }

  NamedColors& GetNamedColors() { return named_colors_; }

 private:
  graphics::Color ColorAt(int32_t byte_offset) const;

  uint8_t style_[kStyleBlockSize];
  NamedColors named_colors_;
};

class VisibilityScheme : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kPairCount = 67;
  static constexpr uint32_t kRowCount = 65;

  // Byte offsets of the visibility block's groups.
  static constexpr int32_t kRoadClasses = 0;
  static constexpr int32_t kPolygonClasses = 72;
  static constexpr int32_t kLines = 232;
  static constexpr int32_t kRoadDetail = 256;
  static constexpr int32_t kSettlementClasses = 328;
  static constexpr int32_t kPoiClasses = 432;

  using Row = FloatPairRow;

  VisibilityScheme();
  ~VisibilityScheme() = default;
  VisibilityScheme(const VisibilityScheme&) = delete;
  VisibilityScheme& operator=(const VisibilityScheme&) = delete;

  // Writes every row's pair; always kErrNone.
  ErrorType Construct();

  // The first and second float of the pair at `offset` + `index` x 8.
  float GetFirst(int32_t offset, int32_t index) const { return ReadFloatAt(pairs_, offset + index * 8); }
  float GetSecond(int32_t offset, int32_t index) const { return ReadFloatAt(pairs_, offset + index * 8 + 4); }

 private:
  float pairs_[kPairCount * 2];
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_COLOR_SCHEME_H_

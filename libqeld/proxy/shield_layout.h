// Shield layout: the pixel size of a route-number shield and where its
// number goes.
//
// A plain shield (no graphic) is the number's bounds plus the padding on
// each side. A graphic shield keeps the graphic's aspect and sizes it so
// that its "TEXTBOX" holds the reference number "88" of the shield font;
// a number wider than that widens the shield (the height stays).
//
// A graphic or text box with a width or height of 0 (or negative, or not
// finite) has no layout: such a number is not labelled rather than divided
// by zero. Nor has a layout that comes out empty.
#ifndef LIBQELD_PROXY_SHIELD_LAYOUT_H_
#define LIBQELD_PROXY_SHIELD_LAYOUT_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/render_target_2d.h"

namespace libqeld {
namespace geometry {
class Svg;
}  // namespace geometry
namespace resources {
class ShieldLibReader;
struct ShieldInfo;
}  // namespace resources

namespace proxy {

struct ShieldLayout {
  int32_t width = 0;       // W
  int32_t height = 0;      // H
  int32_t boxWidth = 0;    // the text box at this size
  int32_t boxHeight = 0;
  // The number's origin in the shield (plain: the padding; the caller adds
  // the glyph bounds' offsets).
  float textX = 0;
  float textY = 0;
};

// The graphic's size and text box, in the graphic's units.
struct ShieldGraphic {
  float width = 0;
  float height = 0;
  float boxX = 0;
  float boxY = 0;
  float boxWidth = 0;
  float boxHeight = 0;
};

// Plain shield: false when the result is empty.
bool LayoutPlainShield(int32_t text_width, int32_t text_height, int32_t padding_x, int32_t padding_y,
                       ShieldLayout* out);

// Graphic shield for a number of text_width x text_height whose font has
// `ascent` and draws "88" as reference_width x reference_height. False (out
// untouched) for a graphic or text box without area, or an empty result.
bool LayoutGraphicShield(const ShieldGraphic& graphic, int32_t reference_width, int32_t reference_height,
                         int32_t text_width, int32_t text_height, int32_t ascent, ShieldLayout* out);

// A shield's graphic, read once for its size and its drawing.
class ShieldDrawing {
 public:
  ShieldDrawing();
  ~ShieldDrawing();
  ShieldDrawing(const ShieldDrawing&) = delete;
  ShieldDrawing& operator=(const ShieldDrawing&) = delete;

  // The reader's code (kErrNoMemory without room for the graphic).
  ErrorType Load(resources::ShieldLibReader* reader, const resources::ShieldInfo& info);
  // The graphic's size and "TEXTBOX"; false without a text box.
  bool GetShape(ShieldGraphic* out) const;
  void Draw(graphics::RenderTarget2D* raster, const graphics::RenderTarget2D::Rect& rect) const;

 private:
  geometry::Svg* svg_ = nullptr;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_SHIELD_LAYOUT_H_

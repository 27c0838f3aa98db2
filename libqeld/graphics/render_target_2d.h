// RenderTarget2D: an off-screen RGBA bitmap painted on the CPU and then
// turned into a texture: the name layers size it for a label, paint a box or
// a vector shield, draw text with a font and take a texture of the result.
// It draws rectangles (fill and border), textures, glyph bitmaps and vector
// graphics (Svg paths and rectangles through FreeType's anti-aliasing
// rasteriser and stroker), and can export its pixels as PNG.
//
// Pixels: `width` x `height` (the buffer's capacity; `width` is the row
// pitch), 4 bytes each (red, green, blue, alpha); pixel (x, y) starts at byte
// (x + y * width) * 4. Nothing outside `clip` (x0, y0, x1, y1; x1 and y1
// exclusive) is ever written.
//
// Owned by the layer that builds labels; used by one thread at a time, no
// lock. The FreeType library is the font server's.
#ifndef LIBQELD_GRAPHICS_RENDER_TARGET_2D_H_
#define LIBQELD_GRAPHICS_RENDER_TARGET_2D_H_

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_IMAGE_H
#include FT_STROKER_H

#include "libqeld/base/error_type.h"
#include "support/libcollection/dyn_array.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace geometry {
class Svg;
class SvgElement;
}  // namespace geometry

namespace graphics {
namespace scene {
class Texture;
}  // namespace scene
namespace text {
class Font;
}  // namespace text

class RenderTarget2D : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kMaxPoints = 4096;
  static constexpr uint32_t kMaxContours = 30;
  // Mapped points beyond this many pixels from the origin are not drawn.
  static constexpr int64_t kMaxCoordinate = int64_t{1} << 20;

  // The drawing style.
  struct Context {
    uint8_t strokeColor[4];
    int32_t stroke;
    uint32_t lineWidth;
    uint8_t fillColor[4];
    int32_t fill;
    // FreeType stroker codes: join 0 round, 1 bevel, 2 miter; cap 0 butt,
    // 1 round, 2 square.
    int32_t lineJoin;
    int32_t lineCap;
  };

  // The saved styles: a stack on a growable array.
  class ContextStack : public libcollection::DynArray<Context> {
   public:
    ContextStack() : libcollection::DynArray<Context>(0, 10) {}
    void Pop() { SetCountUnchecked(Count() - 1); }
  };

  struct Rect {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
  };

  RenderTarget2D();
  ~RenderTarget2D();
  RenderTarget2D(const RenderTarget2D&) = delete;
  RenderTarget2D& operator=(const RenderTarget2D&) = delete;

  // Takes the outline arrays from the graphics budget and makes the stroker
  // from the font server's library: kErrNoMemory, or kErrFontInvalid when the
  // stroker cannot be made (no constructed font server).
  ErrorType Construct();

  // Clears the buffer to transparent black and clips to width x height,
  // reallocating only when the buffer is narrower or lower than asked.
  // kErrArgument for a negative size, kErrNoMemory beyond 2^31 bytes or when
  // the allocation fails (no buffer is left then).
  ErrorType Resize(int32_t width, int32_t height);

  void DrawRect(const Rect& rect);
  // Blends an RGBA texture's pixels with its top-left corner at (x, y); a
  // texture without RGBA pixel data draws nothing.
  void DrawTexture(const scene::Texture* texture, int32_t x, int32_t y);
  // Blends an 8-bit coverage bitmap in the stroke colour.
  void DrawBitmap(const FT_Bitmap* bitmap, int32_t x, int32_t y);
  void DrawGlyph(const FTC_SBitRec* glyph, int32_t x, int32_t y);
  // Rasterises `svg` into `rect`, each element with its parent's style
  // overridden by its own (the style is left as the last element's).
  // Nothing is drawn, and the style stays, for a graphic without elements,
  // whose width or height is not above 0 (or not finite), or for an empty
  // `rect`.
  void DrawSvg(const geometry::Svg* svg, const Rect& rect);
  // Keeps `text` and `font` for DrawTextAt, then draws the graphic.
  void DrawSvgWithText(const geometry::Svg* svg, const Rect& rect, const libutils::VornString<>& text,
                       text::Font* font);
  // Draws the kept text at the element's position (first two payload floats)
  // mapped as DrawSvg maps points.
  void DrawTextAt(const geometry::SvgElement* element);

  // A texture of `rect` (copied) or, without a rectangle, of the whole clip
  // area (copied or borrowing the pixels). Null when a texture cannot be
  // made, or with a rectangle but without `copy`.
  scene::Texture* CreateTexture(const Rect* rect, bool copy);

  void PushContext();
  void PopContext();

  // Writes the whole buffer as an RGBA PNG file; kErrNoMemory when any step
  // of the writer fails.
  ErrorType ExportAsPng(const char* path) const;

  Context& Style() { return style_; }
  const uint8_t* Pixels() const { return pixels_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const Rect& Clip() const { return clip_; }

 private:
  static void FillSpans(int y, int count, const FT_Span* spans, void* user);
  static void StrokeSpans(int y, int count, const FT_Span* spans, void* user);
  void Spans(int y, int count, const FT_Span* spans, const uint8_t* colour);
  void Put(uint8_t* pixel, const uint8_t* colour, uint32_t coverage);
  static void LoadStyles(const geometry::SvgElement* element, Context* context);
  void DrawElement(const geometry::SvgElement* element);
  // Maps a graphic point to 26.6 units; false when it is not finite or too
  // far out.
  bool Map(float x, float y, FT_Vector* out) const;
  void RasteriseOutline(FT_Outline* outline);
  void ClampToClip(Rect* rect) const;

  int32_t width_;
  int32_t height_;
  uint8_t* pixels_;
  Rect clip_;
  ContextStack contexts_;
  Context style_;
  FT_Outline stroke_outline_;
  FT_Stroker stroker_;
  FT_Raster_Params raster_params_;
  FT_Vector* points_;
  char* tags_;
  short* contours_;
  float scale_[2];
  int64_t origin_[4];
  libutils::VornString<> text_;
  text::Font* font_;
};

}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_RENDER_TARGET_2D_H_

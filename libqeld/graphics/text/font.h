// Font: one scalable face at one pixel size, with an optional stroke for
// haloed text. The font server owns fonts (its slots) and serves their glyphs
// through its caches, falling back to slot 2 for characters the face lacks.
// Text is UTF-8; characters are its code points. Measurements are in whole
// pixels; y grows downwards on the raster target, upwards in glyph boxes.
//
// Threads: as the font server (no lock, one thread at a time).
#ifndef LIBQELD_GRAPHICS_TEXT_FONT_H_
#define LIBQELD_GRAPHICS_TEXT_FONT_H_

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace graphics {

class RenderTarget2D;

namespace text {

enum StrokeMode : int32_t {
  kStrokeNone = 0,
  kStrokeOutline = 1,
  kStrokeInnerBorder = 2,
  kStrokeOuterBorder = 3,
};

struct TextBounds {
  int32_t min_x;
  int32_t min_y;
  int32_t max_x;
  int32_t max_y;
};

class Font : public libcommon::base::Base<> {
 public:
  Font();
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Opens face 0 of `path` with the font server's library: kErrFontInvalid
  // when FreeType cannot open it or the stroker cannot be made,
  // kErrFontNotSupported without a Unicode charmap, horizontal metrics or
  // scalable outlines, kErrAlreadyConstructed the second time.
  ErrorType Construct(const char* path);

  void SetRotation(float radians);
  void SetPixelSize(uint32_t size) { pixel_size_ = size; }
  uint32_t GetPixelSize() const { return pixel_size_; }
  void SetStrokeMode(int32_t mode) { stroke_mode_ = mode; }
  int32_t GetStrokeMode() const { return stroke_mode_; }
  void SetStrokeWidth(uint32_t width) { stroke_width_ = width; }
  uint32_t GetStrokeWidth() const { return stroke_width_; }

  // The glyph of `character` after the stroke mode: the cached glyph itself
  // for mode 0 (`*owned` false: not to be freed), a stroked copy otherwise
  // (`*owned` true: the caller frees it). Null when no font has the
  // character or the stroke fails.
  FT_Glyph GetGlyph(uint32_t character, bool* owned);

  int32_t GetLineHeight() const;
  bool HasAllGlyphs(const libutils::VornString<>& text);
  // The advances summed and rounded, plus the stroke width per character
  // when stroked (kept by the font server per text and setting).
  int32_t GetTextWidth(const libutils::VornString<>& text);
  TextBounds GetTextBounds(const libutils::VornString<>& text);
  int32_t GetTextAscent(const libutils::VornString<>& text) { return GetTextBounds(text).max_y; }
  int32_t GetTextDescent(const libutils::VornString<>& text);
  int32_t GetTextHeight(const libutils::VornString<>& text);
  // Draws `text` with its pen starting at `x` on the baseline `y`, each glyph
  // as a coverage bitmap in the target's stroke colour (rendered once, then
  // kept by the font server). kErrNoMemory when a glyph cannot be rendered
  // (drawing stops there).
  ErrorType DrawText(RenderTarget2D* target, const libutils::VornString<>& text, int32_t x, int32_t y);

  FT_Face GetFace() const { return face_; }
  bool IsInCache() const { return in_cache_; }
  void SetInCache() { in_cache_ = true; }

 private:
  FT_Face face_;
  bool in_cache_;
  uint32_t pixel_size_;
  FT_Matrix transformation_;
  FT_Stroker stroker_;
  int32_t stroke_mode_;
  uint32_t stroke_width_;
};

}  // namespace text
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_TEXT_FONT_H_

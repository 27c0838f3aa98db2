/*
 * Measures and draws a run of text with one FreeType face. The measuring and drawing loops walk
 * the code points up to the closing zero, ask the font server for a glyph and add up its 16.16
 * advance; a character without a glyph is skipped and takes no room. Bounds and drawing use the
 * stroked glyph from GetGlyph, while the width works from plain outlines. Construct has to succeed
 * first, since it makes the face and the stroker.
 */
#include "libqeld/graphics/text/font.h"

#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/text/font_server.h"

namespace libqeld {
namespace graphics {
namespace text {

namespace {

// A 16.16 advance rounded to whole pixels.
int32_t RoundedAdvance(FT_Pos advance) { return static_cast<int32_t>((advance + 0x8000) >> 16); }

// The flag from GetGlyph decides: a plain glyph still belongs to the server's image cache, and
// freeing it here would leave a dangling pointer there.
void FreeIfOwned(FT_Glyph glyph, bool owned) {
  if (owned && glyph != nullptr) FT_Done_Glyph(glyph);
}

}  // namespace

Font::Font()
    : face_(nullptr),
      in_cache_(false),
      pixel_size_(1),
      transformation_{65536, 0, 0, 65536},
      stroker_(nullptr),
      stroke_mode_(kStrokeNone),
      stroke_width_(1) {}

Font::~Font() {
  if (stroker_ != nullptr) FT_Stroker_Done(stroker_);
  // Once the cache manager asked for the face, it closes it.
  if (face_ != nullptr && !in_cache_) FT_Done_Face(face_);
}

ErrorType Font::Construct(const char* path) {
  ErrorType error_ck = kErrNone;
  if (face_ != nullptr) {
    error_ck = kErrAlreadyConstructed;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  FontServer* server = FontServer::GetInstance();
  FT_Library library = server != nullptr ? server->GetLibrary() : nullptr;
  if (library == nullptr || path == nullptr || FT_New_Face(library, path, 0, &face_) != FT_Err_Ok) {
    face_ = nullptr;
    error_ck = kErrFontInvalid;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // From here on a failure leaves face_ open for the destructor to close. Such a font answers
  // kErrAlreadyConstructed to another Construct, so it has to be deleted, as LoadFont does.
  if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != FT_Err_Ok) {
    error_ck = kErrFontNotSupported;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (!FT_HAS_HORIZONTAL(face_)) {
    error_ck = kErrFontNotSupported;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (!FT_IS_SCALABLE(face_) || face_->height <= 0) {
    error_ck = kErrFontNotSupported;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (FT_Stroker_New(library, &stroker_) != FT_Err_Ok) {
    stroker_ = nullptr;
    error_ck = kErrFontInvalid;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void Font::SetRotation(float radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  transformation_.xx = static_cast<FT_Fixed>(c * 65536);
  transformation_.xy = static_cast<FT_Fixed>(-s * 65536);
  transformation_.yx = static_cast<FT_Fixed>(s * 65536);
  transformation_.yy = static_cast<FT_Fixed>(c * 65536);
}

FT_Glyph Font::GetGlyph(uint32_t character, bool* owned) {
  *owned = false;
  FT_Glyph glyph = FontServer::GetInstance()->GetGlyphOutline(this, character);
  if (glyph == nullptr) return nullptr;
  // One stroker serves every glyph of the font and is set again each time, since the width can
  // change between calls. The radius is in 1/64 pixel: a stroke width of 2 gives 128, an edge 2
  // pixels from the outline.
  FT_Stroker_Set(stroker_, static_cast<FT_Fixed>(stroke_width_) * 64, FT_STROKER_LINECAP_ROUND,
                 FT_STROKER_LINEJOIN_ROUND, 0);
  if (stroke_mode_ == kStrokeNone) return glyph;
  if (stroke_mode_ < kStrokeNone || stroke_mode_ > kStrokeOuterBorder) return nullptr;
  // Stroking replaces the glyph it is given, so it works on a copy and the cached outline stays
  // plain.
  FT_Glyph copy = nullptr;
  if (FT_Glyph_Copy(glyph, &copy) != FT_Err_Ok) return nullptr;
  FT_Error error = FT_Err_Ok;
  if (stroke_mode_ == kStrokeOutline) {
    error = FT_Glyph_Stroke(&copy, stroker_, 1);
  } else {
    error = FT_Glyph_StrokeBorder(&copy, stroker_, stroke_mode_ == kStrokeInnerBorder ? 1 : 0, 1);
  }
  // A successful stroke has freed the plain copy and put the result in its place; a failed one
  // leaves the plain copy, which is freed here.
  if (error != FT_Err_Ok) {
    FT_Done_Glyph(copy);
    return nullptr;
  }
  *owned = true;
  return copy;
}

int32_t Font::GetLineHeight() const {
  if (face_ == nullptr || face_->units_per_EM == 0) return 0;
  // The ratio is made in 16.16, then scaled by the pixel size and rounded. A height of 2400 on an
  // em of 2048 at 16 pixels is 1.171875 * 16 = 18.75, so 19.
  return static_cast<int32_t>(FT_MulFix(FT_DivFix(face_->height, face_->units_per_EM), pixel_size_));
}

bool Font::HasAllGlyphs(const libutils::VornString<>& text) {
  FontServer* server = FontServer::GetInstance();
  for (auto it = text.Begin(); it.GetCharacter() != 0; it.Next()) {
    if (!server->HasGlyph(this, it.GetCharacter())) return false;
  }
  return true;
}

int32_t Font::GetTextWidth(const libutils::VornString<>& text) {
  FontServer* server = FontServer::GetInstance();
  int32_t kept = 0;
  if (server->FindTextWidth(this, text.GetText(), text.GetByteLength(), &kept)) return kept;
  FT_Pos sum = 0;
  int32_t characters = 0;
  for (auto it = text.Begin(); it.GetCharacter() != 0; it.Next()) {
    FT_Glyph glyph = server->GetGlyphOutline(this, it.GetCharacter());
    if (glyph == nullptr) continue;
    sum += glyph->advance.x;
    ++characters;
  }
  // The fractions are summed before rounding: three advances of 10.4 give 31.2, so 31. DrawText
  // and GetTextBounds round each advance, which puts their pen at 30 for the same text.
  int32_t width = RoundedAdvance(sum);
  if (stroke_mode_ != kStrokeNone) width += characters * static_cast<int32_t>(stroke_width_);
  server->KeepTextWidth(this, text.GetText(), text.GetByteLength(), width);
  return width;
}

TextBounds Font::GetTextBounds(const libutils::VornString<>& text) {
  // The box starts inside out so that the first glyph sets all four sides. If no glyph was found,
  // max_x stays below min_x and the result becomes all zeros.
  TextBounds bounds = {32000, 32000, -32000, -32000};
  int32_t pen = 0;
  for (auto it = text.Begin(); it.GetCharacter() != 0; it.Next()) {
    bool owned = false;
    FT_Glyph glyph = GetGlyph(it.GetCharacter(), &owned);
    if (glyph == nullptr) continue;
    FT_BBox box;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
    const int32_t x0 = static_cast<int32_t>(box.xMin) + pen;
    const int32_t x1 = static_cast<int32_t>(box.xMax) + pen;
    if (x0 < bounds.min_x) bounds.min_x = x0;
    if (x1 > bounds.max_x) bounds.max_x = x1;
    if (box.yMin < bounds.min_y) bounds.min_y = static_cast<int32_t>(box.yMin);
    if (box.yMax > bounds.max_y) bounds.max_y = static_cast<int32_t>(box.yMax);
    pen += RoundedAdvance(glyph->advance.x);
    FreeIfOwned(glyph, owned);
  }
  if (bounds.max_x < bounds.min_x) bounds = TextBounds{0, 0, 0, 0};
  return bounds;
}

int32_t Font::GetTextDescent(const libutils::VornString<>& text) {
  const int32_t min_y = GetTextBounds(text).min_y;
  return min_y < 0 ? -min_y : min_y;
}

int32_t Font::GetTextHeight(const libutils::VornString<>& text) {
  const TextBounds bounds = GetTextBounds(text);
  return bounds.max_y - bounds.min_y;
}

ErrorType Font::DrawText(RenderTarget2D* target, const libutils::VornString<>& text, int32_t x, int32_t y) {
  FontServer* server = FontServer::GetInstance();
  int32_t pen = x;
  for (auto it = text.Begin(); it.GetCharacter() != 0; it.Next()) {
    const FontServer::GlyphKey key = {this, it.GetCharacter(), pixel_size_, stroke_mode_, stroke_width_};
    FT_Pos advance = 0;
    FT_Glyph bitmap = server->FindRenderedGlyph(key, &advance);
    bool kept = bitmap != nullptr;
    if (bitmap == nullptr) {
      bool owned = false;
      FT_Glyph glyph = GetGlyph(it.GetCharacter(), &owned);
      if (glyph == nullptr) continue;
      advance = glyph->advance.x;
      // A stroked copy is consumed by the conversion; the cached glyph is not.
      bitmap = glyph;
      if (FT_Glyph_To_Bitmap(&bitmap, FT_RENDER_MODE_NORMAL, nullptr, owned ? 1 : 0) != FT_Err_Ok) {
        FreeIfOwned(glyph, owned);
        ErrorType error_ck = kErrNoMemory;
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      kept = server->KeepRenderedGlyph(key, bitmap, advance);
    }
    FT_BitmapGlyph drawn = reinterpret_cast<FT_BitmapGlyph>(bitmap);
    // The bitmap's top is counted upwards from the baseline, the target's rows downwards: with y =
    // 100 and top = 12 the first row lands on 88.
    target->DrawBitmap(&drawn->bitmap, pen + drawn->left, y - drawn->top);
    // A bitmap the server did not take is freed, and only after its pixels were drawn; a kept one
    // belongs to the server.
    if (!kept) FT_Done_Glyph(bitmap);
    pen += RoundedAdvance(advance);
  }
  return kErrNone;
}

}  // namespace text
}  // namespace graphics
}  // namespace libqeld

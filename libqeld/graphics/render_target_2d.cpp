/*
 * Paints rectangles, textures, glyph bitmaps and vector graphics into one RGBA buffer and hands
 * the pixels on as a texture or a PNG. Construct must succeed first, since it makes the point
 * arrays and the stroker; Resize then gives the buffer and the clip. DrawSvg walks the element
 * tree with a stack of inherited styles, DrawElement maps an element into the shared point arrays,
 * and RasteriseOutline has FreeType call back with coverage spans that Spans and Put turn into
 * pixels. The current style serves the rectangle and bitmap routines as well as those callbacks,
 * so a DrawSvg changes what later calls paint with.
 */
#include "libqeld/graphics/render_target_2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/geometry/svg.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/text/font.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_image.h"

namespace libqeld {
namespace graphics {

namespace {

// The size follows FT_Vector, whose coordinates are longs and so differ in width between
// platforms.
constexpr uint32_t kPointBytes = RenderTarget2D::kMaxPoints * sizeof(FT_Vector);
constexpr uint32_t kTagBytes = RenderTarget2D::kMaxPoints;
constexpr uint32_t kContourBytes = RenderTarget2D::kMaxContours * sizeof(short);
// A buffer of exactly this size is still accepted: 16384 x 32768 pixels at 4 bytes each give 2^31.
// At 23171 x 23171 the need is 2147580964 bytes, which is over the limit.
constexpr int64_t kMaxBufferBytes = int64_t{1} << 31;

void* TakeGraphics(size_t size) { return memory::MemoryManager::GetInstance()->GraphicsMemoryAllocator(size); }
void GiveGraphics(void* block) {
  if (block != nullptr) memory::MemoryManager::GetInstance()->GraphicsMemoryDeallocator(block);
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The pixel takes the colour's four bytes.
void Set(uint8_t* pixel, const uint8_t* colour) { std::memcpy(pixel, colour, 4); }

// Each channel (src f + dst (255 - f)) / 256, each product shifted apart;
// alpha f + dst alpha (255 - f) / 256.
void Blend(uint8_t* pixel, const uint8_t* colour, uint32_t f) {
  // The weights add up to 255 while the shift divides by 256, so the sums cannot exceed a byte.
  // Colour 200 at f = 128 over a pixel of 100 gives (25600 >> 8) + (12700 >> 8) = 100 + 49 = 149.
  const uint32_t g = 255 - f;
  for (int i = 0; i < 3; ++i) pixel[i] = static_cast<uint8_t>(((colour[i] * f) >> 8) + ((g * pixel[i]) >> 8));
  pixel[3] = static_cast<uint8_t>(f + ((g * pixel[3]) >> 8));
}

// A colour of full alpha is set, another blended with its alpha.
void Paint(uint8_t* pixel, const uint8_t* colour) {
  // Blend cannot reproduce a full channel: 255 * 255 >> 8 is 254. An opaque colour is therefore
  // copied, which keeps its exact value.
  if (colour[3] == 255) {
    Set(pixel, colour);
  } else {
    Blend(pixel, colour, colour[3]);
  }
}

// Translates a stored path command into the tag FreeType keeps beside each point. An unknown
// command becomes an on-curve point, so the outline keeps its number of points and is joined there
// by straight lines.
char FtTag(uint8_t command) {
  switch (command) {
    case geometry::kSvgPathPointOn:
      return FT_CURVE_TAG_ON;
    case geometry::kSvgPathPointCubic:
      return FT_CURVE_TAG_CUBIC;
    case geometry::kSvgPathPointConic:
      return FT_CURVE_TAG_CONIC;
    default:
      QELD_TRACE("svg", "Non supported tag type");
      return FT_CURVE_TAG_ON;
  }
}

// Changes only what the style names. A colour switches painting on and makes it opaque; "none"
// switches it off but leaves the old colour bytes; a gradient or unknown kind leaves both the
// switch and the colour as inherited from the parent.
void PaintFromStyle(const geometry::SvgStyle& style, int32_t* on, uint8_t* colour) {
  switch (style.value) {
    case geometry::kSvgStylePaintColor:
      *on = 1;
      // Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7, and the casts drop the rest:
      // 0xFF8000 gives 255, 128, 0.
      colour[0] = static_cast<uint8_t>(style.value2 >> 16);
      colour[1] = static_cast<uint8_t>(style.value2 >> 8);
      colour[2] = static_cast<uint8_t>(style.value2);
      colour[3] = 255;
      break;
    case geometry::kSvgStylePaintNone:
      *on = 0;
      break;
    case geometry::kSvgStylePaintGradient:
      QELD_TRACE("svg", "kSvgStylePaintGradient not supported!");
      break;
    default:
      QELD_TRACE("svg", "Unknown fill paint type!");
      break;
  }
}

}  // namespace

// Acquires nothing; the memory and the stroker come with Construct, which can report failure. Fill
// and stroke start switched off and the clip starts empty, so nothing is painted until Style() and
// Resize have been used.
RenderTarget2D::RenderTarget2D()
    : width_(0),
      height_(0),
      pixels_(nullptr),
      clip_{0, 0, 0, 0},
      contexts_(),
      style_(),
      stroke_outline_(),
      stroker_(nullptr),
      raster_params_(),
      points_(nullptr),
      tags_(nullptr),
      contours_(nullptr),
      scale_{0, 0},
      origin_{0, 0, 0, 0},
      font_(nullptr) {
  style_.lineCap = 1;
}

RenderTarget2D::~RenderTarget2D() {
  delete[] pixels_;
  // The stroker was made from the font server's library and is released through it, so the library
  // has to be alive still when a target is destroyed.
  if (stroker_ != nullptr) FT_Stroker_Done(stroker_);
  GiveGraphics(points_);
  GiveGraphics(tags_);
  GiveGraphics(contours_);
}

// On an early return the blocks already taken stay in their members, and the destructor gives them
// back. The object is not to be drawn with after a failure, because DrawElement writes to the
// arrays without testing them.
ErrorType RenderTarget2D::Construct() {
  ErrorType error_ck = kErrNone;
  if (!contexts_.Reserve(10)) {
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Direct mode makes FreeType deliver anti-aliased coverage as spans to a callback instead of
  // filling a bitmap of its own, and the clip flag makes it honour clip_box.
  raster_params_.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  raster_params_.gray_spans = StrokeSpans;
  // The span callbacks are static and get the target back through this pointer, so the object must
  // stay at its address; copying is deleted in the class.
  raster_params_.user = this;
  raster_params_.clip_box = FT_BBox{clip_.x0, clip_.y0, clip_.x1, clip_.y1};
  points_ = static_cast<FT_Vector*>(TakeGraphics(kPointBytes));
  if (points_ == nullptr) {
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  tags_ = static_cast<char*>(TakeGraphics(kTagBytes));
  if (tags_ == nullptr) {
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  contours_ = static_cast<short*>(TakeGraphics(kContourBytes));
  if (contours_ == nullptr) {
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The stroke outline uses the same three arrays that DrawElement fills with the source outline.
  // RasteriseOutline depends on its order of steps because of this.
  stroke_outline_.points = points_;
  stroke_outline_.tags = tags_;
  stroke_outline_.contours = contours_;
  text::FontServer* server = text::FontServer::GetInstance();
  FT_Library library = server != nullptr ? server->GetLibrary() : nullptr;
  if (library == nullptr || FT_Stroker_New(library, &stroker_) != FT_Err_Ok) {
    // Null tells the destructor that there is no stroker to release.
    stroker_ = nullptr;
    error_ck = kErrFontInvalid;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The buffer never shrinks, so width_ and the clip's width can differ. With a 256 x 64 buffer,
// Resize(100, 32) keeps rows 1024 bytes apart and only narrows the clip to 100 x 32. When one side
// has to grow, both take the new values: 100 x 50 asked for 40 x 80 becomes 40 x 80.
ErrorType RenderTarget2D::Resize(int32_t width, int32_t height) {
  ErrorType error_ck = kErrNone;
  if (width < 0 || height < 0) {
    error_ck = kErrArgument;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (width_ < width || height_ < height) {
    delete[] pixels_;
    pixels_ = nullptr;
    // Size and clip are emptied before the allocation, so that after a failure the pixel loops
    // find an empty clip and do not touch the null buffer.
    width_ = height_ = 0;
    clip_ = Rect{0, 0, 0, 0};
    const int64_t bytes = int64_t{width} * height * 4;
    if (bytes > kMaxBufferBytes) {
      error_ck = kErrNoMemory;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    pixels_ = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (pixels_ == nullptr) {
      error_ck = kErrNoMemory;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    width_ = width;
    height_ = height;
  }
  // Clears the whole capacity, not just the new clip, so no pixels of an earlier, larger use
  // remain for ExportAsPng. The pointer is null here when the first request was for 0 x 0.
  if (pixels_ != nullptr) std::memset(pixels_, 0, static_cast<size_t>(int64_t{width_} * height_ * 4));
  clip_ = Rect{0, 0, width, height};
  raster_params_.clip_box = FT_BBox{0, 0, width, height};
  return kErrNone;
}

// Moves every edge into the clip. A rectangle wholly outside collapses to an empty one: x from 50
// to 60 against a clip of 0 to 40 becomes 40 to 40, so loops over it do not run.
void RenderTarget2D::ClampToClip(Rect* rect) const {
  rect->x0 = Clamp(rect->x0, clip_.x0, clip_.x1);
  rect->x1 = Clamp(rect->x1, clip_.x0, clip_.x1);
  rect->y0 = Clamp(rect->y0, clip_.y0, clip_.y1);
  rect->y1 = Clamp(rect->y1, clip_.y0, clip_.y1);
}

void RenderTarget2D::DrawRect(const Rect& rect) {
  // The grown edges and the border test in 64 bits: any width and any
  // rectangle stay defined.
  const int64_t w = style_.lineWidth;
  // The border straddles the rectangle's edge, half outside and half inside. With width 4, x from
  // 10 to 20 grows to 8 to 22, and columns 8 to 11 and 18 to 21 are border. An odd width puts the
  // extra pixel inside: width 3 grows by 1.
  const int64_t grow = style_.stroke && w != 1 ? w >> 1 : 0;
  const int64_t gx0 = int64_t{rect.x0} - grow;
  const int64_t gy0 = int64_t{rect.y0} - grow;
  const int64_t gx1 = int64_t{rect.x1} + grow;
  const int64_t gy1 = int64_t{rect.y1} + grow;
  auto clamp64 = [](int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
  };
  const Rect area{clamp64(gx0, clip_.x0, clip_.x1), clamp64(gy0, clip_.y0, clip_.y1), clamp64(gx1, clip_.x0, clip_.x1),
                  clamp64(gy1, clip_.y0, clip_.y1)};
  for (int32_t y = area.y0; y < area.y1; ++y) {
    uint8_t* row = pixels_ + static_cast<size_t>(y) * width_ * 4;
    for (int32_t x = area.x0; x < area.x1; ++x) {
      // Tested against the grown edges before clipping, so a rectangle cut by the clip gets no
      // border along the cut.
      const bool border = x < gx0 + w || x >= gx1 - w || y < gy0 + w || y >= gy1 - w;
      // Each pixel is painted once, as border or as fill, so a translucent stroke does not have
      // the fill showing under it.
      if (style_.stroke && border) {
        Paint(row + x * 4, style_.strokeColor);
      } else if (style_.fill) {
        Paint(row + x * 4, style_.fillColor);
      }
    }
  }
}

void RenderTarget2D::DrawTexture(const scene::Texture* texture, int32_t x, int32_t y) {
  const scene::Texture::Resource* resource = texture != nullptr ? texture->GetResource() : nullptr;
  if (resource == nullptr || resource->pixel_format != scene::kPixelFormatRgba8888 || resource->data == nullptr ||
      uint64_t{resource->width} * resource->height * 4 > resource->data_size) {
    return;
  }
  // The far edges are added in 64 bits and capped, since x plus the width may pass the int32
  // range.
  Rect area{x, y, static_cast<int32_t>(std::min<int64_t>(int64_t{x} + resource->width, INT32_MAX)),
            static_cast<int32_t>(std::min<int64_t>(int64_t{y} + resource->height, INT32_MAX))};
  ClampToClip(&area);
  for (int32_t py = area.y0; py < area.y1; ++py) {
    for (int32_t px = area.x0; px < area.x1; ++px) {
      // Source coordinates count from the texture's corner, not from the clipped area: drawn at y
      // = -5, the first visible row 0 reads texture row 5. The differences cannot be negative, as
      // the area starts at or after (x, y).
      const uint8_t* source = resource->data + (static_cast<size_t>(py - y) * resource->width + (px - x)) * 4;
      Blend(pixels_ + (static_cast<size_t>(py) * width_ + px) * 4, source, source[3]);
    }
  }
}

// Coverage alone is the blend weight here; the alpha of the stroke colour is not multiplied in,
// unlike in Put. Zero coverage is skipped and full coverage copies the colour bytes, alpha
// included.
void RenderTarget2D::DrawBitmap(const FT_Bitmap* bitmap, int32_t x, int32_t y) {
  const int32_t pitch = bitmap->pitch < 0 ? -bitmap->pitch : bitmap->pitch;
  for (uint32_t r = 0; r < bitmap->rows; ++r) {
    const int32_t py = y + static_cast<int32_t>(r);
    if (py < clip_.y0 || py >= clip_.y1) continue;
    const uint8_t* source = bitmap->buffer + static_cast<size_t>(r) * pitch;
    for (uint32_t c = 0; c < bitmap->width; ++c) {
      const int32_t px = x + static_cast<int32_t>(c);
      if (px < clip_.x0 || px >= clip_.x1 || source[c] == 0) continue;
      uint8_t* pixel = pixels_ + (static_cast<size_t>(py) * width_ + px) * 4;
      if (source[c] == 255) {
        Set(pixel, style_.strokeColor);
      } else {
        Blend(pixel, style_.strokeColor, source[c]);
      }
    }
  }
}

// Wraps the cached glyph in a bitmap record for DrawBitmap. The pixels are not copied, so the
// glyph's buffer only needs to last for this call. The caller works out x and y, as the glyph's
// own bearings are not applied.
void RenderTarget2D::DrawGlyph(const FTC_SBitRec* glyph, int32_t x, int32_t y) {
  FT_Bitmap bitmap;
  std::memset(&bitmap, 0, sizeof(bitmap));
  bitmap.rows = glyph->height;
  bitmap.width = glyph->width;
  bitmap.pitch = glyph->pitch;
  bitmap.buffer = glyph->buffer;
  DrawBitmap(&bitmap, x, y);
}

// Combines the colour's alpha with the rasteriser's coverage into one weight. Where either is 255
// the other is used unchanged, because multiplying and shifting would lose a step: 255 * 128 >> 8
// is 127. With both at 128 the weight is 64.
void RenderTarget2D::Put(uint8_t* pixel, const uint8_t* colour, uint32_t coverage) {
  const uint32_t a = colour[3];
  if (a == 255) {
    if (coverage == 255) {
      Set(pixel, colour);
    } else {
      Blend(pixel, colour, coverage);
    }
  } else if (coverage == 255) {
    Blend(pixel, colour, a);
  } else {
    Blend(pixel, colour, (a * coverage) >> 8);
  }
}

// FreeType's y is used as the row number without a flip, because Map leaves y growing downwards as
// in the buffer. The clip is applied again here, so writes stay inside clip_ whatever spans
// arrive.
void RenderTarget2D::Spans(int y, int count, const FT_Span* spans, const uint8_t* colour) {
  if (y < clip_.y0 || y >= clip_.y1) return;
  uint8_t* row = pixels_ + static_cast<size_t>(y) * width_ * 4;
  for (int i = 0; i < count; ++i) {
    const int32_t x0 = Clamp(spans[i].x, clip_.x0, clip_.x1);
    const int32_t x1 = Clamp(spans[i].x + static_cast<int32_t>(spans[i].len), clip_.x0, clip_.x1);
    for (int32_t x = x0; x < x1; ++x) Put(row + x * 4, colour, spans[i].coverage);
  }
}

void RenderTarget2D::FillSpans(int y, int count, const FT_Span* spans, void* user) {
  RenderTarget2D* target = static_cast<RenderTarget2D*>(user);
  target->Spans(y, count, spans, target->style_.fillColor);
}

void RenderTarget2D::StrokeSpans(int y, int count, const FT_Span* spans, void* user) {
  RenderTarget2D* target = static_cast<RenderTarget2D*>(user);
  target->Spans(y, count, spans, target->style_.strokeColor);
}

bool RenderTarget2D::Map(float x, float y, FT_Vector* out) const {
  // origin_ is in 1/64 pixel and scale_ in 1/64 pixel per graphic unit. A graphic 16 wide drawn
  // from x = 10 to 42 has origin 640 and scale 2048 / 16 = 128, so x = 4 maps to 1152, which is
  // pixel 18.
  const float mx = static_cast<float>(origin_[0]) + x * scale_[0];
  const float my = static_cast<float>(origin_[1]) + y * scale_[1];
  // 2^20 pixels are 2^26 units, which a float holds exactly and a 32-bit FT_Pos can take. The
  // finite test comes first, since NaN would pass both comparisons.
  constexpr float kLimit = static_cast<float>(kMaxCoordinate * 64);
  if (!std::isfinite(mx) || !std::isfinite(my) || std::fabs(mx) > kLimit || std::fabs(my) > kLimit) return false;
  out->x = static_cast<FT_Pos>(mx);
  out->y = static_cast<FT_Pos>(my);
  return true;
}

// Paints the outline with the current style, the fill first so that the stroke lies on top. The
// outline's arrays may be overwritten on return when a stroke was drawn, so it cannot be used
// again.
void RenderTarget2D::RasteriseOutline(FT_Outline* outline) {
  text::FontServer* server = text::FontServer::GetInstance();
  FT_Library library = server != nullptr ? server->GetLibrary() : nullptr;
  if (library == nullptr || pixels_ == nullptr) return;
  if (style_.fill) {
    raster_params_.gray_spans = FillSpans;
    raster_params_.source = outline;
    FT_Outline_Render(library, outline, &raster_params_);
  }
  // A stroke wider than the drawable range is not drawn (its radius would
  // not fit FreeType's 26.6 values on 32-bit builds).
  if (style_.stroke && style_.lineWidth <= kMaxCoordinate) {
    // The stroker takes a radius in 1/64 pixel, half the width times 64, hence times 32: width 3
    // gives 96, or 1.5 pixels. The width is in target pixels and is not scaled with the graphic.
    FT_Stroker_Set(stroker_, static_cast<FT_Fixed>(style_.lineWidth) * 32,
                   static_cast<FT_Stroker_LineCap>(style_.lineCap), static_cast<FT_Stroker_LineJoin>(style_.lineJoin),
                   0);
    // Parsing reads the outline into the stroker's own borders. Only after this may the shared
    // arrays be overwritten by the export, and the fill must have been rendered by then. The last
    // argument 0 treats the contours as closed.
    if (FT_Stroker_ParseOutline(stroker_, outline, 0) != FT_Err_Ok) return;
    FT_UInt points = 0;
    FT_UInt contours = 0;
    if (FT_Stroker_GetCounts(stroker_, &points, &contours) != FT_Err_Ok) return;
    // FT_Stroker_Export does not check the room in the target arrays, so a stroke that would not
    // fit is left out here. The fill stays drawn.
    if (points >= kMaxPoints || contours > kMaxContours - 1) return;
    // The export appends after the counts it finds, so they are reset for each stroke.
    stroke_outline_.n_points = 0;
    stroke_outline_.n_contours = 0;
    stroke_outline_.flags = FT_OUTLINE_SINGLE_PASS;
    FT_Stroker_Export(stroker_, &stroke_outline_);
    raster_params_.gray_spans = StrokeSpans;
    raster_params_.source = &stroke_outline_;
    FT_Outline_Render(library, &stroke_outline_, &raster_params_);
  }
}

// Turns a path or a rectangle into one closed contour in the shared arrays. If a single point
// cannot be mapped, the whole element is dropped, not drawn with a point missing.
void RenderTarget2D::DrawElement(const geometry::SvgElement* element) {
  FT_Outline outline;
  std::memset(&outline, 0, sizeof(outline));
  outline.points = points_;
  outline.tags = tags_;
  outline.contours = contours_;
  outline.flags = FT_OUTLINE_SINGLE_PASS;
  switch (element->GetType()) {
    case geometry::kSvgElementPath: {
      const auto& points = static_cast<const geometry::SvgElementPath*>(element)->GetPoints();
      // Points past the array's size are cut off, and the contour closes from the last one kept.
      const uint32_t count = points.Count() < kMaxPoints ? points.Count() : kMaxPoints;
      for (uint32_t i = 0; i < count; ++i) {
        if (!Map(points[i].x, points[i].y, &points_[i])) return;
        tags_[i] = FtTag(points[i].command);
      }
      outline.n_points = static_cast<short>(count);
      outline.n_contours = 1;
      // A contour is stored as the index of its last point, so 5 points give 4.
      contours_[0] = static_cast<short>(static_cast<int32_t>(count) - 1);
      if (count == 0) return;
      break;
    }
    case geometry::kSvgElementRect: {
      const auto* rect = static_cast<const geometry::SvgElementRect*>(element);
      const float xs[4] = {rect->X(), rect->X(), rect->X() + rect->Width(), rect->X() + rect->Width()};
      const float ys[4] = {rect->Y(), rect->Y() + rect->Height(), rect->Y() + rect->Height(), rect->Y()};
      for (int i = 0; i < 4; ++i) {
        if (!Map(xs[i], ys[i], &points_[i])) return;
        tags_[i] = FT_CURVE_TAG_ON;
      }
      outline.n_points = 4;
      outline.n_contours = 1;
      contours_[0] = 3;
      break;
    }
    case geometry::kSvgElementEllipse:
      QELD_TRACE("svg", "SvgElementEllipse not supported!");
      return;
    case geometry::kSvgElementLine:
      QELD_TRACE("svg", "SvgElementLine not supported!");
      return;
    case geometry::kSvgElementText:
      QELD_TRACE("svg", "SvgElementText not supported!");
      return;
    case geometry::kSvgElementGroup:
    case geometry::kSvgElementRectForText:
    case geometry::kSvgElementOther:
      return;
    default:
      QELD_TRACE("svg", "Unknown svg element type!");
      return;
  }
  RasteriseOutline(&outline);
}

// Applies the element's own styles over the values already in the context, which are the parent's.
// They go in list order, so the later of two entries of one type wins, and unsupported types leave
// the context alone.
void RenderTarget2D::LoadStyles(const geometry::SvgElement* element, Context* context) {
  const auto& styles = element->GetStyles();
  for (uint32_t i = 0; i < styles.Count(); ++i) {
    const geometry::SvgStyle& style = styles[i];
    switch (style.type) {
      case geometry::kSvgStyleLineCap:
        if (style.value <= 2) {
          context->lineCap = static_cast<int32_t>(style.value);
        } else {
          QELD_TRACE("svg", "Unknown cap style!");
        }
        break;
      case geometry::kSvgStyleLineJoin:
        // Stored 0 miter, 1 round, 2 bevel; the stroker counts 0 round,
        // 1 bevel, 2 miter.
        if (style.value == 1) {
          context->lineJoin = 0;
        } else if (style.value == 0) {
          context->lineJoin = 2;
        } else if (style.value == 2) {
          context->lineJoin = 1;
        } else {
          QELD_TRACE("svg", "Unknown join style!");
        }
        break;
      case geometry::kSvgStyleLineWidth: {
        // The fraction is cut off, so 2.7 becomes 2 and 0.5 becomes 0.
        const float width = style.FloatValue();
        // Negative, NaN and out-of-range widths give 0 rather than an
        // undefined conversion.
        context->lineWidth = width > 0 && width < 4294967296.0f ? static_cast<uint32_t>(width) : 0;
        break;
      }
      case geometry::kSvgStyleFill:
        PaintFromStyle(style, &context->fill, context->fillColor);
        break;
      case geometry::kSvgStyleStroke:
        PaintFromStyle(style, &context->stroke, context->strokeColor);
        break;
      case geometry::kSvgStyleColor:
        QELD_TRACE("svg", "Discarding kSvgStyleColor property!");
        break;
      case geometry::kSvgStyleFillRule:
        QELD_TRACE("svg", "Discarding fill rule");
        break;
      case geometry::kSvgStyleOpacity:
        QELD_TRACE("svg", "Discarding opacity");
        break;
      case geometry::kSvgStyleStrokeMiterLimit:
        QELD_TRACE("svg", "kSvgStyleStrokeMiterLimit discarded!");
        break;
      case geometry::kSvgStyleStrokeWidth:
        QELD_TRACE("svg", "kSvgStyleStrokeWidth discarded!");
        break;
      case geometry::kSvgStyleFontWeight:
        QELD_TRACE("svg", "kSvgStyleFontWeight discarded!");
        break;
      case geometry::kSvgStyleFontFamily:
        QELD_TRACE("svg", "kSvgStyleFontFamily discarded!");
        break;
      case geometry::kSvgStyleFontStyle:
        QELD_TRACE("svg", "kSvgStyleFontStyle discarded!");
        break;
      case geometry::kSvgStyleStrokeDash:
        QELD_TRACE("svg", "kSvgStyleStrokeDash discarded!");
        break;
      case geometry::kSvgStyleTextAnchor:
        QELD_TRACE("svg", "kSvgStyleTextAnchor not supported!");
        break;
      default:
        break;
    }
  }
}

void RenderTarget2D::DrawSvg(const geometry::Svg* svg, const Rect& rect) {
  const geometry::SvgFileHeader& header = svg->GetHeader();
  // A graphic without a positive size or an empty destination has no
  // mapping: nothing is drawn.
  if (!(header.width > 0) || !(header.height > 0) || !std::isfinite(header.width) ||
      !std::isfinite(header.height) || rect.x1 <= rect.x0 || rect.y1 <= rect.y0) {
    return;
  }
  // The mapping is stored in members because Map needs it for every point and DrawTextAt reads the
  // scale after this call has returned.
  origin_[0] = int64_t{rect.x0} * 64;
  origin_[1] = int64_t{rect.y0} * 64;
  origin_[2] = int64_t{rect.x1} * 64;
  origin_[3] = int64_t{rect.y1} * 64;
  scale_[0] = static_cast<float>(origin_[2] - origin_[0]) / header.width;
  scale_[1] = static_cast<float>(origin_[3] - origin_[1]) / header.height;
  geometry::SvgNode* root = svg->GetRoot();
  if (root == nullptr) return;

  // One context per node still to be visited, the next node's on top: the
  // walk is pre-order, so a node's children (first child on top) come right
  // after it.
  const uint32_t base = contexts_.Count();
  // The graphic starts from its own defaults and not from the caller's Style(): fill and stroke
  // are off, caps and joins round, so an element paints only if it or an ancestor sets a paint.
  Context initial = {};
  initial.lineCap = 1;
  if (root->value != nullptr) LoadStyles(root->value, &initial);
  if (contexts_.Add(initial) < 0) return;
  libcollection::TreeIterator<geometry::SvgElement*> walk(
      libcollection::TreeIterator<geometry::SvgElement*>::kDepthFirst);
  if (walk.Begin(root) == kErrNone) {
    for (geometry::SvgNode* node = walk.Next(); node != nullptr; node = walk.Next()) {
      if (contexts_.Count() <= base) break;
      // The top entry belongs to this node, complete with its own styles, since its parent loaded
      // them when it was visited.
      PopContext();
      const Context current = style_;
      // The children's contexts, the first child's on top.
      const uint32_t first = contexts_.Count();
      const uint32_t children = node->ChildCount();
      bool pushed = true;
      for (uint32_t i = 0; i < children && pushed; ++i) pushed = contexts_.Add(current) >= 0;
      if (!pushed) break;
      // Slots are handed out from the top down. With first = 2 and three children, the head of the
      // list gets slot 4, the next 3 and the last 2, which is the order in which the walk will pop
      // them.
      uint32_t slot = first + children;
      for (auto* link = children > 0 ? node->children->Head() : nullptr; link != nullptr; link = link->next) {
        Context& child = contexts_[--slot];
        if (link->value->value != nullptr) LoadStyles(link->value->value, &child);
      }
      style_ = current;
      if (node->value != nullptr) DrawElement(node->value);
    }
  }
  // Whatever an early stop left is dropped. The style is the last drawn
  // element's, as after any walk.
  while (contexts_.Count() > base) contexts_.Pop();
}

// Only the pointer to the font is kept, so the font must live until the last DrawTextAt that uses
// it.
void RenderTarget2D::DrawSvgWithText(const geometry::Svg* svg, const Rect& rect, const libutils::VornString<>& text,
                                     text::Font* font) {
  text_ = text;
  font_ = font;
  DrawSvg(svg, rect);
}

void RenderTarget2D::DrawTextAt(const geometry::SvgElement* element) {
  if (font_ == nullptr || text_.IsEmpty() || element == nullptr) return;
  float x = 0;
  float y = 0;
  switch (element->GetType()) {
    case geometry::kSvgElementRect:
    case geometry::kSvgElementRectForText:
    case geometry::kSvgElementEllipse:
    case geometry::kSvgElementLine: {
      // Only the four kinds above reach this cast; a path or another kind has returned already.
      const auto* quad = static_cast<const geometry::SvgElementQuad*>(element);
      x = quad->GetValue(0);
      y = quad->GetValue(1);
      break;
    }
    default:
      return;
  }
  // Dividing by 64 turns the scale of the latest DrawSvg into pixels: x = 4 at scale 128 gives 8.
  // The range test before the casts keeps the conversion to int32 defined.
  const float px = x * scale_[0] / 64;
  const float py = y * scale_[1] / 64;
  if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > kMaxCoordinate || std::fabs(py) > kMaxCoordinate) {
    return;
  }
  font_->DrawText(this, text_, static_cast<int32_t>(px), font_->GetTextAscent(text_) + static_cast<int32_t>(py));
}

void RenderTarget2D::PushContext() { contexts_.Add(style_); }

// With nothing saved the current style stays, which also keeps Pop from lowering a count of 0.
void RenderTarget2D::PopContext() {
  const uint32_t count = contexts_.Count();
  if (count == 0) return;
  style_ = contexts_[count - 1];
  contexts_.Pop();
}

scene::Texture* RenderTarget2D::CreateTexture(const Rect* rect, bool copy) {
  // A borrowed texture points at the buffer's first pixel, so it cannot stand for a rectangle
  // elsewhere in it.
  if (rect != nullptr && !copy) return nullptr;
  scene::Texture* texture = new scene::Texture();
  if (texture == nullptr) return nullptr;
  if (texture->Construct() != kErrNone) {
    texture->Release();
    return nullptr;
  }
  Rect area = rect != nullptr ? *rect : Rect{0, 0, clip_.x1, clip_.y1};
  if (rect != nullptr) ClampToClip(&area);
  const uint32_t w = static_cast<uint32_t>(area.x1 > area.x0 ? area.x1 - area.x0 : 0);
  const uint32_t h = static_cast<uint32_t>(area.y1 > area.y0 ? area.y1 - area.y0 : 0);
  const uint32_t size = w * h * 4;
  uint8_t* data = pixels_;
  if (copy) {
    // An empty area still asks for one byte, so null can be read as a failed allocation.
    data = static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(size > 0 ? size : 1));
    if (data == nullptr) {
      texture->Release();
      return nullptr;
    }
    // Only an area covering the whole buffer lies in one piece. Otherwise rows are copied singly:
    // for 100 pixels out of a 256-pixel buffer, the source steps 1024 bytes and the copy 400.
    if (static_cast<int32_t>(w) == width_ && static_cast<int32_t>(h) == height_ && area.x0 == 0 && area.y0 == 0) {
      std::memcpy(data, pixels_, size);
    } else {
      for (uint32_t r = 0; r < h; ++r) {
        std::memcpy(data + static_cast<size_t>(r) * w * 4,
                    pixels_ + (static_cast<size_t>(area.y0 + r) * width_ + area.x0) * 4, static_cast<size_t>(w) * 4);
      }
    }
  }
  // Adopted when copied; borrowed otherwise (the target keeps its buffer).
  if (texture->LoadFromMemory(data, size, w, h, false) != kErrNone) {
    // The texture did not take the copy, so it is still ours to free. Borrowed pixels stay with
    // the target.
    if (copy) memory::MemoryManager::GetInstance()->Free(data);
    texture->Release();
    return nullptr;
  }
  scene::Texture::Resource* resource = texture->GetResource();
  resource->pixel_format = scene::kPixelFormatRgba8888;
  // A borrowed texture must not be used once Resize has replaced the buffer or the target is
  // destroyed.
  resource->borrowed = !copy;
  resource->container = 1;
  texture->wrap_s = scene::kWrapClampToEdge;
  texture->wrap_t = scene::kWrapClampToEdge;
  texture->min_filter = scene::kFilterNearest;
  texture->mag_filter = scene::kFilterNearest;
  return texture;
}

// Writes the full capacity, which can be larger than the clip set by the latest Resize. The first
// failed row ends the loop, and the writer is closed on that path too.
ErrorType RenderTarget2D::ExportAsPng(const char* path) const {
  ErrorType error_ck = kErrNone;
  OsalImageHeader header = {};
  header.width = static_cast<uint32_t>(width_);
  header.height = static_cast<uint32_t>(height_);
  header.channels = 4;
  header.stride = width_ * 4;
  header.format = kOsalImageRgba;
  OsalImageInfo* writer = pixels_ != nullptr ? OsalImageCreatePng(path, &header) : nullptr;
  if (writer == nullptr) {
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (int32_t y = 0; y < height_ && error_ck == kErrNone; ++y) {
    if (OsalImageWrite(writer, pixels_ + static_cast<size_t>(y) * width_ * 4, static_cast<uint32_t>(width_) * 4) !=
        0) {
      error_ck = kErrNoMemory;
    }
  }
  OsalImageClose(writer);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace graphics
}  // namespace libqeld

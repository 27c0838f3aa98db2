/*
 * Works out how large a route-number shield is and where its number starts, either from text
 * bounds and padding or from a vector graphic with a text box. For a graphic, ShieldDrawing loads
 * it first, GetShape hands its proportions to LayoutGraphicShield, and Draw paints it into a
 * rectangle. The layout functions hold no state and write their result only on success.
 */
#include "libqeld/proxy/shield_layout.h"

#include <cmath>

#include "libqeld/geometry/svg.h"
#include "libqeld/resources/shieldlib_reader.h"

namespace libqeld {
namespace proxy {

namespace {

// Truncates toward zero; callers add 0.5 to round a positive size.
int32_t Whole(double v) { return static_cast<int32_t>(v); }

bool Positive(float v) { return std::isfinite(v) && v > 0; }

}  // namespace

bool LayoutPlainShield(int32_t text_width, int32_t text_height, int32_t padding_x, int32_t padding_y,
                       ShieldLayout* out) {
  ShieldLayout layout;
  layout.width = text_width + 2 * padding_x;
  layout.height = text_height + 2 * padding_y;
  layout.boxWidth = text_width;
  layout.boxHeight = text_height;
  layout.textX = static_cast<float>(padding_x);
  layout.textY = static_cast<float>(padding_y);
  // Only the padded total is tested, so empty text with padding 3 still gives a 6-pixel side.
  if (layout.width <= 0 || layout.height <= 0) return false;
  *out = layout;
  return true;
}

bool LayoutGraphicShield(const ShieldGraphic& graphic, int32_t reference_width, int32_t reference_height,
                         int32_t text_width, int32_t text_height, int32_t ascent, ShieldLayout* out) {
  // These sizes become divisors below; the box offsets are only added, so zero or negative ones
  // pass.
  if (!Positive(graphic.width) || !Positive(graphic.height) || !Positive(graphic.boxWidth) ||
      !Positive(graphic.boxHeight) || !std::isfinite(graphic.boxX) || !std::isfinite(graphic.boxY)) {
    return false;
  }
  const double sw = graphic.width;
  const double sh = graphic.height;
  const double k = sw / sh;
  const double sx = sw / graphic.boxWidth;
  const double sy = sh / graphic.boxHeight;
  int32_t w = Whole(0.5 + sx * reference_width);
  const int32_t h1 = Whole(w / k);
  const int32_t hn = Whole(0.5 + sy * reference_height);
  int32_t h = 0;
  int32_t bw = 0;
  int32_t bh = 0;
  if (hn > h1) {
    w = Whole(0.5 + k * w);
    h = Whole(0.5 + w / k);
    bw = Whole(0.5 + w / sx);
    bh = Whole(0.5 + h / sy);
  } else {
    // Width decides here. A 40x20 graphic with a 30x16 box and reference 45x20 gives w = 60, h1 =
    // 30, hn = 25, so h = 30 and bh = 24.
    h = h1;
    bw = reference_width;
    bh = Whole(0.5 + h / sy);
  }
  if (bw < text_width) {
    // The number does not fit the text box: the shield widens, its height stays.
    bw = text_width;
    // In that example a text width of 60 gives w = 80 while h stays 30, so the aspect is no longer
    // kept.
    w = Whole(0.5 + sx * text_width);
  }
  if (w <= 0 || h <= 0) return false;
  ShieldLayout layout;
  layout.width = w;
  layout.height = h;
  layout.boxWidth = bw;
  layout.boxHeight = bh;
  // Each axis has its own scale because widening stretches only x.
  layout.textX = static_cast<float>((bw - text_width) / 2.0 + (w / sw) * graphic.boxX);
  layout.textY = static_cast<float>(ascent + (h / sh) * graphic.boxY + (bh - text_height) / 2.0);
  *out = layout;
  return true;
}

ShieldDrawing::ShieldDrawing() = default;

ShieldDrawing::~ShieldDrawing() { delete svg_; }

ErrorType ShieldDrawing::Load(resources::ShieldLibReader* reader, const resources::ShieldInfo& info) {
  // A repeated Load reuses the same object, which stays owned here even when reading fails.
  if (svg_ == nullptr) svg_ = new geometry::Svg();
  if (svg_ == nullptr) return kErrNoMemory;
  return reader->LoadSvg(info, svg_);
}

bool ShieldDrawing::GetShape(ShieldGraphic* out) const {
  if (svg_ == nullptr) return false;
  const geometry::SvgElementRectForText* text_box = svg_->FindTextBox("TEXTBOX");
  if (text_box == nullptr) return false;
  out->width = svg_->GetHeader().width;
  out->height = svg_->GetHeader().height;
  out->boxX = text_box->X();
  out->boxY = text_box->Y();
  out->boxWidth = text_box->Width();
  out->boxHeight = text_box->Height();
  return true;
}

void ShieldDrawing::Draw(graphics::RenderTarget2D* raster, const graphics::RenderTarget2D::Rect& rect) const {
  if (svg_ != nullptr) raster->DrawSvg(svg_, rect);
}

}  // namespace proxy
}  // namespace libqeld

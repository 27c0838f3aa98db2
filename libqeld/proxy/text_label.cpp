/*
 * Takes a name from its text to a textured quad: the text is measured, drawn into the caller's
 * raster in two passes, and the raster's texture is then put on a scene node. The steps share the
 * state of the font: MeasureLabelText leaves its pixel size and stroke width set, and
 * DrawOutlinedText draws with whatever values were set last. Another name measured in between with
 * the same font can therefore change how the first is drawn. Nodes made here are meant to end in
 * DropLabelNode, which also clears what the engine holds for them.
 */
#include "libqeld/proxy/text_label.h"

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/proxy/label_quad.h"

namespace libqeld {
namespace proxy {

namespace {

void SetColor(uint8_t (&target)[4], const graphics::Color& c) {
  target[0] = c.red;
  target[1] = c.green;
  target[2] = c.blue;
  target[3] = c.alpha;
}

}  // namespace

graphics::renderer::RenderState LabelRenderState() {
  graphics::renderer::RenderState state;
  state.color_write = 1;
  state.texturing = 1;
  state.blending = 1;
  state.blend_source = 1;
  state.blend_destination = 5;
  return state;
}

bool MeasureLabelText(graphics::text::Font* font, uint32_t pixels, uint32_t outline,
                      const libutils::VornString<>& name, bool exact, int32_t* width, int32_t* height,
                      graphics::text::TextBounds* bounds) {
  if (font == nullptr || pixels == 0) return false;
  // 255 still passes, 256 is refused before the font is touched.
  if (pixels >= kFontPixelLimit) {
    // A resolution this high has no cached glyphs: the label is left out.
    QELD_ASSERT(false, "FT2 SBitmap cache is limited to 256 px max font size");
    return false;
  }
  // The size and width stay on the font after the return. DrawOutlinedText switches only the
  // stroke mode, so it depends on these two calls.
  font->SetPixelSize(pixels);
  font->SetStrokeMode(graphics::text::kStrokeOutline);
  font->SetStrokeWidth(outline);
  // One missing glyph rejects the whole name, and the caller's outputs keep their old values.
  if (!font->HasAllGlyphs(name)) {
    QELD_TRACE(kLabelTraceChannel, "Name string not supported by the installed fonts");
    return false;
  }
  // Only the exact branch writes through `bounds`; the other leaves it alone.
  if (exact) {
    *bounds = font->GetTextBounds(name);
    *width = bounds->max_x - bounds->min_x;
    *height = bounds->max_y - bounds->min_y;
  } else {
    *width = font->GetTextWidth(name);
    *height = font->GetLineHeight() + static_cast<int32_t>(outline);
  }
  return true;
}

void ClampLabelTexture(graphics::scene::Texture* texture, uint8_t filter) {
  texture->wrap_s = graphics::scene::kWrapClampToEdge;
  texture->wrap_t = graphics::scene::kWrapClampToEdge;
  texture->mag_filter = filter;
  texture->min_filter = filter;
}

void DropLabelNode(graphics::scene::VisualSceneNode<float>* node) {
  if (node == nullptr) return;
  graphics::renderer::RenderingEngineInterface* engine = graphics::renderer::RenderingEngineInterface::GetInstance();
  // The engine is given the node while it still exists, so this has to come before the delete.
  // Without an engine only the node itself goes.
  if (engine != nullptr) engine->UnloadNode(node);
  delete node;
}

uint32_t PointsToPixels(uint32_t dpi, float points) {
  // A point is 1/72 inch, and the added half rounds to the nearest pixel: 12 points at 160 dpi
  // give 26.67 + 0.5 = 27.17, so 27.
  const double v = static_cast<double>(dpi) * points / 72.0 + 0.5;
  // The range is tested on the double, because converting a value outside uint32_t's range is
  // undefined.
  return v <= 0 ? 0 : (v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v));
}

bool TextFontsLoaded() {
  if (!graphics::text::FontServer::HasInstance()) return false;
  graphics::text::FontServer* fonts = graphics::text::FontServer::GetInstance();
  return fonts != nullptr && fonts->GetFirstFont() != nullptr && fonts->GetSecondFont() != nullptr;
}

int32_t PowerOfTwoAtLeast(int32_t n) {
  // 100 gives 128 and 64 stays 64; zero and negative values give 1. Above 16384 the result stops
  // at 16384 and is then smaller than n.
  int32_t p = 1;
  while (p < n && p < (1 << 14)) p <<= 1;
  return p;
}

ErrorType DrawOutlinedText(graphics::text::Font* font, graphics::RenderTarget2D* raster,
                           const libutils::VornString<>& name, int32_t pen_x, int32_t pen_y,
                           const graphics::Color& border, const graphics::Color& fill) {
  // The outline goes first so that the fill, drawn at the same pen position, covers the part of it
  // that lies inside the glyphs.
  font->SetStrokeMode(graphics::text::kStrokeOutline);
  SetColor(raster->Style().strokeColor, border);
  ErrorType error_ck = font->DrawText(raster, name, pen_x, pen_y);
  font->SetStrokeMode(graphics::text::kStrokeNone);
  // The fill pass takes its colour from strokeColor too, so the field is overwritten between the
  // passes. Mode and colour change even when the outline failed, which leaves the font in
  // kStrokeNone.
  SetColor(raster->Style().strokeColor, fill);
  if (error_ck == kErrNone) error_ck = font->DrawText(raster, name, pen_x, pen_y);
  return error_ck;
}

ErrorType NewLabelNode(graphics::RenderTarget2D* raster, const graphics::renderer::RenderState& state, int32_t width,
                       int32_t height, int32_t texture_width, int32_t texture_height, float fade_seconds,
                       graphics::scene::VisualSceneNode<float>** out) {
  *out = nullptr;
  graphics::scene::Texture* texture = raster->CreateTexture(nullptr, true);
  if (texture == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  auto* quad = new graphics::scene::GeometryInstance<float>();
  auto* node = new graphics::scene::VisualSceneNode<float>();
  if (quad == nullptr || node == nullptr ||
      quad->Construct(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FT2F, 4u) != kErrNone) {
    // The node has neither quad nor texture yet, so each of the three is given up separately.
    if (quad != nullptr) quad->Release();
    delete node;
    texture->Release();
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // An error here is held back until the node has the quad and the texture; from then on deleting
  // the node is the whole cleanup.
  ErrorType error_ck = AddLabelQuad(quad, static_cast<float>(width), static_cast<float>(height),
                                    static_cast<float>(texture_width), static_cast<float>(texture_height));
  node->SetGeometryInstance(quad);
  node->SetTexture(texture);
  node->SetOwnsTexture(true);
  if (error_ck == kErrNone) error_ck = node->AddFadeInAnimator(state, fade_seconds);
  if (error_ck != kErrNone) {
    delete node;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = node;
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld

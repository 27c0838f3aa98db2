// Pieces of the layers that rasterise names into label textures once and
// then draw each as one textured quad: the pixel sizes of point sizes, the
// outlined text in a raster, and the label node made from the raster.
//
// GL thread, like the layers that use them (the raster and fonts are the
// caller's, one thread at a time).
#ifndef LIBQELD_PROXY_TEXT_LABEL_H_
#define LIBQELD_PROXY_TEXT_LABEL_H_

#include <cmath>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/geometry/label_grid.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/text/font.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace proxy {

// FreeType's small-bitmap cache holds glyphs below this size.
constexpr uint32_t kFontPixelLimit = 256;

// The trace channel of the settlement and world name labels' choices (which
// names were skipped, and why).
constexpr char kLabelTraceChannel[] = "settlements_layer_proxy";

// dpi x points / 72 + 0.5, truncated (0 below, saturated above).
uint32_t PointsToPixels(uint32_t dpi, float points);
// The smallest power of two not below n (up to 2^14).
int32_t PowerOfTwoAtLeast(int32_t n);

// True when the font server holds its first and second font, which the text
// layers need before they label anything.
bool TextFontsLoaded();

// Screen labels: textured, premultiplied alpha, over everything.
graphics::renderer::RenderState LabelRenderState();

// The name's width and height in `font` at `pixels` with an outline of
// `outline` pixels: with `exact` the glyph bounds (also in `bounds`), else
// the advance width and the line height plus the outline. False without a
// font, for sizes of 0 or from kFontPixelLimit on, and for a name the font
// lacks a glyph of (traced on kLabelTraceChannel).
bool MeasureLabelText(graphics::text::Font* font, uint32_t pixels, uint32_t outline,
                      const libutils::VornString<>& name, bool exact, int32_t* width, int32_t* height,
                      graphics::text::TextBounds* bounds);

// `name` at the pen position, first outlined in `border`, then filled in
// `fill` over it; the font's code.
ErrorType DrawOutlinedText(graphics::text::Font* font, graphics::RenderTarget2D* raster,
                           const libutils::VornString<>& name, int32_t pen_x, int32_t pen_y,
                           const graphics::Color& border, const graphics::Color& fill);

// A label node of width x height pixels (lower-left corner at its origin)
// over the raster's texture of texture_width x texture_height, fading in
// over `fade_seconds` in `state`. kErrNoMemory, or the step's code; nothing
// made then.
ErrorType NewLabelNode(graphics::RenderTarget2D* raster, const graphics::renderer::RenderState& state, int32_t width,
                       int32_t height, int32_t texture_width, int32_t texture_height, float fade_seconds,
                       graphics::scene::VisualSceneNode<float>** out);

// The label node's GPU data goes, then the node.
void DropLabelNode(graphics::scene::VisualSceneNode<float>* node);

// A texture drawn into labels: clamped at its edges (nothing repeated past
// them), both filters `filter`.
void ClampLabelTexture(graphics::scene::Texture* texture, uint8_t filter);

// What PlaceLabel made of a label.
enum class Placement { kPlaced, kOverlaps, kNotAdded };

// Places a label (a type with `box`, `anchor_x`, `anchor_y`, `node` and
// `placed`) projected at (sx, sy) unless its box overlaps one in `placed`
// (or, given a view, a placed label of the view's layers in the classes of
// `mask`, where `placed` should be among them): its box joins `placed`, its
// node moves there (whole pixels) under the screen camera, runs its fade and
// shows. kOverlaps when it overlaps, kNotAdded when `placed` cannot take it.
template <class Label>
Placement PlaceLabel(Label* label, float sx, float sy, const graphics::scene::CameraSceneNode& screen,
                     geometry::LabelGrid* placed, const MapProxyST* view = nullptr, uint16_t mask = 0) {
  label->box.centerX = sx;
  label->box.centerY = sy;
  const bool taken = view != nullptr ? view->IsOverlapping(label->box, 0, mask) : placed->Overlaps(label->box, 0);
  if (taken) return Placement::kOverlaps;
  if (placed->Add(label->box) != kErrNone) return Placement::kNotAdded;
  math::Matrix4D translation;
  translation.Translation(
      math::Vector3D<float>(std::trunc(sx + label->anchor_x), std::trunc(sy + label->anchor_y), 0));
  label->node->SetTransformation(screen.GetTransformation() * translation);
  label->node->Animate();
  label->node->SetVisible(true);
  label->placed = true;
  return Placement::kPlaced;
}

// Draws the placed labels through the screen camera in `state`.
template <class Labels>
ErrorType RenderLabels(const graphics::renderer::RenderState& state, graphics::scene::CameraSceneNode* screen,
                       const Labels& placed) {
  graphics::renderer::RenderingEngineInterface* engine = graphics::renderer::RenderingEngineInterface::GetInstance();
  if (engine == nullptr || screen == nullptr || placed.empty()) return kErrNone;
  engine->SetRenderState(state);
  ErrorType error_ck = engine->Render(screen);
  for (const auto* label : placed) {
    if (error_ck == kErrNone) error_ck = label->node->Render();
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_TEXT_LABEL_H_

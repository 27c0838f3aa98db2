// Pieces of the layers that rasterise names into label textures once and
// then draw each as one textured quad: the pixel sizes of point sizes, the
// outlined text in a raster, and the label node made from the raster.
//
// GL thread, like the layers that use them (the raster and fonts are the
// caller's, one thread at a time).
#ifndef LIBQELD_PROXY_TEXT_LABEL_H_
#define LIBQELD_PROXY_TEXT_LABEL_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/text/font.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace proxy {

// FreeType's small-bitmap cache holds glyphs below this size.
constexpr uint32_t kFontPixelLimit = 256;

// dpi x points / 72 + 0.5, truncated (0 below, saturated above).
uint32_t PointsToPixels(uint32_t dpi, float points);
// The smallest power of two not below n (up to 2^14).
int32_t PowerOfTwoAtLeast(int32_t n);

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

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_TEXT_LABEL_H_

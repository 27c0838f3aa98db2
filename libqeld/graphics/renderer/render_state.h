// RenderState: the GL state a layer asks for before it draws its nodes, as
// twelve one-byte fields. The rendering engine applies it with change
// tracking; `lighting`, `texturing` and `fog` select shader variants and
// texture binding through the engine's cached copy. Plain value.
#ifndef LIBQELD_GRAPHICS_RENDERER_RENDER_STATE_H_
#define LIBQELD_GRAPHICS_RENDERER_RENDER_STATE_H_

#include <cstdint>

namespace libqeld {
namespace graphics {
namespace renderer {

struct RenderState {
  uint8_t depth_test = 0;
  uint8_t depth_write = 0;
  uint8_t color_write = 0;
  uint8_t cull_face = 0;
  // 1 culls front faces, any other value back faces.
  uint8_t cull_mode = 0;
  uint8_t lighting = 0;
  uint8_t texturing = 0;
  uint8_t blending = 0;
  uint8_t fog = 0;
  uint8_t reserved = 0;
  // Indices into the engine's blend-factor table (above 13: GL_ONE).
  uint8_t blend_source = 4;
  uint8_t blend_destination = 5;
};

static_assert(sizeof(RenderState) == 12, "twelve one-byte fields");

}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_RENDERER_RENDER_STATE_H_

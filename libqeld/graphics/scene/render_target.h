// RenderTarget: an off-screen image on the GPU, a power-of-two texture with a
// depth buffer that the rendering engine draws into through a frame buffer
// object instead of the screen. Its owner constructs it, has the engine Load
// it, Binds it, renders nodes into it, Unbinds it and then draws with its
// texture like any other; before releasing it (or after a lost context) the
// owner has the engine Unload it.
//
// Reference counted (a new target holds one reference). Loaded, bound,
// unbound and unloaded on the GL thread only.
#ifndef LIBQELD_GRAPHICS_SCENE_RENDER_TARGET_H_
#define LIBQELD_GRAPHICS_SCENE_RENDER_TARGET_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/rc_base.h"
#include "libqeld/graphics/rectangle.h"

namespace libqeld {
namespace graphics {
namespace scene {

class Texture;

// What the engine keeps of a loaded target (made by Load, freed by Unload),
// in order: the frame-buffer and render-buffer bindings saved by Load, the
// viewport (x, y, width, height) and frame buffer saved by Bind, then the GL
// names of the frame buffer, the depth render buffer and the colour texture.
struct RenderTargetGpuRecord {
  uint32_t previous_frame_buffer;
  uint32_t previous_render_buffer;
  Rectangle saved_viewport;
  uint32_t frame_buffer;
  uint32_t depth_buffer;
  uint32_t colour_texture;
};

class RenderTarget : public base::RcBase<true> {
 public:
  RenderTarget() { AddRef(); }
  ~RenderTarget() override;

  // Creates the colour texture's CPU side and rounds the size (width and
  // height of `size`) up to powers of two (0 stays 0). kErrNoMemory, or the
  // texture's error.
  ErrorType Construct(const Rectangle& size);

  Texture* GetTexture() const { return texture_; }
  // The size asked for at Construct: the lower-left part of the texture
  // that drawing into the target covers.
  const Rectangle& GetRectangle() const { return rectangle_; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  RenderTargetGpuRecord* GetGpuRecord() const { return gpu_; }
  void SetGpuRecord(RenderTargetGpuRecord* record) { gpu_ = record; }

  // The smallest power of two not below `value` (0 for 0).
  static uint32_t NextPowerOfTwo(uint32_t value);

 private:
  RenderTargetGpuRecord* gpu_ = nullptr;
  Texture* texture_ = nullptr;
  Rectangle rectangle_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_RENDER_TARGET_H_

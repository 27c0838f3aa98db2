// SmokeLayerProxy: the veil of one colour over the whole map view. It keeps
// the colour (red, green, blue, alpha; magenta at half transparency at
// first) and, while its graphics are initialised, one viewport-sized quad
// in that colour drawn with a screen camera. A new colour is stored at once;
// the quad is rebuilt by a GL-thread task at the next Update, and only while
// graphics are initialised (otherwise the next InitGraphics builds it).
//
// Owned by the smoke layer API object; GL thread (the layer's operations run
// there whenever graphics are live).
#ifndef LIBQELD_PROXY_SMOKE_LAYER_PROXY_H_
#define LIBQELD_PROXY_SMOKE_LAYER_PROXY_H_

#include <cstdint>

#include "libqeld/graphics/color.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/proxy/base_layer_proxy.h"

namespace libqeld {
namespace graphics {
namespace scene {
class CameraSceneNode;
template <class T>
class VisualSceneNode;
}  // namespace scene
}  // namespace graphics

namespace proxy {

class SmokeLayerProxy : public BaseLayerProxy {
 public:
  SmokeLayerProxy() = default;
  ~SmokeLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  // The screen camera follows the viewport every frame.
  ErrorType UpdateLayerTransformations() override;

  // Red in bits 24 to 31, green 16 to 23, blue 8 to 15, alpha 0 to 7.
  ErrorType SetSmokeColor(uint32_t color);
  const graphics::Color& GetSmokeColor() const { return color_; }
  // The quad as built (what the veil draws); false when none is built.
  bool GetBuiltColor(graphics::Color* out) const;

 private:
  ErrorType LoadSmoke();
  void UnloadSmoke();

  graphics::Color color_ = {255, 0, 255, 128};
  graphics::renderer::RenderState render_state_;
  graphics::scene::CameraSceneNode* camera_ = nullptr;
  graphics::scene::VisualSceneNode<float>* node_ = nullptr;
  graphics::Color built_color_ = {0, 0, 0, 0};
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_SMOKE_LAYER_PROXY_H_

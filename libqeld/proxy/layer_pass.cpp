/*
 * Builds what the content layers need to draw in screen pixels: a camera with a pixel projection,
 * a render target the size of the viewport, and a quad that shows the target through that camera.
 * NewScreenCamera makes the camera and FollowViewport gives it its viewport and projection;
 * NewTextureScreenQuad reads the sizes of a finished target, so the target has to be made first.
 * The three New functions clear their output before anything can fail and fill it at the very end,
 * so a caller finds null after an error. Viewport sides below 1 count as 1, which keeps
 * projection, target and quad from collapsing.
 */
#include "libqeld/proxy/layer_pass.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/render_target.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/proxy/label_quad.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

using graphics::scene::CameraSceneNode;
using graphics::scene::TextureManager;

graphics::scene::Texture* LoadPattern(uint32_t index) {
  return TextureManager::HasInstance() ? TextureManager::GetInstance()->Load(index) : nullptr;
}

void GiveBackTexture(graphics::scene::Texture** texture) {
  if (*texture == nullptr) return;
  // Once the manager is gone there is nobody to hand the reference to, so the pointer is just
  // cleared; a second call finds null and returns.
  if (TextureManager::HasInstance()) TextureManager::GetInstance()->ReleaseTexture(*texture);
  *texture = nullptr;
}

ErrorType NewScreenCamera(CameraSceneNode** out) {
  *out = nullptr;
  auto* camera = new CameraSceneNode(10);
  if (camera == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = camera->Construct();
  if (error_ck != kErrNone) {
    delete camera;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  camera->SetAutoTiltMode(CameraSceneNode::kAutoTiltOff);
  *out = camera;
  return kErrNone;
}

ErrorType FollowViewport(CameraSceneNode* camera, const MapProxyST* map) {
  graphics::Rectangle viewport;
  viewport.x = map->GetViewportX();
  viewport.y = map->GetViewportY();
  viewport.width = map->GetViewportWidth() > 0 ? map->GetViewportWidth() : 1;
  viewport.height = map->GetViewportHeight() > 0 ? map->GetViewportHeight() : 1;
  camera->SetViewport(viewport);
  math::Matrix4D projection;
  // The viewport's x and y take no part: an 800 x 480 viewport spans 0 to 800 and 0 to 480
  // wherever it lies on the surface.
  projection.Orthographic(0, static_cast<float>(viewport.width), 0, static_cast<float>(viewport.height), -1, 1);
  camera->SetProjection(projection);
  ErrorType error_ck = camera->UpdateCamera(nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType NewViewportRenderTarget(const MapProxyST* map, graphics::scene::RenderTarget** out) {
  *out = nullptr;
  graphics::renderer::RenderingEngineInterface* engine = graphics::renderer::RenderingEngineInterface::GetInstance();
  if (engine == nullptr) return kErrNone;
  graphics::Rectangle size;
  size.width = map->GetViewportWidth() > 0 ? map->GetViewportWidth() : 1;
  size.height = map->GetViewportHeight() > 0 ? map->GetViewportHeight() : 1;
  auto* target = new graphics::scene::RenderTarget();
  if (target == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = target->Construct(size);
  // The engine sees a constructed target only; when either step fails the reference is dropped
  // here and the output stays null.
  if (error_ck == kErrNone) error_ck = engine->Load(target);
  if (error_ck != kErrNone) {
    target->Release();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = target;
  return kErrNone;
}

ErrorType NewTextureScreenQuad(const MapProxyST* map, graphics::scene::RenderTarget* target,
                               const graphics::Color& color, graphics::scene::VisualSceneNode<float>** out) {
  *out = nullptr;
  const float w = static_cast<float>(map->GetViewportWidth() > 0 ? map->GetViewportWidth() : 1);
  const float h = static_cast<float>(map->GetViewportHeight() > 0 ? map->GetViewportHeight() : 1);
  auto* geometry = new graphics::scene::GeometryInstance<float>();
  if (geometry == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck =
      geometry->Construct(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FT2F, 4u);
  // Drawing into the target covers the part of its rounded-up texture the
  // size of the viewport.
  const graphics::Rectangle& used = target->GetRectangle();
  // An 800 x 480 viewport in a 1024 x 512 texture gives u = 0.78125 and v = 0.9375; a texture side
  // of 0 gives 1 instead of a division by zero.
  const float u = target->GetWidth() > 0 ? static_cast<float>(used.width) / static_cast<float>(target->GetWidth()) : 1;
  const float v = target->GetHeight() > 0 ? static_cast<float>(used.height) / static_cast<float>(target->GetHeight()) : 1;
  if (error_ck == kErrNone) error_ck = AddTexturedQuad(geometry, w, h, 0, v, u, 0);
  if (error_ck != kErrNone) {
    geometry->Release();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  geometry->SetColor(color);
  auto* quad = new graphics::scene::VisualSceneNode<float>();
  if (quad == nullptr) {
    // No node has taken the geometry yet, so it has to be released here.
    geometry->Release();
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  quad->SetGeometryInstance(geometry);
  // The quad gets the texture alone; the target is neither kept nor released here and stays with
  // the caller.
  quad->SetTexture(target->GetTexture());
  *out = quad;
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld

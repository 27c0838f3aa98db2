/*
 * Draws a single-colour quad across the viewport, blended over what is already on screen.
 * Construct prepares the render state and a screen camera; InitGraphics then builds the quad
 * through LoadSmoke. On each frame UpdateLayerTransformations fits the camera to the viewport
 * before Render draws through it. The members share node_, where null means that no quad is built:
 * drawing, unloading and the colour query all test it and then do nothing.
 */
#include "libqeld/proxy/smoke_layer_proxy.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

using graphics::renderer::RenderingEngineInterface;

SmokeLayerProxy::~SmokeLayerProxy() {
  UnloadSmoke();
  delete camera_;
}

ErrorType SmokeLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // Everything it does happens on the GL thread.
  SetBackgroundUpdatesEnabled(false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Over everything: no depth, blended with the usual factors.
  render_state_ = graphics::renderer::RenderState();
  render_state_.color_write = 1;
  render_state_.blending = 1;
  color_ = {255, 0, 255, 128};
  camera_ = new graphics::scene::CameraSceneNode(10);
  if (camera_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = camera_->Construct();
  // A camera that failed to construct stays in camera_ and the destructor frees it; the caller
  // gets the error code.
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  camera_->SetAutoTiltMode(graphics::scene::CameraSceneNode::kAutoTiltOff);
  return error_ck;
}

ErrorType SmokeLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return LoadSmoke();
}

ErrorType SmokeLayerProxy::ReleaseGraphics() {
  ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  // The quad goes even when the base class reports an error, whose code is still returned.
  UnloadSmoke();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SmokeLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || camera_ == nullptr) return kErrNone;
  graphics::Rectangle viewport;
  viewport.x = map->GetViewportX();
  viewport.y = map->GetViewportY();
  // An extent of zero would give the orthographic projection an empty range, so at least one pixel
  // is used.
  viewport.width = map->GetViewportWidth() > 0 ? map->GetViewportWidth() : 1;
  viewport.height = map->GetViewportHeight() > 0 ? map->GetViewportHeight() : 1;
  camera_->SetViewport(viewport);
  math::Matrix4D projection;
  // One unit is one pixel: with an 800 by 600 viewport, the corner (800, 600) of a quad built at
  // that size falls on the viewport's corner.
  projection.Orthographic(0, static_cast<float>(viewport.width), 0, static_cast<float>(viewport.height), -1, 1);
  camera_->SetProjection(projection);
  ErrorType error_ck = camera_->UpdateCamera(nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SmokeLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || node_ == nullptr || camera_ == nullptr) return kErrNone;
  engine->SetRenderState(render_state_);
  // The camera goes first because the quad is drawn through it; if that fails, the quad is
  // skipped.
  ErrorType error_ck = engine->Render(camera_);
  if (error_ck == kErrNone) error_ck = node_->Render();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SmokeLayerProxy::SetSmokeColor(uint32_t color) {
  // Each cast keeps the low eight bits of the shifted value. 0xFF00FF80 gives red 255, green 0,
  // blue 255 and alpha 128, the same as the initial colour.
  color_.red = static_cast<uint8_t>(color >> 24);
  color_.green = static_cast<uint8_t>(color >> 16);
  color_.blue = static_cast<uint8_t>(color >> 8);
  color_.alpha = static_cast<uint8_t>(color);
  // A task that finds the graphics gone (or no GL context: the change came
  // while nothing is live) does nothing: the next InitGraphics builds the
  // quad in the stored colour.
  ErrorType error_ck = AddGLThreadTask([this] {
    if (!IsGraphicsInitialised()) return;
    // LoadSmoke overwrites node_ without freeing it, so the old quad has to go first. It reads
    // color_ when the task runs, so the quad takes the latest colour stored by then.
    UnloadSmoke();
    LoadSmoke();
  });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool SmokeLayerProxy::GetBuiltColor(graphics::Color* out) const {
  // The output is left untouched when there is no quad.
  if (node_ == nullptr) return false;
  *out = built_color_;
  return true;
}

// Returns kErrNone on every path, so a veil that cannot be built does not make InitGraphics fail.
// node_ is set only at the end, once the engine has accepted the node.
ErrorType SmokeLayerProxy::LoadSmoke() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  MapProxyST* map = GetMap();
  if (engine == nullptr || map == nullptr) return kErrNone;
  const float width = static_cast<float>(map->GetViewportWidth());
  const float height = static_cast<float>(map->GetViewportHeight());
  auto* geometry = new graphics::scene::GeometryInstance<float>();
  if (geometry == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNone;
  }
  ErrorType error_ck =
      geometry->Construct(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FC4B, 4u);
  // In strip order the first three corners form one triangle and the last three the other, which
  // together fill the rectangle.
  const float corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
  for (int i = 0; error_ck == kErrNone && i < 4; ++i) {
    graphics::Vertex v;
    v.x = corners[i][0];
    v.y = corners[i][1];
    v.color = color_;
    error_ck = geometry->GetVertexBuffer()->AddVertex(v);
  }
  if (error_ck != kErrNone) {
    // The veil is then simply not drawn.
    QELD_ERROR_LINE(error_ck);
    geometry->Release();
    return kErrNone;
  }
  auto* node = new graphics::scene::VisualSceneNode<float>();
  if (node == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    geometry->Release();
    return kErrNone;
  }
  // From here the node answers for the geometry: the failure path below deletes the node alone.
  node->SetGeometryInstance(geometry);
  if (!engine->LoadNode(node)) {
    QELD_ERROR_LINE(kErrNoMemory);
    delete node;
    return kErrNone;
  }
  node_ = node;
  // Recorded together with node_, so GetBuiltColor describes the quad on screen even after color_
  // has changed.
  built_color_ = color_;
  return kErrNone;
}

void SmokeLayerProxy::UnloadSmoke() {
  if (node_ == nullptr) return;
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  // The engine lets go of the node while it still exists; deleting comes after.
  if (engine != nullptr) engine->UnloadNode(node_);
  delete node_;
  node_ = nullptr;
}

}  // namespace proxy
}  // namespace libqeld

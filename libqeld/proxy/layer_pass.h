// Pieces the content layer proxies share: when a pass is due, and the
// screen camera through which labels and overlays are drawn in pixels.
//
// GL thread, like the layers that use them.
#ifndef LIBQELD_PROXY_LAYER_PASS_H_
#define LIBQELD_PROXY_LAYER_PASS_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/proxy/base_layer_proxy.h"

namespace libqeld {
namespace graphics {
struct Color;
namespace scene {
class RenderTarget;
class Texture;
template <class T>
class VisualSceneNode;
}  // namespace scene
}  // namespace graphics

namespace proxy {

class MapProxyST;

// For the layers that build on the GL thread in their frame: a pass is due
// when one was asked for or the camera moved since the last, in every frame
// (no pacing and no animation gate: these passes keep no background thread
// busy, and what they draw follows the camera at once).
class PassSchedule {
 public:
  void MarkNeedsUpdate() { needs_update_ = true; }
  // Runs `pass` (returning an ErrorType) when one is due; a failed pass is
  // asked for again, so that the next frame tries it anew. The pass's code.
  // A pass on the GL thread may measure and draw text while the map view's
  // background passes do: it runs under the text lock.
  template <class Pass>
  ErrorType RunIfDue(const graphics::scene::CameraSceneNode::Context& camera, Pass pass) {
    if (!Due(camera)) return kErrNone;
    const graphics::text::FontServer::Hold text = graphics::text::FontServer::HoldText();
    const ErrorType error_ck = pass();
    if (error_ck != kErrNone) MarkNeedsUpdate();
    return error_ck;
  }
  // True once per due pass; remembers the camera it was due for.
  bool Due(const graphics::scene::CameraSceneNode::Context& camera) {
    if (!needs_update_ && has_last_ && last_ == camera) return false;
    needs_update_ = false;
    last_ = camera;
    has_last_ = true;
    return true;
  }

 private:
  bool needs_update_ = true;
  bool has_last_ = false;
  graphics::scene::CameraSceneNode::Context last_;
};

// GL thread: the meshes a pass built (each with its visual node, `visual`)
// placed. Once graphics went, every mesh is dropped. Otherwise `reconcile`
// () makes and drops the nodes; each mesh goes to the node `target` (mesh)
// names (null: no node wants it any more, and it is dropped) through `load`
// (node, mesh); a mesh that cannot be placed is dropped. When the nodes no
// longer hold what the pass counts them to (a reconciliation or a load
// failed), `forget_record` (when given) tells the next pass to start its
// record afresh, and the layer asks for that pass.
template <class Mesh, class Reconcile, class Target, class Load>
void ApplyPassMeshes(BaseLayerProxy* layer, std::atomic<bool>* forget_record, std::vector<Mesh>* meshes,
                     Reconcile reconcile, Target target, Load load) {
  if (!layer->IsGraphicsInitialised()) {
    for (Mesh& mesh : *meshes) delete mesh.visual;
    meshes->clear();
    return;
  }
  ErrorType error_ck = reconcile();
  bool lost = error_ck != kErrNone;
  if (lost) QELD_ERROR_LINE(error_ck);
  for (Mesh& mesh : *meshes) {
    auto* node = target(mesh);
    if (node == nullptr) {
      delete mesh.visual;
      continue;
    }
    error_ck = load(node, mesh);
    if (error_ck != kErrNone) {
      delete mesh.visual;
      lost = true;
      QELD_ERROR_LINE(error_ck);
    }
  }
  meshes->clear();
  if (lost) {
    if (forget_record != nullptr) *forget_record = true;
    layer->RequestPass();
  }
}

// A new screen camera (camera flags 10, no automatic tilt) in
// `out`; kErrNoMemory, or Construct's code (nothing made).
ErrorType NewScreenCamera(graphics::scene::CameraSceneNode** out);
// The screen camera over the view's viewport: one unit a pixel, the origin
// at the lower left, near -1, far 1.
ErrorType FollowViewport(graphics::scene::CameraSceneNode* camera, const MapProxyST* map);

// A render target the size of the view's viewport, loaded into the rendering
// engine, in `out`: kErrNoMemory, or the target's or engine's code (nothing
// made). Null and kErrNone without a rendering engine.
ErrorType NewViewportRenderTarget(const MapProxyST* map, graphics::scene::RenderTarget** out);
// A quad over the whole viewport of a screen camera (FollowViewport) showing
// `target` (made by NewViewportRenderTarget) in `color`, texel for pixel:
// the part of its power-of-two texture that drawing into it covers.
// kErrNoMemory or the geometry's code (nothing made).
ErrorType NewTextureScreenQuad(const MapProxyST* map, graphics::scene::RenderTarget* target,
                               const graphics::Color& color, graphics::scene::VisualSceneNode<float>** out);

// Built-in pattern `index` of the texture manager with one reference for the
// layer; null without a manager (the layer then draws untextured).
graphics::scene::Texture* LoadPattern(uint32_t index);
// Gives the layer's reference to a manager's texture back through the
// manager (the GL object goes on the GL thread) and clears the pointer;
// nothing for null.
void GiveBackTexture(graphics::scene::Texture** texture);

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_LAYER_PASS_H_

// BuildingsLayerProxy: extruded building outlines from "building" products,
// one scene node per quadtree leaf holding one triangle mesh of all the
// leaf's buildings. Every triangle is shaded by how squarely it faces the
// light (0.5, 0, 1): shade 0.4 + 0.6 |n . l| (normalised, at most 1) times
// the building colour of the view's scheme, so roofs, x-facing and
// y-facing walls of a grey building come out in three tones. New buildings
// fade in while they rise from the ground.
//
// The buildings are drawn into an off-screen render target with depth test
// and back-face culling; the target is then laid over the map as one
// screen-sized quad in the building colour's alpha, so that the whole layer
// has one uniform transparency.
//
// When a pass is due (none while the camera flies) the GL thread takes the
// leaves within the shortened view distance and makes and drops their
// nodes; the pass then runs on the map view's task thread over the nodes
// (while it runs none is made or dropped): every node whose content-loaded
// flag is clear gets its mesh built in main memory, the flag set, and the
// mesh handed to the GL thread in a task of its own, which hangs it under
// the node. A hand-over that fails (graphics released, the engine refused
// the mesh) destroys the mesh and clears the flag (TaskErrorDelegate), so
// that the next pass builds that leaf again. A leaf is decoded once while
// it stays, also when it holds no building.
//
// Owned by the BuildingsLayer API object. GL thread for everything but the
// pass.
#ifndef LIBQELD_PROXY_BUILDINGS_LAYER_PROXY_H_
#define LIBQELD_PROXY_BUILDINGS_LAYER_PROXY_H_

#include <cstdint>

#include "libqeld/graphics/color.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/graphics/scene/render_target.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/buildings/file.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"

namespace libqeld {
namespace proxy {

class BuildingsLayerProxy : public LeafContentLayerProxy<map::buildings::QuadtreeNode,
                                                          graphics::scene::QtObjectRenderingNode<map::buildings::QuadtreeNode>> {
 public:
  using Node = graphics::scene::QtObjectRenderingNode<map::buildings::QuadtreeNode>;
  static constexpr float kFadeInSeconds = 1.5f;
  static constexpr float kRiseSeconds = 1.0f;

  BuildingsLayerProxy() = default;
  ~BuildingsLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  // The render target, the screen camera and its quad.
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  ErrorType UpdateLayerTransformations() override;
  // The shortened view for the pass, then the pass's task.
  ErrorType UpdateBackgroundTasks() override;
  // Meshes take the new building colour in place.
  ErrorType OnColorsChanged() override;
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The colour of a triangle (a, b, c) in `base`; false for a degenerate
  // triangle (zero normal).
  static bool ShadeTriangle(const math::Vector3D<float>& a, const math::Vector3D<float>& b,
                            const math::Vector3D<float>& c, const graphics::Color& base, graphics::Color* out);
  // The building colour of the view's scheme.
  graphics::Color BuildingColor() const;

  // The mesh of a leaf node (null while none is loaded).
  static graphics::scene::VisualSceneNode<float>* MeshOf(const Node* node);

  // The completion of a mesh's hand-over task, run when the task failed
  // (GL thread): the mesh goes and the node's content-loaded flag is
  // cleared, so that a later pass builds the leaf again. kErrArgument
  // without a node or a mesh (a mesh without a node still goes).
  static ErrorType TaskErrorDelegate(Node* node, graphics::scene::VisualSceneNode<float>* mesh);

 private:
  // The pass (task thread): true when it failed (the completion asks for
  // the next pass at once).
  bool UpdateNodes();
  // One node's mesh built and handed over (task thread).
  ErrorType LoadNode(Node* node);
  // The hand-over's work (GL thread): the mesh hung under its node; an
  // error once graphics are released or the engine refuses it.
  ErrorType PlaceMesh(Node* node, graphics::scene::VisualSceneNode<float>* mesh);
  // The mesh of a leaf's buildings, relative to the leaf box's integer
  // centre (its node's origin).
  ErrorType BuildMesh(const map::buildings::QuadtreeNode& leaf, graphics::scene::VisualSceneNode<float>** out);
  map::buildings::File* FindFile(const map::buildings::QuadtreeNode& leaf) const;
  ErrorType EnsureBuildingRecord();

  graphics::renderer::RenderState solid_state_;
  graphics::renderer::RenderState overlay_state_;
  graphics::scene::RenderTarget* target_ = nullptr;
  graphics::scene::CameraSceneNode* screen_camera_ = nullptr;
  graphics::scene::VisualSceneNode<float>* quad_ = nullptr;
  // The view's decoding record (not owned), taken at each pass.
  map::buildings::Building* building_ = nullptr;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_BUILDINGS_LAYER_PROXY_H_

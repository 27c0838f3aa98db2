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
// A pass runs on the map view's task thread (none while the camera flies):
// the leaves within the shortened view distance and the meshes of new
// leaves, built in main memory; one GL-thread task then makes and drops the
// leaf nodes and hangs the meshes under them. The pass keeps its own record
// of the leaves that have a mesh, so it never reads a node.
//
// Owned by the BuildingsLayer API object. GL thread for everything but the
// pass.
#ifndef LIBQELD_PROXY_BUILDINGS_LAYER_PROXY_H_
#define LIBQELD_PROXY_BUILDINGS_LAYER_PROXY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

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

 private:
  // A mesh built by the pass for the node of `leaf`.
  struct Mesh {
    map::buildings::QuadtreeNode leaf;
    graphics::scene::VisualSceneNode<float>* visual;
  };
  // What a pass hands to the GL thread.
  struct Plan {
    std::vector<map::buildings::QuadtreeNode> leaves;
    std::vector<Mesh> meshes;
  };

  // The pass (task thread): true when it handed a plan over.
  bool BuildPass();
  // GL thread: the plan's nodes made and dropped, its meshes placed
  // (dropped once graphics are released).
  void ApplyPlan(Plan* plan);
  // The mesh of a leaf's buildings, relative to the leaf box's integer
  // centre (its node's origin).
  ErrorType BuildMesh(const map::buildings::QuadtreeNode& leaf, graphics::scene::VisualSceneNode<float>** out);
  map::buildings::File* FindFile(const map::buildings::QuadtreeNode& leaf) const;
  ErrorType EnsureBuildingRecord();
  // The nodes and the pass's record (no pass running).
  void UnloadAllNodes();

  graphics::renderer::RenderState solid_state_;
  graphics::renderer::RenderState overlay_state_;
  graphics::scene::RenderTarget* target_ = nullptr;
  graphics::scene::CameraSceneNode* screen_camera_ = nullptr;
  graphics::scene::VisualSceneNode<float>* quad_ = nullptr;
  // The view's decoding record (not owned), taken at each pass.
  map::buildings::Building* building_ = nullptr;
  // The pass's own: the leaves whose node has or is about to have a mesh
  // (touched on the GL thread only while no pass runs).
  std::vector<map::buildings::QuadtreeNode> record_;
  // Set on the GL thread when a mesh could not be placed: the next pass
  // forgets its record.
  std::atomic<bool> forget_record_{false};
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_BUILDINGS_LAYER_PROXY_H_

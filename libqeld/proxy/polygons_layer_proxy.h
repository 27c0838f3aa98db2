// PolygonsLayerProxy: the area polygons of the road maps (sea and land,
// water, forests, built-up areas, airports ... and the ground outlines of
// buildings), one coloured triangle mesh per class and quadtree leaf, drawn
// class by class in a fixed order so that later classes cover earlier ones.
// Leaves that one class covers entirely get a background instead: one
// rectangle over the leaf's box in that class's colour.
//
// When a pass is due (the camera moved, or a product, colour or graphics
// change asked for one, at the base's pace) the GL thread reads the altitude
// A of the live camera (level 0, the complex layers' polygons, below 600;
// level 1, the simplex layers', from 600 on), asks the view's registry for
// the leaves of the camera's view box that hold a class whose maximum
// altitude lies strictly above A, and keeps one PolygonsRenderingNode per
// leaf and per background leaf (nodes of leaves no longer wanted go at
// once). The pass then runs on the map view's task thread over copies of
// the nodes' leaves and filled classes: it unloads the meshes of classes no
// longer shown at the snapshot's altitude (min <= A <= max) and builds
// those newly shown: the polygons of the class are decoded into the view's
// decoding polygon and triangulated by this layer's GLU tessellator.
// Classes 0 to 2 and backgrounds appear at once, every other class fades in
// over 1 s. A slot once filled is never rebuilt while its node lives; a
// colour change recolours it in place.
//
// The pass builds meshes only (main memory); what it decided and built goes
// to the GL thread as one task, which the next Update runs before it
// prepares another pass, so the copies of the next pass see every slot it
// filled.
//
// Owned by the PolygonsLayer API object. GL thread for everything but the
// pass (BuildPass on the map view's task thread).
#ifndef LIBQELD_PROXY_POLYGONS_LAYER_PROXY_H_
#define LIBQELD_PROXY_POLYGONS_LAYER_PROXY_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "libqeld/graphics/glu_tessellator.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/content_rendering_nodes.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/polygons/file.h"
#include "libqeld/map/polygons/polygon.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"

namespace libqeld {
namespace proxy {

// Polygons leaves are keyed by reader, id, then background position.
struct PolygonLeafOrder {
  bool operator()(const map::polygons::QuadtreeNode& a, const map::polygons::QuadtreeNode& b) const {
    if (a < b) return true;
    if (b < a) return false;
    return a.level < b.level;
  }
};

class PolygonsLayerProxy
    : public LeafContentLayerProxy<map::polygons::QuadtreeNode, graphics::scene::PolygonsRenderingNode,
                                   PolygonLeafOrder>,
      public graphics::GluTessellator::Interface {
 public:
  using Node = graphics::scene::PolygonsRenderingNode;
  using Leaf = map::polygons::QuadtreeNode;
  using Base = LeafContentLayerProxy<Leaf, Node, PolygonLeafOrder>;

  // From this altitude on the coarser (simplex) polygons are read.
  static constexpr float kLevelOneAltitude = 600.0f;
  // Classes that appear at once; the others fade in over kFadeInSeconds.
  static constexpr uint32_t kLastImmediateClass = 2;
  static constexpr float kFadeInSeconds = 1.0f;

  PolygonsLayerProxy() = default;
  ~PolygonsLayerProxy() override;

  using BaseLayerProxy::Construct;
  // The render state and the tessellator.
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  ErrorType InitGraphics() override;
  // Every node and mesh goes; the next InitGraphics builds them again.
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  // Every node follows the camera.
  ErrorType UpdateLayerTransformations() override;
  // The snapshot, the leaf sets of the live camera's view box and their
  // nodes, then the pass's task.
  ErrorType UpdateBackgroundTasks() override;
  // Recolours every mesh in place (a running fade-in ends at the new colour).
  ErrorType OnColorsChanged() override;
  // A new product asks for a pass; a road map going takes every node with
  // it (their leaves name its readers). Both stop the pass first.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The tessellator's receiver: user data is the mesh being built.
  ErrorType OnTrianglePrimitive(uint32_t& type, geometry::Path<float>* primitive, uintptr_t user) override;
  ErrorType OnError(ErrorType& error, uintptr_t user) override;

  // The level of the polygons files read at altitude A.
  static int32_t LevelAt(float altitude) { return altitude < kLevelOneAltitude ? 0 : 1; }
  // Bit c for each class whose maximum altitude lies strictly above A.
  uint64_t RequestMaskAt(float altitude) const;
  // Whether class c is shown at A (minimum <= A <= maximum).
  bool IsClassVisible(uint32_t polygon_class, float altitude) const;

  // What the last pass left, for tests and traces.
  int32_t GetLastLevel() const { return last_level_; }
  const std::vector<Node*>& GetBackgroundNodes() const { return background_nodes_; }
  uint32_t GetPassCount() const { return pass_count_; }
  // Asks for a pass at the next Update.
  void MarkNeedsUpdate() { RequestPass(); }

 private:
  using NodeMap = std::map<Leaf, Node*, PolygonLeafOrder>;
  // What the pass reads of a node: its leaf and the classes it holds.
  struct NodeCopy {
    Leaf leaf;
    uint64_t filled;
  };

  // A mesh built by the pass for the node of `leaf`.
  struct Mesh {
    Leaf leaf;
    bool background;
    uint32_t polygon_class;
    graphics::scene::VisualSceneNode<float>* visual;
  };
  // What a pass hands to the GL thread: meshes to place, and the classes to
  // unload (a mesh without a visual node).
  struct Plan {
    std::vector<Mesh> unloads;
    std::vector<Mesh> meshes;
  };

  // The pass (task thread): true when it handed a plan over.
  bool UpdateNodes();
  // The classes of the copies that are no longer shown at A.
  void CollectHiddenClasses(const std::vector<NodeCopy>& copies, bool background, float altitude, Plan* plan) const;
  ErrorType BuildMissingMeshes(float altitude, Plan* plan);
  // GL thread: the plan's unloads done and meshes placed (dropped once
  // graphics are released).
  void ApplyPlan(Plan* plan);
  Node* FindNode(const Mesh& mesh) const;
  // The background nodes follow `backgroundLeafSet` as the template's
  // nodes follow its leaf set (no OnLeafNodeRemove).
  ErrorType UpdateBackgroundsContext();
  static std::vector<NodeCopy> CopyNodes(const std::vector<Node*>& nodes);
  // The background nodes, then the leaf nodes.
  std::array<const std::vector<Node*>*, 2> NodeLists() const { return {&background_nodes_, &GetLeafNodes()}; }
  // The mesh of a class of a leaf, or of a background leaf, relative to the
  // leaf box's integer centre.
  ErrorType BuildMesh(const Leaf& leaf, uint32_t polygon_class, graphics::scene::VisualSceneNode<float>** out);
  ErrorType BuildBackground(const Leaf& leaf, uint32_t polygon_class, graphics::scene::VisualSceneNode<float>** out);
  // Allocates a visual node with a mesh of `geometry_type` in the class
  // colour (or transparent for a fade-in); kErrNotFound past class 19.
  ErrorType NewClassMesh(uint32_t polygon_class, uint32_t geometry_type, uint32_t vertex_capacity,
                         uint32_t index_capacity, graphics::scene::VisualSceneNode<float>** out);
  ErrorType ClassColor(uint32_t polygon_class, graphics::Color* out) const;
  // The polygons file whose reader produced the leaf, from the registry.
  map::polygons::File* FindPolygonsFile(const Leaf& leaf) const;
  ErrorType EnsureDecodingPolygon();
  // The background nodes in list order (no pass running); the first
  // error, the failing node and those after it staying.
  ErrorType UnloadBackgrounds();

  graphics::renderer::RenderState render_state_;
  graphics::GluTessellator* tessellator_ = nullptr;
  // The view's decoding polygon (not owned), taken at each pass.
  map::polygons::Polygon* polygon_ = nullptr;

  std::vector<Leaf> background_leaf_set_;
  std::vector<Node*> background_nodes_;
  NodeMap background_node_map_;

  // Written on the GL thread before the pass is posted, read by the pass.
  std::vector<NodeCopy> pass_leaves_;
  std::vector<NodeCopy> pass_backgrounds_;
  std::atomic<int32_t> last_level_{-1};
  std::atomic<uint32_t> pass_count_{0};
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_POLYGONS_LAYER_PROXY_H_

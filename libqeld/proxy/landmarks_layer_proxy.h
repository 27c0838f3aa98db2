// LandmarksLayerProxy: textured 3D landmark models from "landmark"
// products. Each landmark is its own LandmarkNode hung under its quadtree
// leaf's node; the identifiers of every landmark shown are kept in a set,
// so that a pass only builds what is new: (map id, leaf id, landmark
// index), the index being the leaf's countdown when the landmark was read
// (n for the first of n, 1 for the last; all 16 bits are kept, so leaves of
// more than 256 landmarks keep them apart).
//
// A pass is prepared on the GL thread while no pass runs: the leaves within
// the whole view distance get their nodes, a landmark whose box left the
// shortened view distance goes (and may come back later), its leaf stays,
// and a leaf that leaves takes its landmarks with it. Landmarks are built
// within the shortened distance only. The pass itself runs on the map
// view's task thread (none while the camera flies) over copies of the
// leaves and of the identifiers shown: it decodes each new landmark in main
// memory and hands it to the GL thread in a task of its own, which loads it
// and hangs it under its leaf's node (or drops it when the leaf went, the
// landmark is already shown or graphics were released). New landmarks fade
// in while they rise.
//
// Owned by the LandmarksLayer API object. GL thread for everything but the
// pass.
#ifndef LIBQELD_PROXY_LANDMARKS_LAYER_PROXY_H_
#define LIBQELD_PROXY_LANDMARKS_LAYER_PROXY_H_

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/graphics/scene/landmark_node.h"
#include "libqeld/map/landmarks/file.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"

namespace libqeld {
namespace proxy {

class LandmarksLayerProxy : public LeafContentLayerProxy<map::landmarks::QuadtreeNode,
                                                          graphics::scene::QtObjectRenderingNode<map::landmarks::QuadtreeNode>> {
 public:
  using Node = graphics::scene::QtObjectRenderingNode<map::landmarks::QuadtreeNode>;
  using Identifier = graphics::scene::LandmarkNode::Identifier;
  static constexpr float kFadeInSeconds = 1.0f;
  static constexpr float kRiseSeconds = 1.0f;

  // map id x 2^48 + leaf id x 2^16 + landmark index.
  static uint64_t Key(const Identifier& id) {
    return (uint64_t{id.first} << 48) | (uint64_t{id.second} << 16) | id.third;
  }

  LandmarksLayerProxy() = default;
  ~LandmarksLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  ErrorType Render() override;
  ErrorType UpdateLayerTransformations() override;
  // The pass's leaves and the landmarks that left the view, then its task.
  ErrorType UpdateBackgroundTasks() override;
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;
  // The landmarks hung under the node go with it.
  ErrorType OnLeafNodeRemove(Node* node) override;

  // The landmarks shown under a leaf node.
  const std::vector<graphics::scene::LandmarkNode*>& LandmarksOf(const Node* node) const;
  const std::set<uint64_t>& GetLoaded() const { return loaded_; }

 private:
  // GL thread, no pass running: the nodes of the view's leaves, landmarks
  // out of the shortened view gone, and the pass's copies.
  ErrorType UpdateLeaves();
  // The pass (task thread): true when every leaf was read.
  bool LoadPass();
  // The new landmarks of one leaf, each handed to the GL thread.
  ErrorType LoadNode(const map::landmarks::QuadtreeNode& cell);
  // GL thread: a landmark the pass built, placed under its leaf's node;
  // false when it is not (it is then still the task's).
  bool PlaceLandmark(const map::landmarks::QuadtreeReader* reader, uint32_t leaf_id,
                     graphics::scene::LandmarkNode* landmark);
  ErrorType LoadLandmark(Node* node, graphics::scene::LandmarkNode* landmark);
  void RemoveLandmark(graphics::scene::LandmarkNode* landmark);
  map::landmarks::File* FindFile(const map::landmarks::QuadtreeNode& leaf) const;
  ErrorType EnsureLandmarkRecord();

  graphics::renderer::RenderState landmark_state_;
  std::set<uint64_t> loaded_;
  // The landmarks under each leaf node, in the order they came.
  std::map<const Node*, std::vector<graphics::scene::LandmarkNode*>> attached_;
  // The view's decoding record (not owned), taken at each pass.
  map::landmarks::Landmark* record_ = nullptr;
  // The pass's own copies, written on the GL thread while no pass runs: the
  // leaves to read and the identifiers already shown.
  std::vector<map::landmarks::QuadtreeNode> pass_leaves_;
  std::set<uint64_t> pass_loaded_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_LANDMARKS_LAYER_PROXY_H_

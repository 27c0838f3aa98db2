// A map layer of the tests only: every road edge of the road-map leaves in
// view of the map view's registry, drawn as a band kWidthPixels wide in one
// colour. Its content is built by background passes of the layer framework:
// UpdateBackgroundTasks (GL thread) takes the leaves of the snapshot's view
// and makes one node per leaf; a background task per node decodes the
// leaf's edges and tessellates them with the layer's own tessellator; a
// GL-thread task places the geometry in its node.
//
// Nodes change only in UpdateBackgroundTasks and ReleaseGraphics, both when
// no pass runs, and every GL-thread task of a pass has run by then (a pass
// hands its tasks over before it reports idle; Update runs them before the
// next pass is prepared): so a task's node is always still there.
#ifndef TESTS_LIBQELD_API_EDGE_TEST_LAYER_H_
#define TESTS_LIBQELD_API_EDGE_TEST_LAYER_H_

#include <atomic>
#include <cmath>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "libqeld/api/base_layer.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/tessellator.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace api {
namespace testing {

class EdgeTestLayerProxy : public proxy::BaseLayerProxy {
 public:
  static constexpr float kWidthPixels = 3.0f;
  using EdgeIterator = map::geometry::edges::Iterator<true, false, false, false>;
  using Tessellator = graphics::Tessellator<int32_t>;

  class Node : public graphics::scene::CellRenderingNode<map::QuadTreeLeaf, 1> {
   public:
    using CellRenderingNode::CellRenderingNode;
    ErrorType Place(graphics::scene::SceneNode* content) { return UpdateSlot(0, content); }
    ErrorType Draw() { return RenderSlot(0); }
    bool HasContent() const { return GetSlot(0) != nullptr; }
    // The band width (map units) the content was built for; 0 before.
    float builtWidth = 0;
  };

  ~EdgeTestLayerProxy() override {
    // The pass ends before the decoder goes.
    StopBackgroundTasks();
    UnloadAllNodes();
    delete edge_;
  }

  using BaseLayerProxy::Construct;
  ErrorType Construct(AbstractManagedObject* owner, proxy::MapProxyST* map) override {
    ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
    if (error_ck == kErrNone) error_ck = leaf_set_.Construct();
    if (error_ck == kErrNone) error_ck = tessellator_.Construct();
    if (error_ck != kErrNone) return error_ck;
    SetBackgroundUpdatesEnabled(true);
    render_state_.color_write = 1;
    return kErrNone;
  }

  void SetColor(const graphics::Color& color) { color_ = color; }
  uint32_t GetNodeCount() const { return static_cast<uint32_t>(nodes_.size()); }
  // Edges tessellated by all passes so far (any thread).
  uint64_t GetTessellatedEdges() const { return tessellated_.load(); }
  // Passes that ended early because a stop was asked.
  uint64_t GetStoppedTasks() const { return stopped_.load(); }

  ErrorType ReleaseGraphics() override {
    ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
    UnloadAllNodes();
    return error_ck;
  }

  ErrorType UpdateLayerTransformations() override {
    graphics::scene::CameraSceneNode* camera = GetMap()->GetCamera();
    for (Node* node : nodes_) {
      ErrorType error_ck = node->Update(camera, camera);
      if (error_ck != kErrNone) return error_ck;
    }
    return kErrNone;
  }

  ErrorType Render() override {
    auto* engine = graphics::renderer::RenderingEngineInterface::GetInstance();
    if (engine == nullptr) return kErrNone;
    ErrorType error_ck = engine->Render(GetMap()->GetCamera());
    engine->SetRenderState(render_state_);
    for (Node* node : nodes_) {
      if (error_ck == kErrNone) error_ck = node->Draw();
    }
    return error_ck;
  }

  ErrorType UpdateBackgroundTasks() override {
    ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
    if (error_ck != kErrNone) return error_ck;
    const graphics::scene::CameraSceneNode* snapshot = GetCameraSnapshot();
    const graphics::scene::CameraSceneNode::Context& c = snapshot->GetContext();
    const int32_t layer_kind = 0;
    const uint16_t mask = 0xFFFF;
    error_ck = GetMap()->GetMapManager()->GetLeafSet(&layer_kind, *snapshot, &mask, &leaf_set_);
    if (error_ck != kErrNone) return error_ck;
    Reconcile();
    const float width = static_cast<float>(kWidthPixels * c.z / (static_cast<double>(c.scale[0]) * c.scale[1]));
    for (Node* node : nodes_) {
      if (node->HasContent() && std::fabs(node->builtWidth - width) <= 0.2f * width) continue;
      error_ck = AddBackgroundTask([this, node, width] { return Build(node, width); },
                                   [this] { RequestPass(); });
      if (error_ck != kErrNone) return error_ck;
    }
    return kErrNone;
  }

 private:
  using LeafKey = std::pair<const void*, uint32_t>;

  void Reconcile() {
    std::map<LeafKey, Node*> kept;
    for (const map::QuadTreeLeaf& leaf : leaf_set_.GetLeaves()) {
      const LeafKey key(leaf.layer, leaf.leafId);
      auto found = by_leaf_.find(key);
      Node* node = nullptr;
      if (found != by_leaf_.end()) {
        node = found->second;
        by_leaf_.erase(found);
      } else {
        const int32_t cx = static_cast<int32_t>((int64_t{leaf.box.minX} + leaf.box.maxX) / 2);
        const int32_t cy = static_cast<int32_t>((int64_t{leaf.box.minY} + leaf.box.maxY) / 2);
        node = new Node(cx, cy, 0, leaf);
        nodes_.push_back(node);
      }
      kept[key] = node;
    }
    for (auto& gone : by_leaf_) {
      nodes_.remove(gone.second);
      gone.second->Unload();
      delete gone.second;
    }
    by_leaf_.swap(kept);
  }

  void UnloadAllNodes() {
    for (Node* node : nodes_) {
      node->Unload();
      delete node;
    }
    nodes_.clear();
    by_leaf_.clear();
  }

  // Background thread: the leaf's edges into one band geometry, handed to
  // the GL thread. True when another pass should follow (stopped, failed).
  bool Build(Node* node, float width) {
    if (StopRequested()) {
      ++stopped_;
      return true;
    }
    const map::QuadTreeLeaf& leaf = node->GetCell();
    // The iterator reads the leaf's map file, which the layer holds no
    // reference on: it lives for this pass only, while the map view keeps
    // its products in place.
    std::unique_ptr<EdgeIterator> iterator(new EdgeIterator());
    if (iterator->Construct(leaf.layer) != kErrNone) return true;
    const map::geometry::Header* header = leaf.layer->GetGeometryHeader();
    const uint32_t room = header != nullptr && header->maxEdgePointCount > 2 ? header->maxEdgePointCount : 2;
    if (edge_ == nullptr) {
      edge_ = new map::geometry::edges::Edge();
      if (edge_->Construct(room) != kErrNone) {
        delete edge_;
        edge_ = nullptr;
        return true;
      }
    } else if (edge_->GetCapacity() < room && edge_->Reconstruct(room) != kErrNone) {
      return true;
    }
    auto* geometry = new graphics::scene::GeometryInstance<float>();
    ErrorType error_ck =
        geometry->Construct(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2F, 1024);
    geometry->SetColor(color_);
    if (error_ck == kErrNone) error_ck = iterator->Prepare(leaf);
    if (error_ck == kErrNone) error_ck = iterator->Begin(0xFFFF, 0);
    Tessellator::Style style;
    style.width = width;
    style.color = color_;
    style.endColor = color_;
    style.offset = math::Vector3D<float>(-static_cast<float>(node->GetOriginX()),
                                         -static_cast<float>(node->GetOriginY()), 0);
    uint64_t edges = 0;
    while (error_ck == kErrNone && !StopRequested()) {
      error_ck = iterator->Next(edge_);
      if (error_ck == kErrIteratorEnd) {
        error_ck = kErrNone;
        break;
      }
      if (error_ck == kErrNone) error_ck = tessellator_.TessellatePathV2(edge_, geometry, style, 4);
      ++edges;
    }
    if (error_ck != kErrNone || StopRequested()) {
      if (StopRequested()) ++stopped_;
      geometry->Release();
      return true;
    }
    tessellated_ += edges;
    AddGLThreadTask([this, node, geometry, width] {
      auto* content = new graphics::scene::VisualSceneNode<float>();
      content->SetGeometryInstance(geometry);
      if (!IsGraphicsInitialised() || node->Place(content) != kErrNone) {
        delete content;
        return;
      }
      node->builtWidth = width;
    });
    return false;
  }

  graphics::Color color_ = {255, 0, 255, 255};
  graphics::renderer::RenderState render_state_;
  map::LeafSet leaf_set_;
  std::list<Node*> nodes_;
  std::map<LeafKey, Node*> by_leaf_;
  // Background thread only.
  map::geometry::edges::Edge* edge_ = nullptr;
  Tessellator tessellator_;
  std::atomic<uint64_t> tessellated_{0};
  std::atomic<uint64_t> stopped_{0};
};

class EdgeTestLayer : public BaseLayer<EdgeTestLayerProxy, EdgeTestLayer> {
 public:
  EdgeTestLayer() : BaseLayer(0, 50) {}
};

}  // namespace testing
}  // namespace api
}  // namespace libqeld

#endif  // TESTS_LIBQELD_API_EDGE_TEST_LAYER_H_

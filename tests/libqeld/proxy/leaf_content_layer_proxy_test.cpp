// The leaf-content layers' shared reconciliation, without GL: nodes
// made for new leaves, kept with their content for leaves that stay, and
// destroyed (the kind told first) for leaves that left, on release, and not
// past a kind that refuses a removal.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/map/buildings/file.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace proxy {
namespace {
namespace leaf_content_layer_proxy_test {

using Leaf = map::buildings::QuadtreeNode;
using Node = graphics::scene::QtObjectRenderingNode<Leaf>;

Leaf MakeLeaf(uint32_t id, uint32_t offset = 0) {
  Leaf leaf;
  leaf.id = id;
  leaf.dataOffset = offset;
  leaf.box = math::Aabb2D<int>(static_cast<int>(id) * 100, 0, static_cast<int>(id) * 100 + 51, 51);
  return leaf;
}

// A node whose Construct or Unload fails for one leaf id each.
class FailingNode : public Node {
 public:
  using Node::Node;
  static inline uint32_t refuse_construct = Leaf::kNoId;
  static inline uint32_t refuse_unload = Leaf::kNoId;
  ErrorType Construct() { return GetCell().id == refuse_construct ? kErrAgain : Node::Construct(); }
  ErrorType Unload() override {
    const ErrorType error_ck = Node::Unload();
    return GetCell().id == refuse_unload ? kErrAgain : error_ck;
  }
};

template <class N>
class RecordingLayerOf : public LeafContentLayerProxy<Leaf, N> {
 public:
  ~RecordingLayerOf() override { this->UnloadAllLeafNodes(); }
  ErrorType OnLeafNodeRemove(N* node) override {
    if (refuse == node->GetCell().id) return kErrAgain;
    removed.push_back(node->GetCell().id);
    return kErrNone;
  }
  using LeafContentLayerProxy<Leaf, N>::Construct;
  ErrorType Want(std::initializer_list<Leaf> leaves) {
    this->GetLeafSet()->assign(leaves);
    return this->UpdateLeafSetContext();
  }
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (const N* node : this->GetLeafNodes()) ids.push_back(node->GetCell().id);
    return ids;
  }
  std::vector<uint32_t> removed;
  uint32_t refuse = Leaf::kNoId;
};
using RecordingLayer = RecordingLayerOf<Node>;

// The layers join a map view (no GL needed) and hold graphics, so that
// their release is the one of a shown layer.
class LeafContentLayerProxyTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    view_ = std::make_unique<MapProxyST>();
    ASSERT_EQ(kErrNone, view_->Construct(nullptr));
    ASSERT_EQ(kErrNone, view_->SetViewport(0, 0, 480, 800, true));
  }
  void TearDown() override {
    view_.reset();
    MemoryManagerFixture::TearDown();
  }
  template <class Layer>
  void Show(Layer* layer) {
    ASSERT_EQ(kErrNone, layer->Construct(nullptr, view_.get()));
    ASSERT_EQ(kErrNone, layer->InitGraphics());
  }

  std::unique_ptr<MapProxyST> view_;
};

TEST_F(LeafContentLayerProxyTest, NodesFollowTheLeafSetAndTheKindIsToldOfEachRemoval) {
  RecordingLayer layer;
  ASSERT_NO_FATAL_FAILURE(Show(&layer));
  ASSERT_EQ(kErrNone, layer.Want({MakeLeaf(1), MakeLeaf(2)}));
  ASSERT_EQ((std::vector<uint32_t>{1, 2}), layer.Ids());
  Node* staying = layer.GetLeafNodes()[1];
  // The origin is the leaf box's integer centre.
  EXPECT_EQ(225, staying->GetOriginX());
  EXPECT_EQ(25, staying->GetOriginY());
  // The kind's mark: the node's content is loaded.
  EXPECT_FALSE(staying->IsContentLoaded());
  staying->SetContentLoaded(true);

  // 2 stays (its copy refreshed, its content kept), 3 is new and goes
  // last, 1 leaves.
  ASSERT_EQ(kErrNone, layer.Want({MakeLeaf(3), MakeLeaf(2, 77)}));
  EXPECT_EQ((std::vector<uint32_t>{2, 3}), layer.Ids());
  EXPECT_EQ(staying, layer.GetLeafNodes()[0]);
  EXPECT_EQ(77u, staying->GetCell().dataOffset);
  EXPECT_TRUE(staying->IsContentLoaded());
  EXPECT_FALSE(layer.GetLeafNodes()[1]->IsContentLoaded());
  EXPECT_EQ((std::vector<uint32_t>{1}), layer.removed);

  // Leaf 1 again: a node of its own, not confused with the one that went.
  ASSERT_EQ(kErrNone, layer.Want({MakeLeaf(1), MakeLeaf(2), MakeLeaf(3)}));
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 1}), layer.Ids());
  EXPECT_EQ((std::vector<uint32_t>{1}), layer.removed);

  ASSERT_EQ(kErrNone, layer.ReleaseGraphics());
  EXPECT_TRUE(layer.GetLeafNodes().empty());
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 1}), layer.removed);
}

TEST_F(LeafContentLayerProxyTest, ARefusedRemovalKeepsThatNodeAndThoseAfterIt) {
  RecordingLayer layer;
  ASSERT_NO_FATAL_FAILURE(Show(&layer));
  ASSERT_EQ(kErrNone, layer.Want({MakeLeaf(1), MakeLeaf(2), MakeLeaf(3)}));
  layer.refuse = 2;
  EXPECT_EQ(kErrAgain, layer.Want({}));
  EXPECT_EQ((std::vector<uint32_t>{2, 3}), layer.Ids());
  EXPECT_EQ((std::vector<uint32_t>{1}), layer.removed);
  // Releasing stops at the same node.
  EXPECT_EQ(kErrAgain, layer.ReleaseGraphics());
  EXPECT_EQ((std::vector<uint32_t>{2, 3}), layer.Ids());
  // Once the kind lets go, the next reconciliation removes both.
  layer.refuse = Leaf::kNoId;
  ASSERT_EQ(kErrNone, layer.Want({}));
  EXPECT_TRUE(layer.GetLeafNodes().empty());
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), layer.removed);
}

// A new node is constructed before it joins, and a node whose Unload fails
// stays like one the kind refused: either error stops the reconciliation.
TEST_F(LeafContentLayerProxyTest, AFailedConstructOrUnloadStopsTheReconciliation) {
  RecordingLayerOf<FailingNode> layer;
  ASSERT_NO_FATAL_FAILURE(Show(&layer));
  FailingNode::refuse_construct = 2;
  EXPECT_EQ(kErrAgain, layer.Want({MakeLeaf(1), MakeLeaf(2), MakeLeaf(3)}));
  EXPECT_EQ((std::vector<uint32_t>{1}), layer.Ids());
  FailingNode::refuse_construct = Leaf::kNoId;
  ASSERT_EQ(kErrNone, layer.Want({MakeLeaf(1), MakeLeaf(2), MakeLeaf(3)}));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), layer.Ids());

  FailingNode::refuse_unload = 2;
  EXPECT_EQ(kErrAgain, layer.Want({MakeLeaf(3)}));
  EXPECT_EQ((std::vector<uint32_t>{2, 3}), layer.Ids());
  // The kind was told before the failed Unload.
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), layer.removed);
  FailingNode::refuse_unload = Leaf::kNoId;
  ASSERT_EQ(kErrNone, layer.Want({MakeLeaf(3)}));
  EXPECT_EQ((std::vector<uint32_t>{3}), layer.Ids());
  ASSERT_EQ(kErrNone, layer.ReleaseGraphics());
}

}  // namespace leaf_content_layer_proxy_test
}  // namespace
}  // namespace proxy
}  // namespace libqeld

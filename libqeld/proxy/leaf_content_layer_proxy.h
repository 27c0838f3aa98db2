// LeafContentLayerProxy: the base of the layers whose content is stored per
// quadtree leaf of a map product. It keeps one scene node of type Node for
// every leaf of type Leaf that the layer wants to show: the kind fills the
// leaf set (the leaves wanted now) and reconciles (UpdateLeafSetContext);
// new leaves get a node, leaves that stay keep theirs with its content, and
// the nodes of leaves that left are destroyed, OnLeafNodeRemove first, so
// that a kind releases what it keeps per node. Nodes stay in the order in
// which their leaf first appeared.
//
// Leaf must be copyable and ordered (operator<, or the Order given; equal
// keys are the same leaf) and have a box; Node is made from (box centre x,
// box centre y, 0, leaf), has Construct, GetCell and SetCell, the visited
// flag (IsVisited, SetVisited), Unload and a virtual destructor.
//
// GL thread, like the nodes and the node list. A kind's pass reads copies,
// or (while it runs no reconciliation can) the nodes' leaves and their
// content-loaded flags; it writes nothing else of a node.
#ifndef LIBQELD_PROXY_LEAF_CONTENT_LAYER_PROXY_H_
#define LIBQELD_PROXY_LEAF_CONTENT_LAYER_PROXY_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "libqeld/debug/error_line.h"
#include "libqeld/proxy/base_layer_proxy.h"

namespace libqeld {
namespace proxy {

// The first half of a reconciliation over any list of leaf nodes and its
// index by leaf: every node's visited flag is cleared, then every leaf of
// `wanted` marks its node visited (the node's copy of the leaf refreshed)
// or gets a new node (the leaf box's integer centre as origin, constructed,
// visited) at the end of `nodes`. A node that cannot be made or constructed
// stops at once: the leaves after it are not looked at.
template <class Leaf, class Node, class Index>
ErrorType AddLeafNodes(const std::vector<Leaf>& wanted, std::vector<Node*>* nodes, Index* index) {
  for (Node* node : *nodes) node->SetVisited(false);
  for (const Leaf& leaf : wanted) {
    auto found = index->find(leaf);
    if (found != index->end()) {
      found->second->SetCell(leaf);
      found->second->SetVisited(true);
      continue;
    }
    const int32_t cx = static_cast<int32_t>((int64_t{leaf.box.minX} + leaf.box.maxX) / 2);
    const int32_t cy = static_cast<int32_t>((int64_t{leaf.box.minY} + leaf.box.maxY) / 2);
    Node* node = new Node(cx, cy, 0, leaf);
    const ErrorType error_ck = node != nullptr ? node->Construct() : kErrNoMemory;
    if (error_ck != kErrNone) {
      delete node;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    (*index)[leaf] = node;
    nodes->push_back(node);
  }
  return kErrNone;
}

template <class Leaf, class Node, class Order = std::less<Leaf>>
class LeafContentLayerProxy : public BaseLayerProxy {
 public:
  LeafContentLayerProxy() = default;
  // Nodes still held (a kind destroyed without ReleaseGraphics) are
  // unloaded and freed; OnLeafNodeRemove is the kind's, and the kind is
  // gone here: kinds that keep state per node call UnloadAllLeafNodes in
  // their own destructor.
  ~LeafContentLayerProxy() override {
    for (Node* node : nodes_) {
      node->Unload();
      delete node;
    }
  }

  // The base's release (the stop handshake, the GL-thread tasks), then
  // every leaf node; the first error.
  ErrorType ReleaseGraphics() override {
    ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
    const ErrorType unload = UnloadAllLeafNodes();
    if (error_ck == kErrNone) error_ck = unload;
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // Called for every node just before it is destroyed.
  virtual ErrorType OnLeafNodeRemove(Node* node) {
    (void)node;
    return kErrNone;
  }

  const std::vector<Node*>& GetLeafNodes() const { return nodes_; }
  // The leaves of the nodes, in list order (what a pass reads: copies).
  std::vector<Leaf> GetNodeLeaves() const {
    std::vector<Leaf> leaves;
    leaves.reserve(nodes_.size());
    for (const Node* node : nodes_) leaves.push_back(node->GetCell());
    return leaves;
  }

 protected:
  // The node of `leaf` (its key), or null.
  Node* FindLeafNode(const Leaf& leaf) const {
    auto found = index_.find(leaf);
    return found != index_.end() ? found->second : nullptr;
  }

  // The node of `leaf` goes (OnLeafNodeRemove, Unload, the node itself);
  // the leaf stays in the set, so the next reconciliation makes a fresh
  // node for it. No node: nothing. An error leaves the node in place.
  ErrorType UnloadLeafNode(const Leaf& leaf) {
    Node* node = FindLeafNode(leaf);
    if (node == nullptr) return kErrNone;
    const auto listed = std::find(nodes_.begin(), nodes_.end(), node);
    const ErrorType error_ck = DestroyNode(node);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    nodes_.erase(listed);
    return kErrNone;
  }

  // The leaves the kind wants now, filled before every reconciliation.
  std::vector<Leaf>* GetLeafSet() { return &leaf_set_; }

  // The leaf set becomes the leaves of `wanted` (any list of Leaf), in
  // their order, and the nodes follow (UpdateLeafSetContext).
  template <class List>
  ErrorType SetLeafSet(const List& wanted) {
    leaf_set_.clear();
    for (const Leaf& leaf : wanted) leaf_set_.push_back(leaf);
    return UpdateLeafSetContext();
  }

  // UpdateLeafsContext, then UpdateLeafsVisibility; the first error.
  ErrorType UpdateLeafSetContext() {
    ErrorType error_ck = UpdateLeafsContext();
    if (error_ck == kErrNone) error_ck = UpdateLeafsVisibility();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // Every leaf of the set marks its node visited (its copy of the leaf
  // refreshed) or gets a new one at the end of the list. kErrNoMemory stops
  // at once: the leaves after it are not looked at.
  ErrorType UpdateLeafsContext() {
    ErrorType error_ck = AddLeafNodes(leaf_set_, &nodes_, &index_);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // The nodes not visited by the last UpdateLeafsContext go, in list order:
  // OnLeafNodeRemove, Unload, then the node itself. An error of
  // OnLeafNodeRemove or Unload stops the walk (that node and those after it
  // stay).
  ErrorType UpdateLeafsVisibility() {
    std::vector<Node*> kept;
    ErrorType error_ck = kErrNone;
    for (Node* node : nodes_) {
      if (error_ck != kErrNone || node->IsVisited()) {
        kept.push_back(node);
        continue;
      }
      error_ck = DestroyNode(node);
      if (error_ck != kErrNone) kept.push_back(node);
    }
    nodes_.swap(kept);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // Every node goes, in list order; an error stops at once, the failing
  // node and those after it staying. The leaf set keeps its contents.
  ErrorType UnloadAllLeafNodes() {
    size_t done = 0;
    ErrorType error_ck = kErrNone;
    while (done < nodes_.size()) {
      error_ck = DestroyNode(nodes_[done]);
      if (error_ck != kErrNone) break;
      ++done;
    }
    nodes_.erase(nodes_.begin(), nodes_.begin() + static_cast<std::ptrdiff_t>(done));
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

 private:
  ErrorType DestroyNode(Node* node) {
    ErrorType error_ck = OnLeafNodeRemove(node);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = node->Unload();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    index_.erase(node->GetCell());
    delete node;
    return kErrNone;
  }

  std::vector<Node*> nodes_;
  std::map<Leaf, Node*, Order> index_;
  std::vector<Leaf> leaf_set_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_LEAF_CONTENT_LAYER_PROXY_H_

/*
 * Walks a node tree without recursion, using one pending list as a stack or a queue.
 * CreateIterator picks the first node and primes the iterator; Map then feeds each node from Next
 * to the visitor. A node's children are queued when the node itself is handed out.
 */
#include "libqeld/graphics/scene/scene_graph.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace graphics {
namespace scene {

ErrorType SceneGraphIterator::Start(SceneNode* start, uint32_t order) {
  order_ = order;
  // Dropping leftovers lets one iterator be started again.
  pending_.Clear();
  next_ = 0;
  return pending_.Add(start) >= 0 ? kErrNone : kErrNoMemory;
}

SceneNode* SceneGraphIterator::Next() {
  if (!HasNext()) return nullptr;
  SceneNode* node = nullptr;
  if (order_ == kBreadthFirst) {
    // Entries already handed out stay in the list; only next_ moves past them.
    node = pending_[next_++];
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
      if (pending_.Add(node->GetChild(i)) < 0) return nullptr;
    }
    return node;
  }
  // Depth first: pop the top, push the children last-first so the first
  // child comes next.
  node = pending_[pending_.Count() - 1];
  // next_ stays 0 in this order, so HasNext holds while the stack has a node. For a root with
  // children A and B, B is pushed before A; A comes out next and its children land above B.
  pending_.Pop();
  for (uint32_t i = node->GetChildCount(); i > 0; --i) {
    if (pending_.Add(node->GetChild(i - 1)) < 0) return nullptr;
  }
  return node;
}

ErrorType SceneGraph::Construct(SceneNode* root) {
  if (root_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  root_ = root;
  return kErrNone;
}

ErrorType SceneGraph::CreateIterator(SceneGraphIterator* iterator, uint32_t order, SceneNode* start) {
  // An explicit start limits the walk to that node's subtree.
  SceneNode* first = start != nullptr ? start : root_;
  if (first == nullptr) {
    QELD_ERROR_LINE(kErrEmpty);
    return kErrEmpty;
  }
  ErrorType error_ck = iterator->Start(first, order);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType SceneGraph::Map(Visitor* visitor, uint32_t order) {
  SceneGraphIterator iterator;
  ErrorType error_ck = CreateIterator(&iterator, order);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  while (iterator.HasNext()) {
    error_ck = visitor->Visit(iterator.Next());
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

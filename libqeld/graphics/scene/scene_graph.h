// SceneGraph: the holder of one scene-node tree. It owns the root (and with
// it the whole tree) and walks the tree depth first (pre-order: a node, then
// each child's subtree in list order) or breadth first.
//
// No lock: trees are walked on the GL thread.
#ifndef LIBQELD_GRAPHICS_SCENE_SCENE_GRAPH_H_
#define LIBQELD_GRAPHICS_SCENE_SCENE_GRAPH_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/scene/scene_node.h"
#include "support/libcollection/dyn_array.h"

namespace libqeld {
namespace graphics {
namespace scene {

enum TraversalOrder : uint32_t { kDepthFirst = 0, kBreadthFirst = 1 };

// A walk over a tree; the tree must not change during it.
class SceneGraphIterator {
 public:
  SceneGraphIterator() = default;
  SceneGraphIterator(const SceneGraphIterator&) = delete;
  SceneGraphIterator& operator=(const SceneGraphIterator&) = delete;

  bool HasNext() const { return next_ < pending_.Count(); }
  // The next node, or null at the end.
  SceneNode* Next();

 private:
  friend class SceneGraph;
  ErrorType Start(SceneNode* start, uint32_t order);

  class NodeList : public libcollection::DynArray<SceneNode*> {
   public:
    void Pop() { SetCountUnchecked(Count() - 1); }
  };

  uint32_t order_ = kDepthFirst;
  // Depth first: a stack (top last); breadth first: a queue from next_.
  NodeList pending_;
  uint32_t next_ = 0;
};

class SceneGraph : public libcommon::base::Base<> {
 public:
  // Called once per node by Map.
  class Visitor {
   public:
    virtual ~Visitor() = default;
    virtual ErrorType Visit(SceneNode* node) = 0;
  };

  SceneGraph() = default;
  ~SceneGraph() { delete root_; }
  SceneGraph(const SceneGraph&) = delete;
  SceneGraph& operator=(const SceneGraph&) = delete;

  // Takes the root; kErrAlreadyConstructed when one is set.
  ErrorType Construct(SceneNode* root);
  SceneNode* GetRoot() const { return root_; }
  // Starts a walk at `start`, or at the root without one (kErrEmpty when
  // there is neither).
  ErrorType CreateIterator(SceneGraphIterator* iterator, uint32_t order, SceneNode* start = nullptr);
  // Visits every node from the root; the first error stops the walk.
  ErrorType Map(Visitor* visitor, uint32_t order);

 private:
  SceneNode* root_ = nullptr;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_SCENE_GRAPH_H_

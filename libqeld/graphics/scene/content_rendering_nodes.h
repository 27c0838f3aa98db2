// The four cell nodes of the map layers: store-map grid cells (2 slots),
// world-map grid cells (5), road-map quadtree leaves (58) and area-polygon
// quadtree nodes (20). World and leaf nodes name a slot by a kind (the first
// slot of a group) plus an index; which groups exist is the filling layer's
// business.
#ifndef LIBQELD_GRAPHICS_SCENE_CONTENT_RENDERING_NODES_H_
#define LIBQELD_GRAPHICS_SCENE_CONTENT_RENDERING_NODES_H_

#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/map/grid_index_reader.h"
#include "libqeld/map/polygons/file.h"
#include "libqeld/map/quad_tree_leaf.h"

namespace libqeld {
namespace graphics {
namespace scene {

class StoreRenderingNode : public CellRenderingNode<map::GridLeaf, 2> {
 public:
  using CellRenderingNode::CellRenderingNode;
  // Loading into a used slot breaks the caller's promise: fatal.
  ErrorType LoadContent(uint32_t index, SceneNode* content);
  ErrorType UnloadContent(uint32_t index) { return UnloadSlot(index, false); }
  ErrorType UpdateContent(uint32_t index, SceneNode* content) { return UpdateSlot(index, content); }
  ErrorType RenderContent(uint32_t index) { return RenderSlot(index); }
};

class WorldRenderingNode : public CellRenderingNode<map::WorldGridLeaf, 5> {
 public:
  using CellRenderingNode::CellRenderingNode;
  ErrorType LoadContent(SceneNode* content, uint32_t kind, uint32_t index) { return LoadSlot(kind + index, content); }
  ErrorType UnloadContent(uint32_t kind, uint32_t index) { return UnloadSlot(kind + index, false); }
  ErrorType UpdateContent(SceneNode* content, uint32_t kind, uint32_t index) {
    return UpdateSlot(kind + index, content);
  }
  ErrorType RenderContent(uint32_t kind, uint32_t index) { return RenderSlot(kind + index); }
  // (1, 0), (1, 1), (1, 3), (1, 2).
  ErrorType RenderLines();
};

class LeafRenderingNode : public CellRenderingNode<map::QuadTreeLeaf, 58> {
 public:
  using CellRenderingNode::CellRenderingNode;
  ErrorType LoadContent(uint32_t kind, uint32_t index, SceneNode* content) { return LoadSlot(kind + index, content); }
  ErrorType UnloadContent(uint32_t kind, uint32_t index) { return UnloadSlot(kind + index, true); }
  ErrorType UpdateContent(uint32_t kind, uint32_t index, SceneNode* content) {
    return UpdateSlot(kind + index, content);
  }
  ErrorType RenderContent(uint32_t kind, uint32_t index) { return RenderSlot(kind + index); }
  // (18, 0), (19, 0), (19, 1), (21, 0).
  ErrorType RenderLines();
};

class PolygonsRenderingNode : public CellRenderingNode<map::polygons::QuadtreeNode, 20> {
 public:
  using CellRenderingNode::CellRenderingNode;
  ErrorType LoadLayer(uint32_t index, SceneNode* content) { return LoadSlot(index, content); }
  ErrorType UnloadLayer(uint32_t index) { return UnloadSlot(index, false); }
  // The engine's drawing of the content node alone: no children, no
  // visibility test.
  ErrorType RenderGeometry(uint32_t index);
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_CONTENT_RENDERING_NODES_H_

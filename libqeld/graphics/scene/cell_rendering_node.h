// Cell nodes: for every visible cell of a grid or quadtree a map layer keeps
// one rendering node, and under it a fixed set of content slots, each
// holding one scene node (normally a visual node whose geometry the layer
// built on its task thread). The cell node moves content in and out of the
// rendering engine slot by slot and owns what its slots hold.
//
// QtObjectRenderingNode<Cell> is the relative-to-centre node that also keeps
// a copy of its cell, visible while the camera sees its cull box (its update
// culls it, and nothing of a culled node is drawn). The cull box is the
// cell's box grown by the ground its loaded content covers: a cell's content
// may reach beyond the cell (a road leaf holds the edges that start in it,
// and an edge may run on into the neighbouring leaves), and culling by the
// cell's box alone would hide that part whenever the cell itself is out of
// view. The content's extent is taken once, when it is loaded. Two flag
// bytes serve the layer that keeps the node: visited (set at construction;
// the layer's reconciliation clears and sets it) and content loaded (clear
// at construction; the layer's alone: a pass that builds the content off
// the GL thread sets it, and the GL thread clears it again only where that
// hand-over failed, so the two threads never write it at once).
// CellRenderingNode<Cell, N> adds N slots and their
// operations, which the four cell kinds (store_rendering_node.h) expose with
// their own argument orders.
//
// GL thread only: loading, unloading and rendering touch the engine.
#ifndef LIBQELD_GRAPHICS_SCENE_CELL_RENDERING_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_CELL_RENDERING_NODE_H_

#include <cmath>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/rtc_rendering_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/math/aabb3d.h"

namespace libqeld {
namespace graphics {
namespace scene {

template <class Cell>
class QtObjectRenderingNode : public RTCRenderingNode {
 public:
  QtObjectRenderingNode(int32_t x, int32_t y, int32_t z, const Cell& cell)
      : RTCRenderingNode(x, y, z), cell_(cell), cull_box_(cell.box) {}
  ~QtObjectRenderingNode() override = default;

  const Cell& GetCell() const { return cell_; }
  bool IsVisited() const { return visited_ != 0; }
  void SetVisited(bool visited) { visited_ = visited ? 1 : 0; }
  bool IsContentLoaded() const { return content_loaded_ != 0; }
  void SetContentLoaded(bool loaded) { content_loaded_ = loaded ? 1 : 0; }
  // A fresh copy of the same leaf (equal key); the origin and the content
  // stay.
  void SetCell(const Cell& cell) {
    cell_ = cell;
    UpdateCullBox();
  }
  // The cell's box and the ground of the content loaded since the last
  // Unload, in map units.
  const math::Aabb2D<int32_t>& GetCullBox() const { return cull_box_; }

  // The child's extent counts from now on (taken before the load, which
  // drops the child's vertices).
  ErrorType Load(SceneNode* child) override {
    math::Aabb3D<float> bounds;
    const bool covered = child != nullptr && GetContentBounds(*child, &bounds);
    ErrorType error_ck = RTCRenderingNode::Load(child);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (covered) Cover(bounds);
    return kErrNone;
  }
  // All content goes, and with it its extent.
  ErrorType Unload() override {
    const ErrorType error_ck = RTCRenderingNode::Unload();
    has_content_ = false;
    UpdateCullBox();
    return error_ck;
  }
  void UpdateVisibility(CameraSceneNode* camera) override {
    this->SetVisible(camera == nullptr || camera->IsVisible(cull_box_));
  }

 protected:
  // Grows the content's ground by `bounds` (coordinates relative to the
  // origin). It only grows until Unload: content that replaces other
  // content covers about the same ground, and a box a little too large
  // only draws a node that shows nothing.
  void Cover(const math::Aabb3D<float>& bounds) {
    const math::Aabb2D<int32_t> ground(ToMap(GetOriginX(), bounds.Min().x, false),
                                       ToMap(GetOriginY(), bounds.Min().y, false),
                                       ToMap(GetOriginX(), bounds.Max().x, true),
                                       ToMap(GetOriginY(), bounds.Max().y, true));
    if (has_content_) {
      content_box_.AddPoint(ground.minX, ground.minY);
      content_box_.AddPoint(ground.maxX, ground.maxY);
    } else {
      content_box_ = ground;
      has_content_ = true;
    }
    UpdateCullBox();
  }

 private:
  // origin + offset, rounded outwards and held to the int range (a
  // coordinate that is not a number reaches the far end: never culled).
  static int32_t ToMap(int32_t origin, float offset, bool up) {
    const double value = static_cast<double>(origin) + (up ? std::ceil(offset) : std::floor(offset));
    if (std::isnan(value)) return up ? INT32_MAX : INT32_MIN;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(value);
  }
  void UpdateCullBox() {
    cull_box_ = cell_.box;
    if (!has_content_) return;
    cull_box_.AddPoint(content_box_.minX, content_box_.minY);
    cull_box_.AddPoint(content_box_.maxX, content_box_.maxY);
  }

  uint8_t visited_ = 1;
  Cell cell_;
  uint8_t content_loaded_ = 0;
  math::Aabb2D<int32_t> content_box_;
  math::Aabb2D<int32_t> cull_box_;
  bool has_content_ = false;
};

template <class Cell, uint32_t N>
class CellRenderingNode : public QtObjectRenderingNode<Cell> {
 public:
  static constexpr uint32_t kSlotCount = N;

  CellRenderingNode(int32_t x, int32_t y, int32_t z, const Cell& cell)
      : QtObjectRenderingNode<Cell>(x, y, z, cell) {}
  // Deletes what the slots still hold (their GPU data is the owner's to
  // unload first).
  ~CellRenderingNode() override {
    for (SceneNode*& content : slots_) {
      delete content;
      content = nullptr;
    }
  }

  SceneNode* GetSlot(uint32_t slot) const { return slot < N ? slots_[slot] : nullptr; }

  // The base update, then each used slot's content with this node as parent.
  ErrorType Update(CameraSceneNode* camera, SceneNode* parent) override {
    ErrorType error_ck = SceneNode::Update(camera, parent);
    for (uint32_t i = 0; i < N && error_ck == kErrNone; ++i) {
      if (slots_[i] != nullptr) error_ck = slots_[i]->Update(camera, this);
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Unloads every used slot in order; the first error is returned.
  ErrorType UnloadSlots() {
    for (uint32_t i = 0; i < N; ++i) {
      if (slots_[i] == nullptr) continue;
      ErrorType error_ck = UnloadSlot(i, false);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }
  // Every slot and the node go even after a slot failed; the first error.
  ErrorType Unload() override {
    ErrorType error_ck = UnloadSlots();
    const ErrorType node = QtObjectRenderingNode<Cell>::Unload();
    if (error_ck == kErrNone) error_ck = node;
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

 protected:
  // kErrAlreadyExists for a used slot; kErrNoMemory (slot empty, content
  // still the caller's) when the engine refuses the upload.
  ErrorType LoadSlot(uint32_t slot, SceneNode* content) {
    if (slot >= N || content == nullptr) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    if (slots_[slot] != nullptr) {
      QELD_ERROR_LINE(kErrAlreadyExists);
      return kErrAlreadyExists;
    }
    // The extent is taken before the load drops the content's vertices.
    math::Aabb3D<float> bounds;
    const bool covered = GetContentBounds(*content, &bounds);
    renderer::RenderingEngineInterface* engine = renderer::RenderingEngineInterface::GetInstance();
    if (engine == nullptr || !engine->LoadNode(content)) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    slots_[slot] = content;
    if (covered) this->Cover(bounds);
    return kErrNone;
  }
  // kErrNotFound for an empty slot (logged when `log_empty`); else the
  // content's GPU data goes, then the content.
  ErrorType UnloadSlot(uint32_t slot, bool log_empty) {
    if (slot >= N) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    SceneNode* content = slots_[slot];
    if (content == nullptr) {
      if (log_empty) QELD_ERROR_LINE(kErrNotFound);
      return kErrNotFound;
    }
    content->Unload();
    delete content;
    slots_[slot] = nullptr;
    return kErrNone;
  }
  ErrorType UpdateSlot(uint32_t slot, SceneNode* content) {
    if (slot < N && slots_[slot] != nullptr) {
      ErrorType error_ck = UnloadSlot(slot, false);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return LoadSlot(slot, content);
  }
  // The content and its visible children; nothing for an empty slot.
  ErrorType RenderSlot(uint32_t slot) {
    if (!this->IsVisible() || slot >= N || slots_[slot] == nullptr) return kErrNone;
    ErrorType error_ck = slots_[slot]->Render();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  template <uint32_t Count>
  ErrorType RenderSlots(const uint32_t (&slots)[Count]) {
    for (uint32_t slot : slots) {
      ErrorType error_ck = RenderSlot(slot);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }

  SceneNode* slots_[N] = {};
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_CELL_RENDERING_NODE_H_

// Cell nodes: for every visible cell of a grid or quadtree a map layer keeps
// one rendering node, and under it a fixed set of content slots, each
// holding one scene node (normally a visual node whose geometry the layer
// built on its task thread). The cell node moves content in and out of the
// rendering engine slot by slot and owns what its slots hold.
//
// QtObjectRenderingNode<Cell> is the relative-to-centre node that also keeps
// a copy of its cell, visible while the camera sees the cell's box (its
// update culls it, and nothing of a culled node is drawn);
// CellRenderingNode<Cell, N> adds N slots and their
// operations, which the four cell kinds (store_rendering_node.h) expose with
// their own argument orders.
//
// GL thread only: loading, unloading and rendering touch the engine.
#ifndef LIBQELD_GRAPHICS_SCENE_CELL_RENDERING_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_CELL_RENDERING_NODE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/rtc_rendering_node.h"

namespace libqeld {
namespace graphics {
namespace scene {

template <class Cell>
class QtObjectRenderingNode : public RTCRenderingNode {
 public:
  QtObjectRenderingNode(int32_t x, int32_t y, int32_t z, const Cell& cell) : RTCRenderingNode(x, y, z), cell_(cell) {}
  ~QtObjectRenderingNode() override = default;

  const Cell& GetCell() const { return cell_; }
  // A fresh copy of the same leaf (equal key); the origin stays.
  void SetCell(const Cell& cell) { cell_ = cell; }

  void UpdateVisibility(CameraSceneNode* camera) override {
    this->SetVisible(camera == nullptr || camera->IsVisible(cell_.box));
  }

 private:
  Cell cell_;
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
  void Unload() override {
    UnloadSlots();
    SceneNode::Unload();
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
    renderer::RenderingEngineInterface* engine = renderer::RenderingEngineInterface::GetInstance();
    if (engine == nullptr || !engine->LoadNode(content)) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    slots_[slot] = content;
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

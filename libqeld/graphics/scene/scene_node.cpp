#include "libqeld/graphics/scene/scene_node.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"

namespace libqeld {
namespace graphics {
namespace scene {

using renderer::RenderingEngineInterface;

SceneNode::SceneNode(uint32_t type) : type_(type) { (void)user_word_; }

SceneNode::~SceneNode() {
  if (children_ != nullptr) {
    for (uint32_t i = 0; i < children_->Count(); ++i) delete (*children_)[i];
    delete children_;
  }
  delete render_state_;
}

ErrorType SceneNode::Load(SceneNode* child) {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || !engine->LoadNode(child)) {
    ErrorType error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  ErrorType error_ck = AddChild(child);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void SceneNode::UnloadChildren() {
  if (children_ == nullptr) return;
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  for (uint32_t i = 0; i < children_->Count(); ++i) {
    SceneNode* child = (*children_)[i];
    // Grandchildren hold GPU buffers too: unload the whole subtree.
    child->UnloadChildren();
    if (engine != nullptr) engine->UnloadNode(child);
    delete child;
  }
  children_->Clear();
}

void SceneNode::Unload() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine != nullptr) engine->UnloadNode(this);
  UnloadChildren();
}

ErrorType SceneNode::UnloadAndLoad(SceneNode* child) {
  Unload();
  ErrorType error_ck = Load(child);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType SceneNode::Update(CameraSceneNode* camera, SceneNode* parent) {
  UpdateTransformation(camera, parent);
  for (uint32_t i = 0; i < GetChildCount(); ++i) {
    ErrorType error_ck = (*children_)[i]->Update(camera, this);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  UpdateVisibility(camera);
  return kErrNone;
}

ErrorType SceneNode::Render() {
  if (!IsVisible()) return kErrNone;
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr) return kErrNotInitialized;
  ErrorType error_ck = engine->Render(this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (uint32_t i = 0; i < GetChildCount(); ++i) {
    SceneNode* child = (*children_)[i];
    if (!child->IsVisible()) continue;
    error_ck = child->Render();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

void SceneNode::UpdateVisibility(CameraSceneNode* /*camera*/) { flags_ |= kFlagVisible; }

void SceneNode::UpdateTransformation(CameraSceneNode* /*camera*/, SceneNode* parent) {
  if (parent != nullptr) transformation_ = parent->transformation_;
}

ErrorType SceneNode::AddChild(SceneNode* child) {
  if (child == nullptr) return kErrArgument;
  if (children_ == nullptr) {
    children_ = new (std::nothrow) libcollection::DynArray<SceneNode*>();
    if (children_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  if (children_->Add(child) < 0) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType SceneNode::SetRenderState(const renderer::RenderState& state) {
  if (render_state_ == nullptr) {
    render_state_ = new (std::nothrow) renderer::RenderState();
    if (render_state_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  *render_state_ = state;
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

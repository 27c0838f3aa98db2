/*
 * Builds and walks a tree of nodes that own their children, with the rendering engine doing the
 * GPU work. A frame goes through Update, which settles matrices, animators and visibility from the
 * root down, and then Render, which reads the results. Nodes enter through Load, which calls the
 * engine before attaching, and leave through Unload, which releases GPU data before deleting. The
 * child and animator arrays are created on first use, so a null pointer means an empty list.
 * Animators are reference counted, while children are plain owned pointers.
 */
#include "libqeld/graphics/scene/scene_node.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/animator.h"

namespace libqeld {
namespace graphics {
namespace scene {

using renderer::RenderingEngineInterface;

// The animators in order.
class SceneNode::AnimatorList : public libcollection::DynArray<Animator*> {};

SceneNode::SceneNode(uint32_t type) : type_(type) { (void)user_word_; }

// Deleting a child runs this same destructor on it, so the whole subtree goes. The engine is not
// called here.
SceneNode::~SceneNode() {
  if (children_ != nullptr) {
    for (uint32_t i = 0; i < children_->Count(); ++i) delete (*children_)[i];
    delete children_;
  }
  delete render_state_;
  RemoveAllAnimators();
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

// Works from the leaves up: a child's own children are gone before the engine unloads that child,
// and the child is deleted only after the engine has read it. Without an engine the nodes are
// still deleted.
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
  // The array now holds dangling pointers, so it must be emptied before anything walks it again.
  // It is kept for later AddChild calls.
  children_->Clear();
}

// The node itself survives with an empty child list and can take new children afterwards.
ErrorType SceneNode::Unload() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine != nullptr) engine->UnloadNode(this);
  UnloadChildren();
  return kErrNone;
}

// Replaces all present children by one. The old ones are gone before the new one is tried, so a
// failed Load leaves the node without children.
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
  // A camera's animators move it before its matrices are rebuilt; every
  // other node's act on its fresh transformation.
  ErrorType error_ck = kErrNone;
  if (type_ == kSceneNodeTypeCamera) {
    error_ck = Animate();
    if (error_ck == kErrNone) UpdateTransformation(camera, parent);
  } else {
    UpdateTransformation(camera, parent);
    error_ck = Animate();
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Children come after this node's own matrix and animators because they read its transformation.
  // An error in one child leaves its later siblings and this node's visibility as they were.
  for (uint32_t i = 0; i < GetChildCount(); ++i) {
    error_ck = (*children_)[i]->Update(camera, this);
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
    // Render is virtual, so testing here keeps a hidden child out even when its override makes no
    // such test.
    if (!child->IsVisible()) continue;
    error_ck = child->Render();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Every node that keeps this version becomes visible again at the end of each successful Update,
// so SetVisible(false) on it lasts only until then.
void SceneNode::UpdateVisibility(CameraSceneNode* /*camera*/) { flags_ |= kFlagVisible; }

// Copies rather than multiplies: a child's own matrix is overwritten on each Update, while a root,
// which has no parent, keeps what SetTransformation gave it.
void SceneNode::UpdateTransformation(CameraSceneNode* /*camera*/, SceneNode* parent) {
  if (parent != nullptr) transformation_ = parent->transformation_;
}

// Ownership passes only on kErrNone; after an error the child is still the caller's. Duplicates
// are not looked for, and a node added twice would be deleted twice.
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

ErrorType SceneNode::AddAnimator(Animator* animator) {
  if (animator == nullptr) return kErrArgument;
  if (animators_ == nullptr) {
    animators_ = new (std::nothrow) AnimatorList();
    if (animators_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  if (animators_->Add(animator) < 0) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Taken only once the animator is in the list, so a failed Add leaves its count unchanged. Each
  // entry holds one reference, even if the same animator is added twice.
  animator->AddRef();
  return kErrNone;
}

ErrorType SceneNode::RemoveAnimator(Animator* animator) {
  if (animator == nullptr) return kErrArgument;
  if (animators_ == nullptr) return kErrNotFound;
  const auto position = animators_->Find(animator);
  if (position == animators_->End()) return kErrNotFound;
  RemoveAnimatorAt(static_cast<uint32_t>(position.Index()));
  return kErrNone;
}

void SceneNode::RemoveAnimatorAt(uint32_t index) {
  // The pointer is read before its slot goes, and the reference is dropped last because Release
  // may destroy the animator. The index must be below Count().
  Animator* animator = (*animators_)[index];
  animators_->RemoveAt(index);
  animator->Release();
}

void SceneNode::RemoveAllAnimators() {
  if (animators_ == nullptr) return;
  for (uint32_t i = 0; i < animators_->Count(); ++i) (*animators_)[i]->Release();
  delete animators_;
  animators_ = nullptr;
}

// An error ends the pass, so the animators after the failing one do not run in this frame.
ErrorType SceneNode::Animate() {
  if (animators_ == nullptr) return kErrNone;
  uint32_t i = 0;
  while (i < animators_->Count()) {
    Animator* animator = (*animators_)[i];
    ErrorType error_ck = animator->Animate(this);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // With A, B, C in the list and B finished at i = 1, removal puts C at 1, so i must stay.
    // Advancing would skip C. A finished animator that repeats is kept.
    if (animator->IsFinished() && !animator->IsRepeating()) {
      RemoveAnimatorAt(i);  // the walk goes on with the next one
    } else {
      ++i;
    }
  }
  return kErrNone;
}

// A repeating animator that reports itself finished does not count as running, although Animate
// keeps it.
bool SceneNode::HasRunningAnimators() const {
  if (animators_ == nullptr) return false;
  for (uint32_t i = 0; i < animators_->Count(); ++i) {
    if (!(*animators_)[i]->IsFinished()) return true;
  }
  return false;
}

ErrorType SceneNode::SetRenderState(const renderer::RenderState& state) {
  // The block is allocated once and then overwritten, so a pointer from GetRenderState stays valid
  // across later calls and shows the new values.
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

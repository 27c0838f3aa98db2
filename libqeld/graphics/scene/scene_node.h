// SceneNode: one node of a drawn tree. A node has a type, a column-major 4x4
// transformation, an optional render state and an ordered list of children
// it owns. Layers update and render their trees once per frame on the GL
// thread; the rendering engine reads the node's fields when it loads or
// renders it. VisualSceneNode<float> carries a geometry instance and a
// texture; light and fog nodes set the engine's light and fog.
//
// Ownership: a node owns its children (deleted with it) but never unloads GPU
// data when destroyed: owners call Unload first while the GL context is
// valid. Threads: no lock; trees change and render on the GL thread only.
#ifndef LIBQELD_GRAPHICS_SCENE_SCENE_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_SCENE_NODE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/math/matrix4d.h"
#include "support/libcollection/dyn_array.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace graphics {
namespace scene {

class Animator;
class CameraSceneNode;

enum SceneNodeType : uint32_t {
  kSceneNodeTypeRendering = 0,
  kSceneNodeTypeVisual = 1,
  kSceneNodeTypeLight = 2,
  kSceneNodeTypeCamera = 4,
  kSceneNodeTypeFog = 5,
};

class SceneNode : public libcommon::base::Base<> {
 public:
  static constexpr uint8_t kFlagVisible = 1;
  static constexpr uint8_t kFlagConstructed = 4;

  explicit SceneNode(uint32_t type);
  virtual ~SceneNode();
  SceneNode(const SceneNode&) = delete;
  SceneNode& operator=(const SceneNode&) = delete;

  // Engine LoadNode (child), then AddChild on success; a child that failed
  // to load is not attached (kErrNoMemory) and stays the caller's.
  virtual ErrorType Load(SceneNode* child);
  // Unloads this node's GPU data and that of its whole subtree, then deletes
  // the children. Kinds with content of their own answer its first error.
  virtual ErrorType Unload();
  virtual ErrorType UnloadAndLoad(SceneNode* child);
  // Called by the engine after a successful load.
  virtual void OnLoaded() {}
  virtual void OnReserved() {}
  // Recomputes transformations (parent first), then each child, then the
  // visibility; stops at the first error.
  virtual ErrorType Update(CameraSceneNode* camera, SceneNode* parent);
  // Draws this node and then its visible children; nothing for an invisible
  // node.
  virtual ErrorType Render();
  virtual void UpdateVisibility(CameraSceneNode* camera);
  virtual void UpdateTransformation(CameraSceneNode* camera, SceneNode* parent);

  ErrorType Construct() { return kErrNone; }
  ErrorType AddChild(SceneNode* child);
  // Appends an animator; the node takes its own reference.
  ErrorType AddAnimator(Animator* animator);
  // kErrArgument for null, kErrNotFound when not attached.
  ErrorType RemoveAnimator(Animator* animator);
  void RemoveAllAnimators();
  // Runs every animator once; finished ones are dropped.
  ErrorType Animate();
  bool HasRunningAnimators() const;
  ErrorType SetRenderState(const renderer::RenderState& state);

  uint32_t GetType() const { return type_; }
  const renderer::RenderState* GetRenderState() const { return render_state_; }
  const math::Matrix4D& GetTransformation() const { return transformation_; }
  void SetTransformation(const math::Matrix4D& transformation) { transformation_ = transformation; }
  bool IsVisible() const { return (flags_ & kFlagVisible) != 0; }
  void SetVisible(bool visible) {
    flags_ = static_cast<uint8_t>(visible ? (flags_ | kFlagVisible) : (flags_ & ~kFlagVisible));
  }
  uint32_t GetChildCount() const { return children_ != nullptr ? children_->Count() : 0; }
  SceneNode* GetChild(uint32_t index) const { return (*children_)[index]; }

 private:
  // Unloads and deletes the children, depth first.
  void UnloadChildren();
  void RemoveAnimatorAt(uint32_t index);

  uint32_t type_;
  uint32_t user_word_ = 0;
  uint8_t flags_ = kFlagVisible | kFlagConstructed;
  libcollection::DynArray<SceneNode*>* children_ = nullptr;
  class AnimatorList;
  AnimatorList* animators_ = nullptr;
  renderer::RenderState* render_state_ = nullptr;
  math::Matrix4D transformation_;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_SCENE_NODE_H_

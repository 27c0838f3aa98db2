/*
 * Starts colour and scale animations on a drawable node's geometry and measures the boxes held by
 * a node's subtree. The colour and fade methods differ in start colour, easing and repetition, and
 * share one helper that puts the start colour on the geometry and adds the animator to the node.
 * The geometry has to be set first: without it these methods report and return kErrInvalidContext.
 * The bounds part walks the tree recursively and merges what it finds into one box.
 */
#include "libqeld/graphics/scene/visual_scene_node.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/animator.h"
#include "libqeld/graphics/scene/texture.h"

namespace libqeld {
namespace graphics {
namespace scene {

namespace {

// Transparent black for premultiplied blending (1, 5), else transparent white.
Color FadeStart(const renderer::RenderState& state) {
  // The fades end at opaque white. With premultiplied blending the colour has to grow together
  // with alpha, so from black the halfway value is about {127, 127, 127, 127}. Otherwise white
  // stays constant and just alpha moves.
  if (state.blend_source == 1 && state.blend_destination == 5) return {0, 0, 0, 0};
  return {255, 255, 255, 0};
}

}  // namespace

namespace {

// Makes a colour animator, sets the geometry to its start colour and hands
// it to the node.
ErrorType AttachColor(VisualSceneNode<float>* node, const Color& start, const Color& end, float duration,
                      Easing easing, bool repeat) {
  if (node->GetGeometryInstance() == nullptr) return kErrInvalidContext;
  ColorAnimator* animator = new ColorAnimator();
  if (animator == nullptr) return kErrNoMemory;
  ErrorType my_only_rv = animator->Set(start, end, duration, easing, repeat);
  if (my_only_rv == kErrNone) {
    // Applied at once, so the geometry does not keep its old colour until the animator first runs.
    // If AddAnimator then fails, the start colour stays.
    node->GetGeometryInstance()->SetColor(start);
    my_only_rv = node->AddAnimator(animator);
  }
  // Gives up the reference from new on success and failure alike.
  animator->Release();
  return my_only_rv;
}

}  // namespace

VisualSceneNode<float>::~VisualSceneNode() {
  if (geometry_ != nullptr) geometry_->Release();
  if (owns_texture_ && texture_ != nullptr) texture_->Release();
}

ErrorType VisualSceneNode<float>::AddColorAnimator(const Color& start, const Color& end, float duration,
                                                   bool repeat) {
  ErrorType my_only_rv = AttachColor(this, start, end, duration, easing::QuadraticInOut, repeat);
  if (my_only_rv != kErrNone) QELD_ERROR_LINE(my_only_rv);
  return my_only_rv;
}

ErrorType VisualSceneNode<float>::AddFadeInAnimator(const renderer::RenderState& state, float duration) {
  ErrorType my_only_rv =
      AttachColor(this, FadeStart(state), {255, 255, 255, 255}, duration, easing::Linear, false);
  if (my_only_rv != kErrNone) QELD_ERROR_LINE(my_only_rv);
  return my_only_rv;
}

ErrorType VisualSceneNode<float>::AddColorFadeInAnimator(const Color& color, float duration) {
  // Same colour with alpha 0, so the fade changes alpha alone: {10, 20, 30, 200} starts from {10,
  // 20, 30, 0}.
  const Color start = {color.red, color.green, color.blue, 0};
  ErrorType my_only_rv = AttachColor(this, start, color, duration, easing::QuadraticOut, false);
  if (my_only_rv != kErrNone) QELD_ERROR_LINE(my_only_rv);
  return my_only_rv;
}

ErrorType VisualSceneNode<float>::AddFadeInOutAnimator(const renderer::RenderState& state, float duration) {
  ErrorType my_only_rv =
      AttachColor(this, FadeStart(state), {255, 255, 255, 255}, duration, easing::QuadraticInOut, true);
  if (my_only_rv != kErrNone) QELD_ERROR_LINE(my_only_rv);
  return my_only_rv;
}

ErrorType VisualSceneNode<float>::AddScaleAnimator(const math::Vector3D<float>& start,
                                                   const math::Vector3D<float>& end, float duration, bool repeat) {
  ErrorType my_only_rv = kErrNone;
  if (geometry_ == nullptr) {
    my_only_rv = kErrInvalidContext;
  } else {
    ScaleAnimator* animator = new ScaleAnimator();
    if (animator == nullptr) {
      my_only_rv = kErrNoMemory;
    } else {
      // The start scale is handed to the animator but, unlike a start colour, not applied to the
      // geometry here.
      my_only_rv = animator->Set(start, end, duration, easing::CubicOut, repeat);
      if (my_only_rv == kErrNone) my_only_rv = AddAnimator(animator);
      animator->Release();
    }
  }
  if (my_only_rv != kErrNone) QELD_ERROR_LINE(my_only_rv);
  return my_only_rv;
}

namespace {

void TakeBounds(const math::Aabb3D<float>& part, bool* found, math::Aabb3D<float>* box) {
  if (!part.HasVolume()) return;
  // The first part replaces the box, so whatever the caller left in it does not widen the result.
  if (*found) {
    box->Extend(part);
  } else {
    *box = part;
    *found = true;
  }
}

// Merges both the geometry's stored box and its vertex buffer's box, then descends into the
// children. The type test is what makes the downcast valid.
void CollectContentBounds(const SceneNode& node, bool* found, math::Aabb3D<float>* box) {
  if (node.GetType() == kSceneNodeTypeVisual) {
    const GeometryInstance<float>* geometry = static_cast<const VisualSceneNode<float>&>(node).GetGeometryInstance();
    if (geometry != nullptr) {
      TakeBounds(geometry->GetBoundingBox(), found, box);
      if (geometry->GetVertexBuffer() != nullptr) TakeBounds(geometry->GetVertexBuffer()->GetBoundingBox(), found, box);
    }
  }
  for (uint32_t i = 0; i < node.GetChildCount(); ++i) CollectContentBounds(*node.GetChild(i), found, box);
}

}  // namespace

bool GetContentBounds(const SceneNode& node, math::Aabb3D<float>* box) {
  bool found = false;
  CollectContentBounds(node, &found, box);
  return found;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

// VisualSceneNode<float>: the drawable node (type 1): a geometry instance
// (one reference held), an optional texture and an optional material (both
// plain pointers the node does not own). The engine's load uploads the
// geometry; the loaded hook drops its main-memory copies.
#ifndef LIBQELD_GRAPHICS_SCENE_VISUAL_SCENE_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_VISUAL_SCENE_NODE_H_

#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/scene_node.h"
#include "libqeld/math/aabb3d.h"
#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace graphics {
namespace scene {

template <class T>
class Material;
class Texture;

template <class T>
class VisualSceneNode;

template <>
class VisualSceneNode<float> : public SceneNode {
 public:
  VisualSceneNode() : SceneNode(kSceneNodeTypeVisual) {}
  ~VisualSceneNode() override;

  void OnLoaded() override {
    if (geometry_ != nullptr) geometry_->ReleaseData();
  }

  GeometryInstance<float>* GetGeometryInstance() const { return geometry_; }
  // Takes over the caller's reference.
  void SetGeometryInstance(GeometryInstance<float>* geometry) { geometry_ = geometry; }
  Material<float>* GetMaterial() const { return material_; }
  void SetMaterial(Material<float>* material) { material_ = material; }
  Texture* GetTexture() const { return texture_; }
  void SetTexture(Texture* texture) { texture_ = texture; }
  // The node holds a reference to its texture and gives it back when it is
  // deleted (textures it made itself, such as a model's).
  void SetOwnsTexture(bool owns) { owns_texture_ = owns; }

  // Animations of the geometry: each needs a geometry instance
  // (kErrInvalidContext), sets its colour to the start colour and attaches a
  // new animator. Durations in seconds.
  ErrorType AddColorAnimator(const Color& start, const Color& end, float duration, bool repeat);
  // From transparent (black when `state` blends premultiplied, 1 and 5;
  // else white) to opaque white, linear, once.
  ErrorType AddFadeInAnimator(const renderer::RenderState& state, float duration);
  ErrorType AddColorFadeInAnimator(const Color& color, float duration);
  ErrorType AddFadeInOutAnimator(const renderer::RenderState& state, float duration);
  ErrorType AddScaleAnimator(const math::Vector3D<float>& start, const math::Vector3D<float>& end, float duration,
                             bool repeat);

 private:
  GeometryInstance<float>* geometry_ = nullptr;
  Material<float>* material_ = nullptr;
  Texture* texture_ = nullptr;
  bool owns_texture_ = false;
};

// The box of the positions that `node` and its subtree still hold in main
// memory (the vertices of visual nodes; a geometry's own stored box once its
// vertices are gone), in the node's own coordinates; false, `*box`
// untouched, when they hold none. Loading a node drops its vertices: ask
// before the load.
bool GetContentBounds(const SceneNode& node, math::Aabb3D<float>* box);

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_VISUAL_SCENE_NODE_H_

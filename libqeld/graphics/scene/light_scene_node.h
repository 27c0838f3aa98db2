// Light and fog nodes: scene nodes that, when the rendering engine renders
// them, set its current light (until the next BeginRendering) or fog (until
// the next fog node) for the lit or fogged draws that follow.
#ifndef LIBQELD_GRAPHICS_SCENE_LIGHT_SCENE_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_LIGHT_SCENE_NODE_H_

#include "libqeld/graphics/color.h"
#include "libqeld/graphics/scene/scene_node.h"
#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace graphics {
namespace scene {

enum LightType : uint32_t { kLightTypePoint = 0, kLightTypeDirectional = 1, kLightTypeSpot = 2 };

class LightSceneNode : public SceneNode {
 public:
  // The three colours of a light, in this order.
  struct Colors {
    Color ambient;
    Color diffuse;
    Color specular;
  };

  explicit LightSceneNode(uint32_t light_type) : SceneNode(kSceneNodeTypeLight), light_type_(light_type) {}

  // Factories; null (after the assertion "out-of-memory") when refused.
  static LightSceneNode* CreatePointLight(const math::Vector3D<float>& position, const Colors& colors);
  static LightSceneNode* CreateSpotLight(const math::Vector3D<float>& position,
                                         const math::Vector3D<float>& spot_direction, float spot_cutoff,
                                         const Colors& colors);
  static LightSceneNode* CreateDirectionalLight(const math::Vector3D<float>& direction, const Colors& colors);

  uint32_t GetLightType() const { return light_type_; }
  const math::Vector3D<float>& GetPosition() const { return position_; }
  const math::Vector3D<float>& GetSpotDirection() const { return spot_direction_; }
  float GetSpotCutoff() const { return spot_cutoff_; }
  const Color& GetAmbient() const { return ambient_; }
  const Color& GetDiffuse() const { return diffuse_; }
  const Color& GetSpecular() const { return specular_; }

 private:
  uint32_t light_type_;
  math::Vector3D<float> position_;
  math::Vector3D<float> spot_direction_;
  float spot_cutoff_ = 0;
  Color ambient_ = {0, 0, 0, 255};
  Color diffuse_ = {255, 255, 255, 255};
  Color specular_ = {255, 255, 255, 255};
};

class FogSceneNode : public SceneNode {
 public:
  static constexpr uint32_t kModeLinear = 0;

  explicit FogSceneNode(uint32_t mode) : SceneNode(kSceneNodeTypeFog), mode_(mode) {}

  // Opaque black until the owner sets it.
  const Color& GetColor() const { return color_; }
  void SetColor(const Color& color) { color_ = color; }
  float GetStart() const { return start_; }
  void SetStart(float start) { start_ = start; }
  float GetEnd() const { return end_; }
  void SetEnd(float end) { end_ = end; }
  uint32_t GetMode() const { return mode_; }
  float GetDensity() const { return density_; }

 private:
  Color color_ = {0, 0, 0, 255};
  float start_ = 1.0f;
  float end_ = 10.0f;
  uint32_t mode_;
  float density_ = 0.35f;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_LIGHT_SCENE_NODE_H_

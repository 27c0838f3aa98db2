/*
 * Builds light nodes of three kinds from one base: the spot and directional factories start from a
 * point light and then overwrite its type and whatever else differs. Each returns a new node as a
 * raw pointer, which the caller has to delete.
 */
#include "libqeld/graphics/scene/light_scene_node.h"

#include "libqeld/debug/assertion.h"

namespace libqeld {
namespace graphics {
namespace scene {

namespace {
LightSceneNode* Make(uint32_t type) {
  LightSceneNode* light = new LightSceneNode(type);
  QELD_ASSERT(light != nullptr, "out-of-memory");
  return light;
}
}  // namespace

LightSceneNode* LightSceneNode::CreatePointLight(const math::Vector3D<float>& position, const Colors& colors) {
  LightSceneNode* light = Make(kLightTypePoint);
  if (light == nullptr) return nullptr;
  light->position_ = position;
  light->ambient_ = colors.ambient;
  light->diffuse_ = colors.diffuse;
  light->specular_ = colors.specular;
  return light;
}

LightSceneNode* LightSceneNode::CreateSpotLight(const math::Vector3D<float>& position,
                                                const math::Vector3D<float>& spot_direction, float spot_cutoff,
                                                const Colors& colors) {
  LightSceneNode* light = CreatePointLight(position, colors);
  if (light == nullptr) return nullptr;
  // Position and colours are already in place; a point light keeps the cutoff at its default of 0.
  light->light_type_ = kLightTypeSpot;
  light->spot_direction_ = spot_direction;
  light->spot_cutoff_ = spot_cutoff;
  return light;
}

LightSceneNode* LightSceneNode::CreateDirectionalLight(const math::Vector3D<float>& direction,
                                                       const Colors& colors) {
  // The direction travels in the position slot, so for a directional light GetPosition returns the
  // direction, and spot_direction_ is not set from it.
  LightSceneNode* light = CreatePointLight(direction, colors);
  if (light == nullptr) return nullptr;
  light->light_type_ = kLightTypeDirectional;
  return light;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

/*
 * Places a node relative to the camera, and shows a culled node only while its box is seen or no
 * camera is given.
 */
#include "libqeld/graphics/scene/rtc_rendering_node.h"

#include "libqeld/graphics/scene/camera_scene_node.h"

namespace libqeld {
namespace graphics {
namespace scene {

void RTCRenderingNode::UpdateTransformation(CameraSceneNode* camera, SceneNode* parent) {
  if (camera == nullptr) {
    SceneNode::UpdateTransformation(camera, parent);
    return;
  }
  const CameraSceneNode::Context& c = camera->GetContext();
  // The subtraction comes before the narrowing: with x_ 1000000000 and the camera at 1000000000.5
  // the offset is -0.5, while floats of that size are 64 apart.
  const math::Vector3D<float> offset(-static_cast<float>(c.x - x_), -static_cast<float>(c.y - y_), -0.0f);
  math::Matrix4D translation;
  translation.Translation(offset);
  if (parent != nullptr) {
    SetTransformation(parent->GetTransformation() * translation);
  } else {
    SetTransformation(translation);
  }
}

void CulledRTCRenderingNode::UpdateVisibility(CameraSceneNode* camera) {
  SetVisible(camera == nullptr || camera->IsVisible(box_));
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

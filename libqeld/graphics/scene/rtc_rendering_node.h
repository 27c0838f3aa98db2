// RTCRenderingNode: a node whose subtree is stored relative to an origin in
// map units, so that geometry keeps full float precision far from the map's
// origin; every update places it relative to the camera from doubles.
// CulledRTCRenderingNode adds a ground box in map units and is visible only
// while the camera sees that box.
//
// GL thread only, like every scene node.
#ifndef LIBQELD_GRAPHICS_SCENE_RTC_RENDERING_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_RTC_RENDERING_NODE_H_

#include <cstdint>

#include "libqeld/graphics/scene/scene_node.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace graphics {
namespace scene {

class RTCRenderingNode : public SceneNode {
 public:
  RTCRenderingNode(int32_t x, int32_t y, int32_t z) : SceneNode(kSceneNodeTypeRendering), x_(x), y_(y), z_(z) {}
  ~RTCRenderingNode() override = default;

  // Translation by minus the camera's offset from the origin (z not used),
  // after the parent's transformation.
  void UpdateTransformation(CameraSceneNode* camera, SceneNode* parent) override;

  int32_t GetOriginX() const { return x_; }
  int32_t GetOriginY() const { return y_; }
  int32_t GetOriginZ() const { return z_; }
  uint32_t GetRtcWord() const { return rtc_; }

 private:
  uint32_t rtc_ = 1;
  int32_t x_;
  int32_t y_;
  int32_t z_;
};

class CulledRTCRenderingNode : public RTCRenderingNode {
 public:
  CulledRTCRenderingNode(int32_t x, int32_t y, int32_t z) : RTCRenderingNode(x, y, z) {}
  CulledRTCRenderingNode(int32_t x, int32_t y, int32_t z, const math::Aabb2D<int32_t>& box)
      : RTCRenderingNode(x, y, z), box_(box) {}
  ~CulledRTCRenderingNode() override = default;

  // Visible while the camera sees the box.
  void UpdateVisibility(CameraSceneNode* camera) override;
  const math::Aabb2D<int32_t>& GetBox() const { return box_; }

 private:
  math::Aabb2D<int32_t> box_;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_RTC_RENDERING_NODE_H_

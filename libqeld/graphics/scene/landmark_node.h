// LandmarkNode: the visual node of a 3-D landmark, carrying its identity,
// its map position and the box that answers its culling queries. It hangs
// at its parent's place whatever the camera does.
//
// GL thread only, like every scene node.
#ifndef LIBQELD_GRAPHICS_SCENE_LANDMARK_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_LANDMARK_NODE_H_

#include <cstdint>

#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/math/obb2d.h"

namespace libqeld {
namespace graphics {
namespace scene {

class LandmarkNode : public VisualSceneNode<float>, public math::CullingInterface2D<int32_t> {
 public:
  struct Identifier {
    uint16_t first;
    uint32_t second;
    uint16_t third;
  };

  LandmarkNode(const math::Point2D<int32_t>& position, const math::Aabb2D<int32_t>& box, const Identifier& id)
      : position_(position), box_(box), id_(id) {}
  ~LandmarkNode() override = default;

  // Takes the parent's transformation; the camera plays no part.
  void UpdateTransformation(CameraSceneNode* /*camera*/, SceneNode* parent) override {
    SceneNode::UpdateTransformation(nullptr, parent);
  }

  bool Intersects(const math::Aabb2D<int32_t>& box) const override { return box_.Intersects(box); }
  bool Contains(int32_t x, int32_t y) const override { return box_.Contains(x, y); }
  void GetBounds(math::Aabb2D<int32_t>* out) const override { *out = box_; }

  const Identifier& GetIdentifier() const { return id_; }
  const math::Point2D<int32_t>& GetPosition() const { return position_; }

 private:
  math::Point2D<int32_t> position_;
  math::Aabb2D<int32_t> box_;
  Identifier id_;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_LANDMARK_NODE_H_

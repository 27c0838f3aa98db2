// SkydomeNode: a visual node holding a generated dome mesh: the sky (a
// flattened dome coloured with a horizon band), a cloud layer that fades out
// towards the horizon's last stacks, or a plain textured dome for a star
// field. The world view's layer creates, loads and owns it.
//
// Mesh: S slices around the vertical axis, T stacks from the zenith down by
// steps of (pi/2 x arc) / T; (S + 1)(T + 1) vertices (slice j, stack i at
// index j (T + 1) + i) and S (6T - 3) 16-bit indices of indexed triangles.
//
// Threads: built on any thread; loaded and drawn on the GL thread.
#ifndef LIBQELD_GRAPHICS_SCENE_SKYDOME_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_SKYDOME_NODE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/scene/visual_scene_node.h"

namespace libqeld {
namespace graphics {
namespace scene {

class SkydomeNode : public VisualSceneNode<float> {
 public:
  // The stacks of the sky's colour band: the mixed stack, then two of the
  // band colour.
  static constexpr uint32_t kBandStack = 14;
  static constexpr float kBandMix = 0.35f;
  // 16-bit indices reach this many vertices.
  static constexpr uint64_t kMaxVertices = 65536;

  SkydomeNode() = default;
  ~SkydomeNode() override = default;

  // Each factory makes the node in `*node` (null on failure, the half-built
  // node deleted): kErrArgument for no slices or no stacks, kErrOverflow for
  // more vertices than 16-bit indices reach, kErrNoMemory, or the geometry's
  // error.
  // The sky: a dome of half height in colour `top`, with the band stacks.
  static ErrorType Create(SkydomeNode** node, uint32_t vertex_type, float radius, const Color& top,
                          const Color& band, uint32_t slices, uint32_t stacks, float arc);
  // Clouds: white, opaque down to stack 14, then fading to transparent at
  // the last stack.
  static ErrorType CreateForClouds(SkydomeNode** node, uint32_t vertex_type, float radius, uint32_t slices,
                                   uint32_t stacks, float arc);
  // Positions and texture coordinates only.
  static ErrorType CreateForStarfield(SkydomeNode** node, uint32_t vertex_type, float radius, uint32_t slices,
                                      uint32_t stacks, float arc);

  // The parent's transformation scaled by the camera's altitude on every
  // axis, so the dome always surrounds the viewer.
  void UpdateTransformation(CameraSceneNode* camera, SceneNode* parent) override;

 private:
  enum Kind { kSky, kClouds, kStarfield };
  static ErrorType Build(SkydomeNode** node, Kind kind, uint32_t vertex_type, float radius, const Color& top,
                         const Color& band, uint32_t slices, uint32_t stacks, float arc);
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_SKYDOME_NODE_H_

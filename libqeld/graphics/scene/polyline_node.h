// Polyline nodes: visual nodes of map lines that tell their layer when the
// width the line was tessellated for no longer matches what its style wants
// at the current zoom. BasePolylineNode holds the built width, the allowed
// relative deviation and the verdict; PolylineNode<T> asks a style record
// of type T through one of its member functions.
//
// GL thread only, like every scene node.
#ifndef LIBQELD_GRAPHICS_SCENE_POLYLINE_NODE_H_
#define LIBQELD_GRAPHICS_SCENE_POLYLINE_NODE_H_

#include <cstdint>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"

namespace libqeld {
namespace graphics {
namespace scene {

class BasePolylineNode : public VisualSceneNode<float> {
 public:
  explicit BasePolylineNode(float tolerance) : tolerance_(tolerance) {}
  ~BasePolylineNode() override = default;

  float GetBuiltWidth() const { return built_width_; }
  void SetBuiltWidth(float width) { built_width_ = width; }
  float GetTolerance() const { return tolerance_; }
  bool IsWidthValid() const { return width_valid_; }

 protected:
  // The width as drawn at the camera's altitude against `wanted`, within
  // the tolerance (bounds included).
  void Judge(const CameraSceneNode& camera, float wanted) {
    const CameraSceneNode::Context& c = camera.GetContext();
    const float apparent = built_width_ * c.scale[0] * c.scale[1] / static_cast<float>(c.z);
    width_valid_ = apparent >= wanted - wanted * tolerance_ && apparent <= wanted + wanted * tolerance_;
  }

 private:
  float built_width_ = 0;
  float tolerance_;
  bool width_valid_ = false;
};

template <class T>
class PolylineNode : public BasePolylineNode {
 public:
  // The wanted width for (argument, camera).
  using WidthFunction = float (T::*)(int32_t argument, const CameraSceneNode* camera) const;

  PolylineNode(const T* style, WidthFunction width_function, int32_t width_argument, float tolerance)
      : BasePolylineNode(tolerance), style_(style), width_function_(width_function), width_argument_(width_argument) {}
  ~PolylineNode() override = default;

  // The base update, then the width verdict; kErrNotInitialized without a
  // style or width function.
  ErrorType Update(CameraSceneNode* camera, SceneNode* parent) override {
    ErrorType error_ck = VisualSceneNode<float>::Update(camera, parent);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (style_ == nullptr || width_function_ == nullptr) return kErrNotInitialized;
    if (camera == nullptr) return kErrArgument;
    Judge(*camera, (style_->*width_function_)(width_argument_, camera));
    return kErrNone;
  }

 private:
  const T* style_;
  WidthFunction width_function_;
  int32_t width_argument_;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_POLYLINE_NODE_H_

// Locator: the vehicle position on the map: one of four 3-D marker shapes
// (arrow or disc, each in colour or grey), a horizontal-accuracy circle under
// it, a compass model and a point light for the models. The navigation layer
// creates it, feeds it position, heading, accuracy and marker type, loads its
// graphics from the "locator" model product after every graphics start, and
// updates and renders it every frame.
//
// The marker and the compass keep a constant size on screen (scaled by the
// camera altitude over its general scale); the circle's radius is the
// accuracy in map units; the light follows the camera heading. Four
// auxiliary cameras turn the camera-relative offsets and headings into the
// models' transformations.
//
// Owned by its layer; used on the GL thread only. No lock.
#ifndef LIBQELD_GRAPHICS_SCENE_LOCATOR_H_
#define LIBQELD_GRAPHICS_SCENE_LOCATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace models {
class File;
}  // namespace models
}  // namespace map

namespace graphics {
namespace scene {

class CameraSceneNode;
class LightSceneNode;
class SceneNode;
template <class T>
class VisualSceneNode;

class Locator : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kShapeCount = 4;
  static constexpr float kModelScale = 0.55f;
  // A negative accuracy stands for this many metres.
  static constexpr float kUnknownAccuracyMetres = 1000.0f;

  Locator();
  ~Locator();
  Locator(const Locator&) = delete;
  Locator& operator=(const Locator&) = delete;

  // Sets the render states and makes the four auxiliary cameras
  // (kErrNoMemory or the camera's error); type 2.
  ErrorType Construct();
  // Releases what is loaded, then loads the circle, the four shapes and the
  // compass from `models` and the light, each into the engine. On the first
  // failure everything loaded so far is released and the error returned
  // (kErrNoMemory when the engine refuses a node).
  ErrorType LoadGraphics(map::models::File* models);
  // Unloads and deletes every model and the light.
  void ReleaseGraphics();

  void SetPosition(double x, double y, double z);
  // kErrUnknownOperation above 3 (the type stays).
  ErrorType SetType(uint32_t type);
  // [0, 1) hides the circle; a negative value counts as 1000 m; otherwise the
  // circle shows the accuracy radius at the marker's latitude.
  void SetHorizontalAccuracy(float metres);

  ErrorType Update(CameraSceneNode* camera, float heading);
  // The circle first (no depth test), then the light, the shape and the
  // compass.
  ErrorType Render(CameraSceneNode* camera);

  uint32_t GetType() const { return type_; }
  VisualSceneNode<float>* GetShape(uint32_t type) const { return type < kShapeCount ? shapes_[type] : nullptr; }
  VisualSceneNode<float>* GetAccuracyCircle() const { return circle_; }
  VisualSceneNode<float>* GetCompass() const { return compass_; }
  LightSceneNode* GetLight() const { return light_; }
  float GetAccuracyScale() const { return accuracy_scale_; }
  float GetBaseHalfWidth() const { return base_half_width_; }

 private:
  renderer::RenderState marker_state_;
  VisualSceneNode<float>* shapes_[kShapeCount];
  CameraSceneNode* marker_frame_;
  double position_[3];
  uint32_t type_;
  renderer::RenderState accuracy_state_;
  VisualSceneNode<float>* circle_;
  CameraSceneNode* accuracy_frame_;
  float accuracy_scale_;
  float base_half_width_;
  VisualSceneNode<float>* compass_;
  CameraSceneNode* compass_frame_;
  LightSceneNode* light_;
  CameraSceneNode* light_frame_;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_LOCATOR_H_

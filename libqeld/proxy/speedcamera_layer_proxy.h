// SpeedCameraLayerProxy: one icon for every speed camera of the view's
// "speedcamera" products, the texture resource "safety_camera_map" standing
// centred on the camera with its bottom edge on it. No categories, classes,
// highlight or picking; camera icons never give way to other labels, and
// two cameras at one place both get theirs.
//
// A pass (when the camera moved or something asked for one) walks the
// camera leaves of the view and adds an icon for each camera in the view
// that has none yet (identifiers as map::MakePoiId: index in the leaf, leaf
// id, product id). Every frame the icons are re-projected; one that left
// the view is destroyed at once and comes back with a later pass. Removing
// any product takes every icon.
//
// Owned by the SpeedCameraLayer API object. GL thread: passes run in
// Update, between frames.
#ifndef LIBQELD_PROXY_SPEEDCAMERA_LAYER_PROXY_H_
#define LIBQELD_PROXY_SPEEDCAMERA_LAYER_PROXY_H_

#include <cstdint>
#include <set>
#include <vector>

#include "libqeld/geometry/label_grid.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/speedcameras/iterator.h"
#include "libqeld/math/obb2d.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/layer_pass.h"

namespace libqeld {
namespace proxy {

class SpeedCameraLayerProxy : public BaseLayerProxy {
 public:
  static constexpr float kFadeInSeconds = 1.0f;

  struct Icon {
    map::speedcameras::SpeedCamera camera;
    uint64_t id = 0;
    math::Obb2D<float> box;
    float anchor_x = 0;
    graphics::scene::VisualSceneNode<float>* node = nullptr;
    bool visible = false;
  };

  SpeedCameraLayerProxy() = default;
  ~SpeedCameraLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  ErrorType UpdateLayerTransformations() override;
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  const std::vector<Icon*>& GetIcons() const { return icons_; }
  void MarkNeedsUpdate() { schedule_.MarkNeedsUpdate(); }

 private:
  ErrorType RunPass();
  ErrorType LoadNode(const map::speedcameras::QuadtreeNode& leaf, const graphics::scene::CameraSceneNode& camera);
  Icon* CreateIcon(const map::speedcameras::SpeedCamera& camera, uint64_t id);
  void DestroyIcon(Icon* icon);
  void UnloadAllSpeedCameras();

  graphics::renderer::RenderState icon_state_;
  graphics::scene::CameraSceneNode* screen_camera_ = nullptr;
  std::vector<Icon*> icons_;
  std::set<uint64_t> loaded_;
  std::vector<map::speedcameras::File*> files_;
  PassSchedule schedule_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_SPEEDCAMERA_LAYER_PROXY_H_

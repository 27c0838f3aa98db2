// SpeedCameraLayerProxy: one icon for every speed camera of the view's
// "speedcamera" products, the texture resource "safety_camera_map" standing
// centred on the camera with its bottom edge on it. No categories, classes,
// highlight or picking; camera icons never give way to other labels, and
// two cameras at one place both get theirs.
//
// A pass is prepared on the GL thread while no pass runs: the camera leaves
// within the shortened view distance get their nodes, and the pass takes
// copies of them and of the identifiers shown. It runs on the map view's
// task thread (none while the camera flies) and builds an icon for each
// camera in the view that has none yet (identifiers as map::MakePoiId:
// index in the leaf, leaf id, product id), in main memory; each icon goes
// to the GL thread in a task of its own, which loads and attaches it (or
// drops it once graphics were released). Every frame the icons are
// re-projected; one that left the view is destroyed at once and comes back
// with a later pass. Removing any product takes every icon.
//
// Owned by the SpeedCameraLayer API object. GL thread for everything but
// the pass.
#ifndef LIBQELD_PROXY_SPEEDCAMERA_LAYER_PROXY_H_
#define LIBQELD_PROXY_SPEEDCAMERA_LAYER_PROXY_H_

#include <cstdint>
#include <set>
#include <vector>

#include "libqeld/geometry/label_grid.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/speedcameras/iterator.h"
#include "libqeld/math/obb2d.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"

namespace libqeld {
namespace proxy {

class SpeedCameraLayerProxy
    : public LeafContentLayerProxy<map::speedcameras::QuadtreeNode,
                                   graphics::scene::QtObjectRenderingNode<map::speedcameras::QuadtreeNode>> {
 public:
  using Node = graphics::scene::QtObjectRenderingNode<map::speedcameras::QuadtreeNode>;
  static constexpr float kFadeInSeconds = 1.0f;
  // The label classes a pass copies into its working grid: points of
  // interest and street names.
  static constexpr uint16_t kOverlapMask = 0x0011;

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
  // Every frame: the icons placed in the shortened view.
  ErrorType UpdateLayerTransformations() override;
  // The pass's leaves and copies, then its task.
  ErrorType UpdateBackgroundTasks() override;
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  const std::vector<Icon*>& GetIcons() const { return icons_; }
  void MarkNeedsUpdate() { RequestPass(); }

 private:
  // The pass (task thread): true when every leaf was read.
  bool LoadPass();
  ErrorType LoadNode(const map::speedcameras::QuadtreeNode& leaf, const graphics::scene::CameraSceneNode& camera);
  Icon* CreateIcon(const map::speedcameras::SpeedCamera& camera, uint64_t id);
  // GL thread: an icon the pass built, loaded and shown or dropped.
  void AddNode(Icon* icon);
  // Out of the shown set and the rendering engine, then dropped.
  void DestroyIcon(Icon* icon);
  // Freed: its node, its reference to the texture, the icon.
  void DropIcon(Icon* icon);
  void UnloadAllSpeedCameras();

  graphics::renderer::RenderState icon_state_;
  graphics::scene::CameraSceneNode* screen_camera_ = nullptr;
  // The shortened view the frame places the icons in.
  graphics::scene::CameraSceneNode* view_camera_ = nullptr;
  std::vector<Icon*> icons_;
  std::set<uint64_t> loaded_;
  std::vector<map::speedcameras::File*> files_;
  // The pass's own copies, written on the GL thread while no pass runs.
  std::vector<map::speedcameras::QuadtreeNode> pass_leaves_;
  std::set<uint64_t> pass_loaded_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_SPEEDCAMERA_LAYER_PROXY_H_

// NavigationLayerProxy: the vehicle position on a map view: the position
// marker with its accuracy circle (a Locator, whose shapes come from the
// "locator" product) and, while the compass is used, a wedge around the
// marker showing the compass accuracy.
//
// The navigation layer API object forwards positions, accuracies, headings
// and route-following changes to the operations below. The marker's look
// (locator type) follows two flags: following a route and GPS signal lost
// (1 both, 0 following only, 3 lost only, 2 neither); SetLocatorType sets
// it directly until either flag is set again.
//
// All work is on the GL thread in Update and Render; no background pass.
// Load and Unload (the locator product) come on the thread running the map
// view's product tasks, which is the GL thread while graphics are live.
// Owned by its layer API object.
#ifndef LIBQELD_PROXY_NAVIGATION_LAYER_PROXY_H_
#define LIBQELD_PROXY_NAVIGATION_LAYER_PROXY_H_

#include <cstdint>

#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/locator.h"
#include "libqeld/graphics/scene/scene_node.h"
#include "libqeld/proxy/base_layer_proxy.h"

namespace libqeld {
namespace map {
namespace models {
class File;
}  // namespace models
}  // namespace map

namespace proxy {

class NavigationLayerProxy : public BaseLayerProxy {
 public:
  // Length of the wedge's sides, in marker units.
  static constexpr float kWedgeLength = 9.0f;
  static constexpr float kOutlineWidth = 0.15f;

  NavigationLayerProxy() = default;
  ~NavigationLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  // The marker from the held locator product, then the wedge.
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  ErrorType OnColorsChanged() override;
  ErrorType ResetHighlight() override { return kErrNone; }
  ErrorType Update() override;
  ErrorType Render() override;
  // A locator product is held (and its shapes loaded while graphics are
  // live); other products are not the layer's.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // Data from the navigation monitor.
  ErrorType UpdateLocation(double x, double y, double z);
  ErrorType UpdateHorizontalAccuracy(float metres);
  ErrorType SetLocatorHeading(float degrees);
  ErrorType SetCompassAccuracy(float degrees);
  ErrorType SetCompass(bool on);
  ErrorType SetFollowingRoute(bool following);
  ErrorType SetGpsSignalLost(bool lost);
  ErrorType SetGpsLocation(int32_t x, int32_t y, int32_t z);
  // kErrUnknownOperation above 3 (the type stays).
  ErrorType SetLocatorType(uint32_t type);

  // What tests and the layer look at.
  uint32_t GetLocatorType() const { return locator_.GetType(); }
  float GetLocatorHeading() const { return heading_; }
  // The heading the marker is drawn with: the live camera's with the
  // compass on, else the locator heading.
  float GetMarkerHeading() const;
  bool HasCompassShape() const { return compass_shape_ != nullptr; }
  // Half the wedge's opening, degrees (0 without a wedge).
  float GetWedgeHalfAngle() const { return compass_shape_ != nullptr ? wedge_half_angle_ : 0.0f; }
  const double* GetPosition() const { return position_; }
  const graphics::scene::Locator& GetLocator() const { return locator_; }

 private:
  void UpdateLocatorType();
  void ReloadCompassAccuracyShape();
  void UnloadCompassAccuracyShape();
  ErrorType BuildCompassAccuracyShape(float half_angle);

  graphics::scene::Locator locator_;
  graphics::renderer::RenderState compass_state_;
  graphics::scene::SceneNode* compass_shape_ = nullptr;
  graphics::scene::CameraSceneNode* compass_camera_ = nullptr;
  map::models::File* locator_file_ = nullptr;
  double position_[3] = {0, 0, 0};
  int32_t gps_location_[3] = {0, 0, 0};
  float heading_ = 0.0f;
  float compass_accuracy_ = 0.0f;
  float wedge_half_angle_ = 0.0f;
  bool following_route_ = false;
  bool gps_signal_lost_ = true;
  bool compass_ = false;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_NAVIGATION_LAYER_PROXY_H_

// BaseLayerProxy: the engine side of one map layer, and the base of every
// layer proxy. It knows its map view's proxy (not owned), the layer's label
// class (layer type) and background priority, whether its graphics are
// initialised, and a queue of GL-thread tasks that its Update runs (work
// handed over from the client's operations, such as rebuilding a node in a
// new colour). The plain proxy draws nothing; kinds override the life cycle
// and call the base first.
//
// Owned by its layer API object. GL thread for the life cycle and the
// tasks; AddGLThreadTask from the thread running the layer's operations
// (the GL thread whenever graphics are live).
#ifndef LIBQELD_PROXY_BASE_LAYER_PROXY_H_
#define LIBQELD_PROXY_BASE_LAYER_PROXY_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "libqeld/display_link_interface.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace proxy {

class MapProxyST;

class BaseLayerProxy : public AbstractProxy, public NativeGraphicsInterface, public products::ListenerInterface {
 public:
  BaseLayerProxy() = default;
  ~BaseLayerProxy() override;

  using AbstractProxy::Construct;
  virtual ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map);

  // Joins the map view's graphics layers.
  ErrorType InitGraphics() override;
  // Drops waiting tasks and leaves the graphics layers.
  ErrorType ReleaseGraphics() override;
  // Runs the waiting GL-thread tasks, then UpdateLayerTransformations.
  ErrorType Update() override;
  ErrorType Render() override { return kErrNone; }
  virtual ErrorType UpdateLayerTransformations() { return kErrNone; }
  virtual ErrorType OnColorsChanged() { return kErrNone; }
  virtual ErrorType OnDpiChanged() { return kErrNone; }
  virtual ErrorType ResetHighlight() { return kErrNone; }

  // Queues work for the next Update.
  ErrorType AddGLThreadTask(std::function<void()> work);

  void SetLayerType(int32_t type) { layer_type_ = type; }
  void SetBackgroundPriority(int32_t priority) { background_priority_ = priority; }
  int32_t GetLayerType() const { return layer_type_; }
  int32_t GetBackgroundPriority() const { return background_priority_; }
  bool IsGraphicsInitialised() const { return graphics_initialised_; }
  MapProxyST* GetMap() const { return map_; }

 private:
  MapProxyST* map_ = nullptr;
  int32_t layer_type_ = 0;
  int32_t background_priority_ = 0;
  bool graphics_initialised_ = false;
  std::mutex tasks_mutex_;
  std::vector<std::function<void()>> tasks_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_BASE_LAYER_PROXY_H_

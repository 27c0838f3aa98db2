#include "libqeld/proxy/base_layer_proxy.h"

#include <new>
#include <utility>

#include "libqeld/debug/error_line.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

BaseLayerProxy::~BaseLayerProxy() {
  if (graphics_initialised_ && map_ != nullptr) map_->RemoveGraphicsLayer(this);
}

ErrorType BaseLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = AbstractProxy::Construct(owner);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  map_ = map;
  return kErrNone;
}

ErrorType BaseLayerProxy::InitGraphics() {
  if (graphics_initialised_) return kErrNone;
  ErrorType error_ck = map_ != nullptr ? map_->AddGraphicsLayer(this) : kErrNotInitialized;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  graphics_initialised_ = true;
  return kErrNone;
}

ErrorType BaseLayerProxy::ReleaseGraphics() {
  {
    // What was waiting is rebuilt from the layer's state at the next
    // InitGraphics.
    std::lock_guard<std::mutex> hold(tasks_mutex_);
    tasks_.clear();
  }
  if (!graphics_initialised_) return kErrNone;
  graphics_initialised_ = false;
  ErrorType error_ck = map_ != nullptr ? map_->RemoveGraphicsLayer(this) : kErrNotInitialized;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BaseLayerProxy::Update() {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard<std::mutex> hold(tasks_mutex_);
    waiting.swap(tasks_);
  }
  for (auto& work : waiting) work();
  ErrorType error_ck = UpdateLayerTransformations();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BaseLayerProxy::AddGLThreadTask(std::function<void()> work) {
  std::lock_guard<std::mutex> hold(tasks_mutex_);
  tasks_.push_back(std::move(work));
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld

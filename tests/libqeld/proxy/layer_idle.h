// A map view's background passes, without a test framework: how many the
// graphics layers posted, waiting until none runs, frames run until they
// settle, and one layer's whole pass (for tests and for benchmarks that time
// settled frames or passes).
#ifndef TESTS_LIBQELD_PROXY_LAYER_IDLE_H_
#define TESTS_LIBQELD_PROXY_LAYER_IDLE_H_

#include <cstdint>
#include <thread>

#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {
namespace testing {

inline uint64_t PostedPasses(const MapProxyST* view) {
  uint64_t posted = 0;
  for (const BaseLayerProxy* layer : view->GetGraphicsLayers()) posted += layer->GetPostedPassCount();
  return posted;
}

// Spins until no graphics layer of the view runs or waits for a pass.
inline void AwaitLayersIdle(const MapProxyST* view) {
  for (const BaseLayerProxy* layer : view->GetGraphicsLayers()) {
    while (!layer->IsBackgroundIdle()) std::this_thread::yield();
  }
}

inline bool AnyGLThreadTasks(const MapProxyST* view) {
  for (BaseLayerProxy* layer : view->GetGraphicsLayers()) {
    if (layer->HasGLThreadTasks()) return true;
  }
  return false;
}

// Runs `frame` until a frame posts no pass and, its passes over, leaves
// nothing for the GL thread: the last frame drew what the passes built.
// False when 200 frames did not get there. The layers' pacing must let
// every due pass start (SteppingPassClock).
template <class Frame>
bool LayersSettled(const MapProxyST* view, Frame frame) {
  for (int i = 0; i < 200; ++i) {
    const uint64_t before = PostedPasses(view);
    frame();
    AwaitLayersIdle(view);
    if (PostedPasses(view) == before && !AnyGLThreadTasks(view)) return true;
  }
  return false;
}

// One whole pass of `layer` with frames of the layer alone: the frame that
// posts it, the wait for it on the view's task thread, then frames that take
// in what it handed the GL thread until one posts no pass and leaves nothing
// for the GL thread. False when a frame failed, the first posted no pass
// (the pacing held it back, or nothing asked for one) or 200 frames did not
// settle. The wait yields this thread: a benchmark that measures the
// process's CPU time over it counts the pass's threads, and, pinned to one
// core (taskset -c N), next to nothing of the wait itself.
inline bool RunLayerPass(BaseLayerProxy* layer) {
  const uint64_t first = layer->GetPostedPassCount();
  if (layer->Update() != kErrNone || layer->GetPostedPassCount() == first) return false;
  for (int i = 0; i < 200; ++i) {
    while (!layer->IsBackgroundIdle()) std::this_thread::yield();
    const uint64_t before = layer->GetPostedPassCount();
    if (layer->Update() != kErrNone) return false;
    if (layer->GetPostedPassCount() == before && !layer->HasGLThreadTasks()) return true;
  }
  return false;
}

}  // namespace testing
}  // namespace proxy
}  // namespace libqeld

#endif  // TESTS_LIBQELD_PROXY_LAYER_IDLE_H_

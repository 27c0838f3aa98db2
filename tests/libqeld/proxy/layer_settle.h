// Waiting for a map view's background passes without a clock: frames run
// until every graphics layer is idle, nothing waits for the GL thread and
// the last frame posted no pass (SettleLayers); and a gate that holds the
// view's task thread until the test opens it (TaskThreadGate), so that a
// test sees a frame before the pass it posted has run.
#ifndef TESTS_LIBQELD_PROXY_LAYER_SETTLE_H_
#define TESTS_LIBQELD_PROXY_LAYER_SETTLE_H_

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "libqeld/proxy/map_proxy_st.h"
#include "tests/libqeld/proxy/layer_idle.h"

namespace libqeld {
namespace proxy {
namespace testing {

// Runs `frame` until a frame posts no pass and, its passes over, leaves
// nothing for the GL thread: the last frame drew what the passes built.
// The layers' pacing must let every due pass start (SteppingPassClock).
template <class Frame>
void SettleLayers(const MapProxyST* view, Frame frame) {
  if (!LayersSettled(view, frame)) ADD_FAILURE() << "the layers' passes did not settle";
}

// Holds the view's task thread: Close posts a task that runs first and
// waits (the test knows it runs before it returns); Open lets it end. The
// destructor opens a closed gate. The task shares the gate's state, so it may
// finish after the gate is gone.
class TaskThreadGate {
 public:
  TaskThreadGate() : state_(std::make_shared<State>()) {}
  TaskThreadGate(const TaskThreadGate&) = delete;
  TaskThreadGate& operator=(const TaskThreadGate&) = delete;
  ~TaskThreadGate() { Open(); }

  void Close(MapProxyST* view) {
    {
      std::lock_guard<std::mutex> hold(state_->mutex);
      state_->entered = false;
      state_->open = false;
    }
    std::shared_ptr<State> state = state_;
    ASSERT_EQ(kErrNone, view->PostBackgroundPass(
                            [state] {
                              std::unique_lock<std::mutex> hold(state->mutex);
                              state->entered = true;
                              state->changed.notify_all();
                              state->changed.wait(hold, [&state] { return state->open; });
                              return false;
                            },
                            0));
    std::unique_lock<std::mutex> hold(state_->mutex);
    state_->changed.wait(hold, [this] { return state_->entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = true;
  };
  std::shared_ptr<State> state_;
};

}  // namespace testing
}  // namespace proxy
}  // namespace libqeld

#endif  // TESTS_LIBQELD_PROXY_LAYER_SETTLE_H_

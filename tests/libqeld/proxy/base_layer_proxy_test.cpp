// The layer framework's background passes without graphics: a layer whose
// pass is one task the test holds and releases, on a map view proxy of its
// own. What starts a pass, what stops a running one, and the handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace proxy {
namespace {

// Waits (bounded) for a condition the task thread makes true.
template <class Condition>
bool WaitFor(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class HeldPassLayer : public BaseLayerProxy {
 public:
  using BaseLayerProxy::Construct;
  ErrorType UpdateBackgroundTasks() override {
    ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
    if (error_ck != kErrNone || !queue_task) return error_ck;
    return AddBackgroundTask([this] {
      started = true;
      // Held until released; a task that honours stops also leaves then.
      while (!release && !(honour_stop && StopRequested())) std::this_thread::yield();
      saw_stop = StopRequested();
      return false;
    });
  }

  bool queue_task = true;
  bool honour_stop = false;
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> saw_stop{false};
};

class BaseLayerProxyTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    view_ = std::make_unique<MapProxyST>();
    layer_ = std::make_unique<HeldPassLayer>();
    ASSERT_EQ(kErrNone, view_->Construct(nullptr));
    ASSERT_EQ(kErrNone, view_->SetViewport(0, 0, 480, 800, true));
    ASSERT_EQ(kErrNone, view_->SetPerspective3d(false));
    ASSERT_EQ(kErrNone, view_->Update());
    ASSERT_EQ(kErrNone, layer_->Construct(nullptr, view_.get()));
    layer_->SetBackgroundUpdatesEnabled(true);
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
  }
  void TearDown() override {
    if (layer_ != nullptr) {
      layer_->release = true;
      layer_->ReleaseGraphics();
    }
    layer_.reset();
    view_.reset();
    MemoryManagerFixture::TearDown();
  }
  graphics::scene::CameraSceneNode::Context& Camera() { return view_->GetCamera()->GetMutableContext(); }

  // Made and gone within the memory manager's life.
  std::unique_ptr<MapProxyST> view_;
  std::unique_ptr<HeldPassLayer> layer_;
};

// A running pass is stopped when the view is more than 20 % off in altitude
// or more than one viewport height off in pixels; exactly 20 % is not.
TEST_F(BaseLayerProxyTest, OnlyAStaleViewStopsARunningPass) {
  struct Case {
    const char* name;
    double altitude;
    double pixels_right;
    bool stopped;
  };
  const Case cases[] = {
      {"same view", 10, 0, false},       {"20 % higher", 12, 0, false},  {"20 % lower", 8, 0, false},
      {"beyond 20 % higher", 12.01, 0, true}, {"beyond 20 % lower", 7.99, 0, true},
      {"just within a viewport height", 10, 799, false}, {"beyond a viewport height", 10, 802, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera().x = 1000000;
    Camera().y = 1000000;
    Camera().z = 10;
    layer_->release = false;
    layer_->started = false;
    layer_->RequestPass();
    const uint64_t posted = layer_->GetPostedPassCount();
    ASSERT_EQ(kErrNone, layer_->Update());
    ASSERT_EQ(posted + 1, layer_->GetPostedPassCount());
    ASSERT_TRUE(WaitFor([this] { return layer_->started.load(); }));
    const double units_per_pixel = Camera().z / (static_cast<double>(Camera().scale[0]) * Camera().scale[1]);
    Camera().x += c.pixels_right * units_per_pixel;
    Camera().z = c.altitude;
    ASSERT_EQ(kErrNone, layer_->Update());
    EXPECT_EQ(c.stopped, layer_->StopRequested());
    // Never joined: the pass is still running, and no second one is posted.
    EXPECT_FALSE(layer_->IsBackgroundIdle());
    EXPECT_EQ(posted + 1, layer_->GetPostedPassCount());
    layer_->release = true;
    ASSERT_TRUE(WaitFor([this] { return layer_->IsBackgroundIdle(); }));
    EXPECT_FALSE(layer_->StopRequested());
  }
}

TEST_F(BaseLayerProxyTest, APassWithoutTasksEnds) {
  layer_->queue_task = false;
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(1u, layer_->GetPostedPassCount());
  EXPECT_TRUE(WaitFor([this] { return layer_->IsBackgroundIdle(); }));
}

TEST_F(BaseLayerProxyTest, WithoutBackgroundUpdatesNothingIsPosted) {
  layer_->SetBackgroundUpdatesEnabled(false);
  for (int i = 0; i < 5; ++i) {
    Camera().z = 10 + 10 * i;
    layer_->RequestPass();
    ASSERT_EQ(kErrNone, layer_->Update());
  }
  EXPECT_EQ(0u, layer_->GetPostedPassCount());
  EXPECT_TRUE(layer_->IsBackgroundIdle());
}

// ReleaseGraphics stops the running pass and returns only once it ended;
// GL-thread tasks then run once, seeing the graphics released; the first
// Update after InitGraphics starts a pass at once.
TEST_F(BaseLayerProxyTest, ReleaseStopsThePassAndRunsWaitingTasksOnce) {
  layer_->honour_stop = true;
  ASSERT_EQ(kErrNone, layer_->Update());
  ASSERT_TRUE(WaitFor([this] { return layer_->started.load(); }));
  int runs = 0;
  bool saw_graphics = true;
  ASSERT_EQ(kErrNone, layer_->AddGLThreadTask([&] {
    ++runs;
    saw_graphics = layer_->IsGraphicsInitialised();
  }));
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_TRUE(layer_->IsBackgroundIdle());
  EXPECT_TRUE(layer_->saw_stop);
  EXPECT_EQ(1, runs);
  EXPECT_FALSE(saw_graphics);
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(1, runs);
  EXPECT_EQ(1u, layer_->GetPostedPassCount());

  layer_->honour_stop = false;
  layer_->release = true;
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(2u, layer_->GetPostedPassCount());
  EXPECT_TRUE(WaitFor([this] { return layer_->IsBackgroundIdle(); }));
}

// Work handed to the GL thread while its queue runs waits for the next
// frame; nothing is lost or run twice.
TEST_F(BaseLayerProxyTest, GlThreadTasksQueuedWhileTheQueueRunsComeNextFrame) {
  layer_->SetBackgroundUpdatesEnabled(false);
  int first = 0;
  int second = 0;
  ASSERT_EQ(kErrNone, layer_->AddGLThreadTask([&] {
    ++first;
    layer_->AddGLThreadTask([&] { ++second; });
  }));
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(1, first);
  EXPECT_EQ(0, second);
  ASSERT_EQ(kErrNone, layer_->Update());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(1, first);
  EXPECT_EQ(1, second);
}

// The map view's stop reaches every layer holding graphics.
TEST_F(BaseLayerProxyTest, TheMapViewStopsEveryLayersPass) {
  layer_->honour_stop = true;
  ASSERT_EQ(kErrNone, layer_->Update());
  ASSERT_TRUE(WaitFor([this] { return layer_->started.load(); }));
  ASSERT_EQ(kErrNone, view_->StopAllLayersBackgroundTasks());
  EXPECT_TRUE(layer_->IsBackgroundIdle());
  EXPECT_TRUE(layer_->saw_stop);
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

// The layer framework's background passes without graphics: a layer whose
// pass is one task the test holds and releases, on a map view proxy of its
// own. What starts a pass, what stops a running one, and the handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "libqeld/api/abstract_layer.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/buildings_layer_proxy.h"
#include "libqeld/proxy/geo_layer_proxy.h"
#include "libqeld/proxy/landmarks_layer_proxy.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/names_layer_proxy.h"
#include "libqeld/proxy/pois_layer_proxy.h"
#include "libqeld/proxy/polygons_layer_proxy.h"
#include "libqeld/proxy/settlements_layer_proxy.h"
#include "libqeld/proxy/speedcamera_layer_proxy.h"
#include "libqeld/proxy/world_layer_proxy.h"
#include "tests/libqeld/proxy/pass_clock.h"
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

  ErrorType OnColorsChanged() override {
    ++colour_changes;
    return BaseLayerProxy::OnColorsChanged();
  }
  bool queue_task = true;
  bool honour_stop = false;
  uint32_t colour_changes = 0;
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> saw_stop{false};
};

// A map view layer that forwards the graphics life cycle to its proxy.
class ProxyLayer : public api::AbstractLayer {
 public:
  explicit ProxyLayer(BaseLayerProxy* proxy) : AbstractLayer(0, 0), proxy_(proxy) {}
  ErrorType InitGraphics() override {
    AbstractLayer::InitGraphics();
    return proxy_->InitGraphics();
  }
  ErrorType ReleaseGraphics() override {
    AbstractLayer::ReleaseGraphics();
    return proxy_->ReleaseGraphics();
  }
  ErrorType Update() override { return proxy_->Update(); }
  ErrorType Render() override { return proxy_->Render(); }
  bool IsVisible(const float&) override { return true; }
  bool AcceptsItemType(uint32_t) override { return false; }
  ErrorType Pick(int32_t, int32_t, std::vector<api::ItemIdentifier*>*) override { return kErrNone; }
  ErrorType Highlight(api::ItemIdentifier*) override { return kErrNotSupported; }
  ErrorType GetItemBBox(api::ItemIdentifier*, math::Aabb2D<int32_t>*) override { return kErrNotSupported; }
  ErrorType ResetHighlight() override { return kErrNone; }
  ErrorType OnColorsChanged() override { return kErrNone; }
  ErrorType OnDpiChanged() override { return kErrNone; }

 private:
  BaseLayerProxy* proxy_;
};

class BaseLayerProxyTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    view_ = std::make_unique<MapProxyST>();
    layer_ = std::make_unique<HeldPassLayer>();
    layer_->queue_task = false;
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
  layer_->queue_task = true;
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
  layer_->queue_task = true;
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

// Work handed to the GL thread while its queue runs comes in the same
// round; nothing is lost or run twice.
TEST_F(BaseLayerProxyTest, GlThreadTasksQueuedWhileTheQueueRunsComeInTheSameRound) {
  layer_->SetBackgroundUpdatesEnabled(false);
  int first = 0;
  int second = 0;
  ASSERT_EQ(kErrNone, layer_->AddGLThreadTask([&] {
    ++first;
    layer_->AddGLThreadTask([&] { ++second; });
  }));
  EXPECT_TRUE(layer_->HasGLThreadTasks());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(1, first);
  EXPECT_EQ(1, second);
  EXPECT_FALSE(layer_->HasGLThreadTasks());
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(1, first);
  EXPECT_EQ(1, second);
}

// A GL-thread task's completion runs after its work only when the work
// answers true: a node that could not be placed goes through DeleteNode.
TEST_F(BaseLayerProxyTest, GlThreadTaskCompletionsRunWhenTheWorkAnswersTrue) {
  layer_->SetBackgroundUpdatesEnabled(false);
  struct Case {
    const char* name;
    bool placed;
    int completions;
  };
  const Case cases[] = {{"placed", true, 0}, {"not placed", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int works = 0;
    int completions = 0;
    ASSERT_EQ(kErrNone, layer_->AddGLThreadTask(
                            [&works, &c] {
                              ++works;
                              return !c.placed;
                            },
                            [&completions] { ++completions; }));
    ASSERT_EQ(kErrNone, layer_->Update());
    EXPECT_EQ(1, works);
    EXPECT_EQ(c.completions, completions);
  }
  EXPECT_EQ(kErrArgument, BaseLayerProxy::DeleteNode(nullptr));
  EXPECT_EQ(kErrNone, BaseLayerProxy::DeleteNode(new graphics::scene::SceneNode(graphics::scene::kSceneNodeTypeVisual)));
}

// The map view's stop reaches every layer holding graphics, and each asks
// for a new pass.
TEST_F(BaseLayerProxyTest, TheMapViewStopsEveryLayersPass) {
  layer_->queue_task = true;
  layer_->honour_stop = true;
  ASSERT_EQ(kErrNone, layer_->Update());
  ASSERT_TRUE(WaitFor([this] { return layer_->started.load(); }));
  ASSERT_EQ(kErrNone, view_->StopAllLayersBackgroundTasks());
  EXPECT_TRUE(layer_->IsBackgroundIdle());
  EXPECT_TRUE(layer_->saw_stop);
  // The stopped layers ask for a new pass: the same view gets one at once.
  layer_->honour_stop = false;
  layer_->release = true;
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ(2u, layer_->GetPostedPassCount());
  EXPECT_TRUE(WaitFor([this] { return layer_->IsBackgroundIdle(); }));
}

// A style set, then the frame that applies it.
ErrorType StyleInFrame(MapProxyST* view, int32_t style) {
  ErrorType error_ck = view->SetStyle(style);
  return error_ck == kErrNone ? view->Update() : error_ck;
}

// Setting the style only stores it: the scheme in use and a running pass
// stay until the next frame, which stops the pass, switches the scheme and
// tells the layer once.
TEST_F(BaseLayerProxyTest, TheNextFrameAppliesTheStyle) {
  ASSERT_EQ(kErrNone, StyleInFrame(view_.get(), MapProxyST::kStyleDay));
  layer_->queue_task = true;
  layer_->honour_stop = true;
  ASSERT_EQ(kErrNone, layer_->Update());
  ASSERT_TRUE(WaitFor([this] { return layer_->started.load(); }));
  const uint32_t told = layer_->colour_changes;
  ASSERT_EQ(kErrNone, view_->SetStyle(MapProxyST::kStyleNight));
  EXPECT_FALSE(view_->IsNightSchemeShown());
  EXPECT_FALSE(layer_->IsBackgroundIdle());
  EXPECT_EQ(told, layer_->colour_changes);
  ASSERT_EQ(kErrNone, view_->Update());
  EXPECT_TRUE(view_->IsNightSchemeShown());
  EXPECT_TRUE(layer_->IsBackgroundIdle());
  EXPECT_TRUE(layer_->saw_stop);
  EXPECT_EQ(told + 1, layer_->colour_changes);
  ASSERT_EQ(kErrNone, view_->Update());
  EXPECT_EQ(told + 1, layer_->colour_changes);
}

// What running passes read (the dpi, the display settings, the colour
// schemes and the scheme in use) changes only once every pass has stopped;
// the stopped layers then ask for a new pass.
TEST_F(BaseLayerProxyTest, ChangingWhatPassesReadStopsThemFirst) {
  using Change = ErrorType (*)(MapProxyST*);
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"dpi", [](MapProxyST* v) { return v->SetDpi(160); }},
      {"day colours",
       [](MapProxyST* v) { return v->SetDayStyle(libutils::VornString<>("Line_kRiver"), {1, 2, 3, 255}, nullptr); }},
      {"night colours",
       [](MapProxyST* v) { return v->SetNightStyle(libutils::VornString<>("Line_kRiver"), {1, 2, 3, 255}, nullptr); }},
      {"store colours", [](MapProxyST* v) { return v->SetStoreColors(libutils::VornString<>("kOwnState"), {1, 2, 3, 255}); }},
      {"night style", [](MapProxyST* v) { return StyleInFrame(v, MapProxyST::kStyleNight); }},
      {"day style", [](MapProxyST* v) { return StyleInFrame(v, MapProxyST::kStyleDay); }},
  };
  // The style cases switch from day to night and back, whatever the clock.
  ASSERT_EQ(kErrNone, StyleInFrame(view_.get(), MapProxyST::kStyleDay));
  layer_->queue_task = true;
  layer_->honour_stop = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer_->started = false;
    layer_->saw_stop = false;
    layer_->RequestPass();
    const uint64_t posted = layer_->GetPostedPassCount();
    ASSERT_EQ(kErrNone, layer_->Update());
    ASSERT_EQ(posted + 1, layer_->GetPostedPassCount());
    ASSERT_TRUE(WaitFor([this] { return layer_->started.load(); }));
    ASSERT_EQ(kErrNone, c.change(view_.get()));
    EXPECT_TRUE(layer_->IsBackgroundIdle());
    EXPECT_TRUE(layer_->saw_stop);
    ASSERT_TRUE(WaitFor([this] { return layer_->IsBackgroundIdle(); }));
    // A new pass at once, without the pacing.
    layer_->started = false;
    ASSERT_EQ(kErrNone, layer_->Update());
    EXPECT_EQ(posted + 2, layer_->GetPostedPassCount());
    ASSERT_TRUE(WaitFor([this] { return layer_->started.load(); }));
    ASSERT_EQ(kErrNone, layer_->StopBackgroundTasks());
  }
}

// A plain layer posts its (empty) passes to the map view's task thread as
// it comes: background updates start on.
TEST_F(BaseLayerProxyTest, APlainLayerPassesOnTheTaskThread) {
  auto plain = std::make_unique<BaseLayerProxy>();
  ASSERT_EQ(kErrNone, plain->Construct(nullptr, view_.get()));
  ASSERT_EQ(kErrNone, plain->InitGraphics());
  ASSERT_EQ(kErrNone, plain->Update());
  EXPECT_EQ(1u, plain->GetPostedPassCount());
  EXPECT_TRUE(WaitFor([&plain] { return plain->IsBackgroundIdle(); }));
  ASSERT_EQ(kErrNone, plain->ReleaseGraphics());
}

// A layer that holds no graphics is in no view's list: its release answers
// kErrNotFound, whether it never had graphics, released them already or has
// no map view. A map view layer whose init failed that way counts as
// released, with no error.
TEST_F(BaseLayerProxyTest, ReleasingALayerWithoutGraphicsAnswersNotFound) {
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_EQ(kErrNotFound, layer_->ReleaseGraphics());
  auto fresh = std::make_unique<BaseLayerProxy>();
  ASSERT_EQ(kErrNone, fresh->Construct(nullptr, view_.get()));
  EXPECT_EQ(kErrNotFound, fresh->ReleaseGraphics());
  auto unattached = std::make_unique<BaseLayerProxy>();
  ASSERT_EQ(kErrNone, unattached->Construct(nullptr, nullptr));
  EXPECT_EQ(kErrNotFound, unattached->ReleaseGraphics());
  ProxyLayer layer(unattached.get());
  EXPECT_EQ(kErrNone, api::AbstractLayer::InitOrRelease(&layer));
  EXPECT_EQ(api::AbstractLayer::kGraphicsReleased, layer.GetGraphicsState());
}

// When a pass may start: at most every 0.5 s unless one was asked for, and
// never while the camera flies for a layer that waits for the animation.
TEST_F(BaseLayerProxyTest, PacingAndTheAnimationGate) {
  struct Case {
    const char* name;
    uint64_t after_us;
    bool requested;
    bool animating;
    bool update_during_animations;
    bool posted;
  };
  const Case cases[] = {
      {"a move within 0.5 s waits", 400000, false, false, true, false},
      {"a move at 0.5 s still waits", 500000, false, false, true, false},
      {"a move after 0.5 s passes", 600000, false, false, true, true},
      {"a request does not wait", 100000, true, false, true, true},
      {"a flight holds a waiting layer", 600000, false, true, false, false},
      {"even when asked for", 600000, true, true, false, false},
      {"a flight does not hold the others", 600000, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ManualPassClock clock;
    view_->StopAnimations();
    Camera().x = 1000000;
    Camera().z = 10;
    layer_->SetUpdateDuringAnimations(c.update_during_animations);
    layer_->RequestPass();
    ASSERT_EQ(kErrNone, layer_->Update());
    ASSERT_TRUE(WaitFor([this] { return layer_->IsBackgroundIdle(); }));
    const uint64_t posted = layer_->GetPostedPassCount();
    clock.Advance(c.after_us);
    if (c.animating) {
      const double target[3] = {2000000, 2000000, 10};
      ASSERT_EQ(kErrNone, view_->SetupPositionAnimation(1, target, 10.0f));
      ASSERT_TRUE(view_->AreAnimationsRunning());
    }
    Camera().x += 10;
    if (c.requested) layer_->RequestPass();
    ASSERT_EQ(kErrNone, layer_->Update());
    EXPECT_EQ(posted + (c.posted ? 1 : 0), layer_->GetPostedPassCount());
    ASSERT_TRUE(WaitFor([this] { return layer_->IsBackgroundIdle(); }));
  }
  view_->StopAnimations();
}

// Layers that build on the GL thread in their frame run their pass in every
// frame whose camera moved or that asked for one: neither the pacing nor a
// flight holds a move back, and a still camera runs no pass.
TEST_F(BaseLayerProxyTest, TheGlThreadScheduleFollowsEveryMove) {
  testing::ManualPassClock clock;
  layer_->SetUpdateDuringAnimations(false);
  PassSchedule schedule;
  graphics::scene::CameraSceneNode::Context camera = Camera();
  EXPECT_TRUE(schedule.Due(camera));
  EXPECT_FALSE(schedule.Due(camera));
  // The next frame, well within the pacing of the background passes.
  camera.x += 10;
  clock.Advance(10000);
  EXPECT_TRUE(schedule.Due(camera));
  EXPECT_FALSE(schedule.Due(camera));
  schedule.MarkNeedsUpdate();
  EXPECT_TRUE(schedule.Due(camera));
  const double target[3] = {2000000, 2000000, 10};
  ASSERT_EQ(kErrNone, view_->SetupPositionAnimation(1, target, 10.0f));
  camera.x += 10;
  EXPECT_TRUE(schedule.Due(camera));
  view_->StopAnimations();
}

// A pass run on the GL thread holds the text lock, so that it never sets a
// font while a background pass measures or draws with it; before and after
// the pass the lock is free.
TEST_F(BaseLayerProxyTest, AGlThreadPassHoldsTheTextLock) {
  testing::ManualPassClock clock;
  const auto free_elsewhere = [] {
    bool free = false;
    std::thread other([&free] { free = graphics::text::FontServer::TryHoldText().owns_lock(); });
    other.join();
    return free;
  };
  EXPECT_TRUE(free_elsewhere());
  PassSchedule schedule;
  bool ran = false;
  bool free_during_pass = true;
  ASSERT_EQ(kErrNone, schedule.RunIfDue(view_->GetCamera()->GetContext(), [&] {
    ran = true;
    free_during_pass = free_elsewhere();
    return kErrNone;
  }));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(free_during_pass);
  EXPECT_TRUE(free_elsewhere());
}

// Which layers wait for camera animations and which post their passes.
template <class Layer>
std::pair<bool, bool> LayerFlags(MapProxyST* view) {
  Layer layer;
  EXPECT_EQ(kErrNone, layer.Construct(nullptr, view));
  return {layer.GetUpdateDuringAnimations(), layer.GetBackgroundUpdatesEnabled()};
}

TEST_F(BaseLayerProxyTest, LabelAndIconLayersWaitForCameraAnimations) {
  struct Case {
    const char* name;
    std::pair<bool, bool> flags;
    bool update_during_animations;
  };
  const Case cases[] = {
      {"names", LayerFlags<NamesLayerProxy>(view_.get()), false},
      {"points of interest", LayerFlags<PoisLayerProxy>(view_.get()), false},
      {"speed cameras", LayerFlags<SpeedCameraLayerProxy>(view_.get()), false},
      {"buildings", LayerFlags<BuildingsLayerProxy>(view_.get()), false},
      {"landmarks", LayerFlags<LandmarksLayerProxy>(view_.get()), false},
      {"settlements", LayerFlags<SettlementsLayerProxy>(view_.get()), false},
      {"roads", LayerFlags<GeoLayerProxy>(view_.get()), true},
      {"polygons", LayerFlags<PolygonsLayerProxy>(view_.get()), true},
      {"world", LayerFlags<WorldLayerProxy>(view_.get()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.update_during_animations, c.flags.first);
  }
  // The world layer does everything on the GL thread.
  EXPECT_FALSE(LayerFlags<WorldLayerProxy>(view_.get()).second);
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld

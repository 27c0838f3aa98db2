// Fixture of the content layer tests: a map view proxy over the whole GL
// frame (no automatic tilt) and one layer proxy of kind Layer on it, both
// made after and gone before the engine fixture's memory manager; the
// products a test adds are filed in the view's registry and told to the
// layer, and taken out again at TearDown. Animators run on an injected
// clock (`Now()`), so fades are stepped, never waited for. HeldProducts
// hands a test's texture products to the texture manager.
#ifndef TESTS_LIBQELD_PROXY_CONTENT_LAYER_FIXTURE_H_
#define TESTS_LIBQELD_PROXY_CONTENT_LAYER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "libqeld/graphics/scene/animator.h"
#include "libqeld/products/listener_registry_interface.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "tests/libqeld/graphics/renderer/gl_test_support.h"
#include "tests/libqeld/proxy/pass_clock.h"
#include "tools/formats/product_builder.h"

namespace libqeld {
namespace proxy {
namespace testing {

// Replays what it holds to a new listener, as the product registry does.
class HeldProducts : public products::ListenerRegistryInterface {
 public:
  ErrorType RegisterListener(products::ListenerInterface* listener) override {
    for (products::File* file : held) listener->Load(file);
    return kErrNone;
  }
  ErrorType UnregisterListener(products::ListenerInterface*) override { return kErrNone; }
  std::vector<products::File*> held;
};

inline uint64_t& Now() {
  static uint64_t now = 0;
  return now;
}
inline uint64_t TestClock() { return Now(); }

template <class Layer>
class ContentLayerFixture : public graphics::testing::GlTest {
 protected:
  // Every camera move gets its pass in the frame (the pacing has run out).
  SteppingPassClock pass_clock_;
  void SetUp() override {
    GlTest::SetUp();
    Now() = 1000000;
    graphics::scene::Animator::SetClock(&TestClock);
    view_ = std::make_unique<MapProxyST>();
    layer_ = std::make_unique<Layer>();
    ASSERT_EQ(kErrNone, view_->Construct(nullptr));
    ASSERT_EQ(kErrNone, view_->SetViewport(0, 0, kSize, kSize, true));
    ASSERT_EQ(kErrNone, view_->SetPerspective3d(false));
    ASSERT_EQ(kErrNone, view_->InitGraphics());
    ASSERT_EQ(kErrNone, layer_->Construct(nullptr, view_.get()));
  }
  void TearDown() override {
    if (layer_ != nullptr) layer_->ReleaseGraphics();
    for (products::File* file : files_) {
      if (layer_ != nullptr) layer_->Unload(file);
      view_->GetMapManager()->Unload(file);
      file->Release();
    }
    files_.clear();
    layer_.reset();
    view_.reset();
    ReleaseServices();
    graphics::scene::Animator::SetClock(nullptr);
    GlTest::TearDown();
  }

  // Engine services a test made (fonts, textures) go here, after the layer
  // and before the memory manager.
  virtual void ReleaseServices() {}

  // The product written, opened under `id`, filed and told to the layer.
  products::File* AddProduct(const formats::ProductBuilder& product, uint16_t id) {
    products::File* file = CreateOk(Write(product), id);
    EXPECT_NE(nullptr, file);
    if (file == nullptr) return nullptr;
    files_.push_back(file);
    EXPECT_EQ(kErrNone, view_->GetMapManager()->Load(file));
    EXPECT_EQ(kErrNone, layer_->Load(file));
    // The view's scratch geometry grows to the product, as the map view does.
    EXPECT_EQ(kErrNone, view_->Load(file));
    return file;
  }

  void LookAt(double x, double y, double altitude) {
    const double target[3] = {x, y, altitude};
    ASSERT_EQ(kErrNone, view_->SetupPositionAnimation(0, target, 0));
    ASSERT_EQ(kErrNone, view_->Update());
  }

  // One Update of the layer; when it posted a pass, the wait for the pass's
  // end (its idle flag) and true.
  bool UpdateAndAwaitPass() {
    const uint64_t posted = layer_->GetPostedPassCount();
    EXPECT_EQ(frame_code_, layer_->Update());
    if (layer_->GetPostedPassCount() == posted) return false;
    while (!layer_->IsBackgroundIdle()) std::this_thread::yield();
    return true;
  }

  // The camera over (x, y) at `altitude`, tilted by `tilt` degrees (the
  // tilt the view then allows at every altitude), north up.
  void LookTilted(double x, double y, double altitude, float tilt) {
    const float tilts[2] = {tilt, tilt};
    const float altitudes[2] = {0, 60};
    ASSERT_EQ(kErrNone, view_->SetPerspectiveSettings(tilts, altitudes, 1));
    ASSERT_EQ(kErrNone, view_->SetPerspective3d(true));
    LookAt(x, y, altitude);
    ASSERT_EQ(kErrNone, view_->SetupRotationAnimation(0, 0, tilt, 0));
    ASSERT_EQ(kErrNone, view_->Update());
  }

  // Update and draw one frame over black, the view first (its render state
  // and camera with the fog), as the map view does. A pass the layer posts
  // to the map view's task thread is waited for (its idle flag) and what it
  // handed over placed by the next Update, until an Update posts none.
  void Frame() {
    ASSERT_EQ(kErrNone, view_->Update());
    while (UpdateAndAwaitPass()) {
    }
    engine()->Clear({0, 0, 0, 255});
    engine()->BeginRendering();
    ASSERT_EQ(kErrNone, view_->Render());
    ASSERT_EQ(kErrNone, layer_->Render());
    engine()->EndRendering();
  }

  // Whether `step` (answering kErrNone) runs a task that waits for the GL
  // thread, and leaves none waiting.
  template <class Step>
  bool StepRunsGlThreadQueue(Step step) {
    bool ran = false;
    EXPECT_EQ(kErrNone, layer_->AddGLThreadTask([&ran] { ran = true; }));
    EXPECT_EQ(kErrNone, step());
    return ran && !layer_->HasGLThreadTasks();
  }

  std::vector<int> Pixel(int x, int y) const {
    const std::vector<uint8_t> p = graphics::testing::Environment().PixelAt(x, y);
    return {p[0], p[1], p[2]};
  }

  std::unique_ptr<MapProxyST> view_;
  std::unique_ptr<Layer> layer_;
  std::vector<products::File*> files_;
  // What the layer's Update answers in Frame.
  ErrorType frame_code_ = kErrNone;
};

}  // namespace testing
}  // namespace proxy
}  // namespace libqeld

#endif  // TESTS_LIBQELD_PROXY_CONTENT_LAYER_FIXTURE_H_

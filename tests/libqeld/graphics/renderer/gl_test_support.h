// Shared pieces of the rendering-engine tests: one GL environment per test
// executable, a counting GL table that wraps libGLESv2 (per-function counts,
// a call log, the stage texts handed to glShaderSource, and hooks that
// inject failures), and builders of full-viewport quads.
#ifndef TESTS_LIBQELD_GRAPHICS_RENDERER_GL_TEST_SUPPORT_H_
#define TESTS_LIBQELD_GRAPHICS_RENDERER_GL_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libqeld/graphics/renderer/gles20/gl_functions.h"
#include "libqeld/graphics/renderer/gles20/rendering_engine.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/harness/gl/gl_environment.h"

namespace libqeld {
namespace graphics {
namespace testing {

using renderer::gles20::GlFunctions;

// What the counting table saw.
struct GlRecord {
  std::map<std::string, int> counts;
  std::vector<std::string> calls;
  std::vector<std::string> stage_texts;
  // Replaces the text of the n-th glShaderSource (counted from 0) when set.
  int broken_source_call = -1;
  int shader_source_calls = 0;
  // Makes glGetError answer GL_OUT_OF_MEMORY for the n-th call from now
  // (counted from 0) when set.
  int failing_get_error_call = -1;
  int get_error_calls = 0;
  // Arguments of the last glBlendFunc.
  unsigned blend_source = 0;
  unsigned blend_destination = 0;

  int Count(const std::string& name) const {
    auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
  }
  // Every call but the error queries, in order.
  int StateCalls() const {
    int n = 0;
    for (const std::string& call : calls) n += call != "glGetError" ? 1 : 0;
    return n;
  }
  void Clear() {
    counts.clear();
    calls.clear();
  }
};

GlRecord& Record();
// The counting table (installed by GlTest for every test).
const GlFunctions& CountingFunctions();

// One EGL environment for the whole executable, made on first use.
harness::GlEnvironment& Environment();

// Each test gets its own memory manager (with a data cache and a directory
// for products) and a fresh, initialised engine drawing through the
// counting table.
// The frame's side in pixels; an executable may build with another.
#ifndef QELD_GL_TEST_SIZE
#define QELD_GL_TEST_SIZE 64
#endif

class GlTest : public products::testing::ProductFixture {
 public:
  static constexpr int kSize = QELD_GL_TEST_SIZE;

 protected:
  void SetUp() override;
  void TearDown() override;

  renderer::gles20::RenderingEngine* engine() const { return engine_; }
  // Writes the frame to $QELD_TEST_FRAMES/<suite>.<test>.png when set.
  void KeepFrame() const;

  renderer::gles20::RenderingEngine* engine_ = nullptr;
};

// A visual node holding a strip of four vertices over [-1, 1]^2 at depth z
// (clip space under the identity projection), built through `type`; `fill`
// may change each generic vertex (index 0..3: bottom left, bottom right, top
// left, top right) before it is added.
scene::VisualSceneNode<float>* MakeQuad(uint32_t vertex_type, float z = 0,
                                         const std::function<void(int, Vertex*)>& fill = nullptr,
                                         uint32_t geometry_type = scene::kGeometryTypeTriangleStrip);

// Loads, renders once between BeginRendering/EndRendering and keeps the node.
void Draw(renderer::gles20::RenderingEngine* engine, scene::SceneNode* node);

// Channel-wise |a - b| <= tolerance.
::testing::AssertionResult PixelNear(const std::vector<uint8_t>& actual, const std::vector<int>& expected,
                                     int tolerance);

}  // namespace testing
}  // namespace graphics
}  // namespace libqeld

#endif  // TESTS_LIBQELD_GRAPHICS_RENDERER_GL_TEST_SUPPORT_H_

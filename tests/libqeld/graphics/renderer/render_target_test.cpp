// Render targets on Mesa llvmpipe: sizes, the load, bind, unbind and unload
// rules, and a scene drawn into a target that shows through its texture on
// screen.
#include "libqeld/graphics/scene/render_target.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/vertex.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/graphics/renderer/gl_test_support.h"

namespace libqeld {
namespace graphics {
namespace testing {
namespace {

using scene::RenderTarget;

class RenderTargetTest : public GlTest {
 protected:
  RenderTarget* Make(int32_t width, int32_t height) {
    auto* target = new RenderTarget();
    EXPECT_EQ(kErrNone, target->Construct(Rectangle{0, 0, width, height}));
    return target;
  }
  // Unloading comes first, so that the GL objects are gone before the target is released.
  void Drop(RenderTarget* target) {
    EXPECT_EQ(kErrNone, engine()->Unload(target));
    target->Release();
  }
  // Asks GL itself rather than the engine, so a wrong cached viewport cannot hide.
  static std::vector<int> Viewport() {
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
  }
};

// 300 rounds up to 512 and 200 to 256, an exact power such as 256 stays, 0 stays 0, and -5 gives 0
// rather than wrapping to a huge unsigned size.
TEST_F(RenderTargetTest, SizesRoundUpToPowersOfTwo) {
  struct Case {
    int32_t width, height;
    uint32_t expected_width, expected_height;
  } cases[] = {{300, 200, 512, 256}, {256, 256, 256, 256}, {0, 1, 0, 1}, {-5, 3, 0, 4}};
  for (const Case& c : cases) {
    RenderTarget* target = Make(c.width, c.height);
    EXPECT_EQ(c.expected_width, target->GetWidth()) << c.width;
    EXPECT_EQ(c.expected_height, target->GetHeight()) << c.height;
    target->Release();
  }
}

TEST_F(RenderTargetTest, OperationsNeedALoadedTargetAndAContext) {
  RenderTarget* target = Make(40, 20);
  platform::android::LogCapture capture;
  // The log is emptied so that the StateCalls check sees just the three operations below;
  // StateCalls leaves glGetError out.
  Record().Clear();
  EXPECT_EQ(kErrNone, engine()->Unload(target)) << "never loaded";
  EXPECT_EQ(kErrNotLoaded, engine()->Bind(target));
  EXPECT_EQ(kErrNotLoaded, engine()->Unbind(target));
  EXPECT_EQ(0, Record().StateCalls()) << "no GL call for a target that is not loaded";
  EXPECT_NE(std::string::npos, capture.Texts().find("[error_ck] at \"libqeld/graphics/renderer/gles20/"
                                                    "rendering_engine_render_target\""));

  ASSERT_EQ(kErrNone, engine()->Load(target));
  const uint32_t frame_buffer = target->GetGpuRecord()->frame_buffer;
  EXPECT_TRUE(glIsFramebuffer(frame_buffer));
  EXPECT_EQ(target->GetGpuRecord()->colour_texture, target->GetTexture()->GetGlName());
  EXPECT_EQ(kErrLoaded, engine()->Load(target));
  EXPECT_EQ(frame_buffer, target->GetGpuRecord()->frame_buffer) << "the first GPU objects stay";
  // The names are copied out because Drop releases the target, and the checks after it must still
  // ask GL about them.
  const uint32_t texture = target->GetTexture()->GetGlName();
  const uint32_t depth = target->GetGpuRecord()->depth_buffer;
  Drop(target);
  EXPECT_FALSE(glIsFramebuffer(frame_buffer));
  EXPECT_FALSE(glIsTexture(texture));
  EXPECT_FALSE(glIsRenderbuffer(depth));

  RenderTarget* early = Make(8, 8);
  ASSERT_EQ(kErrNone, engine()->ReleaseGraphics());
  EXPECT_EQ(kErrInvalidContext, engine()->Load(early));
  EXPECT_EQ(nullptr, early->GetGpuRecord());
  early->Release();
  // The engine is initialised again so that the test ends in the state SetUp left.
  ASSERT_EQ(kErrNone, engine()->InitGraphics());
}

TEST_F(RenderTargetTest, BindClearsAndUnbindRestoresTheCachedViewport) {
  RenderTarget* target = Make(100, 30);
  ASSERT_EQ(kErrNone, engine()->Load(target));
  // Set through the engine so that it enters the engine's cache; Unbind restores these four
  // values.
  engine()->SetViewport(Rectangle{3, 4, 50, 40});
  engine()->Clear({255, 0, 0, 255});
  ASSERT_EQ(kErrNone, engine()->Bind(target));
  EXPECT_EQ((std::vector<int>{0, 0, 100, 30}), Viewport()) << "the size asked for, in the rounded texture";
  // Filled with 99 so that a read that wrote nothing could not pass as transparent black.
  std::vector<uint8_t> pixel(4, 99);
  glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), pixel) << "cleared to transparent black";
  // This direct GL call goes past the engine: Unbind must restore its cached 3, 4, 50, 40 and not
  // what GL held at the time.
  glViewport(1, 1, 2, 2);  // set by someone in between
  ASSERT_EQ(kErrNone, engine()->Unbind(target));
  EXPECT_EQ((std::vector<int>{3, 4, 50, 40}), Viewport());
  GLint binding = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
  EXPECT_EQ(0, binding);
  EXPECT_TRUE(PixelNear(Environment().PixelAt(10, 10), {255, 0, 0, 255}, 0)) << "the screen kept its frame";
  Drop(target);
}

TEST_F(RenderTargetTest, SceneDrawnIntoATargetShowsThroughItsTexture) {
  // SetUp set the viewport with a direct GL call, so the engine's cached one is set here for
  // Unbind to restore.
  engine()->SetViewport(Rectangle{0, 0, kSize, kSize});
  RenderTarget* target = Make(kSize, kSize);
  ASSERT_EQ(kErrNone, engine()->Load(target));
  renderer::RenderState state;
  state.color_write = 1;
  engine()->SetRenderState(state);

  // Into the target: a green quad over its left half.
  ASSERT_EQ(kErrNone, engine()->Bind(target));
  // The right-hand corners 1 and 3 move to x = 0, so the quad spans -1 to 0 in clip space, the
  // left half.
  scene::VisualSceneNode<float>* half = MakeQuad(kVertexTypeP2F, 0, [](int i, Vertex* v) {
    if (i == 1 || i == 3) v->x = 0;
  });
  half->GetGeometryInstance()->SetColor({0, 255, 0, 255});
  Draw(engine(), half);
  half->Unload();
  delete half;
  ASSERT_EQ(kErrNone, engine()->Unbind(target));

  // On screen: blue, then a full quad textured with the target.
  engine()->Clear({0, 0, 255, 255});
  state.texturing = 1;
  engine()->SetRenderState(state);
  // Texture coordinates run from 0 to 1 without a flip, because the framebuffer and its texture
  // both start at the bottom left.
  scene::VisualSceneNode<float>* screen = MakeQuad(kVertexTypeP3FT2F, 0, [](int i, Vertex* v) {
    v->u = (i == 1 || i == 3) ? 1.0f : 0.0f;
    v->v = (i >= 2) ? 1.0f : 0.0f;
  });
  screen->GetGeometryInstance()->SetColor({255, 255, 255, 255});
  screen->SetTexture(target->GetTexture());
  Draw(engine(), screen);
  KeepFrame();
  EXPECT_TRUE(PixelNear(Environment().PixelAt(8, 32), {0, 255, 0, 255}, 1)) << "the target's green half";
  // Transparent black instead of the blue clear colour shows that the quad replaced the screen
  // without blending.
  EXPECT_TRUE(PixelNear(Environment().PixelAt(56, 32), {0, 0, 0, 0}, 1)) << "the target's clear half";
  // The quad goes before the target whose texture it uses.
  screen->Unload();
  delete screen;
  Drop(target);
}

}  // namespace
}  // namespace testing
}  // namespace graphics
}  // namespace libqeld

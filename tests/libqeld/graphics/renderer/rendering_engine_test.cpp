// The OpenGL ES 2.0 rendering engine on Mesa llvmpipe: the shader variants,
// the render-state cache, uploads and draws checked by pixels read back, and
// the GL calls it issues, counted through a wrapping function table.
#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/graphics/renderer/gles20/rendering_engine.h"
#include "libqeld/graphics/scene/light_scene_node.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/map/models/file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/graphics/renderer/gl_test_support.h"
#include "tests/libqeld/io/vector_ostream.h"
#include "tools/formats/content_products.h"
#include "tools/formats/pvr_writer.h"

namespace libqeld {
namespace graphics {
namespace testing {
namespace {

using renderer::RenderState;
using renderer::gles20::kShaderBuildOrder;
using scene::VisualSceneNode;

// The defaults with colour writes on.
RenderState Drawing() {
  RenderState state;
  // Without colour writes the mask would block the draw, and the pixel checks would read just the
  // clear colour.
  state.color_write = 1;
  return state;
}

// Adds drawing and read-back helpers. Each test starts with an engine that GlTest::SetUp has
// initialised and with an emptied call log.
class RenderingEngineTest : public GlTest {
 protected:
  // Clears to transparent black, loads and draws `node` (deleted afterwards,
  // its buffers unloaded first).
  void DrawAndDelete(scene::SceneNode* node, const RenderState& state = Drawing()) {
    engine()->SetRenderState(state);
    engine()->Clear({0, 0, 0, 0});
    // The fatal assertions in Draw end only Draw, so the node is still unloaded and deleted when
    // one fails.
    Draw(engine(), node);
    node->Unload();
    delete node;
  }
  // On a 64-pixel frame this is pixel (32, 32), which lies just right of and above the exact
  // middle, so geometry that covers only the left or lower half does not reach it.
  std::vector<uint8_t> Center() const { return Environment().PixelAt(kSize / 2, kSize / 2); }
};

TEST_F(RenderingEngineTest, InitGraphicsLinksTheTwentyFourVariants) {
  EXPECT_EQ(24u, engine()->GetProgramCount());
  for (uint32_t mask : kShaderBuildOrder) EXPECT_NE(nullptr, engine()->GetProgram(mask)) << mask;
  // Five mask bits give 32 combinations. The eight absent ones have 8 (alpha texture) set without
  // 2 (texture coordinates), which leaves 32 - 8 = 24 programs. For example, 13 = 8 + 4 + 1 is
  // absent, while 15 would be present.
  for (uint32_t mask : {8u, 9u, 12u, 13u, 24u, 25u, 28u, 29u}) EXPECT_EQ(nullptr, engine()->GetProgram(mask));
  EXPECT_TRUE(engine()->IsInitialised());
}

TEST_F(RenderingEngineTest, LostContextForgetsNamesAndANewContextRebuildsThePrograms) {
  VisualSceneNode<float>* node = MakeQuad(kVertexTypeP2F);
  ASSERT_TRUE(engine()->LoadNode(node));
  ASSERT_NE(nullptr, node->GetGeometryInstance()->GetVertexBuffer()->GetGpuHandle());

  // The context goes before the engine is told, so ReleaseGraphics has to succeed without a
  // context in which names could still be deleted.
  Environment().LoseContext();
  ASSERT_EQ(kErrNone, engine()->ReleaseGraphics());
  // Empties the log so that any call made by Unload shows. The front() in the message below is
  // evaluated only on failure, when the log holds at least one call.
  Record().Clear();
  node->Unload();
  // The context is gone: no GL call, only the name cells are freed.
  EXPECT_EQ(0u, Record().calls.size()) << Record().calls.front();
  EXPECT_EQ(nullptr, node->GetGeometryInstance()->GetVertexBuffer()->GetGpuHandle());
  EXPECT_EQ(0u, engine()->GetProgramCount());
  delete node;

  ASSERT_TRUE(Environment().NewContext());
  // Program names belong to the context that made them, so the whole set has to be built again in
  // the new one.
  ASSERT_EQ(kErrNone, engine()->InitGraphics());
  EXPECT_EQ(24u, engine()->GetProgramCount());
  VisualSceneNode<float>* again = MakeQuad(kVertexTypeP2F);
  // Three small, different channels compared with tolerance 0 would expose a swapped or wrongly
  // scaled channel after the rebuild.
  again->GetGeometryInstance()->SetColor({1, 2, 3, 255});
  DrawAndDelete(again);
  EXPECT_TRUE(PixelNear(Center(), {1, 2, 3, 255}, 0));
}

TEST_F(RenderingEngineTest, StageTextsAreValidGlslEs100) {
  // The texts captured at glShaderSource during a fresh initialisation.
  engine()->ReleaseGraphics();
  // Assigning a whole new record also empties stage_texts, which Clear leaves alone; the
  // initialisation in SetUp has already filled it once.
  Record() = GlRecord();
  ASSERT_EQ(kErrNone, engine()->InitGraphics());
  // 24 programs with two stages each. The texts alternate, vertex stage at even indexes and
  // fragment stage at odd ones, which the file extension below relies on.
  ASSERT_EQ(48u, Record().stage_texts.size());
  const std::string directory = ::testing::TempDir();
  for (size_t i = 0; i < Record().stage_texts.size(); ++i) {
    const std::string& text = Record().stage_texts[i];
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(0u, text.rfind("#version 100\n", 0));
    const std::string path = directory + "/qeld_stage_" + std::to_string(i) + (i % 2 == 0 ? ".vert" : ".frag");
    std::ofstream(path) << text;
    // The validator chooses the stage by the file extension and must be found on the PATH. A
    // missing program gives a non-zero status as well, so it fails the test like an invalid text.
    const std::string command = "glslangValidator " + path + " > " + path + ".log 2>&1";
    EXPECT_EQ(0, std::system(command.c_str())) << "stage " << i << ":\n" << text;
    std::remove(path.c_str());
    std::remove((path + ".log").c_str());
  }
  // Mask 31 defines every symbol in order; mask 0 none.
  const std::string& all = Record().stage_texts[2 * 23];
  // Index 2 * 23 = 46 is the vertex text of the last of the 24 programs, mask 31, and index 0 that
  // of the first, mask 0.
  const size_t color = all.find("#define COLOR_ARRAY \n");
  const size_t texcoord = all.find("#define TEXCOORD_ARRAY \n");
  const size_t fog = all.find("#define FOG_ENABLED \n");
  const size_t alpha = all.find("#define TEXTURE_GL_ALPHA \n");
  const size_t light = all.find("#define LIGHT_ENABLED \n");
  // A missing symbol gives npos, the largest value, so the chain fails if one of the first four is
  // absent. The last symbol would pass the comparison with npos and needs its own check.
  EXPECT_TRUE(color < texcoord && texcoord < fog && fog < alpha && alpha < light && light != std::string::npos);
  for (const char* symbol : {"COLOR_ARRAY", "TEXCOORD_ARRAY", "FOG_ENABLED", "TEXTURE_GL_ALPHA", "LIGHT_ENABLED"}) {
    EXPECT_EQ(std::string::npos, Record().stage_texts[0].find(std::string("#define ") + symbol));
  }
}

TEST_F(RenderingEngineTest, ABrokenSourceFailsInitialisationAndLeavesNoProgram) {
  // The token is registered around the initialisation alone, because the compiler's message is
  // looked for in the captured log.
  debug::DebugTrace::GetInstance()->RegisterTokens("INFO");
  engine()->ReleaseGraphics();
  Record() = GlRecord();
  // Counted from 0, text 7 = 2 * 3 + 1 is the fragment stage of the fourth program. Three programs
  // have already been handed their sources by then, and the count of 0 below requires that none of
  // them stays.
  Record().broken_source_call = 7;
  platform::android::LogCapture capture;
  EXPECT_NE(kErrNone, engine()->InitGraphics());
  debug::DebugTrace::GetInstance()->UnregisterTokens("INFO");
  EXPECT_EQ(0u, engine()->GetProgramCount());
  // The engine still reports itself initialised after the failure, so TearDown goes on to call
  // ReleaseGraphics as usual.
  EXPECT_TRUE(engine()->IsInitialised());
  EXPECT_NE(std::string::npos, capture.Texts().find("Error compiling shader:\n")) << capture.Texts();
  // A draw without programs draws nothing and does not fail.
  VisualSceneNode<float>* node = MakeQuad(kVertexTypeP2F);
  // Draw asserts that loading and rendering succeed, so the missing programs must not surface as
  // an error; the clear colour is simply left on the frame.
  DrawAndDelete(node);
  EXPECT_TRUE(PixelNear(Center(), {0, 0, 0, 0}, 0));
}

TEST_F(RenderingEngineTest, FlatAndVertexColours) {
  VisualSceneNode<float>* flat = MakeQuad(kVertexTypeP2F);
  flat->GetGeometryInstance()->SetColor({10, 200, 30, 255});
  DrawAndDelete(flat);
  // The samples take in the corners and the middle rows of a 64-pixel frame, so a quad that fell
  // short at an edge would be noticed.
  for (int y : {0, 31, 63}) {
    for (int x : {0, 40, 63}) EXPECT_TRUE(PixelNear(Environment().PixelAt(x, y), {10, 200, 30, 255}, 0));
  }

  // Per-vertex colours times the geometry colour.
  VisualSceneNode<float>* shaded = MakeQuad(kVertexTypeP2FC4B, 0, [](int, Vertex* v) { v->color = {200, 100, 50, 255}; });
  // Each channel is vertex colour times geometry colour over 255: red 200 * 255 / 255 = 200, green
  // 100 * 128 / 255 = 50.2, blue 50 * 255 / 255 = 50.
  shaded->GetGeometryInstance()->SetColor({255, 128, 255, 255});
  DrawAndDelete(shaded);
  EXPECT_TRUE(PixelNear(Center(), {200, 50, 50, 255}, 1));
}

// Clear empties colour and depth whatever write masks the last state left,
// and the state cache still holds afterwards.
TEST_F(RenderingEngineTest, ClearIgnoresTheWriteMasksOfTheLastState) {
  struct Case {
    const char* what;
    uint8_t color_write;
    uint8_t depth_write;
  };
  for (const Case& c : {Case{"both on", 1, 1}, Case{"colour off", 0, 1}, Case{"depth off", 1, 0},
                        Case{"both off", 0, 0}}) {
    SCOPED_TRACE(c.what);
    // A near red quad fills colour and depth.
    RenderState writing = Drawing();
    writing.depth_test = 1;
    writing.depth_write = 1;
    // Under the identity projection a smaller z is nearer, so depth from this quad at -0.5 hides
    // anything drawn at 0.5 later.
    VisualSceneNode<float>* near = MakeQuad(kVertexTypeP3F, -0.5f);
    near->GetGeometryInstance()->SetColor({255, 0, 0, 255});
    DrawAndDelete(near, writing);
    ASSERT_TRUE(PixelNear(Center(), {255, 0, 0, 255}, 0));

    RenderState last = writing;
    last.color_write = c.color_write;
    last.depth_write = c.depth_write;
    engine()->SetRenderState(last);
    // glClear obeys the colour and depth masks, so a Clear that left them alone would keep the
    // red, or the old depth, wherever the last state had turned writes off.
    engine()->Clear({0, 0, 255, 255});
    EXPECT_TRUE(PixelNear(Center(), {0, 0, 255, 255}, 0)) << "colour cleared";

    // A far quad passes the depth test only if the depth was cleared too.
    VisualSceneNode<float>* far = MakeQuad(kVertexTypeP3F, 0.5f);
    far->GetGeometryInstance()->SetColor({0, 255, 0, 255});
    // The full state returns so that the green quad is both tested and written; with the near
    // quad's depth still in place it would be rejected and blue would stay.
    engine()->SetRenderState(writing);
    Draw(engine(), far);
    far->Unload();
    delete far;
    EXPECT_TRUE(PixelNear(Center(), {0, 255, 0, 255}, 0)) << "depth cleared";

    // The masks are back as the cache says: a clear-free draw under the
    // masked state leaves the picture alone.
    engine()->SetRenderState(last);
    // At -0.9 the white quad passes the depth test against the green one at 0.5, so only the
    // colour mask can keep it off the picture.
    VisualSceneNode<float>* hidden = MakeQuad(kVertexTypeP3F, -0.9f);
    hidden->GetGeometryInstance()->SetColor({255, 255, 255, 255});
    Draw(engine(), hidden);
    hidden->Unload();
    delete hidden;
    // With colour writes on, the white quad rightly shows, so the comparison holds only for the
    // masked cases.
    if (c.color_write == 0) {
      EXPECT_TRUE(PixelNear(Center(), {0, 255, 0, 255}, 0)) << "colour mask restored";
    }
  }
}

TEST_F(RenderingEngineTest, GeometryTypes) {
  struct Case {
    uint32_t type;
    bool draws;
  };
  // Here draws means that the whole square is covered. Type 2 is marked false because four
  // vertices as a list give a single triangle, and the checks below treat it apart.
  const Case cases[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, true}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("geometry type " + std::to_string(c.type));
    // A new capture for each case keeps one type's log line from counting for the next.
    platform::android::LogCapture capture;
    VisualSceneNode<float>* node = MakeQuad(kVertexTypeP2F, 0, nullptr, c.type);
    node->GetGeometryInstance()->SetColor({0, 0, 255, 255});
    DrawAndDelete(node);
    // A strip's four vertices as a triangle list make one triangle (the
    // lower-left half); as a strip or a fan they also cover (50, 58).
    const bool list = c.type == 2;
    EXPECT_TRUE(PixelNear(Environment().PixelAt(2, 2), c.draws || list ? std::vector<int>{0, 0, 255, 255}
                                                                        : std::vector<int>{0, 0, 0, 0}, 0));
    // On a 64-pixel frame (50, 58) lies beyond the diagonal, since 50 + 58 is more than 64, so it
    // is covered only when the fourth vertex is used.
    if (!list) {
      EXPECT_TRUE(PixelNear(Environment().PixelAt(50, 58), c.draws ? std::vector<int>{0, 0, 255, 255}
                                                                   : std::vector<int>{0, 0, 0, 0}, 0));
    }
    const bool logged = capture.Texts().find("Unknown render primitive type") != std::string::npos;
    // Types 1 and 5 can be constructed and loaded. The draw refuses them with a log line, while
    // Render still returns kErrNone, as Draw asserts.
    EXPECT_EQ(c.type == 1 || c.type == 5, logged) << capture.Texts();
  }
}

TEST_F(RenderingEngineTest, EveryVertexFormatDraws) {
  for (uint32_t type = 0; type < kVertexTypeCount; ++type) {
    SCOPED_TRACE("vertex type " + std::to_string(type));
    // White vertex colours multiply to the geometry colour unchanged, so formats with and without
    // a colour share one expected pixel.
    VisualSceneNode<float>* node = MakeQuad(type, 0, [](int, Vertex* v) { v->color = {255, 255, 255, 255}; });
    node->GetGeometryInstance()->SetColor({60, 70, 80, 255});
    DrawAndDelete(node);
    EXPECT_TRUE(PixelNear(Center(), {60, 70, 80, 255}, 1));
  }
}

TEST_F(RenderingEngineTest, LinearFog) {
  auto* fog = new scene::FogSceneNode(scene::FogSceneNode::kModeLinear);
  fog->SetColor({0, 255, 0, 255});
  fog->SetStart(0.5f);
  fog->SetEnd(0.9f);
  RenderState state = Drawing();
  state.fog = 1;
  struct Case {
    float z;
    std::vector<int> expected;
  };
  // Eye distance is -z: at the start the colour stays, beyond the end the
  // fog's rgb replaces it and alpha is kept, halfway they mix.
  const Case cases[] = {{-0.5f, {200, 0, 0, 128}}, {-0.95f, {0, 255, 0, 128}}, {-0.7f, {100, 128, 0, 128}}};
  // Halfway case: at z -0.7 the share of the object's own colour is (0.9 - 0.7) / (0.9 - 0.5) =
  // 0.5, which gives red 200 * 0.5 = 100 and green 255 * 0.5, rounded to 128. Alpha stays 128.
  for (const Case& c : cases) {
    SCOPED_TRACE("z " + std::to_string(c.z));
    VisualSceneNode<float>* node = MakeQuad(kVertexTypeP3F, c.z);
    node->GetGeometryInstance()->SetColor({200, 0, 0, 128});
    engine()->SetRenderState(state);
    engine()->Clear({0, 0, 0, 0});
    ASSERT_TRUE(engine()->LoadNode(node));
    engine()->BeginRendering();
    // The fog has to be rendered before the quad it affects and within the same frame. Draw
    // renders a single node, so the steps are written out here.
    ASSERT_EQ(kErrNone, engine()->Render(fog));
    ASSERT_EQ(kErrNone, node->Render());
    EXPECT_TRUE(PixelNear(Center(), c.expected, 2));
    node->Unload();
    delete node;
  }
  delete fog;
}

// The lighting formulas in double for a directional light and one normal.
std::vector<int> Lit(const double light[3], const double normal[3], const int ambient[3], const int diffuse[3],
                     const int color[3]) {
  // A surface that faces away has a negative dot product; clamping it to 0 keeps the light from
  // taking anything off the ambient term.
  const double d = std::max(0.0, light[0] * normal[0] + light[1] * normal[1] + light[2] * normal[2]);
  std::vector<int> out;
  for (int i = 0; i < 3; ++i) {
    // The sum of the diffuse and ambient terms can pass 1, so the result is clamped before it is
    // scaled back to 0..255.
    const double c = (diffuse[i] / 255.0 * d + ambient[i] / 255.0) * (color[i] / 255.0);
    out.push_back(static_cast<int>(std::lround(std::min(1.0, c) * 255)));
  }
  out.push_back(255);
  return out;
}

TEST_F(RenderingEngineTest, DirectionalLightFrontAndBack) {
  const int ambient[3] = {40, 20, 10};
  const int diffuse[3] = {200, 250, 150};
  const int color[3] = {255, 200, 100};
  // Ambient and diffuse repeat the arrays above, which feed the expected values. The third colour
  // is black and adds nothing, which matches Lit having no term for it.
  scene::LightSceneNode::Colors colors = {{40, 20, 10, 255}, {200, 250, 150, 255}, {0, 0, 0, 255}};
  // Direction (0, 0.6, 0.8) after the engine normalises (0, 3, 4).
  std::unique_ptr<scene::LightSceneNode> light(
      scene::LightSceneNode::CreateDirectionalLight(math::Vector3D<float>(0, 3, 4), colors));
  const double direction[3] = {0, 0.6, 0.8};
  RenderState state = Drawing();
  state.lighting = 1;
  for (float nz : {1.0f, -1.0f}) {
    SCOPED_TRACE("normal z " + std::to_string(nz));
    VisualSceneNode<float>* node = MakeQuad(kVertexTypeP3FN3F, 0, [nz](int, Vertex* v) { v->nz = nz; });
    node->GetGeometryInstance()->SetColor({255, 200, 100, 255});
    // Set before the node is drawn, because the lighting flag decides which shader variant the
    // draw uses; it makes no GL call of its own.
    engine()->SetRenderState(state);
    engine()->Clear({0, 0, 0, 0});
    ASSERT_TRUE(engine()->LoadNode(node));
    engine()->BeginRendering();
    ASSERT_EQ(kErrNone, engine()->Render(light.get()));
    ASSERT_EQ(kErrNone, node->Render());
    // For nz 1 the dot product is 0.8 and red becomes 200 * 0.8 + 40 = 200. For nz -1 it is
    // clamped to 0 and red stays at the ambient 40.
    const double normal[3] = {0, 0, nz};
    // A back face gets only the ambient term.
    EXPECT_TRUE(PixelNear(Center(), Lit(direction, normal, ambient, diffuse, color), 2));
    node->Unload();
    delete node;
  }
}

TEST_F(RenderingEngineTest, AModelDrawsThroughLoadModel) {
  // One triangle over the lower left of the frame (fixed point, 16 bits).
  formats::ModelRecord model;
  // In this fixed-point form 65536 stands for 1.0, so with scale 1 the corners are (-1, -1), (1,
  // -1) and (-1, 1) in clip space.
  model.vertices = {{{-65536, -65536, 0}, {0, 0, 65536}, {0, 0}},
                    {{65536, -65536, 0}, {0, 0, 65536}, {65536, 0}},
                    {{-65536, 65536, 0}, {0, 0, 65536}, {0, 65536}}};
  // Each value is added to the index before it: 0, then 0 + 1 = 1, then 1 + 1 = 2, which names the
  // three vertices in turn.
  model.index_deltas = {0, 1, 1};
  formats::PvrImage image;
  image.pixel_format = 3;
  image.width = 8;
  image.height = 8;
  // 32 bytes are 8 x 8 texels at 4 bits each.
  image.levels.emplace_back(32, 0x11);
  model.texture = formats::WritePvr(image);
  formats::LocatorProductBuilder builder;
  builder.Model("locator_base.obj.bin", model);
  products::File* file = CreateOk(Write(builder.Product("locator")), 13);
  ASSERT_NE(nullptr, file);
  VisualSceneNode<float>* node = nullptr;
  platform::android::LogCapture quiet;  // the PVRTC texture does not upload here
  ASSERT_EQ(kErrNone, static_cast<map::models::File*>(file)->LoadModel("locator_base.obj.bin", 1.0f, &node));
  // Drawing() leaves texturing off, so the texture that does not upload has no influence and the
  // geometry colour alone reaches the pixel.
  node->GetGeometryInstance()->SetColor({30, 60, 90, 255});
  DrawAndDelete(node);
  // (5, 5) is inside the triangle; (60, 60) is past its long side, because 60 + 60 exceeds the
  // frame's 64.
  EXPECT_TRUE(PixelNear(Environment().PixelAt(5, 5), {30, 60, 90, 255}, 0));
  EXPECT_TRUE(PixelNear(Environment().PixelAt(60, 60), {0, 0, 0, 0}, 0));
  file->Release();
}

TEST_F(RenderingEngineTest, LightVectors) {
  scene::LightSceneNode::Colors colors = {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
  struct Case {
    const char* what;
    scene::LightSceneNode* light;
    math::Vector3D<float> translation;
    // The fourth component is 0 for a direction and 1 for a position. The point light moves with
    // its node, 1 + 10 = 11 in x, while the spot light keeps its x of 1.
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"directional, normalised", scene::LightSceneNode::CreateDirectionalLight(math::Vector3D<float>(0, 0, 2), colors),
       math::Vector3D<float>(0, 0, 0), {0, 0, 1, 0}},
      {"point, transformed", scene::LightSceneNode::CreatePointLight(math::Vector3D<float>(1, 2, 3), colors),
       math::Vector3D<float>(10, 0, 0), {11, 2, 3, 1}},
      // A spot light is taken as a point light at its untransformed position.
      {"spot", scene::LightSceneNode::CreateSpotLight(math::Vector3D<float>(1, 2, 3), math::Vector3D<float>(0, 0, -1),
                                                      10, colors),
       math::Vector3D<float>(10, 0, 0), {1, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    math::Matrix4D move;
    move.Translation(c.translation);
    c.light->SetTransformation(move);
    platform::android::LogCapture capture;
    engine()->BeginRendering();
    ASSERT_EQ(kErrNone, engine()->Render(c.light));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c.expected[i], engine()->GetLightVector()[i]) << c.what << " " << i;
    // A spot light is logged as unsupported, yet Render returns kErrNone and a usable vector is
    // still set.
    const bool spot = c.light->GetLightType() == scene::kLightTypeSpot;
    EXPECT_EQ(spot, capture.Texts().find("Not supported light node type") != std::string::npos) << c.what;
    delete c.light;
  }
}

TEST_F(RenderingEngineTest, RenderStateCache) {
  RenderState state;
  engine()->SetRenderState(state);
  // Forced after initialisation: every field's call, even for the defaults.
  EXPECT_EQ(1, Record().Count("glDisable") >= 3 ? 1 : 0);
  EXPECT_EQ(1, Record().Count("glDepthMask"));
  EXPECT_EQ(1, Record().Count("glColorMask"));
  const int first = Record().StateCalls();
  // Three glDisable calls, for depth test, culling and blending, plus the two masks make five.
  // Depth function, cull mode and blend factors are not sent while their feature is off.
  EXPECT_EQ(5, first);  // depth test, depth mask, colour mask, culling, blending
  Record().Clear();
  // The same state a second time must reach GL not at all.
  engine()->SetRenderState(state);
  EXPECT_EQ(0, Record().StateCalls());

  struct Case {
    const char* what;
    std::function<void(RenderState*)> change;
    std::vector<std::string> calls;
  };
  // The cases share one state and build on each other, so their order matters: "factor only" needs
  // blending already on, and "cull mode" needs culling on. Lighting expects no call because it
  // picks a shader variant instead of GL state.
  const Case cases[] = {
      {"depth test", [](RenderState* s) { s->depth_test = 1; }, {"glEnable", "glDepthFunc"}},
      {"blending", [](RenderState* s) { s->blending = 1; }, {"glEnable", "glBlendFunc"}},
      {"factor only", [](RenderState* s) { s->blend_destination = 1; }, {"glBlendFunc"}},
      {"culling", [](RenderState* s) { s->cull_face = 1; }, {"glEnable", "glCullFace"}},
      {"cull mode", [](RenderState* s) { s->cull_mode = 1; }, {"glCullFace"}},
      {"lighting", [](RenderState* s) { s->lighting = 1; }, {}},
  };
  for (const Case& c : cases) {
    c.change(&state);
    Record().Clear();
    engine()->SetRenderState(state);
    std::vector<std::string> calls;
    for (const std::string& call : Record().calls) {
      // Error queries are left out because the expected lists name only calls that change state.
      if (call != "glGetError") calls.push_back(call);
    }
    EXPECT_EQ(c.calls, calls) << c.what;
  }

  // An index past the table blends with GL_ONE; cull mode 2 culls back faces.
  state.blend_source = 20;
  state.cull_mode = 2;
  Record().Clear();
  // Blending and culling are still on from the cases above, so both changed fields are sent to GL.
  engine()->SetRenderState(state);
  EXPECT_EQ(static_cast<unsigned>(GL_ONE), Record().blend_source);
  GLint cull = 0;
  // The record keeps arguments for glBlendFunc alone, so the cull mode is read back from GL.
  glGetIntegerv(GL_CULL_FACE_MODE, &cull);
  EXPECT_EQ(GL_BACK, cull);
}

TEST_F(RenderingEngineTest, StatisticsLine) {
  debug::DebugTrace::GetInstance()->RegisterTokens("rendering_engine");
  platform::android::LogCapture capture;
  engine()->BeginRendering();
  std::vector<VisualSceneNode<float>*> nodes;
  // 4 + 6 + 100 = 110 vertices in three calls. Neither 4 nor 100 is a multiple of 3, which shows
  // that the line adds up the vertices submitted and not those that complete a triangle.
  for (uint32_t count : {4u, 6u, 100u}) {
    auto* geometry = new scene::GeometryInstance<float>();
    ASSERT_EQ(kErrNone, geometry->Construct(scene::kGeometryTypeTriangles, kVertexTypeP2F, count));
    for (uint32_t i = 0; i < count; ++i) {
      Vertex v;
      v.x = (i % 3 == 1) ? 0.01f : 0;
      v.y = (i % 3 == 2) ? 0.01f : 0;
      ASSERT_EQ(kErrNone, geometry->GetVertexBuffer()->AddVertex(v));
    }
    auto* node = new VisualSceneNode<float>();
    node->SetGeometryInstance(geometry);
    ASSERT_TRUE(engine()->LoadNode(node));
    ASSERT_EQ(kErrNone, engine()->Render(node));
    nodes.push_back(node);
  }
  // The token must stay registered until the frame has ended, since the totals are complete only
  // then.
  engine()->EndRendering();
  debug::DebugTrace::GetInstance()->UnregisterTokens("rendering_engine");
  EXPECT_NE(std::string::npos, capture.Texts().find("Rendering Statistics [Calls: 3] [Vertices: 110] \n"))
      << capture.Texts();
  for (VisualSceneNode<float>* node : nodes) {
    node->Unload();
    delete node;
  }
}

TEST_F(RenderingEngineTest, AGlErrorDuringTheUploadDeletesTheCallsBuffers) {
  VisualSceneNode<float>* node = MakeQuad(kVertexTypeP2F, 0, nullptr, scene::kGeometryTypeIndexedTriangles);
  Record().failing_get_error_call = 1;  // after the index buffer's upload
  // The hook compares this counter with the index while it is armed, so starting from 0 makes
  // index 1 the second query from here.
  Record().get_error_calls = 0;
  EXPECT_FALSE(engine()->LoadNode(node));
  // Both buffers have been generated when the error appears, and both must be deleted again,
  // whichever of them the error followed.
  EXPECT_EQ(2, Record().Count("glGenBuffers"));
  EXPECT_EQ(2, Record().Count("glDeleteBuffers"));
  // Null handles show that the node holds no GL names after the failure, which is why it can be
  // deleted below without Unload.
  EXPECT_EQ(nullptr, node->GetGeometryInstance()->GetVertexBuffer()->GetGpuHandle());
  EXPECT_EQ(nullptr, node->GetGeometryInstance()->GetIndexBuffer()->GetGpuHandle());
  delete node;
}

TEST_F(RenderingEngineTest, UnloadReachesGrandchildren) {
  auto* root = new scene::SceneNode(scene::kSceneNodeTypeRendering);
  VisualSceneNode<float>* child = MakeQuad(kVertexTypeP2F);
  VisualSceneNode<float>* grandchild = MakeQuad(kVertexTypeP2F);
  ASSERT_EQ(kErrNone, child->Load(grandchild));
  ASSERT_EQ(kErrNone, root->Load(child));
  // Attaching a node with Load already uploads its buffers, so two are counted before anything is
  // drawn.
  EXPECT_EQ(2, Record().Count("glGenBuffers"));
  root->Unload();
  EXPECT_EQ(2, Record().Count("glDeleteBuffers"));
  // Unload empties the child list as well as the GL buffers below it.
  EXPECT_EQ(0u, root->GetChildCount());
  delete root;
}

TEST_F(RenderingEngineTest, AHiddenParentHidesItsChildren) {
  for (bool parent_visible : {true, false}) {
    auto* parent = MakeQuad(kVertexTypeP3F, 0.5f);
    parent->GetGeometryInstance()->SetColor({255, 0, 0, 255});
    // The child covers only the right half.
    VisualSceneNode<float>* child = MakeQuad(kVertexTypeP2F, 0, [](int i, Vertex* v) {
      // Even corners, 0 and 2, are the left ones; moving them to x = 0 leaves the quad spanning 0
      // to 1.
      if (i % 2 == 0) v->x = 0;
    });
    child->GetGeometryInstance()->SetColor({0, 0, 255, 255});
    ASSERT_EQ(kErrNone, parent->Load(child));
    // Only the parent's flag changes. The child stays visible in itself, so its absence from the
    // picture has to come from the parent.
    parent->SetVisible(parent_visible);
    // Depth testing is off in the default state, so blue over red in the right half also shows
    // that a child is drawn after its parent.
    DrawAndDelete(parent);
    const std::vector<int> none = {0, 0, 0, 0};
    EXPECT_TRUE(PixelNear(Environment().PixelAt(10, 32), parent_visible ? std::vector<int>{255, 0, 0, 255} : none, 0));
    EXPECT_TRUE(PixelNear(Environment().PixelAt(50, 32), parent_visible ? std::vector<int>{0, 0, 255, 255} : none, 0));
  }
}

TEST_F(RenderingEngineTest, RgbaAndAlphaTextures) {
  struct Case {
    uint64_t format;
    std::vector<uint8_t> texel;
    bool per_vertex_colour;
    // Bit 1 stands for vertex colours, 2 for texture coordinates and 8 for an alpha texture, so 10
    // = 8 + 2 and 11 = 8 + 2 + 1.
    uint32_t mask;
    // Texel, vertex and geometry colours are multiplied: blue in the first case is 50 * 128 / 255
    // = 25. An alpha texture counts as white with its own alpha, so in the second case rgb is the
    // geometry colour and alpha is 128.
    std::vector<int> expected;
  };
  // Geometry colour (255, 255, 128, 255), vertex colour (128, 255, 255, 255).
  const Case cases[] = {
      {scene::kPixelFormatRgba8888, {200, 100, 50, 255}, false, 2, {200, 100, 25, 255}},
      {scene::kPixelFormatAlpha8, {128}, false, 10, {255, 255, 128, 128}},
      {scene::kPixelFormatAlpha8, {128}, true, 11, {128, 255, 128, 128}},
  };
  RenderState state = Drawing();
  state.texturing = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.mask));
    const size_t bytes_per_texel = c.texel.size();
    std::vector<uint8_t> pixels;
    // Four equal texels make the result independent of where the pixel samples the 2 x 2 image.
    for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), c.texel.begin(), c.texel.end());
    auto* texture = new scene::Texture();
    ASSERT_EQ(kErrNone, texture->Construct());
    ASSERT_EQ(kErrNone, texture->LoadFromMemory(pixels.data(), static_cast<uint32_t>(4 * bytes_per_texel), 2, 2, true));
    texture->SetPixelFormat(c.format);
    VisualSceneNode<float>* node =
        MakeQuad(c.per_vertex_colour ? kVertexTypeP3FC4BT2F : kVertexTypeP3FT2F, 0,
                 [](int, Vertex* v) { v->color = {128, 255, 255, 255}; });
    node->GetGeometryInstance()->SetColor({255, 255, 128, 255});
    node->SetTexture(texture);
    // Emptied here so that the glTexImage2D count covers the upload for this case alone.
    Record().Clear();
    DrawAndDelete(node, state);
    EXPECT_EQ(1, Record().Count("glTexImage2D"));
    EXPECT_NE(nullptr, engine()->GetProgram(c.mask));
    EXPECT_TRUE(PixelNear(Center(), c.expected, 1));
    // The GL texture outlives the deleted node, so it has to be unloaded through the engine before
    // the test gives up its own hold with Release.
    EXPECT_NE(0u, texture->GetGlName());
    EXPECT_TRUE(engine()->UnloadTexture(texture));
    EXPECT_FALSE(glIsTexture(texture->GetGlName()));
    texture->Release();
  }
}

TEST_F(RenderingEngineTest, TextureUploadRefusals) {
  struct Case {
    const char* what;
    uint64_t format;
    uint32_t width;
    uint32_t height;
    const char* line;
  };
  // The last case uses a format that uploads at a power-of-two size, so its width of 3 is the sole
  // reason for the refusal.
  const Case cases[] = {
      {"RGB565", scene::kPixelFormatRgb565, 2, 2, "Invalid pixel format 3"},
      {"luminance", scene::kPixelFormatLuminance8, 2, 2, "Invalid pixel format 6"},
      {"PVRTC without the extension", scene::kPixelFormatPvrtc4Rgba, 8, 8, "Invalid pixel format 13"},
      {"ATC without the extension", scene::kPixelFormatAtcRgbaExplicit, 4, 4, "Invalid pixel format 15"},
      {"non-power-of-two", scene::kPixelFormatRgba8888, 3, 2, "NPOT texture not supported!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Four bytes per texel is at least as much as each format here needs; the contents do not
    // matter because the upload is refused.
    std::vector<uint8_t> pixels(c.width * c.height * 4, 7);
    auto* texture = new scene::Texture();
    ASSERT_EQ(kErrNone, texture->Construct());
    ASSERT_EQ(kErrNone, texture->LoadFromMemory(pixels.data(), static_cast<uint32_t>(pixels.size()), c.width, c.height, true));
    texture->SetPixelFormat(c.format);
    platform::android::LogCapture capture;
    Record().Clear();
    EXPECT_FALSE(engine()->LoadTexture(texture));
    EXPECT_NE(std::string::npos, capture.Texts().find(c.line)) << capture.Texts();
    EXPECT_EQ(0u, texture->GetGlName());
    // Comparing the two counts accepts a refusal before a name is generated as well as one after
    // it, as long as no name is left behind.
    EXPECT_EQ(Record().Count("glGenTextures"), Record().Count("glDeleteTextures"));
    texture->Release();
  }
}

// Containers of a full chain from 128^2, the 64^2 level in one colour and
// the others empty: drawn on the 64^2 frame with mipmapped nearest sampling,
// the second level shows. Each container is drawn as loaded and after a
// round trip through Serialize and Deserialize.
TEST_F(RenderingEngineTest, ContainerLevelsSampleBack) {
  using formats::PvrImage;
  struct Case {
    const char* what;
    uint64_t format;
    uint32_t channel_type;
    // Bytes in memory order, low byte first for the 16-bit formats: 0xF80F is stored as 0x0F,
    // 0xF8. Its four-bit green value 8 widens to 8 * 17 = 136.
    std::vector<uint8_t> level1_texel;
    std::vector<int> expected;
    int tolerance;
  };
  const Case cases[] = {
      {"RGBA 8888", PvrImage::Channels("rgba", 8, 8, 8, 8), 0, {10, 20, 30, 255}, {10, 20, 30, 255}, 1},
      // 0xF80F: r 15, g 8, b 0, a 15 (4 bits each, red highest).
      {"RGBA 4444", PvrImage::Channels("rgba", 4, 4, 4, 4), 4, {0x0F, 0xF8}, {255, 136, 0, 255}, 1},
      // 0x07C1: r 0, g 31, b 0, a 1.
      {"RGBA 5551", PvrImage::Channels("rgba", 5, 5, 5, 1), 4, {0xC1, 0x07}, {0, 255, 0, 255}, 1},
      {"RGB 888", PvrImage::Channels("rgb", 8, 8, 8), 0, {200, 100, 50}, {200, 100, 50, 255}, 1},
      {"A 8", PvrImage::Channels("a", 8), 0, {77}, {255, 255, 255, 77}, 1},
  };
  RenderState state = Drawing();
  state.texturing = 1;
  for (const Case& c : cases) {
    for (bool round_trip : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (round_trip ? ", round trip" : ""));
      PvrImage image;
      image.pixel_format = c.format;
      image.channel_type = c.channel_type;
      image.width = 128;
      image.height = 128;
      image.mip_count = 8;
      const size_t texel = c.level1_texel.size();
      for (uint32_t level = 0; level < 8; ++level) {
        // The sides run 128, 64, 32 and so on to 128 >> 7 = 1, which makes the eight levels given
        // in mip_count.
        const size_t extent = 128u >> level;
        if (level != 1) {
          // The other levels are all zero bytes, so sampling the wrong one would give a black or
          // fully transparent pixel instead of the expected colour.
          image.levels.emplace_back(extent * extent * texel, 0);
          continue;
        }
        std::vector<uint8_t> level1;
        for (size_t i = 0; i < extent * extent; ++i) {
          level1.insert(level1.end(), c.level1_texel.begin(), c.level1_texel.end());
        }
        image.levels.push_back(level1);
      }
      const std::vector<uint8_t> bytes = formats::WritePvr(image);
      auto* texture = new scene::Texture();
      ASSERT_EQ(kErrNone, texture->Construct());
      ASSERT_EQ(kErrNone, texture->LoadPVRTCFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
      if (round_trip) {
        io::testing::VectorOStream out;
        ASSERT_EQ(kErrNone, texture->Serialize(&out));
        // The first texture is released here, so what is drawn later can come only from the
        // serialised bytes.
        texture->Release();
        io::MemoryIStream in;
        ASSERT_EQ(kErrNone, in.Construct(out.bytes.data(), static_cast<uint32_t>(out.bytes.size())));
        texture = new scene::Texture();
        ASSERT_EQ(kErrNone, texture->Construct());
        ASSERT_EQ(kErrNone, texture->Deserialize(&in));
        ASSERT_EQ(8u, texture->GetResource()->level_count);
      }
      // Set after the optional round trip, so that the filter applies to whichever texture object
      // is drawn.
      texture->min_filter = scene::kFilterNearestMipmapNearest;
      VisualSceneNode<float>* node = MakeQuad(kVertexTypeP2FT2F);
      node->SetTexture(texture);
      DrawAndDelete(node, state);
      EXPECT_TRUE(PixelNear(Center(), c.expected, c.tolerance));
      EXPECT_EQ(nullptr, texture->GetResource()->data);  // freed after the upload
      EXPECT_TRUE(engine()->UnloadTexture(texture));
      texture->Release();
    }
  }
}

TEST_F(RenderingEngineTest, CompressedContainersParseButDoNotUploadWithoutTheExtension) {
  struct Case {
    uint32_t predefined;
    uint32_t size;
  };
  // The image is 4 x 4, but format 3 is stored as at least 8 x 8 texels at 4 bits, hence 32 bytes.
  // Format 31 takes 16 bytes for its 4 x 4 texels.
  for (const Case& c : {Case{3, 8 * 8 * 4 / 8}, Case{31, 4 * 4}}) {
    SCOPED_TRACE(c.predefined);
    formats::PvrImage image;
    image.pixel_format = c.predefined;
    image.width = 4;
    image.height = 4;
    image.levels.emplace_back(c.size, 0x55);
    const std::vector<uint8_t> bytes = formats::WritePvr(image);
    auto* texture = new scene::Texture();
    ASSERT_EQ(kErrNone, texture->Construct());
    ASSERT_EQ(kErrNone, texture->LoadPVRTCFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // Parsing does not depend on the extension: the level's size is known although the upload
    // below is refused.
    EXPECT_EQ(c.size, texture->GetResource()->levels[0].size);
    platform::android::LogCapture capture;
    Record().Clear();
    EXPECT_FALSE(engine()->LoadTexture(texture));
    // Exactly one line may be logged, so the refusal must not set off further errors on its way
    // back.
    EXPECT_EQ(1u, capture.Records().size()) << capture.Texts();
    EXPECT_NE(std::string::npos, capture.Texts().find("Invalid pixel format")) << capture.Texts();
    // The format is rejected before a texture name is generated, so there is nothing to delete.
    EXPECT_EQ(0, Record().Count("glGenTextures"));
    EXPECT_EQ(0u, texture->GetGlName());
    texture->Release();
  }
  GLuint probe = 0;
  glGenTextures(1, &probe);
  glDeleteTextures(1, &probe);
  EXPECT_FALSE(glIsTexture(probe));
}

}  // namespace
}  // namespace testing
}  // namespace graphics
}  // namespace libqeld

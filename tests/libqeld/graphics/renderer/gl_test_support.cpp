/*
 * Puts a counting layer between the engine under test and libGLESv2, and opens one shared GL
 * environment on first use. The wrappers log into a single global record and then forward to the
 * real functions, so tests can check both the pixels and the calls behind them. Fixture set-up
 * depends on its order: context, empty record, table installed, engine created. Tear-down saves
 * the frame before it undoes this. Direct gl calls in a test bypass the table and are not counted.
 */
#include "tests/libqeld/graphics/renderer/gl_test_support.h"

#include <cstdlib>
#include <string>

namespace libqeld {
namespace graphics {
namespace testing {

using renderer::gles20::GlesFunctions;

namespace {

GlRecord g_record;

void Note(const char* name) {
  ++g_record.counts[name];
  g_record.calls.push_back(name);
}

// Forwards to libGLESv2 after noting the call.
template <auto Member>
struct Wrap;
// Deduces the signature from the member pointer, so each table entry gets its own plain function
// and its own name string.
template <class R, class... A, R (*GlFunctions::*Member)(A...)>
struct Wrap<Member> {
  static inline const char* name = "";
  static R Call(A... arguments) {
    Note(name);
    return (GlesFunctions().*Member)(arguments...);
  }
};

void GL_APIENTRY ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  Note("glShaderSource");
  std::string text;
  for (GLsizei i = 0; i < count; ++i) text += strings[i];
  g_record.stage_texts.push_back(text);
  // The counter advances on every call and its old value is compared, so the index counts from 0
  // and the default -1 never matches.
  if (g_record.shader_source_calls++ == g_record.broken_source_call) {
    const char* broken = "#version 100\nvoid main() { this is not glsl }\n";
    GlesFunctions().ShaderSource(shader, 1, &broken, nullptr);
    return;
  }
  GlesFunctions().ShaderSource(shader, count, strings, lengths);
}

GLenum GL_APIENTRY GetError() {
  Note("glGetError");
  // The driver is asked first, so a real error flag is consumed even when the made-up answer is
  // returned.
  const GLenum real = GlesFunctions().GetError();
  // Calls are counted only while the hook is armed. It disarms itself after one hit, so a test
  // that arms it again must reset get_error_calls.
  if (g_record.failing_get_error_call >= 0 && g_record.get_error_calls++ == g_record.failing_get_error_call) {
    g_record.failing_get_error_call = -1;
    return GL_OUT_OF_MEMORY;
  }
  return real;
}

void GL_APIENTRY BlendFunc(GLenum source, GLenum destination) {
  Note("glBlendFunc");
  g_record.blend_source = source;
  g_record.blend_destination = destination;
  GlesFunctions().BlendFunc(source, destination);
}

// The macro fills the listed members with the generic wrapper; the three special functions must be
// assigned afterwards, or the wrappers would replace them.
GlFunctions MakeCountingFunctions() {
  GlFunctions table;
#define QELD_WRAP(member, function)                     \
  Wrap<&GlFunctions::member>::name = #function;         \
  table.member = &Wrap<&GlFunctions::member>::Call;
  QELD_GL_FUNCTIONS(QELD_WRAP)
#undef QELD_WRAP
  table.ShaderSource = &ShaderSource;
  table.GetError = &GetError;
  table.BlendFunc = &BlendFunc;
  return table;
}

}  // namespace

GlRecord& Record() { return g_record; }

const GlFunctions& CountingFunctions() {
  static const GlFunctions kTable = MakeCountingFunctions();
  return kTable;
}

namespace {

harness::GlEnvironment* g_environment = nullptr;

// Ends the display after the last test, so that no driver thread outlives
// the run.
class EnvironmentCloser : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_environment;
    g_environment = nullptr;
  }
};

// Registered during static initialisation, before the tests run; googletest owns the object and
// deletes it.
const bool kCloserRegistered = (::testing::AddGlobalTestEnvironment(new EnvironmentCloser()), true);

}  // namespace

harness::GlEnvironment& Environment() {
  (void)kCloserRegistered;
  if (g_environment == nullptr) {
    g_environment = new harness::GlEnvironment();
    const std::string failure = g_environment->Open(GlTest::kSize, GlTest::kSize);
    // A failed open is reported but the object is kept, so later calls do not try again.
    if (!failure.empty()) ADD_FAILURE() << "GL environment: " << failure;
  }
  return *g_environment;
}

void GlTest::SetUp() {
  ProductFixture::SetUp();
  Environment();
  g_record = GlRecord();
  renderer::gles20::SetGlFunctions(&CountingFunctions());
  ASSERT_EQ(kErrNone, renderer::RenderingEngineInterface::Create(renderer::RenderingEngineInterface::kTypeOpenGlEs2));
  engine_ = static_cast<renderer::gles20::RenderingEngine*>(renderer::RenderingEngineInterface::GetInstance());
  ASSERT_EQ(kErrNone, engine_->InitGraphics());
  glViewport(0, 0, kSize, kSize);
  // Drops only the counts and calls of the initialisation; stage_texts and shader_source_calls
  // keep what it left in them.
  Record().Clear();
}

// googletest runs this even when SetUp stopped at an assertion, so engine_ may still be null here.
void GlTest::TearDown() {
  KeepFrame();
  if (engine_ != nullptr && engine_->IsInitialised()) engine_->ReleaseGraphics();
  renderer::RenderingEngineInterface::Destroy();
  engine_ = nullptr;
  renderer::gles20::SetGlFunctions(nullptr);
  ProductFixture::TearDown();
}

void GlTest::KeepFrame() const {
  const char* directory = std::getenv("QELD_TEST_FRAMES");
  if (directory == nullptr || *directory == '\0') return;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  Environment().WritePng(std::string(directory) + "/" + info->test_suite_name() + "." + info->name() + ".png");
}

scene::VisualSceneNode<float>* MakeQuad(uint32_t vertex_type, float z, const std::function<void(int, Vertex*)>& fill,
                                         uint32_t geometry_type) {
  auto* geometry = new scene::GeometryInstance<float>();
  EXPECT_EQ(kErrNone, geometry->Construct(geometry_type, vertex_type, 4u, 6u));
  const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    Vertex v;
    v.x = corners[i][0];
    v.y = corners[i][1];
    v.z = z;
    v.color = {255, 255, 255, 255};
    v.u = corners[i][0] > 0 ? 1.0f : 0.0f;
    v.v = corners[i][1] > 0 ? 1.0f : 0.0f;
    v.nz = 1;
    if (fill) fill(i, &v);
    EXPECT_EQ(kErrNone, geometry->GetVertexBuffer()->AddVertex(v));
  }
  if (geometry->GetIndexBuffer() != nullptr) {
    // Two triangles that share the diagonal from corner 1 to corner 2.
    for (uint16_t index : {0, 1, 2, 2, 1, 3}) EXPECT_EQ(kErrNone, geometry->GetIndexBuffer()->AddIndex(index));
  }
  auto* node = new scene::VisualSceneNode<float>();
  node->SetGeometryInstance(geometry);
  return node;
}

// A failed assertion leaves only this function; the calling test goes on.
void Draw(renderer::gles20::RenderingEngine* engine, scene::SceneNode* node) {
  ASSERT_TRUE(engine->LoadNode(node));
  engine->BeginRendering();
  ASSERT_EQ(kErrNone, node->Render());
  engine->EndRendering();
}

::testing::AssertionResult PixelNear(const std::vector<uint8_t>& actual, const std::vector<int>& expected,
                                     int tolerance) {
  for (size_t i = 0; i < 4; ++i) {
    if (std::abs(static_cast<int>(actual[i]) - expected[i]) > tolerance) {
      return ::testing::AssertionFailure()
             << "pixel (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << ", "
             << int(actual[3]) << ") expected (" << expected[0] << ", " << expected[1] << ", " << expected[2]
             << ", " << expected[3] << ") within " << tolerance;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing
}  // namespace graphics
}  // namespace libqeld

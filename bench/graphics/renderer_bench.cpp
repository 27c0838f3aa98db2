// The rendering engine against the same GL work issued directly, on an EGL
// surfaceless llvmpipe context of 64 x 64 pixels:
//   - a frame of 1,000 visual nodes (one small quad each, own colour and
//     transformation) through BeginRendering / Render / EndRendering against
//     the same 1,000 draws issued with the engine's flat program, each with
//     the minimum of calls (matrix, colour, buffer, pointer, draw); both end
//     with glFinish. The GL calls per frame of both are counted too.
//   - LoadNode of 1 MB of vertices against a bare glBufferData of 1 MB.
//   - LoadTexture of a 256 x 256 RGBA texture with 9 levels against the
//     bare glTexImage2D calls of the same levels.
// Run: EGL_PLATFORM=surfaceless renderer_bench
#include <GLES2/gl2.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/graphics/renderer/gles20/gl_functions.h"
#include "libqeld/graphics/renderer/gles20/rendering_engine.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "tools/harness/gl/gl_environment.h"
#include "tools/formats/pvr_writer.h"

namespace {

using libqeld::kErrNone;
using libqeld::graphics::Vertex;
using libqeld::graphics::renderer::gles20::GlFunctions;
using libqeld::graphics::renderer::RenderingEngineInterface;
using libqeld::graphics::renderer::gles20::RenderingEngine;
using libqeld::graphics::scene::GeometryInstance;
using libqeld::graphics::scene::Texture;
using libqeld::graphics::scene::VisualSceneNode;
namespace gles20 = libqeld::graphics::renderer::gles20;

constexpr int kNodes = 1000;
constexpr uint32_t kMegabyte = 1 << 20;

// Shared by MakeData, the benchmarks, PrintRatios and FreeData. They are filled once in MakeData,
// so a benchmark may use them without checks, but only while a successful MakeData has not yet
// been undone by FreeData.
harness::GlEnvironment* g_environment = nullptr;
RenderingEngine* g_engine = nullptr;
std::vector<VisualSceneNode<float>*> g_nodes;
std::vector<GLuint> g_direct_buffers;
std::vector<uint8_t> g_texture_container;
// Raised by Counted::Call and set to zero by PrintRatios just before the one frame it counts.
uint64_t g_calls = 0;

// Counts every GL call of the engine while installed.
template <auto Member>
struct Counted;
// Matches a table member given as a pointer to member and deduces its return type R and argument
// types A, so one template yields a wrapper with the exact signature of each GL entry.
template <class R, class... A, R (*GlFunctions::*Member)(A...)>
struct Counted<Member> {
  static R Call(A... arguments) {
    ++g_calls;
    // Forwards to the table that GlesFunctions() returns, not to the installed one. If that call
    // ever returned the counting table, the wrapper would call itself without end.
    return (gles20::GlesFunctions().*Member)(arguments...);
  }
};

// Builds the table once, on the first call. It is static because SetGlFunctions takes its address,
// which has to stay valid for as long as the table is installed.
const GlFunctions& CountingTable() {
  static const GlFunctions kTable = [] {
    GlFunctions table;
// QELD_GL_FUNCTIONS applies this macro to its list of entries, so a function added to that list
// gets its counting wrapper without a change here.
#define QELD_COUNTED(member, function) table.member = &Counted<&GlFunctions::member>::Call;
    QELD_GL_FUNCTIONS(QELD_COUNTED)
#undef QELD_COUNTED
    return table;
  }();
  return kTable;
}

// Makes an unloaded node whose vertices cycle through the four corners of one small square.
// MakeData asks for 4 vertices, a plain quad; BM_LoadNode1MB asks for 87,381, where only the
// amount of data matters. Returns null when the geometry cannot be constructed.
VisualSceneNode<float>* MakeQuad(std::mt19937* random, uint32_t vertex_count) {
  auto* geometry = new GeometryInstance<float>();
  if (geometry->Construct(libqeld::graphics::scene::kGeometryTypeTriangleStrip, libqeld::graphics::kVertexTypeP3F,
                          vertex_count) != kErrNone) {
    return nullptr;
  }
  // Corners start within -0.9 to 0.9 and reach 0.05 further, so no coordinate passes 0.95 and the
  // square stays inside the -1 to 1 clip range when the transformation does not move it.
  std::uniform_real_distribution<float> spread(-0.9f, 0.9f);
  const float x = spread(*random);
  const float y = spread(*random);
  for (uint32_t i = 0; i < vertex_count; ++i) {
    Vertex v;
    // Bit 0 of the index picks the x side and bit 1 the y side. Indices 0 to 3 give (x, y), (x +
    // 0.05, y), (x, y + 0.05) and (x + 0.05, y + 0.05), the zigzag order in which a triangle strip
    // fills a square.
    v.x = x + ((i & 1) != 0 ? 0.05f : 0.0f);
    v.y = y + ((i & 2) != 0 ? 0.05f : 0.0f);
    geometry->GetVertexBuffer()->AddVertex(v);
  }
  // The casts keep the low 8 bits of two fresh random numbers for red and green, so neighbouring
  // nodes rarely share a colour; blue and alpha are fixed.
  geometry->SetColor({static_cast<uint8_t>((*random)()), static_cast<uint8_t>((*random)()), 128, 255});
  auto* node = new VisualSceneNode<float>();
  node->SetGeometryInstance(geometry);
  return node;
}

// Sets up in the order of dependence: the GL context first, then the engine, which needs a current
// context, then the nodes, which need the initialised engine. Any failure returns false at once
// and leaves the globals made so far for FreeData.
bool MakeData() {
  g_environment = new harness::GlEnvironment();
  const std::string failure = g_environment->Open(64, 64);
  if (!failure.empty()) {
    std::fprintf(stderr, "GL environment: %s\n", failure.c_str());
    return false;
  }
  if (RenderingEngineInterface::Create(RenderingEngineInterface::kTypeOpenGlEs2) != kErrNone) return false;
  g_engine = static_cast<RenderingEngine*>(RenderingEngineInterface::GetInstance());
  if (g_engine->InitGraphics() != kErrNone) return false;
  libqeld::graphics::renderer::RenderState state;
  state.color_write = 1;
  g_engine->SetRenderState(state);
  // The fixed seed gives the same scene on each run of one build, so timings can be compared
  // between runs.
  std::mt19937 random(7);
  for (int i = 0; i < kNodes; ++i) {
    VisualSceneNode<float>* node = MakeQuad(&random, 4);
    if (node == nullptr || !g_engine->LoadNode(node)) return false;
    // The handle is read after LoadNode has succeeded. Its value is copied into the direct list,
    // so DirectFrame draws from the very buffer objects the engine made and both paths read
    // identical vertex data.
    g_nodes.push_back(node);
    // The same vertices in a buffer of the direct path.
    g_direct_buffers.push_back(*node->GetGeometryInstance()->GetVertexBuffer()->GetGpuHandle());
  }
  // A 256^2 RGBA container with 9 levels.
  formats::PvrImage image;
  image.pixel_format = formats::PvrImage::Channels("rgba", 8, 8, 8, 8);
  image.width = 256;
  image.height = 256;
  image.mip_count = 9;
  for (uint32_t level = 0; level < 9; ++level) {
    // The side halves per level, from 256 down to 1 at level 8, which is the complete mip chain.
    // The nine levels hold 87,381 pixels, or 349,524 bytes at 4 bytes each.
    const uint32_t extent = 256u >> level;
    image.levels.emplace_back(extent * extent * 4, static_cast<uint8_t>(level * 20));
  }
  g_texture_container = formats::WritePvr(image);
  return true;
}

// glFinish sits inside the timed loop so that the time covers the drawing itself and not just the
// issuing of commands. Items are nodes, so the rate reads as nodes per second.
void BM_EngineFrame(benchmark::State& state) {
  for (auto _ : state) {
    g_engine->BeginRendering();
    for (VisualSceneNode<float>* node : g_nodes) g_engine->Render(node);
    g_engine->EndRendering();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond);

// The same draws with the engine's flat program and the fewest calls.
void DirectFrame() {
  // Program and attribute array are set once per frame since they are the same for all the draws.
  // Together with glFinish they are the 3 calls per frame in the minimum of PrintRatios.
  const gles20::Program* program = g_engine->GetProgram(0);
  glUseProgram(program->GetName());
  glEnableVertexAttribArray(0);
  for (size_t i = 0; i < g_nodes.size(); ++i) {
    const GeometryInstance<float>* geometry = g_nodes[i]->GetGeometryInstance();
    glUniformMatrix4fv(program->GetUniform(gles20::Program::kMvp), 1, GL_FALSE,
                       g_nodes[i]->GetTransformation().Data());
    const libqeld::graphics::Color& c = geometry->GetColor();
    // GL takes colour components as floats from 0 to 1, so the stored bytes are divided by 255;
    // the fixed blue of 128 becomes about 0.502.
    glUniform4f(program->GetUniform(gles20::Program::kColor), c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f,
                c.alpha / 255.0f);
    glBindBuffer(GL_ARRAY_BUFFER, g_direct_buffers[i]);
    // Three floats per vertex, 12 bytes apart, match the kVertexTypeP3F layout of MakeQuad. The
    // pointer refers to the buffer bound at this moment, so the bind has to come first.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The count of 4 relies on MakeData passing 4 to MakeQuad; change the two together.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  glFinish();
}

void BM_DirectFrame(benchmark::State& state) {
  for (auto _ : state) DirectFrame();
  // The engine's cache believes its own program is current: leave it so.
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_DirectFrame)->Unit(benchmark::kMillisecond);

void BM_LoadNode1MB(benchmark::State& state) {
  std::mt19937 random(3);
  // 1,048,576 / 12 rounds down to 87,381 vertices, that is 1,048,572 bytes. BM_BufferData1MB uses
  // the same division, so both upload the same amount.
  const uint32_t vertices = kMegabyte / 12;
  for (auto _ : state) {
    // Building the node runs 87,381 AddVertex calls on the CPU, which would swamp the upload, so
    // it is kept off the clock, as are unloading and deleting.
    state.PauseTiming();
    VisualSceneNode<float>* node = MakeQuad(&random, vertices);
    state.ResumeTiming();
    g_engine->LoadNode(node);
    glFinish();
    state.PauseTiming();
    g_engine->UnloadNode(node);
    delete node;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(vertices) * 12);
}
BENCHMARK(BM_LoadNode1MB)->Unit(benchmark::kMillisecond);

void BM_BufferData1MB(benchmark::State& state) {
  const uint32_t vertices = kMegabyte / 12;
  std::vector<uint8_t> bytes(static_cast<size_t>(vertices) * 12, 1);
  for (auto _ : state) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
    // The deletion is left out of the time, just as BM_LoadNode1MB leaves out UnloadNode.
    state.PauseTiming();
    glDeleteBuffers(1, &buffer);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_BufferData1MB)->Unit(benchmark::kMillisecond);

void BM_LoadTexture256(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* texture = new Texture();
    texture->Construct();
    // Parsing the container happens while the clock is stopped, so the time covers LoadTexture and
    // the wait in glFinish.
    texture->LoadPVRTCFromMemory(g_texture_container.data(), static_cast<uint32_t>(g_texture_container.size()));
    state.ResumeTiming();
    g_engine->LoadTexture(texture);
    glFinish();
    state.PauseTiming();
    g_engine->UnloadTexture(texture);
    texture->Release();
    state.ResumeTiming();
  }
  // BM_TexImage2D256 reports the same container size per iteration, so the two byte rates differ
  // by time alone.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(g_texture_container.size()));
}
BENCHMARK(BM_LoadTexture256)->Unit(benchmark::kMillisecond);

void BM_TexImage2D256(benchmark::State& state) {
  // The levels have the same sizes and fill bytes as those MakeData puts into the container, and
  // they are built before the loop so that filling them is not timed.
  std::vector<std::vector<uint8_t>> levels;
  for (uint32_t level = 0; level < 9; ++level) {
    const uint32_t extent = 256u >> level;
    levels.emplace_back(extent * extent * 4, static_cast<uint8_t>(level * 20));
  }
  for (auto _ : state) {
    GLuint name = 0;
    // Alignment 1 tells GL that rows follow each other without padding, which is how the level
    // vectors are laid out.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    for (uint32_t level = 0; level < 9; ++level) {
      const GLsizei extent = static_cast<GLsizei>(256u >> level);
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA, extent, extent, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   levels[level].data());
    }
    glFinish();
    state.PauseTiming();
    glDeleteTextures(1, &name);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(g_texture_container.size()));
}
BENCHMARK(BM_TexImage2D256)->Unit(benchmark::kMillisecond);

// The ratios divide times, so a value above 1 means the engine took longer than the bare GL calls.
// A pair is left out unless both times are positive, which also rules out a division by zero.
void PrintRatios(const bench::RateReporter& reporter) {
  auto ratio = [&reporter](const char* what, const char* ours, const char* peer) {
    const double a = reporter.Seconds(ours);
    const double b = reporter.Seconds(peer);
    if (a > 0 && b > 0) std::printf("%s: %.2f\n", what, a / b);
  };
  ratio("Engine frame time / direct frame time", "BM_EngineFrame", "BM_DirectFrame");
  ratio("LoadNode time / glBufferData time (1 MB)", "BM_LoadNode1MB", "BM_BufferData1MB");
  ratio("LoadTexture time / glTexImage2D time (256^2, 9 levels)", "BM_LoadTexture256", "BM_TexImage2D256");
  // GL calls of one frame through the engine against the direct minimum
  // (5 per node plus 3 per frame).
  gles20::SetGlFunctions(&CountingTable());
  g_calls = 0;
  g_engine->BeginRendering();
  for (VisualSceneNode<float>* node : g_nodes) g_engine->Render(node);
  g_engine->EndRendering();
  gles20::SetGlFunctions(nullptr);
  // 5 x 1,000 + 3 = 5,003 calls. An engine count of 10,006 would print a ratio of 2.00.
  const double minimum = 5.0 * kNodes + 3;
  std::printf("GL calls per frame: engine %llu, direct minimum %.0f, ratio %.2f\n",
              static_cast<unsigned long long>(g_calls), minimum, static_cast<double>(g_calls) / minimum);
}

// Takes things down in reverse: nodes are unloaded while the engine lives, then the engine is
// released and destroyed, and the GL context goes last because the steps before it may still issue
// GL calls. The null checks cover a MakeData that stopped before the engine existed.
void FreeData() {
  for (VisualSceneNode<float>* node : g_nodes) {
    if (g_engine != nullptr) g_engine->UnloadNode(node);
    delete node;
  }
  g_nodes.clear();
  if (g_engine != nullptr) g_engine->ReleaseGraphics();
  RenderingEngineInterface::Destroy();
  g_engine = nullptr;
  delete g_environment;
  g_environment = nullptr;
}

}  // namespace

// PrintRatios draws one more frame with the live engine and nodes, so free_data has to run after
// print_ratios.
int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 64;
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}

// A frame of the map view with its default layers over Andorra la Vella (the
// Andorra extract made into a road map by roadmapgen at start-up, 480 x 800
// pixels on an EGL surfaceless llvmpipe context) through QeldRender, against
// the same GL calls replayed directly: the frame's calls are recorded once
// through a GL table that copies each call's arguments (and the memory its
// pointers reach), then issued again in a plain loop. The names layer uses
// the system's DejaVu and Liberation fonts and a textures product with the
// road-name triangles. Both end with
// glFinish. Each reports the median and the 95th percentile of its frames.
// The pair runs twice: with the default layers, then with a calculated route
// shown by a route layer as well.
//
// A third run times the engine's frame with the camera still, panning (12
// pixels a frame, back and forth over the town) and zooming (the altitude
// stepping 3 % a frame between 15 and 27), and reports the pan and zoom
// frames as ratios of the still one: the layers' passes run on the map
// view's task thread at their own pace, so a moving camera should cost the
// GL thread little more than a still one. Each camera also counts, over
// further frames, the draw calls, the vertices or indices they submit, the
// bytes uploaded, the pixels drawn and the task threads' CPU per frame. A
// fourth times the pan's places with the layers' passes done at each
// (BM_SettledPan): the whole picture all along the pan, whatever the map's
// leaf size.
//
// MAP_FRAME_ROAD_MAP names a road map made beforehand to draw instead of
// Andorra's (the camera at the same place: the generator's synthetic
// networks start there), so that one map in two leaf sizes can be compared.
//
// Object creation and deletion calls of the recorded frame are counted and
// left out of the replay (it must not delete the engine's live objects);
// a frame with calls whose memory cannot be sized (client vertex arrays,
// shader sources) refuses the replay. Uniform lookups by name (the labels'
// texture unit) are made again.
#include <GLES2/gl2.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "bench/api/andorra_engine.h"
#include "bench/bench_main.h"
#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/graphics/renderer/gles20/gl_functions.h"
#include "libqeld/map/units.h"
#include "libqeld/proxy/geo_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/qeld.h"
#include "osal/osal_time.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/proxy/layer_idle.h"

namespace {

using libqeld::kErrNone;
using libqeld::graphics::renderer::gles20::GlFunctions;
namespace gles20 = libqeld::graphics::renderer::gles20;

constexpr int kWidth = 480;
constexpr int kHeight = 800;
constexpr double kAltitude = 20;

bench::AndorraEngine* g_engine = nullptr;

bool Replied(const std::string& start) { return g_engine->Replied(start); }

// ---- The recording table ----------------------------------------------------

std::vector<std::function<void()>> g_calls;  // the recorded frame
std::map<std::string, uint64_t> g_left_out;  // object life calls, by name
std::string g_unrecordable;                  // first call that cannot be replayed

const GlFunctions& Real() { return gles20::GlesFunctions(); }

template <class... A>
constexpr bool kAnyPointer = (std::is_pointer<A>::value || ...);

// Scalar arguments: kept by value. Calls with pointers are handled below;
// one reaching here makes the frame unrecordable.
template <auto Member>
struct Recorded;
template <class R, class... A, R (*GlFunctions::*Member)(A...)>
struct Recorded<Member> {
  static const char* name;
  static R Call(A... arguments) {
    if constexpr (kAnyPointer<A...>) {
      if (g_unrecordable.empty()) g_unrecordable = name;
    } else {
      g_calls.push_back([arguments...] { (Real().*Member)(arguments...); });
    }
    return (Real().*Member)(arguments...);
  }
};
template <class R, class... A, R (*GlFunctions::*Member)(A...)>
const char* Recorded<Member>::name = "";

// Generation and deletion: counted, not replayed.
template <auto Member>
struct LeftOut;
template <class R, class... A, R (*GlFunctions::*Member)(A...)>
struct LeftOut<Member> {
  static const char* name;
  static R Call(A... arguments) {
    ++g_left_out[name];
    return (Real().*Member)(arguments...);
  }
};
template <class R, class... A, R (*GlFunctions::*Member)(A...)>
const char* LeftOut<Member>::name = "";

std::shared_ptr<std::vector<uint8_t>> Copy(const void* data, size_t size) {
  auto copy = std::make_shared<std::vector<uint8_t>>(size);
  if (data != nullptr && size > 0) std::memcpy(copy->data(), data, size);
  return copy;
}

GLint Bound(GLenum binding) {
  GLint id = 0;
  Real().GetIntegerv(binding, &id);
  return id;
}

void GL_APIENTRY BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  if (data == nullptr) {
    g_calls.push_back([=] { Real().BufferData(target, size, nullptr, usage); });
  } else {
    auto copy = Copy(data, static_cast<size_t>(size));
    g_calls.push_back([=] { Real().BufferData(target, size, copy->data(), usage); });
  }
  Real().BufferData(target, size, data, usage);
}

template <auto Member, int kFloats>
struct FloatVector;
template <class... A, void (*GlFunctions::*Member)(A...), int kFloats>
struct FloatVector<Member, kFloats> {
  static void Call(A... arguments) {
    Capture(arguments...);
    (Real().*Member)(arguments...);
  }
  static void Capture(GLint location, GLsizei count, const GLfloat* values) {
    auto copy = Copy(values, sizeof(GLfloat) * kFloats * static_cast<size_t>(count));
    g_calls.push_back([=] { (Real().*Member)(location, count, reinterpret_cast<const GLfloat*>(copy->data())); });
  }
  static void Capture(GLint location, GLsizei count, GLboolean transpose, const GLfloat* values) {
    auto copy = Copy(values, sizeof(GLfloat) * kFloats * static_cast<size_t>(count));
    g_calls.push_back(
        [=] { (Real().*Member)(location, count, transpose, reinterpret_cast<const GLfloat*>(copy->data())); });
  }
};

void GL_APIENTRY VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                     const void* pointer) {
  if (Bound(GL_ARRAY_BUFFER_BINDING) == 0) {
    if (g_unrecordable.empty()) g_unrecordable = "glVertexAttribPointer from client memory";
  } else {
    g_calls.push_back([=] { Real().VertexAttribPointer(index, size, type, normalized, stride, pointer); });
  }
  Real().VertexAttribPointer(index, size, type, normalized, stride, pointer);
}

void GL_APIENTRY DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (Bound(GL_ELEMENT_ARRAY_BUFFER_BINDING) != 0) {
    g_calls.push_back([=] { Real().DrawElements(mode, count, type, indices); });
  } else {
    const size_t unit = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4;
    auto copy = Copy(indices, unit * static_cast<size_t>(count));
    g_calls.push_back([=] { Real().DrawElements(mode, count, type, copy->data()); });
  }
  Real().DrawElements(mode, count, type, indices);
}

size_t PixelBytes(GLenum format, GLenum type) {
  if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1) {
    return 2;
  }
  switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
      return 1;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_RGB:
      return 3;
    default:
      return 4;
  }
}

void GL_APIENTRY TexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                            GLint border, GLenum format, GLenum type, const void* pixels) {
  if (pixels == nullptr) {
    g_calls.push_back([=] {
      Real().TexImage2D(target, level, internal_format, width, height, border, format, type, nullptr);
    });
  } else {
    const size_t alignment = static_cast<size_t>(std::max(1, Bound(GL_UNPACK_ALIGNMENT)));
    const size_t row = (static_cast<size_t>(width) * PixelBytes(format, type) + alignment - 1) / alignment * alignment;
    auto copy = Copy(pixels, row * static_cast<size_t>(height));
    g_calls.push_back([=] {
      Real().TexImage2D(target, level, internal_format, width, height, border, format, type, copy->data());
    });
  }
  Real().TexImage2D(target, level, internal_format, width, height, border, format, type, pixels);
}

void GL_APIENTRY CompressedTexImage2D(GLenum target, GLint level, GLenum internal_format, GLsizei width,
                                      GLsizei height, GLint border, GLsizei size, const void* data) {
  auto copy = Copy(data, static_cast<size_t>(size));
  g_calls.push_back([=] {
    Real().CompressedTexImage2D(target, level, internal_format, width, height, border, size, copy->data());
  });
  Real().CompressedTexImage2D(target, level, internal_format, width, height, border, size, data);
}

template <auto Member, class T>
struct Query;
template <class T, void (*GlFunctions::*Member)(GLenum, T*)>
struct Query<Member, T> {
  static void Call(GLenum name, T* values) {
    g_calls.push_back([=] {
      T scratch[16] = {};
      (Real().*Member)(name, scratch);
    });
    (Real().*Member)(name, values);
  }
};

// A uniform looked up by name: the name copied, the lookup made again (its
// answer for the same program is the location the recorded calls use).
GLint GL_APIENTRY GetUniformLocation(GLuint program, const GLchar* name) {
  const std::string copy = name != nullptr ? name : "";
  g_calls.push_back([=] { Real().GetUniformLocation(program, copy.c_str()); });
  return Real().GetUniformLocation(program, name);
}

const GlFunctions& RecordingTable() {
  static const GlFunctions kTable = [] {
    GlFunctions table;
#define QELD_RECORDED(member, function)                          \
  Recorded<&GlFunctions::member>::name = #function;              \
  table.member = &Recorded<&GlFunctions::member>::Call;
    QELD_GL_FUNCTIONS(QELD_RECORDED)
#undef QELD_RECORDED
#define QELD_LEFT_OUT(member, function)              \
  LeftOut<&GlFunctions::member>::name = #function;   \
  table.member = &LeftOut<&GlFunctions::member>::Call;
    QELD_LEFT_OUT(GenBuffers, glGenBuffers)
    QELD_LEFT_OUT(GenTextures, glGenTextures)
    QELD_LEFT_OUT(GenFramebuffers, glGenFramebuffers)
    QELD_LEFT_OUT(GenRenderbuffers, glGenRenderbuffers)
    QELD_LEFT_OUT(DeleteBuffers, glDeleteBuffers)
    QELD_LEFT_OUT(DeleteTextures, glDeleteTextures)
    QELD_LEFT_OUT(DeleteFramebuffers, glDeleteFramebuffers)
    QELD_LEFT_OUT(DeleteRenderbuffers, glDeleteRenderbuffers)
    QELD_LEFT_OUT(DeleteProgram, glDeleteProgram)
    QELD_LEFT_OUT(DeleteShader, glDeleteShader)
    QELD_LEFT_OUT(CreateProgram, glCreateProgram)
    QELD_LEFT_OUT(CreateShader, glCreateShader)
#undef QELD_LEFT_OUT
    table.BufferData = &BufferData;
    table.Uniform4fv = &FloatVector<&GlFunctions::Uniform4fv, 4>::Call;
    table.UniformMatrix3fv = &FloatVector<&GlFunctions::UniformMatrix3fv, 9>::Call;
    table.UniformMatrix4fv = &FloatVector<&GlFunctions::UniformMatrix4fv, 16>::Call;
    table.VertexAttribPointer = &VertexAttribPointer;
    table.DrawElements = &DrawElements;
    table.TexImage2D = &TexImage2D;
    table.CompressedTexImage2D = &CompressedTexImage2D;
    table.GetIntegerv = &Query<&GlFunctions::GetIntegerv, GLint>::Call;
    table.GetFloatv = &Query<&GlFunctions::GetFloatv, GLfloat>::Call;
    table.GetUniformLocation = &GetUniformLocation;
    return table;
  }();
  return kTable;
}

// ---- The counting table -----------------------------------------------------

// What frames hand the driver: draw calls, the vertices or indices they
// name, and bytes uploaded into buffers and textures.
struct Submitted {
  uint64_t draws = 0;
  uint64_t elements = 0;
  uint64_t upload_bytes = 0;
};
Submitted g_submitted;

void GL_APIENTRY CountDrawArrays(GLenum mode, GLint first, GLsizei count) {
  ++g_submitted.draws;
  g_submitted.elements += static_cast<uint64_t>(count);
  Real().DrawArrays(mode, first, count);
}
void GL_APIENTRY CountDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  ++g_submitted.draws;
  g_submitted.elements += static_cast<uint64_t>(count);
  Real().DrawElements(mode, count, type, indices);
}
void GL_APIENTRY CountBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  g_submitted.upload_bytes += static_cast<uint64_t>(size);
  Real().BufferData(target, size, data, usage);
}
void GL_APIENTRY CountTexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                                 GLint border, GLenum format, GLenum type, const void* pixels) {
  g_submitted.upload_bytes += static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * PixelBytes(format, type);
  Real().TexImage2D(target, level, internal_format, width, height, border, format, type, pixels);
}

const GlFunctions& CountingTable() {
  static const GlFunctions kTable = [] {
    GlFunctions table = Real();
    table.DrawArrays = &CountDrawArrays;
    table.DrawElements = &CountDrawElements;
    table.BufferData = &CountBufferData;
    table.TexImage2D = &CountTexImage2D;
    return table;
  }();
  return kTable;
}

// ---- The engine -------------------------------------------------------------

void EngineFrame() { bench::AndorraEngine::Frame(); }

void ReplayFrame() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (const std::function<void()>& call : g_calls) call();
  glFinish();
}

// Frames until the layers' background passes have handed everything back,
// the last one recorded; false when it cannot be replayed.
bool RecordSteadyFrame() {
  platform::android::LogCapture quiet(false);
  // Steady: the number of GL calls per frame holds still for 20 frames and
  // for longer than the layers' pass pacing (a camera move is taken up by a
  // pass at most every 0.5 s), so that a view still waiting for its first
  // pass is not taken for the finished one.
  constexpr auto kLongerThanThePacing = std::chrono::milliseconds(1500);
  size_t last = 0;
  int steady = 0;
  auto since = std::chrono::steady_clock::now();
  for (int i = 0; i < 4000 && (steady < 20 || std::chrono::steady_clock::now() - since < kLongerThanThePacing); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_calls.clear();
    g_left_out.clear();
    gles20::SetGlFunctions(&RecordingTable());
    EngineFrame();
    gles20::SetGlFunctions(nullptr);
    steady = g_calls.size() == last && g_left_out.empty() ? steady + 1 : 0;
    if (steady == 0) since = std::chrono::steady_clock::now();
    last = g_calls.size();
  }
  // The recorded frame is the last one.
  if (!g_unrecordable.empty()) {
    std::fprintf(stderr, "the frame cannot be replayed: %s\n", g_unrecordable.c_str());
    return false;
  }
  std::printf("recorded frame: %zu GL calls (%s)\n", g_calls.size(), steady >= 20 ? "steady" : "not steady");
  // The replay draws the engine's picture.
  EngineFrame();
  const std::vector<uint8_t> drawn = g_engine->environment()->ReadPixels();
  static int recorded = 0;
  if (const char* frames = std::getenv("QELD_TEST_FRAMES")) {
    g_engine->environment()->WritePng(std::string(frames) + "/map_frame_" + std::to_string(recorded++) + ".png");
  }
  ReplayFrame();
  const std::vector<uint8_t> replayed = g_engine->environment()->ReadPixels();
  size_t differing = 0;
  for (size_t i = 0; i + 3 < drawn.size() && i + 3 < replayed.size(); i += 4) {
    differing += std::memcmp(&drawn[i], &replayed[i], 4) != 0 ? 1 : 0;
  }
  std::printf("pixels differing between the engine's frame and the replay: %zu of %d\n", differing,
              kWidth * kHeight);
  for (const auto& entry : g_left_out) {
    std::printf("  left out of the replay: %s x %llu\n", entry.first.c_str(),
                static_cast<unsigned long long>(entry.second));
  }
  return true;
}

bool MakeData() {
  platform::android::LogCapture quiet(false);
  g_engine = new bench::AndorraEngine();
  const char* given = std::getenv("MAP_FRAME_ROAD_MAP");
  if (given != nullptr) std::printf("road map: %s\n", given);
  return (given != nullptr ? g_engine->StartWith(given, "map_frame_bench", kWidth, kHeight)
                           : g_engine->Start(ROADMAPGEN_TOOL, OSM_DIR, "map_frame_bench", kWidth, kHeight)) &&
         g_engine->LookAtTown(kAltitude) && RecordSteadyFrame();
}

void FreeData() {
  g_calls.clear();
  delete g_engine;
}

struct Spread {
  double mean_ms = 0;
  double median_ms = 0;
  double p95_ms = 0;
};
std::map<std::string, Spread> g_spreads;

// This thread's CPU time in milliseconds.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs `frame` per iteration, after `untimed` when given (not timed), and
// reports the median and the 95th percentile of the frame times, and the
// median of their CPU time.
void TimeFrames(benchmark::State& state, const char* key, void (*frame)(), void (*untimed)() = nullptr) {
  platform::android::LogCapture quiet(false);
  std::vector<double> times;
  std::vector<double> cpu_times;
  for (auto _ : state) {
    if (untimed != nullptr) {
      state.PauseTiming();
      untimed();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = ThreadCpuMs();
    frame();
    cpu_times.push_back(ThreadCpuMs() - cpu_start);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // The median frame's CPU time on this (the drawing) thread: a frame the
  // machine's load stretched moves it less than the mean.
  std::sort(cpu_times.begin(), cpu_times.end());
  if (!cpu_times.empty()) state.counters["cpu_p50_ms"] = cpu_times[cpu_times.size() / 2];
  std::sort(times.begin(), times.end());
  Spread spread;
  if (!times.empty()) {
    spread.median_ms = times[times.size() / 2];
    spread.p95_ms = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    double total = 0;
    for (double time : times) total += time;
    spread.mean_ms = total / static_cast<double>(times.size());
  }
  g_spreads[key] = spread;
  state.counters["median_ms"] = spread.median_ms;
  state.counters["p95_ms"] = spread.p95_ms;
  state.SetItemsProcessed(state.iterations());
}

void BM_QeldRenderFrame(benchmark::State& state) { TimeFrames(state, "engine", &EngineFrame); }

// ---- The camera moving ------------------------------------------------------

libqeld::proxy::MapProxyST* View() { return g_engine->GetMap()->GetProxy(); }

// The camera moved at once (no animation) to x + dx, y, altitude a.
void MoveCamera(double dx, double altitude) {
  const libqeld::graphics::scene::CameraSceneNode::Context& c = View()->GetCamera()->GetContext();
  const double target[3] = {c.x + dx, c.y, altitude};
  View()->SetupPositionAnimation(0, target, 0);
}

void StillFrame() { EngineFrame(); }

// The moving cameras' steps, from the town: each run of a benchmark (the
// library runs one several times, with more iterations each time) starts
// there with the first step, so that the camera covers the same ground in
// every process whatever iterations it ran before.
int g_pan_step = 0;
double g_zoom_factor = 1.03;

void PanFrame() {
  // 40 frames one way, 40 back.
  const double pixels = (g_pan_step++ / 40) % 2 == 0 ? 12.0 : -12.0;
  MoveCamera(pixels * View()->GetUnitsPerPixel(), View()->GetCamera()->GetContext().z);
  EngineFrame();
}

void ZoomFrame() {
  const double altitude = View()->GetCamera()->GetContext().z;
  if (altitude * g_zoom_factor > 27 || altitude * g_zoom_factor < 15) g_zoom_factor = 1 / g_zoom_factor;
  MoveCamera(0, altitude * g_zoom_factor);
  EngineFrame();
}

// The layers' pass clock from the first settled step on: it moves on a
// whole second at every reading, from the time of day, so that the pacing
// never holds a due pass back. It stays for the rest of the run, since the
// layers' last pass starts are on its time.
std::atomic<uint64_t> g_pass_clock{0};
uint64_t SteppedPassClock() { return g_pass_clock.fetch_add(1000000) + 1000000; }
void UseSteppedPassClock() {
  if (g_pass_clock.load() != 0) return;
  g_pass_clock = OsalTimeGetMicroseconds();
  libqeld::proxy::BaseLayerProxy::SetPassClock(&SteppedPassClock);
}

// One step of the pan, after which the layers build everything the new
// view asks for (frames until their passes settle, the pacing stepped
// past): the frame that follows draws the whole picture of its view, in a
// map of either leaf size. A panning camera draws what the passes have
// built so far, which with smaller leaves is often less of the picture.
// Steps whose passes did not settle are counted.
int g_unsettled = 0;
void SettledPanStep() {
  const double pixels = (g_pan_step++ / 40) % 2 == 0 ? 12.0 : -12.0;
  MoveCamera(pixels * View()->GetUnitsPerPixel(), View()->GetCamera()->GetContext().z);
  if (!libqeld::proxy::testing::LayersSettled(View(), &EngineFrame)) ++g_unsettled;
}

void StartAtTown() {
  g_engine->LookAtTown(kAltitude);
  g_pan_step = 0;
  g_zoom_factor = 1.03;
}

// Pixels of the frame drawn in another colour than its most common one (the
// ground the map is drawn on): with one map in two leaf sizes, how much of
// the picture a frame shows.
size_t DrawnPixels() {
  const std::vector<uint8_t> pixels = g_engine->environment()->ReadPixels();
  std::unordered_map<uint32_t, size_t> colours;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    uint32_t colour = 0;
    std::memcpy(&colour, &pixels[i], 4);
    ++colours[colour];
  }
  size_t ground = 0;
  for (const auto& entry : colours) ground = std::max(ground, entry.second);
  return pixels.size() / 4 - ground;
}

// CPU time in milliseconds of the process's threads other than this one
// (the drawing thread) and the driver's (named "llvmpipe-N"): the map
// view's task threads, which build what comes into view.
double WorkerCpuMs() {
  double total = 0;
  const std::string self = std::to_string(static_cast<long>(getpid()));
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (const dirent* entry = readdir(tasks)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == ".." || tid == self) continue;
    char name[64] = {};
    FILE* comm = std::fopen(("/proc/self/task/" + tid + "/comm").c_str(), "r");
    if (comm == nullptr) continue;
    const bool read = std::fgets(name, sizeof(name), comm) != nullptr;
    std::fclose(comm);
    if (!read || std::strncmp(name, "llvmpipe", 8) == 0) continue;
    // The first field: nanoseconds on a CPU.
    FILE* schedstat = std::fopen(("/proc/self/task/" + tid + "/schedstat").c_str(), "r");
    if (schedstat == nullptr) continue;
    unsigned long long ns = 0;
    if (std::fscanf(schedstat, "%llu", &ns) == 1) total += static_cast<double>(ns) / 1e6;
    std::fclose(schedstat);
  }
  closedir(tasks);
  return total;
}

libqeld::proxy::GeoLayerProxy* Roads() {
  auto* geo = dynamic_cast<libqeld::api::GeoLayer*>(libqeld::api::Qeld::GetInstance()->GetRoot()->FindObject("Map.GeoLayer"));
  return geo != nullptr ? geo->GetProxy() : nullptr;
}

// After the timed frames, 160 more (two pan cycles) through the counting
// table: what a frame of this camera hands the driver, on average, the
// road layer's passes (each builds what came into view), the CPU time the
// task threads spent per frame and, every fourth frame, the pixels it
// draws.
void CountFrames(benchmark::State& state, void (*frame)(), void (*untimed)() = nullptr, int frames = 160) {
  const int kFrames = frames;
  constexpr int kPixelsEvery = 4;
  platform::android::LogCapture quiet(false);
  g_submitted = Submitted();
  const uint32_t passes = Roads() != nullptr ? Roads()->GetPassCount() : 0;
  double drawn = 0;
  double workers = WorkerCpuMs();
  gles20::SetGlFunctions(&CountingTable());
  for (int i = 0; i < kFrames; ++i) {
    if (untimed != nullptr) {
      // What the settling frames hand the driver is left out, and so is
      // what their passes build.
      const Submitted before = g_submitted;
      const double before_workers = WorkerCpuMs();
      untimed();
      g_submitted = before;
      workers += WorkerCpuMs() - before_workers;
    }
    frame();
    if (i % kPixelsEvery == 0) drawn += static_cast<double>(DrawnPixels());
  }
  gles20::SetGlFunctions(nullptr);
  state.counters["task_cpu_ms"] = (WorkerCpuMs() - workers) / kFrames;
  const double draws = static_cast<double>(g_submitted.draws) / kFrames;
  const double elements = static_cast<double>(g_submitted.elements) / kFrames;
  const double upload_kb = static_cast<double>(g_submitted.upload_bytes) / kFrames / 1024;
  state.counters["draws"] = draws;
  state.counters["elements"] = elements;
  state.counters["upload_kb"] = upload_kb;
  state.counters["drawn_px"] = drawn / (kFrames / kPixelsEvery);
  if (Roads() != nullptr) state.counters["road_passes"] = Roads()->GetPassCount() - passes;
}

void BM_StillCamera(benchmark::State& state) {
  StartAtTown();
  TimeFrames(state, "still", &StillFrame);
  CountFrames(state, &StillFrame);
}
void BM_PanningCamera(benchmark::State& state) {
  StartAtTown();
  TimeFrames(state, "pan", &PanFrame);
  CountFrames(state, &PanFrame);
}
void BM_ZoomingCamera(benchmark::State& state) {
  StartAtTown();
  TimeFrames(state, "zoom", &ZoomFrame);
  CountFrames(state, &ZoomFrame);
}
// The pan's places (one way and back), each frame timed once the layers
// have settled there: the cost of the whole picture along the pan.
void BM_SettledPan(benchmark::State& state) {
  StartAtTown();
  UseSteppedPassClock();
  g_unsettled = 0;
  TimeFrames(state, "settled_pan", &StillFrame, &SettledPanStep);
  CountFrames(state, &StillFrame, &SettledPanStep, 80);
  if (g_unsettled != 0) state.SkipWithError("the layers' passes did not settle");
}

void RunMotion() {
  benchmark::ClearRegisteredBenchmarks();
  g_spreads.clear();
  for (auto bench : {std::make_pair("BM_StillCamera", &BM_StillCamera), std::make_pair("BM_PanningCamera", &BM_PanningCamera),
                     std::make_pair("BM_ZoomingCamera", &BM_ZoomingCamera)}) {
    benchmark::RegisterBenchmark(bench.first, bench.second)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  }
  // Last: it sets the layers' pacing clock for the rest of the run.
  benchmark::RegisterBenchmark("BM_SettledPan", &BM_SettledPan)->Unit(benchmark::kMillisecond)->Iterations(160);
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const Spread still = g_spreads["still"];
  for (const char* moving : {"pan", "zoom", "settled_pan"}) {
    const Spread spread = g_spreads[moving];
    if (still.median_ms > 0 && still.p95_ms > 0 && still.mean_ms > 0) {
      std::printf("%s / still camera frame: median %.3f / %.3f ms = %.2f, p95 %.3f / %.3f ms = %.2f, mean %.3f / "
                  "%.3f ms = %.2f\n",
                  moving, spread.median_ms, still.median_ms, spread.median_ms / still.median_ms, spread.p95_ms,
                  still.p95_ms, spread.p95_ms / still.p95_ms, spread.mean_ms, still.mean_ms,
                  spread.mean_ms / still.mean_ms);
    }
  }
}
void BM_ReplayedGlCalls(benchmark::State& state) { TimeFrames(state, "replay", &ReplayFrame); }

// A route from the city centre to Encamp, calculated by the engine and
// shown by a route layer of the map view, over the same view.
bool AddRoute() {
  platform::android::LogCapture quiet(false);
  QeldProcessMessage("10,Routing.CreateItinerary it1\n");
  QeldProcessMessage("11,Routing.it1.CreateWaypoint wp1,[C,1.5218,42.5063]\n");
  QeldProcessMessage("12,Routing.it1.CreateWaypoint wp2,[C,1.5805,42.5340]\n");
  QeldProcessMessage("13,Routing.CreateProfile car\n");
  QeldProcessMessage("14,Routing.it1.CreateRoute r1\n");
  QeldProcessMessage("15,Navigation.CreateNavigationMonitor m1\n");
  QeldProcessMessage("16,Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car}\n");
  for (int i = 0; i < 6000 && !Replied("16,S,"); ++i) {
    EngineFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  QeldProcessMessage("17,Map.CreateRouteLayer R,Routing.it1.r1,Navigation.m1\n");
  EngineFrame();
  if (!Replied("16,S,kErrNone") || !Replied("17,S,kErrNone")) {
    std::fprintf(stderr, "route replies: %s\n", g_engine->Replies().c_str());
    return false;
  }
  return true;
}

void PrintRatios(const char* what) {
  const Spread engine = g_spreads["engine"];
  const Spread replay = g_spreads["replay"];
  if (replay.median_ms > 0 && replay.p95_ms > 0 && replay.mean_ms > 0) {
    std::printf("%s: QeldRender frame / the same GL calls replayed: median %.3f / %.3f ms = %.2f, p95 %.3f / %.3f ms = "
                "%.2f, mean %.3f / %.3f ms = %.2f\n",
                what, engine.median_ms, replay.median_ms, engine.median_ms / replay.median_ms, engine.p95_ms, replay.p95_ms,
                engine.p95_ms / replay.p95_ms, engine.mean_ms, replay.mean_ms, engine.mean_ms / replay.mean_ms);
  }
}

}  // namespace

void RunPair(const char* what) {
  benchmark::ClearRegisteredBenchmarks();
  g_spreads.clear();
  benchmark::RegisterBenchmark((std::string("BM_QeldRenderFrame/") + what).c_str(), BM_QeldRenderFrame)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  benchmark::RegisterBenchmark((std::string("BM_ReplayedGlCalls/") + what).c_str(), BM_ReplayedGlCalls)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(what);
}

// The engine makes its own thread registry and memory manager.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int status = 1;
  if (MakeData()) {
    RunPair("default_layers");
    RunMotion();
    if (AddRoute() && RecordSteadyFrame()) {
      RunPair("with_route");
      status = 0;
    }
  }
  benchmark::Shutdown();
  FreeData();
  return status;
}

// A frame as the application draws it: QeldGLRenderer.nativeRender called
// through JNI in an embedded JVM (the tests' build of libkj8, whose root
// object double draws a known scene through the real GLES2 engine on Mesa's
// llvmpipe), against QeldRender called from C++ on the same thread and the
// same context, in the same run. Every frame ends with glFinish, so both
// time whole frames. Reports milliseconds per frame of each and `vs_cpp` =
// C++ time / JNI time (1.0: the JNI call costs nothing measurable).
#include <dlfcn.h>
#include <jni.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/kj8/kj8_jvm.h"
#include "bench/rate_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSize = 256;

struct Engine {
  JNIEnv* env = nullptr;
  jclass renderer = nullptr;
  jmethodID native_render = nullptr;
  void (*qeld_render)() = nullptr;
  void (*gl_finish)() = nullptr;
};

[[noreturn]] void Fail(JNIEnv* env, const char* what) {
  if (env != nullptr && env->ExceptionCheck()) env->ExceptionDescribe();
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

Engine& TheEngine() {
  static Engine engine = [] {
    // A surfaceless Mesa display, as the JVM tests use.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    Engine made;
    made.env = bench::StartKj8Jvm();
    JNIEnv* env = made.env;
    jclass egl = env->FindClass("qeld/testing/EglContext");
    jmethodID open = egl != nullptr ? env->GetStaticMethodID(egl, "open", "(II)Ljava/lang/String;") : nullptr;
    jmethodID pixel = egl != nullptr ? env->GetStaticMethodID(egl, "pixel", "(II)I") : nullptr;
    jclass local = env->FindClass("com/trovik/kj8/qeld/gl/QeldGLRenderer");
    if (open == nullptr || pixel == nullptr || local == nullptr) Fail(env, "cannot reach the renderer classes");
    made.renderer = static_cast<jclass>(env->NewGlobalRef(local));
    jmethodID init = env->GetStaticMethodID(made.renderer, "nativeInit", "(Ljava/lang/String;I)Z");
    jmethodID init_graphics = env->GetStaticMethodID(made.renderer, "nativeInitGraphics", "()Z");
    made.native_render = env->GetStaticMethodID(made.renderer, "nativeRender", "()V");
    if (init == nullptr || init_graphics == nullptr || made.native_render == nullptr) {
      Fail(env, "cannot reach the renderer natives");
    }
    jstring opened = static_cast<jstring>(env->CallStaticObjectMethod(egl, open, kSize, kSize));
    if (opened == nullptr || env->GetStringUTFLength(opened) != 0) Fail(env, "cannot open the EGL context");
    char dir[] = "/tmp/render_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) Fail(env, "cannot make the data directory");
    if (!env->CallStaticBooleanMethod(made.renderer, init, env->NewStringUTF(dir), 16) ||
        !env->CallStaticBooleanMethod(made.renderer, init_graphics)) {
      Fail(env, "the engine does not start (is port 42000 free?)");
    }
    // The library the JVM loaded, and GL's finish among its dependencies.
    void* library = dlopen(KJ8_BENCH_LIBRARY_DIR "/libkj8test.so", RTLD_NOW | RTLD_NOLOAD);
    made.qeld_render = library != nullptr ? reinterpret_cast<void (*)()>(dlsym(library, "QeldRender")) : nullptr;
    made.gl_finish = library != nullptr ? reinterpret_cast<void (*)()>(dlsym(library, "glFinish")) : nullptr;
    if (made.qeld_render == nullptr || made.gl_finish == nullptr) Fail(env, "no QeldRender or glFinish");
    // Both ways draw the double's scene: the triangle's red at the lower left.
    for (void (*frame)() : {made.qeld_render, static_cast<void (*)()>(nullptr)}) {
      if (frame != nullptr) {
        frame();
      } else {
        env->CallStaticVoidMethod(made.renderer, made.native_render);
      }
      made.gl_finish();
      if (env->CallStaticIntMethod(egl, pixel, kSize / 4, kSize / 4) != static_cast<jint>(0xC81E1EFF)) {
        Fail(env, "the frame does not show the scene");
      }
    }
    return made;
  }();
  return engine;
}

double RunNative(int64_t frames) {
  Engine& e = TheEngine();
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < frames; ++i) {
    e.env->CallStaticVoidMethod(e.renderer, e.native_render);
    e.gl_finish();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double RunCpp(int64_t frames) {
  Engine& e = TheEngine();
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < frames; ++i) {
    e.qeld_render();
    e.gl_finish();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_NativeRenderAgainstQeldRender(benchmark::State& state) {
  int64_t frames = 0;
  for (auto _ : state) {
    RunNative(1);
    ++frames;
  }
  // The same number of frames each way, alternating halves so drift in the
  // machine's load falls on both.
  const int64_t half = frames / 2 + 1;
  double native_seconds = RunNative(half);
  double cpp_seconds = RunCpp(half);
  native_seconds += RunNative(half);
  cpp_seconds += RunCpp(half);
  state.counters["native_ms_per_frame"] = 1000.0 * native_seconds / static_cast<double>(2 * half);
  state.counters["cpp_ms_per_frame"] = 1000.0 * cpp_seconds / static_cast<double>(2 * half);
  state.counters["vs_cpp"] = cpp_seconds / native_seconds;
  state.SetItemsProcessed(frames);
}

}  // namespace

BENCHMARK(BM_NativeRenderAgainstQeldRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The peer's ratio is the run's own "vs_cpp" counter, printed after the runs.
int main(int argc, char** argv) {
  return bench::RunWithCounterLines(argc, argv, "vs_cpp",
                                    {{"BM_NativeRenderAgainstQeldRender/min_time:2.000", "C++ QeldRender time / JNI nativeRender time"}});
}

// qeld.testing.EglContext: the GL context the Java GL thread of a test
// renders into (the test kit's EGL environment: a surfaceless Mesa display,
// an ES 2 context and a pbuffer). Every call on the thread that opened it.
#include <memory>

#include "engine_base_natives.h"
#include "tools/harness/gl/gl_environment.h"

namespace engine_base_jni {
namespace EglContext {

namespace {

std::unique_ptr<harness::GlEnvironment> g_environment;

}  // namespace

jstring open(JNIEnv* env, jclass, jint width, jint height) {
  g_environment.reset();
  g_environment.reset(new harness::GlEnvironment());
  const std::string failure = g_environment->Open(width, height);
  if (!failure.empty()) g_environment.reset();
  return env->NewStringUTF(failure.c_str());
}

// The pixel at (x, y), y from the bottom, as 0xRRGGBBAA; 0 without a context.
jint pixel(JNIEnv*, jclass, jint x, jint y) {
  if (g_environment == nullptr || x < 0 || y < 0 || x >= g_environment->width() || y >= g_environment->height()) {
    return 0;
  }
  std::vector<uint8_t> rgba = g_environment->PixelAt(x, y);
  return static_cast<jint>(static_cast<uint32_t>(rgba[0]) << 24 | static_cast<uint32_t>(rgba[1]) << 16 |
                           static_cast<uint32_t>(rgba[2]) << 8 | rgba[3]);
}

jboolean writePng(JNIEnv* env, jclass, jstring path) {
  if (g_environment == nullptr || path == nullptr) return JNI_FALSE;
  const char* chars = env->GetStringUTFChars(path, nullptr);
  if (chars == nullptr) return JNI_FALSE;
  const bool written = g_environment->WritePng(chars);
  env->ReleaseStringUTFChars(path, chars);
  return written ? JNI_TRUE : JNI_FALSE;
}

// Drops the context, as a lost surface does, and closes the display.
void drop(JNIEnv*, jclass) {
  if (g_environment == nullptr) return;
  g_environment->LoseContext();
  g_environment.reset();
}

}  // namespace EglContext
}  // namespace engine_base_jni

// Natives of com.trovik.kj8.qeld.gl.QeldGLRenderer: the engine's entry
// points for the Java GL thread, one to one. Only that thread calls them;
// nothing here serialises them.
#include <cstring>

#include "jni/jni_support.h"
#include "jni/native_layer.h"
#include "kj8_jni_natives.h"
#include "libqeld/qeld.h"
#include "platform/android/log.h"

namespace kj8_jni {
namespace QeldGLRenderer {

namespace {

constexpr char kTag[] = "qeld";

void Log(const char* text) { __android_log_write(ANDROID_LOG_INFO, kTag, text); }

}  // namespace

jboolean nativeInit(JNIEnv* env, jclass, jstring data_path, jint memory_megabytes) {
  Log("QeldInitialize - loading\n");
  // A directory that cannot be had starts the engine without one; a text
  // with an embedded U+0000 would name another directory, so it counts as
  // not had.
  JavaUtf8 directory(env, data_path);
  const char* path = directory.c_str();
  if (path != nullptr && std::strlen(path) != directory.text().size()) path = nullptr;
  if (QeldInternalInitialize(nullptr, nullptr, path, static_cast<uint32_t>(memory_megabytes)) != 0) {
    Log("QeldInitialize - success\n");
    return JNI_TRUE;
  }
  Log("QeldInitialize - failed\n");
  return JNI_FALSE;
}

void nativeDone(JNIEnv*, jclass) {
  Log("nativeDone()");
  // What the natives hold of engine memory goes back before the manager
  // goes away.
  ReleaseNativeLayerAllocations();
  QeldInvalidateGraphics();
  QeldInternalRelease();
}

jboolean nativeInitGraphics(JNIEnv*, jclass) {
  Log("nativeInitGraphics()");
  return ToJBoolean(QeldInitGraphics() != 0);
}

jboolean nativeReleaseGraphics(JNIEnv*, jclass) {
  Log("nativeReleaseGraphics()");
  return ToJBoolean(QeldInvalidateGraphics() != 0);
}

void nativeRender(JNIEnv*, jclass) { QeldRender(); }

}  // namespace QeldGLRenderer
}  // namespace kj8_jni

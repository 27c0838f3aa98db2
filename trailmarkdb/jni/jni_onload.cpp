// JNI_OnLoad of libtrailmarkdb: binds every native of
// com.qjz.vasquil.lb.jni.libtrailmarkdbJNI through RegisterNatives (the same
// functions are also exported under their JNI names) and answers JNI 1.4.
#include <jni.h>

#include "platform/visibility.h"
#include "trailmarkdb/log_tick.h"
#include "trailmarkdb_jni_natives.h"

namespace {

const char kClassName[] = "com/qjz/vasquil/lb/jni/libtrailmarkdbJNI";

bool RegisterNativeMethods(JNIEnv* env) {
  jclass type = env->FindClass(kClassName);
  if (type == nullptr) {
    VASQUIL_LOGE("ERROR: Can't find class %s\n", kClassName);
    return false;
  }
  jint result = env->RegisterNatives(type, trailmarkdb_jni::kNativeMethods,
                                     trailmarkdb_jni::kNativeMethodCount);
  env->DeleteLocalRef(type);
  if (result < 0) {
    VASQUIL_LOGE("ERROR: Failed registering methods for %s\n", kClassName);
    return false;
  }
  return true;
}

}  // namespace

extern "C" PLATFORM_EXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
    VASQUIL_LOGE("ERROR: GetEnv failed\n");
    return -1;
  }
  if (!RegisterNativeMethods(env)) {
    VASQUIL_LOGE("ERROR: register_libtrailmarkdbJNINativeMethods failed\n");
    return -1;
  }
  return JNI_VERSION_1_4;
}

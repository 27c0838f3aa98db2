// The load hook of libkj8: keeps the Java VM for the threads the library
// calls Java from (the sound manager's), and answers JNI version 1.4.
#include <jni.h>

#include "jni/java_vm.h"
#include "platform/android/log.h"
#include "platform/visibility.h"

extern "C" PLATFORM_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  kj8_jni::SetJavaVm(vm);
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
    __android_log_write(ANDROID_LOG_INFO, "qeld", "JNI_OnLoad FAILED!\n");
    return -1;
  }
  __android_log_write(ANDROID_LOG_DEBUG, "qeld", "KJ8_OnLoad ( armv7 )- OK\n");
  return JNI_VERSION_1_4;
}

// The natives of com.sarvex.engine.VCUtil, the library hooks and the Java
// data lookup.
#include <dlfcn.h>

#include <string>

#include "platform/android/log.h"
#include "platform/visibility.h"
#include "speech/vocalbridge/jni_support.h"
#include "speech/vocalbridge/loader.h"
#include "vocalbridge_jni_natives.h"

namespace vocalbridge_jni {
namespace VCUtil {

using namespace speech::vocalbridge;  // NOLINT

// Hands the id over with false as the second argument, where the overload below passes true. The
// answer is what SetLanguageId returns, which need not be the id asked for.
jshort specifyLanguage(JNIEnv* /*env*/, jclass /*cls*/, jshort id) {
  // Java's short is signed, so an id above 0x7FFF arrives negative. The cast to uint16_t restores
  // its bits: -31735 becomes 0x8409.
  return static_cast<jshort>(SetLanguageId(static_cast<uint16_t>(id), false));
}

jshort specifyLanguage(JNIEnv* /*env*/, jclass /*cls*/, jbyte primary, jbyte sub_language) {
  uint16_t id = kNoLanguage;
  if (primary >= 1) {
    // The primary language takes the low bits and the sublanguage starts at bit 10, so primary 9
    // with sublanguage 1 gives 9 + 1024 = 1033 (0x0409). A primary below 1 leaves kNoLanguage in
    // place. The uint8_t cast stops a negative sublanguage from spreading its sign bits.
    id = static_cast<uint16_t>(static_cast<unsigned>(primary) |
                               (static_cast<unsigned>(static_cast<uint8_t>(sub_language)) << 10));
  }
  return static_cast<jshort>(SetLanguageId(id, true));
}

jshort getSpecifiedLanguage(JNIEnv* /*env*/, jclass /*cls*/) {
  return static_cast<jshort>(LanguageId());
}

jshort convertLangVSR2OS(JNIEnv* /*env*/, jclass /*cls*/, jint number) {
  return static_cast<jshort>(ConvertLangVSR2OS(number));
}

jint get16kEngineSupported(JNIEnv* /*env*/, jclass /*cls*/) {
  // The libraries are opened only to see whether one of them loads. The second is tried when the
  // first fails, and dlclose drops the reference at once because nothing is called in it.
  void* handle = OpenLibraryLangFile("libVSR16k.so");
  if (handle == nullptr) handle = OpenLibraryFile("libvocrel.so");
  if (handle == nullptr) return 0;
  dlclose(handle);
  return 1;
}

jboolean isBtRecogDisabled(JNIEnv* env, jclass /*cls*/) {
  jclass headset = env->FindClass("android/bluetooth/BluetoothHeadset");
  if (headset == nullptr || env->ExceptionCheck()) {
    // A failed FindClass leaves an exception pending, and it must be cleared before further JNI
    // calls and before returning to Java.
    env->ExceptionClear();
    if (headset != nullptr) env->DeleteLocalRef(headset);
    __android_log_print(ANDROID_LOG_ERROR, kTagVcUtil,
                        "Unable to load android.bluetooth.BluetoothHeadset");
    // The two failures answer differently: without the class the feature counts as disabled, while
    // a class that merely lacks the field (below) counts as enabled.
    return JNI_TRUE;
  }
  jfieldID field = env->GetStaticFieldID(headset, "DISABLE_BT_VOICE_DIALING", "Z");
  if (field == nullptr || env->ExceptionCheck()) {
    env->ExceptionClear();
    __android_log_print(ANDROID_LOG_ERROR, kTagVcUtil,
                        "Unable to load android.bluetooth.BluetoothHeadset.DISABLE_BT_VOICE_DIALING");
    env->DeleteLocalRef(headset);
    return JNI_FALSE;
  }
  jboolean value = env->GetStaticBooleanField(headset, field);
  env->DeleteLocalRef(headset);
  return value;
}

void setLibResDir(JNIEnv* env, jclass /*cls*/, jstring library_directory,
                  jstring data_directory) {
  std::string path;
  // The two directories are independent: one that cannot be converted keeps its former setting and
  // does not stop the other from being set.
  if (PathFromJava(env, library_directory, &path)) SetLibraryDirectory(path.c_str());
  if (PathFromJava(env, data_directory, &path)) SetDataDirectory(path.c_str());
}

jlong getLinuxAddress(JNIEnv* env, jclass /*cls*/, jobject buffer) {
  return DirectAddress(env, buffer);
}

}  // namespace VCUtil
}  // namespace vocalbridge_jni

namespace {

// Shared tail of both data callbacks. Native callers get 0 for every failure, including a Java
// exception, so they cannot tell a failure from a method that returned 0.
int64_t CallDataMethod(JNIEnv* env, jobject target, jmethodID method, bool is_static,
                       const char* file_name) {
  jstring name = env->NewStringUTF(file_name);
  if (name == nullptr) {
    env->ExceptionClear();
    return 0;
  }
  jlong result = is_static
                     ? env->CallStaticLongMethod(static_cast<jclass>(target), method, name)
                     : env->CallLongMethod(target, method, name);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    result = 0;
  }
  // Native code may call this many times before control returns to Java, so the local reference is
  // freed here and not left to pile up.
  env->DeleteLocalRef(name);
  return result;
}

JNIEnv* CurrentEnv() {
  JavaVM* vm = speech::vocalbridge::CachedVm();
  JNIEnv* env = nullptr;
  // GetEnv fails on a thread that is not attached to the VM, and no attempt is made to attach it.
  // A data callback from such a thread therefore returns 0.
  if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) {
    return nullptr;
  }
  return env;
}

const char kDataMethod[] = "runDataCallbackMethod";
const char kDataSignature[] = "(Ljava/lang/String;)J";

}  // namespace

extern "C" {

PLATFORM_EXPORT int64_t myDataCallback(jobject object, const char* file_name) {
  JNIEnv* env = CurrentEnv();
  if (env == nullptr || object == nullptr || file_name == nullptr) return 0;
  jclass type = env->GetObjectClass(object);
  jmethodID method = env->GetMethodID(type, kDataMethod, kDataSignature);
  // The class reference can go before the call: a method ID is not a reference, and the object
  // itself keeps its class loaded.
  env->DeleteLocalRef(type);
  if (method == nullptr) {
    env->ExceptionClear();
    __android_log_print(ANDROID_LOG_ERROR, speech::vocalbridge::kTagPlayStream,
                        "Fail to find runDataCallbackMethod() in obj!");
    return 0;
  }
  return CallDataMethod(env, object, method, false, file_name);
}

PLATFORM_EXPORT int64_t myStaticDataCallback(jclass type, const char* file_name) {
  JNIEnv* env = CurrentEnv();
  if (env == nullptr || type == nullptr || file_name == nullptr) return 0;
  jmethodID method = env->GetStaticMethodID(type, kDataMethod, kDataSignature);
  if (method == nullptr) {
    env->ExceptionClear();
    __android_log_print(ANDROID_LOG_ERROR, speech::vocalbridge::kTagVcUtil,
                        "Fail to find runDataCallbackMethod() in cls!");
    return 0;
  }
  return CallDataMethod(env, type, method, true, file_name);
}

PLATFORM_EXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  // CurrentEnv reads this cached VM, so until it is set both data callbacks return 0.
  speech::vocalbridge::SetCachedVm(vm);
  speech::vocalbridge::InitDirectories();
  return JNI_VERSION_1_4;
}

PLATFORM_EXPORT void JNICALL JNI_OnUnload(JavaVM* /*vm*/, void* /*reserved*/) {
  speech::vocalbridge::FreeDirectories();
}

}  // extern "C"

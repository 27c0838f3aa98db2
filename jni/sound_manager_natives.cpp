// Natives of com.trovik.soundplayer.SoundManager: the navigation voice
// (src/sound_manager/sound_context).
//
// The PCM array given at open is kept as a global reference and filled with
// SetByteArrayRegion under the context's queue mutex, so a voice or buffer
// swap never races a fill. Prompts for text-to-speech go to the static Java
// method speakTTS on the calling thread (attached when it is not); a Java
// exception it raises is cleared.
#include <mutex>
#include <string>

#include "jni/java_vm.h"
#include "jni/jni_support.h"
#include "kj8_jni_natives.h"
#include "src/sound_manager/sound_context.h"

namespace kj8_jni {
namespace SoundManager {
namespace {

using kj8::sound_manager::SoundContext;

// The global class reference keeps the class loaded, and with it the method IDs stay valid for
// calls from other threads.
struct JavaRefs {
  jclass sound_manager = nullptr;
  jmethodID speak_tts = nullptr;
  jmethodID abort_tts = nullptr;  // resolved with speakTTS, never called
};

// Held by open and close across the context's own Open and Close, but by fillPcmBuffer only while
// it takes its reference to the array.
std::mutex g_java_mutex;
JavaRefs g_refs;
jbyteArray g_pcm = nullptr;  // global reference, under g_java_mutex

SoundContext* Context() { return SoundContext::ProcessContext(); }

// Runs as the context's speak function. The string lives in a local frame because a thread
// attached here may not return to Java, which is what would otherwise free it. The Boolean answer
// of speakTTS is not used.
void SpeakTts(const std::string& text) {
  JavaVM* vm = GetJavaVm();
  if (vm == nullptr || g_refs.speak_tts == nullptr) return;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
  }
  // A failed push leaves an OutOfMemoryError pending and no frame to pop.
  if (env->PushLocalFrame(1) != 0) {
    ClearException(env);
    return;
  }
  jstring java_text = NewJavaString(env, text);
  if (java_text != nullptr) {
    env->CallStaticBooleanMethod(g_refs.sound_manager, g_refs.speak_tts, java_text);
    ClearException(env);
  }
  env->PopLocalFrame(nullptr);
}

// Fills g_refs all or nothing: a failure leaves it empty, so the next open tries again. It must
// run inside a call from Java, since FindClass on a natively attached thread searches the system
// class loader and would not find an application class.
bool ResolveJavaRefs(JNIEnv* env) {
  if (g_refs.sound_manager != nullptr) return true;
  jclass local = env->FindClass("com/trovik/soundplayer/SoundManager");
  if (local == nullptr) {
    ClearException(env);
    return false;
  }
  JavaRefs refs;
  refs.sound_manager = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  if (refs.sound_manager != nullptr) {
    refs.speak_tts = env->GetStaticMethodID(refs.sound_manager, "speakTTS", "(Ljava/lang/String;)Z");
    // Looked up only after the first lookup worked, because JNI lookups must not be made with an
    // exception pending.
    if (refs.speak_tts != nullptr) refs.abort_tts = env->GetStaticMethodID(refs.sound_manager, "abortTTS", "()Z");
  }
  if (refs.sound_manager == nullptr || refs.speak_tts == nullptr || refs.abort_tts == nullptr) {
    ClearException(env);
    if (refs.sound_manager != nullptr) env->DeleteGlobalRef(refs.sound_manager);
    return false;
  }
  // The references are stored before SpeakTts is installed, so the first prompt already finds
  // them.
  g_refs = refs;
  Context()->SetSpeakFunction(SpeakTts);
  return true;
}

}  // namespace

jboolean open(JNIEnv* env, jclass, jbyteArray buffer, jint size) {
  std::lock_guard<std::mutex> lock(g_java_mutex);
  if (!ResolveJavaRefs(env)) return JNI_FALSE;
  // Refusing zero and negative sizes keeps the cast below from turning -1 into 4294967295.
  if (buffer == nullptr || size <= 0 || size > env->GetArrayLength(buffer)) return JNI_FALSE;
  // The new reference is made before the old one is dropped, so a failure leaves the previous
  // array in use.
  jbyteArray global = static_cast<jbyteArray>(env->NewGlobalRef(buffer));
  if (global == nullptr) {
    ClearException(env);
    return JNI_FALSE;
  }
  if (g_pcm != nullptr) env->DeleteGlobalRef(g_pcm);
  g_pcm = global;
  return ToJBoolean(Context()->Open(static_cast<uint32_t>(size)));
}

// The array argument is ignored. If the context does not close, the kept array stays for later
// fills.
jboolean close(JNIEnv* env, jclass, jbyteArray) {
  std::lock_guard<std::mutex> lock(g_java_mutex);
  if (!Context()->Close()) return JNI_FALSE;
  if (g_pcm != nullptr) env->DeleteGlobalRef(g_pcm);
  g_pcm = nullptr;
  return JNI_TRUE;
}

jstring navigationObserver(JNIEnv* env, jclass, jboolean imperial, jboolean, jboolean speak, jstring state) {
  JavaUtf8 text(env, state);
  if (text.ok()) Context()->NavigationObserver(imperial != JNI_FALSE, speak != JNI_FALSE, text.c_str());
  return nullptr;
}

jstring translateRoadBookEntry(JNIEnv* env, jclass, jstring entry) {
  JavaUtf8 text(env, entry);
  if (!text.ok()) return nullptr;
  return NewJavaString(env, Context()->TranslateRoadBookEntry(text.c_str()));
}

jstring translateCurrentNotification(JNIEnv* env, jclass) {
  return NewJavaString(env, Context()->TranslateCurrentNotification());
}

jboolean openVoice(JNIEnv* env, jclass, jstring path) {
  JavaUtf8 text(env, path);
  return ToJBoolean(text.ok() && Context()->OpenVoice(text.c_str()));
}

jboolean closeVoice(JNIEnv*, jclass) { return JNI_FALSE; }

// Takes a local reference under the lock and fills without it, so an open or close on another
// thread may drop the global one while this array stays alive.
jint fillPcmBuffer(JNIEnv* env, jclass) {
  jbyteArray pcm = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_java_mutex);
    if (g_pcm != nullptr) pcm = static_cast<jbyteArray>(env->NewLocalRef(g_pcm));
  }
  const jint count = Context()->FillPcmBuffer([&](const uint8_t* bytes, int32_t n) {
    if (pcm != nullptr && n <= env->GetArrayLength(pcm)) {
      env->SetByteArrayRegion(pcm, 0, n, reinterpret_cast<const jbyte*>(bytes));
      ClearException(env);
    }
  });
  if (pcm != nullptr) env->DeleteLocalRef(pcm);
  return count;
}

jboolean setUseQjzHfmClient(JNIEnv*, jclass, jboolean hands_free) {
  Context()->SetHandsFree(hands_free != JNI_FALSE);
  return JNI_TRUE;
}

}  // namespace SoundManager
}  // namespace kj8_jni

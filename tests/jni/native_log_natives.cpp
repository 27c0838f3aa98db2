// qeld.testing.NativeLog and qeld.testing.TraceRegistry: what the natives
// wrote to the platform log, and the trace registry's state, for JVM tests
// of the tests' own build of libkj8.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine_base_natives.h"
#include "libqeld/debug/debug_trace.h"
#include "platform/android/log.h"
#include "platform/android/log_capture.h"

namespace engine_base_jni {

namespace {

std::mutex g_capture_mutex;
std::unique_ptr<platform::android::LogCapture> g_capture;

char PriorityLetter(int priority) {
  static const char kLetters[] = "??VDIWEFS";
  return priority >= 0 && priority <= ANDROID_LOG_SILENT ? kLetters[priority] : '?';
}

}  // namespace

namespace NativeLog {

void startCapture(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  g_capture.reset();
  // Echoed, so a failing test's output still shows the log.
  g_capture.reset(new platform::android::LogCapture(true));
}

jobjectArray records(JNIEnv* env, jclass) {
  std::vector<platform::android::LogRecord> records;
  {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    if (g_capture != nullptr) records = g_capture->Records();
  }
  jclass string_class = env->FindClass("java/lang/String");
  if (string_class == nullptr) return nullptr;
  jobjectArray result = env->NewObjectArray(static_cast<jsize>(records.size()), string_class, nullptr);
  for (size_t i = 0; result != nullptr && i < records.size(); ++i) {
    // "<priority letter>/<tag>: <text>", as the log's stderr backend writes
    // it; the texts the natives log are ASCII.
    std::string line = std::string(1, PriorityLetter(records[i].priority)) + "/" + records[i].tag + ": " +
                       records[i].text;
    jstring element = env->NewStringUTF(line.c_str());
    if (element == nullptr) return nullptr;
    env->SetObjectArrayElement(result, static_cast<jsize>(i), element);
    env->DeleteLocalRef(element);
  }
  return result;
}

void stopCapture(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  g_capture.reset();
}

}  // namespace NativeLog

namespace TraceRegistry {

jboolean isEnabled(JNIEnv* env, jclass, jstring channel) {
  if (channel == nullptr) return JNI_FALSE;
  const char* name = env->GetStringUTFChars(channel, nullptr);
  if (name == nullptr) return JNI_FALSE;
  const bool enabled = libqeld::debug::DebugTrace::GetInstance()->IsEnabled(name);
  env->ReleaseStringUTFChars(channel, name);
  return enabled ? JNI_TRUE : JNI_FALSE;
}

jint mode(JNIEnv*, jclass) { return libqeld::debug::DebugTrace::GetInstance()->GetMode(); }

// A trace site on `channel`: writes `message` when the channel is on.
void print(JNIEnv* env, jclass, jstring channel, jstring message) {
  if (channel == nullptr || message == nullptr) return;
  const char* name = env->GetStringUTFChars(channel, nullptr);
  const char* text = name != nullptr ? env->GetStringUTFChars(message, nullptr) : nullptr;
  libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
  if (text != nullptr && trace->IsEnabled(name)) trace->Print(name, __FILE__, __func__, __LINE__, "%s", text);
  if (text != nullptr) env->ReleaseStringUTFChars(message, text);
  if (name != nullptr) env->ReleaseStringUTFChars(channel, name);
}

}  // namespace TraceRegistry
}  // namespace engine_base_jni

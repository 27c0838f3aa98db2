// Native of com.trovik.common.base.DebugTrace: the Java side enables engine
// trace channels (never disables them) and picks the line format. Any Java
// thread; the registry serialises its own changes.
#include "jni/jni_support.h"
#include "kj8_jni_natives.h"
#include "libqeld/debug/debug_trace.h"

namespace kj8_jni {
namespace DebugTrace {

jboolean registerNativeTokens(JNIEnv* env, jclass, jstring tokens, jint mode) {
  JavaUtf8 list(env, tokens);
  if (!list.ok()) return JNI_FALSE;
  libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
  if (trace == nullptr) return JNI_FALSE;
  trace->RegisterTokens(list.c_str());
  trace->SetMode(mode);
  return JNI_TRUE;
}

}  // namespace DebugTrace
}  // namespace kj8_jni

/*
 * Copies text and bytes between Java and C++, so no pointer into a Java string or array outlives
 * the call that took it. Failed JNI calls end in ClearException, which leaves the caller a result
 * to test.
 */
#include "jni/jni_support.h"

#include "support/java_text/java_text.h"

namespace kj8_jni {

JavaUtf8::JavaUtf8(JNIEnv* env, jstring text) {
  if (text == nullptr) return;
  const jsize length = env->GetStringLength(text);
  const jchar* units = env->GetStringChars(text, nullptr);
  if (units == nullptr) {
    ClearException(env);
    return;
  }
  // Converted before ReleaseStringChars, after which the units may no longer be read.
  text_ = support::java_text::Utf16ToUtf8(reinterpret_cast<const uint16_t*>(units), static_cast<size_t>(length));
  env->ReleaseStringChars(text, units);
  ok_ = true;
}

jstring NewJavaString(JNIEnv* env, const char* bytes, size_t length) {
  std::vector<uint16_t> units = support::java_text::Utf8ToUtf16(bytes, length);
  jstring result = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
  if (result == nullptr) ClearException(env);
  return result;
}

jstring NewJavaString(JNIEnv* env, const std::string& text) { return NewJavaString(env, text.data(), text.size()); }

bool CopyByteArray(JNIEnv* env, jbyteArray array, std::vector<uint8_t>* out) {
  if (array == nullptr) return false;
  return CopyByteArrayPrefix(env, array, env->GetArrayLength(array), out);
}

bool CopyByteArrayPrefix(JNIEnv* env, jbyteArray array, jint length, std::vector<uint8_t>* out) {
  // Tested before the resize, so a refused length leaves `out` as it was; length 0 passes and
  // empties it.
  if (array == nullptr || length < 0 || length > env->GetArrayLength(array)) return false;
  out->resize(static_cast<size_t>(length));
  if (length > 0) env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(out->data()));
  return !ClearException(env);
}

bool ClearException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

}  // namespace kj8_jni

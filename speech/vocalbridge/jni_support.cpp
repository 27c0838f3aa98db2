#include "speech/vocalbridge/jni_support.h"

#include <stdint.h>

#include "support/java_text/java_text.h"

namespace speech {
namespace vocalbridge {

bool PathFromJava(JNIEnv* env, jstring text, std::string* out) {
  if (text == nullptr) return false;
  jsize length = env->GetStringLength(text);
  const jchar* units = env->GetStringChars(text, nullptr);
  if (units == nullptr) {
    env->ExceptionClear();
    return false;
  }
  bool has_nul = false;
  for (jsize i = 0; i < length; ++i) has_nul = has_nul || units[i] == 0;
  if (!has_nul) {
    *out = support::java_text::Utf16ToUtf8(reinterpret_cast<const uint16_t*>(units),
                                           static_cast<size_t>(length));
  }
  env->ReleaseStringChars(text, units);
  return !has_nul;
}

}  // namespace vocalbridge
}  // namespace speech

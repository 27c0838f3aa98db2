// Native of com.trovik.utils.string.StringUtils: the list filter
// (src/util/search_filter). The texts are taken as the JVM's modified UTF-8,
// which is the engine's own text form: a character outside the BMP arrives
// as its two surrogates, three bytes each. Any Java thread; no state.
#include "jni/jni_support.h"
#include "kj8_jni_natives.h"
#include "src/util/search_filter.h"

namespace kj8_jni {
namespace StringUtils {

namespace {

// A Java string's modified UTF-8 for the duration of one call; null for a
// null string (CheckJNI refuses those) or when the JVM cannot copy it (the
// OutOfMemoryError it leaves is cleared: the natives never throw).
class ModifiedUtf8 {
 public:
  ModifiedUtf8(JNIEnv* env, jstring text) : env_(env), string_(text) {
    if (text == nullptr) return;
    chars_ = env->GetStringUTFChars(text, nullptr);
    if (chars_ == nullptr) ClearException(env);
  }
  ~ModifiedUtf8() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(string_, chars_);
  }
  ModifiedUtf8(const ModifiedUtf8&) = delete;
  ModifiedUtf8& operator=(const ModifiedUtf8&) = delete;

  const char* c_str() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_ = nullptr;
};

}  // namespace

jboolean searchFilter(JNIEnv* env, jclass, jstring text, jstring filter, jboolean prefix_mode) {
  ModifiedUtf8 text_chars(env, text);
  if (text_chars.c_str() == nullptr) return JNI_FALSE;
  ModifiedUtf8 filter_chars(env, filter);
  if (filter_chars.c_str() == nullptr) return JNI_FALSE;
  return ToJBoolean(kj8::util::SearchFilter(text_chars.c_str(), filter_chars.c_str(), prefix_mode == JNI_TRUE));
}

}  // namespace StringUtils
}  // namespace kj8_jni

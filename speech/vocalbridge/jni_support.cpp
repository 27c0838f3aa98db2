/*
 * Carries strings, arrays and buffer addresses between Java and native code. Pinned and
 * NameScratch do their release or copy back in the destructor, so the scope of the object decides
 * when Java is sure to see the data. A failed pin shows as null elements with length 0, which lets
 * a caller's length check cover it. PathFromJava and IsA clear the exception of a failed JNI call
 * and answer false.
 */
#include "speech/vocalbridge/jni_support.h"

#include <algorithm>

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
  // A NUL inside would cut the path short as a C string, so such text is refused and out is left
  // as it was. The loop does not return early, because the units must be released first.
  for (jsize i = 0; i < length; ++i) has_nul = has_nul || units[i] == 0;
  if (!has_nul) {
    *out = support::java_text::Utf16ToUtf8(reinterpret_cast<const uint16_t*>(units),
                                           static_cast<size_t>(length));
  }
  env->ReleaseStringChars(text, units);
  return !has_nul;
}

jlong DirectAddress(JNIEnv* env, jobject buffer) {
  if (buffer == nullptr) return 0;
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(env->GetDirectBufferAddress(buffer)));
}

bool IsA(JNIEnv* env, jobject object, const char* name) {
  if (object == nullptr) return false;
  jclass type = env->FindClass(name);
  // A class that cannot be found counts as no match; its exception must be cleared before further
  // JNI calls.
  if (type == nullptr) {
    env->ExceptionClear();
    return false;
  }
  bool result = env->IsInstanceOf(object, type) == JNI_TRUE;
  env->DeleteLocalRef(type);
  return result;
}

void ThrowIndexError(JNIEnv* env, const char* message) {
  // An exception already pending is kept, and JNI does not allow FindClass or ThrowNew while there
  // is one.
  if (env->ExceptionCheck()) return;
  jclass type = env->FindClass("java/lang/ArrayIndexOutOfBoundsException");
  if (type != nullptr) {
    env->ThrowNew(type, message);
    env->DeleteLocalRef(type);
  }
}

WideString::WideString(JNIEnv* env, jstring text) {
  if (text == nullptr) return;
  jsize length = env->GetStringLength(text);
  // The extra unit stays 0 and ends the text. An empty string still gets this one unit and clears
  // null_, which keeps it distinct from a null string.
  units_.assign(static_cast<size_t>(length) + 1, 0);
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units_.data()));
  null_ = false;
}

namespace {
jint* GetElements(JNIEnv* env, jintArray a) { return env->GetIntArrayElements(a, nullptr); }
jshort* GetElements(JNIEnv* env, jshortArray a) { return env->GetShortArrayElements(a, nullptr); }
jbyte* GetElements(JNIEnv* env, jbyteArray a) { return env->GetByteArrayElements(a, nullptr); }
jchar* GetElements(JNIEnv* env, jcharArray a) { return env->GetCharArrayElements(a, nullptr); }
void ReleaseElements(JNIEnv* env, jintArray a, jint* e, jint mode) {
  env->ReleaseIntArrayElements(a, e, mode);
}
void ReleaseElements(JNIEnv* env, jshortArray a, jshort* e, jint mode) {
  env->ReleaseShortArrayElements(a, e, mode);
}
void ReleaseElements(JNIEnv* env, jbyteArray a, jbyte* e, jint mode) {
  env->ReleaseByteArrayElements(a, e, mode);
}
void ReleaseElements(JNIEnv* env, jcharArray a, jchar* e, jint mode) {
  env->ReleaseCharArrayElements(a, e, mode);
}
}  // namespace

template <typename Array, typename Element>
Pinned<Array, Element>::Pinned(JNIEnv* env, Array array, bool output)
    : env_(env), array_(array), output_(output) {
  if (array_ == nullptr) return;
  length_ = env_->GetArrayLength(array_);
  elements_ = GetElements(env_, array_);
  if (elements_ == nullptr) length_ = 0;
}

template <typename Array, typename Element>
Pinned<Array, Element>::~Pinned() {
  // Mode 0 copies the elements back and frees them, while JNI_ABORT frees them without copying.
  // Data meant for Java therefore needs a pin made with output true.
  if (elements_ != nullptr) ReleaseElements(env_, array_, elements_, output_ ? 0 : JNI_ABORT);
}

// The members are defined in this source file, so other files link to these four instantiations. A
// new element type needs a line here and its own GetElements and ReleaseElements.
template class Pinned<jintArray, jint>;
template class Pinned<jshortArray, jshort>;
template class Pinned<jbyteArray, jbyte>;
template class Pinned<jcharArray, jchar>;

NameScratch::NameScratch(JNIEnv* env, jcharArray array) : env_(env), array_(array) {}

NameScratch::~NameScratch() {
  // A refused call leaves its exception pending: nothing was written.
  if (array_ == nullptr || env_->ExceptionCheck()) return;
  // Bounded by both sides: an array of 10 units gets at most the first 10, and a longer one keeps
  // its units past kNameUnits.
  jsize length = std::min<jsize>(env_->GetArrayLength(array_), kNameUnits);
  env_->SetCharArrayRegion(array_, 0, length, reinterpret_cast<const jchar*>(units_));
}

}  // namespace vocalbridge
}  // namespace speech

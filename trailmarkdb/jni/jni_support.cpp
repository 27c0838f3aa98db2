/*
 * Carries values and errors across the JNI boundary for the natives. Incoming Java strings and
 * arrays are checked for null, copied into C++ strings or shared lists, and handed over through an
 * out parameter that is assigned only once the whole conversion has worked. Results go back as new
 * Java strings and arrays. Failures found here end in ThrowException, which leaves a Java
 * exception pending, so a caller that gets false must return to Java without making further
 * ordinary JNI calls.
 */
#include "trailmarkdb/jni/jni_support.h"

#include <exception>
#include <string>

#include "support/java_text/java_text.h"

namespace trailmarkdb_jni {
namespace {

// Indexed directly by JavaExceptionCode, so the order must follow that enum. Entry 0 has no
// enumerator and serves as the fallback: code 12 becomes index 0 and raises UnknownError.
const char* const kExceptionClasses[] = {
    "java/lang/UnknownError",                     // any code outside the table
    "java/lang/OutOfMemoryError",                 // 1
    "java/io/IOException",                        // 2
    "java/lang/RuntimeException",                 // 3
    "java/lang/IndexOutOfBoundsException",        // 4
    "java/lang/ArithmeticException",              // 5
    "java/lang/IllegalArgumentException",         // 6
    "java/lang/NullPointerException",             // 7
    "java/lang/RuntimeException",                 // 8
    "java/lang/UnknownError",                     // 9
};

}  // namespace

const char kStaleObjectHandle[] = "released or unknown native object handle";
const char kStaleItemHandle[] = "released or unknown item handle";

// The table is built on the first call, and the language makes that construction happen once even
// when several threads arrive together.
jnihandle::HandleTable& Handles() {
  static jnihandle::HandleTable table;
  return table;
}

void ThrowException(JNIEnv* env, int code, const char* message) {
  // FindClass and ThrowNew may not be called with an exception pending. Clearing first also means
  // the latest error replaces an earlier one.
  env->ExceptionClear();
  int index = (code >= 1 && code <= 9) ? code : 0;
  jclass type = env->FindClass(kExceptionClasses[index]);
  if (type == nullptr) return;  // FindClass left its own error pending
  env->ThrowNew(type, message);
  env->DeleteLocalRef(type);
}

// The bare throw rethrows the exception being handled, so calling this outside a catch handler
// ends in std::terminate. std::bad_alloc derives from std::exception and has to be caught before
// it.
void ThrowForCppException(JNIEnv* env) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    ThrowException(env, kOutOfMemoryError, "out of native memory");
  } catch (const std::exception& error) {
    ThrowException(env, kRuntimeException, error.what());
  } catch (...) {
    ThrowException(env, kUnknownError, "unknown native exception");
  }
}

std::vector<jchar> Utf8ToUtf16(const char* bytes, int length) {
  const std::vector<uint16_t> units =
      support::java_text::Utf8ToUtf16(bytes, static_cast<size_t>(length > 0 ? length : 0));
  return std::vector<jchar>(units.begin(), units.end());
}

CBString Utf16ToUtf8(const jchar* units, jsize length) {
  const std::string text = support::java_text::Utf16ToUtf8(reinterpret_cast<const uint16_t*>(units),
                                                           static_cast<size_t>(length > 0 ? length : 0));
  return CBString(text.data(), static_cast<int>(text.size()));
}

bool ToCBString(JNIEnv* env, jstring text, CBString* out) {
  if (text == nullptr) {
    ThrowException(env, kNullPointerException, "null Bstrlib::CBString");
    return false;
  }
  const jsize length = env->GetStringLength(text);
  const jchar* units = env->GetStringChars(text, nullptr);
  if (units == nullptr) return false;
  *out = Utf16ToUtf8(units, length);
  env->ReleaseStringChars(text, units);
  return true;
}

jstring ToJString(JNIEnv* env, const CBString& text) {
  std::vector<jchar> units = Utf8ToUtf16(text.data(), text.length());
  return env->NewString(units.data(), static_cast<jsize>(units.size()));
}

bool ToFidList(JNIEnv* env, jintArray array, Vasquil::SPFidList* out) {
  if (array == nullptr) {
    ThrowException(env, kNullPointerException, "array null");
    return false;
  }
  const jsize length = env->GetArrayLength(array);
  // The list gets its full size first because GetIntArrayRegion copies straight into its storage.
  // An empty array gives an empty list, not a null pointer.
  auto list = std::make_shared<Vasquil::TFidList>(static_cast<size_t>(length));
  if (length > 0) {
    env->GetIntArrayRegion(array, 0, length, reinterpret_cast<jint*>(list->data()));
    if (env->ExceptionCheck()) return false;
  }
  *out = list;
  return true;
}

bool ToKeywordList(JNIEnv* env, jobjectArray array, Vasquil::SPKeywordList* out) {
  if (array == nullptr) {
    ThrowException(env, kNullPointerException, "object array null");
    return false;
  }
  const jsize length = env->GetArrayLength(array);
  auto list = std::make_shared<Vasquil::TKeywordList>();
  list->reserve(static_cast<size_t>(length));
  for (jsize i = 0; i < length; ++i) {
    jstring element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
    if (env->ExceptionCheck()) return false;
    CBString keyword;
    // ToCBString would raise for null, so a null element bypasses it and still takes its slot:
    // {"a", null, "b"} gives three keywords, the second empty.
    if (element != nullptr) {
      bool ok = ToCBString(env, element, &keyword);
      // Freed on each pass, before the result is tested, so a long array does not pile up local
      // references.
      env->DeleteLocalRef(element);
      if (!ok) return false;
    }
    list->push_back(keyword);
  }
  *out = list;
  return true;
}

jintArray ToJIntArray(JNIEnv* env, const Vasquil::SPIndex& index) {
  // No exception is raised here, so Java can tell a missing index (null) from an empty one
  // (int[0]).
  if (!index) return nullptr;
  const jsize length = static_cast<jsize>(index->size());
  jintArray array = env->NewIntArray(length);
  if (array == nullptr) return nullptr;
  if (length > 0) {
    env->SetIntArrayRegion(array, 0, length, reinterpret_cast<const jint*>(index->data()));
  }
  return array;
}

jobjectArray ToJStringArray(JNIEnv* env, const std::vector<CBString>& texts) {
  jclass string_class = env->FindClass("java/lang/String");
  if (string_class == nullptr) return nullptr;
  jobjectArray array =
      env->NewObjectArray(static_cast<jsize>(texts.size()), string_class, nullptr);
  env->DeleteLocalRef(string_class);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    jstring text = ToJString(env, texts[i]);
    // The exception from the failed string stays pending and the partly filled array is abandoned.
    if (text == nullptr) return nullptr;
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
    env->DeleteLocalRef(text);
  }
  return array;
}

bool CheckVectorCount(JNIEnv* env, jlong count) {
  // The limit itself is allowed: 16777216 passes, 16777217 does not. Negative counts must stop
  // here, since callers cast to size_t, where -1 would turn into a huge size.
  if (count < 0 || count > kMaxVectorCount) {
    ThrowException(env, kIllegalArgumentException, "vector count out of range");
    return false;
  }
  return true;
}

}  // namespace trailmarkdb_jni

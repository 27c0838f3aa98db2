#include "trailmarkdb/jni/jni_support.h"

#include <exception>

namespace trailmarkdb_jni {
namespace {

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

const jchar kReplacement = 0xFFFD;

void AppendUtf8(CBString* out, uint32_t code_point) {
  char bytes[4];
  int n;
  if (code_point < 0x80) {
    bytes[0] = static_cast<char>(code_point);
    n = 1;
  } else if (code_point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 2;
  } else if (code_point < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 4;
  }
  *out += CBString(bytes, n);
}

}  // namespace

const char kStaleObjectHandle[] = "released or unknown native object handle";
const char kStaleItemHandle[] = "released or unknown item handle";

jnihandle::HandleTable& Handles() {
  static jnihandle::HandleTable table;
  return table;
}

void ThrowException(JNIEnv* env, int code, const char* message) {
  env->ExceptionClear();
  int index = (code >= 1 && code <= 9) ? code : 0;
  jclass type = env->FindClass(kExceptionClasses[index]);
  if (type == nullptr) return;  // FindClass left its own error pending
  env->ThrowNew(type, message);
  env->DeleteLocalRef(type);
}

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
  std::vector<jchar> units;
  units.reserve(static_cast<size_t>(length > 0 ? length : 0));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  int i = 0;
  while (i < length) {
    unsigned char lead = p[i];
    if (lead < 0x80) {
      units.push_back(lead);
      ++i;
      continue;
    }
    // Sequence length and the smallest code point it may encode (shorter
    // encodings are overlong and refused).
    int extra;
    uint32_t code_point;
    uint32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code_point = lead & 0x1F;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code_point = lead & 0x0F;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code_point = lead & 0x07;
      minimum = 0x10000;
    } else {
      units.push_back(kReplacement);
      ++i;
      continue;
    }
    int k = 1;
    for (; k <= extra && i + k < length; ++k) {
      unsigned char next = p[i + k];
      if ((next & 0xC0) != 0x80) break;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    if (k <= extra || code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      // A malformed sequence: one replacement for the bytes read so far.
      units.push_back(kReplacement);
      i += k;
      continue;
    }
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      units.push_back(static_cast<jchar>(0xD800 | (code_point >> 10)));
      units.push_back(static_cast<jchar>(0xDC00 | (code_point & 0x3FF)));
    } else {
      units.push_back(static_cast<jchar>(code_point));
    }
    i += extra + 1;
  }
  return units;
}

CBString Utf16ToUtf8(const jchar* units, jsize length) {
  CBString out;
  for (jsize i = 0; i < length; ++i) {
    uint32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(&out, kReplacement);
    } else {
      AppendUtf8(&out, unit);
    }
  }
  return out;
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
    if (element != nullptr) {
      bool ok = ToCBString(env, element, &keyword);
      env->DeleteLocalRef(element);
      if (!ok) return false;
    }
    list->push_back(keyword);
  }
  *out = list;
  return true;
}

jintArray ToJIntArray(JNIEnv* env, const Vasquil::SPIndex& index) {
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
    if (text == nullptr) return nullptr;
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
    env->DeleteLocalRef(text);
  }
  return array;
}

bool CheckVectorCount(JNIEnv* env, jlong count) {
  if (count < 0 || count > kMaxVectorCount) {
    ThrowException(env, kIllegalArgumentException, "vector count out of range");
    return false;
  }
  return true;
}

}  // namespace trailmarkdb_jni

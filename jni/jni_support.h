// Helpers shared by the natives of libkj8.
//
// Text: Java strings are read as UTF-16 (GetStringChars) and converted to
// UTF-8 here, and text goes back through NewString, so any bytes the native
// side holds reach Java as valid text (support/java_text).
//
// Arrays: a Java length or index is never trusted; every access is checked
// against the real array and done with Get/Set<T>ArrayRegion.
//
// The natives never throw into Java: a failure is reported through the
// result, and an exception the JVM raised on the way is cleared.
//
// Any Java thread; no lock.
#ifndef JNI_JNI_SUPPORT_H_
#define JNI_JNI_SUPPORT_H_

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kj8_jni {

// A Java string's text as UTF-8. `ok()` is false for a null string or when
// the characters cannot be had.
class JavaUtf8 {
 public:
  JavaUtf8(JNIEnv* env, jstring text);

  bool ok() const { return ok_; }
  // The text, or null when not ok.
  const char* c_str() const { return ok_ ? text_.c_str() : nullptr; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool ok_ = false;
};

// UTF-8 bytes as a new Java string; null when it cannot be made (the
// exception is cleared).
jstring NewJavaString(JNIEnv* env, const char* bytes, size_t length);
jstring NewJavaString(JNIEnv* env, const std::string& text);

// The bytes of a Java byte array; false for a null array or a failed copy.
bool CopyByteArray(JNIEnv* env, jbyteArray array, std::vector<uint8_t>* out);
// The first `length` bytes; false also when `length` is negative or exceeds
// the array.
bool CopyByteArrayPrefix(JNIEnv* env, jbyteArray array, jint length, std::vector<uint8_t>* out);

inline jboolean ToJBoolean(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

// Clears a pending exception; true when there was one.
bool ClearException(JNIEnv* env);

}  // namespace kj8_jni

#endif  // JNI_JNI_SUPPORT_H_

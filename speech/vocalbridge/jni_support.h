// Conversions shared by the natives of libvocalbridge.
//
// Strings naming commands and words reach the engines as zero-terminated
// UTF-16 copies, strings naming files as standard UTF-8 (U+0000 refused).
// Primitive arrays are pinned for the call: output arrays are released with
// copy-back, input arrays without. Names the engine writes go through a
// scratch of kNameUnits code units, copied back as far as the Java array
// reaches, so no engine writes past an array Java handed in.
#ifndef SPEECH_VOCALBRIDGE_JNI_SUPPORT_H_
#define SPEECH_VOCALBRIDGE_JNI_SUPPORT_H_

#include <jni.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace speech {
namespace vocalbridge {

constexpr int kNameUnits = 128;

// The standard UTF-8 form of a Java string naming a file or directory. False
// for a null string, one holding U+0000 (no path may be cut short by it), or
// when the characters cannot be read.
bool PathFromJava(JNIEnv* env, jstring text, std::string* out);

// The address of a direct buffer as a positive long (0 for null): a pointer
// is widened without sign.
jlong DirectAddress(JNIEnv* env, jobject buffer);

// Whether `object` is not null and an instance of the class named `name`
// ("[I", "java/lang/String", ...).
bool IsA(JNIEnv* env, jobject object, const char* name);

// Raises ArrayIndexOutOfBoundsException with `message`.
void ThrowIndexError(JNIEnv* env, const char* message);

// A zero-terminated UTF-16 copy of a Java string; null for a null string.
class WideString {
 public:
  WideString(JNIEnv* env, jstring text);
  const uint16_t* get() const { return null_ ? nullptr : units_.data(); }

 private:
  std::vector<uint16_t> units_;
  bool null_ = true;
};

// A pinned primitive array; null for a null array. `output` arrays are
// released with copy-back.
template <typename Array, typename Element>
class Pinned {
 public:
  Pinned(JNIEnv* env, Array array, bool output);
  ~Pinned();
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  Element* get() const { return elements_; }
  jsize length() const { return length_; }
  // Whether the array holds at least `count` elements (a null array never).
  bool Holds(jsize count) const { return elements_ != nullptr && length_ >= count; }

 private:
  JNIEnv* env_;
  Array array_;
  Element* elements_ = nullptr;
  jsize length_ = 0;
  bool output_;
};
using PinnedInts = Pinned<jintArray, jint>;
using PinnedShorts = Pinned<jshortArray, jshort>;
using PinnedBytes = Pinned<jbyteArray, jbyte>;
using PinnedChars = Pinned<jcharArray, jchar>;

// A name buffer the engine writes: kNameUnits zeroed units, copied back into
// the Java array (as far as it reaches) when the object goes. Null for a
// null array.
class NameScratch {
 public:
  NameScratch(JNIEnv* env, jcharArray array);
  ~NameScratch();
  NameScratch(const NameScratch&) = delete;
  NameScratch& operator=(const NameScratch&) = delete;
  uint16_t* get() { return array_ == nullptr ? nullptr : units_; }

 private:
  JNIEnv* env_;
  jcharArray array_;
  uint16_t units_[kNameUnits] = {};
};

// Calls `call(samples)` with the pinned input samples; a count beyond the
// array raises ArrayIndexOutOfBoundsException instead (no call, 0).
template <typename Call>
jint WithSamples(JNIEnv* env, jshortArray samples, jint count, Call call) {
  PinnedShorts pinned(env, samples, false);
  if (samples != nullptr && count > pinned.length()) {
    ThrowIndexError(env, "sample count beyond the array");
    return 0;
  }
  return call(reinterpret_cast<const int16_t*>(pinned.get()));
}

// The _Nio form of a block call: a new int[2] of the engine's result
// `call(samples, capacity / 2)` and the block's volume level (`level(samples,
// count)`); null, without a call, when the array cannot be made.
template <typename Call, typename Level>
jintArray NioBlock(JNIEnv* env, jobject buffer, Call call, Level level) {
  jintArray result = env->NewIntArray(2);
  if (result == nullptr) return nullptr;
  auto* samples = buffer == nullptr ? nullptr
                                    : static_cast<const int16_t*>(env->GetDirectBufferAddress(buffer));
  jlong capacity = samples == nullptr ? 0 : env->GetDirectBufferCapacity(buffer);
  auto count = static_cast<int32_t>(capacity / 2);
  jint values[2];
  values[0] = call(samples, count);
  values[1] = level(samples, count);
  env->SetIntArrayRegion(result, 0, 2, values);
  return result;
}

}  // namespace vocalbridge
}  // namespace speech

#endif  // SPEECH_VOCALBRIDGE_JNI_SUPPORT_H_

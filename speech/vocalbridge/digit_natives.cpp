// The natives of com.sarvex.engine.Digit: digit handles through the handle
// table, arrays checked against what the engine writes or reads.
#include <algorithm>
#include <string>
#include <vector>

#include "speech/bsr/bsr_string.h"
#include "speech/vocalbridge/digit_bridge.h"
#include "speech/vocalbridge/int_handles.h"
#include "speech/vocalbridge/jni_support.h"
#include "speech/vocalbridge/recognizer_bridge.h"
#include "vocalbridge_jni_natives.h"

namespace {

using namespace speech::vocalbridge;  // NOLINT

// A zero, stale or wrong-kind int becomes null, and the natives pass that null on to the bridge.
void* D(jint handle) { return FindHandle(HandleKind::kDigit, handle); }

// The script text the engine may write into its narrow buffer at most.
constexpr jsize kScriptBytes = 1024;

// The create callable is the engine call with the language already bound. A null path reaches it
// as null, while a path that cannot be converted, such as one with a NUL inside, gives 0 without
// calling it.
template <typename Create>
jint Open(JNIEnv* env, jstring path, jbyteArray data, Create create) {
  std::string text;
  if (path != nullptr && !PathFromJava(env, path, &text)) return 0;
  PinnedBytes block(env, data, false);
  void* h = create(path == nullptr ? nullptr : text.c_str(),
                   reinterpret_cast<const uint8_t*>(block.get()));
  if (h == nullptr) return 0;
  jint handle = AddHandle(HandleKind::kDigit, h);
  if (handle == 0) Vsr_DigitDestroyRecognizer(h);
  return handle;
}

// The second lambda reads the stored step flag when it runs, so a change made by
// SetDigitUse16kModel applies to the next volume computed.
template <typename Call>
jintArray Nio(JNIEnv* env, jobject buffer, Call call) {
  return NioBlock(env, buffer, call, [&](const int16_t* s, int32_t c) {
    return CalculatesVol(env, s, c, DigitVolumeStep16k());
  });
}

}  // namespace

namespace vocalbridge_jni {
namespace Digit {

jint CreateRecognizer(JNIEnv* env, jclass, jint language, jstring path, jbyteArray data) {
  return Open(env, path, data, [&](const char* p, const uint8_t* d) {
    // The engine gets the low 16 bits of language: 65537 arrives as 1.
    return Vsr_DigitCreateRecognizer(static_cast<uint16_t>(language), p, d);
  });
}
jint OpenAdaptation(JNIEnv* env, jclass, jint language, jstring path, jbyteArray data) {
  return Open(env, path, data, [&](const char* p, const uint8_t* d) {
    return Vsr_DigitOpenAdaptation(static_cast<uint16_t>(language), p, d);
  });
}
jint DestroyRecognizer(JNIEnv*, jclass, jint h) {
  // The int leaves the table before the engine ends the object, so no other native can look it up
  // from then on. A second call finds null and answers 0 without touching the reference count.
  void* handle = RemoveHandle(HandleKind::kDigit, h);
  return handle == nullptr ? 0 : Vsr_DigitDestroyRecognizer(handle);
}
jint CloseAdaptation(JNIEnv*, jclass, jint h) {
  void* handle = RemoveHandle(HandleKind::kDigit, h);
  return handle == nullptr ? 0 : Vsr_DigitCloseAdaptation(handle);
}
jint AdaptTrain(JNIEnv*, jclass, jint h) { return Vsr_DigitAdaptTrain(D(h)); }
jint StartRecognition(JNIEnv*, jclass, jint h) { return Vsr_DigitStartRecognition(D(h)); }
jint AddSample(JNIEnv* env, jclass, jint h, jshortArray samples, jint count) {
  return WithSamples(env, samples, count,
                 [&](const int16_t* s) { return Vsr_DigitAddSample(D(h), s, count); });
}
jint SetAdaptData(JNIEnv* env, jclass, jint h, jshortArray samples, jint count) {
  return WithSamples(env, samples, count,
                 [&](const int16_t* s) { return Vsr_DigitSetAdaptData(D(h), s, count); });
}
jintArray AddSample_Nio(JNIEnv* env, jclass, jint h, jobject buffer) {
  return Nio(env, buffer, [&](const int16_t* s, int32_t c) { return Vsr_DigitAddSample(D(h), s, c); });
}
jintArray SetAdaptData_Nio(JNIEnv* env, jclass, jint h, jobject buffer) {
  return Nio(env, buffer,
             [&](const int16_t* s, int32_t c) { return Vsr_DigitSetAdaptData(D(h), s, c); });
}
jint StopRecognition(JNIEnv* env, jclass, jint h, jshortArray result) {
  PinnedShorts out(env, result, true);
  // A null result is passed through, but a given array must hold the largest result, 20 * 19 = 380
  // units. A failed pin reports length 0 and is refused here too.
  if (result != nullptr && out.length() < kDigitResultUnits) {
    ThrowIndexError(env, "digit results need 380 elements");
    return 0;
  }
  return Vsr_DigitStopRecognition(D(h), reinterpret_cast<uint16_t*>(out.get()));
}
jint StartSetAdaptData(JNIEnv*, jclass, jint h, jint sentence) {
  // Keeps the low 16 bits as a signed number: 65537 becomes 1 and 40000 becomes -25536.
  return Vsr_DigitStartSetAdaptData(D(h), static_cast<int16_t>(sentence));
}
jint StartSetAdaptDataAuto(JNIEnv* env, jclass, jint h, jstring script) {
  std::string text;
  // The bridge also answers -2 for a missing engine function, so Java cannot tell the two cases
  // apart by the number.
  if (script != nullptr && !PathFromJava(env, script, &text)) return -2;
  return Vsr_DigitStartSetAdaptDataAuto(D(h), script == nullptr ? nullptr : text.c_str());
}
jint StopSetAdaptData(JNIEnv*, jclass, jint h, jint x) { return Vsr_DigitStopSetAdaptData(D(h), x); }
jint DelAdaptFeature(JNIEnv*, jclass, jint h, jint x) { return Vsr_DigitDelAdaptFeature(D(h), x); }
jint SetGarbagePenalty(JNIEnv*, jclass, jint h, jint x, jint y) {
  return Vsr_DigitSetGarbagePenalty(D(h), x, y);
}
jint SetNBestOption(JNIEnv* env, jclass, jint h, jint x, jbyteArray options) {
  PinnedBytes in(env, options, false);
  // Cut to a signed byte before the check, so the number checked is the one the engine gets: 258
  // becomes 2 and needs 2 option bytes.
  auto n = static_cast<int8_t>(x);
  if (options != nullptr && n > in.length()) {
    ThrowIndexError(env, "option count beyond the array");
    return 0;
  }
  return Vsr_DigitSetNBestOption(D(h), n, reinterpret_cast<const uint8_t*>(in.get()));
}
jint GetAdaptFeature(JNIEnv* env, jclass, jint h, jint x, jbyteArray out) {
  // The feature block is sized first; an array too short for it gets none.
  int32_t size = Vsr_DigitGetAdaptFeature(D(h), x, nullptr);
  // A null array asks for the size alone. A negative size, such as -2 when no build is current,
  // goes back to Java before anything is pinned.
  if (out == nullptr || size < 0) return size;
  PinnedBytes o(env, out, true);
  // A failed pin has length 0, so a positive size is refused here instead of reaching the engine
  // with a null pointer, which would ask for the size again.
  if (size > o.length()) {
    ThrowIndexError(env, "feature block beyond the array");
    return 0;
  }
  return Vsr_DigitGetAdaptFeature(D(h), x, reinterpret_cast<uint8_t*>(o.get()));
}
jint SetAdaptFeature(JNIEnv* env, jclass, jint h, jint x, jint y, jbyteArray in) {
  PinnedBytes i(env, in, false);
  // The engine gets a pointer and y but not the array's real length, so the two are compared here.
  if (in != nullptr && y > i.length()) {
    ThrowIndexError(env, "length beyond the array");
    return 0;
  }
  return Vsr_DigitSetAdaptFeature(D(h), x, y, reinterpret_cast<const uint8_t*>(i.get()));
}
jint SaveSAModel(JNIEnv* env, jclass, jint h, jstring path, jbyteArray data) {
  std::string text;
  if (path != nullptr && !PathFromJava(env, path, &text)) return -2;
  PinnedBytes d(env, data, false);
  if (path == nullptr && data != nullptr) {
    // Without a path the model is copied into the array: sized first.
    int32_t size = speech::vocalbridge::DigitAdaptModelSize(D(h));
    if (size < 0) return size;
    if (size > d.length()) {
      ThrowIndexError(env, "model beyond the array");
      return 0;
    }
  }
  return Vsr_DigitSaveSAModel(D(h), path == nullptr ? nullptr : text.c_str(),
                              reinterpret_cast<uint8_t*>(d.get()));
}
jint GetModelCheckSum(JNIEnv* env, jclass, jint h, jint x, jshort y, jstring path, jintArray out) {
  std::string text;
  if (path != nullptr && !PathFromJava(env, path, &text)) return -2;
  PinnedInts o(env, out, true);
  // The cast reads y as unsigned, since Java has no unsigned short: -1 arrives as 65535.
  return Vsr_DigitGetModelCheckSum(D(h), x, static_cast<uint16_t>(y),
                                   path == nullptr ? nullptr : text.c_str(),
                                   reinterpret_cast<uint32_t*>(o.get()));
}
jint GetScript(JNIEnv* env, jclass, jint h, jint sentence, jcharArray text) {
  // Without an array the engine is still called, with a null text buffer, and its result returned.
  if (text == nullptr) return Vsr_DigitGetScript(D(h), static_cast<int16_t>(sentence), nullptr);
  jsize length = env->GetArrayLength(text);
  // The engine is told no buffer size, so the scratch holds at least kScriptBytes however short
  // the array is: 10 units give 1025 bytes, 2000 give 2001. The zero fill leaves the text empty if
  // the engine writes nothing.
  std::vector<char> narrow(static_cast<size_t>(std::max(length, kScriptBytes)) + 1, 0);
  int32_t result = Vsr_DigitGetScript(D(h), static_cast<int16_t>(sentence), narrow.data());
  PinnedChars chars(env, text, true);
  if (chars.get() != nullptr && length > 0) {
    bsr_Char2Unicode(narrow.data(), reinterpret_cast<BsrWchar*>(chars.get()), length);
  }
  return result;
}
jint GetSupportLang(JNIEnv* env, jclass, jshortArray out) {
  PinnedShorts o(env, out, true);
  return Vsr_DigitGetSupportLang(reinterpret_cast<uint16_t*>(o.get()));
}
jboolean SetDigitUse16kModel(JNIEnv*, jclass, jint flag) {
  // Stored whatever the outcome below, so the volume step follows the flag even when the wanted
  // build is not open and the answer is false.
  SetDigitVolumeStep16k(flag);
  return static_cast<jboolean>(Vsr_SetDigitUse16kModel(flag) & 0xFF);
}

}  // namespace Digit
}  // namespace vocalbridge_jni

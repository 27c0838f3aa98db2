// The natives of com.sarvex.engine.GSMCodec and the rate halving of
// com.sarvex.engine.PlayStreamMgr.
#include <stdlib.h>

#include <memory>
#include <new>

#include "platform/android/log.h"
#include "speech/vocalbridge/gsm_codec.h"
#include "speech/vocalbridge/int_handles.h"
#include "speech/vocalbridge/jni_support.h"
#include "speech/vocalbridge/loader.h"
#include "speech/vocalbridge/rate_convert.h"
#include "vocalbridge_jni_natives.h"

namespace {

using namespace speech::vocalbridge;  // NOLINT

// Whether offset .. offset + count lies inside an array of `length`. A
// negative offset or count raises ArrayIndexOutOfBoundsException; a range
// past the end is refused quietly (null to Java).
bool InRange(JNIEnv* env, jsize length, jint offset, jint count) {
  if (offset < 0 || count < 0) {
    ThrowIndexError(env, "negative offset or count");
    return false;
  }
  // The sum is taken in 64 bits, because offset 2147483647 plus count 1 would overflow an int. A
  // range ending exactly at length passes: offset 100 with count 60 fits an array of 160.
  return static_cast<int64_t>(offset) + count <= length;
}

}  // namespace

namespace vocalbridge_jni {
namespace GSMCodec {

// The table holds the state without owning it, so Java has to call destroy to free it. The answer
// is 0 when there is no state or no free slot.
jint create(JNIEnv*, jclass) {
  void* state = GSMCodec_Native_Create();
  if (state == nullptr) return 0;
  jint handle = AddHandle(HandleKind::kGsm, state);
  // Without a slot no int could reach this state again, so it is freed here.
  if (handle == 0) GSMCodec_Native_Destroy(state);
  return handle;
}

// The int leaves the table before the state is freed, so later lookups of it find nothing. A stale
// or zero int gives null, which GSMCodec_Native_Destroy ignores, so a second destroy does nothing.
void destroy(JNIEnv*, jclass, jint state) {
  GSMCodec_Native_Destroy(RemoveHandle(HandleKind::kGsm, state));
}

jbyteArray encodeBuffer(JNIEnv* env, jclass, jint state, jshortArray samples, jint offset,
                        jint count) {
  void* gsm = FindHandle(HandleKind::kGsm, state);
  if (gsm == nullptr || samples == nullptr) return nullptr;
  if (!InRange(env, env->GetArrayLength(samples), offset, count)) return nullptr;
  PinnedShorts in(env, samples, false);
  if (in.get() == nullptr) return nullptr;
  uint8_t* frames = GSMCodec_Native_Encode(gsm, reinterpret_cast<const int16_t*>(in.get()), offset, count);
  if (frames == nullptr) return nullptr;
  // Must match the whole frames that GSMCodec_Native_Encode wrote: count 400 gives 2 frames and 66
  // bytes, and the last 80 samples are dropped. A count under 160 gives an empty array, not null.
  jsize size = (count / kGsmFrameSamples) * kGsmFrameBytes;
  jbyteArray out = env->NewByteArray(size);
  // When NewByteArray fails the copy is skipped, but the frames must still be freed below.
  if (out != nullptr) env->SetByteArrayRegion(out, 0, size, reinterpret_cast<const jbyte*>(frames));
  free(frames);
  return out;
}

jshortArray decodeBuffer(JNIEnv* env, jclass, jint state, jbyteArray data, jint offset,
                         jint count) {
  void* gsm = FindHandle(HandleKind::kGsm, state);
  if (gsm == nullptr || data == nullptr) return nullptr;
  if (!InRange(env, env->GetArrayLength(data), offset, count)) return nullptr;
  PinnedBytes in(env, data, false);
  if (in.get() == nullptr) return nullptr;
  int16_t* samples = GSMCodec_Native_Decode(gsm, reinterpret_cast<const uint8_t*>(in.get()), offset, count);
  if (samples == nullptr) return nullptr;
  // Count 70 holds 2 whole frames, so 320 samples come back and the last 4 bytes are ignored.
  jsize size = (count / kGsmFrameBytes) * kGsmFrameSamples;
  jshortArray out = env->NewShortArray(size);
  if (out != nullptr) env->SetShortArrayRegion(out, 0, size, samples);
  free(samples);
  return out;
}

}  // namespace GSMCodec

namespace PlayStreamMgr {

jbyteArray translatesTo8kHz(JNIEnv* env, jclass, jbyteArray pcm16k) {
  if (pcm16k == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Invalid parameter: %s is NULL",
                        "jbyteArray");
    return nullptr;
  }
  jsize n = env->GetArrayLength(pcm16k);
  // One byte holds no sample. Arrays of 2 or 3 bytes pass and give an empty result, because n / 4
  // is 0.
  if (n < 2) {
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Invalid parameter: jbyteArray is empty");
    return nullptr;
  }
  PinnedBytes bytes(env, pcm16k, false);
  if (bytes.get() == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Dump element from jbyteArray failed");
    return nullptr;
  }
  // Both divisions drop the remainder: 10 bytes are 5 input samples, 2 output samples and so 4
  // output bytes.
  const int count = n / 2;
  const int halved = n / 4;
  std::unique_ptr<int16_t[]> output(new (std::nothrow) int16_t[static_cast<size_t>(halved)]);
  if (output == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Allocate %d SHORT fail", halved);
    return nullptr;
  }
  switch (HalveStream(reinterpret_cast<const uint8_t*>(bytes.get()), count, output.get())) {
    case HalvingResult::kDone:
      break;
    case HalvingResult::kNoHistory:
      __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Allocate %d SHORT fail", kHistorySamples);
      return nullptr;
    case HalvingResult::kNoWorkBuffer:
      __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Allocate %d SHORT fail", count + kHistorySamples);
      return nullptr;
  }
  // Java gets little-endian bytes: each sample is rewritten in place.
  auto* out_bytes = reinterpret_cast<jbyte*>(output.get());
  // Each sample is read before its own two bytes are overwritten, and no later sample shares them,
  // so one buffer is enough. 0x1234 becomes 0x34, 0x12 whatever the byte order of the processor.
  for (int i = 0; i < halved; ++i) {
    const int16_t sample = output[static_cast<size_t>(i)];
    out_bytes[2 * i] = static_cast<jbyte>(sample & 0xFF);
    out_bytes[2 * i + 1] = static_cast<jbyte>((sample >> 8) & 0xFF);
  }
  jbyteArray out = env->NewByteArray(2 * halved);
  if (out != nullptr) env->SetByteArrayRegion(out, 0, 2 * halved, out_bytes);
  return out;
}

}  // namespace PlayStreamMgr
}  // namespace vocalbridge_jni

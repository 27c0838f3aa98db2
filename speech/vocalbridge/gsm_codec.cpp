/*
 * Runs libgsm over the whole frames of a block and returns the result in a malloc buffer that the
 * caller frees. The state carries coder history from one frame to the next, so the blocks of one
 * stream must pass through the same state in order.
 */
#include "speech/vocalbridge/gsm_codec.h"

#include <gsm.h>
#include <stdlib.h>

#include "platform/visibility.h"

extern "C" {

PLATFORM_EXPORT void* GSMCodec_Native_Create() { return gsm_create(); }

PLATFORM_EXPORT void GSMCodec_Native_Destroy(void* state) {
  if (state != nullptr) gsm_destroy(static_cast<gsm>(state));
}

PLATFORM_EXPORT uint8_t* GSMCodec_Native_Encode(void* state, const int16_t* samples, int offset,
                                                int count) {
  if (state == nullptr || samples == nullptr || offset < 0 || count < 0) return nullptr;
  int frames = count / kGsmFrameSamples;
  // The extra byte keeps the request above zero, as malloc(0) may return null and callers take
  // null for failure. Count 100 gives 0 frames and still a buffer.
  auto* out = static_cast<uint8_t*>(malloc(static_cast<size_t>(frames) * kGsmFrameBytes + 1));
  if (out == nullptr) return nullptr;
  for (int f = 0; f < frames; ++f) {
    // gsm_encode reads its samples without writing them.
    gsm_encode(static_cast<gsm>(state),
               const_cast<gsm_signal*>(samples + offset + f * kGsmFrameSamples),
               out + f * kGsmFrameBytes);
  }
  return out;
}

PLATFORM_EXPORT int16_t* GSMCodec_Native_Decode(void* state, const uint8_t* bytes, int offset,
                                                int count) {
  if (state == nullptr || bytes == nullptr || offset < 0 || count < 0) return nullptr;
  int frames = count / kGsmFrameBytes;
  // Sized in bytes at two per sample: 66 input bytes are 2 frames, so 640 bytes plus one.
  auto* out = static_cast<int16_t*>(
      malloc(static_cast<size_t>(frames) * kGsmFrameSamples * sizeof(int16_t) + 1));
  if (out == nullptr) return nullptr;
  for (int f = 0; f < frames; ++f) {
    gsm_decode(static_cast<gsm>(state), const_cast<gsm_byte*>(bytes + offset + f * kGsmFrameBytes),
               out + f * kGsmFrameSamples);
  }
  return out;
}

}  // extern "C"

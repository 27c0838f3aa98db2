// GSM 06.10 full-rate wrappers over libgsm: 160 samples to one 33-byte frame
// and back; trailing partial frames are ignored.
#ifndef SPEECH_VOCALBRIDGE_GSM_CODEC_H_
#define SPEECH_VOCALBRIDGE_GSM_CODEC_H_

#include <stdint.h>

constexpr int kGsmFrameSamples = 160;
constexpr int kGsmFrameBytes = 33;

extern "C" {

void* GSMCodec_Native_Create();
void GSMCodec_Native_Destroy(void* state);
// New buffers (freed with free) of whole frames; null for a null state, a
// negative offset or count, or no memory.
uint8_t* GSMCodec_Native_Encode(void* state, const int16_t* samples, int offset, int count);
int16_t* GSMCodec_Native_Decode(void* state, const uint8_t* bytes, int offset, int count);

}  // extern "C"

#endif  // SPEECH_VOCALBRIDGE_GSM_CODEC_H_

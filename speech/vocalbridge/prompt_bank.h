// The prompt file "VCWave.bin": a key table, a wave table and RIFF WAVE
// files of Speex wideband packets; and the GSM stream decoder that feeds
// recorded GSM frames, upsampled to 16000 Hz, to a wave callback.
//
// Every read stays inside the file's content: wave entries outside it, a
// "fmt " shorter than 14 bytes or not at 16000 Hz (the decoder writes 320
// samples a frame), a block alignment of 0, and packets past the data are
// refused.
#ifndef SPEECH_VOCALBRIDGE_PROMPT_BANK_H_
#define SPEECH_VOCALBRIDGE_PROMPT_BANK_H_

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kPromptMagic = 0x000155AA;
constexpr int kPromptMaxKeys = 128;

struct VCWaveBank;

// The wave callback of the stream decoders: (user data, samples, bytes).
typedef int (*WaveCallback)(int user_data, const int16_t* samples, int bytes);

extern "C" {

// `size` bounds the content at `address` (a mapped file knows its own).
VCWaveBank* SpeexDecoder_Init(const char* path, const void* address, size_t size);
void SpeexDecoder_Release(VCWaveBank* bank);
int SpeexDecoder_GetWaveInit(VCWaveBank* bank, int key);
int SpeexDecoder_GetWaveNextBuffer(VCWaveBank* bank, int16_t* out, int capacity);
void SpeexDecoder_GetWaveRelease(VCWaveBank* bank);
const uint8_t* FindChunk(const uint8_t* base, uint32_t size, uint32_t tag, uint32_t* length);

int GSMCodec_Native_DecodeEx_Init(void* state, const uint8_t* bytes, int offset, int count,
                                  WaveCallback callback, int user_data);
int GSMCodec_Native_DecodeEx_Next(void* state);

}  // extern "C"

#endif  // SPEECH_VOCALBRIDGE_PROMPT_BANK_H_

// The text-to-speech interface: five C entry points that the host resolves
// by name, and the instance behind them. Text is handed over once; each later
// TTSFileGetWave_I call does one small step (phrase breaks, one phrase, one
// word's pronunciation, prosody, synthesis start, one chunk of PCM, phrase
// end) and delivers samples through the host's callback, so the host can stop
// between any two calls.
//
// The library keeps the last opened instance in one global handle; closing an
// instance clears it only when it names that instance. The word segmenter is
// given the instance it serves. The host calls from one thread.
#ifndef SPEECH_SAYTONE_TTS_H_
#define SPEECH_SAYTONE_TTS_H_

#include <cstddef>
#include <cstdint>

#include "speech/bsr/bsr_string.h"

extern "C" {

typedef int32_t (*TtsWaveCallback)(void* user, const int16_t* samples, int32_t bytes);

__attribute__((visibility("default"))) void* TTSFileOpen_I(void* lexicon, void* voice, int32_t data_type,
                                                           int32_t wave_format);
__attribute__((visibility("default"))) int32_t TTSFileCtrl_I(void* instance, int32_t code, int32_t* value);
__attribute__((visibility("default"))) int32_t TTSFileGetLegalLen_I(void* instance, const BsrWchar* text);
__attribute__((visibility("default"))) int32_t TTSFileGetWave_I(void* instance, const BsrWchar* text,
                                                                int32_t type, TtsWaveCallback callback,
                                                                void* user);
__attribute__((visibility("default"))) int32_t TTSFileClose_I(void* instance);

}  // extern "C"

namespace saytone {

// Wave-format codes.
constexpr int32_t kWave8k = 2064;
constexpr int32_t kWave11k = 2832;
constexpr int32_t kWave16k = 4112;
constexpr int32_t kWaveVoice = 0xFF10;

// Result codes.
constexpr int32_t kTtsBadArgument = -10;
constexpr int32_t kTtsStartFailed = -9;
constexpr int32_t kTtsBadFormat = -7;
constexpr int32_t kTtsEnd = -6;
constexpr int32_t kTtsCallbackFailed = -4;

// TTSFileOpen_I with the voice block's size known: every offset of the block
// is checked against it (tests and fuzzing).
void* TtsOpenWithSize(void* lexicon, const void* voice, size_t size, int32_t wave_format);
// The instance that the library holds as its global one.
void* TtsGlobalInstance();
// Output samples that the current text's packed syllable durations (of the
// syllables with units) and its phrase pauses call for, so far.
int64_t TtsPlannedSamples(void* instance);
// The instance's duration scale (1/256), as control 1 sets it; 0 for none.
int32_t TtsSpeed(void* instance);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_TTS_H_

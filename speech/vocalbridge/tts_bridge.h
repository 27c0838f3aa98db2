// The text-to-speech bridge: up to three voices of libsaytone, one library
// copy and one voice data file per language, found and loaded by
// BSR_TTSInit and released by BSR_TTSRelease; and the scheduler that splits a
// UTF-16 text into runs each voice can speak, feeds them to the right voice
// one step per BSR_TTSWaveOutNext call and puts short pauses between them.
//
// A TtsManager belongs to its caller from BSR_TTSInit to BSR_TTSRelease.
// Everything runs on the caller's thread, except BSR_TTSStop, which any
// thread may call while the caller steps: it writes only the stop flag and
// the state. The lexicon handed to BSR_TTSInit must outlive the manager.
#ifndef SPEECH_VOCALBRIDGE_TTS_BRIDGE_H_
#define SPEECH_VOCALBRIDGE_TTS_BRIDGE_H_

#include <jni.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "speech/saytone/lexicon_access.h"

extern "C" {
// Receives 16-bit PCM (length in bytes) from a voice, or a pause from the
// bridge, with the user data given to BSR_TTSWaveOutStart.
typedef int32_t (*BsrTtsWaveCallback)(void* user, const int16_t* samples, int32_t bytes);
}

namespace speech {
namespace vocalbridge {

constexpr int kTtsMaxVoices = 3;
constexpr int32_t kTtsEnglishLanguage = 4;
// Wave-format codes of the engine: 8000 and 16000 Hz output.
constexpr int32_t kTtsWave8k = 2064;
constexpr int32_t kTtsWave16k = 4112;

// Step states and results.
constexpr int32_t kTtsMore = 0;
constexpr int32_t kTtsRunDone = -6;
constexpr int32_t kTtsStopped = -4;
constexpr int32_t kTtsNoVoice = -5;
constexpr int32_t kTtsNoMemory = -9;
constexpr int32_t kTtsBadArgument = -10;

// The engine entry points one voice needs.
struct TtsVoiceEntries {
  void* (*open)(void* lexicon, void* voice, int32_t data_type, int32_t wave_format) = nullptr;
  int32_t (*get_wave)(void* instance, const uint16_t* text, int32_t type, BsrTtsWaveCallback callback,
                      void* user) = nullptr;
  int32_t (*get_legal_len)(void* instance, const uint16_t* text) = nullptr;
  int32_t (*ctrl)(void* instance, int32_t code, int32_t* value) = nullptr;
  int32_t (*close)(void* instance) = nullptr;
};

struct TtsVoiceSlot {
  void* library = nullptr;  // dlopen handle; null for a voice attached in-process
  void* instance = nullptr;
  int32_t language = 0;     // the voice's language number; 0 until the engine answers
  const void* data = nullptr;
  size_t size = 0;          // of the mapping, when the data came from a file
  FILE* file = nullptr;
  TtsVoiceEntries entries;
};

struct TtsManager {
  int32_t voice_count = 0;
  int32_t wave_format = 0;
  TtsVoiceSlot voices[kTtsMaxVoices];
  uint16_t* text = nullptr;  // owned, zero-terminated
  int32_t position = 0;
  int32_t length = 0;
  int32_t current_language = -1;
  int32_t current_voice = -1;
  int32_t english_voice = -1;
  int32_t mode = 0;
  BsrTtsWaveCallback callback = nullptr;
  void* user = nullptr;
  std::atomic<int32_t> state{kTtsStopped};
  int32_t active_voice = -1;
  int32_t run_length = 0;
  std::atomic<int32_t> stop{0};
  TtsLexiconAccess lexicon{};
};

// A manager without voices, and a voice whose engine lives in this process
// (the scheduler's tests and fuzzing). Attaching fails when all slots are
// taken or `instance` is null.
TtsManager* NewTtsManager(int32_t wave_format);
bool AttachTtsVoice(TtsManager* manager, const TtsVoiceEntries& entries, void* instance, int32_t language);

}  // namespace vocalbridge
}  // namespace speech

extern "C" {

int32_t BSR_TTSInit(jobject java_object, speech::vocalbridge::TtsManager** out, const char* directory,
                    int32_t wave_format, void* lexicon);
int32_t BSR_TTSRelease(speech::vocalbridge::TtsManager* manager);
int32_t BSR_TTSWaveOutStart(speech::vocalbridge::TtsManager* manager, const uint16_t* text, int32_t language,
                            int32_t mode, BsrTtsWaveCallback callback, void* user);
int32_t BSR_TTSWaveOutNext(speech::vocalbridge::TtsManager* manager);
int32_t BSR_TTSStop(speech::vocalbridge::TtsManager* manager);
int32_t BSR_TTSFileCtrl(speech::vocalbridge::TtsManager* manager, int32_t code, int32_t* value);
int32_t BSR_TTSFileSetWavFmt(speech::vocalbridge::TtsManager* manager, int32_t wave_format);

}  // extern "C"

#endif  // SPEECH_VOCALBRIDGE_TTS_BRIDGE_H_

// The prompt stream player: one list of spoken items per process call,
// turned into 16000 Hz 16-bit PCM handed to Java in blocks of 2560 bytes.
#ifndef SPEECH_VOCALBRIDGE_PLAYER_H_
#define SPEECH_VOCALBRIDGE_PLAYER_H_

#include <stdint.h>

constexpr int kWaveCacheBytes = 2560;
constexpr int kTagPrompt = 0;
constexpr int kTagGsm = 9998;
constexpr int kTagSpeech = 9999;

extern "C" {

int Callback2Java(const uint8_t* data, int length, int tag);
int myCallback(int tag, int skip, const uint8_t* data, int length);
int myCallbackOldTTS(int tag, const int16_t* data, int length);
void PlayWaveFile(const char* path);
void PlayPcmBuffer(const int16_t* samples, int count);
void PlaySilence(int milliseconds);

}  // extern "C"

#endif  // SPEECH_VOCALBRIDGE_PLAYER_H_

// A stand-in text-to-speech voice for English (language number 4) with the
// engine's five entry points: it speaks leading ASCII letters, answers the
// negative count of leading units that are not letters, and "speaks" a run
// as a 500 Hz tone of 10 ms per unit, delivered in the step after the one
// that takes the text. It keeps the last text it was given, so tests can see
// each run's extent (FakeVoice_LastText).
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

typedef int32_t (*WaveCallback)(void* user, const int16_t* samples, int32_t bytes);

constexpr int32_t kEnglish = 4;
constexpr int kSamplesPerUnit = 160;

struct Instance {
  int32_t format;
  int32_t pending;  // units of the run still to speak
  uint16_t last[64];
};

bool Letter(uint16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int32_t Length(const uint16_t* text) {
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

FAKE_EXPORT void* TTSFileOpen_I(void* lexicon, void* voice, int32_t data_type, int32_t wave_format) {
  if (lexicon == nullptr || voice == nullptr || data_type != 0) return nullptr;
  // The voice data must start with "EN": anything else is not this voice's.
  const char* data = static_cast<const char*>(voice);
  if (data[0] != 'E' || data[1] != 'N') return nullptr;
  Instance* t = static_cast<Instance*>(calloc(1, sizeof(Instance)));
  if (t != nullptr) t->format = wave_format;
  return t;
}

FAKE_EXPORT int32_t TTSFileCtrl_I(void* instance, int32_t code, int32_t* value) {
  Instance* t = static_cast<Instance*>(instance);
  if (t == nullptr || value == nullptr) return -10;
  if (code == 6) *value = kEnglish;
  if (code == 2) t->format = *value;
  return 0;
}

FAKE_EXPORT int32_t TTSFileGetLegalLen_I(void* instance, const uint16_t* text) {
  if (instance == nullptr || text == nullptr) return -10;
  int32_t n = 0;
  if (Letter(text[0])) {
    while (Letter(text[n])) ++n;
    return n;
  }
  while (text[n] != 0 && !Letter(text[n])) ++n;
  return -n;
}

FAKE_EXPORT int32_t TTSFileGetWave_I(void* instance, const uint16_t* text, int32_t, WaveCallback callback,
                                     void* user) {
  Instance* t = static_cast<Instance*>(instance);
  if (t == nullptr || callback == nullptr) return -10;
  if (text != nullptr) {
    t->pending = Length(text);
    memset(t->last, 0, sizeof(t->last));
    for (int32_t i = 0; i < t->pending && i < 63; ++i) t->last[i] = text[i];
    return 0;
  }
  if (t->pending == 0) return -6;
  int32_t count = t->pending * kSamplesPerUnit;
  int16_t* samples = static_cast<int16_t*>(malloc(sizeof(int16_t) * static_cast<size_t>(count)));
  if (samples == nullptr) return -9;
  for (int32_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(3000 * sin(2 * M_PI * 500 * (i + 1) / 16000.0));
  int32_t r = callback(user, samples, 2 * count);
  free(samples);
  t->pending = 0;
  return r < 0 ? -4 : -6;
}

FAKE_EXPORT int32_t TTSFileClose_I(void* instance) {
  free(instance);
  return 0;
}

FAKE_EXPORT const uint16_t* FakeVoice_LastText(void* instance) {
  return instance == nullptr ? nullptr : static_cast<Instance*>(instance)->last;
}

// Fuzz target of the text-to-speech scheduler over in-process voices that
// answer any legal length the input chooses: the first byte gives the voice
// count and languages, the second the requested language, the next 32 bytes
// the answers (signed, cycled), the rest the UTF-16 text. Every run a voice
// is given lies inside the text, every step moves on (the text is finished
// within a bounded number of steps), and pauses are whole 150 or 200 ms.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "speech/vocalbridge/tts_bridge.h"

namespace {

namespace vb = speech::vocalbridge;

struct Voice {
  const int8_t* answers;
  size_t next;
  const uint16_t* text_begin;
  const uint16_t* text_end;
  bool speaking;
};

constexpr size_t kAnswers = 32;

int32_t Legal(void* instance, const uint16_t* text) {
  Voice* v = static_cast<Voice*>(instance);
  if (text < v->text_begin || text >= v->text_end) __builtin_trap();
  return v->answers[v->next++ % kAnswers];
}

int32_t Wave(void* instance, const uint16_t* text, int32_t, BsrTtsWaveCallback callback, void* user) {
  Voice* v = static_cast<Voice*>(instance);
  if (text == nullptr) {
    if (!v->speaking) __builtin_trap();  // a next stage only after a start
    v->speaking = false;
    return vb::kTtsRunDone;
  }
  if (text < v->text_begin || text >= v->text_end) __builtin_trap();
  size_t n = 0;
  while (text[n] != 0) ++n;
  if (n == 0 || text + n > v->text_end) __builtin_trap();
  int16_t sample = 1;
  callback(user, &sample, 2);
  // Some answers ask for a second stage, some end at once, some fail.
  int8_t how = v->answers[v->next++ % kAnswers];
  v->speaking = how > 0;
  return how > 0 ? vb::kTtsMore : how < -100 ? -7 : vb::kTtsRunDone;
}

int32_t Pause(void*, const int16_t* samples, int32_t bytes) {
  if (bytes == 2 && samples[0] == 1) return 0;
  if (bytes != 4800 && bytes != 6400) __builtin_trap();
  for (int32_t i = 0; i < bytes / 2; ++i) {
    if (samples[i] != 0) __builtin_trap();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 + kAnswers || size > 4096) return 0;
  std::vector<uint16_t> text((size - 2 - kAnswers) / 2 + 1, 0);
  memcpy(text.data(), data + 2 + kAnswers, (text.size() - 1) * 2);
  size_t length = 0;
  while (text[length] != 0) ++length;
  vb::TtsManager* m = vb::NewTtsManager(vb::kTtsWave16k);
  if (m == nullptr) return 0;
  const int8_t* answers = reinterpret_cast<const int8_t*>(data + 2);
  int count = 1 + data[0] % 3;
  Voice voices[3];
  vb::TtsVoiceEntries entries;
  entries.get_legal_len = Legal;
  entries.get_wave = Wave;
  for (int i = 0; i < count; ++i) {
    voices[i] = Voice{answers, static_cast<size_t>(i), nullptr, nullptr, false};
    static const int32_t kLanguages[] = {1, 4, 2, 7};
    vb::AttachTtsVoice(m, entries, &voices[i], kLanguages[(data[0] >> (2 + 2 * i)) & 3]);
  }
  int32_t language = static_cast<int8_t>(data[1]) % 8;
  if (BSR_TTSWaveOutStart(m, text.data(), language, 0, Pause, nullptr) != 0) __builtin_trap();
  // The scheduler copied the text: runs must lie inside its copy.
  for (int i = 0; i < count; ++i) {
    voices[i].text_begin = m->text;
    voices[i].text_end = m->text + length + 1;
  }
  size_t steps = 0;
  while (BSR_TTSWaveOutNext(m) != vb::kTtsStopped) {
    if (++steps > 4 * length + 8) __builtin_trap();
  }
  BSR_TTSRelease(m);
  return 0;
}

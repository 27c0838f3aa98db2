// A stand-in general recogniser library ("libVSR8k.so" / "libVSR16k.so"):
// it records every call it receives, with its arguments, in a text the test
// reads back through FakeVsr_Calls. It lacks Vsr_SetVerifyNBestPath on
// purpose, so the bridge's missing-symbol path can be seen.
#include <stdint.h>
#include <stdio.h>

#include <string.h>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Plain C storage: a library holding no C++ runtime objects can be unloaded.
char g_calls[4096];
int g_recogniser = 0;

// Appends while there is room; a full record keeps what it has.
void Append(const char* text) {
  size_t used = strlen(g_calls);
  size_t length = strlen(text);
  if (used + length < sizeof(g_calls)) memcpy(g_calls + used, text, length + 1);
}

void Record(const char* format, long a = 0, long b = 0, long c = 0) {
  char line[160];
  snprintf(line, sizeof(line), format, a, b, c);
  Append(line);
  Append("\n");
}
}  // namespace

FAKE_EXPORT const char* FakeVsr_Calls() { return g_calls; }

struct Entry {
  const uint16_t* name;
  int32_t identifier;
};

FAKE_EXPORT void* Vsr_CreateRecognizer(void* lexicon, const Entry* g1, int32_t count1,
                                       const Entry* g2, int32_t count2, const Entry* g3,
                                       int32_t count3, int32_t max_length) {
  (void)lexicon;
  (void)g2;
  (void)g3;
  Record("create %d %ld %ld", FAKE_RATE, count1, max_length);
  Record("counts %ld %ld", count2, count3);
  for (int32_t i = 0; i < count1; ++i) {
    char name[64] = {};
    for (size_t k = 0; g1[i].name[k] != 0 && k + 1 < sizeof(name); ++k) {
      name[k] = static_cast<char>(g1[i].name[k]);
    }
    char line[96];
    snprintf(line, sizeof(line), "cmd %s %d\n", name, static_cast<int>(g1[i].identifier));
    Append(line);
  }
  return &g_recogniser;
}
FAKE_EXPORT int32_t Vsr_DestroyRecognizer(void* h) {
  Record("destroy %d %ld", FAKE_RATE, h == &g_recogniser);
  return 0;
}
FAKE_EXPORT int32_t Vsr_AddCommandEx(void* h, const uint16_t* name, int32_t option, int32_t id,
                                     int32_t category) {
  Record("addcommand %ld %ld %ld", h == &g_recogniser && name != nullptr, option, id + category * 1000);
  return 7;
}
FAKE_EXPORT int32_t Vsr_AddSample(void* h, const int16_t* samples, int32_t count) {
  Record("addsample %d %ld %ld", FAKE_RATE, count, h == &g_recogniser && samples != nullptr);
  return 3;
}
FAKE_EXPORT int32_t Vsr_StartBargeIn(void* h) {
  Record("bargein %d %ld", FAKE_RATE, h == &g_recogniser);
  return 11;
}
FAKE_EXPORT int32_t Vsr_SetCMSData(void* h, int32_t a, int32_t b, int32_t c, int32_t d) {
  Record("cms %ld %ld %ld", h == &g_recogniser, a + b, c + d);
  return 12;
}
FAKE_EXPORT int32_t Vsr_SaveCommandEx(void* h, const char* path, int32_t mask) {
  Record("save %ld %ld", h == &g_recogniser && path != nullptr, mask);
  return 0;
}
FAKE_EXPORT int32_t Vsr_wSaveCommandEx(void* h, const char* path, int32_t mask) {
  Record("wsave %ld %ld", h == &g_recogniser && path != nullptr, mask);
  return 0;
}

// Training reports 10, 50 and 100 percent with the caller's value and
// answers 21 (no path: -207).
FAKE_EXPORT int32_t Vsr_TrainAdapt(void* h, void (*progress)(int32_t, int32_t), int32_t user,
                                   const char* path) {
  Record("train %ld %ld", h == &g_recogniser && path != nullptr, progress != nullptr);
  if (path == nullptr) return -207;
  const int32_t percents[] = {10, 50, 100};
  for (int32_t percent : percents) {
    if (progress != nullptr) progress(user, percent);
  }
  return 21;
}

// A state-list and a feature-blob call that write as much as the real
// engine would: five states and the list's tag when the count leaves room
// (a negative count asks for all), and a blob of ten bytes.
FAKE_EXPORT int32_t Vsr_GetSDCommandByNameCurr(void* h, int32_t* identifier, int32_t* states, int32_t* count) {
  if (h != &g_recogniser) return -7;
  const int32_t n = 5;
  const int32_t limit = count != nullptr ? *count : -1;
  const int32_t copy = limit >= 0 && limit < n ? limit : n;
  if (identifier != nullptr) *identifier = 9;
  for (int32_t i = 0; states != nullptr && i < copy; ++i) states[i] = 100 + i;
  if (limit < 0 || limit > n) {
    if (states != nullptr) states[n] = 7000001;
    if (count != nullptr) *count = n + 1;
  } else if (count != nullptr) {
    *count = n;
  }
  return 0;
}
FAKE_EXPORT int32_t Vsr_GetUttrAdaptFea(void* h, uint8_t* buffer, int32_t slot) {
  if (h != &g_recogniser || slot != 2) return -210;
  for (int i = 0; buffer != nullptr && i < 10; ++i) buffer[i] = static_cast<uint8_t>(i + 1);
  return 10;
}
FAKE_EXPORT int32_t Vsr_SetUttrAdaptFea(void* h, const uint8_t* buffer, int32_t size, int32_t slot) {
  int32_t sum = 0;
  for (int32_t i = 0; buffer != nullptr && i < size; ++i) sum += buffer[i];
  return h == &g_recogniser ? sum + slot : -7;
}

// A stand-in lexicon manager ("liblexbank") whose languages are chosen by
// the test: the language numbers in the environment variable
// FAKE_LEX_LANGUAGES ("1,4,7") when a manager is created. It knows no words
// (every character is skipped) and lacks LexMgr_CheckLegalChar on purpose.
#include <stdint.h>
#include <stdlib.h>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct Manager {
  int32_t count;
  int32_t languages[8];
};
}  // namespace

FAKE_EXPORT void* LexMgr_Create() {
  Manager* m = static_cast<Manager*>(calloc(1, sizeof(Manager)));
  if (m == nullptr) return nullptr;
  const char* list = getenv("FAKE_LEX_LANGUAGES");
  while (list != nullptr && *list != '\0' && m->count < 8) {
    char* end = nullptr;
    m->languages[m->count++] = static_cast<int32_t>(strtol(list, &end, 10));
    list = *end == ',' ? end + 1 : end;
  }
  return m;
}

FAKE_EXPORT int32_t LexMgr_Destroy(void* manager, int32_t) {
  free(manager);
  return 0;
}

FAKE_EXPORT int32_t LexMgr_GetAvailableLanguage(void* manager, int32_t* codes, int32_t count) {
  const Manager* m = static_cast<const Manager*>(manager);
  if (m == nullptr) return -1;
  for (int32_t i = 0; i < count && codes != nullptr; ++i) codes[i] = i < m->count ? m->languages[i] : 0;
  return m->count;
}

FAKE_EXPORT int32_t LexMgr_GetPron(void*, uint16_t, const uint16_t* word, uint8_t*, uint8_t*, uint8_t* segmentation,
                                   uint8_t, uint8_t) {
  for (int32_t i = 0; word != nullptr && word[i] != 0 && segmentation != nullptr; ++i) segmentation[i] = 1;
  return 0;
}
FAKE_EXPORT int32_t LexMgr_GetPronString(void*, uint16_t, const uint16_t*, char* output, int32_t, int32_t, int32_t) {
  if (output != nullptr) output[0] = '\0';
  return 0;
}
FAKE_EXPORT int32_t LexMgr_GetLanguage(void*, int32_t, int16_t*, int16_t*) { return -1; }
FAKE_EXPORT int32_t LexMgr_GetLexID(void*, int32_t, int32_t) { return 0; }
FAKE_EXPORT int32_t LexMgr_SetActiveLanguage(void*, int32_t, int32_t) { return 0; }
FAKE_EXPORT int32_t LexMgr_GetCharLanguage(void*, uint16_t, int16_t*, int16_t*) { return -1; }

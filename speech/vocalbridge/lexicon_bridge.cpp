/*
 * Forwards lexicon calls to a language-specific liblexbank through a table of function pointers,
 * so nothing has to link against that library. LexMgr_Create opens it, fills the table and counts
 * the manager it gets; the other LexMgr calls hand their arguments straight to the table and
 * answer -1 when their slot is null. LexMgr_Destroy lowers the count and then tries the release,
 * which closes the library and empties the table only at a count of 0. Count, table and library
 * handle are process-wide and changed without a lock.
 */
#include "speech/vocalbridge/lexicon_bridge.h"

#include <dlfcn.h>

#include "platform/android/log.h"
#include "platform/visibility.h"
#include "speech/vocalbridge/loader.h"

namespace speech {
namespace vocalbridge {
namespace {

// The signatures must match the library's exports by hand: dlsym yields untyped addresses and the
// cast in Resolve checks nothing. A null slot means the name was not found or the library is
// closed.
struct LexEntries {
  void* (*create)();
  int32_t (*destroy)(void*, int32_t);
  int32_t (*get_pron)(void*, uint16_t, const uint16_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t,
                      uint8_t);
  int32_t (*get_pron_string)(void*, uint16_t, const uint16_t*, char*, int32_t, int32_t, int32_t);
  int32_t (*get_language)(void*, int32_t, int16_t*, int16_t*);
  int32_t (*get_lex_id)(void*, int32_t, int32_t);
  int32_t (*get_available_language)(void*, int32_t*, int32_t);
  int32_t (*set_active_language)(void*, int32_t, int32_t);
  int32_t (*get_char_language)(void*, uint16_t, int16_t*, int16_t*);
  int32_t (*load_convert_file)(void*, const char*);
  int32_t (*reset_convert_table)(void*);
  int32_t (*check_legal_char)(void*, int32_t, uint16_t);
};
LexEntries g_entries;
// Managers handed out by LexMgr_Create and not yet destroyed with result 0.
int g_reference_count = 0;

// T is deduced from the slot, so each address takes the type of its own field. A name the library
// lacks stores null, which InitLexicon looks for afterwards.
template <typename T>
void Resolve(void* library, const char* name, T* slot) {
  *slot = reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

int LexiconReferenceCount() { return g_reference_count; }

}  // namespace vocalbridge
}  // namespace speech

using speech::vocalbridge::g_entries;
using speech::vocalbridge::Libraries;

extern "C" {

PLATFORM_EXPORT int LoadLexSO() {
  // The file name takes the language id in force now, and an open lexbank then keeps SetLanguageId
  // from changing that id. A handle already open is reused, so the single dlclose in ReleaseLexSO
  // matches a single dlopen.
  if (Libraries().lexbank == nullptr) Libraries().lexbank = OpenLibraryLangFile("liblexbank.so");
  return Libraries().lexbank != nullptr ? 1 : 0;
}

PLATFORM_EXPORT int InitLexicon() {
  using speech::vocalbridge::Resolve;
  if (LoadLexSO() == 0) return 0;
  void* l = Libraries().lexbank;
  Resolve(l, "LexMgr_Create", &g_entries.create);
  Resolve(l, "LexMgr_Destroy", &g_entries.destroy);
  Resolve(l, "LexMgr_GetPron", &g_entries.get_pron);
  Resolve(l, "LexMgr_GetPronString", &g_entries.get_pron_string);
  Resolve(l, "LexMgr_GetLanguage", &g_entries.get_language);
  Resolve(l, "LexMgr_GetLexID", &g_entries.get_lex_id);
  Resolve(l, "LexMgr_GetAvailableLanguage", &g_entries.get_available_language);
  Resolve(l, "LexMgr_SetActiveLanguage", &g_entries.set_active_language);
  Resolve(l, "LexMgr_GetCharLanguage", &g_entries.get_char_language);
  Resolve(l, "LexMgr_LoadConvertFile", &g_entries.load_convert_file);
  Resolve(l, "LexMgr_ResetConvertTable", &g_entries.reset_convert_table);
  Resolve(l, "LexMgr_CheckLegalChar", &g_entries.check_legal_char);
  const speech::vocalbridge::LexEntries& e = g_entries;
  // Nine of the twelve entries are required. The convert-file, convert-table and legal-character
  // entries may be missing: their calls then answer -1 and the rest still works.
  if (e.create == nullptr || e.destroy == nullptr || e.get_pron == nullptr ||
      e.get_pron_string == nullptr || e.get_language == nullptr || e.get_lex_id == nullptr ||
      e.get_available_language == nullptr || e.set_active_language == nullptr ||
      e.get_char_language == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, speech::vocalbridge::kTagLex,
                        "Fail to get lexicon functions !!");
    // Closes the unusable library and clears the partly filled table, unless live managers still
    // hold it.
    ReleaseLexicon();
    return 0;
  }
  return 1;
}

// Answers 1 when the library is closed afterwards, also if it was never open, and 0 while live
// managers keep it open.
PLATFORM_EXPORT int ReleaseLexSO() {
  if (speech::vocalbridge::g_reference_count == 0 && Libraries().lexbank != nullptr) {
    dlclose(Libraries().lexbank);
    Libraries().lexbank = nullptr;
    // The old addresses point into code that is no longer loaded; cleared slots turn later calls
    // into -1.
    g_entries = speech::vocalbridge::LexEntries();
  }
  return Libraries().lexbank == nullptr ? 1 : 0;
}

PLATFORM_EXPORT int ReleaseLexicon() { return ReleaseLexSO(); }

PLATFORM_EXPORT void* LexMgr_Create() {
  if (InitLexicon() == 0) return nullptr;
  void* manager = g_entries.create();
  // A failed creation is not counted, since no LexMgr_Destroy would follow to balance it.
  if (manager != nullptr) ++speech::vocalbridge::g_reference_count;
  return manager;
}

PLATFORM_EXPORT int32_t LexMgr_Destroy(void* manager, int32_t unused) {
  if (g_entries.destroy == nullptr) return -1;
  int32_t result = g_entries.destroy(manager, unused);
  // A nonzero result leaves the manager counted as live, and so the library open.
  if (result == 0) --speech::vocalbridge::g_reference_count;
  // Must follow the decrement: with one manager left the count goes from 1 to 0 and this call
  // closes the library.
  ReleaseLexSO();
  return result;
}

// Expands to a whole return statement, so it has to be the last thing in a function returning
// int32_t.
#define VOCALBRIDGE_LEX_CALL(field, ...) \
  return g_entries.field == nullptr ? -1 : g_entries.field(__VA_ARGS__)

PLATFORM_EXPORT int32_t LexMgr_GetPron(void* manager, uint16_t index, const uint16_t* word,
                                       uint8_t* phones, uint8_t* tones, uint8_t* segmentation,
                                       uint8_t option, uint8_t boundary) {
  VOCALBRIDGE_LEX_CALL(get_pron, manager, index, word, phones, tones, segmentation, option,
                       boundary);
}
PLATFORM_EXPORT int32_t LexMgr_GetPronString(void* manager, uint16_t index, const uint16_t* word,
                                             char* output, int32_t option, int32_t string_option,
                                             int32_t silence) {
  VOCALBRIDGE_LEX_CALL(get_pron_string, manager, index, word, output, option, string_option,
                       silence);
}
PLATFORM_EXPORT int32_t LexMgr_GetLanguage(void* manager, int32_t index, int16_t* language,
                                           int16_t* accent) {
  VOCALBRIDGE_LEX_CALL(get_language, manager, index, language, accent);
}
PLATFORM_EXPORT int32_t LexMgr_GetLexID(void* manager, int32_t language, int32_t accent) {
  VOCALBRIDGE_LEX_CALL(get_lex_id, manager, language, accent);
}
PLATFORM_EXPORT int32_t LexMgr_GetAvailableLanguage(void* manager, int32_t* codes, int32_t count) {
  VOCALBRIDGE_LEX_CALL(get_available_language, manager, codes, count);
}
PLATFORM_EXPORT int32_t LexMgr_SetActiveLanguage(void* manager, int32_t first, int32_t second) {
  VOCALBRIDGE_LEX_CALL(set_active_language, manager, first, second);
}
PLATFORM_EXPORT int32_t LexMgr_GetCharLanguage(void* manager, uint16_t character,
                                               int16_t* language, int16_t* accent) {
  VOCALBRIDGE_LEX_CALL(get_char_language, manager, character, language, accent);
}
PLATFORM_EXPORT int32_t LexMgr_LoadConvertFile(void* manager, const char* path) {
  VOCALBRIDGE_LEX_CALL(load_convert_file, manager, path);
}
PLATFORM_EXPORT int32_t LexMgr_ResetConvertTable(void* manager) {
  VOCALBRIDGE_LEX_CALL(reset_convert_table, manager);
}
PLATFORM_EXPORT int32_t LexMgr_CheckLegalChar(void* manager, int32_t index, uint16_t character) {
  VOCALBRIDGE_LEX_CALL(check_legal_char, manager, index, character);
}

}  // extern "C"

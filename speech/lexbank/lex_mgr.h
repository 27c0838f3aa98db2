// The lexicon manager: the handle liblexbank hands out (LexMgrHandle), with
// the recogniser's function table at its head, the Chinese (index 0) and
// English (index 1) lexicons, the cached whole-phrase pronunciations and the
// convert table that rewrites words before lookup; and the LexMgr_ exports.
//
// Created by LexMgr_Create, released by LexMgr_Destroy. One thread at a time
// per handle (the caches change on every query). The pronunciation outputs
// are caller buffers without a size, as the interface has them: phones and
// tones need room for 16 bytes per input character plus 16, segmentation one
// byte per character.
#ifndef SPEECH_LEXBANK_LEX_MGR_H_
#define SPEECH_LEXBANK_LEX_MGR_H_

#include <cstdint>
#include <vector>

#include "speech/lexbank/lex_handle.h"

namespace speech {
namespace lexbank {

struct ConvertEntry {
  std::vector<BsrWchar> key;          // lower case
  std::vector<BsrWchar> replacement;
};

// Reads a convert file's bytes (UTF-16LE with byte-order mark) into sorted
// entries; false when the mark is missing or nothing is there.
bool ParseConvertFile(const uint8_t* bytes, size_t size, std::vector<ConvertEntry>* entries);

// A manager over two given lexicons (Chinese at index 0, English at 1, with
// their manager codes), which it owns from then on; null when either is null
// (the other is destroyed). LexMgr_Create passes the built-in ones.
LexMgrHandle* LexMgrCreateWith(LexObject* chinese, LexObject* english);

// The manager operations behind the LexMgr_ exports (lex_exports.cpp),
// which only forward: the deliverable's own code stays free of template
// instances that would otherwise be exported with it.
LexMgrHandle* MgrCreate();
int32_t MgrDestroy(LexMgrHandle* manager, int32_t unused);
int32_t MgrGetVersion(char* destination);
int32_t MgrGetAvailableLanguage(LexMgrHandle* manager, int32_t* codes, int32_t count);
int32_t MgrVsrGetAvailableLanguage(LexMgrHandle* manager, int32_t* codes, int32_t count);
int32_t MgrSetActiveLanguage(LexMgrHandle* manager, int32_t first, int32_t second);
int32_t MgrVsrSetActiveLanguage(LexMgrHandle* manager, int32_t first, int32_t second);
int32_t MgrGetCharLanguage(LexMgrHandle* manager, BsrWchar character, int16_t* language, int16_t* accent);
int32_t MgrGetLexID(LexMgrHandle* manager, int32_t language, int32_t accent);
int32_t MgrGetLanguage(LexMgrHandle* manager, int32_t index, int16_t* language, int16_t* accent);
int32_t MgrCheckLegalChar(LexMgrHandle* manager, int32_t index, BsrWchar character);
int32_t MgrConvertCommand(LexMgrHandle* manager, const BsrWchar* text, BsrWchar* output);
int32_t MgrLoadConvertFile(LexMgrHandle* manager, const char* path);
int32_t MgrResetConvertTable(LexMgrHandle* manager);
int32_t MgrGetPron(LexMgrHandle* manager, uint16_t index, const BsrWchar* word, uint8_t* phones, uint8_t* tones, uint8_t* segmentation, uint8_t option, uint8_t boundary);
int32_t MgrGetPronString(LexMgrHandle* manager, uint16_t index, const BsrWchar* word, char* output, int32_t option, int32_t string_option, int32_t silence);
int32_t MgrGetNumMultiPron(LexMgrHandle* manager, uint16_t index, const BsrWchar* word, int32_t option);
int32_t MgrGetMultiPron(LexMgrHandle* manager, uint16_t index, const BsrWchar* word, int32_t pron, uint8_t* phones, uint8_t* tones, uint8_t* segmentation, int32_t option);
int32_t MgrVsrGetNumPron(LexMgrHandle* manager, const BsrWchar* phrase, int32_t option);
int32_t MgrVsrGetPron(LexMgrHandle* manager, const BsrWchar* phrase, int32_t index, uint16_t* destination, int32_t option);
LexObject* MgrVsrGetLexicon(LexMgrHandle* manager, int32_t index);

}  // namespace lexbank
}  // namespace speech

extern "C" {

struct LexMgrHandle {
  LexMgrFunctions functions;
  LexObject* lexicons[speech::lexbank::kLexiconCount];
  int16_t lexicon_count;
  int32_t cached_option;
  std::vector<uint16_t> cached_prons[speech::lexbank::kMaxPronunciations];
  int32_t cached_count;
  std::vector<BsrWchar> cached_phrase;
  bool cache_valid;
  int32_t first_active;
  int32_t second_active;
  int32_t codes[speech::lexbank::kLexiconCount];
  std::vector<speech::lexbank::ConvertEntry> convert;
};

#define LEXBANK_EXPORT __attribute__((visibility("default")))

LEXBANK_EXPORT LexMgrHandle* LexMgr_Create();
LEXBANK_EXPORT int32_t LexMgr_Destroy(LexMgrHandle* manager, int32_t unused);
LEXBANK_EXPORT int32_t LexMgr_GetVersion(char* destination);
LEXBANK_EXPORT int32_t LexMgr_GetAvailableLanguage(LexMgrHandle* manager, int32_t* codes, int32_t count);
LEXBANK_EXPORT int32_t LexMgr_VsrGetAvailableLanguage(LexMgrHandle* manager, int32_t* codes, int32_t count);
LEXBANK_EXPORT int32_t LexMgr_SetActiveLanguage(LexMgrHandle* manager, int32_t first, int32_t second);
LEXBANK_EXPORT int32_t LexMgr_VsrSetActiveLanguage(LexMgrHandle* manager, int32_t first, int32_t second);
LEXBANK_EXPORT int32_t LexMgr_GetCharLanguage(LexMgrHandle* manager, BsrWchar character, int16_t* language,
                                              int16_t* accent);
LEXBANK_EXPORT int32_t LexMgr_GetLexID(LexMgrHandle* manager, int32_t language, int32_t accent);
LEXBANK_EXPORT int32_t LexMgr_GetLanguage(LexMgrHandle* manager, int32_t index, int16_t* language,
                                          int16_t* accent);
LEXBANK_EXPORT int32_t LexMgr_CheckLegalChar(LexMgrHandle* manager, int32_t index, BsrWchar character);
LEXBANK_EXPORT int32_t LexMgr_ConvertCommand(LexMgrHandle* manager, const BsrWchar* text, BsrWchar* output);
LEXBANK_EXPORT int32_t LexMgr_LoadConvertFile(LexMgrHandle* manager, const char* path);
LEXBANK_EXPORT int32_t LexMgr_ResetConvertTable(LexMgrHandle* manager);
LEXBANK_EXPORT int32_t LexMgr_GetPron(LexMgrHandle* manager, uint16_t index, const BsrWchar* word,
                                      uint8_t* phones, uint8_t* tones, uint8_t* segmentation,
                                      uint8_t option, uint8_t boundary);
LEXBANK_EXPORT int32_t LexMgr_GetPronString(LexMgrHandle* manager, uint16_t index, const BsrWchar* word,
                                            char* output, int32_t option, int32_t string_option,
                                            int32_t silence);
LEXBANK_EXPORT int32_t LexMgr_GetNumMultiPron(LexMgrHandle* manager, uint16_t index, const BsrWchar* word,
                                              int32_t option);
LEXBANK_EXPORT int32_t LexMgr_GetMultiPron(LexMgrHandle* manager, uint16_t index, const BsrWchar* word,
                                           int32_t pron, uint8_t* phones, uint8_t* tones,
                                           uint8_t* segmentation, int32_t option);
LEXBANK_EXPORT int32_t LexMgr_VsrGetNumPron(LexMgrHandle* manager, const BsrWchar* phrase, int32_t option);
LEXBANK_EXPORT int32_t LexMgr_VsrGetPron(LexMgrHandle* manager, const BsrWchar* phrase, int32_t index,
                                         uint16_t* destination, int32_t option);
LEXBANK_EXPORT LexObject* LexMgr_VsrGetLexicon(LexMgrHandle* manager, int32_t index);

}  // extern "C"

#endif  // SPEECH_LEXBANK_LEX_MGR_H_

// The LexMgr_ exports of liblexbank: each forwards to the manager.
#include "speech/lexbank/lex_mgr.h"

extern "C" {

// Gives null when the handle or either built-in lexicon cannot be made; otherwise the caller owns
// the handle until LexMgr_Destroy.
LexMgrHandle* LexMgr_Create() {
  return speech::lexbank::MgrCreate();
}

// The second argument has no effect. The lexicons are destroyed with the manager, so pointers
// obtained from LexMgr_VsrGetLexicon end here too.
int32_t LexMgr_Destroy(LexMgrHandle* manager, int32_t unused) {
  return speech::lexbank::MgrDestroy(manager, unused);
}

// The result counts the terminator, and a null destination just asks for that size.
int32_t LexMgr_GetVersion(char* destination) {
  return speech::lexbank::MgrGetVersion(destination);
}

int32_t LexMgr_GetAvailableLanguage(LexMgrHandle* manager, int32_t* codes, int32_t count) {
  return speech::lexbank::MgrGetAvailableLanguage(manager, codes, count);
}

int32_t LexMgr_VsrGetAvailableLanguage(LexMgrHandle* manager, int32_t* codes, int32_t count) {
  return speech::lexbank::MgrVsrGetAvailableLanguage(manager, codes, count);
}

// Takes lexicon codes, not indexes. An unknown first code fails and changes nothing, while an
// unknown second code leaves a single active lexicon.
int32_t LexMgr_SetActiveLanguage(LexMgrHandle* manager, int32_t first, int32_t second) {
  return speech::lexbank::MgrSetActiveLanguage(manager, first, second);
}

int32_t LexMgr_VsrSetActiveLanguage(LexMgrHandle* manager, int32_t first, int32_t second) {
  return speech::lexbank::MgrVsrSetActiveLanguage(manager, first, second);
}

int32_t LexMgr_GetCharLanguage(LexMgrHandle* manager, BsrWchar character, int16_t* language, int16_t* accent) {
  return speech::lexbank::MgrGetCharLanguage(manager, character, language, accent);
}

int32_t LexMgr_GetLexID(LexMgrHandle* manager, int32_t language, int32_t accent) {
  return speech::lexbank::MgrGetLexID(manager, language, accent);
}

int32_t LexMgr_GetLanguage(LexMgrHandle* manager, int32_t index, int16_t* language, int16_t* accent) {
  return speech::lexbank::MgrGetLanguage(manager, index, language, accent);
}

int32_t LexMgr_CheckLegalChar(LexMgrHandle* manager, int32_t index, BsrWchar character) {
  return speech::lexbank::MgrCheckLegalChar(manager, index, character);
}

// The result leaves out the terminator, so the output needs one more element than a call with a
// null output reports.
int32_t LexMgr_ConvertCommand(LexMgrHandle* manager, const BsrWchar* text, BsrWchar* output) {
  return speech::lexbank::MgrConvertCommand(manager, text, output);
}

int32_t LexMgr_LoadConvertFile(LexMgrHandle* manager, const char* path) {
  return speech::lexbank::MgrLoadConvertFile(manager, path);
}

int32_t LexMgr_ResetConvertTable(LexMgrHandle* manager) {
  return speech::lexbank::MgrResetConvertTable(manager);
}

// With null arrays and a lexicon index this measures: the count returned is what a second call
// with the same arguments would write.
int32_t LexMgr_GetPron(LexMgrHandle* manager, uint16_t index, const BsrWchar* word, uint8_t* phones, uint8_t* tones, uint8_t* segmentation, uint8_t option, uint8_t boundary) {
  return speech::lexbank::MgrGetPron(manager, index, word, phones, tones, segmentation, option, boundary);
}

int32_t LexMgr_GetPronString(LexMgrHandle* manager, uint16_t index, const BsrWchar* word, char* output, int32_t option, int32_t string_option, int32_t silence) {
  return speech::lexbank::MgrGetPronString(manager, index, word, output, option, string_option, silence);
}

int32_t LexMgr_GetNumMultiPron(LexMgrHandle* manager, uint16_t index, const BsrWchar* word, int32_t option) {
  return speech::lexbank::MgrGetNumMultiPron(manager, index, word, option);
}

int32_t LexMgr_GetMultiPron(LexMgrHandle* manager, uint16_t index, const BsrWchar* word, int32_t pron, uint8_t* phones, uint8_t* tones, uint8_t* segmentation, int32_t option) {
  return speech::lexbank::MgrGetMultiPron(manager, index, word, pron, phones, tones, segmentation, option);
}

// At most 8; the valid indexes for LexMgr_VsrGetPron run from 0 to one below this count.
int32_t LexMgr_VsrGetNumPron(LexMgrHandle* manager, const BsrWchar* phrase, int32_t option) {
  return speech::lexbank::MgrVsrGetNumPron(manager, phrase, option);
}

// The length returned counts 16-bit values, not bytes, and there is no terminator.
int32_t LexMgr_VsrGetPron(LexMgrHandle* manager, const BsrWchar* phrase, int32_t index, uint16_t* destination, int32_t option) {
  return speech::lexbank::MgrVsrGetPron(manager, phrase, index, destination, option);
}

// The pointer is borrowed: the manager keeps ownership. An index outside the manager's range gives
// null.
LexObject* LexMgr_VsrGetLexicon(LexMgrHandle* manager, int32_t index) {
  return speech::lexbank::MgrVsrGetLexicon(manager, index);
}

}  // extern "C"

// The lexicon manager bridge: liblexbank opened on the first creation,
// twelve entry points resolved per creation, the library closed again when
// the last lexicon manager is destroyed. The plain functions carry the
// manager's own names and arguments.
#ifndef SPEECH_VOCALBRIDGE_LEXICON_BRIDGE_H_
#define SPEECH_VOCALBRIDGE_LEXICON_BRIDGE_H_

#include <stdint.h>

extern "C" {

int LoadLexSO();
int InitLexicon();
int ReleaseLexSO();
int ReleaseLexicon();
void* LexMgr_Create();
int32_t LexMgr_Destroy(void* manager, int32_t unused);
int32_t LexMgr_GetPron(void* manager, uint16_t index, const uint16_t* word, uint8_t* phones,
                       uint8_t* tones, uint8_t* segmentation, uint8_t option, uint8_t boundary);
int32_t LexMgr_GetPronString(void* manager, uint16_t index, const uint16_t* word, char* output,
                             int32_t option, int32_t string_option, int32_t silence);
int32_t LexMgr_GetLanguage(void* manager, int32_t index, int16_t* language, int16_t* accent);
int32_t LexMgr_GetLexID(void* manager, int32_t language, int32_t accent);
int32_t LexMgr_GetAvailableLanguage(void* manager, int32_t* codes, int32_t count);
int32_t LexMgr_SetActiveLanguage(void* manager, int32_t first, int32_t second);
int32_t LexMgr_GetCharLanguage(void* manager, uint16_t character, int16_t* language,
                               int16_t* accent);
int32_t LexMgr_LoadConvertFile(void* manager, const char* path);
int32_t LexMgr_ResetConvertTable(void* manager);
int32_t LexMgr_CheckLegalChar(void* manager, int32_t index, uint16_t character);

}  // extern "C"

namespace speech {
namespace vocalbridge {
// Live lexicon managers.
int LexiconReferenceCount();
}  // namespace vocalbridge
}  // namespace speech

#endif  // SPEECH_VOCALBRIDGE_LEXICON_BRIDGE_H_

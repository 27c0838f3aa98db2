// The two function tables through which other speech deliverables reach the
// lexicon manager of liblexbank without linking it:
//   - LexFunctions, the head of every lexicon object: eight entries in a fixed
//     order. A null entry makes the manager answer -1 (legal character,
//     language) or 0 (the others).
//   - LexMgrFunctions, the head of the manager handle (LexMgrHandle): the
//     seven entries the command recogniser calls, always with the handle
//     first. The rest of the handle is private to liblexbank.
// Phone values of a whole-phrase pronunciation are 16-bit: lexicon index
// times kLexIndexScale plus the byte the lexicon wrote.
//
// Plain C layouts (the handle crosses deliverable boundaries); no state here.
// A manager and its lexicons are used by one thread at a time.
#ifndef SPEECH_LEXBANK_LEX_HANDLE_H_
#define SPEECH_LEXBANK_LEX_HANDLE_H_

#include <cstdint>

#include "speech/bsr/bsr_string.h"

namespace speech {
namespace lexbank {

// Manager codes of the built-in lexicons, as listed by get-lexicon-codes.
constexpr int32_t kChineseLexiconCode = 1;
constexpr int32_t kEnglishLexiconCode = 4;
// Codes taken as the English lexicon when activating languages.
constexpr int32_t kEnglishAliasCodes[] = {13, 31, 32};
// Code of lexicons that take the automatic word break.
constexpr int32_t kWordBreakLexiconCode = 17;
// Language and accent numbers.
constexpr int16_t kChineseLanguage = 1;
constexpr int16_t kChineseAccent = 101;
constexpr int16_t kEnglishLanguage = 2;
constexpr int16_t kEnglishAccent = 201;
// Indexes of the lexicons in a manager.
constexpr int32_t kChineseLexiconIndex = 0;
constexpr int32_t kEnglishLexiconIndex = 1;
constexpr int32_t kLexiconCount = 2;
// Phrase phone value = lexicon index * kLexIndexScale + byte.
constexpr int32_t kLexIndexScale = 10000;
// Lexicon index of LexMgr_GetPron that asks for the automatic whole phrase.
constexpr int32_t kAutomaticLexicon = 65535;
// Most whole-phrase (and per-lexicon) pronunciation alternatives.
constexpr int32_t kMaxPronunciations = 8;

}  // namespace lexbank
}  // namespace speech

extern "C" {

struct LexObject;
struct LexMgrHandle;

// Head of a lexicon object.
struct LexFunctions {
  int32_t (*destroy)(LexObject* lexicon);
  // 1 when the lexicon pronounces the character, else -1.
  int32_t (*is_legal_char)(LexObject* lexicon, BsrWchar character);
  int32_t (*num_pron)(LexObject* lexicon, const BsrWchar* text, int32_t option);
  // Bytes written to phones (tones and segmentation alongside).
  int32_t (*get_pron)(LexObject* lexicon, const BsrWchar* text, int32_t index, uint8_t* phones,
                      uint8_t* tones, uint8_t* segmentation, int32_t option);
  // Characters written (needed when output is null), no terminator counted.
  int32_t (*pron_string)(LexObject* lexicon, const BsrWchar* text, int32_t index, char* output,
                         int32_t option, int32_t flag);
  int32_t (*language)(int16_t* language, int16_t* accent);
  // Characters written to output (needed when output is null).
  int32_t (*normalise)(LexObject* lexicon, const BsrWchar* text, BsrWchar* output, int32_t option);
  int32_t (*set_word_break)(LexObject* lexicon, int32_t flag, int32_t count);
};

struct LexObject {
  LexFunctions functions;
};

// Head of the manager handle.
struct LexMgrFunctions {
  LexObject* (*get_lexicon)(LexMgrHandle* manager, int32_t index);
  int32_t (*set_active_languages)(LexMgrHandle* manager, int32_t first, int32_t second);
  int32_t (*get_lexicon_codes)(LexMgrHandle* manager, int32_t* destination, int32_t count);
  int32_t (*get_pron)(LexMgrHandle* manager, const BsrWchar* text, int32_t index,
                      uint16_t* destination, int32_t option);
  int32_t (*num_pron)(LexMgrHandle* manager, const BsrWchar* text, int32_t option);
  int32_t (*lexicon_get_pron)(LexObject* lexicon, const BsrWchar* text, int32_t index,
                              uint8_t* phones, uint8_t* tones, uint8_t* segmentation,
                              int32_t option);
  int32_t (*set_word_break)(LexMgrHandle* manager, int32_t flag);
};

}  // extern "C"

#endif  // SPEECH_LEXBANK_LEX_HANDLE_H_

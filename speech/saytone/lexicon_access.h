// The lexicon record handed to TTSFileOpen_I: the lexicon manager's handle and
// five of its functions, in this order. The engine pronounces Chinese words
// only through it: the lexicon id function (language 1, accent 0 finds the
// Chinese lexicon) and get-pronunciation with that id; the other three are
// kept but not called. The host owns the record's handle and keeps it alive
// while a voice uses it.
#ifndef SPEECH_SAYTONE_LEXICON_ACCESS_H_
#define SPEECH_SAYTONE_LEXICON_ACCESS_H_

#include <cstdint>

#include "speech/bsr/bsr_string.h"

extern "C" {

typedef int32_t (*TtsGetPronStringFn)(void* manager, uint16_t lexicon, const BsrWchar* word, char* output,
                                       int32_t option, int32_t string_option, int32_t silence);
// Writes two phone bytes (initial, final) and two tone bytes (255, tone) per
// syllable and one segmentation byte per character (a word's first character
// holds the word's length, the others 0); returns the phone bytes written.
typedef int32_t (*TtsGetPronFn)(void* manager, uint16_t lexicon, const BsrWchar* word, uint8_t* phones,
                                 uint8_t* tones, uint8_t* segmentation, uint8_t option, uint8_t boundary);
typedef int32_t (*TtsGetLexIdFn)(void* manager, int32_t language, int32_t accent);
typedef int32_t (*TtsGetCharLanguageFn)(void* manager, BsrWchar character, int16_t* language, int16_t* accent);
typedef int32_t (*TtsCheckLegalCharFn)(void* manager, int32_t lexicon, BsrWchar character);

struct TtsLexiconAccess {
  void* handle;
  TtsGetPronStringFn get_pron_string;
  TtsGetPronFn get_pron;
  TtsGetLexIdFn get_lex_id;
  TtsGetCharLanguageFn get_char_language;
  TtsCheckLegalCharFn check_legal_char;
};

}  // extern "C"

#endif  // SPEECH_SAYTONE_LEXICON_ACCESS_H_

// Text normalisation and phrasing: the host's UTF-16 text becomes speakable
// tokens. Full-width symbols are folded, the text is cut into number,
// punctuation, Chinese and blank tokens (Chinese runs segmented into words),
// neighbouring Chinese tokens are merged by rules, dates, clock times, ratios,
// percentages, money and other numbers are rewritten as Chinese words,
// punctuation becomes break marks, and every token gets a break level towards
// the next one.
//
// The result's strings live in the caller's stack arena (the instance's work
// stack); a full arena ends normalisation with kNormStackFull. One thread per
// instance.
#ifndef SPEECH_SAYTONE_NORMALIZE_H_
#define SPEECH_SAYTONE_NORMALIZE_H_

#include <cstdint>

#include "speech/saytone/utterance.h"
#include "speech/saytone/words.h"

namespace saytone {

constexpr int32_t kMaxTokens = 256;
constexpr int32_t kMaxNumberDigits = 31;
constexpr int32_t kMaxSpokenIntegerDigits = 16;

// Token kinds (numbers of the part-of-speech vocabulary).
constexpr int32_t kKindComma = 6;
constexpr int32_t kKindNumber = 8;
constexpr int32_t kKindWord = 10;
constexpr int32_t kKindParenthesis = 12;
constexpr int32_t kKindPause = 13;
constexpr int32_t kKindPeriod = 14;
constexpr int32_t kKindQuestion = 16;

// Text types of TTSFileGetWave_I.
constexpr int32_t kTextAuto = 0;
constexpr int32_t kTextDigits = 1;
constexpr int32_t kTextClock = 2;
constexpr int32_t kTextDate = 3;
constexpr int32_t kTextNumber = 8;
constexpr int32_t kTextDigitByDigit = 9;
constexpr int32_t kTextDigitAlternative = 10;

constexpr int32_t kNormStackFull = -9;

struct NormText {
  int32_t count;
  BsrWchar* text[kMaxTokens];  // zero-terminated, in the arena
  int32_t length[kMaxTokens];
  int32_t kind[kMaxTokens];
  int32_t brk[kMaxTokens];  // break towards the next token (after PhraseBreaks)
};

// Whether a token kind is a punctuation mark (a break, not a word).
bool IsBreakKind(int32_t kind);

// Normalises text (type as TTSFileGetWave_I takes it) into out. Returns the
// token count (0: nothing to speak) or kNormStackFull.
int32_t NormalizeText(const WordLexicon& lex, Stack* stack, const BsrWchar* text, int32_t type, NormText* out);

// Break levels, punctuation tokens removed; returns the phrase count.
int32_t PhraseBreaks(NormText* text);

// Folds a full-width symbol to its ASCII counterpart (others unchanged).
BsrWchar FoldFullWidth(BsrWchar c);
// Whether c is one of the folded full-width symbols.
bool IsFullWidthSymbol(BsrWchar c);
// CJK ideograph ranges of the text front end.
bool IsCjk(BsrWchar c);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_NORMALIZE_H_

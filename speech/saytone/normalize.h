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

// Token-sequence parsers and tokenizers for addresses, clock times and dates
// written the European way. The text path above does not use them; they work
// on tokens of their own, which the general tokenizer makes: numbers by the
// European convention ("." between groups of three digits, "," as the decimal
// comma; the text keeps the digits with "." for the comma), runs of ASCII
// letters (attribute 256), runs of up to 15 CJK characters unsegmented
// (attributes 512 | 128), and punctuation marks (attribute 1). Number
// attributes are those of the text path.
constexpr int32_t kParseTokenChars = 64;
struct ParseToken {
  BsrWchar text[kParseTokenChars + 1];
  int32_t length;
  uint32_t attr;
};
// What a parser claims: the token count, and the text it makes of them.
constexpr int32_t kParseTextChars = 255;
struct ParseResult {
  int32_t used;
  int32_t length;
  BsrWchar text[kParseTextChars + 1];
};

// One number at text[at] by the European convention; returns the characters
// read (0: no number there). A "-" is a sign only when not after a digit or
// letter; a group separator needs exactly three digits after it; a number
// that starts with 0 takes no decimal comma; at most 31 digits.
int32_t TokenizeEuropeanNumber(const BsrWchar* text, int32_t length, int32_t at, ParseToken* token);
// Up to 15 CJK characters at text[at] as one token; the characters read.
int32_t TokenizeManualChinese(const BsrWchar* text, int32_t length, int32_t at, ParseToken* token);
// The tokens of a whole text (blanks and other characters skipped), at most
// `capacity`; returns their number.
int32_t TokenizeGeneral(const BsrWchar* text, ParseToken* tokens, int32_t capacity);

// The parsers look at tokens[at .. count) and return the tokens they claim,
// 0 (result empty) when the tokens there are not theirs.
// An address item: any one token, a mark included, or two tokens of which
// one carries attribute 256 and the other 2, joined by a blank.
int32_t ParseAddressItem(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* result);
// Items joined by "-" while the text stays within 60 characters.
int32_t ParseAddressItems(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* result);
// "-" joined items joined by any one-character token of `separators`, while
// the text stays below 250 characters.
int32_t ParseAddressList(const ParseToken* tokens, int32_t count, int32_t at, const char16_t* separators,
                         ParseResult* result);
// "http", "https" or "ftp", then ":", "/", "/", then a list separated by "."
// or "/" (text "http://host.example/path"); a home page is one with "http".
int32_t ParseWebAddress(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* result);
int32_t ParseHomePage(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* result);
// The part of an e-mail address from "@" on: "@" and a list separated by ".".
int32_t ParseEmailAddress(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* result);
// Hour (a digit string of at most two digits, at most 24), "h", minutes (at
// most two digits, at most 60), spoken as the clock rule speaks them.
int32_t ParseClockTime(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* result);
// Day "/" month "/" year (day 1 to 31, month 1 to 12, each at most two
// digits; a year of 2 to 4 digits), spoken as the date rule speaks them.
int32_t ParseDate(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* result);
// Two words (attribute 128 or 256) joined by "-" or "_", as written.
int32_t ParseCompoundWord(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* result);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_NORMALIZE_H_

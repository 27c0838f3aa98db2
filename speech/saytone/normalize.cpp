/*
 * Turns raw text into the words and marks that are to be spoken in Chinese. NormalizeText folds
 * full-width symbols, cuts the text into a token table, merges short Chinese tokens into longer
 * words, then walks the table once and writes numbers, dates, times and money as Chinese
 * characters, guided by the attribute bits each token got when it was cut. PhraseBreaks has to run
 * after it, since it turns the stored marks into break levels and removes them. The Parse
 * functions in the second half work apart from that path, on ParseToken arrays held by the caller:
 * each reads from a given index and returns the tokens it used, 0 for no match.
 */
#include "speech/saytone/normalize.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "speech/saytone/char_class.h"

namespace saytone {
namespace {

// Fixed-capacity UTF-16 text; appends beyond the capacity are dropped.
template <int32_t N>
struct Text {
  // One unit beyond the capacity holds the terminator, which Add rewrites on each call.
  BsrWchar s[N + 1];
  int32_t n = 0;
  Text() { s[0] = 0; }
  void Add(BsrWchar c) {
    if (n < N) s[n++] = c;
    s[n] = 0;
  }
  void Add(const char16_t* t) {
    for (; *t; ++t) Add(static_cast<BsrWchar>(*t));
  }
  void Add(const BsrWchar* t, int32_t len) {
    for (int32_t i = 0; i < len; ++i) Add(t[i]);
  }
  // True only for the whole text: a longer text fails the final length test, a shorter one fails
  // inside the loop.
  bool Is(const char16_t* t) const {
    int32_t i = 0;
    for (; t[i]; ++i) {
      if (i >= n || s[i] != t[i]) return false;
    }
    return i == n;
  }
};

constexpr int32_t kTokenChars = 64;
constexpr int32_t kSpokenChars = 160;

struct Token {
  Text<kTokenChars> t;
  uint32_t attr = 0;
};

// The two strings pair up by index, so an entry added to one needs its partner at the same place
// in the other. Brackets and quotation marks of the listed styles fold to plain parentheses, 、
// folds to a comma and ○ to 0.
const char16_t kFullWidth[] = u"，；。？！：、（）「」【】〔〕﹝﹞“”〝〞《》％＄○０１２３４５６７８９‧－";
const char16_t kFolded[] = u",;.?!:,()()()()()()()()%$00123456789.-";
// Punctuation beyond ASCII that the tokenizer cuts out on its own.
const char16_t kPunctuation[] = u"…—～·‘’『』〈〉﹁﹂﹃﹄｛｝［］／＼＿＊＆＠＃＾｜";

bool IsDigit(BsrWchar c) { return c >= '0' && c <= '9'; }
bool IsLetter(BsrWchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(BsrWchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsPunctuation(BsrWchar c) {
  // The four ranges are the printable ASCII characters that are neither letters, digits nor the
  // space; the next line adds the pound, yen and euro signs.
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) return true;
  if (c == 0xA3 || c == 0xA5 || c == 0x20AC) return true;
  for (const char16_t* p = kPunctuation; *p; ++p) {
    if (*p == c) return true;
  }
  return false;
}

const char16_t kDigitWords[] = u"零一二三四五六七八九";
// Differs from the list above only in the word for 1; kTextDigitAlternative selects it.
const char16_t kDigitWordsAlt[] = u"零夭二三四五六七八九";

// Reads a number of digits from text[0..n) as an integer value (digits only,
// at most 9 used: callers pass short fields).
int32_t FieldValue(const Text<kTokenChars>& t) {
  // Nine digits stay within int32_t. A sign or a # gives -1, which fails the range checks of the
  // callers, since their lower bounds are 0 or 1. An empty text gives 0.
  int32_t v = 0;
  for (int32_t i = 0; i < t.n && i < 9; ++i) {
    if (!IsDigit(t.s[i])) return -1;
    v = v * 10 + (t.s[i] - '0');
  }
  return v;
}

template <int32_t N>
void DigitByDigit(const BsrWchar* s, int32_t n, Text<N>* out, const char16_t* words = kDigitWords) {
  // A character without a word here, such as # or a minus after the first place, is dropped. -3.5
  // becomes 負三點五.
  for (int32_t i = 0; i < n; ++i) {
    if (IsDigit(s[i])) {
      out->Add(static_cast<BsrWchar>(words[s[i] - '0']));
    } else if (s[i] == '.') {
      out->Add(u"點");
    } else if (s[i] == '-' && i == 0) {
      out->Add(u"負");
    }
  }
}

// An integer of digits (no sign, no separators) in Chinese words.
template <int32_t N>
void IntegerWords(const BsrWchar* d, int32_t n, Text<N>* out) {
  // The last digit is kept even when it is 0, so 007 is read as 7 and 00 as 0.
  while (n > 1 && d[0] == '0') {
    ++d;
    --n;
  }
  // kGroups names three groups of four digits beyond the lowest one, so this limit must not go
  // above sixteen digits. Longer integers are spelled out.
  if (n > kMaxSpokenIntegerDigits) {
    DigitByDigit(d, n, out);
    return;
  }
  if (n == 1 && d[0] == '0') {
    out->Add(u"零");
    return;
  }
  static const char16_t kUnits[] = u" 十百千";
  static const char16_t kGroups[] = u" 萬億兆";
  int32_t start = out->n;
  bool zero = false;
  bool group_spoken = false;
  for (int32_t i = 0; i < n; ++i) {
    int32_t digit = d[i] - '0';
    // pos counts places from the right. Its remainder by 4 picks 十, 百 or 千, and its quotient picks
    // the group name.
    int32_t pos = n - 1 - i;
    if (digit == 0) {
      // A zero is only remembered here and spoken when a later digit follows, so a run of zeros
      // gives one 零 and trailing zeros give none. 10205 grows as 一萬, then 零二百, then 零五.
      zero = out->n > start;
    } else {
      if (zero) out->Add(u"零");
      zero = false;
      out->Add(static_cast<BsrWchar>(kDigitWords[digit]));
      if (pos % 4) out->Add(static_cast<BsrWchar>(kUnits[pos % 4]));
      group_spoken = true;
    }
    if (pos % 4 == 0 && pos > 0) {
      // A group of four zeros gets no name: in 100000000 the 萬 group is empty, and the result is
      // 一億.
      if (group_spoken) out->Add(static_cast<BsrWchar>(kGroups[pos / 4]));
      group_spoken = false;
    }
  }
  // 一十 at the start is spoken 十.
  if (out->n - start >= 2 && out->s[start] == u'一' && out->s[start + 1] == u'十') {
    for (int32_t i = start; i + 1 < out->n; ++i) out->s[i] = out->s[i + 1];
    --out->n;
    out->s[out->n] = 0;
  }
}

// A number token ("-", "#", digits, one ".") in Chinese words.
template <int32_t N>
void NumberWords(const Text<kTokenChars>& t, Text<N>* out) {
  // A leading # is skipped and not spoken. The part before the dot is read as a value and the part
  // after it digit by digit, so -12.50 gives 負十二點五零.
  int32_t i = 0;
  if (t.n > 0 && t.s[0] == '-') {
    out->Add(u"負");
    i = 1;
  } else if (t.n > 0 && t.s[0] == '#') {
    i = 1;
  }
  int32_t dot = i;
  while (dot < t.n && t.s[dot] != '.') ++dot;
  IntegerWords(t.s + i, dot - i, out);
  if (dot < t.n) {
    out->Add(u"點");
    DigitByDigit(t.s + dot + 1, t.n - dot - 1, out);
  }
}

// A digit string: as a number when signed, or two digits starting with 1 or
// ending in 0 (not starting with 0); otherwise digit by digit.
template <int32_t N>
void DigitStringWords(const Text<kTokenChars>& t, Text<N>* out) {
  // 12 and 20 are read as 十二 and 二十, whereas 25, 05 and 110 are spelled 二五, 零五 and 一一零.
  bool two = t.n == 2 && t.s[0] != '0' && (t.s[0] == '1' || t.s[1] == '0');
  if ((t.n > 0 && t.s[0] == '-') || two) {
    NumberWords(t, out);
  } else {
    DigitByDigit(t.s, t.n, out);
  }
}

struct Tokens {
  Token tok[kMaxTokens];
  int32_t n = 0;
};

bool IsChar(const Token& t, char16_t c) { return t.t.n == 1 && t.t.s[0] == c; }
bool IsChinese(const Token& t) { return (t.attr & kAttrChinese) != 0; }
bool IsFunction(const Token& t) { return (t.attr & kAttrFunction) != 0; }
bool IsPunct(const Token& t) { return (t.attr & kAttrPunct) != 0; }
bool IsAmPm(const Token& t) {
  return t.t.Is(u"AM") || t.t.Is(u"am") || t.t.Is(u"Am") || t.t.Is(u"PM") || t.t.Is(u"pm") || t.t.Is(u"Pm");
}

uint32_t NumberAttribute(const Text<kTokenChars>& digits, bool separators) {
  // 24 is kAttrNumber | kAttrPlainNumber, 10 is kAttrDigits | kAttrNumber, and 30 adds
  // kAttrInteger and kAttrPlainNumber to the latter. So 1,234 and 3.5 cannot serve as date or
  // clock fields, which need kAttrDigits, and 05 is a digit string but not a plain number.
  if (separators) return 24;
  if (digits.n > 1 && digits.s[0] == '0') return 10;
  return 30;
}

// Reads the digits of a number from s[i] (a digit): at most 31 digits, group
// marks followed by exactly three digits (dropped), and one decimal mark
// followed by a digit (kept as "."; none after a leading zero). Returns where
// the number ends; `separators` tells whether a mark was read.
int32_t ScanDigits(const BsrWchar* s, int32_t n, int32_t i, BsrWchar group, BsrWchar decimal,
                   Text<kTokenChars>* digits, bool* separators) {
  bool has_decimal = false;
  const bool leading_zero = s[i] == '0';
  int32_t count = 0;
  *separators = false;
  while (i < n) {
    if (IsDigit(s[i])) {
      // A longer string is cut at the limit, and its remaining digits become a token of their own.
      if (count >= kMaxNumberDigits) break;
      digits->Add(s[i]);
      ++count;
      ++i;
    } else if (s[i] == group && !has_decimal && i + 3 < n && IsDigit(s[i + 1]) && IsDigit(s[i + 2]) &&
               IsDigit(s[i + 3]) && (i + 4 >= n || !IsDigit(s[i + 4]))) {
      *separators = true;
      // 1,234,567 is stored as 1234567, while 1,2345 ends at the comma and gives 1, because four
      // digits follow the mark.
      ++i;
    } else if (s[i] == decimal && !has_decimal && !leading_zero && i + 1 < n && IsDigit(s[i + 1])) {
      // A second decimal mark ends the number, so 1.2.3 stops after 1.2. The mark is stored as a
      // dot whatever the input used, since NumberWords looks for a dot.
      has_decimal = true;
      *separators = true;
      digits->Add('.');
      ++i;
    } else {
      break;
    }
  }
  return i;
}

// Reads a number at text[p]; returns the characters used (0: none).
int32_t ScanNumber(const BsrWchar* s, int32_t n, int32_t p, BsrWchar before, Token* out) {
  int32_t i = p;
  bool negative = false;
  bool hash = false;
  // A minus after a digit or a letter is taken as a hyphen: 3-5 gives the tokens 3, - and 5.
  if (s[i] == '-' && i + 1 < n && IsDigit(s[i + 1]) && !IsDigit(before) && !IsLetter(before)) {
    negative = true;
    ++i;
  } else if (s[i] == '#' && i + 1 < n && IsDigit(s[i + 1]) && !IsDigit(before)) {
    hash = true;
    ++i;
  }
  if (i >= n || !IsDigit(s[i])) return 0;
  Text<kTokenChars> digits;
  bool separators = false;
  i = ScanDigits(s, n, i, ',', '.', &digits, &separators);
  // out is written only from here on, so a return of 0 leaves it as it came.
  out->t = Text<kTokenChars>();
  if (negative) out->t.Add('-');
  if (hash) out->t.Add('#');
  out->t.Add(digits.s, digits.n);
  uint32_t attr = NumberAttribute(digits, separators);
  // A plain -5 goes from 30 to 20. Without kAttrDigits it cannot be a date or clock field, and
  // without kAttrNumber it cannot be the lower half of a ratio.
  if (negative) attr &= ~(kAttrDigits | kAttrNumber);
  // #12 goes from 30 to 14, which shuts out the percent, money and measure readings; its digit bit
  // still gets it spelled 一二.
  if (hash) attr &= ~kAttrPlainNumber;
  out->attr = attr;
  return i - p;
}

void Tokenize(const WordLexicon& lex, const BsrWchar* s, int32_t n, Tokens* out) {
  // The order of the tests matters. Numbers come before punctuation, so that the minus of -5 is
  // not cut off, and runs of Chinese numerals come before segmentation, so that 二十三 stays one
  // token. A character that no test accepts is skipped, and text beyond kMaxTokens tokens is
  // dropped.
  int32_t p = 0;
  while (p < n && out->n < kMaxTokens) {
    Token& tok = out->tok[out->n];
    tok = Token();
    if (IsBlank(s[p])) {
      int32_t q = p;
      while (q < n && IsBlank(s[q])) ++q;
      // A blank counts as a pause only after a Chinese character and with text behind it.
      // Elsewhere it leaves no token, so in 3:05 PM the PM stands directly after 05, where
      // ClockRule looks for it.
      if (p > 0 && IsCjk(s[p - 1]) && q < n) {
        tok.t.Add(' ');
        tok.attr = kAttrPunct;
        ++out->n;
      }
      p = q;
      continue;
    }
    BsrWchar before = p > 0 ? s[p - 1] : 0;
    int32_t used = ScanNumber(s, n, p, before, &tok);
    if (used > 0) {
      p += used;
      ++out->n;
      continue;
    }
    if (IsPunctuation(s[p])) {
      tok.t.Add(s[p++]);
      tok.attr = kAttrPunct;
      ++out->n;
      continue;
    }
    int32_t q = p;
    while (q < n && q - p < kTokenChars && IsChineseNumeral(s[q])) ++q;
    // One numeral alone goes on to the segmenter, where it can be part of a longer word. The
    // attribute set here is kAttrNumeral | kAttrChinese | kAttrWord.
    if (q - p >= 2) {
      tok.t.Add(s + p, q - p);
      tok.attr = 0x8000280;
      p = q;
      ++out->n;
      continue;
    }
    if (p + 1 < n && (s[p + 1] == 'M' || s[p + 1] == 'm') &&
        (s[p] == 'A' || s[p] == 'a' || s[p] == 'P' || s[p] == 'p') && (p + 2 >= n || !IsLetter(s[p + 2]))) {
      tok.t.Add(s + p, 2);
      tok.attr = kAttrWord;
      p += 2;
      ++out->n;
      continue;
    }
    if (IsCjk(s[p])) {
      q = p;
      while (q < n && q - p < kMaxSegmentRun && IsCjk(s[q])) ++q;
      int32_t len = SegmentFirstWord(lex, s + p, q - p);
      // At least one character has to be taken, or the loop would stay at p.
      if (len < 1) len = 1;
      tok.t.Add(s + p, len);
      tok.attr = ChineseAttribute(s + p, len) | kAttrChinese;
      p += len;
      // A | ends the Chinese run, so no word crosses it. Directly behind a word it is swallowed
      // here and makes no pause token.
      if (p < n && s[p] == '|') ++p;
      ++out->n;
      continue;
    }
    ++p;
  }
}

// Joins tokens [at, at + k) into one (attribute 640) when the text fits.
bool Join(Tokens* t, int32_t at, int32_t k) {
  // The total is checked before anything is changed, so a refused join leaves the table intact.
  int32_t total = 0;
  for (int32_t i = 0; i < k; ++i) total += t->tok[at + i].t.n;
  if (total > kTokenChars) return false;
  for (int32_t i = 1; i < k; ++i) t->tok[at].t.Add(t->tok[at + i].t.s, t->tok[at + i].t.n);
  // The class bits are gone after this, so later rules see a plain Chinese word and no longer a
  // numeral, surname or measure word.
  t->tok[at].attr = kAttrMerged;
  for (int32_t i = at + k; i < t->n; ++i) t->tok[i - k + 1] = t->tok[i];
  t->n -= k - 1;
  return true;
}

bool ChineseSingle(const Tokens& t, int32_t i) { return i < t.n && IsChinese(t.tok[i]) && t.tok[i].t.n == 1; }
bool ChineseAt(const Tokens& t, int32_t i) { return i < t.n && IsChinese(t.tok[i]); }
bool ChinesePlain(const Tokens& t, int32_t i) { return ChineseAt(t, i) && !IsFunction(t.tok[i]); }
bool AtPhraseStart(const Tokens& t, int32_t i) { return i == 0 || IsPunct(t.tok[i - 1]); }

// How many tokens merge rule r claims at position i (0: none).
int32_t MergeClaim(const Tokens& t, int32_t r, int32_t i) {
  const Token& a = t.tok[i];
  bool has_next = i + 1 < t.n;
  switch (r) {
    case 1:
      // Joins 三 and 個, and also a run such as 二十 and its measure word.
      return (a.attr & kAttrNumeral) && has_next && (t.tok[i + 1].attr & kAttrMeasure) ? 2 : 0;
    case 2: {
      // Takes a Chinese stretch from its start to its end if it is short enough to be one word,
      // function words included: tokens of 1, 1 and 2 characters between two commas become one of
      // 4. A single fourth token may bring the total to five. Longer stretches are left to the
      // rules below.
      if (!AtPhraseStart(t, i) || !ChineseAt(t, i) || !ChineseAt(t, i + 1)) return 0;
      int32_t two = a.t.n + t.tok[i + 1].t.n;
      if (two > 4) return 0;
      if (!ChineseAt(t, i + 2)) return 2;
      if (two + t.tok[i + 2].t.n > 4) return 0;
      if (!ChineseAt(t, i + 3)) return 3;
      if (ChineseSingle(t, i + 3) && !ChineseAt(t, i + 4)) return 4;
      return 0;
    }
    case 3: {
      // A run is judged once, from its first token, because the test on the token before refuses
      // the others. A run of five or more is not joined at all.
      if (!(a.attr & kAttrUnclassified) || (i > 0 && (t.tok[i - 1].attr & kAttrUnclassified))) return 0;
      int32_t k = 0;
      while (i + k < t.n && (t.tok[i + k].attr & kAttrUnclassified)) ++k;
      return k >= 2 && k <= 4 ? k : 0;
    }
    case 4: {
      static const char16_t kSuffixes[] = u"力化史廳性感所系組館";
      // Joins 可能 and 性, for example; a one-character word takes no suffix under this rule.
      if (!IsChinese(a) || a.t.n < 2 || !ChineseSingle(t, i + 1)) return 0;
      for (const char16_t* s = kSuffixes; *s; ++s) {
        if (t.tok[i + 1].t.s[0] == *s) return 2;
      }
      return 0;
    }
    case 5: {
      // The given name may be one token of one or two characters, or two single characters: 王, 小
      // and 明 claim three tokens. A function word in the third place is left out, and the claim
      // stays at two.
      if (!(a.attr & kAttrSurname) || !ChinesePlain(t, i + 1) || t.tok[i + 1].t.n > 2) return 0;
      if (t.tok[i + 1].t.n == 1 && ChineseSingle(t, i + 2) && !IsFunction(t.tok[i + 2])) return 3;
      return 2;
    }
    case 6: {
      if (!ChineseSingle(t, i) || !has_next) return 0;
      const Token& b = t.tok[i + 1];
      // Doubled characters are joined, either as A and A or as A, AB and B: 高, 高興 and 興 give 高高興興.
      if (IsChinese(b) && b.t.n == 1 && b.t.s[0] == a.t.s[0]) return 2;
      if (IsChinese(b) && b.t.n == 2 && b.t.s[0] == a.t.s[0] && ChineseSingle(t, i + 2) &&
          t.tok[i + 2].t.s[0] == b.t.s[1]) {
        return 3;
      }
      return 0;
    }
    case 7:
      // Determiners and prepositions carry kAttrBindsNext too, but their function bit excludes
      // them, which leaves adjectives and surnames that are not function words as well.
      return !IsFunction(a) && (a.attr & kAttrBindsNext) && ChinesePlain(t, i + 1) ? 2 : 0;
    case 8:
      return ChinesePlain(t, i) && has_next && !IsFunction(t.tok[i + 1]) && (t.tok[i + 1].attr & kAttrBindsPrevious)
                 ? 2
                 : 0;
    case 9: {
      if (!ChinesePlain(t, i) || !ChinesePlain(t, i + 1)) return 0;
      const Token& b = t.tok[i + 1];
      // At a phrase start only a single character may pull in the next token, and a common one
      // such as 人 only another single character. Further on, a one-character token is attached to
      // the plain token before it, whatever the length of that one.
      if (AtPhraseStart(t, i)) {
        if (a.t.n != 1) return 0;
        if ((a.attr & kAttrCommon) && b.t.n > 1) return 0;
        return 2;
      }
      if (ChineseAt(t, i + 2) && a.t.n == 1 && !(a.attr & kAttrCommon) && b.t.n == 1 &&
          (b.attr & kAttrUnclassified)) {
        return 2;
      }
      return b.t.n == 1 ? 2 : 0;
    }
  }
  return 0;
}

void Merge(Tokens* t) {
  // Each rule gets a full pass before the next one begins, so the rule numbers are the order of
  // precedence, and later rules work on what earlier ones joined. Since i moves on after a join
  // too, a new token is not extended again within the same pass.
  for (int32_t r = 1; r <= 9; ++r) {
    for (int32_t i = 0; i < t->n;) {
      int32_t k = MergeClaim(*t, r, i);
      // A claim joins its tokens into the one at i; the pass goes on after it.
      if (k >= 2 && i + k <= t->n) Join(t, i, k);
      ++i;
    }
  }
}

// Output of the rewriting, before punctuation runs are folded.
struct Spoken {
  Text<kSpokenChars> t;
  int32_t kind;
};

int32_t PunctuationKind(BsrWchar c) {
  switch (c) {
    case ' ': return kKindPause;
    case '|': return kKindPause;
    case '(': case ')': return kKindParenthesis;
    case '.': return kKindPeriod;
    case '?': return kKindQuestion;
    default: return kKindComma;
  }
}

bool IsSentenceEnd(int32_t kind) { return kind == kKindPeriod || kind == kKindQuestion; }
bool IsBreath(int32_t kind) { return kind == 5 || kind == kKindComma || kind == kKindParenthesis; }

// The range test lets the rules ask about the token before the first one (index -1) and about
// tokens past the end.
bool Slash(const Tokens& t, int32_t i) { return i >= 0 && i < t.n && IsChar(t.tok[i], '/'); }
bool Colon(const Tokens& t, int32_t i) { return i >= 0 && i < t.n && IsChar(t.tok[i], ':'); }

bool DigitField(const Tokens& t, int32_t i, int32_t max_len, int32_t lo, int32_t hi) {
  // kAttrDigits keeps out signed numbers and numbers with separators. #5 has the bit, but its
  // value of -1 fails the range.
  if (i >= t.n || !(t.tok[i].attr & kAttrDigits) || t.tok[i].t.n > max_len) return false;
  int32_t v = FieldValue(t.tok[i].t);
  return v >= lo && v <= hi;
}

bool YearField(const Tokens& t, int32_t i) {
  return i < t.n && (t.tok[i].attr & kAttrDigits) && t.tok[i].t.n >= 2 && t.tok[i].t.n <= 4 &&
         FieldValue(t.tok[i].t) >= 0;
}

template <int32_t N>
void Year(const Token& y, Text<N>* out) {
  DigitByDigit(y.t.s, y.t.n, out);
  out->Add(u"年");
}
template <int32_t N>
void MonthDay(const Token& m, const Token& d, Text<N>* out) {
  NumberWords(m.t, out);
  // The | marks a word boundary inside generated text; NormalizeText and SpokenResult take it out
  // again.
  out->Add(u"月|");
  NumberWords(d.t, out);
  out->Add(u"日");
}

int32_t DateRule(const Tokens& t, int32_t i, Spoken* out) {
  // A slash just outside a pattern refuses the match, so 1/2/3/4 is no date. The year-first form
  // is tried before the year-last form: 10/11/12 is year 10, month 11, day 12. In 5/6/2024 the
  // first field is too short for a year, so the second form applies and gives 二零二四年五月六日.
  if (Slash(t, i - 1)) return 0;
  if (YearField(t, i) && Slash(t, i + 1) && DigitField(t, i + 2, 2, 1, 12) && Slash(t, i + 3) &&
      DigitField(t, i + 4, 2, 1, 31) && !Slash(t, i + 5)) {
    Year(t.tok[i], &out->t);
    out->t.Add('|');
    MonthDay(t.tok[i + 2], t.tok[i + 4], &out->t);
    return 5;
  }
  if (DigitField(t, i, 2, 1, 12) && Slash(t, i + 1) && DigitField(t, i + 2, 2, 1, 31) && Slash(t, i + 3) &&
      YearField(t, i + 4) && !Slash(t, i + 5)) {
    Year(t.tok[i + 4], &out->t);
    out->t.Add('|');
    MonthDay(t.tok[i], t.tok[i + 2], &out->t);
    return 5;
  }
  if (DigitField(t, i, 2, 1, 12) && Slash(t, i + 1) && DigitField(t, i + 2, 2, 1, 31) && !Slash(t, i + 3)) {
    MonthDay(t.tok[i], t.tok[i + 2], &out->t);
    return 3;
  }
  return 0;
}

int32_t ClockRule(const Tokens& t, int32_t i, Spoken* out) {
  if (Colon(t, i - 1) || !DigitField(t, i, 2, 0, 24) || !Colon(t, i + 1) || !DigitField(t, i + 2, 2, 0, 60)) {
    return 0;
  }
  int32_t used = 3;
  bool seconds = false;
  if (Colon(t, i + 3) && DigitField(t, i + 4, 2, 0, 60)) {
    seconds = true;
    used = 5;
  }
  // A colon left over means the chain is not a clock time. 10:30:99 ends here: 99 is no valid
  // second, so its colon was not used up.
  if (Colon(t, i + used)) return 0;
  // The half of the day is spoken before the hour, so it has to be found before anything is
  // written. 3:05 PM uses four tokens and gives 下午三點五分.
  const Token* ampm = i + used < t.n && IsAmPm(t.tok[i + used]) ? &t.tok[i + used] : nullptr;
  if (ampm) {
    out->t.Add(ampm->t.s[0] == 'A' || ampm->t.s[0] == 'a' ? u"上午|" : u"下午|");
    ++used;
  }
  NumberWords(t.tok[i].t, &out->t);
  out->t.Add(u"點|");
  NumberWords(t.tok[i + 2].t, &out->t);
  out->t.Add(u"分");
  if (seconds) {
    out->t.Add('|');
    NumberWords(t.tok[i + 4].t, &out->t);
    out->t.Add(u"秒");
  }
  return used;
}

// Money unit of a symbol token, or null.
const char16_t* SymbolUnit(const Token& t) {
  if (IsChar(t, '$')) return u"元";
  if (IsChar(t, 0x20AC)) return u"歐元";
  if (IsChar(t, 0xA3)) return u"英鎊";
  if (IsChar(t, 0xA5)) return u"日圓";
  return nullptr;
}

bool MoneyWordAt(const Tokens& t, int32_t i) { return i < t.n && (t.tok[i].attr & kAttrMoney); }
bool WordBeforeMoney(const Tokens& t, int32_t i) {
  // The limits keep the word, a space and the money word within 31 characters, which fits the 64
  // of the unit buffers in MoneyRule.
  return i + 1 < t.n && (t.tok[i].attr & kAttrWord) && t.tok[i].t.n <= 20 && MoneyWordAt(t, i + 1) &&
         t.tok[i].t.n + t.tok[i + 1].t.n <= 30;
}
bool IsNumberTok(const Tokens& t, int32_t i) { return i < t.n && (t.tok[i].attr & kAttrPlainNumber); }

// The number followed by its unit; before 年 a number of four or more digits
// is read digit by digit.
template <int32_t N>
void Amount(const Token& number, const BsrWchar* unit, int32_t unit_len, Text<N>* out) {
  bool year = unit_len == 1 && unit[0] == u'年';
  int32_t digits = 0;
  for (int32_t i = 0; i < number.t.n; ++i) digits += IsDigit(number.t.s[i]);
  // 2024 before 年 is spelled 二零二四, while 12 before 年 is read as the amount 十二.
  if (year && digits >= 4) {
    DigitByDigit(number.t.s, number.t.n, out);
  } else {
    NumberWords(number.t, out);
  }
  out->Add(unit, unit_len);
}

int32_t MoneyRule(const Tokens& t, int32_t i, Spoken* out) {
  const char16_t* symbol = SymbolUnit(t.tok[i]);
  // After a dollar sign a money word behind the number replaces the general 元: $5 美元 is 五美元 in
  // three tokens, and a bare $5 is 五元 in two. The longer forms have to come before the two-token
  // form below, or the money word would be left over and spoken a second time.
  if (IsChar(t.tok[i], '$') && IsNumberTok(t, i + 1)) {
    if (MoneyWordAt(t, i + 2)) {
      Amount(t.tok[i + 1], t.tok[i + 2].t.s, t.tok[i + 2].t.n, &out->t);
      return 3;
    }
    if (WordBeforeMoney(t, i + 2)) {
      Text<64> unit;
      unit.Add(t.tok[i + 2].t.s, t.tok[i + 2].t.n);
      unit.Add(' ');
      unit.Add(t.tok[i + 3].t.s, t.tok[i + 3].t.n);
      Amount(t.tok[i + 1], unit.s, unit.n, &out->t);
      return 4;
    }
  }
  if (symbol && IsNumberTok(t, i + 1)) {
    // The cast reads char16_t units as BsrWchar, so the two types must keep the same width.
    const BsrWchar* u = reinterpret_cast<const BsrWchar*>(symbol);
    Amount(t.tok[i + 1], u, bsr_wcslen(u), &out->t);
    return 2;
  }
  if (!IsNumberTok(t, i)) return 0;
  // Of the currency symbols, only the euro sign is accepted behind the number.
  if (i + 1 < t.n && IsChar(t.tok[i + 1], 0x20AC)) {
    Amount(t.tok[i], reinterpret_cast<const BsrWchar*>(u"歐元"), 2, &out->t);
    return 2;
  }
  if (MoneyWordAt(t, i + 1)) {
    Amount(t.tok[i], t.tok[i + 1].t.s, t.tok[i + 1].t.n, &out->t);
    return 2;
  }
  if (WordBeforeMoney(t, i + 1)) {
    Text<64> unit;
    unit.Add(t.tok[i + 1].t.s, t.tok[i + 1].t.n);
    unit.Add(' ');
    unit.Add(t.tok[i + 2].t.s, t.tok[i + 2].t.n);
    Amount(t.tok[i], unit.s, unit.n, &out->t);
    return 3;
  }
  return 0;
}

// Punctuation reading; false when the mark says nothing ("-", "_").
bool PunctuationReading(const Token& tok, Spoken* out) {
  BsrWchar c = tok.t.s[0];
  if (c == '-' || c == '_') return false;
  // Marks outside this set, ! and ; among them, are reduced to a comma. The reading is one
  // character long, which the folding in NormalizeText relies on.
  BsrWchar r = (c == ' ' || c == '(' || c == ')' || c == '.' || c == '?' || c == '|') ? c : ',';
  out->t.Add(r);
  out->kind = PunctuationKind(r);
  return true;
}

// A digit string or a number read on its own; false for other tokens.
bool NumberReading(const Token& a, Spoken* out) {
  // Tested first because an unsigned 25 has both bits: on its own it is spelled 二五. -25 and 3.5
  // lack kAttrDigits and are read as values, 負二十五 and 三點五.
  if (a.attr & kAttrDigits) {
    DigitStringWords(a.t, &out->t);
    return true;
  }
  if (a.attr & kAttrPlainNumber) {
    NumberWords(a.t, &out->t);
    return true;
  }
  return false;
}

// Rewrites the tokens at i; returns the tokens claimed (at least 1) and
// whether out holds something to store.
int32_t Rewrite(const Tokens& t, int32_t i, int32_t type, Spoken* out, bool* spoken) {
  const Token& a = t.tok[i];
  out->t = Text<kSpokenChars>();
  out->kind = kKindNumber;
  *spoken = true;
  int32_t k = 0;
  // A type with its own case tries that reading alone. A token it does not claim goes on to the
  // end of the function, where a mark gets its reading and anything else goes out as it is
  // written, as a word.
  switch (type) {
    case kTextDigits:
      if (a.attr & kAttrDigits) {
        DigitStringWords(a.t, &out->t);
        return 1;
      }
      break;
    case kTextClock:
      if ((k = ClockRule(t, i, out)) > 0) return k;
      break;
    case kTextDate:
      if ((k = DateRule(t, i, out)) > 0) return k;
      break;
    case kTextNumber:
      if (NumberReading(a, out)) return 1;
      break;
    case kTextDigitByDigit:
      if (a.attr & (kAttrDigits | kAttrPlainNumber | kAttrNumber)) {
        DigitByDigit(a.t.s, a.t.n, &out->t);
        return 1;
      }
      break;
    case kTextDigitAlternative:
      if (a.attr & (kAttrDigits | kAttrPlainNumber | kAttrNumber)) {
        DigitByDigit(a.t.s, a.t.n, &out->t, kDigitWordsAlt);
        return 1;
      }
      break;
    default:
      // The order settles overlaps. The date rule goes first, so 3/4 is 三月四日, while in 3/40 the 40
      // is no day and the ratio 四十分之三 results. Percent, money and measure readings come before
      // NumberReading, so 25 with a 公斤 token is 二十五公斤 and not 二五.
      if ((k = DateRule(t, i, out)) > 0) return k;
      if ((k = ClockRule(t, i, out)) > 0) return k;
      if ((a.attr & kAttrInteger) && Slash(t, i + 1) && i + 2 < t.n &&
          (t.tok[i + 2].attr & (kAttrInteger | kAttrNumber)) == (kAttrInteger | kAttrNumber) && !Slash(t, i - 1) &&
          !Slash(t, i + 3)) {
        // A negative ratio is spoken with its sign first: 負 b 分之 a.
        bool negative = a.t.n > 0 && a.t.s[0] == '-';
        if (negative) out->t.Add(u"負");
        NumberWords(t.tok[i + 2].t, &out->t);
        out->t.Add(u"分之");
        Text<kTokenChars> magnitude;
        // The sign has been spoken already, so it is left out here; otherwise NumberWords would
        // add a second 負 behind 分之.
        magnitude.Add(a.t.s + (negative ? 1 : 0), a.t.n - (negative ? 1 : 0));
        NumberWords(magnitude, &out->t);
        return 3;
      }
      if ((a.attr & kAttrPlainNumber) && i + 1 < t.n && IsChar(t.tok[i + 1], '%')) {
        out->t.Add(u"百分之");
        NumberWords(a.t, &out->t);
        return 2;
      }
      if ((k = MoneyRule(t, i, out)) > 0) return k;
      if ((a.attr & kAttrPlainNumber) && i + 1 < t.n && (t.tok[i + 1].attr & kAttrMeasure)) {
        Amount(a, t.tok[i + 1].t.s, t.tok[i + 1].t.n, &out->t);
        return 2;
      }
      if (NumberReading(a, out)) return 1;
      break;
  }
  out->t = Text<kSpokenChars>();
  if (IsPunct(a)) {
    *spoken = PunctuationReading(a, out);
    return 1;
  }
  out->kind = kKindWord;
  out->t.Add(a.t.s, a.t.n);
  return 1;
}

bool IsBreakChar(BsrWchar c) {
  return c == ',' || c == '.' || c == '?' || c == ' ' || c == '(' || c == ')' || c == '|';
}

}  // namespace

bool IsCjk(BsrWchar c) {
  // Kana, the CJK punctuation block and surrogate units lie outside these ranges, so Tokenize does
  // not hand them to the segmenter.
  return (c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FAF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

BsrWchar FoldFullWidth(BsrWchar c) {
  for (int32_t i = 0; kFullWidth[i]; ++i) {
    if (kFullWidth[i] == c) return static_cast<BsrWchar>(kFolded[i]);
  }
  return c;
}

// No entry of the table folds to itself, so a changed character proves a hit.
bool IsFullWidthSymbol(BsrWchar c) { return FoldFullWidth(c) != c; }

bool IsBreakKind(int32_t kind) {
  return kind == 5 || kind == kKindComma || kind == kKindParenthesis || kind == kKindPause ||
         kind == kKindPeriod || kind == kKindQuestion;
}

int32_t NormalizeText(const WordLexicon& lex, Stack* stack, const BsrWchar* text, int32_t type, NormText* out) {
  out->count = 0;
  if (!text) return 0;
  int32_t n = bsr_wcslen(text);
  // Each unit folds to one unit and some are left out, so n + 1 units are enough.
  BsrWchar* folded = static_cast<BsrWchar*>(std::malloc((n + 1) * sizeof(BsrWchar)));
  Tokens* tokens = new (std::nothrow) Tokens;
  if (!folded || !tokens) {
    std::free(folded);
    delete tokens;
    return kNormStackFull;
  }
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    BsrWchar c = FoldFullWidth(text[i]);
    // Tabs and line breaks are removed before tokenizing, so only a space can become a pause, and
    // a Chinese word broken over two lines is whole again.
    if (c != '\t' && c != '\n' && c != '\r') folded[m++] = c;
  }
  folded[m] = 0;
  Tokenize(lex, folded, m, tokens);
  // The tokens hold copies of their text, so the buffer can go before the merging.
  std::free(folded);
  Merge(tokens);

  int32_t result = 0;
  for (int32_t i = 0; i < tokens->n && out->count < kMaxTokens;) {
    Spoken spoken;
    bool has = false;
    i += Rewrite(*tokens, i, type, &spoken, &has);
    // A silent mark is skipped before the folding below, so a comma and a period with a hyphen
    // between them still count as neighbours.
    if (!has) continue;
    // A generated text loses a trailing break character and its internal
    // word boundaries; a mark stays as it is.
    bool mark = IsBreakKind(spoken.kind);
    while (!mark && spoken.t.n > 0 && IsBreakChar(spoken.t.s[spoken.t.n - 1])) spoken.t.s[--spoken.t.n] = 0;
    Text<kSpokenChars> clean;
    for (int32_t c = 0; c < spoken.t.n; ++c) {
      if (mark || spoken.t.s[c] != '|') clean.Add(spoken.t.s[c]);
    }
    if (clean.n == 0) continue;
    if (IsBreakKind(spoken.kind) && out->count > 0 && IsBreakKind(out->kind[out->count - 1])) {
      // One mark is kept from a run, the strongest: a sentence end beats a comma or parenthesis,
      // and these beat a pause. On a tie the earlier one stays, so a question mark followed by a
      // period remains a question. A mark is one character long, so its length need not change.
      int32_t& stored = out->kind[out->count - 1];
      bool replace = false;
      if (IsSentenceEnd(stored)) {
        replace = false;
      } else if (IsBreath(stored)) {
        replace = IsSentenceEnd(spoken.kind);
      } else {
        replace = IsSentenceEnd(spoken.kind) || IsBreath(spoken.kind);
      }
      if (replace) {
        stored = spoken.kind;
        out->text[out->count - 1][0] = clean.s[0];
      }
      continue;
    }
    // The text is put in memory from the caller's stack and is not released here, so the pointers
    // in out depend on that stack.
    BsrWchar* copy = static_cast<BsrWchar*>(push_stack(stack, sizeof(BsrWchar), clean.n + 1));
    if (!copy) {
      result = kNormStackFull;
      break;
    }
    std::memcpy(copy, clean.s, (clean.n + 1) * sizeof(BsrWchar));
    int32_t kind = spoken.kind > 21 ? kKindWord : spoken.kind;
    out->text[out->count] = copy;
    out->length[out->count] = clean.n;
    out->kind[out->count] = kind;
    out->brk[out->count] = 0;
    ++out->count;
  }
  delete tokens;
  // kNormStackFull has to be negative, because this test and the returned count rely on the sign
  // to tell failure from a number of items.
  if (result < 0) {
    out->count = 0;
    return result;
  }
  // Nothing but marks: nothing to speak.
  bool words = false;
  for (int32_t i = 0; i < out->count; ++i) words = words || !IsBreakKind(out->kind[i]);
  if (!words) out->count = 0;
  return out->count;
}

int32_t PhraseBreaks(NormText* text) {
  int32_t n = text->count;
  auto level = [&](int32_t kind) {
    if (IsSentenceEnd(kind)) return 4;
    if (kind == kKindPause) return 2;
    if (IsBreakKind(kind)) return 3;
    return 0;
  };
  for (int32_t i = 0; i < n; ++i) {
    // A word has level 0 itself, so its break is the level of the mark behind it: 4 for a sentence
    // end, 3 for a comma or parenthesis, 2 for a pause. Items that are marks get a value too, but
    // they are removed below.
    int32_t a = level(text->kind[i]);
    int32_t b = i + 1 < n ? level(text->kind[i + 1]) : 0;
    int32_t brk = 0;
    if (a == 4 || b == 4) {
      brk = 4;
    } else if (a == 2 || b == 2) {
      brk = 2;
    } else if (a == 3 || b == 3) {
      brk = 3;
    }
    // The last item gets at least the level of a pause, even if the text ends without a mark.
    if (i == n - 1 && brk < 2) brk = 2;
    text->brk[i] = brk;
  }
  int32_t out = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The arrays are closed up in place, which works because out never passes i. The marks are
    // gone afterwards, so a second run on the same text would find none and lose the breaks.
    if (IsBreakKind(text->kind[i])) continue;
    text->text[out] = text->text[i];
    text->length[out] = text->length[i];
    text->kind[out] = text->kind[i];
    text->brk[out] = text->brk[i];
    ++out;
  }
  text->count = out;
  int32_t phrases = 0;
  // Only levels 3 and 4 close a phrase. 你好 and 再見 with a comma between them and no final period
  // have the breaks 3 and 2: one phrase is counted here and one is added below.
  for (int32_t i = 0; i < out; ++i) phrases += text->brk[i] > 2;
  // Words after the last strong break still form a phrase of their own.
  if (out > 0 && text->brk[out - 1] <= 2) ++phrases;
  return phrases;
}

// ---------------------------------------------------------------- token parsers

namespace {

constexpr int32_t kAddressItemsLimit = 60;   // characters, inclusive
constexpr int32_t kAddressListLimit = 250;   // characters, exclusive

void SetToken(ParseToken* token, const BsrWchar* text, int32_t length, uint32_t attr) {
  // Text beyond the capacity is cut; the array needs one more unit for the terminator.
  token->length = std::min(length, kParseTokenChars);
  std::memcpy(token->text, text, static_cast<size_t>(token->length) * sizeof(BsrWchar));
  token->text[token->length] = 0;
  token->attr = attr;
}

Token AsToken(const ParseToken& p) {
  Token t;
  t.t.Add(p.text, p.length);
  t.attr = p.attr;
  return t;
}

bool Is(const ParseToken& t, const char16_t* text) {
  int32_t i = 0;
  for (; text[i] != 0; ++i) {
    if (i >= t.length || t.text[i] != text[i]) return false;
  }
  return i == t.length;
}
bool IsMark(const ParseToken* tokens, int32_t count, int32_t i, char16_t c) {
  return tokens != nullptr && i >= 0 && i < count && tokens[i].length == 1 && tokens[i].text[0] == c;
}

// A growing result: Append refuses (false, nothing added) past `limit`.
struct Builder {
  ParseResult* r;
  bool Append(const BsrWchar* text, int32_t length, int32_t limit) {
    if (r->length + length > limit || r->length + length > kParseTextChars) return false;
    std::memcpy(r->text + r->length, text, static_cast<size_t>(length) * sizeof(BsrWchar));
    r->length += length;
    r->text[r->length] = 0;
    return true;
  }
  bool Append(const char16_t* text, int32_t limit) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return Append(reinterpret_cast<const BsrWchar*>(text), n, limit);
  }
};

void Clear(ParseResult* r) {
  r->used = 0;
  r->length = 0;
  r->text[0] = 0;
}

// Ends a parse: `used` tokens, or none (an empty result).
int32_t Claim(ParseResult* r, int32_t used) {
  // A parser may have written part of its text before it gives up, so a result of 0 also empties
  // it.
  if (used <= 0) Clear(r);
  r->used = std::max(0, used);
  return r->used;
}

// A digit string of `min_len` to `max_len` digits whose value lies in lo..hi.
bool DigitToken(const ParseToken* tokens, int32_t count, int32_t i, int32_t min_len, int32_t max_len, int32_t lo,
                int32_t hi) {
  // The counterpart of DigitField for the parsers, with a lower length limit. It refuses null
  // tokens and an index out of range, so ParseDate can ask for at + 4 without looking at count.
  if (tokens == nullptr || i < 0 || i >= count || !(tokens[i].attr & kAttrDigits)) return false;
  if (tokens[i].length < min_len || tokens[i].length > max_len) return false;
  const int32_t v = FieldValue(AsToken(tokens[i]).t);
  return v >= lo && v <= hi;
}

template <int32_t N>
int32_t SpokenResult(const Text<N>& spoken, int32_t used, ParseResult* r) {
  Clear(r);
  Builder b{r};
  // Internal word boundaries are not part of the text.
  for (int32_t c = 0; c < spoken.n; ++c) {
    // A text that does not fit gives no match instead of a shortened one.
    if (spoken.s[c] != '|' && !b.Append(spoken.s + c, 1, kParseTextChars)) return Claim(r, 0);
  }
  return Claim(r, used);
}

// Elements read by `element`, each after a one-character token that `joint`
// accepts (kept in the text), while the text stays within `limit`
// characters; the first element must fit too.
template <typename Joint>
int32_t JoinedRun(const ParseToken* tokens, int32_t count, int32_t at, int32_t limit,
                  int32_t (*element)(const ParseToken*, int32_t, int32_t, ParseResult*), Joint joint,
                  ParseResult* r) {
  if (r == nullptr) return 0;
  Clear(r);
  Builder b{r};
  ParseResult part;
  int32_t used = 0;
  for (int32_t i = at;;) {
    const int32_t k = element(tokens, count, i, &part);
    if (k == 0) break;
    // The joint may already be in the text when the part behind it is refused, so the length from
    // before both is kept and put back.
    const int32_t length = r->length;
    if ((used > 0 && !b.Append(tokens[i - 1].text, 1, limit)) || !b.Append(part.text, part.length, limit)) {
      r->length = length;
      r->text[length] = 0;
      break;
    }
    // Counted only once the element is in the text, so a joint with nothing behind it stays
    // unclaimed: a-b- uses three tokens. Runs can nest, with ParseAddressItems as the element of
    // ParseAddressList: a-b.c is read as a-b, the dot and c, five tokens.
    used = i + k - at;
    if (i + k >= count || tokens[i + k].length != 1 || !joint(tokens[i + k].text[0])) break;
    i += k + 1;
  }
  return Claim(r, used);
}

}  // namespace

int32_t TokenizeEuropeanNumber(const BsrWchar* s, int32_t n, int32_t p, ParseToken* token) {
  if (s == nullptr || token == nullptr || p < 0 || p >= n) return 0;
  const BsrWchar before = p > 0 ? s[p - 1] : 0;
  int32_t i = p;
  bool negative = false;
  if (s[i] == '-' && i + 1 < n && IsDigit(s[i + 1]) && !IsDigit(before) && !IsLetter(before)) {
    negative = true;
    ++i;
  }
  if (i >= n || !IsDigit(s[i])) return 0;
  Text<kTokenChars> digits;
  bool separators = false;
  // The two marks are swapped compared with ScanNumber: 1.234,5 is stored as 1234.5, and 3.5 ends
  // after the 3, because its dot is not followed by three digits.
  i = ScanDigits(s, n, i, '.', ',', &digits, &separators);
  Text<kTokenChars> text;
  if (negative) text.Add('-');
  text.Add(digits.s, digits.n);
  uint32_t attr = NumberAttribute(digits, separators);
  if (negative) attr &= ~(kAttrDigits | kAttrNumber);
  SetToken(token, text.s, text.n, attr);
  return i - p;
}

int32_t TokenizeManualChinese(const BsrWchar* s, int32_t n, int32_t p, ParseToken* token) {
  if (s == nullptr || token == nullptr || p < 0) return 0;
  int32_t q = p;
  while (q < n && q - p < kMaxSegmentRun && IsCjk(s[q])) ++q;
  if (q == p) return 0;
  // The whole run becomes one token; the lexicon is not asked for word boundaries.
  SetToken(token, s + p, q - p, kAttrChinese | kAttrWord);
  return q - p;
}

int32_t TokenizeGeneral(const BsrWchar* s, ParseToken* tokens, int32_t capacity) {
  if (s == nullptr || tokens == nullptr) return 0;
  const int32_t n = bsr_wcslen(s);
  int32_t count = 0;
  for (int32_t p = 0; p < n && count < capacity;) {
    ParseToken* t = tokens + count;
    // Numbers go first so that the minus of -5 stays with its digits, and each later attempt runs
    // only if the ones before took nothing. A letter run is limited to the token capacity, so a
    // longer one goes on in the next token and loses no letters.
    int32_t used = TokenizeEuropeanNumber(s, n, p, t);
    if (used == 0) used = TokenizeManualChinese(s, n, p, t);
    if (used == 0 && IsLetter(s[p])) {
      int32_t q = p;
      while (q < n && q - p < kParseTokenChars && IsLetter(s[q])) ++q;
      SetToken(t, s + p, q - p, kAttrAddressPart);
      used = q - p;
    }
    if (used == 0 && IsPunctuation(s[p])) {
      SetToken(t, s + p, 1, kAttrPunct);
      used = 1;
    }
    if (used > 0) {
      ++count;
      p += used;
    } else {
      ++p;  // blanks and characters of no class
    }
  }
  return count;
}

int32_t ParseAddressItem(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* r) {
  if (r == nullptr) return 0;
  Clear(r);
  if (tokens == nullptr || at < 0 || at >= count) return 0;
  Builder b{r};
  if (at + 1 < count) {
    const uint32_t x = tokens[at].attr, y = tokens[at + 1].attr;
    // Letters beside digits are set apart by a space: mp3 was cut into mp and 3 and comes out as
    // mp 3, two tokens used. Any other token passes on its own.
    if (((x & kAttrAddressPart) && (y & kAttrDigits)) || ((x & kAttrDigits) && (y & kAttrAddressPart))) {
      b.Append(tokens[at].text, tokens[at].length, kParseTextChars);
      b.Append(u" ", kParseTextChars);
      b.Append(tokens[at + 1].text, tokens[at + 1].length, kParseTextChars);
      return Claim(r, 2);
    }
  }
  b.Append(tokens[at].text, tokens[at].length, kParseTextChars);
  return Claim(r, 1);
}

int32_t ParseAddressItems(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* r) {
  return JoinedRun(tokens, count, at, kAddressItemsLimit, ParseAddressItem, [](BsrWchar c) { return c == '-'; }, r);
}

int32_t ParseAddressList(const ParseToken* tokens, int32_t count, int32_t at, const char16_t* separators,
                         ParseResult* r) {
  auto separator = [separators](BsrWchar c) {
    for (const char16_t* p = separators; p != nullptr && *p != 0; ++p) {
      if (*p == c) return true;
    }
    return false;
  };
  // The list limit is exclusive and the one of JoinedRun inclusive, hence the minus one: 249
  // characters pass and 250 do not.
  return JoinedRun(tokens, count, at, kAddressListLimit - 1, ParseAddressItems, separator, r);
}

int32_t ParseWebAddress(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* r) {
  if (r == nullptr) return 0;
  Clear(r);
  if (tokens == nullptr || at < 0 || at >= count) return 0;
  const ParseToken& scheme = tokens[at];
  if (!Is(scheme, u"http") && !Is(scheme, u"https") && !Is(scheme, u"ftp")) return 0;
  if (!IsMark(tokens, count, at + 1, ':') || !IsMark(tokens, count, at + 2, '/') || !IsMark(tokens, count, at + 3, '/')) {
    return 0;
  }
  ParseResult list;
  // With the slash among the separators, the same list takes in the host and the path. The four
  // tokens before it are added to the count at the end.
  const int32_t k = ParseAddressList(tokens, count, at + 4, u"./", &list);
  if (k == 0) return 0;
  Builder b{r};
  b.Append(scheme.text, scheme.length, kParseTextChars);
  b.Append(u"://", kParseTextChars);
  if (!b.Append(list.text, list.length, kParseTextChars)) return Claim(r, 0);
  return Claim(r, 4 + k);
}

int32_t ParseHomePage(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* r) {
  if (r == nullptr) return 0;
  Clear(r);
  if (tokens == nullptr || at < 0 || at >= count || !Is(tokens[at], u"http")) return 0;
  return ParseWebAddress(tokens, count, at, r);
}

int32_t ParseEmailAddress(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* r) {
  if (r == nullptr) return 0;
  Clear(r);
  // Reading starts at the @ itself, and the name in front of it is not looked at. @a.b claims four
  // tokens.
  if (!IsMark(tokens, count, at, '@') || tokens == nullptr) return 0;
  ParseResult list;
  const int32_t k = ParseAddressList(tokens, count, at + 1, u".", &list);
  if (k == 0) return 0;
  Builder b{r};
  b.Append(u"@", kParseTextChars);
  b.Append(list.text, list.length, kParseTextChars);
  return Claim(r, 1 + k);
}

int32_t ParseClockTime(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* r) {
  if (r == nullptr) return 0;
  Clear(r);
  // 14h30 is cut into 14, h and 30 and gives 十四點三十分. The h has to be a token of its own, so 14hr30
  // does not match.
  if (!DigitToken(tokens, count, at, 1, 2, 0, 24) || at + 2 >= count || !Is(tokens[at + 1], u"h") ||
      !DigitToken(tokens, count, at + 2, 1, 2, 0, 60)) {
    return 0;
  }
  Text<kSpokenChars> spoken;
  NumberWords(AsToken(tokens[at]).t, &spoken);
  spoken.Add(u"點");
  NumberWords(AsToken(tokens[at + 2]).t, &spoken);
  spoken.Add(u"分");
  return SpokenResult(spoken, 3, r);
}

int32_t ParseDate(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* r) {
  if (r == nullptr) return 0;
  Clear(r);
  // The day comes first here, unlike in DateRule: 5/6/2024 is 二零二四年六月五日. The spoken order is still
  // year, month, day, so the fields are passed on from last to first.
  if (!DigitToken(tokens, count, at, 1, 2, 1, 31) || !IsMark(tokens, count, at + 1, '/') ||
      !DigitToken(tokens, count, at + 2, 1, 2, 1, 12) || !IsMark(tokens, count, at + 3, '/') ||
      !DigitToken(tokens, count, at + 4, 2, 4, 0, 9999)) {
    return 0;
  }
  Text<kSpokenChars> spoken;
  Year(AsToken(tokens[at + 4]), &spoken);
  MonthDay(AsToken(tokens[at + 2]), AsToken(tokens[at]), &spoken);
  return SpokenResult(spoken, 5, r);
}

int32_t ParseCompoundWord(const ParseToken* tokens, int32_t count, int32_t at, ParseResult* r) {
  if (r == nullptr) return 0;
  Clear(r);
  auto word = [&](int32_t i) {
    return tokens != nullptr && i >= 0 && i < count && (tokens[i].attr & (kAttrWord | kAttrAddressPart)) != 0;
  };
  if (!word(at) || !word(at + 2) || !(IsMark(tokens, count, at + 1, '-') || IsMark(tokens, count, at + 1, '_'))) {
    return 0;
  }
  Builder b{r};
  // The hyphen or underscore stays in the text, as the middle one of the three tokens.
  for (int32_t i = at; i < at + 3; ++i) b.Append(tokens[i].text, tokens[i].length, kParseTextChars);
  return Claim(r, 3);
}

}  // namespace saytone

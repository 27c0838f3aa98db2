// String, compare, search, tokenising and number members of the bsr_ helpers.
// The 8-bit and wide members share one template each; characters are read
// through Unit() so bytes compare as 0..255.
#include "speech/bsr/bsr_string.h"

#include <cstdlib>

namespace {

inline uint32_t Unit(char c) { return static_cast<unsigned char>(c); }
inline uint32_t Unit(BsrWchar c) { return c; }

template <typename C>
int32_t Length(const C* s) {
  // Null counts as an empty string, which Trim, Rep and unstrtok rely on when they take a length
  // before anything else.
  if (s == nullptr) return 0;
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Only ASCII letters change case: 'A' (65) becomes 'a' (97), while a value such as 0xC4 passes
// through unchanged.
inline uint32_t Fold(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline uint32_t Raise(uint32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// The sign gives the order and the magnitude is the index plus one, so a mismatch at index 0
// differs from the 0 for equality. "abc" against "abd" differs at index 2 and gives -3.
inline int32_t PositionCode(uint32_t a, uint32_t b, int32_t i) { return a < b ? -(i + 1) : i + 1; }

// Position code over at most `limit` characters (negative: no limit).
template <typename C>
int32_t Compare(const C* a, const C* b, int32_t limit, bool fold) {
  // The same pointer, two nulls included, compares equal; otherwise null sorts before a real
  // string, with the same code as a mismatch at the first character.
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (int32_t i = 0; limit < 0 || i < limit; ++i) {
    uint32_t x = Unit(a[i]);
    uint32_t y = Unit(b[i]);
    if (fold) {
      x = Fold(x);
      y = Fold(y);
    }
    if (x != y) return PositionCode(x, y, i);
    // Both characters are equal here, so one zero means both strings ended. A shorter string has
    // already differed at its terminator: "ab" against "abc" gives -3.
    if (x == 0) return 0;
  }
  return 0;
}

template <typename C>
C* Copy(C* d, const C* s) {
  if (d == nullptr || d == s) return d;
  // Set before the null test so that a null source leaves an empty string. The destination's size
  // isn't known here; the caller must provide room for s and its terminator.
  d[0] = 0;
  if (s == nullptr) return d;
  int32_t i = 0;
  do {
    d[i] = s[i];
  } while (s[i++] != 0);
  return d;
}

template <typename C>
C* CopyN(C* d, const C* s, int32_t n) {
  if (d == nullptr || d == s) return d;
  d[0] = 0;
  if (s == nullptr) return d;
  // Copying ends after the terminator, without the zero padding of strncpy. If s has n or more
  // characters, no terminator is written and the caller has to add one. For n below 1 only d[0] is
  // cleared.
  for (int32_t i = 0; i < n; ++i) {
    d[i] = s[i];
    if (s[i] == 0) break;
  }
  return d;
}

template <typename C>
C* Cat(C* d, const C* s) {
  // Appending a string to itself is refused: the first character copied would overwrite the
  // terminator that has to end the copy.
  if (d == nullptr || s == nullptr || d == s) return d;
  Copy(d + Length(d), s);
  return d;
}

template <typename C>
C* Dup(const C* s, int32_t n) {
  if (s == nullptr || n < 0) return nullptr;
  const int32_t length = Length(s);
  // Limiting n to the real length lets bsr_strdup pass INT32_MAX without asking for that much
  // memory. The length scan needs s to be terminated even when n is small. The copy comes from
  // malloc and belongs to the caller.
  if (length < n) n = length;
  C* copy = static_cast<C*>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(C)));
  if (copy == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) copy[i] = s[i];
  copy[n] = 0;
  return copy;
}

template <typename C>
C* Chr(const C* s, int c) {
  if (s == nullptr) return nullptr;
  // The mask lets a negative value from a signed char match: -23 becomes 0xE9. Searching for 0
  // gives nullptr, because the loop ends before the terminator is compared.
  const uint32_t wanted = static_cast<uint32_t>(c) & (sizeof(C) == 1 ? 0xFFu : 0xFFFFu);
  for (; *s != 0; ++s) {
    if (Unit(*s) == wanted) return const_cast<C*>(s);
  }
  return nullptr;
}

template <typename C>
C* Str(const C* hay, const C* needle, bool fold) {
  // An empty haystack gives nullptr even for an empty needle; an empty needle otherwise matches at
  // the start.
  if (hay == nullptr || needle == nullptr || hay[0] == 0) return nullptr;
  if (needle[0] == 0) return const_cast<C*>(hay);
  for (const C* h = hay; *h != 0; ++h) {
    int32_t i = 0;
    while (needle[i] != 0 && h[i] != 0 &&
           (fold ? Fold(Unit(h[i])) == Fold(Unit(needle[i])) : h[i] == needle[i])) {
      ++i;
    }
    if (needle[i] == 0) return const_cast<C*>(h);
    // The haystack ran out during a partial match, so each later start has even fewer characters
    // left and can't match either.
    if (h[i] == 0) return nullptr;
  }
  return nullptr;
}

template <typename C>
C* FoldInPlace(C* s, bool upper) {
  if (s == nullptr) return s;
  for (C* p = s; *p != 0; ++p) *p = static_cast<C>(upper ? Raise(Unit(*p)) : Fold(Unit(*p)));
  return s;
}

template <typename C>
bool InSet(C c, const C* set) {
  // The terminator is never found in the set, so callers scanning for a non-member must test for
  // the end of the text themselves.
  for (const C* p = set; *p != 0; ++p) {
    if (*p == c) return true;
  }
  return false;
}

template <typename C>
C* Tok(C* s, int32_t* position, const C* delimiters) {
  // The scan state lives in *position, which starts at 0, so several strings can be split in turn.
  // Runs of delimiters count as one: "a,,b" gives "a" with position 2, then "b" with position 4.
  if (s == nullptr || position == nullptr || delimiters == nullptr || *position < 0) return nullptr;
  int32_t i = *position;
  while (s[i] != 0 && InSet(s[i], delimiters)) ++i;
  *position = i;
  if (s[i] == 0) return nullptr;
  C* token = s + i;
  while (s[i] != 0 && !InSet(s[i], delimiters)) ++i;
  // A delimiter is overwritten and stepped over, but at the end of the text the position stays on
  // the terminator, so the next call returns nullptr instead of reading past it.
  if (s[i] != 0) {
    s[i] = 0;
    *position = i + 1;
  } else {
    *position = i;
  }
  return token;
}

template <typename C>
int32_t Split(C* s, const C* delimiters, C** tokens) {
  // The array has no bound here: a text of n characters can give (n + 1) / 2 tokens. The tokens
  // point into s, which is modified and must outlive them.
  if (tokens == nullptr) return 0;
  int32_t position = 0;
  int32_t count = 0;
  while (C* token = Tok(s, &position, delimiters)) tokens[count++] = token;
  return count;
}

template <typename C>
int32_t Trim(C* s, const C* set) {
  if (s == nullptr) return 0;
  const int32_t length = Length(s);
  if (set == nullptr) return length;
  int32_t first = 0;
  while (first < length && InSet(s[first], set)) ++first;
  if (first == length) {
    s[0] = 0;
    return 0;
  }
  // s[first] is known to be outside the set, so stopping at first keeps at least one character.
  int32_t last = length - 1;
  while (last > first && InSet(s[last], set)) --last;
  s[last + 1] = 0;
  const int32_t kept = last + 1 - first;
  // Moves the text and its terminator to the front; going upwards is right because the target lies
  // below the source. For "  ab " trimmed of spaces, first is 2, last is 3 and kept is 2.
  for (int32_t i = 0; i <= kept; ++i) s[i] = s[first + i];
  return kept;
}

template <typename C>
bool StartsWith(const C* s, const C* pattern, int32_t pattern_length) {
  for (int32_t i = 0; i < pattern_length; ++i) {
    if (s[i] != pattern[i]) return false;
  }
  return true;
}

template <typename C>
int32_t Rep(const C* s, const C* pattern, const C* replacement, C* out) {
  const int32_t length = Length(s);
  const int32_t pattern_length = Length(pattern);
  // These cases return before out is touched, so its old contents remain.
  if (length == 0 || pattern_length == 0 || replacement == nullptr) return 0;
  const int32_t replacement_length = Length(replacement);
  int32_t occurrences = 0;
  int32_t written = 0;
  for (int32_t i = 0; i < length;) {
    // The length test comes first because StartsWith reads pattern_length characters without
    // looking for a terminator. Matches don't overlap: replacing "aa" in "aaa" uses the first two
    // and copies the third.
    if (i + pattern_length <= length && StartsWith(s + i, pattern, pattern_length)) {
      ++occurrences;
      if (out != nullptr) {
        for (int32_t k = 0; k < replacement_length; ++k) out[written + k] = replacement[k];
      }
      written += replacement_length;
      i += pattern_length;
    } else {
      if (out != nullptr) out[written] = s[i];
      ++written;
      ++i;
    }
  }
  // Without a match the result is an empty string and 0, not a copy of s. The characters were
  // already written by then, so out needs room for all of s even in this case.
  if (occurrences == 0) {
    if (out != nullptr) out[0] = 0;
    return 0;
  }
  if (out != nullptr) out[written] = 0;
  // A call with a null out only measures, and the buffer then needs one character more than the
  // result. Replacing "X" by "12" in "aXbX" gives "a12b12" and 6.
  return written;
}

template <typename C>
C* ToText(int32_t value, C* out, int radix) {
  if (out == nullptr) return out;
  out[0] = 0;
  // Radix 1 would never end and above 36 there are no digit letters.
  if (radix < 2 || radix > 36) return out;
  // The magnitude is taken unsigned so INT_MIN has one.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int32_t n = 0;
  // Testing at the end makes 0 come out as "0". Radix 2 needs the most room: 32 digits, a sign and
  // the terminator, 34 characters.
  do {
    const uint32_t digit = magnitude % static_cast<uint32_t>(radix);
    out[n++] = static_cast<C>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude != 0);
  if (value < 0) out[n++] = '-';
  out[n] = 0;
  // Digits were produced lowest first with the sign last, so reversing puts all in order: -26 in
  // radix 16 is built as "a1-" and becomes "-1a".
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
    const C t = out[i];
    out[i] = out[j];
    out[j] = t;
  }
  return out;
}

// Decimal digits from s with an optional leading '-'; wraps like the 32-bit
// arithmetic of the phone.
template <typename C>
int32_t ParseDecimal(const C* s) {
  bool negative = false;
  if (*s == '-' || *s == '+') {
    negative = *s == '-';
    ++s;
  }
  uint32_t value = 0;
  // Stops at the first non-digit, and no digits give 0. Unsigned arithmetic keeps overflow
  // defined: "4294967297" yields 1.
  for (; Unit(*s) >= '0' && Unit(*s) <= '9'; ++s) value = value * 10u + (Unit(*s) - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

template <typename C>
int32_t ToInt(const C* s) {
  // A leading '+' is refused here although ParseDecimal accepts one, so "+5" gives 0 through
  // bsr_atoi and bsr_wtoi but 5 through bsr_wtol.
  if (s == nullptr || *s == '+') return 0;
  return ParseDecimal(s);
}

}  // namespace

void bsr_memset(void* destination, int value, int32_t count) {
  if (destination == nullptr) return;
  unsigned char* d = static_cast<unsigned char*>(destination);
  for (int32_t i = 0; i < count; ++i) d[i] = static_cast<unsigned char>(value);
}

void bsr_memcpy(void* destination, const void* source, int32_t count) {
  if (destination == nullptr || source == nullptr || destination == source) return;
  unsigned char* d = static_cast<unsigned char*>(destination);
  const unsigned char* s = static_cast<const unsigned char*>(source);
  // Ascending order would repeat bytes when the destination starts inside the source; bsr_memmove
  // handles that overlap.
  for (int32_t i = 0; i < count; ++i) d[i] = s[i];
}

void* bsr_memmove(void* destination, const void* source, int32_t count) {
  if (destination == nullptr || source == nullptr || destination == source || count < 1) return destination;
  unsigned char* d = static_cast<unsigned char*>(destination);
  const unsigned char* s = static_cast<const unsigned char*>(source);
  // When the destination starts inside the source range, copying from the end reads each byte
  // before it is overwritten.
  if (s < d && d < s + count) {
    for (int32_t i = count - 1; i >= 0; --i) d[i] = s[i];
  } else {
    for (int32_t i = 0; i < count; ++i) d[i] = s[i];
  }
  return destination;
}

int32_t bsr_memcmp(const void* first, const void* second, int32_t count) {
  if (count < 1 || first == second) return 0;
  if (first == nullptr) return -1;
  if (second == nullptr) return 1;
  const unsigned char* a = static_cast<const unsigned char*>(first);
  const unsigned char* b = static_cast<const unsigned char*>(second);
  for (int32_t i = 0; i < count; ++i) {
    // Returns the same position code as the string compares: {1, 5} against {1, 9} gives -2.
    if (a[i] != b[i]) return PositionCode(a[i], b[i], i);
  }
  return 0;
}

int32_t bsr_strlen(const char* string) { return Length(string); }
int32_t bsr_wcslen(const BsrWchar* string) { return Length(string); }

char* bsr_strcpy(char* d, const char* s) { return Copy(d, s); }
BsrWchar* bsr_wcscpy(BsrWchar* d, const BsrWchar* s) { return Copy(d, s); }
char* bsr_strncpy(char* d, const char* s, int32_t n) { return CopyN(d, s, n); }
BsrWchar* bsr_wcsncpy(BsrWchar* d, const BsrWchar* s, int32_t n) { return CopyN(d, s, n); }
char* bsr_strcat(char* d, const char* s) { return Cat(d, s); }
BsrWchar* bsr_wcscat(BsrWchar* d, const BsrWchar* s) { return Cat(d, s); }
char* bsr_strdup(const char* s) { return Dup(s, INT32_MAX); }
BsrWchar* bsr_wcsdup(const BsrWchar* s) { return Dup(s, INT32_MAX); }
char* bsr_strndup(const char* s, int32_t n) { return Dup(s, n); }
BsrWchar* bsr_wcsndup(const BsrWchar* s, int32_t n) { return Dup(s, n); }

char* bsr_strchr(const char* s, int c) { return Chr(s, c); }
BsrWchar* bsr_wcschr(const BsrWchar* s, int c) { return Chr(s, c); }

char* bsr_strrchr(const char* s, int c) {
  if (s == nullptr) return nullptr;
  const uint32_t wanted = static_cast<uint32_t>(c) & 0xFFu;
  for (int32_t i = Length(s) - 1; i >= 0; --i) {
    if (Unit(s[i]) == wanted) return const_cast<char*>(s + i);
  }
  return nullptr;
}

char* bsr_strstr(const char* h, const char* n) { return Str(h, n, false); }
BsrWchar* bsr_wcsstr(const BsrWchar* h, const BsrWchar* n) { return Str(h, n, false); }
char* bsr_stristr(const char* h, const char* n) { return Str(h, n, true); }
BsrWchar* bsr_wcsistr(const BsrWchar* h, const BsrWchar* n) { return Str(h, n, true); }

int32_t bsr_strcmp(const char* a, const char* b) { return Compare(a, b, -1, false); }
int32_t bsr_wcscmp(const BsrWchar* a, const BsrWchar* b) { return Compare(a, b, -1, false); }
// The guard is needed because Compare takes a negative limit as no limit.
int32_t bsr_strncmp(const char* a, const char* b, int32_t n) { return n < 1 ? 0 : Compare(a, b, n, false); }
int32_t bsr_wcsncmp(const BsrWchar* a, const BsrWchar* b, int32_t n) {
  return n < 1 ? 0 : Compare(a, b, n, false);
}
int32_t bsr_stricmp(const char* a, const char* b) { return Compare(a, b, -1, true); }
int32_t bsr_wcsicmp(const BsrWchar* a, const BsrWchar* b) { return Compare(a, b, -1, true); }
int32_t bsr_wcsnicmp(const BsrWchar* a, const BsrWchar* b, int32_t n) {
  return n < 1 ? 0 : Compare(a, b, n, true);
}
int32_t bsr_strnicmp(const char* a, const char* b, int32_t n) {
  if (n < 1) return 0;
  const int32_t code = Compare(a, b, n, true);
  // Here a mismatch is negative whichever side is greater, unlike bsr_wcsnicmp: "b" against "a"
  // gives -1. Use the result for equality or position, not for ordering.
  return code > 0 ? -code : code;
}

int bsr_tolower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
int bsr_toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
int bsr_towlower(int c) { return bsr_tolower(c); }
int bsr_towupper(int c) { return bsr_toupper(c); }
char* bsr_strupr(char* s) { return FoldInPlace(s, true); }
char* bsr_strlwr(char* s) { return FoldInPlace(s, false); }
BsrWchar* bsr_wcsupr(BsrWchar* s) { return FoldInPlace(s, true); }
BsrWchar* bsr_wcslwr(BsrWchar* s) { return FoldInPlace(s, false); }

char* bsr_strtok(char* s, int32_t* p, const char* d) { return Tok(s, p, d); }
BsrWchar* bsr_wcstok(BsrWchar* s, int32_t* p, const BsrWchar* d) { return Tok(s, p, d); }
int32_t bsr_strsplit(char* s, const char* d, char** t) { return Split(s, d, t); }
int32_t bsr_wcssplit(BsrWchar* s, const BsrWchar* d, BsrWchar** t) { return Split(s, d, t); }

BsrWchar* unstrtok(UnstrtokState* state, BsrWchar* string, const char* delimiters) {
  if (state == nullptr) return nullptr;
  // A non-null string starts a new scan and null continues the stored one. The state keeps the
  // pointer, so the buffer must stay alive and writable between calls.
  if (string != nullptr) {
    state->string = string;
    state->position = 0;
    state->length = Length(string);
  }
  BsrWchar* s = state->string;
  if (s == nullptr || state->position < 0 || state->position > state->length) return nullptr;
  const char* set = delimiters == nullptr ? "" : delimiters;
  auto is_delimiter = [set](BsrWchar c) {
    // Delimiters are single bytes, so a wider unit can't match: 0x012C isn't taken for the comma
    // 0x2C.
    if ((c >> 8) != 0) return false;
    for (const char* p = set; *p != 0; ++p) {
      if (static_cast<unsigned char>(*p) == c) return true;
    }
    return false;
  };
  int32_t i = state->position;
  while (i < state->length && is_delimiter(s[i])) ++i;
  if (i >= state->length) {
    s[i] = 0;
    state->position = i < state->length ? i + 1 : i;
    return nullptr;
  }
  const int32_t start = i;
  while (i < state->length && !is_delimiter(s[i])) ++i;
  s[i] = 0;
  // At the end of the text the position stays at length, so the next call finds no token. "a b"
  // split at spaces gives "a" with position 2, "b" with position 3, then nullptr.
  state->position = i < state->length ? i + 1 : i;
  return s + start;
}

int32_t bsr_strtrim(char* s, const char* set) { return Trim(s, set); }
int32_t bsr_wcstrim(BsrWchar* s, const BsrWchar* set) { return Trim(s, set); }
int32_t bsr_strrep(const char* s, const char* p, const char* r, char* o) { return Rep(s, p, r, o); }
int32_t bsr_wcsrep(const BsrWchar* s, const BsrWchar* p, const BsrWchar* r, BsrWchar* o) {
  return Rep(s, p, r, o);
}

char* bsr_itoa(int32_t value, char* output, int radix) { return ToText(value, output, radix); }
BsrWchar* bsr_itow(int32_t value, BsrWchar* output, int radix) { return ToText(value, output, radix); }
int32_t bsr_atoi(const char* s) { return ToInt(s); }
int32_t bsr_wtoi(const BsrWchar* s) { return ToInt(s); }

int32_t bsr_wtol(const BsrWchar* s) {
  if (s == nullptr) return 0;
  auto is_space = [](BsrWchar c) {
    const unsigned low = c & 0xFFu;
    return low == ' ' || (low >= 9 && low <= 13);
  };
  while (is_space(*s)) ++s;
  return ParseDecimal(s);
}

// The values must be in ascending order. With duplicates the index of whichever one is hit first
// is returned, not necessarily the lowest. For {2, 4, 6, 8} and key 6, middle is 1, then 2, which
// is returned.
int32_t AsrUtil_BSearchINT(const int32_t* values, int32_t count, int32_t key) {
  if (values == nullptr || count < 1) return -1;
  int32_t low = 0;
  int32_t high = count - 1;
  while (low <= high) {
    // Written this way because low + high could overflow for very large counts.
    const int32_t middle = low + (high - low) / 2;
    if (values[middle] == key) return middle;
    if (values[middle] < key) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

// The bsr_ helpers: the small string, character and number library that every
// speech deliverable carries instead of the platform's string functions.
//
// Eight-bit strings are zero-terminated bytes; wide strings are zero-terminated
// unsigned 16-bit code units (BsrWchar), never paired into surrogates. Lengths
// and counts are signed 32-bit and exclude the terminator; characters compare
// as unsigned values. Every member tolerates null arguments as its comment
// says. Compare results use the "position code": 0 when equal, otherwise with
// i the first differing index, -(i + 1) when the first string's character is
// smaller and i + 1 when it is larger (null first vs non-null second: -1, the
// reverse: 1, two nulls or the same pointer: 0).
//
// The members keep no state between calls (the tokenizers take the caller's
// position), so any thread may call them on its own data. No locks.
#ifndef SPEECH_BSR_BSR_STRING_H_
#define SPEECH_BSR_BSR_STRING_H_

#include <cstdint>
#include <cstdio>

typedef uint16_t BsrWchar;

// Memory and length.
void bsr_memset(void* destination, int value, int32_t count);
void bsr_memcpy(void* destination, const void* source, int32_t count);  // forward, no overlap handling
void* bsr_memmove(void* destination, const void* source, int32_t count);
int32_t bsr_memcmp(const void* first, const void* second, int32_t count);
int32_t bsr_strlen(const char* string);
int32_t bsr_wcslen(const BsrWchar* string);

// Copying and joining. The copying members clear a reachable destination
// first; copying onto itself does nothing. The duplicating members return heap
// memory the caller releases with free().
char* bsr_strcpy(char* destination, const char* source);
BsrWchar* bsr_wcscpy(BsrWchar* destination, const BsrWchar* source);
char* bsr_strncpy(char* destination, const char* source, int32_t n);
BsrWchar* bsr_wcsncpy(BsrWchar* destination, const BsrWchar* source, int32_t n);
char* bsr_strcat(char* destination, const char* source);
BsrWchar* bsr_wcscat(BsrWchar* destination, const BsrWchar* source);
char* bsr_strdup(const char* string);
BsrWchar* bsr_wcsdup(const BsrWchar* string);
char* bsr_strndup(const char* string, int32_t n);
BsrWchar* bsr_wcsndup(const BsrWchar* string, int32_t n);

// Search: a pointer into the searched string, or null.
char* bsr_strchr(const char* string, int character);
BsrWchar* bsr_wcschr(const BsrWchar* string, int character);
char* bsr_strrchr(const char* string, int character);
char* bsr_strstr(const char* haystack, const char* needle);
BsrWchar* bsr_wcsstr(const BsrWchar* haystack, const BsrWchar* needle);
char* bsr_stristr(const char* haystack, const char* needle);
BsrWchar* bsr_wcsistr(const BsrWchar* haystack, const BsrWchar* needle);

// Compare (position code). bsr_strnicmp reports every mismatch at index i as
// -(i + 1), whichever side is larger; callers only test it against 0.
int32_t bsr_strcmp(const char* first, const char* second);
int32_t bsr_wcscmp(const BsrWchar* first, const BsrWchar* second);
int32_t bsr_strncmp(const char* first, const char* second, int32_t n);
int32_t bsr_wcsncmp(const BsrWchar* first, const BsrWchar* second, int32_t n);
int32_t bsr_stricmp(const char* first, const char* second);
int32_t bsr_wcsicmp(const BsrWchar* first, const BsrWchar* second);
int32_t bsr_strnicmp(const char* first, const char* second, int32_t n);
int32_t bsr_wcsnicmp(const BsrWchar* first, const BsrWchar* second, int32_t n);

// ASCII case folding only.
int bsr_tolower(int character);
int bsr_toupper(int character);
int bsr_towlower(int character);
int bsr_towupper(int character);
char* bsr_strupr(char* string);
char* bsr_strlwr(char* string);
BsrWchar* bsr_wcsupr(BsrWchar* string);
BsrWchar* bsr_wcslwr(BsrWchar* string);

// Tokenising: *position is an index into the string kept by the caller
// (start with 0); each delimiter ending a token is overwritten by a
// terminator.
char* bsr_strtok(char* string, int32_t* position, const char* delimiters);
BsrWchar* bsr_wcstok(BsrWchar* string, int32_t* position, const BsrWchar* delimiters);
// Splits the whole string; `tokens` must have room for every token.
int32_t bsr_strsplit(char* string, const char* delimiters, char** tokens);
int32_t bsr_wcssplit(BsrWchar* string, const BsrWchar* delimiters, BsrWchar** tokens);

// The caller-owned state of unstrtok: the string being tokenised, the current
// position and the string length (code units).
struct UnstrtokState {
  BsrWchar* string;
  int32_t position;
  int32_t length;
};
// A non-null string starts over; null carries on. A unit is a delimiter when
// its high byte is 0 and its low byte is in the 8-bit set.
BsrWchar* unstrtok(UnstrtokState* state, BsrWchar* string, const char* delimiters);

// In place; returns the new length.
int32_t bsr_strtrim(char* string, const char* trim_set);
int32_t bsr_wcstrim(BsrWchar* string, const BsrWchar* trim_set);
// Replaces every non-overlapping occurrence left to right; returns the length
// of the result (only computed with a null output); 0 when nothing applies.
int32_t bsr_strrep(const char* string, const char* pattern, const char* replacement, char* output);
int32_t bsr_wcsrep(const BsrWchar* string, const BsrWchar* pattern, const BsrWchar* replacement,
                   BsrWchar* output);

// Numbers. A radix outside 2..36 only clears the output.
char* bsr_itoa(int32_t value, char* output, int radix);
BsrWchar* bsr_itow(int32_t value, BsrWchar* output, int radix);
int32_t bsr_atoi(const char* string);
int32_t bsr_wtoi(const BsrWchar* string);
int32_t bsr_wtol(const BsrWchar* string);
// Index of an element equal to key in an ascending array, or -1.
int32_t AsrUtil_BSearchINT(const int32_t* values, int32_t count, int32_t key);

// Conversions.
void bsr_Char2Word(const char* source, BsrWchar* destination, int32_t count);
void bsr_Unicode2Word(const BsrWchar* source, BsrWchar* destination, int32_t count);
BsrWchar* bsr_Char2Unicode(const char* source, BsrWchar* destination, int32_t capacity);
// Narrows to the low byte, up to the terminator or capacity - 1 units; writes
// no terminator.
void bsr_Unicode2Char(const BsrWchar* source, char* destination, int32_t capacity);
// "&(0x4e2d)" for every unit outside printable ASCII.
const char* bsr_UnicodeToNCR(const BsrWchar* source, char* destination, int32_t capacity);
// A negative count converts up to the terminator.
char* bsr_UTF16ToUTF8(const BsrWchar* source, int32_t count, char* destination, int32_t capacity);
BsrWchar* bsr_UTF8ToUTF16(const char* source, int32_t count, BsrWchar* destination, int32_t capacity);

// One line of UTF-16 (little-endian) text: see the definition for the result.
int32_t ReadUtf16Line(BsrWchar* buffer, int32_t capacity, FILE* file);

namespace numvoice {
// The digit recogniser's form of the narrowing: exactly `count` units,
// terminators included, no terminator added.
void bsr_Unicode2Char(const BsrWchar* source, char* destination, int32_t count);
}  // namespace numvoice

#endif  // SPEECH_BSR_BSR_STRING_H_

// The application's list filter: does a text (a list entry) fail to match a
// typed filter under the engine's word rules? The answer is "hide this
// entry", so true means no match.
//
// Both texts are the engine's own text form: UTF-8 of code points below
// U+10000, at most three bytes each (the JVM's modified UTF-8 is this form;
// a character outside the BMP arrives as its two surrogates, each kept as
// one code point through folding and word splitting).
//
// Separators at the start of the filter are skipped; a filter of separators
// only (or an empty one) hides everything. The rest of the filter and the
// text are search-folded (lower case, no diacritics, plain forms of
// full-width characters) and compared:
//   prefix mode: every filter word is a byte prefix of a distinct text word;
//   full mode:   both have the same words in the same order.
// A step that cannot be done (no engine memory for a string, a failed word
// split) is a failed compare: false, the entry stays.
//
// Allocates through the engine's memory manager and keeps no state: any
// thread, concurrently.
#ifndef SRC_UTIL_SEARCH_FILTER_H_
#define SRC_UTIL_SEARCH_FILTER_H_

namespace kj8 {
namespace util {

// `text` and `filter` are NUL-terminated; a null one is text that cannot be
// had (false).
bool SearchFilter(const char* text, const char* filter, bool prefix_mode);

}  // namespace util
}  // namespace kj8

#endif  // SRC_UTIL_SEARCH_FILTER_H_

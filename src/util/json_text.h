// Text inside JSON strings: escapes for the texts this layer writes into the
// JSON it hands out (deep-link arguments, synchronisation requests).
#ifndef SRC_UTIL_JSON_TEXT_H_
#define SRC_UTIL_JSON_TEXT_H_

#include <string>

namespace kj8 {
namespace util {

// Appends `text` JSON-escaped: backspace, tab, newline, form feed and
// carriage return as \b \t \n \f \r; double quote, "/" and backslash with a
// backslash; other bytes below 0x20 as \u00XX; every other byte as is.
void AppendJsonEscaped(const std::string& text, std::string* out);

}  // namespace util
}  // namespace kj8

#endif  // SRC_UTIL_JSON_TEXT_H_

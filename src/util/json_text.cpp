/*
 * Appends a text to a JSON string being built, escaping as it goes; the caller writes the
 * surrounding quotes.
 */
#include "src/util/json_text.h"

#include <cstdio>

namespace kj8 {
namespace util {

void AppendJsonEscaped(const std::string& text, std::string* out) {
  for (unsigned char c : text) {
    switch (c) {
      case '\b': *out += "\\b"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\f': *out += "\\f"; break;
      case '\r': *out += "\\r"; break;
      case '"': *out += "\\\""; break;
      case '/': *out += "\\/"; break;
      case '\\': *out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          *out += escape;
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
}

}  // namespace util
}  // namespace kj8

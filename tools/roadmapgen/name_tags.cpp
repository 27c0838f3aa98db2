/*
 * Filters the language names of an object and checks their bytes. LanguageNames tests key and text
 * first and calls ValidUtf8 last, so `*invalid` counts only names that would otherwise be kept.
 */
#include "tools/roadmapgen/name_tags.h"

#include <algorithm>
#include <cstring>

#include <osmium/osm/tag.hpp>

namespace roadmapgen {

bool ValidUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t extra = 0;
    if (lead >= 0x80) {
      // The top bits give the length: 0xC3 >> 5 is 6, one more byte; 0xE2 >> 4 is 14, two more.
      if ((lead >> 5) == 6) {
        extra = 1;
      } else if ((lead >> 4) == 14) {
        extra = 2;
      } else {
        return false;  // a continuation byte, or the lead of four bytes or more
      }
    }
    if (at + extra >= text.size()) return false;  // cut short
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[at + k]) >> 6) != 2) return false;
    }
    at += extra + 1;
  }
  return true;
}

std::vector<CodedName> LanguageNames(const osmium::TagList& tags, const std::string& name, uint64_t* invalid) {
  std::vector<CodedName> names;
  for (const osmium::Tag& tag : tags) {
    if (std::strncmp(tag.key(), "name:", 5) != 0) continue;
    const std::string code = tag.key() + 5;
    if (code.size() < 2 || code.size() > 3 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      continue;
    }
    const std::string text = tag.value();
    if (text.empty() || text == name) continue;
    if (!ValidUtf8(text)) {
      // Adds to the caller's count without resetting it, so one counter can run over many objects.
      ++*invalid;
      continue;
    }
    names.push_back({code, text});
  }
  return names;
}

}  // namespace roadmapgen

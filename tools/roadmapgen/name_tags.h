// Names of OpenStreetMap objects as both importers (roads, points of
// interest) read them: one text check and one filter of `name:xx` tags, so
// that a name the one keeps the other keeps too.
#ifndef TOOLS_ROADMAPGEN_NAME_TAGS_H_
#define TOOLS_ROADMAPGEN_NAME_TAGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include <osmium/tags/taglist.hpp>

namespace roadmapgen {

// Whether `text` is UTF-8 the engine reads as written: sequences of one to
// three bytes with their continuation bytes. The engine decodes a four-byte
// sequence as a three-byte one and would misread the rest of the text, so
// such texts are refused as well.
bool ValidUtf8(const std::string& text);

// A `name:xx` tag as read: its language code and its text.
struct CodedName {
  std::string code;
  std::string text;
};

// The names of an object in further languages: the `name:xx` tags whose xx
// is a plain lower-case ISO 639 code (two or three letters; "name:ca-Latn"
// and "name:etymology" name no language), in tag order, each with a
// non-empty text other than `name` (the plain name, empty for none).
// Texts that are not valid UTF-8 are left out and counted in `*invalid`.
std::vector<CodedName> LanguageNames(const osmium::TagList& tags, const std::string& name, uint64_t* invalid);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_NAME_TAGS_H_

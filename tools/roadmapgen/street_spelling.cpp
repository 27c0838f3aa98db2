/*
 * Matches street names that differ only in spelling, such as ß against ss or "str." against
 * "strasse". OtherSpellings lists variants of a name, while SpellingKey reduces variants to one
 * key. StreetNameIndex stores its names under that key and Find converts the query the same way,
 * so both sides must keep using one function.
 */
#include "tools/roadmapgen/street_spelling.h"

#include "tools/roadmapgen/words.h"

namespace roadmapgen {

namespace {

constexpr char kSharpS[] = "\xC3\x9F";          // ß
constexpr char kCapitalSharpS[] = "\xE1\xBA\x9E";  // ẞ

// `from` must not be empty, or the loop would never end.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

bool WordEnd(const std::string& text, size_t at) {
  return at == text.size() || text[at] == ' ' || text[at] == '-' || text[at] == ',';
}

}  // namespace

std::vector<std::string> OtherSpellings(const std::string& name) {
  std::vector<std::string> out;
  if (name.find(kSharpS) != std::string::npos) {
    std::string ss = name;
    ReplaceAll(&ss, kSharpS, "ss");
    out.push_back(ss);
  }
  std::string sharp = name;
  bool changed = false;
  for (const char* ending : {"strasse", "Strasse"}) {
    const std::string from = ending;
    // "ss" and ß in UTF-8 both take two bytes, so a replacement leaves later offsets valid.
    // "Strassenbahn" stays as it is, since the match does not end a word.
    for (size_t at = sharp.find(from); at != std::string::npos; at = sharp.find(from, at + 1)) {
      if (!WordEnd(sharp, at + from.size())) continue;
      sharp.replace(at + 4, 2, kSharpS);
      changed = true;
    }
  }
  if (changed) out.push_back(sharp);
  return out;
}

// For example, "Haupt-Str." and "Hauptstraße" both give "hauptstrass".
std::string SpellingKey(const std::string& name) {
  std::string text = name;
  ReplaceAll(&text, kCapitalSharpS, "ss");
  ReplaceAll(&text, kSharpS, "ss");
  // Case and marks as the engine's search folds them ("Lüjerneta" is
  // "lujerneta").
  text = EngineFold(text);
  // "str." ending a word is "strasse".
  for (size_t at = text.find("str."); at != std::string::npos; at = text.find("str.", at + 1)) {
    if (WordEnd(text, at + 4)) text.replace(at, 4, "strasse");
  }
  std::string key;
  for (char c : text) {
    if (c != ' ' && c != '-' && c != '.') key += c;
  }
  if (!key.empty() && key.back() == 'e') key.pop_back();
  return key;
}

StreetNameIndex::StreetNameIndex(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    const int32_t id = static_cast<int32_t>(i);
    exact_.emplace(names[i], id);
    // A key shared by two entries becomes -2, for which Find answers -1 rather than pick one.
    // Exact names still resolve, a repeated one to its first index.
    auto found = by_key_.emplace(SpellingKey(names[i]), id);
    if (!found.second && found.first->second != id) found.first->second = -2;
  }
}

int32_t StreetNameIndex::Find(const std::string& name) const {
  if (name.empty()) return -1;
  const auto exact = exact_.find(name);
  if (exact != exact_.end()) return exact->second;
  const auto keyed = by_key_.find(SpellingKey(name));
  return keyed != by_key_.end() && keyed->second >= 0 ? keyed->second : -1;
}

}  // namespace roadmapgen

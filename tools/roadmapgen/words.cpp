/*
 * Cuts names into words and folds them for search by walking UTF-8 one code point at a time, and
 * translates between ISO 639 codes and language ids. The two walks treat broken bytes differently:
 * NameWords steps over them and goes on, EngineFold ends there. Both language lookups fill
 * standard maps inside a callback, which runs only while the engine's language table can be used.
 */
#include "tools/roadmapgen/words.h"

#include <algorithm>
#include <cstdint>

#include "libqeld/base/unicode.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "libqeld/map/language_code.h"
#include "libqeld/memory/memory_manager.h"
#include "tools/command_line/engine_session.h"

namespace roadmapgen {

std::vector<std::string> NameWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t at = 0; at < text.size();) {
    // A byte that cannot lead a sequence has length 0; counting it as 1 keeps the loop moving.
    const uint32_t length = std::max<uint32_t>(1, libqeld::base::Utf8LeadLength(static_cast<unsigned char>(text[at])));
    const uint32_t code_point = libqeld::base::Utf8Decode(
        text.c_str() + at, std::min<uint32_t>(length, static_cast<uint32_t>(text.size() - at)));
    if (libqeld::map::AbstractWordDictionaryReader::IsWordSeparator(code_point)) {
      // The word so far goes in before its separator, which keeps the order of the text: "a - b"
      // gives "a", "-", "b".
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (code_point != 0x20 && code_point != 0x09 && code_point != 0x200B) words.push_back(text.substr(at, length));
    } else {
      word.append(text, at, length);
    }
    at += length;
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string EngineFold(const std::string& word) {
  std::string out;
  const char* text = word.c_str();
  for (size_t at = 0; at < word.size();) {
    const uint32_t length = libqeld::base::Utf8LeadLength(static_cast<unsigned char>(text[at]));
    // A sequence cut off by the end of the word stops the fold; what was folded before it is
    // returned.
    if (length == 0 || at + length > word.size()) break;
    const uint32_t code_point = libqeld::base::Utf8Decode(text + at, length);
    char folded[4];
    const uint32_t written = libqeld::base::Utf8Encode(libqeld::base::UnicodeFold(code_point), folded, sizeof(folded));
    if (code_point == 0 || written == 0) break;
    out.append(folded, written);
    at += length;
  }
  return out;
}

namespace {

std::map<std::string, uint16_t> LookUpLanguages(const std::set<std::string>& codes) {
  using libqeld::map::LanguageCode;
  std::map<std::string, uint16_t> ids;
  for (const std::string& code : codes) {
    const libutils::VornString<> text(code.c_str());
    // The length alone picks the table: two bytes the two-letter one, any other length the
    // three-letter one.
    const uint16_t id = code.size() == 2 ? LanguageCode::GetLanguageIdFromISO639_1(text)
                                         : LanguageCode::GetLanguageIdFromISO639_2(text, nullptr);
    if (id != LanguageCode::kNoLanguage) ids[code] = id;
  }
  return ids;
}

// Runs `look_up` with the engine's language table usable: a constructed
// memory manager as it is, else the OS layer and a manager started for it
// and stopped again. Nothing runs when they do not start.
template <class LookUp>
void WithLanguageTable(LookUp look_up) {
  using libqeld::memory::MemoryManager;
  MemoryManager* running = MemoryManager::GetInstance();
  if (running != nullptr && running->IsConstructed()) {
    look_up();
    return;
  }
  const command_line::EngineSession engine({16, 1024, false});
  // A failed start is not reported: the caller's map stays empty, just as when no code is known.
  if (engine.error() == libqeld::kErrNone) look_up();
}

}  // namespace

std::map<std::string, uint16_t> EngineLanguageIds(const std::set<std::string>& codes) {
  std::map<std::string, uint16_t> ids;
  if (!codes.empty()) WithLanguageTable([&] { ids = LookUpLanguages(codes); });
  return ids;
}

std::map<uint16_t, std::string> EngineLanguageCodes(const std::set<uint16_t>& ids) {
  using libqeld::map::LanguageCode;
  std::map<uint16_t, std::string> codes;
  if (ids.empty()) return codes;
  WithLanguageTable([&] {
    for (uint16_t id : ids) {
      // Copied into a std::string at once, as the table's own strings need the memory manager,
      // which may stop after the lookup.
      std::string code = LanguageCode::GetISO639_1(id).GetText();
      if (code.empty()) code = LanguageCode::GetISO639_2(id).GetText();
      if (!code.empty()) codes[id] = code;
    }
  });
  return codes;
}

}  // namespace roadmapgen

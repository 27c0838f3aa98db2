// Words of names as the engine's search sees them: split at its word
// separators, sorted on its own search folding.
#ifndef TOOLS_ROADMAPGEN_WORDS_H_
#define TOOLS_ROADMAPGEN_WORDS_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace roadmapgen {

// The words of a name as the engine's word dictionary splits a query:
// spaces, tabs and zero-width spaces only part words; every other
// separator (apostrophe, hyphen, brackets, comma, slash, quote) is a word
// of its own, so that the dictionary's text reading glues it back between
// its neighbours ("d'Europa" -> "d", "'", "Europa").
std::vector<std::string> NameWords(const std::string& text);

// The engine's search folding of a word, code point by code point through
// its own codec and folding table (what its strings' case folding does,
// without their allocator). Dictionaries are binary searched on folded code
// points, so their words must be sorted on exactly this: an ASCII-only
// lower case puts "plaça" after "plaza" and hides it.
std::string EngineFold(const std::string& word);

// The engine's language id of each ISO 639 code ("ca" by its two-letter
// table, "fra" by its three-letter one); codes the engine's language table
// does not hold are absent. The table's strings need the engine's memory
// manager: a constructed one is used as it is, else the OS layer and a
// manager are started for the lookup and stopped again.
std::map<std::string, uint16_t> EngineLanguageIds(const std::set<std::string>& codes);

// The other way: the ISO 639 code of each engine language id, its
// two-letter one where it has one, else its three-letter one, so that
// EngineLanguageIds gives the id back; ids without a code are absent.
std::map<uint16_t, std::string> EngineLanguageCodes(const std::set<uint16_t>& ids);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_WORDS_H_

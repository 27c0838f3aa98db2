// Spellings of street names. German street names are written with "ß" or
// with "ss" ("Landstraße", "Landstrasse"), and addresses often name their
// street a little differently from the road ("Hauptstr." for
// "Hauptstrasse", an -e more or less at the end, a space inside the name).
// The engine's search folding keeps "ß" a letter of its own, so the
// generator stores the other spelling of such a street as a further name,
// and matches an address's street to the road names by a key that does not
// see these differences.
//
// Plain functions and a plain index; one thread at a time.
#ifndef TOOLS_ROADMAPGEN_STREET_SPELLING_H_
#define TOOLS_ROADMAPGEN_STREET_SPELLING_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace roadmapgen {

// The other spellings of a street name: "ß" written "ss", and a word
// ending in "strasse" written with "straße" (only there: "ss" is no "ß" in
// most words); none for a name without either.
std::vector<std::string> OtherSpellings(const std::string& name);

// The key an address's street is matched by: "ß" (and "ẞ") as "ss", case
// and marks folded as the engine's search folds them, a word ending in
// "str." as "strasse", without spaces, hyphens and full stops, and without
// a final "e".
std::string SpellingKey(const std::string& name);

// The street names of a network by their text; a name absent as written
// is looked for by its spelling key, found when exactly one name has it.
class StreetNameIndex {
 public:
  explicit StreetNameIndex(const std::vector<std::string>& names);
  // The index of the name, or -1.
  int32_t Find(const std::string& name) const;

 private:
  std::map<std::string, int32_t> exact_;
  std::map<std::string, int32_t> by_key_;  // -2: several names share the key
};

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_STREET_SPELLING_H_

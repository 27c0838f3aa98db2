// The search data of a road map from one description.
#include "tools/formats/search_content_builder.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <set>

namespace formats {

namespace {

// Words passes a made-up space at the end of a name to flush the last word, so the space must stay
// in this set. The zero-width space U+200B also separates words.
bool IsSeparator(UChar32 c) {
  switch (c) {
    case ' ': case '-': case '(': case ')': case '\'': case '[': case ']': case ',': case '\t': case '/': case '"':
    case 0x200B:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Lower-casing runs in the root locale, so the result does not change with the locale of the
// machine. Canonical decomposition then splits "é" into "e" and a mark, and the mark is dropped. A
// letter without a decomposition stays: "Ringstraße" gives "ringstraße".
std::string SearchContentBuilder::Fold(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  icu::UnicodeString decomposed = nfd->normalize(unicode, status);
  icu::UnicodeString out;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    i += U16_LENGTH(c);
  }
  std::string result;
  out.toUTF8String(result);
  return result;
}

// Returns the words with their case and accents; callers fold each one before a lookup. Runs of
// separators give no empty words: "Bad-Ischl (Ost)" gives "Bad", "Ischl" and "Ost".
std::vector<std::string> SearchContentBuilder::Words(const std::string& name) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(name);
  std::vector<std::string> words;
  icu::UnicodeString word;
  // Runs one step past the end, where a space stands in for the missing character, so the last
  // word is stored by the same branch as the others.
  for (int32_t i = 0; i <= unicode.length();) {
    const UChar32 c = i < unicode.length() ? unicode.char32At(i) : ' ';
    if (IsSeparator(c)) {
      if (!word.isEmpty()) {
        std::string utf8;
        word.toUTF8String(utf8);
        words.push_back(utf8);
        word.remove();
      }
    } else {
      word.append(c);
    }
    i += i < unicode.length() ? U16_LENGTH(c) : 1;
  }
  return words;
}

// The tree's handle also serves as an index into areas_, so the two must grow together, one entry
// per call.
size_t SearchContentBuilder::Area(size_t parent, const std::string& name, bool is_settlement, uint32_t code) {
  AreaModel box;
  // Boxes lie on a diagonal without overlap: the third area spans 200 to 250 on both axes, so its
  // centre is 225, 225.
  const int32_t at = static_cast<int32_t>(areas_.size()) * 100;
  box.min_x = at;
  box.min_y = at;
  box.max_x = at + 50;
  box.max_y = at + 50;
  const size_t handle = tree_.Add(parent, box);
  areas_.push_back({name, is_settlement, code});
  return handle;
}

size_t SearchContentBuilder::Settlement(size_t area, const std::string& name) {
  settlements_.push_back({name, area});
  return settlements_.size() - 1;
}

// The size after the push is the id, so ids start at 1 and StreetName subtracts 1.
uint32_t SearchContentBuilder::Street(size_t area, const std::string& name) {
  streets_.push_back({name, area});
  return static_cast<uint32_t>(streets_.size());
}

// With three areas, settlement handle 0 has id 4. Another area would move it to 5, so ask for ids
// only after the last Area call.
uint32_t SearchContentBuilder::SettlementId(size_t settlement) const {
  return static_cast<uint32_t>(areas_.size() + settlement + 1);
}

// A word's position in the result is its dictionary id. The set merges words that differ only in
// case or accents.
std::vector<std::string> SearchContentBuilder::SortedWords() const {
  std::set<std::string> folded;
  auto add = [&](const std::string& name) {
    for (const std::string& word : Words(name)) folded.insert(Fold(word));
  };
  for (const NamedArea& area : areas_) add(area.name);
  for (const Placed& settlement : settlements_) add(settlement.name);
  for (const Placed& street : streets_) add(street.name);
  // Without these words, Apply would find no dictionary id for the tokens of the further names.
  for (const OtherName& other : other_names_) add(other.name);
  std::vector<std::string> words(folded.begin(), folded.end());
  SortByFoldedCodePoints(&words, Fold);
  return words;
}

// Inverts the names into lists per word. Copying `references` carries over its groups; its words
// and lists are then replaced.
WordDictionaryWriter SearchContentBuilder::Dictionary() const {
  WordDictionaryWriter dictionary = references;
  dictionary.words = SortedWords();
  dictionary.references.clear();
  std::map<std::string, uint32_t> ids;
  for (size_t i = 0; i < dictionary.words.size(); ++i) ids[dictionary.words[i]] = static_cast<uint32_t>(i);
  auto word_ids = [&](const std::string& name) {
    std::set<uint32_t> out;
    // SortedWords gathered these same names with the same split and folding, so the lookup finds
    // its word; operator[] would give an unknown one id 0. The set lists a word repeated within a
    // name once.
    for (const std::string& word : Words(name)) out.insert(ids[Fold(word)]);
    return out;
  };
  // Per word: area -> streets, area -> inner settlements, standalone
  // settlement areas, plain areas.
  std::map<uint32_t, std::map<uint32_t, std::set<uint32_t>>> streets, inner;
  // The ordered maps and sets keep ids ascending, which WordDictionaryWriter::Apply needs for its
  // unsigned differences.
  std::map<uint32_t, std::set<uint32_t>> standalone, plain;
  for (size_t i = 0; i < streets_.size(); ++i) {
    for (uint32_t w : word_ids(streets_[i].name)) streets[w][AreaId(streets_[i].area)].insert(i + 1);
  }
  for (const auto& [area, street] : also_) {
    for (uint32_t w : word_ids(StreetName(street))) streets[w][AreaId(area)].insert(street);
  }
  for (size_t i = 0; i < settlements_.size(); ++i) {
    for (uint32_t w : word_ids(settlements_[i].name)) inner[w][AreaId(settlements_[i].area)].insert(SettlementId(i));
  }
  for (size_t i = 0; i < areas_.size(); ++i) {
    // An area goes into just one of the two lists, so a settlement area is not repeated among the
    // plain areas.
    for (uint32_t w : word_ids(areas_[i].name)) (areas_[i].is_settlement ? standalone : plain)[w].insert(AreaId(i));
  }
  for (uint32_t w = 0; w < dictionary.words.size(); ++w) {
    WordReferenceModel model;
    for (const auto& entry : streets[w]) model.streets.push_back({entry.first, {entry.second.begin(), entry.second.end()}});
    std::map<uint32_t, SettlementReferenceModel> settlement_entries;
    for (const auto& entry : inner[w]) {
      settlement_entries[entry.first] = {entry.first, true, {entry.second.begin(), entry.second.end()}};
    }
    // A settlement area with settlements of the same word lists itself
    // among them (an inner id equal to the area is the area itself).
    for (uint32_t area : standalone[w]) {
      auto found = settlement_entries.find(area);
      if (found == settlement_entries.end()) {
        settlement_entries[area] = {area, false, {}};
      } else {
        // Keeps the ids ascending. Area ids lie below settlement ids, so area 2 with inner
        // settlements 5 and 7 gives 2, 5, 7.
        found->second.inner.insert(std::lower_bound(found->second.inner.begin(), found->second.inner.end(), area),
                                   area);
      }
    }
    for (const auto& entry : settlement_entries) model.settlements.push_back(entry.second);
    model.areas.assign(plain[w].begin(), plain[w].end());
    // A word found only in further names has no references and gets no entry; the writer then
    // stores an empty list for it.
    if (!model.streets.empty() || !model.settlements.empty() || !model.areas.empty()) dictionary.references[w] = model;
  }
  return dictionary;
}

// The dictionary is built once, so the name tokens below use the same word ids as the written
// dictionary.
void SearchContentBuilder::Apply(RoadMapBuilder* builder) const {
  const WordDictionaryWriter dictionary = Dictionary();
  dictionary.Apply(builder);
  tree_.Apply(builder);
  CountriesDataWriter countries;
  for (size_t i = 0; i < areas_.size(); ++i) {
    if (tree_.ParentId(i) != 0) continue;
    CountryModel country{areas_[i].code, AreaId(i), 0, 0, {}};
    for (size_t state : states_) {
      // Post-order ids put a country's subtree in the range from MinAreaId to its own id. A
      // country with two childless areas has ids 1 to 3, and a state outside that range belongs to
      // another country.
      if (MinAreaId(i) > AreaId(state) || AreaId(state) > AreaId(i)) continue;
      const AreaModel& box = tree_.Area(state);
      country.states.push_back({AreaId(state), (box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2});
    }
    std::sort(country.states.begin(), country.states.end(),
              [](const StateModel& a, const StateModel& b) { return a.id < b.id; });
    countries.countries.push_back(country);
  }
  countries.Apply(builder);
  // Unlike the lists in Dictionary, tokens keep the order and repeats of the words in the name.
  auto tokens = [&](const std::string& name) {
    std::vector<uint32_t> out;
    for (const std::string& word : Words(name)) out.push_back(static_cast<uint32_t>(dictionary.Id(Fold(word))));
    return out;
  };
  AreaSettlementNamesWriter names;
  names.area_count = static_cast<uint32_t>(areas_.size());
  // Settlement ids continue after the area ids, so this is the highest id: 3 areas and 2
  // settlements give 5.
  names.settlement_count = static_cast<uint32_t>(areas_.size() + settlements_.size());
  // This assignment sets the first name, so it must run before the loop that appends the further
  // ones.
  for (size_t i = 0; i < areas_.size(); ++i) names.names[AreaId(i)] = {{0, 27, tokens(areas_[i].name)}};
  for (const OtherName& other : other_names_) names.names[AreaId(other.area)].push_back({0, other.language, tokens(other.name)});
  for (size_t i = 0; i < settlements_.size(); ++i) {
    names.names[SettlementId(i)] = {{0, 27, tokens(settlements_[i].name)}};
  }
  names.Apply(builder);
  StreetNamesWriter street_names;
  // Adding order must be kept, because the writer numbers the names from 1 just as Street does.
  for (const Placed& street : streets_) {
    StreetNameModel name;
    name.language = 27;
    name.words = tokens(street.name);
    street_names.names.push_back(name);
  }
  street_names.Apply(builder);
}

}  // namespace formats

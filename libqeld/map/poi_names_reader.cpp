/*
 * Picks the texts shown for one point of interest: its name, in the best fitting language, and the
 * street, city, state, country, postal code and house number of its address. Construct comes
 * first, then GotoPoi, which moves the shared info_ reader to one entry; the getters then read
 * whatever entry info_ stands on. Names arrive as lists of word ids and become text through
 * dictionary_, while address words go through addressDictionary_. Address parts stored as ids are
 * instead looked up in the map's name, area and postal code readers. Where several names compete,
 * the map's primary and secondary languages decide, with full names ahead of abbreviations.
 */
#include "libqeld/map/poi_names_reader.h"

#include <cstdio>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/postalcode_dictionary_reader.h"

namespace libqeld {
namespace map {

namespace {

// A name with this language can be picked, but the searches below mostly treat it as provisional
// and go on looking for one that has a language.
constexpr uint16_t kNoLanguage = AbstractName::kNoLanguage;

bool IsAbbreviation(uint32_t flags) { return (flags & AbstractName::kFlagAbbreviation) != 0; }

}  // namespace

// The pointers are kept for later calls, so the objects behind them must still exist whenever this
// reader is used. The three inner readers are set up in turn and the first failure skips the rest;
// the pointers are already stored by then, so a failed call leaves the reader partly set up.
ErrorType PoiNamesReader::Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays, MapFile* map_file,
                                    NamesReader* names, AreaHierarchyReader* hierarchy,
                                    PostalcodeDictionaryReader* postalcodes) {
  if (names == nullptr || map_file == nullptr || hierarchy == nullptr || postalcodes == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  arrays_ = arrays;
  mapFile_ = map_file;
  names_ = names;
  hierarchy_ = hierarchy;
  postalcodes_ = postalcodes;
  ErrorType error_ck = dictionary_.Construct(file, arrays);
  if (error_ck == kErrNone) error_ck = info_.Construct(file, arrays);
  if (error_ck == kErrNone) error_ck = addressDictionary_.Construct(file, arrays);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The id packs the leaf in bits 20 to 47 and the index within the leaf in the low 20 bits; higher
// bits are dropped. For example, 0x500003 gives leaf 5 and index 3.
ErrorType PoiNamesReader::GotoPoi(uint64_t poi_id) {
  return GotoPoi(static_cast<uint32_t>((poi_id >> 20) & 0xFFFFFFFu), static_cast<uint32_t>(poi_id & 0xFFFFFu));
}

// The leaf has to be prepared before an index in it can be selected, so a failed Prepare skips the
// second step.
ErrorType PoiNamesReader::GotoPoi(uint32_t leaf_id, uint32_t index) {
  ErrorType error_ck = info_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = info_.GoToPoiIndex(index);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

bool PoiNamesReader::MatchesAllRanges(const search::TokenList& name, const search::WordRangeList& ranges) {
  return HoldsAllRanges(name, ranges);
}

// Wraps the pointer and count so that a plain array goes through the same test as a token list.
bool PoiNamesReader::MatchesAllRanges(const uint32_t* words, uint32_t count, const search::WordRangeList& ranges) {
  return HoldsAllRanges(WordArray{words, count}, ranges);
}

// Rates how far the name's words follow the order of the ranges: each range matched in sequence
// clears one more low bit, so a smaller value means a better match. With words 5, 9 and ranges for
// 5 then 9, both match and the rank is 0xFC. With the ranges swapped, finding 9 uses up the 5
// before it, only one matches and the rank is 0xFE.
uint8_t PoiNamesReader::WordOrderRank(const search::TokenList& name, const search::WordRangeList& ranges) {
  uint32_t matched = 0;
  // Shared by all ranges and never moved back, which is what makes the order count.
  auto word = name.begin();
  for (const search::WordRange& range : ranges) {
    bool found = false;
    for (; word != name.end(); ++word) {
      const int64_t id = *word;
      if (range.firstWordId <= id && id <= range.lastWordId) {
        found = true;
        // Steps past the matched word so that the next range can't match it again.
        ++word;
        break;
      }
    }
    // The words are used up at this point, so no later range could match either.
    if (!found) break;
    ++matched;
  }
  // Three matches give low = 7 and a rank of 0xF8; no match gives 0xFF. From eight matches on the
  // rank stays 0, as it has only eight bits.
  const uint32_t low = matched >= 8 ? 0xFFu : ((1u << matched) - 1u);
  return static_cast<uint8_t>(~low & 0xFFu);
}

bool PoiNamesReader::IsOwnLanguage(uint16_t language) {
  // The set's look-up is not const; the map's languages are only read here.
  return const_cast<MapFile::LanguageSet&>(mapFile_->GetLanguages()).Contains(language);
}

// Language, flags and rank are written before the text is fetched, so after an error out holds a
// mix and should not be used.
ErrorType PoiNamesReader::TakeName(const search::TokenList& name, uint8_t rank, PoiName* out) {
  out->language = name.language;
  out->flags = name.flags;
  out->rank = rank;
  ErrorType error_ck = dictionary_.GetText(name, &out->text);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Runs a series of searches from most to least wanted and stops at the first satisfying hit. Full
// names come before abbreviations: given a full name in one of the map's other languages and an
// abbreviation in the primary language, the full name wins. With ranges, full names must also
// match them. If nothing fits, out stays reset with rank kUnranked and the result is still
// kErrNone.
ErrorType PoiNamesReader::SelectName(PoiName* out, const search::WordRangeList* ranges) {
  out->Reset();
  out->rank = kUnranked;
  const PoiInfoReader::NameList& names = info_.GetNames();
  const uint16_t first_default = mapFile_->GetPrimaryLanguageId();
  const uint16_t second_default = mapFile_->GetSecondaryLanguageId();
  auto candidate = [&](const search::TokenList* name) {
    return ranges == nullptr || MatchesAllRanges(*name, *ranges);
  };
  auto rank = [&](const search::TokenList* name) {
    return ranges == nullptr ? kUnranked : WordOrderRank(*name, *ranges);
  };
  // The first name that is a candidate (when `filtered`) and passes `test`.
  auto find = [&](bool filtered, auto test) -> const search::TokenList* {
    for (const search::TokenList* name : names) {
      if ((!filtered || candidate(name)) && test(name)) return name;
    }
    return nullptr;
  };
  const search::TokenList* taken = nullptr;
  ErrorType error_ck = kErrNone;
  // Returns false both when there is no name and when reading its text fails, which is why
  // error_ck is checked after each search. A null name leaves out alone, so an earlier provisional
  // pick survives.
  auto take = [&](const search::TokenList* name, uint8_t name_rank) {
    taken = name;
    if (name != nullptr) error_ck = TakeName(*name, name_rank, out);
    return error_ck == kErrNone && name != nullptr;
  };
  // A lone name is taken whatever its language and even if it is an abbreviation, but it must
  // still match the ranges.
  if (names.Count() == 1) {
    const search::TokenList* only = names.First()->element;
    if (candidate(only)) take(only, rank(only));
    return error_ck;
  }
  // Full names: the default languages, the map's own languages, any.
  const search::TokenList* name =
      find(true, [&](const search::TokenList* n) { return n->language == first_default && !IsAbbreviation(n->flags); });
  if (take(name, name != nullptr ? rank(name) : 0) && out->language == first_default) return kErrNone;
  if (error_ck != kErrNone) return error_ck;
  name = find(true, [&](const search::TokenList* n) { return n->language == second_default && !IsAbbreviation(n->flags); });
  if (take(name, name != nullptr ? rank(name) : 0)) return kErrNone;
  if (error_ck != kErrNone) return error_ck;
  // From here a full name without a language is written to out but doesn't end the search. An
  // abbreviation found further down replaces it; otherwise it remains the result.
  name = find(true, [&](const search::TokenList* n) { return IsOwnLanguage(n->language) && !IsAbbreviation(n->flags); });
  if (take(name, name != nullptr ? rank(name) : 0) && out->language != kNoLanguage) return kErrNone;
  if (error_ck != kErrNone) return error_ck;
  name = find(true, [&](const search::TokenList* n) { return !IsAbbreviation(n->flags); });
  if (take(name, name != nullptr ? rank(name) : 0) && out->language != kNoLanguage) return kErrNone;
  if (error_ck != kErrNone) return error_ck;
  // Abbreviations, whatever the words.
  name = find(false, [&](const search::TokenList* n) { return n->language == first_default && IsAbbreviation(n->flags); });
  if (take(name, 0) && out->language == first_default) return kErrNone;
  if (error_ck != kErrNone) return error_ck;
  name = find(false, [&](const search::TokenList* n) { return n->language == second_default && IsAbbreviation(n->flags); });
  if (take(name, 0)) return kErrNone;
  if (error_ck != kErrNone) return error_ck;
  name = find(false, [&](const search::TokenList* n) { return IsOwnLanguage(n->language) && IsAbbreviation(n->flags); });
  take(name, 0);
  (void)taken;
  return error_ck;
}

ErrorType PoiNamesReader::SelectPoiName(PoiName* out) {
  ErrorType error_ck = SelectName(out, nullptr);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiNamesReader::SelectPoiNameForText(PoiName* out, const search::WordRangeList& ranges) {
  ErrorType error_ck = SelectName(out, &ranges);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Tries the first full name in the requested language that matches the ranges, then falls back to
// the general choice in SelectName. A lone name skips the language and abbreviation tests. Passing
// kNoLanguage goes straight to the fallback.
ErrorType PoiNamesReader::SelectPoiNameForLanguage(PoiName* out, uint16_t language,
                                                   const search::WordRangeList& ranges) {
  if (language != kNoLanguage) {
    out->Reset();
    out->rank = kUnranked;
    const PoiInfoReader::NameList& names = info_.GetNames();
    for (const search::TokenList* name : names) {
      if (!MatchesAllRanges(*name, ranges)) continue;
      if (names.Count() != 1 && (name->language != language || IsAbbreviation(name->flags))) continue;
      ErrorType error_ck = TakeName(*name, WordOrderRank(*name, ranges), out);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      // A hit without a language is not final: the loop ends and SelectName resets out and chooses
      // afresh.
      if (out->language != kNoLanguage) return kErrNone;
      break;
    }
  }
  ErrorType error_ck = SelectName(out, &ranges);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Copies the names in stored order with no language choice or ranking. On an error the list keeps
// the names added before it.
ErrorType PoiNamesReader::GetPoiNames(NameList* names) {
  names->Clear();
  for (const search::TokenList* name : info_.GetNames()) {
    PoiName copy;
    ErrorType error_ck = TakeName(*name, AbstractName::kNoRank, &copy);
    if (error_ck == kErrNone) error_ck = names->PushBack(copy);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Returns the position of the best candidate, or -1 if none fits, as with an empty list. The
// requested language goes first, then the map's primary, secondary and other languages, then
// abbreviations. Unlike SelectName, it has no search for full names in just any language, so
// several candidates all in foreign languages give -1.
template <class Name>
int32_t PoiNamesReader::SelectAddressName(const container::List<Name>& candidates, uint16_t key_language) {
  const uint16_t first_default = mapFile_->GetPrimaryLanguageId();
  const uint16_t second_default = mapFile_->GetSecondaryLanguageId();
  const bool only = candidates.Count() == 1;
  int32_t chosen = -1;
  uint16_t chosen_language = kNoLanguage;
  // Takes the first candidate passing `test`; true when the choice is
  // final (a name with a language).
  auto pass = [&](auto test) {
    int32_t index = 0;
    for (const Name& name : candidates) {
      if (test(name)) {
        chosen = index;
        chosen_language = name.language;
        // A hit without a language returns false but stays in chosen, so it is the result unless a
        // later search finds another.
        return chosen_language != kNoLanguage;
      }
      ++index;
    }
    return false;
  };
  if (key_language != kNoLanguage &&
      pass([&](const Name& n) { return only || (n.language == key_language && !n.IsAbbreviation()); })) {
    return chosen;
  }
  if (pass([&](const Name& n) { return only || (n.language == first_default && !n.IsAbbreviation()); })) return chosen;
  if (pass([&](const Name& n) { return n.language == second_default && !n.IsAbbreviation(); })) return chosen;
  if (pass([&](const Name& n) { return IsOwnLanguage(n.language) && !n.IsAbbreviation(); })) return chosen;
  if (first_default == kNoLanguage && pass([&](const Name& n) { return n.IsAbbreviation(); })) return chosen;
  if (second_default == kNoLanguage && pass([&](const Name& n) { return n.IsAbbreviation(); })) return chosen;
  pass([&](const Name& n) { return n.IsAbbreviation() && IsOwnLanguage(n.language); });
  return chosen;
}

// Street names stored by id and those stored as words go into one list and compete on equal terms.
// The ids are added first, so they win when two names pass the same test. Without a fitting name,
// out is cleared and no error is returned.
ErrorType PoiNamesReader::GetPoiAddressStreetName(uint16_t language, StreetName* out) {
  container::List<StreetName> candidates;
  ErrorType error_ck = candidates.Construct();
  const uint16_t address = info_.GetAddressFlags();
  if (error_ck == kErrNone && (address & 0x4) != 0) {
    for (uint32_t id : info_.GetStreetIds()) {
      StreetName name;
      error_ck = names_->streetNames.GetStreetName(id, &name);
      if (error_ck == kErrNone) error_ck = candidates.PushBack(name);
      if (error_ck != kErrNone) break;
    }
  }
  if (error_ck == kErrNone && (address & 0x40) != 0) {
    for (const search::TokenList* words : info_.GetStreetNames()) {
      StreetName name;
      name.language = words->language;
      name.flags = words->flags;
      name.referenceType = -1;
      error_ck = addressDictionary_.GetText(*words, &name.text);
      if (error_ck == kErrNone) error_ck = candidates.PushBack(name);
      if (error_ck != kErrNone) break;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const int32_t chosen = SelectAddressName(candidates, language);
  if (chosen < 0) {
    out->Clear();
    return kErrNone;
  }
  auto node = candidates.First();
  // chosen is a position in this same list, so the walk can't run off its end.
  for (int32_t i = 0; i < chosen; ++i) node = node->next;
  *out = node->element;
  return kErrNone;
}

// An area id takes precedence over city names stored as words. When the flags announce neither,
// out is left as the caller passed it and the result is kErrNone.
ErrorType PoiNamesReader::GetPoiAddressCityName(uint16_t language, AreaSettlementName* out) {
  const uint16_t address = info_.GetAddressFlags();
  ErrorType error_ck = kErrNone;
  if ((address & 0x3) != 0) {
    error_ck = names_->areaSettlementNames.GetPrimaryName(AreaSettlementNameReader::kArea,
                                                          static_cast<uint32_t>(info_.GetOwnAreaId()), language, out);
  } else if ((address & 0x20) != 0) {
    container::List<AreaSettlementName> candidates;
    error_ck = candidates.Construct();
    for (const search::TokenList* words : info_.GetCityNames()) {
      // Checked at the top so that a failed Construct, as well as a failed name, ends the loop.
      if (error_ck != kErrNone) break;
      AreaSettlementName name;
      name.language = words->language;
      name.flags = words->flags;
      error_ck = addressDictionary_.GetText(*words, &name.text);
      if (error_ck == kErrNone) error_ck = candidates.PushBack(name);
    }
    if (error_ck == kErrNone) {
      const int32_t chosen = SelectAddressName(candidates, language);
      if (chosen < 0) {
        out->Reset();
      } else {
        auto node = candidates.First();
        for (int32_t i = 0; i < chosen; ++i) node = node->next;
        *out = node->element;
      }
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiNamesReader::GetPoiAddressStateName(uint16_t language, AreaSettlementName* out) {
  uint32_t state = 0;
  ErrorType error_ck = hierarchy_->GetStateIdForAreaId(info_.GetAreaId(), &state);
  if (error_ck == kErrNone) {
    // This id stands for an area without a state, which gives an empty name and not an error.
    if (state == 0xFFFFFFFFu) {
      out->Reset();
    } else {
      error_ck = names_->areaSettlementNames.GetPrimaryName(AreaSettlementNameReader::kArea, state, language, out);
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiNamesReader::GetPoiAddressCountryName(uint16_t language, AreaSettlementName* out) {
  uint32_t country = 0;
  ErrorType error_ck = hierarchy_->GetCountryIdForAreaId(info_.GetAreaId(), &country);
  if (error_ck == kErrNone) {
    error_ck = names_->areaSettlementNames.GetPrimaryName(AreaSettlementNameReader::kArea, country, language, out);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Prefers the id into the postal code dictionary over the code stored as words. With neither flag
// set, text is left unchanged.
ErrorType PoiNamesReader::GetPoiAddressPostalcode(String* text) {
  const uint16_t address = info_.GetAddressFlags();
  ErrorType error_ck = kErrNone;
  if ((address & 0x8) != 0) {
    error_ck = postalcodes_->GetWord(static_cast<uint32_t>(info_.GetPostalCodeId()), text);
  } else if ((address & 0x80) != 0) {
    error_ck = addressDictionary_.GetText(info_.GetPostalCodeWords(), text);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiNamesReader::GetPoiAddressHouseNumber(String* text) {
  const uint16_t address = info_.GetAddressFlags();
  ErrorType error_ck = kErrNone;
  if ((address & 0x10) != 0) {
    // A 32-bit unsigned number has at most ten digits, so it fits with its terminator.
    char digits[16];
    snprintf(digits, sizeof(digits), "%u", info_.GetHouseNumber());
    if (!text->Assign(digits)) error_ck = kErrNoMemory;
  } else if ((address & 0x100) != 0) {
    error_ck = addressDictionary_.GetText(info_.GetHouseNumberWords(), text);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Reports the first id of the entry's area list, which is read separately from the area ids used
// for the city, state and country.
ErrorType PoiNamesReader::GetPoiAreaId(uint32_t* area_id) {
  *area_id = info_.GetAreaListFirstId();
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

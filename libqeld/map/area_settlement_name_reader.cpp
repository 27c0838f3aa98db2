/*
 * Turns an area or settlement id into names in three stages. The offset arrays give the bit
 * position of the id's list, Load decodes the entries there into token lists, and selection passes
 * choose entries whose tokens the word dictionary turns into text. Construct has to succeed first,
 * because it opens the section, reads the counts that bound the ids and fetches the coders. The
 * lookups share one bit stream and move it, so one must finish before the next starts.
 */
#include "libqeld/map/area_settlement_name_reader.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

namespace {

using TokenLists = AreaSettlementNameReader::TokenLists;

// Both ends belong to the range. Comparing in 64 bits keeps a signed range end in its true order:
// -1 stays below token 0 instead of becoming 0xFFFFFFFF.
bool InRange(const search::WordRange& range, uint32_t token) {
  return int64_t{range.firstWordId} <= int64_t{token} && int64_t{token} <= int64_t{range.lastWordId};
}

}  // namespace

AreaSettlementNameReader::AreaSettlementNameReader()
    : wordDictionary_(nullptr),
      stream_(nullptr),
      bits_(nullptr),
      arrays_(nullptr),
      headerValueA_(0),
      headerValueB_(0),
      areaCount_(0),
      settlementCount_(0),
      headerValue32_(0),
      flagsCoder_(nullptr),
      languageCoder_(nullptr),
      tokenCountCoder_(nullptr),
      mapFile_(nullptr) {}

AreaSettlementNameReader::~AreaSettlementNameReader() {
  delete bits_;
  delete stream_;
  wordDictionary_ = nullptr;
}

ErrorType AreaSettlementNameReader::Construct(MapFile* map_file, AbstractWordDictionaryReader* words,
                                              SearchArrayFiles* arrays) {
  wordDictionary_ = words;
  if (map_file == nullptr || map_file->GetSearchFile() == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (bits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  arrays_ = arrays;
  mapFile_ = map_file;
  ErrorType error_ck = OpenSectionBits(map_file, kSection, &stream_, &bits_);
  if (error_ck == kErrNone) {
    io::MbCoder mb(bits_);
    // The width is decoded only to step over its byte; nothing uses the value afterwards.
    uint8_t width = 0;
    // The header fields follow one another without markers, so each read depends on the one before
    // it having ended at the right place. The first failure skips the remaining reads.
    error_ck = mb.Decode(&headerValueA_);
    if (error_ck == kErrNone) error_ck = mb.Decode(&headerValueB_);
    if (error_ck == kErrNone) error_ck = mb.Decode(&areaCount_);
    if (error_ck == kErrNone) error_ck = mb.Decode(&settlementCount_);
    if (error_ck == kErrNone) error_ck = bits_->ReadByte(&width);
    if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &headerValue32_);
    io::MultiBitGroupCoder groups(bits_);
    if (error_ck == kErrNone) error_ck = groups.Decode(&tokenGroup_);
    if (error_ck == kErrNone) error_ck = groups.Decode(&entryCountGroup_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const SearchFile* search = map_file->GetSearchFile();
  flagsCoder_ = &search->areaNameFlagCoder;
  languageCoder_ = &search->languageCoder;
  tokenCountCoder_ = &search->areaNameTokenCountCoder;
  return kErrNone;
}

// The bound itself is accepted: with 40 areas and 900 settlements, kArea takes ids up to 40,
// kSettlement and kEither up to 900. Id 0 passes too.
ErrorType AreaSettlementNameReader::CheckBound(Form form, uint32_t id) const {
  const uint32_t larger = areaCount_ > settlementCount_ ? areaCount_ : settlementCount_;
  const uint32_t bound = form == kSettlement ? settlementCount_ : form == kArea ? areaCount_ : larger;
  if (id > bound) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  return kErrNone;
}

// Load clears the list but doesn't construct it, so that happens here. GetTokensNamesList goes
// straight to Load and relies on a list its caller has constructed.
ErrorType AreaSettlementNameReader::LoadChecked(Form form, Lookup lookup, uint32_t id, TokenLists* lists) {
  ErrorType error_ck = lists->Construct();
  if (error_ck == kErrNone) error_ck = CheckBound(form, id);
  if (error_ck == kErrNone) error_ck = Load(form, lookup, id, lists);
  return error_ck;
}

// Entries carry no length, so the next one is found only by reading the current one to its end.
// After a failure the list may hold the entries read so far, the last one perhaps incomplete.
ErrorType AreaSettlementNameReader::Load(Form form, Lookup lookup, uint32_t id, TokenLists* lists) {
  lists->Clear();
  if (bits_ == nullptr || arrays_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  int32_t offset = -1;
  ErrorType error_ck = kErrNone;
  // kBySettlement overrides the form, so the offset then comes from the settlement names even for
  // kArea or kEither.
  if (lookup == kBySettlement || form == kSettlement) {
    error_ck = arrays_->GetSettlementNameOffset(id, &offset);
  } else if (form == kArea) {
    error_ck = arrays_->GetAreatNameOffset(id, &offset);
  } else {
    error_ck = arrays_->GetAreaOrSettlementNameOffset(id, &offset);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // An id without names is a success with an empty list, which callers must expect.
  if (offset <= 0) return kErrNone;
  error_ck = bits_->SeekBits(static_cast<uint32_t>(offset));
  uint32_t count = 0;
  if (error_ck == kErrNone) error_ck = io::MultiBitCoder(bits_, &entryCountGroup_).Decode(&count);
  io::MultiBitCoder tokens(bits_, &tokenGroup_);
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
    search::TokenList* entry = new search::TokenList();
    // A failed Construct is reported as kErrNoMemory whatever code it gave. The entry isn't in the
    // list yet, so it is deleted here.
    if (entry == nullptr || entry->Construct() != kErrNone) {
      delete entry;
      error_ck = kErrNoMemory;
      break;
    }
    // Handing the entry over before decoding its contents means a later read error needs no
    // cleanup: the list already owns the entry and frees it.
    error_ck = lists->PushBack(entry);
    if (error_ck != kErrNone) {
      delete entry;
      break;
    }
    uint32_t token_count = 0;
    error_ck = flagsCoder_->Decode(&entry->flags, bits_);
    if (error_ck == kErrNone) error_ck = languageCoder_->Decode(&entry->language, bits_);
    if (error_ck == kErrNone) error_ck = tokenCountCoder_->Decode(&token_count, bits_);
    for (uint32_t t = 0; t < token_count && error_ck == kErrNone; ++t) {
      uint32_t token = 0;
      error_ck = tokens.Decode(&token);
      if (error_ck == kErrNone) error_ck = entry->PushBack(token);
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

bool AreaSettlementNameReader::IsOwnLanguage(uint16_t language) const {
  return mapFile_ != nullptr && const_cast<MapFile::LanguageSet&>(mapFile_->GetLanguages()).Contains(language);
}

// The own-language flag is added to whatever name->flags holds, so callers copy the entry's flags
// first; otherwise flags of an earlier entry would remain. Id and rank are also left to the
// callers.
ErrorType AreaSettlementNameReader::Take(const search::TokenList& entry, AreaSettlementName* name) {
  name->language = entry.language;
  if (IsOwnLanguage(entry.language)) name->flags |= AbstractName::kFlagOwnLanguage;
  ErrorType error_ck = wordDictionary_->GetText(entry, &name->text);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Order doesn't count here: tokens 5, 12 match the ranges 10-19, 5-6, and one token may satisfy
// several ranges. An empty token list fails as soon as there is a range.
bool AreaSettlementNameReader::Matches(const search::TokenList& tokens, const search::WordRangeList& words) {
  for (const search::WordRange& range : words) {
    bool any = false;
    for (uint32_t token : tokens) any = any || InRange(range, token);
    if (!any) return false;
  }
  return true;
}

// Walks the tokens once and never back, so a range with no token ahead uses up the rest and ends
// the count. With ranges 10-19, 5-6, tokens 12, 5 match both and give 0xFC; tokens 5, 12 match
// only the first and give 0xFE. A lower rank means more words in order, and eight or more give 0.
uint8_t AreaSettlementNameReader::Rank(const search::TokenList& tokens, const search::WordRangeList& words) {
  uint32_t matched = 0;
  auto* token = tokens.First();
  for (const search::WordRange& range : words) {
    while (token != tokens.Zero() && !InRange(range, token->element)) token = token->next;
    if (token == tokens.Zero()) break;
    ++matched;
    token = token->next;
  }
  // Shifting a 32-bit one by 32 or more is undefined in C++, so large counts get the full mask
  // directly.
  const uint32_t low = matched >= 32 ? 0xFFFFFFFFu : (1u << matched) - 1;
  return static_cast<uint8_t>(~low);
}

namespace {

// One selection pass: examines the entries in order (each one's flags go to
// the record) and takes the first that `accept` allows and the words match.
template <class Accept>
bool Pass(const TokenLists& lists, AreaSettlementName* name, const search::WordRangeList* words, Accept accept,
          const search::TokenList** taken) {
  for (const search::TokenList* entry : lists) {
    // Written before the tests, so a pass that takes nothing leaves the flags of the last entry it
    // looked at. An empty list leaves them unchanged.
    name->flags = entry->flags;
    if (!accept(*entry)) continue;
    if (words != nullptr && !AreaSettlementNameReader::Matches(*entry, *words)) continue;
    *taken = entry;
    return true;
  }
  return false;
}

bool IsAbbreviation(const search::TokenList& entry) { return (entry.flags & AbstractName::kFlagAbbreviation) != 0; }

}  // namespace

// Tries the primary language, then the secondary, then the map's own languages. Language order
// beats list order: with primary 9 and secondary 7, full names in 7, 9 yield the second one.
// Finding nothing is a success with *taken false; if the text lookup fails, *taken is already
// true, so check the error first.
ErrorType AreaSettlementNameReader::SelectByDefaults(const TokenLists& lists, AreaSettlementName* name,
                                                     const search::WordRangeList* words, bool* taken) {
  *taken = false;
  if (lists.IsEmpty()) return kErrNone;
  const uint16_t primary = mapFile_->GetPrimaryLanguageId();
  const uint16_t secondary = mapFile_->GetSecondaryLanguageId();
  const search::TokenList* entry = nullptr;
  // A lone entry is accepted in whatever language and even as an abbreviation, though given words
  // must still match it.
  if (lists.Count() == 1) {
    Pass(lists, name, words, [](const search::TokenList&) { return true; }, &entry);
  } else {
    auto in = [](uint16_t language) {
      return [language](const search::TokenList& e) { return e.language == language && !IsAbbreviation(e); };
    };
    if (!Pass(lists, name, words, in(primary), &entry) && secondary != MapFile::kNoLanguage) {
      Pass(lists, name, words, in(secondary), &entry);
    }
    if (entry == nullptr) {
      Pass(lists, name, words,
           [this](const search::TokenList& e) { return IsOwnLanguage(e.language) && !IsAbbreviation(e); }, &entry);
    }
  }
  if (entry == nullptr) return kErrNone;
  *taken = true;
  name->flags = entry->flags;
  if (words != nullptr) name->rank = Rank(*entry, *words);
  return Take(*entry, name);
}

// Uses the order primary, then secondary, but accepts abbreviations alone. The text is cleared
// first, so finding none leaves an empty text and success.
ErrorType AreaSettlementNameReader::SelectAbbreviation(const TokenLists& lists, AreaSettlementName* name) {
  name->text.Clear();
  if (lists.IsEmpty()) return kErrNone;
  const uint16_t primary = mapFile_->GetPrimaryLanguageId();
  const uint16_t secondary = mapFile_->GetSecondaryLanguageId();
  const search::TokenList* entry = nullptr;
  if (lists.Count() == 1) {
    Pass(lists, name, nullptr, IsAbbreviation, &entry);
  } else {
    auto in = [](uint16_t language) {
      return [language](const search::TokenList& e) { return e.language == language && IsAbbreviation(e); };
    };
    if (!Pass(lists, name, nullptr, in(primary), &entry) && secondary != MapFile::kNoLanguage) {
      Pass(lists, name, nullptr, in(secondary), &entry);
    }
    // The last resort looks at the first entry only, where SelectByDefaults would search the whole
    // list.
    if (entry == nullptr) {
      const search::TokenList* first = lists.First()->element;
      name->flags = first->flags;
      if (IsAbbreviation(*first)) entry = first;
    }
  }
  if (entry == nullptr) return kErrNone;
  name->flags = entry->flags;
  return Take(*entry, name);
}

// With two or more entries the language must match exactly and no other is tried. A miss returns
// success and leaves text and language untouched, so the caller should start from an empty record.
// This overload doesn't set the id.
ErrorType AreaSettlementNameReader::GetPrimaryName(Form form, uint32_t id, uint16_t language,
                                                   AreaSettlementName* name) {
  TokenLists lists;
  ErrorType error_ck = LoadChecked(form, kByForm, id, &lists);
  const search::TokenList* entry = nullptr;
  if (error_ck == kErrNone) {
    if (lists.Count() == 1) {
      Pass(lists, name, nullptr, [](const search::TokenList&) { return true; }, &entry);
    } else {
      Pass(lists, name, nullptr,
           [language](const search::TokenList& e) { return e.language == language && !IsAbbreviation(e); }, &entry);
    }
    if (entry != nullptr) {
      name->flags = entry->flags;
      error_ck = Take(*entry, name);
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AreaSettlementNameReader::GetPrimaryName(Form form, uint32_t id, uint16_t language,
                                                   AreaSettlementName* name, const search::WordRangeList& words) {
  TokenLists lists;
  ErrorType error_ck = LoadChecked(form, kByForm, id, &lists);
  const search::TokenList* entry = nullptr;
  if (error_ck == kErrNone) {
    if (lists.Count() == 1) {
      Pass(lists, name, &words, [](const search::TokenList&) { return true; }, &entry);
    } else {
      Pass(lists, name, &words,
           [language](const search::TokenList& e) { return e.language == language && !IsAbbreviation(e); }, &entry);
    }
    if (entry != nullptr) {
      name->flags = entry->flags;
      name->id = id;
      name->rank = Rank(*entry, words);
      error_ck = Take(*entry, name);
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Falls back step by step: the default languages, then the first full name in whatever language,
// then an abbreviation.
ErrorType AreaSettlementNameReader::GetPrimaryName(Form form, uint32_t id, AreaSettlementName* name) {
  TokenLists lists;
  ErrorType error_ck = LoadChecked(form, kByForm, id, &lists);
  bool taken = false;
  if (error_ck == kErrNone) error_ck = SelectByDefaults(lists, name, nullptr, &taken);
  if (error_ck == kErrNone && !taken && lists.Count() > 1) {
    const search::TokenList* entry = nullptr;
    if (Pass(lists, name, nullptr, [](const search::TokenList& e) { return !IsAbbreviation(e); }, &entry)) {
      name->flags = entry->flags;
      error_ck = Take(*entry, name);
      taken = error_ck == kErrNone;
    }
  }
  if (error_ck == kErrNone && (!taken || name->language == AbstractName::kNoLanguage)) {
    error_ck = SelectAbbreviation(lists, name);
  }
  // The id is stored after a failure too, unlike in the overloads that take a language.
  name->id = id;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The words bind the default-language passes and the any_language pass. The abbreviation fallback
// isn't tested against them and leaves rank as it was.
ErrorType AreaSettlementNameReader::GetPrimaryName(Form form, uint32_t id, AreaSettlementName* name,
                                                   const search::WordRangeList& words, bool any_language) {
  TokenLists lists;
  ErrorType error_ck = LoadChecked(form, kByForm, id, &lists);
  bool taken = false;
  if (error_ck == kErrNone) error_ck = SelectByDefaults(lists, name, &words, &taken);
  if (error_ck == kErrNone && !taken) {
    if (any_language) {
      const search::TokenList* entry = nullptr;
      if (Pass(lists, name, &words, [](const search::TokenList& e) { return !IsAbbreviation(e); }, &entry)) {
        name->flags = entry->flags;
        name->rank = Rank(*entry, words);
        error_ck = Take(*entry, name);
      }
    } else {
      error_ck = SelectAbbreviation(lists, name);
    }
  }
  name->id = id;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AreaSettlementNameReader::GetPrimaryAbbreviationName(uint32_t id, AreaSettlementName* name) {
  name->text.Clear();
  TokenLists lists;
  ErrorType error_ck = LoadChecked(kArea, kByForm, id, &lists);
  if (error_ck == kErrNone) error_ck = SelectAbbreviation(lists, name);
  name->id = id;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AreaSettlementNameReader::GetName(Form form, uint32_t id, NameList* names) {
  names->Clear();
  TokenLists lists;
  ErrorType error_ck = LoadChecked(form, kByForm, id, &lists);
  for (auto* node = error_ck == kErrNone ? lists.First() : nullptr;
       error_ck == kErrNone && node != nullptr && node != lists.Zero();
       node = node->next) {
    AreaSettlementName name;
    name.language = node->element->language;
    name.flags = node->element->flags;
    name.id = id;
    // Calls the dictionary directly rather than through Take, so the flags stay as stored, without
    // the own-language mark.
    error_ck = wordDictionary_->GetText(*node->element, &name.text);
    if (error_ck == kErrNone) error_ck = names->PushBack(name);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AreaSettlementNameReader::GetName(Form form, uint32_t id, NameList* names,
                                            const search::WordRangeList& words) {
  names->Clear();
  TokenLists lists;
  // The id is still checked against the bound of its form, but the offset comes from the
  // settlement names.
  ErrorType error_ck = LoadChecked(form, kBySettlement, id, &lists);
  for (auto* node = error_ck == kErrNone ? lists.First() : nullptr;
       error_ck == kErrNone && node != nullptr && node != lists.Zero();
       node = node->next) {
    const search::TokenList& entry = *node->element;
    if (!Matches(entry, words)) continue;
    AreaSettlementName name;
    name.flags = entry.flags;
    name.id = id;
    name.rank = Rank(entry, words);
    error_ck = Take(entry, &name);
    if (error_ck == kErrNone) error_ck = names->PushBack(name);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AreaSettlementNameReader::GetTokensNamesList(uint32_t id, TokenLists* lists) {
  ErrorType error_ck = Load(kEither, kByForm, id, lists);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Drops the entries of language 0 when the map has a primary language, its secondary is 0 and 0
// isn't among its own languages. Then primary 9 with secondary 0 drops them, while primary 9 with
// secondary 7 keeps them.
ErrorType AreaSettlementNameReader::GetTokensNamesListPrimaryNames(uint32_t id, TokenLists* lists) {
  ErrorType error_ck = GetTokensNamesList(id, lists);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const bool drop_undetermined = mapFile_->GetPrimaryLanguageId() != 0 && mapFile_->GetSecondaryLanguageId() == 0 &&
                                 !IsOwnLanguage(0);
  if (!drop_undetermined) return kErrNone;
  for (auto* node = lists->First(); node != lists->Zero();) {
    // Taken before the deletion, because DeleteNode unlinks the node and its next pointer can't be
    // relied on afterwards.
    auto* next = node->next;
    if (node->element->language == 0) lists->DeleteNode(node);
    node = next;
  }
  return kErrNone;
}

// The id is traced even when the lookup failed, followed by the names read before the failure.
ErrorType AreaSettlementNameReader::DebugTraceName(uint32_t settlement_id) {
  NameList names;
  ErrorType error_ck = names.Construct();
  if (error_ck == kErrNone) error_ck = GetName(kSettlement, settlement_id, &names);
  QELD_TRACE("NamesReader", "SettlementId=%u: ", settlement_id);
  for (const AreaSettlementName& name : names) QELD_TRACE("NamesReader", "    '%s', ", name.text.GetText());
  return error_ck;
}

ErrorType AreaSettlementNameReader::DebugTraceNames(const container::List<uint32_t>& settlement_ids) {
  for (uint32_t id : settlement_ids) {
    ErrorType error_ck = DebugTraceName(id);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

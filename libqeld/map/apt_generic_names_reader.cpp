/*
 * Reads the names of generic features and turns them into text. A name id is the bit offset of a
 * list in the names section; ReadList decodes the list into entries, each a language with its word
 * ids, and Take builds the text through dictionary_. The GetPrimaryName overloads choose one entry
 * by language, while the GetName overloads collect all entries or those matching a search.
 * Construct must succeed first, and calls share the position of bits_, which ReadList sets anew
 * each time.
 */
#include "libqeld/map/apt_generic_names_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/poi_names_reader.h"
#include "libqeld/map/section_bits.h"
#include "libqeld/map/section_codebook.h"

namespace libqeld {
namespace map {

AptGenericNamesReader::~AptGenericNamesReader() {
  delete bits_;
  delete stream_;
}

ErrorType AptGenericNamesReader::Construct(MapFile* map_file, apt::File* apt_file) {
  if (apt_file == nullptr || map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (bits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  // Both pointers are stored before bits_ is opened, so a ReadList that gets past its bits_ check
  // implies that mapFile_ is set.
  aptFile_ = apt_file;
  mapFile_ = map_file;
  ErrorType error_ck = dictionary_.Construct(apt_file);
  if (error_ck == kErrNone) {
    error_ck = OpenSectionBits(apt_file, apt::File::kGenericNamesSection, &stream_, &bits_);
  }
  io::MbCoder mb(bits_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueB_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueC_);
  io::MultiBitGroupCoder groups(bits_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&entryCountGroup_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&tokenCountGroup_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&tokenGroup_);
  if (error_ck == kErrNone) {
    error_ck = LoadSectionCodebook(apt_file, apt::File::kGenericLanguageCodebook, &languageCoder_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  sectionBits_ = 8 * static_cast<uint64_t>(apt_file->GetSectionSize(apt::File::kGenericNamesSection));
  return kErrNone;
}

// An entry is stored as language, word count and word ids. Both counts are coded less one, so a
// decoded 1 means two items and 0xFFFFFFFF wraps to none.
ErrorType AptGenericNamesReader::ReadList(uint32_t name_id, EntryList* entries) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = entries->Construct();
  io::MultiBitCoder entry_counts(bits_, &entryCountGroup_);
  io::MultiBitCoder token_counts(bits_, &tokenCountGroup_);
  io::MultiBitCoder tokens(bits_, &tokenGroup_);
  // A count the rest of the section cannot hold is damage; checking it
  // also bounds loops over values coded in no bits.
  auto check = [this](uint32_t count) {
    uint64_t position = 0;
    ErrorType error = bits_->TellBits(&position);
    // The position is compared first so that the subtraction cannot wrap. With 1000 bits in the
    // section and the position at 900, a count of 100 passes and 101 is rejected.
    if (error == kErrNone && (position > sectionBits_ || count > sectionBits_ - position)) error = kErrBadStream;
    return error;
  };
  uint32_t n = 0;
  // name_id is used directly as a bit position from the start of the section.
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(name_id);
  if (error_ck == kErrNone) error_ck = entry_counts.Decode(&n);
  // The increment also runs after a failed decode, but the loop below does not start while
  // error_ck is set.
  ++n;  // 0xFFFFFFFF stands for no entries
  if (error_ck == kErrNone) error_ck = check(n);
  for (uint32_t e = 0; e < n && error_ck == kErrNone; ++e) {
    search::TokenList* entry = new search::TokenList();
    if (entry == nullptr) error_ck = kErrNoMemory;
    if (error_ck == kErrNone) error_ck = entry->Construct();
    uint32_t t = 0;
    if (error_ck == kErrNone) error_ck = languageCoder_.Decode(&entry->language, bits_);
    if (error_ck == kErrNone) error_ck = token_counts.Decode(&t);
    ++t;
    if (error_ck == kErrNone) error_ck = check(t);
    for (uint32_t i = 0; i < t && error_ck == kErrNone; ++i) {
      uint32_t word = 0;
      error_ck = tokens.Decode(&word);
      if (error_ck == kErrNone) error_ck = entry->PushBack(word);
    }
    // From here the list holds the pointer. If any step failed, including this one, the entry is
    // not in the list and is deleted below.
    if (error_ck == kErrNone) error_ck = entries->PushBack(entry);
    if (error_ck != kErrNone) delete entry;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Needs mapFile_ to be set; the callers get here only after ReadList succeeded.
bool AptGenericNamesReader::IsOwnLanguage(uint16_t language) const {
  // The set's look-up is not const; the map's languages are only read here.
  return const_cast<MapFile::LanguageSet&>(mapFile_->GetLanguages()).Contains(language);
}

// The text is built first, so on failure the name's language and id stay as they were. Flags and
// rank are left to the callers.
ErrorType AptGenericNamesReader::Take(const search::TokenList& entry, uint32_t feature_id, APTGenericName* name) {
  ErrorType error_ck = dictionary_.GetText(entry, &name->text);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  name->language = entry.language;
  name->id = feature_id;
  return kErrNone;
}

// Chooses the entry in falling preference: primary language or sole entry, secondary language, one
// of the map's languages, then any entry. Without a name id, the name stays untouched and the call
// succeeds.
ErrorType AptGenericNamesReader::GetPrimaryName(uint32_t name_id, uint32_t feature_id, APTGenericName* name) {
  if (name_id == kNoName) return kErrNone;
  EntryList entries;
  ErrorType error_ck = ReadList(name_id, &entries);
  const uint16_t primary = mapFile_ != nullptr ? mapFile_->GetPrimaryLanguageId() : AbstractName::kNoLanguage;
  const uint16_t secondary = mapFile_ != nullptr ? mapFile_->GetSecondaryLanguageId() : AbstractName::kNoLanguage;
  // Zero() is null while the list is not constructed, as when ReadList fails at its first check,
  // so Count() is not asked then.
  const bool only = entries.Zero() != nullptr && entries.Count() == 1;
  bool taken = false;
  // One pass over the list; every entry it takes replaces the name.
  auto pass = [&](auto takes) {
    for (auto* node = entries.First(); node != entries.Zero() && error_ck == kErrNone; node = node->next) {
      if (!takes(*node->element)) continue;
      error_ck = Take(*node->element, feature_id, name);
      if (error_ck == kErrNone && IsOwnLanguage(node->element->language)) name->flags |= AbstractName::kFlagOwnLanguage;
      taken = true;
    }
  };
  if (error_ck == kErrNone) pass([&](const search::TokenList& e) { return e.language == primary || only; });
  if (error_ck == kErrNone && !taken) pass([&](const search::TokenList& e) { return e.language == secondary; });
  if (error_ck == kErrNone && !taken) pass([&](const search::TokenList& e) { return IsOwnLanguage(e.language); });
  // The last resort applies only while the name has no language yet, so a name the caller filled
  // earlier is not replaced by one in an unrelated language.
  if (error_ck == kErrNone && !taken && name->language == AbstractName::kNoLanguage) {
    pass([](const search::TokenList&) { return true; });
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Takes the entry of the given language, or a sole entry whatever its language; the last match
// wins. Unlike the other overload, it tries no other languages and leaves the flags alone.
ErrorType AptGenericNamesReader::GetPrimaryName(uint32_t name_id, uint32_t feature_id, uint16_t language,
                                                APTGenericName* name) {
  if (name_id == kNoName) return kErrNone;
  EntryList entries;
  ErrorType error_ck = ReadList(name_id, &entries);
  const bool only = entries.Zero() != nullptr && entries.Count() == 1;
  for (auto* node = entries.First(); error_ck == kErrNone && node != entries.Zero(); node = node->next) {
    if (node->element->language == language || only) error_ck = Take(*node->element, feature_id, name);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Set even when no entry matched, in which case text and language keep their earlier values.
  name->id = feature_id;
  return kErrNone;
}

// Clears the list before anything is read, so a missing name gives an empty list and success.
// After an error, the list may hold the names added so far.
ErrorType AptGenericNamesReader::GetName(uint32_t name_id, uint32_t feature_id, NameList* names) {
  ErrorType error_ck = names->Zero() == nullptr ? names->Construct() : kErrNone;
  if (error_ck == kErrNone) names->Clear();
  if (error_ck == kErrNone && name_id == kNoName) return kErrNone;
  EntryList entries;
  if (error_ck == kErrNone) error_ck = ReadList(name_id, &entries);
  for (auto* node = entries.First(); error_ck == kErrNone && node != entries.Zero(); node = node->next) {
    APTGenericName name;
    error_ck = Take(*node->element, feature_id, &name);
    if (error_ck == kErrNone) error_ck = names->PushBack(name);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Works like the overload above but keeps only entries that match all word ranges, and also sets
// the own-language flag and the rank, which that overload leaves at their defaults.
ErrorType AptGenericNamesReader::GetName(uint32_t name_id, uint32_t feature_id, NameList* names,
                                         const search::WordRangeList& words) {
  ErrorType error_ck = names->Zero() == nullptr ? names->Construct() : kErrNone;
  if (error_ck == kErrNone) names->Clear();
  if (error_ck == kErrNone && name_id == kNoName) return kErrNone;
  EntryList entries;
  if (error_ck == kErrNone) error_ck = ReadList(name_id, &entries);
  for (auto* node = entries.First(); error_ck == kErrNone && node != entries.Zero(); node = node->next) {
    if (!PoiNamesReader::MatchesAllRanges(*node->element, words)) continue;
    APTGenericName name;
    error_ck = Take(*node->element, feature_id, &name);
    if (error_ck != kErrNone) break;
    if (IsOwnLanguage(name.language)) name.flags |= AbstractName::kFlagOwnLanguage;
    // The rank is computed from the entry's word ids, not from its text, so it has to be taken
    // while the entry is at hand.
    name.rank = PoiNamesReader::WordOrderRank(*node->element, words);
    error_ck = names->PushBack(name);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

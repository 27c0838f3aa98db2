/*
 * Turns a street id into its name record by looking up the record's bit offset, seeking the
 * section's bit stream there and decoding the fields in stored order. Word ids are collected
 * first, then optionally ranked against query ranges or shortened, and only then turned into text
 * by the dictionary. Construct must succeed before records can be read. Lookups share one stream
 * position, so each starts with its own seek and none relies on where the last one stopped. List
 * calls run the single lookups id by id, while the primary-name choice reads only the flags and
 * language of each record.
 */
#include "libqeld/map/street_name_reader.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

// Until Construct runs, nameCount_ is 0, so any nonzero id is refused before a coder is touched. A
// null bits_ marks the reader as not yet constructed.
StreetNameReader::StreetNameReader()
    : wordDictionary_(nullptr),
      stream_(nullptr),
      bits_(nullptr),
      arrayFiles_(nullptr),
      namesReader_(nullptr),
      headerValue1_(0),
      headerValue2_(0),
      nameCount_(0),
      headerValue4_(0),
      flagsCoder_(nullptr),
      languageCoder_(nullptr),
      referenceTypeCoder_(nullptr),
      wordCountCoder_(nullptr),
      mapFile_(nullptr) {}

// Only the two stream objects are owned. The adapter goes before the stream it was opened with;
// the other pointers are borrowed.
StreetNameReader::~StreetNameReader() {
  delete bits_;
  delete stream_;
}

ErrorType StreetNameReader::Construct(MapFile* map_file, AbstractWordDictionaryReader* words, SearchArrayFiles* arrays,
                                      NamesReader* names) {
  if (map_file == nullptr || map_file->GetSearchFile() == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (bits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  wordDictionary_ = words;
  arrayFiles_ = arrays;
  namesReader_ = names;
  mapFile_ = map_file;
  ErrorType error_ck = OpenSectionBits(map_file, kSection, &stream_, &bits_);
  if (error_ck == kErrNone) {
    // The header has no field offsets, so every value is consumed in order, even those not used
    // here. Leaving out the single byte would shift the 4-byte value and the word id groups that
    // ReadWords depends on.
    io::MbCoder mb(bits_);
    uint8_t unused = 0;
    error_ck = mb.Decode(&headerValue1_);
    if (error_ck == kErrNone) error_ck = mb.Decode(&headerValue2_);
    if (error_ck == kErrNone) error_ck = mb.Decode(&nameCount_);
    if (error_ck == kErrNone) error_ck = bits_->ReadByte(&unused);
    if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &headerValue4_);
    io::MultiBitGroupCoder groups(bits_);
    if (error_ck == kErrNone) error_ck = groups.Decode(&wordIdGroups_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const SearchFile* search = map_file->GetSearchFile();
  // These coders point into the map file's search data and are not copied.
  flagsCoder_ = &search->streetNameFlagCoder;
  languageCoder_ = &search->languageCoder;
  referenceTypeCoder_ = &search->streetNameRecordCoder;
  wordCountCoder_ = &search->streetNameTokenCountCoder;
  return kErrNone;
}

// Leaves the stream at the first bit of the record. It does not check the id against nameCount_;
// callers do that first. A null arrayFiles_ is caught here because Construct stores the pointer
// untested.
ErrorType StreetNameReader::Seek(uint32_t id) {
  if (bits_ == nullptr || arrayFiles_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  int32_t offset = -1;
  ErrorType error_ck = arrayFiles_->GetStreetNameOffset(id, &offset);
  // A negative offset means the id has no record. Since offset starts at -1, it also must not
  // reach the unsigned cast below.
  if (error_ck == kErrNone && offset < 0) error_ck = kErrNotFound;
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(static_cast<uint32_t>(offset));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Must directly follow Seek. It leaves the stream at the word count, so Decode can carry on from
// there.
ErrorType StreetNameReader::ReadHead(uint32_t* flags, uint16_t* language) {
  ErrorType error_ck = flagsCoder_->Decode(flags, bits_);
  if (error_ck == kErrNone) error_ck = languageCoder_->Decode(language, bits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Reads from the current stream position and replaces the list's content, which lets Decode reuse
// one list for name and abbreviation. A count of 0 gives an empty list.
ErrorType StreetNameReader::ReadWords(uint32_t count, search::TokenList* words) {
  words->Clear();
  io::MultiBitCoder coder(bits_, &wordIdGroups_);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t word = 0;
    ErrorType error_ck = coder.Decode(&word);
    if (error_ck == kErrNone) error_ck = words->PushBack(word);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Walks words and ranges together, using each range at most once and never going back. With ranges
// 10-20 and 30-40, words 12 and 35 both match: mask becomes 1, then 3, and the result is 0xFC. A
// word that fits no remaining range uses them all up and ends the matching. Eight or more matches
// give 0x00, so a smaller result means a better match.
uint8_t StreetNameReader::MatchMask(const IdList& words, const search::WordRangeList& ranges) {
  uint8_t mask = 0;
  auto* cursor = ranges.First();
  for (uint32_t word : words) {
    if (cursor == ranges.Zero()) break;
    // Both sides are widened to 64 bits so that a large unsigned word id is not compared as a
    // negative number.
    while (cursor != ranges.Zero() && !(static_cast<int64_t>(cursor->element.firstWordId) <= int64_t{word} &&
                                        int64_t{word} <= cursor->element.lastWordId)) {
      cursor = cursor->next;
    }
    if (cursor == ranges.Zero()) break;
    cursor = cursor->next;
    mask = static_cast<uint8_t>(mask * 2 + 1);
  }
  return static_cast<uint8_t>(mask ^ 0xFF);
}

// The steps follow the bit order of the record, and the first error skips all later ones. On
// failure, out may already hold flags, language or text, but its id is set only after everything
// succeeded.
ErrorType StreetNameReader::Decode(uint32_t id, StreetName* out, bool abbreviate,
                                   const search::WordRangeList* ranges) {
  search::TokenList words;
  ErrorType error_ck = words.Construct();
  if (error_ck == kErrNone) error_ck = Seek(id);
  uint32_t flags = 0;
  uint16_t language = 0;
  if (error_ck == kErrNone) error_ck = ReadHead(&flags, &language);
  if (error_ck == kErrNone) {
    out->flags = flags;
    out->language = language;
  }
  uint32_t count = 0;
  if (error_ck == kErrNone) error_ck = wordCountCoder_->Decode(&count, bits_);
  if (error_ck == kErrNone) error_ck = ReadWords(count, &words);
  // Ranking has to come before the abbreviation step, which may change the word ids the ranges are
  // meant to match.
  if (error_ck == kErrNone && ranges != nullptr) out->rank = MatchMask(words, *ranges);
  if (error_ck == kErrNone && abbreviate) error_ck = namesReader_->ConvertNameToAbbreviations(&words);
  if (error_ck == kErrNone) error_ck = wordDictionary_->GetText(words, &out->text);
  if (error_ck == kErrNone && (flags & kFlagHasReference) != 0) {
    uint32_t type = 0;
    error_ck = referenceTypeCoder_->Decode(&type, bits_);
    if (error_ck == kErrNone) out->referenceType = static_cast<int32_t>(type);
    // This test comes first, so with both flags set the name's text is used. No abbreviation words
    // are read in this case, and if abbreviate is set the copied text is the shortened one.
    if (error_ck == kErrNone && (flags & kFlagAbbreviationIsName) != 0) {
      out->abbreviation = out->text;
    } else if (error_ck == kErrNone && (flags & kFlagNoAbbreviation) == 0) {
      error_ck = wordCountCoder_->Decode(&count, bits_);
      // Records the empty abbreviation in the output flags, so callers can test one flag for both
      // ways of storing it.
      if (error_ck == kErrNone && count == 0) out->flags |= kFlagNoAbbreviation;
      if (error_ck == kErrNone && count != 0) {
        error_ck = ReadWords(count, &words);
        if (error_ck == kErrNone && abbreviate) error_ck = namesReader_->ConvertNameToAbbreviations(&words);
        if (error_ck == kErrNone) error_ck = wordDictionary_->GetText(words, &out->abbreviation);
      }
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  out->id = id;
  return kErrNone;
}

// Id 0 stands for no name and succeeds with a cleared record. Clearing first also keeps data of an
// earlier lookup from surviving an error.
ErrorType StreetNameReader::GetStreetName(uint32_t id, StreetName* out) {
  out->Clear();
  if (id == 0) return kErrNone;
  if (id > nameCount_) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  ErrorType error_ck = Decode(id, out, false, nullptr);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// As above, but also fills the rank from the ranges; an id past the count gives kErrArgument here
// rather than kErrOverflow.
ErrorType StreetNameReader::GetStreetName(uint32_t id, StreetName* out, const search::WordRangeList& ranges) {
  out->Clear();
  if (id == 0) return kErrNone;
  if (id > nameCount_) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = Decode(id, out, false, &ranges);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The names reader may be null after Construct, so it is checked here before Decode uses it. Id 0
// succeeds even without one.
ErrorType StreetNameReader::GetStreetAbbreviatedName(uint32_t id, StreetName* out) {
  out->Clear();
  if (id == 0) return kErrNone;
  if (id > nameCount_ || namesReader_ == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = Decode(id, out, true, nullptr);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

namespace {

// Keeps output positions in step with the ids: id 0 adds a cleared record instead of being
// skipped. The first failure stops the loop and leaves the names gathered so far in out. The
// getter is passed as a lambda so that each caller picks its overload.
template <class Get>
ErrorType CollectNames(const container::List<uint32_t>& ids, StreetNameReader::NameList* out, Get get) {
  out->Clear();
  StreetName name;
  for (uint32_t id : ids) {
    ErrorType error_ck = get(id, &name);
    if (error_ck == kErrNone) error_ck = out->PushBack(name);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace

ErrorType StreetNameReader::GetStreetNames(const IdList& ids, NameList* out) {
  return CollectNames(ids, out, [this](uint32_t id, StreetName* name) { return GetStreetName(id, name); });
}

ErrorType StreetNameReader::GetStreetNames(const IdList& ids, NameList* out, const search::WordRangeList& ranges) {
  return CollectNames(ids, out,
                      [this, &ranges](uint32_t id, StreetName* name) { return GetStreetName(id, name, ranges); });
}

ErrorType StreetNameReader::GetStreetAbbreviatedNames(const IdList& ids, NameList* out) {
  return CollectNames(ids, out,
                      [this](uint32_t id, StreetName* name) { return GetStreetAbbreviatedName(id, name); });
}

// Puts the chosen name first and the names with a reference after it. With primary language 3 and
// ids 5 (reference), 7 and 8 (plain, language 3) and 9 (reference), the result is 7, 5, 9. The ids
// and out must be different lists, because out is cleared before ids is read.
ErrorType StreetNameReader::GetPrimaryStreetNameIds(const IdList& ids, IdList* out) {
  out->Clear();
  const uint16_t primary = mapFile_ != nullptr ? mapFile_->GetPrimaryLanguageId() : MapFile::kNoLanguage;
  const uint16_t secondary = mapFile_ != nullptr ? mapFile_->GetSecondaryLanguageId() : MapFile::kNoLanguage;
  bool chosen = false;
  // Pass 0 looks for the primary language, pass 1 for the secondary, and pass 2 takes what is
  // left. A choice ends the passes but not the current walk, so references later in the list are
  // still added in pass 0.
  for (int pass = 0; pass < 3 && !chosen; ++pass) {
    for (uint32_t id : ids) {
      // Unusable ids are skipped here, not reported as errors as in the single lookups.
      if (id == 0 || id > nameCount_) continue;
      uint32_t flags = 0;
      uint16_t language = 0;
      ErrorType error_ck = Seek(id);
      if (error_ck == kErrNone) error_ck = ReadHead(&flags, &language);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      const bool plain = (flags & (kFlagHasReference | kFlagNeverPrimary)) == 0;
      // References are added in pass 0 only; repeating this in later passes would duplicate them.
      if (pass == 0 && (flags & kFlagHasReference) != 0) {
        error_ck = out->PushBack(id);
      } else if (pass < 2 && !chosen && plain && language == (pass == 0 ? primary : secondary)) {
        error_ck = out->PushFront(id);
        chosen = true;
      } else if (pass == 2 && (flags & kFlagHasReference) == 0) {
        // Reached only when neither language matched. It takes every name without a reference,
        // including those flagged kFlagNeverPrimary. Pushing to the front reverses them: 7 then 9
        // with reference 5 gives 9, 7, 5.
        error_ck = out->PushFront(id);
      }
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

ErrorType StreetNameReader::DebugTraceNames(const IdList& ids) {
  StreetName name;
  for (uint32_t id : ids) {
    ErrorType error_ck = GetStreetName(id, &name);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    QELD_TRACE("NamesReader", "street_id=%u: '%s'\t", id, name.text.GetText());
  }
  return kErrNone;
}

// Traces even when the lookup fails and then returns its error, unlike the list form, which stops
// before tracing the failed id.
ErrorType StreetNameReader::DebugTraceName(uint32_t id) {
  StreetName name;
  ErrorType error_ck = GetStreetName(id, &name);
  QELD_TRACE("NamesReader", "street_id=%u: '%s'\n", id, name.text.GetText());
  return error_ck;
}

}  // namespace map
}  // namespace libqeld

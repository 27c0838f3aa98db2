/*
 * Binds the name readers of one map file to a shared word dictionary, and swaps word ids for the
 * ids their reference records hold. Construct of NamesReader must succeed before a conversion; the
 * conversion then looks up a word's bit offset, seeks there and decodes the record.
 * SettlementNameReader instead owns its offset arrays and readers, and rebuilds them when it is
 * given another map file.
 */
#include "libqeld/map/names_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

NamesReader::NamesReader() : stream_(nullptr), bits_(nullptr), flagsCoder_(nullptr), arrays_(nullptr) {}

NamesReader::~NamesReader() {
  // The adapter goes first, since it reads through the stream.
  delete bits_;
  delete stream_;
}

ErrorType NamesReader::Construct(MapFile* map_file, SearchArrayFiles* arrays) {
  arrays_ = arrays;
  // The dictionary comes first because both readers after it are given its address; a failed step
  // skips the rest.
  ErrorType error_ck = wordDictionary.Construct(map_file, arrays);
  if (error_ck == kErrNone) error_ck = streetNames.Construct(map_file, &wordDictionary, arrays, this);
  if (error_ck == kErrNone) error_ck = areaSettlementNames.Construct(map_file, &wordDictionary, arrays);
  if (error_ck == kErrNone) error_ck = OpenSectionBits(map_file, kReferenceSection, &stream_, &bits_);
  if (error_ck == kErrNone && map_file->GetSearchFile() == nullptr) error_ck = kErrNoMemory;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  flagsCoder_ = &map_file->GetSearchFile()->wordReferenceFlagCoder;
  return kErrNone;
}

// Converts in place, one word at a time, so an error leaves the words before it converted and the
// others as they were. A word whose record lacks the wanted flag keeps its id.
ErrorType NamesReader::Convert(container::List<uint32_t>* word_ids, uint32_t flag) {
  if (bits_ == nullptr || arrays_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  for (auto* node = word_ids->First(); node != word_ids->Zero(); node = node->next) {
    int32_t offset = -1;
    ErrorType error_ck = arrays_->GetWordReferenceOffset(node->element, &offset);
    if (error_ck == kErrNone && offset < 0) error_ck = kErrNotFound;
    if (error_ck == kErrNone) error_ck = bits_->SeekBits(static_cast<uint32_t>(offset));
    uint32_t flags = 0;
    if (error_ck == kErrNone) error_ck = flagsCoder_->Decode(&flags, bits_);
    io::MbCoder mb(bits_);
    uint32_t full_form = 0;
    // The full form is read even when the abbreviation is wanted, since it lies in front of it.
    // With flags 0x18 and `flag` 0x10, the first value is read and dropped and the second becomes
    // the word's id.
    if (error_ck == kErrNone && (flags & kFlagFullForm) != 0) {
      error_ck = mb.Decode(&full_form);
      if (error_ck == kErrNone && flag == kFlagFullForm) node->element = full_form;
    }
    if (error_ck == kErrNone && flag == kFlagAbbreviation && (flags & kFlagAbbreviation) != 0) {
      uint32_t abbreviation = 0;
      error_ck = mb.Decode(&abbreviation);
      if (error_ck == kErrNone) node->element = abbreviation;
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType NamesReader::ConvertNameToAbbreviations(container::List<uint32_t>* word_ids) {
  return Convert(word_ids, kFlagAbbreviation);
}

ErrorType NamesReader::ConvertNameToFullName(container::List<uint32_t>* word_ids) {
  return Convert(word_ids, kFlagFullForm);
}

void SettlementNameReader::Release() {
  delete wordDictionary_;
  delete names_;
  delete arrays_;
  wordDictionary_ = nullptr;
  names_ = nullptr;
  arrays_ = nullptr;
}

ErrorType SettlementNameReader::Construct(MapFile* map_file) {
  if (map_file == nullptr || map_file == mapFile_) return kErrNone;
  Release();
  mapFile_ = nullptr;
  arrays_ = new SearchArrayFiles();
  wordDictionary_ = new WordDictionaryReader();
  names_ = new AreaSettlementNameReader();
  ErrorType error_ck = arrays_ != nullptr && wordDictionary_ != nullptr && names_ != nullptr ? kErrNone : kErrNoMemory;
  // The arrays must be ready before the dictionary, and both before the names, which are bound to
  // them.
  if (error_ck == kErrNone) error_ck = arrays_->Construct(map_file);
  if (error_ck == kErrNone) error_ck = wordDictionary_->Construct(map_file, arrays_);
  if (error_ck == kErrNone) error_ck = names_->Construct(map_file, wordDictionary_, arrays_);
  if (error_ck != kErrNone) {
    Release();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  mapFile_ = map_file;
  return kErrNone;
}

ErrorType SettlementNameReader::GetPrimaryName(uint32_t settlement_id, AreaSettlementName* name) {
  if (names_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  return names_->GetPrimaryName(AreaSettlementNameReader::kSettlement, settlement_id, name);
}

}  // namespace map
}  // namespace libqeld

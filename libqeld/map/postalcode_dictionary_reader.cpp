/*
 * Looks up postal codes in a compressed word dictionary and lists the postal areas belonging to
 * each. Query text is stripped of separators and turned into a range of word ids by the base
 * class; each id then leads through the offset array to a bit position, where the entry's text,
 * flags and area lists are decoded in sequence. Construct must succeed first, as it opens the bit
 * stream and borrows the coders from the map's search file. Lookups share and move that one
 * stream, so they cannot run at the same time on one reader.
 */
#include "libqeld/map/postalcode_dictionary_reader.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

PostalcodeDictionaryReader::PostalcodeDictionaryReader()
    : AbstractWordDictionaryReader(1),
      arrays_(nullptr),
      listLengthCoder_(nullptr),
      flagsCoder_(nullptr),
      sectionBits_(0) {}

// Copies the text character by character, leaving out the separators. Whole encoded sequences are
// copied, so multi-byte characters stay intact. If the space counts as a separator, "AB 12" is
// kept as the 4 bytes "AB12".
ErrorType PostalcodeDictionaryReader::RemoveSeparators(const String& text, String* out) {
  const uint32_t length = text.GetByteLength();
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  // The result is never longer than the input; the extra byte keeps the request above zero for
  // empty text.
  char* buffer = static_cast<char*>(manager->Alloc(length + 1));
  if (buffer == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  uint32_t kept = 0;
  uint32_t at = 0;
  for (String::Iterator it = text.Begin(); at < length; it.Next()) {
    uint32_t encoded = 0;
    const uint32_t code_point = it.GetCharacter(&encoded);
    // A zero size would leave `at` where it is and the loop without an end. Whatever follows a
    // zero character is dropped.
    if (code_point == 0 || encoded == 0) break;
    if (!IsWordSeparator(code_point)) {
      std::memcpy(buffer + kept, text.GetText() + at, encoded);
      kept += encoded;
    }
    at += encoded;
  }
  const bool assigned = out->Assign(buffer, kept);
  // Freed before the result is checked, so both outcomes release the buffer.
  manager->Free(buffer);
  if (!assigned) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Reads the section's leading fields in stored order, so the decoding steps cannot be rearranged.
// A null `arrays` is accepted here, but SeekOffset then answers kErrNotConstructed.
ErrorType PostalcodeDictionaryReader::Construct(MapFile* map_file, SearchArrayFiles* arrays) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  arrays_ = arrays;
  // The section size in bits, computed in 64-bit; ReadAreaList checks list lengths against it.
  sectionBits_ = 8 * static_cast<uint64_t>(map_file->GetSectionSize(kSection));
  ErrorType error_ck = OpenSectionBits(map_file, kSection, &stream_, &bits_);
  uint32_t text_size = 0;
  uint8_t width = 0;
  io::MbCoder mb(bits_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&leadA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&leadB_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&wordCount_);
  if (error_ck == kErrNone) error_ck = bits_->ReadByte(&width);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &text_size);
  maxWordLength_ = text_size;
  io::MultiBitGroupCoder groups(bits_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&firstGroup_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&deltaGroup_);
  if (error_ck == kErrNone && map_file->GetSearchFile() == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    SearchFile* search = map_file->GetSearchFile();
    charCoder_ = &search->postalCharCoder;
    listLengthCoder_ = &search->postalAreaCountCoder;
    flagsCoder_ = &search->postalFlagCoder;
    error_ck = AbstractWordDictionaryReader::Construct(text_size);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Only fetches the entry's bit offset; the stream is not moved, and the caller does the seek.
ErrorType PostalcodeDictionaryReader::SeekOffset(uint32_t id, int32_t* bit_offset) {
  if (arrays_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = arrays_->GetPostalcodeOffset(id, bit_offset);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Only `b` is stripped; `a` is compared as it stands. There is no way to return an error code
// here, so a failed strip answers 1, which is not a match.
int32_t PostalcodeDictionaryReader::ComparePrefix(const String& a, const String& b) const {
  String bare;
  if (RemoveSeparators(b, &bare) != kErrNone) return 1;
  return AbstractWordDictionaryReader::ComparePrefix(a, bare);
}

// Strips `b` just as ComparePrefix does, so that both comparisons see the same form of the text.
int32_t PostalcodeDictionaryReader::CompareWords(const String& a, const String& b) const {
  String bare;
  if (RemoveSeparators(b, &bare) != kErrNone) return 1;
  return AbstractWordDictionaryReader::CompareWords(a, bare);
}

ErrorType PostalcodeDictionaryReader::GetTokenRange(const String& text, bool whole_word, int32_t* first_id,
                                                    int32_t* last_id, bool* found) {
  String bare;
  ErrorType error_ck = RemoveSeparators(text, &bare);
  if (error_ck == kErrNone) {
    error_ck = AbstractWordDictionaryReader::GetTokenRange(bare, whole_word, first_id, last_id, found);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PostalcodeDictionaryReader::GetPostalcodeStatistic(const String& text, bool whole_word, uint32_t* count) {
  *count = 0;
  int32_t first = -1;
  int32_t last = -1;
  bool found = false;
  ErrorType error_ck = GetTokenRange(text, whole_word, &first, &last, &found);
  // Both ends belong to the range: first 10 and last 12 give 3. On failure or without a match the
  // count stays 0.
  if (error_ck == kErrNone && found) *count = static_cast<uint32_t>(last - first + 1);
  return error_ck;
}

// Decodes one list at the current stream position and appends it to `areas`. The first id is
// stored whole and the others as differences: 100, 5, 2 gives 100, 105, 107. The stream ends up
// just behind the list, where a second one may follow.
ErrorType PostalcodeDictionaryReader::ReadAreaList(IdList* areas) {
  uint32_t length = 0;
  ErrorType error_ck = listLengthCoder_->Decode(&length, bits_);
  uint64_t position = 0;
  // The position behind the length tells how many bits are left. With 800 bits in the section and
  // position 790, a length of 11 is refused before anything is appended. Testing the position
  // first keeps the subtraction from wrapping.
  if (error_ck == kErrNone) error_ck = bits_->TellBits(&position);
  // A list holds at least one id, each of at least one bit.
  if (error_ck == kErrNone && (length == 0 || position > sectionBits_ || length > sectionBits_ - position)) {
    error_ck = kErrBadStream;
  }
  uint32_t id = 0;
  if (error_ck == kErrNone) error_ck = io::MultiBitCoder(bits_, &firstGroup_).Decode(&id);
  if (error_ck == kErrNone) error_ck = areas->PushBack(id);
  io::MultiBitCoder deltas(bits_, &deltaGroup_);
  for (uint32_t i = 1; i < length && error_ck == kErrNone; ++i) {
    uint32_t delta = 0;
    error_ck = deltas.Decode(&delta);
    id += delta;
    if (error_ck == kErrNone) error_ck = areas->PushBack(id);
  }
  return error_ck;
}

// Appends to both lists without clearing them, so a caller reusing lists must clear them first. An
// entry is its text up to a zero symbol, then the flags, then the lists the flags announce.
ErrorType PostalcodeDictionaryReader::GetPostalAreasForPostalcode(uint32_t id, IdList* first_areas,
                                                                  IdList* second_areas) {
  int32_t offset = -1;
  ErrorType error_ck = SeekOffset(id, &offset);
  // A negative offset means there is no entry for the id, and must not reach the unsigned cast in
  // the seek.
  if (error_ck == kErrNone && offset < 0) error_ck = kErrNotFound;
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(static_cast<uint64_t>(offset));
  // The text is skipped; it cannot be longer than any word.
  char symbol = 1;
  // The symbols have to be decoded to find where the flags begin. `symbol` starts non-zero so that
  // the loop is entered, and the limit leaves room for kMaxWordBytes symbols plus the terminating
  // zero.
  for (uint32_t i = 0; error_ck == kErrNone && symbol != 0; ++i) {
    if (i > kMaxWordBytes) {
      error_ck = kErrOverflow;
      break;
    }
    error_ck = charCoder_->Decode(&symbol, bits_);
  }
  uint32_t flags = 0;
  if (error_ck == kErrNone) error_ck = flagsCoder_->Decode(&flags, bits_);
  // Bit 0 announces the first list and bit 1 the second. With flags 3 they lie back to back, so
  // the first must be read before the second; with flags 0 neither is touched.
  if (error_ck == kErrNone && (flags & 1) != 0) error_ck = ReadAreaList(first_areas);
  if (error_ck == kErrNone && (flags & 2) != 0) error_ck = ReadAreaList(second_areas);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Collects the ids matching `text` that have an area from area_id_low to area_id_high, both
// included; note that the high bound is passed first. `found` tells whether the text matched a
// word, so it can be true while `ids` is empty. After an error `ids` keeps what was collected
// until then.
ErrorType PostalcodeDictionaryReader::GetPostalcodeRangeAreaIdFiltred(const String& text, uint32_t area_id_high,
                                                                      uint32_t area_id_low, bool whole_word,
                                                                      IdList* ids, bool* found) {
  ids->Clear();
  int32_t first = -1;
  int32_t last = -1;
  ErrorType error_ck = GetTokenRange(text, whole_word, &first, &last, found);
  if (error_ck != kErrNone || !*found) return error_ck;
  IdList first_areas;
  IdList second_areas;
  error_ck = first_areas.Construct();
  if (error_ck == kErrNone) error_ck = second_areas.Construct();
  // The 64-bit counter can step past `last` even when that is the largest 32-bit value.
  for (int64_t id = first; id <= last && error_ck == kErrNone; ++id) {
    first_areas.Clear();
    second_areas.Clear();
    error_ck = GetPostalAreasForPostalcode(static_cast<uint32_t>(id), &first_areas, &second_areas);
    // The lists are tested separately, so an id with a fitting area in both is added twice.
    for (const IdList* areas : {&first_areas, &second_areas}) {
      bool inside = false;
      for (uint32_t area : *areas) inside = inside || (area_id_low <= area && area <= area_id_high);
      if (error_ck == kErrNone && inside) error_ck = ids->PushBack(static_cast<uint32_t>(id));
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace map
}  // namespace libqeld

/*
 * Finds the text of a name by its id through two bit streams: the array stream gives the bit
 * position of a record, and the names stream holds the record itself. Construct opens both, loads
 * the two codebooks and reads the header, which sets the widths and the buffer size that the
 * lookups rely on. A lookup runs SeekRecord once, then DecodeVariant for one variant after
 * another, and TakeText hands the chosen one to the caller. Each variant overwrites the same
 * buffer, and each lookup moves the same streams.
 */
#include "libqeld/map/world/worldmap/names_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/language_code.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {
namespace world {
namespace worldmap {

namespace {

// A variant that takes no bits (codebooks of one symbol) is followed only
// by variants of the same text whose language steps on by the same delta,
// so after one round of the 16-bit codes nothing new can come: the lookup
// stops there with the answer it would reach after all of them.
constexpr uint32_t kLanguageCodes = 0x10000;

}  // namespace

NamesReader::~NamesReader() { Release(); }

// Runs both from the destructor and at the start of Construct, so every pointer is set to null
// after its delete. The bit adapters go before the streams they were built on. With bufferSize_
// back at 0, the next ReadHeader allocates a new buffer.
void NamesReader::Release() {
  delete namesBits_;
  namesBits_ = nullptr;
  delete namesStream_;
  namesStream_ = nullptr;
  delete arrayBits_;
  arrayBits_ = nullptr;
  delete arrayStream_;
  arrayStream_ = nullptr;
  delete characterCoder_;
  characterCoder_ = nullptr;
  delete languageCoder_;
  languageCoder_ = nullptr;
  variantGroups_.Clear();
  if (bufferOwned_ && nameBuffer_ != nullptr) memory::MemoryManager::GetInstance()->Free(nameBuffer_);
  nameBuffer_ = nullptr;
  bufferOwned_ = false;
  bufferSize_ = 0;
  nameLength_ = 0;
}

// Once the stream is allocated it belongs to the caller, even if its Construct fails: LoadCodebook
// deletes it, while Construct keeps it in a member for Release. When the lookup fails, `out` is
// left as it was.
ErrorType NamesReader::OpenEntry(epa::EpaReader* directory, const char* name, io::DataCacheIStream** out) {
  int32_t offset = 0;
  ErrorType error_ck = mapFile_->FindEntryOffset(directory, name, &offset);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *out = new io::DataCacheIStream();
  if (*out == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  error_ck = (*out)->Construct(mapFile_, static_cast<uint32_t>(offset));
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The stream is needed only while the codebook is read, so it is deleted on success and failure
// alike. It starts as null, which makes the delete harmless when OpenEntry failed before
// allocating.
template <class Coder>
ErrorType NamesReader::LoadCodebook(epa::EpaReader* directory, const char* name, Coder* coder) {
  io::DataCacheIStream* stream = nullptr;
  ErrorType error_ck = OpenEntry(directory, name, &stream);
  if (error_ck == kErrNone) error_ck = coder->Construct();
  if (error_ck == kErrNone) error_ck = coder->LoadCodebook(stream, Coder::kDecodeByTree);
  delete stream;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Releasing first lets one reader be constructed again for another file. The first failing step
// sets error_ck and the later steps are passed over; what was opened by then stays in the members
// until the next Construct or the destructor.
ErrorType NamesReader::Construct(WorldMapFile* map_file) {
  if (map_file == nullptr) QELD_RETURN_ERROR(kErrArgument);
  Release();
  mapFile_ = map_file;
  // Declared before the directory that reads from it, so it is destroyed after it. Both are needed
  // only until the entries have been opened.
  io::DataCacheIStream directory_stream;
  ErrorType error_ck = directory_stream.Construct(map_file, 0);
  epa::EpaReader directory(&directory_stream);
  if (error_ck == kErrNone) error_ck = directory.Construct();
  if (error_ck == kErrNone) {
    characterCoder_ = new CharacterCoder();
    languageCoder_ = new LanguageCoder();
    if (characterCoder_ == nullptr || languageCoder_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck == kErrNone) error_ck = LoadCodebook(&directory, "complex/codebook/names.chcb", characterCoder_);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&directory, "complex/codebook/names.lccb", languageCoder_);
  if (error_ck == kErrNone) error_ck = OpenEntry(&directory, "complex/names", &namesStream_);
  if (error_ck == kErrNone) error_ck = OpenEntry(&directory, "complex/namesarray", &arrayStream_);
  if (error_ck == kErrNone) {
    namesBits_ = new io::BitIStreamAdapter(namesStream_);
    arrayBits_ = new io::BitIStreamAdapter(arrayStream_);
    if (namesBits_ == nullptr || arrayBits_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck == kErrNone) error_ck = ReadHeader();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// All three coders read from namesBits_, each going on where the one before stopped, so the order
// of these calls is the order of the fields in the header and must not change.
ErrorType NamesReader::ReadHeader() {
  io::MbCoder values(namesBits_);
  io::StandardCoder fixed(namesBits_);
  io::MultiBitGroupCoder groups(namesBits_);
  ErrorType error_ck = namesBits_->SeekBits(0);
  if (error_ck == kErrNone) error_ck = values.Decode(&namesValue1_);
  if (error_ck == kErrNone) error_ck = values.Decode(&namesValue2_);
  if (error_ck == kErrNone) error_ck = values.Decode(&nameCount_);
  if (error_ck == kErrNone) error_ck = fixed.Decode(&entryBits_);
  if (error_ck == kErrNone) error_ck = fixed.Decode(&maxNameLength_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&variantGroups_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (entryBits_ > kMaxEntryBits) QELD_RETURN_ERROR(kErrBadStream);
  // The marker has the low entryBits set: 20 bits give 0xFFFFF. Width 32 is handled apart because
  // shifting a 32-bit value by 32 is undefined. Width 0 gives the marker 0, which equals the entry
  // SeekRecord then leaves at 0, so no id has a name.
  noNameMarker_ = entryBits_ == 32 ? 0xFFFFFFFFu : (1u << entryBits_) - 1;
  // Room for the longest variant and its 0, counted in 64 bits; the buffer
  // only grows.
  const uint64_t wanted = uint64_t{maxNameLength_} + 1;
  if (wanted > bufferSize_) {
    // A stored length of 0xFFFFFFFF makes `wanted` 0x100000000, which is refused here; in 32 bits
    // it would have wrapped to 0 and passed as small.
    void* block = wanted > 0x7FFFFFFFull ? nullptr
                                         : memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(wanted));
    if (block == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    if (bufferOwned_ && nameBuffer_ != nullptr) memory::MemoryManager::GetInstance()->Free(nameBuffer_);
    nameBuffer_ = static_cast<char*>(block);
    bufferOwned_ = true;
    bufferSize_ = static_cast<uint32_t>(wanted);
  }
  return kErrNone;
}

ErrorType NamesReader::SeekRecord(uint32_t id, uint32_t* variants) {
  if (namesBits_ == nullptr) QELD_RETURN_ERROR(kErrNotConstructed);
  // nameCount_ is the highest valid id, not a number of names, so an id equal to it is still
  // looked up.
  if (id > nameCount_) return kErrNotFound;
  uint32_t entry = 0;
  // Entries are packed without padding: with 20-bit entries, id 5 starts at bit 100. The product
  // is formed in 64 bits because a large id times the width can exceed 32 bits.
  ErrorType error_ck = arrayBits_->SeekBits(uint64_t{id} * entryBits_);
  if (error_ck == kErrNone && entryBits_ > 0) error_ck = arrayBits_->ReadBits(&entry, entryBits_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (entry == noNameMarker_) return kErrNotFound;
  io::MultiBitCoder count(namesBits_, &variantGroups_);
  uint32_t stored = 0;
  error_ck = namesBits_->SeekBits(entry);
  if (error_ck == kErrNone) error_ck = count.Decode(&stored);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Stored as count - 1; all bits set wraps to no variant at all.
  *variants = stored + 1;
  if (*variants == 0) return kErrNotFound;
  return kErrNone;
}

// `language` is both input and output: the caller sets it to 0 for a new record and passes the
// same variable for each variant. The sum wraps at 16 bits, so a running code of 10 and a delta of
// 65525 give 65535, the abbreviated variant.
ErrorType NamesReader::DecodeVariant(uint16_t* language) {
  uint16_t delta = 0;
  ErrorType error_ck = languageCoder_->Decode(&delta, namesBits_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *language = static_cast<uint16_t>(*language + delta);
  nameLength_ = 0;
  for (;;) {
    uint8_t character = 0;
    error_ck = characterCoder_->Decode(&character, namesBits_);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (character == 0) break;
    // The buffer holds maxNameLength characters and the 0.
    if (nameLength_ >= maxNameLength_) QELD_RETURN_ERROR(kErrOverflow);
    nameBuffer_[nameLength_++] = static_cast<char>(character);
  }
  // The length test above keeps this index at maxNameLength_ or below. For a longest length of 4
  // the buffer has at least 5 bytes, and the 0 goes to index 4 at the latest.
  nameBuffer_[nameLength_] = '\0';
  return kErrNone;
}

// Must run before the next DecodeVariant, which overwrites the buffer and nameLength_. The
// language is set only once the text has been assigned.
ErrorType NamesReader::TakeText(uint16_t language, AbstractName* out) {
  if (!out->text.Assign(nameBuffer_, nameLength_)) QELD_RETURN_ERROR(kErrNoMemory);
  out->language = language;
  return kErrNone;
}

// Variants have no index and differ in bit length, so they are decoded in stored order and the
// best so far is kept. With another language, English and the current one stored in that order,
// the priorities are 1, 2 and 3, and the text is taken three times.
ErrorType NamesReader::GetPrimaryName(uint32_t id, AbstractName* out) {
  LanguageCode* languages = LanguageCode::Instance();
  if (languages == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  const uint16_t current = languages->GetLanguageId();
  const uint16_t english = languages->GetEnglishId();
  uint32_t variants = 0;
  ErrorType error_ck = SeekRecord(id, &variants);
  if (error_ck != kErrNone) {
    if (error_ck == kErrNotFound) return kErrNotFound;
    QELD_RETURN_ERROR(error_ck);
  }
  // Clears an abbreviation flag that an earlier lookup may have left in the same object.
  out->flags = 0;
  uint32_t best = 0;
  uint16_t language = 0;
  uint32_t unmoved = 0;
  // Priority 3 cannot be beaten, so the rest of the record is left undecoded; the next lookup
  // seeks anyway.
  for (uint32_t i = 0; i < variants && best < 3; ++i) {
    uint64_t before = 0;
    uint64_t after = 0;
    error_ck = namesBits_->TellBits(&before);
    if (error_ck == kErrNone) error_ck = DecodeVariant(&language);
    if (error_ck == kErrNone) error_ck = namesBits_->TellBits(&after);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    const uint32_t priority = language == current ? 3 : (language == english ? 2 : 1);
    // The strict comparison keeps the earliest variant among equals, which is what makes the last
    // fallback the first one stored.
    if (priority > best) {
      error_ck = TakeText(language, out);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      best = priority;
    }
    // Without this, a stored count near 2^32 could keep the loop busy although no bit is consumed.
    // It ends at the 65537th variant that did not move the stream.
    if (after == before && ++unmoved > kLanguageCodes) break;
  }
  return best == 0 ? kErrNotFound : kErrNone;
}

// Scans the record for the first variant with the code 65535. If there is none, GetPrimaryName
// seeks the record again from the start, so it does not matter where this scan left the stream.
ErrorType NamesReader::GetAbreviationName(uint32_t id, AbstractName* out) {
  uint32_t variants = 0;
  ErrorType error_ck = SeekRecord(id, &variants);
  if (error_ck != kErrNone) {
    if (error_ck == kErrNotFound) return kErrNotFound;
    QELD_RETURN_ERROR(error_ck);
  }
  uint16_t language = 0;
  uint32_t unmoved = 0;
  for (uint32_t i = 0; i < variants; ++i) {
    uint64_t before = 0;
    uint64_t after = 0;
    error_ck = namesBits_->TellBits(&before);
    if (error_ck == kErrNone) error_ck = DecodeVariant(&language);
    if (error_ck == kErrNone) error_ck = namesBits_->TellBits(&after);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (language == kAbbreviationLanguage) {
      error_ck = TakeText(language, out);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      out->flags = AbstractName::kFlagAbbreviation;
      return kErrNone;
    }
    if (after == before && ++unmoved > kLanguageCodes) break;
  }
  return GetPrimaryName(id, out);
}

}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld

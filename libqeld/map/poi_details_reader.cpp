/*
 * Decodes the POIs of one leaf in order into a caller's PoiDetails. Construct reads both section
 * headers and borrows the codebooks, Prepare looks up where a leaf starts, Begin moves both
 * streams there, and each Next decodes one POI. A POI has no offset of its own, so a later one is
 * reached only by decoding those before it, and the details and media streams must advance
 * together. index_ counts the POIs read since Begin, and GoToPoiIndex uses it to choose between
 * reading on and starting again.
 */
#include "libqeld/map/poi_details_reader.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/io/vornstring_coder.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

namespace {

// Which length maximum bounds the texts of each list.
constexpr int kLengthOfList[PoiDetails::kListCount] = {1, 2, 3, 3, 1, 1};

}  // namespace

ErrorType PoiDetails::Construct() {
  ErrorType error_ck = kErrNone;
  for (TextList& list : lists) {
    if (error_ck == kErrNone) error_ck = list.Construct();
  }
  if (error_ck == kErrNone) error_ck = languageTexts.Construct();
  if (error_ck == kErrNone) error_ck = media.Construct();
  if (error_ck == kErrNone) error_ck = texts.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Clears what belongs to one POI. The file path and the capacities stay, as they hold for the
// whole product. The selected text points into languageTexts, so it must be dropped along with
// that list.
void PoiDetails::Reset() {
  for (TextList& list : lists) list.Clear();
  languageTexts.Clear();
  selectedLanguageText = nullptr;
  media.Clear();
  texts.Clear();
}

// Only the streams, their adapters and the text buffer are owned. The file, the arrays and the
// codebooks reached through the file are borrowed and must outlive the reader.
PoiDetailsReader::~PoiDetailsReader() {
  delete details_;
  delete detailsStream_;
  delete media_;
  delete mediaStream_;
  delete[] scratch_;
}

ErrorType PoiDetailsReader::Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays) {
  if (file == nullptr || arrays == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (details_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  file_ = file;
  arrays_ = arrays;
  ErrorType error_ck = OpenSectionBits(file, kDetailsSection, &detailsStream_, &details_);
  uint8_t width = 0;
  {
    io::MbCoder mb(details_);
    if (error_ck == kErrNone) error_ck = mb.Decode(&values_[0]);
    if (error_ck == kErrNone) error_ck = mb.Decode(&values_[1]);
    if (error_ck == kErrNone) error_ck = details_->ReadByte(&width);
    io::MultiBitGroupCoder groups(details_);
    if (error_ck == kErrNone) error_ck = groups.Decode(&languageCountGroups_);
    for (uint32_t& length : maxLengths_) {
      if (error_ck == kErrNone) error_ck = ReadLittleEndian32(details_, &length);
    }
    if (error_ck == kErrNone) error_ck = ReadLittleEndian32(details_, &fifthValue_);
    for (uint32_t& count : maxCounts_) {
      if (error_ck == kErrNone) error_ck = mb.Decode(&count);
    }
  }
  // The codebooks live in the search file; without them no flag word or text can be decoded, so
  // Construct stops before it opens the media section.
  if (error_ck == kErrNone && file->GetSearchFile() == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    const PoiSearchFile* codebooks = file->GetSearchFile();
    flagsCoder_ = &codebooks->detailsFlagCoder;
    textCoder_ = &codebooks->detailsTextCoder;
    coderU_ = &codebooks->detailsUrlCoder;
    coderP_ = &codebooks->detailsPhoneCoder;
    languageCoder_ = &codebooks->namesLanguageCoder;
    error_ck = OpenSectionBits(file, kMediaSection, &mediaStream_, &media_);
  }
  if (error_ck == kErrNone) {
    io::MbCoder mb(media_);
    error_ck = mb.Decode(&mediaValues_[0]);
    if (error_ck == kErrNone) error_ck = mb.Decode(&mediaValues_[1]);
    if (error_ck == kErrNone) error_ck = media_->ReadByte(&width);
    for (uint32_t i = 2; i < 5 && error_ck == kErrNone; ++i) error_ck = ReadLittleEndian32(media_, &mediaValues_[i]);
    io::MultiBitGroupCoder groups(media_);
    for (io::MultiBitGroup& group : mediaGroups_) {
      if (error_ck == kErrNone) error_ck = groups.Decode(&group);
    }
    // Stream positions count from the start of the section; this base turns them into positions in
    // the file.
    mediaSectionStart_ = static_cast<uint32_t>(file->GetSectionOffset(kMediaSection));
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiDetailsReader::PoiDetailsConstruct(PoiDetails* record) const {
  ErrorType error_ck = record->Construct();
  // Media blobs are not loaded. The path, together with an entry's fileOffset and size, tells the
  // caller where to read them.
  if (error_ck == kErrNone && !record->filePath.Assign(file_->GetFilePath().GetText(), file_->GetFilePath().GetByteLength())) error_ck = kErrNoMemory;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (int i = 0; i < PoiDetails::kListCount; ++i) record->listCapacity[i] = maxCounts_[i];
  record->languageCapacity = maxCounts_[6];
  record->mediaCapacity = mediaValues_[4];
  return kErrNone;
}

// Only looks up the two offsets and moves no stream: Begin, or GoToPoiIndex which calls it, has to
// follow before Next. The one refused leaf id returns its error without logging.
ErrorType PoiDetailsReader::Prepare(uint32_t leaf_id) {
  if (leaf_id == 0x3FFFFFu) return kErrInvalidLeafId;
  if (arrays_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = arrays_->GetPoiCompressedInfoLeafOffset(leaf_id, &detailsOffset_);
  if (error_ck == kErrNone) error_ck = arrays_->GetPoiOfflineMediaLeafOffset(leaf_id, &mediaOffset_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Zero makes the next GoToPoiIndex call Begin, so it cannot read on in the previous leaf.
  index_ = 0;
  return kErrNone;
}

ErrorType PoiDetailsReader::Begin() {
  index_ = 0;
  ErrorType error_ck = kErrNone;
  // The details offset counts bits and the media offset counts bytes, hence the two seek calls. An
  // offset of -1 means the leaf has no such data and must be tested before the cast turns it into
  // a huge position.
  if (detailsOffset_ != -1) error_ck = details_->SeekBits(static_cast<uint32_t>(detailsOffset_));
  if (error_ck == kErrNone && mediaOffset_ != -1) error_ck = media_->Seek(static_cast<uint32_t>(mediaOffset_));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Reads characters up to the terminating 0 into scratch_, then assigns them to `text`. With a null
// `text` the characters are still decoded, which is what moves the stream past them.
ErrorType PoiDetailsReader::ReadText(const PoiSearchFile::CharCoder* first, const PoiSearchFile::CharCoder* rest,
                                     uint32_t limit, libutils::VornString<>* text) {
  uint32_t length = 0;
  ErrorType error_ck = kErrNone;
  for (const PoiSearchFile::CharCoder* coder = first;; coder = rest) {
    char c = 0;
    uint64_t before = 0;
    uint64_t after = 0;
    error_ck = details_->TellBits(&before);
    if (error_ck == kErrNone) error_ck = coder->Decode(&c, details_);
    // The terminator is neither stored nor counted, and it is tested before the limit, so a text
    // of exactly `limit` characters is accepted. A terminator decoded from no bits also ends the
    // text normally here.
    if (error_ck != kErrNone || c == 0) break;
    // A text longer than the header allows stops here, before the buffer.
    if (length >= limit) {
      error_ck = kErrBadStream;
      break;
    }
    // A coder of one symbol decodes it from no bits. When that symbol is a
    // character of `rest`, every character after it is the same one, again
    // from no bits: the text would only end at the header's limit (billions
    // of characters and their buffer), where it is refused. It is refused
    // here instead.
    error_ck = details_->TellBits(&after);
    // If both coders are the same, this already applies to the first character. If they differ, a
    // first character that takes no bits is accepted.
    if (error_ck == kErrNone && coder == rest && after == before) error_ck = kErrBadStream;
    if (error_ck != kErrNone) break;
    // The buffer is kept between texts and only grows: the first character allocates 64, and the
    // character at position 63 moves it to 128.
    if (length + 1 >= scratchSize_) {
      const uint32_t grown = scratchSize_ < 64 ? 64 : scratchSize_ * 2;
      // Doubling past 2^32 wraps to a buffer smaller than the text.
      char* larger = grown <= scratchSize_ ? nullptr : new (std::nothrow) char[grown];
      if (larger == nullptr) {
        error_ck = kErrNoMemory;
        break;
      }
      for (uint32_t i = 0; i < length; ++i) larger[i] = scratch_[i];
      delete[] scratch_;
      scratch_ = larger;
      scratchSize_ = grown;
    }
    scratch_[length++] = c;
  }
  if (error_ck == kErrNone && text != nullptr && !text->Assign(length == 0 ? "" : scratch_, length)) {
    error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiDetailsReader::AddText(int list, PoiDetails* record) {
  // Tested before the text is read, so a full list costs no decoding. `list` counts from 0, as do
  // the maxima.
  ErrorType error_ck = record->lists[list].Count() >= maxCounts_[list] ? kErrBadStream : kErrNone;
  const PoiSearchFile::CharCoder* coder = (list == 2 || list == 3) ? coderP_ : coderU_;
  libutils::VornString<> text;
  // List index 1 reads with coderU_ up to maxLengths_[2]; index 3 reads with coderP_ up to
  // maxLengths_[3].
  if (error_ck == kErrNone) error_ck = ReadText(coder, coder, maxLengths_[kLengthOfList[list]], &text);
  if (error_ck == kErrNone) error_ck = record->lists[list].PushBack(text);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Overwrites the record with the next POI. On failure the record may be partly filled, index_ does
// not move and the streams stand inside the POI, so its contents should not be used.
ErrorType PoiDetailsReader::Next(PoiDetails* record) {
  if (details_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  record->Reset();
  bool has_media = false;
  ErrorType error_ck = kErrNone;
  if (detailsOffset_ != -1) {
    // Each further word must bring a text; more words than texts can be
    // are refused rather than read without end.
    uint64_t words_left = 2;
    // If the maxima add up to 5, 7 flag words are accepted and an eighth is refused.
    for (uint32_t count : maxCounts_) words_left += count;
    // The continuation bit is preset so that the loop reads the first word.
    uint32_t word = 0x80000000u;
    while (error_ck == kErrNone && (word & 0x80000000u) != 0) {
      if (words_left-- == 0) {
        error_ck = kErrBadStream;
        break;
      }
      error_ck = flagsCoder_->Decode(&word, details_);
      if (error_ck != kErrNone) break;
      // The tests follow the order of the data in the stream, not that of the bit values: 0x1
      // comes after 0x10. Reordering them would decode texts with the wrong coder.
      if (word & 0x2) error_ck = AddText(0, record);
      if (error_ck == kErrNone && (word & 0x4)) error_ck = AddText(1, record);
      if (error_ck == kErrNone && (word & 0x8)) error_ck = AddText(2, record);
      if (error_ck == kErrNone && (word & 0x10)) error_ck = AddText(3, record);
      if (error_ck == kErrNone && (word & 0x1)) {
        io::MultiBitCoder coder(details_, &languageCountGroups_);
        uint32_t count = 0;
        error_ck = coder.Decode(&count);
        // The stream holds the count less one. With a maximum of 3 and 2 texts already stored, a
        // coded 1 means two more, and 4 is refused. The 64-bit sum keeps a count of 0xFFFFFFFF
        // from wrapping to 0.
        if (error_ck == kErrNone && static_cast<uint64_t>(count) + 1 + record->languageTexts.Count() > maxCounts_[6]) {
          error_ck = kErrBadStream;
        }
        for (uint64_t i = 0; i <= count && error_ck == kErrNone; ++i) {
          PoiLanguageText entry;
          error_ck = languageCoder_->Decode(&entry.language, details_);
          if (error_ck == kErrNone) error_ck = ReadText(textCoder_, textCoder_, maxLengths_[0], &entry.text);
          if (error_ck == kErrNone) error_ck = record->languageTexts.PushBack(entry);
        }
      }
      if (error_ck == kErrNone && (word & 0x20)) error_ck = AddText(4, record);
      // Only noted here: media lies in the other stream and is read once, after the last flag
      // word, however many words set this bit.
      if (word & 0x40) has_media = true;
      if (error_ck == kErrNone && (word & 0x80)) error_ck = AddText(5, record);
      for (uint32_t skipped : {0x100u, 0x400u, 0x800u}) {
        if (error_ck == kErrNone && (word & skipped)) {
          // The text mixes two coders, so the larger of their two length limits applies.
          error_ck = ReadText(textCoder_, coderU_, maxLengths_[1] > maxLengths_[0] ? maxLengths_[1] : maxLengths_[0],
                              nullptr);
        }
      }
    }
  }
  // Without a details offset no flag word was read, so has_media is still false and the media
  // stream is left alone.
  if (error_ck == kErrNone && mediaOffset_ != -1 && has_media) error_ck = ReadMedia(record);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Counts POIs with an empty record too, so index_ keeps matching the POI's place in the leaf.
  ++index_;
  return kErrNone;
}

ErrorType PoiDetailsReader::ReadMedia(PoiDetails* record) {
  io::MultiBitCoder counts(media_, &mediaGroups_[0]);
  uint32_t count = 0;
  ErrorType error_ck = counts.Decode(&count);
  // The count is again stored less one: a coded 0 is one entry, and with a maximum of 4 a coded 4
  // is refused.
  if (error_ck == kErrNone && static_cast<uint64_t>(count) + 1 > mediaValues_[4]) error_ck = kErrBadStream;
  for (uint64_t i = 0; i <= count && error_ck == kErrNone; ++i) {
    PoiMediaEntry entry;
    error_ck = ReadMediaEntry(&entry, false);
    if (error_ck == kErrNone) error_ck = record->media.PushBack(entry);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Reads one entry, or the entry a reference leads to. `referenced` is true only in the nested
// call, which limits the recursion to one level.
ErrorType PoiDetailsReader::ReadMediaEntry(PoiMediaEntry* entry, bool referenced) {
  io::MultiBitCoder types(media_, &mediaGroups_[1]);
  uint32_t type = 0;
  ErrorType error_ck = types.Decode(&type);
  if (error_ck == kErrNone && static_cast<int32_t>(type) == kReferenceType) {
    // A reference is followed once; one that leads to another is refused.
    if (referenced) error_ck = kErrBadStream;
    io::MbCoder mb(media_);
    uint32_t target = 0;
    uint64_t back = 0;
    if (error_ck == kErrNone) error_ck = mb.Decode(&target);
    // Taken after the target is decoded, so `back` is the first bit behind the reference, where
    // the next entry starts.
    if (error_ck == kErrNone) error_ck = media_->TellBits(&back);
    if (error_ck == kErrNone) error_ck = media_->SeekBits(target);
    if (error_ck == kErrNone) error_ck = ReadMediaEntry(entry, true);
    // Without this return, the next entry would be read from behind the referenced one.
    if (error_ck == kErrNone) error_ck = media_->SeekBits(back);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  entry->type = static_cast<int32_t>(type);
  io::MultiBitCoder values(media_, &mediaGroups_[2]);
  io::MultiBitCoder sizes(media_, &mediaGroups_[3]);
  uint8_t has_name = 0;
  uint32_t position = 0;
  if (error_ck == kErrNone) error_ck = values.Decode(&entry->value);
  if (error_ck == kErrNone) error_ck = media_->ReadBit(&has_name);
  if (error_ck == kErrNone && has_name != 0) {
    io::VornStringCoder names(media_);
    error_ck = names.Decode(&entry->name);
  }
  if (error_ck == kErrNone) error_ck = sizes.Decode(&entry->size);
  // The blob starts on a byte boundary, so the alignment must come before Tell for the position to
  // be that of the blob.
  if (error_ck == kErrNone) error_ck = media_->AlignToByte();
  if (error_ck == kErrNone) error_ck = media_->Tell(&position);
  // With the section at 1000 and the blob at byte 24 of it, fileOffset is 1024.
  if (error_ck == kErrNone) entry->fileOffset = position + mediaSectionStart_;
  // An entry in its own place must step over its blob to reach the next one. For a referenced
  // entry the caller seeks back instead.
  if (error_ck == kErrNone && !referenced) error_ck = media_->Skip(entry->size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiDetailsReader::GoToPoiIndex(uint32_t index, PoiDetails* record) {
  ErrorType error_ck = kErrNone;
  // index_ is one more than the index of the last POI read. From 0, index 2 takes three Next calls
  // and leaves 3; index 3 then takes one more, while asking for 2 again starts over. At 0 the
  // streams may not stand at the leaf yet, so Begin is needed there too.
  if (index_ > index || index_ == 0) error_ck = Begin();
  while (error_ck == kErrNone && index >= index_) error_ck = Next(record);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void PoiDetailsReader::SelectLanguageEntry(const LanguagePreferences& preferences, PoiDetails* record) {
  record->selectedLanguageText = nullptr;
  if (record->languageTexts.IsEmpty()) return;
  // The first text is the answer if neither language is found, and a single text is taken whatever
  // its language.
  record->selectedLanguageText = &record->languageTexts.First()->element;
  if (record->languageTexts.Count() == 1) return;
  // The whole list is searched for the preferred language before the fallback. With texts in 7 and
  // 9, preferred 5 and fallback 9 select the second; with preferred 9 and fallback 7 it is again
  // the second, although 7 comes earlier.
  for (uint16_t wanted : {preferences.preferred, preferences.fallback}) {
    for (const PoiLanguageText& entry : record->languageTexts) {
      if (entry.language == wanted) {
        // Points into the record's own list, so it holds only until Reset or the next Next on that
        // record.
        record->selectedLanguageText = &entry;
        return;
      }
    }
  }
}

}  // namespace map
}  // namespace libqeld

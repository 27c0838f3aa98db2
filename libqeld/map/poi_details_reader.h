// PoiDetailsReader: the detail record of one POI: six lists of texts,
// texts per language and media blobs stored in the POI product.
//
// "/poi_compressed_info" (70) header: two multi-byte values, the offset
// width byte, the language count groups, four little-endian lengths (the
// longest language text; texts of lists 1, 5, 6; of list 2; of lists 3, 4),
// a fifth value, then seven multi-byte maxima (entries of lists 1..6 and
// language texts). Per POI, from the leaf's bit offset: flag words
// (flags codebook); each set bit adds, in this order: 0x2 list 1 (coder
// U), 0x4 list 2 (U), 0x8 list 3 (P), 0x10 list 4 (P), 0x1 count + 1
// language texts (language code, text coder), 0x20 list 5 (U), 0x40 the
// POI has media, 0x80 list 6 (U), 0x100/0x400/0x800 a text read and
// dropped (first character with the text coder, the rest with U);
// 0x80000000: another flag word follows. Texts end with the character 0.
//
// "/poi_offline_media" (72) header: two multi-byte values, the width byte,
// three little-endian values (the third: most media entries), the groups
// of media count, type, value and size. Per POI with media, from the
// leaf's byte offset: count + 1 entries of type, value, a name bit (then
// a length-prefixed name), size, alignment, then `size` bytes of blob;
// type 5 is a reference (multi-byte absolute bit position) to an entry
// read there, after which reading goes on behind the reference.
//
// The header maxima bound every record: a count or text length above them
// stops the POI with kErrBadStream before anything is stored past them,
// and a reference that leads to another reference is kErrBadStream.
//
// One reader serves one thread; the record belongs to the caller.
#ifndef LIBQELD_MAP_POI_DETAILS_READER_H_
#define LIBQELD_MAP_POI_DETAILS_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/poi_search_file.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

namespace pois {
class File;
}
class PoiSearchArrayLoiFiles;

struct PoiLanguageText {
  libutils::VornString<> text;
  uint16_t language = 0xFFFF;
};

struct PoiMediaEntry {
  int32_t type = 0;
  uint32_t value = 0;
  uint32_t fileOffset = 0xFFFFFFFFu;
  uint32_t size = 0;
  libutils::VornString<> name;
};

// Filled by PoiDetailsReader::Next; sized by PoiDetailsConstruct.
class PoiDetails : public libcommon::base::Base<> {
 public:
  using TextList = container::List<libutils::VornString<>>;
  static constexpr int kListCount = 6;

  PoiDetails() = default;
  virtual ~PoiDetails() = default;
  PoiDetails(const PoiDetails&) = delete;
  PoiDetails& operator=(const PoiDetails&) = delete;

  ErrorType Construct();
  void Reset();

  TextList lists[kListCount];
  container::List<PoiLanguageText> languageTexts;
  const PoiLanguageText* selectedLanguageText = nullptr;
  container::List<PoiMediaEntry> media;
  libutils::VornString<> filePath;
  TextList texts;
  // Set by PoiDetailsConstruct from the header.
  uint32_t listCapacity[kListCount] = {0, 0, 0, 0, 0, 0};
  uint32_t languageCapacity = 0;
  uint32_t mediaCapacity = 0;
};

struct LanguagePreferences {
  uint16_t preferred = 0xFFFF;
  uint16_t fallback = 0xFFFF;
};

class PoiDetailsReader : public libcommon::base::Base<> {
 public:
  static constexpr int32_t kDetailsSection = 70;
  static constexpr int32_t kMediaSection = 72;
  static constexpr int32_t kReferenceType = 5;

  PoiDetailsReader() = default;
  virtual ~PoiDetailsReader();
  PoiDetailsReader(const PoiDetailsReader&) = delete;
  PoiDetailsReader& operator=(const PoiDetailsReader&) = delete;

  virtual ErrorType Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays);
  ErrorType PoiDetailsConstruct(PoiDetails* record) const;
  virtual ErrorType Prepare(uint32_t leaf_id);
  ErrorType Begin();
  ErrorType Next(PoiDetails* record);
  ErrorType GoToPoiIndex(uint32_t index, PoiDetails* record);
  static void SelectLanguageEntry(const LanguagePreferences& preferences, PoiDetails* record);

  uint32_t GetIndex() const { return index_; }
  uint32_t GetMaxTextLength(int which) const { return maxLengths_[which]; }
  uint32_t GetMaxCount(int which) const { return maxCounts_[which]; }

 private:
  ErrorType ReadText(const PoiSearchFile::CharCoder* first, const PoiSearchFile::CharCoder* rest, uint32_t limit,
                     libutils::VornString<>* text);
  ErrorType AddText(int list, PoiDetails* record);
  ErrorType ReadMedia(PoiDetails* record);
  ErrorType ReadMediaEntry(PoiMediaEntry* entry, bool referenced);

  pois::File* file_ = nullptr;
  PoiSearchArrayLoiFiles* arrays_ = nullptr;
  io::IStreamInterface* detailsStream_ = nullptr;
  io::BitIStreamAdapter* details_ = nullptr;
  uint32_t values_[2] = {0, 0};
  io::MultiBitGroup languageCountGroups_;
  // The longest language text; texts of lists 1/5/6; of list 2; of 3/4.
  uint32_t maxLengths_[4] = {0, 0, 0, 0};
  uint32_t fifthValue_ = 0;
  // Entries of lists 1 to 6, then of language texts.
  uint32_t maxCounts_[7] = {0, 0, 0, 0, 0, 0, 0};
  const PoiSearchFile::WordCoder* flagsCoder_ = nullptr;
  const PoiSearchFile::CharCoder* textCoder_ = nullptr;
  const PoiSearchFile::CharCoder* coderU_ = nullptr;
  const PoiSearchFile::CharCoder* coderP_ = nullptr;
  const PoiSearchFile::ShortCoder* languageCoder_ = nullptr;
  int32_t detailsOffset_ = -1;
  io::IStreamInterface* mediaStream_ = nullptr;
  io::BitIStreamAdapter* media_ = nullptr;
  uint32_t mediaValues_[5] = {0, 0, 0, 0, 0};
  io::MultiBitGroup mediaGroups_[4];  // count, type, value, size
  int32_t mediaOffset_ = -1;
  uint32_t mediaSectionStart_ = 0;
  uint32_t index_ = 0;
  char* scratch_ = nullptr;
  uint32_t scratchSize_ = 0;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POI_DETAILS_READER_H_

// PoiInfoReader: the information records of a point-of-interest product
// ("search" + "/poi_info", section 68): per POI its names (POI dictionary
// word lists with language and flags), categories, area, address parts
// (ids into the road map's indexes or POI address dictionary word lists)
// and related POIs. Record i of a leaf describes POI i of the same leaf in
// the POI iterator's order.
//
// Header: two multi-byte values (kept), the offset width byte, five
// little-endian maxima (area lists per leaf, base tables 1 to 4), then the
// 29 group descriptors g0..g28. A leaf (at its bit offset from the leaf
// offsets): g3 lists - 1; per list g6 length - 1, g4 first id, g5 steps;
// four optional base tables (a bit, g15..g18 count - 1, multi-byte
// entries); then the records: a run of flag symbols (0x100: another
// follows; symbol i fills flag byte i), one address flag symbol, and the
// fields the flags announce (see Next).
//
// The stored counts are checked before anything is kept: an area-list or
// base-table count above its header maximum, an area-list index or base
// table index at or above the leaf's own count, or any count larger than
// the bits left in the section is kErrBadStream, so no table is read or
// written past what the leaf holds. A failed Prepare forgets its leaf.
//
// Next reads a record whole from a window of the look-ahead when the window
// holds it and it has no address parts or related POIs; the current record's
// lists keep their nodes and name objects from record to record then. Any
// other record, and whatever Next would report, is read field by field.
//
// One reader serves one thread; its tables are kept between leaves.
#ifndef LIBQELD_MAP_POI_INFO_READER_H_
#define LIBQELD_MAP_POI_INFO_READER_H_

#include <cstdint>

#include "libqeld/base/always_inline.h"
#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/container/pair.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/poi_search_file.h"
#include "libqeld/map/token_list.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

namespace pois {
class File;
}
class PoiSearchArrayLoiFiles;

class PoiInfoReader : public libcommon::base::Base<> {
 public:
  static constexpr int32_t kSection = 68;
  static constexpr uint32_t kGroupCount = 29;
  static constexpr uint8_t kNoDisplayClass = 15;
  using IdList = container::List<uint32_t>;
  using NameList = container::List<search::TokenList*>;
  using PoiIdList = container::List<uint64_t>;
  // (high, low), both inclusive.
  using AreaRange = container::Pair<uint32_t, uint32_t>;
  using AreaRangeList = container::List<AreaRange>;
  using IdSet = container::Set<uint32_t>;

  PoiInfoReader() = default;
  virtual ~PoiInfoReader();
  PoiInfoReader(const PoiInfoReader&) = delete;
  PoiInfoReader& operator=(const PoiInfoReader&) = delete;

  // kErrArgument without a file or offsets; stream, header and list codes.
  virtual ErrorType Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays);
  // Reads the leaf header (nothing for the current leaf).
  virtual ErrorType Prepare(uint32_t leaf_id);
  ErrorType Begin();
  ErrorType Next();
  // Record `index` of the prepared leaf becomes current.
  ErrorType GoToPoiIndex(uint32_t index);
  // The section bit position of the next record.
  ErrorType TellRecordBits(uint64_t* position);
  // Stands where Next, run from Begin up to a record that ends at bit
  // `position`, would leave the reader for what later records and
  // GoToPoiIndex take from it: `count` records decoded, area list
  // `area_list`, and `category_count` categories at `categories` (the
  // categories stay as they are when it is null).
  ErrorType SkipRecords(uint32_t count, uint64_t position, uint32_t area_list, const uint32_t* categories,
                        uint32_t category_count);
  // Marks the area lists with an id in one of the ranges (an empty range
  // list marks every non-empty list); `any` tells whether one was marked.
  ErrorType SetAreaId(const AreaRangeList& ranges, bool* any);
  bool IsInAreaFilter() const { return IsListInAreaFilter(areaListIndex_); }
  // Whether area list `list` of the prepared leaf was marked.
  bool IsListInAreaFilter(uint32_t list) const { return list < marks_.size && marks_.data[list] != 0; }
  uint32_t GetAreaId() const;
  uint32_t GetAreaListFirstId() const;
  ErrorType GetAllAreaIds(IdSet* ids) const;

  // The current record.
  uint32_t GetFlags() const { return flags_; }
  uint16_t GetAddressFlags() const { return addressFlags_; }
  uint32_t GetAreaListIndex() const { return areaListIndex_; }
  const IdList& GetCategories() const { return categories_; }
  const NameList& GetNames() const { return names_; }
  int32_t GetOwnAreaId() const { return areaId_; }
  const IdList& GetStreetIds() const { return streetIds_; }
  int32_t GetPostalCodeId() const { return postalCodeId_; }
  uint32_t GetHouseNumber() const { return houseNumber_; }
  const NameList& GetCityNames() const { return cityNames_; }
  const NameList& GetStreetNames() const { return streetNames_; }
  const search::TokenList& GetPostalCodeWords() const { return postalWords_; }
  const search::TokenList& GetHouseNumberWords() const { return houseWords_; }
  const PoiIdList& GetRelatedPois(int list) const { return related_[list == 0 ? 0 : 1]; }
  uint64_t GetLinkedPoi() const { return linked_; }
  uint8_t GetDisplayClass() const { return displayClass_; }
  uint32_t GetCurrentLeaf() const { return leafId_; }
  uint32_t GetRecordCount() const { return decoded_; }
  uint32_t GetAreaListCount() const { return listCount_; }
  uint32_t GetHeaderValue(int which) const { return which == 0 ? valueA_ : valueB_; }

  // The most categories, names and name words of a record read whole.
  static constexpr uint32_t kWindowCategories = 16;
  static constexpr uint32_t kWindowNames = 8;
  static constexpr uint32_t kWindowWords = 32;

  // A record read whole from a window of the look-ahead.
  struct WindowRecord {
    uint32_t flags = 0;
    uint16_t addressFlags = 0;
    uint32_t areaListIndex = 0;
    int32_t areaId = -1;
    uint8_t displayClass = kNoDisplayClass;
    uint32_t categoryCount = 0;
    uint32_t categories[kWindowCategories];
    uint32_t nameCount = 0;
    uint32_t nameFlags[kWindowNames];
    uint16_t languages[kWindowNames];
    // The words of name i are words[wordStart[i] .. wordStart[i + 1]).
    uint32_t wordStart[kWindowNames + 1];
    uint32_t words[kWindowWords];
    // The section bit position after the record.
    uint64_t end = 0;
  };

  // For a scan that takes its records' fields from `record` instead of the
  // getters: reads the next record whole from a window of the look-ahead,
  // as Next would read it with `area_list` as the area list carried from
  // the record before, and moves the reader past it; nothing else changes
  // (SetCarried then leaves the reader as Next would). A window drained
  // before the record's end is taken again after a load of the next bytes,
  // where Next, reading the record, would read on too. False, with nothing
  // read, where Next is needed: the
  // record is not held whole, has fields this read leaves to Next, or Next
  // would report something; and always in the plain way.
  bool ReadWhole(uint32_t area_list, WindowRecord* record);
  // ReadWhole for a run of up to `most` records, one after the other, each
  // read into `record` with the area list of the one before it (`*area_list`
  // the one carried to the first, and the last one's after) and handed to
  // `take` (a callable taking a const WindowRecord&, answering whether the
  // run goes on) before the next is read. The run ends where ReadWhole would
  // answer false or after a record `take` answers false for; the reader then
  // stands past the records handed (while `take` runs it may stand before
  // them: `take` must not use the reader's stream). Answers the records
  // handed.
  template <class Take>
  uint32_t ReadWholeRun(uint32_t most, uint32_t* area_list, WindowRecord* record, Take&& take);
  // After records read by ReadWhole, stands where Next, run from Begin for
  // `count` records, would leave the reader for what later records and
  // GoToPoiIndex take from it: area list `area_list` and `category_count`
  // categories at `categories` (they stay as they are when it is null).
  ErrorType SetCarried(uint32_t count, uint32_t area_list, const uint32_t* categories, uint32_t category_count);

  // Process-wide: read every record field by field (the plain way) instead
  // of whole from a window first. Both give the same records, codes and
  // error lines; the plain way stays for the differential test. Set it only
  // while no record is being read.
  static void SetPlainDecoding(bool plain);

 private:
  // Next from a window of the look-ahead: the record becomes current
  // exactly as Next would make it. False, with nothing read or changed,
  // when the window does not hold the record, the record has fields this
  // read leaves to Next, or Next would report something.
  bool NextFromWindow();
  // How a record's read from a window ended.
  enum class WindowRead { kWhole, kDrained, kRefused };
  // Reads the record at the reader's position from `window` into `record`
  // (its end included), `area_list` carried from the record before.
  // kDrained when a field ran past the window's last byte, kRefused for
  // the other refusals of NextFromWindow.
  // Inline (below): the runs of ReadWholeRun keep the window in registers
  // from record to record. `inside`: FarFromSectionEnd for the window.
  QELD_ALWAYS_INLINE WindowRead ReadWindowRecord(uint32_t area_list, uint64_t start,
                                                 io::BitIStreamInterface::BitWindow* from, WindowRecord* record,
                                                 bool inside);
  // Whether `window`, standing at section bit `start`, ends at least
  // kWindowWords bits before the section's end: the counts a record read
  // from it tests (at most kWindowWords) then pass CheckCount's test
  // wherever in it they stand. The same for every record read from one
  // window, since its end does not move as it is read.
  bool FarFromSectionEnd(uint64_t start, const io::BitIStreamInterface::BitWindow& window) const {
    static_assert(kWindowWords >= kWindowCategories && kWindowWords >= kWindowNames, "the largest count tested");
    return start <= sectionBits_ && window.BitsLeft() + kWindowWords <= sectionBits_ - start;
  }
  // Whether records may be read whole from here, with bits held then.
  bool StartWholeReads();
  // After a read of `window` that ended `read` (not whole): takes the
  // source's next bytes behind the window where Next, reading the record,
  // would read on there, and takes the window again. False when no bytes
  // came.
  bool LoadBehindWindow(WindowRead read, io::BitIStreamInterface::BitWindow* window);
  // Makes the record read by NextFromWindow current. False (the record is
  // then read again by Next) when a list finds no memory.
  bool TakeWindowRecord(const WindowRecord& record);
  // A growable array of 32-bit values.
  struct Buffer {
    uint32_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    ~Buffer() { delete[] data; }
    ErrorType Push(uint32_t value);
  };

  ErrorType ReadLeafHeader(int32_t offset);
  // kErrBadStream when `count` items cannot fit in the bits left.
  ErrorType CheckCount(uint64_t count);
  // One value of group g<group> (unsigned, signed or the low 8 bits).
  template <class Value>
  ErrorType Decode(uint32_t group, Value* value);
  ErrorType TableValue(uint32_t table, uint32_t index_group, uint32_t offset_group, uint32_t* value);
  ErrorType ReadWords(uint32_t count_group, uint32_t word_group, search::TokenList* words);
  ErrorType ReadNames(NameList* names, uint32_t count, uint32_t count_group, uint32_t word_group, bool with_flags);
  // One related-POI entry; `leaf` is the running leaf id of its list.
  ErrorType ReadLink(uint32_t* leaf, uint64_t* id);
  void ResetRecord();
  static void DeleteNames(NameList* names);

  PoiSearchArrayLoiFiles* arrays_ = nullptr;
  pois::File* file_ = nullptr;
  io::IStreamInterface* stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
  uint64_t sectionBits_ = 0;
  uint32_t valueA_ = 0;
  uint32_t valueB_ = 0;
  io::MultiBitGroup groups_[kGroupCount];
  uint32_t maxima_[5] = {0, 0, 0, 0, 0};
  uint32_t listCount_ = 0;
  const PoiSearchFile::ShortCoder* flagCoder_ = nullptr;
  const PoiSearchFile::ShortCoder* addressFlagCoder_ = nullptr;
  const PoiSearchFile::WordCoder* nameFlagCoder_ = nullptr;
  const PoiSearchFile::ShortCoder* languageCoder_ = nullptr;
  const PoiSearchFile::CharCoder* addressCharCoder_ = nullptr;
  // Area lists, flat: the ids of list i are listIds_[listStart_[i] ..
  // listStart_[i + 1]).
  Buffer listIds_;
  Buffer listStart_;
  Buffer tables_[4];
  Buffer marks_;
  uint32_t leafId_ = 0x3FFFFF;
  int32_t recordsStart_ = -1;
  uint32_t decoded_ = 0;
  // The current record.
  uint32_t flags_ = 0;
  uint16_t addressFlags_ = 0;
  uint32_t areaListIndex_ = 0;
  IdList categories_;
  NameList names_;
  int32_t areaId_ = -1;
  IdList streetIds_;
  int32_t postalCodeId_ = -1;
  uint32_t houseNumber_ = 0;
  NameList cityNames_;
  NameList streetNames_;
  search::TokenList postalWords_;
  search::TokenList houseWords_;
  PoiIdList related_[2];
  uint64_t linked_ = 0;
  uint8_t displayClass_ = kNoDisplayClass;
  // The decode tables of the record codebooks (valid while the file is).
  struct Views {
    PoiSearchFile::ShortCoder::TableView flags;
    PoiSearchFile::ShortCoder::TableView addressFlags;
    PoiSearchFile::WordCoder::TableView nameFlags;
    PoiSearchFile::ShortCoder::TableView languages;
  };
  Views views_;
  // The groups' first three groups, for the record reads from a window.
  io::UnsignedGroups reads_[kGroupCount];
  // A record's first flag symbol (one that ends the run) with its address
  // flags, and a name's flags with its language, read at once.
  io::SymbolPairs<uint16_t, uint16_t> flagPairs_;
  io::SymbolPairs<uint32_t, uint16_t> namePairs_;
  // Longest run of flag symbols taken; a stored run never needs more than
  // four, and a run that does not end is refused instead of read forever.
  static constexpr uint32_t kMaxFlagRun = 64;
  // Every coder and group of a record decodes from a window whatever it
  // holds whole: a drained window means the record runs past it.
  bool drainedMeansLonger_ = false;
};

inline PoiInfoReader::WindowRead PoiInfoReader::ReadWindowRecord(uint32_t area_list, uint64_t start,
                                                                 io::BitIStreamInterface::BitWindow* from,
                                                                 WindowRecord* out, bool inside) {
  // A copy of its own, so that it stays in registers.
  io::BitIStreamInterface::BitWindow window = *from;
  const io::BitIStreamInterface::BitWindow first = window;
  const uint64_t section = sectionBits_;
  // CheckCount's test at the window's position (see FarFromSectionEnd).
  auto fits = [&](uint64_t count) {
    if (inside) return true;
    const uint64_t at = start + window.BitsReadSince(first);
    return at <= section && count <= section - at;
  };
  // A field that does not decode: the window ran dry, or it holds a code
  // that no window read takes.
  auto failed = [&window]() { return window.Drained() ? WindowRead::kDrained : WindowRead::kRefused; };
  const Views& views = views_;
  WindowRecord& record = *out;
  record.flags = 0;
  record.categoryCount = 0;
  record.nameCount = 0;
  record.areaId = -1;
  record.displayClass = kNoDisplayClass;
  uint16_t lead = 0;
  if (flagPairs_.Read(&window, &lead, &record.addressFlags)) {
    record.flags = lead & 0xFFu;
  } else {
    for (uint32_t run = 0;; ++run) {
      uint16_t symbol = 0;
      if (run == kMaxFlagRun) return WindowRead::kRefused;
      if (!io::ReadSymbol(views.flags, *flagCoder_, &window, &symbol)) return failed();
      if (run < 4) record.flags |= static_cast<uint32_t>(symbol & 0xFF) << (8 * run);
      if ((symbol & 0x100) == 0) break;
    }
    if (!io::ReadSymbol(views.addressFlags, *addressFlagCoder_, &window, &record.addressFlags)) return failed();
  }
  const uint32_t flags = record.flags;
  const uint32_t address = record.addressFlags;
  // Related POIs, a linked POI and address parts past the area: Next.
  if ((flags & (0x8 | 0x10 | 0x80)) != 0 || (address & 0x1FC) != 0) return WindowRead::kRefused;
  record.areaListIndex = area_list;
  if ((flags & 2) != 0) {
    if (!io::ReadGroups(groups_[3], reads_[3], &window, &record.areaListIndex)) return failed();
    if (record.areaListIndex >= maxima_[0] || record.areaListIndex >= listCount_) return WindowRead::kRefused;
  }
  if ((flags & 4) != 0) {
    uint32_t count = 0;
    if (!io::ReadGroups(groups_[7], reads_[7], &window, &count)) return failed();
    if (count >= kWindowCategories || !fits(uint64_t{count} + 1)) return WindowRead::kRefused;
    uint32_t category = 0;
    for (uint32_t i = 0; i <= count; ++i) {
      uint32_t step = 0;
      if (!io::ReadGroups(groups_[7], reads_[7], &window, &step)) return failed();
      category += step;
      record.categories[i] = category;
    }
    record.categoryCount = count + 1;
  }
  record.wordStart[0] = 0;
  if ((flags & 1) != 0) {
    if (!io::ReadGroups(groups_[2], reads_[2], &window, &record.nameCount)) return failed();
    if (record.nameCount > kWindowNames || !fits(record.nameCount)) return WindowRead::kRefused;
    uint32_t words = 0;
    for (uint32_t n = 0; n < record.nameCount; ++n) {
      uint32_t count = 0;
      if ((!namePairs_.Read(&window, &record.nameFlags[n], &record.languages[n]) &&
           (!io::ReadSymbol(views.nameFlags, *nameFlagCoder_, &window, &record.nameFlags[n]) ||
            !io::ReadSymbol(views.languages, *languageCoder_, &window, &record.languages[n]))) ||
          !io::ReadGroups(groups_[1], reads_[1], &window, &count)) {
        return failed();
      }
      if (count >= kWindowWords - words || !fits(uint64_t{count} + 1)) return WindowRead::kRefused;
      for (uint32_t i = 0; i <= count; ++i) {
        if (!io::ReadGroups(groups_[0], reads_[0], &window, &record.words[words++])) return failed();
      }
      record.wordStart[n + 1] = words;
    }
  }
  if ((address & 1) != 0) {
    const uint32_t list = record.areaListIndex;
    record.areaId = list >= listCount_ || listStart_.data[list] == listStart_.data[list + 1]
                        ? -1
                        : static_cast<int32_t>(listIds_.data[listStart_.data[list]]);
  } else if ((address & 2) != 0) {
    const Buffer& table = tables_[0];
    uint32_t index = 0;
    uint32_t offset = 0;
    if ((table.size >= 2 && !io::ReadGroups(groups_[15], reads_[15], &window, &index)) ||
        !io::ReadGroups(groups_[11], reads_[11], &window, &offset)) {
      return failed();
    }
    if (index >= table.size) return WindowRead::kRefused;
    record.areaId = static_cast<int32_t>(offset + table.data[index]);
  }
  if ((flags & 0x20) != 0) {
    uint32_t display = 0;
    if (!io::ReadGroups(groups_[10], reads_[10], &window, &display)) return failed();
    record.displayClass = static_cast<uint8_t>(display);
  }
  record.end = start + window.BitsReadSince(first);
  *from = window;
  return WindowRead::kWhole;
}

template <class Take>
uint32_t PoiInfoReader::ReadWholeRun(uint32_t most, uint32_t* area_list, WindowRecord* record, Take&& take) {
  if (most == 0 || !StartWholeReads()) return 0;
  io::BitIStreamInterface::BitWindow window = bits_->TakeWindow();
  // Each record starts where the one before ended.
  uint64_t start = bits_->HeldBitPosition();
  bool inside = FarFromSectionEnd(start, window);
  uint32_t done = 0;
  while (done < most) {
    const WindowRead read = ReadWindowRecord(*area_list, start, &window, record, inside);
    if (read != WindowRead::kWhole) {
      if (!LoadBehindWindow(read, &window)) break;
      inside = FarFromSectionEnd(start, window);
      continue;
    }
    ++done;
    *area_list = record->areaListIndex;
    start = record->end;
    // The window is given back once, where the run ends.
    if (!take(static_cast<const WindowRecord&>(*record))) break;
  }
  bits_->PutWindow(window);
  return done;
}

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POI_INFO_READER_H_

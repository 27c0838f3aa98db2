/*
 * Decodes the records of one leaf in sequence and holds the latest for the getters. Construct
 * reads the header and takes the codebooks once; Prepare loads a leaf's area lists and base
 * tables, Begin seeks to its first record and Next advances by one. Next first tries to take the
 * record whole from the look-ahead window and otherwise reads it field by field, which is also
 * where errors are reported. The area list index and the categories carry over from record to
 * record, so records are read in order unless SkipRecords or SetCarried supplies that state.
 */
#include "libqeld/map/poi_info_reader.h"

#include <atomic>
#include <new>

#include "libqeld/base/always_inline.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

namespace {

// SetPlainDecoding's switch.
std::atomic<bool> g_plainDecoding{false};

// The lists of the current record take the values in place, with the nodes
// they have; false when a node to add finds no memory.
bool AssignValues(container::List<uint32_t>* list, const uint32_t* values, uint32_t count) {
  // Overwrites existing nodes first, then appends the values left over or unlinks the nodes left
  // over. Three nodes and two values: two are overwritten, the third is unlinked. Two nodes and
  // three values: node has reached Zero() before the third value is pushed, so the last loop does
  // not touch the new node. After a false return the list holds a mix of old and new values.
  auto* node = list->First();
  uint32_t i = 0;
  for (; i < count && node != list->Zero(); ++i, node = node->next) node->element = values[i];
  for (; i < count; ++i) {
    if (list->PushBack(values[i]) != kErrNone) return false;
  }
  while (node != list->Zero()) {
    // Taken before Unlink, since node is out of the list afterwards.
    auto* next = node->next;
    list->Unlink(node);
    node = next;
  }
  return true;
}

}  // namespace

// Relaxed order is enough because the switch publishes no other data.
void PoiInfoReader::SetPlainDecoding(bool plain) { g_plainDecoding.store(plain, std::memory_order_relaxed); }

ErrorType PoiInfoReader::Buffer::Push(uint32_t value) {
  if (size == capacity) {
    // Capacity goes 0, 8, 16 and so on. Above 0x7FFFFFFF doubling would wrap, so it is clamped to
    // 0xFFFFFFFF, and a full buffer of that size answers kErrOverflow. The old array is replaced
    // only after the new one is allocated and filled, so a failed Push keeps the contents.
    const uint32_t grown = capacity < 8 ? 8 : (capacity > 0x7FFFFFFFu ? 0xFFFFFFFFu : capacity * 2);
    if (grown == capacity) return kErrOverflow;
    uint32_t* larger = new (std::nothrow) uint32_t[grown];
    if (larger == nullptr) return kErrNoMemory;
    for (uint32_t i = 0; i < size; ++i) larger[i] = data[i];
    delete[] data;
    data = larger;
    capacity = grown;
  }
  data[size++] = value;
  return kErrNone;
}

PoiInfoReader::~PoiInfoReader() {
  // The name lists hold raw pointers to objects this reader owns, so clearing the nodes alone
  // would leak them. The adapter goes before the stream it was opened on; file_ and arrays_ belong
  // to the caller.
  DeleteNames(&names_);
  DeleteNames(&cityNames_);
  DeleteNames(&streetNames_);
  delete bits_;
  delete stream_;
}

void PoiInfoReader::DeleteNames(NameList* names) {
  for (search::TokenList* name : *names) delete name;
  names->Clear();
}

ErrorType PoiInfoReader::Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays) {
  if (file == nullptr || arrays == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (bits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  // Both pointers are used long after this call, arrays_ by Prepare and file_ by ReadLink, so both
  // objects must outlive the reader.
  file_ = file;
  arrays_ = arrays;
  ErrorType error_ck = OpenSectionBits(file, kSection, &stream_, &bits_);
  io::MbCoder mb(bits_);
  uint8_t width = 0;
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueB_);
  // Read to step over its byte; the maxima and the group descriptors follow directly.
  if (error_ck == kErrNone) error_ck = bits_->ReadByte(&width);
  for (uint32_t i = 0; i < 5 && error_ck == kErrNone; ++i) error_ck = ReadLittleEndian32(bits_, &maxima_[i]);
  io::MultiBitGroupCoder group_coder(bits_);
  for (uint32_t i = 0; i < kGroupCount && error_ck == kErrNone; ++i) error_ck = group_coder.Decode(&groups_[i]);
  if (error_ck == kErrNone && file->GetSearchFile() == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    const PoiSearchFile* codebooks = file->GetSearchFile();
    flagCoder_ = &codebooks->infoFlagCoder;
    addressFlagCoder_ = &codebooks->infoAreaFlagCoder;
    nameFlagCoder_ = &codebooks->namesFlagCoder;
    languageCoder_ = &codebooks->namesLanguageCoder;
    addressCharCoder_ = &codebooks->addressDictionaryCharCoder;
    // Widened before the multiplication, as the bit count of a section of 512 MiB no longer fits
    // in 32 bits.
    sectionBits_ = static_cast<uint64_t>(file->GetSectionSize(kSection)) * 8u;
    // The first read of a record takes bits (a flag codebook of one symbol
    // would take none), and a group refuses only values wider than it holds.
    views_.flags = flagCoder_->GetTableView();
    views_.addressFlags = addressFlagCoder_->GetTableView();
    views_.nameFlags = nameFlagCoder_->GetTableView();
    views_.languages = languageCoder_->GetTableView();
    for (uint32_t i = 0; i < kGroupCount; ++i) reads_[i] = io::UnsignedGroups(groups_[i]);
    // A flag symbol with 0x100 is followed by another flag symbol, not by the address flags, so
    // such pairs are left out of the table. A name's flags are always followed by its language, so
    // there every pair qualifies.
    flagPairs_.Build(views_.flags, views_.addressFlags, [](uint16_t symbol) { return (symbol & 0x100) == 0; });
    namePairs_.Build(views_.nameFlags, views_.languages, [](uint32_t) { return true; });
    drainedMeansLonger_ = flagCoder_->GetSymbolCount() >= 2;
    for (const PoiSearchFile::ShortCoder* coder : {flagCoder_, addressFlagCoder_, languageCoder_}) {
      drainedMeansLonger_ = drainedMeansLonger_ && coder->DecodesFromBits();
    }
    drainedMeansLonger_ = drainedMeansLonger_ && nameFlagCoder_->DecodesFromBits();
    // These are the groups ReadWindowRecord reads: 3 for the area list, 7 for categories, 2, 1 and
    // 0 for names, 15 and 11 for the area, 10 for the display class. A field added there needs its
    // group in this list, or a drained window could be taken for a longer record.
    for (uint32_t group : {0u, 1u, 2u, 3u, 7u, 10u, 11u, 15u}) {
      for (uint32_t i = 0; i < groups_[group].GetGroupCount(); ++i) {
        drainedMeansLonger_ = drainedMeansLonger_ && groups_[group].GetWidth(i) <= 32;
      }
    }
  }
  for (IdList* list : {&categories_, &streetIds_}) {
    if (error_ck == kErrNone) error_ck = list->Construct();
  }
  for (NameList* list : {&names_, &cityNames_, &streetNames_}) {
    if (error_ck == kErrNone) error_ck = list->Construct();
  }
  if (error_ck == kErrNone) error_ck = postalWords_.Construct();
  if (error_ck == kErrNone) error_ck = houseWords_.Construct();
  if (error_ck == kErrNone) error_ck = related_[0].Construct();
  if (error_ck == kErrNone) error_ck = related_[1].Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Set once, because the records store no language for these two word lists.
  postalWords_.language = 0;
  houseWords_.language = 0;
  return kErrNone;
}

ErrorType PoiInfoReader::CheckCount(uint64_t count) {
  uint64_t at = 0;
  ErrorType error_ck = bits_->TellBits(&at);
  // Counts every item as at least one bit, which stops a huge stored count before a loop starts to
  // allocate for it. With 800 bits in the section and the position at 790, a count of 10 passes
  // and 11 is refused. The position is tested first so that the subtraction cannot wrap.
  if (error_ck == kErrNone && (at > sectionBits_ || count > sectionBits_ - at)) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class Value>
ErrorType PoiInfoReader::Decode(uint32_t group, Value* value) {
  // The group number is not checked, so callers must pass one below kGroupCount.
  io::MultiBitCoder coder(bits_, &groups_[group]);
  ErrorType error_ck = coder.Decode(value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiInfoReader::Prepare(uint32_t leaf_id) {
  // The same value marks "no leaf" in leafId_. Without this test a fresh reader would take it for
  // the current leaf and report success with nothing read.
  if (leaf_id == 0x3FFFFFu) {
    QELD_ERROR_LINE(kErrInvalidLeafId);
    return kErrInvalidLeafId;
  }
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // Here the position, decoded_ and the filter marks all stay as they were; a caller that wants
  // the first record again must call Begin.
  if (leaf_id == leafId_) return kErrNone;
  leafId_ = leaf_id;
  int32_t offset = -1;
  ErrorType error_ck = arrays_->GetPoiInfoLeafOffset(leaf_id, &offset);
  if (error_ck == kErrNone) error_ck = ReadLeafHeader(offset);
  if (error_ck != kErrNone) {
    // A leaf that failed is not kept: preparing it again reads it again
    // instead of answering from the tables of the leaf before.
    leafId_ = 0x3FFFFF;
    recordsStart_ = -1;
    listCount_ = 0;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiInfoReader::ReadLeafHeader(int32_t offset) {
  // Empties the leaf state but keeps the allocated arrays for reuse. The filter marks go too, so
  // SetAreaId has to be called again for every newly loaded leaf. recordsStart_ and listCount_ are
  // set again only at the very end, so a header that fails halfway exposes neither lists nor
  // records.
  recordsStart_ = -1;
  decoded_ = 0;
  listCount_ = 0;
  listIds_.size = 0;
  listStart_.size = 0;
  for (Buffer& table : tables_) table.size = 0;
  marks_.size = 0;
  // An offset of -1 is a leaf without records: preparing it succeeds and everything stays empty.
  if (offset == -1) return kErrNone;
  ErrorType error_ck = bits_->SeekBits(static_cast<uint32_t>(offset));
  uint32_t lists = 0;
  if (error_ck == kErrNone) error_ck = Decode(3, &lists);
  // The stored number is the count less one, hence >=: with a maximum of 4, a stored 3 means four
  // lists and passes, while 4 is refused.
  if (error_ck == kErrNone && (lists >= maxima_[0])) error_ck = kErrBadStream;
  if (error_ck == kErrNone) error_ck = CheckCount(static_cast<uint64_t>(lists) + 1);
  for (uint64_t list = 0; list <= lists && error_ck == kErrNone; ++list) {
    uint32_t length = 0;
    uint32_t id = 0;
    // Ids are stored as a first id and steps. A list with id 10 and steps 5 and 1, followed by a
    // list with the single id 40, gives listIds_ {10, 15, 16, 40} and listStart_ {0, 3, 4}.
    error_ck = listStart_.Push(listIds_.size);
    if (error_ck == kErrNone) error_ck = Decode(6, &length);
    if (error_ck == kErrNone) error_ck = CheckCount(static_cast<uint64_t>(length) + 1);
    if (error_ck == kErrNone) error_ck = Decode(4, &id);
    if (error_ck == kErrNone) error_ck = listIds_.Push(id);
    for (uint32_t i = 0; i < length && error_ck == kErrNone; ++i) {
      uint32_t step = 0;
      error_ck = Decode(5, &step);
      id += step;
      if (error_ck == kErrNone) error_ck = listIds_.Push(id);
    }
  }
  // The closing entry gives the last list an end, so readers can use listStart_[i + 1] for every
  // list.
  if (error_ck == kErrNone) error_ck = listStart_.Push(listIds_.size);
  io::MbCoder mb(bits_);
  for (uint32_t t = 0; t < 4 && error_ck == kErrNone; ++t) {
    uint8_t present = 0;
    error_ck = bits_->ReadBit(&present);
    // A table whose bit is clear stays empty, and TableValue refuses any value that would need it.
    if (error_ck != kErrNone || present == 0) continue;
    uint32_t count = 0;
    // Table t has its count in group 15 + t and its limit in maxima_[t + 1], because maxima_[0]
    // limits the area lists.
    error_ck = Decode(15 + t, &count);
    if (error_ck == kErrNone && count >= maxima_[t + 1]) error_ck = kErrBadStream;
    // Each entry takes at least one byte.
    if (error_ck == kErrNone) error_ck = CheckCount((static_cast<uint64_t>(count) + 1) * 8);
    for (uint64_t i = 0; i <= count && error_ck == kErrNone; ++i) {
      uint32_t value = 0;
      error_ck = mb.Decode(&value);
      if (error_ck == kErrNone) error_ck = tables_[t].Push(value);
    }
  }
  uint64_t start = 0;
  if (error_ck == kErrNone) error_ck = bits_->TellBits(&start);
  // recordsStart_ is a signed 32-bit value with -1 reserved, so a larger position could not be
  // kept.
  if (error_ck == kErrNone && start > 0x7FFFFFFFu) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  listCount_ = lists + 1;
  recordsStart_ = static_cast<int32_t>(start);
  return kErrNone;
}

ErrorType PoiInfoReader::Begin() {
  decoded_ = 0;
  // A record without flag 2 takes the area list of the record before. Without this reset, the
  // first record after a restart would take the list of whichever record was read last.
  areaListIndex_ = 0;
  if (recordsStart_ == -1) return kErrNone;
  ErrorType error_ck = bits_->SeekBits(static_cast<uint32_t>(recordsStart_));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void PoiInfoReader::ResetRecord() {
  // categories_ and areaListIndex_ are left alone on purpose of the format: a record without flag
  // 4 or 2 inherits them. The two flag fields are set by Next itself.
  DeleteNames(&names_);
  areaId_ = -1;
  streetIds_.Clear();
  postalCodeId_ = -1;
  houseNumber_ = 0;
  DeleteNames(&cityNames_);
  DeleteNames(&streetNames_);
  postalWords_.Clear();
  houseWords_.Clear();
  related_[0].Clear();
  related_[1].Clear();
  linked_ = 0;
  displayClass_ = kNoDisplayClass;
}

ErrorType PoiInfoReader::TableValue(uint32_t table, uint32_t index_group, uint32_t offset_group, uint32_t* value) {
  uint32_t index = 0;
  uint32_t offset = 0;
  ErrorType error_ck = kErrNone;
  // The index is stored only when there is a choice; with a single entry it is implied to be 0.
  // For a table {100, 500}, index 1 and offset 7 give 507.
  if (tables_[table].size >= 2) error_ck = Decode(index_group, &index);
  if (error_ck == kErrNone) error_ck = Decode(offset_group, &offset);
  // An index outside the leaf's table (or a table the leaf lacks) has no
  // entry to add.
  if (error_ck == kErrNone && index >= tables_[table].size) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *value = offset + tables_[table].data[index];
  return kErrNone;
}

ErrorType PoiInfoReader::ReadWords(uint32_t count_group, uint32_t word_group, search::TokenList* words) {
  uint32_t count = 0;
  ErrorType error_ck = Decode(count_group, &count);
  // The stored count is one less than the number of words, so a stored 2 means three words. Words
  // are appended, so the caller passes an empty list.
  if (error_ck == kErrNone) error_ck = CheckCount(static_cast<uint64_t>(count) + 1);
  // The counter has 64 bits so that i <= count can end even for a count of 0xFFFFFFFF.
  for (uint64_t i = 0; i <= count && error_ck == kErrNone; ++i) {
    uint32_t word = 0;
    error_ck = Decode(word_group, &word);
    if (error_ck == kErrNone) error_ck = words->PushBack(word);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiInfoReader::ReadNames(NameList* names, uint32_t count, uint32_t count_group, uint32_t word_group,
                                   bool with_flags) {
  // Unlike the word counts, count is the plain number of names, and zero reads nothing.
  ErrorType error_ck = CheckCount(count);
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
    search::TokenList* name = new (std::nothrow) search::TokenList();
    if (name == nullptr) {
      error_ck = kErrNoMemory;
      break;
    }
    error_ck = name->Construct();
    // From a successful PushBack on, the list owns the object. Only before that may it be deleted
    // here; if a later field fails, the unfinished name stays in the list until DeleteNames frees
    // it.
    if (error_ck == kErrNone) error_ck = names->PushBack(name);
    if (error_ck != kErrNone) {
      delete name;
      break;
    }
    name->flags = 0;
    if (with_flags) error_ck = nameFlagCoder_->Decode(&name->flags, bits_);
    if (error_ck == kErrNone) error_ck = languageCoder_->Decode(&name->language, bits_);
    if (error_ck == kErrNone) error_ck = ReadWords(count_group, word_group, name);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiInfoReader::ReadLink(uint32_t* leaf, uint64_t* id) {
  uint8_t has_delta = 0;
  int32_t delta = 0;
  uint32_t index = 0;
  ErrorType error_ck = bits_->ReadBit(&has_delta);
  // Without a delta the link stays in the running leaf. The delta is signed and added modulo 2^32,
  // so leaf 100 with delta -3 becomes 97, and the next link of the same list counts from 97.
  if (error_ck == kErrNone && has_delta != 0) error_ck = Decode(8, &delta);
  if (error_ck == kErrNone) error_ck = Decode(9, &index);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *leaf += static_cast<uint32_t>(delta);
  *id = MakePoiId(file_->GetProductId(), *leaf, index);
  return kErrNone;
}

bool PoiInfoReader::NextFromWindow() {
  if (bits_ == nullptr || recordsStart_ == -1) return false;
  // Only the bits and bytes the stream has taken from its source already: a
  // load of its own could meet a failing source where the plain reads
  // would not go. With bits held the position is known without asking the
  // stream.
  if (bits_->HeldBitCount() == 0) return false;
  io::BitIStreamInterface::BitWindow window = bits_->TakeWindow();
  WindowRecord record;
  const uint64_t start = bits_->HeldBitPosition();
  // On failure the window is not put back, so the stream still stands at the record's start and
  // Next can read it again. Fields TakeWindowRecord may have changed by then are reset or read
  // again there, or hold the carried value anyway.
  if (ReadWindowRecord(areaListIndex_, start, &window, &record, FarFromSectionEnd(start, window)) !=
          WindowRead::kWhole ||
      !TakeWindowRecord(record)) {
    return false;
  }
  bits_->PutWindow(window);
  ++decoded_;
  return true;
}

bool PoiInfoReader::StartWholeReads() {
  if (g_plainDecoding.load(std::memory_order_relaxed) || bits_ == nullptr || recordsStart_ == -1) return false;
  // Nothing held (the records' start was just sought): Next's first read
  // tops the held bits up, which this does for it.
  return bits_->HeldBitCount() != 0 || (drainedMeansLonger_ && bits_->TopUpHeldBits() != 0);
}

bool PoiInfoReader::LoadBehindWindow(WindowRead read, io::BitIStreamInterface::BitWindow* window) {
  // The record runs past the bytes taken: Next, reading it, would read on
  // from the source there.
  if (read == WindowRead::kRefused || !drainedMeansLonger_) return false;
  return bits_->LoadNextBytesBehind(window);
}

bool PoiInfoReader::ReadWhole(uint32_t area_list, WindowRecord* record) {
  if (!StartWholeReads()) return false;
  io::BitIStreamInterface::BitWindow window = bits_->TakeWindow();
  for (;;) {
    const uint64_t start = bits_->HeldBitPosition();
    // A read that is not whole leaves window at the record's start, because ReadWindowRecord works
    // on a copy. After a load the record is therefore decoded again from its first bit, until it
    // fits or no more bytes come.
    const WindowRead read = ReadWindowRecord(area_list, start, &window, record, FarFromSectionEnd(start, window));
    if (read == WindowRead::kWhole) {
      bits_->PutWindow(window);
      return true;
    }
    if (!LoadBehindWindow(read, &window)) return false;
  }
}

ErrorType PoiInfoReader::SetCarried(uint32_t count, uint32_t area_list, const uint32_t* categories,
                                    uint32_t category_count) {
  // Done first because it can fail; the count and area list then keep their old values. A non-null
  // pointer with a count of 0 empties the categories, while null keeps them.
  if (categories != nullptr && !AssignValues(&categories_, categories, category_count)) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  decoded_ = count;
  areaListIndex_ = area_list;
  return kErrNone;
}

bool PoiInfoReader::TakeWindowRecord(const WindowRecord& record) {
  flags_ = record.flags;
  addressFlags_ = record.addressFlags;
  areaListIndex_ = record.areaListIndex;
  // Replaced only when the record brings its own categories; otherwise those of the record before
  // stay valid.
  if ((record.flags & 4) != 0 && !AssignValues(&categories_, record.categories, record.categoryCount)) return false;
  // The names take the name objects of the record before.
  auto* node = names_.First();
  for (uint32_t n = 0; n < record.nameCount; ++n) {
    search::TokenList* name = nullptr;
    if (node != names_.Zero()) {
      name = node->element;
      node = node->next;
    } else {
      name = new (std::nothrow) search::TokenList();
      if (name == nullptr) return false;
      if (name->Construct() != kErrNone || names_.PushBack(name) != kErrNone) {
        delete name;
        return false;
      }
    }
    name->flags = record.nameFlags[n];
    name->language = record.languages[n];
    // With wordStart {0, 3, 5}, name 1 takes the two words at 3 and 4.
    const uint32_t first = record.wordStart[n];
    if (!AssignValues(name, record.words + first, record.wordStart[n + 1] - first)) return false;
  }
  // Names left over from a longer record: the object is deleted before its node is unlinked, since
  // the list does not free it.
  while (node != names_.Zero()) {
    auto* next = node->next;
    delete node->element;
    names_.Unlink(node);
    node = next;
  }
  // The fields such a record lacks, as ResetRecord leaves them.
  areaId_ = record.areaId;
  if (!streetIds_.IsEmpty()) streetIds_.Clear();
  postalCodeId_ = -1;
  houseNumber_ = 0;
  if (!cityNames_.IsEmpty()) DeleteNames(&cityNames_);
  if (!streetNames_.IsEmpty()) DeleteNames(&streetNames_);
  if (!postalWords_.IsEmpty()) postalWords_.Clear();
  if (!houseWords_.IsEmpty()) houseWords_.Clear();
  if (!related_[0].IsEmpty()) related_[0].Clear();
  if (!related_[1].IsEmpty()) related_[1].Clear();
  linked_ = 0;
  displayClass_ = record.displayClass;
  return true;
}

ErrorType PoiInfoReader::Next() {
  // A false answer is not an error. It sends the record through the reads below, which handle all
  // fields.
  if (!g_plainDecoding.load(std::memory_order_relaxed) && NextFromWindow()) return kErrNone;
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // A leaf without records has none to read: its POIs have no info.
  if (recordsStart_ == -1) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  ResetRecord();
  flags_ = 0;
  ErrorType error_ck = kErrNone;
  for (uint32_t run = 0; error_ck == kErrNone; ++run) {
    uint16_t symbol = 0;
    if (run == kMaxFlagRun) {
      error_ck = kErrBadStream;
      break;
    }
    error_ck = flagCoder_->Decode(&symbol, bits_);
    // Each symbol fills one byte, lowest first: 0x105 then 0x001 give flags 0x105. Symbols after
    // the fourth are read but not stored, as the shift would exceed the 32 bits.
    if (error_ck == kErrNone && run < 4) flags_ |= static_cast<uint32_t>(symbol & 0xFF) << (8 * run);
    if ((symbol & 0x100) == 0) break;
  }
  // Stored for every record, even one without address parts, so it must be read before the fields
  // to keep the position right.
  if (error_ck == kErrNone) error_ck = addressFlagCoder_->Decode(&addressFlags_, bits_);
  const uint32_t address = addressFlags_;
  if (error_ck == kErrNone && (flags_ & 2) != 0) {
    error_ck = Decode(3, &areaListIndex_);
    if (error_ck == kErrNone && (areaListIndex_ >= maxima_[0] || areaListIndex_ >= listCount_)) {
      error_ck = kErrBadStream;
    }
  }
  if (error_ck == kErrNone && (flags_ & 4) != 0) {
    uint32_t count = 0;
    uint32_t category = 0;
    // Cleared only here, so that a record without flag 4 keeps the categories it inherits.
    categories_.Clear();
    error_ck = Decode(7, &count);
    if (error_ck == kErrNone) error_ck = CheckCount(static_cast<uint64_t>(count) + 1);
    for (uint64_t i = 0; i <= count && error_ck == kErrNone; ++i) {
      uint32_t step = 0;
      // Group 7 codes both the count and the steps. The first step counts from 0 and is the first
      // category itself: steps 4, 1 and 3 give 4, 5 and 8.
      error_ck = Decode(7, &step);
      category += step;
      if (error_ck == kErrNone) error_ck = categories_.PushBack(category);
    }
  }
  if (error_ck == kErrNone && (flags_ & 1) != 0) {
    uint32_t count = 0;
    error_ck = Decode(2, &count);
    if (error_ck == kErrNone) error_ck = ReadNames(&names_, count, 1, 0, true);
  }
  if (error_ck == kErrNone && (address & 1) != 0) {
    // Depends on areaListIndex_, so it has to follow the flag 2 step above. A missing first id of
    // 0xFFFFFFFF becomes -1, the value for no area.
    areaId_ = static_cast<int32_t>(GetAreaListFirstId());
  } else if (error_ck == kErrNone && (address & 2) != 0) {
    uint32_t id = 0;
    error_ck = TableValue(0, 15, 11, &id);
    areaId_ = static_cast<int32_t>(id);
  }
  if (error_ck == kErrNone && (address & 4) != 0) {
    uint32_t count = 1;
    // One street is the default; with 0x200 the stored number is the count less two, so a stored 0
    // means two streets. The test below catches a sum that wrapped: 0xFFFFFFFF + 2 is 1.
    if ((address & 0x200) != 0) {
      error_ck = Decode(19, &count);
      count += 2;
      if (error_ck == kErrNone && count < 2) error_ck = kErrBadStream;
      if (error_ck == kErrNone) error_ck = CheckCount(count);
    }
    for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
      uint32_t id = 0;
      error_ck = TableValue(1, 16, 12, &id);
      if (error_ck == kErrNone) error_ck = streetIds_.PushBack(id);
    }
  }
  if (error_ck == kErrNone && (address & 8) != 0) {
    uint32_t id = 0;
    error_ck = TableValue(2, 17, 13, &id);
    postalCodeId_ = static_cast<int32_t>(id);
  }
  if (error_ck == kErrNone && (address & 0x10) != 0) error_ck = TableValue(3, 18, 14, &houseNumber_);
  if (error_ck == kErrNone && (address & 0x20) != 0) {
    uint32_t count = 1;
    if ((address & 0x800) != 0) {
      error_ck = Decode(20, &count);
      count += 2;
      if (error_ck == kErrNone && count < 2) error_ck = kErrBadStream;
    }
    if (error_ck == kErrNone) error_ck = ReadNames(&cityNames_, count, 22, 24, false);
  }
  if (error_ck == kErrNone && (address & 0x40) != 0) {
    uint32_t count = 1;
    // The extra street names share count group 19 with the street ids but have their own flag,
    // 0x400 instead of 0x200. ReadNames checks the count against the bits left.
    if ((address & 0x400) != 0) {
      error_ck = Decode(19, &count);
      count += 2;
      if (error_ck == kErrNone && count < 2) error_ck = kErrBadStream;
    }
    if (error_ck == kErrNone) error_ck = ReadNames(&streetNames_, count, 21, 23, false);
  }
  if (error_ck == kErrNone && (address & 0x80) != 0) error_ck = ReadWords(25, 27, &postalWords_);
  if (error_ck == kErrNone && (address & 0x100) != 0) error_ck = ReadWords(26, 28, &houseWords_);
  for (int list = 0; list < 2 && error_ck == kErrNone; ++list) {
    // Flag 8 announces list 0 and flag 0x10 list 1. An announced list has at least one link, and
    // the bit after each link tells whether another follows.
    if ((flags_ & (8u << list)) == 0) continue;
    // Each list starts its deltas from the record's own leaf, not from where the list before
    // ended.
    uint32_t leaf = leafId_;
    for (uint8_t more = 1; more != 0 && error_ck == kErrNone;) {
      uint64_t id = 0;
      error_ck = ReadLink(&leaf, &id);
      if (error_ck == kErrNone) error_ck = related_[list].PushBack(id);
      if (error_ck == kErrNone) error_ck = bits_->ReadBit(&more);
    }
  }
  if (error_ck == kErrNone && (flags_ & 0x20) != 0) error_ck = Decode(10, &displayClass_);
  if (error_ck == kErrNone && (flags_ & 0x80) != 0) {
    uint32_t leaf = leafId_;
    error_ck = ReadLink(&leaf, &linked_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Counted only once the whole record is read, so decoded_ is also the index of the next record.
  ++decoded_;
  return kErrNone;
}

ErrorType PoiInfoReader::GoToPoiIndex(uint32_t index) {
  ErrorType error_ck = kErrNone;
  // Records can only be read forward, so an index at or before the current record restarts the
  // leaf. After three records, index 5 reads records 3, 4 and 5, while index 2 begins again and
  // reads 0, 1 and 2.
  if (decoded_ == 0 || decoded_ > index) error_ck = Begin();
  while (error_ck == kErrNone && decoded_ <= index) error_ck = Next();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiInfoReader::TellRecordBits(uint64_t* position) {
  ErrorType error_ck = bits_ == nullptr ? kErrNotConstructed : bits_->TellBits(position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiInfoReader::SkipRecords(uint32_t count, uint64_t position, uint32_t area_list,
                                     const uint32_t* categories, uint32_t category_count) {
  // The position is not checked to be a record boundary; it must be the one TellRecordBits gave
  // after the same number of records, or later reads decode from the wrong bit. The getters for
  // non-carried fields keep the old record until Next runs.
  ErrorType error_ck = bits_ == nullptr ? kErrNotConstructed : bits_->SeekBits(position);
  if (error_ck == kErrNone) error_ck = SetCarried(count, area_list, categories, category_count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiInfoReader::SetAreaId(const AreaRangeList& ranges, bool* any) {
  // One mark is pushed per area list, in list order, so a mark's index is its list's index. The
  // scan of a list stops at its first id that matches.
  marks_.size = 0;
  *any = false;
  for (uint32_t list = 0; list < listCount_; ++list) {
    uint8_t mark = 0;
    for (uint32_t i = listStart_.data[list]; i < listStart_.data[list + 1] && mark == 0; ++i) {
      if (ranges.IsEmpty()) mark = 1;
      for (const AreaRange& range : ranges) {
        // first is the high end and second the low end: the range (20, 10) accepts 12 but not 5.
        if (range.second <= listIds_.data[i] && listIds_.data[i] <= range.first) mark = 1;
      }
    }
    ErrorType error_ck = marks_.Push(mark);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    *any = *any || mark != 0;
  }
  return kErrNone;
}

uint32_t PoiInfoReader::GetAreaListFirstId() const {
  // Covers a leaf without lists too, where listStart_ may be empty and must not be read.
  if (areaListIndex_ >= listCount_ || listStart_.data[areaListIndex_] == listStart_.data[areaListIndex_ + 1]) {
    return 0xFFFFFFFFu;
  }
  return listIds_.data[listStart_.data[areaListIndex_]];
}

uint32_t PoiInfoReader::GetAreaId() const {
  if ((flags_ & 2) != 0) return static_cast<uint32_t>(areaId_);
  return GetAreaListFirstId();
}

ErrorType PoiInfoReader::GetAllAreaIds(IdSet* ids) const {
  for (uint32_t i = 0; i < listIds_.size; ++i) {
    // One id can stand in several lists, so it is looked up before inserting. The set is not
    // cleared first, which lets a caller gather the ids of several leaves; after a failure it
    // keeps those already added.
    if (ids->Contains(listIds_.data[i])) continue;
    ErrorType error_ck = ids->Insert(listIds_.data[i]);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

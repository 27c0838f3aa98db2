/*
 * Finds streets, settlements and areas for a text by walking the bit-packed reference lists of the
 * dictionary words that match it. PrepareRanges turns the text into word ranges with the smallest
 * first, WalkWord passes a word's references to a Visitor, and the visitor's masks tell which ids
 * were referenced by every range. Complete streets-only walks are kept in memory within a heap
 * budget, so that AnswerFromKeptKeys can intersect later street searches without decoding.
 * Construct has to succeed before any search, because it opens the stream and sets the coders.
 * Searches share the stream, receivers, levels and scratch memory without a lock; the stop flag is
 * atomic.
 */
#include "libqeld/map/base_searcher.h"

#include <algorithm>
#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/area_settlement_name_reader.h"
#include "libqeld/map/filter_result_mask.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/section_bits.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {

namespace {

// Group numbers in the order the header stores them.
constexpr uint32_t kHeaderGroupOrder[7] = {2, 0, 1, 3, 6, 4, 5};

}  // namespace

// What a word's reference list holds, entry by entry; a non-zero answer
// ends the walk with that code.
struct BaseSearcher::Visitor {
  virtual ~Visitor() = default;
  // Follows the StreetEntry of its area, once per street id listed there. A visitor has to expect
  // calls for parts it did not ask for, because DecodeWord reads through earlier parts of a list
  // to reach a later one; the empty defaults drop them.
  virtual ErrorType Street(uint32_t, uint32_t) { return kErrNone; }
  virtual ErrorType StreetEntry(uint32_t) { return kErrNone; }
  virtual ErrorType SettlementInner(uint32_t, uint32_t) { return kErrNone; }
  // Gets an area whose entry in the settlement part carries no settlement list; SettlementInner
  // gets the pairs of the entries that do.
  virtual ErrorType Standalone(uint32_t) { return kErrNone; }
  virtual ErrorType Area(uint32_t) { return kErrNone; }
};

BaseSearcher::BaseSearcher()
    : names_(nullptr),
      stream_(nullptr),
      bits_(nullptr),
      arrays_(nullptr),
      valueA_(0),
      valueB_(0),
      flagsCoder_(nullptr),
      countCoder_(nullptr),
      kinds_(0),
      areasReceiver_(nullptr),
      settlementsReceiver_(nullptr),
      streetsReceiver_(nullptr),
      countriesReceiver_(nullptr),
      statesReceiver_(nullptr),
      stopFlag_(0),
      wholeWord_(0),
      preferSettlements_(1) {}

BaseSearcher::~BaseSearcher() {
  DropKeptStreets();
  // The adapter reads from the stream, so it goes before the stream does.
  delete bits_;
  delete stream_;
}

// Opens the reference section and reads its header strictly in stored order, each step running
// only while the earlier ones succeeded. `names` may be null: street searches work without it,
// while the name check of settlements and areas then answers kErrNotInitialized.
ErrorType BaseSearcher::Construct(MapFile* map_file, AreaSettlementNameReader* names, SearchArrayFiles* arrays) {
  if (map_file == nullptr || arrays == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  names_ = names;
  arrays_ = arrays;
  ErrorType error_ck = dictionary_.Construct(map_file, arrays);
  if (error_ck == kErrNone) error_ck = OpenSectionBits(map_file, kReferenceSection, &stream_, &bits_);
  io::MbCoder mb(bits_);
  uint32_t dropped = 0;
  uint8_t dropped_byte = 0;
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueB_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&dropped);
  if (error_ck == kErrNone) error_ck = bits_->ReadByte(&dropped_byte);
  io::MultiBitGroupCoder groups(bits_);
  // The first group in the stream fills groups_[2], the second groups_[0], and so on. DecodeWord
  // and ReadCount pick groups by these final numbers, so the order table and their indexes have to
  // change together.
  for (uint32_t i = 0; i < 7 && error_ck == kErrNone; ++i) error_ck = groups.Decode(&groups_[kHeaderGroupOrder[i]]);
  if (error_ck == kErrNone && map_file->GetSearchFile() == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    // Both coders stay with the map file's search file and are only borrowed, so the map file has
    // to outlive this searcher.
    flagsCoder_ = &map_file->GetSearchFile()->wordReferenceFlagCoder;
    countCoder_ = &map_file->GetSearchFile()->wordReferenceCountCoder;
    error_ck = areaFilter_.Construct();
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Puts filter, stop flag, options and receivers back to their starting values. The kept streets
// stay: they are recorded before any area filter is applied, so they remain valid for every later
// search.
void BaseSearcher::Reset() {
  ClearAreaFilter();
  stopFlag_.store(0, std::memory_order_relaxed);
  wholeWord_ = 0;
  preferSettlements_ = 1;
  kinds_ = 0;
  areasReceiver_ = settlementsReceiver_ = streetsReceiver_ = countriesReceiver_ = statesReceiver_ = nullptr;
}

void BaseSearcher::ClearAreaFilter() { areaFilter_.Clear(); }

ErrorType BaseSearcher::SetAreaFilter(uint32_t first, uint32_t last) { return areaFilter_.Set(first, last); }

ErrorType BaseSearcher::SetAreaFilter(const container::List<AreaIdRange>& ranges) { return areaFilter_.Set(ranges); }

// Reads how many ids follow an area entry. In the street part the top flag bit means one street
// per area, and no count is stored. Otherwise a decoded 0 is an escape to a larger count coded
// with group 3. With `end` at 1000 and the stream at 990, a count of 10 passes and 11 gives
// kErrBadStream, which keeps a damaged count from driving a huge loop.
ErrorType BaseSearcher::ReadCount(uint32_t flags, bool street_part, uint64_t end, uint32_t* count) {
  *count = 1;
  if (street_part && (flags & 0x80000000u) != 0) return kErrNone;
  ErrorType error_ck = countCoder_->Decode(count, bits_);
  if (error_ck == kErrNone && *count == 0) error_ck = io::MultiBitCoder(bits_, &groups_[3]).Decode(count);
  uint64_t position = 0;
  if (error_ck == kErrNone) error_ck = bits_->TellBits(&position);
  // Every id takes at least one bit of the list.
  if (error_ck == kErrNone && (position > end || *count > end - position)) error_ck = kErrBadStream;
  return error_ck;
}

namespace {

// The street of a pair that stands for an area entry.
constexpr uint32_t kAreaEntry = 0xFFFFFFFFu;
// The most bytes of kept references: this share of the general heap, and
// never more than kKeptCeiling; a word is kept only while the heap stays
// below kKeptHeadroomPercent of its limit afterwards.
constexpr uint32_t kKeptHeapShareDivisor = 8;
constexpr size_t kKeptCeiling = 16u << 20;
constexpr uint64_t kKeptHeadroomPercent = 75;
// Dense ids are given again in key order once this many are held and at
// least one in kRenumberShare of them came after the last numbering.
constexpr uint32_t kRenumberAt = 256;
constexpr uint32_t kRenumberShare = 4;

// A free slot of the dense id table: no key, since no street id is the
// entry mark.
constexpr uint64_t kFreeKey = ~uint64_t{0};

// Frees a block of the memory manager, if any.
void FreeKept(void* block) {
  if (block != nullptr) memory::MemoryManager::GetInstance()->Free(block);
}

// Multiplicative hash of a key to its first slot. `mask` has to be a power of two minus one; the
// shift leaves 40 bits, more than the 31 that the largest table's mask uses.
uint64_t DenseHome(uint64_t key, uint64_t mask) { return ((key * 0x9E3779B97F4A7C15ull) >> 24) & mask; }

}  // namespace

// Forwards every street reference to the search's visitor and records it.
// Recording stops (and nothing is kept) when its buffer cannot grow or a
// street id collides with the entry mark.
struct BaseSearcher::StreetRecorder : BaseSearcher::Visitor {
  // `self` lends its recording buffer, which is reused from walk to walk, while `count` restarts
  // at 0 with each recorder. Losing the recording never disturbs the search, since the target
  // visitor gets its calls either way.
  BaseSearcher* self;
  Visitor* target;
  uint32_t count = 0;
  bool complete = true;
  void Record(uint32_t area, uint32_t street) {
    if (!complete) return;
    if (count == self->recordingCapacity_) {
      // Doubles from 1024 pairs. When the doubling wraps around 32 bits, the new capacity is not
      // above the count and recording ends.
      const uint32_t capacity = count == 0 ? 1024 : count * 2;
      if (capacity <= count || !self->ReserveRecording(capacity)) {
        complete = false;
        return;
      }
    }
    self->recording_[2 * count] = area;
    self->recording_[2 * count + 1] = street;
    ++count;
  }
  ErrorType StreetEntry(uint32_t area) override {
    Record(area, kAreaEntry);
    return target->StreetEntry(area);
  }
  ErrorType Street(uint32_t area, uint32_t street) override {
    // A street with the mark's value would be replayed as an area entry, so the list is given up
    // before Record runs; the target still gets the street.
    if (street == kAreaEntry) complete = false;
    Record(area, street);
    return target->Street(area, street);
  }
};

// Grows the recording buffer to `capacity` pairs of 8 bytes each, 8192 bytes for the first 1024.
// The old pairs are copied before their block is freed, and on failure the old buffer stays
// usable. The buffer is held to KeptLimit by itself and is not counted in keptBytes_.
bool BaseSearcher::ReserveRecording(uint32_t capacity) {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  const uint64_t bytes = static_cast<uint64_t>(capacity) * 2 * sizeof(uint32_t);
  if (bytes > KeptLimit() || !HeapHasRoom(bytes)) return false;
  void* grown = manager->Alloc(static_cast<size_t>(bytes));
  if (grown == nullptr) return false;
  if (recording_ != nullptr) {
    std::memcpy(grown, recording_, static_cast<size_t>(recordingCapacity_) * 2 * sizeof(uint32_t));
    manager->Free(recording_);
  }
  recording_ = static_cast<uint32_t*>(grown);
  recordingCapacity_ = capacity;
  return true;
}

// The byte budget for kept references. Under a budgeted heap of 64 MiB it is 8 MiB; at 256 MiB the
// share would be 32 MiB, so the 16 MiB ceiling applies. Other allocation modes use the ceiling
// directly.
size_t BaseSearcher::KeptLimit() {
  const memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  if (manager->GetAllocationMode() != memory::MemoryManager::kAllocationModeBudgeted) return kKeptCeiling;
  const size_t share = manager->GetHeapLimit() / kKeptHeapShareDivisor;
  return share < kKeptCeiling ? share : kKeptCeiling;
}

// Tells whether an allocation would leave the heap at no more than 75 percent of its limit, with
// 64 bytes added as a margin. With a limit of 1000000 and 700000 in use, 49936 bytes just fit.
// Outside the budgeted mode there is no limit to compare with.
bool BaseSearcher::HeapHasRoom(uint64_t bytes) {
  const memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  if (manager->GetAllocationMode() != memory::MemoryManager::kAllocationModeBudgeted) return true;
  const uint64_t after = static_cast<uint64_t>(manager->GetHeapUse()) + bytes + 64;
  return after * 100 <= static_cast<uint64_t>(manager->GetHeapLimit()) * kKeptHeadroomPercent;
}

// Null means the word has not been kept. A word without street references has a block whose count
// is 0, so it counts as kept and is not decoded again.
const uint32_t* BaseSearcher::KeptStreets(uint32_t w) const {
  return keptStreets_ != nullptr && w < keptWords_ ? keptStreets_[w] : nullptr;
}

// Keeps a word's recorded pairs and, if possible, its sorted keys. This is best effort: each early
// return leaves the word in a usable state, either not kept at all or with pairs but no keys. The
// slot is overwritten without freeing, so the word must not be kept already.
void BaseSearcher::KeepStreets(uint32_t w, const uint32_t* pairs, uint32_t count) {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  const uint32_t words = arrays_->GetWordCount();
  if (w >= words) return;
  if (keptStreets_ == nullptr) {
    // Both pointer tables are made on the first kept word and stand or fall together, so the rest
    // of the class can take keptWords_ as the size of either. Their size opens the account in
    // keptBytes_.
    const uint64_t table = static_cast<uint64_t>(words) * (sizeof(uint32_t*) + sizeof(uint64_t*));
    if (table > KeptLimit() || !HeapHasRoom(table)) return;
    keptStreets_ = static_cast<uint32_t**>(manager->Alloc(static_cast<size_t>(words) * sizeof(uint32_t*)));
    keptKeys_ = static_cast<uint64_t**>(manager->Alloc(static_cast<size_t>(words) * sizeof(uint64_t*)));
    if (keptStreets_ == nullptr || keptKeys_ == nullptr) {
      FreeKept(keptStreets_);
      FreeKept(keptKeys_);
      keptStreets_ = nullptr;
      keptKeys_ = nullptr;
      return;
    }
    for (uint32_t i = 0; i < words; ++i) {
      keptStreets_[i] = nullptr;
      keptKeys_[i] = nullptr;
    }
    keptWords_ = words;
    keptBytes_ = static_cast<size_t>(table);
  }
  // The block is a count followed by its pairs: three pairs take (1 + 6) * 4 = 28 bytes.
  const uint64_t bytes = (1 + static_cast<uint64_t>(count) * 2) * sizeof(uint32_t);
  if (keptBytes_ + bytes > KeptLimit() || !HeapHasRoom(bytes)) return;
  uint32_t* block = static_cast<uint32_t*>(manager->Alloc(static_cast<size_t>(bytes)));
  if (block == nullptr) return;
  block[0] = count;
  if (count != 0) std::memcpy(block + 1, pairs, static_cast<size_t>(count) * 2 * sizeof(uint32_t));
  keptStreets_[w] = block;
  keptBytes_ += static_cast<size_t>(bytes);

  // The keys with their dense ids, when the walk gave them in ascending
  // order (it does for a well-made list: area and street ids are running
  // sums of deltas).
  uint64_t streets = 0;
  for (uint32_t i = 0; i < count; ++i) streets += pairs[2 * i + 1] != kAreaEntry ? 1 : 0;
  // One block holds the street count, the 64-bit keys and then a 32-bit dense id per key: two
  // streets take 3 * 8 + 2 * 4 = 32 bytes. Area entry marks are left out, because a key already
  // carries its area.
  const uint64_t key_bytes = (1 + streets) * sizeof(uint64_t) + streets * sizeof(uint32_t);
  if (keptBytes_ + key_bytes > KeptLimit() || !HeapHasRoom(key_bytes)) return;
  uint64_t* keys = static_cast<uint64_t*>(manager->Alloc(static_cast<size_t>(key_bytes)));
  if (keys == nullptr) return;
  // The count is stored before KeptIds is asked for the ids, since it gets nothing but the block
  // to find them with.
  keys[0] = streets;
  uint32_t* ids = const_cast<uint32_t*>(KeptIds(keys));
  uint64_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (pairs[2 * i + 1] == kAreaEntry) continue;
    // The area in the upper half makes keys sort by area and then by street: area 5 with street 7
    // gives 0x0000000500000007.
    const uint64_t key = static_cast<uint64_t>(pairs[2 * i]) << 32 | pairs[2 * i + 1];
    // keys[n] is the last key stored, because slot 0 holds the count. Equal neighbours are
    // accepted as repeats; a smaller key would break the binary searches and merges, so the keys
    // are dropped while the pairs stay for replay.
    if ((n != 0 && key < keys[n]) || !DenseId(key, &ids[n])) {
      FreeKept(keys);
      return;
    }
    keys[++n] = key;
  }
  // The block has to be in the table before RenumberDenseIds runs, which translates the ids of the
  // blocks it finds there; a block added afterwards would still carry old ids.
  keptKeys_[w] = keys;
  keptBytes_ += static_cast<size_t>(key_bytes);
  // With 300 ids numbered, 400 held do not trigger (100 * 4 is not above 400), but 401 do (101 * 4
  // = 404).
  if (denseCount_ >= kRenumberAt && (denseCount_ - numberedCount_) * kRenumberShare > denseCount_) RenumberDenseIds();
}

// Replaces dense ids by the rank of their keys, so that a word's ascending keys lead to ascending
// ids and its walk moves through the levels in one direction. Keys 30, 10 and 20 with ids 0, 1 and
// 2 get ids 2, 0 and 1. When there is no memory the old numbering simply stays in force.
void BaseSearcher::RenumberDenseIds() {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  const uint64_t count = denseCount_;
  const uint64_t bytes = count * (sizeof(KeyAndId) + sizeof(uint32_t));
  if (!HeapHasRoom(bytes)) return;
  KeyAndId* order = static_cast<KeyAndId*>(manager->Alloc(static_cast<size_t>(count * sizeof(KeyAndId))));
  uint32_t* renumbered = static_cast<uint32_t*>(manager->Alloc(static_cast<size_t>(count * sizeof(uint32_t))));
  if (order != nullptr && renumbered != nullptr) {
    uint64_t n = 0;
    for (uint32_t slot = 0; slot < denseCapacity_; ++slot) {
      if (denseKeys_[slot] != kFreeKey) order[n++] = KeyAndId{denseKeys_[slot], denseIds_[slot]};
    }
    std::sort(order, order + n, [](const KeyAndId& a, const KeyAndId& b) { return a.key < b.key; });
    for (uint64_t rank = 0; rank < n; ++rank) renumbered[order[rank].id] = static_cast<uint32_t>(rank);
    // The id table and every kept word have to go through the same translation; a list left out
    // would point at the levels of other streets.
    for (uint32_t slot = 0; slot < denseCapacity_; ++slot) {
      if (denseKeys_[slot] != kFreeKey) denseIds_[slot] = renumbered[denseIds_[slot]];
    }
    for (uint32_t w = 0; w < keptWords_; ++w) {
      if (keptKeys_[w] == nullptr) continue;
      uint32_t* ids = const_cast<uint32_t*>(KeptIds(keptKeys_[w]));
      for (uint64_t i = 0; i < keptKeys_[w][0]; ++i) ids[i] = renumbered[ids[i]];
    }
    numberedCount_ = denseCount_;
    // The levels belonged to the old ids.
    if (levels_ != nullptr) std::fill(levels_, levels_ + levelsCapacity_, uint8_t{0});
    // Together with the span of 1 this makes the next PrepareLevels start at base 1, above the
    // zeros just written.
    levelBase_ = 0;
    levelSpan_ = 1;
  }
  FreeKept(order);
  FreeKept(renumbered);
}

// Gives a key its dense id, adding it under the next free number when it is new. Collisions go to
// the next slot, wrapping at the end. False means the table had to grow and could not, and the
// table is then unchanged.
bool BaseSearcher::DenseId(uint64_t key, uint32_t* id) {
  // Keeps the table at most half full, so that a probe always reaches a free slot and ends. A
  // table of 1024 slots holds 512 keys, and the next call doubles it.
  if (2 * (static_cast<uint64_t>(denseCount_) + 1) > denseCapacity_) {
    // Doubles the table, within the cap of what is kept.
    const uint64_t capacity = denseCapacity_ == 0 ? 1024 : 2 * static_cast<uint64_t>(denseCapacity_);
    const uint64_t bytes = capacity * (sizeof(uint64_t) + sizeof(uint32_t));
    const uint64_t old_bytes = static_cast<uint64_t>(denseCapacity_) * (sizeof(uint64_t) + sizeof(uint32_t));
    // The old table's bytes are taken off because it is freed after the move, although both exist
    // for a moment. The capacity has to stay a power of two that fits 32 bits.
    if (capacity > 0x80000000u || keptBytes_ - old_bytes + bytes > KeptLimit() || !HeapHasRoom(bytes)) return false;
    memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
    uint64_t* keys = static_cast<uint64_t*>(manager->Alloc(static_cast<size_t>(capacity * sizeof(uint64_t))));
    uint32_t* ids = static_cast<uint32_t*>(manager->Alloc(static_cast<size_t>(capacity * sizeof(uint32_t))));
    if (keys == nullptr || ids == nullptr) {
      FreeKept(keys);
      FreeKept(ids);
      return false;
    }
    std::fill(keys, keys + capacity, kFreeKey);
    const uint64_t mask = capacity - 1;
    // Keys find new slots under the wider mask but carry their ids along, since kept blocks
    // already refer to those ids.
    for (uint32_t i = 0; i < denseCapacity_; ++i) {
      if (denseKeys_[i] == kFreeKey) continue;
      uint64_t slot = DenseHome(denseKeys_[i], mask);
      while (keys[slot] != kFreeKey) slot = (slot + 1) & mask;
      keys[slot] = denseKeys_[i];
      ids[slot] = denseIds_[i];
    }
    FreeKept(denseKeys_);
    FreeKept(denseIds_);
    denseKeys_ = keys;
    denseIds_ = ids;
    denseCapacity_ = static_cast<uint32_t>(capacity);
    keptBytes_ = static_cast<size_t>(keptBytes_ - old_bytes + bytes);
  }
  const uint64_t mask = denseCapacity_ - 1;
  uint64_t slot = DenseHome(key, mask);
  while (denseKeys_[slot] != kFreeKey && denseKeys_[slot] != key) slot = (slot + 1) & mask;
  if (denseKeys_[slot] != key) {
    denseKeys_[slot] = key;
    // Ids run from 0 without gaps, which lets levels_ and the bit set be indexed by them directly.
    denseIds_[slot] = denseCount_++;
  }
  *id = denseIds_[slot];
  return true;
}

// Reserves a band of level values for one search, so that levels_ need not be cleared each time.
// After a fresh start the base is 1; a search of two ranges uses levels 2 and 3, and the next gets
// base 4 and starts at 5. What earlier searches left is then below the band and reads as not met.
bool BaseSearcher::PrepareLevels(uint32_t ranges) {
  if (levelsCapacity_ < denseCount_) {
    // One byte per table slot rather than per id in use, so ids added before the table next
    // doubles already have a level. The old levels are not copied, because the whole array is
    // cleared below.
    const uint64_t bytes = denseCapacity_;
    if (bytes > KeptLimit() || !HeapHasRoom(bytes)) return false;
    uint8_t* grown = static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(bytes)));
    if (grown == nullptr) return false;
    FreeKept(levels_);
    levels_ = grown;
    levelsCapacity_ = denseCapacity_;
    levelBase_ = 0xFF;  // everything starts afresh below
  }
  // The last search left levels up to levelBase_ + its ranges; this one
  // starts above them.
  levelBase_ += levelSpan_;
  // Levels are bytes, so when the band would pass 255 the array is cleared and the bands start
  // over.
  if (levelBase_ + ranges > 0xFF) {
    std::fill(levels_, levels_ + levelsCapacity_, uint8_t{0});
    levelBase_ = 1;
  }
  levelSpan_ = ranges + 1;
  return true;
}

const uint64_t* BaseSearcher::KeptKeys(uint32_t w) const {
  return keptKeys_ != nullptr && w < keptWords_ ? keptKeys_[w] : nullptr;
}

// Makes scratch_ at least this large without preserving its contents. AnswerFromKeptKeys uses it
// for the bit set or for the candidates, one or the other in a search.
bool BaseSearcher::ReserveScratch(uint64_t bytes) {
  if (bytes <= scratchBytes_) return true;
  if (bytes > KeptLimit() || !HeapHasRoom(bytes)) return false;
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  void* grown = manager->Alloc(static_cast<size_t>(bytes));
  if (grown == nullptr) return false;
  if (scratch_ != nullptr) manager->Free(scratch_);
  scratch_ = static_cast<uint64_t*>(grown);
  scratchBytes_ = static_cast<size_t>(bytes);
  return true;
}

// Splits a key back into area and street and hands the receiver a record that lives only for this
// call. The street receiver has to be set; RunTextSearch sees to that.
ErrorType BaseSearcher::ReportStreet(uint64_t key) {
  search::BaseSearchResult record;
  record.id = static_cast<uint32_t>(key);
  record.type = search::kSearchResultStreet;
  record.areaId = static_cast<int32_t>(key >> 32);
  return streetsReceiver_->ProcessResult(&record);
}

namespace {

// A candidate of a search of two words or more: a key the ranges so far
// all reference, and its dense id.
struct KeptCandidate {
  uint64_t key;
  uint32_t id;
};

// Calls match(i, key) for every key of `keys` that is candidates[i].key
// (both ascending), in key order, until match answers false: a merge, or
// binary searches in the longer list when one is many times the other.
template <class Match>
void ForEachKeptMatch(const KeptCandidate* candidates, uint32_t count, const uint64_t* keys, uint64_t key_count,
                      Match match) {
  // Both pointers only move forward, so each binary search covers just the rest of its list.
  // `match` gets the candidate's index, through which the caller reaches its dense id.
  const KeptCandidate* candidate = candidates;
  const KeptCandidate* candidates_end = candidates + count;
  const uint64_t* key = keys;
  const uint64_t* keys_end = keys + key_count;
  // With 10 candidates, 81 keys or more are searched by halving, while 80 are still merged step by
  // step.
  const bool search_keys = key_count > 8 * static_cast<uint64_t>(count);
  const bool search_candidates = count > 8 * key_count;
  while (candidate != candidates_end && key != keys_end) {
    if (candidate->key < *key) {
      candidate = search_candidates ? std::lower_bound(candidate, candidates_end, *key,
                                                       [](const KeptCandidate& c, uint64_t k) { return c.key < k; })
                                    : candidate + 1;
    } else if (*key < candidate->key) {
      key = search_keys ? std::lower_bound(key, keys_end, candidate->key) : key + 1;
    } else {
      if (!match(static_cast<uint32_t>(candidate - candidates), *key)) return;
      ++key;  // a repeated key meets the same candidate again
    }
  }
}

// Tracks which area entry of a word the reporting is in, so that the stop
// flag is looked at where the walk looks at it: before each entry.
struct EntryCheck {
  // `started` is needed because area 0 is a possible first area and would otherwise look like a
  // continuation. For keys of areas 3, 3 and 7 the flag is read at the first and the third.
  bool started = false;
  uint32_t area = 0;
  // True when `key` opens an entry and the search has been stopped.
  template <class Searcher>
  bool StopsAt(uint64_t key, const Searcher& searcher) {
    const uint32_t key_area = static_cast<uint32_t>(key >> 32);
    if (started && key_area == area) return false;
    started = true;
    area = key_area;
    return searcher.IsStopped();
  }
};

// Candidates are looked for in a range's sorted key lists (binary search)
// rather than its keys checked against the levels when the range has this
// many times as many keys.
constexpr uint64_t kSearchByCandidates = 16;
constexpr uint64_t kSearchByCandidatesInWord = 4;
// A one-word search clears a bit per dense id rather than using the levels
// when its keys are at least one in this many of the ids.
constexpr uint64_t kBitsPerKey = 64;

}  // namespace

// Answers a streets-only search from kept keys alone. While `answered` is false nothing has been
// reported and the code is kErrNone, so the caller can start the decoding search from the
// beginning. Once it is true the returned code is final, also when the search was stopped.
ErrorType BaseSearcher::AnswerFromKeptKeys(const search::WordRangeList& sorted, bool* answered) {
  *answered = false;
  const uint32_t range_count = sorted.Count();
  // More words than the filter's mask has bits complete differently.
  if (range_count == 0 || range_count >= 32) return kErrNone;
  uint64_t first_total = 0;
  for (auto* node = sorted.First(); node != sorted.Zero(); node = node->next) {
    for (int64_t w = node->element.firstWordId; w <= node->element.lastWordId; ++w) {
      const uint64_t* keys = KeptKeys(static_cast<uint32_t>(w));
      // A single word without keys sends the whole search to the decoder, whose walks then try to
      // keep the words they go through.
      if (keys == nullptr) return kErrNone;
      if (node == sorted.First()) first_total += keys[0];
    }
  }
  const search::WordRange& first = sorted.First()->element;
  const bool one_word = first.firstWordId == first.lastWordId;
  if (!PrepareLevels(range_count)) return kErrNone;
  const uint8_t met = static_cast<uint8_t>(levelBase_ + 1);  // referenced by the first range

  if (range_count == 1) {
    // Every reference is a hit the first time it is met: the words of the
    // range in order, each word's keys in order. A key met again in the
    // same word is its neighbour; across words the levels remember, or,
    // for a range of many keys, a bit per dense id (it stays in the
    // processor's first cache where the levels would not).
    const uint64_t bit_words = (static_cast<uint64_t>(denseCount_) + 63) / 64;
    // With 6400 dense ids the bits fill 100 words, so they are chosen from 100 keys on. A single
    // word needs neither bits nor levels, because its repeats are neighbours.
    const bool bits = !one_word && bit_words * 64 <= kBitsPerKey * first_total &&
                      ReserveScratch(bit_words * sizeof(uint64_t));
    if (bits) std::fill(scratch_, scratch_ + bit_words, uint64_t{0});
    *answered = true;
    ++intersectedSearches_;
    for (int64_t w = first.firstWordId; w <= first.lastWordId; ++w) {
      if (IsStopped()) return kErrNone;
      const uint64_t* keys = KeptKeys(static_cast<uint32_t>(w));
      const uint32_t* ids = KeptIds(keys);
      EntryCheck entry;
      for (uint64_t i = 0; i < keys[0]; ++i) {
        const uint64_t key = keys[1 + i];
        // keys[i] is the key before this one, as the keys start at index 1.
        if (i > 0 && key == keys[i]) continue;
        if (entry.StopsAt(key, *this)) return kErrNone;
        if (!PassesAreaFilter(static_cast<uint32_t>(key >> 32))) continue;
        if (bits) {
          uint64_t& word = scratch_[ids[i] / 64];
          const uint64_t bit = uint64_t{1} << (ids[i] % 64);
          if ((word & bit) != 0) continue;
          word |= bit;
        } else if (!one_word) {
          if (levels_[ids[i]] == met) continue;
          levels_[ids[i]] = met;
        }
        const ErrorType error_ck = ReportStreet(key);
        if (error_ck != kErrNone) return error_ck;
      }
    }
    return kErrNone;
  }

  // The candidates: the keys of the first (smallest) range inside the area
  // filter, each once, at level 1.
  if (!ReserveScratch(first_total * sizeof(KeptCandidate))) return kErrNone;
  *answered = true;
  ++intersectedSearches_;
  // At most first_total candidates are written, which is the size just reserved.
  KeptCandidate* candidates = reinterpret_cast<KeptCandidate*>(scratch_);
  uint32_t count = 0;
  for (int64_t w = first.firstWordId; w <= first.lastWordId; ++w) {
    if (IsStopped()) return kErrNone;
    const uint64_t* keys = KeptKeys(static_cast<uint32_t>(w));
    const uint32_t* ids = KeptIds(keys);
    for (uint64_t i = 0; i < keys[0]; ++i) {
      const uint64_t key = keys[1 + i];
      // A street repeated in the first range is already at this level and is not added again, so
      // each candidate appears once. Filtering here spares the later ranges from handling streets
      // outside the wanted areas.
      if (levels_[ids[i]] == met || !PassesAreaFilter(static_cast<uint32_t>(key >> 32))) continue;
      levels_[ids[i]] = met;
      candidates[count++] = KeptCandidate{key, ids[i]};
    }
  }
  // A single word's keys come ascending; a merge of several is sorted
  // when a range is searched by its candidates.
  bool ascending = one_word;
  // Sorts at most once: dropping candidates later keeps their order, so `ascending` stays true.
  const auto sort = [&] {
    if (!ascending) {
      std::sort(candidates, candidates + count,
                [](const KeptCandidate& a, const KeptCandidate& b) { return a.key < b.key; });
    }
    ascending = true;
  };

  // Each further range raises the candidates it references by one level;
  // the last one reports each candidate where its walk first meets it,
  // in the walk's order (a word's matches come in its key order, which is
  // its walk order).
  uint32_t level = 1;
  // Ends early when a range leaves no candidate, because no street can then have all words.
  for (auto* node = sorted.First()->next; node != sorted.Zero() && count != 0; node = node->next) {
    ++level;
    const bool last = node->next == sorted.Zero();
    const search::WordRange& range = node->element;
    uint64_t total = 0;
    // Every word was found to have keys at the start, so the lookups need no null check here.
    for (int64_t w = range.firstWordId; w <= range.lastWordId; ++w) total += KeptKeys(static_cast<uint32_t>(w))[0];
    if (total > kSearchByCandidates * count) sort();
    // If the first range marked its candidates 5, the second raises 5 to 6 and the third 6 to 7. A
    // candidate that one range misses stays behind and cannot match a later `below`.
    const uint8_t below = static_cast<uint8_t>(met + level - 2);
    const uint8_t raised = static_cast<uint8_t>(met + level - 1);
    for (int64_t w = range.firstWordId; w <= range.lastWordId; ++w) {
      if (IsStopped()) return kErrNone;
      const uint64_t* keys = KeptKeys(static_cast<uint32_t>(w));
      const uint32_t* ids = KeptIds(keys);
      // Sorted candidates are looked for in a word of many more keys; the
      // keys of other words are checked against the levels.
      const bool by_candidates = ascending && keys[0] > kSearchByCandidatesInWord * count;
      if (!last) {
        if (by_candidates) {
          ForEachKeptMatch(candidates, count, keys + 1, keys[0], [&](uint32_t i, uint64_t) {
            levels_[candidates[i].id] = raised;
            return true;
          });
        } else {
          // Raising takes the key off the `below` level, so a street found in several words of one
          // range still rises by a single step.
          for (uint64_t i = 0; i < keys[0]; ++i) {
            if (levels_[ids[i]] == below) levels_[ids[i]] = raised;
          }
        }
        continue;
      }
      EntryCheck entry;
      ErrorType error_ck = kErrNone;
      bool stopped = false;
      // Reports the key of dense id `id` unless it is not a candidate, was
      // reported, or lies outside the area filter; false ends the search.
      const auto report = [&](uint32_t id, uint64_t key) {
        if (levels_[id] != below) return true;
        stopped = entry.StopsAt(key, *this);
        if (stopped) return false;
        if (!PassesAreaFilter(static_cast<uint32_t>(key >> 32))) return true;
        // Raised before the report, so that a repeat in this word or in a later word of the range
        // is not reported again.
        levels_[id] = raised;
        error_ck = ReportStreet(key);
        return error_ck == kErrNone;
      };
      if (by_candidates) {
        ForEachKeptMatch(candidates, count, keys + 1, keys[0],
                         [&](uint32_t i, uint64_t key) { return report(candidates[i].id, key); });
      } else {
        for (uint64_t i = 0; i < keys[0] && report(ids[i], keys[1 + i]); ++i) {
        }
      }
      if (stopped || error_ck != kErrNone) return error_ck;
    }
    if (last) break;
    uint32_t kept = 0;
    // Compacts in place and in order the candidates that this range raised; kept never overtakes
    // i.
    for (uint32_t i = 0; i < count; ++i) {
      if (levels_[candidates[i].id] == raised) candidates[kept++] = candidates[i];
    }
    count = kept;
  }
  return kErrNone;
}

// Frees everything kept together with the dense ids, levels and buffers. All capacities and
// keptBytes_ return to 0 with the pointers, so that keeping can start again from nothing.
void BaseSearcher::DropKeptStreets() {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  if (keptStreets_ != nullptr) {
    for (uint32_t i = 0; i < keptWords_; ++i) {
      if (keptStreets_[i] != nullptr) manager->Free(keptStreets_[i]);
    }
    manager->Free(keptStreets_);
  }
  if (keptKeys_ != nullptr) {
    for (uint32_t i = 0; i < keptWords_; ++i) {
      if (keptKeys_[i] != nullptr) manager->Free(keptKeys_[i]);
    }
    manager->Free(keptKeys_);
  }
  FreeKept(denseKeys_);
  FreeKept(denseIds_);
  FreeKept(levels_);
  FreeKept(scratch_);
  keptStreets_ = nullptr;
  keptKeys_ = nullptr;
  keptWords_ = 0;
  keptBytes_ = 0;
  denseKeys_ = nullptr;
  denseIds_ = nullptr;
  levels_ = nullptr;
  scratch_ = nullptr;
  scratchBytes_ = 0;
  denseCapacity_ = denseCount_ = numberedCount_ = levelsCapacity_ = levelBase_ = levelSpan_ = 0;
  FreeKept(recording_);
  recording_ = nullptr;
  recordingCapacity_ = 0;
}

// Goes through a word's references, from memory when it can. Only streets-only walks are recorded
// and replayed; other combinations of parts are decoded every time. On the first walk the visitor
// gets its calls while the recording is made, so hits are not delayed.
ErrorType BaseSearcher::WalkWord(uint32_t w, uint32_t parts, Visitor* visitor) {
  if (parts != kStreets) return DecodeWord(w, parts, visitor);
  const uint32_t* kept = KeptStreets(w);
  if (kept == nullptr) {
    StreetRecorder recorder;
    recorder.self = this;
    recorder.target = visitor;
    // A stopped walk also returns kErrNone, so the code alone cannot show that the list is
    // complete; the stop flag has to be looked at as well.
    const ErrorType error_ck = DecodeWord(w, parts, &recorder);
    // Only a walk that ran to the end of the list is kept.
    if (error_ck == kErrNone && recorder.complete && !IsStopped()) KeepStreets(w, recording_, recorder.count);
    return error_ck;
  }
  // The decoding walk's calls in its order, with its stop check before
  // each area entry.
  const uint32_t count = kept[0];
  const uint32_t* pair = kept + 1;
  ErrorType error_ck = kErrNone;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i, pair += 2) {
    if (pair[1] == kAreaEntry) {
      if (IsStopped()) break;
      error_ck = visitor->StreetEntry(pair[0]);
    } else {
      error_ck = visitor->Street(pair[0], pair[1]);
    }
  }
  return error_ck;
}

// Decodes one word's list: flags, up to two skipped values, then the parts in rising bit order.
// Parts have no stored length, so an unwanted one before a wanted one is decoded too and its
// visitor calls are made. Bad offsets give kErrBadStream, a stop gives kErrNone, and a visitor's
// code is returned unchanged.
ErrorType BaseSearcher::DecodeWord(uint32_t w, uint32_t parts, Visitor* visitor) {
  int32_t start = -1;
  int32_t end = -1;
  ErrorType error_ck = arrays_->GetWordReferenceOffset(w, &start);
  // Offsets are bit positions, and a list ends where the next word's begins, so the array has to
  // answer for w + 1 even at the last word.
  if (error_ck == kErrNone) error_ck = arrays_->GetWordReferenceOffset(w + 1, &end);
  if (error_ck == kErrNone && (start < 0 || end < start)) error_ck = kErrBadStream;
  uint32_t flags = 0;
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(static_cast<uint64_t>(start));
  if (error_ck == kErrNone) error_ck = flagsCoder_->Decode(&flags, bits_);
  io::MbCoder mb(bits_);
  uint32_t skipped = 0;
  // These flag bits announce values that are not used but have to be read to reach the first part.
  if (error_ck == kErrNone && (flags & 8) != 0) error_ck = mb.Decode(&skipped);
  if (error_ck == kErrNone && (flags & 0x10) != 0) error_ck = mb.Decode(&skipped);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const uint64_t list_end = static_cast<uint64_t>(end);
  // Parts come in order; the last one needed that the list has ends the walk.
  uint32_t last = 0;
  // If only streets are wanted, the walk ends after them even when the list goes on with other
  // parts. If the list has none of the wanted parts, `last` stays 0 and the loop below does not
  // run.
  for (uint32_t part = kAreas; part != 0; part >>= 1) {
    if ((parts & part) != 0 && (flags & part) != 0) {
      last = part;
      break;
    }
  }
  // A failed position query counts as the end as well, and its code then stops the outer loop.
  auto at_end = [&](ErrorType* error) {
    uint64_t position = 0;
    *error = bits_->TellBits(&position);
    return *error != kErrNone || position >= list_end;
  };
  io::MultiBitCoder g[7] = {{bits_, &groups_[0]}, {bits_, &groups_[1]}, {bits_, &groups_[2]}, {bits_, &groups_[3]},
                            {bits_, &groups_[4]}, {bits_, &groups_[5]}, {bits_, &groups_[6]}};
  for (uint32_t part = kStreets; part <= last && error_ck == kErrNone; part <<= 1) {
    if ((flags & part) == 0) continue;
    // Ids are stored as differences and start again from 0 in each part.
    uint32_t running = 0;
    bool first = true;
    while (error_ck == kErrNone && !IsStopped() && !at_end(&error_ck)) {
      uint32_t delta = 0;
      // The first difference of a part comes from group 0 and the following ones from group 4.
      // Differences 5, 3 and 0 give areas 5 and 8, the 0 closing the part.
      error_ck = g[first ? 0 : 4].Decode(&delta);
      first = false;
      if (error_ck != kErrNone || delta == 0) break;
      running += delta;
      if (part == kStreets) {
        uint32_t count = 0;
        // The count stands before the street ids in the stream, so it is read before the visitor
        // hears of the area.
        error_ck = ReadCount(flags, true, list_end, &count);
        if (error_ck == kErrNone) error_ck = visitor->StreetEntry(running);
        // Street ids start from 0 again in each area. Unlike an area difference, a 0 here does not
        // end anything: 10, 0 and 4 give streets 10, 10 and 14, which is where repeated keys come
        // from.
        uint32_t street = 0;
        for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
          uint32_t id_delta = 0;
          error_ck = g[i == 0 ? 2 : 6].Decode(&id_delta);
          street += id_delta;
          if (error_ck == kErrNone) error_ck = visitor->Street(running, street);
        }
      } else if (part == kSettlements) {
        uint32_t has_list = 0;
        // One bit tells whether settlement ids follow. Without them the area is reported by itself
        // and the loop moves to the next difference, where an error from the visitor ends it.
        error_ck = bits_->ReadBits(&has_list, 1);
        if (error_ck == kErrNone && has_list == 0) {
          error_ck = visitor->Standalone(running);
          continue;
        }
        uint32_t count = 0;
        // The one-per-area flag bit concerns streets alone, so the count is always read here.
        if (error_ck == kErrNone) error_ck = ReadCount(flags, false, list_end, &count);
        uint32_t settlement = 0;
        for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
          uint32_t id_delta = 0;
          error_ck = g[i == 0 ? 1 : 5].Decode(&id_delta);
          settlement += id_delta;
          if (error_ck == kErrNone) error_ck = visitor->SettlementInner(running, settlement);
        }
      } else {
        error_ck = visitor->Area(running);
      }
    }
  }
  // A receiver's code is passed on as it is; decoding failures get a line.
  return error_ck;
}

// Looks up the words of the text, measures each range's references and fills `sorted` from them,
// so that searches can begin with the smallest range. Finding nothing is not an error: the code is
// kErrNone and `found` is false, and callers have to test both.
ErrorType BaseSearcher::PrepareRanges(const String& text, uint8_t whole_word, search::WordRangeList* ranges,
                                      search::WordRangeList* sorted, bool* found) {
  *found = false;
  // The lists are constructed here when the caller has not done it.
  ErrorType error_ck = ranges->Zero() == nullptr ? ranges->Construct() : kErrNone;
  if (error_ck == kErrNone && sorted->Zero() == nullptr) error_ck = sorted->Construct();
  if (error_ck == kErrNone) {
    ranges->Clear();
    error_ck = dictionary_.GetRangesForText(text, whole_word != 0, ranges, found);
  }
  if (error_ck == kErrNone && *found) {
    for (auto* node = ranges->First(); node != ranges->Zero() && error_ck == kErrNone; node = node->next) {
      search::WordRange& range = node->element;
      // A range without valid word ids cannot be walked, so the whole text counts as not found.
      if (range.firstWordId < 0 || range.lastWordId < range.firstWordId) {
        *found = false;
        break;
      }
      int32_t first = 0;
      int32_t after = 0;
      error_ck = arrays_->GetWordReferenceOffset(static_cast<uint32_t>(range.firstWordId), &first);
      if (error_ck == kErrNone) {
        error_ck = arrays_->GetWordReferenceOffset(static_cast<uint32_t>(range.lastWordId) + 1, &after);
      }
      // The length in bits of all lists in the range, taken from the first word's start to the
      // start after the last word. Offsets 1200 and 1500 give 300. Subtracting unsigned avoids
      // signed overflow with bad offsets.
      range.referenceLength = static_cast<int32_t>(static_cast<uint32_t>(after) - static_cast<uint32_t>(first));
    }
  }
  if (error_ck == kErrNone && *found) error_ck = search::WordRangeList::GetSortedList(*ranges, sorted);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Tells whether at least one of the id's names matches the ranges of the text. The reference masks
// only show that every word refers to the id, not that one single name matches them, so
// settlements and areas pass through here before they are reported.
ErrorType BaseSearcher::ValidateAreaOrSettlementName(uint32_t id, const search::WordRangeList& ranges, bool* valid) {
  *valid = false;
  if (names_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  AreaSettlementNameReader::TokenLists lists;
  ErrorType error_ck = lists.Construct();
  if (error_ck == kErrNone) error_ck = names_->GetTokensNamesListPrimaryNames(id, &lists);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (auto* node = lists.First(); node != lists.Zero(); node = node->next) {
    if (AreaSettlementNameReader::Matches(*node->element, ranges)) {
      *valid = true;
      break;
    }
  }
  return kErrNone;
}

// The common path of the street, settlement and area searches. Each range in turn adds its word
// number to the ids it references, and an id that has collected all of them is a hit. The caller's
// `ranges` are filled along the way.
ErrorType BaseSearcher::SearchForText(const String& text, search::WordRangeList* ranges) {
  search::WordRangeList sorted;
  bool found = false;
  ErrorType error_ck = PrepareRanges(text, wholeWord_, ranges, &sorted, &found);
  if (error_ck != kErrNone || !found) return error_ck;
  // Kept keys hold nothing but streets, so a search that also wants another kind has to walk the
  // lists.
  if (kinds_ == kKindStreets) {
    bool answered = false;
    error_ck = AnswerFromKeptKeys(sorted, &answered);
    if (answered) return error_ck;
  }
  search::FilterResultMask streets, settlements, areas;
  const uint32_t full = search::FilterResultMask::FullMask(ranges->Count());
  // Each hit is reported once: a street name once per area that has it (a
  // street of one name in two towns is two streets), a settlement or area
  // once however often the words reference it.
  streets.SetKeyedByArea(true);
  for (search::FilterResultMask* filter : {&streets, &settlements, &areas}) {
    filter->SetFullMask(full);
    filter->SetCompleteOnce(true);
    if (error_ck == kErrNone) error_ck = filter->Construct();
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // Its `k` is the number of the range being walked, counted from 1, and the filters stand in the
  // order streets, settlements, areas that Offer relies on.
  struct Hits : Visitor {
    BaseSearcher* self;
    const search::WordRangeList* ranges;
    search::FilterResultMask* filters[3];
    uint8_t k = 0;

    // Offers the hit; sends it (after the name check for settlements and
    // areas) when every word has referenced it.
    ErrorType Offer(uint32_t id, search::SearchResultType type, uint32_t area) {
      search::BaseSearchResult record;
      record.id = id;
      record.type = type;
      record.areaId = static_cast<int32_t>(area);
      search::FilterResultMask* filter = filters[type == search::kSearchResultStreet       ? 0
                                                 : type == search::kSearchResultSettlement ? 1
                                                                                           : 2];
      bool complete = false;
      // Only the range that completes the mask goes on from here, so names are loaded just for ids
      // that all words reference.
      ErrorType error_ck = filter->AddWordMatch(record, k, &complete);
      if (error_ck != kErrNone || !complete) return error_ck;
      Receiver* receiver = self->streetsReceiver_;
      if (type != search::kSearchResultStreet) {
        bool valid = false;
        error_ck = self->ValidateAreaOrSettlementName(id, *ranges, &valid);
        if (error_ck != kErrNone || !valid) return error_ck;
        receiver = type == search::kSearchResultSettlement ? self->settlementsReceiver_ : self->areasReceiver_;
      }
      return receiver->ProcessResult(&record);
    }
    bool Wants(uint32_t kind, uint32_t area) const {
      return (self->kinds_ & kind) != 0 && self->PassesAreaFilter(area);
    }
    ErrorType Street(uint32_t area, uint32_t street) override {
      return Wants(kKindStreets, area) ? Offer(street, search::kSearchResultStreet, area) : kErrNone;
    }
    // A settlement with the same id as its area also stands for that area, so one reference can
    // yield two hits of different types.
    ErrorType SettlementInner(uint32_t area, uint32_t settlement) override {
      ErrorType error_ck = kErrNone;
      if (Wants(kKindSettlements, area)) error_ck = Offer(settlement, search::kSearchResultSettlement, area);
      if (error_ck == kErrNone && settlement == area && Wants(kKindAreas, settlement)) {
        error_ck = Offer(settlement, search::kSearchResultArea, area);
      }
      return error_ck;
    }
    // An entry without a list could be reported as either kind, but gives one hit at most. When
    // both kinds are wanted, preferSettlements_ decides; when only one is, that one is used
    // whatever the preference.
    ErrorType Standalone(uint32_t area) override {
      const bool settlement = Wants(kKindSettlements, area);
      const bool as_area = Wants(kKindAreas, area);
      if (self->preferSettlements_ != 0) {
        if (settlement) return Offer(area, search::kSearchResultSettlement, area);
        if (as_area) return Offer(area, search::kSearchResultArea, area);
      } else {
        if (as_area) return Offer(area, search::kSearchResultArea, area);
        if (settlement) return Offer(area, search::kSearchResultSettlement, area);
      }
      return kErrNone;
    }
    ErrorType Area(uint32_t area) override {
      return Wants(kKindAreas, area) ? Offer(area, search::kSearchResultArea, area) : kErrNone;
    }
  } hits;
  hits.self = this;
  hits.ranges = ranges;
  hits.filters[0] = &streets;
  hits.filters[1] = &settlements;
  hits.filters[2] = &areas;

  uint32_t parts = 0;
  if ((kinds_ & kKindStreets) != 0) parts |= kStreets;
  if ((kinds_ & kKindSettlements) != 0) parts |= kSettlements;
  // Areas are also found through the settlement part, as standalone entries or as settlements with
  // their area's id, so both parts have to be walked.
  if ((kinds_ & kKindAreas) != 0) parts |= kSettlements | kAreas;
  for (auto* node = sorted.First(); node != sorted.Zero() && error_ck == kErrNone; node = node->next) {
    // All words of a range share one number, because any of them satisfies that word of the text.
    ++hits.k;
    const search::WordRange& range = node->element;
    // The 64-bit counter can step past lastWordId without wrapping, even at the top of the 32-bit
    // range.
    for (int64_t w = range.firstWordId; w <= range.lastWordId && error_ck == kErrNone && !IsStopped(); ++w) {
      error_ck = WalkWord(static_cast<uint32_t>(w), parts, &hits);
    }
  }
  return error_ck;
}

// Tests given candidate ids against the text by name alone, without walking any references. Unlike
// PrepareRanges it does not construct `ranges`, so the caller has to pass a constructed list.
ErrorType BaseSearcher::SearchTextMatchAreaName(const String& text, const IdList& candidates,
                                                search::WordRangeList* ranges) {
  ranges->Clear();
  bool found = false;
  ErrorType error_ck = dictionary_.GetRangesForText(text, wholeWord_ != 0, ranges, &found);
  if (error_ck != kErrNone || !found) return error_ck;
  for (auto* node = candidates.First(); node != candidates.Zero() && error_ck == kErrNone; node = node->next) {
    bool valid = false;
    error_ck = ValidateAreaOrSettlementName(node->element, *ranges, &valid);
    // A failed check also goes through `continue`, and the loop condition then ends the search
    // with its code.
    if (error_ck != kErrNone || !valid) continue;
    search::BaseSearchResult record;
    record.id = node->element;
    record.areaId = static_cast<int32_t>(node->element);
    // Like every text search, a receiver's code ends the search.
    if ((kinds_ & kKindCountries) != 0) {
      record.type = search::kSearchResultCountry;
      error_ck = countriesReceiver_->ProcessResult(&record);
    }
    if (error_ck == kErrNone && (kinds_ & kKindStates) != 0) {
      record.type = search::kSearchResultState;
      error_ck = statesReceiver_->ProcessResult(&record);
    }
    if (IsStopped()) break;
  }
  return error_ck;
}

// Wraps a search with its receivers and kinds. All receivers are checked before the first is
// stored, so a null one leaves the searcher unchanged. Afterwards the kinds are lowered again,
// whatever the outcome, while the receiver pointers remain set.
template <class Run>
ErrorType BaseSearcher::RunTextSearch(uint32_t kinds, std::initializer_list<std::pair<Receiver**, Receiver*>> receivers,
                                      Run run) {
  for (const auto& receiver : receivers) {
    if (receiver.second == nullptr) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
  }
  for (const auto& receiver : receivers) *receiver.first = receiver.second;
  // The kinds stand raised for this search only.
  kinds_ |= kinds;
  ErrorType error_ck = run();
  kinds_ &= ~kinds;
  return error_ck;
}

ErrorType BaseSearcher::GetStreetsForText(const String& text, search::WordRangeList* ranges, Receiver* streets) {
  return RunTextSearch(kKindStreets, {{&streetsReceiver_, streets}}, [&] { return SearchForText(text, ranges); });
}

ErrorType BaseSearcher::GetSettlementsForText(const String& text, search::WordRangeList* ranges,
                                              Receiver* settlements) {
  return RunTextSearch(kKindSettlements, {{&settlementsReceiver_, settlements}},
                       [&] { return SearchForText(text, ranges); });
}

ErrorType BaseSearcher::GetAreasForText(const String& text, search::WordRangeList* ranges, Receiver* areas) {
  return RunTextSearch(kKindAreas, {{&areasReceiver_, areas}}, [&] { return SearchForText(text, ranges); });
}

// One walk serves both kinds, which also lets preferSettlements_ choose between them for entries
// that could be either.
ErrorType BaseSearcher::GetAreasOrSettlementsForText(const String& text, search::WordRangeList* ranges,
                                                     Receiver* settlements, Receiver* areas) {
  return RunTextSearch(kKindSettlements | kKindAreas, {{&settlementsReceiver_, settlements}, {&areasReceiver_, areas}},
                       [&] { return SearchForText(text, ranges); });
}

ErrorType BaseSearcher::GetCountriesForText(const String& text, const IdList& candidates,
                                            search::WordRangeList* ranges, Receiver* countries) {
  return RunTextSearch(kKindCountries, {{&countriesReceiver_, countries}},
                       [&] { return SearchTextMatchAreaName(text, candidates, ranges); });
}

ErrorType BaseSearcher::GetStatesForText(const String& text, const IdList& candidates, search::WordRangeList* ranges,
                                         Receiver* states) {
  return RunTextSearch(kKindStates, {{&statesReceiver_, states}},
                       [&] { return SearchTextMatchAreaName(text, candidates, ranges); });
}

// Walks the words of the smallest range only, so the other words of the text do not narrow the
// result. Naming a `street` allows a shortcut through kept keys, but then the visitor gets only
// that street; without the keys it sees all of them and has to compare for itself.
ErrorType BaseSearcher::WalkFirstRange(const String& text, uint32_t parts, Visitor* visitor, uint32_t street) {
  search::WordRangeList ranges;
  search::WordRangeList sorted;
  bool found = false;
  ErrorType error_ck = PrepareRanges(text, wholeWord_, &ranges, &sorted, &found);
  if (error_ck != kErrNone || !found) return error_ck;
  // The most selective word alone.
  const search::WordRange& range = sorted.First()->element;
  // The shortcut is taken for the whole range or not at all.
  bool kept = parts == kStreets && street != kAnyStreet;
  for (int64_t w = range.firstWordId; w <= range.lastWordId && kept; ++w) {
    kept = KeptKeys(static_cast<uint32_t>(w)) != nullptr;
  }
  for (int64_t w = range.firstWordId; w <= range.lastWordId && error_ck == kErrNone; ++w) {
    if (!kept) {
      error_ck = WalkWord(static_cast<uint32_t>(w), parts, visitor);
      continue;
    }
    // The walk's calls for the street, in its order (areas ascending,
    // repeats kept): a binary search per area the word names, with the
    // walk's stop check at each.
    const uint64_t* keys = KeptKeys(static_cast<uint32_t>(w));
    const uint64_t* key = keys + 1;
    const uint64_t* end = key + keys[0];
    while (key != end && error_ck == kErrNone && !IsStopped()) {
      const uint32_t area = static_cast<uint32_t>(*key >> 32);
      // For area 4 and street 9 the key is 4 << 32 | 9. The search lands on it or on the next
      // larger key, and in the second case the inner loop makes no call.
      const uint64_t wanted = uint64_t{area} << 32 | street;
      key = std::lower_bound(key, end, wanted);
      for (; key != end && *key == wanted && error_ck == kErrNone; ++key) error_ck = visitor->Street(area, street);
      // area + 1 would wrap to 0 in 32 bits and send the search back to the start of the keys.
      if (area == 0xFFFFFFFFu) break;
      key = std::lower_bound(key, end, uint64_t{area + 1} << 32);
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Appends the areas in which the street name occurs, going by the most selective word of `text`.
// The list is not emptied first, and an area is added once for each matching reference, so
// duplicates are possible.
ErrorType BaseSearcher::GetAreasForStreetNameId(uint32_t street_name_id, const String& text, IdList* areas) {
  struct Streets : Visitor {
    uint32_t wanted;
    IdList* out;
    ErrorType Street(uint32_t area, uint32_t street) override {
      return street == wanted ? out->PushBack(area) : kErrNone;
    }
  } visitor;
  visitor.wanted = street_name_id;
  visitor.out = areas;
  return WalkFirstRange(text, kStreets, &visitor, street_name_id);
}

// Appends the areas that hold the settlement. A standalone entry is its own settlement, so there
// the area id itself is compared and added.
ErrorType BaseSearcher::GetAreaIdForSettlementId(uint32_t settlement_id, const String& text, IdList* areas) {
  struct Settlements : Visitor {
    uint32_t wanted;
    IdList* out;
    ErrorType SettlementInner(uint32_t area, uint32_t settlement) override {
      return settlement == wanted ? out->PushBack(area) : kErrNone;
    }
    ErrorType Standalone(uint32_t area) override { return area == wanted ? out->PushBack(area) : kErrNone; }
  } visitor;
  visitor.wanted = settlement_id;
  visitor.out = areas;
  return WalkFirstRange(text, kSettlements, &visitor);
}

// Collects the ids of areas that every word of the text refers to, separately for streets,
// settlements and areas. The three sets are emptied first, so they are also empty when the text is
// not found.
ErrorType BaseSearcher::GetAreaIdsReferencesForWordIntersection(const String& text, IdSet* areas,
                                                                IdSet* settlement_areas, IdSet* street_areas) {
  areas->MakeEmpty();
  settlement_areas->MakeEmpty();
  street_areas->MakeEmpty();
  search::WordRangeList ranges;
  search::WordRangeList sorted;
  bool found = false;
  ErrorType error_ck = PrepareRanges(text, wholeWord_, &ranges, &sorted, &found);
  if (error_ck != kErrNone || !found) return error_ck;
  search::FilterResultMask filters[3];
  for (search::FilterResultMask& filter : filters) {
    filter.SetFullMask(search::FilterResultMask::FullMask(ranges.Count()));
    if (error_ck == kErrNone) error_ck = filter.Construct();
  }
  struct Intersection : Visitor {
    search::FilterResultMask* filters;
    IdSet* sets[3];
    uint8_t k = 0;
    ErrorType Offer(uint32_t which, uint32_t id) {
      search::BaseSearchResult record;
      record.id = id;
      bool complete = false;
      ErrorType error_ck = filters[which].AddWordMatch(record, k, &complete);
      if (error_ck == kErrNone && complete) error_ck = sets[which]->Insert(id);
      return error_ck;
    }
    // Filtered by area and not by street: two words that belong to different streets of one area
    // still put that area into the street set.
    ErrorType StreetEntry(uint32_t area) override { return Offer(0, area); }
    ErrorType SettlementInner(uint32_t area, uint32_t settlement) override {
      ErrorType error_ck = Offer(1, area);
      // Follows the same rule as a text search: a settlement with its area's id counts for the
      // area as well.
      if (error_ck == kErrNone && settlement == area) error_ck = Offer(2, area);
      return error_ck;
    }
    ErrorType Standalone(uint32_t area) override {
      ErrorType error_ck = Offer(1, area);
      return error_ck == kErrNone ? Offer(2, area) : error_ck;
    }
    ErrorType Area(uint32_t area) override { return Offer(2, area); }
  } visitor;
  visitor.filters = filters;
  visitor.sets[0] = street_areas;
  visitor.sets[1] = settlement_areas;
  visitor.sets[2] = areas;
  for (auto* node = sorted.First(); node != sorted.Zero() && error_ck == kErrNone; node = node->next) {
    ++visitor.k;
    for (int64_t w = node->element.firstWordId; w <= node->element.lastWordId && error_ck == kErrNone; ++w) {
      error_ck = WalkWord(static_cast<uint32_t>(w), kStreets | kSettlements | kAreas, &visitor);
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Counts references, not distinct hits: an area entry with three streets adds 3, and an id named
// by two words is counted twice. All matching words are walked without any intersection between
// the words of the text.
ErrorType BaseSearcher::GetWordDictionaryStatistic(const String& text, uint8_t whole_word,
                                                   uint32_t* area_settlement_count, uint32_t* street_count) {
  *area_settlement_count = 0;
  *street_count = 0;
  search::WordRangeList ranges;
  bool found = false;
  ErrorType error_ck = ranges.Construct();
  if (error_ck == kErrNone) error_ck = dictionary_.GetRangesForText(text, whole_word != 0, &ranges, &found);
  if (error_ck != kErrNone) return error_ck;
  struct Counts : Visitor {
    uint32_t* others;
    uint32_t* streets;
    ErrorType Street(uint32_t, uint32_t) override {
      ++*streets;
      return kErrNone;
    }
    ErrorType SettlementInner(uint32_t, uint32_t) override {
      ++*others;
      return kErrNone;
    }
    ErrorType Standalone(uint32_t) override {
      ++*others;
      return kErrNone;
    }
    ErrorType Area(uint32_t) override {
      ++*others;
      return kErrNone;
    }
  } visitor;
  visitor.others = area_settlement_count;
  visitor.streets = street_count;
  for (auto* node = ranges.First(); node != ranges.Zero() && error_ck == kErrNone; node = node->next) {
    // The ranges come straight from the dictionary here, without the check in PrepareRanges, so a
    // negative first id has to be skipped by the loop itself.
    for (int64_t w = node->element.firstWordId; w >= 0 && w <= node->element.lastWordId && error_ck == kErrNone;
         ++w) {
      error_ck = WalkWord(static_cast<uint32_t>(w), kStreets | kSettlements | kAreas, &visitor);
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Looks up the text of each given range again as a whole word and collects the resulting ranges.
// An empty input counts as found. When one word has no whole match the answer is false with
// kErrNone, and `ranges` keeps what the earlier words added.
ErrorType BaseSearcher::ParcialWordRangeList2FullMatchWordRangeList(const search::WordRangeList& words, bool* found,
                                                                    search::WordRangeList* ranges) {
  *found = false;
  for (auto* node = words.First(); node != words.Zero(); node = node->next) {
    search::WordRangeList matched;
    bool all = false;
    ErrorType error_ck = matched.Construct();
    if (error_ck == kErrNone) error_ck = dictionary_.GetRangesForText(node->element.text, true, &matched, &all);
    if (error_ck == kErrNone && !all) return kErrNone;
    if (error_ck == kErrNone) error_ck = ranges->Append(matched);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  *found = true;
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

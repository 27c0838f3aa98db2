/*
 * Finds the POIs of one POI file by the words of their names or by category, and hands the hits to
 * a receiver. A text becomes word id ranges; the dictionary lists the leaves of each word, a mask
 * tells when a leaf has matched enough to be worth reading, and that leaf's records are then
 * tested one by one. A category search scans the leaves it is given instead. Both first check the
 * POIs in the vicinity of the filtered areas. Filters, the stop flag and the set of leaves already
 * searched are members shared by these steps, so Construct and the filters come before a search.
 */
#include "libqeld/map/poi_base_searcher.h"

#include <algorithm>

#include "libqeld/base/always_inline.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/poi_names_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

namespace {

// SetPlainDecoding's switch.
std::atomic<bool> g_decodeEveryLeaf{false};

// The most POIs a leaf's iterator passes at once ahead of its records.
constexpr uint32_t kPoisPassedAtOnce = 256;

}  // namespace

// The switch holds for every searcher in the process. Relaxed order is enough because no other
// data is published with it.
void PoiBaseSearcher::SetPlainDecoding(bool plain) { g_decodeEveryLeaf.store(plain, std::memory_order_relaxed); }

PoiBaseSearcher::~PoiBaseSearcher() {
  // The adapter is deleted before the stream it reads through.
  delete bits_;
  delete stream_;
}

ErrorType PoiBaseSearcher::Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  arrays_ = arrays;
  ErrorType error_ck = dictionary_.Construct(file, arrays);
  if (error_ck == kErrNone) error_ck = info_.Construct(file, arrays);
  if (error_ck == kErrNone) error_ck = vicinity_.Construct(file);
  if (error_ck == kErrNone) error_ck = iterator_.Construct(file);
  if (error_ck == kErrNone) error_ck = OpenSectionBits(file, PoiDictionaryReader::kSection, &stream_, &bits_);
  // Reading the header leaves the adapter just behind it, where the two group layouts follow:
  // first leaf ids, then leaf steps. Nothing may seek in between.
  if (error_ck == kErrNone) error_ck = ReadPoiDictionaryHeader(bits_, &header_);
  io::MultiBitGroupCoder groups(bits_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&firstLeafGroup_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&leafStepGroup_);
  // Tested here because the next step takes the address of a coder inside the search file.
  if (error_ck == kErrNone && file->GetSearchFile() == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    charCoder_ = &file->GetSearchFile()->dictionaryCharCoder;
    // Widened before the multiplication, since a section of 512 MiB already has 2^32 bits.
    // ReadWordLeaves checks its offsets against this length.
    sectionBits_ = static_cast<uint64_t>(file->GetSectionSize(PoiDictionaryReader::kSection)) * 8u;
    error_ck = searched_.Construct();
  }
  if (error_ck == kErrNone) error_ck = categories_.Construct();
  if (error_ck == kErrNone) error_ck = areaFilter_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// A leaf searched under the old filter may hold hits for the new one, so the set of searched
// leaves is emptied along with the filter.
ErrorType PoiBaseSearcher::SetAreaFilter(uint32_t first_id, uint32_t area_id) {
  areaFilter_.Clear();
  searched_.MakeEmpty();
  // The pair is stored area id first, the reverse of the parameters; VicinityPass relies on that
  // order.
  ErrorType error_ck = areaFilter_.PushBack({area_id, first_id});
  searched_.MakeEmpty();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// An error leaves the ranges added so far in the filter.
ErrorType PoiBaseSearcher::SetAreaFilter(const AreaRangeList& ranges) {
  areaFilter_.Clear();
  searched_.MakeEmpty();
  for (const AreaRange& range : ranges) {
    ErrorType error_ck = areaFilter_.PushBack(range);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

void PoiBaseSearcher::ClearAreaFilter() {
  areaFilter_.Clear();
  searched_.MakeEmpty();
}

// The category filter survives this call; ClearCategoriesFilter drops it.
void PoiBaseSearcher::ClearSearchState() {
  ClearAreaFilter();
  wholeWord_ = 0;
  stop_.store(0, std::memory_order_relaxed);
  receiver_ = nullptr;
  searched_.MakeEmpty();
}

// Repeated categories are inserted once. An empty list means no category filter, so that every
// record passes. Leaves already searched stay marked, as the area filter calls are what empties
// that set.
ErrorType PoiBaseSearcher::SetCategories(const IdList& categories) {
  categories_.MakeEmpty();
  for (uint32_t category : categories) {
    if (categories_.Contains(category)) continue;
    ErrorType error_ck = categories_.Insert(category);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

void PoiBaseSearcher::ClearCategoriesFilter() {
  QELD_TRACE("PoiCats", "Clear cats filter");
  categories_.MakeEmpty();
}

// This moves the same info reader that a leaf scan steps through, so a receiver must not call it
// while a search is running.
ErrorType PoiBaseSearcher::GetAllAreaIds(uint32_t leaf_id, IdSet* ids) {
  ErrorType error_ck = info_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = info_.Begin();
  if (error_ck == kErrNone) error_ck = info_.GetAllAreaIds(ids);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiBaseSearcher::GetWordStatistic(const String& word, bool whole_word, uint32_t* count) {
  ErrorType error_ck = dictionary_.GetWordStatistic(word, whole_word, count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiBaseSearcher::GetPoisForTextInName(const String& text, search::WordRangeList* ranges,
                                                search::AbstractSearchInterface* receiver) {
  // A stop asked for before the call is forgotten here; one set during the search ends it at the
  // next check.
  stop_.store(0, std::memory_order_relaxed);
  if (receiver == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  receiver_ = receiver;
  ErrorType error_ck = SearchText(text, ranges);
  // The receiver is held only for the length of the search and is let go on failure too.
  receiver_ = nullptr;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Appends one record as 32-bit words: area list, area id, display class, end position (low half,
// high half), category count with the known flag, the categories, name count, then per name its
// language, word count and words. AppendWhole writes and ReadRecord reads the same layout, so the
// three must change together.
ErrorType PoiBaseSearcher::AppendRecord(bool categories_known, pois::File::SearchWords* words) {
  uint64_t end = 0;
  // The bit position behind the record is stored so that LeaveKeptLeaf can later place the reader
  // there without decoding.
  ErrorType error_ck = info_.TellRecordBits(&end);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  words->push_back(info_.GetAreaListIndex());
  words->push_back(static_cast<uint32_t>(info_.GetOwnAreaId()));
  words->push_back(info_.GetDisplayClass());
  words->push_back(static_cast<uint32_t>(end));
  words->push_back(static_cast<uint32_t>(end >> 32));
  words->push_back(info_.GetCategories().Count() | (categories_known ? kCategoriesKnown : 0));
  for (uint32_t category : info_.GetCategories()) words->push_back(category);
  words->push_back(info_.GetNames().Count());
  for (const search::TokenList* name : info_.GetNames()) {
    words->push_back(name->language);
    words->push_back(name->Count());
    for (uint32_t word : *name) words->push_back(word);
  }
  return kErrNone;
}

// Writes the words AppendRecord would write, but from a record read whole, and fills the view on
// the way. The view's pointers lead into `recording_`, so they hold only until that buffer grows
// or is rewritten. The buffer may be longer than `used`; what lies beyond is free room.
QELD_ALWAYS_INLINE void PoiBaseSearcher::AppendWhole(const PoiInfoReader::WindowRecord& whole, bool categories_known,
                                                     size_t* used, RecordView* view) {
  // The record's own categories, or those carried to it.
  const PoiInfoReader::IdList& before = info_.GetCategories();
  const uint32_t categories = static_cast<uint32_t>(categories_known ? carried_.size() : before.Count());
  const size_t start = *used;
  // Seven fixed words, the categories, two words per name and the words of the names. Two
  // categories and one name of three words need 7 + 2 + 2 + 3 = 14.
  const size_t need = 7 + categories + 2 * whole.nameCount + whole.wordStart[whole.nameCount];
  // Grown to the room reserved, then by doubling, so that a leaf's records
  // fill it without a resize per record (the words a resize adds are left
  // unset, and written here at once).
  if (recording_.size() < start + need) {
    const size_t room = recording_.capacity();
    recording_.resize(start + need <= room ? room : std::max(start + need, 2 * recording_.size()));
  }
  // Taken after the resize, which may have moved the buffer.
  uint32_t* at = recording_.data() + start;
  *used = start + need;
  *at++ = whole.areaListIndex;
  *at++ = static_cast<uint32_t>(whole.areaId);
  *at++ = whole.displayClass;
  *at++ = static_cast<uint32_t>(whole.end);
  *at++ = static_cast<uint32_t>(whole.end >> 32);
  *at++ = categories | (categories_known ? kCategoriesKnown : 0);
  view->areaList = whole.areaListIndex;
  view->areaId = whole.areaId;
  view->displayClass = whole.displayClass;
  view->end = whole.end;
  view->categoriesKnown = categories_known;
  view->categoryCount = categories;
  view->categories = at;
  if (categories_known) {
    for (uint32_t category : carried_) *at++ = category;
  } else {
    for (uint32_t category : before) *at++ = category;
  }
  *at++ = whole.nameCount;
  view->nameCount = whole.nameCount;
  view->names = at;
  for (uint32_t n = 0; n < whole.nameCount; ++n) {
    *at++ = whole.languages[n];
    *at++ = whole.wordStart[n + 1] - whole.wordStart[n];
    for (uint32_t i = whole.wordStart[n]; i < whole.wordStart[n + 1]; ++i) *at++ = whole.words[i];
  }
}

// Splits one record into a view that points into the words, and returns where the next record
// starts. The counts are followed without a length check, so `at` must stand at the start of a
// complete record in AppendRecord's layout.
const uint32_t* PoiBaseSearcher::ReadRecord(const uint32_t* at, RecordView* view) {
  view->areaList = at[0];
  view->areaId = static_cast<int32_t>(at[1]);
  view->displayClass = static_cast<uint8_t>(at[2]);
  view->end = at[3] | static_cast<uint64_t>(at[4]) << 32;
  view->categoriesKnown = (at[5] & kCategoriesKnown) != 0;
  view->categoryCount = at[5] & ~kCategoriesKnown;
  view->categories = at + 6;
  at = view->categories + view->categoryCount;
  view->nameCount = *at++;
  view->names = at;
  // A name takes two words of head plus its word count, which stands in the second.
  for (uint32_t n = 0; n < view->nameCount; ++n) at += 2 + at[1];
  return at;
}

QELD_ALWAYS_INLINE bool PoiBaseSearcher::PassesCategories(const RecordView& record) {
  if (categories_.Count() == 0) return true;
  // Until a record of the leaf brings categories of its own, the set is whatever the info reader
  // carried into the leaf. Recorded words would hold the set of the scan that wrote them, so the
  // reader is asked instead.
  if (!record.categoriesKnown) {
    for (uint32_t category : info_.GetCategories()) {
      if (categories_.Contains(category)) return true;
    }
    return false;
  }
  for (uint32_t i = 0; i < record.categoryCount; ++i) {
    if (categories_.Contains(record.categories[i])) return true;
  }
  return false;
}

// Scanning kept words does not move the info reader. This puts it behind the first `count` records
// with the area list and categories it would have after decoding them, so that later reads carry
// on from the right state.
ErrorType PoiBaseSearcher::LeaveKeptLeaf(const RecordView& record, uint32_t count) {
  ErrorType error_ck = info_.SkipRecords(count, record.end, record.areaList,
                                         record.categoriesKnown ? record.categories : nullptr, record.categoryCount);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Prepares MatchName for one query and must run before it. Null or empty ranges accept any name; a
// single range gets the quick test unless plain decoding is on; several ranges are checked
// together against each name.
void PoiBaseSearcher::TakeRanges(const search::WordRangeList* ranges) {
  idRanges_.clear();
  anyName_ = ranges == nullptr || ranges->IsEmpty();
  oneRange_ = false;
  if (anyName_) return;
  for (const search::WordRange& range : *ranges) idRanges_.push_back({range.firstWordId, range.lastWordId});
  // The plain way tests every name against the ranges as listed.
  if (idRanges_.size() != 1 || g_decodeEveryLeaf.load(std::memory_order_relaxed)) return;
  // The word ids a name's word can have, of the one range: none when the
  // range holds no 32-bit id.
  const int64_t low = std::max<int64_t>(idRanges_[0].firstWordId, 0);
  const int64_t high = std::min<int64_t>(idRanges_[0].lastWordId, UINT32_MAX);
  oneRange_ = true;
  oneLow_ = static_cast<uint32_t>(low);
  oneSpan_ = static_cast<uint32_t>(high - low);
  // An empty range needs its own flag, because its span wraps: bounds 5 and 3 would give
  // 4294967294 and let nearly all ids through.
  oneNone_ = low > high;
}

// Finds the first name that satisfies the query and gives its language; `language` is left alone
// when there is none.
QELD_ALWAYS_INLINE bool PoiBaseSearcher::MatchName(const RecordView& record, uint16_t* language) const {
  const uint32_t* name = record.names;
  if (oneRange_) {
    // A query of one word: a name holds it when one of its words is in the
    // range (one unsigned test a word, the bounds in registers).
    if (oneNone_) return false;
    const uint32_t low = oneLow_;
    const uint32_t span = oneSpan_;
    for (uint32_t n = record.nameCount; n != 0; --n) {
      const uint32_t* const word = name + 2;
      const uint32_t count = name[1];
      for (uint32_t i = 0; i < count; ++i) {
        // Ids below the range wrap to large values, so one comparison checks both ends. For the
        // range 10 to 14, low is 10 and span 4: id 14 gives 4 and passes, id 9 gives 4294967295
        // and fails.
        if (word[i] - low <= span) {
          *language = static_cast<uint16_t>(name[0]);
          return true;
        }
      }
      name = word + count;
    }
    return false;
  }
  // The ranges must all be met within one name, not spread over several. A record without names
  // fails even when any name would do.
  for (uint32_t n = 0; n < record.nameCount; ++n, name += 2 + name[1]) {
    if (anyName_ || PoiNamesReader::HoldsAllRanges(PoiNamesReader::WordArray{name + 2, name[1]}, idRanges_)) {
      *language = static_cast<uint16_t>(name[0]);
      return true;
    }
  }
  return false;
}

// The hit lives on the stack, so the receiver must copy what it wants to keep. An error it returns
// ends the search.
ErrorType PoiBaseSearcher::Report(uint64_t poi_id, uint16_t language, const RecordView& record) {
  search::PoiBaseSearchResult hit;
  hit.id = 0;
  hit.type = search::kSearchResultPoi;
  hit.areaId = record.areaId;
  hit.leafId = search::BaseSearchResult::kNoLeaf;
  hit.languageCode = language;
  hit.poiId = poi_id;
  hit.displayClass = record.displayClass;
  ErrorType error_ck = receiver_->ProcessResult(&hit);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// SearchLeaf calls this when a scan reaches the leaf's end or is stopped, but not after an error
// or when none of the leaf's area lists is in the filter.
ErrorType PoiBaseSearcher::MarkSearched(uint32_t leaf_id) {
  if (searched_.Contains(leaf_id)) return kErrNone;
  ErrorType error_ck = searched_.Insert(leaf_id);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Tests a single POI by its id, going straight to its record. The area filter is not asked, since
// VicinityPass chose the POI by area already.
ErrorType PoiBaseSearcher::CheckPoi(const search::WordRangeList& ranges, uint64_t poi_id) {
  // Bits 0-19 of the id are the index within the leaf, the 28 bits above them the leaf id:
  // 0x500003 is POI 3 of leaf 5.
  ErrorType error_ck = info_.Prepare(static_cast<uint32_t>((poi_id >> 20) & 0xFFFFFFFu));
  if (error_ck == kErrNone) error_ck = info_.Begin();
  if (error_ck == kErrNone) error_ck = info_.GoToPoiIndex(static_cast<uint32_t>(poi_id & 0xFFFFFu));
  uint16_t language = search::BaseSearchResult::kNoLanguage;
  RecordView record;
  if (error_ck == kErrNone) {
    recording_.clear();
    // Marked as known so that the category test uses the recorded list, just taken from the reader
    // at this very record.
    error_ck = AppendRecord(true, &recording_);
  }
  if (error_ck == kErrNone) ReadRecord(recording_.data(), &record);
  TakeRanges(&ranges);
  if (error_ck == kErrNone && PassesCategories(record) && MatchName(record, &language)) {
    error_ck = Report(poi_id, language, record);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Gathers the vicinity POIs of all filtered areas into one list, then checks them one by one.
// Without an area filter there is no vicinity to look at.
ErrorType PoiBaseSearcher::VicinityPass(const search::WordRangeList& ranges) {
  if (areaFilter_.IsEmpty()) return kErrNone;
  PoiVicinityReader::PoiIdList pois;
  ErrorType error_ck = pois.Construct();
  for (const AreaRange& range : areaFilter_) {
    if (error_ck == kErrNone) error_ck = vicinity_.GetVicinityPois(range.second, range.first, &pois);
  }
  for (auto it = pois.begin(); error_ck == kErrNone && it != pois.end() && !IsStopped(); ++it) {
    error_ck = CheckPoi(ranges, *it);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Scans one leaf, either from the words an earlier scan kept or by decoding it. Decoding steps the
// POI iterator and the info reader side by side, as the leaf has one record per POI, and records
// the words for the next scan. However a scan that got past the area check ends, the info reader's
// carried state must be brought up to date. Null ranges mean that names are not tested.
ErrorType PoiBaseSearcher::SearchLeaf(const search::WordRangeList* ranges, uint32_t leaf_id) {
  pois::Iterator& iterator = iterator_;
  // Loaded once, so that a switch during the scan cannot mix the two ways within this leaf.
  const bool plain = g_decodeEveryLeaf.load(std::memory_order_relaxed);
  const bool kept = !plain && file_->CopyKeptSearchWords(leaf_id, &kept_);
  ErrorType error_ck = info_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = info_.Begin();
  // A kept leaf decoded without error before, its data included.
  if (error_ck == kErrNone && !kept) error_ck = iterator.Prepare(leaf_id);
  if (error_ck == kErrNone && !kept) error_ck = iterator.Begin();
  bool any = false;
  if (error_ck == kErrNone) error_ck = info_.SetAreaId(areaFilter_, &any);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // No area list of the leaf in the filter (or no records at all).
  if (!any) return kErrNone;
  const uint32_t* at = kept ? kept_.data() : nullptr;
  const uint32_t* const end = kept ? at + kept_.size() : nullptr;
  TakeRanges(ranges);
  // Decoding: the records are recorded for keeping while they fit; the
  // first `used` words of `recording_` hold them.
  bool keeping = !plain;
  bool categories_known = false;
  size_t used = 0;
  recording_.clear();
  // Sized by the last leaf kept, as a guess that saves growing step by step.
  if (keeping) recording_.reserve(recordingReserve_);
  // Records read whole leave the info reader's carried state (record
  // count, area list, categories) behind until the scan ends or a record
  // needs Next: `read` records, carrying `area_list` and, once a record of
  // the leaf had some, the categories `carried_`.
  bool behind = false;
  uint32_t read = 0;
  // POIs the iterator has passed beyond the records read.
  uint32_t ahead = 0;
  uint32_t area_list = 0;
  carried_.clear();
  // Gives the reader the state that records read whole have left behind. It must run before Next
  // or any getter that depends on that state, and does nothing when the reader is up to date.
  auto catch_up = [&]() {
    if (!behind) return kErrNone;
    behind = false;
    return info_.SetCarried(read, area_list, categories_known ? carried_.data() : nullptr,
                            static_cast<uint32_t>(carried_.size()));
  };
  RecordView record;
  // Tests record `index` (in `record`) and reports it when it passes:
  // kFailed with the code in error_ck, kStopped when a stop was asked for.
  enum class Tested { kOn, kStopped, kFailed };
  auto test = [&](uint32_t index) {
    if (!info_.IsListInAreaFilter(record.areaList) || !PassesCategories(record)) return Tested::kOn;
    uint16_t language = search::BaseSearchResult::kNoLanguage;
    // With null ranges the hit is reported with kNoLanguage.
    if (ranges != nullptr && !MatchName(record, &language)) return Tested::kOn;
    error_ck = Report(MakePoiId(file_->GetProductId(), leaf_id, index), language, record);
    // Asked once: a stop set meanwhile must not end the scan with the
    // reader left where the kept leaf's scan began.
    const bool stopped = IsStopped();
    if (kept && (error_ck != kErrNone || stopped)) {
      // Record `index` has been used up, so index + 1 records are passed. An error from the report
      // takes precedence over one from this step.
      const ErrorType left = LeaveKeptLeaf(record, index + 1);
      if (error_ck == kErrNone) error_ck = left;
    }
    if (error_ck != kErrNone) return Tested::kFailed;
    return stopped ? Tested::kStopped : Tested::kOn;
  };
  // A record read whole: the reader's carried state stays behind.
  auto take_whole = [&](const PoiInfoReader::WindowRecord& whole) {
    behind = true;
    area_list = whole.areaListIndex;
    // Bit 4 marks a record that brings its own categories; they apply to the records after it
    // until another one brings new ones.
    if ((whole.flags & 4) != 0) {
      categories_known = true;
      carried_.assign(whole.categories, whole.categories + whole.categoryCount);
    }
    AppendWhole(whole, categories_known, &used, &record);
    ++read;
  };
  for (uint32_t index = 0;; ++index) {
    Tested tested = Tested::kOn;
    if (kept) {
      if (at == end) {
        // At index 0 the leaf had no records, and `record` holds nothing to place the reader by.
        if (index != 0) error_ck = LeaveKeptLeaf(record, index);
        if (error_ck != kErrNone) break;
        return MarkSearched(leaf_id);
      }
      at = ReadRecord(at, &record);
      tested = test(index);
    } else {
      // Only the count of the leaf's POIs and their reads' codes matter
      // here: POIs the bytes taken hold are passed a run at a time.
      if (ahead == 0 && !plain) ahead = iterator.SkipTaken(kPoisPassedAtOnce);
      // A POI passed ahead is used up first; otherwise one is read, for its end or error code and
      // not for its position.
      if (ahead != 0) {
        --ahead;
      } else {
        pois::PoiRecord point;
        error_ck = iterator.Next(&point);
      }
      // The end of the POIs is what ends the leaf, as the info reader is not asked whether more
      // records follow.
      if (error_ck == kErrIteratorEnd) {
        error_ck = catch_up();
        if (error_ck != kErrNone) break;
        if (keeping) {
          // Cuts off the unused room. A later scan reads the kept words until their end, so they
          // must stop exactly behind the last record.
          recording_.resize(used);
          recordingReserve_ = recording_.size();
          // Room taken for a larger leaf before is not kept with this one.
          if (recording_.capacity() > 2 * recording_.size()) recording_.shrink_to_fit();
          file_->KeepSearchWords(leaf_id, &recording_);
        }
        return MarkSearched(leaf_id);
      }
      if (error_ck != kErrNone) break;
      // A leaf too large to keep is scanned on without recording. With `used` back at 0, each
      // record overwrites the one before, and the buffer stops growing with the leaf.
      if (!keeping || used > pois::File::kMaxKeptSearchWords) {
        keeping = false;
        used = 0;
      }
      // This POI's record and those of the POIs passed ahead of it, read
      // whole one after the other, each tested before the next is read.
      uint32_t handed = 0;
      if (!plain) {
        // (`handed` counts them as they come.)
        info_.ReadWholeRun(1 + ahead, &area_list, &whole_, [&](const PoiInfoReader::WindowRecord& whole) {
          // The first record belongs to the POI already counted above; each further one uses up a
          // POI passed ahead.
          if (handed != 0) {
            --ahead;
            if (!keeping || used > pois::File::kMaxKeptSearchWords) {
              keeping = false;
              used = 0;
            }
          }
          take_whole(whole);
          tested = test(index + handed);
          ++handed;
          // Anything but kOn ends the run, so no record is read past a failure or a stop; `tested`
          // carries the outcome to the checks below.
          return tested == Tested::kOn;
        });
      }
      if (handed != 0) {
        // The loop adds the last step itself: from index 10, three records handed over are 10, 11
        // and 12, and the next round starts at 13.
        index += handed - 1;
      } else {
        // Not read whole (nor by ReadWhole, which would refuse it too).
        error_ck = catch_up();
        // Next builds on the carried area list and categories, which is why the reader had to
        // catch up first.
        if (error_ck == kErrNone) error_ck = info_.Next();
        if (error_ck != kErrNone) break;
        area_list = info_.GetAreaListIndex();
        categories_known = categories_known || (info_.GetFlags() & 4) != 0;
        if (categories_known) {
          carried_.clear();
          for (uint32_t category : info_.GetCategories()) carried_.push_back(category);
        }
        // AppendRecord adds at the buffer's end, so free room left by AppendWhole has to go first.
        recording_.resize(used);
        error_ck = AppendRecord(categories_known, &recording_);
        if (error_ck != kErrNone) break;
        // The view is made after the append, which may have moved the buffer.
        ReadRecord(recording_.data() + used, &record);
        used = recording_.size();
        ++read;
        tested = test(index);
      }
    }
    if (tested == Tested::kFailed) break;
    if (tested == Tested::kStopped) {
      // A stopped leaf counts as searched, though its unfinished recording is not kept.
      error_ck = catch_up();
      if (error_ck != kErrNone) break;
      return MarkSearched(leaf_id);
    }
  }
  // Reached only with an error. The reader still catches up, and the first error is the one
  // returned.
  const ErrorType left = catch_up();
  if (error_ck == kErrNone) error_ck = left;
  QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Walks the leaf list of one word and searches the leaves that become complete with it. The word's
// record is its characters up to a zero, then leaf ids running to the start of the next word's
// record.
ErrorType PoiBaseSearcher::ReadWordLeaves(uint32_t word, uint32_t k, search::FilterResultMask* mask,
                                          const search::WordRangeList& ranges) {
  int32_t start = -1;
  int32_t end = -1;
  ErrorType error_ck = arrays_->GetPoiNameWordOffset(word, &start);
  if (error_ck == kErrNone) error_ck = arrays_->GetPoiNameWordOffset(word + 1, &end);
  // Offsets that are negative, reversed or beyond the section would send the reads below outside
  // the word's record.
  if (error_ck == kErrNone && (start < 0 || end < start || static_cast<uint64_t>(end) > sectionBits_)) {
    error_ck = kErrBadStream;
  }
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(static_cast<uint32_t>(start));
  // The word's characters.
  for (char c = 1; error_ck == kErrNone && c != 0;) error_ck = charCoder_->Decode(&c, bits_);
  uint32_t leaf = 0;
  bool first = true;
  uint64_t at = 0;
  if (error_ck == kErrNone) error_ck = bits_->TellBits(&at);
  while (error_ck == kErrNone && at < static_cast<uint64_t>(end) && !IsStopped()) {
    uint32_t value = 0;
    io::MultiBitCoder coder(bits_, first ? &firstLeafGroup_ : &leafStepGroup_);
    error_ck = coder.Decode(&value);
    // The first value is a leaf id, later ones are distances: 100, 3, 5 stand for leaves 100, 103
    // and 108.
    leaf = first ? value : leaf + value;
    first = false;
    const uint64_t before = at;
    if (error_ck == kErrNone) error_ck = bits_->TellBits(&at);
    // A leaf that takes no bits would be read forever.
    if (error_ck == kErrNone && at == before) error_ck = kErrBadStream;
    // After an error, `continue` leads to the loop's own test, which ends it. Searched leaves are
    // not offered to the mask again.
    if (error_ck != kErrNone || searched_.Contains(leaf)) continue;
    search::BaseSearchResult offer;
    offer.id = leaf;
    bool complete = false;
    error_ck = mask->AddWordMatch(offer, k, &complete);
    // SearchLeaf moves other readers, not `bits_`, so the list goes on where it was.
    if (error_ck == kErrNone && complete) error_ck = SearchLeaf(&ranges, leaf);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiBaseSearcher::SearchText(const String& text, search::WordRangeList* ranges) {
  bool all = false;
  ErrorType error_ck = dictionary_.GetRangesForText(text, wholeWord_ != 0, ranges, &all);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A text that cannot be matched in full, or gives no ranges, finds nothing and is no error.
  if (!all || ranges->IsEmpty()) return kErrNone;
  search::FilterResultMask mask;
  error_ck = mask.SetWordCount(ranges->Count());
  for (search::WordRange& range : *ranges) {
    int32_t first = -1;
    int32_t last = -1;
    if (error_ck == kErrNone) error_ck = arrays_->GetPoiNameWordOffset(static_cast<uint32_t>(range.firstWordId), &first);
    if (error_ck == kErrNone) {
      error_ck = arrays_->GetPoiNameWordOffset(static_cast<uint32_t>(range.lastWordId) + 1, &last);
    }
    // The bits that the records of the range's words take together: with the first at 4000 and the
    // one past the last at 4600, the length is 600.
    range.referenceLength = last - first;
  }
  search::WordRangeList sorted;
  if (error_ck == kErrNone) error_ck = sorted.Construct();
  if (error_ck == kErrNone) error_ck = search::WordRangeList::GetSortedList(*ranges, &sorted);
  // The vicinity is checked before any leaf, with the ranges in the order of the text.
  if (error_ck == kErrNone) error_ck = VicinityPass(*ranges);
  uint32_t k = 0;
  for (auto range = sorted.begin(); error_ck == kErrNone && range != sorted.end() && !IsStopped(); ++range) {
    // Ranges are numbered from 1 in sorted order; the mask gets this number with each leaf.
    ++k;
    // The 64-bit counter lets a range end at the largest 32-bit id without wrapping round forever.
    for (int64_t word = (*range).firstWordId; error_ck == kErrNone && word <= (*range).lastWordId && !IsStopped();
         ++word) {
      error_ck = ReadWordLeaves(static_cast<uint32_t>(word), k, &mask, *ranges);
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Reports the POIs of the given leaves that pass the category and area filters, whatever their
// names.
ErrorType PoiBaseSearcher::GetPoisForCategoties(const IdList& leaves, search::AbstractSearchInterface* receiver) {
  stop_.store(0, std::memory_order_relaxed);
  if (receiver == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  receiver_ = receiver;
  search::WordRangeList none;
  ErrorType error_ck = none.Construct();
  if (error_ck == kErrNone) error_ck = VicinityPass(none);
  for (auto leaf = leaves.begin(); error_ck == kErrNone && leaf != leaves.end() && !IsStopped(); ++leaf) {
    // Keeps a leaf listed twice, or searched by an earlier call under the same area filter, from
    // being reported again.
    if (searched_.Contains(*leaf)) continue;
    // The null ranges switch the name test off.
    error_ck = SearchLeaf(nullptr, *leaf);
  }
  receiver_ = nullptr;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

/*
 * Finds the features whose names contain all words of a text and hands them to a receiver.
 * SearchForText turns the text into word ranges, walks the feature ids of each word in a range,
 * drops features outside the area filter and offers the rest, with features below them, to a
 * result mask that tells when a feature is complete. Construct must succeed first: it leaves bits_
 * open on the dictionary section and loads the two delta groups. dictionary_ and points_ do their
 * own reading, so their look-ups do not use bits_, whose position the id loop depends on.
 */
#include "libqeld/map/apt_generic_base_searcher.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/filter_result_mask.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

// The bit adapter goes before the stream that was opened along with it.
AptGenericBaseSearcher::~AptGenericBaseSearcher() {
  delete bits_;
  delete stream_;
}

ErrorType AptGenericBaseSearcher::Construct(search::Searcher* searcher) {
  if (searcher == nullptr || searcher->apt_file() == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  apt::File* file = searcher->apt_file();
  if (!file->HasGenericPart()) return kErrNotFound;
  // bits_ doubles as the mark of a constructed object. It stays set when a later step fails, so
  // such an object cannot be constructed again.
  if (bits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  ErrorType error_ck = points_.Construct(file);
  if (error_ck == kErrNone) {
    searcher_ = searcher;
    error_ck = dictionary_.Construct(file);
  }
  if (error_ck == kErrNone) error_ck = areaFilter_.Construct();
  if (error_ck == kErrNone) {
    error_ck = OpenSectionBits(file, apt::File::kGenericDictionarySection, &stream_, &bits_);
  }
  // The dictionary's own header, then the two groups of the feature ids.
  io::MbCoder mb(bits_);
  uint32_t dropped = 0;
  uint8_t dropped_byte = 0;
  // These reads mirror the header reads in AptGenericDictionaryReader::Construct and must keep the
  // same order and sizes, or the group descriptors after them are read from the wrong bit.
  for (int i = 0; i < 3 && error_ck == kErrNone; ++i) error_ck = mb.Decode(&dropped);
  if (error_ck == kErrNone) error_ck = bits_->ReadByte(&dropped_byte);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &dropped);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &dropped);
  io::MultiBitGroupCoder groups(bits_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&first_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&next_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Widened before the multiplication, so a large section size does not overflow in bits.
  sectionBits_ = 8 * static_cast<uint64_t>(file->GetSectionSize(apt::File::kGenericDictionarySection));
  return kErrNone;
}


ErrorType AptGenericBaseSearcher::GetAptAddressForText(const String& text, search::WordRangeList* ranges,
                                                       search::AbstractSearchInterface* receiver) {
  if (receiver == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // The receiver is held only for the duration of the search, where the offer callback uses it,
  // and is cleared on success and on failure alike.
  receiver_ = receiver;
  ErrorType error_ck = SearchForText(text, ranges);
  receiver_ = nullptr;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AptGenericBaseSearcher::GetAptStatistic(const String& text, uint8_t whole_word, uint32_t* count) {
  *count = 0;
  ErrorType error_ck = dictionary_.GetWordStatistic(text, whole_word != 0, count);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Climbs from the feature through parent_id until a name passes the filter or the chain ends. For
// a level-3 feature with parents at levels 2 and 1, that is at most three look-ups. A missing
// entry returns kErrNotFound without an error line.
ErrorType AptGenericBaseSearcher::WithinArea(uint32_t feature_id, uint8_t* within) {
  *within = 0;
  if (searcher_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  const uint32_t area_count = searcher_->names()->areaSettlementNames.GetAreaCount();
  uint32_t id = feature_id;
  // A chain longer than the feature count loops: the data is broken.
  for (uint32_t steps = 0; steps <= points_.GetFeatureCount(); ++steps) {
    FeatureAddressEntry entry;
    ErrorType error_ck = points_.GetFeatureAddressEntry(id, &entry);
    if (error_ck != kErrNone) {
      if (error_ck != kErrNotFound) QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // name_id is compared with the area ids only when name_source says it is one, and an id above
    // the area count is not put to the filter.
    if (entry.name_source == AptGenericPointReader::kNameArea && entry.name_id <= area_count &&
        areaFilter_.Passes(entry.name_id)) {
      *within = 1;
      return kErrNone;
    }
    // The chain ends at its level-1 feature, or at one without a parent.
    if (entry.level == 1 || entry.parent_id == 0) return kErrNone;
    id = entry.parent_id;
  }
  QELD_ERROR_LINE(kErrBadStream);
  return kErrBadStream;
}

// Leaves bits_ on the first feature id of word w. The end comes from the offset of w + 1, which
// SeekOffset also accepts for the last word: with 100 words, word 99 ends at offset entry 100.
ErrorType AptGenericBaseSearcher::SeekPostings(uint32_t w, uint64_t* end) {
  int32_t start = -1;
  int32_t after = -1;
  ErrorType error_ck = dictionary_.SeekOffset(w, &start);
  if (error_ck == kErrNone) error_ck = dictionary_.SeekOffset(w + 1, &after);
  // A negative start also covers offsets of 2^31 and more, which turn negative in SeekOffset's
  // cast.
  if (error_ck == kErrNone && (start < 0 || after < start || static_cast<uint64_t>(after) > sectionBits_)) {
    error_ck = kErrBadStream;
  }
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(static_cast<uint64_t>(start));
  // The word's characters, at most as many as a word may have.
  const SearchFile::CharCoder* coder = dictionary_.char_coder();
  char symbol = 1;
  for (uint32_t i = 0; error_ck == kErrNone && symbol != 0; ++i) {
    // Allows kMaxWordBytes characters plus the closing 0, so damaged text cannot keep the loop
    // running.
    if (i > AbstractWordDictionaryReader::kMaxWordBytes) {
      error_ck = kErrOverflow;
      break;
    }
    error_ck = coder->Decode(&symbol, bits_);
  }
  uint64_t position = 0;
  if (error_ck == kErrNone) error_ck = bits_->TellBits(&position);
  // Text running past the next word's offset would make the id loop start beyond its end.
  if (error_ck == kErrNone && position > static_cast<uint64_t>(after)) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *end = static_cast<uint64_t>(after);
  return kErrNone;
}

template <class Offer>
ErrorType AptGenericBaseSearcher::WalkDown(uint32_t f, Offer offer) {
  FeatureAddressEntry entry;
  ErrorType error_ck = points_.GetFeatureAddressEntry(f, &entry);
  uint32_t lowest = entry.lowest_id;
  // The features below f come right before it, down to its lowest id.
  for (uint32_t j = f; error_ck == kErrNone && j != 0 && j >= lowest; --j) {
    error_ck = points_.GetFeatureAddressEntry(j, &entry);
    if (error_ck == kErrNone && entry.has_points) error_ck = offer(j);
    lowest = entry.lowest_id;
  }
  return error_ck;
}

// Finding no words is a success without hits. An error from any look-up or from the receiver ends
// the whole search.
ErrorType AptGenericBaseSearcher::SearchForText(const String& text, search::WordRangeList* ranges) {
  ErrorType error_ck = ranges->Zero() == nullptr ? ranges->Construct() : kErrNone;
  search::WordRangeList sorted;
  if (error_ck == kErrNone) error_ck = sorted.Construct();
  bool found = false;
  if (error_ck == kErrNone) {
    ranges->Clear();
    error_ck = dictionary_.GetRangesForText(text, false, ranges, &found);
  }
  if (error_ck != kErrNone || !found) return error_ck;
  search::FilterResultMask filter;
  filter.SetFullMask(search::FilterResultMask::FullMask(ranges->Count()));
  error_ck = filter.Construct();
  for (auto* node = ranges->First(); node != ranges->Zero() && error_ck == kErrNone; node = node->next) {
    search::WordRange& range = node->element;
    // A word of the text with an empty range can match no feature, so no feature can have all
    // words and the search ends without hits.
    if (range.firstWordId < 0 || range.lastWordId < range.firstWordId) return kErrNone;
    int32_t first = 0;
    int32_t after = 0;
    error_ck = dictionary_.SeekOffset(static_cast<uint32_t>(range.firstWordId), &first);
    if (error_ck == kErrNone) error_ck = dictionary_.SeekOffset(static_cast<uint32_t>(range.lastWordId) + 1, &after);
    // The range's size in bits, from its first word to the end of its last, is stored before
    // GetSortedList runs. The unsigned subtraction avoids signed overflow.
    range.referenceLength = static_cast<int32_t>(static_cast<uint32_t>(after) - static_cast<uint32_t>(first));
  }
  if (error_ck == kErrNone) error_ck = search::WordRangeList::GetSortedList(*ranges, &sorted);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint8_t k = 0;
  // Captures k by reference, so the one callback always reports the range being walked, counted
  // from 1. A feature can be offered several times for one range, through different words or
  // through different features above it. The receiver is called only when AddWordMatch reports the
  // record complete.
  auto offer = [this, &filter, &k](uint32_t j) {
    search::BaseSearchResult record;
    record.id = j;
    record.type = search::kSearchResultAptGeneric;
    record.areaId = -1;
    record.leafId = 0x3FFFFF;
    record.languageCode = 0xFFFF;
    bool complete = false;
    ErrorType error_ck = filter.AddWordMatch(record, k, &complete);
    if (error_ck == kErrNone && complete) error_ck = receiver_->ProcessResult(&record);
    return error_ck;
  };
  for (auto* node = sorted.First(); node != sorted.Zero() && error_ck == kErrNone; node = node->next) {
    ++k;
    const search::WordRange& range = node->element;
    // The 64-bit counter can step past lastWordId even at the top of the 32-bit range, so the loop
    // ends.
    for (int64_t w = range.firstWordId; w <= range.lastWordId && error_ck == kErrNone; ++w) {
      uint64_t end = 0;
      error_ck = SeekPostings(static_cast<uint32_t>(w), &end);
      uint64_t position = 0;
      if (error_ck == kErrNone) error_ck = bits_->TellBits(&position);
      uint32_t feature = 0;
      // A word without ids has position equal to end and is passed over. Deltas 5, 0, 3 give
      // features 5, 5 and 8.
      for (bool first = true; error_ck == kErrNone && position < end; first = false) {
        uint32_t delta = 0;
        const uint64_t before = position;
        io::MultiBitCoder coder(bits_, first ? &first_ : &next_);
        error_ck = coder.Decode(&delta);
        if (error_ck == kErrNone) error_ck = bits_->TellBits(&position);
        // A delta in no bits would repeat for ever.
        if (error_ck == kErrNone && position == before) error_ck = kErrBadStream;
        if (error_ck != kErrNone) break;
        feature += delta;
        uint8_t within = 0;
        error_ck = WithinArea(feature, &within);
        // On an error, continue leads to the loop condition, which ends the loop; with within at 0
        // it goes on to the next delta.
        if (error_ck != kErrNone || within == 0) continue;
        error_ck = WalkDown(feature, offer);
      }
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace map
}  // namespace libqeld

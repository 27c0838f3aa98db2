/*
 * Orders the hits of a running search by a 64-bit rank and keeps the worst of them at hand. A rank
 * function packs the result and a RankContext into one key, the most important field highest, and
 * the key must be in the result's rank before Push, since the heap compares the stored value.
 * WordMatchScore supplies the name rank that the map-file key reads, so it has to run before that
 * key is built. The set in ResultsData deletes the results; the window holds bare pointers and
 * frees just its array.
 */
#include "libqeld/search/result_window.h"

#include "libqeld/base/unicode.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"

namespace libqeld {
namespace search {

namespace {

using String = libutils::VornString<>;

bool FoldedDiffers(map::AbstractName* name, const String* folded) { return !FoldsTo(name->text, *folded); }

// The code point at `it`, then one further (VornString's own walk).
uint32_t StepOver(String::Iterator* it) {
  const uint32_t code_point = it->GetCharacter();
  // The terminating 0 is not stepped over, so a walk at its end keeps returning 0.
  if (code_point != 0) it->Next();
  return code_point;
}

uint64_t Metres(float distance) { return distance <= 0 ? 0 : static_cast<uint64_t>(distance); }

}  // namespace

// Walks the text's code points as ToCaseFolded would fold them and compares
// them as VornString::Compare compares the folded copy: code points as 16
// bits, then the counts. A folded code point above U+FFFF ends the copy.
bool FoldsTo(const String& text, const String& folded) {
  String::Iterator mine = text.Begin();
  String::Iterator theirs = folded.Begin();
  const uint32_t count = folded.GetCharacterCount();
  uint32_t index = 0;
  for (uint32_t code_point = StepOver(&mine); code_point != 0; code_point = StepOver(&mine)) {
    const uint32_t folded_point = base::UnicodeFold(code_point);
    if (folded_point > 0xFFFF) break;
    // The text goes on after the folded string is used up: "abc" against "ab" fails here at index
    // 2.
    if (index == count) return false;
    if (static_cast<uint16_t>(folded_point) != static_cast<uint16_t>(StepOver(&theirs))) return false;
    ++index;
  }
  // A text that ends early, "ab" against "abc", leaves index 2 against count 3 and differs.
  return index == count;
}

ResultWindow::~ResultWindow() { libcommon::base::Base<>::operator delete(items_); }

ErrorType ResultWindow::Push(SearchResult* result) {
  if (count_ == capacity_) {
    // Capacity runs 16, 32, 64 and so on; the members change after the reallocation has succeeded,
    // so a failure leaves the heap as it was.
    const uint32_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
    void* grown = libcommon::base::Base<>::Reallocate(items_, capacity * sizeof(SearchResult*));
    if (grown == nullptr) return kErrNoMemory;
    items_ = static_cast<SearchResult**>(grown);
    capacity_ = capacity;
  }
  uint32_t at = count_++;
  items_[at] = result;
  // Sifts the new entry up. With ranks 9, 5, 7 a pushed 8 starts at index 3, passes its parent 5
  // at index 1 and stops below the 9.
  while (at > 0) {
    const uint32_t parent = (at - 1) / 2;
    if (!(items_[at]->rank > items_[parent]->rank)) break;
    SearchResult* swap = items_[at];
    items_[at] = items_[parent];
    items_[parent] = swap;
    at = parent;
  }
  return kErrNone;
}

SearchResult* ResultWindow::Pop() {
  if (count_ == 0) return nullptr;
  SearchResult* root = items_[0];
  // The last entry fills the hole at the root and is then sifted down below larger children. For a
  // single entry this is a self-assignment and the loop ends at once.
  items_[0] = items_[--count_];
  uint32_t at = 0;
  for (;;) {
    const uint32_t left = 2 * at + 1;
    if (left >= count_) break;
    const uint32_t right = left + 1;
    // Equal children: the right one.
    uint32_t child = left;
    if (right < count_ && items_[right]->rank >= items_[left]->rank) child = right;
    if (!(items_[child]->rank > items_[at]->rank)) break;
    SearchResult* swap = items_[at];
    items_[at] = items_[child];
    items_[child] = swap;
    at = child;
  }
  return root;
}

ResultsData::~ResultsData() {
  ResultSet::DepthFirstIterator walk;
  if (results.IsConstructed() && results.CreateDepthFirstIterator(&walk) == kErrNone) {
    while (auto* node = walk.Next()) delete node->key;
  }
}

void ResultsData::DeleteOutsideWindow() {
  // Collected first: the set cannot lose nodes while it is walked.
  container::List<SearchResult*> outside;
  if (outside.Construct() != kErrNone) return;
  ResultSet::DepthFirstIterator walk;
  if (results.CreateDepthFirstIterator(&walk) != kErrNone) return;
  while (auto* node = walk.Next()) {
    // If the list cannot grow, the results not yet collected stay in the set, which still owns
    // them.
    if (node->key->inResultWindow == 0 && outside.PushBack(node->key) != kErrNone) break;
  }
  for (SearchResult* result : outside) {
    // Removal comes before deletion because the set's comparator reads the result's identifiers to
    // find its node.
    results.Remove(result);
    delete result;
  }
}

// From the top: expansion level (bit 56), foreign language (60), name rank (48), differing text
// (44), display class (32), distance. Level 0, own language, name rank 254, differing text, class
// 3 and distance 120 give 0x00FE100300000078. Without a primary name the name fields stay 0.
uint64_t RankMapFileResult(SearchResult* result, const RankContext& context) {
  uint64_t rank = static_cast<uint64_t>(result->expansionLevel) << 56;
  map::AbstractName* name = result->GetPrimaryName();
  if (name != nullptr) {
    if ((name->flags & map::AbstractName::kFlagOwnLanguage) == 0 && name->language != context.languageId) {
      rank |= 1ull << 60;
    }
    rank |= static_cast<uint64_t>(name->rank) << 48;
    if (context.foldedText != nullptr && FoldedDiffers(name, context.foldedText)) rank |= 1ull << 44;
  }
  rank |= static_cast<uint64_t>(result->displayClass) << 32;
  rank |= Metres(result->distance);
  return rank;
}

// With display classes below 16, matching names of types 2 to 5 come first, then other matching
// names, then the rest. A match of type 3, class 2, distance 150 and processedResults 7 gives
// 0x0200000000960007.
uint64_t RankNearByResult(SearchResult* result, const RankContext& context) {
  uint64_t rank = 0;
  map::AbstractName* name = result->GetPrimaryName();
  const bool differs = context.foldedText == nullptr || name == nullptr || FoldedDiffers(name, context.foldedText);
  if (differs) {
    rank |= 1ull << 61;
  } else {
    const uint32_t type = *result->GetIdentifierType();
    if (type < 2 || type > 5) rank |= 1ull << 60;
  }
  rank |= static_cast<uint64_t>(result->displayClass) << 56;
  rank |= Metres(result->distance) << 16;
  rank |= context.processedResults;
  return rank;
}

uint64_t RankFullSearchResult(SearchResult* result, bool again, const RankContext& context) {
  if (again) {
    const uint64_t old = result->rank;
    // A repeated find keeps bits 0 to 35 (count, distance, display class) and 56 to 60 (area
    // match, name match, pass) of the first key; the name is not compared again.
    uint64_t rank = old & (0xFFFFFFFFFull | (0x1Full << 56));
    rank |= 1ull << 62;
    // Starts at 0xFFFF on the first find and drops by one per repeat, so a result found more often
    // ranks better. With area class 4, 0x40FFFFF200020005 becomes 0x40FFFE4200020005.
    const uint64_t countdown = ((old >> 40) & 0xFFFF) - 1;
    rank |= (countdown & 0xFFFF) << 40;
    uint64_t area_class = (old >> 36) & 0xF;
    // The best area class of all finds is kept, as smaller is better.
    if (context.areaDisplayClass < area_class) area_class = context.areaDisplayClass;
    rank |= area_class << 36;
    return rank;
  }
  uint64_t rank = 1ull << 62;
  rank |= static_cast<uint64_t>(context.passCounter) << 58;
  map::AbstractName* name = result->GetPrimaryName();
  if (name == nullptr || context.searchedText == nullptr || FoldedDiffers(name, context.searchedText)) {
    rank |= 1ull << 57;
  }
  if (context.areaNameFullMatch == 0) rank |= 1ull << 56;
  rank |= 0xFFFFull << 40;
  rank |= static_cast<uint64_t>(context.areaDisplayClass) << 36;
  rank |= static_cast<uint64_t>(result->displayClass) << 32;
  // Distance counts in whole thousands here, so 2700 becomes 2 and nearer differences are left to
  // processedResults.
  rank |= static_cast<uint64_t>(result->distance / 1000.0f > 0 ? result->distance / 1000.0f : 0) << 16;
  rank |= context.processedResults;
  return rank;
}

// The name cursor never moves back, so word order counts. For the name words new, york, city the
// query "new ci" scores 252, while "york new" matches just its first word and scores 254. Eight or
// more matches give 0.
ErrorType WordMatchScore(const String& name, const String& query, uint8_t* score) {
  String folded_name;
  String folded_query;
  folded_name.ToCaseFolded(name);
  folded_query.ToCaseFolded(query);
  map::search::WordRangeList name_words;
  map::search::WordRangeList query_words;
  ErrorType error_ck = name_words.Construct();
  if (error_ck == kErrNone) error_ck = query_words.Construct();
  if (error_ck == kErrNone) error_ck = map::AbstractWordDictionaryReader::SplitWords(folded_name, &name_words);
  if (error_ck == kErrNone) error_ck = map::AbstractWordDictionaryReader::SplitWords(folded_query, &query_words);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t bits = 0;
  auto cursor = name_words.begin();
  for (const map::search::WordRange& q : query_words) {
    bool found = false;
    for (; cursor != name_words.end(); ++cursor) {
      const String& w = (*cursor).text;
      // The length test comes first so that memcmp stays inside the name's word.
      if (w.GetByteLength() >= q.text.GetByteLength() &&
          std::memcmp(w.GetText(), q.text.GetText(), q.text.GetByteLength()) == 0) {
        found = true;
        ++cursor;
        break;
      }
    }
    if (!found) break;
    bits = ((bits << 1) | 1) & 0xFF;
  }
  *score = static_cast<uint8_t>(255 - bits);
  return kErrNone;
}

ErrorType ReCalculateRankMapFileSearch(SearchResult* result, const String& text, const RankContext& context) {
  map::AbstractName* name = result->GetPrimaryName();
  if (name != nullptr) {
    uint8_t score = 255;
    ErrorType error_ck = WordMatchScore(name->text, text, &score);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Stored before the key is built, because RankMapFileResult reads it from the name. A result
    // already in a window is not moved by its new rank.
    name->rank = score;
  }
  result->rank = RankMapFileResult(result, context);
  return kErrNone;
}

// Compares word counts, not words: "new yo" to "new yor" gives 0, "new" to "new y" gives 1. A
// failed split leaves 0.
ErrorType IsReRankNeeded(const String& before, const String& after, uint8_t* out) {
  *out = 0;
  map::search::WordRangeList before_words;
  map::search::WordRangeList after_words;
  ErrorType error_ck = before_words.Construct();
  if (error_ck == kErrNone) error_ck = after_words.Construct();
  if (error_ck == kErrNone) error_ck = map::AbstractWordDictionaryReader::SplitWords(before, &before_words);
  if (error_ck == kErrNone) error_ck = map::AbstractWordDictionaryReader::SplitWords(after, &after_words);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = before_words.Count() != after_words.Count() ? 1 : 0;
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld

/*
 * Turns per-word dictionary counts into the numbers that rank a query block. AddWordProbability
 * stores a count and total under a kind bit, BuilBlockProbabilities reduces a block's words to one
 * probability per kind bit, and GetWordProbabilitySortedAsc orders those words for a single key.
 * The words therefore need their entries before either of the latter two runs. SearchBlock also
 * gathers place hits in ProcessResult, and SplitQueryIntoBlocks cuts the query text without
 * touching the probabilities.
 */
#include "libqeld/search/near_by_file.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace search {

namespace {

// Starting value of the minimum: ratios up to 1 replace it, and a block without words keeps it.
constexpr float kNoWordProbability = 100.0f;
// Probabilities are compared in steps of 1e-7.
constexpr float kProbabilityScale = 10000000.0f;

}  // namespace

// Type 1 gives shift 0 and bit 1, type 8 gives 128. Type 0 wraps to shift 255 and so gives 0
// instead of an undefined shift.
uint32_t KindBitOfType(uint32_t type) {
  const uint8_t shift = static_cast<uint8_t>(type - 1);
  return shift < 32 ? (1u << shift) : 0;
}

ErrorType WordFullSearchInfo::Construct() {
  ErrorType error_ck = probabilities.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType SearchBlock::Construct() {
  ErrorType error_ck = words.Construct();
  if (error_ck == kErrNone) error_ck = probabilities.Construct();
  if (error_ck == kErrNone) error_ck = hitTypes.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType SearchBlock::ProcessResult(const map::search::BaseSearchResult* result) {
  const uint32_t bit = KindBitOfType(result->type);
  resultTypeMask |= bit;
  switch (result->type) {
    case map::search::kSearchResultSettlement:
    case map::search::kSearchResultArea:
    case map::search::kSearchResultCountry:
    case map::search::kSearchResultState:
      break;
    default:
      return kErrNone;
  }
  // Insert replaces an entry, so a known id has its bits merged instead: an id delivered under
  // bits 4 and 8 ends as 12.
  HitMap::Node* node = hitTypes.Find(result->id);
  if (node != nullptr) {
    node->value |= bit;
    return kErrNone;
  }
  ErrorType error_ck = hitTypes.Insert(result->id, bit);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AddWordProbability(WordFullSearchInfo* word, uint32_t key, uint32_t count, uint32_t total) {
  ProbabilityData data;
  data.count = count;
  data.total = total;
  ErrorType error_ck = word->probabilities.Insert(key, data);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

uint32_t GetWordMatchCount(WordFullSearchInfo* word, uint32_t key) {
  WordFullSearchInfo::ProbabilityMap::Node* node = word->probabilities.Find(key);
  return node == nullptr ? 0 : node->value.count;
}

ErrorType BuilBlockProbabilities(SearchBlock* block) {
  block->probabilities.MakeEmpty();
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t key = 1u << i;
    float minimum = kNoWordProbability;
    bool all = true;
    for (WordFullSearchInfo* word : block->words) {
      WordFullSearchInfo::ProbabilityMap::Node* node = word->probabilities.Find(key);
      if (node == nullptr) {
        // A missing key drops the kind for the whole block, while a stored count of 0 keeps it
        // with probability 0. Words at 0.5 and 0.02 give 0.02.
        all = false;
        break;
      }
      const float p = node->value.Probability();
      if (p < minimum) minimum = p;
    }
    if (!all) continue;
    ErrorType error_ck = block->probabilities.Insert(key, minimum);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType GetWordProbabilitySortedAsc(SearchBlock* block, uint32_t key, container::List<WordFullSearchInfo*>* out) {
  container::Map<uint64_t, WordFullSearchInfo*> sorted;
  ErrorType error_ck = sorted.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  out->Clear();
  uint16_t sequence = 0;
  for (WordFullSearchInfo* word : block->words) {
    WordFullSearchInfo::ProbabilityMap::Node* node = word->probabilities.Find(key);
    if (node == nullptr) continue;
    ++sequence;
    uint64_t value = 0;
    if (node->value.total != 0) value = static_cast<uint64_t>(node->value.Probability() * kProbabilityScale);
    // The scaled probability sits above a 16-bit sequence number, which keeps the keys of equally
    // rare words distinct and in query order. The first word, at 0.25, gets 2500000 * 65536 + 1.
    error_ck = sorted.Insert((value << 16) + sequence, word);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  container::Map<uint64_t, WordFullSearchInfo*>::DepthFirstIterator walk;
  error_ck = sorted.CreateDepthFirstIterator(&walk);
  ErrorType walk_error = kErrNone;
  while (error_ck == kErrNone) {
    auto* node = walk.Next(&walk_error);
    if (walk_error != kErrNone) error_ck = walk_error;
    if (node == nullptr || error_ck != kErrNone) break;
    error_ck = out->PushBack(node->value);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

uint32_t SplitQueryIntoBlocks(const libutils::VornString<>& text, const libutils::VornString<>& separators,
                              libcollection::DynArray<libutils::VornString<>>* out) {
  out->Clear();
  if (separators.IsEmpty() || text.IsEmpty()) {
    out->Add(text);
    return out->Count();
  }
  using Iterator = libutils::VornString<>::Iterator;
  Iterator start = text.Begin();
  Iterator at = text.Begin();
  libutils::VornString<> part;
  for (;;) {
    const uint32_t code_point = at.GetCharacter();
    if (code_point == 0) break;
    Iterator next = at;
    next.Next();
    // With a comma as separator, "a,,b," gives "a", an empty part and "b". A separator at the very
    // beginning only moves start, so "," alone gives no part at all.
    if (!separators.Begin().FindCharacter(code_point).IsNull()) {
      if (at != text.Begin()) {
        // Up to the separator, excluded; empty when it follows another.
        part.Substring(text, start, at, false);
        out->Add(part);
      }
      start = next;
    }
    at = next;
  }
  // After a trailing separator start equals the byte length, and no empty last part is added.
  if (start.GetBytePosition() < text.GetByteLength()) {
    part.Substring(text, start, text.End(), false);
    out->Add(part);
  }
  return out->Count();
}

}  // namespace search
}  // namespace libqeld

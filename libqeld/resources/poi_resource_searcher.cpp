/*
 * Matches query words against category names by giving each word one bit of a 64-bit mask and
 * keeping a set of category ids per mask. Search folds both sides to the same case, fills a map
 * with the single-word masks and turns its entries into results through AddResult.
 * IntersectCategories then pairs the entries, joins their masks and calls itself on the joined map
 * while that holds at least two. The maps own the sets, and finished results pass to the caller's
 * list. resultCount_ runs through all levels of one search, so the limit holds for them together.
 */
#include "libqeld/resources/poi_resource_searcher.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"

namespace libqeld {
namespace resources {

namespace {

using String = PoiResourceSearcher::String;
using IdSet = PoiResourceSearcher::IdSet;

// The case-folded words of `text`, in text order.
ErrorType FoldedWords(const String& text, container::List<String>* out) {
  map::search::WordRangeList ranges;
  ErrorType error_ck = ranges.Construct();
  if (error_ck == kErrNone) error_ck = map::AbstractWordDictionaryReader::SplitWords(text, &ranges);
  for (const auto& range : ranges) {
    if (error_ck != kErrNone) break;
    String folded;
    folded.ToCaseFolded(range.text);
    // The outcome of folding shows only in the string, so a non-empty word that comes back empty
    // is taken as a failed allocation.
    if (folded.IsEmpty() != range.text.IsEmpty()) error_ck = kErrNoMemory;
    if (error_ck == kErrNone) error_ck = out->PushBack(folded);
  }
  return error_ck;
}

bool WordMatches(const String& query, const String& name, bool exact) {
  if (exact) return query.Compare(name) == 0;
  // Prefix match on the folded bytes: the query "caf" matches the name word "cafe", but "cafes"
  // does not. The length test must stay first, as it keeps memcmp within the name's bytes.
  return name.GetByteLength() >= query.GetByteLength() &&
         std::memcmp(name.GetText(), query.GetText(), query.GetByteLength()) == 0;
}

}  // namespace

// A word map that owns its sets.
class PoiResourceSearcher::OwnedWordMap : public WordMap {
 public:
  ~OwnedWordMap() override {
    if (!IsConstructed()) return;
    DepthFirstIterator walk;
    // The nodes hold plain pointers, so the sets have to be deleted before MakeEmpty drops the
    // nodes that lead to them.
    if (CreateDepthFirstIterator(&walk) == kErrNone) {
      while (auto* node = walk.Next()) delete node->value;
    }
    MakeEmpty();
  }
  // The set of `mask`, made on first use.
  ErrorType SetOf(uint64_t mask, IdSet** out) {
    if (auto* node = Find(mask)) {
      *out = node->value;
      return kErrNone;
    }
    IdSet* set = new IdSet();
    ErrorType error_ck = set == nullptr ? kErrNoMemory : set->Construct();
    if (error_ck == kErrNone) error_ck = Insert(mask, set);
    // Until Insert succeeds the set belongs to this call, so a failure frees it here and leaves
    // *out unset.
    if (error_ck != kErrNone) {
      delete set;
      return error_ck;
    }
    *out = set;
    return kErrNone;
  }
  // The entries in iteration order.
  ErrorType Entries(container::List<Node*>* out) {
    // The list gets pointers to the map's own nodes, not copies: the map must outlive the list and
    // keep its entries while it is in use. The sets behind the nodes may change, and Search relies
    // on that.
    DepthFirstIterator walk;
    ErrorType error_ck = out->Construct();
    if (error_ck == kErrNone) error_ck = CreateDepthFirstIterator(&walk);
    while (error_ck == kErrNone) {
      Node* node = walk.Next(&error_ck);
      if (node == nullptr) break;
      error_ck = out->PushBack(node);
    }
    return error_ck;
  }
};

ErrorType PoiResourceResult::Construct() {
  ErrorType error_ck = words.Construct();
  if (error_ck == kErrNone) error_ck = categories.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourceSearcher::Construct(PoiFile* file, const FileList& files) {
  resourceFile_ = file;
  if (file == nullptr) return kErrNone;
  // The order matters: Construct allocates the table that LoadCategoriesInfo fills, and the latter
  // gives kErrNotConstructed without it.
  ErrorType error_ck = manager_.Construct(file);
  if (error_ck == kErrNone) error_ck = manager_.LoadCategoriesInfo(files);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourceSearcher::Search(const String& text, bool exact, bool append_children, ResultList* out) {
  if (resourceFile_ == nullptr) return kErrNone;
  // The count starts again with each search, so results already in `out` do not use up the limit.
  resultCount_ = 0;
  container::List<String> query;
  ErrorType error_ck = query.Construct();
  if (error_ck == kErrNone) error_ck = FoldedWords(text, &query);
  // The words that take part, by bit.
  String words[kMaxWords];
  uint32_t word_count = 0;
  for (const String& word : query) {
    // A word's index here is its bit in the masks: words 0 and 2 together are 1 | 4 = 5. Words
    // past the array are dropped without an error.
    if (word_count == kMaxWords) break;
    words[word_count++] = word;
  }
  PoiResourcesManager::IdList candidates;
  if (error_ck == kErrNone) error_ck = candidates.Construct();
  if (error_ck == kErrNone) {
    error_ck = manager_.GetCategories(kPoiAllInMaps, kPoiVisibilityAll, 0, nullptr, &candidates, true);
  }
  OwnedWordMap words_map;
  if (error_ck == kErrNone) error_ck = words_map.Construct();
  for (uint32_t id : candidates) {
    if (error_ck != kErrNone) break;
    String name;
    container::List<String> name_words;
    error_ck = manager_.GetCategoryName(id, &name);
    if (error_ck == kErrNone) error_ck = name_words.Construct();
    if (error_ck == kErrNone) error_ck = FoldedWords(name, &name_words);
    for (uint32_t k = 0; k < word_count && error_ck == kErrNone; ++k) {
      for (const String& name_word : name_words) {
        if (!WordMatches(words[k], name_word, exact)) continue;
        IdSet* set = nullptr;
        error_ck = words_map.SetOf(uint64_t{1} << k, &set);
        if (error_ck == kErrNone) error_ck = set->Insert(id);
        // One matching name word is enough; going on would insert the same id again for a name
        // that holds the word twice.
        break;
      }
    }
  }
  container::List<WordMap::Node*> entries;
  if (error_ck == kErrNone) error_ck = words_map.Entries(&entries);
  // A category whose parent the same word names is left to the parent.
  for (WordMap::Node* entry : entries) {
    // This has to come before the single-word results are made, and the children come back only
    // afterwards, for the intersections.
    if (error_ck == kErrNone) error_ck = manager_.RemoveChildCategories(entry->value);
  }
  for (WordMap::Node* entry : entries) {
    if (error_ck == kErrNone) error_ck = AddResult(entry->key, entry->value, words, out);
  }
  // Groups of words may name a category through its parent.
  for (WordMap::Node* entry : entries) {
    // Example: word 0 names category 10 and word 1 names its child 12. The sets {10} and {12}
    // share nothing, but with children added the first holds 12 too, and the pair gives a result
    // for 12.
    if (error_ck == kErrNone) error_ck = manager_.AppendChildCategories(kPoiVisibilityAll, entry->value);
  }
  if (error_ck == kErrNone) error_ck = IntersectCategories(&words_map, out, words);
  if (error_ck == kErrNone && append_children) {
    for (PoiResourceResult* result : *out) {
      if (error_ck == kErrNone) error_ck = manager_.AppendChildCategories(kPoiVisibilityAll, &result->categories);
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourceSearcher::IntersectCategories(WordMap* words_map, ResultList* out, const String* words) {
  container::List<WordMap::Node*> entries;
  // The cast requires the map passed in to be an OwnedWordMap, as it is in both calls.
  ErrorType error_ck = static_cast<OwnedWordMap*>(words_map)->Entries(&entries);
  OwnedWordMap next;
  if (error_ck == kErrNone) error_ck = next.Construct();
  for (auto* first = entries.First(); first != entries.Zero() && error_ck == kErrNone; first = first->next) {
    for (auto* second = first->next; second != entries.Zero() && error_ck == kErrNone; second = second->next) {
      IdSet common;
      error_ck = common.Construct();
      IdSet::DepthFirstIterator walk;
      if (error_ck == kErrNone) error_ck = first->element->value->CreateDepthFirstIterator(&walk);
      while (error_ck == kErrNone) {
        auto* member = walk.Next(&error_ck);
        if (member == nullptr) break;
        if (second->element->value->Contains(member->key)) error_ck = common.Insert(member->key);
      }
      // A pair with nothing in common leaves no entry in `next`, so larger groups are not built on
      // it. After an error the loop conditions end both loops.
      if (error_ck != kErrNone || common.Count() == 0) continue;
      const uint64_t mask = first->element->key | second->element->key;
      IdSet* group = nullptr;
      // Different pairs can join to one mask: 3 | 5 and 3 | 6 are both 7. Their categories gather
      // in one group for the next level, while each pair adds a result of its own with just its
      // common ids.
      error_ck = next.SetOf(mask, &group);
      if (error_ck == kErrNone) error_ck = common.CreateDepthFirstIterator(&walk);
      while (error_ck == kErrNone) {
        auto* member = walk.Next(&error_ck);
        if (member == nullptr) break;
        error_ck = group->Insert(member->key);
      }
      if (error_ck == kErrNone) error_ck = AddResult(mask, &common, words, out);
    }
  }
  // The recursion ends because two different masks joined always have more bits than the smaller
  // of them, so the fewest bits in a map grow with each level and the depth stays within the
  // number of words.
  if (error_ck == kErrNone && next.Count() >= 2) error_ck = IntersectCategories(&next, out, words);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourceSearcher::AddResult(uint64_t mask, IdSet* categories, const String* words, ResultList* out) {
  ErrorType error_ck = kErrNone;
  if (resultCount_ >= kMaxResults) {
    error_ck = kErrOverflow;
    QELD_RETURN_ERROR(error_ck);
  }
  auto* result = new PoiResourceResult();
  error_ck = result == nullptr ? kErrNoMemory : result->Construct();
  // Going up through the bits puts the words in query order. `words` must have kMaxWords elements,
  // though only those whose bit is set are copied.
  for (uint32_t k = 0; k < kMaxWords && error_ck == kErrNone; ++k) {
    if ((mask & (uint64_t{1} << k)) != 0) error_ck = result->words.PushBack(words[k]);
  }
  IdSet::DepthFirstIterator walk;
  if (error_ck == kErrNone) error_ck = categories->CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* member = walk.Next(&error_ck);
    if (member == nullptr) break;
    error_ck = result->categories.PushBack(member->key);
  }
  if (error_ck == kErrNone) error_ck = out->PushBack(result);
  // `out` takes the result over only when PushBack succeeds; before that a failure at any step has
  // to free it here.
  if (error_ck != kErrNone) {
    delete result;
    QELD_RETURN_ERROR(error_ck);
  }
  ++resultCount_;
  return kErrNone;
}

}  // namespace resources
}  // namespace libqeld

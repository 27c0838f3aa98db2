// PoiResourceSearcher: which point-of-interest categories the words of a
// query name. Each query word is compared with the words of every category
// name in the current locale (whole words, or word prefixes); a word gives
// the categories it names (a child dropped when its parent matched the same
// word), and groups of words give the categories they all name, where a
// word may name a parent of the category (one level of children is added
// before groups are intersected).
//
// Only the first 32 query words take part. Repeated words count as
// separate words, so the groups grow combinatorially: a search that would
// produce more than kMaxResults results stops with kErrOverflow, keeping
// the results made so far.
//
// Owner: the search that builds it, for one use; one thread.
#ifndef LIBQELD_RESOURCES_POI_RESOURCE_SEARCHER_H_
#define LIBQELD_RESOURCES_POI_RESOURCE_SEARCHER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/resources/poi_resources_manager.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace resources {

// A group of query words (case-folded, in query order) and the categories
// it names.
class PoiResourceResult : public libcommon::base::Base<> {
 public:
  PoiResourceResult() = default;
  virtual ~PoiResourceResult() = default;
  PoiResourceResult(const PoiResourceResult&) = delete;
  PoiResourceResult& operator=(const PoiResourceResult&) = delete;

  ErrorType Construct();

  container::List<libutils::VornString<>> words;
  container::List<uint32_t> categories;
};

class PoiResourceSearcher : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;
  using ResultList = map::AutoReleasePointerList<PoiResourceResult>;
  using FileList = PoiResourcesManager::FileList;
  using IdSet = PoiResourcesManager::IdSet;

  static constexpr uint32_t kMaxWords = 32;
  static constexpr uint32_t kMaxResults = 65536;

  PoiResourceSearcher() = default;
  PoiResourceSearcher(const PoiResourceSearcher&) = delete;
  PoiResourceSearcher& operator=(const PoiResourceSearcher&) = delete;

  // Loads the category tree of `file` over `files`; without a file every
  // search finds nothing.
  ErrorType Construct(PoiFile* file, const FileList& files);
  // Appends the results of `text` to `out` (which owns them); with
  // `append_children` every result of `out` gets one level of children.
  ErrorType Search(const String& text, bool exact, bool append_children, ResultList* out);

  PoiResourcesManager* manager() { return &manager_; }

 private:
  using WordMap = container::Map<uint64_t, IdSet*>;
  class OwnedWordMap;

  ErrorType IntersectCategories(WordMap* words_map, ResultList* out, const String* words);
  ErrorType AddResult(uint64_t mask, IdSet* categories, const String* words, ResultList* out);

  PoiResourcesManager manager_;
  PoiFile* resourceFile_ = nullptr;
  uint32_t resultCount_ = 0;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_POI_RESOURCE_SEARCHER_H_

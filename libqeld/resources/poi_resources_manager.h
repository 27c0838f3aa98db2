// PoiResourcesManager: the point-of-interest category tree in memory - per
// category id its parent, children, visibility, whether a loaded map has
// points of interest in it, and a level byte. The resources product gives
// the tree; each map POI file lowers the levels, marks the categories it
// holds and may move categories under other parents. It answers the
// category lists of the API (filters and visibilities below) and the
// category searches of the engine.
//
// A main category is its own parent; parent 0 means none. Children are kept
// in ascending id order. A child's "in maps" mark reaches its parent, and
// the grandparent only when the parent's id is above the child's (one pass
// in ascending id order).
//
// Owner: the query that builds it (the search engine builds one per query
// under its locks, the POI layer proxy keeps its own); one thread.
#ifndef LIBQELD_RESOURCES_POI_RESOURCES_MANAGER_H_
#define LIBQELD_RESOURCES_POI_RESOURCES_MANAGER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/resources/poi_reader.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {
namespace pois {
class File;
}  // namespace pois
}  // namespace map

namespace resources {

class PoiFile;

// One category as it goes to the API.
struct PoiCategoryResourceResult {
  uint32_t id = 0;
  uint32_t parentId = 0;
  libutils::VornString<> name;
  uint32_t iconOffset = 0;
  uint32_t iconLength = 0;
  bool hasChildren = false;
  bool hasVisibleChild = false;
  bool isMain = false;
  uint8_t level = 255;
  // Main categories only.
  uint32_t disabledIconOffset = 0;
  uint32_t disabledIconLength = 0;
};

enum PoiCategoryFilter : int32_t {
  kPoiAllResources = 0,
  kPoiAllInMaps = 1,
  kPoiSpecificMap = 2,
  kPoiChildren = 3,
  kPoiCategory = 4,
  kPoiMainCategories = 5,
  kPoiMainCategoriesInMaps = 6,
};

enum PoiCategoryVisibility : int32_t {
  kPoiVisible = 0,
  kPoiInvisible = 1,
  kPoiVisibilityAll = 2,
};

class PoiResourcesManager : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;
  using IdList = container::List<uint32_t>;
  using IdSet = container::Set<uint32_t>;
  using FileList = container::List<map::pois::File*>;
  using ResultList = container::List<PoiCategoryResourceResult>;

  struct Category {
    uint32_t parentId = 0;
    uint8_t visible = 0;
    uint8_t inMaps = 0;
    uint8_t level = 255;
    IdList children;
  };

  PoiResourcesManager() = default;
  ~PoiResourcesManager();
  PoiResourcesManager(const PoiResourcesManager&) = delete;
  PoiResourcesManager& operator=(const PoiResourcesManager&) = delete;

  // Binds the reader with the current locale and makes the records:
  // kErrAlreadyConstructed, kErrArgument without a file, kErrNoMemory, the
  // reader's errors (kErrNotFound without a usable name table).
  ErrorType Construct(PoiFile* file);
  // Rebuilds every record from the product and `files`.
  ErrorType LoadCategoriesInfo(const FileList& files);
  // Appends the ids of `filter` (emptying `out` first with `clear`).
  // "Specific map" needs `files` (kErrArgument); "children" and "category"
  // need 1 <= id <= N (kErrArgument); unknown filters give nothing.
  ErrorType GetCategories(int32_t filter, int32_t visibility, uint32_t id, const FileList* files, IdList* out,
                          bool clear);
  // One record per id (ids above N skipped), with name and icons of
  // `icon_size`; the first error ends it.
  ErrorType GetCategoriesInfo(const IdList& ids, uint32_t icon_size, ResultList* out);
  // Adds one level of children of the members.
  ErrorType AppendChildCategories(int32_t visibility, IdList* ids);
  ErrorType AppendChildCategories(int32_t visibility, IdSet* ids);
  // Drops every member that is a child of another member.
  ErrorType RemoveChildCategories(IdSet* ids);
  ErrorType GetCategoryName(uint32_t id, String* name);
  // kErrNotFound for 0 and ids above N.
  ErrorType GetCategoryParentId(uint32_t id, uint32_t* parent);

  uint32_t max_id() const { return maxId_; }
  // The record of `id` (1..N); null outside.
  const Category* category(uint32_t id) const {
    return id >= 1 && id <= maxId_ && categories_ != nullptr ? &categories_[id] : nullptr;
  }
  PoiFile* file() const { return file_; }

 private:
  void ResetRecords();
  ErrorType LoadFromFiles(const FileList& files);
  ErrorType LoadDefaultCategoriesInfo();
  ErrorType LoadMapsAvaiableCategories(const FileList& files);
  ErrorType LoadMapsCategoryHierarchyChanges(const FileList& files);
  ErrorType CalculateChilds();
  bool Matches(uint32_t id, int32_t visibility) const;
  // Appends the children of `id` whose visibility matches.
  ErrorType AppendChildren(uint32_t id, int32_t visibility, IdList* out);

  uint32_t maxId_ = 0;
  Category* categories_ = nullptr;
  PoiFile* file_ = nullptr;
  PoiReader reader_;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_POI_RESOURCES_MANAGER_H_

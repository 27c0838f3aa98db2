/*
 * Keeps the category tree of the resources product in an array indexed by id and answers queries
 * on it. Construct allocates the array, then LoadCategoriesInfo fills it in steps: product
 * defaults, what the maps add, hierarchy changes from the maps, and last the child lists derived
 * from the final parents. The queries filter these records by visibility, presence in the maps and
 * place in the tree, and go to the reader only for names and icon places. A category that is its
 * own parent is a main category; parent 0 means it has none.
 */
#include "libqeld/resources/poi_resources_manager.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/language_code.h"
#include "libqeld/map/poi_categories_reader.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/resources/poi_file.h"

namespace libqeld {
namespace resources {

PoiResourcesManager::~PoiResourcesManager() { delete[] categories_; }

ErrorType PoiResourcesManager::Construct(PoiFile* file) {
  ErrorType error_ck = kErrNone;
  // file_ is set only at the end of a successful call, so this refuses a second Construct after a
  // complete one.
  if (file_ != nullptr) {
    error_ck = kErrAlreadyConstructed;
    QELD_RETURN_ERROR(error_ck);
  }
  if (file == nullptr) {
    error_ck = kErrArgument;
    QELD_RETURN_ERROR(error_ck);
  }
  map::LanguageCode* codes = map::LanguageCode::Instance();
  if (codes == nullptr) {
    error_ck = kErrNoMemory;
    QELD_RETURN_ERROR(error_ck);
  }
  // The locale is read once, here, so the names keep the language that was current at this moment.
  error_ck = reader_.Construct(file, codes->GetLocale());
  uint32_t max_id = 0;
  if (error_ck == kErrNone) error_ck = reader_.GetCategoryMaxidInfo(&max_id);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // One slot more than the highest id lets an id serve directly as index; slot 0 stands for no
  // category. The sum is made in 64 bits because in 32 bits the highest possible id would wrap it
  // to 0.
  categories_ = new (std::nothrow) Category[static_cast<uint64_t>(max_id) + 1];
  if (categories_ == nullptr) {
    error_ck = kErrNoMemory;
    QELD_RETURN_ERROR(error_ck);
  }
  // Each child list must be constructed before ResetRecords clears it or CalculateChilds appends
  // to it.
  for (uint32_t id = 0; id <= max_id && error_ck == kErrNone; ++id) error_ck = categories_[id].children.Construct();
  if (error_ck != kErrNone) {
    // Resetting the pointer matters as much as the delete: the other methods take a null
    // categories_ as not constructed, and the destructor deletes it again.
    delete[] categories_;
    categories_ = nullptr;
    QELD_RETURN_ERROR(error_ck);
  }
  maxId_ = max_id;
  file_ = file;
  return kErrNone;
}

// Makes a repeated load start afresh. The defaults do not write inMaps, and CalculateChilds only
// appends, so without this old map flags would stay and each child would be listed twice.
void PoiResourcesManager::ResetRecords() {
  for (uint32_t id = 1; id <= maxId_; ++id) {
    Category& record = categories_[id];
    record.parentId = 0;
    record.visible = 0;
    record.inMaps = 0;
    record.level = 255;
    record.children.Clear();
  }
}

ErrorType PoiResourcesManager::LoadCategoriesInfo(const FileList& files) {
  if (categories_ == nullptr) {
    ErrorType error_ck = kErrNotConstructed;
    QELD_RETURN_ERROR(error_ck);
  }
  ResetRecords();
  ErrorType error_ck = LoadFromFiles(files);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The order of the steps is fixed. The defaults overwrite parent, visibility and level, so they go
// first; hierarchy changes replace whole records, so they follow the availability data; the child
// lists need the final parents and flags. The records must be in their reset state on entry.
ErrorType PoiResourcesManager::LoadFromFiles(const FileList& files) {
  ErrorType error_ck = LoadDefaultCategoriesInfo();
  if (error_ck == kErrNone) error_ck = LoadMapsAvaiableCategories(files);
  if (error_ck == kErrNone) error_ck = LoadMapsCategoryHierarchyChanges(files);
  if (error_ck == kErrNone) error_ck = CalculateChilds();
  return error_ck;
}

ErrorType PoiResourcesManager::LoadDefaultCategoriesInfo() {
  ErrorType error_ck = kErrNone;
  for (uint32_t id = 1; id <= maxId_ && error_ck == kErrNone; ++id) {
    Category& record = categories_[id];
    error_ck = reader_.GetCategoryInfo(id, &record.parentId, &record.visible, &record.level);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourcesManager::LoadMapsAvaiableCategories(const FileList& files) {
  ErrorType error_ck = kErrNone;
  for (map::pois::File* file : files) {
    map::PoiCategoriesInfoReader reader;
    map::PoiCategoriesInfoReader::CategoryList list;
    error_ck = list.Construct();
    if (error_ck == kErrNone) error_ck = reader.Construct(file);
    if (error_ck == kErrNone) error_ck = reader.GetAvaiableCategories(&list);
    if (error_ck != kErrNone) break;
    for (const auto& entry : list) {
      // The product's table sets the size of the array, so ids a map knows beyond it are skipped,
      // not reported.
      if (entry.first == 0 || entry.first > maxId_) continue;
      Category& record = categories_[entry.first];
      // The lowest level wins over the product and all files: a default of 5 with maps giving 3
      // and 4 ends as 3, whatever the order of the files.
      if (entry.second.first < record.level) record.level = entry.second.first;
      // The low flag bit says the map holds points of interest there.
      if ((entry.second.second & 1) != 0) record.inMaps = 1;
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourcesManager::LoadMapsCategoryHierarchyChanges(const FileList& files) {
  ErrorType error_ck = kErrNone;
  for (map::pois::File* file : files) {
    map::PoiCategoriesInfoReader reader;
    map::PoiCategoriesInfoReader::ChangeList list;
    error_ck = list.Construct();
    if (error_ck == kErrNone) error_ck = reader.Construct(file);
    if (error_ck == kErrNone) error_ck = reader.GetCategoryHierarchyChanges(true, &list);
    if (error_ck != kErrNone) break;
    for (const auto& change : list) {
      // A change is dropped as a whole if its id or its new parent lies outside the table. Parent
      // 0 is let through and leaves the category without a parent.
      if (change.first == 0 || change.first > maxId_ || change.second.parent > maxId_) continue;
      Category& record = categories_[change.first];
      // These are plain assignments, so a change can also raise the level or clear inMaps again,
      // and for the same id the last file in the list decides.
      record.parentId = change.second.parent;
      record.visible = change.second.first;
      record.inMaps = change.second.second;
      record.level = change.second.level;
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourcesManager::CalculateChilds() {
  ErrorType error_ck = kErrNone;
  for (uint32_t id = 1; id <= maxId_ && error_ck == kErrNone; ++id) {
    const uint32_t parent = categories_[id].parentId;
    // Main categories are skipped here because they would otherwise become their own children.
    // Parents out of range have no record to append to.
    if (parent < 1 || parent > maxId_ || parent == id) continue;
    error_ck = categories_[parent].children.PushBack(id);
    // A parent counts as present in the maps when a direct child is, even if the maps hold nothing
    // for the parent itself. As ids are taken in rising order, the child lists are sorted by id.
    if (categories_[id].inMaps != 0) categories_[parent].inMaps = 1;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The id is used as index unchecked, so callers pass only ids from 1 to maxId_. A visible value
// other than 0 or 1 fits neither of the first two cases, and an unknown visibility matches
// nothing.
bool PoiResourcesManager::Matches(uint32_t id, int32_t visibility) const {
  switch (visibility) {
    case kPoiVisible:
      return categories_[id].visible == 1;
    case kPoiInvisible:
      return categories_[id].visible == 0;
    case kPoiVisibilityAll:
      return true;
    default:
      return false;
  }
}

// Adds direct children only and tests nothing but visibility, so children outside the maps are
// added too. The id must be in range; `out` keeps what it held.
ErrorType PoiResourcesManager::AppendChildren(uint32_t id, int32_t visibility, IdList* out) {
  ErrorType error_ck = kErrNone;
  for (uint32_t child : categories_[id].children) {
    if (Matches(child, visibility) && (error_ck = out->PushBack(child)) != kErrNone) break;
  }
  return error_ck;
}

ErrorType PoiResourcesManager::GetCategories(int32_t filter, int32_t visibility, uint32_t id, const FileList* files,
                                             IdList* out, bool clear) {
  ErrorType error_ck = kErrNone;
  if (categories_ == nullptr) {
    error_ck = kErrNotConstructed;
    QELD_RETURN_ERROR(error_ck);
  }
  // Clearing comes before the filter is looked at, so a call that then fails on its arguments has
  // already emptied `out`.
  if (clear) out->Clear();
  switch (filter) {
    case kPoiAllResources:
    case kPoiAllInMaps:
    case kPoiMainCategories:
    case kPoiMainCategoriesInMaps: {
      const bool in_maps = filter == kPoiAllInMaps || filter == kPoiMainCategoriesInMaps;
      const bool main_only = filter == kPoiMainCategories || filter == kPoiMainCategoriesInMaps;
      for (uint32_t i = 1; i <= maxId_ && error_ck == kErrNone; ++i) {
        const Category& record = categories_[i];
        // The conditions add up: kPoiMainCategoriesInMaps takes a category only if it matches the
        // visibility, is in the maps and is its own parent.
        if (!Matches(i, visibility) || (in_maps && record.inMaps == 0) || (main_only && record.parentId != i)) {
          continue;
        }
        error_ck = out->PushBack(i);
      }
      break;
    }
    case kPoiSpecificMap: {
      if (files == nullptr) {
        error_ck = kErrArgument;
        break;
      }
      // A second manager loads the same product over the given files only, so the table of this
      // one stays as it was. It must go through Construct first, and as its records are new,
      // LoadFromFiles needs no reset before it.
      PoiResourcesManager* only = new PoiResourcesManager();
      if (only == nullptr) {
        error_ck = kErrNoMemory;
        break;
      }
      error_ck = only->Construct(file_);
      if (error_ck == kErrNone) error_ck = only->LoadFromFiles(*files);
      // The last argument is true, so `out` is emptied here whatever `clear` says. The filter
      // passed on is kPoiAllInMaps, which keeps this from recursing further.
      if (error_ck == kErrNone) error_ck = only->GetCategories(kPoiAllInMaps, visibility, 0, nullptr, out, true);
      delete only;
      break;
    }
    case kPoiChildren:
    case kPoiCategory:
      if (id < 1 || id > maxId_) {
        error_ck = kErrArgument;
      } else if (filter == kPoiChildren) {
        error_ck = AppendChildren(id, visibility, out);
      } else {
        // The id is returned once its range is checked; visibility plays no part for this filter.
        error_ck = out->PushBack(id);
      }
      break;
    // An unknown filter is no error: it adds nothing and returns kErrNone.
    default:
      break;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourcesManager::GetCategoriesInfo(const IdList& ids, uint32_t icon_size, ResultList* out) {
  ErrorType error_ck = kErrNone;
  if (categories_ == nullptr) {
    error_ck = kErrNotConstructed;
    QELD_RETURN_ERROR(error_ck);
  }
  for (uint32_t id : ids) {
    // Unknown ids are left out silently, so `out` can be shorter than `ids`; match the entries by
    // their id, not by position.
    if (id == 0 || id > maxId_) continue;
    const Category& record = categories_[id];
    PoiCategoryResourceResult result;
    result.id = id;
    result.parentId = record.parentId;
    result.hasChildren = !record.children.IsEmpty();
    // One visible child settles the flag, so the scan stops there. hasChildren above counts
    // invisible children as well.
    for (uint32_t child : record.children) {
      if (categories_[child].visible == 1) {
        result.hasVisibleChild = true;
        break;
      }
    }
    result.isMain = record.parentId == id;
    result.level = record.level;
    error_ck = reader_.GetCategoryName(id, &result.name);
    if (error_ck == kErrNone) error_ck = reader_.GetCategoryIconOffset(id, icon_size, &result.iconOffset,
                                                                       &result.iconLength);
    // The disabled icon is looked up for main categories only; for others the two fields keep
    // their initial values.
    if (error_ck == kErrNone && result.isMain) {
      error_ck = reader_.GetCategoryDisabledIconOffset(id, icon_size, &result.disabledIconOffset,
                                                       &result.disabledIconLength);
    }
    if (error_ck == kErrNone) error_ck = out->PushBack(result);
    // An error for one category, such as a failed icon lookup, ends the whole call, but entries
    // already added stay in `out`.
    if (error_ck != kErrNone) break;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourcesManager::AppendChildCategories(int32_t visibility, IdList* ids) {
  // Children go to a list of their own first; appending to `ids` inside the loop would make it
  // visit them too and add deeper levels. Nothing filters duplicates: with 12 a child of 10, the
  // list 10, 12 becomes 10, 12, 12 plus any children of 12.
  IdList children;
  ErrorType error_ck = categories_ == nullptr ? kErrNotConstructed : children.Construct();
  if (error_ck == kErrNone) {
    for (uint32_t id : *ids) {
      if (id < 1 || id > maxId_) continue;
      if ((error_ck = AppendChildren(id, visibility, &children)) != kErrNone) break;
    }
  }
  if (error_ck == kErrNone) error_ck = ids->PushBack(children);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourcesManager::AppendChildCategories(int32_t visibility, IdSet* ids) {
  // The new members are collected first and inserted after the walk, as inserting would change the
  // set under the iterator and could bring in more than one level.
  IdList members;
  ErrorType error_ck = categories_ == nullptr ? kErrNotConstructed : members.Construct();
  IdSet::DepthFirstIterator walk;
  if (error_ck == kErrNone) error_ck = ids->CreateDepthFirstIterator(&walk);
  if (error_ck == kErrNone) {
    while (auto* node = walk.Next(&error_ck)) {
      if (node->key < 1 || node->key > maxId_) continue;
      if ((error_ck = AppendChildren(node->key, visibility, &members)) != kErrNone) break;
    }
  }
  for (uint32_t child : members) {
    if (error_ck != kErrNone) break;
    error_ck = ids->Insert(child);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourcesManager::RemoveChildCategories(IdSet* ids) {
  IdList children;
  ErrorType error_ck = categories_ == nullptr ? kErrNotConstructed : children.Construct();
  IdSet::DepthFirstIterator walk;
  if (error_ck == kErrNone) error_ck = ids->CreateDepthFirstIterator(&walk);
  if (error_ck == kErrNone) {
    while (auto* node = walk.Next(&error_ck)) {
      const uint32_t id = node->key;
      if (id < 1 || id > maxId_) continue;
      const uint32_t parent = categories_[id].parentId;
      // A main category is its own parent, so without the first test it would always find its
      // parent in the set and be removed.
      if (parent != id && parent != 0 && ids->Contains(parent) && (error_ck = children.PushBack(id)) != kErrNone) {
        break;
      }
    }
  }
  if (error_ck == kErrNone) {
    // Removal waits until every id was tested against the full set. With 10 the parent of 12 and
    // 12 the parent of 15, the set {10, 12, 15} becomes {10}; removing 12 during the walk could
    // have kept 15.
    for (uint32_t child : children) ids->Remove(child);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Does not use the table, so the range of the id is left to the reader and its errors are passed
// on.
ErrorType PoiResourcesManager::GetCategoryName(uint32_t id, String* name) {
  ErrorType error_ck = reader_.GetCategoryName(id, name);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType PoiResourcesManager::GetCategoryParentId(uint32_t id, uint32_t* parent) {
  // A table that was not constructed gives kErrNotFound here, the same as an unknown id. On
  // success the parent can be 0 for none, or the id itself for a main category, so a caller
  // climbing the tree must stop at both.
  if (id == 0 || id > maxId_ || categories_ == nullptr) {
    ErrorType error_ck = kErrNotFound;
    QELD_RETURN_ERROR(error_ck);
  }
  *parent = categories_[id].parentId;
  return kErrNone;
}

}  // namespace resources
}  // namespace libqeld

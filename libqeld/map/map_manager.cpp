/*
 * Keeps loaded map products under the lock its policy supplies and answers queries by id, point or
 * box over them. Load files a product by its type into a single slot, a list, or the road map list
 * with its id index, and holds one reference until Unload or the destructor releases it. Queries
 * run over the matching files in turn, gather into one output and stop at the first error. Loading
 * also raises a set of capacities to the largest values seen, and the AllocateGlobal methods build
 * objects from them. Construct must succeed before anything is loaded.
 */
#include "libqeld/map/map_manager.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/lines/line.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/polygons/polygon.h"
#include "libqeld/map/world/polygon.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {

namespace {

// Whether the file is of the class the factory builds for its type, so the
// typed lookups may hand it out as that class.
bool HasClassOfType(products::File* file) {
  // A dynamic_cast of a pointer gives null on a mismatch, so a file that reports one type but is
  // an object of another class is refused by Load. The static_casts in the queries and in
  // UpdateCapacitiesLocked rely on this check, so a type that gets its own cast needs a case here
  // too.
  switch (file->GetProductType()) {
    case products::kProductTypeMap:
      return dynamic_cast<MapFile*>(file) != nullptr;
    case products::kProductTypePoi:
      return dynamic_cast<pois::File*>(file) != nullptr;
    case products::kProductTypeSpeedCamera:
      return dynamic_cast<speedcameras::File*>(file) != nullptr;
    case products::kProductTypeAddressPoint:
      return dynamic_cast<apt::File*>(file) != nullptr;
    case products::kProductTypeWorldMap:
      return dynamic_cast<WorldMapFile*>(file) != nullptr;
    case products::kProductTypeStoreMap:
      return dynamic_cast<StoreMapFile*>(file) != nullptr;
    case products::kProductTypeBuilding:
      return dynamic_cast<buildings::File*>(file) != nullptr;
    case products::kProductTypeLandmark:
      return dynamic_cast<landmarks::File*>(file) != nullptr;
    // Types that are kept as plain products::File, such as traffic and the resource slots, pass
    // unchecked. So do unknown types, which Load then refuses because neither SlotOf nor ListOf
    // has a place for them.
    default:
      return true;
  }
}

// Capacities only grow: with 120 stored, a value of 80 changes nothing and 200 replaces it.
void Raise(uint32_t* capacity, uint32_t value) {
  if (value > *capacity) *capacity = value;
}

// Raises the line and country polygon capacities to an overview header's
// values (taken unsigned).
void RaiseByOverviewHeader(const world::Header& header, uint32_t* lines, uint32_t* country_polygons) {
  // The line capacity is shared with the road maps, which raise it too, while the country polygon
  // capacity is fed by overview headers alone.
  Raise(lines, static_cast<uint32_t>(header.maxLinePoints));
  Raise(country_polygons, static_cast<uint32_t>(header.maxPolygonPoints));
}

// Empties a caller's container when it is constructed.
template <class List>
void Empty(List* list) {
  // Zero() gives null for a container that is not constructed, which is how this file tells the
  // two states apart. Null and unconstructed lists are left alone, so callers may pass either.
  if (list != nullptr && list->Zero() != nullptr) list->Clear();
}

}  // namespace

// Null marks a free slot and 0 is the starting point for Raise. The containers are not usable yet:
// Construct sets them up, since a constructor could not return their errors.
template <class LockPolicy>
MapManager<LockPolicy>::MapManager()
    : poiResources_(nullptr), textureResources_(nullptr), shieldLib_(nullptr), worldMap_(nullptr),
      storeMap_(nullptr), models_(nullptr), buildingCapacityC_(0), buildingPointCapacity_(0), buildingCapacityB_(0),
      edgePointCapacity_(0), geometryCapacityA_(0), pathPointCapacity_(0), polygonPartCapacity_(0),
      linePointCapacity_(0), polygonPointCapacity_(0), combinedPointCapacity_(0), countryPolygonPointCapacity_(0),
      geometryCapacityB_(0), landmarkCapacity1_(0), landmarkCapacity2_(0), landmarkCapacity3_(0) {}

template <class LockPolicy>
MapManager<LockPolicy>::~MapManager() {
  {
    // Drops the one reference that Load took for each file. Containers are tested before use
    // because Construct may never have run, or may have stopped partway and left later lists
    // unconstructed.
    Guard hold(*this);
    if (mapFiles_.Zero() != nullptr) {
      for (MapFile* file : mapFiles_) file->Release();
      mapFiles_.Clear();
    }
    for (FileList* list : {&buildingFiles_, &poiFiles_, &landmarkFiles_, &trafficFiles_, &speedCameraFiles_,
                           &addressPointFiles_}) {
      if (list->Zero() == nullptr) continue;
      for (products::File* file : *list) file->Release();
      list->Clear();
    }
    for (products::File** slot : {&worldMap_, &storeMap_, &poiResources_, &textureResources_, &shieldLib_, &models_}) {
      if (*slot != nullptr) (*slot)->Release();
      *slot = nullptr;
    }
  }
  // The id index holds no references of its own, since Load adds one per file and the loop over
  // mapFiles_ has already released it. Emptying the index therefore releases nothing a second
  // time.
  if (mapIds_.IsConstructed()) mapIds_.MakeEmpty();
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::Construct() {
  // The base is constructed first because the methods lock through it. Each later step runs only
  // while error_ck is still kErrNone, so the first error is the one returned and the remaining
  // containers stay unconstructed, which the destructor allows for.
  ErrorType error_ck = threading::Lockable<LockPolicy>::Construct();
  if (error_ck == kErrNone) error_ck = mapFiles_.Construct();
  if (error_ck == kErrNone) error_ck = mapIds_.Construct();
  for (FileList* list : {&buildingFiles_, &poiFiles_, &landmarkFiles_, &trafficFiles_, &speedCameraFiles_,
                         &addressPointFiles_}) {
    if (error_ck == kErrNone) error_ck = list->Construct();
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Gives the member that holds the only file of a type, or null when the type is not kept singly.
// Load and Unload use the null to move on to the map and list cases, so a type must not appear
// both here and in ListOf: the slot would win. Locator files are kept in models_.
template <class LockPolicy>
products::File** MapManager<LockPolicy>::SlotOf(int32_t type) {
  switch (type) {
    case products::kProductTypeWorldMap:
      return &worldMap_;
    case products::kProductTypeStoreMap:
      return &storeMap_;
    case products::kProductTypePoiResources:
      return &poiResources_;
    case products::kProductTypeTextureResources:
      return &textureResources_;
    case products::kProductTypeShieldLib:
      return &shieldLib_;
    case products::kProductTypeLocator:
      return &models_;
    default:
      return nullptr;
  }
}

// Gives the list for types that may have several files loaded at once, or null for others. Road
// maps are missing on purpose: they live in the typed mapFiles_ and need their id index kept in
// step, so Load and Unload treat them separately.
template <class LockPolicy>
typename MapManager<LockPolicy>::FileList* MapManager<LockPolicy>::ListOf(int32_t type) {
  switch (type) {
    case products::kProductTypeBuilding:
      return &buildingFiles_;
    case products::kProductTypePoi:
      return &poiFiles_;
    case products::kProductTypeLandmark:
      return &landmarkFiles_;
    case products::kProductTypeTraffic:
      return &trafficFiles_;
    case products::kProductTypeSpeedCamera:
      return &speedCameraFiles_;
    case products::kProductTypeAddressPoint:
      return &addressPointFiles_;
    default:
      return nullptr;
  }
}

// Files the product, raises the capacities and takes one reference. The reference is added only
// after filing has succeeded, so on an error the caller's references are unchanged and the manager
// keeps nothing.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::Load(products::File* file) {
  Guard hold(*this);
  if (file == nullptr) {
    QELD_RETURN_ERROR(kErrArgument);
  }
  const int32_t type = file->GetProductType();
  if (!HasClassOfType(file)) {
    QELD_RETURN_ERROR(kErrNotSupported);
  }
  ErrorType error_ck = kErrNone;
  if (products::File** slot = SlotOf(type)) {
    // A slot is never overwritten: the file in it must be unloaded first, or its reference would
    // be lost.
    if (*slot != nullptr) {
      QELD_RETURN_ERROR(kErrAlreadyExists);
    }
    *slot = file;
  } else if (type == products::kProductTypeMap) {
    MapFile* map = static_cast<MapFile*>(file);
    error_ck = mapFiles_.PushBack(map);
    if (error_ck == kErrNone) {
      error_ck = mapIds_.Insert(map->GetProductId(), map);
      // Without its id the map is not filed at all: take the list entry back.
      if (error_ck != kErrNone) mapFiles_.Unlink(mapFiles_.Last());
    }
  } else if (FileList* list = ListOf(type)) {
    // No check for duplicates is made here, by pointer or by id. For files that share a product
    // id, FindByProductId returns whichever comes first in the list.
    error_ck = list->PushBack(file);
  } else {
    error_ck = kErrNotSupported;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  UpdateCapacitiesLocked();
  file->AddRef();
  return kErrNone;
}

// Undoes Load for exactly this object: files are matched by pointer, not by id or name. On an
// error nothing is removed and no reference is dropped.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::Unload(products::File* file) {
  Guard hold(*this);
  if (file == nullptr) {
    QELD_RETURN_ERROR(kErrArgument);
  }
  const int32_t type = file->GetProductType();
  ErrorType error_ck = kErrNone;
  if (products::File** slot = SlotOf(type)) {
    // Another file of the same type may occupy the slot, or the slot may be empty. Both count as
    // not found and leave the slot as it is.
    if (*slot != file) {
      error_ck = kErrNotFound;
    } else {
      *slot = nullptr;
    }
  } else if (type == products::kProductTypeMap) {
    // The cast is checked here because the file comes from the caller and need not have passed
    // through Load. An object of another class gives null and ends as kErrNotFound.
    MapFile* map = dynamic_cast<MapFile*>(file);
    auto* node = map != nullptr ? mapFiles_.Find(map) : nullptr;
    if (node == nullptr) {
      error_ck = kErrNotFound;
    } else {
      mapFiles_.Unlink(node);
      // Another map of the same id may have been filed since; the id goes
      // only with its own map.
      auto* id = mapIds_.Find(map->GetProductId());
      if (id != nullptr && id->value == map) mapIds_.Remove(map->GetProductId());
    }
  } else if (FileList* list = ListOf(type)) {
    error_ck = list->Remove(file);
  } else {
    error_ck = kErrNotSupported;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Since capacities only grow, unloading the largest file does not lower them.
  UpdateCapacitiesLocked();
  // Releasing comes last because this may be the final reference, and the steps above still read
  // the product id from the file.
  file->Release();
  return kErrNone;
}

// Looks the map up in the id index rather than walking the list. The reference is added while the
// lock is held, so the map stays alive for the caller even if it is unloaded right afterwards; the
// caller must release it. On an error *out is not written.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindMap(uint16_t map_id, MapFile** out) {
  Guard hold(*this);
  if (!IsValidMapId(map_id)) {
    QELD_RETURN_ERROR(kErrInvalidMapId);
  }
  auto* node = mapIds_.Find(map_id);
  if (node == nullptr) {
    QELD_RETURN_ERROR(kErrMapNotFound);
  }
  *out = node->value;
  (*out)->AddRef();
  return kErrNone;
}

// Walks a list for the first file with the product id and adds a reference for the caller. It
// takes no lock, so the caller must hold it. A miss is returned plainly and not through
// QELD_RETURN_ERROR, and *out is then untouched.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindByProductId(FileList* list, uint16_t product_id, products::File** out) {
  for (products::File* file : *list) {
    if (file->GetProductId() != product_id) continue;
    *out = file;
    file->AddRef();
    return kErrNone;
  }
  return kErrNotFound;
}

// The cast is valid because Load accepts a file of the POI type only if it really is a pois::File.
// On success the caller owns a reference, added by FindByProductId; on failure *out keeps its old
// value.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindPoiFile(uint16_t product_id, pois::File** out) {
  Guard hold(*this);
  if (!IsValidMapId(product_id)) {
    QELD_RETURN_ERROR(kErrInvalidMapId);
  }
  products::File* file = nullptr;
  const ErrorType error_ck = FindByProductId(&poiFiles_, product_id, &file);
  if (error_ck == kErrNone) *out = static_cast<pois::File*>(file);
  return error_ck;
}

// Works as FindPoiFile does, with the same id check and ownership, over the speed camera list.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindSpeedCameraFile(uint16_t product_id, speedcameras::File** out) {
  Guard hold(*this);
  if (!IsValidMapId(product_id)) {
    QELD_RETURN_ERROR(kErrInvalidMapId);
  }
  products::File* file = nullptr;
  const ErrorType error_ck = FindByProductId(&speedCameraFiles_, product_id, &file);
  if (error_ck == kErrNone) *out = static_cast<speedcameras::File*>(file);
  return error_ck;
}

// A POI file names the road map it belongs to, and this finds the loaded map with that name. No
// reference is added, so the result is only borrowed. It takes no lock of its own;
// FindPoiCandidates calls it with the lock held. When no name matches, *out is set to null.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetMapFileFromPoiFileDependency(const pois::File* file, MapFile** out) {
  if (file == nullptr) {
    QELD_RETURN_ERROR(kErrArgument);
  }
  for (MapFile* map : mapFiles_) {
    if (map->GetName().Compare(file->GetDependencyName()) != 0) continue;
    *out = map;
    return kErrNone;
  }
  *out = nullptr;
  return kErrNotFound;
}

// Finds the address points that belong to a map. The result is borrowed, with no reference added,
// and *out is null on each failure because it is cleared before the checks.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindAPTForMapFile(const MapFile* map, apt::File** out) {
  Guard hold(*this);
  *out = nullptr;
  if (map == nullptr || !IsValidMapId(map->GetProductId())) {
    QELD_RETURN_ERROR(kErrInvalidMapId);
  }
  for (products::File* file : addressPointFiles_) {
    apt::File* points = static_cast<apt::File*>(file);
    if (points->GetDependencyName().Compare(map->GetName()) != 0) continue;
    // The name alone is not enough: a points file with the right name but another search timestamp
    // is passed over, and the walk goes on to look for one that matches both.
    if (points->GetSearchTimestamp() != map->GetSearchTimestamp()) continue;
    *out = points;
    return kErrNone;
  }
  return kErrNotFound;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindSettlementCandidates(const units::Point2D& point, const uint32_t* radius,
                                                           uint16_t class_mask, settlements::Settlement* found,
                                                           const uint32_t* capacity, uint32_t* count,
                                                           const libutils::VornString<>* name) {
  Guard hold(*this);
  if (found == nullptr || capacity == nullptr || *capacity == 0) {
    QELD_RETURN_ERROR(kErrArgument);
  }
  // One scratch row of squared distances for the whole query, so the
  // nearest over every covering map win.
  memory::MemoryManager* memory = memory::MemoryManager::GetInstance();
  // The row has one entry more than the capacity, so a capacity of 10 takes 11 entries of 8 bytes,
  // 88 in all. Widening to size_t before adding 1 keeps a capacity of 0xFFFFFFFF from wrapping to
  // 0 where size_t has 64 bits.
  uint64_t* distances =
      static_cast<uint64_t*>(memory->Alloc((static_cast<size_t>(*capacity) + 1) * sizeof(uint64_t)));
  if (distances == nullptr) {
    QELD_RETURN_ERROR(kErrNoMemory);
  }
  ErrorType error_ck = ForCoveringMaps(point, found, count, [&](MapFile* map, uint32_t* shared) {
    // A map without the optional settlements has none to offer.
    if (map->GetSettlementsFile() == nullptr) return kErrNone;
    return map->FindSettlementCandidates(point, radius, class_mask, found, capacity, shared, name, distances);
  });
  // Freed before the error is looked at, so that both outcomes give the row back.
  memory->Free(distances);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Runs a search on each loaded map that contains the point, until one fails. All searches get the
// same running count: if the first leaves it at 3, the next starts from 3 and works on the same
// candidate array. A point outside all maps is not an error and gives a count of 0. Callers hold
// the lock.
template <class LockPolicy>
template <class Search>
ErrorType MapManager<LockPolicy>::ForCoveringMaps(const units::Point2D& point, const void* candidates,
                                                  uint32_t* count, Search search) {
  // Here *count is not written; once the walk has begun it is, even when a search fails partway.
  if (candidates == nullptr) return kErrArgument;
  uint32_t shared = 0;
  ErrorType error_ck = kErrNone;
  for (MapFile* map : mapFiles_) {
    if (!map->Contains(point.x, point.y)) continue;
    error_ck = search(map, &shared);
    if (error_ck != kErrNone) break;
  }
  *count = shared;
  return error_ck;
}

// The lambda adapts the map's own query to the walk in ForCoveringMaps. The radius, mask and
// capacity go to each map as the pointers they came as, and only the count is replaced by the
// shared one.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                                     const uint16_t* level_mask, SnapCandidate* candidates,
                                                     const uint32_t* capacity, uint32_t* count) {
  Guard hold(*this);
  ErrorType error_ck = ForCoveringMaps(point, candidates, count, [&](MapFile* map, uint32_t* shared) {
    return map->FindSnapCandidates(point, radius, level_mask, candidates, capacity, shared);
  });
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindSnapCandidatesWithoutNames(const units::Point2D& point, const uint32_t* radius,
                                                                 const uint16_t* level_mask,
                                                                 SnapCandidate* candidates, const uint32_t* capacity,
                                                                 uint32_t* count, geometry::edges::Traffic traffic) {
  Guard hold(*this);
  ErrorType error_ck = ForCoveringMaps(point, candidates, count, [&](MapFile* map, uint32_t* shared) {
    return map->FindSnapCandidatesWithoutNames(point, radius, level_mask, candidates, capacity, shared, traffic);
  });
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Border nodes take no level mask, so the radius and capacity are the only limits passed on.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindBorderSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                                           BorderNodeCandidate* candidates,
                                                           const uint32_t* capacity, uint32_t* count) {
  Guard hold(*this);
  ErrorType error_ck = ForCoveringMaps(point, candidates, count, [&](MapFile* map, uint32_t* shared) {
    return map->FindBorderSnapCandidates(point, radius, candidates, capacity, shared);
  });
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The name is a reference and so always present here, unlike the optional name pointer of
// FindSettlementCandidates.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindNameSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                                         const uint16_t* level_mask, SnapCandidate* candidates,
                                                         const uint32_t* capacity, uint32_t* count,
                                                         const libutils::VornString<>& name) {
  Guard hold(*this);
  ErrorType error_ck = ForCoveringMaps(point, candidates, count, [&](MapFile* map, uint32_t* shared) {
    return map->FindNameSnapCandidates(point, radius, level_mask, candidates, capacity, shared, name);
  });
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Takes the lock for callers from outside. Load and Unload already hold it and call
// UpdateCapacitiesLocked directly.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::UpdateGlobalCapacities() {
  Guard hold(*this);
  UpdateCapacitiesLocked();
  return kErrNone;
}

// Walks everything loaded and raises each capacity to the largest value found. It can be run any
// number of times, as a repeat over the same files changes nothing. The caller must hold the lock.
template <class LockPolicy>
void MapManager<LockPolicy>::UpdateCapacitiesLocked() {
  for (MapFile* map : mapFiles_) {
    Raise(&edgePointCapacity_, map->GetMaxEdgePointCount());
    Raise(&geometryCapacityA_, map->GetGeometryCapacityA());
    Raise(&pathPointCapacity_, map->GetMaxPolygonPathPointCount());
    Raise(&polygonPartCapacity_, map->GetMaxPolygonPartCount());
    Raise(&linePointCapacity_, map->GetMaxLinePointCount());
    Raise(&polygonPointCapacity_, map->GetMaxPolygonPointCount());
    Raise(&geometryCapacityB_, map->GetGeometryCapacityB());
  }
  for (products::File* file : buildingFiles_) {
    const buildings::FileHeader* header = static_cast<buildings::File*>(file)->GetHeader();
    if (header == nullptr) continue;
    // Despite its name, reserved2 is read and sets a capacity, so it cannot be treated as padding.
    Raise(&buildingCapacityC_, header->reserved2);
    // Doubled, saturating: a wrapped product would size a small buffer.
    const uint64_t doubled = uint64_t{header->maxOutlinePoints} * 2u;
    // An outline maximum of 1500 asks for 3000. One of 0x80000000 doubles to 0x100000000, which no
    // longer fits in 32 bits and becomes 0xFFFFFFFF.
    Raise(&buildingPointCapacity_, doubled > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(doubled));
    Raise(&buildingCapacityB_, header->maxTriangles);
  }
  for (products::File* file : landmarkFiles_) {
    const landmarks::Header* header = static_cast<landmarks::File*>(file)->GetHeader();
    if (header == nullptr) continue;
    Raise(&landmarkCapacity1_, header->maxVertices);
    Raise(&landmarkCapacity2_, header->maxIndices);
    Raise(&landmarkCapacity3_, header->maxTextureBytes);
  }
  if (worldMap_ != nullptr) {
    WorldMapFile* world = static_cast<WorldMapFile*>(worldMap_);
    for (int32_t layer = 0; layer < WorldMapFile::kLayerCount; ++layer) {
      const WorldMapLayer* overview = world->GetLayer(layer);
      // A world map may lack some of its layers; those add nothing.
      if (overview != nullptr) {
        RaiseByOverviewHeader(overview->GetHeader(), &linePointCapacity_, &countryPolygonPointCapacity_);
      }
    }
  }
  if (storeMap_ != nullptr) {
    const world::Header* header = static_cast<StoreMapFile*>(storeMap_)->GetHeader();
    if (header != nullptr) RaiseByOverviewHeader(*header, &linePointCapacity_, &countryPolygonPointCapacity_);
  }
  // This must come last, because the line capacity may still have been raised by the overview
  // files above. With edges at 300, lines at 500 and polygons at 400 the result is 500. Country
  // polygons are not counted in.
  Raise(&combinedPointCapacity_, edgePointCapacity_);
  Raise(&combinedPointCapacity_, linePointCapacity_);
  Raise(&combinedPointCapacity_, polygonPointCapacity_);
}

// Runs the query on each road map and stops at the first error, leaving in the output whatever
// earlier maps put there. With no maps loaded it returns kErrNone. Callers hold the lock and empty
// the output first.
template <class LockPolicy>
template <class Query>
ErrorType MapManager<LockPolicy>::ForEachMap(Query query) {
  for (MapFile* map : mapFiles_) {
    const ErrorType error_ck = query(map);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// Empties the list once, before the loop, so that the leaves of several files can gather in it. T
// must be the class that Load checks for this list's type, since the cast itself checks nothing.
template <class LockPolicy>
template <class T, class List>
ErrorType MapManager<LockPolicy>::QueryFiles(FileList* files, const math::CullingInterface2D<int>& box, List* leaves) {
  Empty(leaves);
  for (products::File* file : *files) {
    const ErrorType error_ck = static_cast<T*>(file)->GetLeafSet(box, leaves);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// Emptying comes before the null check, so a caller who gets kErrNotInitialized is not left with
// leaves from an earlier query.
template <class LockPolicy>
template <class File, class List, class Query>
ErrorType MapManager<LockPolicy>::QueryOverview(File* file, List* leaves, Query query) {
  Empty(leaves);
  return file == nullptr ? kErrNotInitialized : query(file);
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetLeafSet(const int32_t* layer_kind, const math::CullingInterface2D<int>& box,
                                             const uint16_t* mask, LeafSet* leaf_set) {
  Guard hold(*this);
  // Cleared here and not per map, so that the maps' leaves add up. leaf_set itself must not be
  // null, as it is used at once.
  Empty(&leaf_set->GetLeaves());
  const ErrorType error_ck =
      ForEachMap([&](MapFile* map) { return map->GetLeafSet(layer_kind, box, mask, leaf_set); });
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Queries the world map in the slot. If none is loaded, null is passed on and the result is
// kErrNotInitialized with an emptied list.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetLeafSet(int32_t layer, const math::CullingInterface2D<int>& box,
                                             WorldMapLayer::LeafList* leaves) {
  return GetLeafSet(static_cast<WorldMapFile*>(worldMap_), layer, box, leaves);
}

// Takes the world map from the caller, so it need not be the one loaded in the slot.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetLeafSet(WorldMapFile* world_map, int32_t layer,
                                             const math::CullingInterface2D<int>& box,
                                             WorldMapLayer::LeafList* leaves) {
  Guard hold(*this);
  const ErrorType error_ck = QueryOverview(
      world_map, leaves, [&](WorldMapFile* world) { return world->GetLeafSet(layer, box, leaves); });
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The store map has no layers to choose from, so the box alone selects. With no store map loaded
// this ends in kErrNotInitialized.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetLeafSet(const math::CullingInterface2D<int>& box,
                                             StoreMapFile::LeafList* leaves) {
  return GetLeafSet(static_cast<StoreMapFile*>(storeMap_), box, leaves);
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetLeafSet(StoreMapFile* store_map, const math::CullingInterface2D<int>& box,
                                             StoreMapFile::LeafList* leaves) {
  Guard hold(*this);
  const ErrorType error_ck =
      QueryOverview(store_map, leaves, [&](StoreMapFile* store) { return store->GetLeafSet(box, leaves); });
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetSettlementSet(const math::CullingInterface2D<int>& box,
                                                   MapFile::SettlementLeafList* leaves, uint16_t class_mask) {
  Guard hold(*this);
  Empty(leaves);
  const ErrorType error_ck = ForEachMap([&](MapFile* map) {
    // Settlements are optional in a road map; one without them has no
    // leaves to add (its own query would call that kErrNotFound).
    return map->GetSettlementsFile() == nullptr ? kErrNone : map->GetSettlementSet(box, leaves, &class_mask);
  });
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetPolygonSet(const int32_t* layer_kind, const math::CullingInterface2D<int>& box,
                                                MapFile::PolygonLeafList* leaves, MapFile::PolygonLeafList* covers,
                                                const uint64_t* mask) {
  Guard hold(*this);
  // Both lists are emptied before the first map is asked, since each map is handed the same two
  // lists.
  Empty(leaves);
  Empty(covers);
  const ErrorType error_ck =
      ForEachMap([&](MapFile* map) { return map->GetPolygonSet(layer_kind, box, leaves, covers, mask); });
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetBuildingSet(const math::CullingInterface2D<int>& box,
                                                 buildings::File::LeafList* leaves) {
  Guard hold(*this);
  const ErrorType error_ck = QueryFiles<buildings::File>(&buildingFiles_, box, leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetPoiSet(const math::CullingInterface2D<int>& box, pois::File::LeafList* leaves,
                                            const uint16_t* mask) {
  Guard hold(*this);
  Empty(leaves);
  // A null mask means no filtering by mask: 0xFFFF has all 16 bits set. The extra argument is why
  // this walks the list itself and does not use QueryFiles.
  const uint16_t wanted = mask == nullptr ? 0xFFFF : *mask;
  for (products::File* file : poiFiles_) {
    const ErrorType error_ck = static_cast<pois::File*>(file)->GetLeafSet(box, leaves, wanted);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindPoiCandidates(const units::Point2D& point, const uint32_t* radius, uint16_t mask,
                                                    pois::PoiRecord* records, const uint32_t* capacity,
                                                    uint32_t* count, const char* text, uint32_t text_length) {
  Guard hold(*this);
  // The radius, capacity and count are dereferenced in this method, so all are checked before any
  // work starts.
  if (records == nullptr || capacity == nullptr || *capacity == 0 || radius == nullptr || count == nullptr) {
    QELD_RETURN_ERROR(kErrArgument);
  }
  libutils::VornString<> name;
  // The copy is made before the scratch row is allocated, so failing here leaves nothing to free.
  // Null or zero-length text leaves the name empty, and the files are then given a null name.
  if (text != nullptr && text_length != 0 && !name.Assign(text, text_length)) QELD_RETURN_ERROR(kErrNoMemory);
  memory::MemoryManager* memory = memory::MemoryManager::GetInstance();
  uint64_t* distances =
      static_cast<uint64_t*>(memory->Alloc((static_cast<size_t>(*capacity) + 1) * sizeof(uint64_t)));
  if (distances == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  uint32_t shared = 0;
  ErrorType error_ck = kErrNone;
  for (products::File* file : poiFiles_) {
    pois::File* pois = static_cast<pois::File*>(file);
    MapFile* map = nullptr;
    // POI files whose road map is not loaded are skipped without an error, because the search
    // needs the map. Loading that map later brings their records into the results.
    if (GetMapFileFromPoiFileDependency(pois, &map) != kErrNone) continue;
    error_ck = pois->FindPoiCandidates(map, point, *radius, mask, records, *capacity, &shared,
                                       name.IsEmpty() ? nullptr : name.GetText(), 0, distances);
    if (error_ck != kErrNone) break;
  }
  // The row is freed and the count written on both outcomes, so after an error *count tells how
  // far the search had got.
  memory->Free(distances);
  *count = shared;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetLandmarkSet(const math::CullingInterface2D<int>& box,
                                                 landmarks::File::LeafList* leaves) {
  Guard hold(*this);
  const ErrorType error_ck = QueryFiles<landmarks::File>(&landmarkFiles_, box, leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetSpeedCameraSet(const math::CullingInterface2D<int>& box,
                                                    speedcameras::File::LeafList* leaves) {
  Guard hold(*this);
  const ErrorType error_ck = QueryFiles<speedcameras::File>(&speedCameraFiles_, box, leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Builds one object with the capacities of this moment and hands it to the caller, who owns it.
// Files loaded later may raise the capacities, but an object built earlier was constructed with
// the old ones. On failure *out is null. The operation name is passed in because one template
// serves all the AllocateGlobal methods and the error record should name the one that was called.
template <class LockPolicy>
template <class T, class... Capacities>
ErrorType MapManager<LockPolicy>::AllocateGlobal(const char* operation, T** out, Capacities... capacities) {
  *out = new T();
  if (*out == nullptr) {
    QELD_ERROR_LINE_AT_IN(kErrNoMemory, __LINE__, operation);
    return kErrNoMemory;
  }
  const ErrorType my_only_rv = (*out)->Construct(capacities...);
  if (my_only_rv != kErrNone) {
    delete *out;
    *out = nullptr;
    QELD_ERROR_LINE_AT_IN(my_only_rv, __LINE__, operation);
    return my_only_rv;
  }
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::AllocateGlobalEdge(geometry::edges::Edge** out) {
  Guard hold(*this);
  return AllocateGlobal("AllocateGlobalEdge", out, edgePointCapacity_);
}

// Sized by the path maximum of the road maps, which is separate from the edge and line maxima.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::AllocateGlobalPath(libqeld::geometry::Path<int32_t>** out) {
  Guard hold(*this);
  return AllocateGlobal("AllocateGlobalPath", out, pathPointCapacity_);
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::AllocateGlobalLine(geometry::lines::Line** out) {
  Guard hold(*this);
  return AllocateGlobal("AllocateGlobalLine", out, linePointCapacity_);
}

// Only overview headers raise this capacity, so it is still 0 if neither a world map nor a store
// map has been loaded.
template <class LockPolicy>
ErrorType MapManager<LockPolicy>::AllocateGlobalCountryPolygon(world::Polygon** out) {
  Guard hold(*this);
  return AllocateGlobal("AllocateGlobalCountryPolygon", out, countryPolygonPointCapacity_);
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::AllocateGlobalPolygon(polygons::Polygon** out) {
  Guard hold(*this);
  // Parts come first, then points. Both are uint32_t, so swapping them would still compile.
  return AllocateGlobal("AllocateGlobalPolygon", out, polygonPartCapacity_, polygonPointCapacity_);
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::AllocateGlobalBuilding(buildings::Building** out) {
  Guard hold(*this);
  // The first value is the doubled outline maximum and the second the triangle maximum.
  return AllocateGlobal("AllocateGlobalBuilding", out, buildingPointCapacity_, buildingCapacityB_);
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::AllocateGlobalLandmark(landmarks::Landmark** out) {
  Guard hold(*this);
  // The order is vertices, indices, texture bytes, as gathered from the landmark headers.
  return AllocateGlobal("AllocateGlobalLandmark", out, landmarkCapacity1_, landmarkCapacity2_, landmarkCapacity3_);
}

// The method bodies are in this source file, so other sources can link only against the lock
// policies instantiated here. A new policy needs its own line.
template class MapManager<threading::NoLock>;
template class MapManager<threading::MutexLock>;

}  // namespace map
}  // namespace libqeld

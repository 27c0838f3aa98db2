#include "libqeld/map/map_manager.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/map_file.h"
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
  switch (file->GetProductType()) {
    case products::kProductTypeMap:
      return dynamic_cast<MapFile*>(file) != nullptr;
    case products::kProductTypePoi:
      return dynamic_cast<pois::File*>(file) != nullptr;
    case products::kProductTypeSpeedCamera:
      return dynamic_cast<speedcameras::File*>(file) != nullptr;
    case products::kProductTypeAddressPoint:
      return dynamic_cast<apt::File*>(file) != nullptr;
    default:
      return true;
  }
}

void Raise(uint32_t* capacity, uint32_t value) {
  if (value > *capacity) *capacity = value;
}

}  // namespace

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
  if (mapIds_.IsConstructed()) mapIds_.MakeEmpty();
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::Construct() {
  ErrorType error_ck = threading::Lockable<LockPolicy>::Construct();
  if (error_ck == kErrNone) error_ck = mapFiles_.Construct();
  if (error_ck == kErrNone) error_ck = mapIds_.Construct();
  for (FileList* list : {&buildingFiles_, &poiFiles_, &landmarkFiles_, &trafficFiles_, &speedCameraFiles_,
                         &addressPointFiles_}) {
    if (error_ck == kErrNone) error_ck = list->Construct();
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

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

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::Load(products::File* file) {
  Guard hold(*this);
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  const int32_t type = file->GetProductType();
  if (!HasClassOfType(file)) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  ErrorType error_ck = kErrNone;
  if (products::File** slot = SlotOf(type)) {
    if (*slot != nullptr) {
      QELD_ERROR_LINE(kErrAlreadyExists);
      return kErrAlreadyExists;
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
    error_ck = list->PushBack(file);
  } else {
    error_ck = kErrNotSupported;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  UpdateCapacitiesLocked();
  file->AddRef();
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::Unload(products::File* file) {
  Guard hold(*this);
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  const int32_t type = file->GetProductType();
  ErrorType error_ck = kErrNone;
  if (products::File** slot = SlotOf(type)) {
    if (*slot != file) {
      error_ck = kErrNotFound;
    } else {
      *slot = nullptr;
    }
  } else if (type == products::kProductTypeMap) {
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
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  UpdateCapacitiesLocked();
  file->Release();
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindMap(uint16_t map_id, MapFile** out) {
  Guard hold(*this);
  if (!IsValidMapId(map_id)) {
    QELD_ERROR_LINE(kErrInvalidMapId);
    return kErrInvalidMapId;
  }
  auto* node = mapIds_.Find(map_id);
  if (node == nullptr) {
    QELD_ERROR_LINE(kErrMapNotFound);
    return kErrMapNotFound;
  }
  *out = node->value;
  (*out)->AddRef();
  return kErrNone;
}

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

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindPoiFile(uint16_t product_id, pois::File** out) {
  Guard hold(*this);
  if (!IsValidMapId(product_id)) {
    QELD_ERROR_LINE(kErrInvalidMapId);
    return kErrInvalidMapId;
  }
  products::File* file = nullptr;
  const ErrorType error_ck = FindByProductId(&poiFiles_, product_id, &file);
  if (error_ck == kErrNone) *out = static_cast<pois::File*>(file);
  return error_ck;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindSpeedCameraFile(uint16_t product_id, speedcameras::File** out) {
  Guard hold(*this);
  if (!IsValidMapId(product_id)) {
    QELD_ERROR_LINE(kErrInvalidMapId);
    return kErrInvalidMapId;
  }
  products::File* file = nullptr;
  const ErrorType error_ck = FindByProductId(&speedCameraFiles_, product_id, &file);
  if (error_ck == kErrNone) *out = static_cast<speedcameras::File*>(file);
  return error_ck;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::GetMapFileFromPoiFileDependency(const pois::File* file, MapFile** out) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  for (MapFile* map : mapFiles_) {
    if (map->GetName().Compare(file->GetDependencyName()) != 0) continue;
    *out = map;
    return kErrNone;
  }
  *out = nullptr;
  return kErrNotFound;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindAPTForMapFile(const MapFile* map, apt::File** out) {
  Guard hold(*this);
  *out = nullptr;
  if (map == nullptr || !IsValidMapId(map->GetProductId())) {
    QELD_ERROR_LINE(kErrInvalidMapId);
    return kErrInvalidMapId;
  }
  for (products::File* file : addressPointFiles_) {
    apt::File* points = static_cast<apt::File*>(file);
    if (points->GetDependencyName().Compare(map->GetName()) != 0) continue;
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
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // One scratch row of squared distances for the whole query, so the
  // nearest over every covering map win.
  memory::MemoryManager* memory = memory::MemoryManager::GetInstance();
  uint64_t* distances =
      static_cast<uint64_t*>(memory->Alloc((static_cast<size_t>(*capacity) + 1) * sizeof(uint64_t)));
  if (distances == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  uint32_t shared = 0;
  ErrorType error_ck = kErrNone;
  for (MapFile* map : mapFiles_) {
    if (!map->Contains(point.x, point.y)) continue;
    error_ck = map->FindSettlementCandidates(point, radius, class_mask, found, capacity, &shared, name, distances);
    if (error_ck != kErrNone) break;
  }
  memory->Free(distances);
  *count = shared;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class LockPolicy>
template <class Search>
ErrorType MapManager<LockPolicy>::ForCoveringMaps(const units::Point2D& point, const void* candidates,
                                                  uint32_t* count, Search search) {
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

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                                     const uint16_t* level_mask, SnapCandidate* candidates,
                                                     const uint32_t* capacity, uint32_t* count) {
  Guard hold(*this);
  ErrorType error_ck = ForCoveringMaps(point, candidates, count, [&](MapFile* map, uint32_t* shared) {
    return map->FindSnapCandidates(point, radius, level_mask, candidates, capacity, shared);
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindSnapCandidatesWithoutNames(const units::Point2D& point, const uint32_t* radius,
                                                                 const uint16_t* level_mask,
                                                                 SnapCandidate* candidates, const uint32_t* capacity,
                                                                 uint32_t* count) {
  Guard hold(*this);
  ErrorType error_ck = ForCoveringMaps(point, candidates, count, [&](MapFile* map, uint32_t* shared) {
    return map->FindSnapCandidatesWithoutNames(point, radius, level_mask, candidates, capacity, shared);
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindBorderSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                                           BorderNodeCandidate* candidates,
                                                           const uint32_t* capacity, uint32_t* count) {
  Guard hold(*this);
  ErrorType error_ck = ForCoveringMaps(point, candidates, count, [&](MapFile* map, uint32_t* shared) {
    return map->FindBorderSnapCandidates(point, radius, candidates, capacity, shared);
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::FindNameSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                                         const uint16_t* level_mask, SnapCandidate* candidates,
                                                         const uint32_t* capacity, uint32_t* count,
                                                         const libutils::VornString<>& name) {
  Guard hold(*this);
  ErrorType error_ck = ForCoveringMaps(point, candidates, count, [&](MapFile* map, uint32_t* shared) {
    return map->FindNameSnapCandidates(point, radius, level_mask, candidates, capacity, shared, name);
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class LockPolicy>
ErrorType MapManager<LockPolicy>::UpdateGlobalCapacities() {
  Guard hold(*this);
  UpdateCapacitiesLocked();
  return kErrNone;
}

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
  Raise(&combinedPointCapacity_, edgePointCapacity_);
  Raise(&combinedPointCapacity_, linePointCapacity_);
  Raise(&combinedPointCapacity_, polygonPointCapacity_);
}

template class MapManager<threading::NoLock>;
template class MapManager<threading::MutexLock>;

}  // namespace map
}  // namespace libqeld

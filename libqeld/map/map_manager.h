// MapManager: the registry of the map products one engine component reads,
// filed by product type, and the place where that component asks for them:
// the road map of a map id, the point-of-interest, speed-camera and
// address-point files that belong together, and the searches that run over
// every road map whose box holds a position.
//
// The product registry feeds it as a products::ListenerInterface: Load files
// a product, Unload takes it out. The manager holds one reference on every
// product it files (from Load to Unload or its destruction) and never opens
// or closes a product itself. Map ids (a road map's product id) are valid
// from 1 to 1022.
//
// It also keeps the capacities that size the components' reusable decode
// objects: each is the largest value any filed product asked for and is
// never lowered, not even when the product goes.
//
// Threads: MapManager<threading::NoLock> takes no lock; its owner confines it
// to one thread. MapManager<threading::MutexLock> holds its one mutex for the
// whole of every public operation; only the plain accessors and
// GetMapFileFromPoiFileDependency take none. Product references are not
// atomic: a caller of the MutexLock form that got a reference from a lookup
// gives it back (Release) while holding the manager's lock (Lock / Unlock).
#ifndef LIBQELD_MAP_MAP_MANAGER_H_
#define LIBQELD_MAP_MAP_MANAGER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/map/settlements/file.h"
#include "libqeld/map/units.h"
#include "libqeld/products/file.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

class MapFile;
class SnapCandidate;
struct BorderNodeCandidate;
class WorldMapFile;
class StoreMapFile;
namespace apt {
class File;
}  // namespace apt
namespace pois {
class File;
}  // namespace pois
namespace speedcameras {
class File;
}  // namespace speedcameras

template <class LockPolicy>
class MapManager : public threading::Lockable<LockPolicy>, public products::ListenerInterface {
 public:
  using FileList = container::List<products::File*>;
  using MapFileList = container::List<MapFile*>;

  // Map ids below this bound (and above 0) are valid.
  static constexpr uint16_t kMapIdLimit = 1023;

  MapManager();
  // Releases every filed product, then the lists.
  ~MapManager() override;
  MapManager(const MapManager&) = delete;
  MapManager& operator=(const MapManager&) = delete;

  // The mutex (MutexLock), the road-map list, the map-id map and the other
  // lists; the first failure is returned.
  ErrorType Construct() override;

  // Files a product by its type: world map, store map, POI resources,
  // textures, road-shield library and 3D models in their single slot
  // (kErrAlreadyExists when taken); road maps in their list and the map-id
  // map; buildings, POIs, landmarks, traffic, speed cameras and address
  // points in their lists; any other type kErrNotSupported. A file whose
  // class is not its type's class is refused as kErrNotSupported too.
  ErrorType Load(products::File* file) override;
  // Takes out what Load filed (kErrNotFound when it is not there) and
  // releases it.
  ErrorType Unload(products::File* file) override;

  // The road map with the map id, with a reference for the caller.
  // kErrInvalidMapId for 0 and ids from kMapIdLimit; kErrMapNotFound.
  ErrorType FindMap(uint16_t map_id, MapFile** out);
  // The first file of that kind with the product id, with a reference;
  // kErrInvalidMapId, kErrNotFound (no error line).
  ErrorType FindPoiFile(uint16_t product_id, pois::File** out);
  ErrorType FindSpeedCameraFile(uint16_t product_id, speedcameras::File** out);
  // The first road map whose archive name is the file's dependency name; no
  // reference, no lock. kErrArgument for no file, kErrNotFound (out null).
  ErrorType GetMapFileFromPoiFileDependency(const pois::File* file, MapFile** out);
  // The first address-point file that depends on the map and carries its
  // search timestamp; no reference. kErrInvalidMapId, kErrNotFound.
  ErrorType FindAPTForMapFile(const MapFile* map, apt::File** out);

  // The nearest settlements over every road map whose box holds the point
  // (MapFile::FindSettlementCandidates, one shared array and count).
  // kErrArgument for no array; the first map's failure ends the walk.
  ErrorType FindSettlementCandidates(const units::Point2D& point, const uint32_t* radius, uint16_t class_mask,
                                     settlements::Settlement* found, const uint32_t* capacity, uint32_t* count,
                                     const libutils::VornString<>* name);

  // The snap searches over every road map whose box holds the point, into
  // one array (MapFile's searches of the same names; the count starts at
  // 0). kErrArgument for no array; the first map's failure ends the walk.
  ErrorType FindSnapCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                               SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count);
  ErrorType FindSnapCandidatesWithoutNames(const units::Point2D& point, const uint32_t* radius,
                                           const uint16_t* level_mask, SnapCandidate* candidates,
                                           const uint32_t* capacity, uint32_t* count);
  ErrorType FindBorderSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                     BorderNodeCandidate* candidates, const uint32_t* capacity, uint32_t* count);
  ErrorType FindNameSnapCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                                   SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count,
                                   const libutils::VornString<>& name);

  // Raises every capacity to the largest value of the filed products.
  ErrorType UpdateGlobalCapacities();

  // Plain accessors (no lock).
  products::File* GetWorldMap() const { return worldMap_; }
  products::File* GetStoreMap() const { return storeMap_; }
  products::File* GetPoiResources() const { return poiResources_; }
  products::File* GetTextureResources() const { return textureResources_; }
  products::File* GetShieldLib() const { return shieldLib_; }
  products::File* GetModels() const { return models_; }
  const MapFileList& GetMapFiles() const { return mapFiles_; }

  // Capacities of the global decode objects.
  uint32_t GetEdgePointCapacity() const { return edgePointCapacity_; }
  uint32_t GetGeometryCapacityA() const { return geometryCapacityA_; }
  uint32_t GetPathPointCapacity() const { return pathPointCapacity_; }
  uint32_t GetPolygonPartCapacity() const { return polygonPartCapacity_; }
  uint32_t GetLinePointCapacity() const { return linePointCapacity_; }
  uint32_t GetPolygonPointCapacity() const { return polygonPointCapacity_; }
  uint32_t GetCombinedPointCapacity() const { return combinedPointCapacity_; }
  uint32_t GetGeometryCapacityB() const { return geometryCapacityB_; }

 private:
  using Guard = typename threading::Lockable<LockPolicy>::Guard;
  using MapIdMap = container::Map<uint16_t, MapFile*>;

  // The single slot or the list of a product type; both null for a type the
  // manager does not file.
  products::File** SlotOf(int32_t type);
  FileList* ListOf(int32_t type);
  // UpdateGlobalCapacities with the lock already held.
  void UpdateCapacitiesLocked();
  static bool IsValidMapId(uint16_t id) { return id != 0 && id < kMapIdLimit; }
  // The first file of `list` with the product id, referenced; kErrNotFound.
  // Runs `search` (map, shared count) over the maps that hold the point.
  template <class Search>
  ErrorType ForCoveringMaps(const units::Point2D& point, const void* candidates, uint32_t* count, Search search);
  static ErrorType FindByProductId(FileList* list, uint16_t product_id, products::File** out);

  products::File* poiResources_;
  products::File* textureResources_;
  products::File* shieldLib_;
  products::File* worldMap_;
  products::File* storeMap_;
  products::File* models_;

  MapFileList mapFiles_;
  FileList buildingFiles_;
  FileList poiFiles_;
  FileList landmarkFiles_;
  FileList trafficFiles_;
  FileList speedCameraFiles_;
  FileList addressPointFiles_;

  uint32_t buildingCapacityC_;
  uint32_t buildingPointCapacity_;
  uint32_t buildingCapacityB_;
  uint32_t edgePointCapacity_;
  uint32_t geometryCapacityA_;
  uint32_t pathPointCapacity_;
  uint32_t polygonPartCapacity_;
  uint32_t linePointCapacity_;
  uint32_t polygonPointCapacity_;
  uint32_t combinedPointCapacity_;
  uint32_t countryPolygonPointCapacity_;
  uint32_t geometryCapacityB_;
  uint32_t landmarkCapacity1_;
  uint32_t landmarkCapacity2_;
  uint32_t landmarkCapacity3_;

  MapIdMap mapIds_;
};

extern template class MapManager<threading::NoLock>;
extern template class MapManager<threading::MutexLock>;

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_MAP_MANAGER_H_

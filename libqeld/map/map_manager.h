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
// It also answers which index leaves of the filed products meet a box, kind
// by kind (each query empties the caller's container first, then every file
// of the kind adds its leaves; the first failing file ends the query), and
// keeps the capacities that size the components' reusable "global" decode
// objects (edge, path, line, country polygon, area polygon, building,
// landmark): each is the largest value any filed product asked for and is
// never lowered, not even when the product goes, so an object allocated
// once every product is filed fits every element.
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
#include "libqeld/geometry/path.h"
#include "libqeld/map/buildings/file.h"
#include "libqeld/map/landmarks/file.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/settlements/file.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/store_map_file.h"
#include "libqeld/map/world_map_layer.h"
#include "libqeld/map/units.h"
#include "libqeld/products/file.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

class SnapCandidate;
struct BorderNodeCandidate;
class WorldMapFile;
namespace apt {
class File;
}  // namespace apt
namespace pois {
class File;
}  // namespace pois
namespace geometry {
namespace edges {
class Edge;
}  // namespace edges
namespace lines {
class Line;
}  // namespace lines
}  // namespace geometry
namespace polygons {
class Polygon;
}  // namespace polygons
namespace world {
class Polygon;
}  // namespace world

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
  // (MapFile::FindSettlementCandidates, one shared array and count); maps
  // without settlements are passed over. kErrArgument for no array or a
  // capacity of 0; the first map's failure ends the walk.
  ErrorType FindSettlementCandidates(const units::Point2D& point, const uint32_t* radius, uint16_t class_mask,
                                     settlements::Settlement* found, const uint32_t* capacity, uint32_t* count,
                                     const libutils::VornString<>* name);

  // The nearest POIs over every POI file whose road map is loaded
  // (pois::File::FindPoiCandidates, one shared array, count and scratch
  // row of squared distances; the count starts at 0). The text, when not
  // empty, is the exact name wanted; no category. kErrArgument for no
  // array or a capacity of 0; the first file's failure ends the walk.
  ErrorType FindPoiCandidates(const units::Point2D& point, const uint32_t* radius, uint16_t mask,
                              pois::PoiRecord* records, const uint32_t* capacity, uint32_t* count, const char* text,
                              uint32_t text_length);

  // The snap searches over every road map whose box holds the point, into
  // one array (MapFile's searches of the same names; the count starts at
  // 0). kErrArgument for no array; the first map's failure ends the walk.
  ErrorType FindSnapCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                               SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count);
  ErrorType FindSnapCandidatesWithoutNames(const units::Point2D& point, const uint32_t* radius,
                                           const uint16_t* level_mask, SnapCandidate* candidates,
                                           const uint32_t* capacity, uint32_t* count,
                                           geometry::edges::Traffic traffic = geometry::edges::Traffic::kAny);
  ErrorType FindBorderSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                     BorderNodeCandidate* candidates, const uint32_t* capacity, uint32_t* count);
  ErrorType FindNameSnapCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                                   SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count,
                                   const libutils::VornString<>& name);

  // Leaf sets. The road-map GetLeafSet empties only the set's leaf list.
  ErrorType GetLeafSet(const int32_t* layer_kind, const math::CullingInterface2D<int>& box, const uint16_t* mask,
                       LeafSet* leaf_set);
  // The world map's grid leaves of layer 0 or 1 (the filed one, or the one
  // given); kErrNotInitialized without a world map.
  ErrorType GetLeafSet(int32_t layer, const math::CullingInterface2D<int>& box, WorldMapLayer::LeafList* leaves);
  ErrorType GetLeafSet(WorldMapFile* world_map, int32_t layer, const math::CullingInterface2D<int>& box,
                       WorldMapLayer::LeafList* leaves);
  // The store map's grid leaves; kErrNotInitialized without a store map.
  ErrorType GetLeafSet(const math::CullingInterface2D<int>& box, StoreMapFile::LeafList* leaves);
  ErrorType GetLeafSet(StoreMapFile* store_map, const math::CullingInterface2D<int>& box,
                       StoreMapFile::LeafList* leaves);
  // Maps without settlements add nothing.
  ErrorType GetSettlementSet(const math::CullingInterface2D<int>& box, MapFile::SettlementLeafList* leaves,
                             uint16_t class_mask);
  ErrorType GetPolygonSet(const int32_t* layer_kind, const math::CullingInterface2D<int>& box,
                          MapFile::PolygonLeafList* leaves, MapFile::PolygonLeafList* covers, const uint64_t* mask);
  ErrorType GetBuildingSet(const math::CullingInterface2D<int>& box, buildings::File::LeafList* leaves);
  ErrorType GetLandmarkSet(const math::CullingInterface2D<int>& box, landmarks::File::LeafList* leaves);
  // The POI leaves meeting the box whose group mask shares a bit with
  // `*mask`, over the POI files in load order.
  ErrorType GetPoiSet(const math::CullingInterface2D<int>& box, pois::File::LeafList* leaves, const uint16_t* mask);
  ErrorType GetSpeedCameraSet(const math::CullingInterface2D<int>& box, speedcameras::File::LeafList* leaves);

  // Global decode objects, owned by the caller, sized by the capacities
  // now: kErrNoMemory, or the object's Construct code (object destroyed);
  // `out` null on failure.
  ErrorType AllocateGlobalEdge(geometry::edges::Edge** out);
  ErrorType AllocateGlobalPath(libqeld::geometry::Path<int32_t>** out);
  ErrorType AllocateGlobalLine(geometry::lines::Line** out);
  ErrorType AllocateGlobalCountryPolygon(world::Polygon** out);
  ErrorType AllocateGlobalPolygon(polygons::Polygon** out);
  ErrorType AllocateGlobalBuilding(buildings::Building** out);
  ErrorType AllocateGlobalLandmark(landmarks::Landmark** out);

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
  const FileList& GetBuildingFiles() const { return buildingFiles_; }
  const FileList& GetLandmarkFiles() const { return landmarkFiles_; }

  // Capacities of the global decode objects.
  uint32_t GetBuildingCapacityC() const { return buildingCapacityC_; }
  uint32_t GetBuildingPointCapacity() const { return buildingPointCapacity_; }
  uint32_t GetBuildingCapacityB() const { return buildingCapacityB_; }
  uint32_t GetEdgePointCapacity() const { return edgePointCapacity_; }
  uint32_t GetGeometryCapacityA() const { return geometryCapacityA_; }
  uint32_t GetPathPointCapacity() const { return pathPointCapacity_; }
  uint32_t GetPolygonPartCapacity() const { return polygonPartCapacity_; }
  uint32_t GetLinePointCapacity() const { return linePointCapacity_; }
  uint32_t GetPolygonPointCapacity() const { return polygonPointCapacity_; }
  uint32_t GetCombinedPointCapacity() const { return combinedPointCapacity_; }
  uint32_t GetGeometryCapacityB() const { return geometryCapacityB_; }
  uint32_t GetCountryPolygonPointCapacity() const { return countryPolygonPointCapacity_; }
  uint32_t GetLandmarkCapacity1() const { return landmarkCapacity1_; }
  uint32_t GetLandmarkCapacity2() const { return landmarkCapacity2_; }
  uint32_t GetLandmarkCapacity3() const { return landmarkCapacity3_; }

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
  // Runs `query` (map) over the road maps in load order; the first
  // failure's code.
  template <class Query>
  ErrorType ForEachMap(Query query);
  // Empties `leaves`, then every file of `files` (of class T) adds its
  // leaves of `box`; the first failure's code.
  template <class T, class List>
  static ErrorType QueryFiles(FileList* files, const math::CullingInterface2D<int>& box, List* leaves);
  // Empties `leaves`; kErrNotInitialized without `file`, else `query`.
  template <class File, class List, class Query>
  static ErrorType QueryOverview(File* file, List* leaves, Query query);
  // A new T in `out`, constructed with `capacities`; `operation` names the
  // allocation in the error line.
  template <class T, class... Capacities>
  static ErrorType AllocateGlobal(const char* operation, T** out, Capacities... capacities);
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

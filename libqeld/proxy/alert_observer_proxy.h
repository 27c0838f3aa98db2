// AlertObserverProxy: the speed-camera search behind the API alert
// observer. It keeps a map manager of its own, fed with every product file
// by the observer's products listener, and on request finds, among the
// speed cameras within the search radius of the vehicle, the nearest one
// that lies in front of it and faces its direction of travel. It keeps the
// values of the current alert and a mask of those the last search changed.
//
// Owned by its alert observer. GL thread: Load, Unload, UpdateAlertMask and
// the map manager. The radius and the cone are written from the message
// thread (atomics) and read by the search.
//
// The search keeps the cameras of every leaf it decoded without error (up
// to kMaxCachedCameras, then it starts again), with their box, so that a
// later search reads them from memory and passes over a leaf whose cameras
// all lie beyond the radius (or, untraced, beyond the best camera found so
// far). A leaf whose decoding failed is decoded again
// by every search, so it fails as it did. Loading or unloading a file
// empties the cache.
#ifndef LIBQELD_PROXY_ALERT_OBSERVER_PROXY_H_
#define LIBQELD_PROXY_ALERT_OBSERVER_PROXY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "libqeld/map/map_manager.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/speedcameras/iterator.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/proxy/abstract_proxy.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace proxy {

class AlertObserverProxy : public AbstractProxy, public products::ListenerInterface {
 public:
  // alertMask bits.
  static constexpr uint16_t kInstruction = 0x1;
  static constexpr uint16_t kSpeedLimit = 0x2;
  static constexpr uint16_t kDistance = 0x4;
  static constexpr uint16_t kCameraType = 0x8;
  // Map units to metres: 40075016 / 2^25.
  static constexpr float kUnitsToMeters = 1.1943328f;
  // Cameras the leaf cache holds at most (28 bytes each, 3.5 MB in all).
  static constexpr size_t kMaxCachedCameras = size_t{1} << 17;

  AlertObserverProxy();
  ~AlertObserverProxy() override;

  ErrorType Construct(api::AbstractManagedObject* owner) override;

  // GL thread. Each gives back the one reference the caller took on the
  // file, whatever the outcome.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The search at `position` (map units) with `heading` (degrees
  // counter-clockwise from east). kErrNone or the map data's error (the
  // alert values kept, the mask 0).
  ErrorType UpdateAlertMask(const double position[3], float heading);

  // The direction of `angle` degrees as a latitude-scaled vector at `y`.
  static void AngleToDirection(uint16_t angle, int32_t y, int32_t out[2]);
  // The unscaled part of it: cosine and sine times 4096, truncated.
  static void AngleToUnitDirection(uint16_t angle, int32_t out[2]);
  // The type text of a camera kind (empty above 8) and its instruction.
  static const char* CameraTypeText(uint32_t kind);
  static const char* InstructionText(uint32_t kind);

  void SetSearchRadius(uint32_t metres) { search_radius_.store(metres); }
  void SetConeAngle(uint32_t cone) { cone_angle_.store(cone); }

  float GetAlertDistance() const { return alert_distance_; }
  float GetAlertSpeedLimit() const { return alert_speed_limit_; }
  const libutils::VornString<>& GetAlertCameraType() const { return alert_camera_type_; }
  const libutils::VornString<>& GetAlertInstruction() const { return alert_instruction_; }
  uint16_t GetAlertMask() const { return alert_mask_; }

 private:
  // A camera as the search reads it: its position, the latitude scale
  // factor at its position and, for a directional camera, its heading's
  // unit direction (AngleToUnitDirection).
  struct CachedCamera {
    int32_t x;
    int32_t y;
    int32_t scale;
    int32_t direction[2];
    uint16_t speed;
    uint16_t heading;
    uint8_t kind;
  };
  // The cameras of one leaf in stored order, with the box of their
  // positions (which may lie outside the leaf's own box) and the range of
  // their scale factors; box and range are meaningless when empty.
  struct CachedLeaf {
    std::vector<CachedCamera> cameras;
    math::Aabb2D<int> box;
    int32_t min_scale = 0;
    int32_t max_scale = 0;
  };
  // A leaf is named by its file's reader and its data offset.
  struct LeafKey {
    const void* reader;
    uint32_t offset;
    bool operator==(const LeafKey& other) const { return reader == other.reader && offset == other.offset; }
  };
  struct LeafKeyHash {
    size_t operator()(const LeafKey& key) const {
      return std::hash<const void*>()(key.reader) * 31u + key.offset;
    }
  };
  struct Query {
    int32_t px;
    int32_t py;
    int32_t vehicle_scale;  // the latitude scale factor at the vehicle
    uint64_t r2;
    int32_t heading;
    int32_t tolerance;
    int64_t cone_limit;
    int32_t all_directions[2];  // the vehicle's own direction, for circular cameras
    // Whether the search's trace channel is on. Off, a camera that cannot
    // beat the best so far (d2 not below it) is passed over untested, as
    // is a leaf all of whose cameras are such; on, each is tested and
    // traced as it comes.
    bool tracing;
  };

  // The cameras of one leaf into the best so far.
  ErrorType SearchLeaf(const map::speedcameras::QuadtreeNode& leaf, const Query& query, uint64_t* best,
                       uint32_t* best_kind, uint16_t* best_value);
  // The leaf's cameras from the cache, decoded into it first when absent.
  ErrorType GetLeafCameras(map::speedcameras::File* file, const map::speedcameras::QuadtreeNode& leaf,
                           const CachedLeaf** out);
  // Whether no camera of `leaf` can pass the distance test or, when not
  // tracing, beat `best`.
  static bool OutOfReach(const CachedLeaf& leaf, const Query& query, uint64_t best);

  map::MapManager<threading::NoLock> maps_;
  std::vector<map::speedcameras::File*> camera_files_;  // held by maps_
  std::atomic<uint32_t> search_radius_{0};
  std::atomic<uint32_t> cone_angle_{0};
  float alert_distance_ = -1.0f;
  float alert_speed_limit_ = -1.0f;
  libutils::VornString<> alert_camera_type_;
  libutils::VornString<> alert_instruction_;
  uint16_t alert_mask_ = 0;
  std::unordered_map<LeafKey, CachedLeaf, LeafKeyHash> leaf_cache_;
  size_t cached_cameras_ = 0;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_ALERT_OBSERVER_PROXY_H_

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
#ifndef LIBQELD_PROXY_ALERT_OBSERVER_PROXY_H_
#define LIBQELD_PROXY_ALERT_OBSERVER_PROXY_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "libqeld/map/map_manager.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/speedcameras/iterator.h"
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
  // The cameras of one leaf into the best so far.
  ErrorType SearchLeaf(const map::speedcameras::QuadtreeNode& leaf, int32_t px, int32_t py, uint64_t r2,
                       float heading, uint32_t tolerance, int64_t cone_limit, uint64_t* best, uint32_t* best_kind,
                       uint16_t* best_value);

  map::MapManager<threading::NoLock> maps_;
  std::vector<map::speedcameras::File*> camera_files_;  // held by maps_
  std::atomic<uint32_t> search_radius_{0};
  std::atomic<uint32_t> cone_angle_{0};
  float alert_distance_ = -1.0f;
  float alert_speed_limit_ = -1.0f;
  libutils::VornString<> alert_camera_type_;
  libutils::VornString<> alert_instruction_;
  uint16_t alert_mask_ = 0;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_ALERT_OBSERVER_PROXY_H_

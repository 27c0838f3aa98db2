#include "libqeld/proxy/alert_observer_proxy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/units.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace proxy {

namespace {

constexpr const char* kTraceChannel = "alert_observer_proxy";
constexpr uint64_t kNone = ~uint64_t{0};

struct CameraKind {
  const char* type;
  const char* instruction;
};

constexpr CameraKind kKinds[] = {
    {"", "ApproachingFixedRadar"},
    {"kSpeedCameraFixed", "ApproachingFixedRadar"},
    {"kSpeedCameraRedLight", "ApproachingFixedRadar"},
    {"kSpeedCameraRestrictedAreas", "ApproachingFixedRadar"},
    {"kSpeedCameraMobileHotspot", "ApproachingSpeedZone"},
    {"KSpeedCameraAverageSpeed", "ApproachingSpeedZone"},
    {"kSpeedCameraAccidentBlackSpot", "ApproachingSpeedZone"},
    {"kSpeedCameraRailwayCrossing", "ApproachingFixedRadar"},
    {"kSpeedCameraSpeedEnforcementZone", "ApproachingSpeedZone"},
};

// (s x v) >> 10 in 64 bits, cut to 32.
int32_t Scaled(int32_t s, int64_t v) { return static_cast<int32_t>((static_cast<int64_t>(s) * v) >> 10); }

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

}  // namespace

AlertObserverProxy::AlertObserverProxy() = default;

AlertObserverProxy::~AlertObserverProxy() = default;

ErrorType AlertObserverProxy::Construct(api::AbstractManagedObject* owner) {
  ErrorType error_ck = AbstractProxy::Construct(owner);
  if (error_ck == kErrNone) error_ck = maps_.Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AlertObserverProxy::Load(products::File* file) {
  ErrorType error_ck = maps_.Load(file);
  if (error_ck == kErrNone) {
    auto* cameras = dynamic_cast<map::speedcameras::File*>(file);
    if (cameras != nullptr) camera_files_.push_back(cameras);
  } else {
    QELD_ERROR_LINE(error_ck);
  }
  file->Release();
  return error_ck;
}

ErrorType AlertObserverProxy::Unload(products::File* file) {
  auto* cameras = dynamic_cast<map::speedcameras::File*>(file);
  camera_files_.erase(std::remove(camera_files_.begin(), camera_files_.end(), cameras), camera_files_.end());
  const ErrorType error_ck = maps_.Unload(file);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  file->Release();
  return error_ck;
}

const char* AlertObserverProxy::CameraTypeText(uint32_t kind) {
  // Kinds past the table have no type of their own.
  return kind < sizeof kKinds / sizeof kKinds[0] ? kKinds[kind].type : "";
}

const char* AlertObserverProxy::InstructionText(uint32_t kind) {
  return kind < sizeof kKinds / sizeof kKinds[0] ? kKinds[kind].instruction : "ApproachingFixedRadar";
}

void AlertObserverProxy::AngleToDirection(uint16_t angle, int32_t y, int32_t out[2]) {
  const float a = static_cast<float>(angle) * 0.017453292f;
  const int32_t x = static_cast<int32_t>(std::cos(a) * 4096.0f);
  const int32_t yy = static_cast<int32_t>(std::sin(a) * 4096.0f);
  const int32_t s = map::units::GetLatitudeScaleFactor(y);
  out[0] = Scaled(s, x);
  out[1] = Scaled(s, yy);
}

ErrorType AlertObserverProxy::UpdateAlertMask(const double position[3], float heading) {
  const int32_t px = static_cast<int32_t>(position[0]);
  const int32_t py = static_cast<int32_t>(position[1]);
  const uint32_t radius_m = search_radius_.load();
  const uint32_t r = map::units::MetersToUnitsAtLatitude(&radius_m, &py);
  // 64 bits: a large radius squared does not wrap.
  const uint64_t r2 = static_cast<uint64_t>(r) * r;
  alert_mask_ = 0;
  const uint32_t cone = cone_angle_.load();
  const uint32_t tolerance = std::max<uint32_t>(cone, 30);
  const int64_t cone_limit = static_cast<int64_t>(static_cast<float>(cone) / 100.0f * 4096.0f);
  const math::Aabb2D<int> box(Clamp32(int64_t{px} - r), Clamp32(int64_t{py} - r), Clamp32(int64_t{px} + r),
                              Clamp32(int64_t{py} + r));
  map::speedcameras::File::LeafList leaves;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = maps_.GetSpeedCameraSet(box, &leaves);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint64_t best = kNone;
  uint32_t best_kind = 0;
  uint16_t best_value = 0;
  for (const map::speedcameras::QuadtreeNode& leaf : leaves) {
    error_ck = SearchLeaf(leaf, px, py, r2, heading, tolerance, cone_limit, &best, &best_kind, &best_value);
    if (error_ck != kErrNone) return error_ck;
  }

  const float distance = best == kNone ? -1.0f : std::sqrt(static_cast<float>(best)) * kUnitsToMeters;
  if (distance != alert_distance_) {
    alert_distance_ = distance;
    alert_mask_ |= kDistance;
  }
  const libutils::VornString<> type(best == kNone ? "" : CameraTypeText(best_kind));
  if (type.Compare(alert_camera_type_) != 0) {
    alert_camera_type_.Assign(type.GetText());
    alert_mask_ |= kCameraType;
  }
  const float limit = best_value == 0 ? -1.0f : static_cast<float>(best_value) / 100.0f;
  if (limit != alert_speed_limit_) {
    alert_speed_limit_ = limit;
    alert_mask_ |= kSpeedLimit;
  }
  const libutils::VornString<> instruction(best == kNone ? "" : InstructionText(best_kind));
  if (instruction.Compare(alert_instruction_) != 0) {
    alert_instruction_.Assign(instruction.GetText());
    alert_mask_ |= kInstruction;
  }
  return kErrNone;
}

ErrorType AlertObserverProxy::SearchLeaf(const map::speedcameras::QuadtreeNode& leaf, int32_t px, int32_t py,
                                         uint64_t r2, float heading, uint32_t tolerance, int64_t cone_limit,
                                         uint64_t* best, uint32_t* best_kind, uint16_t* best_value) {
  map::speedcameras::File* file = nullptr;
  for (map::speedcameras::File* candidate : camera_files_) {
    if (candidate->GetReader() == leaf.reader) file = candidate;
  }
  if (file == nullptr) return kErrNone;
  map::speedcameras::Iterator cameras;
  ErrorType status = cameras.Construct(file);
  if (status == kErrNone) status = cameras.Prepare(leaf);
  if (status == kErrNone) status = cameras.Begin();
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return status;
  }
  const int32_t vehicle_heading = static_cast<int32_t>(heading);
  map::speedcameras::SpeedCamera c;
  for (;;) {
    status = cameras.Next(&c);
    if (status == kErrIteratorEnd) return kErrNone;
    if (status != kErrNone) {
      QELD_ERROR_LINE(status);
      return status;
    }
    const int32_t s = map::units::GetLatitudeScaleFactor(c.positionY);
    const int64_t dy = Scaled(s, int64_t{py} - c.positionY);
    const int64_t dx = Scaled(s, int64_t{px} - c.positionX);
    const uint64_t d2 = static_cast<uint64_t>(dy * dy) + static_cast<uint64_t>(dx * dx);
    if (d2 > r2) continue;
    int32_t rh[2] = {0, 0};
    if (c.heading == map::speedcameras::SpeedCamera::kAllDirections) {
      AngleToDirection(static_cast<uint16_t>(vehicle_heading), py, rh);
      QELD_TRACE(kTraceChannel, "Near a circular radar cog=%u", static_cast<unsigned>(vehicle_heading));
    } else {
      QELD_TRACE(kTraceChannel, "AF h=%u rh=%u dist=%f (meters)\n", static_cast<unsigned>(vehicle_heading),
                 static_cast<unsigned>(c.heading), std::sqrt(static_cast<double>(d2)) * kUnitsToMeters);
      const int32_t diff = std::abs(static_cast<int32_t>(static_cast<int16_t>(c.heading - vehicle_heading)));
      if (static_cast<int32_t>(tolerance) < diff && diff < 360 - static_cast<int32_t>(tolerance)) {
        QELD_TRACE(kTraceChannel, "Refused by angle filter RH = %u UH = %u Diff = %u\n",
                   static_cast<unsigned>(c.heading), static_cast<unsigned>(vehicle_heading),
                   static_cast<unsigned>(diff));
        continue;
      }
      AngleToDirection(c.heading, py, rh);
    }
    const int32_t s2 = map::units::GetLatitudeScaleFactor(static_cast<int32_t>((int64_t{py} + c.positionY) / 2));
    const int64_t vy = Scaled(s2, int64_t{py} - c.positionY);
    const int64_t vx = Scaled(s2, int64_t{px} - c.positionX);
    const float len = std::sqrt(static_cast<float>(vx * vx + vy * vy));
    // A camera at the vehicle has no direction to it: never in front.
    const int64_t ux = len != 0.0f ? static_cast<int64_t>(static_cast<float>(vx) / len * 4096.0f) : 0;
    const int64_t uy = len != 0.0f ? static_cast<int64_t>(static_cast<float>(vy) / len * 4096.0f) : 0;
    const int64_t dot = (ux * rh[0] + uy * rh[1]) >> 12;
    const int64_t cross = (uy * rh[0] - ux * rh[1]) >> 12;
    if (dot < 0 && -cone_limit < cross && cross < cone_limit) {
      QELD_TRACE(kTraceChannel, "Accepted CF2 rh=(%d, %d) dx=(%d,%d)\n", rh[0], rh[1], static_cast<int>(dot),
                 static_cast<int>(cross));
      if (d2 < *best) {
        *best = d2;
        *best_kind = c.kind;
        *best_value = c.speed;
      }
    } else {
      QELD_TRACE(kTraceChannel, "Refused CF2 rh=(%d, %d) dx=(%d,%d)\n", rh[0], rh[1], static_cast<int>(dot),
                 static_cast<int>(cross));
    }
  }
}

}  // namespace proxy
}  // namespace libqeld

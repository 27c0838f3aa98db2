/*
 * Finds the nearest speed camera ahead of a vehicle and works out which alert values that changes.
 * UpdateAlertMask turns position, heading, radius and cone into a Query, fetches the quadtree
 * leaves that meet the box around the vehicle and hands them one by one to SearchLeaf. That takes
 * the decoded cameras from GetLeafCameras, drops the whole leaf if OutOfReach allows it, and
 * otherwise tests camera by camera for distance, heading and cone. The best match is carried from
 * leaf to leaf, and the alert values are touched only once every leaf has been searched without
 * error. Load and Unload keep the map manager, the camera file list and the leaf cache in step.
 */
#include "libqeld/proxy/alert_observer_proxy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/units.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace proxy {

namespace {

constexpr const char* kTraceChannel = "alert_observer_proxy";
// The largest squared distance, so the first camera that passes the tests beats it; still in place
// after the search, it means that none was found.
constexpr uint64_t kNone = ~uint64_t{0};

struct CameraKind {
  const char* type;
  const char* instruction;
};

// Indexed by the camera kind stored in the map data, so the order of the rows matters. Kind 0 has
// an instruction but an empty type.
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

// AlertObserverProxy::AngleToUnitDirection, from a table made by it for the
// headings of a full turn (nearly all stored headings), computed otherwise.
void UnitDirection(uint16_t angle, int32_t out[2]) {
  struct Table {
    int32_t directions[360][2];
    Table() {
      for (uint16_t a = 0; a < 360; ++a) AlertObserverProxy::AngleToUnitDirection(a, directions[a]);
    }
  };
  static const Table kTable;
  if (angle >= 360) {
    AlertObserverProxy::AngleToUnitDirection(angle, out);
    return;
  }
  out[0] = kTable.directions[angle][0];
  out[1] = kTable.directions[angle][1];
}

// Saturates instead of wrapping, so a search box near the edge of the coordinate range keeps its
// minimum below its maximum.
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
  // Emptied even if the load then fails. The keys hold reader addresses, which a later file could
  // reuse, so no entry may outlive a change of files.
  leaf_cache_.clear();
  cached_cameras_ = 0;
  ErrorType error_ck = maps_.Load(file);
  if (error_ck == kErrNone) {
    // Other products give null here and go to the map manager only; SearchLeaf looks for its files
    // in this list.
    auto* cameras = dynamic_cast<map::speedcameras::File*>(file);
    if (cameras != nullptr) camera_files_.push_back(cameras);
  } else {
    QELD_ERROR_LINE(error_ck);
  }
  file->Release();
  return error_ck;
}

ErrorType AlertObserverProxy::Unload(products::File* file) {
  leaf_cache_.clear();
  cached_cameras_ = 0;
  auto* cameras = dynamic_cast<map::speedcameras::File*>(file);
  // Taken out before the map manager lets go of the file, so the list never holds a pointer to a
  // freed one. For other products the cast gives null, which matches nothing because Load stores
  // no null.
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

void AlertObserverProxy::AngleToUnitDirection(uint16_t angle, int32_t out[2]) {
  const float a = static_cast<float>(angle) * 0.017453292f;
  // Truncation is towards zero: 0 degrees gives (4096, 0) and 180 degrees gives (-4096, 0).
  out[0] = static_cast<int32_t>(std::cos(a) * 4096.0f);
  out[1] = static_cast<int32_t>(std::sin(a) * 4096.0f);
}

void AlertObserverProxy::AngleToDirection(uint16_t angle, int32_t y, int32_t out[2]) {
  int32_t unit[2];
  AngleToUnitDirection(angle, unit);
  // The factor is fixed point with 10 fractional bits: 1024 leaves the unit vector as it is, 2048
  // doubles it.
  const int32_t s = map::units::GetLatitudeScaleFactor(y);
  out[0] = Scaled(s, unit[0]);
  out[1] = Scaled(s, unit[1]);
}

ErrorType AlertObserverProxy::UpdateAlertMask(const double position[3], float heading) {
  const int32_t px = static_cast<int32_t>(position[0]);
  const int32_t py = static_cast<int32_t>(position[1]);
  const uint32_t radius_m = search_radius_.load();
  const uint32_t r = map::units::MetersToUnitsAtLatitude(&radius_m, &py);
  // 64 bits: a large radius squared does not wrap.
  const uint64_t r2 = static_cast<uint64_t>(r) * r;
  // Cleared before anything can fail, so an error return leaves no stale change bits.
  alert_mask_ = 0;
  const uint32_t cone = cone_angle_.load();
  Query query;
  query.px = px;
  query.py = py;
  query.r2 = r2;
  query.heading = static_cast<int32_t>(heading);
  // The heading filter never gets narrower than 30 degrees: a cone of 10 gives 30, a cone of 45
  // gives 45.
  query.tolerance = static_cast<int32_t>(std::max<uint32_t>(cone, 30));
  // Here the cone counts as hundredths of 4096, the unit length: 50 gives 2048. A cone of 0 gives
  // a limit of 0, which no camera can pass, since SearchLeaf compares strictly on both sides.
  query.cone_limit = static_cast<int64_t>(static_cast<float>(cone) / 100.0f * 4096.0f);
  AngleToDirection(static_cast<uint16_t>(query.heading), py, query.all_directions);
  query.vehicle_scale = map::units::GetLatitudeScaleFactor(py);
  static debug::TraceChannelCache trace_cache;
  query.tracing = debug::DebugTrace::GetInstance()->IsEnabled(kTraceChannel, &trace_cache);
  // The edges are computed in 64 bits and then clamped: px = -2147483000 with r = 1000 gives a
  // left edge of INT32_MIN rather than a large positive number.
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
    error_ck = SearchLeaf(leaf, query, &best, &best_kind, &best_value);
    if (error_ck != kErrNone) return error_ck;
  }

  // `best` is a squared distance in map units: 10000 becomes 100 units, about 119.4 metres. -1
  // stands for no camera.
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
  // Stored speeds are in hundredths: 5000 gives 50. Zero, either from the camera or because none
  // was found, gives -1.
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

ErrorType AlertObserverProxy::GetLeafCameras(map::speedcameras::File* file,
                                             const map::speedcameras::QuadtreeNode& leaf, const CachedLeaf** out) {
  // The reader is part of the key because equal offsets can occur in different files.
  const LeafKey key{file->GetReader(), leaf.dataOffset};
  const auto found = leaf_cache_.find(key);
  if (found != leaf_cache_.end()) {
    *out = &found->second;
    return kErrNone;
  }
  map::speedcameras::Iterator cameras;
  ErrorType status = cameras.Construct(file);
  if (status == kErrNone) status = cameras.Prepare(leaf);
  if (status == kErrNone) status = cameras.Begin();
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return status;
  }
  // Filled locally and moved into the cache only after the iterator has reached its end, so a
  // failure midway leaves no partial leaf behind.
  CachedLeaf decoded;
  map::speedcameras::SpeedCamera c;
  for (;;) {
    status = cameras.Next(&c);
    if (status == kErrIteratorEnd) break;
    if (status != kErrNone) {
      QELD_ERROR_LINE(status);
      return status;
    }
    CachedCamera cached;
    cached.x = c.positionX;
    cached.y = c.positionY;
    cached.scale = map::units::GetLatitudeScaleFactor(c.positionY);
    // Stays zero for a camera that covers all directions; SearchLeaf then uses the vehicle's own
    // direction instead.
    cached.direction[0] = 0;
    cached.direction[1] = 0;
    if (c.heading != map::speedcameras::SpeedCamera::kAllDirections) UnitDirection(c.heading, cached.direction);
    cached.speed = c.speed;
    cached.heading = c.heading;
    cached.kind = static_cast<uint8_t>(c.kind);
    // The first camera seeds the box and the range. Starting from the default of 0, min_scale
    // would stay 0 and OutOfReach could never rule out a leaf by distance.
    if (decoded.cameras.empty()) {
      decoded.box = math::Aabb2D<int>(cached.x, cached.y, cached.x, cached.y);
      decoded.min_scale = decoded.max_scale = cached.scale;
    } else {
      decoded.box.AddPoint(cached.x, cached.y);
      decoded.min_scale = std::min(decoded.min_scale, cached.scale);
      decoded.max_scale = std::max(decoded.max_scale, cached.scale);
    }
    decoded.cameras.push_back(cached);
  }
  // Clearing comes before the insertion, so the pointer handed out stays valid. It lasts until the
  // next clear, which a later miss, Load or Unload may cause; use it before asking for another
  // leaf.
  if (cached_cameras_ + decoded.cameras.size() > kMaxCachedCameras) {
    leaf_cache_.clear();
    cached_cameras_ = 0;
  }
  // Counted before the move below, which takes the cameras out of `decoded`.
  cached_cameras_ += decoded.cameras.size();
  *out = &leaf_cache_.emplace(key, std::move(decoded)).first->second;
  return kErrNone;
}

bool AlertObserverProxy::OutOfReach(const CachedLeaf& leaf, const Query& query, uint64_t best) {
  if (leaf.cameras.empty()) return true;
  // The distance test scales each offset by its camera's factor (>> 10) and
  // cuts it to 32 bits. Without the cut, the nearest corner of the box at
  // the smallest factor bounds every camera's offsets from below; where the
  // cut could wrap (offsets near 2^41 / factor), there is no bound.
  const int64_t px = query.px;
  const int64_t py = query.py;
  const math::Aabb2D<int>& box = leaf.box;
  // The gap is 0 when the vehicle is within the box's span on that axis. With px = 100 and a box
  // from 150 to 300, the gap is 50 and the far distance 200.
  const int64_t gap_x = px < box.minX ? box.minX - px : (px > box.maxX ? px - box.maxX : 0);
  const int64_t gap_y = py < box.minY ? box.minY - py : (py > box.maxY ? py - box.maxY : 0);
  const int64_t far_x = std::max(std::abs(px - box.minX), std::abs(px - box.maxX));
  const int64_t far_y = std::max(std::abs(py - box.minY), std::abs(py - box.maxY));
  // The shift by 10 brings 2^41 down to 2^31, the first value that no longer fits 32 bits. False
  // only means that the cameras are tested one by one.
  if (int64_t{leaf.max_scale} * std::max(far_x, far_y) >= (int64_t{1} << 41)) return false;
  const int64_t bx = (int64_t{leaf.min_scale} * gap_x) >> 10;
  const int64_t by = (int64_t{leaf.min_scale} * gap_y) >> 10;
  const uint64_t bound = static_cast<uint64_t>(bx * bx) + static_cast<uint64_t>(by * by);
  // The comparisons mirror SearchLeaf: a camera exactly at the radius still counts, while one that
  // only equals the best does not replace it.
  return bound > query.r2 || (!query.tracing && bound >= best);
}

ErrorType AlertObserverProxy::SearchLeaf(const map::speedcameras::QuadtreeNode& leaf, const Query& query,
                                         uint64_t* best, uint32_t* best_kind, uint16_t* best_value) {
  map::speedcameras::File* file = nullptr;
  for (map::speedcameras::File* candidate : camera_files_) {
    if (candidate->GetReader() == leaf.reader) file = candidate;
  }
  // A leaf whose reader belongs to no listed file is skipped, not treated as an error.
  if (file == nullptr) return kErrNone;
  const CachedLeaf* cameras = nullptr;
  const ErrorType status = GetLeafCameras(file, leaf, &cameras);
  if (status != kErrNone) return status;
  if (OutOfReach(*cameras, query, *best)) return kErrNone;
  const int32_t px = query.px;
  const int32_t py = query.py;
  const int32_t vehicle_heading = query.heading;
  for (const CachedCamera& c : cameras->cameras) {
    // Offsets run from the camera to the vehicle, so a camera ahead gives a vector pointing
    // against the heading.
    const int64_t dy = Scaled(c.scale, int64_t{py} - c.y);
    const int64_t dx = Scaled(c.scale, int64_t{px} - c.x);
    const uint64_t d2 = static_cast<uint64_t>(dy * dy) + static_cast<uint64_t>(dx * dx);
    if (d2 > query.r2) continue;
    if (!query.tracing && d2 >= *best) continue;
    int32_t rh[2] = {0, 0};
    if (c.heading == map::speedcameras::SpeedCamera::kAllDirections) {
      rh[0] = query.all_directions[0];
      rh[1] = query.all_directions[1];
      if (query.tracing) {
        QELD_TRACE(kTraceChannel, "Near a circular radar cog=%u", static_cast<unsigned>(vehicle_heading));
      }
    } else {
      if (query.tracing) {
        QELD_TRACE(kTraceChannel, "AF h=%u rh=%u dist=%f (meters)\n", static_cast<unsigned>(vehicle_heading),
                   static_cast<unsigned>(c.heading), std::sqrt(static_cast<double>(d2)) * kUnitsToMeters);
      }
      // The second half of the test handles the wrap at north-to-full-turn values: headings 350
      // and 10 differ by 340, which is not below 360 - 30, so the camera is kept.
      const int32_t diff = std::abs(static_cast<int32_t>(static_cast<int16_t>(c.heading - vehicle_heading)));
      if (query.tolerance < diff && diff < 360 - query.tolerance) {
        if (query.tracing) {
          QELD_TRACE(kTraceChannel, "Refused by angle filter RH = %u UH = %u Diff = %u\n",
                     static_cast<unsigned>(c.heading), static_cast<unsigned>(vehicle_heading),
                     static_cast<unsigned>(diff));
        }
        continue;
      }
      // A directional camera is judged along its own heading, not the vehicle's, scaled at the
      // vehicle's latitude just as all_directions is.
      rh[0] = Scaled(query.vehicle_scale, c.direction[0]);
      rh[1] = Scaled(query.vehicle_scale, c.direction[1]);
    }
    // The bearing uses the factor midway between vehicle and camera, unlike the distance above.
    // The sum is taken in 64 bits so that it can't overflow.
    const int32_t s2 = map::units::GetLatitudeScaleFactor(static_cast<int32_t>((int64_t{py} + c.y) / 2));
    const int64_t vy = Scaled(s2, int64_t{py} - c.y);
    const int64_t vx = Scaled(s2, int64_t{px} - c.x);
    const float len = std::sqrt(static_cast<float>(vx * vx + vy * vy));
    // A camera at the vehicle has no direction to it: never in front.
    const int64_t ux = len != 0.0f ? static_cast<int64_t>(static_cast<float>(vx) / len * 4096.0f) : 0;
    const int64_t uy = len != 0.0f ? static_cast<int64_t>(static_cast<float>(vy) / len * 4096.0f) : 0;
    // Both vectors carry a factor of 4096, and the shift removes one. Heading east at factor 1024,
    // rh is (4096, 0); a camera 1000 units to the east gives u = (-4096, 0), so dot is -4096 and
    // cross is 0.
    const int64_t dot = (ux * rh[0] + uy * rh[1]) >> 12;
    const int64_t cross = (uy * rh[0] - ux * rh[1]) >> 12;
    // A negative dot means ahead; without it, a camera straight behind would pass too, as its
    // cross is just as small. At factor 1024, a cone of 50 admits sines below one half, about 30
    // degrees to either side.
    if (dot < 0 && -query.cone_limit < cross && cross < query.cone_limit) {
      if (query.tracing) {
        QELD_TRACE(kTraceChannel, "Accepted CF2 rh=(%d, %d) dx=(%d,%d)\n", rh[0], rh[1], static_cast<int>(dot),
                   static_cast<int>(cross));
      }
      // Needed again because a traced search does not skip the farther cameras earlier. On equal
      // distances the first camera found stays.
      if (d2 < *best) {
        *best = d2;
        *best_kind = c.kind;
        *best_value = c.speed;
      }
    } else {
      if (query.tracing) {
        QELD_TRACE(kTraceChannel, "Refused CF2 rh=(%d, %d) dx=(%d,%d)\n", rh[0], rh[1], static_cast<int>(dot),
                   static_cast<int>(cross));
      }
    }
  }
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld

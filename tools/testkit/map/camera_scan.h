// The plain speed-camera search: every camera of a list through the alert
// search's distance, heading and cone tests, one after another, with no
// index, no cache and no pruning. Tests and benchmarks hold it against the
// engine's search (proxy::AlertObserverProxy::UpdateAlertMask) on the same
// cameras: the nearest camera ahead, the first found of equal distances.
//
// Header only; any thread, no shared state.
#ifndef TOOLS_TESTKIT_MAP_CAMERA_SCAN_H_
#define TOOLS_TESTKIT_MAP_CAMERA_SCAN_H_

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libqeld/map/units.h"
#include "libqeld/proxy/alert_observer_proxy.h"

namespace testkit {

struct ScanCamera {
  int32_t x = 0;  // map units
  int32_t y = 0;
  uint8_t kind = 0;
  uint16_t speed = 0;
  uint16_t heading = 0xFFFF;  // 0xFFFF: all directions
};

// The vehicle and the search settings, as UpdateAlertMask takes them.
struct ScanQuery {
  ScanQuery(int32_t x, int32_t y, float vehicle_heading, uint32_t radius_m, uint32_t cone)
      : px(x), py(y), heading(static_cast<int32_t>(vehicle_heading)) {
    const uint32_t r = libqeld::map::units::MetersToUnitsAtLatitude(&radius_m, &py);
    r2 = static_cast<uint64_t>(r) * r;
    radius = r;
    tolerance = static_cast<int32_t>(cone > 30 ? cone : 30);
    cone_limit = static_cast<int64_t>(static_cast<float>(cone) / 100.0f * 4096.0f);
  }
  int32_t px, py;
  int32_t heading;
  uint32_t radius;  // map units at the vehicle
  uint64_t r2;
  int32_t tolerance;
  int64_t cone_limit;
};

// The best camera so far; d2 is ~0 while none was found.
struct ScanResult {
  uint64_t d2 = ~uint64_t{0};
  uint32_t kind = 0;
  uint16_t speed = 0;
  bool Found() const { return d2 != ~uint64_t{0}; }
  // The alert distance the engine reports for it, -1 for none.
  float Distance() const {
    return Found() ? std::sqrt(static_cast<float>(d2)) * libqeld::proxy::AlertObserverProxy::kUnitsToMeters : -1.0f;
  }
};

// The cameras of `cameras` in order into `best`.
inline void ScanCameras(const std::vector<ScanCamera>& cameras, const ScanQuery& q, ScanResult* best) {
  using libqeld::map::units::GetLatitudeScaleFactor;
  for (const ScanCamera& c : cameras) {
    const int64_t s = GetLatitudeScaleFactor(c.y);
    const int64_t dy = static_cast<int32_t>((s * (int64_t{q.py} - c.y)) >> 10);
    const int64_t dx = static_cast<int32_t>((s * (int64_t{q.px} - c.x)) >> 10);
    const uint64_t d2 = static_cast<uint64_t>(dy * dy) + static_cast<uint64_t>(dx * dx);
    if (d2 > q.r2) continue;
    int32_t rh[2];
    if (c.heading == 0xFFFF) {
      libqeld::proxy::AlertObserverProxy::AngleToDirection(static_cast<uint16_t>(q.heading), q.py, rh);
    } else {
      const int32_t diff = std::abs(static_cast<int32_t>(static_cast<int16_t>(c.heading - q.heading)));
      if (q.tolerance < diff && diff < 360 - q.tolerance) continue;
      libqeld::proxy::AlertObserverProxy::AngleToDirection(c.heading, q.py, rh);
    }
    const int64_t s2 = GetLatitudeScaleFactor(static_cast<int32_t>((int64_t{q.py} + c.y) / 2));
    const int64_t vy = static_cast<int32_t>((s2 * (int64_t{q.py} - c.y)) >> 10);
    const int64_t vx = static_cast<int32_t>((s2 * (int64_t{q.px} - c.x)) >> 10);
    const float len = std::sqrt(static_cast<float>(vx * vx + vy * vy));
    const int64_t ux = len != 0.0f ? static_cast<int64_t>(static_cast<float>(vx) / len * 4096.0f) : 0;
    const int64_t uy = len != 0.0f ? static_cast<int64_t>(static_cast<float>(vy) / len * 4096.0f) : 0;
    const int64_t dot = (ux * rh[0] + uy * rh[1]) >> 12;
    const int64_t cross = (uy * rh[0] - ux * rh[1]) >> 12;
    if (dot < 0 && -q.cone_limit < cross && cross < q.cone_limit && d2 < best->d2) {
      best->d2 = d2;
      best->kind = c.kind;
      best->speed = c.speed;
    }
  }
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_CAMERA_SCAN_H_

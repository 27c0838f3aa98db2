// WorldLineLayer: the boundary lines of the world and store overview maps
// as the display scheme sets them: per kind (land, coastline, disputed,
// state) an altitude range (minimum <= altitude <= maximum, both included)
// and a width in points. The lines are drawn pt(width) = D x width / 72 +
// 0.5 pixels wide (truncated, D the scheme's resolution); polyline nodes
// ask LineWidth whether the width they were built for still holds.
//
// Reads the scheme it is given (not owned); no state of its own beyond it.
#ifndef LIBQELD_MAP_WORLD_LINE_LAYER_H_
#define LIBQELD_MAP_WORLD_LINE_LAYER_H_

#include <cstdint>

#include "libqeld/map/display_scheme.h"

namespace libqeld {
namespace graphics {
namespace scene {
class CameraSceneNode;
}  // namespace scene
}  // namespace graphics

namespace map {

class WorldLineLayer {
 public:
  static constexpr uint32_t kLandBoundary = 0;
  static constexpr uint32_t kCoastlineBoundary = 1;
  static constexpr uint32_t kDisputedBoundary = 2;
  static constexpr uint32_t kStateBoundary = 3;
  static constexpr uint32_t kKindCount = 4;

  explicit WorldLineLayer(const DisplayScheme* scheme = nullptr) : scheme_(scheme) {}
  void SetScheme(const DisplayScheme* scheme) { scheme_ = scheme; }

  // False for kinds past the last and without a scheme.
  bool Shown(uint32_t kind, double altitude) const {
    if (kind >= kKindCount || scheme_ == nullptr) return false;
    const int32_t k = static_cast<int32_t>(kind);
    return scheme_->GetSecond(DisplayScheme::kWorldLineRanges, k) <= altitude &&
           altitude <= scheme_->GetFirst(DisplayScheme::kWorldLineRanges, k);
  }
  // pt(width of the kind); 0 for kinds past the last.
  uint32_t Pixels(uint32_t kind) const {
    if (kind >= kKindCount || scheme_ == nullptr) return 0;
    return scheme_->PointsToPixels(scheme_->GetFirst(DisplayScheme::kWorldLineWidths, static_cast<int32_t>(kind)));
  }
  // The polyline nodes' width function: the kind's pixels at any camera.
  float LineWidth(int32_t kind, const graphics::scene::CameraSceneNode*) const {
    return kind < 0 ? 0.0f : static_cast<float>(Pixels(static_cast<uint32_t>(kind)));
  }

 private:
  const DisplayScheme* scheme_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_LINE_LAYER_H_

/*
 * Computes line widths in whole or fractional pixels from three inputs: sizes and limits in the
 * scheme, the altitude and the resolution factor. The methods taking a camera only extract those
 * last two and hand them to the matching pixel method, so both routes give the same width. A
 * missing scheme or an index out of range yields a width of 0 or a false test instead of an error.
 */
#include "libqeld/map/line_layer.h"

#include <algorithm>

#include "libqeld/graphics/scene/camera_scene_node.h"

namespace libqeld {
namespace map {

namespace {

constexpr float kClassMetres[LineLayer::kClassCount] = {15, 14, 13, 12, 11, 10, 8, 6, 4};

bool InsideClasses(int32_t display_class) { return display_class >= 0 && display_class < LineLayer::kClassCount; }

// Without a camera the altitude and the scale both count as 1, so the width functions still return
// a value.
double Altitude(const graphics::scene::CameraSceneNode* camera) {
  return camera != nullptr ? camera->GetContext().z : 1.0;
}

float Resolution(const graphics::scene::CameraSceneNode* camera) {
  return camera != nullptr ? camera->GetContext().scale[1] : 1.0f;
}

}  // namespace

float LineLayer::ClassMetres(int32_t display_class) {
  return InsideClasses(display_class) ? kClassMetres[display_class] : 0.0f;
}

float LineLayer::Points(float points) const {
  return static_cast<float>(scheme_ != nullptr ? scheme_->PointsToPixels(points) : 0u);
}

// The real road width shrinks with altitude until the scheme's minimum takes over. Class 0 with s
// = 800 and a = 1000 gives 15 * 0.837 * 800 / 1000, about 10 pixels; at a = 10000 it is about 1,
// and a floor of 2 would win. An altitude of 0 or less divides by 1.
float LineLayer::RoadFillPixels(int32_t display_class, double a, float s) const {
  if (!InsideClasses(display_class) || scheme_ == nullptr) return 0;
  const float floor = Points(scheme_->GetFirst(DisplayScheme::kRoadFillWidths, display_class));
  const double metres = ClassMetres(display_class) * kUnitsPerMetre * s / (a > 0 ? a : 1.0);
  return std::max(floor, static_cast<float>(metres));
}

float LineLayer::RoadCasingPixels(int32_t display_class, double a, float s) const {
  if (!InsideClasses(display_class) || scheme_ == nullptr) return 0;
  return RoadFillPixels(display_class, a, s) +
         Points(scheme_->GetFirst(DisplayScheme::kRoadBorderWidths, display_class));
}

// The first width applies below the limit of the kind, the second from the limit upwards.
float LineLayer::LinePixels(int32_t kind, double a) const {
  if (kind < 0 || kind > 2 || scheme_ == nullptr) return 0;
  const bool near = a < scheme_->GetFirst(DisplayScheme::kLineNearWidthLimits, kind);
  return Points(near ? scheme_->GetFirst(DisplayScheme::kLineWidths, kind)
                     : scheme_->GetSecond(DisplayScheme::kLineWidths, kind));
}

float LineLayer::FlaggedBorderPixels(double a) const {
  if (scheme_ == nullptr) return 0;
  return a >= scheme_->GetFirst(DisplayScheme::kFlaggedBorderThreshold, 0) ? Points(0.8f) : Points(1.2f);
}

// Uses the 4 metres of class 8, with 0.75 points as the minimum.
float LineLayer::HighlightPixels(double a, float s) const {
  const double metres = ClassMetres(8) * kUnitsPerMetre * s / (a > 0 ? a : 1.0);
  return std::max(Points(0.75f), static_cast<float>(metres));
}

// A fill of 10 pixels gives 8, and with u = 2 the result is 16 units.
float LineLayer::DirectionArrowUnits(int32_t display_class, double a, float s, double u) const {
  return static_cast<float>(std::max(0.8f * RoadFillPixels(display_class, a, s), Points(0.25f)) * u);
}

float LineLayer::RoadFillWidth(int32_t display_class, const graphics::scene::CameraSceneNode* camera) const {
  return RoadFillPixels(display_class, Altitude(camera), Resolution(camera));
}

float LineLayer::RoadCasingWidth(int32_t display_class, const graphics::scene::CameraSceneNode* camera) const {
  return RoadCasingPixels(display_class, Altitude(camera), Resolution(camera));
}

float LineLayer::LineWidth(int32_t kind, const graphics::scene::CameraSceneNode* camera) const {
  return LinePixels(kind, Altitude(camera));
}

// The index is ignored; it is there so that the signature matches the other width functions.
float LineLayer::FlaggedBorderWidth(int32_t, const graphics::scene::CameraSceneNode* camera) const {
  return FlaggedBorderPixels(Altitude(camera));
}

float LineLayer::FerryWidth(int32_t, const graphics::scene::CameraSceneNode*) const { return FerryPixels(); }

float LineLayer::HighlightWidth(int32_t, const graphics::scene::CameraSceneNode* camera) const {
  return HighlightPixels(Altitude(camera), Resolution(camera));
}

// The first value of the pair is the upper altitude limit, the second the lower.
bool LineLayer::ClassShown(int32_t display_class, double a) const {
  if (!InsideClasses(display_class) || scheme_ == nullptr) return false;
  return a <= scheme_->GetFirst(DisplayScheme::kRoadAltitudeLimits, display_class) &&
         a >= scheme_->GetSecond(DisplayScheme::kRoadAltitudeLimits, display_class);
}

// Strict at the limit: with a limit of 500, an altitude of 499 is near and 500 is not.
bool LineLayer::ClassNear(int32_t display_class, double a) const {
  if (!InsideClasses(display_class) || scheme_ == nullptr) return false;
  return a < scheme_->GetFirst(DisplayScheme::kRoadDetailLimits, display_class);
}

bool LineLayer::LineShown(int32_t kind, double a) const {
  if (kind < 0 || kind > 2 || scheme_ == nullptr) return false;
  return a <= scheme_->GetFirst(DisplayScheme::kLineRanges, kind) &&
         a >= scheme_->GetSecond(DisplayScheme::kLineRanges, kind);
}

}  // namespace map
}  // namespace libqeld

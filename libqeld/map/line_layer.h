// LineLayer: the widths in which the map view draws road edges and map
// lines, worked out from the display scheme (sizes in points, altitude
// limits) and the camera (altitude a, resolution factor s, the camera's
// second scale factor f). Polyline nodes ask it, through one of the width
// functions, whether the width they were built for still holds.
//
// pt(w) is the whole number D x w / 72 + 0.5 truncated, D the scheme's
// resolution. W(i) = 15, 14, 13, 12, 11, 10, 8, 6, 4 metres for class i and
// m = 2^25 / 40,075,016 map units per metre.
//
// Reads the scheme it is given (not owned); no state of its own beyond it.
#ifndef LIBQELD_MAP_LINE_LAYER_H_
#define LIBQELD_MAP_LINE_LAYER_H_

#include <cstdint>

#include "libqeld/map/display_scheme.h"

namespace libqeld {
namespace graphics {
namespace scene {
class CameraSceneNode;
}  // namespace scene
}  // namespace graphics

namespace map {

class LineLayer {
 public:
  static constexpr int32_t kClassCount = 9;
  static constexpr double kUnitsPerMetre = 33554432.0 / 40075016.0;

  explicit LineLayer(const DisplayScheme* scheme) : scheme_(scheme) {}

  // W(i) in metres; 0 outside 0-8.
  static float ClassMetres(int32_t display_class);
  // pt(points).
  float Points(float points) const;

  // Pixels at altitude a with resolution factor s.
  float RoadFillPixels(int32_t display_class, double a, float s) const;
  float RoadCasingPixels(int32_t display_class, double a, float s) const;
  float LinePixels(int32_t kind, double a) const;
  float FlaggedBorderPixels(double a) const;
  float FerryPixels() const { return Points(0.5f); }
  float HighlightPixels(double a, float s) const;
  // Map units: the larger of 0.8 x the fill and pt(0.25), times u.
  float DirectionArrowUnits(int32_t display_class, double a, float s, double u) const;

  // The width functions of the polyline nodes: pixels at the camera.
  float RoadFillWidth(int32_t display_class, const graphics::scene::CameraSceneNode* camera) const;
  float RoadCasingWidth(int32_t display_class, const graphics::scene::CameraSceneNode* camera) const;
  float LineWidth(int32_t kind, const graphics::scene::CameraSceneNode* camera) const;
  float FlaggedBorderWidth(int32_t unused, const graphics::scene::CameraSceneNode* camera) const;
  float FerryWidth(int32_t unused, const graphics::scene::CameraSceneNode* camera) const;
  float HighlightWidth(int32_t unused, const graphics::scene::CameraSceneNode* camera) const;

  // Altitude tests (limits inclusive).
  bool ClassShown(int32_t display_class, double a) const;
  bool ClassNear(int32_t display_class, double a) const;
  bool LineShown(int32_t kind, double a) const;

  const DisplayScheme* GetScheme() const { return scheme_; }

 private:
  const DisplayScheme* scheme_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_LINE_LAYER_H_

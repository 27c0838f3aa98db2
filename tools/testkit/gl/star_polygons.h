// Random star-shaped polygons with star-shaped holes, for the polygon
// triangulation tests, its oracle dump and its benchmark. The outline's
// vertices sit at evenly spaced, jittered angles with radii of 50 to 100, so
// it holds the disk of radius 44 about the origin; holes (radii 4 to 8) sit
// on a fixed cross of centres 20 apart inside that disk, so nothing crosses.
#ifndef TOOLS_TESTKIT_GL_STAR_POLYGONS_H_
#define TOOLS_TESTKIT_GL_STAR_POLYGONS_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace testkit {

struct StarPoint {
  float x;
  float y;
};

// Rings: the outline first, then the holes.
struct StarPolygon {
  std::vector<std::vector<StarPoint>> rings;

  uint32_t PointCount() const {
    uint32_t n = 0;
    for (const auto& ring : rings) n += static_cast<uint32_t>(ring.size());
    return n;
  }
  // Shoelace area: the outline's minus the holes', in double.
  double Area() const {
    double area = 0;
    for (size_t r = 0; r < rings.size(); ++r) {
      double twice = 0;
      const auto& ring = rings[r];
      for (size_t i = 0; i < ring.size(); ++i) {
        const StarPoint& a = ring[i];
        const StarPoint& b = ring[(i + 1) % ring.size()];
        twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
      }
      area += (r == 0 ? 1 : -1) * std::fabs(twice) / 2;
    }
    return area;
  }
};

inline std::vector<StarPoint> StarRing(std::mt19937* random, float cx, float cy, uint32_t n, float min_radius,
                                       float max_radius, bool clockwise) {
  std::uniform_real_distribution<float> radius(min_radius, max_radius);
  std::uniform_real_distribution<float> jitter(-0.25f, 0.25f);
  std::vector<StarPoint> ring;
  const float step = 2 * 3.14159265f / static_cast<float>(n);
  for (uint32_t i = 0; i < n; ++i) {
    const float angle = (static_cast<float>(i) + jitter(*random)) * step * (clockwise ? -1.0f : 1.0f);
    const float r = radius(*random);
    ring.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
  }
  return ring;
}

// `total` points (10 to 1000) over an outline and `holes` (0 to 5) holes of
// random orientation.
inline StarPolygon MakeStarPolygon(std::mt19937* random, uint32_t total, uint32_t holes) {
  static const float kCentres[5][2] = {{0, 0}, {20, 0}, {-20, 0}, {0, 20}, {0, -20}};
  std::bernoulli_distribution flip(0.5);
  const uint32_t hole_points = holes == 0 ? 0 : std::min<uint32_t>(80, std::max<uint32_t>(3, total / 4 / holes));
  uint32_t outline = total > holes * hole_points ? total - holes * hole_points : 10;
  if (outline < 10) outline = 10;
  StarPolygon polygon;
  polygon.rings.push_back(StarRing(random, 0, 0, outline, 50, 100, flip(*random)));
  for (uint32_t h = 0; h < holes && h < 5; ++h) {
    polygon.rings.push_back(StarRing(random, kCentres[h][0], kCentres[h][1], hole_points, 4, 8, flip(*random)));
  }
  return polygon;
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_GL_STAR_POLYGONS_H_

// Writes, as JSON lines for shapely_oracle.py, what the engine computes on
// random inputs: the triangles GLU makes of star polygons with holes, and the
// oriented-box overlap verdicts at margin 0.
#include <cmath>
#include <cstdio>
#include <random>

#include "libqeld/graphics/glu_tessellator.h"
#include "libqeld/math/obb2d.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "tools/testkit/gl/star_polygons.h"

namespace {

using libqeld::graphics::GluTessellator;

// Prints one JSON object per line: 40 star polygons with their triangles, then 3000 pairs of boxes
// with their overlap verdicts. DumpPolygons writes the rings and opens the triangle array, and
// Printer fills that array from inside the tessellator's callbacks, so both must write to standard
// output in turn. The generators have fixed seeds. If a polygon fails, its line stays unfinished
// and the polygon dump ends, but the boxes are still written and the program returns 1.
class Printer : public GluTessellator::Interface {
 public:
  libqeld::ErrorType OnTrianglePrimitive(uint32_t& type, libqeld::geometry::Path<float>* p, uintptr_t) override {
    const uint32_t n = p->GetPointCount();
    // The comma goes before each triangle but the first. That state is a member because one
    // polygon may arrive as several primitives. Nine significant digits are enough to read a float
    // back exactly.
    auto print = [&](uint32_t a, uint32_t b, uint32_t c) {
      std::printf("%s[[%.9g,%.9g],[%.9g,%.9g],[%.9g,%.9g]]", first_ ? "" : ",", p->GetPoint(a).x, p->GetPoint(a).y,
                  p->GetPoint(b).x, p->GetPoint(b).y, p->GetPoint(c).x, p->GetPoint(c).y);
      first_ = false;
    };
    if (type == GluTessellator::kTriangles) {
      // Writing i + 2 < n rather than i < n - 2 keeps the unsigned arithmetic from wrapping when n
      // is below 2.
      for (uint32_t i = 0; i + 2 < n; i += 3) print(i, i + 1, i + 2);
    } else if (type == GluTessellator::kTriangleStrip) {
      // Alternate strip triangles run in opposite directions, since their corners are printed in
      // stored order. A reader of the dump must not depend on orientation.
      for (uint32_t i = 0; i + 2 < n; ++i) print(i, i + 1, i + 2);
    } else if (type == GluTessellator::kTriangleFan) {
      for (uint32_t i = 1; i + 1 < n; ++i) print(0, i, i + 1);
    }
    return libqeld::kErrNone;
  }
  libqeld::ErrorType OnError(libqeld::ErrorType&, uintptr_t) override {
    // The error is only remembered here; DumpPolygons looks at the flag once the call returns.
    // Reset does not clear it.
    failed = true;
    return libqeld::kErrNone;
  }
  // Call this before each polygon, or its triangle array would open with a comma.
  void Reset() { first_ = true; }
  bool failed = false;

 private:
  bool first_ = true;
};

int DumpPolygons() {
  std::mt19937 random(99);
  std::uniform_int_distribution<uint32_t> points(10, 1000);
  std::uniform_int_distribution<uint32_t> holes(0, 5);
  GluTessellator tessellator;
  if (tessellator.Construct() != libqeld::kErrNone) return 1;
  Printer printer;
  for (int k = 0; k < 40; ++k) {
    const testkit::StarPolygon star = testkit::MakeStarPolygon(&random, points(random), holes(random));
    libqeld::map::polygons::Polygon polygon;
    if (polygon.Construct(static_cast<uint32_t>(star.rings.size()), star.PointCount()) != libqeld::kErrNone) return 1;
    std::printf("{\"kind\":\"polygon\",\"rings\":[");
    for (size_t r = 0; r < star.rings.size(); ++r) {
      std::printf("%s[", r == 0 ? "" : ",");
      for (size_t i = 0; i < star.rings[r].size(); ++i) {
        const testkit::StarPoint& p = star.rings[r][i];
        std::printf("%s[%.9g,%.9g]", i == 0 ? "" : ",", p.x, p.y);
        polygon.AddPoint({p.x, p.y, 0});
      }
      std::printf("]");
      // A ring end is the point count after the ring's last point, so rings of 10 and 4 points end
      // at 10 and 14.
      polygon.ringEnds[polygon.ringCount++] = polygon.GetPointCount();
    }
    std::printf("],\"triangles\":[");
    printer.Reset();
    if (tessellator.TessellatePolygon(&printer, polygon, 0) != libqeld::kErrNone || printer.failed) return 1;
    std::printf("]}\n");
  }
  return 0;
}

void DumpBoxes() {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> position(-10, 10);
  std::uniform_real_distribution<float> angle(0, 6.2831853f);
  std::uniform_real_distribution<float> half(0.5f, 4);
  // The second axis is the first turned a quarter turn to the left, so the axes are perpendicular
  // unit vectors at any angle. Half sizes start at 0.5, so no box is flat.
  auto box = [&]() {
    const float a = angle(random);
    return libqeld::math::Obb2D<float>(position(random), position(random), std::cos(a), std::sin(a), -std::sin(a),
                                       std::cos(a), half(random), half(random));
  };
  auto print = [](const libqeld::math::Obb2D<float>& b) {
    std::printf("[%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g]", b.centerX, b.centerY, b.axisAX, b.axisAY, b.axisBX,
                b.axisBY, b.halfA, b.halfB);
  };
  for (int i = 0; i < 3000; ++i) {
    const auto a = box();
    const auto b = box();
    std::printf("{\"kind\":\"boxes\",\"a\":");
    print(a);
    std::printf(",\"b\":");
    print(b);
    std::printf(",\"intersects\":%s}\n", a.Intersects(b, 0) ? "true" : "false");
  }
}

}  // namespace

int main() {
  OsalThreadRegistryCreate();
  if (libqeld::memory::MemoryManager::GetInstance()->Construct(16, 1024) != libqeld::kErrNone) return 1;
  // The result is kept until the end, so the manager and the threads are shut down after a failure
  // too.
  const int result = DumpPolygons();
  DumpBoxes();
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalThreadShutdown();
  return result;
}

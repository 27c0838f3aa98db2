// Writes the seed corpus of map_geometry_fuzz: for every operation a walk, a
// right-angle corner and a star polygon with holes from the test kit, as an
// operation byte, a style byte, a geometry-type byte and the points.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/gl/star_polygons.h"

namespace {

constexpr uint8_t kOpCount = 14;

void AddPoint(std::vector<uint8_t>* bytes, float x, float y, float z) {
  const float values[3] = {x, y, z};
  const size_t at = bytes->size();
  bytes->resize(at + 12);
  std::memcpy(bytes->data() + at, values, 12);
}

void AddIntPoint(std::vector<uint8_t>* bytes, int32_t x, int32_t y) {
  const int32_t values[3] = {x, y, 0};
  const size_t at = bytes->size();
  bytes->resize(at + 12);
  std::memcpy(bytes->data() + at, values, 12);
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  std::mt19937 random(17);
  const testkit::StarPolygon star = testkit::MakeStarPolygon(&random, 60, 2);
  for (uint8_t op = 0; op < kOpCount; ++op) {
    std::vector<uint8_t> walk = {op, 12, 3};
    for (int i = 0; i < 6; ++i) {
      if (op == 0) {
        AddIntPoint(&walk, 1000 * i, 700 * (i % 2));
      } else {
        AddPoint(&walk, 10.0f * i, 7.0f * static_cast<float>(i % 2), 0);
      }
    }
    ok = fuzz::WriteSeed(dir + "/walk_" + std::to_string(op), walk) && ok;
    std::vector<uint8_t> corner = {op, 4, 3};
    AddPoint(&corner, 0, 0, 0);
    AddPoint(&corner, 10, 0, 0);
    AddPoint(&corner, 10, 10, 0);
    ok = fuzz::WriteSeed(dir + "/corner_" + std::to_string(op), corner) && ok;
    // The star's outline in rings of 3 + 13 = 16 points.
    std::vector<uint8_t> polygon = {op, 13, 0};
    for (const auto& ring : star.rings) {
      for (const auto& p : ring) AddPoint(&polygon, p.x, p.y, 0);
    }
    ok = fuzz::WriteSeed(dir + "/star_" + std::to_string(op), polygon) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(map_geometry_fuzz, WriteSeeds)

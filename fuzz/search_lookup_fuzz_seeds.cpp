// Writes the seed corpus of search_lookup_fuzz: lookups of the town's
// kinds (street 1, settlement 2, area 3, country 620, a coordinate, an
// edge), countries of the world map (7 placed, 11 not) and a coordinate
// in country 7 far from the roads, picks beside Rua Augusta and far away,
// and POI details.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace {

template <class T>
void Put(std::vector<uint8_t>* out, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out->insert(out->end(), bytes, bytes + sizeof(T));
}

std::vector<uint8_t> Identifier(uint8_t kind, uint16_t map_id, uint64_t element) {
  std::vector<uint8_t> out{kind};
  Put(&out, map_id);
  Put(&out, element);
  out.push_back(0);
  out.push_back(0);
  return out;
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  int n = 0;
  float lon = 0.0014f, lat = 0.0010f;
  uint64_t coordinate = 0;
  std::memcpy(&coordinate, &lon, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&coordinate) + 4, &lat, 4);
  // Far from the town's roads, inside the world map's country 7.
  float far_lon = 8.0f, far_lat = 8.0f;
  uint64_t far = 0;
  std::memcpy(&far, &far_lon, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&far) + 4, &far_lat, 4);
  const std::vector<std::vector<uint8_t>> lists = {
      {}, Identifier(1, 7, 1), Identifier(2, 7, 1), Identifier(3, 7, 2), Identifier(4, 0, 620),
      Identifier(16, 0, coordinate), Identifier(13, 7, 0), Identifier(1, 3, 1), Identifier(4, 0, 7),
      Identifier(4, 0, 11), Identifier(16, 0, far)};
  for (const auto& one : lists) {
    std::vector<uint8_t> input{0};
    input.insert(input.end(), one.begin(), one.end());
    ok &= fuzz::WriteSeed(dir + "/lookup" + std::to_string(n++), input);
  }
  const struct {
    int32_t x, y;
    uint8_t mask;
    int16_t radius;
  } picks[] = {{160, 120, 0x03, -1}, {160, 120, 0x01, 100}, {400000, 400000, 0x80, -1}, {400, 250, 0x02, 0}};
  for (const auto& pick : picks) {
    std::vector<uint8_t> input{1};
    Put(&input, pick.x);
    Put(&input, pick.y);
    input.push_back(pick.mask);
    Put(&input, pick.radius);
    ok &= fuzz::WriteSeed(dir + "/lookup" + std::to_string(n++), input);
  }
  std::vector<uint8_t> details{2};
  Put(&details, (uint64_t{7} << 48) | (uint64_t{1} << 20));
  details.push_back(32);
  ok &= fuzz::WriteSeed(dir + "/lookup" + std::to_string(n++), details);
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(search_lookup_fuzz, WriteSeeds)

// FloatPairRow: one row of the built-in tables that fill the map view's
// visibility and display blocks: `first` and `second` are written as two
// 4-byte floats at the block's byte offset + index x 8.
//
// Plain functions over caller-owned blocks; any thread, no lock.
#ifndef LIBQELD_MAP_FLOAT_PAIR_ROWS_H_
#define LIBQELD_MAP_FLOAT_PAIR_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace libqeld {
namespace map {

// The value of a row that stands for any scale.
constexpr float kAnyScale = 3495248.0f;

struct FloatPairRow {
  int32_t offset;
  const char* key;
  float first;
  float second;
  int16_t index;
};

// Writes every row's pair into `block`.
inline void WriteFloatPairs(const FloatPairRow* rows, size_t count, void* block) {
  uint8_t* bytes = static_cast<uint8_t*>(block);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* pair = bytes + rows[i].offset + rows[i].index * 8;
    std::memcpy(pair, &rows[i].first, 4);
    std::memcpy(pair + 4, &rows[i].second, 4);
  }
}

// The float at byte `offset` of `block`.
inline float ReadFloatAt(const void* block, int32_t offset) {
  float value;
  std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, 4);
  return value;
}

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_FLOAT_PAIR_ROWS_H_

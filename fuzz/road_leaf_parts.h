// The road map of road_leaf_fuzz around an input (see road_leaf_fuzz.cpp),
// and the input a seed is made of: four parts, each a 4-byte little-endian
// length and its bytes (the last part takes the rest).
#ifndef FUZZ_ROAD_LEAF_PARTS_H_
#define FUZZ_ROAD_LEAF_PARTS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "tools/formats/road_map_builder.h"

namespace fuzz {

// Turns an arbitrary input into a road map whose headers and codebooks are fixed and whose leaf
// streams come from the input. RoadLeafProduct cuts the input with SplitParts and sets each part
// behind the matching header; JoinParts is the inverse used for seeds. The header functions are
// shared with the seed writer, so both sides agree on the codes.
inline formats::WeightsHeaderWriter LeafWeightsHeader() {
  formats::WeightsHeaderWriter header;
  header.base_values = {250, 99, 7};
  header.factors = {120, 1};
  // A fresh book drops any symbols the header writer starts with, so only the ones added here
  // exist. The value 5 lies outside the positions 0 to 2 of base_values.
  header.base_values_book = formats::HuffmanCodebookWriter();
  header.base_values_book.AddU8(0, 1).AddU8(1, 2).AddU8(2, 3).AddU8(5, 1);
  header.factors_book = formats::HuffmanCodebookWriter();
  header.factors_book.AddU8(0, 1).AddU8(1, 2);
  return header;
}

inline formats::ManeuversHeaderWriter LeafManeuversHeader() {
  formats::ManeuversHeaderWriter header;
  header.taints.AddU8(0xA5, 2);
  header.counts.Add({1, 0, 0, 0, 2, 0, 0, 0}, 3);
  // These are the lengths of the two paths in the seed, 3 and 40 entries.
  header.path_lengths.AddU32(3, 1).AddU32(40, 1);
  return header;
}

inline formats::NavigationHeaderWriter LeafNavigationHeader() {
  formats::NavigationHeaderWriter header;
  header.flags.AddU8(0x80, 1).AddU8(0x00, 2);
  header.content.Add(formats::NavigationContentSymbol(3, 1, 2, 3, 1), 2);
  header.base_lanes.Add(formats::BaseLaneSymbol(7, 5, 2, 'T'), 1);
  header.lane_connections.AddU32(4, 1).AddU32(5, 1).AddU32(1, 2);
  header.connection_count_group = {2, 3};
  header.lane_number_group = {3, 5};
  return header;
}

inline formats::HscWriter LeafShortcuts() {
  formats::HscWriter hsc;
  hsc.hops.AddU16(7, 1).AddU16(9, 2);
  // HopLeaf depends on this order: 2 must stay the first count and 1 the second.
  hsc.hop_counts.AddU32(2, 1).AddU32(1, 3);
  return hsc;
}

// Accepts input of any size and returns four parts, some perhaps empty. For 01 00 00 00 AA BB,
// part 0 is AA; the one byte left cannot hold a length, so parts 1 and 2 are empty and part 3 is
// BB.
inline std::vector<std::vector<uint8_t>> SplitParts(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> parts;
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t length = size - at;
    if (i < 3 && size - at >= 4) {
      // The top byte is widened before the shift because 0x80 or more shifted by 24 does not fit a
      // 32-bit int.
      const size_t stored = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (static_cast<size_t>(data[at + 3]) << 24);
      at += 4;
      // A length beyond the input is cut to what remains, which keeps at from passing size.
      length = stored < size - at ? stored : size - at;
    } else if (i < 3) {
      length = 0;
    }
    parts.emplace_back(data + at, data + at + length);
    at += length;
  }
  return parts;
}

inline std::vector<uint8_t> JoinParts(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> input;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The fourth part gets no length, as SplitParts gives it everything left.
    if (i < 3) {
      const uint32_t length = static_cast<uint32_t>(parts[i].size());
      for (int b = 0; b < 4; ++b) input.push_back(static_cast<uint8_t>(length >> (8 * b)));
    }
    input.insert(input.end(), parts[i].begin(), parts[i].end());
  }
  return input;
}

inline std::vector<uint8_t> RoadLeafProduct(const uint8_t* data, size_t size) {
  const std::vector<std::vector<uint8_t>> parts = SplitParts(data, size);
  formats::RoadMapBuilder builder("leaf streams");
  // Every leaf starts at its part's first byte.
  const std::vector<uint8_t> zero_offsets(16, 0);
  builder.SetEntry("weights/header", LeafWeightsHeader().Bytes())
      .SetEntry("weights/loi", zero_offsets)
      .SetEntry("weights/data", parts[0]);
  builder.SetEntry("maneuvers/header", LeafManeuversHeader().Bytes())
      .SetEntry("maneuvers/loi", zero_offsets)
      .SetEntry("maneuvers/data", parts[1]);
  builder.SetEntry("navigation/header", LeafNavigationHeader().Bytes())
      .SetEntry("navigation/loi", zero_offsets)
      .SetEntry("navigation/data", parts[2]);
  formats::HscWriter hsc = LeafShortcuts();
  std::vector<uint8_t> entry = hsc.Bytes();
  // The writer's entry has no leaves: point its leaf index at a 4-leaf
  // index appended after it, every leaf at the part placed after that.
  const uint32_t index_at = static_cast<uint32_t>(entry.size());
  // The index takes 16 bytes, four offsets of 4 bytes each. With an entry of 100 bytes the index
  // is at 100 and the part at 116.
  const uint32_t part_at = index_at + 16;
  // Bytes 14 to 17 of the entry hold the leaf index offset, low byte first. They are patched in
  // place, so the entry keeps its size and index_at stays right.
  entry[14] = static_cast<uint8_t>(index_at);
  entry[15] = static_cast<uint8_t>(index_at >> 8);
  entry[16] = static_cast<uint8_t>(index_at >> 16);
  entry[17] = static_cast<uint8_t>(index_at >> 24);
  for (int leaf = 0; leaf < 4; ++leaf) {
    for (int b = 0; b < 4; ++b) entry.push_back(static_cast<uint8_t>(part_at >> (8 * b)));
  }
  entry.insert(entry.end(), parts[3].begin(), parts[3].end());
  builder.SetEntry("hnr/fastest.hsc", entry);
  return builder.Product().Build();
}

}  // namespace fuzz

#endif  // FUZZ_ROAD_LEAF_PARTS_H_

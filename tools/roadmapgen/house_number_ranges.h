// The house-number ranges the road map carries beside an address-point
// product (`roadmapgen --apt`; HouseNumberRange, assembly.h): seeded ones on
// a synthetic network, those of an extract's addr:interpolation ways.
//
// Single-threaded plain functions.
#ifndef TOOLS_ROADMAPGEN_HOUSE_NUMBER_RANGES_H_
#define TOOLS_ROADMAPGEN_HOUSE_NUMBER_RANGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/roadmapgen/address_import.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/network.h"

namespace roadmapgen {

// Seeded house-number ranges of every named edge (its plain name), per
// model edge: each street numbers its edges in model order, n houses a
// side (1 to 5); mostly odd numbers on side 1 and even ones on side 2,
// one edge in eight a single range of both parities on both sides, one in
// four running against the edge. Equal input and seed give equal ranges.
std::vector<std::vector<HouseNumberRange>> SyntheticRanges(const Network& network, uint32_t seed);

// House-number ranges of an extract, per model edge, from its data only:
// each addr:interpolation way (odd, even or all) whose two end nodes carry
// plain numbers becomes one range on the edge of its street (its
// addr:street, else its first end's) nearest the way's middle: from the
// lower to the higher number, reversed when the numbers rise against the
// edge, on the side of the edge the way lies on (side 1 left of travel,
// 2 right). Edges without such a way get no range; the address points
// themselves are the product's points. Prints what became of the ways.
void DataRanges(const AddressReader& read, const Network& network, std::vector<std::vector<HouseNumberRange>>* out);
// The same from a pass of their own over the extract at `path`; false with
// `*message` when it cannot be read.
bool DataRanges(const std::string& path, const Network& network, std::vector<std::vector<HouseNumberRange>>* out,
                std::string* message);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_HOUSE_NUMBER_RANGES_H_

// The address-point product beside a road map (`roadmapgen --apt FILE`):
// the addresses of an extract (address_import.h), or seeded ones on a
// synthetic network, placed on the road map's streets.
//
// Assembly, per address:
//   - addr:street names a street of the network (its plain name): the
//     standard part. The nearest edge of that street takes the point: its
//     position (an offset from the edge's first point) and its projection
//     onto the edge as the access point. Where the edge carries the street
//     under further name ids (its names in other languages), those ids
//     share the plain name's points (a shared group).
//   - otherwise the generic part: a feature chain country (level 1, named
//     by the road map's country area, source 1) > city (level 2, own name)
//     > street (level 3, own name), the point on the lowest feature there
//     is. Features are numbered children first (streets of a city, then
//     the city; the country last), each feature's lowest id the first id
//     of its subtree; the dictionary holds the words of the own names with
//     the features that use them.
// House numbers: digits a type-1 number; digits and letters ("5b",
// "4bis") type 3, the number and the letters; "4-6" type 13, both
// numbers; anything else type 2, the text.
// The product names the road map (its archive name) as its dependency and
// carries no search timestamp, as the road map, so the map registry pairs
// them. Equal input gives equal bytes.
//
// Single-threaded plain functions.
#ifndef TOOLS_ROADMAPGEN_ADDRESS_POINTS_H_
#define TOOLS_ROADMAPGEN_ADDRESS_POINTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/formats/apt_product_builder.h"
#include "tools/roadmapgen/address_import.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/placement.h"

namespace roadmapgen {

// The house number as a point's type, numbers and text.
formats::AptPointModel HouseNumberPoint(const std::string& number);

// Where each address went.
struct PlacedAddress {
  bool standard = false;
  uint32_t street_id = 0;  // standard: the road map's street id
  uint32_t edge = 0;       // standard: the model edge
  uint32_t leaf = 0;       // standard: its leaf id
  uint32_t feature = 0;    // generic: the feature id that holds the point
  Point access;            // standard: the projection onto the edge
};

// The address-point builder of the addresses beside the placed network.
// kErrOverflow when a value does not fit the product's fields.
libqeld::ErrorType AssembleAddresses(const std::vector<Address>& addresses, const Network& network,
                                     const Placement& placement, formats::AptProductBuilder* out,
                                     std::vector<PlacedAddress>* placed, AptReport* report);

// Seeded addresses over a synthetic network, for products that use both
// parts without an extract. Along one named edge in six (never the
// motorway, which has no houses) an address on that street, beside the
// edge at 1/5 to 4/5 of its length and a few units off it: a number of its
// ranges ("7"), with a letter ("7b"), a pair ("7-9") or a text ("s/n").
// Then about one address per 25 nodes (at least 8) on streets the network
// does not have, in a few cities, some in a city without a street and some
// in neither, at nodes' positions. Every address counts as a node in the
// report. Equal arguments give equal addresses.
std::vector<Address> SyntheticAddresses(const Network& network,
                                        const std::vector<std::vector<HouseNumberRange>>& ranges, uint32_t seed);

// Assembly of `addresses` and the product written to `output` (under a
// temporary name, renamed once complete); prints the report. False with
// `*message`; `source` names the input in it.
bool WriteAptProduct(const std::vector<Address>& addresses, AptReport report, const std::string& source,
                     const Network& network, const Placement& placement, const std::string& map_name,
                     const std::string& output, std::string* message);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_ADDRESS_POINTS_H_

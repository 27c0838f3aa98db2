// Address points of an OpenStreetMap extract as an address-point product
// beside the road map made of it (`roadmapgen --apt FILE`).
//
// Import: every node and way with addr:housenumber (a way at the mean of
// its node positions), with its addr:street and addr:city.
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
#ifndef TOOLS_ROADMAPGEN_APT_ASSEMBLY_H_
#define TOOLS_ROADMAPGEN_APT_ASSEMBLY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/formats/apt_product_builder.h"

namespace roadmapgen {

struct Address {
  Point at;
  std::string number;  // addr:housenumber
  std::string street;  // addr:street, empty when absent
  std::string city;    // addr:city, empty when absent
  bool way = false;
};

struct AptReport {
  uint64_t nodes = 0;  // nodes with addr:housenumber
  uint64_t ways = 0;   // ways with addr:housenumber
  // Addresses by outcome: "standard: ..." or "generic: ..." or dropped.
  std::map<std::string, uint64_t> outcomes;
  std::string Text() const;
};

class AddressCollector;

// The address points of an extract and its addr:interpolation ways, read
// in the importer's pass (ImportOsm).
class AddressReader : public OsmObjectReader {
 public:
  AddressReader();
  ~AddressReader() override;
  void Node(const osmium::Node& node) override;
  void Way(const osmium::Way& way) override;
  // Once the pass is over (and DataRanges has read them): the addresses
  // and the report.
  void Take(std::vector<Address>* out, AptReport* report);

 private:
  friend void DataRanges(const AddressReader& read, const Network& network,
                         std::vector<std::vector<HouseNumberRange>>* out);
  AptReport report_;
  std::unique_ptr<AddressCollector> collector_;
};

// Reads the extract for its addresses alone (a pass of their own); false
// with `*message` when it cannot be read.
bool ImportAddresses(const std::string& path, std::vector<Address>* out, AptReport* report, std::string* message);

// The house number as a point's type, numbers and text.
formats::AptPointModel HouseNumberPoint(const std::string& number);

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

#endif  // TOOLS_ROADMAPGEN_APT_ASSEMBLY_H_

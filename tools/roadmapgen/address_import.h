// The addresses of an OpenStreetMap extract, read for its address-point
// product (address_points.h) and its house-number ranges
// (house_number_ranges.h): every node and way with addr:housenumber (a way
// at the mean of its node positions), with its addr:street and addr:city,
// and every addr:interpolation way.
//
// Single-threaded.
#ifndef TOOLS_ROADMAPGEN_ADDRESS_IMPORT_H_
#define TOOLS_ROADMAPGEN_ADDRESS_IMPORT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/osm_import.h"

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

// An addr:interpolation way: its kind (odd, even, all...), addr:street,
// end nodes and a point beside its middle.
struct Interpolation {
  std::string kind;
  std::string street;
  int64_t first = 0;
  int64_t last = 0;
  Point middle;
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
  // Once the pass is over, until Take: the interpolation ways, and the
  // address of an OSM node (nullptr for a node without one).
  const std::vector<Interpolation>& Interpolations() const;
  const Address* AddressOfNode(int64_t id) const;
  // Once the pass is over (and DataRanges has read them): the addresses
  // and the report.
  void Take(std::vector<Address>* out, AptReport* report);

 private:
  AptReport report_;
  std::unique_ptr<AddressCollector> collector_;
};

// Reads the extract for its addresses alone (a pass of their own); false
// with `*message` when it cannot be read.
bool ImportAddresses(const std::string& path, std::vector<Address>* out, AptReport* report, std::string* message);

// Whether a house number is a plain number: digits only, at most nine.
bool IsPlainHouseNumber(const std::string& number);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_ADDRESS_IMPORT_H_

/*
 * Turns tagged OSM nodes and ways into plain address records that outlive the pass. AddressReader
 * hands each object to an AddressCollector, which copies tags and positions into its vectors and
 * counts through a pointer into the reader's own report. The lookup by node id holds indexes into
 * the address vector, so it must be used before Take, which moves that vector out. ImportAddresses
 * wraps the whole sequence in a single pass.
 */
#include "tools/roadmapgen/address_import.h"

#include <sstream>
#include <unordered_map>
#include <utility>

#include <osmium/osm/node.hpp>
#include <osmium/osm/way.hpp>

namespace roadmapgen {

// What AddressReader collects.
class AddressCollector {
 public:
  explicit AddressCollector(AptReport* report) : report_(report) {}
  void node(const osmium::Node& node) {
    const char* number = node.tags()["addr:housenumber"];
    if (number == nullptr) return;
    // Counted before the position check, so the total includes the nodes dropped below.
    ++report_->nodes;
    if (!node.location().valid()) {
      ++report_->outcomes["dropped: no position"];
      return;
    }
    Add(node.tags(), FromDegrees(node.location().lon(), node.location().lat()), false);
    node_end(node);
  }
  void node_end(const osmium::Node& node) {
    if (node.tags()["addr:housenumber"] != nullptr && node.location().valid()) {
      // Relies on Add having just run: the last address is this node's. An id met twice keeps the
      // later address.
      address_of_node[node.id()] = addresses.size() - 1;
    }
  }
  void way(const osmium::Way& way) {
    const char* interpolation = way.tags()["addr:interpolation"];
    if (interpolation != nullptr && way.nodes().size() >= 2) {
      Interpolation record;
      record.kind = interpolation;
      const char* street = way.tags()["addr:street"];
      if (street != nullptr) record.street = street;
      record.first = way.nodes().front().ref();
      record.last = way.nodes().back().ref();
      // At least two nodes make both indexes valid: 5 nodes give nodes 2 and 1, 2 nodes give 1 and
      // 0.
      const osmium::NodeRef& middle = way.nodes()[way.nodes().size() / 2];
      const osmium::NodeRef& before = way.nodes()[way.nodes().size() / 2 - 1];
      if (middle.location().valid() && before.location().valid()) {
        // Halfway along the way's middle segment: off the street on the
        // houses' side.
        record.middle = FromDegrees((middle.location().lon() + before.location().lon()) / 2,
                                    (middle.location().lat() + before.location().lat()) / 2);
        interpolations.push_back(std::move(record));
      }
    }
    // No else here: a way with both tags yields an interpolation record and an address.
    if (way.tags()["addr:housenumber"] == nullptr) return;
    ++report_->ways;
    double lon = 0, lat = 0;
    if (!WayCentre(way, &lon, &lat)) {
      ++report_->outcomes["dropped: no position"];
      return;
    }
    Add(way.tags(), FromDegrees(lon, lat), true);
  }
  std::vector<Address> addresses;
  std::unordered_map<int64_t, size_t> address_of_node;  // address nodes
  std::vector<Interpolation> interpolations;

 private:
  void Add(const osmium::TagList& tags, const Point& at, bool way) {
    Address address;
    address.at = at;
    // Needs no null check, since node and way both test this tag before they call Add.
    address.number = tags["addr:housenumber"];
    const char* street = tags["addr:street"];
    const char* city = tags["addr:city"];
    if (street != nullptr) address.street = street;
    if (city != nullptr) address.city = city;
    address.way = way;
    addresses.push_back(std::move(address));
  }
  AptReport* report_;
};

std::string AptReport::Text() const {
  std::ostringstream out;
  out << "address nodes: " << nodes << ", address ways: " << ways << "\n";
  for (const auto& [outcome, count] : outcomes) out << "  " << outcome << ": " << count << "\n";
  return out.str();
}

AddressReader::AddressReader() : collector_(new AddressCollector(&report_)) {}

// Defined here, where AddressCollector is complete, because unique_ptr needs the full type to
// delete it.
AddressReader::~AddressReader() = default;

void AddressReader::Node(const osmium::Node& node) { collector_->node(node); }

void AddressReader::Way(const osmium::Way& way) { collector_->way(way); }

const std::vector<Interpolation>& AddressReader::Interpolations() const { return collector_->interpolations; }

const Address* AddressReader::AddressOfNode(int64_t id) const {
  const auto found = collector_->address_of_node.find(id);
  return found == collector_->address_of_node.end() ? nullptr : &collector_->addresses[found->second];
}

void AddressReader::Take(std::vector<Address>* out, AptReport* report) {
  *out = std::move(collector_->addresses);
  *report = report_;
}

bool ImportAddresses(const std::string& path, std::vector<Address>* out, AptReport* report, std::string* message) {
  // Cleared first, so a failed read leaves no addresses and a zero report behind.
  out->clear();
  *report = AptReport();
  AddressReader reader;
  if (!ReadOsmObjects(path, {&reader}, message)) return false;
  reader.Take(out, report);
  return true;
}

// Nine digits reach 999999999 at most, which fits uint32_t; a tenth could overflow it.
bool IsPlainHouseNumber(const std::string& number) {
  return !number.empty() && number.size() <= 9 && number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace roadmapgen

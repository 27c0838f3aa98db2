/*
 * Turns tagged OpenStreetMap addresses, or a seeded invented set, into an address-point product
 * that sits beside a road map, and derives house-number ranges for the map's edges. A collector
 * behind AddressReader gathers addresses and interpolation ways during a pass over the extract.
 * DataRanges has to read that collector before Take moves the addresses out, because it reaches
 * them by index. AssembleAddresses then splits the addresses by whether their street name is found
 * in the network: found ones become points on a street edge, the others points in a tree of
 * street, city and country features. Street and feature ids are vector positions plus one, so the
 * order in which things are appended is part of the result. WriteAptProduct runs the assembly,
 * prints the report and writes the product.
 */
#include "tools/roadmapgen/apt_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include <osmium/osm/node.hpp>
#include <osmium/osm/way.hpp>

#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/product_file.h"
#include "tools/roadmapgen/street_spelling.h"
#include "tools/roadmapgen/words.h"
#include "tools/formats/street_data_writer.h"

namespace roadmapgen {

using libqeld::ErrorType;
using libqeld::kErrNone;

// What AddressReader collects.
class AddressCollector {
 public:
  // An addr:interpolation way: its kind (odd, even, all...), addr:street,
  // end nodes and a point beside its middle.
  struct Interpolation {
    std::string kind;
    std::string street;
    // Ids of the way's end nodes. They are looked up in address_of_node only after the pass, so it
    // does not matter here whether the nodes or the way were read first.
    int64_t first = 0;
    int64_t last = 0;
    Point middle;
  };

  // Keeps the pointer without owning the report, so the report must outlive the collector.
  explicit AddressCollector(AptReport* report) : report_(report) {}
  void node(const osmium::Node& node) {
    const char* number = node.tags()["addr:housenumber"];
    if (number == nullptr) return;
    ++report_->nodes;
    if (!node.location().valid()) {
      ++report_->outcomes["dropped: no position"];
      return;
    }
    Add(node.tags(), FromDegrees(node.location().lon(), node.location().lat()), false);
    node_end(node);
  }
  // Must run directly after Add: it takes the last element of `addresses` to be this node's
  // record. It repeats the conditions of node(), so a node that added nothing is not indexed.
  void node_end(const osmium::Node& node) {
    if (node.tags()["addr:housenumber"] != nullptr && node.location().valid()) {
      address_of_node[node.id()] = addresses.size() - 1;
    }
  }
  void way(const osmium::Way& way) {
    const char* interpolation = way.tags()["addr:interpolation"];
    // Two nodes are the least that give a middle segment. With 2 nodes, size / 2 is 1 and the
    // segment is nodes 0 to 1; with 5 nodes it is nodes 1 to 2.
    if (interpolation != nullptr && way.nodes().size() >= 2) {
      Interpolation record;
      record.kind = interpolation;
      const char* street = way.tags()["addr:street"];
      if (street != nullptr) record.street = street;
      record.first = way.nodes().front().ref();
      record.last = way.nodes().back().ref();
      const osmium::NodeRef& middle = way.nodes()[way.nodes().size() / 2];
      const osmium::NodeRef& before = way.nodes()[way.nodes().size() / 2 - 1];
      if (middle.location().valid() && before.location().valid()) {
        // Halfway along the way's middle segment: off the street on the
        // houses' side.
        record.middle = FromDegrees((middle.location().lon() + before.location().lon()) / 2,
                                    (middle.location().lat() + before.location().lat()) / 2);
        // Recorded only when both ends of the middle segment have a position; other interpolation
        // ways do not show up in the counts DataRanges prints.
        interpolations.push_back(std::move(record));
      }
    }
    // Not an else branch: a way may carry both tags and then yields an interpolation record and an
    // address of its own.
    if (way.tags()["addr:housenumber"] == nullptr) return;
    ++report_->ways;
    // The mean of the way's distinct node positions (a closed way's last
    // node repeats its first).
    double lon = 0, lat = 0;
    size_t count = 0;
    const auto& nodes = way.nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
      // Leaves out the closing node so that it does not weigh twice in the mean. The size test
      // keeps a way of one node, whose first and last node are the same, from losing its only
      // position.
      if (i + 1 == nodes.size() && nodes.size() > 1 && nodes[i].ref() == nodes[0].ref()) break;
      // Nodes without a position are passed over, so the mean is over the located nodes only;
      // `count` stays 0 when there are none.
      if (!nodes[i].location().valid()) continue;
      lon += nodes[i].location().lon();
      lat += nodes[i].location().lat();
      ++count;
    }
    if (count == 0) {
      ++report_->outcomes["dropped: no position"];
      return;
    }
    Add(way.tags(), FromDegrees(lon / count, lat / count), true);
  }
  std::vector<Address> addresses;
  // Node id to index into `addresses`. The indices stay right because addresses are only ever
  // appended during the pass; they mean nothing once Take has moved the vector away.
  std::unordered_map<int64_t, size_t> address_of_node;  // address nodes
  std::vector<Interpolation> interpolations;

 private:
  // The caller must have checked that addr:housenumber is present, since a std::string cannot be
  // assigned from a null pointer. Street and city may be missing and then stay empty.
  void Add(const osmium::TagList& tags, const Point& at, bool way) {
    Address address;
    address.at = at;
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

namespace {

bool AllDigits(const std::string& text) {
  // At most nine digits, so the value (up to 999999999) fits in 32 bits and std::stoul cannot
  // throw on a text that passes. Ten digits or more are not a plain number here.
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// ASCII letters only: a text with accented letters, spaces or punctuation fails, as does the empty
// text.
bool AllLetters(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The nearest point of the segment a-b to p, and its squared distance.
double Project(const Point& a, const Point& b, const Point& p, Point* at) {
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const double len = dx * dx + dy * dy;
  // `t` is the position along the segment as a fraction, 0 at a and 1 at b. A segment of length
  // zero gives 0, so its point is a and nothing is divided by zero.
  double t = len > 0 ? ((static_cast<double>(p.x) - a.x) * dx + (static_cast<double>(p.y) - a.y) * dy) / len : 0;
  // Keeps the projection on the segment: a point beyond an end gets that end.
  t = std::clamp(t, 0.0, 1.0);
  at->x = static_cast<int32_t>(std::llround(a.x + t * dx));
  at->y = static_cast<int32_t>(std::llround(a.y + t * dy));
  // Measured from the rounded point, so the distance belongs to the whole-unit position that is
  // returned.
  const double ex = static_cast<double>(p.x) - at->x, ey = static_cast<double>(p.y) - at->y;
  return ex * ex + ey * ey;
}

// The edge's polyline, from its `from` node.
std::vector<Point> Polyline(const Network& network, const Edge& edge) {
  // Both end nodes are added around the shape points, so a polyline has at least two points and
  // the loops over its segments run at least once.
  std::vector<Point> line{network.nodes[edge.from].at};
  line.insert(line.end(), edge.shape.begin(), edge.shape.end());
  line.push_back(network.nodes[edge.to].at);
  return line;
}

}  // namespace

std::string AptReport::Text() const {
  std::ostringstream out;
  out << "address nodes: " << nodes << ", address ways: " << ways << "\n";
  for (const auto& [outcome, count] : outcomes) out << "  " << outcome << ": " << count << "\n";
  return out.str();
}

// The collector gets the address of report_, which is declared before collector_ and so is
// destroyed after it.
AddressReader::AddressReader() : collector_(new AddressCollector(&report_)) {}

// Defined here, where AddressCollector is complete, because unique_ptr needs the whole type to
// delete it; the header only declares the class.
AddressReader::~AddressReader() = default;

void AddressReader::Node(const osmium::Node& node) { collector_->node(node); }

void AddressReader::Way(const osmium::Way& way) { collector_->way(way); }

// Moves the addresses but copies the report. Afterwards the collector's node index points at
// records that are gone, so DataRanges must come first.
void AddressReader::Take(std::vector<Address>* out, AptReport* report) {
  *out = std::move(collector_->addresses);
  *report = report_;
}

bool DataRanges(const std::string& path, const Network& network, std::vector<std::vector<HouseNumberRange>>* out,
                std::string* message) {
  AddressReader reader;
  // On a failed read `*out` is left as it was; it is sized only by the call below.
  if (!ReadOsmObjects(path, {&reader}, message)) return false;
  DataRanges(reader, network, out);
  return true;
}

void DataRanges(const AddressReader& read, const Network& network, std::vector<std::vector<HouseNumberRange>>* out) {
  // One list per network edge, index for index, with earlier contents dropped; edges that get no
  // range keep an empty list.
  out->assign(network.edges.size(), {});
  const AddressCollector& collector = *read.collector_;
  const StreetNameIndex street_of_name(network.names);
  std::map<std::string, uint64_t> outcomes;
  for (const AddressCollector::Interpolation& way : collector.interpolations) {
    auto first = collector.address_of_node.find(way.first);
    auto last = collector.address_of_node.find(way.last);
    if (first == collector.address_of_node.end() || last == collector.address_of_node.end()) {
      ++outcomes["dropped: an end without addr:housenumber"];
      continue;
    }
    const Address& a = collector.addresses[first->second];
    const Address& b = collector.addresses[last->second];
    const bool both = way.kind == "all";
    if (!both && way.kind != "odd" && way.kind != "even") {
      ++outcomes["dropped: interpolation not odd, even or all"];
      continue;
    }
    // Both ends must be plain numbers, so "5b" at either end drops the way. Equal numbers are
    // dropped too, as they give no direction in which the numbers rise.
    if (!AllDigits(a.number) || !AllDigits(b.number) || a.number == b.number) {
      ++outcomes["dropped: end numbers not two plain numbers"];
      continue;
    }
    const std::string& street_name = !way.street.empty() ? way.street : a.street;
    const int32_t street = street_of_name.Find(street_name);
    if (street < 0) {
      ++outcomes["dropped: street not in the road map"];
      continue;
    }
    // The street's edge nearest the way's middle takes the range.
    double best = 1e300;
    uint32_t edge = 0;
    for (uint32_t e = 0; e < network.edges.size(); ++e) {
      // Compares the edge's plain name only; its names in other languages are not looked at.
      if (network.edges[e].name != street) continue;
      const std::vector<Point> line = Polyline(network, network.edges[e]);
      for (size_t i = 1; i < line.size(); ++i) {
        Point at;
        const double d = Project(line[i - 1], line[i], way.middle, &at);
        // The strict comparison gives a tie to the edge with the lowest index, which keeps the
        // result the same from run to run.
        if (d < best) best = d, edge = e;
      }
    }
    // Where a point projects onto the edge: its distance along it (map
    // units) and, for the middle, the side (the cross product's sign).
    const std::vector<Point> line = Polyline(network, network.edges[edge]);
    // Walks the segments, remembers the nearest one, and returns the length walked up to it plus
    // the part within it. For an edge from (0,0) to (10,0) and p = (4,3), the position is 4 and
    // the cross product 10 * 3 - 0 * 0 = 30, positive and so on side 1.
    auto along = [&line](const Point& p, double* cross) {
      double nearest = 1e300, position = 0, walked = 0;
      for (size_t i = 1; i < line.size(); ++i) {
        Point at;
        const double d = Project(line[i - 1], line[i], p, &at);
        const double dx = static_cast<double>(line[i].x) - line[i - 1].x;
        const double dy = static_cast<double>(line[i].y) - line[i - 1].y;
        if (d < nearest) {
          nearest = d;
          position = walked + std::hypot(static_cast<double>(at.x) - line[i - 1].x,
                                         static_cast<double>(at.y) - line[i - 1].y);
          *cross = dx * (static_cast<double>(p.y) - at.y) - dy * (static_cast<double>(p.x) - at.x);
        }
        walked += std::hypot(dx, dy);
      }
      return position;
    };
    double cross = 0;
    const uint32_t na = static_cast<uint32_t>(std::stoul(a.number));
    const uint32_t nb = static_cast<uint32_t>(std::stoul(b.number));
    const double pa = along(a.at, &cross);
    const double pb = along(b.at, &cross);
    // Called last on purpose: each call overwrites `cross`, and the side must come from the way's
    // middle, not from its ends. The returned position is not needed.
    along(way.middle, &cross);
    HouseNumberRange range;
    range.first = std::min(na, nb);
    range.last = std::max(na, nb);
    // Numbers rising against the edge's direction.
    range.reversed = (na < nb) != (pa < pb);
    // Ends of different parity, such as 1 and 8, cannot bound a run of only odd or only even
    // numbers, so they count as both whatever the way's kind says.
    range.both_parities = both || (na % 2) != (nb % 2);
    // Side 1 on the left of travel along the edge, 2 on its right.
    range.side = cross > 0 ? 1 : cross < 0 ? 2 : 0;
    // With no side to tell apart, the range stands for the whole edge and so has to hold both
    // parities.
    if (range.side == 0) range.both_parities = true;
    (*out)[edge].push_back(range);
    ++outcomes["range from addr:interpolation"];
  }
  for (std::vector<HouseNumberRange>& ranges : *out) {
    std::sort(ranges.begin(), ranges.end(),
              [](const HouseNumberRange& x, const HouseNumberRange& y) { return x.first < y.first; });
  }
  std::printf("addr:interpolation ways: %zu\n", collector.interpolations.size());
  for (const auto& [outcome, count] : outcomes) std::printf("  %s: %llu\n", outcome.c_str(),
                                                            static_cast<unsigned long long>(count));
}

bool ImportAddresses(const std::string& path, std::vector<Address>* out, AptReport* report, std::string* message) {
  // Output and report are reset before reading, so a failed read leaves them empty rather than
  // holding an earlier import.
  out->clear();
  *report = AptReport();
  AddressReader reader;
  if (!ReadOsmObjects(path, {&reader}, message)) return false;
  reader.Take(out, report);
  return true;
}

// Tries the strictest form first and falls back to text, so every input gives a point. "12" is
// type 1, "5b" type 3 and "4-6" type 13, while "12/3", "5 b", "4-", a ten-digit number and the
// empty string all end as type 2 with the text unchanged. Leading zeros are lost in the numeric
// types: "007" becomes 7.
formats::AptPointModel HouseNumberPoint(const std::string& number) {
  formats::AptPointModel point;
  // find_first_not_of gives npos when every character is a digit; the minimum turns that into the
  // full length, so `rest` is empty.
  const size_t digits = std::min(number.find_first_not_of("0123456789"), number.size());
  const std::string head = number.substr(0, digits), rest = number.substr(digits);
  // The size test asks for something after the dash, so "4-" does not reach the pair form.
  const size_t dash = rest.size() > 1 && rest[0] == '-' ? 1 : 0;
  if (AllDigits(number)) {
    point.type = 1;
    point.integer1 = static_cast<uint32_t>(std::stoul(number));
  } else if (AllDigits(head) && AllLetters(rest)) {
    point.type = 3;
    point.integer1 = static_cast<uint32_t>(std::stoul(head));
    point.text = rest;
  } else if (AllDigits(head) && dash == 1 && AllDigits(rest.substr(1))) {
    point.type = 13;
    point.integer1 = static_cast<uint32_t>(std::stoul(head));
    point.integer2 = static_cast<uint32_t>(std::stoul(rest.substr(1)));
  } else {
    point.type = 2;
    point.text = number;
  }
  return point;
}

std::vector<std::vector<HouseNumberRange>> SyntheticRanges(const Network& network, uint32_t seed) {
  std::vector<std::vector<HouseNumberRange>> ranges(network.edges.size());
  std::map<int32_t, uint32_t> houses;  // per street: houses a side so far
  for (size_t e = 0; e < network.edges.size(); ++e) {
    const Edge& edge = network.edges[e];
    if (edge.name < 0) continue;
    // Mixes the seed with the edge index so that each edge has its own repeatable value. The
    // multiplications are meant to wrap, which unsigned arithmetic allows.
    uint32_t state = seed * 2654435761u ^ static_cast<uint32_t>(e) * 2246822519u;
    state ^= state >> 15;
    state *= 2246822519u;
    state ^= state >> 13;
    const uint32_t n = 1 + state % 5;
    // A street seen for the first time starts at 0, since the map creates the missing entry with
    // that value.
    const uint32_t k = houses[edge.name];
    const bool reversed = (state >> 8) % 4 == 0;
    // A single range on side 0 in one of eight cases, else one range a side. With k = 0 and n = 3
    // that is 1 to 6, or 1 to 5 and 2 to 6.
    if ((state >> 4) % 8 == 0) {
      ranges[e].push_back({2 * k + 1, 2 * k + 2 * n, 0, true, reversed});
    } else {
      ranges[e].push_back({2 * k + 1, 2 * k + 2 * n - 1, 1, false, reversed});
      ranges[e].push_back({2 * k + 2, 2 * k + 2 * n, 2, false, reversed});
    }
    // The next edge of this street goes on where this one ended: after k = 0 and n = 3 it starts
    // at 7 on the odd side and 8 on the even side, so the numbers of a street do not overlap.
    houses[edge.name] = k + n;
  }
  return ranges;
}

ErrorType AssembleAddresses(const std::vector<Address>& addresses, const Network& network,
                            const Placement& placement, formats::AptProductBuilder* out,
                            std::vector<PlacedAddress>* placed, AptReport* report) {
  // Built in a local and copied to `*out` only at the end, so an error leaves the caller's builder
  // alone. `*placed` and `*report` are changed even then.
  formats::AptProductBuilder apt;
  // Runs parallel to `addresses`: entry a tells where address a went.
  placed->assign(addresses.size(), PlacedAddress());
  const StreetNameIndex street_of_name(network.names);
  // The edges of each street name, ascending: an address looks at its
  // street's edges only, not at every edge of the network.
  std::vector<std::vector<uint32_t>> edges_of_street(network.names.size());
  for (uint32_t e = 0; e < network.edges.size(); ++e) {
    const int32_t name = network.edges[e].name;
    if (name >= 0 && static_cast<size_t>(name) < edges_of_street.size()) edges_of_street[name].push_back(e);
  }
  // Per model edge, its points (by address index).
  std::map<uint32_t, std::vector<size_t>> on_edge;
  // Generic chains: city -> street -> addresses.
  std::map<std::string, std::map<std::string, std::vector<size_t>>> chains;
  for (size_t a = 0; a < addresses.size(); ++a) {
    const Address& address = addresses[a];
    const int32_t street = street_of_name.Find(address.street);
    if (street < 0) {
      // The nested maps are ordered by text, so feature numbers follow the names of cities and
      // streets rather than the order of the input. Within a street the addresses keep their input
      // order.
      chains[address.city][address.street].push_back(a);
      ++report->outcomes[address.street.empty() ? "generic: no addr:street" : "generic: street not in the road map"];
      continue;
    }
    double best = 1e300;
    uint32_t best_edge = 0;
    Point best_at;
    for (uint32_t e : edges_of_street[static_cast<size_t>(street)]) {
      const std::vector<Point> line = Polyline(network, network.edges[e]);
      for (size_t i = 1; i < line.size(); ++i) {
        Point at;
        const double d = Project(line[i - 1], line[i], address.at, &at);
        // The edges are visited in ascending order and only a smaller distance wins, so a tie
        // stays with the lowest edge index.
        if (d < best) best = d, best_edge = e, best_at = at;
      }
    }
    // Street ids start at 1: the name at index 0 is street 1. The leaf is that of the edge's
    // `from` node, the same node the offsets below are measured from.
    PlacedAddress& where = (*placed)[a];
    where.standard = true;
    where.street_id = static_cast<uint32_t>(street) + 1;
    where.edge = best_edge;
    where.leaf = placement.node_leaf[network.edges[best_edge].from];
    where.access = best_at;
    on_edge[best_edge].push_back(a);
    apt.streets_with_points.insert(where.street_id);
    ++report->outcomes["standard: on a road-map street"];
  }

  // Standard part: every leaf, its edges in stored order.
  const uint32_t first_local_street = static_cast<uint32_t>(network.names.size()) + 1;
  apt.standard = true;
  apt.street_count = first_local_street + static_cast<uint32_t>(network.local_names.size());
  for (const Placement::Leaf& leaf : placement.leaves) {
    formats::AptLeafModel& model = apt.leaves[leaf.id];
    // Edges without points are stored as well, so an edge's place in the model matches its place
    // in the leaf.
    for (uint32_t e : leaf.edges) {
      const Edge& edge = network.edges[e];
      formats::AptEdgeModel stored;
      // The plain name goes first, then the further names; `entries` below is filled in the same
      // order, and the sharing step relies on index 0 being the plain name.
      std::vector<uint32_t> streets;
      if (edge.name >= 0) streets.push_back(static_cast<uint32_t>(edge.name) + 1);
      for (uint32_t local : edge.local_names) streets.push_back(first_local_street + local);
      stored.has_street_ids = !streets.empty();
      const auto points = on_edge.find(e);
      if (points != on_edge.end()) {
        const Point origin = network.nodes[edge.from].at;
        for (uint32_t street : streets) {
          formats::AptEntryModel entry;
          for (size_t a : points->second) {
            // Points carry the id of a plain name, so the entries of further names come out empty
            // here and get their points only through the shared group.
            if ((*placed)[a].street_id != street) continue;
            formats::AptPointModel point = HouseNumberPoint(addresses[a].number);
            point.flags = 0x00;
            // Both the point and its access point are offsets from the edge's `from` node, unlike
            // the generic points, which keep map coordinates.
            point.x = addresses[a].at.x - origin.x;
            point.y = addresses[a].at.y - origin.y;
            point.extra = {{(*placed)[a].access.x - origin.x, (*placed)[a].access.y - origin.y}};
            entry.points.push_back(point);
          }
          stored.entries.push_back(entry);
        }
        // The street under its further name ids: the plain name's points
        // again, as a shared group (the plain name's entry comes first,
        // ordinal 0: street ids run in ascending order on a strand).
        if (edge.name >= 0 && !stored.entries[0].points.empty()) {
          for (size_t s = 1; s < streets.size(); ++s) {
            stored.entries[s].shared = true;
            stored.entries[s].shared_index = 0;
            apt.streets_with_points.insert(streets[s]);
          }
        }
      }
      model.edges.push_back(stored);
    }
  }

  // Generic part: streets of a city, the city, ..., the country last.
  apt.generic = true;
  apt.formats = {{{6, " "}, {3, ", "}, {2, ", "}, {1, ""}}};
  std::vector<std::string> texts;  // own names by name index
  std::map<std::string, uint32_t> name_index;
  // Gives each distinct text one index. Streets of the same name in two cities share a name entry
  // but remain separate features.
  auto own_name = [&](const std::string& text) {
    auto found = name_index.find(text);
    if (found != name_index.end()) return found->second;
    texts.push_back(text);
    return name_index[text] = static_cast<uint32_t>(texts.size() - 1);
  };
  std::vector<std::pair<uint32_t, uint32_t>> parents;  // (child feature index, parent feature index)
  std::vector<formats::AptFeatureModel> features;
  int32_t min_x = 0, min_y = 0;
  bool any = false;
  for (const Address& address : addresses) {
    // The first address sets the minimum itself; starting from 0 would pin the origin at 0 when
    // all coordinates are positive. Standard addresses count too, and with no addresses the origin
    // is (0, 0).
    min_x = any ? std::min(min_x, address.at.x) : address.at.x;
    min_y = any ? std::min(min_y, address.at.y) : address.at.y;
    any = true;
  }
  auto add_points = [&](formats::AptFeatureModel* feature, const std::vector<size_t>& list) {
    for (size_t a : list) {
      formats::AptPointModel point = HouseNumberPoint(addresses[a].number);
      point.flags = 0x10;
      point.x = addresses[a].at.x;
      point.y = addresses[a].at.y;
      feature->points.push_back(point);
    }
  };
  std::vector<uint32_t> top_children;  // features right below the country
  std::vector<size_t> country_points;
  for (const auto& [city, streets] : chains) {
    // The id the next feature will get. Streets are appended before their city, so this is the
    // first street's id, or the city's own when it has no streets. With 2 features stored and two
    // streets to come, the streets are 3 and 4, the city is 5 and its lowest id 3.
    const uint32_t first = static_cast<uint32_t>(features.size()) + 1;
    std::vector<uint32_t> city_children;
    std::vector<size_t> city_points;
    for (const auto& [street, list] : streets) {
      if (street.empty()) {
        city_points.insert(city_points.end(), list.begin(), list.end());
        continue;
      }
      formats::AptFeatureModel feature;
      feature.level = 3;
      feature.own_name = own_name(street);
      // A street has no children, so the lowest id of its subtree is its own id.
      feature.lowest_id = static_cast<uint32_t>(features.size()) + 1;
      feature.x = addresses[list.front()].at.x;
      feature.y = addresses[list.front()].at.y;
      add_points(&feature, list);
      for (size_t a : list) (*placed)[a].feature = feature.lowest_id;
      city_children.push_back(feature.lowest_id);
      features.push_back(feature);
    }
    // Addresses without a city get no city feature: their streets hang directly below the country,
    // and those without a street either become points of the country.
    if (city.empty()) {
      top_children.insert(top_children.end(), city_children.begin(), city_children.end());
      country_points.insert(country_points.end(), city_points.begin(), city_points.end());
      continue;
    }
    formats::AptFeatureModel feature;
    feature.level = 2;
    feature.own_name = own_name(city);
    feature.lowest_id = first;
    // Taken after the streets have been appended; any earlier it would be the id of one of them.
    const uint32_t id = static_cast<uint32_t>(features.size()) + 1;
    // An address to lend the city its position. When city_points is empty, the first street has a
    // non-empty name and a list of at least one address, because chains are created only by adding
    // one.
    const size_t some = !city_points.empty() ? city_points.front() : streets.begin()->second.front();
    feature.x = addresses[some].at.x;
    feature.y = addresses[some].at.y;
    add_points(&feature, city_points);
    for (size_t a : city_points) (*placed)[a].feature = id;
    // The parent can be set only now that the city has its id; `child - 1` turns an id back into
    // an index.
    for (uint32_t child : city_children) features[child - 1].parent_id = id;
    top_children.push_back(id);
    features.push_back(feature);
  }
  formats::AptFeatureModel country;
  country.level = 1;
  country.name_source = 1;
  country.name_id = NumberAreas(network).Id(-1);
  // The country's subtree is the whole tree, so it starts at feature 1. It is appended even when
  // no address is generic.
  country.lowest_id = 1;
  country.x = min_x;
  country.y = min_y;
  add_points(&country, country_points);
  const uint32_t country_id = static_cast<uint32_t>(features.size()) + 1;
  for (size_t a : country_points) (*placed)[a].feature = country_id;
  for (uint32_t child : top_children) features[child - 1].parent_id = country_id;
  features.push_back(country);
  apt.features = features;
  apt.origin_x = min_x;
  apt.origin_y = min_y;

  // Names and the dictionary: each own name's words; each word's features.
  std::set<std::string> unique;
  for (const std::string& text : texts) {
    for (const std::string& word : NameWords(text)) unique.insert(word);
  }
  apt.words.assign(unique.begin(), unique.end());
  // Word ids are positions in this sorted list, so the sort must come before word_id is filled.
  formats::SortByFoldedCodePoints(&apt.words, EngineFold);
  std::map<std::string, uint32_t> word_id;
  for (size_t w = 0; w < apt.words.size(); ++w) word_id[apt.words[w]] = static_cast<uint32_t>(w);
  for (const std::string& text : texts) {
    formats::AptNameEntryModel entry;
    entry.language = kPlainLanguage;
    for (const std::string& word : NameWords(text)) entry.words.push_back(word_id[word]);
    apt.names.push_back({entry});
  }
  // The sets keep feature ids ascending and free of duplicates, so a word that occurs twice in one
  // name lists its feature once.
  std::map<uint32_t, std::set<uint32_t>> postings;
  for (size_t f = 0; f < apt.features.size(); ++f) {
    // The country has no own name, its name being an id of the road map, so it adds nothing to the
    // dictionary.
    if (!apt.features[f].own_name) continue;
    for (const std::string& word : NameWords(texts[*apt.features[f].own_name])) {
      postings[word_id[word]].insert(static_cast<uint32_t>(f + 1));
    }
  }
  for (const auto& [word, ids] : postings) apt.postings[word].assign(ids.begin(), ids.end());
  std::map<std::string, std::vector<uint8_t>> entries;
  // The entries are built only for the error they may report; their bytes are not used here.
  const ErrorType error = apt.Entries(&entries);
  if (error != kErrNone) return error;
  *out = apt;
  return kErrNone;
}

std::vector<Address> SyntheticAddresses(const Network& network,
                                        const std::vector<std::vector<HouseNumberRange>>& ranges, uint32_t seed) {
  std::vector<Address> addresses;
  // The draws come from one sequence, so adding, removing or moving an rng() call changes every
  // address after it.
  std::mt19937 rng(seed * 7919u + 46u);
  for (size_t e = 0; e < network.edges.size() && e < ranges.size(); ++e) {
    const Edge& edge = network.edges[e];
    if (edge.name < 0 || edge.form_of_way == kFormMotorway || ranges[e].empty()) {
      continue;
    }
    if (rng() % 6 != 0) continue;
    const HouseNumberRange& range = ranges[e][rng() % ranges[e].size()];
    const uint32_t step = range.both_parities ? 1 : 2;
    // Picks evenly spaced numbers including both ends: for 1 to 5 with step 2 there are 4 / 2 + 1
    // = 3 choices, 1, 3 and 5. The range must have last >= first, as the subtraction is unsigned.
    const uint32_t number = range.first + step * (rng() % ((range.last - range.first) / step + 1));
    Address address;
    // The four forms exercise the four types of HouseNumberPoint: 3, 13, 2 and, by default, 1.
    switch (rng() % 4) {
      case 0:
        address.number = std::to_string(number) + "b";
        break;
      case 1:
        address.number = std::to_string(number) + "-" + std::to_string(number + 2);
        break;
      case 2:
        address.number = "s/n";
        break;
      default:
        address.number = std::to_string(number);
        break;
    }
    address.street = network.names[static_cast<size_t>(edge.name)];
    // Beside the straight line between the edge's ends, off it to the side
    // of the number's parity.
    const Point& a = network.nodes[edge.from].at;
    const Point& b = network.nodes[edge.to].at;
    const double t = 0.2 + 0.6 * static_cast<double>(rng() % 1001) / 1000.0;
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    // At least 1, so an edge whose ends coincide does not divide by zero.
    const double length = std::max(1.0, std::sqrt(dx * dx + dy * dy));
    // 3 to 12 units, positive for odd numbers. On an edge from (0,0) to (100,0) with t = 0.5, an
    // offset of 5 gives (50, 5), left of travel and so side 1, where SyntheticRanges puts odd
    // numbers.
    const double off = static_cast<double>(3 + rng() % 10) * (number % 2 == 1 ? 1.0 : -1.0);
    address.at.x = static_cast<int32_t>(std::llround(a.x + t * dx - off * dy / length));
    address.at.y = static_cast<int32_t>(std::llround(a.y + t * dy + off * dx / length));
    addresses.push_back(std::move(address));
  }
  // Streets and cities the network does not have.
  static const char* const kKinds[] = {"Travessera", "Placeta", "Baixada", "Costa"};
  static const char* const kWords[] = {"del Sol", "de la Font", "Nova", "del Roure", "de les Eres", "del Mig"};
  static const char* const kCities[] = {"Vilanova de Dalt", "Les Bordes", "Sant Pere"};
  // Without nodes there is no position to draw, and the modulo below would divide by zero.
  if (network.nodes.empty()) return addresses;
  // 1000 nodes give 40 such addresses; below 225 nodes the minimum of 8 applies.
  const size_t generic = std::max<size_t>(8, network.nodes.size() / 25);
  for (size_t i = 0; i < generic; ++i) {
    Address address;
    address.at = network.nodes[rng() % network.nodes.size()].at;
    // Shifts by -10 to 10 units. The cast comes before the subtraction, which would otherwise wrap
    // around in unsigned arithmetic.
    address.at.x += static_cast<int32_t>(rng() % 21) - 10;
    address.at.y += static_cast<int32_t>(rng() % 21) - 10;
    address.number = std::to_string(1 + rng() % 120) + (rng() % 5 == 0 ? "a" : "");
    // One draw decides both fields: 0 leaves city and street empty, 1 sets a city only, and 2 to 7
    // set both, so each level of the generic tree can receive points.
    const uint32_t kind = rng() % 8;
    if (kind != 0) address.city = kCities[rng() % 3];  // one in eight in no city
    if (kind > 1) {                                     // one in eight of the rest in no street
      address.street = std::string(kKinds[rng() % 4]) + " " + kWords[rng() % 6];
    }
    addresses.push_back(std::move(address));
  }
  return addresses;
}

bool WriteAptProduct(const std::vector<Address>& addresses, AptReport report, const std::string& source,
                     const Network& network, const Placement& placement, const std::string& map_name,
                     const std::string& output, std::string* message) {
  // `report` came by value, so the outcomes added during assembly do not reach the caller's copy.
  formats::AptProductBuilder apt;
  std::vector<PlacedAddress> placed;
  ErrorType error = AssembleAddresses(addresses, network, placement, &apt, &placed, &report);
  // Printed before the error check, so the outcomes are shown even when the product cannot be
  // built.
  std::fputs(report.Text().c_str(), stdout);
  // Product may set `error` as well, so the one check below covers both steps. After a failed
  // assembly the builder made here is only a filler and is never written.
  formats::ProductBuilder product = error == kErrNone ? apt.Product(map_name + "_addresses", map_name, &error)
                                                      : formats::ProductBuilder("", "address_point");
  if (error != kErrNone) {
    *message = source + ": the address points do not fit the product's format limits";
    return false;
  }
  if (!WriteProduct(std::move(product), output, message)) return false;
  std::printf("address points: %s, %zu addresses\n", output.c_str(), addresses.size());
  return true;
}

}  // namespace roadmapgen

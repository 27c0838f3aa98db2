/*
 * Places each address on a road-map street or in a tree of country, cities and streets, then
 * encodes the result as one product. AssembleAddresses runs the steps in a fixed order:
 * SortAddresses splits the addresses by index, AddStandardPart and AddGenericPart fill the builder
 * from that split, and AddDictionary comes last because it reads the finished features. The placed
 * vector runs parallel to the addresses; sorting fills it for the standard part, building the
 * features for the generic one. SyntheticAddresses makes seeded input for the same path, and
 * WriteAptProduct takes the assembled product to its output.
 */
#include "tools/roadmapgen/address_points.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "tools/formats/street_data_writer.h"
#include "tools/roadmapgen/product_file.h"
#include "tools/roadmapgen/street_spelling.h"
#include "tools/roadmapgen/words.h"

namespace roadmapgen {

using libqeld::ErrorType;
using libqeld::kErrNone;

namespace {

// ASCII letters only: a suffix with an accent, a space or a digit fails, and HouseNumberPoint then
// stores the whole number as text. Empty text fails too.
bool AllLetters(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The addresses sorted for the product's two parts: per model edge, the
// points of the standard part on it; city -> street -> addresses of the
// generic part (empty names where the address has none). By address index.
struct SortedAddresses {
  // The indexes fit the address vector and placed alike, and keep input order within each list.
  std::map<uint32_t, std::vector<size_t>> on_edge;
  // Map order decides the feature ids later: cities by name, streets by name within each, the
  // empty city first.
  std::map<std::string, std::map<std::string, std::vector<size_t>>> chains;
};

// Each address on its street's nearest edge where the road map has its
// street (the standard part), else into the generic part's chains.
SortedAddresses SortAddresses(const std::vector<Address>& addresses, const Network& network,
                              const Placement& placement, formats::AptProductBuilder* apt,
                              std::vector<PlacedAddress>* placed, AptReport* report) {
  SortedAddresses sorted;
  const StreetNameIndex street_of_name(network.names);
  // An address looks at its street's edges only, not at every edge of the
  // network.
  const std::vector<std::vector<uint32_t>> edges_of_street = EdgesByName(network);
  for (size_t a = 0; a < addresses.size(); ++a) {
    const Address& address = addresses[a];
    const int32_t street = street_of_name.Find(address.street);
    if (street < 0) {
      sorted.chains[address.city][address.street].push_back(a);
      ++report->outcomes[address.street.empty() ? "generic: no addr:street" : "generic: street not in the road map"];
      continue;
    }
    Point access;
    const uint32_t edge = NearestEdge(network, edges_of_street[static_cast<size_t>(street)], address.at, &access);
    // Street ids start at 1, so name index 0 becomes street id 1. The leaf is the one that holds
    // the edge's from node.
    PlacedAddress& where = (*placed)[a];
    where.standard = true;
    where.street_id = static_cast<uint32_t>(street) + 1;
    where.edge = edge;
    where.leaf = placement.node_leaf[network.edges[edge].from];
    where.access = access;
    sorted.on_edge[edge].push_back(a);
    apt->streets_with_points.insert(where.street_id);
    ++report->outcomes["standard: on a road-map street"];
  }
  return sorted;
}

// The standard part: every leaf, its edges in stored order, each edge an
// entry per street id it carries (plain name, then local names) with that
// street's points, relative to the edge's first point.
void AddStandardPart(const std::vector<Address>& addresses, const Network& network, const Placement& placement,
                     const std::vector<PlacedAddress>& placed, const std::map<uint32_t, std::vector<size_t>>& on_edge,
                     formats::AptProductBuilder* apt) {
  // Local names are numbered after the plain ones. With 3 plain and 2 local names the plain ids
  // are 1 to 3, the local ids 4 and 5, and street_count is 6, one above the highest id.
  const uint32_t first_local_street = static_cast<uint32_t>(network.names.size()) + 1;
  apt->standard = true;
  apt->street_count = first_local_street + static_cast<uint32_t>(network.local_names.size());
  for (const Placement::Leaf& leaf : placement.leaves) {
    formats::AptLeafModel& model = apt->leaves[leaf.id];
    for (uint32_t e : leaf.edges) {
      const Edge& edge = network.edges[e];
      formats::AptEdgeModel stored;
      std::vector<uint32_t> streets;
      if (edge.name >= 0) streets.push_back(static_cast<uint32_t>(edge.name) + 1);
      for (uint32_t local : edge.local_names) streets.push_back(first_local_street + local);
      // Set from the names alone: a named edge without points has the flag but no entries.
      stored.has_street_ids = !streets.empty();
      const auto points = on_edge.find(e);
      if (points != on_edge.end()) {
        const Point origin = network.nodes[edge.from].at;
        // Each street gets an entry even if no point matches, so entries and streets stay parallel
        // and the sharing step can use one index for both.
        for (uint32_t street : streets) {
          formats::AptEntryModel entry;
          for (size_t a : points->second) {
            // SortAddresses stores ids of plain names only, so the entries of local names find no
            // match here and stay empty.
            if (placed[a].street_id != street) continue;
            formats::AptPointModel point = HouseNumberPoint(addresses[a].number);
            point.flags = 0x00;
            // Offsets from the edge's first node: an address at (1012, 1995) on an edge from
            // (1000, 2000) becomes (12, -5). The access point is treated the same way.
            point.x = addresses[a].at.x - origin.x;
            point.y = addresses[a].at.y - origin.y;
            point.extra = {{placed[a].access.x - origin.x, placed[a].access.y - origin.y}};
            entry.points.push_back(point);
          }
          stored.entries.push_back(entry);
        }
        // The street under its further name ids: the plain name's points
        // again, as a shared group (the plain name's entry comes first,
        // ordinal 0: street ids run in ascending order on a strand).
        if (edge.name >= 0 && !stored.entries[0].points.empty()) {
          // With streets {2, 9}, entry 1 refers back to entry 0, and street 9 joins the streets
          // with points, where sorting had put only street 2.
          for (size_t s = 1; s < streets.size(); ++s) {
            stored.entries[s].shared = true;
            stored.entries[s].shared_index = 0;
            apt->streets_with_points.insert(streets[s]);
          }
        }
      }
      // Pushed with or without points, so the model's edges keep the order and count of the leaf's
      // edges.
      model.edges.push_back(stored);
    }
  }
}

// The generic part's features, numbered as they are added (id = index + 1),
// and the own names they use.
class GenericFeatures {
 public:
  // Both arguments must outlive this object, and placed must already have one element per address.
  GenericFeatures(const std::vector<Address>& addresses, std::vector<PlacedAddress>* placed)
      : addresses_(addresses), placed_(placed) {}

  // The streets of one city, then the city; for addresses in no city their
  // streets, and their points left for the country.
  void AddCity(const std::string& city, const std::map<std::string, std::vector<size_t>>& streets) {
    // Taken before any street is added, as it becomes the city's lowest id. With 4 features so far
    // and two named streets, the streets get ids 5 and 6, and the city id 7 with lowest id 5.
    const uint32_t first = static_cast<uint32_t>(features_.size()) + 1;
    std::vector<uint32_t> city_children;
    std::vector<size_t> city_points;
    for (const auto& [street, list] : streets) {
      if (street.empty()) {
        city_points.insert(city_points.end(), list.begin(), list.end());
        continue;
      }
      formats::AptFeatureModel feature;
      feature.level = 3;
      feature.own_name = OwnName(street);
      // A street has no children, so its lowest id is its own id.
      feature.lowest_id = static_cast<uint32_t>(features_.size()) + 1;
      // The list has at least one address, because SortAddresses creates a street only by adding
      // an address to it.
      feature.x = addresses_[list.front()].at.x;
      feature.y = addresses_[list.front()].at.y;
      AddPoints(&feature, list);
      for (size_t a : list) (*placed_)[a].feature = feature.lowest_id;
      city_children.push_back(feature.lowest_id);
      features_.push_back(feature);
    }
    if (city.empty()) {
      top_children_.insert(top_children_.end(), city_children.begin(), city_children.end());
      country_points_.insert(country_points_.end(), city_points.begin(), city_points.end());
      return;
    }
    formats::AptFeatureModel feature;
    feature.level = 2;
    feature.own_name = OwnName(city);
    feature.lowest_id = first;
    // The id the city gets from the push below, worked out early because its points and children
    // need it first.
    const uint32_t id = static_cast<uint32_t>(features_.size()) + 1;
    // A city without points of its own takes the position of the first address on its first
    // street. One of the two exists, since a city enters the chains only with an address.
    const size_t some = !city_points.empty() ? city_points.front() : streets.begin()->second.front();
    feature.x = addresses_[some].at.x;
    feature.y = addresses_[some].at.y;
    AddPoints(&feature, city_points);
    for (size_t a : city_points) (*placed_)[a].feature = id;
    // Ids start at 1, so the feature with id 5 sits at index 4.
    for (uint32_t child : city_children) features_[child - 1].parent_id = id;
    top_children_.push_back(id);
    features_.push_back(feature);
  }

  // The country last, named by the road map's country area, at `corner`:
  // the parent of every city and of the streets in no city.
  void AddCountry(const Network& network, const Point& corner) {
    formats::AptFeatureModel country;
    country.level = 1;
    country.name_source = 1;
    country.name_id = NumberAreas(network).Id(-1);
    // Every feature added so far lies below the country, so its subtree starts at 1. This holds
    // only while the country is added after all cities.
    country.lowest_id = 1;
    country.x = corner.x;
    country.y = corner.y;
    AddPoints(&country, country_points_);
    const uint32_t country_id = static_cast<uint32_t>(features_.size()) + 1;
    for (size_t a : country_points_) (*placed_)[a].feature = country_id;
    for (uint32_t child : top_children_) features_[child - 1].parent_id = country_id;
    // Added even when no address went to the generic part, so the feature list then holds just the
    // country.
    features_.push_back(country);
  }

  const std::vector<formats::AptFeatureModel>& features() const { return features_; }
  // The own names by name index.
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  // Gives the index of the text in texts_, adding it on first use. A street and a city spelled
  // alike share one index.
  uint32_t OwnName(const std::string& text) {
    auto found = name_index_.find(text);
    if (found != name_index_.end()) return found->second;
    texts_.push_back(text);
    return name_index_[text] = static_cast<uint32_t>(texts_.size() - 1);
  }

  // Positions go in as absolute coordinates, unlike the edge offsets of the standard part.
  void AddPoints(formats::AptFeatureModel* feature, const std::vector<size_t>& list) const {
    for (size_t a : list) {
      formats::AptPointModel point = HouseNumberPoint(addresses_[a].number);
      point.flags = 0x10;
      point.x = addresses_[a].at.x;
      point.y = addresses_[a].at.y;
      feature->points.push_back(point);
    }
  }

  const std::vector<Address>& addresses_;
  std::vector<PlacedAddress>* placed_;
  std::vector<formats::AptFeatureModel> features_;
  std::vector<std::string> texts_;
  std::map<std::string, uint32_t> name_index_;
  std::vector<uint32_t> top_children_;  // features right below the country
  std::vector<size_t> country_points_;
};

// The lowest x and lowest y of the addresses (0, 0 without any).
Point LowestCorner(const std::vector<Address>& addresses) {
  int32_t min_x = 0, min_y = 0;
  bool any = false;
  for (const Address& address : addresses) {
    // The first address sets the minimum; starting from 0 would give 0 for coordinates that are
    // all positive.
    min_x = any ? std::min(min_x, address.at.x) : address.at.x;
    min_y = any ? std::min(min_y, address.at.y) : address.at.y;
    any = true;
  }
  return Point{min_x, min_y};
}

// The generic part: streets of a city, the city, ..., the country last;
// the own names it uses in `*texts`.
void AddGenericPart(const std::vector<Address>& addresses, const Network& network,
                    const std::map<std::string, std::map<std::string, std::vector<size_t>>>& chains,
                    std::vector<PlacedAddress>* placed, formats::AptProductBuilder* apt,
                    std::vector<std::string>* texts) {
  apt->generic = true;
  apt->formats = {{{6, " "}, {3, ", "}, {2, ", "}, {1, ""}}};
  // Taken over all addresses, those of the standard part too, not just the ones in the chains.
  const Point corner = LowestCorner(addresses);
  GenericFeatures features(addresses, placed);
  for (const auto& [city, streets] : chains) features.AddCity(city, streets);
  features.AddCountry(network, corner);
  apt->features = features.features();
  apt->origin_x = corner.x;
  apt->origin_y = corner.y;
  *texts = features.texts();
}

// Names and the dictionary: each own name's words; each word's features.
void AddDictionary(const std::vector<std::string>& texts, formats::AptProductBuilder* apt) {
  std::set<std::string> unique;
  for (const std::string& text : texts) {
    for (const std::string& word : NameWords(text)) unique.insert(word);
  }
  apt->words.assign(unique.begin(), unique.end());
  // Word ids are positions in this sorted list, so they can be handed out only after the sort.
  formats::SortByFoldedCodePoints(&apt->words, EngineFold);
  std::map<std::string, uint32_t> word_id;
  for (size_t w = 0; w < apt->words.size(); ++w) word_id[apt->words[w]] = static_cast<uint32_t>(w);
  for (const std::string& text : texts) {
    // One name per text, in the same order, so a feature's own_name index also finds its name
    // here.
    formats::AptNameEntryModel entry;
    entry.language = kPlainLanguage;
    // Each word is in the map already, because the word list came from the same texts split the
    // same way.
    for (const std::string& word : NameWords(text)) entry.words.push_back(word_id[word]);
    apt->names.push_back({entry});
  }
  std::map<uint32_t, std::set<uint32_t>> postings;
  for (size_t f = 0; f < apt->features.size(); ++f) {
    // Tests presence, not value: own name 0 is still a name. The country has none and gets no
    // postings.
    if (!apt->features[f].own_name) continue;
    for (const std::string& word : NameWords(texts[*apt->features[f].own_name])) {
      // The set keeps ids ascending and drops repeats, so a name that holds a word twice lists its
      // feature once.
      postings[word_id[word]].insert(static_cast<uint32_t>(f + 1));
    }
  }
  for (const auto& [word, ids] : postings) apt->postings[word].assign(ids.begin(), ids.end());
}

}  // namespace

// Splits the number into leading digits and the rest, then tries the forms from strict to loose.
// "12" is type 1; "5b" splits into "5" and "b", type 3; "4-6" into "4" and "-6", type 13; "s/n"
// has no digits and falls through to type 2. The nine-digit limit on each numeric part keeps stoul
// from throwing.
formats::AptPointModel HouseNumberPoint(const std::string& number) {
  formats::AptPointModel point;
  // For digits alone find_first_not_of gives npos, which min turns into the full length.
  const size_t digits = std::min(number.find_first_not_of("0123456789"), number.size());
  const std::string head = number.substr(0, digits), rest = number.substr(digits);
  // A dash counts only with something after it: "5-" leaves this at 0 and ends as text.
  const size_t dash = rest.size() > 1 && rest[0] == '-' ? 1 : 0;
  if (IsPlainHouseNumber(number)) {
    point.type = 1;
    point.integer1 = static_cast<uint32_t>(std::stoul(number));
  } else if (IsPlainHouseNumber(head) && AllLetters(rest)) {
    point.type = 3;
    point.integer1 = static_cast<uint32_t>(std::stoul(head));
    point.text = rest;
  } else if (IsPlainHouseNumber(head) && dash == 1 && IsPlainHouseNumber(rest.substr(1))) {
    point.type = 13;
    point.integer1 = static_cast<uint32_t>(std::stoul(head));
    point.integer2 = static_cast<uint32_t>(std::stoul(rest.substr(1)));
  } else {
    // Also takes an empty number and one of ten or more digits.
    point.type = 2;
    point.text = number;
  }
  return point;
}

ErrorType AssembleAddresses(const std::vector<Address>& addresses, const Network& network,
                            const Placement& placement, formats::AptProductBuilder* out,
                            std::vector<PlacedAddress>* placed, AptReport* report) {
  formats::AptProductBuilder apt;
  // Sized before the steps below, which index it by address.
  placed->assign(addresses.size(), PlacedAddress());
  const SortedAddresses sorted = SortAddresses(addresses, network, placement, &apt, placed, report);
  AddStandardPart(addresses, network, placement, *placed, sorted.on_edge, &apt);
  std::vector<std::string> texts;
  AddGenericPart(addresses, network, sorted.chains, placed, &apt, &texts);
  AddDictionary(texts, &apt);
  // The entries built once, to refuse what does not fit the format.
  std::map<std::string, std::vector<uint8_t>> entries;
  // On failure out stays untouched, while placed and report already hold this run's results.
  const ErrorType error = apt.Entries(&entries);
  if (error != kErrNone) return error;
  *out = apt;
  return kErrNone;
}

std::vector<Address> SyntheticAddresses(const Network& network,
                                        const std::vector<std::vector<HouseNumberRange>>& ranges, uint32_t seed) {
  std::vector<Address> addresses;
  // Every draw advances this one generator, so adding, removing or moving a draw changes the
  // addresses after it.
  std::mt19937 rng(seed * 7919u + 46u);
  // Ranges run parallel to the edges; the shorter list ends the loop.
  for (size_t e = 0; e < network.edges.size() && e < ranges.size(); ++e) {
    const Edge& edge = network.edges[e];
    // An edge without ranges must be skipped here, as the remainder by ranges[e].size() below
    // would divide by zero.
    if (edge.name < 0 || edge.form_of_way == kFormMotorway || ranges[e].empty()) {
      continue;
    }
    if (rng() % 6 != 0) continue;
    const HouseNumberRange& range = ranges[e][rng() % ranges[e].size()];
    const uint32_t step = range.both_parities ? 1 : 2;
    // The count of steps includes both ends: 1 to 9 with step 2 gives 8 / 2 + 1 = 5 choices, 1, 3,
    // 5, 7 and 9.
    const uint32_t number = range.first + step * (rng() % ((range.last - range.first) / step + 1));
    Address address;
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
    // At least 1, so an edge whose ends coincide causes no division by zero.
    const double length = std::max(1.0, std::sqrt(dx * dx + dy * dy));
    const double off = static_cast<double>(3 + rng() % 10) * (number % 2 == 1 ? 1.0 : -1.0);
    // Moves t along the edge, then off at a right angle. From (0, 0) to (100, 0) with t 0.5 and
    // distance 5, an odd number lands at (50, 5) and an even one at (50, -5).
    address.at.x = static_cast<int32_t>(std::llround(a.x + t * dx - off * dy / length));
    address.at.y = static_cast<int32_t>(std::llround(a.y + t * dy + off * dx / length));
    addresses.push_back(std::move(address));
  }
  // Streets and cities the network does not have.
  static const char* const kKinds[] = {"Travessera", "Placeta", "Baixada", "Costa"};
  static const char* const kWords[] = {"del Sol", "de la Font", "Nova", "del Roure", "de les Eres", "del Mig"};
  static const char* const kCities[] = {"Vilanova de Dalt", "Les Bordes", "Sant Pere"};
  // The draws below take a remainder by the node count, which must not be 0.
  if (network.nodes.empty()) return addresses;
  // 1000 nodes give 40 addresses; 100 nodes would give 4 and are raised to 8.
  const size_t generic = std::max<size_t>(8, network.nodes.size() / 25);
  for (size_t i = 0; i < generic; ++i) {
    Address address;
    address.at = network.nodes[rng() % network.nodes.size()].at;
    // Shifts by -10 to 10. The cast comes before the subtraction because an unsigned remainder
    // below 10 would wrap.
    address.at.x += static_cast<int32_t>(rng() % 21) - 10;
    address.at.y += static_cast<int32_t>(rng() % 21) - 10;
    address.number = std::to_string(1 + rng() % 120) + (rng() % 5 == 0 ? "a" : "");
    // One draw settles both names: 0 gives neither, 1 a city alone, 2 to 7 both, so no address
    // here has a street without a city.
    const uint32_t kind = rng() % 8;
    if (kind != 0) address.city = kCities[rng() % 3];  // one in eight in no city
    if (kind > 1) {                                     // one in eight of the rest in no street
      address.street = std::string(kKinds[rng() % 4]) + " " + kWords[rng() % 6];
    }
    addresses.push_back(std::move(address));
  }
  return addresses;
}

// The report comes by value, so assembly adds its outcomes to a private copy that already holds
// the import's counts.
bool WriteAptProduct(const std::vector<Address>& addresses, AptReport report, const std::string& source,
                     const Network& network, const Placement& placement, const std::string& map_name,
                     const std::string& output, std::string* message) {
  formats::AptProductBuilder apt;
  std::vector<PlacedAddress> placed;
  ErrorType error = AssembleAddresses(addresses, network, placement, &apt, &placed, &report);
  // Printed before the error check, so the outcome counts appear on failure too.
  std::fputs(report.Text().c_str(), stdout);
  // Product runs only after a successful assembly and can still set error itself. The empty
  // builder merely fills the failed branch and is not written.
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

// Address points made by `roadmapgen --apt` from the Andorra and Monaco
// extracts and for synthetic networks of about 50 and 2,000 nodes: the
// extracts' counts agree with `osmium tags-filter`; the map registry pairs
// the product with its road map; every generic feature and point and every
// standard point reads back as the generator's model; an address on a
// road-map street is found by a street search for its addr:street and a
// house-number search for its number (a standard point at the object's
// position), the others by a generic text search and the generic
// house-number search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt/iterator.h"
#include "libqeld/map/apt_generic_point_reader.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/resources/country_formats_map.h"
#include "libqeld/threading/locking.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/address_points.h"
#include "tools/roadmapgen/house_number_ranges.h"
#include "tools/roadmapgen/street_spelling.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/harness/recording_receiver.h"

namespace roadmapgen {
namespace testing {
namespace {

namespace search = libqeld::map::search;
namespace apt = libqeld::map::apt;
using String = libutils::VornString<>;

TEST(HouseNumberPointTest, TypesOfHouseNumbers) {
  const struct {
    const char* number;
    uint32_t type, integer1, integer2;
    const char* text;
  } cases[] = {{"93", 1, 93, 0, ""},   {"5b", 3, 5, 0, "b"},     {"4bis", 3, 4, 0, "bis"},
               {"4-6", 13, 4, 6, ""},  {"s/n", 2, 0, 0, "s/n"},  {"12 A", 2, 0, 0, "12 A"},
               {"4-", 2, 0, 0, "4-"},  {"1234567890", 2, 0, 0, "1234567890"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.number);
    const formats::AptPointModel point = HouseNumberPoint(row.number);
    EXPECT_EQ(row.type, point.type);
    EXPECT_EQ(row.integer1, point.integer1);
    EXPECT_EQ(row.integer2, point.integer2);
    EXPECT_EQ(row.text, point.text);
  }
}

// Raw house-number hits: kind and text.
class NumberHits : public search::AbstractSearchInterface {
 public:
  libqeld::ErrorType ProcessResult(const search::BaseSearchResult* hit) override {
    if (hit->type == search::kSearchResultHouseNumber) {
      const auto* number = static_cast<const search::HouseNumberBaseSearchResult*>(hit);
      hits.emplace_back(number->houseNumberKind, number->text.GetText() != nullptr ? number->text.GetText() : "");
      details.push_back({number->matchType, number->fraction});
    }
    return kErrNone;
  }
  std::vector<std::pair<uint32_t, std::string>> hits;
  std::vector<std::pair<uint32_t, float>> details;  // match type, fraction
};

// An extract, or a synthetic network (`file` null) of `nodes` nodes made
// with the tool's default seed.
struct Source {
  const char* file;
  const char* stem;
  const char* country;
  uint32_t nodes;
};
const Source kAndorra{"andorra.osm.pbf", "andorra", "AND", 0};
const Source kMonaco{"monaco.osm.gz", "monaco", "MCO", 0};
const Source kSynthetic50{nullptr, "synthetic50", "AND", 50};
const Source kSynthetic2000{nullptr, "synthetic2000", "AND", 2000};
constexpr uint32_t kToolSeed = 1;

class AptSourceTest : public ProductCheck, public ::testing::WithParamInterface<const Source*> {
 protected:
  void SetUp() override {
    ProductCheck::SetUp();
    const Source& source = *GetParam();
    dir_path_ = std::string(ROADMAPGEN_FIXTURE_DIR) + "/apt_" + source.stem;
    if (source.file == nullptr) {
      input_ = "synthetic:" + std::to_string(source.nodes);
      network_ = Synthetic(source.nodes, kToolSeed);
      ASSERT_EQ(kErrNone, Place(network_, AssemblyOptions(), &placement_));
      addresses_ = SyntheticAddresses(network_, SyntheticRanges(network_, kToolSeed), kToolSeed);
      apt_report_.nodes = addresses_.size();
    } else {
      input_ = std::string(ROADMAPGEN_OSM_DIR) + "/" + source.file;
      ImportReport report;
      std::string message;
      ASSERT_TRUE(ImportOsm(input_, source.country, &network_, &report, &message)) << message;
      ASSERT_EQ(kErrNone, Place(network_, AssemblyOptions(), &placement_));
      ASSERT_TRUE(ImportAddresses(input_, &addresses_, &apt_report_, &message)) << message;
    }
    ASSERT_EQ(kErrNone, AssembleAddresses(addresses_, network_, placement_, &model_, &placed_, &apt_report_));
  }

  std::string input_, dir_path_;
  Network network_;
  Placement placement_;
  std::vector<Address> addresses_;
  AptReport apt_report_;
  formats::AptProductBuilder model_;
  std::vector<PlacedAddress> placed_;
};

// Every address has one outcome, the tool's report says the same, and an
// extract's counts are those of `osmium tags-filter` (a real peer).
TEST_P(AptSourceTest, CountsAgreeWithTheSource) {
  uint64_t placed = 0;
  for (const auto& [outcome, count] : apt_report_.outcomes) placed += count;
  EXPECT_EQ(addresses_.size(), placed);
  int cat = -1;
  const std::string report = RunCommand("cat '" + dir_path_ + "/report'", &cat);
  EXPECT_NE(std::string::npos, report.find(apt_report_.Text())) << report;
  if (GetParam()->file == nullptr) {
    // Both parts are used: points on network streets and generic ones.
    EXPECT_GT(apt_report_.outcomes["standard: on a road-map street"], 0u);
    EXPECT_GT(apt_report_.outcomes["generic: street not in the road map"], 0u);
    EXPECT_GT(apt_report_.outcomes["generic: no addr:street"], 0u);
    return;
  }
  int status = -1;
  const std::string opl = RunCommand("osmium tags-filter -f opl -o - '" + input_ + "' nw/addr:housenumber 2>/dev/null",
                                     &status);
  ASSERT_EQ(0, status);
  uint64_t nodes = 0, ways = 0;
  size_t at = 0;
  while (at < opl.size()) {
    // Referenced nodes of matching ways are written too: only those with
    // the tag count.
    const size_t end = opl.find('\n', at);
    const std::string line = opl.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? opl.size() : end + 1;
    if (line.find("addr:housenumber=") == std::string::npos) continue;
    nodes += line[0] == 'n' ? 1 : 0;
    ways += line[0] == 'w' ? 1 : 0;
  }
  EXPECT_EQ(nodes, apt_report_.nodes);
  EXPECT_EQ(ways, apt_report_.ways);
  EXPECT_GT(nodes + ways, 0u);
  EXPECT_EQ(nodes + ways, placed);
}

TEST_P(AptSourceTest, AddressesReadBackAndAreFound) {
  const std::string stem = GetParam()->stem;
  MapFile* map = dynamic_cast<MapFile*>(CreateOk(dir_path_ + "/" + stem + ".map", kMapId));
  ASSERT_NE(nullptr, map);
  apt::File* points = dynamic_cast<apt::File*>(CreateOk(dir_path_ + "/" + stem + ".apt", 2));
  ASSERT_NE(nullptr, points);
  libqeld::map::MapManager<libqeld::threading::NoLock> manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(map));
  ASSERT_EQ(kErrNone, manager.Load(points));
  apt::File* paired = nullptr;
  EXPECT_EQ(kErrNone, manager.FindAPTForMapFile(map, &paired));
  EXPECT_EQ(points, paired);
  libqeld::resources::CountryFormatsMap formats;
  {
    search::Searcher searcher(&formats);
    ASSERT_EQ(kErrNone, searcher.Construct(map));
    ASSERT_EQ(kErrNone, searcher.SetAPTFile(points));

    // Every generic feature and its points as the model holds them.
    libqeld::map::AptGenericPointReader* reader = searcher.apt_generic_reader();
    ASSERT_NE(nullptr, reader);
    ASSERT_EQ(model_.features.size() + 1, reader->GetFeatureCount());
    for (size_t f = 0; f < model_.features.size(); ++f) {
      const formats::AptFeatureModel& feature = model_.features[f];
      SCOPED_TRACE(::testing::Message() << "feature " << f + 1);
      libqeld::map::FeatureAddressEntry entry;
      ASSERT_EQ(kErrNone, reader->GetFeatureAddressEntry(static_cast<uint32_t>(f + 1), &entry));
      EXPECT_EQ(std::make_tuple(feature.lowest_id, feature.parent_id, feature.level, feature.x, feature.y,
                                !feature.points.empty()),
                std::make_tuple(entry.lowest_id, entry.parent_id, entry.level, entry.x, entry.y, entry.has_points));
      apt::GenericAPTId holder;
      ASSERT_EQ(kErrNone, holder.Construct());
      ASSERT_EQ(kErrNone, reader->GetAPTs(static_cast<uint32_t>(f + 1), &holder));
      size_t i = 0;
      for (auto* node = holder.First(); node != holder.Zero() && i < feature.points.size(); node = node->next, ++i) {
        const apt::APTStruct& read = *node->element;
        const formats::AptPointModel& point = feature.points[i];
        EXPECT_EQ(std::make_tuple(point.type, point.integer1, point.integer2, point.x, point.y),
                  std::make_tuple(read.type, read.integer1, read.integer2, read.position.x, read.position.y));
        // A point of a type without text keeps the text read last.
        if (!point.text.empty()) {
          EXPECT_EQ(point.text, read.string.GetText() != nullptr ? read.string.GetText() : "");
        }
      }
      EXPECT_EQ(feature.points.size(), i);
    }

    uint32_t standard = 0, generic = 0;
    for (size_t a = 0; a < addresses_.size(); ++a) {
      const Address& address = addresses_[a];
      SCOPED_TRACE(address.street + " " + address.number);
      if (placed_[a].standard) {
        // The street by a street search for addr:street.
        harness::RecordingReceiver streets;
        searcher.ResetSearch();
        searcher.StartStreetSearch(String(address.street.c_str()), &streets);
        ASSERT_EQ(1u, streets.Ids(search::kSearchResultStreet).count(placed_[a].street_id));
        harness::RecordingReceiver numbers;
        searcher.ResetSearch();
        ASSERT_EQ(kErrNone, searcher.SetSearchReceiverInterface(&numbers));
        ASSERT_EQ(kErrNone, searcher.SetSearchText(address.number.c_str()));
        ASSERT_EQ(kErrNone, searcher.SetStreetId(placed_[a].street_id));
        ASSERT_EQ(kErrNone, searcher.StartHouseNumberSearch());
        bool found = false;
        for (search::SearchResult* result : numbers.results) {
          auto* number = dynamic_cast<search::HouseNumberSearchResult*>(result);
          if (number == nullptr || number->GetHouseNumberKind() != search::kHouseNumberStandardPoint) continue;
          found = found || (number->location.x == address.at.x && number->location.y == address.at.y &&
                            number->entryPoint.x == placed_[a].access.x &&
                            number->entryPoint.y == placed_[a].access.y);
        }
        EXPECT_TRUE(found);
        ++standard;
        continue;
      }
      // A generic address: its street (or city) by the generic text search,
      // then its number there.
      const std::string text = !address.street.empty() ? address.street : address.city;
      if (!text.empty()) {
        harness::RecordingReceiver features;
        searcher.ResetSearch();
        ASSERT_EQ(kErrNone, searcher.StartAptGenericSearch(String(text.c_str()), &features));
        EXPECT_EQ(1u, features.Ids(search::kSearchResultAptGeneric).count(placed_[a].feature)) << text;
      }
      NumberHits numbers;
      searcher.ResetSearch();
      searcher.GetHouseNumberAPTGeneric(placed_[a].feature, address.number.c_str(), &numbers);
      bool found = false;
      for (const auto& [kind, number] : numbers.hits) {
        found = found || (kind == search::kHouseNumberGenericPoint && number == address.number);
      }
      EXPECT_TRUE(found);
      ++generic;
    }
    std::printf("%s: %u addresses on road-map streets, %u generic\n", stem.c_str(), standard, generic);
    if (GetParam()->file != nullptr) std::printf("Data (c) OpenStreetMap contributors, ODbL 1.0\n");
    searcher.SetAPTFile(nullptr);
  }
  EXPECT_EQ(kErrNone, manager.Unload(points));
  EXPECT_EQ(kErrNone, manager.Unload(map));
  points->Release();
  map->Release();
}

// Every address placed on a road-map street sits on the nearest edge of
// that street, as a scan of every edge of the network finds it (within a
// unit: the tool measures to its rounded foot point); the street is the
// one its addr:street names, maybe spelled a little differently.
TEST_P(AptSourceTest, StandardAddressesSitOnTheNearestEdgeOfTheirStreet) {
  auto distance = [&](const Edge& edge, const Point& p) {
    std::vector<Point> line{network_.nodes[edge.from].at};
    line.insert(line.end(), edge.shape.begin(), edge.shape.end());
    line.push_back(network_.nodes[edge.to].at);
    double best = 1e300;
    for (size_t i = 1; i < line.size(); ++i) {
      const double ax = line[i - 1].x, ay = line[i - 1].y;
      const double dx = line[i].x - ax, dy = line[i].y - ay;
      const double length = dx * dx + dy * dy;
      const double t = length > 0 ? std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / length, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(p.x - (ax + t * dx), p.y - (ay + t * dy)));
    }
    return best;
  };
  uint32_t standard = 0;
  for (size_t a = 0; a < addresses_.size(); ++a) {
    if (!placed_[a].standard) continue;
    ++standard;
    const Address& address = addresses_[a];
    const Edge& placed = network_.edges[placed_[a].edge];
    ASSERT_GE(placed.name, 0) << "address " << a;
    EXPECT_EQ(SpellingKey(address.street), SpellingKey(network_.names[placed.name])) << "address " << a;
    double nearest = 1e300;
    for (const Edge& edge : network_.edges) {
      if (edge.name == placed.name) nearest = std::min(nearest, distance(edge, address.at));
    }
    EXPECT_LE(distance(placed, address.at), nearest + 1.0) << "address " << a << " on " << address.street;
  }
  EXPECT_GT(standard, 0u);
}

// The standard part read edge by edge through the iterator, beside the
// road map's strand reader: for every leaf and every street with points
// there, each edge gives exactly the points the generator put on it for
// that street (numbers, text, position and access point, read from the
// edge's first point), an unnamed edge none (it has no strand); each
// street id says whether it has points.
TEST_P(AptSourceTest, StandardPointsReadBackPerEdge) {
  const std::string stem = GetParam()->stem;
  MapFile* map = dynamic_cast<MapFile*>(CreateOk(dir_path_ + "/" + stem + ".map", kMapId));
  ASSERT_NE(nullptr, map);
  apt::File* points = dynamic_cast<apt::File*>(CreateOk(dir_path_ + "/" + stem + ".apt", 2));
  ASSERT_NE(nullptr, points);
  // Per leaf and street: per edge (model index) the addresses, in order.
  std::map<std::pair<uint32_t, uint32_t>, std::map<uint32_t, std::vector<size_t>>> expected;
  for (size_t a = 0; a < addresses_.size(); ++a) {
    if (placed_[a].standard) expected[{placed_[a].leaf, placed_[a].street_id}][placed_[a].edge].push_back(a);
  }
  {
    libqeld::map::SearchLoiFiles loi;
    ASSERT_EQ(kErrNone, loi.Construct(map));
    libqeld::map::StrandEdgeReader strands;
    ASSERT_EQ(kErrNone, strands.Construct(map, &loi));
    apt::Iterator iterator;
    ASSERT_EQ(kErrNone, iterator.Construct(points, &strands));
    uint32_t read_points = 0;
    for (const Placement::Leaf& leaf : placement_.leaves) {
      for (const auto& [key, on_edges] : expected) {
        if (key.first != leaf.id) continue;
        SCOPED_TRACE(::testing::Message() << "leaf " << leaf.id << ", street " << key.second);
        ASSERT_EQ(kErrNone, iterator.Prepare(leaf.id));
        ASSERT_EQ(kErrNone, iterator.Begin());
        for (size_t index = 0; index < leaf.edges.size(); ++index) {
          const uint32_t e = leaf.edges[index];
          const Point origin = network_.nodes[network_.edges[e].from].at;
          apt::StreetAPTEdgeId holder;
          ASSERT_EQ(kErrNone, holder.Construct());
          const libqeld::ErrorType next =
              iterator.Next(key.second, libqeld::map::units::Point2D{origin.x, origin.y}, &holder);
          // An edge without a strand (unnamed): no street, no points.
          if (next == libqeld::kErrNotFound) {
            EXPECT_LT(network_.edges[e].name, 0) << "edge " << index << " of " << leaf.edges.size();
            EXPECT_EQ(0u, on_edges.count(e));
            continue;
          }
          ASSERT_EQ(kErrNone, next) << "edge " << index << " of " << leaf.edges.size();
          const auto found = on_edges.find(e);
          const std::vector<size_t> none;
          const std::vector<size_t>& want = found != on_edges.end() ? found->second : none;
          size_t i = 0;
          for (auto* node = holder.First(); node != holder.Zero(); node = node->next, ++i) {
            ASSERT_LT(i, want.size()) << "edge " << e;
            const apt::APTStruct& read = *node->element;
            const Address& address = addresses_[want[i]];
            const formats::AptPointModel point = HouseNumberPoint(address.number);
            EXPECT_EQ(std::make_tuple(point.type, point.integer1, point.integer2, address.at.x, address.at.y),
                      std::make_tuple(read.type, read.integer1, read.integer2, read.position.x, read.position.y));
            if (!point.text.empty()) {
              EXPECT_EQ(point.text, read.string.GetText() != nullptr ? read.string.GetText() : "");
            }
            ASSERT_EQ(1u, read.points.Count());
            EXPECT_EQ(std::make_pair(placed_[want[i]].access.x, placed_[want[i]].access.y),
                      std::make_pair(read.points.First()->element.x, read.points.First()->element.y));
            ++read_points;
          }
          EXPECT_EQ(want.size(), i) << "edge " << e;
        }
      }
    }
    uint32_t standard = 0;
    for (const PlacedAddress& where : placed_) standard += where.standard ? 1 : 0;
    EXPECT_EQ(standard, read_points);
    for (uint32_t street = 1; street <= network_.names.size() + network_.local_names.size(); ++street) {
      bool have = false;
      ASSERT_EQ(kErrNone, iterator.StreetIdHaveApts(street, &have));
      EXPECT_EQ(model_.streets_with_points.count(street) != 0, have) << "street " << street;
    }
  }
  points->Release();
  map->Release();
}

// A street under two name ids: where the named edges with address points
// also carry a name in a further language, the points are read back under
// that name's id too (the generator writes a shared group), through the
// iterator beside the road map's strands and by a house-number search on
// that id, at the same positions.
class AptSharedGroupTest : public ProductCheck {};

TEST_F(AptSharedGroupTest, FurtherNamesShareThePlainNamesPoints) {
  Network network = Synthetic(50, kToolSeed);
  const std::vector<std::vector<HouseNumberRange>> ranges = SyntheticRanges(network, kToolSeed);
  const std::vector<Address> addresses = SyntheticAddresses(network, ranges, kToolSeed);
  AssemblyOptions options;
  options.ranges = &ranges;
  Placement placement;
  ASSERT_EQ(kErrNone, Place(network, options, &placement));
  {
    AptReport report;
    formats::AptProductBuilder first;
    std::vector<PlacedAddress> where;
    ASSERT_EQ(kErrNone, AssembleAddresses(addresses, network, placement, &first, &where, &report));
    // Every edge with points gets a further name.
    for (const PlacedAddress& p : where) {
      Edge& edge = network.edges[p.edge];
      if (!p.standard || !edge.local_names.empty()) continue;
      edge.local_names.push_back(static_cast<uint32_t>(network.local_names.size()));
      network.local_names.push_back(LocalName{33, "Rue " + std::to_string(p.edge)});
    }
  }
  ASSERT_FALSE(network.local_names.empty());
  formats::RoadMapBuilder road("");
  ASSERT_EQ(kErrNone, Assemble(network, options, &road, &placement));
  AptReport report;
  formats::AptProductBuilder model;
  std::vector<PlacedAddress> placed;
  ASSERT_EQ(kErrNone, AssembleAddresses(addresses, network, placement, &model, &placed, &report));
  libqeld::ErrorType built = libqeld::kErrGeneral;
  const formats::ProductBuilder product = model.Product("roads_addresses", options.name, &built);
  ASSERT_EQ(kErrNone, built);
  ASSERT_TRUE(road.Product().WriteFile(Scratch("shared.map")));
  ASSERT_TRUE(product.WriteFile(Scratch("shared.apt")));
  MapFile* map = dynamic_cast<MapFile*>(CreateOk(Scratch("shared.map"), kMapId));
  ASSERT_NE(nullptr, map);
  apt::File* points = dynamic_cast<apt::File*>(CreateOk(Scratch("shared.apt"), 2));
  ASSERT_NE(nullptr, points);
  const uint32_t first_local = static_cast<uint32_t>(network.names.size()) + 1;
  libqeld::resources::CountryFormatsMap formats;
  uint32_t checked = 0;
  {
    libqeld::map::SearchLoiFiles loi;
    ASSERT_EQ(kErrNone, loi.Construct(map));
    libqeld::map::StrandEdgeReader strands;
    ASSERT_EQ(kErrNone, strands.Construct(map, &loi));
    apt::Iterator iterator;
    ASSERT_EQ(kErrNone, iterator.Construct(points, &strands));
    search::Searcher searcher(&formats);
    ASSERT_EQ(kErrNone, searcher.Construct(map));
    ASSERT_EQ(kErrNone, searcher.SetAPTFile(points));
    for (size_t a = 0; a < addresses.size(); ++a) {
      if (!placed[a].standard) continue;
      const Address& address = addresses[a];
      const uint32_t further = first_local + network.edges[placed[a].edge].local_names.front();
      SCOPED_TRACE(::testing::Message() << address.street << " " << address.number << ", id " << further);
      bool have = false;
      ASSERT_EQ(kErrNone, iterator.StreetIdHaveApts(further, &have));
      EXPECT_TRUE(have);
      // The iterator: the edge gives the point under the further id.
      const Placement::Leaf* leaf = nullptr;
      for (const Placement::Leaf& l : placement.leaves) leaf = l.id == placed[a].leaf ? &l : leaf;
      ASSERT_NE(nullptr, leaf);
      ASSERT_EQ(kErrNone, iterator.Prepare(leaf->id));
      ASSERT_EQ(kErrNone, iterator.Begin());
      bool read = false;
      for (uint32_t e : leaf->edges) {
        const Point origin = network.nodes[network.edges[e].from].at;
        apt::StreetAPTEdgeId holder;
        ASSERT_EQ(kErrNone, holder.Construct());
        const libqeld::ErrorType next =
            iterator.Next(further, libqeld::map::units::Point2D{origin.x, origin.y}, &holder);
        if (next == libqeld::kErrNotFound) continue;  // unnamed
        ASSERT_EQ(kErrNone, next);
        if (e != placed[a].edge) continue;
        for (auto* node = holder.First(); node != holder.Zero(); node = node->next) {
          read = read || (node->element->position.x == address.at.x && node->element->position.y == address.at.y);
        }
        break;
      }
      EXPECT_TRUE(read);
      // The house-number search on the further id.
      harness::RecordingReceiver numbers;
      searcher.ResetSearch();
      ASSERT_EQ(kErrNone, searcher.SetSearchReceiverInterface(&numbers));
      ASSERT_EQ(kErrNone, searcher.SetSearchText(address.number.c_str()));
      ASSERT_EQ(kErrNone, searcher.SetStreetId(further));
      ASSERT_EQ(kErrNone, searcher.StartHouseNumberSearch());
      bool found = false;
      for (search::SearchResult* result : numbers.results) {
        auto* number = dynamic_cast<search::HouseNumberSearchResult*>(result);
        if (number == nullptr || number->GetHouseNumberKind() != search::kHouseNumberStandardPoint) continue;
        found = found || (number->matchType == 0 && number->location.x == address.at.x &&
                          number->location.y == address.at.y && number->entryPoint.x == placed[a].access.x &&
                          number->entryPoint.y == placed[a].access.y);
      }
      EXPECT_TRUE(found);
      ++checked;
    }
    searcher.SetAPTFile(nullptr);
  }
  EXPECT_GT(checked, 5u);
  points->Release();
  map->Release();
}

// The road map's ranges: on a synthetic network, a number inside a seeded
// range of a street is placed on it (kind 1, an exact match) at its
// fraction of the range, counted from the edge's far end when the range
// runs against the edge; an extract has ranges only from its data.
TEST_P(AptSourceTest, RangesAreFoundByTheirNumbers) {
  const std::string stem = GetParam()->stem;
  MapFile* map = dynamic_cast<MapFile*>(CreateOk(dir_path_ + "/" + stem + ".map", kMapId));
  ASSERT_NE(nullptr, map);
  // Synthetic networks: the seeded ranges, each found. Extracts: the ranges
  // of their addr:interpolation ways (neither extract has one), and the
  // numbers seeded ranges would have made up are not found on a range.
  const bool synthetic = GetParam()->file == nullptr;
  std::vector<std::vector<HouseNumberRange>> data;
  std::string message;
  if (!synthetic) {
    ASSERT_TRUE(DataRanges(input_, network_, &data, &message)) << message;
    for (const std::vector<HouseNumberRange>& edge : data) EXPECT_TRUE(edge.empty());
  }
  const std::vector<std::vector<HouseNumberRange>> ranges = SyntheticRanges(network_, kToolSeed);
  // Numbers the extract's points give each street: the points answer those.
  std::set<std::pair<uint32_t, std::string>> taken;
  for (size_t a = 0; a < addresses_.size(); ++a) {
    if (placed_[a].standard) taken.emplace(placed_[a].street_id, addresses_[a].number);
  }
  libqeld::resources::CountryFormatsMap formats;
  uint32_t checked = 0;
  {
    search::Searcher searcher(&formats);
    ASSERT_EQ(kErrNone, searcher.Construct(map));
    for (size_t e = 0; e < network_.edges.size(); e += 5) {
      for (const HouseNumberRange& range : ranges[e]) {
        const uint32_t street = static_cast<uint32_t>(network_.edges[e].name) + 1;
        const uint32_t step = range.both_parities ? 1 : 2;
        const uint32_t number = range.first + step * ((range.last - range.first) / step / 2);
        const std::string text = std::to_string(number);
        if (taken.count({street, text}) != 0) continue;
        SCOPED_TRACE(::testing::Message() << "edge " << e << ", " << network_.names[street - 1] << " " << text);
        NumberHits hits;
        const libqeld::ErrorType error = searcher.GetHouseNumberEdgeAndPositionPercentage(street, text.c_str(), &hits);
        ++checked;
        if (!synthetic) {
          // The street has no range: no numbers there, or none on a range.
          EXPECT_TRUE(error == libqeld::kErrSearchHouseNumbersNotAvaiable || error == kErrNone) << error;
          for (const auto& hit : hits.hits) EXPECT_NE(search::kHouseNumberOnRange, hit.first);
          continue;
        }
        ASSERT_EQ(kErrNone, error);
        ASSERT_EQ(1u, hits.hits.size());
        EXPECT_EQ(search::kHouseNumberOnRange, hits.hits[0].first);
        EXPECT_EQ(text, hits.hits[0].second);
        EXPECT_EQ(0u, hits.details[0].first);
        if (range.last > range.first) {
          const float along = static_cast<float>(number - range.first) / static_cast<float>(range.last - range.first);
          EXPECT_NEAR(range.reversed ? 1.0f - along : along, hits.details[0].second, 1e-5f);
        }
      }
    }
  }
  EXPECT_GT(checked, 20u);
  map->Release();
}

TEST_P(AptSourceTest, EqualInputGivesEqualBytes) {
  const Source& source = *GetParam();
  int status = -1;
  // Products carry their file's name: the same names in another folder.
  const std::string stem = source.stem;
  const std::string output = RunCommand(std::string(ROADMAPGEN_TOOL) + " --country " + source.country + " --apt '" +
                                            Scratch(stem + ".apt") + "' '" + input_ + "' '" + Scratch(stem + ".map") +
                                            "' 2>&1",
                                        &status);
  ASSERT_EQ(0, status) << output;
  const std::string again = RunCommand("cat '" + Scratch(stem + ".apt") + "'", &status);
  const std::string fixture = RunCommand("cat '" + dir_path_ + "/" + source.stem + ".apt'", &status);
  EXPECT_FALSE(fixture.empty());
  EXPECT_TRUE(again == fixture);
}

INSTANTIATE_TEST_SUITE_P(Sources, AptSourceTest, ::testing::Values(&kAndorra, &kMonaco, &kSynthetic50, &kSynthetic2000),
                         [](const ::testing::TestParamInfo<const Source*>& info) {
                           return std::string(info.param->stem);
                         });

// `kj8host --house-number` on the extracts' products: for every address
// on a road-map street, a "point" line with its number and street at the
// object's position and its access point (to the map unit), with the
// attribution; a number no point or range has is not found (status 1).
class AptKj8hostTest : public AptSourceTest {};

TEST_P(AptKj8hostTest, HouseNumberCommandFindsEveryStreetAddress) {
  const std::string map = dir_path_ + "/" + GetParam()->stem + ".map";
  uint32_t checked = 0;
  for (size_t a = 0; a < addresses_.size(); ++a) {
    if (!placed_[a].standard) continue;
    const Address& address = addresses_[a];
    // The street as the road map names it.
    const std::string& street = network_.names[placed_[a].street_id - 1];
    SCOPED_TRACE(street + " " + address.number);
    int status = -1;
    const std::string output =
        RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --house-number " + ShellWord(map) + " " + ShellWord(street) +
                       " " + ShellWord(address.number) + " 2>/dev/null",
                   &status);
    EXPECT_EQ(0, status) << output;
    const std::string head = "  point  " + address.number + " (match 0), street " +
                             std::to_string(placed_[a].street_id) + " " + street + " | ";
    const std::string units = " | " + std::to_string(address.at.x) + " " + std::to_string(address.at.y) + " | ";
    const std::string access =
        " | " + std::to_string(placed_[a].access.x) + " " + std::to_string(placed_[a].access.y) + "\n";
    bool found = false;
    for (size_t at = output.find(head); at != std::string::npos && !found; at = output.find(head, at + 1)) {
      const std::string line = output.substr(at, output.find('\n', at) + 1 - at);
      found = line.find(units) != std::string::npos && line.find(access) != std::string::npos;
    }
    EXPECT_TRUE(found) << output;
    EXPECT_NE(std::string::npos, output.find("Data (c) OpenStreetMap contributors, ODbL 1.0")) << output;
    ++checked;
  }
  EXPECT_GT(checked, 0u);
  // A number far beyond every seeded range and point: no line.
  const size_t some = static_cast<size_t>(std::find_if(placed_.begin(), placed_.end(),
                                                       [](const PlacedAddress& p) { return p.standard; }) -
                                          placed_.begin());
  ASSERT_LT(some, addresses_.size());
  int status = -1;
  const std::string output = RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --house-number " + ShellWord(map) + " " +
                                            ShellWord(addresses_[some].street) + " 987654 2>&1",
                                        &status);
  EXPECT_EQ(1, status) << output;
  EXPECT_EQ(std::string::npos, output.find("(match ")) << output;
  EXPECT_NE(std::string::npos, output.find("house number 987654 not found on " + addresses_[some].street)) << output;
}

// House-number ranges of an extract come from its addr:interpolation ways
// only: an odd way between numbers 1 and 9 north of Carrer Major becomes
// one range on its left; an alphabetic one is dropped; Carrer Nou, without
// one, has no range. kj8host finds 5 on the range and reports 99999 as not
// found (status 1).
class AptRangeTest : public ProductCheck {};

TEST_F(AptRangeTest, RangesComeFromInterpolationWaysOnly) {
  const std::string xml =
      "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
      "<node id='1' version='1' lat='42.500' lon='1.500'/><node id='2' version='1' lat='42.500' lon='1.502'/>"
      "<node id='3' version='1' lat='42.502' lon='1.502'/>"
      "<node id='100' version='1' lat='42.50005' lon='1.5002'><tag k='addr:housenumber' v='1'/>"
      "<tag k='addr:street' v='Carrer Major'/></node>"
      "<node id='101' version='1' lat='42.50005' lon='1.5018'><tag k='addr:housenumber' v='9'/>"
      "<tag k='addr:street' v='Carrer Major'/></node>"
      "<node id='102' version='1' lat='42.50005' lon='1.5010'/>"
      "<node id='103' version='1' lat='42.5005' lon='1.50195'><tag k='addr:housenumber' v='2a'/>"
      "<tag k='addr:street' v='Carrer Nou'/></node>"
      "<node id='104' version='1' lat='42.5015' lon='1.50195'><tag k='addr:housenumber' v='2d'/>"
      "<tag k='addr:street' v='Carrer Nou'/></node>"
      "<way id='10' version='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/>"
      "<tag k='name' v='Carrer Major'/></way>"
      "<way id='11' version='1'><nd ref='2'/><nd ref='3'/><tag k='highway' v='residential'/>"
      "<tag k='name' v='Carrer Nou'/></way>"
      "<way id='20' version='1'><nd ref='100'/><nd ref='102'/><nd ref='101'/>"
      "<tag k='addr:interpolation' v='odd'/></way>"
      "<way id='21' version='1'><nd ref='103'/><nd ref='104'/><tag k='addr:interpolation' v='alphabetic'/></way>"
      "</osm>\n";
  const std::string input = Scratch("street.osm");
  std::ofstream(input) << xml;
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(input, "AND", &network, &report, &message)) << message;
  ASSERT_EQ(2u, network.edges.size());
  std::vector<std::vector<HouseNumberRange>> ranges;
  ASSERT_TRUE(DataRanges(input, network, &ranges, &message)) << message;
  ASSERT_EQ(2u, ranges.size());
  ASSERT_EQ(1u, ranges[0].size());
  EXPECT_EQ(1u, ranges[0][0].first);
  EXPECT_EQ(9u, ranges[0][0].last);
  EXPECT_EQ(1u, ranges[0][0].side);
  EXPECT_FALSE(ranges[0][0].both_parities);
  EXPECT_FALSE(ranges[0][0].reversed);
  EXPECT_TRUE(ranges[1].empty());
  // Through the tool and kj8host.
  const std::string map = Scratch("street.map");
  int status = -1;
  const std::string output = RunCommand(std::string(ROADMAPGEN_TOOL) + " --country AND --apt " +
                                            ShellWord(Scratch("street.apt")) + " " + ShellWord(input) + " " +
                                            ShellWord(map) + " 2>&1",
                                        &status);
  ASSERT_EQ(0, status) << output;
  struct Case {
    const char* street;
    const char* number;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"Carrer Major", "5", 0, "  range  5 (match 0)"},
      {"Carrer Major", "99999", 1, "house number 99999 not found on Carrer Major"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.street) + " " + c.number);
    const std::string found = RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --house-number " + ShellWord(map) + " " +
                                             ShellWord(c.street) + " " + c.number + " 2>&1",
                                         &status);
    EXPECT_EQ(c.status, status) << found;
    EXPECT_NE(std::string::npos, found.find(c.line)) << found;
  }
}

// Addresses that name their street a little differently from the road
// (an abbreviation, "ß" for "ss", a space inside, an -e more or less, a
// letter without its mark)
// are address points of that street; a name that is no spelling of it
// stays apart.
TEST_F(AptRangeTest, AddressesFindTheirStreetSpelledDifferently) {
  auto address = [](int id, double lon, const char* number, const char* street) {
    return "<node id='" + std::to_string(id) + "' version='1' lat='42.50006' lon='" + std::to_string(lon) +
           "'><tag k='addr:housenumber' v='" + number + "'/><tag k='addr:street' v='" + street + "'/></node>";
  };
  const std::string xml =
      "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
      "<node id='1' version='1' lat='42.500' lon='1.500'/><node id='2' version='1' lat='42.500' lon='1.504'/>" +
      address(100, 1.5005, "3", "Hauptstr.") + address(101, 1.5010, "5", "Hauptstraße") +
      address(102, 1.5015, "7", "Haupt Strasse") + address(103, 1.5020, "9", "Hauptstrass") +
      address(104, 1.5025, "11", "Hauptweg") + address(105, 1.5035, "2", "Rue de la Lujerneta") +
      "<node id='3' version='1' lat='42.500' lon='1.506'/>"
      "<way id='10' version='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/>"
      "<tag k='name' v='Hauptstrasse'/></way>"
      "<way id='11' version='1'><nd ref='2'/><nd ref='3'/><tag k='highway' v='residential'/>"
      "<tag k='name' v='Rue de la Lüjerneta'/></way>"
      "</osm>\n";
  const std::string input = Scratch("spelled.osm");
  std::ofstream(input) << xml;
  const std::string map = Scratch("spelled.map");
  int status = -1;
  const std::string made = RunCommand(std::string(ROADMAPGEN_TOOL) + " --country AND --apt " +
                                          ShellWord(Scratch("spelled.apt")) + " " + ShellWord(input) + " " +
                                          ShellWord(map) + " 2>&1",
                                      &status);
  ASSERT_EQ(0, status) << made;
  const struct {
    const char* street;
    const char* number;
    int status;
  } cases[] = {{"Hauptstrasse", "3", 0}, {"Hauptstrasse", "5", 0}, {"Hauptstrasse", "7", 0},
               {"Hauptstrasse", "9", 0}, {"Hauptstrasse", "11", 1}, {"Rue de la Lüjerneta", "2", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.street) + " " + c.number);
    const std::string found = RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --house-number " + ShellWord(map) +
                                             " " + ShellWord(c.street) + " " + c.number + " 2>&1",
                                         &status);
    EXPECT_EQ(c.status, status) << found;
    EXPECT_EQ(c.status == 0, found.find(std::string("  point  ") + c.number + " (match 0)") != std::string::npos)
        << found;
  }
}

// Reverse geocoding of a street without ranges, whose houses are address
// points: at (or beside) a point, kj8host --reverse names its number, the
// nearest point of the street, also where the road nearest to it is an
// unnamed lane or another street.
TEST_F(AptRangeTest, ReverseGeocodingNamesTheNearestAddressPoint) {
  const std::string xml =
      "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
      "<node id='1' version='1' lat='42.500' lon='1.500'/><node id='2' version='1' lat='42.500' lon='1.504'/>"
      "<node id='100' version='1' lat='42.50006' lon='1.5005'><tag k='addr:housenumber' v='3'/>"
      "<tag k='addr:street' v='Carrer Major'/></node>"
      "<node id='101' version='1' lat='42.50006' lon='1.5025'><tag k='addr:housenumber' v='11'/>"
      "<tag k='addr:street' v='Carrer Major'/></node>"
      "<node id='102' version='1' lat='42.49994' lon='1.5035'><tag k='addr:housenumber' v='14b'/>"
      "<tag k='addr:street' v='Carrer Major'/></node>"
      "<way id='10' version='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/>"
      "<tag k='name' v='Carrer Major'/></way>"
      // An unnamed lane and another street pass nearer some houses than
      // their street does.
      "<node id='3' version='1' lat='42.50010' lon='1.5020'/><node id='4' version='1' lat='42.50010' lon='1.5030'/>"
      "<way id='11' version='1'><nd ref='3'/><nd ref='4'/><tag k='highway' v='service'/></way>"
      "<node id='5' version='1' lat='42.49990' lon='1.5030'/><node id='6' version='1' lat='42.49990' lon='1.5040'/>"
      "<way id='12' version='1'><nd ref='5'/><nd ref='6'/><tag k='highway' v='residential'/>"
      "<tag k='name' v='Carrer Nou'/></way>"
      "<node id='103' version='1' lat='42.49975' lon='1.5039'><tag k='addr:housenumber' v='2'/>"
      "<tag k='addr:street' v='Carrer Nou'/></node>"
      "</osm>\n";
  const std::string input = Scratch("points.osm");
  std::ofstream(input) << xml;
  const std::string map = Scratch("points.map");
  int status = -1;
  const std::string made = RunCommand(std::string(ROADMAPGEN_TOOL) + " --country AND --apt " +
                                          ShellWord(Scratch("points.apt")) + " " + ShellWord(input) + " " +
                                          ShellWord(map) + " 2>&1",
                                      &status);
  ASSERT_EQ(0, status) << made;
  const struct {
    const char* lat;
    const char* lon;
    const char* number;
    const char* street;  // the road reverse geocoding snaps to
  } cases[] = {
      {"42.50006", "1.5005", "3", "Carrer Major"},    // at the point
      {"42.50006", "1.5025", "11", "(unnamed)"},      // nearer the lane
      {"42.49994", "1.5035", "14b", "Carrer Nou"},    // nearer the other street
      {"42.4999", "1.5010", "3", "Carrer Major"},     // between two, nearer the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lat) + " " + c.lon);
    const std::string found =
        RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --reverse " + ShellWord(map) + " " + c.lat + " " + c.lon +
                       " 2>&1",
                   &status);
    EXPECT_EQ(0, status) << found;
    EXPECT_NE(std::string::npos, found.find(std::string("  house number ") + c.number + " (Carrer Major")) << found;
    EXPECT_NE(std::string::npos, found.find(std::string("  street       ") + c.street + "\n")) << found;
  }
}

INSTANTIATE_TEST_SUITE_P(Extracts, AptKj8hostTest, ::testing::Values(&kAndorra, &kMonaco),
                         [](const ::testing::TestParamInfo<const Source*>& info) {
                           return std::string(info.param->stem);
                         });

}  // namespace
}  // namespace testing
}  // namespace roadmapgen

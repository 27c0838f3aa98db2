// Reverse geocoding on the Andorra product against the extract itself:
// seeded points in the box of its roads are snapped to the nearest edge
// (one candidate) and geocoded beside it; this test's own haversine scan of
// the ways the generator imports finds the nearest way. The street the
// engine reports must be a name of that way, or both must be unnamed, for
// at least 99% of the points where the nearest way is clear (within 100 m,
// and at least 5 m nearer than any way of another name). The share over
// all points and the misses by cause are printed; snapping passes over
// edges closed to traffic (ways tagged access=no or private), which the
// scan still counts.
// The road map is the one made with address points; its house-number
// ranges come from the extract's addr:interpolation ways only, and it has
// none: no number is reported on any road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include "libqeld/map/map_manager.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/units.h"
#include "libqeld/resources/country_formats_map.h"
#include "libqeld/threading/locking.h"
#include "tests/tools/roadmapgen/osm_scan.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tests/tools/roadmapgen/way_distance.h"
#include "tools/roadmapgen/address_points.h"
#include "tools/roadmapgen/osm_import.h"

namespace roadmapgen {
namespace testing {
namespace {

namespace search = libqeld::map::search;

struct Way {
  std::vector<std::pair<double, double>> line;  // lon, lat
  std::string name;                             // the "name" tag, empty when unnamed
  std::vector<std::string> tags;                // "name" and every "name:*"
  std::set<std::string> names;                  // those as the product reads them back
  bool closed = false;                          // access=no or private: imported closed
};

double Distance(double lon, double lat, const Way& way) { return WayDistance(lon, lat, way.line); }

struct ImportedWays : osmium::handler::Handler {
  std::vector<Way> ways;
  void way(const osmium::Way& way) {
    if (!Imported(way.tags())) return;
    Way record;
    for (const osmium::NodeRef& node : way.nodes()) {
      if (node.location().valid()) record.line.emplace_back(node.location().lon(), node.location().lat());
    }
    if (record.line.size() < 2) return;
    const char* access = way.tags()["access"];
    record.closed = access != nullptr && (std::string(access) == "no" || std::string(access) == "private");
    for (const osmium::Tag& tag : way.tags()) {
      const std::string key = tag.key();
      if (key != "name" && key.compare(0, 5, "name:") != 0) continue;
      record.tags.push_back(tag.value());
      if (key == "name") record.name = tag.value();
    }
    ways.push_back(std::move(record));
  }
};

std::string Text(const libutils::VornString<>& text) {
  return text.GetText() != nullptr ? std::string(text.GetText(), text.GetByteLength()) : std::string();
}

// The street results of one reverse geocoding: names, and whether an
// unnamed edge was reported.
class Streets : public search::AbstractSearchReceiverInterface {
 public:
  libqeld::ErrorType ProcessResult(search::SearchResult* result) override {
    if (auto* number = dynamic_cast<search::HouseNumberSearchResult*>(result)) {
      libqeld::map::AbstractName* name = number->GetPrimaryName();
      if (name != nullptr) numbers.emplace_back(Text(number->streetName), Text(name->text));
    } else if (auto* street = dynamic_cast<search::StreetSearchResult*>(result)) {
      libqeld::map::AbstractName* name = street->GetPrimaryName();
      if (street->GetElementId() == 0) {
        unnamed = true;
      } else if (name != nullptr) {
        names.push_back(Text(name->text));
      }
    }
    delete result;
    return kErrNone;
  }
  void searchStarted() override {}
  void searchEnded() override {}
  void Clear() {
    names.clear();
    numbers.clear();
    unnamed = false;
  }
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string>> numbers;  // street, number
  bool unnamed = false;
};

class ReverseGeocodingEvidenceTest : public ProductCheck {};

TEST_F(ReverseGeocodingEvidenceTest, SeededPointsInAndorraGetTheStreetOfTheNearestWay) {
  ImportedWays scan;
  {
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations(index);
    osmium::io::Reader reader(std::string(ROADMAPGEN_OSM_DIR) + "/andorra.osm.pbf");
    osmium::apply(reader, locations, scan);
    reader.close();
  }
  ASSERT_GT(scan.ways.size(), 1000u);
  for (Way& way : scan.ways) {
    for (const std::string& tag : way.tags) way.names.insert(ReadBackName(tag));
  }
  double west = 180, east = -180, south = 90, north = -90;
  for (const Way& way : scan.ways) {
    for (const auto& [lon, lat] : way.line) {
      west = std::min(west, lon), east = std::max(east, lon);
      south = std::min(south, lat), north = std::max(north, lat);
    }
  }

  MapFile* map =
      dynamic_cast<MapFile*>(CreateOk(std::string(ROADMAPGEN_FIXTURE_DIR) + "/apt_andorra/andorra.map", kMapId));
  ASSERT_NE(nullptr, map);
  libqeld::map::MapManager<libqeld::threading::NoLock> manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(map));
  libqeld::resources::CountryFormatsMap formats;
  Streets streets;
  {
    search::Searcher searcher(&formats);
    ASSERT_EQ(kErrNone, searcher.Construct(map));
    ASSERT_EQ(kErrNone, searcher.SetSearchReceiverInterface(&streets));

    const uint32_t radius = static_cast<uint32_t>(libqeld::map::units::MetersToUnits(3000.0f));
    const uint16_t levels = 0x1FF;
    const uint32_t capacity = 1;
    std::mt19937 random(46);
    std::uniform_real_distribution<double> lons(west, east), lats(south, north);
    uint32_t agreed = 0, clear = 0, clear_agreed = 0, far = 0;
    std::map<std::string, uint32_t> misses;
    // House numbers reported on ranges (the extract has none).
    uint32_t numbers = 0;
    for (int i = 0; i < 1000; ++i) {
      const double lon = lons(random), lat = lats(random);
      SCOPED_TRACE(::testing::Message() << "point " << i << ": " << lat << ", " << lon);
      // The scan: the nearest way and the nearest of another name.
      std::vector<double> distances(scan.ways.size());
      size_t nearest = 0;
      for (size_t w = 0; w < scan.ways.size(); ++w) {
        distances[w] = Distance(lon, lat, scan.ways[w]);
        if (distances[w] < distances[nearest]) nearest = w;
      }
      double other = 1e30;
      for (size_t w = 0; w < scan.ways.size(); ++w) {
        if (scan.ways[w].name != scan.ways[nearest].name) other = std::min(other, distances[w]);
      }
      const bool is_clear = distances[nearest] <= 100 && other >= distances[nearest] + 5;
      clear += is_clear ? 1 : 0;

      libqeld::map::units::Point2D query{0, 0};
      ASSERT_EQ(kErrNone, libqeld::map::units::Convert(
                              libqeld::map::WgsPoint2D{static_cast<float>(lon), static_cast<float>(lat)}, &query));
      libqeld::map::SnapCandidate found[1];
      uint32_t count = 0;
      ASSERT_EQ(kErrNone, manager.FindSnapCandidates(query, &radius, &levels, found, &capacity, &count));
      streets.Clear();
      if (count == 0 || found[0].edge.Get() == nullptr) {
        if (distances[nearest] >= 3000) {
          ++far;
          continue;
        }
        std::string cause = is_clear ? "clear: " : "nearest way not clear: ";
        cause += scan.ways[nearest].closed ? "no edge snapped within 3 km, nearest way closed (access)"
                                           : "no edge snapped within 3 km";
        ++misses[cause];
        std::printf("  no edge snapped at %.6f, %.6f: nearest way %s at %.1f m\n", lat, lon,
                    scan.ways[nearest].name.c_str(), distances[nearest]);
        continue;
      }
      ASSERT_EQ(kErrNone, searcher.ReverseGeocodingEdge(found[0].edge->id, 0x01 | 0x20,
                                                        static_cast<uint32_t>(found[0].segmentIndex),
                                                        found[0].snapPoint, query, 1));
      numbers += static_cast<uint32_t>(streets.numbers.size());
      // Exactly one street answer: a name or the unnamed edge.
      EXPECT_EQ(1u, streets.names.size() + (streets.unnamed ? 1 : 0));
      const Way& way = scan.ways[nearest];
      bool same = streets.unnamed && way.names.empty();
      for (const std::string& name : streets.names) same = same || way.names.count(name) != 0;
      if (same) {
        ++agreed;
        clear_agreed += is_clear ? 1 : 0;
        continue;
      }
      std::string cause = !is_clear ? "nearest way not clear: " : "clear: ";
      if (way.closed) cause += "nearest way closed (access), ";
      cause += streets.unnamed ? "engine unnamed, way named"
               : way.names.empty() ? "engine named, way unnamed"
                                   : "another name";
      ++misses[cause];
      if (is_clear) {
        std::printf("  clear miss at %.6f, %.6f: reported %s, nearest way %s at %.1f m, snapped %.1f m\n", lat, lon,
                    streets.names.empty() ? "(unnamed)" : streets.names.front().c_str(),
                    way.name.empty() ? "(unnamed)" : way.name.c_str(), distances[nearest],
                    found[0].GetDistanceInMeters());
      }
    }
    std::printf("reverse geocoding: %u of 1000 agree, %u with no way within 3 km; %u of %u clear points agree\n",
                agreed, far, clear_agreed, clear);
    for (const auto& [cause, count] : misses) std::printf("  miss: %s: %u\n", cause.c_str(), count);
    std::printf("Data (c) OpenStreetMap contributors, ODbL 1.0\n");
    // House numbers come from the data only: the extract has no
    // addr:interpolation way, so no edge has a range and no number is made up.
    EXPECT_EQ(0u, numbers);
    ASSERT_GT(clear, 100u);
    EXPECT_GE(clear_agreed * 100, clear * 99u);
  }
  EXPECT_EQ(kErrNone, manager.Unload(map));
  map->Release();
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen

// The address search on the Andorra and Monaco products: `kj8host --search`
// finds streets by whole names and by folded first-word prefixes, and every
// street it reports lies within 2 m of a way of that name in the extract
// (this test's own haversine scan), in the areas (innermost first, the
// country last) of an edge of that name in the imported network.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/formats/search_content_builder.h"

namespace roadmapgen {
namespace testing {
namespace {

constexpr double kEarth = 6371008.8;

using Polyline = std::vector<std::pair<double, double>>;  // lon, lat

// Metres from a point to a polyline: each segment in a local plane around
// the point (metres east and north), the nearest point of the segment.
double DistanceToLine(double lon, double lat, const Polyline& line) {
  const double r = 3.14159265358979323846 / 180.0;
  const double kx = kEarth * r * std::cos(lat * r), ky = kEarth * r;
  double best = 1e30;
  for (size_t i = 1; i < line.size(); ++i) {
    const double ax = (line[i - 1].first - lon) * kx, ay = (line[i - 1].second - lat) * ky;
    const double bx = (line[i].first - lon) * kx, by = (line[i].second - lat) * ky;
    const double dx = bx - ax, dy = by - ay;
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? -(ax * dx + ay * dy) / len : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
  }
  return best;
}

// Every named highway way of the extract, by name.
struct NamedWays : osmium::handler::Handler {
  std::map<std::string, std::vector<Polyline>> ways;
  void way(const osmium::Way& way) {
    const char* name = way.tags()["name"];
    if (way.tags()["highway"] == nullptr || name == nullptr) return;
    Polyline line;
    for (const osmium::NodeRef& node : way.nodes()) {
      if (node.location().valid()) line.emplace_back(node.location().lon(), node.location().lat());
    }
    if (line.size() >= 2) ways[name].push_back(line);
  }
};

// Every named place node of the extract, by name (lon, lat).
struct NamedPlaces : osmium::handler::Handler {
  std::map<std::string, std::vector<std::pair<double, double>>> places;
  void node(const osmium::Node& node) {
    const char* name = node.tags()["name"];
    if (node.tags()["place"] == nullptr || name == nullptr || !node.location().valid()) return;
    places[name].emplace_back(node.location().lon(), node.location().lat());
  }
};

struct Hit {
  std::string name;
  std::string areas;
  double lon, lat;
};

// The lines of `kj8host --search` of one kind ('R' streets, 'L'
// settlements).
std::vector<Hit> Search(const std::string& product, const std::string& text, std::string* output, char kind = 'R') {
  int status = -1;
  *output = RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --search " + ROADMAPGEN_FIXTURE_DIR + "/" + product + " " +
                           ShellWord(text) + " 2>/dev/null",
                       &status);
  EXPECT_EQ(0, status) << *output;
  std::vector<Hit> hits;
  std::istringstream lines(*output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, std::string(1, kind) + " | ") != 0) continue;
    const size_t a = line.find(" | ", 4), b = line.find(" | ", a + 3);
    Hit hit;
    hit.name = line.substr(4, a - 4);
    hit.areas = line.substr(a + 3, b - a - 3);
    if (std::sscanf(line.c_str() + b + 3, "%lf %lf", &hit.lon, &hit.lat) == 2) hits.push_back(hit);
  }
  return hits;
}

// An area and those above it, innermost first, as the search lists them.
std::string AreaChain(const Network& network, int32_t area) {
  std::string chain;
  for (int32_t at = area; at >= 0; at = network.areas[static_cast<size_t>(at)].parent) {
    if (!chain.empty()) chain += ", ";
    chain += network.areas[static_cast<size_t>(at)].name;
  }
  return chain;
}

std::vector<std::string> FoldedWords(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& word : formats::SearchContentBuilder::Words(text)) {
    out.push_back(formats::SearchContentBuilder::Fold(word));
  }
  return out;
}

// An extract, the product the fixtures build of it, the dataset code it is
// built with and first-word prefixes of its streets (accents dropped,
// capitals, words reversed), each with the folded beginning of a word
// every hit must have.
struct Extract {
  const char* file;
  const char* product;
  const char* country;
  std::vector<std::pair<const char*, const char*>> prefixes;
};
const Extract kAndorra{"andorra.osm.pbf",
                       "andorra.map",
                       "AND",
                       {{"CARR", "carr"}, {"avinguda", "avinguda"}, {"constitucio", "constitucio"},
                        {"meritxell avinguda", "meritxell"}}};
const Extract kMonaco{"monaco.osm.gz",
                      "monaco.map",
                      "MCO",
                      {{"BOUL", "boul"}, {"avenue", "avenue"}, {"emile", "emile"},
                       {"princesse boulevard", "princesse"}}};

class SearchEvidence : public ::testing::Test {
 protected:
  // The extract's named ways, read once per test binary.
  void Use(const Extract& extract) {
    static std::map<std::string, NamedWays> scans;
    extract_ = &extract;
    auto found = scans.find(extract.file);
    if (found == scans.end()) {
      using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
      Index index;
      osmium::handler::NodeLocationsForWays<Index> locations(index);
      osmium::io::Reader reader(std::string(ROADMAPGEN_OSM_DIR) + "/" + extract.file);
      NamedWays scan;
      osmium::apply(reader, locations, scan);
      reader.close();
      found = scans.emplace(extract.file, std::move(scan)).first;
    }
    scan_ = &found->second;
    // The street names' area chains in the imported network.
    static std::map<std::string, std::map<std::string, std::set<std::string>>> imports;
    auto chains = imports.find(extract.file);
    if (chains == imports.end()) {
      Network network;
      ImportReport report;
      std::string message;
      EXPECT_TRUE(ImportOsm(std::string(ROADMAPGEN_OSM_DIR) + "/" + extract.file, extract.country, &network, &report,
                            &message))
          << message;
      std::map<std::string, std::set<std::string>> by_name;
      for (const Edge& edge : network.edges) {
        if (edge.name >= 0) by_name[network.names[static_cast<size_t>(edge.name)]].insert(AreaChain(network, edge.area));
      }
      chains = imports.emplace(extract.file, std::move(by_name)).first;
    }
    chains_ = &chains->second;
  }
  std::vector<Hit> Find(const std::string& text, std::string* output) const {
    return Search(extract_->product, text, output);
  }
  // Every hit lies within 2 m of a way of its name, in the areas of an
  // edge of that name.
  void CheckPlaces(const std::vector<Hit>& hits, const std::string& output) const {
    for (const Hit& hit : hits) {
      const auto found = scan_->ways.find(hit.name);
      ASSERT_NE(scan_->ways.end(), found) << hit.name << "\n" << output;
      double best = 1e30;
      for (const Polyline& line : found->second) best = std::min(best, DistanceToLine(hit.lon, hit.lat, line));
      EXPECT_LT(best, 2.0) << hit.name << " at " << hit.lon << " " << hit.lat;
      const auto chains = chains_->find(hit.name);
      ASSERT_NE(chains_->end(), chains) << hit.name;
      EXPECT_EQ(1u, chains->second.count(hit.areas)) << hit.name << ": " << hit.areas;
    }
  }
  const Extract* extract_ = nullptr;
  const NamedWays* scan_ = nullptr;
  const std::map<std::string, std::set<std::string>>* chains_ = nullptr;
};

class SearchEvidenceTest : public SearchEvidence, public ::testing::WithParamInterface<const Extract*> {
 protected:
  void SetUp() override { Use(*GetParam()); }
};

class AndorraSearchTest : public SearchEvidence {
 protected:
  void SetUp() override { Use(kAndorra); }
};

TEST_P(SearchEvidenceTest, WholeNamesFindTheirStreetsOnTheirWays) {
  ASSERT_GT(scan_->ways.size(), 100u);
  size_t checked = 0, index = 0;
  for (const auto& entry : scan_->ways) {
    if (index++ % 15 != 0) continue;
    std::string output;
    const std::vector<Hit> hits = Find(entry.first, &output);
    // Names the generator left out (classes it does not import) find
    // nothing; a name it kept finds itself.
    if (hits.empty()) continue;
    bool itself = false;
    for (const Hit& hit : hits) itself = itself || hit.name == entry.first;
    EXPECT_TRUE(itself) << entry.first << "\n" << output;
    // Every hit holds each query word.
    const std::vector<std::string> words = FoldedWords(entry.first);
    for (const Hit& hit : hits) {
      const std::vector<std::string> name = FoldedWords(hit.name);
      for (const std::string& word : words) {
        bool prefix = false;
        for (const std::string& part : name) prefix = prefix || part.compare(0, word.size(), word) == 0;
        EXPECT_TRUE(prefix) << word << " in " << hit.name;
      }
    }
    CheckPlaces(hits, output);
    ++checked;
  }
  EXPECT_GT(checked, 5u);
}

TEST_P(SearchEvidenceTest, FoldedPrefixesFindTheStreetsTheyBegin) {
  for (const auto& c : extract_->prefixes) {
    SCOPED_TRACE(c.first);
    std::string output;
    const std::vector<Hit> hits = Find(c.first, &output);
    EXPECT_FALSE(hits.empty()) << output.substr(0, 400);
    for (const Hit& hit : hits) {
      bool prefix = false;
      for (const std::string& part : FoldedWords(hit.name)) prefix = prefix || part.compare(0, std::strlen(c.second), c.second) == 0;
      EXPECT_TRUE(prefix) << hit.name;
    }
    CheckPlaces(hits, output);
  }
  std::string output;
  Find(extract_->prefixes.front().first, &output);
  EXPECT_EQ(0u, output.find("Map data (c) OpenStreetMap contributors, ODbL")) << output;
}

TEST_F(AndorraSearchTest, WordsWithAccentedLettersAreFoundWithAndWithoutTheirMarks) {
  // "plaça" folds to "placa", which the dictionary must hold in the
  // engine's order for its binary search to reach it; the ASCII "plaza"
  // beside it sorts the other way under a plain lower case.
  std::set<std::string> expected;
  for (const auto& entry : scan_->ways) {
    for (const std::string& word : FoldedWords(entry.first)) {
      if (word.compare(0, 5, "placa") == 0) expected.insert(entry.first);
    }
  }
  ASSERT_GE(expected.size(), 3u);
  std::set<std::string> first;
  for (const char* text : {"plaça", "PLAÇA", "placa", "Plaça"}) {
    SCOPED_TRACE(text);
    std::string output;
    const std::vector<Hit> hits = Find(text, &output);
    ASSERT_FALSE(hits.empty()) << output.substr(0, 400);
    std::set<std::string> names;
    for (const Hit& hit : hits) names.insert(hit.name);
    for (const std::string& name : names) EXPECT_EQ(1u, expected.count(name)) << name;
    if (first.empty()) first = names;
    EXPECT_EQ(first, names);
    CheckPlaces(hits, output);
  }
  // A whole name with its accent finds its own street.
  for (const std::string& name : first) {
    if (name.find("Plaça") != 0) continue;
    std::string output;
    const std::vector<Hit> hits = Find(name, &output);
    bool itself = false;
    for (const Hit& hit : hits) itself = itself || hit.name == name;
    EXPECT_TRUE(itself) << name << "\n" << output.substr(0, 400);
    break;
  }
}

// Every settlement of the product is found by its name (the word
// references of its words), in its areas (innermost first) and lying on a
// place node of that name in the extract (this test's own scan).
TEST_P(SearchEvidenceTest, SettlementsAreFoundByNameOnTheirPlaceNodes) {
  const std::string extract = std::string(ROADMAPGEN_OSM_DIR) + "/" + extract_->file;
  NamedPlaces scan;
  osmium::io::Reader reader(extract, osmium::osm_entity_bits::node);
  osmium::apply(reader, scan);
  reader.close();
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(extract, extract_->country, &network, &report, &message)) << message;
  ASSERT_FALSE(network.settlements.empty());
  // Every fourth settlement, the first included (one tool run each).
  for (size_t i = 0; i < network.settlements.size(); i += 4) {
    const Settlement& settlement = network.settlements[i];
    SCOPED_TRACE(settlement.name);
    std::string output;
    const std::vector<Hit> hits = Search(extract_->product, settlement.name, &output, 'L');
    const auto places = scan.places.find(settlement.name);
    ASSERT_NE(scan.places.end(), places);
    bool found = false;
    for (const Hit& hit : hits) {
      if (hit.name != settlement.name) continue;
      EXPECT_EQ(AreaChain(network, settlement.area), hit.areas);
      for (const auto& place : places->second) {
        found = found || DistanceToLine(hit.lon, hit.lat, {place, place}) < 2.0;
      }
    }
    EXPECT_TRUE(found) << output.substr(0, 600);
  }
}

INSTANTIATE_TEST_SUITE_P(Extracts, SearchEvidenceTest, ::testing::Values(&kAndorra, &kMonaco),
                         [](const ::testing::TestParamInfo<const Extract*>& info) {
                           return std::string(info.param->product).substr(0, std::string(info.param->product).find('.'));
                         });

}  // namespace
}  // namespace testing
}  // namespace roadmapgen

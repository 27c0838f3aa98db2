// The POI products `roadmapgen --poi` makes of the Andorra and Monaco
// extracts, against the extracts themselves: object counts against
// `osmium tags-filter`; nearest POIs (plain, of category "restaurant", and
// with a name filter) against this test's own libosmium read and haversine
// scan; the engine's text search against prefix matching of the folded name
// words; and `kj8host --poi` on the product.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include "libqeld/map/language_code.h"
#include "libqeld/map/poi_searcher.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/search_result.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/units.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/poi_assembly.h"
#include "tools/formats/poi_categories.h"
#include "tools/harness/recording_receiver.h"

namespace roadmapgen {
namespace testing {
namespace {

using libqeld::map::pois::PoiRecord;
namespace units = libqeld::map::units;

constexpr double kEarth = 6371008.8;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiusMetres = 2000;
constexpr uint16_t kPoiId = 2;

// Arguments are degrees, longitude first. Rounding can push the root slightly above 1 for opposite
// points, where asin would give NaN, so it is capped at 1.
double Haversine(double lon1, double lat1, double lon2, double lat2) {
  const double r = kPi / 180;
  const double a = std::pow(std::sin((lat2 - lat1) * r / 2), 2) +
                   std::cos(lat1 * r) * std::cos(lat2 * r) * std::pow(std::sin((lon2 - lon1) * r / 2), 2);
  return 2 * kEarth * std::asin(std::min(1.0, std::sqrt(a)));
}

// Distances within 0.5 % + 2 m count as equal.
double Tolerance(double metres) { return metres * 0.005 + 2; }

// ICU: decomposed, marks dropped, case folded.
std::string IcuFold(const std::string& text, bool upper = false) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(text), status);
  icu::UnicodeString kept;
  // Steps by code point, not by UTF-16 unit, so a character made of a surrogate pair is tested and
  // copied whole. "Plaça" decomposes to "Plac", a combining cedilla and "a"; the cedilla is a
  // non-spacing mark and goes, which leaves "placa" after folding or "PLACA" with `upper`.
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    i += U16_LENGTH(c);
  }
  if (upper) {
    kept.toUpper();
  } else {
    kept.foldCase();
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

// The text with runs of spaces made one, as names read back from the
// dictionary's words.
std::string Collapse(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Words at the search separators (space, - ( ) ' [ ] , tab / " and the
// zero-width space), separators left out.
std::vector<std::string> SearchWords(const std::string& text) {
  static const std::vector<std::string> kSeparators = {" ", "-", "(", ")", "'", "[", "]", ",", "\t", "/", "\"",
                                                       "\xE2\x80\x8B"};
  std::vector<std::string> words;
  std::string word;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    for (const std::string& separator : kSeparators) {
      // None of the separators is the beginning of another, so at most one matches here and their
      // order in the list does not matter. A length of 0 means an ordinary byte.
      if (text.compare(at, separator.size(), separator) == 0) length = separator.size();
    }
    if (length != 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      at += length;
    } else {
      // Copying byte by byte keeps UTF-8 intact: the one separator outside ASCII is compared as
      // its full three bytes, so no match can start inside another character.
      word += text[at++];
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// An object of the extract tagged amenity, shop or tourism, as this test
// reads it.
struct OsmPoi {
  // Degrees serve the haversine distances, while `at` holds the same place in map units, in which
  // the engine's hits are matched exactly.
  double lon, lat;
  units::Point2D at;
  std::set<uint32_t> categories;
  std::vector<std::string> names;  // `name` and the other texts of name:xx
  bool way;
};

// Filled by osmium::apply, which calls node() and way() for the objects of the file. way() relies
// on the node locations having been set on the way by a handler that runs before this one.
struct PoiScan : osmium::handler::Handler {
  std::vector<OsmPoi> pois;
  void node(const osmium::Node& node) {
    if (node.location().valid()) Add(node.location().lon(), node.location().lat(), node.tags(), false);
  }
  void way(const osmium::Way& way) {
    const osmium::WayNodeList& nodes = way.nodes();
    // A closed way names its first node again at the end. Leaving that one out keeps it from
    // counting twice in the average: a square building lists five nodes, and four are averaged.
    const size_t count = nodes.size() > 1 && nodes.front().ref() == nodes.back().ref() ? nodes.size() - 1 : nodes.size();
    double lon = 0, lat = 0;
    size_t located = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!nodes[i].location().valid()) continue;
      lon += nodes[i].location().lon();
      lat += nodes[i].location().lat();
      ++located;
    }
    // The position is the mean of the nodes that have a location, not the centre of the area. A
    // way with none is skipped, which also avoids dividing by zero.
    if (located > 0) Add(lon / located, lat / located, way.tags(), true);
  }
  void Add(double lon, double lat, const osmium::TagList& tags, bool way) {
    OsmPoi poi{lon, lat, {0, 0}, {}, {}, way};
    for (const char* key : {"amenity", "shop", "tourism"}) {
      // An object tagged with two of the keys gets both categories but stays one entry, so it
      // counts once in the totals.
      if (tags[key] != nullptr) poi.categories.insert(formats::FindPoiCategory(key, tags[key])->id);
    }
    if (poi.categories.empty()) return;
    const Point at = FromDegrees(lon, lat);
    poi.at = {at.x, at.y};
    const char* name = tags["name"];
    if (name != nullptr && *name != '\0') poi.names.push_back(name);
    for (const osmium::Tag& tag : tags) {
      const std::string key = tag.key();
      if (key.compare(0, 5, "name:") != 0 || *tag.value() == '\0') continue;
      // A translation equal to the plain name adds nothing and is skipped. Two translations equal
      // to each other are both kept.
      if (name != nullptr && std::string(tag.value()) == name) continue;
      const std::string code = key.substr(5);
      // Accepts two or three lowercase letters, so "name:ca" passes while "name:zh-Hant" does not.
      // The lookup below depends on that length, and a code unknown to the engine adds no name. An
      // object without a plain name can thus have a translation as names[0].
      if (code.size() < 2 || code.size() > 3 || code.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
        continue;
      }
      const libutils::VornString<> text(code.c_str());
      using libqeld::map::LanguageCode;
      const uint16_t id = code.size() == 2 ? LanguageCode::GetLanguageIdFromISO639_1(text)
                                           : LanguageCode::GetLanguageIdFromISO639_2(text, nullptr);
      if (id != LanguageCode::kNoLanguage) poi.names.push_back(tag.value());
    }
    pois.push_back(poi);
  }
};

struct Extract {
  // Names the fixture directory and the products in it: "andorra" leads to poi_andorra/andorra.map
  // and poi_andorra/andorra.poi.
  const char* stem;
  const char* file;
  uint64_t nodes, ways;  // as `osmium tags-filter` counts them
};

// GoogleTest finds this overload by argument lookup and prints the stem for a parameter instead of
// its raw bytes.
void PrintTo(const Extract& extract, std::ostream* out) { *out << extract.stem; }

// One engine answer: position and distance in metres.
struct Hit {
  int32_t x, y;
  double metres;
};

class PoiProductTest : public ProductCheck, public ::testing::WithParamInterface<Extract> {
 protected:
  void SetUp() override {
    ProductCheck::SetUp();
    const std::string dir = std::string(ROADMAPGEN_FIXTURE_DIR) + "/poi_" + GetParam().stem + "/";
    map_ = dynamic_cast<MapFile*>(CreateOk(dir + GetParam().stem + ".map", kMapId));
    ASSERT_NE(nullptr, map_);
    pois_ = dynamic_cast<libqeld::map::pois::File*>(CreateOk(dir + GetParam().stem + ".poi", kPoiId));
    ASSERT_NE(nullptr, pois_);
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    // The locations handler stores node positions in this index and copies them onto the ways that
    // follow, so it must come before `scan_` in the apply call and the nodes before the ways in
    // the file.
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations(index);
    // An extract can cut a way whose nodes lie outside it. Without this, a missing node would
    // raise an exception; with it the location stays invalid and the scan skips that node.
    locations.ignore_errors();
    osmium::io::Reader reader(std::string(ROADMAPGEN_OSM_DIR) + "/" + GetParam().file,
                              osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
    osmium::apply(reader, locations, scan_);
    reader.close();
  }
  void TearDown() override {
    if (pois_ != nullptr) pois_->Release();
    if (map_ != nullptr) map_->Release();
    ProductCheck::TearDown();
  }

  // The engine's answer for `capacity` POIs within 2 km.
  std::vector<Hit> Nearest(const units::Point2D& center, uint32_t capacity, int32_t category, const char* name,
                           uint32_t radius = static_cast<uint32_t>(units::MetersToUnits(static_cast<float>(
                               kRadiusMetres)))) {
    // Both buffers hold `capacity` entries and are filled in parallel; `count` says how many are
    // valid. Plain queries pass category 0 and a null name.
    std::vector<PoiRecord> records(capacity);
    std::vector<uint64_t> squared(capacity);
    uint32_t count = 0;
    EXPECT_EQ(kErrNone, pois_->FindPoiCandidates(map_, center, radius, 0xFFFF, records.data(), capacity, &count, name,
                                                 category, squared.data()));
    std::vector<Hit> hits;
    for (uint32_t i = 0; i < count; ++i) {
      // The engine reports squared distances in map units, so the root is taken before the change
      // to metres.
      hits.push_back({records[i].x, records[i].y, units::UnitsToMeters(std::sqrt(static_cast<float>(squared[i])))});
    }
    return hits;
  }

  // The engine walks every POI of the leaves that meet the query's box
  // (centre +- radius in map units); leaves are the generator's grid cells.
  static bool CellMeetsBox(const units::Point2D& at, const units::Point2D& center, int64_t radius) {
    // Rounds down to the start of the cell. Floor matters for negative coordinates: -1 belongs to
    // the cell that starts at -kPoiCellSize, whereas integer division would put it in cell 0.
    auto cell = [](int32_t value) {
      return static_cast<int64_t>(std::floor(static_cast<double>(value) / kPoiCellSize)) * kPoiCellSize;
    };
    const int64_t x = cell(at.x), y = cell(at.y);
    // A cell covers its start up to start + kPoiCellSize - 1, both included, and meets the box
    // when the two ranges overlap on both axes.
    return x <= center.x + radius && x + kPoiCellSize - 1 >= center.x - radius && y <= center.y + radius &&
           y + kPoiCellSize - 1 >= center.y - radius;
  }

  // The engine's hits against the scan's objects of the walked cells that
  // pass `keep`: every hit is such an object (matched by position) at its
  // haversine distance; the hits are the `capacity` nearest, except where
  // distances at the last place or at the radius differ by less than the
  // tolerance.
  template <class Keep>
  void Compare(const units::Point2D& center, uint32_t capacity, const std::vector<Hit>& hits, Keep keep,
               const std::string& context) {
    libqeld::map::WgsPoint2D wgs{0, 0};
    units::Convert(center, &wgs);
    const int64_t radius = static_cast<int64_t>(units::MetersToUnits(static_cast<float>(kRadiusMetres)));
    std::vector<std::pair<double, const OsmPoi*>> pool;
    for (const OsmPoi& poi : scan_.pois) {
      if (!keep(poi) || !CellMeetsBox(poi.at, center, radius)) continue;
      const double metres = Haversine(wgs.lon, wgs.lat, poi.lon, poi.lat);
      // Objects just outside are kept because the engine may measure them as inside. The tolerance
      // at 2000 m is 2000 * 0.005 + 2 = 12 m, so the pool reaches to 2012 m.
      if (metres < kRadiusMetres + Tolerance(kRadiusMetres)) pool.emplace_back(metres, &poi);
    }
    std::sort(pool.begin(), pool.end(),
              [](const std::pair<double, const OsmPoi*>& a, const std::pair<double, const OsmPoi*>& b) {
                return a.first < b.first;
              });
    // The pool is sorted, so this counts a prefix: the objects nearer than 1988 m. Those between
    // 1988 and 2012 m may be found or not.
    size_t sure = 0;  // certainly within the radius
    while (sure < pool.size() && pool[sure].first < kRadiusMetres - Tolerance(kRadiusMetres)) ++sure;
    // The distance up to which the answer is determined. With capacity 5 and the fifth sure object
    // at 500 m the tolerance is 4.5 m: a hit may lie up to 504.5 m away, and objects nearer than
    // 495.5 m must be among the hits. With fewer sure objects than places the radius takes this
    // part.
    const double last = sure >= capacity ? pool[capacity - 1].first : kRadiusMetres;
    // Marks objects already matched, so that two objects at one position need two hits and one hit
    // cannot stand for both.
    std::vector<bool> used(pool.size(), false);
    for (const Hit& hit : hits) {
      size_t match = pool.size();
      for (size_t i = 0; i < pool.size() && match == pool.size(); ++i) {
        if (!used[i] && pool[i].second->at.x == hit.x && pool[i].second->at.y == hit.y) match = i;
      }
      ASSERT_LT(match, pool.size()) << context << ": a hit at " << hit.x << ", " << hit.y << " (" << hit.metres
                                    << " m) is no object of the scan";
      used[match] = true;
      EXPECT_NEAR(pool[match].first, hit.metres, Tolerance(pool[match].first)) << context;
      EXPECT_LE(pool[match].first, last + Tolerance(last)) << context << ": a hit beyond the nearest";
    }
    for (size_t i = 0; i < pool.size(); ++i) {
      if (pool[i].first < last - Tolerance(last) && i < sure) {
        EXPECT_TRUE(used[i]) << context << ": the object at " << pool[i].first << " m was not found";
      }
    }
    EXPECT_LE(hits.size(), capacity) << context;
    // With fewer sure objects than places, the number of hits depends on the borderline ones and
    // is left open.
    if (sure >= capacity) {
      EXPECT_EQ(capacity, hits.size()) << context;
    }
    // The callers compare these counters at the end, so that a run of empty answers does not pass
    // as agreement.
    ++compared_;
    if (!hits.empty()) ++answered_;
  }

  // 500 points spread over the objects' extent, seeded.
  std::vector<units::Point2D> Points() const {
    double min_lon = 1e9, max_lon = -1e9, min_lat = 1e9, max_lat = -1e9;
    for (const OsmPoi& poi : scan_.pois) {
      min_lon = std::min(min_lon, poi.lon);
      max_lon = std::max(max_lon, poi.lon);
      min_lat = std::min(min_lat, poi.lat);
      max_lat = std::max(max_lat, poi.lat);
    }
    // The fixed seed makes the generator produce the same sequence in repeated runs, so a failing
    // centre can be met again.
    std::mt19937 random(47);
    std::uniform_real_distribution<double> lon(min_lon, max_lon), lat(min_lat, max_lat);
    std::vector<units::Point2D> points;
    for (int i = 0; i < 500; ++i) {
      const Point at = FromDegrees(lon(random), lat(random));
      points.push_back({at.x, at.y});
    }
    return points;
  }

  MapFile* map_ = nullptr;
  libqeld::map::pois::File* pois_ = nullptr;
  PoiScan scan_;
  int compared_ = 0;
  int answered_ = 0;
};

TEST_P(PoiProductTest, CountsMatchOsmiumTagsFilter) {
  const std::string input = std::string(ROADMAPGEN_OSM_DIR) + "/" + GetParam().file;
  const std::string filtered = Scratch("filtered.osm.pbf");
  int status = -1;
  RunCommand("osmium tags-filter -O -o " + filtered + " " + input + " n/amenity,shop,tourism 2>&1", &status);
  ASSERT_EQ(0, status);
  const uint64_t nodes =
      std::stoull(RunCommand("osmium fileinfo -e -g data.count.nodes " + filtered, &status));
  // Overwrites the first filtered file, whose nodes have been counted by now. -R leaves out the
  // nodes that the ways refer to, so the file holds the matching ways themselves.
  RunCommand("osmium tags-filter -R -O -o " + filtered + " " + input + " w/amenity,shop,tourism 2>&1", &status);
  ASSERT_EQ(0, status);
  const uint64_t ways = std::stoull(RunCommand("osmium fileinfo -e -g data.count.ways " + filtered, &status));
  EXPECT_EQ(GetParam().nodes, nodes);
  EXPECT_EQ(GetParam().ways, ways);
  // The generator's report, this test's scan and the product agree.
  std::ifstream report(std::string(ROADMAPGEN_FIXTURE_DIR) + "/poi_" + GetParam().stem + "/report");
  // The extra parentheses around the first argument are needed: without them the line would
  // declare a function named `text`.
  const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("points of interest: " + std::to_string(nodes) + " nodes, " +
                                         std::to_string(ways) + " ways\n"))
      << text;
  EXPECT_EQ(nodes + ways, scan_.pois.size());
  // Room for one more than expected, so that a surplus POI would show in the count instead of
  // being cut off. The wide radius replaces the usual 2 km, as the whole extract has to be reached
  // from its first object.
  const std::vector<Hit> all =
      Nearest({scan_.pois[0].at.x, scan_.pois[0].at.y}, static_cast<uint32_t>(nodes + ways + 1), 0, nullptr, 1u << 28);
  EXPECT_EQ(nodes + ways, all.size());
}

TEST_P(PoiProductTest, NearestPoisMatchTheScan) {
  for (const units::Point2D& center : Points()) {
    const std::string context = std::to_string(center.x) + ", " + std::to_string(center.y);
    Compare(center, 5, Nearest(center, 5, 0, nullptr), [](const OsmPoi&) { return true; }, context);
    const uint32_t restaurant = formats::FindPoiCategoryByName("restaurant")->id;
    Compare(center, 5, Nearest(center, 5, static_cast<int32_t>(restaurant), nullptr),
            [&](const OsmPoi& poi) { return poi.categories.count(restaurant) != 0; }, context + " restaurant");
    // A fatal failure inside Compare leaves Compare alone, so the loop has to stop by itself.
    // Otherwise one fault could be reported for hundreds of centres.
    if (HasFatalFailure()) return;
  }
  // The points must have found something, or the comparison says little.
  EXPECT_GT(answered_, compared_ / 4);
}

// Names read back through the dictionary as stored: a separator other than a
// space sticks to the words around it, so the filter is tried on names
// whose separators are spaces alone.
TEST_P(PoiProductTest, NameFilterMatchesTheScan) {
  std::vector<const OsmPoi*> named;
  for (const OsmPoi& poi : scan_.pois) {
    // PoiWords keeps printed separators as words and SearchWords drops them, so the counts agree
    // when there are none. "Hotel Plaça" gives 2 and 2 and is used; "Cal Pep (Andorra)" gives 3
    // and 5 and is not.
    if (!poi.names.empty() && SearchWords(poi.names[0]).size() ==
                                  PoiWords(poi.names[0]).size()) {
      named.push_back(&poi);
    }
  }
  ASSERT_FALSE(named.empty());
  std::mt19937 random(4747);
  // Keeps the target inside the radius: 0.01 degrees is about 1.1 km north to south and 0.8 km
  // east to west at these latitudes, so at most about 1.4 km together.
  std::uniform_real_distribution<double> offset(-0.01, 0.01);
  for (int i = 0; i < 100; ++i) {
    const OsmPoi& target = *named[random() % named.size()];
    // The query is in capitals and without accents, so a match requires the engine to fold both
    // case and marks. `wanted` brings it back to the folded form in which the scan's names are
    // compared, as whole names and not as prefixes.
    const std::string query = IcuFold(Collapse(target.names[0]), true);
    const Point at = FromDegrees(target.lon + offset(random), target.lat + offset(random));
    const units::Point2D center{at.x, at.y};
    const std::string wanted = IcuFold(Collapse(query));
    Compare(center, 5, Nearest(center, 5, 0, query.c_str()),
            [&](const OsmPoi& poi) {
              for (const std::string& name : poi.names) {
                if (IcuFold(Collapse(name)) == wanted) return true;
              }
              return false;
            },
            "name " + query);
    if (HasFatalFailure()) return;
  }
  // Compare runs once for each of the 100 targets, so more than 50 of them must have produced a
  // hit.
  EXPECT_GT(answered_, compared_ / 2);
}

// Text search for each named POI's full name and for its words' three-letter
// prefixes: the hits are exactly the POIs one of whose names has, for each
// query word, a word starting with it, each once.
TEST_P(PoiProductTest, TextSearchFindsExactlyTheMatchingNames) {
  libqeld::resources::CountryFormatsMap formats;
  // The POI searcher is built on this address searcher, which in turn uses `formats`. Declared in
  // this order, they are destroyed in reverse, users first.
  libqeld::map::search::Searcher address(&formats);
  ASSERT_EQ(kErrNone, address.Construct(map_));
  libqeld::map::search::PoiSearcher searcher(false);
  ASSERT_EQ(kErrNone, searcher.Construct(pois_, &address));
  // A set, so names shared by several POIs are searched once.
  std::set<std::string> queries;
  for (const OsmPoi& poi : scan_.pois) {
    for (const std::string& name : poi.names) {
      std::string whole, prefixes;
      for (const std::string& word : SearchWords(name)) {
        whole += (whole.empty() ? "" : " ") + word;
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(word);
        std::string prefix;
        // moveIndex32 counts code points, so a prefix never ends inside a surrogate pair, and a
        // word shorter than three is taken whole. "Hotel Plaça" gives the query "Hot Pla".
        text.tempSubString(0, text.moveIndex32(0, 3)).toUTF8String(prefix);
        prefixes += (prefixes.empty() ? "" : " ") + prefix;
      }
      if (!whole.empty()) queries.insert(whole);
      if (!prefixes.empty()) queries.insert(prefixes);
    }
  }
  ASSERT_FALSE(queries.empty());
  for (const std::string& query : queries) {
    std::vector<std::string> query_words;
    for (const std::string& word : SearchWords(query)) query_words.push_back(IcuFold(word));
    // A multiset, because several POIs can share a position and the number of hits there has to
    // agree as well.
    std::multiset<std::pair<int32_t, int32_t>> expected;
    for (const OsmPoi& poi : scan_.pois) {
      bool matches = false;
      for (const std::string& name : poi.names) {
        std::vector<std::string> words;
        for (const std::string& word : SearchWords(name)) words.push_back(IcuFold(word));
        // Starts afresh for each name: the query words must all be found within one name, not
        // spread over the names of a POI. Their order is free, so "Pla Hot" would match "Hotel
        // Plaça" too.
        bool all = true;
        for (const std::string& wanted : query_words) {
          all = all && std::any_of(words.begin(), words.end(),
                                   [&](const std::string& word) { return word.compare(0, wanted.size(), wanted) == 0; });
        }
        matches = matches || all;
      }
      if (matches) expected.insert({poi.at.x, poi.at.y});
    }
    harness::RecordingReceiver receiver;
    // One searcher serves the whole loop, so the previous query is reset first. Receiver and text
    // are set before the start, and the results are read from the receiver as soon as the start
    // call returns.
    searcher.ResetSearch();
    ASSERT_EQ(kErrNone, searcher.SetSearchReceiverInterface(&receiver));
    ASSERT_EQ(kErrNone, searcher.SetSearchText(libutils::VornString<>(query.c_str()))) << query;
    ASSERT_EQ(kErrNone, searcher.StartPoiSearh()) << query;
    std::multiset<std::pair<int32_t, int32_t>> found;
    std::set<uint64_t> ids;
    for (libqeld::map::search::SearchResult* result : receiver.results) {
      auto* poi = static_cast<libqeld::map::search::PoiSearchResult*>(result);
      found.insert({poi->location.x, poi->location.y});
      // Positions alone cannot show a repeated hit, since two POIs may share one; the element id
      // tells them apart.
      EXPECT_TRUE(ids.insert(poi->GetElementId()).second) << query << ": a POI reported twice";
    }
    EXPECT_EQ(expected, found) << "'" << query << "'";
  }
}

// kj8host --poi on the product: the nearest named restaurant to a
// restaurant's own position comes first, with the attribution.
TEST_P(PoiProductTest, Kj8hostShowsTheNearestPois) {
  const uint32_t restaurant = formats::FindPoiCategoryByName("restaurant")->id;
  const OsmPoi* target = nullptr;
  for (const OsmPoi& poi : scan_.pois) {
    // Takes the first restaurant with a single name and no printed separators, so the name in the
    // output has one possible form and can be looked for as it stands.
    if (target == nullptr && poi.categories.count(restaurant) != 0 && poi.names.size() == 1 &&
        SearchWords(poi.names[0]).size() == PoiWords(poi.names[0]).size()) {
      target = &poi;
    }
  }
  ASSERT_NE(nullptr, target);
  std::ostringstream command;
  // The default of six digits would round 42.5075123 to 42.5075, metres away from the object. Nine
  // digits keep the seven decimals that OpenStreetMap positions have.
  command.precision(9);
  command << ROADMAPGEN_KJ8HOST << " --poi " << ROADMAPGEN_FIXTURE_DIR << "/poi_" << GetParam().stem << "/"
          << GetParam().stem << ".poi " << target->lat << " " << target->lon << " restaurant 2>/dev/null";
  int status = -1;
  const std::string output = RunCommand(command.str(), &status);
  EXPECT_EQ(0, status) << output;
  const size_t first = output.find("   1. ");
  ASSERT_NE(std::string::npos, first) << output;
  // Cuts out the first entry's line, so that name and category are looked for in that entry and
  // not in a later one. If no line break follows, the length is larger than the rest and substr
  // stops at the end.
  const std::string line = output.substr(first, output.find('\n', first) - first);
  EXPECT_NE(std::string::npos, line.find(target->names[0])) << line;
  char category[32];
  // The number is padded to four places to match the column in the output: 7 would become
  // "category    7".
  std::snprintf(category, sizeof(category), "category %4u", restaurant);
  EXPECT_NE(std::string::npos, line.find(category)) << line;
  EXPECT_NE(std::string::npos, output.find("in category " + std::to_string(restaurant))) << output;
  EXPECT_NE(std::string::npos, output.find("Data (c) OpenStreetMap contributors, ODbL 1.0")) << output;
}

// The two counts are tied to the extracts as stored and must change with them: 325 nodes and 100
// ways make 425 POIs for Andorra, 195 and 28 make 223 for Monaco. The stem becomes the last part
// of the test's name, so it has to consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Extracts, PoiProductTest,
                         ::testing::Values(Extract{"andorra", "andorra.osm.pbf", 325, 100},
                                           Extract{"monaco", "monaco.osm.gz", 195, 28}),
                         [](const ::testing::TestParamInfo<Extract>& info) { return std::string(info.param.stem); });

}  // namespace
}  // namespace testing
}  // namespace roadmapgen

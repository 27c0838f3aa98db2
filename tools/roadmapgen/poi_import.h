// OpenStreetMap import of points of interest: every node and every way of
// an extract tagged `amenity`, `shop` or `tourism` (any value), a way at
// the mean of its node positions in degrees (a closed way's repeated last
// node counted once). Relations are not read.
//
// Per object: its categories through the shared category table
// (tools/formats/poi_categories.h), one per key in the table's key order,
// the first being the primary one whose display group the POI takes;
// `name` (language "") and every `name:xx` whose text differs from `name`;
// `addr:street`, `addr:housenumber`, `addr:postcode`, `addr:city`; contact
// details as texts, values split at ';' (list 1 phone, 2 website/url,
// 3 e-mail, 4 fax, 5 opening hours, 6 other `contact:*` values). Texts
// that are not valid UTF-8 are dropped and counted.
//
// Objects off the Web Mercator plane or without any located node are
// dropped and counted; the report counts the kept nodes and ways.
#ifndef TOOLS_ROADMAPGEN_POI_IMPORT_H_
#define TOOLS_ROADMAPGEN_POI_IMPORT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/osm_import.h"

namespace roadmapgen {

struct PoiText {
  std::string language;  // ISO 639 code of `name:xx`, "" for `name`
  std::string text;
};

struct Poi {
  char type = 'n';  // 'n' node, 'w' way
  int64_t osm_id = 0;
  double lon = 0;
  double lat = 0;
  Point at;
  std::vector<uint32_t> categories;  // primary first, no repeats
  uint8_t group = 0;
  std::vector<PoiText> names;
  std::string street, house_number, postcode, city;
  std::vector<std::string> details[6];
};

struct PoiImportReport {
  uint64_t nodes = 0;
  uint64_t ways = 0;
  // Objects or texts dropped, by reason.
  std::map<std::string, uint64_t> dropped;

  std::string Text() const;
};

class PoiCollector;

// The POIs of an extract, read in the importer's pass (ImportOsm).
class PoiReader : public OsmObjectReader {
 public:
  PoiReader();
  ~PoiReader() override;
  void Node(const osmium::Node& node) override;
  void Way(const osmium::Way& way) override;
  // Once the pass is over: the POIs, nodes first, each kind by ascending
  // id, and the report.
  void Take(std::vector<Poi>* out, PoiImportReport* report);

 private:
  PoiImportReport report_;
  std::unique_ptr<PoiCollector> collector_;
};

// Reads `path` for its POIs alone (a pass of their own); false with
// `*message` (naming the file) when it cannot be read as OSM data. POIs
// come as PoiReader gives them.
bool ImportPois(const std::string& path, std::vector<Poi>* out, PoiImportReport* report, std::string* message);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_POI_IMPORT_H_

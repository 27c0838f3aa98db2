/*
 * Collects points of interest from OpenStreetMap nodes and ways and counts what it has to leave
 * out. ImportPois passes a PoiReader to ReadOsmObjects; the reader forwards each object to its
 * PoiCollector, which checks tags and position, then builds one Poi in Add. The collector writes
 * its counts straight into the reader's report. Take comes last, sorting the list and handing it
 * over with that report.
 */
#include "tools/roadmapgen/poi_import.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include <osmium/osm/node.hpp>
#include <osmium/osm/way.hpp>

#include "tools/roadmapgen/name_tags.h"
#include "tools/formats/poi_categories.h"

namespace roadmapgen {

namespace {

// compare() stops at the end of a shorter text, so "con" against "contact:" is simply unequal.
bool StartsWith(const char* text, const char* prefix) {
  return std::string(text).compare(0, std::string(prefix).size(), prefix) == 0;
}

}  // namespace

// What PoiReader collects.
class PoiCollector {
 public:
  // Keeps only the pointer, so the report must outlive the collector.
  explicit PoiCollector(PoiImportReport* report) : report_(report) {}

  void node(const osmium::Node& node) {
    // Objects without a category key are passed over uncounted; the dropped counts cover only
    // objects that could have become POIs.
    if (!Tagged(node.tags())) return;
    if (!node.location().valid()) {
      ++report_->dropped["node without a position"];
      return;
    }
    Add('n', node.id(), node.location().lon(), node.location().lat(), node.tags());
  }

  void way(const osmium::Way& way) {
    if (!Tagged(way.tags())) return;
    double lon = 0, lat = 0;
    if (!WayCentre(way, &lon, &lat)) {
      ++report_->dropped["way without located nodes"];
      return;
    }
    Add('w', way.id(), lon, lat, way.tags());
  }

  std::vector<Poi>& pois() { return pois_; }

 private:
  // Looks at keys only; the values are matched to categories later, in Add.
  static bool Tagged(const osmium::TagList& tags) {
    for (const std::string& key : formats::PoiCategoryKeys()) {
      if (tags.has_key(key.c_str())) return true;
    }
    return false;
  }

  // `text` when valid UTF-8 and not empty, else "" (counted when invalid).
  std::string Text(const char* text) {
    if (text == nullptr || *text == '\0') return "";
    if (!ValidUtf8(text)) {
      ++report_->dropped["text not UTF-8"];
      return "";
    }
    return text;
  }

  // Splits at semicolons, trims spaces and skips blank parts: "+1 ; ;+2" appends "+1" and "+2".
  // Text turns a missing tag into "", which appends nothing, and one invalid byte drops the whole
  // value.
  void Details(const char* value, std::vector<std::string>* out) {
    std::istringstream in(Text(value));
    std::string part;
    while (std::getline(in, part, ';')) {
      const size_t first = part.find_first_not_of(' ');
      const size_t last = part.find_last_not_of(' ');
      if (first != std::string::npos) out->push_back(part.substr(first, last - first + 1));
    }
  }

  void Add(char type, int64_t id, double lon, double lat, const osmium::TagList& tags) {
    if (!OnMercatorPlane(lat)) {
      ++report_->dropped["off the map plane"];
      return;
    }
    Poi poi;
    poi.type = type;
    poi.osm_id = id;
    poi.lon = lon;
    poi.lat = lat;
    poi.at = FromDegrees(lon, lat);
    // The key order decides the primary category: the first one found also sets the display group,
    // and later keys add only ids not yet listed.
    for (const std::string& key : formats::PoiCategoryKeys()) {
      const char* value = tags[key.c_str()];
      if (value == nullptr) continue;
      const formats::PoiCategory* category = formats::FindPoiCategory(key, value);
      if (std::find(poi.categories.begin(), poi.categories.end(), category->id) != poi.categories.end()) continue;
      if (poi.categories.empty()) poi.group = category->group;
      poi.categories.push_back(category->id);
    }
    const std::string name = Text(tags["name"]);
    if (!name.empty()) poi.names.push_back({"", name});
    uint64_t invalid = 0;
    for (CodedName& local : LanguageNames(tags, name, &invalid)) {
      poi.names.push_back({std::move(local.code), std::move(local.text)});
    }
    // The test avoids creating a zero entry, which the report would print as a dropped line.
    if (invalid != 0) report_->dropped["text not UTF-8"] += invalid;
    poi.street = Text(tags["addr:street"]);
    poi.house_number = Text(tags["addr:housenumber"]);
    poi.postcode = Text(tags["addr:postcode"]);
    poi.city = Text(tags["addr:city"]);
    // Details appends, so both spellings of a tag share one list, with the plain key's values
    // first and repeats kept.
    Details(tags["phone"], &poi.details[0]);
    Details(tags["contact:phone"], &poi.details[0]);
    Details(tags["website"], &poi.details[1]);
    Details(tags["contact:website"], &poi.details[1]);
    Details(tags["url"], &poi.details[1]);
    Details(tags["email"], &poi.details[2]);
    Details(tags["contact:email"], &poi.details[2]);
    Details(tags["fax"], &poi.details[3]);
    Details(tags["contact:fax"], &poi.details[3]);
    Details(tags["opening_hours"], &poi.details[4]);
    for (const osmium::Tag& tag : tags) {
      const std::string key = tag.key();
      // The four excluded keys already went into lists 0 to 3. Any other, such as contact:mobile,
      // adds its value to list 5 without its key.
      if (StartsWith(tag.key(), "contact:") && key != "contact:phone" && key != "contact:website" &&
          key != "contact:email" && key != "contact:fax") {
        Details(tag.value(), &poi.details[5]);
      }
    }
    // Counted only once the POI is kept, so these totals exclude the dropped ones.
    ++(type == 'n' ? report_->nodes : report_->ways);
    pois_.push_back(std::move(poi));
  }

  PoiImportReport* report_;
  std::vector<Poi> pois_;
};

std::string PoiImportReport::Text() const {
  std::ostringstream out;
  out << "points of interest: " << nodes << " nodes, " << ways << " ways\n";
  for (const auto& entry : dropped) out << "  dropped, " << entry.first << ": " << entry.second << "\n";
  return out.str();
}

// The collector holds the address of this reader's own report_.
PoiReader::PoiReader() : collector_(new PoiCollector(&report_)) {}

PoiReader::~PoiReader() = default;

void PoiReader::Node(const osmium::Node& node) { collector_->node(node); }

void PoiReader::Way(const osmium::Way& way) { collector_->way(way); }

// Moves the list out of the collector, so call it once, after reading has ended.
void PoiReader::Take(std::vector<Poi>* out, PoiImportReport* report) {
  *out = std::move(collector_->pois());
  // Nodes go before ways, each by ascending id, whatever the reading order: w3, n7, n2 becomes n2,
  // n7, w3. This is the import order that later numbering within leaves builds on.
  std::stable_sort(out->begin(), out->end(), [](const Poi& a, const Poi& b) {
    return a.type != b.type ? a.type == 'n' : a.osm_id < b.osm_id;
  });
  *report = report_;
}

bool ImportPois(const std::string& path, std::vector<Poi>* out, PoiImportReport* report, std::string* message) {
  // Cleared first, so a failed read leaves an empty list and a fresh report rather than old
  // results.
  out->clear();
  *report = PoiImportReport();
  PoiReader reader;
  if (!ReadOsmObjects(path, {&reader}, message)) return false;
  reader.Take(out, report);
  return true;
}

}  // namespace roadmapgen

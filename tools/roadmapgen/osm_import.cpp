#include "tools/roadmapgen/osm_import.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <sstream>
#include <unordered_map>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm/way.hpp>
#include <osmium/visitor.hpp>

namespace roadmapgen {

namespace {

struct ClassEntry {
  const char* name;
  uint8_t level;
  uint32_t speed;  // cm/s
  uint8_t form;
  bool car;
  bool foot;
};

// highway class -> level, speed, form of way, admissions.
const ClassEntry kClasses[] = {
    {"motorway", 0, 3333, kFormMotorway, true, false},   {"trunk", 1, 2500, kFormOther, true, true},
    {"primary", 2, 1944, kFormOther, true, true},        {"secondary", 3, 1667, kFormOther, true, true},
    {"tertiary", 4, 1389, kFormOther, true, true},       {"unclassified", 5, 1111, kFormOther, true, true},
    {"residential", 6, 833, kFormOther, true, true},     {"living_street", 6, 278, kFormOther, true, true},
    {"road", 6, 833, kFormOther, true, true},            {"service", 7, 417, kFormService, true, true},
    {"track", 7, 278, kFormOther, true, true},           {"pedestrian", 8, 139, kFormOther, false, true},
    {"footway", 8, 139, kFormOther, false, true},        {"path", 8, 139, kFormOther, false, true},
    {"steps", 8, 83, kFormOther, false, true},           {"cycleway", 8, 139, kFormOther, false, true},
    {"bridleway", 8, 139, kFormOther, false, true},
};

const ClassEntry* FindClass(const std::string& highway, bool* link) {
  *link = false;
  std::string base = highway;
  const std::string suffix = "_link";
  if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
    base.resize(base.size() - suffix.size());
    *link = true;
  }
  for (const ClassEntry& entry : kClasses) {
    if (base == entry.name) return &entry;
  }
  return nullptr;
}

bool ValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    if (c >= 0x80) {
      if ((c >> 5) == 6) extra = 1;
      else if ((c >> 4) == 14) extra = 2;
      else if ((c >> 3) == 30) extra = 3;
      else return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += extra + 1;
  }
  return true;
}

// maxspeed in cm/s; 0 when unparsable.
uint32_t ParseSpeed(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || value <= 0 || value > 300) return 0;
  std::string rest(end);
  while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  double kmh = static_cast<double>(value);
  if (rest == "mph") kmh *= 1.609344;
  else if (!rest.empty()) return 0;
  return static_cast<uint32_t>(kmh * 100000.0 / 3600.0 + 0.5);
}

struct WayRecord {
  std::vector<int64_t> refs;
  std::vector<Point> points;  // per ref, valid only where `located`
  std::vector<bool> located;
  Edge proto;
  std::string name;
};

class Collector : public osmium::handler::Handler {
 public:
  explicit Collector(ImportReport* report) : report_(report) {}

  void node(const osmium::Node& node) {
    if (!node.location().valid()) return;
    const double lat = node.location().lat();
    if (!OnMercatorPlane(lat)) {
      ++report_->values["node beyond the Web Mercator plane"];
      return;
    }
    locations_[node.id()] = FromDegrees(node.location().lon(), lat);
  }

  void way(const osmium::Way& way) {
    const char* highway = way.tags()["highway"];
    const char* route = way.tags()["route"];
    const bool ferry = highway == nullptr && route != nullptr && std::strcmp(route, "ferry") == 0;
    if (highway == nullptr && !ferry) return;
    WayRecord record;
    bool link = false;
    const ClassEntry* entry = nullptr;
    if (ferry) {
      ++report_->ferry_ways;
      record.proto.level = 3;
      record.proto.ferry = true;
      record.proto.speed = 556;
    } else {
      ++report_->highway_ways;
      entry = FindClass(highway, &link);
      if (entry == nullptr) {
        ++report_->ways["dropped: class not routable"];
        return;
      }
      record.proto.level = entry->level;
      record.proto.speed = entry->speed;
      record.proto.form_of_way = link ? static_cast<uint8_t>(kFormSlipRoad) : entry->form;
      record.proto.car_allowed = entry->car;
      record.proto.pedestrian_allowed = entry->foot;
    }
    const osmium::TagList& tags = way.tags();
    const char* junction = tags["junction"];
    const bool roundabout = junction != nullptr && std::strcmp(junction, "roundabout") == 0;
    if (roundabout) record.proto.form_of_way = kFormRoundabout;
    const char* oneway = tags["oneway"];
    bool forward_only = roundabout || (entry != nullptr && entry->form == kFormMotorway && !link);
    bool backward_only = false;
    if (oneway != nullptr) {
      if (!std::strcmp(oneway, "yes") || !std::strcmp(oneway, "1") || !std::strcmp(oneway, "true")) {
        forward_only = true;
      } else if (!std::strcmp(oneway, "-1")) {
        forward_only = false;
        backward_only = true;
      } else if (!std::strcmp(oneway, "no")) {
        forward_only = false;
      } else {
        ++report_->values["oneway unparsable, two-way assumed"];
      }
    }
    record.proto.direction = forward_only ? 'F' : backward_only ? 'T' : 'B';
    const char* access = tags["access"];
    if (access != nullptr && (!std::strcmp(access, "no") || !std::strcmp(access, "private"))) {
      record.proto.direction = 'N';
      ++report_->values["access no: closed to vehicles"];
    }
    const char* motor = tags["motor_vehicle"];
    if (motor != nullptr && !std::strcmp(motor, "no")) record.proto.car_allowed = false;
    const char* foot = tags["foot"];
    if (foot != nullptr && !std::strcmp(foot, "no")) record.proto.pedestrian_allowed = false;
    if (foot != nullptr && (!std::strcmp(foot, "yes") || !std::strcmp(foot, "designated"))) {
      record.proto.pedestrian_allowed = true;
    }
    const char* toll = tags["toll"];
    if (toll != nullptr && !std::strcmp(toll, "yes")) record.proto.toll_direction = record.proto.direction;
    const char* tunnel = tags["tunnel"];
    if (tunnel != nullptr && !std::strcmp(tunnel, "yes")) record.proto.tunnel = true;
    const char* maxspeed = tags["maxspeed"];
    if (maxspeed == nullptr) {
      if (!ferry) ++report_->values["speed from the class (no maxspeed)"];
    } else {
      const uint32_t speed = ParseSpeed(maxspeed);
      if (speed == 0) {
        ++report_->values["maxspeed unparsable, class speed used"];
      } else {
        record.proto.speed = speed;
      }
    }
    const char* name = tags["name"];
    if (name != nullptr) {
      if (ValidUtf8(name)) {
        record.name = name;
      } else {
        ++report_->values["name dropped: invalid UTF-8"];
      }
    }
    for (const osmium::NodeRef& ref : way.nodes()) record.refs.push_back(ref.ref());
    ways_.push_back(std::move(record));
  }

  std::vector<WayRecord>& ways() { return ways_; }
  std::unordered_map<int64_t, Point>& locations() { return locations_; }

 private:
  ImportReport* report_;
  std::vector<WayRecord> ways_;
  std::unordered_map<int64_t, Point> locations_;
};

}  // namespace

std::string ImportReport::Text() const {
  std::ostringstream out;
  out << "highway ways: " << highway_ways << "\n";
  for (const auto& entry : ways) out << "  " << entry.first << ": " << entry.second << "\n";
  if (ferry_ways != 0) out << "ferry ways: " << ferry_ways << "\n";
  for (const auto& entry : values) out << entry.first << ": " << entry.second << "\n";
  return out.str();
}

bool ImportOsm(const std::string& path, const std::string& country, Network* out, ImportReport* report,
               std::string* message) {
  *out = Network();
  *report = ImportReport();
  out->country = country;
  Collector collector(report);
  try {
    osmium::io::Reader reader(path, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
    osmium::apply(reader, collector);
    reader.close();
  } catch (const std::exception& error) {
    *message = path + ": not readable as OpenStreetMap data (" + error.what() + ")";
    return false;
  }
  // Locate the refs; drop ways that keep fewer than two points.
  std::unordered_map<int64_t, uint32_t> uses;
  std::vector<WayRecord>& ways = collector.ways();
  const std::unordered_map<int64_t, Point>& locations = collector.locations();
  std::vector<bool> keep(ways.size(), false);
  for (size_t w = 0; w < ways.size(); ++w) {
    WayRecord& way = ways[w];
    std::vector<int64_t> refs;
    for (int64_t ref : way.refs) {
      if (locations.count(ref) == 0) {
        ++report->values["node reference missing, point dropped"];
        continue;
      }
      if (!refs.empty() && refs.back() == ref) continue;
      refs.push_back(ref);
    }
    way.refs = refs;
    if (way.refs.size() < 2) {
      if (!way.proto.ferry) ++report->ways["dropped: fewer than two located nodes"];
      continue;
    }
    keep[w] = true;
    if (!way.proto.ferry) ++report->ways["imported"];
    for (size_t i = 0; i < way.refs.size(); ++i) {
      uses[way.refs[i]] += (i == 0 || i + 1 == way.refs.size()) ? 2 : 1;
    }
  }
  // Graph nodes: shared refs and ends.
  std::unordered_map<int64_t, uint32_t> node_of;
  auto node = [&](int64_t ref) {
    auto found = node_of.find(ref);
    if (found != node_of.end()) return found->second;
    const uint32_t index = static_cast<uint32_t>(out->nodes.size());
    out->nodes.push_back(Node{locations.at(ref), false});
    node_of.emplace(ref, index);
    return index;
  };
  std::map<std::string, int32_t> name_ids;
  for (size_t w = 0; w < ways.size(); ++w) {
    if (!keep[w]) continue;
    WayRecord& way = ways[w];
    int32_t name = -1;
    if (!way.name.empty()) {
      auto found = name_ids.find(way.name);
      if (found == name_ids.end()) {
        name = static_cast<int32_t>(out->names.size());
        out->names.push_back(way.name);
        name_ids.emplace(way.name, name);
      } else {
        name = found->second;
      }
    }
    // Split points: shared refs, the ends, and the middle of a segment
    // that would start and end at the same node.
    size_t start = 0;
    for (size_t i = 1; i < way.refs.size(); ++i) {
      const bool last = i + 1 == way.refs.size();
      if (!last && uses[way.refs[i]] < 2) continue;
      if (way.refs[i] == way.refs[start]) {
        if (i - start < 2) continue;
        const size_t middle = (start + i) / 2;
        uses[way.refs[middle]] = 2;
        i = middle;
      }
      Edge edge = way.proto;
      edge.from = node(way.refs[start]);
      edge.to = node(way.refs[i]);
      edge.name = name;
      for (size_t k = start + 1; k < i; ++k) edge.shape.push_back(locations.at(way.refs[k]));
      out->edges.push_back(edge);
      start = i;
    }
  }
  return true;
}

}  // namespace roadmapgen

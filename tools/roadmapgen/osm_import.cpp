#include "tools/roadmapgen/osm_import.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm/relation.hpp>
#include <osmium/osm/way.hpp>
#include <osmium/visitor.hpp>

#include "tools/roadmapgen/boundaries.h"
#include "tools/roadmapgen/country.h"
#include "tools/roadmapgen/name_tags.h"
#include "tools/roadmapgen/street_spelling.h"
#include "tools/roadmapgen/words.h"

namespace roadmapgen {

namespace {

struct ClassEntry {
  const char* name;
  uint8_t level;
  uint32_t speed;  // cm/s, outside built-up areas
  uint8_t form;
  bool car;
  bool foot;
  uint32_t built_up_speed;  // cm/s, inside them
};

// highway class -> level, speed, form of way, admissions, speed in a
// built-up area. The speeds are those a car keeps where no maxspeed says
// otherwise: about the free-flow speeds of the usual open routers' car
// profiles outside built-up areas (motorway 120 km/h, primary 90,
// residential 45), somewhat less inside them for all but motorways (primary
// 80, tertiary 50, residential 40). Walkers' classes keep walking pace.
const ClassEntry kClasses[] = {
    {"motorway", 0, 3333, kFormMotorway, true, false, 3333}, {"trunk", 1, 2778, kFormOther, true, true, 2500},
    {"primary", 2, 2500, kFormOther, true, true, 2222},      {"secondary", 3, 2222, kFormOther, true, true, 1944},
    {"tertiary", 4, 1944, kFormOther, true, true, 1389},     {"unclassified", 5, 1667, kFormOther, true, true, 1250},
    {"residential", 6, 1250, kFormOther, true, true, 1111},  {"living_street", 6, 278, kFormOther, true, true, 278},
    {"road", 6, 1250, kFormOther, true, true, 1111},         {"service", 7, 833, kFormService, true, true, 694},
    {"track", 7, 417, kFormOther, true, true, 417},          {"pedestrian", 8, 139, kFormOther, false, true, 139},
    {"footway", 8, 139, kFormOther, false, true, 139},       {"path", 8, 139, kFormOther, false, true, 139},
    {"steps", 8, 83, kFormOther, false, true, 83},           {"cycleway", 8, 139, kFormOther, false, true, 139},
    {"bridleway", 8, 139, kFormOther, false, true, 139},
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

// The arrows of one lane of a turn:lanes value ("left;through"); unknown
// values are left out and counted.
uint16_t LaneArrows(const std::string& lane, ImportReport* report) {
  static const struct {
    const char* value;
    uint16_t arrows;
  } kArrows[] = {{"through", 0x0001}, {"slight_right", 0x0002}, {"right", 0x0004}, {"sharp_right", 0x0008},
                 {"reverse", 0x0010}, {"sharp_left", 0x0020}, {"left", 0x0040}, {"slight_left", 0x0080},
                 {"none", 0},         {"", 0}};
  uint16_t arrows = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(lane.find(';', start), lane.size());
    const std::string value = lane.substr(start, end - start);
    bool known = false;
    for (const auto& entry : kArrows) {
      if (value == entry.value) {
        arrows = static_cast<uint16_t>(arrows | entry.arrows);
        known = true;
      }
    }
    if (!known) ++report->values["turn:lanes value unknown, left out of its lane"];
    if (end == lane.size()) break;
    start = end + 1;
  }
  return arrows;
}

// The lanes of a turn:lanes value ("left|through|through;right") for one
// travel direction, in its order (left to right facing that way).
std::vector<Lane> TurnLanes(const char* value, uint8_t direction, ImportReport* report) {
  std::vector<Lane> lanes;
  const std::string text = value;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(text.find('|', start), text.size());
    Lane lane;
    lane.arrows = LaneArrows(text.substr(start, end - start), report);
    lane.direction = direction;
    lanes.push_back(lane);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lanes;
}

// The lanes of a way from its turn:lanes tags, in stored order: lanes
// against the way first (from the way's left, so in reverse of their own
// order), then the lanes along it. Without turn lanes, a oneway's lane
// count gives that many lanes without arrows.
std::vector<Lane> WayLanes(const osmium::TagList& tags, uint8_t direction, ImportReport* report) {
  std::vector<Lane> lanes;
  if (direction == 'F' || direction == 'T') {
    const char* turn = tags["turn:lanes"];
    const char* count = tags["lanes"];
    if (turn != nullptr) {
      lanes = TurnLanes(turn, direction, report);
    } else if (count != nullptr) {
      const uint32_t n = static_cast<uint32_t>(std::strtoul(count, nullptr, 10));
      if (n == 0 || n > 16) {
        ++report->values["lanes unparsable, dropped"];
        return {};
      }
      lanes.assign(n, Lane{0, direction, 0, 0});
    }
    // Lanes listed facing travel; against the way that is the reverse.
    if (direction == 'T') std::reverse(lanes.begin(), lanes.end());
  } else {
    const char* forward = tags["turn:lanes:forward"];
    const char* backward = tags["turn:lanes:backward"];
    if (backward != nullptr) {
      lanes = TurnLanes(backward, 'T', report);
      std::reverse(lanes.begin(), lanes.end());
    }
    if (forward != nullptr) {
      const std::vector<Lane> along = TurnLanes(forward, 'F', report);
      lanes.insert(lanes.end(), along.begin(), along.end());
    }
  }
  if (lanes.size() > 254) {
    ++report->values["lanes beyond 254, dropped"];
    return {};
  }
  if (!lanes.empty()) ++report->values["lanes imported without lane connections"];
  return lanes;
}

// What an access value allows a mode. Unknown values leave the decision to
// the less specific tags (counted in the report).
enum AccessValue { kAccessUnset, kAccessOpen, kAccessDestination, kAccessClosed };

AccessValue ParseAccess(const char* value) {
  if (value == nullptr) return kAccessUnset;
  for (const char* open : {"yes", "permissive", "designated", "official", "discouraged"}) {
    if (!std::strcmp(value, open)) return kAccessOpen;
  }
  for (const char* destination : {"destination", "delivery", "customers"}) {
    if (!std::strcmp(value, destination)) return kAccessDestination;
  }
  for (const char* closed : {"no", "private", "agricultural", "forestry", "use_sidepath", "emergency", "military"}) {
    if (!std::strcmp(value, closed)) return kAccessClosed;
  }
  return kAccessUnset;
}

// The most specific access tag present among `keys` (least specific
// first) decides; kAccessUnset when none does.
AccessValue ModeAccess(const osmium::TagList& tags, std::initializer_list<const char*> keys, ImportReport* report) {
  AccessValue decided = kAccessUnset;
  for (const char* key : keys) {
    const char* value = tags[key];
    const AccessValue parsed = ParseAccess(value);
    if (value != nullptr && parsed == kAccessUnset) ++report->values["access value unknown, ignored"];
    if (parsed != kAccessUnset) decided = parsed;
  }
  return decided;
}

// The car hierarchy and the walkers' one.
const std::initializer_list<const char*> kCarKeys = {"access", "vehicle", "motor_vehicle", "motorcar"};
const std::initializer_list<const char*> kFootKeys = {"access", "foot"};
// The keys that speak of vehicles alone.
const std::initializer_list<const char*> kVehicleKeys = {"vehicle", "motor_vehicle", "motorcar"};

// Access for vehicles and walkers from the way's tags over the class's
// defaults. highway=track is open to cars only where a car tag (motorcar,
// motor_vehicle, vehicle or access) opens it or it is paved
// (tracktype=grade1). "destination"-like values keep the way open to cars
// at a fifth of its speed, which keeps fastest routes off it where another
// way exists (the product has no "no through traffic"; shortest routes are
// by length and cannot be held off).
// True when the way is open to cars for their destination only (the
// caller lowers the speed once maxspeed is read).
bool ApplyAccess(const osmium::TagList& tags, const ClassEntry* entry, Edge* edge, ImportReport* report) {
  // As ModeAccess over kCarKeys, knowing whether a vehicle key decided.
  const AccessValue vehicle = ModeAccess(tags, kVehicleKeys, report);
  AccessValue car = vehicle != kAccessUnset ? vehicle : ModeAccess(tags, {"access"}, report);
  const AccessValue foot = ModeAccess(tags, kFootKeys, report);
  if (entry != nullptr && !std::strcmp(entry->name, "track") && car == kAccessUnset) {
    const char* grade = tags["tracktype"];
    if (grade == nullptr || std::strcmp(grade, "grade1") != 0) {
      car = kAccessClosed;
      ++report->values["track without car access tags: closed to vehicles"];
    }
  }
  if (car == kAccessClosed && edge->car_allowed) {
    edge->car_allowed = false;
    edge->direction = 'N';
    ++report->values["access: closed to vehicles"];
  } else if ((car == kAccessOpen || car == kAccessDestination) &&
             (edge->car_allowed || vehicle != kAccessUnset)) {
    // A car tag opens what the class closes (a footway with motorcar=yes),
    // but not a one-way or a reversible way. The generic access key does
    // not: access=yes on a path opens it to those the path is for.
    edge->car_allowed = true;
  }
  if (foot == kAccessClosed) edge->pedestrian_allowed = false;
  if (foot == kAccessOpen || foot == kAccessDestination) edge->pedestrian_allowed = true;
  return car == kAccessDestination && edge->car_allowed;
}

// The speed of a way open to cars for their destination only.
uint32_t DestinationSpeed(uint32_t speed) { return std::max<uint32_t>(speed / 5, 28); }

// The place values of settlements.
bool IsSettlementPlace(const char* place) {
  for (const char* value : {"city", "town", "village", "hamlet", "suburb", "neighbourhood", "isolated_dwelling"}) {
    if (!std::strcmp(place, value)) return true;
  }
  return false;
}

// The names of an object in further languages (name_tags.h), invalid
// texts counted.
std::vector<CodedName> LocalNames(const osmium::TagList& tags, const char* name, ImportReport* report) {
  uint64_t invalid = 0;
  std::vector<CodedName> names = LanguageNames(tags, name != nullptr ? name : "", &invalid);
  if (invalid != 0) report->values["name:xx dropped: invalid UTF-8"] += invalid;
  return names;
}

// A settlement with the names of its name:xx tags, their languages not yet
// looked up.
struct SettlementRecord {
  Settlement settlement;
  std::vector<CodedName> names;
};

// What a barrier node stops: bit 0 vehicles, bit 1 walkers.
constexpr uint8_t kStopsCars = 1;
constexpr uint8_t kStopsWalkers = 2;

// A barrier node: bollards, blocks, stiles and the like stop vehicles
// unless the node's car tags open them; gates, lift gates, cattle grids,
// toll booths, border controls and other barriers let them pass unless the
// node's car tags close them. Walkers pass unless the node's foot tags
// close it (access=no/private without foot=yes stops both).
uint8_t BarrierStops(const osmium::TagList& tags, const char* barrier, ImportReport* report) {
  static const char* const kStopping[] = {"bollard", "block", "chain", "jersey_barrier", "kissing_gate", "stile",
                                          "turnstile", "full-height_turnstile", "cycle_barrier",
                                          "motorcycle_barrier", "log", "bus_trap", "planter", "rope", "debris",
                                          "barrier_board", "fence", "wall", "ditch", "hedge", "rock",
                                          "spikes", "hampshire_gate", "horse_stile", "swing_gate"};
  bool cars = false;
  for (const char* value : kStopping) cars = cars || !std::strcmp(barrier, value);
  const AccessValue car = ModeAccess(tags, kCarKeys, report);
  if (car == kAccessClosed) cars = true;
  if (car == kAccessOpen || car == kAccessDestination) cars = false;
  const bool walkers = ModeAccess(tags, kFootKeys, report) == kAccessClosed;
  return static_cast<uint8_t>((cars ? kStopsCars : 0) | (walkers ? kStopsWalkers : 0));
}

// Whether a way outlines a built-up area: a closed way of houses
// (landuse=residential) or of a settlement (place=city, town, village...).
bool IsBuiltUp(const osmium::Way& way) {
  // An outline has at least three corners and its first node again; a way
  // without nodes has no ends to compare.
  if (way.nodes().size() < 4 || !way.is_closed()) return false;
  const char* landuse = way.tags()["landuse"];
  const char* place = way.tags()["place"];
  return (landuse != nullptr && !std::strcmp(landuse, "residential")) || (place != nullptr && IsSettlementPlace(place));
}

// The built-up areas of an extract, found by a grid of their boxes.
class BuiltUpAreas {
 public:
  BuiltUpAreas(const std::vector<std::vector<int64_t>>& rings, const std::unordered_map<int64_t, Point>& locations) {
    for (const std::vector<int64_t>& ring : rings) {
      Polygon polygon;
      polygon.outer.emplace_back();
      for (int64_t ref : ring) {
        auto at = locations.find(ref);
        if (at == locations.end()) break;
        polygon.outer.back().push_back(at->second);
      }
      // A ring the extract cuts is left out rather than closed by guesswork.
      if (polygon.outer.back().size() != ring.size() || ring.size() < 4) continue;
      SetPolygonBox(&polygon);
      const size_t index = polygons_.size();
      polygons_.push_back(std::move(polygon));
      const Polygon& kept = polygons_.back();
      for (int64_t x = Cell(kept.low.x); x <= Cell(kept.high.x); ++x) {
        for (int64_t y = Cell(kept.low.y); y <= Cell(kept.high.y); ++y) grid_[Key(x, y)].push_back(index);
      }
    }
  }
  bool Holds(const Point& point) const {
    auto cell = grid_.find(Key(Cell(point.x), Cell(point.y)));
    if (cell == grid_.end()) return false;
    for (size_t index : cell->second) {
      if (InPolygon(polygons_[index], point)) return true;
    }
    return false;
  }

 private:
  // Cells of 2^12 map units (about 4.9 km at the equator).
  static int64_t Cell(int32_t coordinate) { return static_cast<int64_t>(coordinate) >> 12; }
  static int64_t Key(int64_t x, int64_t y) { return (x << 32) ^ (y & 0xFFFFFFFF); }
  std::vector<Polygon> polygons_;
  std::unordered_map<int64_t, std::vector<size_t>> grid_;
};

struct WayRecord {
  int64_t id = 0;
  std::vector<int64_t> refs;
  std::vector<Point> points;  // per ref, valid only where `located`
  std::vector<bool> located;
  Edge proto;
  // Per segment (refs[k], refs[k + 1]): what a barrier piece stops
  // (kStopsCars, kStopsWalkers), 0 for an ordinary segment; empty when the
  // way has no barrier.
  std::vector<uint8_t> stops;
  std::string name;
  std::vector<CodedName> local_names;
  // The speed of its class in a built-up area (cm/s), for a way whose
  // speed comes from its class; 0 otherwise.
  uint32_t built_up_speed = 0;
};

// A restriction relation as read: from way, via node or up to two via
// ways, to way.
struct RestrictionRecord {
  bool only = false;
  int64_t from = 0;
  int64_t to = 0;
  int64_t via_node = 0;  // 0: via ways
  std::vector<int64_t> via_ways;
};

// An administrative boundary relation as read.
struct BoundaryRecord {
  int64_t id = 0;
  std::string admin_level;
  std::string name;
  std::vector<CodedName> names;
  std::vector<std::pair<int64_t, bool>> members;  // way id, inner
  std::string iso_code;  // ISO3166-1 (or :alpha3, :alpha2), upper case
};

// Administrative boundary relations and their member ways.
class BoundaryCollector : public osmium::handler::Handler {
 public:
  explicit BoundaryCollector(ImportReport* report) : report_(report) {}

  void relation(const osmium::Relation& relation) {
    const osmium::TagList& tags = relation.tags();
    const char* boundary = tags["boundary"];
    const char* type = tags["type"];
    if (boundary == nullptr || std::strcmp(boundary, "administrative") != 0 || type == nullptr ||
        (std::strcmp(type, "boundary") != 0 && std::strcmp(type, "multipolygon") != 0)) {
      return;
    }
    ++report_->boundary_relations;
    BoundaryRecord record;
    record.id = relation.id();
    const char* level = tags["admin_level"];
    if (level != nullptr) record.admin_level = level;
    const char* name = tags["name"];
    if (name != nullptr && ValidUtf8(name)) record.name = name;
    for (const char* key : {"ISO3166-1:alpha3", "ISO3166-1", "ISO3166-1:alpha2"}) {
      const char* code = tags[key];
      if (code == nullptr || !record.iso_code.empty()) continue;
      for (const char* c = code; *c != 0; ++c) {
        record.iso_code += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
      }
    }
    uint64_t invalid = 0;
    record.names = LanguageNames(tags, record.name, &invalid);
    if (invalid != 0) report_->values["name:xx dropped: invalid UTF-8"] += invalid;
    for (const osmium::RelationMember& member : relation.members()) {
      if (member.type() != osmium::item_type::way) continue;
      const bool inner = std::strcmp(member.role(), "inner") == 0;
      record.members.emplace_back(member.ref(), inner);
    }
    records_.push_back(std::move(record));
  }

  std::vector<BoundaryRecord>& records() { return records_; }

 private:
  ImportReport* report_;
  std::vector<BoundaryRecord> records_;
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
    const char* barrier = node.tags()["barrier"];
    if (barrier != nullptr) {
      const uint8_t stops = BarrierStops(node.tags(), barrier, report_);
      if (stops != 0) barriers_[node.id()] = stops;
    }
    const char* place = node.tags()["place"];
    const char* name = node.tags()["name"];
    if (place != nullptr && IsSettlementPlace(place)) {
      if (name == nullptr || !ValidUtf8(name) || name[0] == 0) {
        ++report_->values["settlement without a valid name, dropped"];
      } else {
        SettlementRecord record;
        record.settlement.at = FromDegrees(node.location().lon(), lat);
        record.settlement.name = name;
        record.names = LocalNames(node.tags(), name, report_);
        settlements_.push_back(std::move(record));
      }
    }
  }

  void way(const osmium::Way& way) {
    if (IsBuiltUp(way)) {
      built_up_.emplace_back();
      for (const osmium::NodeRef& ref : way.nodes()) built_up_.back().push_back(ref.ref());
    }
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
    // Implied one-way: roundabouts (also junction=circular), motorways and
    // their links.
    bool forward_only = roundabout || (junction != nullptr && std::strcmp(junction, "circular") == 0) ||
                        (entry != nullptr && entry->form == kFormMotorway);
    bool backward_only = false;
    bool closed_both_ways = false;
    if (oneway != nullptr) {
      if (!std::strcmp(oneway, "yes") || !std::strcmp(oneway, "1") || !std::strcmp(oneway, "true")) {
        forward_only = true;
      } else if (!std::strcmp(oneway, "-1")) {
        forward_only = false;
        backward_only = true;
      } else if (!std::strcmp(oneway, "no")) {
        forward_only = false;
      } else if (!std::strcmp(oneway, "reversible") || !std::strcmp(oneway, "alternating")) {
        // Its direction changes with the time of day: the product has no
        // way to say when, so it is closed to vehicles.
        closed_both_ways = true;
      } else {
        ++report_->values["oneway unparsable, two-way assumed"];
      }
    }
    record.proto.direction = forward_only ? 'F' : backward_only ? 'T' : 'B';
    if (closed_both_ways) {
      record.proto.direction = 'N';
      ++report_->values["oneway reversible or alternating: closed to vehicles"];
    }
    const bool destination = !ferry && ApplyAccess(tags, entry, &record.proto, report_);
    if (record.proto.direction != 'N') record.proto.lanes = WayLanes(tags, record.proto.direction, report_);
    const char* toll = tags["toll"];
    if (toll != nullptr && !std::strcmp(toll, "yes")) record.proto.toll_direction = record.proto.direction;
    const char* tunnel = tags["tunnel"];
    if (tunnel != nullptr && !std::strcmp(tunnel, "yes")) record.proto.tunnel = true;
    const char* maxspeed = tags["maxspeed"];
    if (maxspeed == nullptr) {
      if (!ferry) {
        ++report_->values["speed from the class (no maxspeed)"];
        record.built_up_speed = entry->built_up_speed;
      }
    } else {
      const uint32_t speed = ParseSpeed(maxspeed);
      if (speed == 0) {
        ++report_->values["maxspeed unparsable, class speed used"];
        record.built_up_speed = entry != nullptr ? entry->built_up_speed : 0;
      } else {
        record.proto.speed = speed;
      }
    }
    if (destination) {
      record.proto.speed = DestinationSpeed(record.proto.speed);
      if (record.built_up_speed != 0) record.built_up_speed = DestinationSpeed(record.built_up_speed);
      ++report_->values["access destination: vehicles at a fifth of the speed"];
    }
    const char* name = tags["name"];
    if (name != nullptr) {
      if (ValidUtf8(name)) {
        record.name = name;
      } else {
        ++report_->values["name dropped: invalid UTF-8"];
      }
    }
    record.local_names = LocalNames(tags, name, report_);
    record.id = way.id();
    for (const osmium::NodeRef& ref : way.nodes()) record.refs.push_back(ref.ref());
    ways_.push_back(std::move(record));
  }

  void relation(const osmium::Relation& relation) {
    const char* type = relation.tags()["type"];
    if (type == nullptr || std::strcmp(type, "restriction") != 0) return;
    ++report_->restriction_relations;
    const char* value = relation.tags()["restriction"];
    if (value == nullptr) {
      ++report_->restrictions["dropped: no general restriction tag"];
      return;
    }
    RestrictionRecord record;
    if (std::strncmp(value, "only_", 5) == 0) {
      record.only = true;
    } else if (std::strncmp(value, "no_", 3) != 0) {
      ++report_->restrictions["dropped: restriction value not no_* or only_*"];
      return;
    }
    if (relation.tags()["except"] != nullptr) ++report_->values["restriction except tag ignored"];
    int from_count = 0, to_count = 0, via_nodes = 0;
    for (const osmium::RelationMember& member : relation.members()) {
      const std::string role = member.role();
      const bool is_way = member.type() == osmium::item_type::way;
      if (role == "from" && is_way) {
        record.from = member.ref();
        ++from_count;
      } else if (role == "to" && is_way) {
        record.to = member.ref();
        ++to_count;
      } else if (role == "via" && is_way) {
        record.via_ways.push_back(member.ref());
      } else if (role == "via" && member.type() == osmium::item_type::node) {
        record.via_node = member.ref();
        ++via_nodes;
      }
    }
    if (from_count != 1 || to_count != 1 || via_nodes + (record.via_ways.empty() ? 0 : 1) != 1 || via_nodes > 1) {
      ++report_->restrictions["dropped: not one from way, one via and one to way"];
      return;
    }
    if (record.via_ways.size() > 2) {
      ++report_->restrictions["dropped: more than two via ways"];
      return;
    }
    restrictions_.push_back(record);
  }

  std::vector<RestrictionRecord>& restrictions() { return restrictions_; }

  std::vector<WayRecord>& ways() { return ways_; }
  std::vector<SettlementRecord>& settlements() { return settlements_; }
  std::unordered_map<int64_t, Point>& locations() { return locations_; }
  const std::unordered_map<int64_t, uint8_t>& barriers() const { return barriers_; }
  const std::vector<std::vector<int64_t>>& built_up() const { return built_up_; }

 private:
  ImportReport* report_;
  std::vector<std::vector<int64_t>> built_up_;  // node ids of closed built-up ways
  std::vector<WayRecord> ways_;
  std::vector<RestrictionRecord> restrictions_;
  std::vector<SettlementRecord> settlements_;
  std::unordered_map<int64_t, Point> locations_;
  std::unordered_map<int64_t, uint8_t> barriers_;  // node id -> what it stops
};

// Whether travel may leave `node` along `edge` (its stored direction and
// the closed state).
bool Leaves(const Edge& edge, uint32_t node) {
  if (edge.direction == 'N') return false;
  if (edge.from == node) return edge.direction != 'T';
  return edge.direction != 'F';
}

// The restriction relations as model restrictions; each relation counted
// once in the report, imported or dropped by reason. `way_edges` holds the
// model edges of each imported way in way order.
void AddRestrictions(const std::vector<RestrictionRecord>& records,
                     const std::unordered_map<int64_t, std::vector<uint32_t>>& way_edges,
                     const std::unordered_map<int64_t, uint32_t>& node_of, Network* out, ImportReport* report) {
  std::vector<std::vector<uint32_t>> incident(out->nodes.size());
  for (uint32_t e = 0; e < out->edges.size(); ++e) {
    incident[out->edges[e].from].push_back(e);
    incident[out->edges[e].to].push_back(e);
  }
  auto touches = [&](uint32_t e, uint32_t node) { return out->edges[e].from == node || out->edges[e].to == node; };
  auto other_end = [&](uint32_t e, uint32_t node) {
    return out->edges[e].from == node ? out->edges[e].to : out->edges[e].from;
  };
  // The one edge of `way` at `node`; false when none or several.
  auto edge_at = [&](const std::vector<uint32_t>& way, uint32_t node, uint32_t* found) {
    uint32_t count = 0;
    for (uint32_t e : way) {
      if (touches(e, node)) {
        *found = e;
        ++count;
      }
    }
    return count == 1;
  };
  for (const RestrictionRecord& record : records) {
    auto from_way = way_edges.find(record.from);
    auto to_way = way_edges.find(record.to);
    const char* dropped = nullptr;
    if (from_way == way_edges.end() || to_way == way_edges.end()) dropped = "dropped: member way not imported";
    std::vector<uint32_t> via_edges;
    for (int64_t way : record.via_ways) {
      auto found = way_edges.find(way);
      if (found == way_edges.end()) {
        if (dropped == nullptr) dropped = "dropped: member way not imported";
      } else if (found->second.size() != 1) {
        if (dropped == nullptr) dropped = "dropped: via way split into several edges";
      } else {
        via_edges.push_back(found->second[0]);
      }
    }
    if (dropped != nullptr) {
      ++report->restrictions[dropped];
      continue;
    }
    TurnRestriction restriction;
    bool chained = false;
    if (record.via_ways.empty()) {
      auto via = node_of.find(record.via_node);
      if (via == node_of.end()) {
        ++report->restrictions["dropped: via node not on an imported way"];
        continue;
      }
      uint32_t from = 0, to = 0;
      if (edge_at(from_way->second, via->second, &from) && edge_at(to_way->second, via->second, &to)) {
        restriction.edges = {from, to};
        restriction.via = {via->second};
        chained = true;
      }
    } else {
      // Via ways in the relation's order, else (two) the other order.
      for (int attempt = 0; attempt < 2 && !chained; ++attempt) {
        if (attempt == 1) {
          if (via_edges.size() < 2) break;
          std::swap(via_edges[0], via_edges[1]);
        }
        const Edge& first = out->edges[via_edges[0]];
        uint32_t from = 0, start = 0;
        const bool at_from = edge_at(from_way->second, first.from, &from);
        uint32_t other = 0;
        const bool at_to = edge_at(from_way->second, first.to, &other);
        if (at_from == at_to) continue;
        if (at_to) {
          from = other;
          start = first.to;
        } else {
          start = first.from;
        }
        restriction.edges = {from};
        restriction.via = {start};
        uint32_t node = start;
        bool ok = true;
        for (uint32_t via : via_edges) {
          if (!touches(via, node)) {
            ok = false;
            break;
          }
          node = other_end(via, node);
          restriction.edges.push_back(via);
          restriction.via.push_back(node);
        }
        uint32_t to = 0;
        if (!ok || !edge_at(to_way->second, node, &to)) continue;
        restriction.edges.push_back(to);
        chained = true;
      }
    }
    if (!chained) {
      ++report->restrictions["dropped: ways do not meet at the via once"];
      continue;
    }
    // Edge numbers are 4-bit: a via node with more edges could need 15+.
    bool small = true;
    for (uint32_t via : restriction.via) small = small && incident[via].size() <= 15;
    if (!small) {
      ++report->restrictions["dropped: more than 15 edges at a via node"];
      continue;
    }
    ++report->restrictions["imported"];
    if (!record.only) {
      out->restrictions.push_back(restriction);
      continue;
    }
    // Only one way on: every other way out of the last via node is forbidden.
    const uint32_t last = restriction.via.back();
    const uint32_t allowed = restriction.edges.back();
    const uint32_t arrival = restriction.edges[restriction.edges.size() - 2];
    for (uint32_t e : incident[last]) {
      if (e == allowed || e == arrival || !Leaves(out->edges[e], last)) continue;
      TurnRestriction forbidden = restriction;
      forbidden.edges.back() = e;
      out->restrictions.push_back(forbidden);
      ++report->values["only_* restriction turned into a no_* restriction"];
    }
  }
}

// Length of a barrier piece: the way from the barrier node this far
// (metres) along each of its segments is closed to what the barrier stops.
constexpr double kBarrierPieceMetres = 3.0;

// Barriers as pieces of way: every segment of a kept way that touches a
// barrier node is cut a few metres from the node (a new point, or the
// segment's far end when it is too short to cut) and that piece is marked
// with what the barrier stops; the product has no closed nodes, but a
// closed edge on every side of the node stops the same traffic. Both ends
// of a piece become graph nodes (`uses`).
void AddBarrierPieces(const std::unordered_map<int64_t, uint8_t>& barriers, std::vector<WayRecord>* ways,
                      const std::vector<bool>& keep, std::unordered_map<int64_t, Point>* locations,
                      std::unordered_map<int64_t, uint32_t>* uses, ImportReport* report) {
  if (barriers.empty()) return;
  // New points get ids below every id of the file.
  int64_t next_id = std::numeric_limits<int64_t>::min();
  auto cut = [&](int64_t barrier, int64_t towards) {
    const Point a = locations->at(barrier);
    const Point b = locations->at(towards);
    double lon = 0.0, lat = 0.0;
    ToDegrees(a, &lon, &lat);
    const double units_per_metre = 33554432.0 / (2.0 * M_PI * 6378137.0) / std::cos(lat * M_PI / 180.0);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double t = std::min(0.5, kBarrierPieceMetres * units_per_metre / length);
    const Point at{static_cast<int32_t>(std::lround(a.x + dx * t)), static_cast<int32_t>(std::lround(a.y + dy * t))};
    if (at == a || at == b) return towards;
    const int64_t id = next_id++;
    (*locations)[id] = at;
    return id;
  };
  for (size_t w = 0; w < ways->size(); ++w) {
    WayRecord& way = (*ways)[w];
    if (!keep[w]) continue;
    bool any = false;
    for (int64_t ref : way.refs) any = any || barriers.count(ref) != 0;
    if (!any) continue;
    std::vector<int64_t> refs{way.refs[0]};
    std::vector<uint8_t> stops;
    for (size_t k = 1; k < way.refs.size(); ++k) {
      const int64_t a = way.refs[k - 1];
      const int64_t b = way.refs[k];
      auto at_a = barriers.find(a);
      auto at_b = barriers.find(b);
      const uint8_t stops_a = at_a == barriers.end() ? 0 : at_a->second;
      const uint8_t stops_b = at_b == barriers.end() ? 0 : at_b->second;
      // a -> [cut after a] -> [cut before b] -> b, each piece marked.
      auto piece = [&](int64_t to, uint8_t what) {
        refs.push_back(to);
        stops.push_back(what);
      };
      const int64_t after_a = stops_a != 0 ? cut(a, b) : b;
      const int64_t before_b = stops_b != 0 ? cut(b, a) : a;
      if (stops_a != 0 && stops_b != 0 && (after_a == b || before_b == a || after_a == before_b)) {
        piece(b, static_cast<uint8_t>(stops_a | stops_b));  // too short for three pieces
      } else {
        if (after_a != b) piece(after_a, stops_a);
        if (before_b != a) piece(before_b, 0);
        piece(b, stops_b != 0 ? stops_b : after_a == b ? stops_a : 0);
      }
    }
    for (size_t k = 0; k < stops.size(); ++k) {
      if (stops[k] == 0) continue;
      (*uses)[refs[k]] = std::max<uint32_t>((*uses)[refs[k]], 2);
      (*uses)[refs[k + 1]] = std::max<uint32_t>((*uses)[refs[k + 1]], 2);
      ++report->values["barrier: way piece closed at a barrier node"];
    }
    way.refs = std::move(refs);
    way.stops = std::move(stops);
  }
}

// Components of the network (ways joined at shared nodes, whatever their
// access) with fewer graph nodes than this are dropped, except the largest:
// they are fragments that the extract's edge or the mapping cut off (a
// service road in a car park, a piece of road across the border), and a
// route end snapped onto one could reach nothing.
constexpr uint32_t kSmallComponentNodes = 50;
// Only beside a network of this many graph nodes: a sketch of a few ways
// keeps all its pieces.
constexpr uint32_t kNetworkNodes = 500;

void DropSmallComponents(std::vector<WayRecord>* ways, std::vector<bool>* keep,
                         const std::unordered_map<int64_t, uint32_t>& uses, ImportReport* report) {
  std::unordered_map<int64_t, int64_t> parent;
  auto root = [&parent](int64_t ref) {
    int64_t r = ref;
    for (auto found = parent.find(r); found != parent.end() && found->second != r; found = parent.find(r)) {
      r = found->second;
    }
    // Path compression keeps later finds short.
    for (int64_t at = ref; at != r;) {
      const int64_t next = parent[at];
      parent[at] = r;
      at = next;
    }
    return r;
  };
  for (size_t w = 0; w < ways->size(); ++w) {
    if (!(*keep)[w]) continue;
    const std::vector<int64_t>& refs = (*ways)[w].refs;
    for (int64_t ref : refs) parent.emplace(ref, ref);
    for (size_t k = 1; k < refs.size(); ++k) {
      const int64_t a = root(refs[0]);
      const int64_t b = root(refs[k]);
      if (a != b) parent[b] = a;
    }
  }
  // Graph nodes (way ends and shared nodes) per component.
  std::unordered_map<int64_t, uint32_t> nodes;
  for (const auto& entry : parent) {
    auto used = uses.find(entry.first);
    if (used != uses.end() && used->second >= 2) ++nodes[root(entry.first)];
  }
  int64_t largest = 0;
  uint32_t most = 0;
  for (const auto& entry : nodes) {
    if (entry.second > most || (entry.second == most && entry.first < largest)) {
      most = entry.second;
      largest = entry.first;
    }
  }
  if (most < kNetworkNodes) return;
  for (size_t w = 0; w < ways->size(); ++w) {
    if (!(*keep)[w]) continue;
    const int64_t component = root((*ways)[w].refs[0]);
    if (component == largest || nodes[component] >= kSmallComponentNodes) continue;
    (*keep)[w] = false;
    if (!(*ways)[w].proto.ferry) {
      --report->ways["imported"];
      ++report->ways["dropped: in a small disconnected piece of network"];
    }
  }
}

// The node refs of every way of the pass: the member ways of a boundary
// are known only once its relation is read, after the ways. Kept compact:
// per way its id and the place of its refs, the refs as differences from
// the one before (zigzag, in 7-bit groups, low group first).
class WayRefStore : public osmium::handler::Handler {
 public:
  void way(const osmium::Way& way) {
    sorted_ = sorted_ && (ways_.empty() || ways_.back().id < way.id());
    ways_.push_back({way.id(), bytes_.size(), static_cast<uint32_t>(way.nodes().size())});
    int64_t previous = 0;
    for (const osmium::NodeRef& ref : way.nodes()) {
      const uint64_t step = static_cast<uint64_t>(ref.ref() - previous);
      uint64_t zigzag = (step << 1) ^ (ref.ref() < previous ? ~uint64_t{0} : 0);
      for (; zigzag >= 0x80; zigzag >>= 7) bytes_.push_back(static_cast<uint8_t>(zigzag | 0x80));
      bytes_.push_back(static_cast<uint8_t>(zigzag));
      previous = ref.ref();
    }
  }

  // The refs of way `id`, as the pass read them; false when the pass had no
  // such way (the first of one id, should a file repeat it).
  bool Find(int64_t id, std::vector<int64_t>* refs) {
    if (!sorted_) {
      std::stable_sort(ways_.begin(), ways_.end(), [](const Way& a, const Way& b) { return a.id < b.id; });
      sorted_ = true;
    }
    auto found = std::lower_bound(ways_.begin(), ways_.end(), id, [](const Way& a, int64_t b) { return a.id < b; });
    if (found == ways_.end() || found->id != id) return false;
    refs->clear();
    size_t at = found->begin;
    int64_t previous = 0;
    for (uint32_t i = 0; i < found->count; ++i) {
      uint64_t zigzag = 0;
      for (int shift = 0;; shift += 7) {
        const uint8_t byte = bytes_[at++];
        zigzag |= uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) break;
      }
      previous += static_cast<int64_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1));
      refs->push_back(previous);
    }
    return true;
  }

 private:
  struct Way {
    int64_t id;
    uint64_t begin;
    uint32_t count;
  };
  std::vector<Way> ways_;
  std::vector<uint8_t> bytes_;
  bool sorted_ = true;
};

// Tells the further readers of a pass (OsmObjectReader) its nodes and ways,
// the ways' nodes located by the handler before it.
class ReaderRelay : public osmium::handler::Handler {
 public:
  explicit ReaderRelay(const std::vector<OsmObjectReader*>& readers) : readers_(readers) {}
  void node(const osmium::Node& node) {
    for (OsmObjectReader* reader : readers_) reader->Node(node);
  }
  void way(const osmium::Way& way) {
    for (OsmObjectReader* reader : readers_) reader->Way(way);
  }

 private:
  const std::vector<OsmObjectReader*>& readers_;
};

using LocationIndex = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;

// One pass over `reader` for `handlers` and, when there are any, the
// further `readers` after them.
template <class... Handlers>
void ApplyWithReaders(osmium::io::Reader& reader, const std::vector<OsmObjectReader*>& readers,
                      Handlers&... handlers) {
  if (readers.empty()) {
    osmium::apply(reader, handlers...);
    return;
  }
  LocationIndex index;
  osmium::handler::NodeLocationsForWays<LocationIndex> locations(index);
  locations.ignore_errors();
  ReaderRelay relay(readers);
  osmium::apply(reader, locations, handlers..., relay);
}

// Reads the extract in one pass: the boundary relations, the refs of every
// way, the network's objects, and the further `readers` after them.
bool ReadExtract(const std::string& path, const std::vector<OsmObjectReader*>& readers, BoundaryCollector* boundaries,
                 WayRefStore* way_refs, Collector* collector, std::string* message) {
  try {
    osmium::io::Reader reader(path, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way |
                                                osmium::osm_entity_bits::relation);
    ApplyWithReaders(reader, readers, *boundaries, *way_refs, *collector);
    reader.close();
  } catch (const std::exception& error) {
    *message = path + ": not readable as OpenStreetMap data (" + error.what() + ")";
    return false;
  }
  return true;
}

// Per joined duplicate node, the node it stands for.
using SameAs = std::unordered_map<int64_t, int64_t>;

// The node `ref` stands for once duplicates are joined.
int64_t Resolve(const SameAs& same_as, int64_t ref) {
  for (auto found = same_as.find(ref); found != same_as.end(); found = same_as.find(ref)) ref = found->second;
  return ref;
}

// Consecutive nodes of a way at one location (duplicate nodes) are one
// node: the later ones stand for the first wherever a way names them, so
// that a junction at a duplicate stays a junction and no edge or shape
// segment has zero length.
SameAs JoinDuplicateNodes(const std::vector<WayRecord>& ways, const std::unordered_map<int64_t, Point>& locations,
                          ImportReport* report) {
  SameAs same_as;
  for (const WayRecord& way : ways) {
    int64_t previous = 0;
    bool located = false;
    for (int64_t ref : way.refs) {
      auto at = locations.find(ref);
      if (at == locations.end()) continue;
      const int64_t current = Resolve(same_as, ref);
      if (located && current != previous && locations.at(previous) == at->second) {
        same_as[current] = previous;
        ++report->values["duplicate node joined with the way's node before it"];
        continue;
      }
      previous = current;
      located = true;
    }
  }
  return same_as;
}

// Locates the refs of every way, duplicates joined; the ways that keep at
// least two points are kept (true in the result), and their refs counted
// in `uses` (ends twice, so that they become graph nodes).
std::vector<bool> LocateRefs(std::vector<WayRecord>* ways, const std::unordered_map<int64_t, Point>& locations,
                             const SameAs& same_as, std::unordered_map<int64_t, uint32_t>* uses,
                             ImportReport* report) {
  std::vector<bool> keep(ways->size(), false);
  for (size_t w = 0; w < ways->size(); ++w) {
    WayRecord& way = (*ways)[w];
    std::vector<int64_t> refs;
    for (int64_t ref : way.refs) {
      if (locations.count(ref) == 0) {
        ++report->values["node reference missing, point dropped"];
        continue;
      }
      ref = Resolve(same_as, ref);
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
      (*uses)[way.refs[i]] += (i == 0 || i + 1 == way.refs.size()) ? 2 : 1;
    }
  }
  return keep;
}

// Names in further languages: those the engine's language table knows,
// one per language and object (the first tag of a language wins). The
// languages of the kept ways, the settlements and the boundaries, by code.
std::map<std::string, uint16_t> NameLanguages(const std::vector<WayRecord>& ways, const std::vector<bool>& keep,
                                              const std::vector<SettlementRecord>& settlements,
                                              const std::vector<BoundaryRecord>& boundaries) {
  std::set<std::string> codes;
  for (size_t w = 0; w < ways.size(); ++w) {
    if (!keep[w]) continue;
    for (const CodedName& name : ways[w].local_names) codes.insert(name.code);
  }
  for (const SettlementRecord& record : settlements) {
    for (const CodedName& name : record.names) codes.insert(name.code);
  }
  for (const BoundaryRecord& record : boundaries) {
    for (const CodedName& name : record.names) codes.insert(name.code);
  }
  return EngineLanguageIds(codes);
}

// An object's names in further languages with their engine language ids;
// names of unknown or repeated languages are dropped and counted.
std::vector<LocalName> InLanguages(const std::map<std::string, uint16_t>& languages,
                                   const std::vector<CodedName>& names, ImportReport* report) {
  std::vector<LocalName> out;
  std::set<uint16_t> seen;
  for (const CodedName& name : names) {
    auto found = languages.find(name.code);
    if (found == languages.end()) {
      ++report->values["name:xx in a language outside the engine's table, dropped"];
    } else if (!seen.insert(found->second).second) {
      ++report->values["name:xx of a language named twice, dropped"];
    } else {
      out.push_back({found->second, name.text});
    }
  }
  return out;
}

// The network's edges as the ways are split into them: graph nodes by ref,
// names and local names stored once, and per edge what later steps need.
struct EdgeBuild {
  std::unordered_map<int64_t, uint32_t> node_of;
  std::map<std::string, int32_t> name_ids;
  std::map<std::pair<uint16_t, std::string>, uint32_t> local_ids;
  // Per edge: the speed of its class in a built-up area, 0 where the way
  // gave its own speed.
  std::vector<uint32_t> built_up_speeds;
  // Per way id: its edges in way order.
  std::unordered_map<int64_t, std::vector<uint32_t>> way_edges;
};

// The graph node of `ref`, added on first use.
uint32_t GraphNode(int64_t ref, const std::unordered_map<int64_t, Point>& locations, EdgeBuild* build,
                   Network* out) {
  auto found = build->node_of.find(ref);
  if (found != build->node_of.end()) return found->second;
  const uint32_t index = static_cast<uint32_t>(out->nodes.size());
  out->nodes.push_back(Node{locations.at(ref), false});
  build->node_of.emplace(ref, index);
  return index;
}

// The index of a way's name among the network's names (added on first
// use); -1 for no name.
int32_t NameIndex(const std::string& name, EdgeBuild* build, Network* out) {
  if (name.empty()) return -1;
  auto found = build->name_ids.find(name);
  if (found != build->name_ids.end()) return found->second;
  const int32_t index = static_cast<int32_t>(out->names.size());
  out->names.push_back(name);
  build->name_ids.emplace(name, index);
  return index;
}

// The indices of a way's local names among the network's (added on first
// use): its names in further languages, then the street's other spellings
// ("ss" for "ß" and back), further names in no stated language, for the
// search to find it by either.
std::vector<uint32_t> LocalNameIndices(const WayRecord& way, const std::map<std::string, uint16_t>& languages,
                                       EdgeBuild* build, Network* out, ImportReport* report) {
  std::vector<uint32_t> local_names;
  auto add_local = [&](const LocalName& local) {
    const auto key = std::make_pair(local.language, local.text);
    auto found = build->local_ids.find(key);
    if (found == build->local_ids.end()) {
      found = build->local_ids.emplace(key, static_cast<uint32_t>(out->local_names.size())).first;
      out->local_names.push_back(local);
    }
    local_names.push_back(found->second);
  };
  for (const LocalName& local : InLanguages(languages, way.local_names, report)) add_local(local);
  for (const std::string& spelling : OtherSpellings(way.name)) add_local({kPlainLanguage, spelling});
  return local_names;
}

// A barrier piece: closed to what the barrier stops.
void CloseBarrierPiece(uint8_t stops, Edge* edge) {
  if ((stops & kStopsCars) != 0) {
    edge->car_allowed = false;
    edge->direction = 'N';
    edge->lanes.clear();
    edge->toll_direction = 0;
  }
  if ((stops & kStopsWalkers) != 0) edge->pedestrian_allowed = false;
}

// Splits a kept way into edges at its split points: shared refs, the ends,
// and the middle of a segment that would start and end at the same node.
void SplitWay(const WayRecord& way, int32_t name, const std::vector<uint32_t>& local_names,
              const std::unordered_map<int64_t, Point>& locations, std::unordered_map<int64_t, uint32_t>* uses,
              EdgeBuild* build, Network* out) {
  size_t start = 0;
  for (size_t i = 1; i < way.refs.size(); ++i) {
    const bool last = i + 1 == way.refs.size();
    if (!last && (*uses)[way.refs[i]] < 2) continue;
    if (way.refs[i] == way.refs[start]) {
      if (i - start < 2) continue;
      const size_t middle = (start + i) / 2;
      (*uses)[way.refs[middle]] = 2;
      i = middle;
    }
    Edge edge = way.proto;
    if (!way.stops.empty() && i == start + 1 && way.stops[start] != 0) CloseBarrierPiece(way.stops[start], &edge);
    edge.from = GraphNode(way.refs[start], locations, build, out);
    edge.to = GraphNode(way.refs[i], locations, build, out);
    edge.name = name;
    edge.local_names = local_names;
    for (size_t k = start + 1; k < i; ++k) edge.shape.push_back(locations.at(way.refs[k]));
    build->way_edges[way.id].push_back(static_cast<uint32_t>(out->edges.size()));
    out->edges.push_back(edge);
    build->built_up_speeds.push_back(way.built_up_speed);
    start = i;
  }
}

// The edges of the kept ways, in way order.
void AddEdges(const std::vector<WayRecord>& ways, const std::vector<bool>& keep,
              const std::unordered_map<int64_t, Point>& locations, const std::map<std::string, uint16_t>& languages,
              std::unordered_map<int64_t, uint32_t>* uses, EdgeBuild* build, Network* out, ImportReport* report) {
  for (size_t w = 0; w < ways.size(); ++w) {
    if (!keep[w]) continue;
    const WayRecord& way = ways[w];
    const int32_t name = NameIndex(way.name, build, out);
    const std::vector<uint32_t> local_names = LocalNameIndices(way, languages, build, out, report);
    SplitWay(way, name, local_names, locations, uses, build, out);
  }
}

// Roads without a maxspeed of their own that lie in a built-up area (by
// their middle) take their class's speed there.
void ApplyBuiltUpSpeeds(const std::vector<std::vector<int64_t>>& rings,
                        const std::unordered_map<int64_t, Point>& locations,
                        const std::vector<uint32_t>& built_up_speeds, Network* out, ImportReport* report) {
  const BuiltUpAreas built_up(rings, locations);
  for (size_t e = 0; e < out->edges.size(); ++e) {
    Edge& edge = out->edges[e];
    if (built_up_speeds[e] == 0 || built_up_speeds[e] == edge.speed) continue;
    if (!built_up.Holds(EdgeMiddle(*out, edge))) continue;
    edge.speed = built_up_speeds[e];
    ++report->values["speed from the class in a built-up area"];
  }
}

// Settlements within the box of the road nodes (the product's index
// covers no more), in file order.
void AddSettlements(std::vector<SettlementRecord>* records, const std::map<std::string, uint16_t>& languages,
                    Network* out, ImportReport* report) {
  if (out->nodes.empty()) return;
  Point low = out->nodes[0].at, high = out->nodes[0].at;
  for (const Node& n : out->nodes) {
    low = Point{std::min(low.x, n.at.x), std::min(low.y, n.at.y)};
    high = Point{std::max(high.x, n.at.x), std::max(high.y, n.at.y)};
  }
  for (SettlementRecord& record : *records) {
    Settlement& settlement = record.settlement;
    const Point& at = settlement.at;
    if (at.x < low.x || at.y < low.y || at.x > high.x || at.y > high.y) {
      ++report->values["settlement beyond the road network, dropped"];
      continue;
    }
    ++report->values["settlements imported"];
    settlement.local_names = InLanguages(languages, record.names, report);
    out->settlements.push_back(std::move(settlement));
  }
}

// The member ways of a boundary as located refs, outer ones in
// `member_ways[0]`, inner ones in `member_ways[1]`; the reason the boundary
// is dropped when a member way or node is missing, else nullptr.
const char* BoundaryMemberWays(const BoundaryRecord& record, WayRefStore* way_refs,
                               const std::unordered_map<int64_t, Point>& locations,
                               std::vector<std::vector<int64_t>> member_ways[2]) {
  for (const auto& member : record.members) {
    std::vector<int64_t> refs;
    if (!way_refs->Find(member.first, &refs)) return "dropped: ring not closed (member way missing)";
    const char* dropped = nullptr;
    std::vector<int64_t> way;
    for (int64_t ref : refs) {
      if (locations.count(ref) == 0) {
        dropped = "dropped: ring not closed (member node missing)";
        break;
      }
      if (way.empty() || way.back() != ref) way.push_back(ref);
    }
    member_ways[member.second ? 1 : 0].push_back(way);
    if (dropped != nullptr) return dropped;
  }
  return nullptr;
}

// A boundary relation as an area with its polygon; the reason it is
// dropped (admin level, name, rings that do not close), else nullptr.
const char* CloseBoundary(const BoundaryRecord& record, WayRefStore* way_refs,
                          const std::unordered_map<int64_t, Point>& locations,
                          const std::map<std::string, uint16_t>& languages, Boundary* boundary,
                          ImportReport* report) {
  char* end = nullptr;
  const long level = std::strtol(record.admin_level.c_str(), &end, 10);
  if (record.admin_level.empty() || *end != 0 || level < 1 || level > 11) {
    return "dropped: admin_level missing or not a number from 1 to 11";
  }
  if (record.name.empty()) return "dropped: no valid name";
  std::vector<std::vector<int64_t>> member_ways[2];
  const char* dropped = BoundaryMemberWays(record, way_refs, locations, member_ways);
  if (dropped != nullptr) return dropped;
  std::vector<std::vector<int64_t>> rings[2];
  for (int role = 0; role < 2; ++role) {
    if (!JoinRings(member_ways[role], &rings[role])) return "dropped: ring not closed (gap between member ways)";
  }
  if (rings[0].empty()) return "dropped: no outer ring";
  boundary->relation = record.id;
  boundary->iso_code = record.iso_code;
  boundary->area.name = record.name;
  boundary->area.local_names = InLanguages(languages, record.names, report);
  boundary->area.admin_level = static_cast<uint8_t>(level);
  for (int role = 0; role < 2; ++role) {
    for (const std::vector<int64_t>& ring : rings[role]) {
      std::vector<Point> points;
      for (int64_t ref : ring) points.push_back(locations.at(ref));
      (role == 0 ? boundary->polygon.outer : boundary->polygon.inner).push_back(std::move(points));
    }
  }
  SetPolygonBox(&boundary->polygon);
  return nullptr;
}

// Administrative areas from the boundaries whose rings close; where no
// country was given, the one taken from its boundary goes by its alpha-3
// code, as a code given on the command line does.
void AddAreas(const std::vector<BoundaryRecord>& records, WayRefStore* way_refs,
              const std::unordered_map<int64_t, Point>& locations, const std::map<std::string, uint16_t>& languages,
              const std::string& country, const std::string& alpha2, Network* out, ImportReport* report) {
  std::vector<Boundary> closed;
  for (const BoundaryRecord& record : records) {
    Boundary boundary;
    const char* dropped = CloseBoundary(record, way_refs, locations, languages, &boundary, report);
    if (dropped != nullptr) {
      ++report->boundaries[dropped];
      continue;
    }
    ++report->boundaries["closed"];
    closed.push_back(std::move(boundary));
  }
  if (!closed.empty()) PlaceInAreas(std::move(closed), out, &report->areas, alpha2);
  if (!country.empty() || out->country.empty()) return;
  Country found;
  std::string unknown;
  if (!FindCountry(out->country, kIso3166Table, &found, &unknown)) return;
  for (Area& area : out->areas) {
    if (area.code == out->country) area.code = found.alpha3;
  }
  out->country = found.alpha3;
}

}  // namespace

std::string ImportReport::Text() const {
  std::ostringstream out;
  out << "highway ways: " << highway_ways << "\n";
  for (const auto& entry : ways) out << "  " << entry.first << ": " << entry.second << "\n";
  if (ferry_ways != 0) out << "ferry ways: " << ferry_ways << "\n";
  out << "restriction relations: " << restriction_relations << "\n";
  for (const auto& entry : restrictions) out << "  " << entry.first << ": " << entry.second << "\n";
  out << "administrative boundary relations: " << boundary_relations << "\n";
  for (const auto& entry : boundaries) out << "  " << entry.first << ": " << entry.second << "\n";
  for (const auto& entry : areas) out << entry.first << ": " << entry.second << "\n";
  for (const auto& entry : values) out << entry.first << ": " << entry.second << "\n";
  return out.str();
}

bool WayCentre(const osmium::Way& way, double* lon, double* lat) {
  const osmium::WayNodeList& nodes = way.nodes();
  size_t count = nodes.size();
  if (count > 1 && nodes.front().ref() == nodes.back().ref()) --count;
  double lon_sum = 0, lat_sum = 0;
  size_t located = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!nodes[i].location().valid()) continue;
    lon_sum += nodes[i].location().lon();
    lat_sum += nodes[i].location().lat();
    ++located;
  }
  if (located == 0) return false;
  *lon = lon_sum / static_cast<double>(located);
  *lat = lat_sum / static_cast<double>(located);
  return true;
}

bool ReadOsmObjects(const std::string& path, const std::vector<OsmObjectReader*>& readers, std::string* message) {
  try {
    osmium::io::Reader reader(path, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
    ApplyWithReaders(reader, readers);
    reader.close();
  } catch (const std::exception& error) {
    *message = path + ": not readable as OpenStreetMap data (" + error.what() + ")";
    return false;
  }
  return true;
}

bool ImportOsm(const std::string& path, const std::string& country, Network* out, ImportReport* report,
               std::string* message, const std::vector<OsmObjectReader*>& readers) {
  *out = Network();
  *report = ImportReport();
  out->country = country;
  // The country's name for its area when no boundary gives it (a code the
  // table does not know keeps the code as its name).
  Country iso;
  std::string unknown;
  if (FindCountry(country, kIso3166Table, &iso, &unknown)) out->country_name = iso.name;
  BoundaryCollector boundaries(report);
  Collector collector(report);
  WayRefStore way_refs;
  if (!ReadExtract(path, readers, &boundaries, &way_refs, &collector, message)) return false;
  std::vector<WayRecord>& ways = collector.ways();
  std::unordered_map<int64_t, Point>& locations = collector.locations();
  const SameAs same_as = JoinDuplicateNodes(ways, locations, report);
  std::unordered_map<int64_t, uint32_t> uses;
  std::vector<bool> keep = LocateRefs(&ways, locations, same_as, &uses, report);
  AddBarrierPieces(collector.barriers(), &ways, keep, &locations, &uses, report);
  DropSmallComponents(&ways, &keep, uses, report);
  const std::map<std::string, uint16_t> languages =
      NameLanguages(ways, keep, collector.settlements(), boundaries.records());
  EdgeBuild build;
  AddEdges(ways, keep, locations, languages, &uses, &build, out, report);
  AddRestrictions(collector.restrictions(), build.way_edges, build.node_of, out, report);
  ApplyBuiltUpSpeeds(collector.built_up(), locations, build.built_up_speeds, out, report);
  AddSettlements(&collector.settlements(), languages, out, report);
  AddAreas(boundaries.records(), &way_refs, locations, languages, country, iso.alpha2, out, report);
  return true;
}

}  // namespace roadmapgen

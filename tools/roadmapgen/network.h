// The road network model of the map generator: what a road-map product holds,
// before any of it is encoded. The OpenStreetMap importer and the synthetic
// generator fill it; the assembler (assembly.h) turns it into a product; the
// tests read the product back through the engine and compare with it.
//
// Positions are engine map units (spherical Web Mercator, 2^25 units around
// the equator). Each edge is stored once, at its `from` node; the engine
// derives the reversed copy. Speeds are in cm/s; an edge's base weight is
// its travel time in 1/100 s at its speed, rounded onto the weight table
// (QuantizeBaseWeight), so equal input always gives equal weights.
//
// Plain data, one thread at a time.
#ifndef TOOLS_ROADMAPGEN_NETWORK_H_
#define TOOLS_ROADMAPGEN_NETWORK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace roadmapgen {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

struct Node {
  Point at;
  bool border = false;  // shared with a neighbouring map at the same position
};

// Forms of way the engine knows by number.
enum FormOfWay : uint8_t {
  kFormOther = 0,
  kFormMotorway = 1,
  kFormRoundabout = 4,
  kFormSlipRoad = 10,
  kFormService = 11,
};

// One lane of an edge, in the edge's stored order (across the road from
// the left of travel along `from` -> `to`). What the engine's guidance
// reads of it: arrow bits (0x0001 straight, 0x0002 keep right, 0x0004
// right, 0x0008 sharp right, 0x0010 U-turn, 0x0020 sharp left, 0x0040
// left, 0x0080 keep left), the travel direction it serves ('F' along the
// stored direction, 'T' against it, other values both), a lane marking
// kind (4 bits) and a two-bit field.
struct Lane {
  uint16_t arrows = 0;
  uint8_t direction = 'F';
  uint8_t marking = 0;
  uint8_t field = 0;
  bool operator==(const Lane& other) const {
    return arrows == other.arrows && direction == other.direction && marking == other.marking &&
           field == other.field;
  }
};

struct Edge {
  uint32_t from = 0;
  uint32_t to = 0;
  std::vector<Point> shape;  // inner points, from `from` towards `to`
  uint8_t level = 0;         // 0 the most important road class .. 8
  uint8_t form_of_way = kFormOther;
  uint8_t direction = 'B';       // 'B' both ways, 'F' from -> to, 'T' to -> from, 'N' closed
  uint8_t toll_direction = 0;    // 0 none, else 'F', 'T' or 'B'
  bool car_allowed = true;       // false: vehicles may not use it (mask bit 0)
  bool pedestrian_allowed = true;  // mask bit 1
  bool tunnel = false;
  bool ferry = false;
  uint32_t speed = 1389;         // cm/s
  int32_t name = -1;             // index in Network::names, -1 unnamed
  // The street's names in further languages: indices in
  // Network::local_names, at most one per language, then its other
  // spellings (kPlainLanguage) after them.
  std::vector<uint32_t> local_names;
  // Junction kinds for guidance (2 bits each, 0 none): part of a plural
  // junction (1 a road inside an intersection); the fork kind met at the
  // end of travel along the edge (1 a bifurcation) and against it.
  uint8_t plural_junction = 0;
  uint8_t fork_kind = 0;
  uint8_t fork_kind_reversed = 0;
  std::vector<Lane> lanes;  // at most 254
  // The innermost administrative area the edge lies in: an index in
  // Network::areas, -1 the map's own country (see Area), kOutsideCountries
  // in no country the map knows.
  int32_t area = -1;
};

// Edge::area and Settlement::area of what lies outside every country of the
// map (the roads of a neighbour whose boundary the extract lacks): the
// product gives it no area (area id 0), so nothing names a country for it.
constexpr int32_t kOutsideCountries = -2;

// The language of plain names (no stated language: the map's default).
constexpr uint16_t kPlainLanguage = 0;

// A name in one language: the engine's language id (a row of its language
// table) and the text.
struct LocalName {
  uint16_t language = 0;
  std::string text;
  bool operator==(const LocalName& other) const { return language == other.language && text == other.text; }
};

struct Settlement {
  Point at;
  std::string name;
  std::vector<LocalName> local_names;  // in further languages, one per language
  int32_t area = -1;  // as Edge::area
};

// An administrative area (country, region, municipality...). Areas form a
// forest through `parent`; an area without a parent is a country. The
// product numbers them in post-order (children in model order), so the
// model's order is free. With no areas at all the product holds one
// country named by the dataset code (Network::country) covering the map.
// `whole_map`: the area covers the map's whole index cell (the country of
// the dataset, for what no boundary of the extract encloses); else its box
// is `low`..`high`, cut to the cell.
struct Area {
  std::string name;
  std::vector<LocalName> local_names;
  uint8_t admin_level = 2;
  int32_t parent = -1;
  bool whole_map = false;
  Point low;
  Point high;
  // The dataset's country: its ISO code, a further word search finds it by.
  std::string code;
};

// A turn that may not be made: along `edges[0]` into `via[0]`, then along
// each next edge into the next via node; leaving the last via node along the
// last edge is forbidden. Two to four edges (at most two via edges), `via`
// one node fewer. Each edge number on the way (its position at the node it
// arrives at, in the engine's level-0 order) must be 0-14.
struct TurnRestriction {
  std::vector<uint32_t> edges;
  std::vector<uint32_t> via;
};

// A lane connection: arriving along `from_edge` at node `via`, lane
// `from_lane` of that edge (an index in its `lanes`) leads onto `to_edge`,
// into its lane `to_lane`. The arriving edge's number at `via` (its
// position there in the engine's level-0 order) must be 0-14, lane indices
// 0-254.
struct LaneConnection {
  uint32_t from_edge = 0;
  uint32_t via = 0;
  uint32_t to_edge = 0;
  uint8_t from_lane = 0;
  uint8_t to_lane = 0;
};

struct Network {
  std::string country = "AND";      // dataset identifier
  // The country's name (ISO 3166-1) for the area of the dataset's country
  // when no boundary names it; empty: named by `country`.
  std::string country_name;
  std::string neighbours;           // comma-separated dataset codes
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  // Street names. `names` are the plain ones, in no stated language (the
  // product's language 0, the map's default); `local_names` those in a
  // language of the engine's table. In the product street name id i + 1
  // is names[i], then id names.size() + 1 + j is local_names[j].
  std::vector<std::string> names;
  std::vector<LocalName> local_names;
  std::vector<Settlement> settlements;
  std::vector<Area> areas;
  std::vector<TurnRestriction> restrictions;
  std::vector<LaneConnection> lane_connections;
};

// An edge's polyline: its `from` node, its shape points, its `to` node.
std::vector<Point> EdgePolyline(const Network& network, const Edge& edge);
// The nearest point `*at` of the segment a-b to `p` (rounded to map
// units), and the squared distance from `p` to it.
double NearestOnSegment(const Point& a, const Point& b, const Point& p, Point* at);
// Per name id, the edges that carry it as their plain name, ascending.
std::vector<std::vector<uint32_t>> EdgesByName(const Network& network);
// Of `edges`, the one whose polyline passes nearest to `p` (the first of
// equals; edge 0 when `edges` is empty), with `*at` the nearest point of it.
uint32_t NearestEdge(const Network& network, const std::vector<uint32_t>& edges, const Point& p, Point* at);
// Length of an edge's polyline in metres on the ground (map units scaled by
// the Mercator stretch at its latitude).
double EdgeLengthMetres(const Network& network, const Edge& edge);
// The weight table: a geometric table of ratio 1.08 from 1, rounded to
// whole numbers, repeats left out; ascending.
const std::vector<uint32_t>& WeightTable();
// The weight table value nearest to `hundredths` (travel time in 1/100 s),
// the smaller of two equally near, the first for a value that is not a
// number; at most 256 values cover any time below about a week.
uint32_t QuantizeBaseWeight(double hundredths);
// The base weight of an edge: QuantizeBaseWeight of length / speed.
uint32_t BaseWeight(const Network& network, const Edge& edge);

// Map units <-> WGS-84 degrees on the sphere of radius 6,378,137 m.
Point FromDegrees(double lon, double lat);
void ToDegrees(const Point& point, double* lon, double* lat);
// Whether a latitude lies on the Web Mercator plane.
bool OnMercatorPlane(double lat);

// Gives the memory the allocator holds free back to the system, so that
// what one stage freed does not count again in the peak of the next (many
// small blocks freed amid the heap stay resident otherwise).
void ReleaseFreeMemory();

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_NETWORK_H_

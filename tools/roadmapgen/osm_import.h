// OpenStreetMap import: the highway ways of an extract (".osm.pbf", ".osm"
// or ".osm.gz", read with libosmium) as a road network model.
//
// Ways are split into edges at every node another way shares (and at their
// ends; a closed way also at its middle point), the other nodes becoming
// shape points. One tag table decides the rest:
//   highway class -> level (motorway 0 .. residential 6, service 7, paths 8;
//   a "*_link" takes its class's level); forms of way: motorway 1,
//   junction=roundabout 4, "*_link" 10, service 11;
//   oneway (yes/1/true, -1; motorways, their links and roundabouts
//   (junction=roundabout or circular) are one-way; reversible and
//   alternating ways, whose direction changes with the hour, are closed to
//   vehicles); paths and steps -> pedestrians only, motorways -> vehicles
//   only; toll=yes -> toll
//   in the edge's directions; tunnel=yes; route=ferry ways -> ferries;
//   maxspeed (km/h or mph) -> speed, else the class's speed; name -> the
//   street name; name:xx (xx a two- or three-letter ISO 639 code of the
//   engine's language table) -> the street's name in that language, one
//   per language; turn:lanes (one-way) or turn:lanes:forward and
//   turn:lanes:backward (two-way) -> lanes with their arrows, a one-way's
//   lanes count without turn lanes -> lanes without arrows.
// Named place=city, town, village, hamlet, suburb, neighbourhood and
// isolated_dwelling nodes within the box of the road nodes become
// settlements, with their name:xx names as for streets.
// Consecutive nodes of a way at one location (duplicate nodes) are taken as
// one node wherever any way names them: no edge or shape segment has zero
// length.
// Restriction relations (type=restriction, restriction=no_* or only_*; a
// via node or one or two via ways, each a single edge) become turn
// restrictions, an only_* one as a no_* for every other way out of its last
// via node; via nodes with more than 15 edges are dropped (4-bit edge
// numbers).
// Administrative boundaries (relations of type boundary or multipolygon
// with boundary=administrative, a numeric admin_level and a name) become
// the areas, their name:xx names as for streets: member ways (role inner
// for holes, any other role outer) are joined into rings (boundaries.h); a
// relation whose rings do not close (member ways or their nodes missing
// from the extract) is dropped and counted, not closed by guesswork. Edges
// and settlements go into their innermost area. The countries are the
// level-2 boundaries: what lies in none of them carries no country. Only a
// country the caller names (`country`, an ISO code) whose boundary the
// extract lacks stands in for one and holds what no boundary encloses; an
// empty `country` leaves the dataset's country to the boundaries (the one
// holding the most edges, its ISO code then in Network::country) and none
// at all when no level-2 boundary closes (see PlaceInAreas).
// Access, per profile as the product can hold it (vehicles: mask bit 0
// and the direction, both car profiles alike; walkers: mask bit 1, both
// ways): the most specific tag present decides, access < vehicle <
// motor_vehicle < motorcar for vehicles and access < foot for walkers.
// no, private, agricultural, forestry (and emergency, military,
// use_sidepath) close; yes, permissive, designated (official, discouraged)
// open; destination, delivery and customers keep the way open to vehicles
// at a fifth of its speed, which keeps fastest routes off it where there is
// another way; the product has no "no through traffic", and shortest
// routes, by length, cannot be kept off it. highway=track is closed to
// vehicles unless a vehicle tag opens it or tracktype=grade1 (paved).
// Barrier nodes (barrier=*) stop vehicles when they are bollards, blocks,
// stiles, chains, jersey barriers, kissing gates, turnstiles and the like,
// unless the node's vehicle tags open them; gates, lift gates, cattle
// grids, toll booths and other barriers stop them only when the node's
// vehicle tags close them; walkers are stopped only by the node's foot tags
// (or access=no/private without foot=yes). The product has no closed
// nodes: every way at a barrier is cut 3 m from it (or at its next point)
// and that piece of way is closed to what the barrier stops.
// Small pieces: the network's connected pieces (ways joined at shared
// nodes, whatever their access) other than the largest are dropped when
// they have fewer than 50 graph nodes (way ends and junctions) and the
// largest has at least 500 (a sketch of a few ways keeps its pieces), so that no
// route end snaps onto a fragment the extract's edge or the mapping cut
// off; their ways are counted as dropped.
// The dataset's country code is looked up in ISO 3166-1 (country.h) for
// the name of the country's area when no boundary names it; a code taken
// from a boundary is turned into its alpha-3 code when ISO 3166-1 knows it.
// Approximated: no lane connections, fork or plural-junction kinds,
// house numbers or postal codes; elevation 0.
//
// The report counts every highway way once: imported, or dropped by reason;
// and the defaults and drops of single values. Errors of the reader (a file
// that is not OSM, truncated or corrupt) come back as false with one message.
#ifndef TOOLS_ROADMAPGEN_OSM_IMPORT_H_
#define TOOLS_ROADMAPGEN_OSM_IMPORT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/roadmapgen/network.h"

namespace osmium {
class Node;
class Way;
}  // namespace osmium

namespace roadmapgen {

struct ImportReport {
  uint64_t highway_ways = 0;  // every way with a highway tag
  // Highway ways by outcome: "imported" or the reason it was dropped.
  std::map<std::string, uint64_t> ways;
  // Values defaulted or dropped, by reason.
  std::map<std::string, uint64_t> values;
  uint64_t ferry_ways = 0;
  uint64_t restriction_relations = 0;  // every relation of type=restriction
  // Restriction relations by outcome: "imported" or the reason it was dropped.
  std::map<std::string, uint64_t> restrictions;
  uint64_t boundary_relations = 0;  // every administrative boundary relation
  // Boundary relations by outcome: "closed" or the reason it was dropped;
  // then what became of the closed ones.
  std::map<std::string, uint64_t> boundaries;
  std::map<std::string, uint64_t> areas;

  std::string Text() const;
};

// What else is read of an extract beside its road network (points of
// interest, address points): told every node and every way of the
// importer's one pass, in file order, a way's nodes located where the
// extract holds them.
class OsmObjectReader {
 public:
  virtual ~OsmObjectReader() = default;
  virtual void Node(const osmium::Node& node) = 0;
  virtual void Way(const osmium::Way& way) = 0;
};

// Where a reader places a way: the mean of its distinct located node
// positions in degrees (a closed way's last node repeats its first). False
// when none of its nodes is located.
bool WayCentre(const osmium::Way& way, double* lon, double* lat);

// Reads `path` once; `readers` are told its nodes and ways in the same
// pass. False with `*message` (naming the file) when it cannot be read as
// OSM data.
bool ImportOsm(const std::string& path, const std::string& country, Network* out, ImportReport* report,
               std::string* message, const std::vector<OsmObjectReader*>& readers = {});

// A pass over the nodes and ways of `path` for `readers` alone, as
// ImportOsm makes it; false with `*message` as ImportOsm.
bool ReadOsmObjects(const std::string& path, const std::vector<OsmObjectReader*>& readers, std::string* message);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_OSM_IMPORT_H_

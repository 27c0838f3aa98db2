// Administrative boundaries of an extract as the network's areas: rings
// joined from the member ways of boundary relations, the areas nested by
// containment, and every edge and settlement placed in its innermost area.
//
// The importer (osm_import.h) reads the relations and their ways and hands
// them here as node ids and points; nothing here reads OSM files.
//
// Plain functions on plain data, one thread at a time; equal input gives
// equal output.
#ifndef TOOLS_ROADMAPGEN_BOUNDARIES_H_
#define TOOLS_ROADMAPGEN_BOUNDARIES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/roadmapgen/network.h"

namespace roadmapgen {

// Joins ways (node id sequences of at least two ids) end to end into closed
// rings, a way taken forwards or reversed as its ends meet the chain; ways
// that are closed already are rings of their own. Chains are started from
// the first unused way in the given order and grown at either end with the
// first way that meets it. False when a chain cannot be closed (a member
// way missing, a gap) or a ring has fewer than three distinct points;
// `*rings` then holds the rings closed so far.
bool JoinRings(const std::vector<std::vector<int64_t>>& ways, std::vector<std::vector<int64_t>>* rings);

// A multipolygon: closed rings (first point equal to the last), the inner
// ones holes in the outer ones, and the box of the outer rings.
struct Polygon {
  std::vector<std::vector<Point>> outer;
  std::vector<std::vector<Point>> inner;
  Point low;
  Point high;
};

// The box of the outer rings into `low` and `high`.
void SetPolygonBox(Polygon* polygon);

// Whether `point` lies in the polygon: inside or on an outer ring and not
// strictly inside an inner ring (the border belongs to the area).
bool InPolygon(const Polygon& polygon, const Point& point);

// The point halfway along an edge's polyline (by length in map units),
// rounded to whole units: the point by which an edge is placed in an area.
Point EdgeMiddle(const Network& network, const Edge& edge);

// The box of the edges (every point of their lines) and settlements whose
// area is `area` into `low` and `high`; false, leaving them, when none is.
bool HeldBox(const Network& network, int32_t area, Point* low, Point* high);

// An area read from a boundary relation, before it is nested.
struct Boundary {
  int64_t relation = 0;
  Area area;  // name, local names and admin level; parent and box unset
  // Its ISO3166-1 / ISO3166-1:alpha2 / ISO3166-1:alpha3 tag, upper case.
  std::string iso_code;
  Polygon polygon;
};

// Fills `network->areas` from `boundaries` (rings closed) and sets the area
// of every edge (by EdgeMiddle) and settlement:
//   - an area's parent: among the areas of a lower admin level that hold
//     every point of its outer rings, the one of the highest level, then
//     the smaller box, then the lower relation id;
//   - a point lies in the deepest area that holds it (then the higher
//     admin level, then the lower relation id);
//   - areas whose subtree holds no edge and no settlement are dropped;
//   - the countries are the level-2 areas without an enclosing one;
//   - the dataset's country: with a code in `network->country`, the
//     country whose ISO 3166-1 tag is that code (alpha-3) or `alpha2`, else
//     the one named `network->country_name`; without a code, the country
//     that holds the most edges (the first of equals), whose ISO tag and
//     name then go into `network->country` and `network->country_name`;
//   - when the dataset's country is among the boundaries, or no code names
//     it: what lies in no country carries none (kOutsideCountries), and
//     areas outside every country are dropped with what they hold;
//   - when a code names a country no boundary gives, it stands in for the
//     missing boundary: the dataset's country (level 2, named
//     `network->country_name`, else the code) is added, when an area
//     without an enclosing one is left that is not of level 2 (it goes
//     below it), or when an edge or settlement lies in no area (it goes
//     into it), or when no area of level 2 is left; its box is the box of
//     what it holds (edges, settlements, areas), so that it lies on its
//     own territory.
// Areas are ordered by relation id, an added country last. `counts`
// receives the number of areas dropped for holding nothing or for lying
// outside every country, of those kept, and of the edges and settlements
// in no country.
void PlaceInAreas(std::vector<Boundary> boundaries, Network* network, std::map<std::string, uint64_t>* counts,
                  const std::string& alpha2 = std::string());

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_BOUNDARIES_H_

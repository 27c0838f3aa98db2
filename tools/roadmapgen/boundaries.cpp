#include "tools/roadmapgen/boundaries.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace roadmapgen {

namespace {

enum class Where { kOutside, kBorder, kInside };

bool OnSegment(const Point& p, const Point& a, const Point& b) {
  const int64_t cross = (int64_t{b.x} - a.x) * (int64_t{p.y} - a.y) - (int64_t{p.x} - a.x) * (int64_t{b.y} - a.y);
  if (cross != 0) return false;
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Crossing count of a ray to the right of `p`, in exact integer arithmetic.
Where InRing(const std::vector<Point>& ring, const Point& p) {
  bool inside = false;
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[i + 1];
    if (OnSegment(p, a, b)) return Where::kBorder;
    if ((a.y > p.y) == (b.y > p.y)) continue;
    const int64_t cross = (int64_t{b.x} - a.x) * (int64_t{p.y} - a.y) - (int64_t{p.x} - a.x) * (int64_t{b.y} - a.y);
    if (b.y > a.y ? cross > 0 : cross < 0) inside = !inside;
  }
  return inside ? Where::kInside : Where::kOutside;
}

bool InBox(const Point& p, const Point& low, const Point& high) {
  return low.x <= p.x && p.x <= high.x && low.y <= p.y && p.y <= high.y;
}

double BoxSize(const Polygon& polygon) {
  return (static_cast<double>(polygon.high.x) - polygon.low.x) * (static_cast<double>(polygon.high.y) - polygon.low.y);
}

}  // namespace

bool JoinRings(const std::vector<std::vector<int64_t>>& ways, std::vector<std::vector<int64_t>>* rings) {
  rings->clear();
  std::vector<bool> used(ways.size(), false);
  for (size_t first = 0; first < ways.size(); ++first) {
    if (used[first]) continue;
    used[first] = true;
    std::vector<int64_t> chain = ways[first];
    if (chain.size() < 2) return false;
    while (chain.front() != chain.back()) {
      bool grown = false;
      for (size_t w = 0; w < ways.size() && !grown; ++w) {
        const std::vector<int64_t>& way = ways[w];
        if (used[w] || way.size() < 2) continue;
        grown = true;
        if (way.front() == chain.back()) {
          chain.insert(chain.end(), way.begin() + 1, way.end());
        } else if (way.back() == chain.back()) {
          chain.insert(chain.end(), way.rbegin() + 1, way.rend());
        } else if (way.back() == chain.front()) {
          chain.insert(chain.begin(), way.begin(), way.end() - 1);
        } else if (way.front() == chain.front()) {
          chain.insert(chain.begin(), way.rbegin(), way.rend() - 1);
        } else {
          grown = false;
        }
        if (grown) used[w] = true;
      }
      if (!grown) return false;
    }
    std::vector<int64_t> distinct(chain.begin(), chain.end() - 1);
    std::sort(distinct.begin(), distinct.end());
    if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 3) return false;
    rings->push_back(std::move(chain));
  }
  return true;
}

void SetPolygonBox(Polygon* polygon) {
  bool first = true;
  for (const std::vector<Point>& ring : polygon->outer) {
    for (const Point& p : ring) {
      if (first) {
        polygon->low = polygon->high = p;
        first = false;
      }
      polygon->low = Point{std::min(polygon->low.x, p.x), std::min(polygon->low.y, p.y)};
      polygon->high = Point{std::max(polygon->high.x, p.x), std::max(polygon->high.y, p.y)};
    }
  }
}

bool InPolygon(const Polygon& polygon, const Point& point) {
  if (!InBox(point, polygon.low, polygon.high)) return false;
  bool in_outer = false;
  for (const std::vector<Point>& ring : polygon.outer) {
    if (InRing(ring, point) != Where::kOutside) {
      in_outer = true;
      break;
    }
  }
  if (!in_outer) return false;
  for (const std::vector<Point>& ring : polygon.inner) {
    if (InRing(ring, point) == Where::kInside) return false;
  }
  return true;
}

Point EdgeMiddle(const Network& network, const Edge& edge) {
  const std::vector<Point> line = EdgePolyline(network, edge);
  std::vector<double> lengths;
  double total = 0;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    lengths.push_back(std::hypot(static_cast<double>(line[i + 1].x) - line[i].x,
                                 static_cast<double>(line[i + 1].y) - line[i].y));
    total += lengths.back();
  }
  double left = total / 2;
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (left <= lengths[i] && lengths[i] > 0) {
      const double t = left / lengths[i];
      return Point{static_cast<int32_t>(std::lround(line[i].x + t * (static_cast<double>(line[i + 1].x) - line[i].x))),
                   static_cast<int32_t>(std::lround(line[i].y + t * (static_cast<double>(line[i + 1].y) - line[i].y)))};
    }
    left -= lengths[i];
  }
  return line.front();
}

namespace {

// Whether every point of `inner`'s outer rings lies in `outer`.
bool Encloses(const Polygon& outer, const Polygon& inner) {
  if (!InBox(inner.low, outer.low, outer.high) || !InBox(inner.high, outer.low, outer.high)) return false;
  for (const std::vector<Point>& ring : inner.outer) {
    for (const Point& p : ring) {
      if (!InPolygon(outer, p)) return false;
    }
  }
  return true;
}

// Per boundary, its parent (-1 for none): among the boundaries of a lower
// admin level that enclose it, the one of the highest level, then the
// smaller box, then the first (lower relation id).
std::vector<int32_t> Parents(const std::vector<Boundary>& boundaries) {
  const size_t n = boundaries.size();
  std::vector<int32_t> parent(n, -1);
  for (size_t a = 0; a < n; ++a) {
    int32_t best = -1;
    for (size_t b = 0; b < n; ++b) {
      const Polygon& outer = boundaries[b].polygon;
      if (boundaries[b].area.admin_level >= boundaries[a].area.admin_level) continue;
      if (!Encloses(outer, boundaries[a].polygon)) continue;
      if (best >= 0) {
        const Boundary& current = boundaries[static_cast<size_t>(best)];
        if (boundaries[b].area.admin_level < current.area.admin_level) continue;
        if (boundaries[b].area.admin_level == current.area.admin_level && BoxSize(outer) >= BoxSize(current.polygon)) {
          continue;
        }
      }
      best = static_cast<int32_t>(b);
    }
    parent[a] = best;
  }
  return parent;
}

// The boundaries' nesting: parents and the depth of each below its root.
struct Nesting {
  explicit Nesting(const std::vector<Boundary>& boundaries) : parent(Parents(boundaries)), depth(parent.size(), 0) {
    for (size_t a = 0; a < parent.size(); ++a) {
      for (int32_t p = parent[a]; p >= 0; p = parent[static_cast<size_t>(p)]) ++depth[a];
    }
  }
  std::vector<int32_t> parent;
  std::vector<uint32_t> depth;
};

// The innermost boundary that holds `point` (the deepest, then the higher
// admin level, then the first), -1 for none.
int32_t Innermost(const std::vector<Boundary>& boundaries, const Nesting& nesting, const Point& point) {
  int32_t best = -1;
  for (size_t a = 0; a < boundaries.size(); ++a) {
    if (!InPolygon(boundaries[a].polygon, point)) continue;
    if (best >= 0) {
      const size_t b = static_cast<size_t>(best);
      if (nesting.depth[a] < nesting.depth[b]) continue;
      if (nesting.depth[a] == nesting.depth[b] && boundaries[a].area.admin_level <= boundaries[b].area.admin_level) {
        continue;
      }
    }
    best = static_cast<int32_t>(a);
  }
  return best;
}

// Which boundary holds each edge (by EdgeMiddle) and settlement, and what
// each boundary holds with the boundaries inside it.
struct Holdings {
  std::vector<int32_t> edge_area;        // per edge, its innermost boundary or -1
  std::vector<int32_t> settlement_area;  // per settlement, the same
  std::vector<uint64_t> held;            // per boundary: edges and settlements
  std::vector<uint64_t> held_edges;      // per boundary: edges
  bool outside = false;                  // something lies in no boundary
};

Holdings Hold(const std::vector<Boundary>& boundaries, const Nesting& nesting, const Network& network) {
  const size_t n = boundaries.size();
  Holdings holdings;
  holdings.edge_area.resize(network.edges.size());
  holdings.settlement_area.resize(network.settlements.size());
  holdings.held.assign(n, 0);
  holdings.held_edges.assign(n, 0);
  auto hold = [&](int32_t area, std::vector<uint64_t>* also) {
    if (area < 0) holdings.outside = true;
    for (int32_t a = area; a >= 0; a = nesting.parent[static_cast<size_t>(a)]) {
      ++holdings.held[static_cast<size_t>(a)];
      if (also != nullptr) ++(*also)[static_cast<size_t>(a)];
    }
  };
  for (size_t e = 0; e < network.edges.size(); ++e) {
    holdings.edge_area[e] = Innermost(boundaries, nesting, EdgeMiddle(network, network.edges[e]));
    hold(holdings.edge_area[e], &holdings.held_edges);
  }
  for (size_t s = 0; s < network.settlements.size(); ++s) {
    holdings.settlement_area[s] = Innermost(boundaries, nesting, network.settlements[s].at);
    hold(holdings.settlement_area[s], nullptr);
  }
  return holdings;
}

// The dataset's own country among the boundaries, -1 for none: with a
// dataset code, by its ISO code (or `alpha2`), else by its name; without
// one, the country that holds the most edges (the first of equals), whose
// ISO code and name the network then takes.
int32_t OwnCountry(const std::vector<Boundary>& boundaries, const Nesting& nesting, const Holdings& holdings,
                   const std::string& alpha2, Network* network) {
  const size_t n = boundaries.size();
  auto is_country = [&](size_t a) {
    return holdings.held[a] != 0 && nesting.parent[a] < 0 && boundaries[a].area.admin_level == 2;
  };
  int32_t own = -1;
  if (network->country.empty()) {
    for (size_t a = 0; a < n; ++a) {
      if (is_country(a) && (own < 0 || holdings.held_edges[a] > holdings.held_edges[static_cast<size_t>(own)])) {
        own = static_cast<int32_t>(a);
      }
    }
    if (own >= 0) {
      network->country = boundaries[static_cast<size_t>(own)].iso_code;
      network->country_name = boundaries[static_cast<size_t>(own)].area.name;
    }
  }
  for (int pass = 0; pass < 2 && own < 0 && !network->country.empty(); ++pass) {
    for (size_t a = 0; a < n && own < 0; ++a) {
      if (!is_country(a)) continue;
      const std::string& iso = boundaries[a].iso_code;
      const bool match = pass == 0 ? !iso.empty() && (iso == network->country || (!alpha2.empty() && iso == alpha2))
                                   : !network->country_name.empty() && boundaries[a].area.name == network->country_name;
      if (match) own = static_cast<int32_t>(a);
    }
  }
  return own;
}

// The boundaries kept as the network's areas, in relation order: those
// that hold something and, unless the dataset's country stands in for a
// missing boundary, lie in a country (their root is of level 2). Per
// boundary, its area index, -1 for one dropped.
std::vector<int32_t> KeepAreas(const std::vector<Boundary>& boundaries, const Nesting& nesting,
                               const Holdings& holdings, bool stand_in, Network* network,
                               std::map<std::string, uint64_t>* counts) {
  const size_t n = boundaries.size();
  std::vector<bool> in_country(n, true);
  for (size_t a = 0; a < n && !stand_in; ++a) {
    size_t root = a;
    while (nesting.parent[root] >= 0) root = static_cast<size_t>(nesting.parent[root]);
    in_country[a] = boundaries[root].area.admin_level == 2;
  }
  std::vector<int32_t> index(n, -1);
  network->areas.clear();
  for (size_t a = 0; a < n; ++a) {
    if (holdings.held[a] == 0) {
      ++(*counts)["areas without an edge or settlement, dropped"];
      continue;
    }
    if (!in_country[a]) {
      ++(*counts)["areas outside every country, dropped"];
      continue;
    }
    ++(*counts)["areas imported"];
    index[a] = static_cast<int32_t>(network->areas.size());
    Area area = boundaries[a].area;
    area.low = boundaries[a].polygon.low;
    area.high = boundaries[a].polygon.high;
    network->areas.push_back(std::move(area));
  }
  // Parents may have higher relation ids than their children.
  for (size_t a = 0; a < n; ++a) {
    if (index[a] >= 0 && nesting.parent[a] >= 0) {
      network->areas[static_cast<size_t>(index[a])].parent = index[static_cast<size_t>(nesting.parent[a])];
    }
  }
  return index;
}

// The stand-in country: added as the last area when an area without an
// enclosing one is not of level 2, when something lies in no boundary, or
// when no area of level 2 is left. Its index, or -1 when not added.
int32_t AddStandInCountry(bool outside, Network* network, std::map<std::string, uint64_t>* counts) {
  bool country = false, orphan = false;
  for (const Area& area : network->areas) {
    if (area.parent < 0) (area.admin_level == 2 ? country : orphan) = true;
  }
  if (country && !orphan && !outside) return -1;
  Area area;
  area.name = network->country_name.empty() ? network->country : network->country_name;
  network->areas.push_back(area);
  ++(*counts)["dataset's country added as an area"];
  return static_cast<int32_t>(network->areas.size()) - 1;
}

// The dataset's country area takes the code, and every area without an
// enclosing one that is not of level 2 goes below it.
void AdoptOrphans(int32_t dataset, Network* network) {
  network->areas[static_cast<size_t>(dataset)].code = network->country;
  for (size_t a = 0; a < network->areas.size(); ++a) {
    Area& other = network->areas[a];
    if (other.parent < 0 && other.admin_level != 2 && static_cast<int32_t>(a) != dataset) other.parent = dataset;
  }
}

// Every edge and settlement into the area of its innermost kept boundary;
// what lies in none into `rest` (the stand-in country, or
// kOutsideCountries, counted).
void PlaceHeld(const Holdings& holdings, const std::vector<int32_t>& index, int32_t rest, Network* network,
               std::map<std::string, uint64_t>* counts) {
  uint64_t beyond = 0;
  auto place = [&](int32_t area) {
    const int32_t placed = area >= 0 && index[static_cast<size_t>(area)] >= 0 ? index[static_cast<size_t>(area)] : rest;
    if (placed == kOutsideCountries) ++beyond;
    return placed;
  };
  for (size_t e = 0; e < network->edges.size(); ++e) network->edges[e].area = place(holdings.edge_area[e]);
  for (size_t s = 0; s < network->settlements.size(); ++s) {
    network->settlements[s].area = place(holdings.settlement_area[s]);
  }
  if (beyond != 0) (*counts)["edges and settlements outside every country: no country"] = beyond;
}

// The added country's box: what it holds, so that it lies on its own
// territory rather than at the middle of the map's cell.
void BoxAddedCountry(int32_t dataset, Network* network) {
  Area& area = network->areas[static_cast<size_t>(dataset)];
  bool any = HeldBox(*network, dataset, &area.low, &area.high);
  for (const Area& other : network->areas) {
    if (other.parent != dataset) continue;
    for (const Point& p : {other.low, other.high}) {
      area.low = any ? Point{std::min(area.low.x, p.x), std::min(area.low.y, p.y)} : p;
      area.high = any ? Point{std::max(area.high.x, p.x), std::max(area.high.y, p.y)} : p;
      any = true;
    }
  }
  area.whole_map = !any;
}

}  // namespace

void PlaceInAreas(std::vector<Boundary> boundaries, Network* network, std::map<std::string, uint64_t>* counts,
                  const std::string& alpha2) {
  std::sort(boundaries.begin(), boundaries.end(),
            [](const Boundary& a, const Boundary& b) { return a.relation < b.relation; });
  const Nesting nesting(boundaries);
  const Holdings holdings = Hold(boundaries, nesting, *network);
  const int32_t own = OwnCountry(boundaries, nesting, holdings, alpha2, network);
  // The dataset's country stands in for a boundary the extract lacks (it
  // holds what no boundary encloses) only when named and not found among
  // the boundaries. Otherwise the countries are those of the boundaries:
  // what lies in none of them, an area outside them included, lies in no
  // country.
  const bool stand_in = own < 0 && !network->country.empty();
  const std::vector<int32_t> index = KeepAreas(boundaries, nesting, holdings, stand_in, network, counts);
  const int32_t added = stand_in ? AddStandInCountry(holdings.outside, network, counts) : -1;
  const int32_t dataset = added >= 0 ? added : own >= 0 ? index[static_cast<size_t>(own)] : -1;
  if (dataset >= 0) AdoptOrphans(dataset, network);
  PlaceHeld(holdings, index, stand_in ? dataset : kOutsideCountries, network, counts);
  if (added >= 0) BoxAddedCountry(added, network);
}

bool HeldBox(const Network& network, int32_t area, Point* low, Point* high) {
  bool any = false;
  auto take = [&](const Point& p) {
    *low = any ? Point{std::min(low->x, p.x), std::min(low->y, p.y)} : p;
    *high = any ? Point{std::max(high->x, p.x), std::max(high->y, p.y)} : p;
    any = true;
  };
  for (const Edge& edge : network.edges) {
    if (edge.area != area) continue;
    take(network.nodes[edge.from].at);
    take(network.nodes[edge.to].at);
    for (const Point& p : edge.shape) take(p);
  }
  for (const Settlement& settlement : network.settlements) {
    if (settlement.area == area) take(settlement.at);
  }
  return any;
}

}  // namespace roadmapgen

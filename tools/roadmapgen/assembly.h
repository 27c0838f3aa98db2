// Assembly: a road network model (network.h) written as a road-map product
// with the format writers of tools/formats.
//
// Every per-edge file follows the stored edge order: weights (base = time
// in 1/100 s, factor = speed in cm/s), maneuvers (neighbour paths from the
// turn restrictions, see RestrictionPaths), navigation (a record for an
// edge with a junction kind, lanes or lane connections: content symbol of
// lane count and kinds, one lane symbol per lane in stored order, list A
// the connections onto the forward copy, list B onto the reversed copy,
// each one direction code and the lane numbers arriving lane, leaving
// lane; see LaneConnectionPaths), strands (an edge's street names: its
// plain name and its names in further languages) and the edge's area. The
// hierarchy entries of
// all three profiles hold the highway hierarchy when the options ask for
// it (hierarchy.h, written into the leaves by the pipeline between the
// assembly's steps: Assemble, pipeline.h), else no hierarchy edges; a
// border node's count word carries the border bit either way. Street names become words of
// the word dictionary and street-name records (plain names in language 0,
// then the names in further languages in theirs). Areas (AreaNumbers) go
// into the area tree (boxes cut to the index cell, a whole-map area the
// cell) and the countries data (the map's own country first, country codes
// by that position, each country's point the middle of its box, no
// states); settlements into one settlement leaf with ids after the areas',
// each listing its area; the names of areas and settlements in every
// language into the area and settlement names under those ids. The word
// references list, per word, the streets by the areas their edges lie in,
// the settlements by their areas, and the areas whose names use it. The
// language list holds language 0 as the map's default and every further
// language its names use.
//
// Limits checked before anything is written (kErrOverflow): 255 edges at a
// node, 1024 symbols in a codebook, leaf ids below 2^22, 256 distinct
// speeds. Refused (kErrArgument): an edge of zero length (all its points at
// one place: the engine's point decoder passes over it), name indices
// beyond the model's names.
//
// Single-threaded; equal input and options give equal bytes.
#ifndef TOOLS_ROADMAPGEN_ASSEMBLY_H_
#define TOOLS_ROADMAPGEN_ASSEMBLY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/placement.h"
#include "tools/formats/area_tree_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/road_network_builder.h"
#include "tools/formats/street_data_writer.h"

namespace roadmapgen {

struct HierarchyOptions;

// A house-number range of an edge's plain street name: numbers `first` to
// `last` on side 1 or 2 (0 both sides), of one parity unless
// `both_parities`, running against the edge when `reversed`.
struct HouseNumberRange {
  uint32_t first = 0;
  uint32_t last = 0;
  uint8_t side = 1;
  bool both_parities = false;
  bool reversed = false;
};

// The placement's options (leaf size, first leaf id, threads: the product's
// layers are encoded on as many) and the assembly's own.
struct AssemblyOptions : PlacementOptions {
  std::string name = "roads";  // archive name
  // With options: the hierarchy entries of every profile hold the highway
  // hierarchy built with them (hierarchy.h; Assemble in pipeline.h builds
  // and writes it); without: no hierarchy edges.
  const HierarchyOptions* hierarchy = nullptr;
  // Per model edge, its ranges (ascending first numbers) in the geocoding
  // sections; without: no house-number ranges.
  const std::vector<std::vector<HouseNumberRange>>* ranges = nullptr;
  // Told how far the pipeline is: ("hierarchy", percent of the profiles
  // done) when Assemble builds them, then ("assembly", percent of the
  // leaves whose edges are in). Null: not told.
  std::function<void(const char* phase, uint32_t percent)> progress;
};

// The neighbour paths (turn restrictions) of every model edge: the paths on
// its forward copy (travel from `from` to `to`) and on its reversed copy.
// A path holds the numbers of the edges travelled before the forbidden one,
// each its position in EdgeOrder at the via node it arrives at, oldest
// first, so that the engine's history of arrival numbers matches it.
// kErrArgument when a restriction's edges do not meet at its via nodes;
// kErrOverflow for more than two via edges or a number above 14.
struct EdgePaths {
  std::vector<std::vector<uint8_t>> forward;
  std::vector<std::vector<uint8_t>> backward;
};
libqeld::ErrorType RestrictionPaths(const Network& network, const std::vector<std::vector<EdgeSlot>>& order,
                                    std::vector<EdgePaths>* out);

// The lane connections of every model edge as its navigation record holds
// them, on the copy travelled away from the via node (forward when the
// edge leaves it at its `from`): the arriving edge's number at the via
// node (its position in EdgeOrder there, as for restrictions) and the two
// lane indices. kErrArgument when the edges do not meet at the via node
// or a lane index is beyond its edge's lanes; kErrOverflow for a number
// above 14.
struct LanePath {
  uint8_t number;
  uint8_t from_lane;
  uint8_t to_lane;
  bool operator==(const LanePath& other) const {
    return number == other.number && from_lane == other.from_lane && to_lane == other.to_lane;
  }
};
struct EdgeLanePaths {
  std::vector<LanePath> forward;
  std::vector<LanePath> backward;
};
libqeld::ErrorType LaneConnectionPaths(const Network& network, const std::vector<std::vector<EdgeSlot>>& order,
                                       std::vector<EdgeLanePaths>* out);

// The product's area ids. Model areas are numbered in post-order from 1,
// countries (areas without a parent) in model order, children in model
// order; a model without areas gets one country, id 1, named by its
// dataset code and covering the map. The map's own country is the country
// whose areas hold the most edges (the first of equals). Settlement ids
// follow the areas: settlement i is `first_settlement` + i. An edge's or
// settlement's area -1 is the map's own country.
struct AreaNumbers {
  std::vector<Area> areas;        // the product's areas in model order
  std::vector<uint32_t> ids;      // per area: its id; 0 when its parents loop
  std::vector<uint32_t> min_ids;  // per area: the first id of its subtree
  std::vector<uint32_t> countries;  // country ids, the map's own first, then ascending
  uint32_t own_country = 0;         // index in `areas`
  uint32_t first_settlement = 0;

  // Index in `areas` of the area of what lies outside every country, -1
  // when nothing does: a root without a name. The engine reads every road's
  // area up to its country, so such a road needs an area; without a name
  // it names no country (and no area) to anyone.
  int32_t outside = -1;

  // The id of the area with model index `area` (-1: the own country;
  // kOutsideCountries: the nameless area).
  uint32_t Id(int32_t area) const {
    if (area == kOutsideCountries) return ids[static_cast<size_t>(outside)];
    return ids[area < 0 ? own_country : static_cast<size_t>(area)];
  }
};
AreaNumbers NumberAreas(const Network& network);

// The write stage: a placed network model as a road-map product, in three
// steps around the highway hierarchy, which the pipeline writes into the
// leaves between them (Assemble, pipeline.h): Begin checks every format
// limit and adds the leaves with their nodes, AddEdges their edges, Finish
// the layers and every other section. The model, options and placement
// are read until Finish and must outlive it; a step that fails leaves the
// assembly unusable.
class MapAssembly {
 public:
  MapAssembly(const Network& network, const AssemblyOptions& options, const Placement& placement);
  ~MapAssembly();
  MapAssembly(const MapAssembly&) = delete;
  MapAssembly& operator=(const MapAssembly&) = delete;

  // `order`: EdgeOrder of the model and placement.
  libqeld::ErrorType Begin(const std::vector<std::vector<EdgeSlot>>& order);
  // The leaves, their nodes added: the hierarchy is written into their
  // records (WriteHierarchy) between Begin and AddEdges.
  formats::RoadNetworkBuilder* leaves();
  libqeld::ErrorType AddEdges(const std::vector<std::vector<EdgeSlot>>& order);
  libqeld::ErrorType Finish(formats::RoadMapBuilder* out);

 private:
  libqeld::ErrorType GeometryHeader(formats::GeometryHeaderWriter* header) const;
  libqeld::ErrorType NavigationSymbols(std::vector<std::vector<uint8_t>>* content_symbols,
                                       std::vector<std::vector<uint8_t>>* lane_symbol_bytes);
  void AddLeaves();
  std::vector<formats::RoadEdge> LeafEdges(const Placement::Leaf& leaf, const std::vector<EdgePaths>& paths,
                                           const std::vector<EdgeLanePaths>& lane_paths) const;
  void AddSimplexLayer(formats::RoadMapBuilder* map);
  void AddNames(formats::RoadMapBuilder* map);
  formats::WordDictionaryWriter WordDictionary(
      const std::vector<std::pair<uint16_t, const std::string*>>& street_names) const;
  std::set<uint16_t> Languages() const;
  formats::AreaModel AreaBox(const Area& area) const;
  bool AddAreaTree(formats::RoadMapBuilder* map) const;
  void AddCountries(formats::RoadMapBuilder* map) const;
  bool AddHouseNumberRanges(formats::RoadMapBuilder* map) const;
  bool AddSettlements(formats::RoadMapBuilder* map) const;

  const Network& network_;
  const AssemblyOptions& options_;
  const Placement& place_;
  const uint32_t threads_;
  AreaNumbers areas_;
  // Navigation content and lane symbols by what they hold.
  std::map<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>, size_t> contents_;
  std::map<std::tuple<uint16_t, uint8_t, uint8_t, uint8_t>, size_t> lane_symbols_;
  LeafOverlaps running_into_;
  formats::RoadNetworkBuilder net_;
};

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_ASSEMBLY_H_

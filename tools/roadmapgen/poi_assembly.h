// POI assembly: imported points of interest (poi_import.h) written as a POI
// product beside a road map, with the PoiProductBuilder and
// PoiSearchModel of tools/formats.
//
// Leaves: a grid of square cells of kPoiCellSize map units, aligned on
// multiples of it; every cell holding POIs is one leaf, numbered from 1 by
// column, then row. Within a leaf the POIs go by display group, then in
// import order; a POI's point category is its primary category.
//
// Info record per POI: its names as POI dictionary words (the text split at
// the engine's word separators; a separator other than a space is a word of
// its own), `name` in language 0 and `name:xx` in the engine's language id
// of xx (names in languages the engine does not know are left out); all its
// categories; the leaf's one area list, holding the road map's own country
// (NumberAreas), which every record takes without an index of its own; its
// display group as display class; `addr:street` as the road map's street id
// when a network street has exactly that name, else as address words;
// a house number of digits only (no leading zero, below 10^9) as a number,
// else as words; postcode and city as words. Details: the six text lists.
// Every dictionary word lists the leaves whose names use it.
//
// Single-threaded; equal input gives equal bytes.
#ifndef TOOLS_ROADMAPGEN_POI_ASSEMBLY_H_
#define TOOLS_ROADMAPGEN_POI_ASSEMBLY_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/poi_import.h"
#include "tools/formats/product_builder.h"

namespace roadmapgen {

constexpr int32_t kPoiCellSize = 4096;

// Where each POI went: its leaf id and index in the leaf, by import order.
struct PoiPlacement {
  std::vector<uint32_t> leaf;
  std::vector<uint32_t> index;
  uint32_t leaves = 0;
};

// The engine's language id of every `name:xx` code the POIs use; codes the
// engine does not know are absent (EngineLanguageIds, words.h).
std::map<std::string, uint16_t> PoiLanguageIds(const std::vector<Poi>& pois);

// The name words of a text, in order (NameWords, words.h).
std::vector<std::string> PoiWords(const std::string& text);

// The product "<map_name>_pois" depending on the road map `map_name` made
// from `network`. kErrArgument when there is no POI; kErrOverflow when the
// leaves would not fit 22-bit ids or 20-bit indexes.
libqeld::ErrorType AssemblePois(const std::vector<Poi>& pois, const Network& network, const std::string& map_name,
                                const std::map<std::string, uint16_t>& languages, formats::ProductBuilder* out,
                                PoiPlacement* placement);

// `roadmapgen --poi OUTPUT`: the product of `pois` (an extract's, read by
// PoiReader, or seeded ones, poi_synthetic.h) for the road map `map_name`
// of `network`, written to `output` (under a temporary name, renamed once
// complete). False with `*message` (naming `source`) when there is no POI
// or the product cannot be written.
bool WritePoiProduct(const std::vector<Poi>& pois, const std::string& source, const Network& network,
                     const std::string& map_name, const std::string& output, std::string* message);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_POI_ASSEMBLY_H_

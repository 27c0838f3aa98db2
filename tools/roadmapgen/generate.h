// The generator's pipeline, each stage taking what the one before made:
// import (an OpenStreetMap extract, read once, or a seeded synthetic
// network; osm_import.h, synthetic.h), then place, order, hierarchy and
// assembly (Assemble, pipeline.h), then the products written: the road
// map, and beside it its POI and address-point products.
//
// One thread at a time (the stages use threads of their own); equal input
// and options give equal products.
#ifndef TOOLS_ROADMAPGEN_GENERATE_H_
#define TOOLS_ROADMAPGEN_GENERATE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "tools/command_line/command_line.h"
#include "tools/command_line/route_words.h"
#include "tools/roadmapgen/placement.h"

namespace roadmapgen {

// What `roadmapgen` makes, and of what.
struct GenerateOptions {
  // An ".osm.pbf", ".osm" or ".osm.gz" extract, or "synthetic:NODES".
  std::string input;
  std::string output;      // the road-map product
  std::string poi_output;  // its POI product; empty: none
  std::string apt_output;  // its address-point product; empty: none
  // The dataset's country, a code FindCountry knows: its level-2 boundary
  // in the extract, or what no boundary encloses. Empty: the country
  // boundary holding the most roads (an extract without one is refused).
  std::string country;
  // Seed of the synthetic network, POIs, addresses and ranges.
  uint32_t seed = 1;
  // The most nodes of a leaf, doubled by CacheFittingLeafNodes when
  // `cache_fitting_leaves`.
  uint32_t max_leaf_nodes = PlacementOptions().max_leaf_nodes;
  bool cache_fitting_leaves = true;
  bool hierarchy = false;
  // The road map's name, which its POI and address-point products name too
  // (ProductName of the output file).
  std::string name = "roads";
  // Told the phase at work and its percentage as the run goes.
  std::function<void(const char* phase, uint32_t percent)> progress;
  // Called before report text is printed (the progress line goes).
  std::function<void()> report;
};

// How a run ends, as roadmapgen's exit status (one rule with kj8host's,
// README.md): every product written; the run found nothing to make or a
// stage failed (no highway in the extract, a network too large for the
// product's format, a product that cannot be written); a wrong command line
// or an input that is not what the generator reads (not a file, too large,
// not OpenStreetMap data).
constexpr int kGenerated = 0;
constexpr int kStepFailed = command_line::kNoAnswerStatus;
constexpr int kWrongInput = command_line::kUsageStatus;

// Runs the pipeline and prints its report to stdout: what was imported,
// defaulted or dropped, and each product written. kGenerated, or, with
// `*message` (naming the input or output), the status of the stage that
// failed; a product not yet written then stays unwritten.
int Generate(const GenerateOptions& options, std::string* message);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_GENERATE_H_

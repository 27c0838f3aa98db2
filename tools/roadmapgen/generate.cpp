#include "tools/roadmapgen/generate.h"

#include <cstdio>
#include <utility>

#include "tools/command_line/command_line.h"
#include "tools/command_line/input_file.h"
#include "tools/roadmapgen/apt_assembly.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/poi_assembly.h"
#include "tools/roadmapgen/poi_synthetic.h"
#include "tools/roadmapgen/product_file.h"
#include "tools/roadmapgen/synthetic.h"

namespace roadmapgen {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

constexpr char kSynthetic[] = "synthetic:";

}  // namespace

bool Generate(const GenerateOptions& options, std::string* message) {
  auto progress = [&options](const char* phase, uint32_t percent) {
    if (options.progress) options.progress(phase, percent);
  };
  auto report = [&options]() {
    if (options.report) options.report();
  };
  const std::string& input = options.input;
  const bool is_synthetic = input.compare(0, sizeof(kSynthetic) - 1, kSynthetic) == 0;
  // Import.
  Network network;
  if (is_synthetic) {
    uint32_t nodes = 0;
    command_line::ParseCount(input.substr(sizeof(kSynthetic) - 1), &nodes);
    network = Synthetic(nodes, options.seed);
    std::printf("synthetic network: %zu nodes, %zu edges\n", network.nodes.size(), network.edges.size());
  } else {
    const std::string wrong = command_line::CheckInputFile(input, command_line::kMaxExtractBytes);
    if (!wrong.empty()) {
      *message = input + ": " + wrong;
      return false;
    }
    ImportReport import_report;
    progress("import", 0);
    if (!ImportOsm(input, options.country, &network, &import_report, message)) return false;
    progress("import", 100);
    report();
    std::fputs(import_report.Text().c_str(), stdout);
    if (network.nodes.empty()) {
      *message = input + ": no highway could be imported";
      return false;
    }
    std::printf("network: %zu nodes, %zu edges, %zu names\n", network.nodes.size(), network.edges.size(),
                network.names.size());
    std::printf("Data (c) OpenStreetMap contributors, ODbL 1.0\n");
  }
  // What the generator or importer grew and left unused is given back
  // before the assembly: on a large network up to half the edge array.
  network.nodes.shrink_to_fit();
  network.edges.shrink_to_fit();
  // With address points the road map carries house-number ranges: seeded
  // ones on a synthetic network, those of the data on an extract.
  AssemblyOptions assembly;
  std::vector<std::vector<HouseNumberRange>> ranges;
  if (!options.apt_output.empty()) {
    if (is_synthetic) {
      ranges = SyntheticRanges(network, options.seed);
    } else if (!DataRanges(input, network, &ranges, message)) {
      return false;
    }
    assembly.ranges = &ranges;
  }
  // Place, order, hierarchy and write (Assemble).
  const HierarchyOptions hierarchy_options;
  if (options.hierarchy) assembly.hierarchy = &hierarchy_options;
  assembly.progress = options.progress;
  assembly.max_leaf_nodes = options.max_leaf_nodes;
  if (options.cache_fitting_leaves) assembly.max_leaf_nodes = CacheFittingLeafNodes(network, assembly);
  testkit::RoadMapBuilder map("");
  Placement placement;
  std::string hierarchy_report;
  const ErrorType error = Assemble(network, assembly, &map, &placement, nullptr, &hierarchy_report);
  if (error != kErrNone) {
    *message = input + ": the network does not fit the product's format limits (error " + std::to_string(error) + ")";
    return false;
  }
  progress("writing", 0);
  {
    // The product's bytes, then the map they came from goes before they
    // are written.
    testkit::ProductBuilder product = map.Product();
    map = testkit::RoadMapBuilder("");
    if (!WriteProduct(std::move(product), options.output, message)) return false;
  }
  progress("writing", 100);
  report();
  std::printf("product: %s, %zu leaves, split above %u nodes\n", options.output.c_str(), placement.leaves.size(),
              assembly.max_leaf_nodes);
  std::fputs(hierarchy_report.c_str(), stdout);
  if (!options.poi_output.empty()) {
    progress("writing the POI product", 0);
    const bool written =
        is_synthetic
            ? WritePoiProduct(SyntheticPois(network, SyntheticPoiCount(static_cast<uint32_t>(network.nodes.size())),
                                            options.seed),
                              input, network, assembly.name, options.poi_output, message)
            : WritePoiProduct(input, network, assembly.name, options.poi_output, message);
    if (!written) return false;
    report();
  }
  if (!options.apt_output.empty()) {
    progress("writing the address-point product", 0);
    bool written = false;
    if (is_synthetic) {
      const std::vector<Address> addresses = SyntheticAddresses(network, ranges, options.seed);
      AptReport apt_report;
      apt_report.nodes = addresses.size();
      written = WriteAptProduct(addresses, apt_report, input, network, placement, assembly.name, options.apt_output,
                                message);
    } else {
      written = WriteAptProduct(input, network, placement, assembly.name, options.apt_output, message);
    }
    if (!written) return false;
    report();
  }
  return true;
}

}  // namespace roadmapgen

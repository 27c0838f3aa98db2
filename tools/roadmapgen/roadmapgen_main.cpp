// roadmapgen [--country CODE] [--seed N] [--leaf-nodes N] [--hierarchy] [--poi FILE] [--apt FILE] INPUT OUTPUT
// roadmapgen --reference-route ... INPUT LAT LON LAT LON (reference_route_command.h)
//
// --hierarchy: the product carries the highway hierarchy of every profile;
// its nodes and edges per level are printed.
// --poi FILE: also the points of interest of the extract as a POI product
// for the road map (poi_assembly.h); for a synthetic network, seeded
// synthetic POIs, as many as it has nodes within [50, 500000]
// (poi_synthetic.h).
// --apt FILE: also the address points of the extract as an address-point
// product for the road map, and the house-number ranges of its
// addr:interpolation ways (DataRanges); for a synthetic network, seeded
// addresses and seeded ranges on its named streets (SyntheticAddresses).
// INPUT: an ".osm.pbf", ".osm" or ".osm.gz" extract, or "synthetic:NODES".
// OUTPUT: the road-map product. Every product is written under a temporary
// name next to it and renamed once complete (product_file.h), so a failed
// run leaves no product behind; an output that is the input is refused. Prints the import report; exit 0, or 1 with one message.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/roadmapgen/apt_assembly.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/country.h"
#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/poi_assembly.h"
#include "tools/roadmapgen/product_file.h"
#include "tools/roadmapgen/poi_synthetic.h"
#include "tools/roadmapgen/reference_route_command.h"
#include "tools/roadmapgen/synthetic.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "roadmapgen: %s\n", message.c_str());
  return 1;
}

bool ParseNumber(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

int Run(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--reference-route") {
    return roadmapgen::ReferenceRouteCommand(argc, argv, 2);
  }
  std::string country = "AND";
  uint32_t seed = 1;
  roadmapgen::AssemblyOptions options;
  std::string input, output, poi_output, apt_output;
  const roadmapgen::HierarchyOptions hierarchy_options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hierarchy") {
      options.hierarchy = &hierarchy_options;
    } else if (arg == "--poi" && i + 1 < argc) {
      poi_output = argv[++i];
    } else if (arg == "--apt" && i + 1 < argc) {
      apt_output = argv[++i];
    } else if ((arg == "--country" || arg == "--seed" || arg == "--leaf-nodes") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--country") {
        country = value;
      } else if (!ParseNumber(value, arg == "--seed" ? &seed : &options.max_leaf_nodes)) {
        return Fail(arg + " needs a number");
      }
    } else if (input.empty()) {
      input = arg;
    } else if (output.empty()) {
      output = arg;
    } else {
      return Fail("usage: roadmapgen [--country CODE] [--seed N] [--leaf-nodes N] [--hierarchy] [--poi FILE] "
                  "[--apt FILE] INPUT OUTPUT");
    }
  }
  if (input.empty() || output.empty()) {
    return Fail("usage: roadmapgen [--country CODE] [--seed N] [--leaf-nodes N] [--hierarchy] [--poi FILE] "
                  "[--apt FILE] INPUT OUTPUT");
  }
  roadmapgen::Country iso;
  std::string country_message;
  if (!roadmapgen::FindCountry(country, roadmapgen::kIso3166Table, &iso, &country_message)) {
    return Fail(country_message);
  }
  country = iso.alpha3;
  const std::string refused = roadmapgen::CheckOutputs(input, {output, poi_output, apt_output});
  if (!refused.empty()) return Fail(refused);
  roadmapgen::Network network;
  const std::string synthetic = "synthetic:";
  const bool is_synthetic = input.compare(0, synthetic.size(), synthetic) == 0;
  if (is_synthetic) {
    uint32_t nodes = 0;
    if (!ParseNumber(input.substr(synthetic.size()), &nodes) || nodes == 0) {
      return Fail(input + ": the node count is not a number");
    }
    network = roadmapgen::Synthetic(nodes, seed);
    std::printf("synthetic network: %zu nodes, %zu edges\n", network.nodes.size(), network.edges.size());
  } else {
    roadmapgen::ImportReport report;
    std::string message;
    if (!roadmapgen::ImportOsm(input, country, &network, &report, &message)) return Fail(message);
    std::fputs(report.Text().c_str(), stdout);
    if (network.nodes.empty()) return Fail(input + ": no highway could be imported");
    std::printf("network: %zu nodes, %zu edges, %zu names\n", network.nodes.size(), network.edges.size(),
                network.names.size());
    std::printf("Data (c) OpenStreetMap contributors, ODbL 1.0\n");
  }
  // With address points the road map carries house-number ranges: seeded
  // ones on a synthetic network, those of the data on an extract.
  std::vector<std::vector<roadmapgen::HouseNumberRange>> ranges;
  if (!apt_output.empty()) {
    std::string ranges_message;
    if (is_synthetic) {
      ranges = roadmapgen::SyntheticRanges(network, seed);
    } else if (!roadmapgen::DataRanges(input, network, &ranges, &ranges_message)) {
      return Fail(ranges_message);
    }
    options.ranges = &ranges;
  }
  testkit::RoadMapBuilder map("");
  roadmapgen::Placement placement;
  std::vector<roadmapgen::Hierarchy> hierarchies;
  const libqeld::ErrorType error = roadmapgen::Assemble(network, options, &map, &placement, &hierarchies);
  if (error != libqeld::kErrNone) {
    return Fail(input + ": the network does not fit the product's format limits (error " + std::to_string(error) +
                ")");
  }
  std::string write_message;
  if (!roadmapgen::WriteProduct(map.Product(), output, &write_message)) return Fail(write_message);
  std::printf("product: %s, %zu leaves\n", output.c_str(), placement.leaves.size());
  for (const roadmapgen::Hierarchy& hierarchy : hierarchies) std::fputs(HierarchyReport(hierarchy).c_str(), stdout);
  if (!poi_output.empty()) {
    std::string poi_message;
    const bool written =
        is_synthetic
            ? roadmapgen::WritePoiProduct(
                  roadmapgen::SyntheticPois(
                      network, roadmapgen::SyntheticPoiCount(static_cast<uint32_t>(network.nodes.size())), seed),
                  input, network, options.name, poi_output, &poi_message)
            : roadmapgen::WritePoiProduct(input, network, options.name, poi_output, &poi_message);
    if (!written) return Fail(poi_message);
  }
  if (!apt_output.empty()) {
    std::string apt_message;
    bool written = false;
    if (is_synthetic) {
      const std::vector<roadmapgen::Address> addresses = roadmapgen::SyntheticAddresses(network, ranges, seed);
      roadmapgen::AptReport report;
      report.nodes = addresses.size();
      written = roadmapgen::WriteAptProduct(addresses, report, input, network, placement, options.name, apt_output,
                                            &apt_message);
    } else {
      written = roadmapgen::WriteAptProduct(input, network, placement, options.name, apt_output, &apt_message);
    }
    if (!written) return Fail(apt_message);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The importer turns libosmium's exceptions into messages; anything else
  // still ends as one message and status 1.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}

#include "tools/roadmapgen/generate.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "tools/roadmapgen/address_points.h"
#include "tools/roadmapgen/house_number_ranges.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/poi_assembly.h"
#include "tools/roadmapgen/poi_synthetic.h"
#include "tools/roadmapgen/product_file.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/roadmapgen/tool_input.h"

namespace roadmapgen {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

void Report(const GenerateOptions& options) {
  if (options.report) options.report();
}

void Progress(const GenerateOptions& options, const char* phase, uint32_t percent) {
  if (options.progress) options.progress(phase, percent);
}

// The import stage: the synthetic network, or the extract read once, the
// readers told its nodes and ways in the same pass. kWrongInput for a file
// that is no extract.
int Import(const GenerateOptions& options, const std::vector<OsmObjectReader*>& readers, Network* network,
           std::string* message) {
  const std::string& input = options.input;
  if (IsSyntheticInput(input)) {
    uint32_t nodes = 0;
    ParseSyntheticInput(input, &nodes);  // checked by the command line
    *network = Synthetic(nodes, options.seed);
    std::printf("synthetic network: %zu nodes, %zu edges\n", network->nodes.size(), network->edges.size());
    return kGenerated;
  }
  *message = CheckExtractFile(input);
  if (!message->empty()) return kWrongInput;
  ImportReport report;
  Progress(options, "import", 0);
  if (!ImportOsm(input, options.country, network, &report, message, readers)) return kWrongInput;
  Progress(options, "import", 100);
  Report(options);
  std::fputs(report.Text().c_str(), stdout);
  if (network->nodes.empty()) {
    *message = input + ": no highway could be imported";
    return kStepFailed;
  }
  // The product names the map's own country; with no code given and no
  // country boundary in the extract there is none to name.
  const bool bounded = std::any_of(network->areas.begin(), network->areas.end(),
                                   [](const Area& area) { return area.parent < 0 && area.admin_level == 2; });
  if (!bounded && options.country.empty()) {
    *message = input + ": no country boundary (boundary=administrative, admin_level=2) closes in the extract; "
                       "name the dataset's country with --country CODE";
    return kStepFailed;
  }
  std::printf("country: %s%s%s, %s\n", network->country_name.c_str(), network->country.empty() ? "" : " ",
              network->country.empty() ? "" : ("(" + network->country + ")").c_str(),
              options.country.empty() ? "from its boundary; roads outside every country boundary carry no country"
              : network->areas.empty() || report.areas.count("dataset's country added as an area") != 0
                  ? "from --country: holds what no boundary encloses"
                  : "from --country, by its boundary; roads outside every country boundary carry no country");
  std::printf("network: %zu nodes, %zu edges, %zu names\n", network->nodes.size(), network->edges.size(),
              network->names.size());
  std::printf("Data (c) OpenStreetMap contributors, ODbL 1.0\n");
  return kGenerated;
}

// The road map's product file.
bool WriteRoadMap(const GenerateOptions& options, formats::RoadMapBuilder* map, std::string* message) {
  Progress(options, "writing", 0);
  // The product's bytes, then the map they came from goes before they are
  // written.
  formats::ProductBuilder product = map->Product();
  *map = formats::RoadMapBuilder("");
  if (!WriteProduct(std::move(product), options.output, message)) return false;
  Progress(options, "writing", 100);
  Report(options);
  return true;
}

// The POI product: the extract's POIs, or as many seeded ones as the
// synthetic network has nodes.
bool WritePois(const GenerateOptions& options, const Network& network, const std::string& map_name,
               PoiReader* read, std::string* message) {
  Progress(options, "writing the POI product", 0);
  std::vector<Poi> pois;
  if (IsSyntheticInput(options.input)) {
    pois = SyntheticPois(network, SyntheticPoiCount(static_cast<uint32_t>(network.nodes.size())), options.seed);
  } else {
    PoiImportReport report;
    read->Take(&pois, &report);
    std::fputs(report.Text().c_str(), stdout);
  }
  if (!WritePoiProduct(pois, options.input, network, map_name, options.poi_output, message)) return false;
  Report(options);
  return true;
}

// The address-point product: the extract's address points, or seeded
// addresses on the synthetic network's ranges.
bool WriteAddresses(const GenerateOptions& options, const Network& network, const Placement& placement,
                    const std::vector<std::vector<HouseNumberRange>>& ranges, const std::string& map_name,
                    AddressReader* read, std::string* message) {
  Progress(options, "writing the address-point product", 0);
  std::vector<Address> addresses;
  AptReport report;
  if (IsSyntheticInput(options.input)) {
    addresses = SyntheticAddresses(network, ranges, options.seed);
    report.nodes = addresses.size();
  } else {
    read->Take(&addresses, &report);
  }
  if (!WriteAptProduct(addresses, report, options.input, network, placement, map_name, options.apt_output,
                       message)) {
    return false;
  }
  Report(options);
  return true;
}

}  // namespace

int Generate(const GenerateOptions& options, std::string* message) {
  const bool is_synthetic = IsSyntheticInput(options.input);
  // Import: the POIs and address points are read in the importer's pass.
  PoiReader poi_reader;
  AddressReader address_reader;
  std::vector<OsmObjectReader*> readers;
  if (!options.poi_output.empty()) readers.push_back(&poi_reader);
  if (!options.apt_output.empty()) readers.push_back(&address_reader);
  Network network;
  const int imported = Import(options, readers, &network, message);
  if (imported != kGenerated) return imported;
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
    } else {
      DataRanges(address_reader, network, &ranges);
    }
    assembly.ranges = &ranges;
  }
  // Place, order, hierarchy and assembly (Assemble).
  const HierarchyOptions hierarchy_options = ChosenHierarchyOptions(network.nodes.size());
  if (options.hierarchy) assembly.hierarchy = &hierarchy_options;
  assembly.progress = options.progress;
  assembly.max_leaf_nodes = options.max_leaf_nodes;
  assembly.name = options.name;
  if (options.cache_fitting_leaves) assembly.max_leaf_nodes = CacheFittingLeafNodes(network, assembly);
  formats::RoadMapBuilder map("");
  Placement placement;
  std::string hierarchy_report;
  const ErrorType error = Assemble(network, assembly, &map, &placement, nullptr, &hierarchy_report);
  if (error != kErrNone) {
    *message = options.input + ": the network does not fit the product's format limits (error " +
               std::to_string(error) + ")";
    return kStepFailed;
  }
  // Write.
  if (!WriteRoadMap(options, &map, message)) return kStepFailed;
  std::printf("product: %s, %zu leaves, split above %u nodes\n", options.output.c_str(), placement.leaves.size(),
              assembly.max_leaf_nodes);
  std::fputs(hierarchy_report.c_str(), stdout);
  if (!options.poi_output.empty() && !WritePois(options, network, assembly.name, &poi_reader, message)) {
    return kStepFailed;
  }
  if (!options.apt_output.empty() &&
      !WriteAddresses(options, network, placement, ranges, assembly.name, &address_reader, message)) {
    return kStepFailed;
  }
  return kGenerated;
}

}  // namespace roadmapgen

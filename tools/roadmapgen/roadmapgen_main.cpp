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
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "platform/android/log_capture.h"
#include "tools/command_line/command_line.h"
#include "tools/command_line/input_file.h"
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
#include "tools/formats/legacy_namespace.h"

namespace {

// On a terminal, the phase at work (import, assembly, hierarchy, writing)
// with its percentage on one line that updates in place; the line is
// cleared before any report text. Piped or redirected output gets the
// plain report alone.
class Progress {
 public:
  Progress() : shown_(isatty(STDOUT_FILENO) == 1) {}
  void Show(const char* phase, uint32_t percent) {
    if (!shown_) return;
    std::printf("\r\033[Kroadmapgen: %s %u%%", phase, percent);
    std::fflush(stdout);
    active_ = true;
  }
  void Clear() {
    if (!active_) return;
    std::printf("\r\033[K");
    std::fflush(stdout);
    active_ = false;
  }

 private:
  const bool shown_;
  bool active_ = false;
};

Progress& TheProgress() {
  static Progress progress;
  return progress;
}

int Fail(const std::string& message) {
  TheProgress().Clear();
  std::fprintf(stderr, "roadmapgen: %s\n", message.c_str());
  return 1;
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
  bool hierarchy = false;
  CLI::App app(
      "Turns an OpenStreetMap extract (.osm.pbf, .osm, .osm.gz) or a seeded synthetic network (synthetic:NODES) "
      "into a road-map product and prints a report of what was imported, defaulted or dropped. The product is "
      "written under a temporary name and renamed once complete, so a failed run leaves none. Exit 0, 1 with one "
      "message for a bad input file, 2 for a wrong command line. roadmapgen --reference-route --help: the "
      "reference route between two points.",
      "roadmapgen");
  app.set_help_flag("-h,--help", "print this text and exit");
  app.add_option("--country", country, "the country of what no boundary encloses (ISO 3166-1 alpha-3)")
      ->type_name("CODE")
      ->capture_default_str();
  app.add_option("--seed", seed, "seed of the synthetic network, POIs, addresses and house-number ranges")
      ->type_name("N")
      ->capture_default_str();
  CLI::Option* leaf_nodes =
      app.add_option("--leaf-nodes", options.max_leaf_nodes,
                     "the most nodes of a leaf (default: " + std::to_string(options.max_leaf_nodes) +
                         ", doubled for a network of up to " + std::to_string(roadmapgen::kCacheFittingNodes) +
                         " nodes until the route search's leaf graph cache holds every leaf with nodes)")
          ->type_name("N")
          ->check(command_line::Count());
  app.add_flag("--hierarchy", hierarchy,
               "the product carries the highway hierarchy of every profile; its nodes and edges per level are "
               "printed");
  app.add_option("--poi", poi_output,
                 "also the points of interest as a POI product for the road map: the extract's amenity, shop and "
                 "tourism nodes (and ways, at their centre), or for a synthetic network as many seeded POIs as it "
                 "has nodes (50 to 500,000)")
      ->type_name("FILE");
  app.add_option("--apt", apt_output,
                 "also the address points as an address-point product for the road map, with the house-number "
                 "ranges of the extract's addr:interpolation ways (seeded ranges for a synthetic network)")
      ->type_name("FILE");
  bool verbose = false;
  app.add_flag("--verbose", verbose, "write the engine's log lines (of the POI and address-point writers) to the terminal");
  app.add_option("INPUT", input, "an .osm.pbf, .osm or .osm.gz extract, or synthetic:NODES (NODES >= 1)")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            const std::string synthetic = "synthetic:";
            if (text.compare(0, synthetic.size(), synthetic) != 0) return std::string();
            uint32_t nodes = 0;
            const std::string count = text.substr(synthetic.size());
            if (!command_line::ParseCount(count, &nodes)) return "the node count '" + count + "' is not a whole number";
            if (nodes < 1) return "a synthetic network needs at least 1 node";
            return std::string();
          },
          "", "input"));
  app.add_option("OUTPUT", output, "the road-map product")->required();
  const int status = command_line::Parse(&app, argc, argv);
  if (status >= 0) return status;
  if (hierarchy) options.hierarchy = &hierarchy_options;
  roadmapgen::Country iso;
  std::string country_message;
  if (!roadmapgen::FindCountry(country, roadmapgen::kIso3166Table, &iso, &country_message)) {
    return Fail(country_message);
  }
  country = iso.alpha3;
  const std::string refused = roadmapgen::CheckOutputs(input, {output, poi_output, apt_output});
  if (!refused.empty()) return Fail(refused);
  // The engine parts the product writers start write log lines (their
  // threads stopping, lookups they make on purpose); a person reads the
  // report and the one message of a failure.
  std::unique_ptr<platform::android::LogCapture> quiet;
  if (!verbose) quiet.reset(new platform::android::LogCapture(false));
  Progress& progress = TheProgress();
  options.progress = [&progress](const char* phase, uint32_t percent) { progress.Show(phase, percent); };
  roadmapgen::Network network;
  const std::string synthetic = "synthetic:";
  const bool is_synthetic = input.compare(0, synthetic.size(), synthetic) == 0;
  if (is_synthetic) {
    uint32_t nodes = 0;
    command_line::ParseCount(input.substr(synthetic.size()), &nodes);
    network = roadmapgen::Synthetic(nodes, seed);
    std::printf("synthetic network: %zu nodes, %zu edges\n", network.nodes.size(), network.edges.size());
  } else {
    const std::string wrong = command_line::CheckInputFile(input, command_line::kMaxExtractBytes);
    if (!wrong.empty()) return Fail(input + ": " + wrong);
    roadmapgen::ImportReport report;
    std::string message;
    progress.Show("import", 0);
    if (!roadmapgen::ImportOsm(input, country, &network, &report, &message)) return Fail(message);
    progress.Show("import", 100);
    progress.Clear();
    std::fputs(report.Text().c_str(), stdout);
    if (network.nodes.empty()) return Fail(input + ": no highway could be imported");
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
  if (leaf_nodes->count() == 0) options.max_leaf_nodes = roadmapgen::CacheFittingLeafNodes(network, options);
  testkit::RoadMapBuilder map("");
  roadmapgen::Placement placement;
  std::string hierarchy_report;
  const libqeld::ErrorType error =
      roadmapgen::Assemble(network, options, &map, &placement, nullptr, &hierarchy_report);
  if (error != libqeld::kErrNone) {
    return Fail(input + ": the network does not fit the product's format limits (error " + std::to_string(error) +
                ")");
  }
  progress.Show("writing", 0);
  std::string write_message;
  {
    // The product's bytes, then the map they came from goes before they
    // are written.
    testkit::ProductBuilder product = map.Product();
    map = testkit::RoadMapBuilder("");
    if (!roadmapgen::WriteProduct(std::move(product), output, &write_message)) return Fail(write_message);
  }
  progress.Show("writing", 100);
  progress.Clear();
  std::printf("product: %s, %zu leaves, split above %u nodes\n", output.c_str(), placement.leaves.size(),
              options.max_leaf_nodes);
  std::fputs(hierarchy_report.c_str(), stdout);
  if (!poi_output.empty()) {
    progress.Show("writing the POI product", 0);
    std::string poi_message;
    const bool written =
        is_synthetic
            ? roadmapgen::WritePoiProduct(
                  roadmapgen::SyntheticPois(
                      network, roadmapgen::SyntheticPoiCount(static_cast<uint32_t>(network.nodes.size())), seed),
                  input, network, options.name, poi_output, &poi_message)
            : roadmapgen::WritePoiProduct(input, network, options.name, poi_output, &poi_message);
    if (!written) return Fail(poi_message);
    progress.Clear();
  }
  if (!apt_output.empty()) {
    progress.Show("writing the address-point product", 0);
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
    progress.Clear();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The hierarchy builders' large arrays come and go phase by phase on
  // several threads; taken from the system directly, each goes back when
  // freed instead of staying in a thread's heap and adding to the peak.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  // The importer turns libosmium's exceptions into messages; anything else
  // still ends as one message and status 1.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}

// roadmapgen [--country CODE] [--seed N] [--leaf-nodes N] [--hierarchy] [--poi FILE] [--apt FILE] INPUT OUTPUT
// roadmapgen --reference-route ... INPUT LAT LON LAT LON: a subcommand of the
// same command line (reference_route_command.h)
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
// run leaves no product behind; an output that is the input is refused.
// Prints the import report. Exit status (generate.h): 0 with every product
// written; 1 when the run found nothing to make or a stage failed; 2 for a
// wrong command line or an input that is not what the generator reads;
// each failure is one line on standard error.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "platform/android/log_capture.h"
#include "tools/command_line/command_line.h"
#include "tools/roadmapgen/country.h"
#include "tools/roadmapgen/generate.h"
#include "tools/roadmapgen/placement.h"
#include "tools/roadmapgen/product_file.h"
#include "tools/roadmapgen/progress_line.h"
#include "tools/roadmapgen/reference_route_command.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/roadmapgen/tool_input.h"

namespace {

roadmapgen::ProgressLine& TheProgress() {
  static roadmapgen::ProgressLine progress(isatty(STDOUT_FILENO) == 1 ? stdout : nullptr, true);
  return progress;
}

int Fail(const std::string& message, int status) {
  TheProgress().Clear();
  std::fprintf(stderr, "roadmapgen: %s\n", message.c_str());
  return status;
}

int Run(int argc, char** argv) {
  roadmapgen::GenerateOptions options;
  CLI::App app(
      "Turns an OpenStreetMap extract (.osm.pbf, .osm, .osm.gz) or a seeded synthetic network (synthetic:NODES) "
      "into a road-map product and prints a report of what was imported, defaulted or dropped. The product is "
      "written under a temporary name and renamed once complete, so a failed run leaves none. Exit 0 when every "
      "product is written; 1 when the run found nothing to make or a step of it failed; 2 for a wrong command "
      "line or an input file that is not what the command reads (not a file, too large, not OpenStreetMap "
      "data); a failure is said in one line on standard error. roadmapgen --reference-route --help: the "
      "reference route between two points.",
      "roadmapgen");
  app.set_help_flag("-h,--help", "print this text and exit");
  app.add_option("--country", options.country,
                 "the dataset's country (ISO 3166-1 alpha-3, or alpha-2): its level-2 boundary in the extract, or, "
                 "where the extract has none, what no boundary encloses (default: the country boundary holding the "
                 "most roads; an extract without one is refused)")
      ->type_name("CODE");
  app.add_option("--seed", options.seed, "seed of the synthetic network, POIs, addresses and house-number ranges")
      ->type_name("N")
      ->capture_default_str();
  CLI::Option* leaf_nodes =
      app.add_option("--leaf-nodes", options.max_leaf_nodes,
                     "the most nodes of a leaf (default: " + std::to_string(options.max_leaf_nodes) +
                         ", doubled for a network of up to " + std::to_string(roadmapgen::kCacheFittingNodes) +
                         " nodes until the route search's leaf graph cache holds every leaf with nodes)")
          ->type_name("N")
          ->check(command_line::Count());
  app.add_flag("--hierarchy", options.hierarchy,
               "the product carries the highway hierarchy of every profile; its nodes and edges per level are "
               "printed (on a network of more than " +
                   std::to_string(roadmapgen::kCacheFittingNodes) +
                   " nodes, levels whose contraction stalls widen their regions, so that the route search settles "
                   "fewer top-level nodes)");
  app.add_option("--poi", options.poi_output,
                 "also the points of interest as a POI product for the road map: the extract's amenity, shop and "
                 "tourism nodes (and ways, at their centre), or for a synthetic network as many seeded POIs as it "
                 "has nodes (50 to 500,000)")
      ->type_name("FILE");
  app.add_option("--apt", options.apt_output,
                 "also the address points as an address-point product for the road map, with the house-number "
                 "ranges of the extract's addr:interpolation ways (seeded ranges for a synthetic network)")
      ->type_name("FILE");
  bool verbose = false;
  app.add_flag("--verbose", verbose, "write the engine's log lines (of the POI and address-point writers) to the terminal");
  CLI::Option* input =
      app.add_option("INPUT", options.input,
                     "required: an .osm.pbf, .osm or .osm.gz extract, or synthetic:NODES (NODES >= 1)")
          ->check(roadmapgen::InputCheck());
  CLI::Option* output = app.add_option("OUTPUT", options.output, "required: the road-map product");
  roadmapgen::ReferenceRouteArguments route;
  CLI::App* reference_route = roadmapgen::AddReferenceRouteCommand(&app, &route);
  // "--reference-route" first names the subcommand, as it always has.
  std::string command = roadmapgen::kReferenceRouteCommand;
  if (argc > 1 && std::string(argv[1]) == "--" + command) argv[1] = &command[0];
  const int status = command_line::Parse(&app, argc, argv);
  if (status >= 0) return status;
  if (reference_route->parsed()) return roadmapgen::RunReferenceRoute(*reference_route, route);
  // Required unless the subcommand runs (a positional the parser must fill
  // would take the subcommand's name).
  for (const CLI::Option* positional : {input, output}) {
    if (positional->count() == 0) return command_line::Refuse(app, positional->get_name() + " is required");
  }
  roadmapgen::Country iso;
  std::string country_message;
  if (!options.country.empty()) {
    if (!roadmapgen::FindCountry(options.country, roadmapgen::kIso3166Table, &iso, &country_message)) {
      return Fail(country_message, roadmapgen::kWrongInput);
    }
    options.country = iso.alpha3;
  }
  const std::string refused =
      roadmapgen::CheckOutputs(options.input, {options.output, options.poi_output, options.apt_output});
  if (!refused.empty()) return Fail(refused, roadmapgen::kWrongInput);
  options.cache_fitting_leaves = leaf_nodes->count() == 0;
  options.name = roadmapgen::ProductName(options.output);
  // The engine parts the product writers start write log lines (their
  // threads stopping, lookups they make on purpose); a person reads the
  // report and the one message of a failure.
  std::unique_ptr<platform::android::LogCapture> quiet;
  if (!verbose) quiet.reset(new platform::android::LogCapture(false));
  roadmapgen::ProgressLine& progress = TheProgress();
  options.progress = [&progress](const char* phase, uint32_t percent) { progress.Show(phase, percent); };
  options.report = [&progress]() { progress.Clear(); };
  std::string message;
  const int generated = roadmapgen::Generate(options, &message);
  return generated == roadmapgen::kGenerated ? generated : Fail(message, generated);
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
  // still ends as one message, a failed step.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    return Fail(error.what(), roadmapgen::kStepFailed);
  }
}

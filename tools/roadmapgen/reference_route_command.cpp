/*
 * Declares the reference-route subcommand and runs it: the command line fills one argument struct,
 * a network model is built in memory from it, and the route found on that model is printed. The
 * command line has to be parsed between AddReferenceRouteCommand and RunReferenceRoute, as the
 * second reads what the parse wrote. Profile and avoid words are checked during the parse but kept
 * as text, so the run converts them again. Country and coordinates are checked before the network
 * is built, so a bad one fails without the cost of an import.
 */
#include "tools/roadmapgen/reference_route_command.h"

#include <cstdio>
#include <string>

#include "libqeld/map/units.h"
#include "tools/command_line/command_line.h"
#include "tools/command_line/engine_session.h"
#include "tools/command_line/route_words.h"
#include "tools/roadmapgen/country.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/reference_route.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/roadmapgen/tool_input.h"

namespace roadmapgen {

namespace {

// The snapping rule the help states.
constexpr const char* kDescription =
    "The reference route (Boost Graph Dijkstra on the network model of INPUT, as roadmapgen builds it with the "
    "same options) between two points: each end snaps to the nearest edge of any level (scaled distance, first of "
    "equals) within 50 m, else 1000 m; within 10.0 m of an end node the point is that node; an end edge costs its "
    "covered share. Prints the snapped ends, the cost with its unit and the avoided weight. Exit 0 with a route, "
    "1 without, 2 for bad input.";

// A check of an option's text by one of the reference route's parsers:
// "`refusal` 'TEXT'" where it does not parse.
template <class Value>
CLI::Validator Vocabulary(bool (*parse)(const std::string&, Value*), const std::string& refusal,
                          const std::string& name) {
  // CLI11 takes an empty string from a check as acceptance and any other text as the refusal. The
  // parsed value serves only this check and is dropped; if the parser rejects "foo", the user
  // reads "unknown profile 'foo'".
  return CLI::Validator(
      [parse, refusal](std::string& text) -> std::string {
        Value value{};
        return parse(text, &value) ? std::string() : refusal + " '" + text + "'";
      },
      "", name);
}

}  // namespace

// CLI11 keeps references to the fields of `arguments` and writes them while parsing, so the struct
// must outlive the parse.
CLI::App* AddReferenceRouteCommand(CLI::App* app, ReferenceRouteArguments* arguments) {
  CLI::App* command = app->add_subcommand(kReferenceRouteCommand, kDescription);
  command->set_help_flag("-h,--help", "print this text and exit");
  command->add_option("--profile", arguments->profile, "the route profile: fastest, shortest or pedestrian")
      ->type_name("P")
      ->capture_default_str()
      ->check(Vocabulary(command_line::ParseProfile, "unknown profile", "profile"));
  command
      ->add_option("--avoid", arguments->avoid, "road kinds to avoid, a comma-separated list of toll, motorway, ferry")
      ->type_name("LIST")
      ->check(Vocabulary(command_line::ParseAvoid, "unknown road kind to avoid in", "avoid"));
  command
      ->add_option("--country", arguments->country, "the country of what no boundary encloses (ISO 3166-1 alpha-3)")
      ->type_name("CODE")
      ->capture_default_str();
  command->add_option("--seed", arguments->seed, "seed of the synthetic network")->type_name("N")->capture_default_str();
  command
      ->add_option("--leaf-nodes", arguments->leaf_nodes,
                   "taken as roadmapgen takes it; leaves do not change the model")
      ->type_name("N");
  // Positionals are filled in the order they are declared, so INPUT and the four coordinates must
  // keep this sequence.
  command->add_option("INPUT", arguments->input, "an .osm.pbf, .osm or .osm.gz extract, or synthetic:NODES")
      ->required()
      ->check(InputCheck());
  command->add_option("LAT", arguments->lat_a, "the start's latitude")->required()->check(command_line::Latitude());
  command->add_option("LON", arguments->lon_a, "the start's longitude")->required()->check(command_line::Longitude());
  command->add_option("LAT2", arguments->lat_b, "the destination's latitude")
      ->required()
      ->check(command_line::Latitude());
  command->add_option("LON2", arguments->lon_b, "the destination's longitude")
      ->required()
      ->check(command_line::Longitude());
  return command;
}

int RunReferenceRoute(const CLI::App& command, const ReferenceRouteArguments& arguments) {
  int32_t profile = kRouteFastest;
  uint8_t avoid = 0;
  // The results are ignored because the option checks have already refused text these parsers
  // reject.
  command_line::ParseProfile(arguments.profile, &profile);
  command_line::ParseAvoid(arguments.avoid, &avoid);
  // The route does not depend on the country; a code given is checked.
  Country iso;
  std::string country;
  std::string country_message;
  // Without a code `country` stays empty and is passed to the import like that; with one, the
  // import gets its three-letter form.
  if (!arguments.country.empty()) {
    if (!FindCountry(arguments.country, kIso3166Table, &iso, &country_message)) {
      return command_line::Refuse(*command.get_parent(), country_message);
    }
    country = iso.alpha3;
  }
  Point a;
  Point b;
  if (!command_line::ToMapUnits(arguments.lat_a, arguments.lon_a, &a.x, &a.y) ||
      !command_line::ToMapUnits(arguments.lat_b, arguments.lon_b, &b.x, &b.y)) {
    return command_line::Refuse(*command.get_parent(), "a coordinate is not a point of the map plane");
  }
  Network network;
  uint32_t nodes = 0;
  if (IsSyntheticInput(arguments.input)) {
    ParseSyntheticInput(arguments.input, &nodes);  // checked by the command line
    network = Synthetic(nodes, arguments.seed);
  } else {
    ImportReport report;
    std::string message = CheckExtractFile(arguments.input);
    // The import runs only when the file check left no message; either failure prints one line and
    // ends with the usage status.
    if (!message.empty() || !ImportOsm(arguments.input, country, &network, &report, &message)) {
      std::fprintf(stderr, "roadmapgen: %s\n", message.c_str());
      return command_line::kUsageStatus;
    }
  }
  const command_line::EngineSession engine({64, 1024, false});
  if (engine.error() != libqeld::kErrNone) return 1;
  // The router needs the model for its whole life; `network` is declared earlier, so it is
  // destroyed later. With a single map no route crosses a map border.
  const ReferenceRouter router({&network}, profile, avoid);
  const ReferenceRoute route = router.RouteBetweenPoints(a, b);
  // On failure the text is cut at "no route: " to keep the reason off stdout; without that marker
  // find gives npos and the whole text is printed.
  std::string text = ReferenceRouteText(router, route, profile);
  if (route.error == libqeld::kErrNone) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  // The ends it snapped to on stdout; why there is no route, as kj8host
  // says it, on stderr.
  std::fputs(text.substr(0, text.find("no route: ")).c_str(), stdout);
  return command_line::NoRoute(stderr, "roadmapgen", route.error);
}

}  // namespace roadmapgen

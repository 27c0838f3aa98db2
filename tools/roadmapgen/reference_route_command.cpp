#include "tools/roadmapgen/reference_route_command.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libqeld/map/units.h"
#include "tools/command_line/command_line.h"
#include "tools/command_line/engine_session.h"
#include "tools/command_line/route_words.h"
#include "tools/roadmapgen/country.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/reference_route.h"
#include "tools/roadmapgen/synthetic.h"

namespace roadmapgen {

namespace {

constexpr const char* kUsage =
    "usage: roadmapgen --reference-route [--profile fastest|shortest|pedestrian] [--avoid toll,motorway,ferry]\n"
    "                  [--country CODE] [--seed N] INPUT LAT LON LAT LON\n"
    "  The reference route (Boost Graph Dijkstra on the network model of INPUT) between two points:\n"
    "  each end snaps to the nearest edge of any level (scaled distance, first of equals) within 50 m,\n"
    "  else 1000 m; within 10.0 m of an end node the point is that node; an end edge costs its covered\n"
    "  share. Exit 0 with a route, 1 without, 2 for bad input.\n";

int Usage(const char* message) {
  std::fprintf(stderr, "roadmapgen --reference-route: %s\n%s", message, kUsage);
  return 2;
}

}  // namespace

int ReferenceRouteCommand(int argc, char** argv, int first) {
  int32_t profile = kRouteFastest;
  uint8_t avoid = 0;
  std::string country = "AND";
  uint32_t seed = 1;
  std::vector<std::string> positional;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--profile" && i + 1 < argc) {
      if (!command_line::ParseProfile(argv[++i], &profile)) return Usage("unknown profile");
    } else if (arg == "--avoid" && i + 1 < argc) {
      if (!command_line::ParseAvoid(argv[++i], &avoid)) return Usage("unknown road kind to avoid");
    } else if (arg == "--country" && i + 1 < argc) {
      country = argv[++i];
    } else if (arg == "--seed" && i + 1 < argc) {
      char* end = nullptr;
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], &end, 10));
      if (*end != '\0') return Usage("--seed needs a number");
    } else if (arg == "--leaf-nodes" && i + 1 < argc) {
      ++i;  // leaves do not change the model
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 5) return Usage("needs INPUT LAT LON LAT LON");
  Country iso;
  std::string country_message;
  if (!FindCountry(country, kIso3166Table, &iso, &country_message)) return Usage(country_message.c_str());
  country = iso.alpha3;
  Point a;
  Point b;
  double lat_lon[4] = {0.0, 0.0, 0.0, 0.0};
  bool numbers = true;
  for (int i = 0; i < 4; ++i) numbers = numbers && command_line::ParseNumber(positional[1 + i], &lat_lon[i]);
  if (!numbers || !command_line::ToMapUnits(lat_lon[0], lat_lon[1], &a.x, &a.y) ||
      !command_line::ToMapUnits(lat_lon[2], lat_lon[3], &b.x, &b.y)) {
    return Usage("a coordinate is not a point of the map plane");
  }
  Network network;
  const std::string synthetic = "synthetic:";
  if (positional[0].compare(0, synthetic.size(), synthetic) == 0) {
    char* end = nullptr;
    const unsigned long nodes = std::strtoul(positional[0].c_str() + synthetic.size(), &end, 10);
    if (*end != '\0' || nodes == 0 || nodes > 100000000ul) return Usage("the node count is not a number");
    network = Synthetic(static_cast<uint32_t>(nodes), seed);
  } else {
    ImportReport report;
    std::string message;
    if (!ImportOsm(positional[0], country, &network, &report, &message)) {
      std::fprintf(stderr, "roadmapgen: %s\n", message.c_str());
      return 2;
    }
  }
  const command_line::EngineSession engine({64, 1024, false});
  if (engine.error() != libqeld::kErrNone) return 1;
  const ReferenceRouter router({&network}, profile, avoid);
  const ReferenceRoute route = router.RouteBetweenPoints(a, b);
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

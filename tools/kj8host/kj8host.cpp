// kj8host: the navigation engine as a host process, standing in for the
// phone application. Each command runs one job of the engine: --demo on a
// built-in generated sample (demo.h), the others on products made by
// roadmapgen. `kj8host --help` prints the commands, their options and the
// exit rule.
//
// The command line is the table below: one row per command, carrying its
// values, the kind of product its first value names (checked before it
// runs), the options that belong to it, where its files go and its job.
// Adding a command is one row here and one file of its own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "libqeld/products/file.h"
#include "tools/command_line/command_line.h"
#include "tools/command_line/input_file.h"
#include "tools/command_line/route_words.h"
#include "tools/formats/poi_categories.h"
#include "tools/kj8host/demo.h"
#include "tools/kj8host/inspect.h"
#include "tools/kj8host/match.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/poi.h"
#include "tools/kj8host/product_check.h"
#include "tools/kj8host/reverse.h"
#include "tools/kj8host/route.h"
#include "tools/kj8host/search.h"
#include "tools/kj8host/serve.h"
#include "tools/kj8host/session.h"
#include "tools/kj8host/simulate.h"

namespace {

// A POI category as --poi takes it: an id (0: every category) or a name of
// the generator's category table; unknown names are refused with the list.
CLI::Validator PoiCategory() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        uint32_t id = 0;
        if (formats::FindPoiCategoryByName(text) != nullptr) return std::string();
        if (command_line::ParseCount(text, &id) && id <= INT32_MAX) return std::string();
        std::string names;
        for (const formats::PoiCategory& category : formats::PoiCategories()) {
          names += names.empty() ? "" : ", ";
          names += category.name;
        }
        return "unknown category '" + text + "'; an id or one of: " + names;
      },
      "CATEGORY", "category");
}

int CategoryId(const std::string& text) {
  const formats::PoiCategory* named = formats::FindPoiCategoryByName(text);
  uint32_t id = 0;
  if (named == nullptr) command_line::ParseCount(text, &id);
  return static_cast<int>(named != nullptr ? named->id : id);
}

// PRODUCT[,PRODUCT...]: bordering road maps.
bool SplitProducts(const std::string& list, std::vector<std::string>* products) {
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    if (comma == at) return false;
    products->push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return true;
}

double Number(const std::string& text) {
  double value = 0.0;
  command_line::ParseNumber(text, &value);
  return value;
}

// The exit statuses, one rule for every command.
constexpr int kDone = 0;
constexpr int kNoAnswer = command_line::kNoAnswerStatus;
constexpr int kWrongInput = command_line::kUsageStatus;
constexpr char kExitRule[] =
    "Exit 0 when the command did its job; 1 when it ran and found no answer (no route, nothing found) or a step "
    "of it failed, said in one sentence on standard error; 2 for a wrong command line or an input file that is "
    "not what the command reads (missing, not a file, not a product of the kind, damaged, cut short).";

// The products a command reads, checked before it runs (with the engine's
// base parts running: the check reads their headers through the engine).
// kWrongInput after one line that names the product and what is wrong.
int CheckProducts(const std::vector<std::string>& paths, int32_t type) {
  return kj8host::RunWithEngine([&paths, type] {
    for (const std::string& path : paths) {
      const std::string wrong = kj8host::CheckProduct(path, type);
      if (!wrong.empty()) {
        std::fprintf(kj8host::Messages(), "kj8host: %s: %s\n", path.c_str(), wrong.c_str());
        return kWrongInput;
      }
    }
    return kDone;
  });
}

// What the options of the command line hold once parsed.
struct Settings {
  std::string output;
  std::string road_map;
  uint16_t serve_port = kj8host::kEnginePort;
  kj8host::SimulateOptions drive;
  kj8host::RouteRequest request;
  std::string profile;
  std::string avoid;
  std::vector<std::string> from;
  std::unique_ptr<kj8host::OutputFolder> folder;  // the demo's and the server's
  kj8host::EngineLog log;
};

// Options that belong to some commands only: each set is added to the
// command line once, in the order of the help text, and refused with a
// command whose row does not take it. `add` answers the options it added;
// a command that requires the set needs the first.
struct OptionSet {
  std::vector<CLI::Option*> (*add)(CLI::App* app, Settings* settings);
};

const std::string kDemoGroup = "Options of --demo and --serve";
const std::string kRouteGroup = "Options of --route and --reroute";
const std::string kSimulateGroup = "Options of --simulate";

const OptionSet kMapOption{[](CLI::App* app, Settings* s) -> std::vector<CLI::Option*> {
  return {app->add_option("--map", s->road_map,
                          "also open the road-map PRODUCT (made by roadmapgen), print its maps, leaves, nodes, edges "
                          "and names, snap a point (in Andorra la Vella when the map holds it, else the map's centre) "
                          "to its street and draw it to roadmap.png, map_view.png and map_route.png")
              ->type_name("PRODUCT")
              ->group(kDemoGroup)};
}};

const OptionSet kPortOption{[](CLI::App* app, Settings* s) -> std::vector<CLI::Option*> {
  return {app->add_option("--port", s->serve_port,
                          "serve on 127.0.0.1:PORT instead of the engine's port 42000, relaying one connection to the "
                          "engine (0: a free port the system picks; the \"serving on\" line names it)")
              ->type_name("PORT")
              ->group(kDemoGroup)};
}};

const OptionSet kRouteOptions{[](CLI::App* app, Settings* s) -> std::vector<CLI::Option*> {
  return {
      app->add_option("--profile", s->profile, "the route's profile")
          ->type_name(command_line::kProfileNames)
          ->check(command_line::Profile())
          ->group(kRouteGroup),
      app->add_option("--avoid", s->avoid, "road kinds to avoid, a comma-separated list")
          ->type_name(command_line::kAvoidNames)
          ->check(command_line::Avoid())
          ->group(kRouteGroup),
      app->add_flag("--instructions", s->request.instructions,
                    "the route name, then per instruction the distance from the start (m), name, destination "
                    "street, exit number and lane text, tab-separated")
          ->group(kRouteGroup),
      app->add_option("--kml", s->request.kml, "the route as KML (exit 1 when FILE cannot be written)")
          ->type_name("FILE")
          ->group(kRouteGroup),
  };
}};

// The vehicle of a re-route.
const OptionSet kVehicleOptions{[](CLI::App* app, Settings* s) -> std::vector<CLI::Option*> {
  CLI::Option* from = app->add_option("--from", s->from, "the vehicle's position for --reroute")
                          ->type_name("LAT LON")
                          ->expected(2)
                          ->group(kRouteGroup);
  command_line::CheckPoint(from, 0);
  return {from, app->add_option("--heading", s->request.heading,
                                "the vehicle's heading in degrees from north, for --reroute")
                    ->type_name("DEG")
                    ->check(CLI::Range(-360.0, 360.0))
                    ->group(kRouteGroup)
                    ->needs(from)};
}};

const OptionSet kSimulateOptions{[](CLI::App* app, Settings* s) -> std::vector<CLI::Option*> {
  kj8host::SimulateOptions& drive = s->drive;
  std::vector<CLI::Option*> options = {
      app->add_option("--speed", drive.speed, "the simulated vehicle's speed as a multiple of the road's (1: real time)")
          ->type_name("MULT")
          ->check(CLI::PositiveNumber)
          ->capture_default_str(),
      app->add_option("--interval", drive.interval, "milliseconds between two fixes")
          ->type_name("MS")
          ->check(command_line::Count())
          ->capture_default_str(),
      app->add_option("--detour", drive.detour,
                      "leave the route after N fixes and re-route through the manager once off it (0: never)")
          ->type_name("N"),
      app->add_option("--record", drive.record,
                      "record the fixes with the GPS probe logger (working folder DIR/work, upload folder "
                      "DIR/upload); the file replays with --match")
          ->type_name("DIR"),
  };
  for (CLI::Option* option : options) option->group(kSimulateGroup);
  return options;
}};

// Every set, in the order of the help text.
const std::vector<const OptionSet*> kOptionSets = {&kMapOption, &kPortOption, &kRouteOptions, &kVehicleOptions,
                                                   &kSimulateOptions};

// Where a command's files go. kOwnFolder: its own folder (--output, kept,
// else a scratch folder removed at exit) holds what it makes and the
// engine's log. kOutputFolder: the engine's log goes to --output when given.
enum class Folder { kOwnFolder, kOutputFolder };

// One command of the table: its option and values (type name empty for a
// flag), the LAT LON pairs among its values (index of each latitude), the
// kind of product its first value names (kNoProduct: none), where its files
// go, the option sets it takes (and the one it requires: null for none), a
// check of its values (null for none) and the job.
constexpr int32_t kNoProduct = -2;
struct Command {
  const char* name;
  const char* values;
  int min_values;
  int max_values;
  const char* help;
  std::vector<int> points;
  int32_t product;
  Folder folder;
  std::vector<const OptionSet*> options;
  const OptionSet* required;
  std::function<void(CLI::Option* option)> check;
  std::function<int(const std::vector<std::string>& values, Settings& settings)> run;
};

// --route and --reroute: the products and points of the command, the
// route options of the settings.
int RunRoute(const std::vector<std::string>& values, bool reroute, Settings& s) {
  kj8host::RouteRequest& request = s.request;
  request.reroute = reroute;
  if (!SplitProducts(values[0], &request.products)) {
    std::fprintf(kj8host::Messages(), "kj8host: --route: an empty product name in '%s'\n", values[0].c_str());
    return kWrongInput;
  }
  const int checked = CheckProducts(request.products, libqeld::products::kProductTypeMap);
  if (checked != kDone) return checked;
  for (int i = 0; i < 2; ++i) {
    request.lat[i] = Number(values[1 + 2 * i]);
    request.lon[i] = Number(values[2 + 2 * i]);
  }
  if (reroute) {
    request.from_lat = Number(s.from[0]);
    request.from_lon = Number(s.from[1]);
  }
  if (!s.profile.empty()) command_line::ParseProfile(s.profile, &request.profile);
  command_line::ParseAvoid(s.avoid, &request.avoid);
  return kj8host::RouteCommand(request);
}

std::vector<Command> CommandTable() {
  using libqeld::products::kProductTypeMap;
  using libqeld::products::kProductTypePoi;
  using Values = std::vector<std::string>;
  return {
      {"--demo", "", 0, 0, "run the demo; exit 0 when every step behaved as expected", {}, kNoProduct,
       Folder::kOwnFolder, {&kMapOption}, nullptr, nullptr,
       [](const Values&, Settings& s) {
         const int checked = s.road_map.empty() ? kDone : CheckProducts({s.road_map}, kProductTypeMap);
         return checked != kDone ? checked : kj8host::RunDemo(*s.folder, s.road_map, s.log);
       }},
      {"--serve", "", 0, 0,
       "serve the engine's message port on 127.0.0.1:42000 with a frame every 16 ms on a surfaceless GL context, "
       "until stdin closes",
       {}, kNoProduct, Folder::kOwnFolder, {&kPortOption}, nullptr, nullptr,
       [](const Values&, Settings& s) { return kj8host::Serve(s.folder->path(), s.serve_port); }},
      {"--inspect", "PRODUCT", 1, 1, "open a road-map product and print what the engine reads", {}, kProductTypeMap,
       Folder::kOutputFolder, {}, nullptr, nullptr,
       [](const Values& v, Settings&) { return kj8host::InspectProduct(v[0]); }},
      {"--search", "PRODUCT TEXT", 2, 2,
       "full search of the product's countries, states, areas, settlements, streets and postal codes, as the "
       "application searches (a street named with its town is found in that town first); one line per hit, best "
       "first, at most 50",
       {}, kProductTypeMap, Folder::kOutputFolder, {}, nullptr, nullptr,
       [](const Values& v, Settings&) { return kj8host::SearchProduct(v[0], v[1]); }},
      {"--match", "PRODUCT TRACE", 2, 2,
       "replay a drive (probe text or a .zgl probe file) through the snap engine on PRODUCT, a line per fix, then "
       "the time spent in each snap state",
       {}, kProductTypeMap, Folder::kOutputFolder, {}, nullptr, nullptr,
       [](const Values& v, Settings&) {
         const std::string wrong = command_line::CheckInputFile(v[1], command_line::kMaxTraceBytes);
         if (wrong.empty()) return kj8host::MatchTrace(v[0], v[1]);
         std::fprintf(kj8host::Messages(), "kj8host: %s: %s\n", v[1].c_str(), wrong.c_str());
         return kWrongInput;
       }},
      {"--simulate", "PRODUCT LAT LON LAT LON", 5, 5,
       "drive the follow-route simulator through the snap engine on the road-map PRODUCT along the route the route "
       "calculation manager calculates between two points: a line per fix (time, street, snap state, on the route, "
       "the next instruction and its distance), then the share of fixes on the route; the drive ends at the "
       "destination",
       {1, 3}, kProductTypeMap, Folder::kOutputFolder, {&kSimulateOptions}, nullptr, nullptr,
       [](const Values& v, Settings& s) {
         s.drive.product = v[0];
         for (int i = 0; i < 2; ++i) {
           s.drive.lat[i] = Number(v[1 + 2 * i]);
           s.drive.lon[i] = Number(v[2 + 2 * i]);
         }
         return kj8host::Simulate(s.drive);
       }},
      {"--poi", "PRODUCT LAT LON [CATEGORY]", 3, 4,
       "register a POI product and the road map beside it that it depends on, and print the ten POIs nearest to the "
       "position within 2 km (of the category, when given: its id or its name in the generator's category table, "
       "such as restaurant)",
       {1}, kProductTypePoi, Folder::kOutputFolder, {}, nullptr,
       [](CLI::Option* option) { option->check(PoiCategory().application_index(3)); },
       [](const Values& v, Settings&) {
         return kj8host::ShowNearestPois(v[0], Number(v[1]), Number(v[2]), v.size() == 4 ? CategoryId(v[3]) : 0);
       }},
      {"--reverse", "PRODUCT LAT LON", 3, 3,
       "snap the position to the road map's nearest road and print its street, house number, postal code and areas "
       "(with the address-point product beside the map, when there is one)",
       {1}, kProductTypeMap, Folder::kOutputFolder, {}, nullptr, nullptr,
       [](const Values& v, Settings&) { return kj8host::ReverseGeocode(v[0], Number(v[1]), Number(v[2])); }},
      {"--house-number", "PRODUCT STREET NUMBER", 3, 3,
       "find the streets named STREET and print where NUMBER is on them: on the road map's house-number ranges or "
       "an address point of the address-point product beside the map",
       {}, kProductTypeMap, Folder::kOutputFolder, {}, nullptr, nullptr,
       [](const Values& v, Settings&) { return kj8host::FindHouseNumber(v[0], v[1], v[2]); }},
      {"--route", "PRODUCT[,PRODUCT...] LAT LON LAT LON", 5, 5,
       "the route between two points over the road maps (bordering maps as a list): each end snaps to the nearest "
       "edge of any level (the map's scaled distance, first of equals) within 50 m, else 1000 m, and an end that "
       "lies farther than 1000 m on the ground from its road is said on stderr; within 10.0 m of an end node the "
       "point is that node; an end edge costs its covered share. The route calculation manager runs it; each "
       "progress notification is printed as delivered. Without a route, one sentence on stderr says why (exit 1)",
       {1, 3}, kNoProduct, Folder::kOutputFolder, {&kRouteOptions}, nullptr, nullptr,
       [](const Values& v, Settings& s) { return RunRoute(v, false, s); }},
      {"--reroute", "PRODUCT[,PRODUCT...] LAT LON LAT LON", 5, 5,
       "the route as --route, then a re-route from the vehicle at --from (snapped to its road): patch or full "
       "calculation and why, both patch costs and the side taken, the rejoin segment, the new length and time, the "
       "restriction repairs",
       {1, 3}, kNoProduct, Folder::kOutputFolder, {&kRouteOptions, &kVehicleOptions}, &kVehicleOptions, nullptr,
       [](const Values& v, Settings& s) { return RunRoute(v, true, s); }},
  };
}


// The command the command line names and the options given that do not
// belong to it: "--X requires --a" (or "--a or --b"), empty when every one
// does.
std::string MisplacedOption(const std::vector<Command>& table, const Command& command,
                            const std::vector<std::vector<CLI::Option*>>& sets) {
  for (size_t set = 0; set < kOptionSets.size(); ++set) {
    const OptionSet* options = kOptionSets[set];
    if (std::find(command.options.begin(), command.options.end(), options) != command.options.end()) continue;
    for (CLI::Option* option : sets[set]) {
      if (option->count() == 0) continue;
      std::string names;
      for (const Command& other : table) {
        if (std::find(other.options.begin(), other.options.end(), options) == other.options.end()) continue;
        names += (names.empty() ? "" : " or ") + std::string(other.name);
      }
      return option->get_name() + " requires " + names;
    }
  }
  return std::string();
}

// The engine's log goes to --log FILE, else kj8host.log in the command's
// folder (the demo's and the server's scratch folder without --output),
// else nowhere. kDone, or the exit status after a message.
int OpenLog(const Command& command, const std::string& log_file, bool verbose, Settings* settings) {
  if (command.folder == Folder::kOwnFolder) {
    settings->folder.reset(new kj8host::OutputFolder(settings->output));
    if (settings->folder->path().empty()) return kNoAnswer;
  } else if (!settings->output.empty()) {
    std::error_code error;
    std::filesystem::create_directories(settings->output, error);
    if (error || !std::filesystem::is_directory(settings->output)) {
      std::fprintf(stderr, "kj8host: %s: cannot make the output folder\n", settings->output.c_str());
      return kWrongInput;
    }
  }
  const std::string log_dir = settings->folder ? settings->folder->path() : settings->output;
  const std::string log_path = !log_file.empty() ? log_file : !log_dir.empty() ? log_dir + "/kj8host.log" : "/dev/null";
  if (!verbose && !settings->log.Open(log_path)) {
    if (!log_file.empty()) {
      std::fprintf(stderr, "kj8host: --log: %s cannot be written\n", log_file.c_str());
      return kWrongInput;
    }
    std::fprintf(stderr, "kj8host: no log file can be made; the engine's log lines follow here\n");
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      std::string(
          "Runs the navigation engine as a host process. --demo shows it on a built-in generated sample: starts the "
          "engine's base parts, writes a sample road map and its points of interest and reads them back, drives the "
          "message protocol over loopback TCP, starts the engine library, and shuts everything down. The other "
          "commands run one job of the engine on a product made by roadmapgen. The engine's log lines go to the "
          "file --log names, else to kj8host.log in the --output folder; the demo and the server keep them in "
          "their folder; otherwise they are dropped, and no log file is left behind; --verbose writes them to the "
          "terminal. ") +
          kExitRule,
      "kj8host");
  app.set_help_flag("-h,--help", "print this text and exit");
  Settings settings;
  const std::vector<Command> table = CommandTable();
  std::vector<std::vector<std::string>> values(table.size());
  std::vector<CLI::Option*> options;
  CLI::Option_group* commands = app.add_option_group("Commands", "one command at a time");
  for (size_t i = 0; i < table.size(); ++i) {
    const Command& command = table[i];
    CLI::Option* option =
        command.max_values == 0
            ? commands->add_flag(command.name, command.help)
            : commands->add_option(command.name, values[i], command.help)
                  ->type_name(command.values)
                  ->expected(command.min_values, command.max_values);
    for (int first : command.points) command_line::CheckPoint(option, first);
    if (command.check) command.check(option);
    options.push_back(option);
  }
  commands->require_option(1);

  app.add_option("--output", settings.output,
                 "keep what the demo or the server makes in DIR (made when missing), the engine's log kj8host.log "
                 "included; without it a scratch folder is used and removed; with another command the engine's log "
                 "kj8host.log goes there")
      ->type_name("DIR")->group(kDemoGroup);
  std::string log_file;
  bool verbose = false;
  app.add_option("--log", log_file, "write the engine's log lines to FILE (made or truncated) and keep it")
      ->type_name("FILE");
  app.add_flag("--verbose", verbose, "write the engine's log lines to the terminal instead of a log file");
  std::vector<std::vector<CLI::Option*>> sets;
  for (const OptionSet* set : kOptionSets) {
    sets.push_back(set->add(&app, &settings));
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i].required == set) options[i]->needs(sets.back().front());
    }
  }

  const int status = command_line::Parse(&app, argc, argv);
  if (status >= 0) return status;
  size_t given = 0;
  while (options[given]->count() == 0) ++given;  // require_option(1): exactly one
  const Command& command = table[given];
  const std::string misplaced = MisplacedOption(table, command, sets);
  if (!misplaced.empty()) return command_line::Refuse(app, misplaced);
  const int logged = OpenLog(command, log_file, verbose, &settings);
  if (logged != kDone) return logged;
  const int checked = command.product == kNoProduct ? kDone : CheckProducts({values[given][0]}, command.product);
  return checked != kDone ? checked : command.run(values[given], settings);
}

// kj8host: the navigation engine as a host process, standing in for the
// phone application. `kj8host --demo [--output DIR]` shows what the engine
// does today on a built-in generated sample, step by step:
//   1. starts the OS layer, the debug trace, the memory manager and the data
//      cache in the engine's start-up order, with a small budget;
//   2. writes a sample road map and its points of interest with the test kit
//      and reads them back through the EPA reader and the product files;
//   3. runs the message transport on an ephemeral loopback port and drives
//      it with a scripted client;
//   4. starts the engine deliverable (libkj8.so, loaded on its own, so its
//      process-wide objects are its own) and reports how far it gets, with
//      the error lines it logged;
//   5. shuts everything down in reverse order.
// What the demo makes (the sample products, the engine's log) goes to DIR,
// which is kept; without --output to a scratch folder removed at exit.
// Error lines the engine writes on purpose during a step (lookups of names a
// product does not hold, the end of a file met by a page read) are listed as
// expected with their count; any other error line fails the step.
// Exits 0 when every step behaved as expected, 1 otherwise, 2 for a wrong
// command line (`kj8host --help` prints the usage).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/products/file.h"
#include "libqeld/qeld.h"
#include "platform/android/log_capture.h"
#include "tools/command_line/command_line.h"
#include "tools/command_line/engine_session.h"
#include "tools/command_line/input_file.h"
#include "tools/command_line/route_words.h"
#include "tools/kj8host/inspect.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/product_check.h"
#include "tools/kj8host/search.h"
#include "tools/kj8host/match.h"
#include "tools/kj8host/simulate.h"
#include "tools/kj8host/message_demo.h"
#include "tools/kj8host/poi.h"
#include "tools/kj8host/reverse.h"
#include "tools/formats/poi_categories.h"
#include "tools/kj8host/route.h"
#include "tools/kj8host/sample_map.h"
#include "tools/kj8host/frame.h"
#include "tools/kj8host/search_demo.h"
#include "tools/kj8host/serve.h"
#include "tools/formats/scratch_dir.h"

namespace {

using libqeld::ErrorType;
using libqeld::ErrorTypeName;
using libqeld::kErrNone;

// The fixed point the demo snaps to its street: Andorra la Vella, by the
// Placa del Poble.
constexpr double kAndorraLaVellaLon = 1.5218;
constexpr double kAndorraLaVellaLat = 42.5075;

// The host's budget: small, the sample is tiny.
constexpr uint32_t kMemoryMegabytes = 8;
constexpr uint32_t kPageSize = 1024;

// The engine's start steps by the line number of their error line.
struct StartStep {
  int line;
  const char* part;
  bool built;  // false: the part is a stand-in that refuses to start
};
constexpr StartStep kStartSteps[] = {
    {124, "OS layer", true},         {126, "debug trace", true},       {129, "memory manager", true},
    {135, "data cache", true},       {137, "rendering engine", true},  {139, "font server", true},
    {141, "API root object", true}, {145, "message port", true},
};

bool Report(bool ok, const char* what) {
  std::printf("  %s: %s\n", what, ok ? "ok" : "FAILED");
  std::fflush(stdout);
  return ok;
}

bool ReportCode(ErrorType error, const char* what) {
  std::printf("  %s: %s\n", what, ErrorTypeName(error));
  std::fflush(stdout);
  return error == kErrNone;
}

// ---- step 1 and 5: the engine parts the host runs itself ----

// What step 1 says of each part as it starts, and step 5 as it goes.
void ReportStarted(const char* part, ErrorType error) {
  using command_line::EngineSession;
  if (std::strcmp(part, EngineSession::kOsLayer) == 0) {
    Report(error == kErrNone, "OS layer (threads, network loop, timers, web manager)");
  } else {
    ReportCode(error, part);
  }
  if (std::strcmp(part, EngineSession::kMemoryManager) == 0) {
    std::printf("    budget %u MB, %u-byte pages\n", kMemoryMegabytes, kPageSize);
  }
}

void ReportReleased(const char* part) {
  const bool os = std::strcmp(part, command_line::EngineSession::kOsLayer) == 0;
  std::printf("  %s released%s\n", part, os ? " (every thread joined)" : "");
  std::fflush(stdout);
}

// ---- step 4: the engine deliverable ----

// Joins the log records written to stderr back into lines: an error line is
// written as three records (the text up to the function, the function name,
// the line feed), and each record appears as "<priority>/<tag>: text" on a
// line of its own. Records that are no part of an error line stay as they
// are.
std::vector<std::string> LogLines(const std::vector<std::string>& records) {
  std::vector<std::string> lines;
  std::string current;
  for (const std::string& record : records) {
    const size_t colon = record.find(": ");
    const std::string text = colon == std::string::npos ? record : record.substr(colon + 2);
    if (current.empty() && text.rfind("Error [", 0) != 0) {
      if (!text.empty()) lines.push_back(text);
    } else if (text.empty()) {
      lines.push_back(current);
      current.clear();
    } else {
      current += text;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

bool IsErrorLine(const std::string& line) { return line.rfind("Error [", 0) == 0; }

// Error lines a step provokes on purpose: those written at `source` in one
// of `functions`, and why they are expected.
struct ExpectedErrors {
  const char* source;
  std::vector<std::string> functions;
  const char* why;

  bool Matches(const std::string& line) const {
    if (line.find(std::string("at \"") + source + "\":") == std::string::npos) return false;
    for (const std::string& function : functions) {
      const std::string tail = " in " + function;
      if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  }
};

// Prints what the engine logged in this process during a step: each distinct
// line once, with its count, error lines of `expected` kinds grouped under
// their reason. Answers whether every error line was expected.
bool PrintLogSummary(const platform::android::LogCapture& capture, const std::vector<ExpectedErrors>& expected = {}) {
  std::vector<std::string> order;
  std::map<std::string, int> counts;
  std::string text = capture.Texts();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && counts[line]++ == 0) order.push_back(line);
    start = end + 1;
  }
  std::vector<std::vector<std::string>> grouped(expected.size());
  std::vector<int> totals(expected.size(), 0);
  std::vector<std::string> others;
  bool unexplained = false;
  for (const std::string& line : order) {
    size_t kind = 0;
    while (kind < expected.size() && !(IsErrorLine(line) && expected[kind].Matches(line))) ++kind;
    if (kind < expected.size()) {
      grouped[kind].push_back(line);
      totals[kind] += counts[line];
    } else {
      others.push_back(line);
      unexplained = unexplained || IsErrorLine(line);
    }
  }
  std::printf("  engine log of this step:%s\n", order.empty() ? " nothing" : "");
  for (size_t kind = 0; kind < expected.size(); ++kind) {
    if (grouped[kind].empty()) continue;
    std::printf("    expected: %d error lines from %s\n", totals[kind], expected[kind].why);
    for (const std::string& line : grouped[kind]) std::printf("    %5dx %s\n", counts[line], line.c_str());
  }
  if (unexplained) std::printf("    UNEXPECTED error lines:\n");
  for (const std::string& line : others) std::printf("    %5dx %s\n", counts[line], line.c_str());
  return !unexplained;
}

// What step 2 provokes on purpose.
const std::vector<ExpectedErrors>& SampleMapExpectedErrors() {
  static const std::vector<ExpectedErrors> expected = {
      {"libqeld/io/file_istream", {"ReadBytes"},
       "page reads that meet the end of a product file (a file's last page is shorter than a page)"},
      {"libqeld/io/patricia_reader", {"Seek", "GetPayload"},
       "lookups of optional sections that a product does not hold (two lines per lookup)"},
  };
  return expected;
}

// The line number of an error line of the entry point's start, -1 if none.
int StartErrorLine(const std::string& line) {
  const char kMarker[] = "at \"libqeld/qeld\":";
  const size_t at = line.find(kMarker);
  if (at == std::string::npos || line.find("in QeldInternalInitialize") == std::string::npos) return -1;
  return std::atoi(line.c_str() + at + sizeof(kMarker) - 1);
}

void CountMessagePages(const char* /*bytes*/, int32_t count) {
  std::printf("    the engine sent a message page of %d bytes\n", count);
}

bool StartEngineDeliverable(const std::string& data_dir) {
  std::printf("  loading %s\n", KJ8HOST_ENGINE_LIBRARY);
  void* library = dlopen(KJ8HOST_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Report(false, dlerror());
  using Initialize = int (*)(QeldMessageCallback, const char*, const char*, uint32_t);
  using Release = void (*)();
  Initialize initialize = reinterpret_cast<Initialize>(dlsym(library, "QeldInternalInitialize"));
  Release release = reinterpret_cast<Release>(dlsym(library, "QeldInternalRelease"));
  if (initialize == nullptr || release == nullptr) {
    dlclose(library);
    return Report(false, "the engine's entry points are exported");
  }

  // With a message function the engine opens no port of its own.
  std::printf("  QeldInternalInitialize(message function, no trace channels, \"%s\", %u MB)\n", data_dir.c_str(),
              kMemoryMegabytes);
  std::fflush(stdout);
  int started = 0;
  std::vector<std::string> records;
  {
    kj8host::EngineLog capture;
    capture.Open(data_dir + "/engine.log");
    started = initialize(CountMessagePages, nullptr, data_dir.c_str(), kMemoryMegabytes);
    capture.Close();
    records = capture.Records();
  }
  std::vector<std::string> lines;
  for (const std::string& line : LogLines(records)) {
    if (IsErrorLine(line)) lines.push_back(line);
  }
  std::printf("  returned %d (%s)\n", started, started == 1 ? "the engine is up" : "the start was refused");
  std::printf("  error-line trail (%zu log records):\n", records.size());
  for (const std::string& line : lines) std::printf("    %s\n", line.c_str());
  if (lines.empty()) std::printf("    (none)\n");

  bool expected = started == 1 && lines.empty();
  if (started == 0) {
    const int failed_line = lines.empty() ? -1 : StartErrorLine(lines.back());
    bool reached = true;
    for (const StartStep& step : kStartSteps) {
      const char* state = !reached ? "not reached" : step.line == failed_line ? "FAILED here" : "started";
      std::printf("    step %-17s (line %d): %s%s\n", step.part, step.line, state,
                  step.built ? "" : std::string(12 - std::strlen(state), ' ').append("[not built yet]").c_str());
      if (step.line == failed_line) {
        reached = false;
        // A refusal is honest only at a part that is not built yet.
        expected = !step.built;
      }
    }
    if (expected) {
      std::printf("  the engine stops honestly at the first part that is not built yet (a stand-in refuses)\n");
    }
  }

  {
    kj8host::EngineLog capture;
    capture.Open(data_dir + "/engine_release.log");
    release();
    capture.Close();
    for (const std::string& line : LogLines(capture.Records())) {
      std::printf("    engine log: %s\n", line.c_str());
      expected = expected && !IsErrorLine(line);
    }
  }
  std::printf("  QeldInternalRelease: the engine's parts released in reverse order\n");
  // The library stays loaded until exit: its process-wide holders keep what
  // the engine made once per process (the trace registry).
  return Report(expected, "engine start behaved as expected for this build");
}

// The folder the demo writes to: `output` (made when missing, kept), or a
// scratch folder removed at exit when `output` is empty. Empty after a
// message when the folder cannot be made.
class OutputFolder {
 public:
  explicit OutputFolder(const std::string& output) {
    if (output.empty()) {
      scratch_.reset(new formats::ScratchDir("kj8host_"));
      path_ = scratch_->path();
      return;
    }
    std::error_code error;
    std::filesystem::create_directories(output, error);
    if (error || !std::filesystem::is_directory(output)) {
      std::printf("  FAILED: cannot make the output folder %s\n", output.c_str());
      return;
    }
    path_ = std::filesystem::absolute(output).lexically_normal().string();
  }
  const std::string& path() const { return path_; }
  bool kept() const { return !scratch_; }

 private:
  std::unique_ptr<formats::ScratchDir> scratch_;
  std::string path_;
};

// What the demo's files are, for its closing list.
const char* DescribeDemoFile(const std::string& name) {
  static const std::map<std::string, const char*> kFiles = {
      {"sample.map", "the road map and its roads"},
      {"sample_pois.poi", "its points of interest"},
      {"engine.log", "what the engine deliverable logged while it started"},
      {"engine_release.log", "and while it shut down"},
      {"kj8host.log", "the engine's log lines of every step"},
      {"roadmap.png", "the road map's network as the engine decodes it"},
      {"map_view.png", "the map view's frame of the road map"},
      {"map_route.png", "the same view with a route"},
      {"map_frame_locator.product", "the position marker's models for the route frame"},
      {"map_frame_textures.product", "the road-name triangle under the map view's names"},
      {"map_frame_world.product", "the land under the map view's roads"},
      {"qeld_messages.log", "the message protocol's requests and replies"},
      {"andorra.map", "the road map roadmapgen made of the extract (scripts/demo)"},
      {"poi/", "the POI product and its road map, with kj8host.log (scripts/demo)"},
      {"apt/", "the address-point product and its road map, with kj8host.log (scripts/demo)"},
      {"reverse/", "kj8host.log of the reverse geocoding (scripts/demo)"},
      {"serve/", "what the engine's message port kept while served (scripts/demo)"},
  };
  const auto found = kFiles.find(name);
  return found != kFiles.end() ? found->second : "";
}

int RunDemo(const OutputFolder& folder, const std::string& road_map, const kj8host::EngineLog& log) {
  std::printf("kj8host: the navigation engine as a host process, on a built-in generated sample\n\n");
  bool ok = true;

  std::printf("Step 1: start the engine's base parts in start-up order\n");
  command_line::EngineSession engine({kMemoryMegabytes, kPageSize}, ReportStarted);
  const bool started = engine.error() == kErrNone;
  ok = started;

  const std::string& data_dir = folder.path();
  ok = ok && !data_dir.empty();
  if (started && !data_dir.empty()) {
    std::printf("\nStep 2: generate the sample map in %s and read it back\n", data_dir.c_str());
    {
      platform::android::LogCapture log;
      kj8host::SampleMap sample;
      const bool products = kj8host::WriteSampleMap(data_dir, &sample) && kj8host::ShowSampleMap(sample);
      const bool explained = PrintLogSummary(log, SampleMapExpectedErrors());
      ok = Report(products && explained, "sample products") && ok;
    }

    if (!road_map.empty()) {
      // The road map made by roadmapgen (scripts/demo: the Andorra extract),
      // opened, registered, snapped to and drawn.
      std::printf("\nStep 2b: the road map %s\n", road_map.c_str());
      kj8host::RoadMapDemo demo;
      demo.lon = kAndorraLaVellaLon;
      demo.lat = kAndorraLaVellaLat;
      demo.png_path = data_dir + "/roadmap.png";
      demo.attribution = "Map data (c) OpenStreetMap contributors, ODbL 1.0: https://www.openstreetmap.org/copyright";
      ok = Report(kj8host::ShowRoadMap(road_map, &demo), "road map") && ok;
      // The same map in the engine's map view: roads and street names.
      std::printf("\nStep 2c: the map view's frame of %s\n", road_map.c_str());
      // Then a route from there to Escaldes-Engordany (on another map: an
      // eighth of the map's box to the north-east) with the position marker
      // at its start.
      const double to_lon = demo.moved ? demo.lon + demo.span_lon / 8.0 : 1.5340;
      const double to_lat = demo.moved ? demo.lat + demo.span_lat / 8.0 : 42.5095;
      const kj8host::MapFrame frame{road_map, data_dir, data_dir + "/map_view.png", demo.lon, demo.lat,
                                    demo.attribution, data_dir + "/map_route.png", to_lon, to_lat};
      ok = Report(kj8host::DrawMapFrame(frame), "map view frame") && ok;
      // The search object on the same map: streets by prefix around the
      // place, the place's address, a street geocoded, the countries (on
      // another map: the snapped street, without a country to geocode in).
      std::printf("\nStep 2d: the search object on %s\n", road_map.c_str());
      const std::string street = demo.moved ? demo.street : "Avinguda Meritxell";
      const kj8host::SearchDemo search{road_map, data_dir, demo.lon, demo.lat,
                                       demo.moved ? street.substr(0, 3) : "Avinguda M", street,
                                       demo.moved ? "" : "AND"};
      ok = Report(kj8host::RunSearchDemo(search), "search object") && ok;
    }

    std::printf("\nStep 3: message protocol over TCP on loopback\n");
    platform::android::LogCapture log;
    const bool exchange = kj8host::RunMessageDemo({"sample", "sample_pois"});
    const bool explained = PrintLogSummary(log);
    ok = Report(exchange && explained, "request/reply exchange") && ok;
  }

  if (!data_dir.empty()) {
    std::printf("\nStep 4: start the engine deliverable\n");
    ok = StartEngineDeliverable(data_dir) && ok;
  }

  std::printf("\nStep 5: shut down\n");
  {
    platform::android::LogCapture log;
    engine.Stop(ReportReleased);
    ok = PrintLogSummary(log) && ok;
  }

  if (!data_dir.empty()) {
    std::printf("\nThe demo's files are in %s%s:\n", data_dir.c_str(),
                folder.kept() ? "" : " (a scratch folder, removed now; --output DIR keeps them)");
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir, error)) {
      names.push_back(entry.path().filename().string() + (entry.is_directory(error) ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) std::printf("  %-26s %s\n", name.c_str(), DescribeDemoFile(name));
  }
  if (log.open()) {
    std::printf("The engine's log lines (%zu) are in %s%s\n", log.Lines(), log.path().c_str(),
                folder.kept() ? "" : " (removed with the scratch folder)");
  }
  std::printf("\nkj8host demo %s\n", ok ? "finished: every step behaved as expected" : "FAILED");
  return ok ? 0 : 1;
}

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
  std::unique_ptr<OutputFolder> folder;  // the demo's and the server's
  kj8host::EngineLog log;
};

// One command of the table: its option and values (type name empty for a
// flag), the LAT LON pairs among its values (index of each latitude), the
// kind of product its first value names (kNoProduct: none) and the job.
constexpr int32_t kNoProduct = -2;
struct Command {
  const char* name;
  const char* values;
  int min_values;
  int max_values;
  const char* help;
  std::vector<int> points;
  int32_t product;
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
       [](const Values&, Settings& s) {
         const int checked = s.road_map.empty() ? kDone : CheckProducts({s.road_map}, kProductTypeMap);
         return checked != kDone ? checked : RunDemo(*s.folder, s.road_map, s.log);
       }},
      {"--serve", "", 0, 0,
       "serve the engine's message port on 127.0.0.1:42000 with a frame every 16 ms on a surfaceless GL context, "
       "until stdin closes",
       {}, kNoProduct, [](const Values&, Settings& s) { return kj8host::Serve(s.folder->path(), s.serve_port); }},
      {"--inspect", "PRODUCT", 1, 1, "open a road-map product and print what the engine reads", {}, kProductTypeMap,
       [](const Values& v, Settings&) { return kj8host::InspectProduct(v[0]); }},
      {"--search", "PRODUCT TEXT", 2, 2,
       "full search of the product's countries, states, areas, settlements, streets and postal codes, as the "
       "application searches (a street named with its town is found in that town first); one line per hit, best "
       "first, at most 50",
       {}, kProductTypeMap, [](const Values& v, Settings&) { return kj8host::SearchProduct(v[0], v[1]); }},
      {"--match", "PRODUCT TRACE", 2, 2,
       "replay a drive (probe text or a .zgl probe file) through the snap engine on PRODUCT, a line per fix, then "
       "the time spent in each snap state",
       {}, kProductTypeMap,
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
       {1, 3}, kProductTypeMap,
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
       {1}, kProductTypePoi,
       [](const Values& v, Settings&) {
         return kj8host::ShowNearestPois(v[0], Number(v[1]), Number(v[2]), v.size() == 4 ? CategoryId(v[3]) : 0);
       }},
      {"--reverse", "PRODUCT LAT LON", 3, 3,
       "snap the position to the road map's nearest road and print its street, house number, postal code and areas "
       "(with the address-point product beside the map, when there is one)",
       {1}, kProductTypeMap,
       [](const Values& v, Settings&) { return kj8host::ReverseGeocode(v[0], Number(v[1]), Number(v[2])); }},
      {"--house-number", "PRODUCT STREET NUMBER", 3, 3,
       "find the streets named STREET and print where NUMBER is on them: on the road map's house-number ranges or "
       "an address point of the address-point product beside the map",
       {}, kProductTypeMap, [](const Values& v, Settings&) { return kj8host::FindHouseNumber(v[0], v[1], v[2]); }},
      {"--route", "PRODUCT[,PRODUCT...] LAT LON LAT LON", 5, 5,
       "the route between two points over the road maps (bordering maps as a list): each end snaps to the nearest "
       "edge of any level (the map's scaled distance, first of equals) within 50 m, else 1000 m, and an end that "
       "lies farther than 1000 m on the ground from its road is said on stderr; within 10.0 m of an end node the "
       "point is that node; an end edge costs its covered share. The route calculation manager runs it; each "
       "progress notification is printed as delivered. Without a route, one sentence on stderr says why (exit 1)",
       {1, 3}, kNoProduct, [](const Values& v, Settings& s) { return RunRoute(v, false, s); }},
      {"--reroute", "PRODUCT[,PRODUCT...] LAT LON LAT LON", 5, 5,
       "the route as --route, then a re-route from the vehicle at --from (snapped to its road): patch or full "
       "calculation and why, both patch costs and the side taken, the rejoin segment, the new length and time, the "
       "restriction repairs",
       {1, 3}, kNoProduct, [](const Values& v, Settings& s) { return RunRoute(v, true, s); }},
  };
}

// An option that belongs to some commands only, and those commands.
struct ScopedOption {
  CLI::Option* option;
  std::vector<std::string> commands;
};

// "--X requires --a" (or "--a or --b") for a scoped option given without
// one of its commands; empty when every one goes with the command given.
std::string MisplacedOption(const std::vector<ScopedOption>& scoped, const std::string& command) {
  for (const ScopedOption& entry : scoped) {
    if (entry.option->count() == 0) continue;
    if (std::find(entry.commands.begin(), entry.commands.end(), command) != entry.commands.end()) continue;
    std::string names;
    for (const std::string& name : entry.commands) names += (names.empty() ? "" : " or ") + name;
    return entry.option->get_name() + " requires " + names;
  }
  return std::string();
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
  std::vector<Command> table = CommandTable();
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
    options.push_back(option);
  }
  commands->require_option(1);
  app.get_option("--poi")->check(PoiCategory().application_index(3));

  const std::string demo_group = "Options of --demo and --serve";
  app.add_option("--output", settings.output,
                 "keep what the demo or the server makes in DIR (made when missing), the engine's log kj8host.log "
                 "included; without it a scratch folder is used and removed; with another command the engine's log "
                 "kj8host.log goes there")
      ->type_name("DIR")->group(demo_group);
  std::vector<ScopedOption> scoped;
  scoped.push_back({app.add_option("--map", settings.road_map,
                                   "also open the road-map PRODUCT (made by roadmapgen), print its maps, leaves, nodes, "
                                   "edges and names, snap a point (in Andorra la Vella when the map holds it, else the "
                                   "map's centre) to its street and draw it to roadmap.png, map_view.png and "
                                   "map_route.png")
                        ->type_name("PRODUCT")->group(demo_group),
                    {"--demo"}});
  scoped.push_back({app.add_option("--port", settings.serve_port,
                                   "serve on 127.0.0.1:PORT instead of the engine's port 42000, relaying one "
                                   "connection to the engine (0: a free port the system picks; the \"serving on\" "
                                   "line names it)")
                        ->type_name("PORT")->group(demo_group),
                    {"--serve"}});
  std::string log_file;
  bool verbose = false;
  app.add_option("--log", log_file, "write the engine's log lines to FILE (made or truncated) and keep it")
      ->type_name("FILE");
  app.add_flag("--verbose", verbose, "write the engine's log lines to the terminal instead of a log file");

  const std::string route_group = "Options of --route and --reroute";
  const std::vector<std::string> routes = {"--route", "--reroute"};
  kj8host::RouteRequest& request = settings.request;
  scoped.push_back({app.add_option("--profile", settings.profile, "the route's profile")
                        ->type_name(command_line::kProfileNames)->check(command_line::Profile())->group(route_group),
                    routes});
  scoped.push_back({app.add_option("--avoid", settings.avoid, "road kinds to avoid, a comma-separated list")
                        ->type_name(command_line::kAvoidNames)->check(command_line::Avoid())->group(route_group),
                    routes});
  scoped.push_back({app.add_flag("--instructions", request.instructions,
                                 "the route name, then per instruction the distance from the start (m), name, "
                                 "destination street, exit number and lane text, tab-separated")
                        ->group(route_group),
                    routes});
  scoped.push_back({app.add_option("--kml", request.kml, "the route as KML (exit 1 when FILE cannot be written)")
                        ->type_name("FILE")->group(route_group),
                    routes});
  CLI::Option* from = app.add_option("--from", settings.from, "the vehicle's position for --reroute")
                          ->type_name("LAT LON")->expected(2)->group(route_group);
  command_line::CheckPoint(from, 0);
  scoped.push_back({from, {"--reroute"}});
  app.get_option("--reroute")->needs(from);
  scoped.push_back({app.add_option("--heading", request.heading,
                                   "the vehicle's heading in degrees from north, for --reroute")
                        ->type_name("DEG")->check(CLI::Range(-360.0, 360.0))->group(route_group)->needs(from),
                    {"--reroute"}});

  const std::string simulate_group = "Options of --simulate";
  kj8host::SimulateOptions& drive = settings.drive;
  for (CLI::Option* option : {
           app.add_option("--speed", drive.speed,
                          "the simulated vehicle's speed as a multiple of the road's (1: real time)")
               ->type_name("MULT")->check(CLI::PositiveNumber)->capture_default_str(),
           app.add_option("--interval", drive.interval, "milliseconds between two fixes")
               ->type_name("MS")->check(command_line::Count())->capture_default_str(),
           app.add_option("--detour", drive.detour,
                          "leave the route after N fixes and re-route through the manager once off it (0: never)")
               ->type_name("N"),
           app.add_option("--record", drive.record,
                          "record the fixes with the GPS probe logger (working folder DIR/work, upload folder "
                          "DIR/upload); the file replays with --match")
               ->type_name("DIR"),
       }) {
    scoped.push_back({option->group(simulate_group), {"--simulate"}});
  }

  int status = command_line::Parse(&app, argc, argv);
  if (status >= 0) return status;
  size_t given = 0;
  while (options[given]->count() == 0) ++given;  // require_option(1): exactly one
  const Command& command = table[given];
  const std::string misplaced = MisplacedOption(scoped, command.name);
  if (!misplaced.empty()) return command_line::Refuse(app, misplaced);

  // The engine's log: --log FILE, else kj8host.log in the output folder
  // (the demo's and the server's scratch folder without --output), else
  // nowhere.
  const bool own_folder = std::string(command.name) == "--demo" || std::string(command.name) == "--serve";
  if (own_folder) {
    settings.folder.reset(new OutputFolder(settings.output));
    if (settings.folder->path().empty()) return kNoAnswer;
  } else if (!settings.output.empty()) {
    std::error_code error;
    std::filesystem::create_directories(settings.output, error);
    if (error || !std::filesystem::is_directory(settings.output)) {
      std::fprintf(stderr, "kj8host: %s: cannot make the output folder\n", settings.output.c_str());
      return kWrongInput;
    }
  }
  const std::string log_dir = settings.folder ? settings.folder->path() : settings.output;
  const std::string log_path = !log_file.empty() ? log_file : !log_dir.empty() ? log_dir + "/kj8host.log" : "/dev/null";
  if (!verbose && !settings.log.Open(log_path)) {
    if (!log_file.empty()) {
      std::fprintf(stderr, "kj8host: --log: %s cannot be written\n", log_file.c_str());
      return kWrongInput;
    }
    std::fprintf(stderr, "kj8host: no log file can be made; the engine's log lines follow here\n");
  }
  const int checked = command.product == kNoProduct ? kDone : CheckProducts({values[given][0]}, command.product);
  return checked != kDone ? checked : command.run(values[given], settings);
}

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
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/products/file.h"
#include "libqeld/qeld.h"
#include "osal/osal_init.h"
#include "platform/android/log_capture.h"
#include "tools/command_line/command_line.h"
#include "tools/command_line/input_file.h"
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
#include "tools/formats/legacy_namespace.h"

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

bool StartHostEngineParts() {
  bool ok = Report(OsalInitialize() == 1, "OS layer (threads, network loop, timers, web manager)");
  libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
  ok = ok && ReportCode(trace != nullptr ? trace->Construct() : libqeld::kErrNoMemory, "debug trace");
  if (ok) {
    ok = ReportCode(libqeld::memory::MemoryManager::GetInstance()->Construct(kMemoryMegabytes, kPageSize),
                    "memory manager");
    std::printf("    budget %u MB, %u-byte pages\n", kMemoryMegabytes, kPageSize);
  }
  if (ok) {
    // The constructor makes the new cache the process instance.
    libqeld::io::DataCache* cache = new libqeld::io::DataCache();
    ok = ReportCode(cache->Construct(), "data cache");
  }
  return ok;
}

void StopHostEngineParts() {
  delete libqeld::io::DataCache::GetInstance();
  std::printf("  data cache released\n");
  libqeld::memory::MemoryManager::DestroyInstance();
  std::printf("  memory manager released\n");
  OsalRelease();
  std::printf("  OS layer released (every thread joined)\n");
  std::fflush(stdout);
}

// ---- step 4: the engine deliverable ----

// Sends what stderr receives to a file while alive (the engine's log records
// go there).
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved_ >= 0 && fd >= 0) dup2(fd, STDERR_FILENO);
    if (fd >= 0) close(fd);
  }
  ~StderrCapture() { Restore(); }

  // Stops capturing and answers the captured records, one per line.
  std::vector<std::string> Finish() {
    Restore();
    std::vector<std::string> records;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) records.push_back(line);
    return records;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  std::string path_;
  int saved_ = -1;
};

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
    StderrCapture capture(data_dir + "/engine.log");
    started = initialize(CountMessagePages, nullptr, data_dir.c_str(), kMemoryMegabytes);
    records = capture.Finish();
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
    StderrCapture capture(data_dir + "/engine_release.log");
    release();
    for (const std::string& line : LogLines(capture.Finish())) {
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
      scratch_.reset(new testkit::ScratchDir("kj8host_"));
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
  std::unique_ptr<testkit::ScratchDir> scratch_;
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
  const bool started = StartHostEngineParts();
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
    StopHostEngineParts();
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
        if (testkit::FindPoiCategoryByName(text) != nullptr) return std::string();
        if (command_line::ParseCount(text, &id) && id <= INT32_MAX) return std::string();
        std::string names;
        for (const testkit::PoiCategory& category : testkit::PoiCategories()) {
          names += names.empty() ? "" : ", ";
          names += category.name;
        }
        return "unknown category '" + text + "'; an id or one of: " + names;
      },
      "CATEGORY", "category");
}

// --avoid: a comma-separated list of toll, motorway, ferry.
bool ParseAvoid(const std::string& list, uint8_t* flags) {
  *flags = 0;
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    const std::string word = list.substr(at, comma - at);
    if (word == "toll") {
      *flags |= 1;
    } else if (word == "motorway") {
      *flags |= 2;
    } else if (word == "ferry") {
      *flags |= 4;
    } else if (!word.empty() || list.empty()) {
      return false;
    }
    at = comma + 1;
  }
  return true;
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

// The latitude and longitude validators on the values `first` and
// `first + 1` of a command's values.
void Point(CLI::Option* option, int first) {
  option->check(command_line::Latitude().application_index(first));
  option->check(command_line::Longitude().application_index(first + 1));
}

double Number(const std::string& text) {
  double value = 0.0;
  command_line::ParseNumber(text, &value);
  return value;
}

// The products a command reads, checked before it runs (with the engine's
// base parts running: the check reads their headers through the engine).
struct ProductArgument {
  std::string path;
  int32_t type;
};

// Set when a command's input was refused before the command ran.
bool g_refused = false;

int CheckProducts(const std::vector<ProductArgument>& products) {
  std::string failure;
  const int status = kj8host::RunWithEngine([&products, &failure] {
    for (const ProductArgument& product : products) {
      const std::string wrong = kj8host::CheckProduct(product.path, product.type);
      if (!wrong.empty()) {
        failure = product.path + ": " + wrong;
        return 1;
      }
    }
    return 0;
  });
  if (!failure.empty()) {
    std::fprintf(kj8host::Messages(), "kj8host: %s\n", failure.c_str());
    g_refused = true;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Runs the navigation engine as a host process. --demo shows it on a built-in generated sample: starts the "
      "engine's base parts, writes a sample road map and its points of interest and reads them back, drives the "
      "message protocol over loopback TCP, starts the engine library, and shuts everything down. The other "
      "commands run one job of the engine on a product made by roadmapgen. Engine log lines go to a log file "
      "(kj8host.log in the --output folder, else a scratch file kept only when a command fails); --verbose "
      "writes them to the terminal. Exit 0 on success, 1 on a failure, 2 for a wrong command line or input file.",
      "kj8host");
  app.set_help_flag("-h,--help", "print this text and exit");
  bool demo = false;
  bool serve = false;
  uint16_t serve_port = kj8host::kEnginePort;
  bool verbose = false;
  std::string output;
  std::string road_map;
  std::vector<std::string> inspect, search, match, simulate, poi, reverse, house_number, route, reroute, from;
  kj8host::SimulateOptions drive;
  kj8host::RouteRequest request;
  std::string avoid;

  CLI::Option* commands[] = {
      app.add_flag("--demo", demo, "run the demo; exit 0 when every step behaved as expected"),
      app.add_flag("--serve", serve,
                   "serve the engine's message port on 127.0.0.1:42000 with a frame every 16 ms on a surfaceless "
                   "GL context, until stdin closes"),
      app.add_option("--inspect", inspect, "open a road-map product and print what the engine reads")
          ->type_name("PRODUCT")->expected(1),
      app.add_option("--search", search,
                     "full search of the product's countries, states, areas, settlements, streets and postal "
                     "codes, as the application searches (a street named with its town is found in that town "
                     "first); one line per hit, best first")
          ->type_name("PRODUCT TEXT")->expected(2),
      app.add_option("--match", match,
                     "replay a drive (probe text or a .zgl probe file) through the snap engine on PRODUCT, a line "
                     "per fix, then the time spent in each snap state")
          ->type_name("PRODUCT TRACE")->expected(2),
      app.add_option("--simulate", simulate,
                     "drive the follow-route simulator through the snap engine on the road-map PRODUCT along the "
                     "route the route calculation manager calculates between two points: a line per fix (time, "
                     "street, snap state, on the route, the next instruction and its distance), then the share of "
                     "fixes on the route; the drive ends at the destination")
          ->type_name("PRODUCT LAT LON LAT LON")->expected(5),
      app.add_option("--poi", poi,
                     "register a POI product and the road map beside it that it depends on, and print the ten POIs "
                     "nearest to the position within 2 km (of the category, when given: its id or its name in the "
                     "generator's category table, such as restaurant)")
          ->type_name("PRODUCT LAT LON [CATEGORY]")->expected(3, 4),
      app.add_option("--reverse", reverse,
                     "snap the position to the road map's nearest road and print its street, house number, postal "
                     "code and areas (with the address-point product beside the map, when there is one)")
          ->type_name("PRODUCT LAT LON")->expected(3),
      app.add_option("--house-number", house_number,
                     "find the streets named STREET and print where NUMBER is on them: on the road map's "
                     "house-number ranges or an address point of the address-point product beside the map")
          ->type_name("PRODUCT STREET NUMBER")->expected(3),
      app.add_option("--route", route,
                     "the route between two points over the road maps (bordering maps as a list): each end snaps "
                     "to the nearest edge of any level (scaled distance, first of equals) within 50 m, else 1000 m; "
                     "within 10.0 m of an end node the point is that node; an end edge costs its covered share. The "
                     "route calculation manager runs it; each progress notification is printed as delivered. Exit "
                     "0 with a route, 1 without")
          ->type_name("PRODUCT[,PRODUCT...] LAT LON LAT LON")->expected(5),
      app.add_option("--reroute", reroute,
                     "the route as --route, then a re-route from the vehicle at --from (snapped to its road): patch "
                     "or full calculation and why, both patch costs and the side taken, the rejoin segment, the "
                     "new length and time, the restriction repairs")
          ->type_name("PRODUCT[,PRODUCT...] LAT LON LAT LON")->expected(5),
  };
  for (CLI::Option* command : commands) command->group("Commands");
  Point(commands[5], 1);
  Point(commands[5], 3);
  Point(commands[6], 1);
  commands[6]->check(PoiCategory().application_index(3));
  Point(commands[7], 1);
  for (CLI::Option* command : {commands[9], commands[10]}) {
    Point(command, 1);
    Point(command, 3);
  }

  const std::string demo_group = "Options of --demo and --serve";
  app.add_option("--output", output,
                 "keep what the demo or the server makes in DIR (made when missing), the engine's log kj8host.log "
                 "included; without it a scratch folder is used and removed")
      ->type_name("DIR")->group(demo_group);
  app.add_option("--map", road_map,
                 "also open the road-map PRODUCT (made by roadmapgen), print its maps, leaves, nodes, edges and "
                 "names, snap a point (in Andorra la Vella when the map holds it, else the map's centre) to its "
                 "street and draw it to roadmap.png, map_view.png and map_route.png")
      ->type_name("PRODUCT")->group(demo_group)->needs(commands[0]);
  app.add_option("--port", serve_port,
                 "serve on 127.0.0.1:PORT instead of the engine's port 42000, relaying one connection to the engine "
                 "(0: a free port the system picks; the \"serving on\" line names it)")
      ->type_name("PORT")->group(demo_group)->needs(commands[1]);
  app.add_flag("--verbose", verbose, "write the engine's log lines to the terminal instead of a log file");

  const std::string route_group = "Options of --route and --reroute";
  CLI::Option* profile = app.add_option("--profile", request.profile, "the route's profile")
                             ->check(CLI::IsMember({"fastest", "shortest", "pedestrian"}))
                             ->group(route_group);
  CLI::Option* avoid_option =
      app.add_option("--avoid", avoid, "road kinds to avoid, a comma-separated list")
          ->type_name("toll,motorway,ferry")
          ->check(CLI::Validator(
              [](std::string& text) {
                uint8_t flags = 0;
                return ParseAvoid(text, &flags) ? std::string() : "unknown road kind to avoid in '" + text + "'";
              },
              "toll,motorway,ferry", "road kinds"))
          ->group(route_group);
  CLI::Option* instructions =
      app.add_flag("--instructions", request.instructions,
                   "the route name, then per instruction the distance from the start (m), name, destination "
                   "street, exit number and lane text, tab-separated")
          ->group(route_group);
  CLI::Option* kml = app.add_option("--kml", request.kml, "the route as KML (exit 1 when FILE cannot be written)")
                         ->type_name("FILE")->group(route_group);
  CLI::Option* from_option = app.add_option("--from", from, "the vehicle's position for --reroute")
                                 ->type_name("LAT LON")->expected(2)->group(route_group)->needs(commands[10]);
  Point(from_option, 0);
  commands[10]->needs(from_option);
  app.add_option("--heading", request.heading, "the vehicle's heading in degrees from north, for --reroute")
      ->type_name("DEG")->check(CLI::Range(-360.0, 360.0))->group(route_group)->needs(from_option);

  const std::string simulate_group = "Options of --simulate";
  CLI::Option* simulate_options[] = {
      app.add_option("--speed", drive.speed,
                     "the simulated vehicle's speed as a multiple of the road's (1: real time)")
          ->type_name("MULT")->check(CLI::PositiveNumber)->capture_default_str(),
      app.add_option("--interval", drive.interval, "milliseconds between two fixes")
          ->type_name("MS")->check(command_line::Count())->capture_default_str(),
      app.add_option("--detour", drive.detour,
                     "leave the route after N fixes and re-route through the manager once off it (0: never)")
          ->type_name("N"),
      app.add_option("--log", drive.log,
                     "record the fixes with the GPS probe logger (working folder DIR/work, upload folder "
                     "DIR/upload); the file replays with --match")
          ->type_name("DIR"),
  };
  for (CLI::Option* option : simulate_options) option->group(simulate_group)->needs(commands[5]);

  int status = command_line::Parse(&app, argc, argv);
  if (status >= 0) return status;
  size_t given = 0;
  for (CLI::Option* command : commands) given += command->count() > 0 ? 1 : 0;
  if (given != 1) {
    return command_line::Refuse(app, given == 0 ? "no command given" : "give one command at a time");
  }
  // Options of route commands with another command.
  if (commands[9]->count() == 0 && commands[10]->count() == 0) {
    for (CLI::Option* option : {profile, avoid_option, instructions, kml}) {
      if (option->count() > 0) return command_line::Refuse(app, option->get_name() + " requires --route or --reroute");
    }
  }

  // The engine's log: kj8host.log in the output folder (the demo's and the
  // server's scratch folder without --output), else a scratch file.
  std::unique_ptr<OutputFolder> folder;
  if (demo || serve) {
    folder.reset(new OutputFolder(output));
    if (folder->path().empty()) return 1;
  } else if (!output.empty()) {
    std::error_code error;
    std::filesystem::create_directories(output, error);
    if (error || !std::filesystem::is_directory(output)) {
      std::fprintf(stderr, "kj8host: %s: cannot make the output folder\n", output.c_str());
      return 2;
    }
  }
  kj8host::EngineLog log;
  const std::string log_dir = folder ? folder->path() : output;
  if (!verbose) {
    if (!(log_dir.empty() ? log.OpenScratch() : log.Open(log_dir + "/kj8host.log"))) {
      std::fprintf(stderr, "kj8host: no log file can be made; the engine's log lines follow here\n");
    }
  }
  const bool scratch_log = log.open() && log_dir.empty();

  using libqeld::products::kProductTypeMap;
  if (demo) {
    if (!road_map.empty() && CheckProducts({{road_map, kProductTypeMap}}) != 0) return 2;
    status = RunDemo(*folder, road_map, log);
  } else if (serve) {
    status = kj8host::Serve(folder->path(), serve_port);
  } else if (!inspect.empty()) {
    status = CheckProducts({{inspect[0], kProductTypeMap}}) != 0 ? 1 : kj8host::InspectProduct(inspect[0]);
  } else if (!search.empty()) {
    status = CheckProducts({{search[0], kProductTypeMap}}) != 0 ? 1 : kj8host::SearchProduct(search[0], search[1]);
  } else if (!match.empty()) {
    const std::string wrong = command_line::CheckInputFile(match[1], command_line::kMaxTraceBytes);
    if (!wrong.empty()) {
      std::fprintf(kj8host::Messages(), "kj8host: %s: %s\n", match[1].c_str(), wrong.c_str());
      g_refused = true;
      status = 1;
    } else {
      status = CheckProducts({{match[0], kProductTypeMap}}) != 0 ? 1 : kj8host::MatchTrace(match[0], match[1]);
    }
  } else if (!simulate.empty()) {
    drive.product = simulate[0];
    for (int i = 0; i < 2; ++i) {
      drive.lat[i] = Number(simulate[1 + 2 * i]);
      drive.lon[i] = Number(simulate[2 + 2 * i]);
    }
    status = CheckProducts({{drive.product, kProductTypeMap}}) != 0 ? 1 : kj8host::Simulate(drive);
  } else if (!poi.empty()) {
    int category = 0;
    if (poi.size() == 4) {
      const testkit::PoiCategory* named = testkit::FindPoiCategoryByName(poi[3]);
      uint32_t id = 0;
      if (named == nullptr) command_line::ParseCount(poi[3], &id);
      category = static_cast<int>(named != nullptr ? named->id : id);
    }
    status = CheckProducts({{poi[0], libqeld::products::kProductTypePoi}}) != 0
                 ? 1
                 : kj8host::ShowNearestPois(poi[0], Number(poi[1]), Number(poi[2]), category);
  } else if (!reverse.empty()) {
    status = CheckProducts({{reverse[0], kProductTypeMap}}) != 0
                 ? 1
                 : kj8host::ReverseGeocode(reverse[0], Number(reverse[1]), Number(reverse[2]));
  } else if (!house_number.empty()) {
    status = CheckProducts({{house_number[0], kProductTypeMap}}) != 0
                 ? 1
                 : kj8host::FindHouseNumber(house_number[0], house_number[1], house_number[2]);
  } else {
    const std::vector<std::string>& values = route.empty() ? reroute : route;
    request.reroute = !reroute.empty();
    if (!SplitProducts(values[0], &request.products)) {
      log.Close(scratch_log);
      return command_line::Refuse(app, "--route: an empty product name in '" + values[0] + "'");
    }
    for (int i = 0; i < 2; ++i) {
      request.lat[i] = Number(values[1 + 2 * i]);
      request.lon[i] = Number(values[2 + 2 * i]);
    }
    if (request.reroute) {
      request.from_lat = Number(from[0]);
      request.from_lon = Number(from[1]);
    }
    ParseAvoid(avoid, &request.avoid);
    std::vector<ProductArgument> products;
    for (const std::string& product : request.products) products.push_back({product, kProductTypeMap});
    // A product that is not a road map is a wrong input here (exit 2).
    status = CheckProducts(products) != 0 ? 2 : kj8host::RouteCommand(request);
  }
  if (scratch_log) {
    // A failed command keeps its log, and says where it is.
    const size_t lines = log.Lines();
    if (status == 1 && lines > 0 && !g_refused) {
      std::fprintf(kj8host::Messages(), "kj8host: the engine's log is in %s (%zu lines)\n", log.path().c_str(), lines);
    } else {
      log.Remove();
    }
  }
  return status;
}

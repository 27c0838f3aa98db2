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
#include "libqeld/qeld.h"
#include "osal/osal_init.h"
#include "platform/android/log_capture.h"
#include "tools/kj8host/inspect.h"
#include "tools/kj8host/search.h"
#include "tools/kj8host/match.h"
#include "tools/kj8host/simulate.h"
#include "tools/kj8host/message_demo.h"
#include "tools/kj8host/poi.h"
#include "tools/kj8host/reverse.h"
#include "tools/testkit/poi_categories.h"
#include "tools/kj8host/route.h"
#include "tools/kj8host/sample_map.h"
#include "tools/kj8host/frame.h"
#include "tools/kj8host/search_demo.h"
#include "tools/kj8host/serve.h"
#include "tools/testkit/scratch_dir.h"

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

int RunDemo(const std::string& output, const std::string& road_map) {
  std::printf("kj8host: the navigation engine as a host process, on a built-in generated sample\n\n");
  bool ok = true;

  std::printf("Step 1: start the engine's base parts in start-up order\n");
  const bool started = StartHostEngineParts();
  ok = started;

  OutputFolder folder(output);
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
      kj8host::RoadMapDemo demo{kAndorraLaVellaLon, kAndorraLaVellaLat, data_dir + "/roadmap.png",
                                "Map data (c) OpenStreetMap contributors, ODbL 1.0: "
                                "https://www.openstreetmap.org/copyright"};
      ok = Report(kj8host::ShowRoadMap(road_map, &demo), "road map") && ok;
      // The same map in the engine's map view: roads and street names.
      std::printf("\nStep 2c: the map view's frame of %s\n", road_map.c_str());
      // Then a route from there to Escaldes-Engordany with the position
      // marker at its start.
      const kj8host::MapFrame frame{road_map,           data_dir,  data_dir + "/map_view.png",
                                    kAndorraLaVellaLon, kAndorraLaVellaLat, demo.attribution,
                                    data_dir + "/map_route.png", 1.5340, 42.5095};
      ok = Report(kj8host::DrawMapFrame(frame), "map view frame") && ok;
      // The search object on the same map: streets by prefix around the
      // place, the place's address, a street geocoded, the countries.
      std::printf("\nStep 2d: the search object on %s\n", road_map.c_str());
      const kj8host::SearchDemo search{road_map,        data_dir, kAndorraLaVellaLon, kAndorraLaVellaLat,
                                       "Avinguda M", "Avinguda Meritxell", "AND"};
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
    std::printf("  sample.map          the road map and its roads\n");
    std::printf("  sample_pois.poi     its points of interest\n");
    std::printf("  engine.log          what the engine deliverable logged while it started\n");
    std::printf("  engine_release.log  and while it shut down\n");
  }
  std::printf("\nkj8host demo %s\n", ok ? "finished: every step behaved as expected" : "FAILED");
  return ok ? 0 : 1;
}

void PrintUsage(FILE* out, const char* program) {
  std::fprintf(out,
               "usage: %s --demo [--output DIR] [--map PRODUCT]\n"
               "       %s --inspect PRODUCT\n"
               "       %s --search PRODUCT TEXT\n"
               "       %s --match PRODUCT TRACE\n"
               "       %s --simulate PRODUCT LAT LON LAT LON [--speed MULT] [--interval MS]\n"
               "                 [--detour N] [--log DIR]\n"
               "       %s --poi PRODUCT LAT LON [CATEGORY]\n"
               "       %s --reverse PRODUCT LAT LON\n"
               "       %s --house-number PRODUCT STREET NUMBER\n"
               "       %s --serve [--output DIR]\n"
               "       %s --help\n"
               "\n"
               "Runs the navigation engine as a host process on a built-in generated sample:\n"
               "starts the engine's base parts, writes a sample road map and its points of\n"
               "interest and reads them back, drives the message protocol over loopback TCP,\n"
               "starts the engine library, and shuts everything down.\n"
               "\n"
               "  --demo          run the demo; exit 0 when every step behaved as expected\n"
               "  --serve         serve the engine's message port on 127.0.0.1:42000 with a\n"
               "                  frame every 16 ms on a surfaceless GL context, until stdin\n"
               "                  closes\n"
               "  --output DIR    keep what the demo makes in DIR (made when missing);\n"
               "                  without it a scratch folder is used and removed\n"
               "  --map PRODUCT   also open the road-map PRODUCT (made by roadmapgen), print\n"
               "                  its maps, leaves, nodes, edges and names, snap a point of\n"
               "                  Andorra la Vella to its street and draw it to roadmap.png\n"
               "  --inspect PRODUCT  open a road-map product and print what the engine reads\n"
               "  --search PRODUCT TEXT  prefix search of the product's countries, states, areas,\n"
               "                  settlements, streets and postal codes; one line per hit\n"
               "  --match PRODUCT TRACE  replay a drive (probe text or a .zgl probe file)\n"
               "                  through the snap engine on PRODUCT, a line per fix, then\n"
               "                  the time spent in each snap state\n"
               "  --simulate PRODUCT ...  drive the follow-route simulator through the snap\n"
               "                  engine on the road-map PRODUCT along the route the route\n"
               "                  calculation manager calculates between two points: a line\n"
               "                  per fix (time, street, snap state, on the route, the next\n"
               "                  instruction and its distance), then the share of fixes on\n"
               "                  the route; the drive ends at the destination. --speed MULT\n"
               "                  multiplies the roads' speeds (default 1: real time, at least\n"
               "                  1), --interval MS is the time between fixes (default 1000);\n"
               "                  --detour N leaves the route after N fixes and re-routes\n"
               "                  through the manager once off it\n"
               "  --poi PRODUCT LAT LON [CATEGORY]\n"
               "                  register a POI product and the road map beside it that it\n"
               "                  depends on, and print the ten POIs nearest to the position\n"
               "                  within 2 km (of the category, when given: its id or its name\n"
               "                  in the generator's category table, such as restaurant)\n"
               "  --reverse PRODUCT LAT LON\n"
               "                  snap the position to the road map's nearest road and print its\n"
               "                  street, house number, postal code and areas (with the\n"
               "                  address-point product beside the map, when there is one)\n"
               "  --house-number PRODUCT STREET NUMBER\n"
               "                  find the streets named STREET and print where NUMBER is on\n"
               "                  them: on the road map's house-number ranges or an address\n"
               "                  point of the address-point product beside the map\n"
               "  --help          print this text\n",
               program, program, program, program, program, program, program, program, program, program);
  std::fprintf(out, "\n%s", kj8host::RouteUsage());
}

}  // namespace

int main(int argc, char** argv) {
  bool demo = false;
  bool serve = false;
  std::string output;
  std::string road_map;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout, argv[0]);
      return 0;
    }
    if (std::strcmp(argv[i], "--route") == 0) return kj8host::RouteCommand(argc, argv, i + 1);
    if (std::strcmp(argv[i], "--reroute") == 0) return kj8host::RerouteCommand(argc, argv, i + 1);
    if (std::strcmp(argv[i], "--inspect") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
      return kj8host::InspectProduct(argv[i + 1]);
    }
    if (std::strcmp(argv[i], "--search") == 0 && i + 2 < argc && argv[i + 1][0] != '\0') {
      return kj8host::SearchProduct(argv[i + 1], argv[i + 2]);
    }
    if (std::strcmp(argv[i], "--simulate") == 0) {
      const int result = kj8host::Simulate(std::vector<std::string>(argv + i + 1, argv + argc));
      if (result == 2) PrintUsage(stderr, argv[0]);
      return result;
    }
    if (std::strcmp(argv[i], "--match") == 0 && i + 2 < argc && argv[i + 1][0] != '\0' && argv[i + 2][0] != '\0') {
      return kj8host::MatchTrace(argv[i + 1], argv[i + 2]);
    }
    if (std::strcmp(argv[i], "--poi") == 0 && i + 3 < argc) {
      char* end_lat = nullptr;
      char* end_lon = nullptr;
      char* end_category = nullptr;
      const double lat = std::strtod(argv[i + 2], &end_lat);
      const double lon = std::strtod(argv[i + 3], &end_lon);
      long category = i + 4 < argc ? std::strtol(argv[i + 4], &end_category, 10) : 0;
      // A category may also be named as in the generator's category table.
      const testkit::PoiCategory* named = i + 4 < argc ? testkit::FindPoiCategoryByName(argv[i + 4]) : nullptr;
      if (named != nullptr) {
        category = static_cast<long>(named->id);
        end_category = argv[i + 4] + std::strlen(argv[i + 4]);
      }
      const bool numbers = *end_lat == '\0' && *end_lon == '\0' && (i + 4 >= argc || *end_category == '\0') &&
                           argv[i + 2][0] != '\0' && argv[i + 3][0] != '\0' && category >= 0 &&
                           category <= INT32_MAX && i + 5 >= argc;
      if (!numbers) {
        std::fprintf(stderr, "%s: --poi takes PRODUCT LAT LON [CATEGORY]\n", argv[0]);
        return 2;
      }
      return kj8host::ShowNearestPois(argv[i + 1], lat, lon, static_cast<int>(category));
    }
    if (std::strcmp(argv[i], "--reverse") == 0 && i + 3 < argc) {
      char* end_lat = nullptr;
      char* end_lon = nullptr;
      const double lat = std::strtod(argv[i + 2], &end_lat);
      const double lon = std::strtod(argv[i + 3], &end_lon);
      if (*end_lat != '\0' || *end_lon != '\0' || argv[i + 2][0] == '\0' || argv[i + 3][0] == '\0' ||
          i + 4 < argc) {
        std::fprintf(stderr, "%s: --reverse takes PRODUCT LAT LON\n", argv[0]);
        return 2;
      }
      return kj8host::ReverseGeocode(argv[i + 1], lat, lon);
    }
    if (std::strcmp(argv[i], "--house-number") == 0) {
      if (i + 3 >= argc || i + 4 < argc || argv[i + 1][0] == '\0' || argv[i + 2][0] == '\0' ||
          argv[i + 3][0] == '\0') {
        std::fprintf(stderr, "%s: --house-number takes PRODUCT STREET NUMBER\n", argv[0]);
        return 2;
      }
      return kj8host::FindHouseNumber(argv[i + 1], argv[i + 2], argv[i + 3]);
    }
    if (std::strcmp(argv[i], "--demo") == 0) {
      demo = true;
    } else if (std::strcmp(argv[i], "--serve") == 0) {
      serve = true;
    } else if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
      output = argv[++i];
    } else if (std::strcmp(argv[i], "--map") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
      road_map = argv[++i];
    } else {
      std::fprintf(stderr, "%s: unknown or incomplete option %s\n", argv[0], argv[i]);
      PrintUsage(stderr, argv[0]);
      return 2;
    }
  }
  if (serve && !demo) {
    OutputFolder folder(output);
    return folder.path().empty() ? 1 : kj8host::Serve(folder.path());
  }
  if (!demo) {
    PrintUsage(stderr, argv[0]);
    return 2;
  }
  return RunDemo(output, road_map);
}

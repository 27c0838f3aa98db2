#include "tools/kj8host/demo.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/qeld.h"
#include "platform/android/log_capture.h"
#include "tools/command_line/engine_session.h"
#include "tools/kj8host/frame.h"
#include "tools/kj8host/inspect.h"
#include "tools/kj8host/message_demo.h"
#include "tools/kj8host/sample_map.h"
#include "tools/kj8host/search_demo.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::ErrorTypeName;
using libqeld::kErrNone;

// The fixed point the demo snaps to its street: Andorra la Vella, by the
// Placa del Poble.
constexpr double kAndorraLaVellaLon = 1.5218;
constexpr double kAndorraLaVellaLat = 42.5075;

// The demo's budget: small, the sample is tiny; the sample's products are
// smaller than a command's pages, so its pages are smaller too.
constexpr uint32_t kDemoMegabytes = 8;
constexpr uint32_t kDemoPageSize = 1024;

// The engine's start steps by the line number of their error line.
struct StartStep {
  int line;
  const char* part;
};
constexpr StartStep kStartSteps[] = {
    {124, "OS layer"},         {126, "debug trace"}, {129, "memory manager"},  {135, "data cache"},
    {137, "rendering engine"}, {139, "font server"}, {141, "API root object"}, {145, "message port"},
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
    std::printf("    budget %u MB, %u-byte pages\n", kDemoMegabytes, kDemoPageSize);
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
              kDemoMegabytes);
  std::fflush(stdout);
  int started = 0;
  std::vector<std::string> records;
  {
    EngineLog capture;
    capture.Open(data_dir + "/engine.log");
    started = initialize(CountMessagePages, nullptr, data_dir.c_str(), kDemoMegabytes);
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

  // Every part is built: a refused start is never expected.
  bool expected = started == 1 && lines.empty();
  if (started == 0) {
    const int failed_line = lines.empty() ? -1 : StartErrorLine(lines.back());
    bool reached = true;
    for (const StartStep& step : kStartSteps) {
      const char* state = !reached ? "not reached" : step.line == failed_line ? "FAILED here" : "started";
      std::printf("    step %-17s (line %d): %s\n", step.part, step.line, state);
      if (step.line == failed_line) reached = false;
    }
  }

  {
    EngineLog capture;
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

}  // namespace

int RunDemo(const OutputFolder& folder, const std::string& road_map, const EngineLog& log) {
  std::printf("kj8host: the navigation engine as a host process, on a built-in generated sample\n\n");
  bool ok = true;

  std::printf("Step 1: start the engine's base parts in start-up order\n");
  command_line::EngineSession engine({kDemoMegabytes, kDemoPageSize}, ReportStarted);
  const bool started = engine.error() == kErrNone;
  ok = started;

  const std::string& data_dir = folder.path();
  ok = ok && !data_dir.empty();
  if (started && !data_dir.empty()) {
    std::printf("\nStep 2: generate the sample map in %s and read it back\n", data_dir.c_str());
    {
      platform::android::LogCapture log;
      SampleMap sample;
      const bool products = WriteSampleMap(data_dir, &sample) && ShowSampleMap(sample);
      const bool explained = PrintLogSummary(log, SampleMapExpectedErrors());
      ok = Report(products && explained, "sample products") && ok;
    }

    if (!road_map.empty()) {
      // The road map made by roadmapgen (scripts/demo: the Andorra extract),
      // opened, registered, snapped to and drawn.
      std::printf("\nStep 2b: the road map %s\n", road_map.c_str());
      RoadMapDemo demo;
      demo.lon = kAndorraLaVellaLon;
      demo.lat = kAndorraLaVellaLat;
      demo.png_path = data_dir + "/roadmap.png";
      demo.attribution = "Map data (c) OpenStreetMap contributors, ODbL 1.0: https://www.openstreetmap.org/copyright";
      ok = Report(ShowRoadMap(road_map, &demo), "road map") && ok;
      // The same map in the engine's map view: roads and street names.
      std::printf("\nStep 2c: the map view's frame of %s\n", road_map.c_str());
      // Then a route from there to Escaldes-Engordany (on another map: an
      // eighth of the map's box to the north-east) with the position marker
      // at its start.
      const double to_lon = demo.moved ? demo.lon + demo.span_lon / 8.0 : 1.5340;
      const double to_lat = demo.moved ? demo.lat + demo.span_lat / 8.0 : 42.5095;
      const MapFrame frame{road_map, data_dir, data_dir + "/map_view.png", demo.lon, demo.lat,
                                    demo.attribution, data_dir + "/map_route.png", to_lon, to_lat};
      ok = Report(DrawMapFrame(frame), "map view frame") && ok;
      // The search object on the same map: streets by prefix around the
      // place, the place's address, a street geocoded, the countries (on
      // another map: the snapped street, without a country to geocode in).
      std::printf("\nStep 2d: the search object on %s\n", road_map.c_str());
      const std::string street = demo.moved ? demo.street : "Avinguda Meritxell";
      const SearchDemo search{road_map, data_dir, demo.lon, demo.lat,
                                       demo.moved ? street.substr(0, 3) : "Avinguda M", street,
                                       demo.moved ? "" : "AND"};
      ok = Report(RunSearchDemo(search), "search object") && ok;
    }

    std::printf("\nStep 3: message protocol over TCP on loopback\n");
    platform::android::LogCapture log;
    const bool exchange = RunMessageDemo({"sample", "sample_pois"});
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

}  // namespace kj8host

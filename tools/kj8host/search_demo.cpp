/*
 * Runs a fixed series of numbered text requests through the engine and judges each by the status
 * line that ends its replies. Requests go one at a time: the next is sent only after the previous
 * one's status line arrived or its wait ran out. A mismatch makes the final result false but does
 * not stop the later requests.
 */
#include "tools/kj8host/search_demo.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/kj8host/engine_library.h"
#include "tools/kj8host/messages.h"

namespace kj8host {

namespace {


// The lines of request `number` up to its status line (the searches answer
// from the engine's thread; bounded wait).
std::vector<std::string> LinesUntilStatus(uint32_t number) {
  const std::string own = std::to_string(number) + ",";
  std::vector<std::string> lines;
  std::string pending;
  // 2000 rounds with 5 ms pauses give up after roughly ten seconds; the lines returned then lack
  // the status line, so the caller's check fails.
  for (int i = 0; i < 2000; ++i) {
    pending += TakeReplies();
    // A chunk may end mid-line, so the unfinished tail stays in `pending` until its line feed
    // arrives.
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (lines.back().rfind(own + "S,", 0) == 0) return lines;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return lines;
}

}  // namespace

bool RunSearchDemo(const SearchDemo& demo) {
  EngineLibrary engine;
  if (!engine.Start(demo.data_dir)) return false;
  const std::string place = "[C," + std::to_string(demo.lon) + "," + std::to_string(demo.lat) + "]";
  const struct {
    std::string request;
    const char* end;  // the text after the status name that ends it well
  } kRequests[] = {
      {"1,ProductRegistry.AddProducts [[\"roads\",\"" + demo.road_map + "\"]]", " [kErrNone]"},
      {"2,Search.SetOutputFormat {R:[primary_name,area_address],C:[primary_name,have_states]}", ""},
      {"3,Search.UpdatePosition " + place, ""},
      {"4,Search.Start \"" + demo.prefix + "\",{record_type:[[\"R\",5]]}", " Done"},
      {"5,Search.ReverseGeocodingSetOutputFormat {R:[primary_name,distance]}", ""},
      {"6,Search.ReverseGeocoding " + place + ",{record_type:\"RC\"}", " ["},
      {"7,Search.Geocoding {street_name:\"" + demo.street + "\",country_name:\"" + demo.country + "\"}", " [C,"},
      {"8,Search.ListCountries 5", " Done"},
  };
  bool ok = true;
  uint32_t number = 1;
  for (const auto& r : kRequests) {
    if (demo.country.empty() && r.request.find(",Search.Geocoding ") != std::string::npos) {
      // Skipping still counts, keeping `number` equal to the literal in the request text:
      // ListCountries stays 8.
      ++number;
      continue;
    }
    engine.process_message((r.request + "\n").c_str());
    std::printf("    -> %s\n", r.request.c_str());
    const std::vector<std::string> lines = LinesUntilStatus(number);
    for (const std::string& line : lines) std::printf("    <- %s\n", line.c_str());
    // Compared as a prefix, e.g. "4,S,kErrNone Done"; an empty `end` accepts whatever follows
    // kErrNone.
    const std::string want = std::to_string(number) + ",S,kErrNone" + r.end;
    ok = ok && !lines.empty() && lines.back().compare(0, want.size(), want) == 0;
    ++number;
  }
  engine.release();
  return ok;
}

}  // namespace kj8host

// The search object's result writer: street result lines with five keys
// (name, rank, road type, language, house numbers) and edge results of four
// streets, written through the engine's C-function transport, against
// snprintf of the same lines into the same kind of sink (lines per second;
// the ratio is printed after the runs).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/search.h"
#include "libqeld/map/search_result.h"
#include "libqeld/qeld.h"

namespace {

using libqeld::api::Search;
using libqeld::map::search::StreetSearchResult;

// Measures how fast the engine turns prepared search results into reply lines, with hand-formatted
// lines as the yardstick. Start brings the engine up with CountReply as its output callback and
// fills g_streets and g_edge once. The benchmarks then only read those globals, so both sides of a
// pair format the same objects. main has to call Start before the runs and Stop after them, since
// the benchmark bodies use g_search and g_edge without a null check.
constexpr size_t kStreets = 1000;

// The sink both sides write into: the bytes are counted, not kept.
uint64_t g_bytes = 0;
void CountReply(const char*, int32_t count) { g_bytes += static_cast<uint64_t>(count); }

Search* g_search = nullptr;
std::vector<StreetSearchResult*> g_streets;
libqeld::map::search::EdgeSearchResult* g_edge = nullptr;

std::string StreetName(size_t i) { return "Carrer de la Sardana " + std::to_string(i); }

// Stops at the first step that fails and returns false. The search object can only be looked up
// once the engine is initialized, and the output format is set before any result is sent.
bool Start(const std::string& dir) {
  if (QeldInternalInitialize(&CountReply, nullptr, dir.c_str(), 64) != 1) return false;
  // dynamic_cast gives null for a null pointer as well as for an object of another type, so the
  // one check below covers both.
  g_search = dynamic_cast<Search*>(libqeld::api::Qeld::GetInstance()->GetRoot()->FindObject("Search"));
  if (g_search == nullptr) return false;
  // The order of the keys here is the order of the fields in the snprintf formats below; change
  // them together.
  QeldProcessMessage("1,Search.SetOutputFormat {R:[primary_name,rank,road_type,language_code,have_house_numbers]}\n");
  for (size_t i = 0; i < kStreets; ++i) {
    auto* street = new StreetSearchResult();
    if (street == nullptr || street->Construct() != libqeld::kErrNone) return false;
    street->SetMapId(1);
    street->SetElementId(1000 + i);
    street->streetName.text.Assign(StreetName(i).c_str());
    street->streetName.language = 9;
    street->streetName.referenceType = 3;
    // Adding at most 999 keeps every rank at 19 digits, so the rank field has the same width in
    // all lines.
    street->rank = 3386706919888781313ull + i;
    // Odd streets get house numbers and even ones do not, so half of the lines end in yes and half
    // in no.
    street->haveHouseNumbers = i % 2;
    g_streets.push_back(street);
  }
  g_edge = new libqeld::map::search::EdgeSearchResult();
  if (g_edge == nullptr || g_edge->Construct() != libqeld::kErrNone) return false;
  // The snprintf edge line spells map 1 and element 7 out as E1I7 in its literal, so new ids here
  // need a new literal there.
  g_edge->SetMapId(1);
  g_edge->SetElementId(7);
  for (size_t i = 0; i < 4; ++i) {
    auto* street = new StreetSearchResult();
    if (street == nullptr || street->Construct() != libqeld::kErrNone) return false;
    street->SetMapId(1);
    street->SetElementId(2000 + i);
    street->streetName.text.Assign(StreetName(i).c_str());
    street->rank = i;
    g_edge->streets.PushBack(street);
  }
  return true;
}

// Deletes the results while the engine is still up and releases the engine last, the reverse of
// the order in Start.
void Stop() {
  for (StreetSearchResult* street : g_streets) delete street;
  g_streets.clear();
  delete g_edge;
  g_edge = nullptr;
  QeldInternalRelease();
}

void BM_ResultWriter(benchmark::State& state) {
  for (auto _ : state) {
    for (StreetSearchResult* street : g_streets) g_search->SendResult(77, street, Search::kSearchFormat);
  }
  // One iteration sends the whole list, so 3 iterations count as 3000 lines.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_streets.size()));
}

// The same line text by snprintf: "77,D,R,+R1I<id>,"<name>",<rank>,[3],9,<yes|no>".
void BM_SnprintfLines(benchmark::State& state) {
  // The longest line, for street 999, has 73 characters, so nothing is cut and the length snprintf
  // returns is the length really written.
  char line[512];
  for (auto _ : state) {
    for (StreetSearchResult* street : g_streets) {
      const int length = std::snprintf(line, sizeof line, "%u,D,R,+R%uI%" PRIu64 ",\"%s\",%" PRIu64 ",[%u],%u,%s\n",
                                       77u, static_cast<unsigned>(street->GetMapId()), street->GetElementId(),
                                       street->streetName.text.GetText(), street->rank,
                                       static_cast<unsigned>(street->streetName.referenceType),
                                       static_cast<unsigned>(street->streetName.language),
                                       street->haveHouseNumbers ? "yes" : "no");
      CountReply(line, length);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_streets.size()));
}

// One iteration is one line holding four streets; the rate counts edge lines, not streets.
void BM_EdgeResultWriter(benchmark::State& state) {
  for (auto _ : state) g_search->SendResult(78, g_edge, Search::kSearchFormat);
  state.SetItemsProcessed(state.iterations());
}

// The edge line by snprintf: "78,D,E,+<edge>,[[R1I<id>,"<name>",<rank>,[..],9,no]...]".
void BM_SnprintfEdgeLines(benchmark::State& state) {
  char line[2048];
  for (auto _ : state) {
    int length = std::snprintf(line, sizeof line, "78,D,E,+E1I7P0L,[");
    for (StreetSearchResult* street : g_edge->streets) {
      // Each call continues at the end of the text so far and overwrites the previous terminating
      // zero. The opening literal has 17 characters, so the first street starts at offset 17.
      length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length),
                              "[R%uI%" PRIu64 ",\"%s\",%" PRIu64 ",[%u],%u,%s]",
                              static_cast<unsigned>(street->GetMapId()), street->GetElementId(),
                              street->streetName.text.GetText(), street->rank,
                              static_cast<unsigned>(street->streetName.referenceType),
                              static_cast<unsigned>(street->streetName.language),
                              street->haveHouseNumbers ? "yes" : "no");
    }
    length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "]\n");
    CountReply(line, length);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ResultWriter);
BENCHMARK(BM_SnprintfLines);
BENCHMARK(BM_EdgeResultWriter);
BENCHMARK(BM_SnprintfEdgeLines);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
  // pointer to a literal. Start then gets the finished path from the same array.
  char pattern[] = "/tmp/search_writer_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr || !Start(pattern)) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plain = reporter.Rate("BM_SnprintfLines");
  const double edge_plain = reporter.Rate("BM_SnprintfEdgeLines");
  // Divides only by a positive rate. With 2,000,000 lines per second against 1,000,000 the line
  // printed says 2.000.
  if (plain > 0) {
    std::printf("result writer / snprintf: %.3f (lines per second)\n", reporter.Rate("BM_ResultWriter") / plain);
  }
  if (edge_plain > 0) {
    std::printf("edge writer / snprintf: %.3f (lines per second)\n",
                reporter.Rate("BM_EdgeResultWriter") / edge_plain);
  }
  benchmark::Shutdown();
  Stop();
  return 0;
}

// roadmapgen on a synthetic network of ROADMAPGEN_BENCH_NODES nodes
// (default 10^6) exported to PBF at run time, against libosmium's bare read
// of that file (every object decoded, nothing kept). The tool runs as a
// child process, so its peak resident set is its own: reported per node.
// The time ratio (tool / bare read) is printed at the end.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <osmium/io/any_input.hpp>

#include "tools/roadmapgen/oracles/osm_export.h"
#include "tools/roadmapgen/synthetic.h"

// Times one run of the map tool against a plain decoding of the same file. main first writes the
// synthetic network into a fresh temporary directory, outside either timing, so g_nodes, g_dir and
// g_input must be set before the benchmarks start. Each benchmark leaves the wall seconds of its
// latest iteration in a global, and main divides the two once the runs are over, then removes the
// files.
extern char** environ;

namespace {

uint32_t g_nodes = 1000000;
std::string g_dir;
std::string g_input;
double g_tool_seconds = 0;
double g_read_seconds = 0;

void BM_Roadmapgen(benchmark::State& state) {
  const std::string output = g_dir + "/bench.map";
  double peak_per_node = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const char* args[] = {ROADMAPGEN_TOOL, "--country", "AND", g_input.c_str(), output.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's standard output is discarded so that it does not mix with the benchmark's console
    // table; its error output still shows.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&child, ROADMAPGEN_TOOL, &actions, nullptr, const_cast<char**>(args), environ) != 0) {
      state.SkipWithError("roadmapgen did not start");
      return;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    // wait4 reaps this one child and fills in its own resource usage, so neither this process nor
    // the earlier export counts towards the peak.
    wait4(child, &status, 0, &usage);
    g_tool_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("roadmapgen failed");
      return;
    }
    // ru_maxrss is in kilobytes on Linux, hence the 1024: a peak of 2,000,000 KB over 1,000,000
    // nodes is 2048 bytes per node.
    peak_per_node = usage.ru_maxrss * 1024.0 / g_nodes;
  }
  state.counters["peak_rss_bytes_per_node"] = peak_per_node;
}

void BM_OsmiumBareRead(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    osmium::io::Reader reader(g_input);
    size_t objects = 0;
    // read() hands over one buffer of decoded objects at a time; the buffer that marks the end of
    // the file converts to false and ends the loop.
    while (osmium::memory::Buffer buffer = reader.read()) {
      for (auto it = buffer.begin<osmium::OSMObject>(); it != buffer.end<osmium::OSMObject>(); ++it) ++objects;
    }
    reader.close();
    benchmark::DoNotOptimize(objects);
    // Overwritten by each of the three iterations, so the final ratio uses the last read and not
    // their mean.
    g_read_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

// Real time is needed here: the work happens in a child process, whose CPU time is not in this
// thread's figure.
BENCHMARK(BM_Roadmapgen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OsmiumBareRead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* nodes = std::getenv("ROADMAPGEN_BENCH_NODES")) g_nodes = static_cast<uint32_t>(std::atoi(nodes));
  char dir[] = "/tmp/roadmapgen_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_dir = dir;
  g_input = g_dir + "/synthetic.osm.pbf";
  std::string message;
  if (!roadmapgen::ExportOsm(roadmapgen::Synthetic(g_nodes, 1), g_input, &message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Zero when a filter left the bare read out; there is then nothing to divide by.
  if (g_read_seconds > 0) {
    std::printf("roadmapgen / libosmium bare read, %u nodes: time ratio %.1f\n", g_nodes,
                g_tool_seconds / g_read_seconds);
  }
  std::remove(g_input.c_str());
  std::remove((g_dir + "/bench.map").c_str());
  // rmdir removes only an empty directory, so both files have to go first.
  rmdir(g_dir.c_str());
  return 0;
}

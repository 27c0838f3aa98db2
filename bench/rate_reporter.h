// RateReporter: the console reporter of Google Benchmark that also keeps the
// rate of every run by its name ("BM_Name/4096"), so a benchmark's main can
// print the ratios against its peers after the runs. The rate is the
// bytes-per-second counter (SetBytesProcessed), or another counter named at
// construction: RateReporter reporter("items_per_second") for
// SetItemsProcessed. It also keeps every run's real (wall-clock) seconds per
// iteration, for ratios of times where the runs wait on files.
//
// Under --benchmark_repetitions=N the figures kept under a run's name are
// those of its mean aggregate (the repetitions' own runs are kept until the
// mean arrives), so the ratios are printed from the means, also with
// --benchmark_report_aggregates_only.
//
// A benchmark without its own main prints its ratios with
//   int main(int argc, char** argv) {
//     return bench::RunWithTimeRatios(argc, argv, {{"BM_Ours", "BM_Peer", "ours vs peer"}});
//   }
#ifndef BENCH_RATE_REPORTER_H_
#define BENCH_RATE_REPORTER_H_

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RateReporter : public benchmark::ConsoleReporter {
 public:
  explicit RateReporter(const std::string& counter = "bytes_per_second") : counter_(counter) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (run.run_type != Run::RT_Iteration && !mean) continue;
      // The iteration runs' name; the aggregate's own name has "_mean" added.
      const std::string name = run.run_name.str();
      auto it = run.counters.find(counter_);
      if (it != run.counters.end()) rates_[name] = it->second.value;
      if (run.iterations > 0 && run.real_accumulated_time > 0) {
        seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        cpu_seconds_[name] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The rate of the named run; 0 when it did not run or failed.
  double Rate(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }

  const std::map<std::string, double>& Rates() const { return rates_; }

  // The real seconds per iteration of the named run; 0 when it did not run or
  // failed.
  double Seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

  const std::map<std::string, double>& AllSeconds() const { return seconds_; }

  // The CPU seconds per iteration of the named run (of the thread that runs
  // the benchmark, unless it measures the process's CPU time: work it hands
  // to other threads is not in it); 0 when it did not run or failed. On a
  // shared machine the figure that load on other cores does not inflate.
  double CpuSeconds(const std::string& name) const {
    auto it = cpu_seconds_.find(name);
    return it == cpu_seconds_.end() ? 0 : it->second;
  }

 private:
  std::string counter_;
  std::map<std::string, double> rates_;
  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpu_seconds_;
};

// Prints "<label>: <ratio>" of the real seconds per iteration of two
// benchmarks, when both ran.
inline void PrintTimeRatio(const RateReporter& reporter, const char* numerator, const char* denominator,
                           const char* label) {
  const double top = reporter.Seconds(numerator);
  const double bottom = reporter.Seconds(denominator);
  if (top > 0 && bottom > 0) std::printf("%s: %.2f\n", label, top / bottom);
}

// The same with CPU seconds per iteration, printed as "<label> (CPU time)".
inline void PrintCpuTimeRatio(const RateReporter& reporter, const char* numerator, const char* denominator,
                              const char* label) {
  const double top = reporter.CpuSeconds(numerator);
  const double bottom = reporter.CpuSeconds(denominator);
  if (top > 0 && bottom > 0) std::printf("%s (CPU time): %.2f\n", label, top / bottom);
}

// One ratio line: the real time of `numerator` over that of `denominator`
// (run names as the console shows them, "BM_Name/arg").
struct TimeRatio {
  const char* numerator;
  const char* denominator;
  const char* label;
};

// The main of a benchmark that needs no set-up of its own: runs the
// benchmarks, then prints the time ratios of the pairs that ran.
inline int RunWithTimeRatios(int argc, char** argv, std::initializer_list<TimeRatio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const TimeRatio& ratio : ratios) PrintTimeRatio(reporter, ratio.numerator, ratio.denominator, ratio.label);
  benchmark::Shutdown();
  return 0;
}

// One ratio a run times itself against its peer (on the same rounds) and
// reports as a counter: printed as "<label>: <counter>".
struct CounterLine {
  const char* run;
  const char* label;
};

// The main of such benchmarks: runs them, then prints the `counter` of each
// named run that ran.
inline int RunWithCounterLines(int argc, char** argv, const char* counter, std::initializer_list<CounterLine> lines) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter(counter);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const CounterLine& line : lines) {
    const double ratio = reporter.Rate(line.run);
    if (ratio > 0) std::printf("%s: %.2f\n", line.label, ratio);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench

#endif  // BENCH_RATE_REPORTER_H_

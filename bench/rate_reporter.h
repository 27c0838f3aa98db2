// RateReporter: the console reporter of Google Benchmark that also keeps the
// rate of every run by its name ("BM_Name/4096"), so a benchmark's main can
// print the ratios against its peers after the runs. The rate is the
// bytes-per-second counter (SetBytesProcessed), or another counter named at
// construction: RateReporter reporter("items_per_second") for
// SetItemsProcessed. It also keeps every run's real (wall-clock) seconds per
// iteration, for ratios of times where the runs wait on files.
#ifndef BENCH_RATE_REPORTER_H_
#define BENCH_RATE_REPORTER_H_

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class RateReporter : public benchmark::ConsoleReporter {
 public:
  explicit RateReporter(const std::string& counter = "bytes_per_second") : counter_(counter) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find(counter_);
      if (!run.error_occurred && run.run_type == Run::RT_Iteration && it != run.counters.end()) {
        rates_[run.benchmark_name()] = it->second.value;
      }
      if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.iterations > 0 &&
          run.real_accumulated_time > 0) {
        seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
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

 private:
  std::string counter_;
  std::map<std::string, double> rates_;
  std::map<std::string, double> seconds_;
};

}  // namespace bench

#endif  // BENCH_RATE_REPORTER_H_

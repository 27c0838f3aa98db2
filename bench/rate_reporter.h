// RateReporter: the console reporter of Google Benchmark that also keeps the
// rate of every run by its name ("BM_Name/4096"), so a benchmark's main can
// print the ratios against its peers after the runs. The rate is the
// bytes-per-second counter (SetBytesProcessed), or another counter named at
// construction: RateReporter reporter("items_per_second") for
// SetItemsProcessed.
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
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The rate of the named run; 0 when it did not run or failed.
  double Rate(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }

  const std::map<std::string, double>& Rates() const { return rates_; }

 private:
  std::string counter_;
  std::map<std::string, double> rates_;
};

}  // namespace bench

#endif  // BENCH_RATE_REPORTER_H_

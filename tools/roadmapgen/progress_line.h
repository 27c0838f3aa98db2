// ProgressLine: on a terminal, the phase roadmapgen is at (import,
// assembly, hierarchy, writing) with its percentage on one line that
// updates in place; a long phase whose percentage does not move shows the
// seconds it has run, redrawn every second, so the line never stands still
// for long. Clear takes the line away before any report text; without a
// terminal nothing is shown.
//
// Threads: Show and Clear from the generator's thread; a clock thread of
// its own calls Tick while the line lives.
#ifndef TOOLS_ROADMAPGEN_PROGRESS_LINE_H_
#define TOOLS_ROADMAPGEN_PROGRESS_LINE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace roadmapgen {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // `out` null: nothing is shown. `clock`: whether a thread ticks it (tests
  // tick it themselves).
  ProgressLine(FILE* out, bool clock);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // "roadmapgen: PHASE P%"; a new phase or percentage starts its seconds
  // again.
  void Show(const char* phase, uint32_t percent, Clock::time_point now = Clock::now());
  void Clear();
  // Redraws the line with " (N s)" once the shown percentage has stood for
  // N >= 2 whole seconds, each N once.
  void Tick(Clock::time_point now);

 private:
  void Draw(const char* suffix);

  FILE* const out_;
  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stop_ = false;
  bool active_ = false;
  std::string phase_;
  uint32_t percent_ = 0;
  Clock::time_point since_;
  int64_t drawn_seconds_ = 0;
  std::thread clock_;
};

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_PROGRESS_LINE_H_

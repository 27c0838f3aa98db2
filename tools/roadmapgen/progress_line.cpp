/*
 * Keeps one terminal line current from two threads. Show records the phase, percentage and start
 * time; the clock thread calls Tick about every 250 ms to add the elapsed seconds. Both draw under
 * mutex_, which guards the shared state.
 */
#include "tools/roadmapgen/progress_line.h"

namespace roadmapgen {

ProgressLine::ProgressLine(FILE* out, bool clock) : out_(out) {
  if (out_ == nullptr || !clock) return;
  clock_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      stop_signal_.wait_for(lock, std::chrono::milliseconds(250));
      if (stop_) break;
      // Tick locks the same non-recursive mutex, so calling it with the lock held would deadlock.
      lock.unlock();
      Tick(Clock::now());
      lock.lock();
    }
  });
}

ProgressLine::~ProgressLine() {
  {
    // Setting the flag under the mutex keeps the notification from falling between the clock
    // thread's test and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stop_signal_.notify_all();
  if (clock_.joinable()) clock_.join();
}

void ProgressLine::Show(const char* phase, uint32_t percent, Clock::time_point now) {
  if (out_ == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Repeating the same phase and percentage keeps since_, so the seconds run on.
  if (!active_ || phase_ != phase || percent_ != percent) {
    since_ = now;
    drawn_seconds_ = 0;
  }
  phase_ = phase;
  percent_ = percent;
  active_ = true;
  Draw("");
}

void ProgressLine::Clear() {
  if (out_ == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  active_ = false;
}

void ProgressLine::Tick(Clock::time_point now) {
  if (out_ == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_) return;
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since_).count();
  if (seconds < 2 || seconds == drawn_seconds_) return;
  drawn_seconds_ = seconds;
  Draw((" (" + std::to_string(seconds) + " s)").c_str());
}

void ProgressLine::Draw(const char* suffix) {
  // The caller holds mutex_. The escape erases the old line, so a shorter text leaves no remains.
  std::fprintf(out_, "\r\033[Kroadmapgen: %s %u%%%s", phase_.c_str(), percent_, suffix);
  std::fflush(out_);
}

}  // namespace roadmapgen

/*
 * Returns milliseconds from CLOCK_MONOTONIC, or from a substitute function while one is stored in
 * the atomic pointer g_source.
 */
#include "platform/android_utils/system_clock.h"

#include <time.h>

#include <atomic>

namespace android {
namespace {

std::atomic<UptimeSource> g_source{nullptr};

}  // namespace

int64_t uptimeMillis() {
  UptimeSource source = g_source.load(std::memory_order_acquire);
  if (source != nullptr) return source();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widening before the multiplication keeps the product in 64 bits.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SetUptimeSourceForTesting(UptimeSource source) {
  g_source.store(source, std::memory_order_release);
}

}  // namespace android

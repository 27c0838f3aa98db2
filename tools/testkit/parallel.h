// Work spread over a few threads by index, for the writers and generators
// whose items are independent of each other: each item's result goes to a
// place of its own, so what comes out is the same whatever the thread count.
#ifndef TOOLS_TESTKIT_PARALLEL_H_
#define TOOLS_TESTKIT_PARALLEL_H_

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace testkit {

// The cores this process may run on, at most `most` (at least one).
inline uint32_t CoresAvailable(uint32_t most) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int count = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 1;
  return static_cast<uint32_t>(std::clamp<int64_t>(count, 1, std::max<uint32_t>(most, 1)));
}

// Calls job(worker, i) once for every i below `count`, on `threads`
// threads at most (the caller's the first; worker is below the thread
// count, for per-thread scratch). Items are handed out `block` at a time
// in ascending order; the calls of one worker come in ascending i.
template <typename Job>
void ParallelFor(size_t count, uint32_t threads, size_t block, const Job& job) {
  block = std::max<size_t>(block, 1);
  const size_t workers = std::min<size_t>(std::max<uint32_t>(threads, 1), (count + block - 1) / block);
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) job(size_t{0}, i);
    return;
  }
  std::atomic<size_t> next{0};
  auto serve = [&](size_t worker) {
    for (;;) {
      const size_t first = next.fetch_add(block);
      if (first >= count) return;
      const size_t last = std::min(count, first + block);
      for (size_t i = first; i < last; ++i) job(worker, i);
    }
  };
  std::vector<std::thread> crew;
  for (size_t w = 1; w < workers; ++w) crew.emplace_back(serve, w);
  serve(0);
  for (std::thread& thread : crew) thread.join();
}

// Makes item i with make(worker, i) on `threads` threads, a batch of a few
// per thread at a time, and hands the items to take(i, item) one after the
// other in ascending i on the caller's thread: only a batch is held at
// once. Stops after the first take that returns false; returns whether
// every take returned true.
template <typename Item, typename Make, typename Take>
bool ParallelInOrder(size_t count, uint32_t threads, const Make& make, const Take& take) {
  const size_t batch = 16 * size_t{std::max<uint32_t>(threads, 1)};
  std::vector<std::optional<Item>> items;
  for (size_t first = 0; first < count; first += batch) {
    const size_t size = std::min(batch, count - first);
    items.assign(size, std::nullopt);
    ParallelFor(size, threads, 1, [&](size_t worker, size_t i) { items[i].emplace(make(worker, first + i)); });
    for (size_t i = 0; i < size; ++i) {
      if (!take(first + i, std::move(*items[i]))) return false;
    }
  }
  return true;
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_PARALLEL_H_

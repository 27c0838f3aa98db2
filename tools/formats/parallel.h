// Work spread over a few threads by index, for the writers and generators
// whose items are independent of each other: each item's result goes to a
// place of its own, so what comes out is the same whatever the thread count.
#ifndef TOOLS_FORMATS_PARALLEL_H_
#define TOOLS_FORMATS_PARALLEL_H_

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace formats {

// The cores this process may run on, at most `most` (at least one).
inline uint32_t CoresAvailable(uint32_t most) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int count = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 1;
  return static_cast<uint32_t>(std::clamp<int64_t>(count, 1, std::max<uint32_t>(most, 1)));
}

// The threads of a build step: `asked`, or when that is 0 the cores this
// process may run on, at most eight.
inline uint32_t ThreadsFor(uint32_t asked) { return asked != 0 ? asked : CoresAvailable(8); }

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

// The place in the stable merge of the sorted a[0, a_count) and
// b[0, b_count) (a's first among equal values) where `taken` values of
// the merge end: how many of them come from a.
template <typename T, typename Less>
size_t MergeSplit(const T* a, size_t a_count, const T* b, size_t b_count, size_t taken, const Less& less) {
  size_t low = taken > b_count ? taken - b_count : 0;
  size_t high = std::min(taken, a_count);
  while (low < high) {
    const size_t i = low + (high - low) / 2;
    // b[taken - i - 1] goes before a[i] only if it is less: otherwise a
    // gives more of the first `taken`.
    if (!less(b[taken - i - 1], a[i])) {
      low = i + 1;
    } else {
      high = i;
    }
  }
  return low;
}

// Sorts `values` as std::stable_sort does (equal values keep their order)
// on `threads` threads: parts sorted at once, then merged pair by pair,
// each merge cut into pieces the threads share. The order is the same
// whatever the thread count; a second array as large is held meanwhile.
template <typename T, typename Less>
void ParallelStableSort(std::vector<T>* values, uint32_t threads, const Less& less) {
  const size_t count = values->size();
  const size_t parts = std::min<size_t>(std::max<uint32_t>(threads, 1), count / 2);
  if (parts <= 1) {
    std::stable_sort(values->begin(), values->end(), less);
    return;
  }
  std::vector<size_t> bounds(parts + 1);
  for (size_t p = 0; p <= parts; ++p) bounds[p] = count * p / parts;
  ParallelFor(parts, threads, 1, [&](size_t, size_t p) {
    std::stable_sort(values->begin() + static_cast<std::ptrdiff_t>(bounds[p]),
                     values->begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), less);
  });
  std::vector<T> other(count);
  T* from = values->data();
  T* to = other.data();
  for (size_t width = 1; width < parts; width *= 2) {
    const size_t merges = (parts + 2 * width - 1) / (2 * width);
    const size_t pieces = std::max<size_t>(1, std::max<uint32_t>(threads, 1) / merges);
    ParallelFor(merges * pieces, threads, 1, [&](size_t, size_t job) {
      const size_t m = job / pieces, piece = job % pieces;
      const size_t first = bounds[2 * width * m];
      const size_t middle = bounds[std::min(parts, 2 * width * m + width)];
      const size_t last = bounds[std::min(parts, 2 * width * m + 2 * width)];
      const T* a = from + first;
      const T* b = from + middle;
      const size_t a_count = middle - first, b_count = last - middle;
      const size_t begin = (last - first) * piece / pieces, end = (last - first) * (piece + 1) / pieces;
      const size_t a_begin = MergeSplit(a, a_count, b, b_count, begin, less);
      const size_t a_end = MergeSplit(a, a_count, b, b_count, end, less);
      std::merge(a + a_begin, a + a_end, b + (begin - a_begin), b + (end - a_end), to + first + begin, less);
    });
    std::swap(from, to);
  }
  if (from != values->data()) values->swap(other);
}

}  // namespace formats

#endif  // TOOLS_FORMATS_PARALLEL_H_

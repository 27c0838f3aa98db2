// The parallel stable sort against std::stable_sort: the same order for
// every thread count, equal keys left in their first order, on inputs of
// every shape the merges cut differently (few keys, all equal, sorted,
// reversed, sizes below and around the thread count).
#include "tools/formats/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace formats {
namespace {

// A key and the place the value started at: the sort compares keys only,
// so any pair out of its first order among equal keys shows.
using Value = std::pair<uint32_t, uint32_t>;

bool KeyLess(const Value& a, const Value& b) { return a.first < b.first; }

enum class Shape { kRandom, kAllEqual, kSorted, kReversed };

std::vector<Value> Make(size_t count, uint32_t keys, Shape shape, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Value> values(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t key = 0;
    switch (shape) {
      case Shape::kRandom: key = static_cast<uint32_t>(random() % keys); break;
      case Shape::kAllEqual: key = 7; break;
      case Shape::kSorted: key = i / 3; break;
      case Shape::kReversed: key = static_cast<uint32_t>(count - i) / 2; break;
    }
    values[i] = {key, i};
  }
  return values;
}

TEST(ParallelStableSortTest, OrdersAsTheStableSortOnEveryThreadCount) {
  struct Case {
    const char* name;
    size_t count;
    uint32_t keys;
    Shape shape;
  };
  const Case kCases[] = {
      {"empty", 0, 1, Shape::kRandom},
      {"one", 1, 1, Shape::kRandom},
      {"two", 2, 2, Shape::kReversed},
      {"five, three keys", 5, 3, Shape::kRandom},
      {"seventeen, two keys", 17, 2, Shape::kRandom},
      {"a thousand, all equal", 1000, 1, Shape::kAllEqual},
      {"a thousand and three, sorted", 1003, 1, Shape::kSorted},
      {"a thousand and three, reversed", 1003, 1, Shape::kReversed},
      {"ten thousand, ten keys", 10007, 10, Shape::kRandom},
      {"ten thousand, keys mostly distinct", 10007, 1u << 30, Shape::kRandom},
  };
  const uint32_t kThreads[] = {1, 2, 3, 4, 5, 8, 16};
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    const std::vector<Value> input = Make(test.count, test.keys, test.shape, 11);
    std::vector<Value> expected = input;
    std::stable_sort(expected.begin(), expected.end(), KeyLess);
    for (uint32_t threads : kThreads) {
      SCOPED_TRACE(threads);
      std::vector<Value> sorted = input;
      ParallelStableSort(&sorted, threads, KeyLess);
      EXPECT_EQ(expected, sorted);
    }
  }
}

}  // namespace
}  // namespace formats

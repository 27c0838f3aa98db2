// Sorting of index arrays (permutations of item positions) by an item key.
//
// The order: ascending by the key comparison `compare(a, b)` (negative, zero
// or positive for the items at positions a and b); positions with equal keys
// end in descending position order. InsertionSortIndex reaches that order the
// direct way: each position, taken in index order, is inserted in front of
// every earlier position whose key is not greater. SortIndex reaches the same
// order in O(n log n) by comparing (key, then position descending), a strict
// total order, so both give identical output for any consistent comparison.
// Only 32-bit positions move; the items stay where they are.
#ifndef TRAILMARKDB_INDEX_SORT_H_
#define TRAILMARKDB_INDEX_SORT_H_

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace Vasquil {

typedef std::vector<int32_t> TIndex;

// Fills `index` with 0 .. count - 1; a count below 1 leaves it empty.
inline void InitIndex(TIndex* index, int count) {
  index->clear();
  if (count < 1) return;
  index->reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) index->push_back(i);
}

template <typename Compare>
void InsertionSortIndex(TIndex* index, Compare compare) {
  TIndex& v = *index;
  for (size_t i = 1; i < v.size(); ++i) {
    int32_t position = v[i];
    size_t j = i;
    while (j > 0 && compare(position, v[j - 1]) <= 0) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = position;
  }
}

template <typename Compare>
void SortIndex(TIndex* index, Compare compare) {
  std::sort(index->begin(), index->end(), [&compare](int32_t a, int32_t b) {
    int c = compare(a, b);
    return c != 0 ? c < 0 : a > b;
  });
}

}  // namespace Vasquil

#endif  // TRAILMARKDB_INDEX_SORT_H_
